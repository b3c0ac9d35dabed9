/*
 * Implements the review sheets' interface on one editor model. The constructor forwards the write
 * flow's busy, plan and report signals and the icon store's memory signal as the interface's own
 * signals. Each query and action then goes to the editor, held by a QPointer. Once the editor is
 * gone, queries fall back to empty values and actions do nothing.
 */
#include "app/review/editor_review_adapter.h"

#include "app/core/shown_text.h"

#include "app/editor/editor_canvas.h"
#include "app/editor/editor_model.h"
#include "app/editor/icon_store.h"
#include "tessellon/model/device_metrics.h"

namespace quorvane {

EditorReviewAdapter::EditorReviewAdapter(EditorModel* editor, QObject* parent) : ReviewEditor(parent), editor_(editor) {
    // The connections use the raw pointer, so the editor must be non-null when the adapter is
    // built.
    connect(&editor->writeFlow(), &WriteFlow::busyChanged, this, &ReviewEditor::changed);
    connect(&editor->icons(), &IconStore::memoryChanged, this, &ReviewEditor::changed);
    connect(&editor->writeFlow(), &WriteFlow::planChanged, this, &ReviewEditor::planChanged);
    connect(&editor->writeFlow(), &WriteFlow::reportChanged, this, &ReviewEditor::reportChanged);
}

QString EditorReviewAdapter::deviceName() const { return editor_ ? editor_->deviceName() : QString(); }

std::string EditorReviewAdapter::name(const tessellon::ChangeSubject& subject) const {
    // Without an editor, the subject's own library label is used.
    return editor_ ? editor_->name(subject).toStdString() : subject.label();
}

QString EditorReviewAdapter::displayName(const tessellon::App& app) const {
    return editor_ ? editor_->displayName(app) : shownText(app.displayIdentifier);
}

tessellon::DeviceMetrics EditorReviewAdapter::gridMetrics() const {
    if (!editor_) return {};
    // As the canvas places a page: on the device's drawn grid when it is known.
    auto metrics = editor_->session().metrics();
    if (const auto& geometry = editor_->canvas().geometry()) {
        metrics.columns = geometry->columns;
        metrics.rows = geometry->rows;
    }
    return metrics;
}

QImage EditorReviewAdapter::icon(const std::string& displayIdentifier) {
    if (!editor_) return {};
    // A missing icon becomes a null QImage, which the interface treats as an icon still loading.
    return editor_->icon(displayIdentifier).value_or(QImage());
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
    // The restore is recorded on the session's undo stack, so it undoes as one step.
    if (editor_) editor_->restoreSnapshot(snapshot, editor_->session().undoStack());
}

}  // namespace quorvane
