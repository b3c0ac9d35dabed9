/*
 * Exercises the drag-and-drop rules of DropTargeting against one fixed home screen: which drags
 * may merge into a folder, where a tile lands once its source is removed, how a pointer in a gap
 * picks an edge, and which page slots accept an entry moved out of a folder. Merge actions come
 * back as callables that the tests apply to a layout. The tests then read the result through
 * LayoutEdits::entry or the layout's fields. The menu helpers nextAppOnPage and folderLocations
 * are checked on the same layout and on a merged copy of it.
 */
#include "tessellon/operations/drop_targeting.h"
#include "tessellon/operations/layout_editing.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace tessellon {
namespace {

using namespace build;

// Fixture shared by most tests: dock indices 0 and 1 hold com.d0 and com.d1. Page 0 holds com.a at
// 0, com.b at 1, folder Tools at 2 (folder page 0 holds f0, folder page 1 holds f1 and f2), a
// widget at 3 and com.c at 4. Page 1 holds only com.e. The case tables below depend on exactly
// these positions.
HomeScreenLayout dropRulesLayout() {
    return layout(dock{app("com.d0"), app("com.d1")},
                  pages{{app("com.a"), app("com.b"), folder("Tools", {{app("com.f0")}, {app("com.f1"), app("com.f2")}}),
                         widget("small", "com.w"), app("com.c")},
                        {app("com.e")}});
}

TEST(DropRules, MergeActionOnlyForAnAppOntoAPageAppOrFolder) {
    const auto l = dropRulesLayout();
    struct Case {
        EntryLocation source;
        EntryLocation destination;
        bool mergeable;
    };
    // Only the source and destination kinds are varied; a missing entry on either side, such as
    // index 9 on page 0 or page 5, must also yield no action rather than a failure.
    const Case cases[] = {
        {EntryLocation::page(0, 0), EntryLocation::page(0, 1), true},          // app onto app
        {EntryLocation::dock(0), EntryLocation::page(0, 2), true},             // dock app onto folder
        {EntryLocation::folder(0, 2, 0, 0), EntryLocation::page(1, 0), true},  // folder app onto app
        {EntryLocation::page(0, 0), EntryLocation::dock(1), false},            // destination in the dock
        {EntryLocation::page(0, 0), EntryLocation::folder(0, 2, 1, 0), false}, // destination inside a folder
        {EntryLocation::page(0, 0), EntryLocation::page(0, 3), false},         // onto a widget
        {EntryLocation::page(0, 3), EntryLocation::page(0, 0), false},         // a widget is dragged
        {EntryLocation::page(0, 2), EntryLocation::page(0, 0), false},         // a folder is dragged
        {EntryLocation::page(0, 9), EntryLocation::page(0, 0), false},         // no source entry
        {EntryLocation::page(0, 0), EntryLocation::page(5, 0), false},         // no destination entry
    };
    // has_value() is compared with the expected flag, so a case passes whenever an action exists,
    // whatever that action would do.
    for (const auto& c : cases)
        EXPECT_EQ(DropTargeting::mergeAction(l, c.source, c.destination).has_value(), c.mergeable)
            << c.source.description() << " -> " << c.destination.description();
}

// com.e is dragged from page 1 onto com.b at page 0 slot 1, so the destination index needs no
// shift for the removed source.
TEST(DropRules, MergeOntoAnAppMakesNewFolderTargetFirst) {
    auto l = dropRulesLayout();
    auto action = DropTargeting::mergeAction(l, EntryLocation::page(1, 0), EntryLocation::page(0, 1));
    ASSERT_TRUE(action);
    (*action)(l);
    // The new folder replaces the destination tile in place, keeping slot 1, with the target app
    // first and the dragged app second.
    auto merged = LayoutEdits::entry(l, EntryLocation::page(0, 1));
    ASSERT_TRUE(merged && merged->isFolder());
    EXPECT_EQ(merged->folder()->displayName, "New Folder");
    ASSERT_EQ(merged->folder()->pages.size(), 1u);
    ASSERT_EQ(merged->folder()->pages[0].size(), 2u);
    EXPECT_EQ(merged->folder()->pages[0][0].displayIdentifier, "com.b");
    EXPECT_EQ(merged->folder()->pages[0][1].displayIdentifier, "com.e");
    EXPECT_EQ(l.pages.size(), 1u); // the emptied page is pruned
}

// Dragging dock app com.d0 onto Tools appends it to the folder's last page, turning {f1, f2} into
// {f1, f2, d0}, and removes it from the dock, which drops from 2 entries to 1.
TEST(DropRules, MergeOntoAFolderEndsOnItsLastPage) {
    auto l = dropRulesLayout();
    auto action = DropTargeting::mergeAction(l, EntryLocation::dock(0), EntryLocation::page(0, 2));
    ASSERT_TRUE(action);
    (*action)(l);
    // The folder stays at slot 2 because the source came from the dock, not from page 0.
    const auto* tools = l.pages[0].entries[2].folder();
    ASSERT_TRUE(tools);
    ASSERT_EQ(tools->pages.size(), 2u);
    ASSERT_EQ(tools->pages[1].size(), 3u);
    EXPECT_EQ(tools->pages[1][2].displayIdentifier, "com.d0");
    EXPECT_EQ(l.dock.entries.size(), 1u);
}

// The expected slot is computed as if the source were already removed. Worked: moving page 0 slot
// 1 to "after slot 3" shifts slot 3 down to 2, then after adds 1, giving 3; "before" gives 2. A
// source after the destination (slot 4 onto slot 1) causes no shift. A source on another page or
// another folder page (page 1 onto page 0 slot 3 after gives 4) causes none either.
TEST(DropRules, TileDropIndexCountsAfterTheSourceLeaves) {
    struct Case {
        EntryLocation source;
        EntryLocation destination;
        bool after;
        EntryLocation expected;
    };
    const Case cases[] = {
        {EntryLocation::page(0, 1), EntryLocation::page(0, 3), true, EntryLocation::page(0, 3)},
        {EntryLocation::page(0, 1), EntryLocation::page(0, 3), false, EntryLocation::page(0, 2)},
        {EntryLocation::page(0, 4), EntryLocation::page(0, 1), false, EntryLocation::page(0, 1)},
        {EntryLocation::page(0, 4), EntryLocation::page(0, 1), true, EntryLocation::page(0, 2)},
        {EntryLocation::page(1, 0), EntryLocation::page(0, 3), true, EntryLocation::page(0, 4)}, // other page
        {EntryLocation::dock(0), EntryLocation::dock(1), true, EntryLocation::dock(1)},
        {EntryLocation::page(0, 0), EntryLocation::dock(1), true, EntryLocation::dock(2)},
        {EntryLocation::folder(0, 2, 1, 0), EntryLocation::folder(0, 2, 1, 1), true, EntryLocation::folder(0, 2, 1, 1)},
        {EntryLocation::folder(0, 2, 0, 0), EntryLocation::folder(0, 2, 1, 1), true, EntryLocation::folder(0, 2, 1, 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropTargeting::tileDropLocation(c.source, c.destination, c.after), c.expected)
            << c.source.description() << " -> " << c.destination.description() << (c.after ? " after" : " before");
}

// Tile spans behave as half-open [start, end): 83.9 is on the first tile but 84 is already in the
// gap. In the 84 to 108 gap the midpoint 96 goes to the earlier tile's after edge, and 96.1 goes
// to the next tile's before edge.
TEST(DropRules, AGapBetweenTilesGoesToTheNearerEdge) {
    using Zone = DropTargeting::Zone;
    using Edge = DropTargeting::Edge;
    // Three tiles 64 wide with gaps of 24, the first starting at 20.
    const std::vector<DropTargeting::Span> row{{20, 84}, {108, 172}, {196, 260}};
    struct Case {
        double x;
        std::optional<Edge> expected;
    };
    const Case cases[] = {
        {0, Edge{0, Zone::before}},     // before the first tile
        {19.9, Edge{0, Zone::before}},  //
        {20, std::nullopt},             // on a tile: the tile decides
        {83.9, std::nullopt},           //
        {84, Edge{0, Zone::after}},     // the gap's near half
        {96, Edge{0, Zone::after}},     // its middle: the earlier edge
        {96.1, Edge{1, Zone::before}},  // its far half
        {107.9, Edge{1, Zone::before}}, //
        {190, Edge{2, Zone::before}},   //
        {260, Edge{2, Zone::after}},    // after the last tile
        {1000, Edge{2, Zone::after}},   //
    };
    for (const auto& c : cases) EXPECT_EQ(DropTargeting::nearerEdge(row, c.x), c.expected) << "x = " << c.x;
    // An empty row and a NaN position both give no edge instead of indexing into the row.
    EXPECT_EQ(DropTargeting::nearerEdge({}, 10), std::nullopt);
    EXPECT_EQ(DropTargeting::nearerEdge(row, std::nan("")), std::nullopt);
    // A single span still yields its after edge for a point just past its end.
    EXPECT_EQ(DropTargeting::nearerEdge({{0, 10}}, 11), (Edge{0, Zone::after}));
}

// Dock locations share a container regardless of index. Page locations do so only on the same
// page. Folder locations do so only when page, folder entry and folder page all match.
TEST(DropRules, SameContainer) {
    EXPECT_TRUE(DropTargeting::sameContainer(EntryLocation::dock(0), EntryLocation::dock(5)));
    EXPECT_TRUE(DropTargeting::sameContainer(EntryLocation::page(2, 0), EntryLocation::page(2, 9)));
    EXPECT_FALSE(DropTargeting::sameContainer(EntryLocation::page(2, 0), EntryLocation::page(1, 0)));
    EXPECT_FALSE(DropTargeting::sameContainer(EntryLocation::page(0, 0), EntryLocation::dock(0)));
    EXPECT_TRUE(DropTargeting::sameContainer(EntryLocation::folder(0, 1, 2, 0), EntryLocation::folder(0, 1, 2, 3)));
    EXPECT_FALSE(DropTargeting::sameContainer(EntryLocation::folder(0, 1, 2, 0), EntryLocation::folder(0, 1, 1, 0)));
    EXPECT_FALSE(DropTargeting::sameContainer(EntryLocation::folder(0, 1, 0, 0), EntryLocation::folder(0, 2, 0, 0)));
}

// A move-out destination is a page slot from 0 to the page's entry count inclusive, or endIndex.
// Alternatively it is slot 0 or endIndex on the single new page right after the last, if maxPages
// allows that many pages. Here a limit of 2 rejects page 2, because the layout already has 2
// pages. Negative indices, dock and folder locations are all rejected.
TEST(DropRules, MoveOutDestinations) {
    const auto l = dropRulesLayout(); // page 0 has 5 entries, page 1 has 1
    struct Case {
        EntryLocation destination;
        std::int64_t maxPages;
        bool valid;
    };
    const Case cases[] = {
        {EntryLocation::page(0, DropTargeting::endIndex), 15, true},
        {EntryLocation::page(0, 5), 15, true},
        {EntryLocation::page(0, 6), 15, false},
        {EntryLocation::page(1, 0), 15, true},
        {EntryLocation::page(2, 0), 15, true},  // a new page after the last
        {EntryLocation::page(2, 1), 15, false}, // only slot 0 on a new page
        {EntryLocation::page(2, DropTargeting::endIndex), 15, true},
        {EntryLocation::page(3, 0), 15, false},
        {EntryLocation::page(2, 0), 2, false}, // beyond the page limit
        {EntryLocation::page(-1, 0), 15, false},
        {EntryLocation::page(0, -1), 15, false},
        {EntryLocation::dock(0), 15, false},
        {EntryLocation::folder(0, 2, 0, 0), 15, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropTargeting::isMoveOutDestination(l, c.destination, c.maxPages), c.valid)
            << c.destination.description() << " limit " << c.maxPages;
}

TEST(DropRules, TheNextAppOnThePageAndTheFoldersForMenuCommands) {
    const auto l = dropRulesLayout();
    // nextAppOnPage returns the following slot only when both the given entry and the one after it
    // are apps on a page; folders, widgets, the last entry, dock, folder and missing locations all
    // give nothing.
    const std::pair<EntryLocation, std::optional<EntryLocation>> next[] = {
        {EntryLocation::page(0, 0), EntryLocation::page(0, 1)},
        {EntryLocation::page(0, 1), std::nullopt}, // a folder follows
        {EntryLocation::page(0, 4), std::nullopt}, // the page's last entry
        {EntryLocation::page(0, 2), std::nullopt}, // a folder is no app
        {EntryLocation::dock(0), std::nullopt},
        {EntryLocation::folder(0, 2, 1, 0), std::nullopt},
        {EntryLocation::page(3, 0), std::nullopt},
        {EntryLocation::page(0, DropTargeting::endIndex), std::nullopt},
    };
    for (const auto& [at, expected] : next)
        EXPECT_EQ(DropTargeting::nextAppOnPage(l, at), expected) << at.description();

    // Made with the next app, the folder is the drop of that app onto this one.
    auto merged = l;
    (*DropTargeting::mergeAction(l, *DropTargeting::nextAppOnPage(l, EntryLocation::page(0, 0)),
                                 EntryLocation::page(0, 0)))(merged);
    // Dropping the next app (com.b) onto com.a puts com.a first, so the merge keeps the
    // target-first order shown above. The mergeAction is built from l but applied to the copy,
    // which starts out identical.
    const auto folder = LayoutEdits::entry(merged, EntryLocation::page(0, 0));
    ASSERT_TRUE(folder && folder->isFolder());
    EXPECT_EQ(folder->folder()->pages[0][0].displayIdentifier, "com.a");
    EXPECT_EQ(folder->folder()->pages[0][1].displayIdentifier, "com.b");

    // folderLocations lists page folder slots in order. In the merged copy Tools moves from slot 2
    // to slot 1, because com.b left page 0.
    EXPECT_EQ(DropTargeting::folderLocations(l), std::vector<EntryLocation>{EntryLocation::page(0, 2)});
    EXPECT_EQ(DropTargeting::folderLocations(merged),
              (std::vector<EntryLocation>{EntryLocation::page(0, 0), EntryLocation::page(0, 1)}));
    EXPECT_TRUE(DropTargeting::folderLocations(HomeScreenLayout{}).empty());
}

} // namespace
} // namespace tessellon
