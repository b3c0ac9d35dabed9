// The editing session against the simulated device: planning, applying, reloading, saved
// layouts and snapshots, busy and write-in-flight bookkeeping.
#include "editor_test_support.h"

#include "editor_test_access.h"
#include "tessellon/codec/sha256.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/operations/layout_editing.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/state/baseline_fingerprint.h"

#include <QSet>
#include <QSignalSpy>
#include <QUndoStack>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <unistd.h>

namespace quorvane::testing {
namespace {

using namespace tessellon::build;
using tessellon::EntryLocation;
using tessellon::HomeScreenLayout;
namespace LayoutEdits = tessellon::LayoutEdits;
using tessellon::SavedLayout;

// Runs a task of the session to its end and keeps what it gave.
template <class T>
Job drive(Task<T> task, std::optional<T>* out) {
    // The co_await suspends until the task ends. The value is then moved into *out, so a test can
    // poll out->has_value() with waitUntil.
    auto value = co_await task;
    out->emplace(std::move(value));
}

// Runs a task that may throw and keeps its text.
Job driveLayoutRead(Task<HomeScreenLayout> task, std::optional<QString>* failure, bool* done) {
    // Only std::exception is caught, and its text is kept. done is set on success and on failure
    // alike, so a wait on it always ends. On success, failure stays empty.
    try {
        co_await task;
    } catch (const std::exception& e) {
        *failure = QString::fromUtf8(e.what());
    }
    *done = true;
}

// Moves com.c to the front of page 0: an edit every device accepts.
void editSomething(EditorModel& editor) {
    // The edit goes through the session's undo stack, so it adds one undoable step, which later
    // tests count.
    editor.edit(editor.session().undoStack(), [](HomeScreenLayout& l) {
        LayoutEdits::move(l, EntryLocation::page(1, 0), EntryLocation::page(0, 0));
    });
}

// Applies the same move as editSomething to the device's layout without any editor. This gives the
// layout the editor should hold after that edit, and the device after a successful apply.
HomeScreenLayout editedLayout() {
    auto l = deviceLayout();
    LayoutEdits::move(l, EntryLocation::page(1, 0), EntryLocation::page(0, 0));
    return l;
}

// Fixture helpers that read the simulated device directly and drive the editor through planning,
// saving and snapshots.
class DeviceEditorTest : public EditorTest {
protected:
    // Decodes the icon state the simulator holds for kUdid, that is, what the device shows at this
    // moment.
    HomeScreenLayout onDevice() { return tessellon::LayoutCodec::decode(sim.iconState(kUdid)); }
    // The number of icon-state writes the simulator has received. Tests that expect nothing
    // written check it stays 0.
    int writes() { return sim.iconStateWrites(kUdid); }

    // makePlan only starts the planning. idle() waits for it, and a failed wait yields nullopt, so
    // the caller's ASSERT_TRUE stops the test. The plan is then taken from the write flow.
    std::optional<tessellon::WritePlan> planEdits() {
        editor().makePlan();
        if (!idle()) return std::nullopt;
        return editor().writeFlow().plan();
    }

    // Blocks until the save's outcome arrives, with an expectation that it does, and returns the
    // stored record.
    SavedLayout saveCurrent(const QString& name) {
        std::optional<Outcome<SavedLayout>> saved;
        drive(editor().saveCurrentLayout(name), &saved);
        EXPECT_TRUE(waitUntil([&] { return saved.has_value(); }));
        return saved->value();
    }

    // Shared body for the two tests where a request is never answered. They differ in which
    // request is withheld, when the fault is armed and which failure phase results.
    void expectUnansweredWriteEndsIn(const std::string& request, bool armWhenSettling,
                                     tessellon::WriteFailure::Phase phase);

    // Puts a snapshot straight into the editor's store, with a fixed date and the app's
    // provenance, so staging and listing can be tested without a write.
    tessellon::Snapshot storedSnapshot(const tessellon::PlistValue& state) {
        return editor().snapshotStore()->save(state, kUdid, std::string("test"), tessellon::Date(800000000.0),
                                              tessellon::SnapshotProvenance::app());
    }
};

// makePlan sets busy and the planning message before it returns. The second call therefore arrives
// while busy, and it must not start another plan.
TEST_F(DeviceEditorTest, PreviewTwiceMakesOnePlan) {
    start();
    editSomething(editor());
    QSignalSpy planSpy(&editor().writeFlow(), &WriteFlow::planChanged);
    editor().makePlan();
    EXPECT_TRUE(editor().writeFlow().busy());
    EXPECT_EQ(editor().writeFlow().busyMessage(), EditorModel::planningMessage);
    editor().makePlan();  // busy: nothing
    ASSERT_TRUE(idle());
    // A single planChanged emission shows that the second call was ignored.
    EXPECT_EQ(planSpy.count(), 1);
    ASSERT_TRUE(editor().writeFlow().plan());
    // The plan targets the edited layout against the layout the device held. Planning alone writes
    // nothing.
    EXPECT_EQ(editor().writeFlow().plan()->target, editedLayout());
    EXPECT_EQ(editor().writeFlow().plan()->baseline, deviceLayout());
    EXPECT_EQ(editor().writeFlow().busyMessage(), QString());
    EXPECT_EQ(writes(), 0);
}

TEST_F(DeviceEditorTest, ApplyWritesASnapshotAndAReportThenReloads) {
    start();
    // Staging a saved layout sets the staged layout and its saved-layout binding. The apply must
    // clear both.
    const auto record = saveCurrent("Before");
    editor().stageSavedLayout(record, editor().session().undoStack());
    ASSERT_TRUE(editor().staging().stagedLayout());
    editSomething(editor());
    // The last app of the second page joins the first: the written layout has one page while
    // the second stays shown (a page past the last is allowed), so the reload must clamp.
    editor().edit(editor().session().undoStack(), [](HomeScreenLayout& l) {
        LayoutEdits::move(l, EntryLocation::page(1, 0), EntryLocation::page(0, 1));
    });
    // After the move only one page remains, so page 1 no longer exists in the edited layout.
    ASSERT_EQ(editor().session().layout().pages.size(), 1u);
    const HomeScreenLayout target = editor().session().layout();
    // Showing page 1 is still accepted. After the reload it must be clamped back to 0.
    editor().setCurrentPage(1);
    ASSERT_EQ(editor().session().currentPage(), 1);
    auto plan = planEdits();
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->canExecute());

