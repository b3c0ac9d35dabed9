// The editor's parts, each through the behaviour it owns, over the device in memory.
#include "editor_kit_support.h"
#include "editor_test_access.h"

#include "app/editor/drag_state.h"
#include "app/editor/editor_canvas.h"
#include "app/editor/editor_search.h"

#include <QImage>
#include <QSignalSpy>
#include <QUndoStack>

#include <functional>
#include <ostream>

namespace tessellon {
// A failing step is named by its text, as its test is.
inline void PrintTo(WriteFailure::Phase phase, std::ostream* out) { *out << WriteFailure::rawValue(phase); }
}  // namespace tessellon

namespace quorvane::testing {
namespace {

using tessellon::EntryLocation;
using tessellon::HomeScreenLayout;
using Phase = tessellon::WriteFailure::Phase;

// Swaps the first two entries of page 0 in place. `at` throws std::out_of_range when there is no
// page or fewer than two entries, so every use relies on the test device's first page holding at
// least two. The same function serves as an edit passed to `editor().edit` and as a direct change
// to a local layout.
void swapFirstTwo(HomeScreenLayout& layout) {
    auto& entries = layout.pages.at(0).entries;
    std::swap(entries.at(0), entries.at(1));
}

// Takes the layout by value so the caller's layout is left as it was. `swapped(deviceLayout())` is
// the layout expected after one `swapFirstTwo` edit.
HomeScreenLayout swapped(HomeScreenLayout layout) {
    swapFirstTwo(layout);
    return layout;
}

// ---- EditorSession, as the model's edits change it

TEST_F(EditorTest, TheSessionSignalsAndCountsOnlyRealChanges) {
    start();
    const EditorSession& session = editor().session();
    // The spies are attached after `start()` so each count covers only the edits below.
    QSignalSpy layouts(&session, &EditorSession::layoutChanged);
    QSignalSpy pages(&session, &EditorSession::currentPageChanged);
    QSignalSpy baselines(&session, &EditorSession::baselineChanged);

    // One real edit should give one layoutChanged, mark the session edited and count one change,
    // while the baseline stays the device's layout.
    editor().edit(session.undoStack(), swapFirstTwo);
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_TRUE(session.edited());
    EXPECT_EQ(countWhenKnown(session), 1);
    EXPECT_EQ(session.baseline(), deviceLayout());

    // An edit that changes nothing is expected to push no undo step and signal nothing, so the
    // stack still holds the single swap.
    editor().edit(session.undoStack(), [](HomeScreenLayout&) {});
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(session.undoStack()->count(), 1);

    // Undoing the only step brings the layout back to the baseline: a second layoutChanged, no
    // longer edited, zero changes, and neither the page nor the baseline moved.
    session.undoStack()->undo();
    EXPECT_EQ(layouts.count(), 2);
    EXPECT_FALSE(session.edited());
    EXPECT_EQ(countWhenKnown(session), 0);
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(baselines.count(), 0);
}

TEST_F(EditorTest, TheSessionsPageStaysWithinThePagesItsUndoLeaves) {
    start();
    const EditorSession& session = editor().session();
    QSignalSpy pages(&session, &EditorSession::currentPageChanged);
    // The device layout has two pages, so the added page is index 2 and becomes the current page
    // with one signal.
    editor().addPage(session.undoStack());
    EXPECT_EQ(session.layout().pages.size(), 3u);
    EXPECT_EQ(session.currentPage(), 2);
    EXPECT_EQ(pages.count(), 1);
    // Undoing the new page leaves the last page there is shown.
    session.undoStack()->undo();
    // With three pages back to two, index 2 no longer exists and the current page drops to 1, the
    // last one left, with a second signal.
    EXPECT_EQ(session.layout().pages.size(), 2u);
    EXPECT_EQ(session.currentPage(), 1);
    EXPECT_EQ(pages.count(), 2);
}

// ---- EditorSearch

TEST_F(EditorTest, EveryFindRequestReachesTheSearchField) {
    start();
    const EditorSearch& search = editor().search();
    QSignalSpy focus(&search, &EditorSearch::focusRequested);
    QSignalSpy state(&search, &EditorSearch::stateChanged);
    // Two requests in a row are both expected to pass through, not merged, and focusing changes no
    // search state.
    editor().focusSearch();
    editor().focusSearch();
    EXPECT_EQ(focus.count(), 2);
    EXPECT_EQ(search.focusRequests(), 2);
    EXPECT_EQ(state.count(), 0);
}

TEST(EditorSearchTest, WithNoHitsTheSelectionStaysAndNothingIsSelected) {
    const HomeScreenLayout layout = deviceLayout();
    // Built on its own over the device layout, with each app named by its displayIdentifier. No
    // query is given, so there are no hits.
    EditorSearch search(layout, [](const tessellon::App& app) { return app.displayIdentifier; });
    auto write = EditorTestAccess::writer(search);
    QSignalSpy state(&search, &EditorSearch::stateChanged);
    QSignalSpy results(&search, &EditorSearch::resultChanged);
    // Moving forward then back over an empty hit list, then refreshing, is expected to change
    // nothing and emit nothing.
    write.moveHitSelection(+1, 12);
    write.moveHitSelection(-1, 12);
    write.refresh();
    EXPECT_EQ(search.selectedHitIndex(), 0);
    EXPECT_FALSE(search.selectedHit());
    EXPECT_FALSE(search.dropdownVisible());
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(results.count(), 0);
}

// ---- EditorCanvas

TEST(EditorCanvasTest, SignalsOnlyRealChangesAndTurnsOnlyAMeasuredScreen) {
    // A canvas on its own, with its setters reached through the test access writer.
    EditorCanvas canvas;
    auto write = EditorTestAccess::writer(canvas);
    QSignalSpy wallpapers(&canvas, &EditorCanvas::wallpaperChanged);
    QSignalSpy geometries(&canvas, &EditorCanvas::geometryChanged);

    // The wallpaper is compared by identity: a shared copy is the same, equal pixels are not.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The first wallpaper signals. `copy` shares the image's data, so setting it is not a change;
    // `image.copy()` has the same red pixels in new storage and signals a second time.
    write.setWallpaper(image);
    const QImage copy = image;
    write.setWallpaper(copy);
    EXPECT_EQ(wallpapers.count(), 1);
    write.setWallpaper(image.copy());
    EXPECT_EQ(wallpapers.count(), 2);

    // An unmeasured device has no geometry in either orientation.
    write.setOrientation(CanvasOrientation::landscape);
    // Landscape alone gives no geometry until a portrait measure exists.
    EXPECT_FALSE(canvas.geometry());
    write.setPortraitGeometry(DeviceCanvasGeometry::measuredIPadPortrait());
    // Once portrait is measured, landscape shows the fixed landscape preview rather than anything
    // derived from the portrait numbers.
    EXPECT_EQ(canvas.geometry(), DeviceCanvasGeometry::landscapePreview());
    // The orientation and the measure already in place are set again; together with the steps
    // above, only two geometry signals are expected.
    write.setOrientation(CanvasOrientation::landscape);
    write.setPortraitGeometry(DeviceCanvasGeometry::measuredIPadPortrait());
    EXPECT_EQ(geometries.count(), 2);
    // Turning back to portrait shows the measured portrait geometry and adds the third signal.
    write.setOrientation(CanvasOrientation::portrait);
    EXPECT_EQ(canvas.geometry(), DeviceCanvasGeometry::measuredIPadPortrait());
    EXPECT_EQ(geometries.count(), 3);
}

// ---- DragState

TEST(DragStateTest, ADragKeepsTheLayoutAsItWasWhenItBegan) {
    // A local layout the test can change while the drag holds its own.
    HomeScreenLayout layout = deviceLayout();
    DragState drag;
    auto write = EditorTestAccess::writer(drag);
    QSignalSpy sources(&drag, &DragState::sourceChanged);
    EXPECT_FALSE(drag.source());
    EXPECT_FALSE(drag.layout());

    // The drag keeps the layout as passed at this moment, so the swap made after it does not reach
    // `drag.layout()`.
    write.begin(EntryLocation::page(0, 1), layout);
    swapFirstTwo(layout);  // an edit while the drag is under way
    EXPECT_EQ(drag.source(), EntryLocation::page(0, 1));
    EXPECT_EQ(drag.layout(), deviceLayout());
    EXPECT_EQ(sources.count(), 1);

    // The same source again: no new source, but the layout of this start.
    write.begin(EntryLocation::page(0, 1), layout);
    EXPECT_EQ(sources.count(), 1);
    EXPECT_EQ(drag.layout(), layout);

    // A different source (the dock's first slot) signals again.
    write.begin(EntryLocation::dock(0), layout);
    EXPECT_EQ(sources.count(), 2);

    // Ending clears both source and layout with one signal; a second end on an empty drag is
    // silent.
    write.end();
    EXPECT_FALSE(drag.source());
    EXPECT_FALSE(drag.layout());
    EXPECT_EQ(sources.count(), 3);
    write.end();
    EXPECT_EQ(sources.count(), 3);
}

// The model starts a drag on the edited layout as it is at that moment.
TEST_F(EditorTest, ADragStartsOnTheEditedLayoutOfItsMoment) {
    start();
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    // The drag captures the layout after the first swap. The second swap returns the session to
    // the device order, yet the drag still holds the swapped layout.
    editor().beginDrag(EntryLocation::page(0, 1));
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    EXPECT_EQ(editor().drag().source(), EntryLocation::page(0, 1));
    EXPECT_EQ(editor().drag().layout(), swapped(deviceLayout()));
    editor().endDrag();
    EXPECT_FALSE(editor().drag().layout());
}

// ---- WriteFlow

// The flow's busy state and message as each change of them was signalled.
struct BusyTrace {
    // Records the flow's value at each signal, so the vectors show the order of states. `context`
    // is the receiver, so the connections end when the trace is destroyed.
    explicit BusyTrace(const WriteFlow& flow) {
        QObject::connect(&flow, &WriteFlow::busyChanged, &context, [this, &flow] { busy.push_back(flow.busy()); });
        QObject::connect(&flow, &WriteFlow::busyMessageChanged, &context,
                         [this, &flow] { messages.push_back(flow.busyMessage()); });
    }
    QObject context;
    std::vector<bool> busy;
    std::vector<QString> messages;
};

TEST_F(EditorTest, APlanIsMadeBusyAndLandsOnce) {
    start();
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    const WriteFlow& flow = editor().writeFlow();
    BusyTrace busy(flow);
    QSignalSpy plans(&flow, &WriteFlow::planChanged);
    // Planning is asynchronous; `idle()` waits for it. Busy goes true then false, and the message
    // goes to the planning text then back to empty.
    editor().makePlan();
    ASSERT_TRUE(idle());
    EXPECT_EQ(busy.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(busy.messages, (std::vector<QString>{EditorModel::planningMessage, QString()}));
    ASSERT_TRUE(flow.plan());
    EXPECT_EQ(plans.count(), 1);
    EXPECT_EQ(flow.plan()->target, swapped(deviceLayout()));
    EXPECT_TRUE(flow.plan()->canExecute());
    EXPECT_FALSE(flow.deviceChange());
    EXPECT_EQ(device().sends(), 0);  // planning never writes
}

TEST_F(EditorTest, APlanOverAChangedDeviceShowsTheChangeFirst) {
    start();
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    // The device loses the last entry of page 1 behind the editor's back, so its layout no longer
    // matches the session's baseline.
    HomeScreenLayout elsewhere = deviceLayout();
    elsewhere.pages.at(1).entries.pop_back();
    device().setLayout(elsewhere);
    editor().makePlan();
    ASSERT_TRUE(idle());
    const WriteFlow& flow = editor().writeFlow();
    // No plan is offered. Instead the one device change is shown with the edits rebased onto it.
    EXPECT_FALSE(flow.plan());
    ASSERT_TRUE(flow.deviceChange());
    EXPECT_EQ(flow.deviceChange()->changes.size(), 1u);
    // The swap is on another page than the removal: it carries over.
    EXPECT_EQ(flow.deviceChange()->rebased, swapped(elsewhere));
}

class WriteOutcomeTest : public EditorTest {
protected:
    // Edits, plans and executes the plan with the device's answer scripted.
    void write(ScriptedWrite script) {
        // A failed ASSERT in this helper leaves only the helper, and the calling test then carries
        // on with its own checks.
        start();
        editor().edit(editor().session().undoStack(), swapFirstTwo);
        editor().makePlan();
        ASSERT_TRUE(idle());
        ASSERT_TRUE(editor().writeFlow().plan());
        device().scriptNextWrite(std::move(script));
        // Connected only after planning, so `inFlight_` records the execution alone.
        QObject::connect(&editor().writeFlow(), &WriteFlow::writeInFlightChanged, &context_,
                         [this] { inFlight_.push_back(editor().writeFlow().writeInFlight()); });
        editor().execute(*editor().writeFlow().plan());
        ASSERT_TRUE(idle());
    }
    const std::vector<bool>& inFlight() const { return inFlight_; }

private:
    QObject context_;
    std::vector<bool> inFlight_;
};

TEST_F(WriteOutcomeTest, AVerifiedWriteReportsCleanAndTheDeviceBecomesTheBaseline) {
    // An empty script; the expected outcome is a clean, verified write that becomes the new
    // baseline.
    write({});
    const WriteFlow& flow = editor().writeFlow();
    ASSERT_TRUE(flow.report());
    EXPECT_TRUE(flow.report()->verifiedClean());
    EXPECT_FALSE(flow.writeFailure());
    EXPECT_EQ(inFlight(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(flow.writeStep());
    EXPECT_EQ(device().sends(), 1);
    EXPECT_EQ(device().settles(), std::vector<double>{3.0});
    EXPECT_EQ(device().layout(), swapped(deviceLayout()));
    EXPECT_EQ(editor().session().baseline(), swapped(deviceLayout()));
    EXPECT_FALSE(editor().session().edited());
}

TEST_F(WriteOutcomeTest, ADeviceThatKeepsSomethingElseIsReportedAsAMismatch) {
    HomeScreenLayout kept = deviceLayout();
    // The device is scripted to keep the device layout minus the last dock entry instead of the
    // planned swap.
    kept.dock.entries.pop_back();
    write(ScriptedWrite::mismatch(kept));
    const WriteFlow& flow = editor().writeFlow();
    ASSERT_TRUE(flow.report());
    EXPECT_FALSE(flow.report()->verifiedClean());
    EXPECT_FALSE(flow.writeFailure());
    // The reload after the report reads what the device kept.
    EXPECT_EQ(editor().session().baseline(), kept);
}

// Runs the same write helper once for each failing phase.
class WriteFailureTest : public WriteOutcomeTest, public ::testing::WithParamInterface<Phase> {};

TEST_P(WriteFailureTest, AFailedStepIsTheFailureShownAndTheLinkStays) {
    write(ScriptedWrite::failure(GetParam()));
    const WriteFlow& flow = editor().writeFlow();
    ASSERT_TRUE(flow.writeFailure());
    EXPECT_EQ(flow.writeFailure()->phase(), GetParam());
    EXPECT_FALSE(flow.report());
    EXPECT_EQ(inFlight(), (std::vector<bool>{true, false}));
    // A failed step is not a lost link: no loss is recorded, the host stays connected, and the
    // edits remain.
    EXPECT_TRUE(host().losses().empty());
    EXPECT_TRUE(host().connectionState().isConnected());
    EXPECT_TRUE(editor().session().edited());  // the edits stay
}

// Each instance is named by the phase's raw text, the same text PrintTo prints.
INSTANTIATE_TEST_SUITE_P(Steps, WriteFailureTest, ::testing::Values(Phase::sending, Phase::readBack, Phase::decoding),
                         [](const auto& info) { return tessellon::WriteFailure::rawValue(info.param); });

TEST_F(WriteOutcomeTest, ALinkLostMidWriteIsNotedOnceAndTheEditsStay) {
    // The link drops at read-back after the write was sent; the session keeps the swapped edits.
    write(ScriptedWrite::lostConnection(Phase::readBack));
    const WriteFlow& flow = editor().writeFlow();
    ASSERT_TRUE(flow.writeFailure());
    EXPECT_EQ(flow.writeFailure()->phase(), Phase::readBack);
    EXPECT_TRUE(flow.writeFailure()->writeWasSent());
    EXPECT_EQ(host().losses().size(), 1u);
    EXPECT_TRUE(host().connectionState().isLost());
    EXPECT_EQ(editor().session().layout(), swapped(deviceLayout()));
    // The device took the write: once the link is back the baseline is read again.
    device().comeBack();
    host().reconnect();
    // After reconnecting, the baseline is read again. Since the device took the write, it matches
    // the edits and the session is no longer edited.
    ASSERT_TRUE(waitUntil([&] { return editor().session().baseline() == swapped(deviceLayout()); }));
    EXPECT_FALSE(editor().session().edited());
}

TEST_F(EditorTest, APlanWithTheDeviceGoneEndsWithTheLostConnectionText) {
    start();
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    // The device is gone before planning, so no plan is made, one reconnect is tried, and the edit
    // error carries ConnectionLostError's description.
    device().loseConnection();
    editor().makePlan();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(editor().writeFlow().plan());
    EXPECT_EQ(host().reconnects(), 1);
    EXPECT_EQ(editor().session().editError(),
              QString::fromStdString(ConnectionLostError("Test Phone", tessellon::TransportKind::usb).description()));
    // Not a fault of the program: the device is not there to be reached.
    EXPECT_EQ(ConnectionLostError("Test Phone", tessellon::TransportKind::usb).failureKind(),
              tessellon::FailureKind::deviceUnavailable);
}

// ---- EditorStaging

TEST_F(WriteOutcomeTest, TheSnapshotOfAWriteIsListedAndStagesTheLayoutBeforeIt) {
    // After a clean write, exactly one snapshot is listed, with no listing error.
    write({});
    const EditorStaging& staging = editor().staging();
    QSignalSpy listings(&staging, &EditorStaging::snapshotsChanged);
    editor().loadSnapshots();
    ASSERT_TRUE(waitUntil([&] { return listings.count() > 0; }));
    EXPECT_EQ(listings.count(), 1);
    ASSERT_EQ(staging.snapshots().size(), 1u);
    EXPECT_FALSE(staging.snapshotsError());

    QUndoStack* undo = editor().session().undoStack();
    const int steps = undo->count();
    // Staging that snapshot restores the layout from before the write as one more undo step and
    // hides the snapshot list.
    editor().stageSnapshot(staging.snapshots().front(), undo);
    ASSERT_TRUE(idle());
    EXPECT_EQ(staging.stagedLayout(), deviceLayout());
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_EQ(undo->count(), steps + 1);
    EXPECT_FALSE(staging.showSnapshots());
}

}  // namespace
}  // namespace quorvane::testing
