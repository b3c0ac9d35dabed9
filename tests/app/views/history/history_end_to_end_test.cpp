// The write history of a device written by this app and by an agent into the same data
// folder, read through the running app, and a roll-back to the state before the first write.

#include "app/editor/editor_model.h"
#include "app/views/history/history_parts.h"
#include "app/views/history/write_history_row.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/sheet_presenter.h"
#include "views/shell/shell_views_support.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/verified_writer.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace quorvane::testing;
namespace LayoutCodec = tessellon::LayoutCodec;
using tessellon::SnapshotProvenance;

// Plans the editor's edits, applies the plan and waits for the report and the reload after it.
::testing::AssertionResult applyFromEditor(EditorModel& editor) {
    editor.makePlan();
    if (!waitUntil(
            [&] { return !editor.writeFlow().busy() && (editor.writeFlow().plan() || editor.session().editError()); }))
        return ::testing::AssertionFailure() << "no plan";
    if (!editor.writeFlow().plan()) return ::testing::AssertionFailure() << editor.session().editError()->toStdString();
    const auto plan = *editor.writeFlow().plan();
    editor.execute(plan);
    if (!waitUntil([&] { return editor.writeFlow().report().has_value() && !editor.writeFlow().busy(); }))
        return ::testing::AssertionFailure() << "no report";
    const bool clean = editor.writeFlow().report()->verifiedClean();
    editor.closeReport();
    if (!clean) return ::testing::AssertionFailure() << "not verified clean";
    return ::testing::AssertionSuccess();
}

TEST(HistoryEndToEndTest, AppAndAgentWritesAreListedAndTheOldestIsAppliedBack) {
    WindowWorld w({simPhone("A")}, historyParts());
    w.window->show();
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    EditorModel& editor = *w.model->editor();
    const auto original = LayoutCodec::decode(w.world.sim.iconState("A"));

    // Two writes from the app.
    editor.edit(editor.session().undoStack(),
                [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    ASSERT_TRUE(applyFromEditor(editor));
    editor.edit(editor.session().undoStack(),
                [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[1], l.pages[0].entries[2]); });
    ASSERT_TRUE(applyFromEditor(editor));
    const auto afterApp = LayoutCodec::decode(w.world.sim.iconState("A"));
    ASSERT_NE(afterApp, original);

    // One from an agent: its own connection and the library's writer into the same folder,
    // labelled and attributed as the agent server does.
    {
        auto connection = tessellon::DeviceConnection::connect(std::string("A"), false, 1, 0.0, w.world.options);
        auto store = std::make_shared<const tessellon::SnapshotStore>(w.model->snapshotsFolder());
        const auto writer = tessellon::writerFor(connection, store);
        const auto context = connection->deviceContext();
        auto target = context.baseline;
        std::swap(target.dock.entries[0], target.dock.entries[1]);
        const auto plan = writer.plan(target, context, {}, {});
        ASSERT_TRUE(plan.canExecute());
        const auto report = writer.execute(plan, std::string("mcp-apply"), SnapshotProvenance::agent());
        EXPECT_TRUE(report.verifiedClean());
        connection->close();
    }
    const auto afterAgent = LayoutCodec::decode(w.world.sim.iconState("A"));
    ASSERT_NE(afterAgent, afterApp);

    LogCapture log;
    w.model->setShowWriteHistory(true);
    auto* sheet = qobject_cast<WriteHistorySheet*>(w.window->root()->sheets()->current());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->opened(); }));
    EXPECT_EQ(log.texts("com.fennimoor.quorvane.history"),
              QStringList{"opened: 1 device folder(s), showing A: 3 write(s), 1 by agents; newest measured against a "
                          "fresh device read"});
    EXPECT_EQ(sheet->title()->text(), "What changed on \u2068Phone A\u2069");
    const auto rows = sheet->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->actorBadge()->badge().text, "AGENT");
    EXPECT_EQ(rows[1]->actorBadge()->badge().text, "APP");
    EXPECT_EQ(rows[2]->actorBadge()->badge().text, "APP");
    for (auto* row : rows) EXPECT_EQ(row->verificationLabel()->text(), "Verified clean");

    // The newest write is measured against the device as it is now: the agent's dock swap.
    const auto& entries = sheet->history()->entries();
    ASSERT_EQ(entries[0].outcome.kind(), tessellon::WriteHistoryEntry::Outcome::Kind::changes);
    EXPECT_EQ(entries[0].outcome.comparedTo(), tessellon::WriteHistoryEntry::Comparand::device());
    EXPECT_FALSE(rows[0]->changeLines().isEmpty());
    EXPECT_TRUE(rows[0]->detailLines().contains(
        "Measured against the device as it was read when this list was loaded, not against the editor's copy. "
        "Anything rearranged by hand on the phone since the write is included."));
    EXPECT_EQ(entries[2].outcome.comparedTo().kind(), tessellon::WriteHistoryEntry::Comparand::Kind::nextSnapshot);

    // Stage the oldest snapshot (the state before the first write) and apply it back.
    ASSERT_NE(rows[2]->stageButton(), nullptr);
    rows[2]->stageButton()->click();
    EXPECT_FALSE(w.model->showWriteHistory());
    EXPECT_EQ(editor.writeFlow().busyMessage(), EditorModel::loadingSnapshotMessage);
    ASSERT_TRUE(waitUntil([&] { return !editor.writeFlow().busy(); }));
    EXPECT_EQ(editor.session().layout(), original);
    ASSERT_TRUE(applyFromEditor(editor));
    EXPECT_EQ(LayoutCodec::decode(w.world.sim.iconState("A")), original);
    EXPECT_EQ(editor.session().baseline(), original);
    EXPECT_EQ(w.model->editor()->snapshotStore()->snapshots("A").size(), 4u);
}

}  // namespace
}  // namespace quorvane
