#pragma once

#include "app/review/review_editor.h"
#include "app/review/write_outcome_presentation.h"
#include "tessellon/verification/write_plan.h"

#include <QDialog>
#include <QPointer>

class QLayout;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

// The outcome of a verified write: the verdict, what the device changed on its own, the
// apps it dropped, the snapshot that rolls the write back and the link it went over. An
// unclean write is told in words, its raw lines behind "Exact diff", with Restore Snapshot…
// to review putting the snapshot back. Close (Return) clears the session's report.
class ReportSheet : public QDialog {
public:
    ReportSheet(ReviewEditor* editor, tessellon::WriteReport report, DateTexts dates, QWidget* parent = nullptr);

    const tessellon::WriteReport& report() const { return report_; }
    const WriteOutcomePresentation::Headline& headline() const { return headline_; }
    QPushButton* closeButton() const { return close_; }
    // Only for an unclean write.
    QPushButton* restoreButton() const { return restore_; }

    void done(int result) override;

private:
    // The headline in the outcome's colour over the outcome's sentence.
    void addVerdict(QVBoxLayout* column, QWidget* body);
    QWidget* buildDroppedApps(QWidget* body);
    // The snapshot's file and the link the write went over.
    QLayout* buildFacts(QWidget* body);
    QWidget* buildNormalizations(QWidget* body);
    QWidget* buildUnexpected(QWidget* body);

    // Closes the sheet, then stages the snapshot for its review.
    void restoreSnapshot();

    QPointer<ReviewEditor> editor_;
    tessellon::WriteReport report_;
    DateTexts dates_;
    WriteOutcomePresentation::Headline headline_;
    QPushButton* close_ = nullptr;
    QPushButton* restore_ = nullptr;
};

}  // namespace quorvane
