/*
 * Declares the ReviewEditor that forwards the review and report sheets' calls to one editor model.
 */
#pragma once

#include "app/review/review_editor.h"

#include <QPointer>

namespace quorvane {

class EditorModel;

// The review and report sheets over the editing session.
class EditorReviewAdapter : public ReviewEditor {
    Q_OBJECT
public:
    explicit EditorReviewAdapter(EditorModel* editor, QObject* parent = nullptr);

    QString deviceName() const override;
    std::string name(const tessellon::ChangeSubject& subject) const override;
    QString displayName(const tessellon::App& app) const override;
    tessellon::DeviceMetrics gridMetrics() const override;
    QImage icon(const std::string& displayIdentifier) override;
    bool busy() const override;
    bool hasPlan() const override;
    void execute(const tessellon::WritePlan& plan) override;
    void clearPlan() override;
    bool hasReport() const override;
    void clearReport() override;
    void restoreSnapshot(const tessellon::Snapshot& snapshot) override;

private:
    // A QPointer, so calls made after the editor is destroyed see null and fall back instead of
    // following a dangling pointer.
    QPointer<EditorModel> editor_;
};

}  // namespace quorvane
