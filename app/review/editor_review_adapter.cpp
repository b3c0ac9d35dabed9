#include "app/review/editor_review_adapter.h"

#include "app/editor/editor_model.h"
#include "app/editor/icon_store.h"
#include "app/shell/app_model.h"

namespace quorvane {

EditorReviewAdapter::EditorReviewAdapter(EditorModel* editor, QObject* parent) : ReviewEditor(parent), editor_(editor) {
    connect(&editor->writeFlow(), &WriteFlow::busyChanged, this, &ReviewEditor::changed);
    connect(&editor->icons(), &IconStore::memoryChanged, this, &ReviewEditor::changed);
    connect(&editor->writeFlow(), &WriteFlow::planChanged, this, &ReviewEditor::planChanged);
    connect(&editor->writeFlow(), &WriteFlow::reportChanged, this, &ReviewEditor::reportChanged);
}

QString EditorReviewAdapter::deviceName() const { return editor_ ? editor_->deviceName() : QString(); }

std::string EditorReviewAdapter::name(const tessellon::ChangeSubject& subject) const {
    return editor_ ? editor_->name(subject).toStdString() : subject.label();
}

QString EditorReviewAdapter::displayName(const tessellon::App& app) const {
    return editor_ ? editor_->displayName(app) : QString::fromStdString(app.displayIdentifier);
}

QImage EditorReviewAdapter::icon(const std::string& displayIdentifier) {
    if (!editor_) return {};
    return editor_->icons().icon(displayIdentifier).value_or(QImage());
}

bool EditorReviewAdapter::busy() const { return editor_ && editor_->writeFlow().busy(); }
bool EditorReviewAdapter::hasPlan() const { return editor_ && editor_->writeFlow().plan().has_value(); }

void EditorReviewAdapter::execute(const tessellon::WritePlan& plan) {
    if (editor_) editor_->execute(plan);
}

void EditorReviewAdapter::clearPlan() {
    if (editor_) editor_->closePlan();
}

bool EditorReviewAdapter::hasReport() const { return editor_ && editor_->writeFlow().report().has_value(); }

void EditorReviewAdapter::clearReport() {
    if (editor_) editor_->closeReport();
}

void EditorReviewAdapter::restoreSnapshot(const tessellon::Snapshot& snapshot) {
    if (editor_) editor_->restoreSnapshot(snapshot, editor_->session().undoStack());
}

AppSavedLayoutsHost::AppSavedLayoutsHost(AppModel* app, QObject* parent) : SavedLayoutsHost(parent), app_(app) {
    connect(app, &AppModel::editorChanged, this, [this] {
        follow();
        emit changed();
    });
    follow();
}

void AppSavedLayoutsHost::follow() {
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
    const QPointer<EditorModel> session = editor();
    if (!session) throw std::runtime_error("No device is connected.");
    auto outcome = co_await session->saveCurrentLayout(std::move(name));
    co_return std::move(outcome).value();
}

void AppSavedLayoutsHost::stageSavedLayout(const tessellon::SavedLayout& layout) {
    if (auto* session = editor()) session->stageSavedLayout(layout, session->session().undoStack());
}

void AppSavedLayoutsHost::planSavedLayout(const tessellon::SavedLayout& layout) {
    if (auto* session = editor()) session->planSavedLayout(layout);
}

void AppSavedLayoutsHost::closeSavedLayouts() {
    if (app_) app_->setShowSavedLayouts(false);
}

}  // namespace quorvane