    // Expects two emissions: in flight when execute starts and not in flight when the write ends.
    QSignalSpy inFlight(&editor().writeFlow(), &WriteFlow::writeInFlightChanged);
    // execute clears the plan and sets the in-flight flag and the applying message before any
    // device work finishes; the checks below run right away.
    editor().execute(*plan);
    EXPECT_FALSE(editor().writeFlow().plan());
    EXPECT_TRUE(editor().writeFlow().writeInFlight());
    EXPECT_EQ(editor().writeFlow().busyMessage(), EditorModel::applyingMessage);
    ASSERT_TRUE(idle());

    // By now the flag has been set and cleared again, so it emitted twice.
    EXPECT_EQ(inFlight.count(), 2);
    EXPECT_FALSE(editor().writeFlow().writeInFlight());
    ASSERT_TRUE(editor().writeFlow().report());
    EXPECT_TRUE(editor().writeFlow().report()->verifiedClean());
    EXPECT_EQ(writes(), 1);
    // The fixture recorded exactly one settle, of 3.0 seconds, for this write.
    EXPECT_EQ(recordedSettles(), std::vector<double>{3.0});
    // The one snapshot is the one named in the report, and it holds the device's layout from
    // before the write, encoded as the wire state.
    const auto snapshots = editor().snapshotStore()->snapshots(kUdid);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].url, editor().writeFlow().report()->snapshot.url);
    ASSERT_TRUE(snapshots[0].record && snapshots[0].record->report);
    // The device's listed name is kept with the write, for naming it when it is not attached.
    EXPECT_EQ(snapshots[0].record->deviceName, "Test Phone");
    EXPECT_EQ(editor().snapshotStore()->load(snapshots[0]), tessellon::LayoutCodec::encode(deviceLayout()));

    // After the reload, the device, the baseline and the edited layout all agree, with nothing
    // left staged or bound.
    EXPECT_EQ(onDevice(), target);
    EXPECT_EQ(editor().session().baseline(), onDevice());
    EXPECT_EQ(editor().session().layout(), onDevice());
    EXPECT_EQ(editor().staging().stagedLayout(), std::nullopt);
    EXPECT_EQ(editor().staging().savedLayoutBinding(), std::nullopt);
    EXPECT_EQ(editor().session().editError(), std::nullopt);
    EXPECT_EQ(editor().session().currentPage(), 0);
    // The steps were recorded against the read before the write; none may run on this one.
    EXPECT_EQ(editor().session().undoStack()->count(), 0);
}

// Another program changed the device since the session read it: planning names that change
// before any review instead of listing it as the person's edit. Keeping it carries the edits
// over onto the device's layout; undoing it is reviewed knowingly; a clash offers no keep.
TEST_F(DeviceEditorTest, AnotherWritersChangeIsNamedBeforeTheWriteAndKeptOrUndoneKnowingly) {
    start();
    // The person swaps the dock; another writer reverses page 2.
    editor().edit(editor().session().undoStack(),
                  [](HomeScreenLayout& l) { std::swap(l.dock.entries[0], l.dock.entries[1]); });
    // Plays another writer by changing the simulator's icon state directly, behind the session's
    // read.
    auto reversed = deviceLayout();
    std::swap(reversed.pages[1].entries[0], reversed.pages[1].entries[1]);
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(reversed));

    // The device no longer matches the session's baseline. Planning therefore yields no plan and
    // sets deviceChange instead, listing the other writer's changes.
    editor().makePlan();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(editor().writeFlow().plan());
    ASSERT_TRUE(editor().writeFlow().deviceChange());
    const auto& change = *editor().writeFlow().deviceChange();
    ASSERT_FALSE(change.changes.empty());
    // The rebased layout is the device's current layout with the person's dock swap applied on top
    // of it.
    auto expected = reversed;
    std::swap(expected.dock.entries[0], expected.dock.entries[1]);
    ASSERT_TRUE(change.rebased);
    EXPECT_EQ(*change.rebased, expected);

    // Keeping the change adopts the rebased layout as the edits. The baseline becomes the device's
    // layout (the summary against it is empty), and a plan is made for review.
    editor().keepDeviceChanges(editor().session().undoStack());
    ASSERT_TRUE(idle());
    EXPECT_FALSE(editor().writeFlow().deviceChange());
    ASSERT_TRUE(editor().writeFlow().plan());
    EXPECT_EQ(editor().writeFlow().plan()->target, expected);
    EXPECT_EQ(editor().session().layout(), expected);
    EXPECT_TRUE(tessellon::LayoutChangeSummary::summarize(editor().session().baseline(), reversed).empty());
    // The reviewed write moves the dock only: page 2 stays as the other writer left it.
    for (const auto& c : editor().writeFlow().plan()->summary())
        EXPECT_EQ(c.description().find("com.c"), std::string::npos) << c.description();
    // Closing the plan lets the next makePlan start from the session's state again.
    editor().closePlan();

    // The same page changed on both sides: no keep, only a knowing undo.
    editor().edit(editor().session().undoStack(),
                  [](HomeScreenLayout& l) { std::swap(l.pages[1].entries[0], l.pages[1].entries[1]); });
    // The device drops the last entry of page 2 and adds com.c to page 0. Page 2 is then changed
    // on both sides, so no rebase is offered.
    auto clash = reversed;
    clash.pages[1].entries.pop_back();
    clash.pages[0].entries.push_back(tessellon::build::app("com.c"));
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(clash));
    editor().makePlan();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().deviceChange());
    EXPECT_FALSE(editor().writeFlow().deviceChange()->rebased);
    const auto edits = editor().session().layout();
    editor().keepDeviceChanges(editor().session().undoStack());  // nothing to keep: the question is only closed
    EXPECT_EQ(editor().session().layout(), edits);
    // Plans again to bring the device-change question back after it was closed.
    editor().makePlan();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().deviceChange());
    // Undoing the other writer's change keeps the person's edits as the target. The baseline
    // becomes the device's clashing layout, so the reviewed write knowingly reverts that change.
    editor().undoDeviceChanges();
    ASSERT_TRUE(editor().writeFlow().plan());
    EXPECT_EQ(editor().writeFlow().plan()->target, edits);
    EXPECT_TRUE(tessellon::LayoutChangeSummary::summarize(editor().session().baseline(), clash).empty());
    EXPECT_EQ(editor().session().layout(), edits);
}

