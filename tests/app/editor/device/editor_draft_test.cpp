// The session's unapplied edits kept as the device's draft, offered back on the next connect,
// and the undo history after a re-read of the device.
#include "editor_test_support.h"

#include "editor_test_access.h"
#include "tessellon/drafts/draft_store.h"
#include "tessellon/operations/change_summary.h"

#include <QUndoStack>

#include <filesystem>

namespace quorvane::testing {
namespace {

using tessellon::HomeScreenLayout;

void swapDock(HomeScreenLayout& l) { std::swap(l.dock.entries[0], l.dock.entries[1]); }
void swapPageTwo(HomeScreenLayout& l) { std::swap(l.pages[1].entries[0], l.pages[1].entries[1]); }

class EditorDraftTest : public EditorTest {
protected:
    tessellon::DraftStore drafts() const { return tessellon::DraftStore(data.path() / "Quorvane" / "Drafts"); }
    std::optional<tessellon::Draft> draft() const { return drafts().load(kUdid); }
    bool draftIs(const std::optional<std::pair<HomeScreenLayout, HomeScreenLayout>>& wanted) const {
        return waitUntil([&] {
            auto found = draft();
            if (!wanted) return !found;
            return found && found->baseline == wanted->first && found->layout == wanted->second;
        });
    }
    void edit(void (*transform)(HomeScreenLayout&)) { editor().edit(editor().session().undoStack(), transform); }
    void reconnect() {
        app->disconnect();
        ASSERT_TRUE(waitUntil([&] { return app->editor() == nullptr; }));
        app->connect(kUdid, false);
        ASSERT_TRUE(waitUntil([&] { return app->editor() != nullptr && !app->connectingUDID(); }));
    }
    HomeScreenLayout edited() const {
        auto l = deviceLayout();
        swapDock(l);
        return l;
    }
};

TEST_F(EditorDraftTest, KeepsTheEditsAMomentAfterEachChangeUntilTheyAreUndoneOrApplied) {
    start();
    edit(swapDock);
    // Written once the edits pause, not at each step.
    clock.advance(DraftKeeper::delay / 2);
    EXPECT_FALSE(draft());
    clock.advance(DraftKeeper::delay / 2);
    EXPECT_TRUE(draftIs(std::pair{deviceLayout(), edited()}));

    editor().session().undoStack()->undo();
    clock.advance(DraftKeeper::delay);
    EXPECT_TRUE(draftIs(std::nullopt));

    editor().session().undoStack()->redo();
    clock.advance(DraftKeeper::delay);
    ASSERT_TRUE(draftIs(std::pair{deviceLayout(), edited()}));
    editor().makePlan();
    ASSERT_TRUE(waitUntil([&] { return editor().writeFlow().plan() && !editor().writeFlow().busy(); }));
    editor().execute(*editor().writeFlow().plan());
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().report());
    clock.advance(DraftKeeper::delay);
    EXPECT_TRUE(draftIs(std::nullopt));
}

TEST_F(EditorDraftTest, TheDraftGoesAtOnceWhenThePersonDiscardsTheEdits) {
    start();
    edit(swapDock);
    editor().saveDraftNow();
    ASSERT_TRUE(draft());
    editor().forgetDraft();
    EXPECT_FALSE(draft());
    // Reverting afterwards leaves nothing to keep either.
    editor().revert();
    ASSERT_TRUE(idle());
    clock.advance(DraftKeeper::delay);
    EXPECT_TRUE(draftIs(std::nullopt));
}

// The draft comes back on its own read: planning it names what another writer changed since,
// rather than taking that change back as if it were the person's edit.
TEST_F(EditorDraftTest, ARestoredDraftIsCheckedAgainstTheDeviceBeforeAnyWrite) {
    start();
    edit(swapDock);
    clock.advance(DraftKeeper::delay);
    ASSERT_TRUE(draftIs(std::pair{deviceLayout(), edited()}));
    auto theirs = deviceLayout();
    swapPageTwo(theirs);
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(theirs));

    reconnect();
    const DraftKeeper* keeper = editor().drafts();
    ASSERT_TRUE(keeper);
    ASSERT_TRUE(keeper->offer());
    const auto count = tessellon::LayoutChangeSummary::summarize(deviceLayout(), edited()).size();
    ASSERT_GE(count, 1u);
    const QString question = keeper->offerQuestion();
    EXPECT_TRUE(question.startsWith(
        QStringLiteral("Restore %1 unapplied change%2 from ").arg(count).arg(count == 1 ? "" : "s")))
        << question.toStdString();
    // Unanswered, the offer leaves the draft alone, and so does the session's own state.
    EXPECT_EQ(editor().session().layout(), theirs);
    clock.advance(DraftKeeper::delay);
    editor().saveDraftNow();
    EXPECT_TRUE(draftIs(std::pair{deviceLayout(), edited()}));

    editor().restoreDraft();
    EXPECT_FALSE(keeper->offer());
    EXPECT_EQ(editor().session().baseline(), deviceLayout());
    EXPECT_EQ(editor().session().layout(), edited());
    EXPECT_FALSE(editor().session().undoStack()->canUndo());
    editor().makePlan();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(editor().writeFlow().plan());
    ASSERT_TRUE(editor().writeFlow().deviceChange());
    ASSERT_TRUE(editor().writeFlow().deviceChange()->rebased);
    auto both = theirs;
    swapDock(both);
    EXPECT_EQ(*editor().writeFlow().deviceChange()->rebased, both);
}

