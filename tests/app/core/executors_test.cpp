#include "app/core/executors.h"
#include "app/core/run_example.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using testing::waitUntil;

struct StoreRecorder : QObject {
    std::vector<std::string> steps;
};

struct StoreFrameGuard {
    bool* freed;
    ~StoreFrameGuard() { *freed = true; }
};

Job storeStepThenRecord(Executors& executors, StoreRecorder* model, bool* frameFreed) {
    StoreFrameGuard guard{frameFreed};
    auto read = [] { return std::string("read"); };
    auto outcome = co_await executors.run(RunOn::storePool, model, read);
    model->steps.push_back(outcome.value());
}

TEST(ExecutorsTest, StoreStepsResumeOnTheGuiThread) {
    Executors executors;
    StoreRecorder model;
    bool frameFreed = false;
    storeStepThenRecord(executors, &model, &frameFreed);
    ASSERT_TRUE(waitUntil([&] { return frameFreed; }));
    EXPECT_EQ(model.steps, std::vector<std::string>{"read"});
}

TEST(ExecutorsTest, ShutdownDropsWorkNotStartedAndJoinsOnceTheCallsInFlightEnd) {
    StoreRecorder model;
    bool frameFreed = false;
    std::promise<void> release;
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        Executors executors;
        executors.store().setMaxThreadCount(1);
        // The pool's one thread is held inside a call, so the job's step below stays queued.
        executors.store().start([started, finished, held = release.get_future().share()] {
            *started = true;
            held.wait();
            *finished = true;
        });
        ASSERT_TRUE(waitUntil([&] { return started->load(); }));
        storeStepThenRecord(executors, &model, &frameFreed);
        // Dropped unstarted as the executors go, this lets the held call end.
        executors.store().start([gate = testing::openedWhenDropped(release)] {});
        EXPECT_TRUE(executors.busy());
        EXPECT_FALSE(frameFreed);
    }
    // The held call ended before the executors were gone; the queued step's job was unwound,
    // not left suspended.
    EXPECT_TRUE(finished->load());
    EXPECT_TRUE(frameFreed);
    EXPECT_TRUE(model.steps.empty());
}

TEST(ExecutorsTest, TheUsageExampleRuns) {
    Executors executors;
    auto source = std::make_shared<const example::NameSource>(example::NameSource{"Lab iPhone"});
    example::DeviceNameModel model(executors, source);
    model.refresh();
    EXPECT_TRUE(model.name().isEmpty());  // the call runs on the queue; the job waits
    ASSERT_TRUE(waitUntil([&] { return !model.name().isEmpty(); }));
    EXPECT_EQ(model.name(), QStringLiteral("Lab iPhone"));
}

// A closure written inside the co_await expression is refused when compiled (see `run`).
template <class F>
concept Runnable = requires(Executors& executors, F&& fn) {
    executors.run(RunOn::deviceQueue, nullptr, std::forward<F>(fn));
};
using Closure = decltype([] { return 1; });
static_assert(Runnable<Closure&>);
static_assert(Runnable<const Closure&>);
static_assert(!Runnable<Closure>);

}  // namespace
}  // namespace quorvane
