/*
 * Checks RecentCache, which builds a missing value with the caller's maker, keeps at most its
 * capacity of values and evicts the oldest first.
 */
#include "tessellon/transport/recent_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tessellon {
namespace {

// Counts how often each value is made; the value is the key spelled out.
struct CountingMaker {
    int made = 0;
    std::string operator()(int key) {
        ++made;
        return "value " + std::to_string(key);
    }
};

TEST(RecentCache, MakesEachKeyOnceWhileItIsKept) {
    RecentCache<int, std::string, 3> cache;
    CountingMaker maker;
    for (int round = 0; round < 2; ++round) {
        for (int key : {1, 2, 3}) EXPECT_EQ(cache.get(key, [&] { return maker(key); }), "value " + std::to_string(key));
    }
    // Three keys fit a capacity of three, so the second round makes nothing.
    EXPECT_EQ(maker.made, 3);
}

TEST(RecentCache, TheOldestGoesFirst) {
    RecentCache<int, std::string, 2> cache;
    CountingMaker maker;
    // Capacity 2: making 3 pushes out 1; the hits on 3 and 2 make nothing, and 1 must be made
    // again, the fourth make.
    for (int key : {1, 2, 3}) cache.get(key, [&] { return maker(key); });
    cache.get(3, [&] { return maker(3); });
    cache.get(2, [&] { return maker(2); });
    EXPECT_EQ(maker.made, 3);
    EXPECT_EQ(cache.get(1, [&] { return maker(1); }), "value 1");
    EXPECT_EQ(maker.made, 4);
}

TEST(RecentCache, AFailedMakeKeepsNothing) {
    RecentCache<int, std::string, 2> cache;
    // A maker that throws: the exception passes through and nothing is stored, so 7 is made afresh
    // below.
    EXPECT_THROW(cache.get(7, []() -> std::string { throw std::runtime_error("unreadable"); }), std::runtime_error);
    CountingMaker maker;
    EXPECT_EQ(cache.get(7, [&] { return maker(7); }), "value 7");
    EXPECT_EQ(maker.made, 1);
}

} // namespace
} // namespace tessellon
