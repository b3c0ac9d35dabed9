/*
 * Checks LayoutEdits, the in-place operations on a HomeScreenLayout: entry lookup, moving an
 * entry, making a folder from two apps, renaming a folder, and removing or resizing a widget. Each
 * edit either completes or throws an EditError and leaves the layout as it was, and expectRefusals
 * holds every refusal to that. Moves and folder creation clamp out-of-range indexes, then prune
 * emptied folders and pages from the page list but not from the dock. Pages an edit leaves alone
 * stay shared with the layout it was copied from.
 */
#include "tessellon/operations/layout_editing.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessellon {
namespace {

using namespace build;
using L = EntryLocation;

// Descriptions use zero-based indexes in bracket form, with a folder's interior page and slot
// added after ".page". Negative numbers are printed unchanged.
TEST(EntryLocationTest, TextForms) {
    EXPECT_EQ(L::dock(3).description(), "dock[3]");
    EXPECT_EQ(L::page(0, 7).description(), "pages[0][7]");
    EXPECT_EQ(L::folder(0, 4, 1, 2).description(), "pages[0][4].page[1][2]");
    EXPECT_EQ(L::page(-1, 0).description(), "pages[-1][0]");
}

// The duplicate page(0, 1) collapses in the set, so equal locations hash alike. A dock location
// and a page location with the same numbers stay distinct, as do folder locations whose last two
// numbers are swapped.
TEST(EntryLocationTest, EqualityAndHashingServeSets) {
    std::unordered_set<EntryLocation> set{L::dock(1), L::page(0, 1), L::folder(0, 1, 0, 1), L::page(0, 1)};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.count(L::page(0, 1)));
    EXPECT_FALSE(set.count(L::page(1, 0)));
    EXPECT_NE(L::dock(0), L::page(0, 0));
    EXPECT_EQ(L::folder(1, 2, 3, 4), L::folder(1, 2, 3, 4));
    EXPECT_NE(L::folder(1, 2, 3, 4), L::folder(1, 2, 4, 3));
}

