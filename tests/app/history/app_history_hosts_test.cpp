// The history windows' view of the real application model and editing session.

#include "app/history/app_write_history_host.h"
#include "app/history/editor_snapshots_host.h"

#include "app/review/review_editor.h"
#include "history_test_support.h"
#include "sim_world.h"

#include "editor_test_access.h"
#include "tessellon/model/layout.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// One simulated world with a single phone "A", connected before any test step. ok is true only if
// the connect succeeded and an editor exists. model is declared after world, so it is destroyed
// first, while the world it came from still exists.
struct Connected {
    Connected() {
        model = world.makeModel();
        // The && short-circuits, so editor() is read only after a successful connect.
        ok = SimWorld::connectAndWait(*model, "A") && model->editor() != nullptr;
    }
    SimWorld world{{simPhone("A")}};
    std::unique_ptr<AppModel> model;
    bool ok = false;
};

TEST(AppWriteHistoryHostTest, ReadsTheApplicationAndFollowsItsSession) {
    Connected c;
    ASSERT_TRUE(c.ok);
    std::vector<std::filesystem::path> revealed;
    // The reveal callback records paths instead of opening anything, so the test can compare them
    // afterwards.
    AppWriteHistoryHost host(c.model.get(), [&](const std::filesystem::path& p) { revealed.push_back(p); });
    // Counts changed signals, so each expected notification can be checked by number.
    QSignalSpy changed(&host, &WriteHistoryHost::changed);

    EXPECT_EQ(host.lockdownName("A"), std::optional<QString>("Phone A"));
    // A UDID the app never learnt gives nullopt rather than an empty name.
    EXPECT_EQ(host.lockdownName("unknown"), std::nullopt);
    EXPECT_EQ(host.editorUDID(), std::optional<std::string>("A"));
    EXPECT_EQ(host.editorDeviceName(), "Phone A");
    ASSERT_NE(host.reviewEditor(), nullptr);
    EXPECT_EQ(host.reviewEditor()->deviceName(), "Phone A");
    tessellon::App calculator;
    calculator.displayIdentifier = "com.apple.calculator";
    EXPECT_EQ(host.reviewEditor()->displayName(calculator), "Calculator");

    // Each flip of the write in flight tells the window once.
    EXPECT_FALSE(host.writeInFlight());
    // Each flip counts one signal: true brings the count to 1, false to 2.
    EditorTestAccess::writeFlow(*c.model->editor()).setWriteInFlight(true);
    EXPECT_TRUE(host.writeInFlight());
    EXPECT_EQ(changed.count(), 1);
    EditorTestAccess::writeFlow(*c.model->editor()).setWriteInFlight(false);
    EXPECT_EQ(changed.count(), 2);

    // The reader is the application's: a busy session is not read.
    EditorTestAccess::writeFlow(*c.model->editor()).setBusy(true);
    EditorTestAccess::writeFlow(*c.model->editor()).setBusyMessage(QStringLiteral("Reloading…"));
    // start() drives the task as an outermost job, and waitUntil pumps events until it is done.
    // The busy session answers editorBusy with the very message set above.
    auto busy = start(host.currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return busy->done(); }));
    EXPECT_EQ(*busy->value, CurrentLayout::editorBusy(QStringLiteral("Reloading…")));
    // Both flag and message are cleared, so the next read sees an idle session and returns a fresh
    // layout.
    EditorTestAccess::writeFlow(*c.model->editor()).setBusy(false);
    EditorTestAccess::writeFlow(*c.model->editor()).setBusyMessage(QString());
    auto fresh = start(host.currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return fresh->done(); }));
    EXPECT_TRUE(fresh->value->isFresh());
    // "B" is not the connected device, so the read answers notConnected.
    auto other = start(host.currentLayout("B"));
    ASSERT_TRUE(waitUntil([&] { return other->done(); }));
    EXPECT_EQ(*other->value, CurrentLayout::notConnected());

    host.reveal("/x/y.plist");
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/x/y.plist"});
    // The flag is set first so that closeWriteHistory has something to clear.
    c.model->setShowWriteHistory(true);
    host.closeWriteHistory();
    EXPECT_FALSE(c.model->showWriteHistory());

    // The session goes: no editor, no names, and the window is told.
    const int before = changed.count();
    c.model->disconnect();
    // disconnect finishes asynchronously, so the test waits for the editor to go before checking
    // the host.
    ASSERT_TRUE(waitUntil([&] { return c.model->editor() == nullptr; }));
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_EQ(host.editorUDID(), std::nullopt);
    EXPECT_EQ(host.reviewEditor(), nullptr);
    EXPECT_FALSE(host.writeInFlight());
    // Still named by what the app learnt of it.
    EXPECT_EQ(host.lockdownName("A"), std::optional<QString>("Phone A"));
}

