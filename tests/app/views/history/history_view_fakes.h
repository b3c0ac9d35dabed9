/*
 * Fake hosts for the history sheets: FakeHistoryHost serves the write history sheet and
 * FakeSnapshotsHost serves the snapshots sheet. Tests set their public fields to steer what a
 * sheet reads, and the vectors and counters record what the sheet asked for. A sheet only re-reads
 * after the host emits changed, so a test that edits a field calls setEditor or changedNow
 * afterwards. FakeSnapshotsHost keeps real stores under a given root, so listing, damage checks
 * and saving run through the store code. dateTexts pins the locale, zone and clock so formatted
 * dates do not depend on the machine.
 */
#pragma once

// Fakes of what the history windows use of the application and the editing session.

#include "app/history/history_hosts.h"
#include "app/review/date_texts.h"
#include "app/review/review_editor.h"

#include "history/history_test_support.h"

#include "tessellon/model/device_metrics.h"
#include "tessellon/operations/layout_change.h"
#include "tessellon/saved_layouts/saved_layout_store.h"

#include <QImage>

#include <chrono>
#include <map>

namespace history_view_test {

// 2026-12-13 12:00:00 UTC.
inline std::chrono::system_clock::time_point fixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797163200));
}

inline quorvane::DateTexts dateTexts() {
    // The clock lambda always returns fixedNow, so relative date wording stays the same from run
    // to run.
    return quorvane::DateTexts("en_US", "UTC", [] { return fixedNow(); });
}

// Reports itself idle, with no plan and no report; execute and restoreSnapshot do nothing, and
// every icon is an empty image.
class FakeReviewEditor : public quorvane::ReviewEditor {
public:
    QString deviceName() const override { return QStringLiteral("Test iPhone"); }
    // Distinct from the subjects' own labels, so a test can tell who named them.
    std::string name(const tessellon::ChangeSubject& subject) const override { return "«" + subject.label() + "»"; }
    QString displayName(const tessellon::App& app) const override {
        return QString::fromStdString(app.displayIdentifier);
    }
    // A grid of 4 columns by 6 rows, with folders 3 columns wide.
    tessellon::DeviceMetrics gridMetrics() const override { return {.columns = 4, .rows = 6, .folderColumns = 3}; }
    QImage icon(const std::string&) override { return {}; }
    bool busy() const override { return false; }
    bool hasPlan() const override { return false; }
    void execute(const tessellon::WritePlan&) override {}
    void clearPlan() override {}
    bool hasReport() const override { return false; }
    void clearReport() override {}
    void restoreSnapshot(const tessellon::Snapshot&) override {}
};

class FakeHistoryHost : public quorvane::WriteHistoryHost {
public:
    // Keyed by UDID; lockdownName gives nullopt for any UDID missing from this map.
    std::map<std::string, QString> names;
    std::optional<std::string> editor;
    QString editorName = QStringLiteral("Editor iPhone");
    FakeReviewEditor review;
    bool inFlight = false;
    bool edited = false;
    history_test::GatedReader reader;
    std::vector<tessellon::Snapshot> staged;
    std::vector<std::filesystem::path> revealed;
    int closed = 0;

    std::optional<QString> lockdownName(const std::string& udid) const override {
        auto it = names.find(udid);
        if (it == names.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> editorUDID() const override { return editor; }
    QString editorDeviceName() const override { return editorName; }
    // The review editor exists only while an editor UDID is set. The const_cast is needed because
    // the override is const but hands out a mutable pointer to the member.
    quorvane::ReviewEditor* reviewEditor() const override {
        return editor ? const_cast<FakeReviewEditor*>(&review) : nullptr;
    }
    bool writeInFlight() const override { return inFlight; }
    bool hasUnappliedEdits() const override { return edited; }
    // Each call is forwarded to readerFn, which was built from the gated reader.
    quorvane::Task<quorvane::CurrentLayout> currentLayout(std::string udid) override {
        return readerFn(std::move(udid));
    }
    void stageSnapshot(const tessellon::Snapshot& snapshot) override { staged.push_back(snapshot); }
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
    void closeWriteHistory() override { ++closed; }

    // Emitting changed makes a listening sheet re-read the editor and its review editor.
    void setEditor(std::optional<std::string> udid) {
        editor = std::move(udid);
        emit changed();
    }

private:
    // Members are initialised in declaration order, and reader is declared above, so it already
    // exists when reader.reader(this) runs here.
    quorvane::WriteHistoryModel::Reader readerFn = reader.reader(this);
};

class FakeSnapshotsHost : public quorvane::SnapshotsHost {
public:
    // Both stores sit under the one root, so a temporary folder per test keeps tests apart.
    explicit FakeSnapshotsHost(const std::filesystem::path& root)
        : store(std::make_shared<tessellon::SnapshotStore>(root / "Snapshots")), library(root / "SavedLayouts") {}

    std::shared_ptr<tessellon::SnapshotStore> store;
    tessellon::SavedLayoutStore library;
    std::string udid = "AAA";
    QString name = QStringLiteral("Kitchen iPhone");
    // While this is set, snapshots() returns nothing and snapshotsError reports the text.
    std::optional<QString> error;
    bool inFlight = false;
    bool edited = false;
    std::vector<tessellon::Snapshot> staged;
    // Records the order of calls; Saved Layouts is expected to give {"close", "savedLayouts"}.
    std::vector<std::string> calls;  // "close", "savedLayouts"

    QString deviceName() const override { return name; }
    std::vector<tessellon::Snapshot> snapshots() const override {
        if (error) return {};
        // With their records, and damaged as the editor lists them for the sheet: each read as a
        // restore reads it. Both listings are in the same order.
        std::vector<tessellon::Snapshot> listed = store->snapshots(udid);
        const std::vector<tessellon::Snapshot> checked = store->checked(udid);
        // Pairs entries by index and stops at the shorter list, so two snapshots in each list copy
        // damage from index 0 to 0 and from 1 to 1.
        for (std::size_t i = 0; i < listed.size() && i < checked.size(); ++i) listed[i].damage = checked[i].damage;
        return listed;
    }
    std::optional<QString> snapshotsError() const override { return error; }
    std::filesystem::path snapshotFolder() const override { return store->deviceFolder(udid); }
    bool writeInFlight() const override { return inFlight; }
    bool hasUnappliedEdits() const override { return edited; }
    void stageSnapshot(const tessellon::Snapshot& snapshot) override { staged.push_back(snapshot); }
    quorvane::Task<quorvane::Outcome<tessellon::SavedLayout>> saveSnapshotAsLayout(tessellon::Snapshot snapshot,
                                                                                   QString layoutName) override {
        using Result = quorvane::Outcome<tessellon::SavedLayout>;
        // The source records this host's UDID and display name, and the copy is stamped with the
        // fixed Date(1000).
        tessellon::SavedLayoutSource source;
        source.udid = udid;
        source.name = name.toStdString();
        // Any std::exception from copy becomes a failed Outcome instead of leaving the coroutine,
        // so the sheet can show it as a notice.
        try {
            co_return Result::success(
                library.copy(snapshot, *store, layoutName.toStdString(), source, tessellon::Date(1000)));
        } catch (const std::exception&) {
            co_return Result::failure(std::current_exception());
        }
    }
    void closeSnapshots() override { calls.push_back("close"); }
    void showSavedLayouts() override { calls.push_back("savedLayouts"); }
    // Lets a test emit changed after editing fields such as error or inFlight.
    void changedNow() { emit changed(); }
};

}  // namespace history_view_test
