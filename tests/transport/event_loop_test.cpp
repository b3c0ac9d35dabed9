/*
 * Tests for EventLoopGroup: posted tasks run in order on one loop thread, and post and adopt are
 * refused once shutdown has run. Adopted residents are closed on the loop during shutdown.
 * Shutdown called from the loop itself throws. When the last reference to the group is dropped on
 * its own loop, the loop thread ends by itself.
 */
#include "tessellon/transport/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

using namespace tessellon;

TEST(EventLoopGroup, RunsTasksInOrderOnOneThreadUntilShutdown) {
    auto group = EventLoopGroup::create();
    EXPECT_FALSE(group->runningInThisThread());
    std::vector<int> order;
    std::promise<bool> onLoop;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(group->post([&order, i] { order.push_back(i); }));
    EXPECT_TRUE(group->post([&] { onLoop.set_value(group->runningInThisThread()); }));
    // Waiting here means tasks 0 to 2 have already run, because they were posted before this one,
    // so order is complete.
    EXPECT_TRUE(onLoop.get_future().get());
    group->shutdown();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(group->isShutDown());
    EXPECT_FALSE(group->post([] {}));
    group->shutdown(); // twice is harmless
}

TEST(EventLoopGroup, ShutdownClosesResidentsOnTheLoop) {
    struct Resident : LoopResident {
        std::promise<bool> closedOnLoop;
        std::shared_ptr<EventLoopGroup> group;
        // Records whether the close ran on the loop thread, which the test reads through the
        // future.
        void closeOnLoop() override { closedOnLoop.set_value(group->runningInThisThread()); }
    };
    auto group = EventLoopGroup::create();
    auto resident = std::make_shared<Resident>();
    resident->group = group;
    EXPECT_TRUE(group->adopt(resident));
    auto closed = resident->closedOnLoop.get_future();
    group->shutdown();
    EXPECT_TRUE(closed.get());
    EXPECT_FALSE(group->adopt(resident));
    // Drops the resident's reference to the group so the test does not leave the group held.
    resident->group.reset();
}

TEST(EventLoopGroup, ShutdownFromTheLoopIsRefused) {
    auto group = EventLoopGroup::create();
    std::promise<std::string> outcome;
    group->post([&] {
        try {
            // Throws logic_error rather than waiting on the loop's own thread to finish.
            group->shutdown();
            outcome.set_value("shut down");
        } catch (const std::logic_error& error) {
            outcome.set_value(error.what());
        }
    });
    EXPECT_EQ(outcome.get_future().get(), "device link call on its own event-loop thread");
    group->shutdown();
}

TEST(EventLoopGroup, LastHolderLettingGoOnTheLoopLeavesItToEndOnItsOwn) {
    // Set as the loop's queued work is let go, which is once its run has returned.
    struct Witness {
        std::promise<void> gone;
        ~Witness() { gone.set_value(); }
    };
    auto group = EventLoopGroup::create();
    std::promise<pid_t> loopThread;
    std::promise<void> released;
    auto witness = std::make_shared<Witness>();
    auto gone = witness->gone.get_future();
    // The first task takes the only holder and lets it go there; the second is never run.
    ASSERT_TRUE(group->post([holder = group, &loopThread, released = released.get_future().share()]() mutable {
        loopThread.set_value(::gettid());
        released.wait();
        holder.reset();
    }));
    ASSERT_TRUE(group->post([witness = std::move(witness)] {}));
    group.reset();
    released.set_value();
    const pid_t tid = loopThread.get_future().get();
    gone.get();
    // Its thread ends by itself; nothing of the loop may be touched after it was freed.
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    // Polls the Linux per-thread entry for up to about five seconds until the loop thread has
    // exited.
    for (int i = 0; i < 5000 && std::filesystem::exists(task); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(std::filesystem::exists(task));
}