// Saves one snapshot for "A" on disk, lists it through the host, saves it as a layout, stages it,
// and then checks each of these once the session has ended.
TEST(EditorSnapshotsHostTest, ReadsAndActsThroughTheSession) {
    Connected c;
    ASSERT_TRUE(c.ok);
    EditorModel& editor = *c.model->editor();
    EditorSnapshotsHost host(&editor);
    QSignalSpy changed(&host, &SnapshotsHost::changed);
    // The snapshot goes through the library's store into the model's snapshots folder, under UDID
    // "A", so the host finds it in its per-device subfolder.
    const tessellon::SnapshotStore writer(c.model->snapshotsFolder());
    writer.save(history_test::iconState({{"d"}, {"one"}}), "A", std::nullopt, tessellon::Date(1'000'000),
                tessellon::SnapshotProvenance::app());

    EXPECT_EQ(host.deviceName(), "Phone A");
    EXPECT_EQ(host.snapshotFolder(), c.model->snapshotsFolder() / "A");
    // Loading runs off the GUI thread; the single change signal comes when the list of one
    // arrives.
    editor.loadSnapshots();
    ASSERT_TRUE(waitUntil([&] { return host.snapshots().size() == 1; }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(host.snapshotsError(), std::nullopt);

    auto saved = start(host.saveSnapshotAsLayout(host.snapshots()[0], QStringLiteral("Before")));
    ASSERT_TRUE(waitUntil([&] { return saved->done(); }));
    ASSERT_TRUE(saved->value->ok());
    EXPECT_EQ(saved->value->value().name, "Before");
    // The same name a second time must fail.
    auto again = start(host.saveSnapshotAsLayout(host.snapshots()[0], QStringLiteral("Before")));
    ASSERT_TRUE(waitUntil([&] { return again->done(); }));
    EXPECT_FALSE(again->value->ok());  // the library refuses a duplicate name

    // Snapshots are shown first so that closeSnapshots has a visible list to hide.
    EditorTestAccess::staging(editor).setShowSnapshots(true);
    host.showSavedLayouts();
    EXPECT_TRUE(c.model->showSavedLayouts());
    host.closeSnapshots();
    EXPECT_FALSE(editor.staging().showSnapshots());

    // The model refuses a stage during a write; the host passes the refusal through.
    const int listed = changed.count();
    EditorTestAccess::writeFlow(editor).setWriteInFlight(true);
    EXPECT_TRUE(host.writeInFlight());
    EXPECT_EQ(changed.count(), listed + 1);
    // While a write is in flight the stage is refused, so the flow never turns busy.
    host.stageSnapshot(host.snapshots()[0]);
    EXPECT_FALSE(editor.writeFlow().busy());
    EditorTestAccess::writeFlow(editor).setWriteInFlight(false);
    host.stageSnapshot(host.snapshots()[0]);
    // An allowed stage turns the flow busy with the loading message, then leaves the session's
    // layout equal to the decoded state.
    EXPECT_EQ(editor.writeFlow().busyMessage(), EditorModel::loadingSnapshotMessage);
    ASSERT_TRUE(waitUntil([&] { return !editor.writeFlow().busy(); }));
    EXPECT_EQ(editor.session().layout(), history_test::layoutOf(history_test::iconState({{"d"}, {"one"}})));

    // The session ends: the host reads nothing and a save is refused in the session's words.
    const auto kept = host.snapshots()[0];
    c.model->disconnect();
    ASSERT_TRUE(waitUntil([&] { return c.model->editor() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return host.snapshots().empty(); }));
    EXPECT_EQ(host.deviceName(), "Phone A");
    EXPECT_FALSE(host.writeInFlight());
    auto late = start(host.saveSnapshotAsLayout(kept, QStringLiteral("Late")));
    ASSERT_TRUE(waitUntil([&] { return late->done(); }));
    ASSERT_FALSE(late->value->ok());
    // The error is rethrown so its type can be told apart; any other exception fails the test.
    try {
        std::rethrow_exception(late->value->error());
    } catch (const ConnectionLostError& e) {
        EXPECT_EQ(e.deviceName(), "Phone A");
    } catch (...) {
        ADD_FAILURE() << "not the session's connection-lost error";
    }
    c.model->setShowSavedLayouts(false);
    host.closeSnapshots();
    // With no session, the host's showSavedLayouts leaves the model's flag as it was, false.
    host.showSavedLayouts();
    EXPECT_FALSE(c.model->showSavedLayouts());
}

}  // namespace
}  // namespace quorvane
