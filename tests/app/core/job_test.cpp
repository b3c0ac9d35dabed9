/*
 * Exercises coroutine jobs: a Job awaits steps that Executors::run sends to the device queue or
 * the store pool, and each step resumes the job through the GUI thread's event loop with an
 * outcome holding a value or the thrown exception. Every step names a QObject context; when that
 * object is deleted, a queue stops, a timer is cancelled, a clock or SharedResult is destroyed, or
 * a resumption is dropped, the job is unwound and its frame freed instead of being left suspended.
 * Guard objects with destructors record when a frame is destroyed. RunJobs repeats the shared
 * cases on both executors.
 */
#include "app/core/executors.h"
#include "app/core/job.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {

// A failing case names its executor, as its test's name does.
inline void PrintTo(RunOn where, std::ostream* out) {
    *out << (where == RunOn::deviceQueue ? "DeviceQueue" : "StorePool");
}

namespace {

using testing::waitUntil;

// The context of every step: steps records what each resumption did, and finished is polled
// because a job only advances while the event loop runs.
struct Recorder : QObject {
    std::vector<std::string> steps;
    bool finished = false;
};

// One awaited step per value, each doubling it on the chosen executor; {1, 2, 3} records "2", "4",
// "6" in that order.
Job queueThenRecord(Executors& executors, RunOn where, Recorder* model, std::vector<int> values) {
    for (int v : values) {
        auto twice = [v] { return v * 2; };
        auto outcome = co_await executors.run(where, model, twice);
        model->steps.push_back(std::to_string(outcome.value()));
    }
    model->finished = true;
}

// The job tests that hold for both executors run once on each.
class RunJobs : public ::testing::TestWithParam<RunOn> {
protected:
    Executors executors;
    // Set in the member initialiser, so each instance's body sees the executor it was instantiated
    // with.
    RunOn where = GetParam();
};

TEST_P(RunJobs, StepsResumeOnTheGuiThreadInOrder) {
    Recorder model;
    queueThenRecord(executors, where, &model, {1, 2, 3});
    EXPECT_TRUE(model.steps.empty());  // nothing resumes before the event loop runs
    ASSERT_TRUE(waitUntil([&] { return model.finished; }));
    EXPECT_EQ(model.steps, (std::vector<std::string>{"2", "4", "6"}));
}

// Fifty jobs each stay inside for 100 microseconds; a second job running at the same moment would
// find running nonzero and set overlapped.
TEST(DeviceQueueJobs, JobsRunOneAtATimeInSubmissionOrder) {
    DeviceQueue queue;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
        queue.submit([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            QThread::usleep(100);
            // order is pushed without a lock and read only after all fifty have counted themselves
            // done, relying on the jobs running one at a time.
            order.push_back(i);
            running.fetch_sub(1);
            done.fetch_add(1);
        });
    }
    ASSERT_TRUE(waitUntil([&] { return done.load() == 50; }));
    EXPECT_FALSE(overlapped.load());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

Job failingStep(Executors& executors, RunOn where, Recorder* model) {
    // The thrown exception does not leave the worker; the job resumes with ok() false and error()
    // holding it, which the rethrow below recovers.
    auto fail = []() -> int { throw std::runtime_error("device went away"); };
    auto outcome = co_await executors.run(where, model, fail);
    model->steps.push_back(outcome.ok() ? "ok" : "failed");
    try {
        std::rethrow_exception(outcome.error());
    } catch (const std::runtime_error& e) {
        model->steps.push_back(e.what());
    }
    // A closure returning nothing still yields an outcome whose ok() reports success.
    auto idle = [] {};
    auto nothing = co_await executors.run(where, model, idle);
    model->steps.push_back(nothing.ok() ? "void ok" : "void failed");
    model->finished = true;
}

TEST_P(RunJobs, FailuresArriveAsValues) {
    Recorder model;
    failingStep(executors, where, &model);
    ASSERT_TRUE(waitUntil([&] { return model.finished; }));
    EXPECT_EQ(model.steps, (std::vector<std::string>{"failed", "device went away", "void ok"}));
}

// The guard's destructor marks the frame freed whether the job ran to its end or was unwound.
Job stepAfterModelIsGone(Executors& executors, RunOn where, Recorder* model, bool* laterStepRan, bool* frameFreed) {
    struct Guard {
        bool* freed;
        ~Guard() { *freed = true; }
    } guard{frameFreed};
    auto one = [] { return 1; };
    co_await executors.run(where, model, one);
    *laterStepRan = true;
}

TEST_P(RunJobs, AJobOfADeletedModelStopsAndIsFreed) {
    auto* model = new Recorder;
    bool laterStepRan = false;
    bool frameFreed = false;
    stepAfterModelIsGone(executors, where, model, &laterStepRan, &frameFreed);
    // Deleted right after the job starts, while its one step is still pending, so the job must
    // stop there.
    delete model;
    ASSERT_TRUE(waitUntil([&] { return frameFreed; }));
    EXPECT_FALSE(laterStepRan);
}

// Marks a job's frame as freed when it is destroyed.
struct FrameGuard {
    bool* freed;
    ~FrameGuard() { *freed = true; }
};

Job twoQueueSteps(Executors& executors, RunOn where, Recorder* model, bool* frameFreed) {
    FrameGuard guard{frameFreed};
    auto one = [] { return 1; };
    co_await executors.run(where, model, one);
    model->steps.push_back("after the dropped step");
}

// The worker is held inside a job, so the coroutine's step waits behind it until the executors are
// destroyed.
TEST(DroppedSteps, AStoppedQueueUnwindsTheJobsWaitingInIt) {
    Recorder model;
    bool frameFreed = false;
    std::promise<void> release;
    {
        Executors executors;
        // The worker is held inside a job, so the job's step below stays queued; the work queued
        // after it lets the held job end once it is dropped.
        executors.device().submit([held = release.get_future().share()] { held.wait(); });
        twoQueueSteps(executors, RunOn::deviceQueue, &model, &frameFreed);
        // Dropped unrun as the queue stops; destroying its gate opens release, so the held job
        // ends and the worker can be joined.
        executors.device().submit([gate = testing::openedWhenDropped(release)] {});
        EXPECT_FALSE(frameFreed);
    }
    // Freed with no step recorded: the job was destroyed rather than resumed past its await.
    EXPECT_TRUE(frameFreed);  // unwound as the queue stopped, not left suspended
    EXPECT_TRUE(model.steps.empty());
}

// Stopped mid-job, the queue drops what waits and joins its worker once that job has ended:
// no thread of it outlives it.
TEST(DeviceQueueJobs, AStoppedQueueJoinsItsWorkerOnceTheJobUnderWayEnds) {
    // runningWorkers counts workers process-wide, so the check is relative to the count before
    // this queue existed.
    const int before = DeviceQueue::runningWorkers();
    std::promise<void> release;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> droppedRan{false};
    {
        DeviceQueue queue;
        // A queue starts its worker thread as soon as it is constructed.
        EXPECT_EQ(DeviceQueue::runningWorkers(), before + 1);
        queue.submit([&started, &finished, held = release.get_future().share()] {
            started = true;
            held.wait();
            finished = true;
        });
        ASSERT_TRUE(waitUntil([&] { return started.load(); }));
        // This job is never run; its gate opens release as it is destroyed with the stopping
        // queue.
        queue.submit([&droppedRan, gate = testing::openedWhenDropped(release)] { droppedRan = true; });
    }
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(droppedRan.load());
    EXPECT_EQ(DeviceQueue::runningWorkers(), before);
    { DeviceQueue idle; }
    // A queue that never received work also leaves no worker behind.
    EXPECT_EQ(DeviceQueue::runningWorkers(), before);
}

// sleepFor registers a five-second wait with the clock; the job goes on only if the clock fires
// it.
Job sleepThenRecord(Clock& clock, Recorder* model, bool* frameFreed) {
    FrameGuard guard{frameFreed};
    co_await sleepFor(clock, model, 5.0);
    model->steps.push_back("woke");
}

Job waitThenRecord(SharedResult<int>& shared, Recorder* model, bool* frameFreed) {
    FrameGuard guard{frameFreed};
    int value = co_await shared.wait(model);
    model->steps.push_back(std::to_string(value));
}

TEST(DroppedSteps, ATimerOrResultThatNeverAnswersUnwindsTheJob) {
    Recorder model;
    bool cancelledFreed = false;
    bool clockGoneFreed = false;
    bool resultGoneFreed = false;
    {
        ManualClock clock;
        sleepThenRecord(clock, &model, &cancelledFreed);
        // Takes 1 as the id of this fresh clock's first timer; cancelling it unwinds the job at
        // once, with no event loop run.
        clock.cancel(1);
        EXPECT_TRUE(cancelledFreed);
        EXPECT_EQ(clock.pending(), 0u);
        sleepThenRecord(clock, &model, &clockGoneFreed);
        // This second wait stays pending until the clock is destroyed at the end of the block.
        EXPECT_FALSE(clockGoneFreed);
    }
    EXPECT_TRUE(clockGoneFreed);
    {
        // Destroyed at the end of the block with a waiter still attached and finish never called.
        auto shared = std::make_unique<SharedResult<int>>();
        waitThenRecord(*shared, &model, &resultGoneFreed);
        EXPECT_FALSE(resultGoneFreed);
    }
    EXPECT_TRUE(resultGoneFreed);
    EXPECT_TRUE(model.steps.empty());
}

// A step that hands its resumption to the test.
struct HandOverStep : JobStep {
    std::optional<Resumption>* out;
    HandOverStep(QObject* context, std::optional<Resumption>* o) : JobStep(context), out(o) {}
    void await_suspend(std::coroutine_handle<> job) { out->emplace(resumption(job)); }
    void await_resume() const { unwindIfAbandoned(); }
};

Job handOver(Recorder* model, std::optional<Resumption>* out, bool* frameFreed, std::thread::id* unwoundOn) {
    // Records the thread on which the frame is destroyed.
    struct Unwinding {
        std::thread::id* on;
        ~Unwinding() { *on = std::this_thread::get_id(); }
    } unwinding{unwoundOn};
    FrameGuard guard{frameFreed};
    HandOverStep step(model, out);
    co_await step;
    model->steps.push_back("resumed");
}

TEST(DroppedSteps, OnlyTheFirstResumeCountsAndADropOffTheGuiThreadUnwindsOnIt) {
    Recorder model;
    std::optional<Resumption> back;
    bool freed = false;
    std::thread::id unwoundOn;
    handOver(&model, &back, &freed, &unwoundOn);
    // Both copies refer to the same job; only the first resume counts.
    Resumption copy = *back;
    // Resumed from the test itself, the job runs to its end at once, recording "resumed" and
    // freeing its frame without the event loop.
    back->resume();
    copy.resume();  // a second answer is ignored
    EXPECT_EQ(model.steps, std::vector<std::string>{"resumed"});
    EXPECT_TRUE(freed);

    freed = false;
    handOver(&model, &back, &freed, &unwoundOn);
    // The last Resumption is destroyed on another thread; the job's unwinding is passed to the GUI
    // thread and happens only once its event loop runs.
    std::thread([moved = std::exchange(back, std::nullopt)]() mutable { moved.reset(); }).join();
    EXPECT_FALSE(freed);  // not unwound on the thread that dropped it
    ASSERT_TRUE(waitUntil([&] { return freed; }));
    EXPECT_EQ(unwoundOn, std::this_thread::get_id());
    // The dropped job recorded nothing, so only the first run's entry remains.
    EXPECT_EQ(model.steps, std::vector<std::string>{"resumed"});
}

Job textSteps(Executors& executors, RunOn where, Recorder* model, std::string text) {
    // Closures that own heap memory, several in one job and one inside a branch.
    auto first = [text] { return text + "-1"; };
    auto a = co_await executors.run(where, model, first);
    auto second = [text] { return text + "-2"; };
    auto b = co_await executors.run(where, model, second);
    if (b.ok()) {
        // The capture named b shadows the outcome b and holds its value, text-2, so this step
        // yields text-2-3, which is pushed before the first step's text-1.
        auto third = [text, b = b.value()] { return b + "-3"; };
        auto c = co_await executors.run(where, model, third);
        model->steps.push_back(c.value());
    }
    model->steps.push_back(a.value());
    model->finished = true;
}

TEST_P(RunJobs, ClosuresOwningStringsSurviveSeveralSteps) {
    Recorder model;
    const std::string text(200, 'x');
    textSteps(executors, where, &model, text);
    ASSERT_TRUE(waitUntil([&] { return model.finished; }));
    EXPECT_EQ(model.steps, (std::vector<std::string>{text + "-2-3", text + "-1"}));
}

// Awaited inside a job, a Task runs its own step and hands back its result; 5 and 7 give 10 and
// 14, so nested records "24".
Task<int> doubled(Executors& executors, RunOn where, QObject* model, int v) {
    auto same = [v] { return v; };
    auto outcome = co_await executors.run(where, model, same);
    co_return outcome.value() * 2;
}

Job nested(Executors& executors, RunOn where, Recorder* model) {
    int a = co_await doubled(executors, where, model, 5);
    int b = co_await doubled(executors, where, model, 7);
    model->steps.push_back(std::to_string(a + b));
    model->finished = true;
}

TEST_P(RunJobs, TasksComposeInsideJobs) {
    Recorder model;
    nested(executors, where, &model);
    ASSERT_TRUE(waitUntil([&] { return model.finished; }));
    EXPECT_EQ(model.steps, std::vector<std::string>{"24"});
}

Job sleeper(ManualClock& clock, Recorder* model, double seconds, std::string name) {
    co_await sleepFor(clock, model, seconds);
    model->steps.push_back(name);
}

TEST(ManualClockTest, WaitsEndInTimeOrderOnlyWhenAdvanced) {
    ManualClock clock;
    Recorder model;
    sleeper(clock, &model, 4.0, "four");
    sleeper(clock, &model, 1.0, "one");
    sleeper(clock, &model, 1.0, "one again");
    // At half a second nothing is due, and running the event loop shows no wait ends without an
    // advance.
    clock.advance(0.5);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.steps.empty());
    // Reaching one second ends both one-second waits inside advance itself, in the order they were
    // requested.
    clock.advance(0.5);
    EXPECT_EQ(model.steps, (std::vector<std::string>{"one", "one again"}));
    // The clock moves to 11 seconds, past the four-second wait, which now ends.
    clock.advance(10);
    EXPECT_EQ(model.steps, (std::vector<std::string>{"one", "one again", "four"}));
    // Durations are listed in request order, not in the order the waits ended.
    EXPECT_EQ(clock.requestedWaits(), (std::vector<double>{4.0, 1.0, 1.0}));
    EXPECT_DOUBLE_EQ(clock.monotonicSeconds(), 11.0);
}

