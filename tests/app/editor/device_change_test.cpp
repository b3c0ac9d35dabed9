// What the session believes the device holds, when a staged layout is edited further and when
// a write fails with the link still up: another writer's change is named, the app's own is not.
#include "editor_kit_support.h"

#include <QUndoStack>

namespace quorvane::testing {
namespace {

using tessellon::HomeScreenLayout;
using tessellon::WriteFailure;

void swapDock(HomeScreenLayout& layout) { std::swap(layout.dock.entries.at(0), layout.dock.entries.at(1)); }

void swapPageStart(HomeScreenLayout& layout) {
    auto& entries = layout.pages.at(0).entries;
    std::swap(entries.at(0), entries.at(1));
}

// The device as another writer leaves it: the last app of the second page removed.
HomeScreenLayout changedElsewhere() {
    HomeScreenLayout layout = deviceLayout();
    layout.pages.at(1).entries.pop_back();
    return layout;
}

// A staged snapshot is meant to replace the layout in full and is planned as it is, whatever
// the device holds now. Edited further it is the person's work again, and another writer's
// change since the read is named before any plan.
TEST_F(EditorTest, AStagedLayoutEditedFurtherNamesAnotherWritersChange) {
    struct Case {
        const char* name;
        bool editedFurther;
    };
    for (const Case c : {Case{"as staged", false}, Case{"edited further", true}}) {
        SCOPED_TRACE(c.name);
        start();
        QUndoStack* undo = editor().session().undoStack();
        HomeScreenLayout earlier = deviceLayout();
        swapDock(earlier);
        const auto snapshot =
            editor().snapshotStore()->save(tessellon::LayoutCodec::encode(earlier), kUdid, std::string("test"),
                                           tessellon::Date(800000000.0), tessellon::SnapshotProvenance::app());
        editor().stageSnapshot(snapshot, undo);
        ASSERT_TRUE(idle());
        ASSERT_EQ(editor().staging().stagedLayout(), earlier);
        HomeScreenLayout target = earlier;
        if (c.editedFurther) {
            editor().edit(undo, swapPageStart);
            swapPageStart(target);
        }
        ASSERT_EQ(editor().session().layout(), target);

        device().setLayout(changedElsewhere());
        editor().makePlan();
        ASSERT_TRUE(idle());
        const WriteFlow& flow = editor().writeFlow();
        if (!c.editedFurther) {
            ASSERT_TRUE(flow.plan());
            EXPECT_EQ(flow.plan()->target, earlier);
            EXPECT_FALSE(flow.deviceChange());
            continue;
        }
        EXPECT_FALSE(flow.plan());
        ASSERT_TRUE(flow.deviceChange());
        EXPECT_EQ(flow.deviceChange()->changes.size(), 1u);
        EXPECT_EQ(flow.deviceChange()->plan.baseline, changedElsewhere());
    }
}

// The device took the write and its read-back failed: with the link up the session reads the
// device again at once, so the next plan does not show the app's own write as another writer's.
TEST_F(EditorTest, AFailedWriteWithTheLinkUpRereadsTheDevice) {
    start();
    editor().edit(editor().session().undoStack(), swapPageStart);
    editor().makePlan();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().plan());
    device().scriptNextWrite(ScriptedWrite::failure(WriteFailure::Phase::readBack));
    editor().execute(*editor().writeFlow().plan());
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().writeFailure());
    EXPECT_TRUE(host().connectionState().isConnected());
    HomeScreenLayout written = deviceLayout();
    swapPageStart(written);
    ASSERT_EQ(device().layout(), written);

    EXPECT_TRUE(waitUntil([&] { return editor().session().baseline() == written; }));
    EXPECT_FALSE(editor().session().edited());
    editor().makePlan();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(editor().writeFlow().deviceChange());
    ASSERT_TRUE(editor().writeFlow().plan());
    EXPECT_EQ(editor().writeFlow().plan()->baseline, written);
}

}  // namespace
}  // namespace quorvane::testing
