/*
 * Checks that the test-support builders produce the plain layout model the other tests compare
 * against. That covers apps, folders with interior pages, widgets and stacks carrying the
 * dictionary keys the model reads, and unknown entries that wrap a raw value.
 */
#include "support/layout_builder.h"

#include <gtest/gtest.h>

namespace tessellon {
namespace {

using namespace build;

// An app given no bundle identifier leaves it unset, and an empty interior page passed to folder
// is kept rather than dropped.
TEST(LayoutBuilderTest, BuildsThePlainModel) {
    const auto l = layout(dock{app("com.a", std::string("A"))},
                          pages{{app("com.b"), folder("Games", {{app("com.c")}, {}}), widget("small", "com.w")}, {}});
    ASSERT_EQ(l.dock.entries.size(), 1u);
    EXPECT_EQ(l.dock.entries[0].app()->displayIdentifier, "com.a");
    EXPECT_EQ(l.dock.entries[0].app()->displayName, "A");
    EXPECT_EQ(l.dock.entries[0].app()->bundleIdentifier, std::nullopt);
    ASSERT_EQ(l.pages.size(), 2u);
    EXPECT_TRUE(l.pages[1].entries.empty());
    const Folder* games = l.pages[0].entries[1].folder();
    ASSERT_NE(games, nullptr);
    EXPECT_EQ(games->displayName, "Games");
    ASSERT_EQ(games->pages.size(), 2u);
    EXPECT_EQ(games->pages[0][0].displayIdentifier, "com.c");
    EXPECT_TRUE(games->pages[1].empty());
    EXPECT_TRUE(games->extra.empty());
}

// The second argument becomes id() while the third is stored as widgetIdentifier. An empty
// gridSize leaves that key out entirely instead of storing an empty string.
TEST(LayoutBuilderTest, WidgetsCarryTheKeysTheModelReads) {
    const Widget single = widget("medium", "com.w", "com.w.kind", std::string("com.app"));
    EXPECT_EQ(single.id(), "com.w");
    EXPECT_EQ(single.gridSize(), "medium");
    EXPECT_FALSE(single.isStack());
    EXPECT_EQ(single.containerBundleIdentifiers(), std::vector<std::string>{"com.app"});
    EXPECT_EQ(single.raw.at("widgetIdentifier"), str("com.w.kind"));
    EXPECT_EQ(single.raw.at("elementType"), str("widget"));
    EXPECT_EQ(widget("", "w").raw.count("gridSize"), 0u);

    const Widget s = stack("small", "com.stack", {"one", "two"});
    EXPECT_TRUE(s.isStack());
    EXPECT_EQ(s.elements().size(), 2u);
    EXPECT_EQ(s.elementSummary(), "small Smart Stack: one / two");

    const LayoutEntry odd = unknown(integer(5));
    EXPECT_TRUE(odd.isUnknown());
    EXPECT_EQ(*odd.unknownValue(), integer(5));
}

} // namespace
} // namespace tessellon