TEST(ManualClockTest, CancelledAndContextlessTimersDoNotFire) {
    ManualClock clock;
    int fired = 0;
    int id = clock.after(1.0, nullptr, [&] { ++fired; });
    clock.cancel(id);
    auto* context = new QObject;
    // A timer whose context is deleted before it is due is dropped as well; pending counts neither
    // timer.
    clock.after(1.0, context, [&] { ++fired; });
    delete context;
    clock.advance(2.0);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.pending(), 0u);
}

Job waiter(SharedResult<bool>& shared, Recorder* model, std::string name) {
    bool value = co_await shared.wait(model);
    model->steps.push_back(name + (value ? "=true" : "=false"));
}

TEST(SharedResultTest, EveryWaiterGetsTheOneAnswerInOrder) {
    SharedResult<bool> shared;
    Recorder model;
    waiter(shared, &model, "a");
    waiter(shared, &model, "b");
    // finish(true) resumes every waiter with that value in the order they began waiting; the later
    // finish(false) changes nothing.
    shared.finish(true);
    shared.finish(false);  // a second answer is ignored
    ASSERT_TRUE(waitUntil([&] { return model.steps.size() == 2; }));
    // Waiting on a finished result returns at once, so "late=true" is recorded before the check
    // below.
    waiter(shared, &model, "late");  // already finished: no suspension
    EXPECT_EQ(model.steps, (std::vector<std::string>{"a=true", "b=true", "late=true"}));
}

// Each instance is named through PrintTo above, so a failure reads DeviceQueue or StorePool.
INSTANTIATE_TEST_SUITE_P(BothExecutors, RunJobs, ::testing::Values(RunOn::deviceQueue, RunOn::storePool),
                         [](const ::testing::TestParamInfo<RunOn>& info) {
                             return ::testing::PrintToString(info.param);
                         });

}  // namespace
}  // namespace quorvane
