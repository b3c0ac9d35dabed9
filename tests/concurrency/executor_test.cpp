// Work beside the caller: whichever executor takes it, it runs once and to its end before its
// handle goes, its result and failure reach the owner, and no thread is left waiting on itself.
#include "tessellon/concurrency/executor.h"
#include "tessellon/concurrency/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace tessellon;

// An executor that is going: it takes nothing and lets the work go unrun.
class DroppingExecutor final : public Executor {
public:
    void post(std::function<void()>) override {}
};

// An executor that cannot take work at all (no thread to be had).
class RefusingExecutor final : public Executor {
public:
    void post(std::function<void()>) override {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

enum class Kind { inlineCalls, poolOfOne, poolOfFour, dropping, refusing };

void PrintTo(Kind kind, std::ostream* out) {
    switch (kind) {
    case Kind::inlineCalls: *out << "inline"; return;
    case Kind::poolOfOne: *out << "poolOfOne"; return;
    case Kind::poolOfFour: *out << "poolOfFour"; return;
    case Kind::dropping: *out << "dropping"; return;
    case Kind::refusing: *out << "refusing"; return;
    }
}

std::unique_ptr<Executor> make(Kind kind) {
    switch (kind) {
    case Kind::inlineCalls: return std::make_unique<InlineExecutor>();
    case Kind::poolOfOne: return std::make_unique<WorkPool>(1);
    case Kind::poolOfFour: return std::make_unique<WorkPool>(4);
    case Kind::dropping: return std::make_unique<DroppingExecutor>();
    case Kind::refusing: return std::make_unique<RefusingExecutor>();
    }
    return nullptr;
}

class EveryExecutor : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<Executor> executor = make(GetParam());
};

TEST_P(EveryExecutor, TheResultReachesTheOwner) {
    std::string text = "walked";
    Pending<std::string> pending = startBeside(*executor, [&text] { return text + " beside"; });
    EXPECT_TRUE(pending.valid());
    EXPECT_EQ(pending.get(), "walked beside");
    EXPECT_FALSE(pending.valid());
}

TEST_P(EveryExecutor, TheFailureReachesTheOwner) {
    Pending<int> failing = startBeside(*executor, []() -> int { throw std::runtime_error("no such page"); });
    try {
        failing.get();
        ADD_FAILURE() << "the failure was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no such page");
    }
    Pending<void> failingVoid = startBeside(*executor, [] { throw std::logic_error("void too"); });
    EXPECT_THROW(failingVoid.get(), std::logic_error);
}

