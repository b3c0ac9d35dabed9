/*
 * Implements the write history window's host over the application model and whichever editing
 * session that model currently holds. The constructor and follow() re-point the host on every
 * editor change, replacing the review adapter and the write-flow connection. Each getter asks the
 * application or the current session afresh and gives an empty answer when either is gone. It also
 * reports whether the current session has unapplied edits and asks the application to read a
 * device's current layout.
 */
#include "app/history/app_write_history_host.h"

#include "app/core/shown_text.h"

#include "app/editor/editor_model.h"
#include "app/review/editor_review_adapter.h"
#include "app/shell/app_model.h"

namespace quorvane {

AppWriteHistoryHost::AppWriteHistoryHost(AppModel* app, Reveal reveal, QObject* parent)
    : WriteHistoryHost(parent), app_(app), reveal_(std::move(reveal)) {
    // It re-follows before emitting, so listeners see the new session's adapter.
    connect(app, &AppModel::editorChanged, this, [this] {
        follow();
        emit changed();
    });
    connect(app, &AppModel::infoChanged, this, &WriteHistoryHost::changed);
    follow();
}

EditorModel* AppWriteHistoryHost::editor() const { return app_ ? app_->editor() : nullptr; }

void AppWriteHistoryHost::follow() {
    if (followed_) {
        disconnect(followed_, nullptr, this, nullptr);
        disconnect(&followed_->writeFlow(), nullptr, this, nullptr);
    }
    // Rows built over the old session may still hold it until they are rebuilt.
    if (names_) names_->deleteLater();
    names_ = nullptr;
    followed_ = editor();
    if (!followed_) return;
    names_ = new EditorReviewAdapter(followed_, this);
    connect(&followed_->writeFlow(), &WriteFlow::writeInFlightChanged, this, &WriteHistoryHost::changed);
}

std::optional<QString> AppWriteHistoryHost::lockdownName(const std::string& udid) const {
    if (!app_) return std::nullopt;
    const auto& info = app_->info();
    const auto it = info.find(udid);
    if (it == info.end() || !it->second.name) return std::nullopt;
    // The recorded name passes through shownText before it is displayed.
    return shownText(*it->second.name);
}

std::optional<std::string> AppWriteHistoryHost::editorUDID() const {
    if (auto* session = editor()) return session->udid();
    return std::nullopt;
}

QString AppWriteHistoryHost::editorDeviceName() const {
    auto* session = editor();
    return session ? session->deviceName() : QString();
}

// Null between an editor change and follow(), so a stale adapter is never handed out.
ReviewEditor* AppWriteHistoryHost::reviewEditor() const { return followed_ == editor() ? names_ : nullptr; }

bool AppWriteHistoryHost::writeInFlight() const {
    auto* session = editor();
    return session && session->writeFlow().writeInFlight();
}

// False when no session is open; otherwise whatever the session reports as edited.
bool AppWriteHistoryHost::hasUnappliedEdits() const { return editor() && editor()->session().edited(); }

Task<CurrentLayout> AppWriteHistoryHost::currentLayout(std::string udid) {
    QPointer<AppModel> app = app_;
    // With no application this reports notConnected instead of reading.
    if (!app) co_return CurrentLayout::notConnected();
    auto reading = app->currentLayout(std::move(udid));
    CurrentLayout answer = co_await reading;
    co_return answer;
}

void AppWriteHistoryHost::stageSnapshot(const tessellon::Snapshot& snapshot) {
    if (auto* session = editor()) session->stageSnapshot(snapshot, session->session().undoStack());
}

void AppWriteHistoryHost::reveal(const std::filesystem::path& file) {
    if (reveal_) reveal_(file);
}

void AppWriteHistoryHost::closeWriteHistory() {
    if (app_) app_->setShowWriteHistory(false);
}

}  // namespace quorvane