TEST_F(DeviceEditorTest, StaleAndInvalidPlansWriteNothing) {
    start();
    editSomething(editor());
    auto plan = planEdits();
    ASSERT_TRUE(plan);
    // The device changes after planning.
    auto changed = deviceLayout();
    // The device changes after the plan was made, so the plan's baseline is stale when execute
    // checks it.
    LayoutEdits::move(changed, EntryLocation::page(0, 0), EntryLocation::page(0, 1));
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(changed));
    // The recheck refuses before any write. The refusal is an edit error, not a write failure, and
    // there is no report and no write.
    editor().execute(*plan);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().session().editError());
    EXPECT_TRUE(editor().session().editError()->contains("changed since"))
        << editor().session().editError()->toStdString();
    EXPECT_FALSE(editor().writeFlow().writeFailure());
    EXPECT_FALSE(editor().writeFlow().writeInFlight());
    EXPECT_FALSE(editor().writeFlow().report());
    EXPECT_EQ(writes(), 0);

    // A plan with validation errors: one app twice on a page (on the device as it was read, so
    // no other writer's change comes between). A dock past its limit never gets this far: the
    // edit is refused.
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(deviceLayout()));
    // Dismissed so that the check below sees a new error.
    editor().dismissEditError();
    // A null undo stack applies the edit without an undo step. Appending page 0's first entry
    // again puts one app twice on the page.
    editor().edit(nullptr, [](HomeScreenLayout& l) { l.pages[0].entries.push_back(l.pages[0].entries.front()); });
    auto invalid = planEdits();
    ASSERT_TRUE(invalid);
    // The plan exists but cannot execute. execute still refuses with an edit error and writes
    // nothing.
    ASSERT_FALSE(invalid->canExecute());
    editor().execute(*invalid);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(editor().session().editError());
    EXPECT_FALSE(editor().writeFlow().writeFailure());
    EXPECT_FALSE(editor().writeFlow().writeInFlight());
    EXPECT_EQ(writes(), 0);
}

TEST_F(DeviceEditorTest, AChannelClosedAfterTheSnapshotIsAWriteFailureAndALoss) {
    start();
    // duringSettle runs while the written layout is settling. Closing the springboard channel
    // there lets the write land but leaves nothing to read back with.
    duringSettle = [this] { sim.closeConnections(simdevice::Channel::springboard, kUdid); };
    editSomething(editor());
    auto plan = planEdits();
    ASSERT_TRUE(plan);
    editor().execute(*plan);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().writeFailure());
    // The failure is placed in the read-back phase. It is reported as a write failure, never as an
    // edit error.
    EXPECT_EQ(editor().writeFlow().writeFailure()->phase(), tessellon::WriteFailure::Phase::readBack);
    EXPECT_EQ(editor().session().editError(), std::nullopt);
    EXPECT_FALSE(editor().writeFlow().busy());
    EXPECT_FALSE(editor().writeFlow().writeInFlight());
    EXPECT_FALSE(editor().writeFlow().report());
    EXPECT_EQ(editor().session().layout(), editedLayout());  // the edits stay
    EXPECT_EQ(editor().session().baseline(), deviceLayout());
    // A closed channel mid-write marks the connection lost, with a reason naming the device and
    // the applying step.
    EXPECT_TRUE(app->connectionState().isLost());
    EXPECT_EQ(app->connectionState().reason(),
              QString("Test Phone closed the connection during: Applying (snapshot → write → settle → verify)…"));

    // The write had landed. Once the connection is back the baseline is read again: the editor
    // is no longer "edited", and the change count follows, while the edits themselves stay.
    duringSettle = nullptr;
    // The simulator confirms that the write did reach the device before the loss.
    ASSERT_EQ(onDevice(), editedLayout());
    // Moves the test clock on by 30 s so the reconnect can go ahead.
    clock.advance(30);
    ASSERT_TRUE(waitUntil([&] { return app->connectionState().isConnected(); }));
    // The reconnect reads the baseline again. The edits and their one undo step stay, and no
    // second write happens.
    ASSERT_TRUE(waitUntil([&] { return editor().session().baseline() == editedLayout(); }));
    EXPECT_EQ(editor().session().layout(), editedLayout());
    EXPECT_EQ(editor().session().undoStack()->count(), 1);
    EXPECT_EQ(writes(), 1);
}

// The device never answers the write, or its read-back: the write ends within the bound,
// not verified, with its snapshot; the editor leaves busy and the connection is lost, with
// Reconnect (ensureConnected) bringing it back.
void DeviceEditorTest::expectUnansweredWriteEndsIn(const std::string& request, bool armWhenSettling,
                                                   tessellon::WriteFailure::Phase phase) {
    // A one-second request bound, which the failure text and the connection reason then quote.
    requestTimeout = 1.0;
    start();
    simdevice::Fault withhold;
    withhold.channel = simdevice::Channel::springboard;
    withhold.request = request;
    withhold.action = simdevice::Fault::Action::withholdReply;
    // With armWhenSettling the fault is added only once the write is settling, after the write
    // itself was answered, so only the later read is withheld.
    duringSettle = [this, withhold, armWhenSettling] {
        if (armWhenSettling) sim.addFault(withhold);
    };
    editSomething(editor());
    auto plan = planEdits();
    ASSERT_TRUE(plan);
    // Armed before execute, the fault withholds the reply to the write itself.
    if (!armWhenSettling) sim.addFault(withhold);
    const auto started = std::chrono::steady_clock::now();
    editor().execute(*plan);
    // Waits up to 15 s, but requires the write to end within 10 s, so the one-second bound must be
    // what ends it.
    ASSERT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }, 15.0));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_TRUE(editor().writeFlow().writeFailure());
    EXPECT_EQ(editor().writeFlow().writeFailure()->phase(), phase);
    EXPECT_EQ(editor().writeFlow().writeFailure()->causeDescription(), "The device did not answer within 1 s");
    // The snapshot taken before the write is kept on disk even though the write failed.
    EXPECT_TRUE(std::filesystem::exists(editor().writeFlow().writeFailure()->snapshot().url));
    EXPECT_FALSE(editor().writeFlow().writeInFlight());
    EXPECT_EQ(editor().session().layout(), editedLayout());  // the edits stay
    // The write request reached the simulator once, in both phases.
    EXPECT_EQ(writes(), 1);
    EXPECT_TRUE(app->connectionState().isLost());
    EXPECT_EQ(app->connectionState().reason(),
              QString("Test Phone did not answer within 1 s during: Applying (snapshot → write → settle → verify)…"));

    std::optional<bool> back;
    // Reconnect: ensureConnected yields true once the connection is back, and the editor's
    // connection is alive again.
    drive(app->ensureConnected(), &back);
    ASSERT_TRUE(waitUntil([&] { return back.has_value(); }));
    EXPECT_EQ(back, true);
    EXPECT_TRUE(app->connectionState().isConnected());
    EXPECT_TRUE(editor().connection()->isAlive());
}

