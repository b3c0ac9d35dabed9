/*
 * Connects the saved layouts window to whichever editing session the application model holds at
 * the moment. The constructor listens for the model's editor switch. follow() then cuts the
 * connections to the previous session and wires the new session's busy, layout and baseline
 * signals to changed(). Each query and operation looks the editor up again through the model.
 * Without a session, the queries return empty values and staging and planning do nothing, while
 * saveCurrentLayout throws.
 */
#include "app/review/app_saved_layouts_host.h"

#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"

namespace quorvane {

AppSavedLayoutsHost::AppSavedLayoutsHost(AppModel* app, QObject* parent) : SavedLayoutsHost(parent), app_(app) {
    // follow() runs before changed() is emitted, so the new session's signals are already wired
    // when the window reads its state again.
    connect(app, &AppModel::editorChanged, this, [this] {
        follow();
        emit changed();
    });
    follow();
}

void AppSavedLayoutsHost::follow() {
    // followed_ is a QPointer, so it is null if the old session was destroyed; Qt drops a
    // destroyed sender's connections by itself.
    if (followed_) {
        disconnect(followed_, nullptr, this, nullptr);
        disconnect(&followed_->writeFlow(), nullptr, this, nullptr);
    }
    followed_ = editor();
    if (!followed_) return;
    connect(&followed_->writeFlow(), &WriteFlow::busyChanged, this, &SavedLayoutsHost::changed);
    connect(&followed_->session(), &EditorSession::layoutChanged, this, &SavedLayoutsHost::changed);
    connect(&followed_->session(), &EditorSession::baselineChanged, this, &SavedLayoutsHost::changed);
}

EditorModel* AppSavedLayoutsHost::editor() const { return app_ ? app_->editor() : nullptr; }

bool AppSavedLayoutsHost::hasEditor() const { return editor() != nullptr; }
std::string AppSavedLayoutsHost::udid() const { return editor() ? editor()->udid() : std::string(); }
QString AppSavedLayoutsHost::deviceName() const { return editor() ? editor()->deviceName() : QString(); }
bool AppSavedLayoutsHost::busy() const { return editor() && editor()->writeFlow().busy(); }

bool AppSavedLayoutsHost::hasUnappliedEdits() const { return editor() && editor()->session().edited(); }

Task<tessellon::SavedLayout> AppSavedLayoutsHost::saveCurrentLayout(QString name) {
    // If no session is open, the task fails with a runtime_error instead of producing a layout.
    const QPointer<EditorModel> session = editor();
    if (!session) throw std::runtime_error("No device is connected.");
    auto outcome = co_await session->saveCurrentLayout(std::move(name));
    // The outcome is unwrapped with value(), so the caller gets the layout only when the save
    // succeeded.
    co_return std::move(outcome).value();
}

void AppSavedLayoutsHost::stageSavedLayout(const tessellon::SavedLayout& layout) {
    // The staged record goes onto the session's own undo stack, so it undoes together with the
    // session's other edits.
    if (auto* session = editor()) session->stageSavedLayout(layout, session->session().undoStack());
}

void AppSavedLayoutsHost::planSavedLayout(const tessellon::SavedLayout& layout) {
    if (auto* session = editor()) session->planSavedLayout(layout);
}

void AppSavedLayoutsHost::closeSavedLayouts() {
    // This clears the application's flag even when no editor is open.
    if (app_) app_->setShowSavedLayouts(false);
}

}  // namespace quorvane