// As a std::async future's: a record of a send that nobody asks about is still written.
TEST_P(EveryExecutor, WorkNeverAskedForRunsOnceBeforeItsHandleGoes) {
    std::atomic<int> runs = 0;
    {
        Pending<void> marking = startBeside(*executor, [&runs] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
    {
        Pending<void> failing = startBeside(*executor, [&runs] {
            ++runs;
            throw std::runtime_error("swallowed with the handle");
        });
    }
    EXPECT_EQ(runs, 2);
}

TEST_P(EveryExecutor, AHandleMovedOverAnotherFinishesTheOneItReplaces) {
    std::atomic<int> runs = 0;
    Pending<void> first = startBeside(*executor, [&runs] { ++runs; });
    Pending<void> second = startBeside(*executor, [&runs] { runs += 10; });
    first = std::move(second);
    EXPECT_GE(runs, 1);
    first.get();
    EXPECT_EQ(runs, 11);
}

// The summary's second walk started from inside the compiler's work on the same pool.
TEST_P(EveryExecutor, WorkStartedFromWorkBesideFinishes) {
    Pending<int> outer = startBeside(*executor, [this] {
        Pending<int> inner = startBeside(*executor, [] { return 20; });
        return inner.get() + 1;
    });
    EXPECT_EQ(outer.get(), 21);
}

TEST_P(EveryExecutor, FreedValuesGoBeforeTheExecutorDoes) {
    auto value = std::make_shared<int>(7);
    std::weak_ptr<int> watch = value;
    freeAside(*executor, std::move(value), std::string("and a text"));
    executor.reset();
    EXPECT_TRUE(watch.expired());
}

// An empty handle, made so, moved from or asked already, is an error to ask, not a crash.
TEST_P(EveryExecutor, AskingAnEmptyHandleIsAnError) {
    Pending<int> made;
    EXPECT_FALSE(made.valid());
    EXPECT_THROW(made.get(), std::logic_error);
    Pending<int> started = startBeside(*executor, [] { return 3; });
    Pending<int> taker = std::move(started);
    EXPECT_THROW(started.get(), std::logic_error); // NOLINT(bugprone-use-after-move): the case tested
    EXPECT_EQ(taker.get(), 3);
    EXPECT_THROW(taker.get(), std::logic_error);
    Pending<void> nothing;
    EXPECT_THROW(nothing.get(), std::logic_error);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryExecutor,
                         ::testing::Values(Kind::inlineCalls, Kind::poolOfOne, Kind::poolOfFour, Kind::dropping,
                                           Kind::refusing),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return ::testing::PrintToString(info.param);
                         });

// A pool's one thread held by other work: the owner runs its own work rather than wait on it.
TEST(WorkPool, AnOwnerRunsItsQueuedWorkItselfWhenThePoolIsBusy) {
    WorkPool pool(1);
    std::promise<void> release;
    std::promise<void> holding;
    pool.post([&holding, held = release.get_future().share()] {
        holding.set_value();
        held.wait();
    });
    holding.get_future().wait();
    Pending<std::thread::id> where = startBeside(pool, [] { return std::this_thread::get_id(); });
    EXPECT_EQ(where.get(), std::this_thread::get_id());
    release.set_value();
}

// Work a pool thread has begun is waited for, not run twice.
TEST(WorkPool, AnOwnerWaitsForWorkAPoolThreadHasBegun) {
    WorkPool pool(2);
    std::promise<void> started;
    std::promise<void> finish;
    std::atomic<int> runs = 0;
    Pending<std::thread::id> where = startBeside(pool, [&started, &runs, finishing = finish.get_future().share()] {
        ++runs;
        started.set_value();
        finishing.wait();
        return std::this_thread::get_id();
    });
    started.get_future().wait();
    std::thread releaser([&finish] { finish.set_value(); });
    EXPECT_NE(where.get(), std::this_thread::get_id());
    releaser.join();
    EXPECT_EQ(runs, 1);
}

TEST(WorkPool, WorkQueuedWhenThePoolGoesStillRuns) {
    std::atomic<int> runs = 0;
    std::promise<void> release;
    {
        WorkPool pool(1);
        std::promise<void> holding;
        pool.post([&holding, held = release.get_future().share()] {
            holding.set_value();
            held.wait();
        });
        holding.get_future().wait();
        for (int i = 0; i < 5; ++i) pool.post([&runs] { ++runs; });
        EXPECT_EQ(runs, 0);
        release.set_value();
    }
    EXPECT_EQ(runs, 5);
}

// Threads start as work finds none idle, never beyond the bound; a program that starts no
// work starts no thread.
TEST(WorkPool, StartsThreadsOnlyAsWorkNeedsThemUpToItsBound) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding = 0;
    // After what its work uses: the pool runs what is still queued as it goes.
    WorkPool pool(2);
    EXPECT_EQ(pool.threadCount(), 0U);
    for (int i = 0; i < 5; ++i)
        pool.post([&holding, released] {
            ++holding;
            released.wait();
        });
    EXPECT_EQ(pool.threadCount(), 2U);
    release.set_value();
}

TEST(WorkPool, AFailingWorkLeavesThePoolServing) {
    WorkPool pool(1);
    pool.post([] { throw std::runtime_error("lost by its poster"); });
    EXPECT_EQ(startBeside(pool, [] { return 5; }).get(), 5);
}

TEST(InlineExecutor, RunsWorkAtOnceOnTheCallingThread) {
    std::thread::id ran;
    inlineExecutor().post([&ran] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, std::this_thread::get_id());
}

} // namespace