TEST_F(DeviceEditorTest, AWriteTheDeviceNeverAnswersEndsUnverifiedAndTheLinkIsLost) {
    // The write's own reply is withheld, so the failure is in the sending phase.
    expectUnansweredWriteEndsIn("setIconState", false, tessellon::WriteFailure::Phase::sending);
}

TEST_F(DeviceEditorTest, AReadBackTheDeviceNeverAnswersEndsUnverifiedAndTheLinkIsLost) {
    // Only the read-back is withheld, armed during the settle, so the failure is in the read-back
    // phase.
    expectUnansweredWriteEndsIn("getIconState", true, tessellon::WriteFailure::Phase::readBack);
}

// The running write names its step in the busy text and counts the step's seconds.
TEST_F(DeviceEditorTest, TheBusyTextFollowsTheWritesStepsWithTheirSeconds) {
    start();
    std::mutex gate;
    std::condition_variable released;
    bool settling = false, release = false;
    // Blocks the settle step on the condition variable until the test releases it. The test thread
    // keeps running and can watch the busy text mid-settle. settling records that the hook ran.
    duringSettle = [&] {
        std::unique_lock lock(gate);
        settling = true;
        released.wait(lock, [&] { return release; });
    };
    QStringList messages;
    QObject::connect(&editor().writeFlow(), &WriteFlow::busyMessageChanged,
                     [&] { messages << editor().writeFlow().busyMessage(); });
    editSomething(editor());
    auto plan = planEdits();
    ASSERT_TRUE(plan);
    // Drops the messages gathered while planning, so only those of the apply are compared.
    messages.clear();
    editor().execute(*plan);
    const QString settle0 = "Waiting for the device to settle\u2026 0 s";
    ASSERT_TRUE(waitUntil([&] { return editor().writeFlow().busyMessage() == settle0; }));
    // 2.5 s on the test clock shows as 2 s, since the text counts whole seconds.
    clock.advance(2.5);
    EXPECT_EQ(editor().writeFlow().busyMessage(), "Waiting for the device to settle\u2026 2 s");
    {
        std::lock_guard lock(gate);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(settling);
    EXPECT_TRUE(editor().writeFlow().report());
    // Each step restarts its count at 0 s, and the applying message returns once the steps end.
    const QStringList expected = {EditorModel::applyingMessage,
                                  "Taking a snapshot\u2026 0 s",
                                  "Writing\u2026 0 s",
                                  settle0,
                                  "Waiting for the device to settle\u2026 1 s",
                                  "Waiting for the device to settle\u2026 2 s",
                                  "Reading back\u2026 0 s",
                                  "Comparing\u2026 0 s",
                                  EditorModel::applyingMessage};
    // Only the leading messages are compared, because more may follow after the expected sequence.
    ASSERT_GE(messages.size(), expected.size());
    EXPECT_EQ(messages.mid(0, expected.size()), expected);
    EXPECT_EQ(editor().writeFlow().busyMessage(), QString());
}

// Another program holds the device's write lock: the editor waits, counting the seconds and
// naming the holder and when it took the device, and then refuses in a sentence of its own
// with the holder named and nothing written.
TEST_F(DeviceEditorTest, ABusyDeviceIsWaitedForThenRefusedWithItsHolderNamed) {
    // How long the editor waits for the device's write lock before refusing.
    writeLockWait = 0.5;
    start();
    editSomething(editor());
    auto plan = planEdits();
    ASSERT_TRUE(plan);
    // The holder is this test process itself, with the agent's provenance, taking the lock now.
    const tessellon::WriteLockHolder agent{::getpid(), tessellon::SnapshotProvenance::agent(), tessellon::Date::now()};
    // Kept in an optional so that reset() releases the lock later in the test.
    std::optional<tessellon::fileio::FileLock> held(editor().snapshotStore()->lockDeviceForWriting(kUdid, agent, 1.0));
    QStringList messages;
    QObject::connect(&editor().writeFlow(), &WriteFlow::busyMessageChanged,
                     [&] { messages << editor().writeFlow().busyMessage(); });

    editor().execute(*plan);
    ASSERT_TRUE(idle());
    // The waiting text names the holder and when it took the lock.
    const QString holder = QStringLiteral("\nThe agent server (process %1) has held it since %2")
                               .arg(::getpid())
                               .arg(QString::fromStdString(agent.sinceText()));
    EXPECT_TRUE(messages.contains("Waiting for another write to Test Phone to finish\u2026 0 s" + holder))
        << messages.join(" | ").toStdString();
    ASSERT_TRUE(editor().writeFlow().writeRefusal());
    // The refusal is the DeviceBusyError sentence with a capital first letter and a full stop. The
    // check rebuilds it from the same holder and 0.5 s wait.
    const QString sentence =
        QString::fromStdString(tessellon::DeviceBusyError(kUdid, agent, 0.5).sentence("Test Phone"));
    EXPECT_TRUE(sentence.startsWith("another write to Test Phone has been in progress since "));
    EXPECT_EQ(*editor().writeFlow().writeRefusal(), "A" + sentence.mid(1) + ".");
    EXPECT_TRUE(editor().writeFlow().writeRefusal()->contains(
        QString("(the agent server, process %1); nothing was written.").arg(::getpid())));
    EXPECT_FALSE(editor().writeFlow().writeFailure());
    EXPECT_FALSE(editor().session().editError());
    EXPECT_FALSE(editor().writeFlow().writeInFlight());
    EXPECT_EQ(writes(), 0);
    // A refusal comes before any snapshot, and the connection stays connected: being busy is not a
    // loss.
    EXPECT_TRUE(editor().snapshotStore()->snapshots(kUdid).empty());
    EXPECT_TRUE(app->connectionState().isConnected());

    // Once the other write is done, applying again goes through.
    held.reset();
    // The refusal is dismissed before the retry, which then writes once with the lock free.
    editor().dismissWriteRefusal();
    editor().execute(*plan);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(editor().writeFlow().report());
    EXPECT_EQ(writes(), 1);
}

TEST_F(DeviceEditorTest, AReadBehindTheGateFailsWithTheLostText) {
    // A read behind the gate while the device is gone for good.
    start();
    // The device is no longer listed and its channel is closed, so it cannot come back.
    sim.setListed(kUdid, false);
    sim.closeConnections(simdevice::Channel::springboard, kUdid);
    // Waits until the editor sees the connection dead, so the read goes through the gate and not a
    // live link.
    ASSERT_TRUE(waitUntil([&] { return !editor().connection()->isAlive(); }));
    std::optional<QString> failure;
    bool done = false;
    driveLayoutRead(editor().readDeviceLayout(), &failure, &done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The read throws with the full lost-device text, which says the edits are kept.
    EXPECT_EQ(failure, QString("Test Phone is not reachable over USB. Check the cable; Quorvane keeps trying to "
                               "reconnect. Your edits are kept."));
}

TEST_F(DeviceEditorTest, ASavedLayoutsPlanIsRecheckedBeforeWriting) {
    start();
    auto library = editor().savedLayoutStore();
    struct Case {
        const char* what;
        // Changes the record or the plan; returns the plan to apply.
        std::function<tessellon::WritePlan(const SavedLayout&, tessellon::WritePlan)> meddle;
        std::string error;
    };
    const auto now = tessellon::Date(810000000.0);
    // clang-format off
    const Case cases[] = {
        {"renamed",
         [&](const SavedLayout& r, tessellon::WritePlan p) {
             // A rename gives the record a new revision, so the plan's binding no longer matches.
             library->rename(r.id, r.revision, r.name + " renamed", now);
             return p;
         },
         "Saved layout \"\u2068Case 0\u2069\" was changed (renamed or replaced) by another window or an agent after this plan was "
         "made. Nothing was written. Open Saved Layouts again and plan it afresh."},
        {"deleted",
         [&](const SavedLayout& r, tessellon::WritePlan p) {
             library->remove(r.id, r.revision);
             return p;
         },
         "Saved layout \"\u2068Case 1\u2069\" was deleted from the library after this plan was made. Nothing was written. Open "
         "Saved Layouts again and plan it afresh."},
        {"payload rewritten under the same revision",
         [&](const SavedLayout& r, tessellon::WritePlan p) {
             // Rewrites the record's file in place with a new payload and a matching checksum,
             // under the same revision. The recheck still finds it changed.
             SavedLayout rewritten = r;
             rewritten.payload = tessellon::LayoutCodec::encodeData(editedLayout(), tessellon::PlistFormat::binary);
             rewritten.payloadChecksum = tessellon::sha256Hex(rewritten.payload.data(), rewritten.payload.size());
             const auto bytes = rewritten.encode();
             std::ofstream out(library->root() / r.filename(), std::ios::binary | std::ios::trunc);
             out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
             return p;
         },
         "Saved layout \"\u2068Case 2\u2069\" was changed (renamed or replaced) by another window or an agent after this plan was "
         "made. Nothing was written. Open Saved Layouts again and plan it afresh."},
        {"a plan against another device state",
         [](const SavedLayout&, tessellon::WritePlan p) {
             // A plan whose baseline wire state is not the device's current state: refused as a
             // device change, before any snapshot.
             p.baselineWire = tessellon::LayoutCodec::encode(editedLayout());
             return p;
         },
         "The device changed since the layout was planned; nothing was written and no snapshot was taken. Run the write "
         "again: it plans against the current state."},
    };
    // clang-format on
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case saves a fresh record named after its index, which is why the expected texts
        // quote "Case 0" to "Case 2".
        const auto record = saveCurrent(QString("Case %1").arg(index++));
        editor().planSavedLayout(record);
        // planSavedLayout shows its own planning message until the plan is made.
        EXPECT_EQ(editor().writeFlow().busyMessage(), EditorModel::planningSavedLayoutMessage);
        ASSERT_TRUE(idle());
        ASSERT_TRUE(editor().writeFlow().plan());
        ASSERT_TRUE(editor().staging().savedLayoutBinding());
        EXPECT_EQ(editor().staging().savedLayoutBinding()->name, record.name);
        EXPECT_EQ(editor().staging().savedLayoutBinding()->revision, record.revision);
        // The binding ties the plan to the record's name and revision and to a fingerprint of the
        // baseline it was planned against. The recheck compares these.
        EXPECT_EQ(editor().staging().savedLayoutBinding()->baselineFingerprint,
                  tessellon::BaselineFingerprint::of(editor().writeFlow().plan()->baselineWire));
        const auto plan = c.meddle(record, *editor().writeFlow().plan());
        // Clears the previous case's error, so each case's error is checked on its own.
        editor().dismissEditError();
        editor().execute(plan);
        // execute clears the binding at once, whether or not the recheck passes.
        EXPECT_EQ(editor().staging().savedLayoutBinding(), std::nullopt);
        ASSERT_TRUE(idle());
        EXPECT_EQ(editor().session().editError(), QString::fromStdString(c.error));
        EXPECT_FALSE(editor().writeFlow().writeInFlight());
        EXPECT_EQ(writes(), 0);
    }

    // Planning a record whose revision changed after listing shows no review.
    auto listed = saveCurrent("Listed");
    // The record is renamed after it was saved but before planning. Planning then refuses with no
    // review and no binding.
    library->rename(listed.id, listed.revision, "Listed again", now);
    editor().closePlan();
    editor().planSavedLayout(listed);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(editor().writeFlow().plan());
    EXPECT_FALSE(editor().staging().savedLayoutBinding());
    EXPECT_EQ(
        editor().session().editError(),
        QString(
            "Saved layout \"\u2068Listed\u2069\" was changed (renamed or replaced) by another window or an agent after "
            "this plan was made. Nothing was written. Open Saved Layouts again and plan it afresh."));

    // An unchanged binding lets the write through.
    const auto good = saveCurrent("Good");
    // The device is set to the edited layout, so that applying "Good" (the device's layout when
    // saved) writes a real change back.
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(editedLayout()));
    editor().planSavedLayout(good);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().writeFlow().plan());
    editor().execute(*editor().writeFlow().plan());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(editor().writeFlow().report());
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(onDevice(), deviceLayout());
}

