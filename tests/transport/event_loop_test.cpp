#include "tessellon/transport/event_loop.h"

#include <gtest/gtest.h>

#include <future>

using namespace tessellon;

TEST(EventLoopGroup, RunsTasksInOrderOnOneThreadUntilShutdown) {
    auto group = EventLoopGroup::create();
    EXPECT_FALSE(group->runningInThisThread());
    std::vector<int> order;
    std::promise<bool> onLoop;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(group->post([&order, i] { order.push_back(i); }));
    EXPECT_TRUE(group->post([&] { onLoop.set_value(group->runningInThisThread()); }));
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
    resident->group.reset();
}

TEST(EventLoopGroup, ShutdownFromTheLoopIsRefused) {
    auto group = EventLoopGroup::create();
    std::promise<std::string> outcome;
    group->post([&] {
        try {
            group->shutdown();
            outcome.set_value("shut down");
        } catch (const std::logic_error& error) {
            outcome.set_value(error.what());
        }
    });
    EXPECT_EQ(outcome.get_future().get(), "device link call on its own event-loop thread");
    group->shutdown();
}
