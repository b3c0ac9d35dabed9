/*
 * Adapts the application model and editing sessions to the history windows' host interfaces.
 * AppWriteHistoryHost re-points itself whenever the application's editor changes: follow() drops
 * the old session's connections and its name adapter and builds a new EditorReviewAdapter, so the
 * getters consult whichever session is current and relay changes through changed.
 * EditorSnapshotsHost is bound to one session for its life and copies its device name and
 * transport up front, so it can still describe the connection once the session is gone. Both reach
 * their models through QPointer and answer with empty values when a model is destroyed.
 */
#include "app/history/app_history_hosts.h"

#include "app/editor/editor_model.h"
#include "app/review/editor_review_adapter.h"
#include "app/shell/app_model.h"

#include "tessellon/snapshots/snapshot_store.h"

namespace quorvane {

// ---- write history

AppWriteHistoryHost::AppWriteHistoryHost(AppModel* app, Reveal reveal, QObject* parent)
    : WriteHistoryHost(parent), app_(app), reveal_(std::move(reveal)) {
    // On a session switch it re-follows first, so listeners reacting to changed already see the
    // new session's adapter.
    connect(app, &AppModel::editorChanged, this, [this] {
        follow();
        emit changed();
    });
    // Device information and the application's write state also change what the window shows.
    connect(app, &AppModel::infoChanged, this, &WriteHistoryHost::changed);
    connect(app, &AppModel::writeInFlightChanged, this, &WriteHistoryHost::changed);
    // Picks up a session that already exists at construction.
    follow();
}

EditorModel* AppWriteHistoryHost::editor() const { return app_ ? app_->editor() : nullptr; }

void AppWriteHistoryHost::follow() {
    if (followed_) {
        // Removes every connection from the old session and from its write flow to this host, so a
        // session no longer shown cannot trigger changed.
        disconnect(followed_, nullptr, this, nullptr);
        disconnect(&followed_->writeFlow(), nullptr, this, nullptr);
    }
    // Rows built over the old session may still hold it until they are rebuilt.
    if (names_) names_->deleteLater();
    names_ = nullptr;
    followed_ = editor();
    if (!followed_) return;
    // Parented to the host, so an adapter that is never replaced is destroyed with it.
    names_ = new EditorReviewAdapter(followed_, this);
    connect(&followed_->writeFlow(), &WriteFlow::writeInFlightChanged, this, &WriteHistoryHost::changed);
}

std::optional<QString> AppWriteHistoryHost::lockdownName(const std::string& udid) const {
    if (!app_) return std::nullopt;
    const auto& info = app_->info();
    const auto it = info.find(udid);
    // An unknown device and a device with no recorded name both give no name.
    if (it == info.end() || !it->second.name) return std::nullopt;
    return QString::fromStdString(*it->second.name);
}

std::optional<std::string> AppWriteHistoryHost::editorUDID() const {
    if (auto* session = editor()) return session->udid();
    return std::nullopt;
}

QString AppWriteHistoryHost::editorDeviceName() const {
    auto* session = editor();
    return session ? session->deviceName() : QString();
}

// Gives the adapter only while it was built for the current session; if the application's editor
// has changed and follow() has not yet run, it gives null rather than a stale adapter.
ReviewEditor* AppWriteHistoryHost::reviewEditor() const { return followed_ == editor() ? names_ : nullptr; }

bool AppWriteHistoryHost::writeInFlight() const {
    auto* session = editor();
    return session && session->writeFlow().writeInFlight();
}

Task<CurrentLayout> AppWriteHistoryHost::currentLayout(std::string udid) {
    QPointer<AppModel> app = app_;
    // With no application there is no device to ask, so this reports notConnected instead of
    // failing.
    if (!app) co_return CurrentLayout::notConnected();
    auto reading = app->currentLayout(std::move(udid));
    CurrentLayout answer = co_await reading;
    co_return answer;
}

void AppWriteHistoryHost::stageSnapshot(const tessellon::Snapshot& snapshot) {
    // Does nothing when no session is open; otherwise the session's own undo stack is passed
    // along.
    if (auto* session = editor()) session->stageSnapshot(snapshot, session->session().undoStack());
}

void AppWriteHistoryHost::reveal(const std::filesystem::path& file) {
    if (reveal_) reveal_(file);
}

void AppWriteHistoryHost::closeWriteHistory() {
    if (app_) app_->setShowWriteHistory(false);
}

// ---- snapshots

EditorSnapshotsHost::EditorSnapshotsHost(EditorModel* editor, QObject* parent)
    : SnapshotsHost(parent), editor_(editor), deviceName_(editor->deviceName()), transport_(editor->transport()) {
    // editor must be non-null: the initialiser list reads its name and transport. The sheet
    // refreshes when the session's snapshot list or its write-in-flight state changes.
    connect(&editor->staging(), &EditorStaging::snapshotsChanged, this, &SnapshotsHost::changed);
    connect(&editor->writeFlow(), &WriteFlow::writeInFlightChanged, this, &SnapshotsHost::changed);
}

QString EditorSnapshotsHost::deviceName() const { return deviceName_; }

std::vector<tessellon::Snapshot> EditorSnapshotsHost::snapshots() const {
    // Gives an empty list once the session is destroyed.
    return editor_ ? editor_->staging().snapshots() : std::vector<tessellon::Snapshot>{};
}

std::optional<QString> EditorSnapshotsHost::snapshotsError() const {
    return editor_ ? editor_->staging().snapshotsError() : std::nullopt;
}

std::filesystem::path EditorSnapshotsHost::snapshotFolder() const {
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

void EditorSnapshotsHost::stageSnapshot(const tessellon::Snapshot& snapshot) {
    if (editor_) editor_->stageSnapshot(snapshot, editor_->session().undoStack());
}

Task<Outcome<tessellon::SavedLayout>> EditorSnapshotsHost::saveSnapshotAsLayout(tessellon::Snapshot snapshot,
                                                                                QString name) {
    // The session is checked once, before the save starts; after the await only the result is
    // passed on, so the session is not touched again.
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