TEST_F(DeviceEditorTest, SavingTheCurrentLayoutSavesTheDevicesLayout) {
    start();
    editSomething(editor());
    // Saving captures the device's layout as read, not the session's edited layout, together with
    // the device's name, model, OS version and the session's metrics.
    const auto record = saveCurrent("Device now");
    EXPECT_EQ(tessellon::LayoutCodec::decode(record.wireState()), deviceLayout());
    EXPECT_EQ(record.source.udid, kUdid);
    EXPECT_EQ(record.source.name, std::optional<std::string>("Test Phone"));
    EXPECT_EQ(record.source.model, std::optional<std::string>("iPhone14,2"));
    EXPECT_EQ(record.source.osVersion, std::optional<std::string>("17.4"));
    EXPECT_EQ(record.source.metrics, editor().session().metrics());

    // Refused while another operation runs, naming it.
    EditorTestAccess::writeFlow(editor()).setBusy(true);
    EditorTestAccess::writeFlow(editor()).setBusyMessage(EditorModel::reloadingMessage);
    std::optional<Outcome<SavedLayout>> refused;
    drive(editor().saveCurrentLayout("Later"), &refused);
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
    ASSERT_FALSE(refused->ok());
    // The error is rethrown to check its type and text.
    try {
        std::rethrow_exception(refused->error());
    } catch (const EditorBusyError& e) {
        EXPECT_STREQ(e.what(),
                     "Wait for the current operation to finish (Reloading from device…) before saving a layout.");
    }
    // Only the record saved before the forced busy state exists.
    EXPECT_EQ(editor().savedLayoutStore()->list(kUdid).size(), 1u);
}

