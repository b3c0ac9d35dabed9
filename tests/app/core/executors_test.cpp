#include "app/core/executors.h"
#include "app/core/pool_step.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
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

Job storeStepThenRecord(QThreadPool& pool, StoreRecorder* model, bool* frameFreed) {
    StoreFrameGuard guard{frameFreed};
    // A named step: g++ 12 destroys some temporaries of a co_await expression twice.
    auto step = onPool(pool, model, [] { return std::string("read"); });
    auto outcome = co_await step;
    model->steps.push_back(outcome.value());
}

TEST(ExecutorsTest, StoreStepsResumeOnTheGuiThread) {
    Executors executors;
    StoreRecorder model;
    bool frameFreed = false;
    storeStepThenRecord(executors.store(), &model, &frameFreed);
    ASSERT_TRUE(waitUntil([&] { return frameFreed; }));
    EXPECT_EQ(model.steps, std::vector<std::string>{"read"});
}

TEST(ExecutorsTest, ShutdownDropsWorkNotStartedAndWaitsForNoCallInFlight) {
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
        storeStepThenRecord(executors.store(), &model, &frameFreed);
        EXPECT_FALSE(frameFreed);
    }
    // Gone without waiting for the held call; the queued step's job was unwound, not left
    // suspended.
    EXPECT_FALSE(finished->load());
    EXPECT_TRUE(frameFreed);
    EXPECT_TRUE(model.steps.empty());
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return finished->load(); }));
}

}  // namespace
}  // namespace quorvane
