/*
 * Implements the snapshots sheet's host over a single editing session held through a QPointer. The
 * constructor copies the device name and transport while the session is alive and wires its
 * snapshot-list and write-in-flight changes to changed. Afterwards each getter reads the session
 * if it still exists and otherwise gives an empty value. The copied name and transport let a save
 * attempted after the session ends fail with a connection-lost error.
 */
#include "app/history/editor_snapshots_host.h"

#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"

#include "tessellon/snapshots/snapshot_store.h"

namespace quorvane {

EditorSnapshotsHost::EditorSnapshotsHost(EditorModel* editor, QObject* parent)
    : SnapshotsHost(parent), editor_(editor), deviceName_(editor->deviceName()), transport_(editor->transport()) {
    // editor must be non-null here, because the initialiser list reads its name and transport.
    connect(&editor->staging(), &EditorStaging::snapshotsChanged, this, &SnapshotsHost::changed);
    connect(&editor->writeFlow(), &WriteFlow::writeInFlightChanged, this, &SnapshotsHost::changed);
}

QString EditorSnapshotsHost::deviceName() const { return deviceName_; }

std::vector<tessellon::Snapshot> EditorSnapshotsHost::snapshots() const {
    return editor_ ? editor_->staging().snapshots() : std::vector<tessellon::Snapshot>{};
}

std::optional<QString> EditorSnapshotsHost::snapshotsError() const {
    return editor_ ? editor_->staging().snapshotsError() : std::nullopt;
}

std::filesystem::path EditorSnapshotsHost::snapshotFolder() const {
    // With no session the folder is an empty path.
    if (!editor_) return {};
    const auto& store = *editor_->snapshotStore();
    try {
        return store.deviceFolder(editor_->udid());
    } catch (const std::exception&) {
        // A UDID that sanitises to no folder name: the store's root is the closest true answer.
        return store.root();
    }
}

bool EditorSnapshotsHost::writeInFlight() const { return editor_ && editor_->writeFlow().writeInFlight(); }

// False once the session is gone; otherwise whatever the session reports as edited.
bool EditorSnapshotsHost::hasUnappliedEdits() const { return editor_ && editor_->session().edited(); }

void EditorSnapshotsHost::stageSnapshot(const tessellon::Snapshot& snapshot) {
    if (editor_) editor_->stageSnapshot(snapshot, editor_->session().undoStack());
}

Task<Outcome<tessellon::SavedLayout>> EditorSnapshotsHost::saveSnapshotAsLayout(tessellon::Snapshot snapshot,
                                                                                QString name) {
    // The session is checked only before the save begins; after the await, only the result is
    // returned.
    QPointer<EditorModel> session = editor_;
    if (!session) {
        // The session ended with its connection: say so in the session's own words.
        co_return Outcome<tessellon::SavedLayout>::failure(
            std::make_exception_ptr(ConnectionLostError(deviceName_, transport_)));
    }
    auto saving = session->saveSnapshotAsLayout(std::move(snapshot), std::move(name));
    auto saved = co_await saving;
    co_return saved;
}

void EditorSnapshotsHost::closeSnapshots() {
    if (editor_) editor_->closeSnapshots();
}

void EditorSnapshotsHost::showSavedLayouts() {
    // Nothing opens without a session, nor when the session's host is not the application model.
    if (!editor_) return;
    // The window belongs to the application, which hosts the session in the program.
    if (auto* app = qobject_cast<AppModel*>(editor_->host())) app->setShowSavedLayouts(true);
}

}  // namespace quorvane