TEST_F(DeviceEditorTest, ASavedLayoutIsStampedWhenTheDeviceIsRead) {
    start();
    // An earlier job holds the queue; the save waits behind it while time passes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A job waiting on the shared future holds the device queue, so the save's read cannot run
    // until the test releases it.
    app->deviceQueue().submit([released] { released.wait(); });
    const auto queuedAt = tessellon::Date::fromTimePoint(clock.now());
    std::optional<Outcome<SavedLayout>> saved;
    drive(editor().saveCurrentLayout("Stamped"), &saved);
    // Lets the save start and queue behind the blocking job before the clock moves.
    QCoreApplication::processEvents();
    clock.advance(90);
    const auto readAt = tessellon::Date::fromTimePoint(clock.now());
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->ok());
    // Both stamps take the time the read ran, 90 s later, not the time the save was asked for.
    EXPECT_EQ(saved->value().capturedAt, readAt);
    EXPECT_EQ(saved->value().createdAt, readAt);
    EXPECT_NE(saved->value().capturedAt, queuedAt);
}

TEST_F(DeviceEditorTest, SnapshotsWithoutTheDevice) {
    start();
    // The snapshot is stored while the device is present. The device is then unlisted and its
    // channel closed.
    const auto snapshot = storedSnapshot(tessellon::LayoutCodec::encode(editedLayout()));
    sim.setListed(kUdid, false);
    sim.closeConnections(simdevice::Channel::springboard, kUdid);

    std::optional<Outcome<SavedLayout>> saved;
    // Saving a snapshot as a layout needs no device: the saved wire state decodes to the
    // snapshot's layout.
    drive(editor().saveSnapshotAsLayout(snapshot, "From the past"), &saved);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(saved->ok());
    EXPECT_EQ(saved->value().name, "From the past");
    EXPECT_EQ(tessellon::LayoutCodec::decode(saved->value().wireState()), editedLayout());

    // The list waits for the reconnect, which fails, and still comes from disk.
    editor().loadSnapshots();
    ASSERT_TRUE(waitUntil([&] { return !editor().staging().snapshots().empty(); }));
    EXPECT_EQ(editor().staging().snapshots().size(), 1u);
    EXPECT_EQ(editor().staging().snapshotsError(), std::nullopt);
    EXPECT_TRUE(app->connectionState().isLost());
}

TEST_F(DeviceEditorTest, ShowingTheSnapshotsListsThemAfreshAndOpensTheirSheet) {
    start();
    storedSnapshot(tessellon::LayoutCodec::encode(editedLayout()));
    // Storing a snapshot does not refresh the list. showSnapshots lists afresh and sets the
    // sheet's flag.
    ASSERT_TRUE(editor().staging().snapshots().empty());
    editor().showSnapshots();
    EXPECT_TRUE(editor().staging().showSnapshots());
    ASSERT_TRUE(waitUntil([&] { return !editor().staging().snapshots().empty(); }));
    EXPECT_EQ(editor().staging().snapshots().size(), 1u);
    editor().closeSnapshots();
    EXPECT_FALSE(editor().staging().showSnapshots());
}