TEST_F(EditorDraftTest, DiscardingTheOfferRemovesTheDraftAndKeepsTheDevicesLayout) {
    start();
    edit(swapDock);
    editor().saveDraftNow();
    reconnect();
    ASSERT_TRUE(editor().drafts()->offer());
    editor().discardDraft();
    EXPECT_FALSE(editor().drafts()->offer());
    EXPECT_TRUE(draftIs(std::nullopt));
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_FALSE(editor().session().edited());
    // From then on the session's edits are kept again.
    edit(swapPageTwo);
    clock.advance(DraftKeeper::delay);
    auto mine = deviceLayout();
    swapPageTwo(mine);
    EXPECT_TRUE(draftIs(std::pair{deviceLayout(), mine}));
}

TEST_F(EditorDraftTest, TheSessionEndConcernsAWriteInFlightAndUnappliedEdits) {
    start();
    EXPECT_FALSE(app->holdsUnfinishedWork());
    edit(swapDock);
    EXPECT_TRUE(app->holdsUnfinishedWork());
    editor().session().undoStack()->undo();
    EXPECT_FALSE(app->holdsUnfinishedWork());
    EditorTestAccess::writeFlow(editor()).setWriteInFlight(true);
    EXPECT_TRUE(app->holdsUnfinishedWork());
    EditorTestAccess::writeFlow(editor()).setWriteInFlight(false);

    // What the session end saves first.
    edit(swapDock);
    app->saveDraft();
    EXPECT_TRUE(draftIs(std::pair{deviceLayout(), edited()}));
}

// Another writer changes the device between the session's read and a revert: no undo step of
// the older read may run on the new one, where it would take that change back unseen.
TEST_F(EditorDraftTest, AfterARevertNoUndoStepOfTheOlderReadRuns) {
    start();
    auto* undo = editor().session().undoStack();
    edit(swapDock);
    auto theirs = deviceLayout();
    swapPageTwo(theirs);
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(theirs));
    editor().makePlan();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().deviceChange());
    editor().dismissDeviceChange();

    editor().revert();
    ASSERT_TRUE(idle());
    EXPECT_EQ(editor().session().baseline(), theirs);
    EXPECT_EQ(editor().session().layout(), theirs);
    EXPECT_FALSE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(editor().session().layout(), theirs);
    EXPECT_FALSE(editor().session().edited());

    // The same after the read that follows a write.
    edit(swapDock);
    editor().makePlan();
    ASSERT_TRUE(waitUntil([&] { return editor().writeFlow().plan() && !editor().writeFlow().busy(); }));
    editor().execute(*editor().writeFlow().plan());
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().report());
    EXPECT_FALSE(undo->canUndo());
}

// Keeping another writer's change is one undo step that takes on the device's newer read:
// undone, the edits return to the read they were made on, and the next plan names the change
// again instead of taking it back unseen.
TEST_F(EditorDraftTest, UndoingAKeptDeviceChangeBringsBackTheOlderReadAndItsQuestion) {
    start();
    auto* undo = editor().session().undoStack();
    edit(swapDock);
    auto theirs = deviceLayout();
    swapPageTwo(theirs);
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(theirs));
    editor().makePlan();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().deviceChange() && editor().writeFlow().deviceChange()->rebased);
    editor().keepDeviceChanges(undo);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().plan());
    editor().closePlan();
    EXPECT_EQ(editor().session().baseline(), theirs);

    undo->undo();
    EXPECT_EQ(editor().session().baseline(), deviceLayout());
    EXPECT_EQ(editor().session().layout(), edited());
    editor().makePlan();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(editor().writeFlow().plan());
    EXPECT_TRUE(editor().writeFlow().deviceChange());
    editor().dismissDeviceChange();

    undo->redo();
    EXPECT_EQ(editor().session().baseline(), theirs);
    auto both = theirs;
    swapDock(both);
    EXPECT_EQ(editor().session().layout(), both);
}

// The draft follows the read the edits stand on as well: taking on another writer's change
// and undoing that are each written, with the edits on top.
TEST_F(EditorDraftTest, TheDraftFollowsTheReadTheEditsStandOn) {
    start();
    auto* undo = editor().session().undoStack();
    edit(swapDock);
    clock.advance(DraftKeeper::delay);
    ASSERT_TRUE(draftIs(std::pair{deviceLayout(), edited()}));
    auto theirs = deviceLayout();
    swapPageTwo(theirs);
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(theirs));
    editor().makePlan();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().deviceChange() && editor().writeFlow().deviceChange()->rebased);
    editor().keepDeviceChanges(undo);
    ASSERT_TRUE(idle());
    editor().closePlan();
    auto both = theirs;
    swapDock(both);
    clock.advance(DraftKeeper::delay);
    EXPECT_TRUE(draftIs(std::pair{theirs, both}));

    undo->undo();
    clock.advance(DraftKeeper::delay);
    EXPECT_TRUE(draftIs(std::pair{deviceLayout(), edited()}));
    undo->redo();
    edit(swapPageTwo);
    clock.advance(DraftKeeper::delay);
    auto again = both;
    swapPageTwo(again);
    EXPECT_TRUE(draftIs(std::pair{theirs, again}));
}

}  // namespace
}  // namespace quorvane::testing
