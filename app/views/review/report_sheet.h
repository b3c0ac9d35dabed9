#pragma once

#include "app/review/review_editor.h"
#include "tessellon/verification/write_plan.h"
#include "app/review/write_outcome_presentation.h"

#include <QDialog>
#include <QPointer>

class QLayout;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

// The outcome of a verified write: the verdict, what the device changed on its own, the
// apps it dropped, the snapshot that rolls the write back and the link it went over.
// It only reads the report; Close (Return) clears the session's report.
class ReportSheet : public QDialog {
public:
    ReportSheet(ReviewEditor* editor, tessellon::WriteReport report, QWidget* parent = nullptr);

    const tessellon::WriteReport& report() const { return report_; }
    const WriteOutcomePresentation::Headline& headline() const { return headline_; }
    QPushButton* closeButton() const { return close_; }

    void done(int result) override;

private:
    // The headline in the outcome's colour over the outcome's sentence.
    void addVerdict(QVBoxLayout* column, QWidget* body);
    QWidget* buildDroppedApps(QWidget* body);
    // The snapshot's file and the link the write went over.
    QLayout* buildFacts(QWidget* body);
    QWidget* buildNormalizations(QWidget* body);
    QWidget* buildUnexpected(QWidget* body);

    QPointer<ReviewEditor> editor_;
    tessellon::WriteReport report_;
    WriteOutcomePresentation::Headline headline_;
    QPushButton* close_ = nullptr;
};

}  // namespace quorvane