TEST_F(DeviceEditorTest, AnUnreadableSnapshotFolderIsReportedNotEmpty) {
    start();
    const auto folder = editor().snapshotStore()->deviceFolder(kUdid);
    std::filesystem::create_directories(folder.parent_path());
    { std::ofstream(folder) << "not a folder"; }
    QSignalSpy errorSpy(&editor().staging(), &EditorStaging::snapshotsChanged);
    editor().loadSnapshots();
    ASSERT_TRUE(waitUntil([&] { return errorSpy.count() > 0; }));
    EXPECT_TRUE(editor().staging().snapshots().empty());
    // Said as every other data-folder failure is, not as the exception's own text.
    EXPECT_EQ(editor().staging().snapshotsError().value_or(QString()).toStdString(),
              "The data folder cannot be used (\u2068" + folder.string() +
                  "\u2069 is not a folder); nothing was written.");

    // With the file gone and a snapshot stored, listing succeeds and clears the earlier error.
    std::filesystem::remove(folder);
    storedSnapshot(tessellon::LayoutCodec::encode(deviceLayout()));
    editor().loadSnapshots();
    ASSERT_TRUE(waitUntil([&] { return !editor().staging().snapshots().empty(); }));
    EXPECT_EQ(editor().staging().snapshotsError(), std::nullopt);
}

TEST_F(DeviceEditorTest, StagingSnapshotsAndSavedLayouts) {
    start();
    QUndoStack* undo = editor().session().undoStack();
    // Each stage that puts a layout in place tells what it staged, once; a refused one does not.
    QSignalSpy told(&editor().staging(), &EditorStaging::layoutStaged);
    const auto snapshot = storedSnapshot(tessellon::LayoutCodec::encode(editedLayout()));
    // The sheet is shown first, so the test can see a successful stage close it.
    EditorTestAccess::staging(editor()).setShowSnapshots(true);
    editor().stageSnapshot(snapshot, undo);
    EXPECT_EQ(editor().writeFlow().busyMessage(), EditorModel::loadingSnapshotMessage);
    ASSERT_TRUE(idle());
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(told.last().at(0).toString().startsWith("Snapshot of ")) << told.last().at(0).toString().toStdString();
    EXPECT_EQ(editor().session().layout(), editedLayout());
    EXPECT_EQ(editor().staging().stagedLayout(), editedLayout());
    EXPECT_EQ(editor().session().baseline(), deviceLayout());
    EXPECT_FALSE(editor().staging().showSnapshots());
    // The stage is one undo step. Undoing it restores the device layout, while the staged layout
    // stays recorded.
    EXPECT_EQ(undo->count(), 1);
    undo->undo();
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_EQ(editor().staging().stagedLayout(), editedLayout());  // until the next reload

    // A snapshot that is not an icon state: the codec's text, nothing changes.
    const auto broken = storedSnapshot(tessellon::PlistValue::string("not an icon state"));
    EditorTestAccess::staging(editor()).setShowSnapshots(true);
    editor().stageSnapshot(broken, undo);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().session().editError());
    // The refusal names the snapshot's file and adds the codec's own text after the prefix. The
    // layout stays unchanged and the sheet stays open.
    const QString namedBroken = QString::fromStdString("The snapshot " + broken.filename() + " cannot be staged: ");
    EXPECT_TRUE(editor().session().editError()->startsWith(namedBroken))
        << editor().session().editError()->toStdString();
    EXPECT_GT(editor().session().editError()->size(), namedBroken.size());
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_TRUE(editor().staging().showSnapshots());

    // A file that is no property list at all: the refusal names it and says why.
    const auto garbled = storedSnapshot(tessellon::LayoutCodec::encode(deviceLayout()));
    { std::ofstream(garbled.url, std::ios::binary | std::ios::trunc) << "\x01\x02 garbled"; }
    editor().dismissEditError();
    editor().stageSnapshot(garbled, undo);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(editor().session().editError());
    EXPECT_TRUE(editor().session().editError()->startsWith(
        QString::fromStdString("The snapshot " + garbled.filename() + " cannot be staged: ")))
        << editor().session().editError()->toStdString();
    EXPECT_TRUE(editor().session().editError()->contains("not a property list"))
        << editor().session().editError()->toStdString();
    EXPECT_EQ(editor().session().layout(), deviceLayout());

    // Another device's layout, also one whose UDID differs only in case, is refused.
    auto source = tessellon::SavedLayoutSource{};
    // The same UDID in lower case still counts as another device, and the stage is refused.
    source.udid = QString::fromStdString(kUdid).toLower().toStdString();
    source.metrics = editor().session().metrics();
    const auto foreign = editor().savedLayoutStore()->save(tessellon::LayoutCodec::encode(editedLayout()), "Elsewhere",
                                                           source, tessellon::Date(1.0), tessellon::Date(1.0));
    editor().dismissEditError();
    // This refusal comes at once, without going busy, and emits no layoutStaged.
    editor().stageSavedLayout(foreign, undo);
    EXPECT_EQ(editor().session().editError(),
              QString("\"\u2068Elsewhere\u2069\" was captured on another device and cannot be edited here. "
                      "Use Apply Anyway to plan it against this device."));
    EXPECT_FALSE(editor().writeFlow().busy());
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_EQ(told.count(), 1);

    const auto record = saveCurrent("Mine");
    editor().stageSavedLayout(record, undo);
    ASSERT_TRUE(idle());
    ASSERT_EQ(told.count(), 2);
    // A saved layout is told as its name in quotes, without the isolation marks used in error
    // texts.
    EXPECT_EQ(told.last().at(0).toString(), "Saved layout \"Mine\"");
}

// Three writes in one minute are three snapshots: the stage of each says which, to the second.
TEST_F(DeviceEditorTest, AStagedSnapshotIsToldApartFromOthersOfItsMinute) {
    start();
    QUndoStack* undo = editor().session().undoStack();
    QSignalSpy told(&editor().staging(), &EditorStaging::layoutStaged);
    QStringList said;
    // Three snapshots 6 s apart within one minute. Each stage must emit a text of its own.
    for (const double second : {800000001.0, 800000007.0, 800000013.0}) {
        const auto snapshot =
            editor().snapshotStore()->save(tessellon::LayoutCodec::encode(editedLayout()), kUdid, std::string("test"),
                                           tessellon::Date(second), tessellon::SnapshotProvenance::app());
        editor().stageSnapshot(snapshot, undo);
        ASSERT_TRUE(idle());
        ASSERT_EQ(told.count(), int(said.size()) + 1);
        said << told.last().at(0).toString();
    }
    // Three distinct texts show that each snapshot was told apart from the others.
    EXPECT_EQ(QSet<QString>(said.begin(), said.end()).size(), 3) << said.join(" | ").toStdString();
    for (const QString& text : said) EXPECT_TRUE(text.startsWith("Snapshot of ")) << text.toStdString();
}