// Each factory formats its message around the location or value it is given. what() returns the
// same text as description(), and equality compares the error case as well as its argument.
TEST(EditErrorTest, Texts) {
    struct Case {
        EditError error;
        std::string text;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {EditError::invalidLocation("pages[7][0]"), "no entry at pages[7][0]"},
        {EditError::notAnApp("dock[1]"), "dock[1] is not an app"},
        {EditError::notAFolder("pages[0][2]"), "pages[0][2] is not a folder"},
        {EditError::notAWidget("pages[2][5]"), "pages[2][5] is not a widget"},
        {EditError::unknownGridSize("huge"), "unknown widget gridSize \"huge\"; use small | medium | large | extraLarge"},
        {EditError::dockAppsOnly(), "the dock holds apps only: no folders, no widgets"},
        {EditError::folderAppsOnly(), "folders hold apps only"},
        {EditError::emptyFolderName(), "a folder needs a non-empty name (the thing Configurator can't persist)"},
        {EditError::controlInFolderName("pages[0][2]", "U+001B"),
         "the folder name for pages[0][2] holds the control character U+001B; names hold none"},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
    EXPECT_EQ(EditError::notAnApp("x"), EditError::notAnApp("x"));
    EXPECT_FALSE(EditError::notAnApp("x") == EditError::notAFolder("x"));
}

// Dock [d1, d2]; page 0 [a, b, Work{[w1, w2], [w3]}, c]; page 1 [small widget, e].
HomeScreenLayout sample() {
    return layout(dock{app("d1"), app("d2")},
                  pages{{app("a"), app("b"), folder("Work", {{app("w1"), app("w2")}, {app("w3")}}), app("c")},
                        {widget("small", "wid"), app("e")}});
}

// entry returns nullopt rather than throwing for any index past the end or below zero, at every
// level of the location.
TEST(LayoutEditsTest, EntryLookup) {
    const auto l = sample();
    struct Case {
        EntryLocation location;
        std::optional<LayoutEntry> expected;
    };
    const std::vector<Case> cases = {
        {L::dock(1), LayoutEntry(app("d2"))},
        {L::dock(2), std::nullopt},
        {L::dock(-1), std::nullopt},
        {L::page(0, 3), LayoutEntry(app("c"))},
        {L::page(0, 4), std::nullopt},
        {L::page(2, 0), std::nullopt},
        {L::page(-1, 0), std::nullopt},
        {L::folder(0, 2, 1, 0), LayoutEntry(app("w3"))},
        {L::folder(0, 2, 1, 1), std::nullopt},
        {L::folder(0, 2, 2, 0), std::nullopt},
        {L::folder(0, 2, -1, 0), std::nullopt},
        // The page entry is an app, not a folder.
        {L::folder(0, 1, 0, 0), std::nullopt},
        {L::folder(5, 0, 0, 0), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LayoutEdits::entry(l, c.location), c.expected) << c.location.description();
}

// One move: the starting layout, the source and destination, and the layout expected afterwards.
struct MoveCase {
    std::string name;
    HomeScreenLayout before;
    EntryLocation from;
    EntryLocation to;
    HomeScreenLayout after;
};

// Destination indexes count after the source has left: moving b from slot 1 to slot 3 of [a, b, c,
// d] first leaves [a, c, d], then appends b. A page index past the last adds exactly one page, a
// slot past the end appends, negative indexes clamp to the front, and dock indexes clamp too.
// Afterwards an emptied folder is removed and empty pages anywhere in the list are pruned, but an
// empty folder in the dock stays. Folder interior pages follow the same rules.
TEST(LayoutEditsTest, MovesWithTheirIndexArithmetic) {
    const auto four = layout(dock{}, pages{{app("a"), app("b"), app("c"), app("d")}});
    // A move into F names it by slot 3, its slot before y is taken out, even though F stands at
    // slot 2 once y has left.
    const auto withFolder = layout(dock{}, pages{{app("x"), app("y"), app("z"), folder("F", {{app("f1")}})}});
    // Moving p0 to page 99 empties page 0, so the result still has five pages: that page is pruned
    // and one new page is added at the end.
    const auto fivePages = layout(dock{}, pages{{app("p0")}, {app("p1")}, {app("p2")}, {app("p3")}, {app("p4")}});
    // clang-format off
    const std::vector<MoveCase> cases = {
        {"same location does nothing", four, L::page(0, 1), L::page(0, 1), four},
        {"index counts after the source is out", four, L::page(0, 1), L::page(0, 3),
         layout(dock{}, pages{{app("a"), app("c"), app("d"), app("b")}})},
        {"move to the front", four, L::page(0, 3), L::page(0, 0),
         layout(dock{}, pages{{app("d"), app("a"), app("b"), app("c")}})},
        {"into a folder after the source on the same page", withFolder, L::page(0, 1), L::folder(0, 3, 0, 1),
         layout(dock{}, pages{{app("x"), app("z"), folder("F", {{app("f1"), app("y")}})}})},
        {"beyond the last page makes exactly one page", fivePages, L::page(0, 0), L::page(99, 0),
         layout(dock{}, pages{{app("p1")}, {app("p2")}, {app("p3")}, {app("p4")}, {app("p0")}})},
        {"beyond the page end appends", fivePages, L::page(0, 0), L::page(1, 99),
         layout(dock{}, pages{{app("p1"), app("p0")}, {app("p2")}, {app("p3")}, {app("p4")}})},
        {"to page 99 without emptying a page", layout(dock{}, pages{{app("a"), app("b")}}), L::page(0, 0),
         L::page(99, 0), layout(dock{}, pages{{app("b")}, {app("a")}})},
        {"negative page and index clamp to the front", layout(dock{}, pages{{app("a")}, {app("b"), app("c")}}),
         L::page(1, 1), L::page(-3, -5), layout(dock{}, pages{{app("c"), app("a")}, {app("b")}})},
        {"only app of a folder out removes the folder", layout(dock{}, pages{{app("a"), folder("F", {{app("f")}})}}),
         L::folder(0, 1, 0, 0), L::page(0, 0), layout(dock{}, pages{{app("f"), app("a")}})},
        {"only entry of a page away removes that page and other empty ones",
         layout(dock{}, pages{{app("a")}, {}, {app("b")}}), L::page(0, 0), L::page(2, 1),
         layout(dock{}, pages{{app("b"), app("a")}})},
        {"the dock is not pruned", layout(dock{folder("D", {{}})}, pages{{app("a"), app("b")}}), L::page(0, 0),
         L::page(0, 1), layout(dock{folder("D", {{}})}, pages{{app("b"), app("a")}})},
        {"app to the dock clamps", layout(dock{app("d")}, pages{{app("a"), app("b")}}), L::page(0, 0), L::dock(9),
         layout(dock{app("d"), app("a")}, pages{{app("b")}})},
        {"dock to a page", layout(dock{app("d")}, pages{{app("a")}}), L::dock(0), L::page(0, 1),
         layout(dock{}, pages{{app("a"), app("d")}})},
        {"widget between pages", layout(dock{}, pages{{widget("small", "w"), app("a")}, {app("b")}}), L::page(0, 0),
         L::page(1, 1), layout(dock{}, pages{{app("a")}, {app("b"), widget("small", "w")}})},
        {"unknown entry to a page", layout(dock{}, pages{{unknown(integer(7)), app("a")}}), L::page(0, 0),
         L::page(0, 1), layout(dock{}, pages{{app("a"), unknown(integer(7))}})},
        {"within a folder page", layout(dock{}, pages{{folder("F", {{app("1"), app("2"), app("3")}})}}),
         L::folder(0, 0, 0, 0), L::folder(0, 0, 0, 2),
         layout(dock{}, pages{{folder("F", {{app("2"), app("3"), app("1")}})}})},
        {"folder page beyond the last adds one interior page", layout(dock{}, pages{{folder("F", {{app("1")}}), app("a")}}),
         L::page(0, 1), L::folder(0, 0, 7, 0), layout(dock{}, pages{{folder("F", {{app("1")}, {app("a")}})}})},
        {"emptied interior page is pruned", layout(dock{}, pages{{folder("F", {{app("1")}, {app("2")}})}}),
         L::folder(0, 0, 1, 0), L::folder(0, 0, 0, 0), layout(dock{}, pages{{folder("F", {{app("2"), app("1")}})}})},
        {"into a folder with no interior pages", layout(dock{}, pages{{folder("F", {}), app("a")}}), L::page(0, 1),
         L::folder(0, 0, -1, 0), layout(dock{}, pages{{folder("F", {{app("a")}})}})},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each case edits its own copy, so the shared starting layouts stay intact for later
        // cases.
        HomeScreenLayout l = c.before;
        EXPECT_NO_THROW(LayoutEdits::move(l, c.from, c.to)) << c.name;
        EXPECT_EQ(l, c.after) << c.name;
    }
}

// A refused edit: the starting layout, the edit to try, and the exact error it must throw.
struct RefusalCase {
    std::string name;
    HomeScreenLayout before;
    std::function<void(HomeScreenLayout&)> edit;
    EditError error;
};

// A case passes only when the edit throws an EditError equal to the expected one. Whether or not
// it threw, the layout must still equal its starting state, so a refusal may leave no partial
// change behind.
void expectRefusals(const std::vector<RefusalCase>& cases) {
    for (const auto& c : cases) {
        HomeScreenLayout l = c.before;
        try {
            c.edit(l);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EditError& error) {
            EXPECT_EQ(error, c.error) << c.name << ": " << error.what();
        }
        EXPECT_EQ(l, c.before) << c.name << ": the layout changed";
    }
}

// An edit gives its own copy only to the pages it changes: the others stay shared with the
// layout it started from, while pruning still reaches every page that needs it.
TEST(LayoutEditsTest, EditsShareThePagesTheyLeaveAlone) {
    const auto before = layout(dock{}, pages{{app("a"), app("b")},
                                             {app("c")},
                                             {app("d"), folder("E", {{}, {}})},
                                             {app("e"), folder("F", {{app("f")}})},
                                             {app("g")}});
    HomeScreenLayout moved = before;
    LayoutEdits::move(moved, L::page(0, 0), L::page(1, 0));
    EXPECT_EQ(
        moved,
        layout(dock{},
               pages{{app("b")}, {app("a"), app("c")}, {app("d")}, {app("e"), folder("F", {{app("f")}})}, {app("g")}}));
    // Pages 0 and 1 were edited, and page 2 was rewritten by pruning folder E, whose interior
    // pages are all empty. Only pages 3 and 4 therefore still share storage with before.
    for (std::size_t p = 0; p < 5; ++p) EXPECT_EQ(moved.pages.sharesPage(p, before.pages), p >= 3) << p;

    HomeScreenLayout renamed = moved;
    LayoutEdits::renameFolder(renamed, L::page(3, 1), "G");
    // Renaming gives a copy only to page 3, the page that holds the folder.
    for (std::size_t p = 0; p < 5; ++p) EXPECT_EQ(renamed.pages.sharesPage(p, moved.pages), p != 3) << p;
    // std::as_const selects the const operator[] for this read of moved, and moved still shows the
    // old name F.
    EXPECT_EQ(std::as_const(moved.pages)[3].entries[1].folder()->displayName, "F");
}

// Only apps may enter the dock or a folder, so a folder dropped onto itself gets the same
// folderAppsOnly refusal as a widget. A folder destination on a missing page or past the page end
// reports invalidLocation for that page location, while one on a non-folder reports notAFolder.
TEST(LayoutEditsTest, RefusedMovesLeaveTheLayoutUnchanged) {
    const auto l = sample();
    auto move = [](EntryLocation from, EntryLocation to) {
        return [=](HomeScreenLayout& layout) { LayoutEdits::move(layout, from, to); };
    };
    expectRefusals({
        {"missing source", l, move(L::page(7, 0), L::page(0, 0)), EditError::invalidLocation("pages[7][0]")},
        {"missing folder source", l, move(L::folder(0, 2, 0, 5), L::page(0, 0)),
         EditError::invalidLocation("pages[0][2].page[0][5]")},
        {"folder to the dock", l, move(L::page(0, 2), L::dock(0)), EditError::dockAppsOnly()},
        {"widget to the dock", l, move(L::page(1, 0), L::dock(1)), EditError::dockAppsOnly()},
        {"widget into a folder", l, move(L::page(1, 0), L::folder(0, 2, 0, 0)), EditError::folderAppsOnly()},
        {"folder into itself", l, move(L::page(0, 2), L::folder(0, 2, 0, 0)), EditError::folderAppsOnly()},
        // A folder destination must name a folder standing on a page.
        {"folder destination on an app", l, move(L::page(1, 1), L::folder(0, 1, 0, 0)),
         EditError::notAFolder("pages[0][1]")},
        {"folder destination past the page end", l, move(L::dock(0), L::folder(0, 9, 0, 0)),
         EditError::invalidLocation("pages[0][9]")},
        {"folder destination on a missing page", l, move(L::dock(0), L::folder(4, 0, 0, 0)),
         EditError::invalidLocation("pages[4][0]")},
        // The folder shifts left once the source is out: the adjusted place is what is checked,
        // but the unchanged layout is what the message speaks of (pages[0][2] is the folder Work).
        {"folder destination named as given", l, move(L::page(0, 0), L::folder(0, 3, 0, 0)),
         EditError::notAFolder("pages[0][3]")},
    });
}

// Work stands at slot 2 in the request and at slot 1 once a is out. Slot 5 of interior page 1
// clamps to the end, after w3.
TEST(LayoutEditsTest, FolderDestinationIsAdjustedForASourceBeforeIt) {
    auto l = sample();
    LayoutEdits::move(l, L::page(0, 0), L::folder(0, 2, 1, 5));
    EXPECT_EQ(l, layout(dock{app("d1"), app("d2")},
                        pages{{app("b"), folder("Work", {{app("w1"), app("w2")}, {app("w3"), app("a")}}), app("c")},
                              {widget("small", "wid"), app("e")}}));
}

// The new folder replaces the target app at the target's place and holds the target first and the
// source second on one interior page. The target is named by its slot before the source leaves:
// with source a out, target c shifts to slot 1 and the folder lands there. Emptied pages and
// folders are pruned as in a move, which in the last case shifts the target from slot 1 to slot 0.
TEST(LayoutEditsTest, MakeFolder) {
    struct Case {
        std::string name;
        HomeScreenLayout before;
        EntryLocation source;
        EntryLocation target;
        HomeScreenLayout after;
    };
    const std::vector<Case> cases = {
        {"source before target on one page", layout(dock{}, pages{{app("a"), app("b"), app("c")}}), L::page(0, 0),
         L::page(0, 2), layout(dock{}, pages{{app("b"), folder("Fun", {{app("c"), app("a")}})}})},
        {"source after target", layout(dock{}, pages{{app("a"), app("b"), app("c")}}), L::page(0, 2), L::page(0, 0),
         layout(dock{}, pages{{folder("Fun", {{app("a"), app("c")}}), app("b")}})},
        {"source from the dock", layout(dock{app("d")}, pages{{app("a")}}), L::dock(0), L::page(0, 0),
         layout(dock{}, pages{{folder("Fun", {{app("a"), app("d")}})}})},
        {"source from another page that empties", layout(dock{}, pages{{app("a")}, {app("b")}}), L::page(1, 0),
         L::page(0, 0), layout(dock{}, pages{{folder("Fun", {{app("a"), app("b")}})}})},
        {"source from a folder that empties", layout(dock{}, pages{{folder("F", {{app("f")}}), app("a")}}),
         L::folder(0, 0, 0, 0), L::page(0, 1), layout(dock{}, pages{{folder("Fun", {{app("a"), app("f")}})}})},
    };
    for (const auto& c : cases) {
        HomeScreenLayout l = c.before;
        EXPECT_NO_THROW(LayoutEdits::makeFolder(l, "Fun", c.source, c.target)) << c.name;
        EXPECT_EQ(l, c.after) << c.name;
    }
    // A name of spaces is kept as it is.
    auto l = layout(dock{}, pages{{app("a"), app("b")}});
    LayoutEdits::makeFolder(l, "  ", L::page(0, 1), L::page(0, 0));
    EXPECT_EQ(l, layout(dock{}, pages{{folder("  ", {{app("a"), app("b")}})}}));
}

// Checks run in a fixed order and the first one that fails decides the error. The order is: empty
// name, control characters in the name (reported at the target), same source and target, target in
// the dock, target inside a folder, target not an app, and only then source not an app. A missing
// target or source is reported as notAnApp, not invalidLocation.
TEST(LayoutEditsTest, MakeFolderChecksInOrder) {
    const auto l = sample();
    auto make = [](std::string name, EntryLocation source, EntryLocation target) {
        return [=](HomeScreenLayout& layout) { LayoutEdits::makeFolder(layout, name, source, target); };
    };
    // clang-format off
    expectRefusals({
        {"empty name before invalid places", l, make("", L::page(9, 9), L::page(9, 9)), EditError::emptyFolderName()},
        {"a nul in the name", l, make(std::string("A\0B", 3), L::page(0, 1), L::page(0, 0)),
         EditError::controlInFolderName("pages[0][0]", "U+0000")},
        {"same source and target", l, make("N", L::page(0, 0), L::page(0, 0)), EditError::invalidLocation("pages[0][0]")},
        {"target in the dock", l, make("N", L::page(0, 0), L::dock(0)), EditError::dockAppsOnly()},
        {"target inside a folder", l, make("N", L::page(0, 0), L::folder(0, 2, 0, 0)), EditError::folderAppsOnly()},
        {"target is a folder", l, make("N", L::page(0, 0), L::page(0, 2)), EditError::notAnApp("pages[0][2]")},
        {"target is missing", l, make("N", L::page(0, 0), L::page(3, 0)), EditError::notAnApp("pages[3][0]")},
        {"target checked before source", l, make("N", L::page(1, 0), L::page(1, 0 + 7)), EditError::notAnApp("pages[1][7]")},
        {"source is a widget", l, make("N", L::page(1, 0), L::page(0, 0)), EditError::notAnApp("pages[1][0]")},
        {"source is missing", l, make("N", L::dock(5), L::page(0, 0)), EditError::notAnApp("dock[5]")},
    });
    // clang-format on
}

// Renaming changes only the display name. The location must be a folder standing directly on a
// page, so a slot in the dock, inside a folder, missing, or holding an app gives notAFolder with
// that location.
TEST(LayoutEditsTest, RenameFolder) {
    auto l = layout(dock{}, pages{{app("a"), folder("Old", {{app("x")}, {}}, {{"k", integer(1)}})}});
    LayoutEdits::renameFolder(l, L::page(0, 1), "New");
    // Interior pages (even an empty one) and extra keys stay; nothing is pruned.
    EXPECT_EQ(l, layout(dock{}, pages{{app("a"), folder("New", {{app("x")}, {}}, {{"k", integer(1)}})}}));

    const auto s = sample();
    auto rename = [](EntryLocation at, std::string name) {
        return [=](HomeScreenLayout& layout) { LayoutEdits::renameFolder(layout, at, name); };
    };
    // Each forbidden character is reported by its code point in U+ form: C0 controls such as ESC
    // and line feed, DEL, and the two-byte UTF-8 C1 control U+0085.
    expectRefusals({
        {"empty name", s, rename(L::page(0, 2), ""), EditError::emptyFolderName()},
        // What no typed name holds and a property list's XML cannot carry; format characters
        // (the joiner inside an emoji) stay allowed.
        {"escape", s, rename(L::page(0, 2), "A\x1B[31m"), EditError::controlInFolderName("pages[0][2]", "U+001B")},
        {"line feed", s, rename(L::page(0, 2), "A\nB"), EditError::controlInFolderName("pages[0][2]", "U+000A")},
        {"delete", s, rename(L::page(0, 2), "A\x7F"), EditError::controlInFolderName("pages[0][2]", "U+007F")},
        {"C1 control", s, rename(L::page(0, 2), "A\xC2\x85"), EditError::controlInFolderName("pages[0][2]", "U+0085")},
        {"not a folder", s, rename(L::page(0, 0), "N"), EditError::notAFolder("pages[0][0]")},
        {"missing", s, rename(L::page(8, 0), "N"), EditError::notAFolder("pages[8][0]")},
        {"inside a folder", s, rename(L::folder(0, 2, 0, 0), "N"), EditError::notAFolder("pages[0][2].page[0][0]")},
        {"dock", s, rename(L::dock(0), "N"), EditError::notAFolder("dock[0]")},
    });
}

// A removed widget leaves like any entry, and the page it empties is pruned. A widget in the dock
// can be removed too. A location that holds an app or nothing gives notAWidget.
TEST(LayoutEditsTest, RemoveWidget) {
    auto l = layout(dock{widget("small", "dw"), app("d")}, pages{{widget("medium", "w")}, {app("a")}});
    LayoutEdits::removeWidget(l, L::page(0, 0));
    EXPECT_EQ(l, layout(dock{widget("small", "dw"), app("d")}, pages{{app("a")}}));
    LayoutEdits::removeWidget(l, L::dock(0));
    EXPECT_EQ(l, layout(dock{app("d")}, pages{{app("a")}}));

    const auto s = sample();
    auto remove = [](EntryLocation at) {
        return [=](HomeScreenLayout& layout) { LayoutEdits::removeWidget(layout, at); };
    };
    expectRefusals({
        {"an app", s, remove(L::page(0, 0)), EditError::notAWidget("pages[0][0]")},
        {"missing", s, remove(L::page(2, 5)), EditError::notAWidget("pages[2][5]")},
    });
}

// Resizing rewrites only the gridSize key and keeps the rest of the raw dictionary. The size is
// checked first and case-sensitively, so an unknown size is reported even when the location is
// missing. Only widgets on a page are resized: one in the dock is refused as notAWidget.
TEST(LayoutEditsTest, ResizeWidget) {
    auto l = sample();
    LayoutEdits::resizeWidget(l, L::page(1, 0), "large");
    Widget expected = widget("small", "wid");
    expected.raw["gridSize"] = str("large");
    EXPECT_EQ(LayoutEdits::entry(l, L::page(1, 0)), LayoutEntry(expected));

    const auto withDockWidget = layout(dock{widget("small", "dw")}, pages{{widget("small", "w")}});
    auto resize = [](EntryLocation at, std::string size) {
        return [=](HomeScreenLayout& layout) { LayoutEdits::resizeWidget(layout, at, size); };
    };
    expectRefusals({
        {"capital L", withDockWidget, resize(L::page(0, 0), "Large"), EditError::unknownGridSize("Large")},
        {"size checked first", withDockWidget, resize(L::page(5, 5), "huge"), EditError::unknownGridSize("huge")},
        {"empty size", withDockWidget, resize(L::page(0, 0), ""), EditError::unknownGridSize("")},
        {"widget in the dock", withDockWidget, resize(L::dock(0), "large"), EditError::notAWidget("dock[0]")},
        {"an app", sample(), resize(L::page(0, 0), "medium"), EditError::notAWidget("pages[0][0]")},
    });
}

// Each of the four accepted sizes is stored as given as the new gridSize.
TEST(LayoutEditsTest, ResizeToEveryKnownSize) {
    for (const std::string size : {"small", "medium", "large", "extraLarge"}) {
        auto l = layout(dock{}, pages{{widget("medium", "w")}});
        LayoutEdits::resizeWidget(l, L::page(0, 0), size);
        EXPECT_EQ(l.pages[0].entries[0].widget()->gridSize(), size);
    }
}

} // namespace
} // namespace tessellon
