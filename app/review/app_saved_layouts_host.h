#pragma once

#include "app/review/saved_layouts_host.h"

#include <QPointer>

namespace quorvane {

class AppModel;
class EditorModel;

// The saved layouts window over the application model and its editing session. Staging
// goes onto the session's own undo stack, with the edits it replaces.
class AppSavedLayoutsHost : public SavedLayoutsHost {
    Q_OBJECT
public:
    explicit AppSavedLayoutsHost(AppModel* app, QObject* parent = nullptr);

    bool hasEditor() const override;
    std::string udid() const override;
    QString deviceName() const override;
    bool busy() const override;
    bool hasUnappliedEdits() const override;
    Task<tessellon::SavedLayout> saveCurrentLayout(QString name) override;
    void stageSavedLayout(const tessellon::SavedLayout& layout) override;
    void planSavedLayout(const tessellon::SavedLayout& layout) override;
    void closeSavedLayouts() override;

private:
    void follow();
    EditorModel* editor() const;

    QPointer<AppModel> app_;
    QPointer<EditorModel> followed_;
};

}  // namespace quorvane