TEST_F(DeviceEditorTest, StagingDoesNothingWhileAWriteIsInFlight) {
    start();
    const auto snapshot = storedSnapshot(tessellon::LayoutCodec::encode(editedLayout()));
    const auto record = saveCurrent("Mine");
    editSomething(editor());
    auto plan = planEdits();
    ASSERT_TRUE(plan);
    // Undo step count before the write. No index may rise above it, which would mean a stage added
    // a step.
    const int steps = editor().session().undoStack()->count();
    // The read after the write empties the history; a stage would have added a step before.
    QSignalSpy indexes(editor().session().undoStack(), &QUndoStack::indexChanged);
    editor().execute(*plan);
    ASSERT_TRUE(editor().writeFlow().writeInFlight());
    // Both stages arrive while the write is in flight. The busy message stays the applying one, so
    // they start nothing.
    editor().stageSnapshot(snapshot, editor().session().undoStack());
    editor().stageSavedLayout(record, editor().session().undoStack());
    EXPECT_EQ(editor().writeFlow().busyMessage(), EditorModel::applyingMessage);
    ASSERT_TRUE(idle());
    for (const auto& index : indexes) EXPECT_LE(index.at(0).toInt(), steps);
    // The reload after the write empties the history and leaves nothing staged. The layout is the
    // written one.
    EXPECT_EQ(editor().session().undoStack()->count(), 0);
    EXPECT_EQ(editor().staging().stagedLayout(), std::nullopt);
    EXPECT_EQ(editor().session().layout(), editedLayout());
    EXPECT_EQ(onDevice(), editedLayout());
}

TEST_F(DeviceEditorTest, BusyCountsOverlappingOperations) {
    start();
    const auto record = saveCurrent("Mine");
    QSignalSpy busySpy(&editor().writeFlow(), &WriteFlow::busyChanged);
    editSomething(editor());
    editor().makePlan();
    EXPECT_EQ(editor().writeFlow().busyMessage(), EditorModel::planningMessage);
    QStringList messages;
    QObject::connect(&editor().writeFlow(), &WriteFlow::busyMessageChanged,
                     [&] { messages << editor().writeFlow().busyMessage(); });
    // Staging does not wait for the plan; it ends first, and the plan is still running.
    editor().stageSavedLayout(record, editor().session().undoStack());
    EXPECT_TRUE(editor().writeFlow().busy());
    EXPECT_EQ(editor().writeFlow().busyMessage(), EditorModel::planningMessage);
    EXPECT_EQ(messages, (QStringList{EditorModel::loadingSavedLayoutMessage, EditorModel::planningMessage}));
    ASSERT_TRUE(idle());
    // busy counts overlapping operations: it turned on once and off once across both.
    EXPECT_EQ(busySpy.count(), 2);  // on once, off once
    EXPECT_EQ(editor().writeFlow().busyMessage(), QString());
    EXPECT_TRUE(editor().writeFlow().plan());
}

TEST_F(DeviceEditorTest, RevertDiscardsEditsAndTheStepsOfTheOlderRead) {
    start();
    editSomething(editor());
    // While busy, revert does nothing: the edit is still there afterwards.
    EditorTestAccess::writeFlow(editor()).setBusy(true);
    editor().revert();  // busy: nothing
    EditorTestAccess::writeFlow(editor()).setBusy(false);
    EXPECT_EQ(editor().session().layout(), editedLayout());
    // Reverting reloads from the device under the reloading message, dropping the edits and the
    // whole undo history.
    editor().revert();
    EXPECT_EQ(editor().writeFlow().busyMessage(), EditorModel::reloadingMessage);
    ASSERT_TRUE(idle());
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_EQ(editor().session().undoStack()->count(), 0);
    // There is no step left to redo after the new read.
    editor().session().undoStack()->redo();  // nothing left to bring the edit back on the new read
    EXPECT_EQ(editor().session().layout(), deviceLayout());
}

TEST_F(DeviceEditorTest, ASessionTheAppHasLeftReportsNoLoss) {
    start();
    tessellon::DeviceLinkOptions options;
    options.socketPath = sim.socketPath();
    // A sleeper that returns at once, so the connect never waits.
    options.sleeper = [](double) {};
    auto device = tessellon::DeviceConnection::connect(kUdid, false, 1, 0, options);
    auto context = device->deviceContext();
    // A second EditorModel on its own connection. The app's current session stays the fixture's
    // editor.
    auto stale = std::make_unique<EditorModel>(app.get(), std::make_shared<DeviceEditorConnection>(device), context,
                                               app->makeSnapshotStore(), app->makeSavedLayoutStore());
    ASSERT_FALSE(stale->isCurrentSession());
    ASSERT_TRUE(editor().isCurrentSession());
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = "getIconState";
    // The simulator closes the channel before answering the read, so the stale session's revert
    // fails.
    fault.action = simdevice::Fault::Action::closeBeforeReply;
    sim.addFault(fault);
    stale->revert();
    ASSERT_TRUE(waitUntil([&] { return !stale->writeFlow().busy(); }));
    // The stale session gets an edit error, but the app's connection is not marked lost by a
    // session it has left.
    EXPECT_TRUE(stale->session().editError());
    EXPECT_TRUE(app->connectionState().isConnected());
    // The stale editor is destroyed before its device connection is closed.
    stale.reset();
    device->close();
}

TEST_F(DeviceEditorTest, OneApplyWithTheRealSettle) {
    // Started with false as the second argument. The apply must take at least 3 s of wall time,
    // matching the settle recorded elsewhere, within a 30 s wait.
    start(deviceScenario(), false);
    editSomething(editor());
    auto plan = planEdits();
    ASSERT_TRUE(plan);
    const auto started = std::chrono::steady_clock::now();
    editor().execute(*plan);
    ASSERT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }, 30.0));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(seconds, 3.0);
    ASSERT_TRUE(editor().writeFlow().report());
    EXPECT_TRUE(editor().writeFlow().report()->verifiedClean());
    EXPECT_EQ(editor().session().layout(), editedLayout());
    EXPECT_EQ(onDevice(), editedLayout());
}

}  // namespace
}  // namespace quorvane::testing
