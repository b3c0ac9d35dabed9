/*
 * Checks the arithmetic that turns a pointer over a tile into an insertion index, and the packing
 * that gives each home-screen entry a column, row, width and height. The DropTargeting steps chain
 * together: a zone from the horizontal fraction, then a visual index from the hovered tile and
 * that zone, then a final index once the dragged entry leaves its own array. The GridPlacement
 * cases fix widget footprints, first-fit hole filling, odd column counts and saturating row
 * counts. They also fix the spoken position wording, which is built on the same placement.
 */
#include "tessellon/operations/drop_targeting.h"
#include "tessellon/operations/grid_placement.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tessellon {
namespace {

using namespace build;
using Zone = DropTargeting::Zone;

// A mergeable target splits into before below 0.3, center from 0.3 through 0.7, and after above
// 0.7. A target that cannot merge has no center: everything up to and including 0.7 is before.
// Fractions outside 0..1 land on the nearer side.
TEST(DropTargetingTest, Zones) {
    struct Case {
        double fraction;
        bool mergeable;
        Zone zone;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0.0, true, Zone::before},   {0.29, true, Zone::before}, {0.3, true, Zone::center},
        {0.5, true, Zone::center},   {0.7, true, Zone::center},  {0.71, true, Zone::after},
        {1.0, true, Zone::after},    {0.3, false, Zone::before}, {0.5, false, Zone::before},
        {0.7, false, Zone::before},  {0.7001, false, Zone::after}, {-4.0, false, Zone::before},
        {12.0, false, Zone::after},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(DropTargeting::zone(c.fraction, c.mergeable), c.zone) << c.fraction;
}

// visualIndex adds one only for after, and saturates at the int64 maximum. finalIndex subtracts
// one only when the drop stays in the same array and the source sits strictly before the visual
// index, because removing the source shifts the later slots left. A source at or after the drop
// point leaves the index as it is.
TEST(DropTargetingTest, VisualAndFinalIndexes) {
    EXPECT_EQ(DropTargeting::visualIndex(2, Zone::before), 2);
    EXPECT_EQ(DropTargeting::visualIndex(2, Zone::center), 2);
    EXPECT_EQ(DropTargeting::visualIndex(2, Zone::after), 3);
    const auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(DropTargeting::visualIndex(max, Zone::after), max);

    struct Case {
        std::int64_t visual;
        bool sameArray;
        std::int64_t source;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {4, true, 1, 3},  // entry 1 dropped right of entry 3
        {4, false, 1, 4}, // another container never subtracts
        {2, true, 2, 2},  // just before itself
        {2, true, 5, 2},  // source after the drop point
        {0, true, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DropTargeting::finalIndex(c.visual, c.sameArray, c.source), c.expected)
            << c.visual << " " << c.sameArray << " " << c.source;
    }
    // Tile 3 hovered on its right-hand side while dragging entry 1 of the same page.
    EXPECT_EQ(DropTargeting::finalIndex(DropTargeting::visualIndex(3, DropTargeting::zone(0.9, true)), true, 1), 3);
}

// Only columns and rows vary between callers. The folderColumns value of 3 is what puts the fourth
// folder app on row 2, column 1 in the spoken-position test.
DeviceMetrics metricsWithColumns(std::int64_t columns, std::int64_t rows = 6) {
    DeviceMetrics m;
    m.columns = columns;
    m.rows = rows;
    m.dockCapacity = 4;
    m.maxPages = 15;
    m.folderColumns = 3;
    m.folderRows = 3;
    m.folderMaxPages = 15;
    return m;
}

// Makes count one-cell apps named app0, app1 and so on, in order.
std::vector<LayoutEntry> apps(int count) {
    std::vector<LayoutEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back(app("app" + std::to_string(i)));
    return entries;
}

// Each PlacedEntry reads {entry index, column, row, width, height}, and the number after it is the
// expected row count. A small widget takes 2×2, large 4×4 and extraLarge 4×8, while medium is two
// rows across all three columns of a 3-column grid. A missing, unknown or non-text gridSize means
// small. Widths shrink to the column count, and zero or negative counts act as one column.
// Placement is first fit: the small widget cannot fit at column 3 of row 0, so it drops to row 1,
// and app d then fills that cell.
TEST(GridPlacementTest, Placements) {
    struct Case {
        std::string name;
        std::vector<LayoutEntry> entries;
        std::int64_t columns;
        std::vector<PlacedEntry> placed;
        std::int64_t rows;
    };
    Widget numberSize = widget("", "n");
    numberSize.raw["gridSize"] = integer(4);
    // clang-format off
    const std::vector<Case> cases = {
        {"empty page", {}, 4, {}, 0},
        {"app then large widget", {app("a"), widget("large", "w")}, 4, {{0, 0, 0, 1, 1}, {1, 0, 1, 4, 4}}, 5},
        {"a later app fills the hole",
         {app("a"), app("b"), app("c"), widget("small", "w"), app("d")},
         4,
         {{0, 0, 0, 1, 1}, {1, 1, 0, 1, 1}, {2, 2, 0, 1, 1}, {3, 0, 1, 2, 2}, {4, 3, 0, 1, 1}},
         3},
        {"small widgets side by side", {widget("small", "w1"), widget("small", "w2"), app("a")}, 4,
         {{0, 0, 0, 2, 2}, {1, 2, 0, 2, 2}, {2, 0, 2, 1, 1}}, 3},
        {"no gridSize is small", {widget("", "w")}, 4, {{0, 0, 0, 2, 2}}, 2},
        {"unknown size is small", {widget("huge", "w")}, 4, {{0, 0, 0, 2, 2}}, 2},
        {"non-text size is small", {numberSize}, 4, {{0, 0, 0, 2, 2}}, 2},
        {"extraLarge is eight rows", {widget("extraLarge", "w")}, 4, {{0, 0, 0, 4, 8}}, 8},
        {"medium on 3 columns", {widget("medium", "w"), app("a")}, 3, {{0, 0, 0, 3, 2}, {1, 0, 2, 1, 1}}, 3},
        {"zero columns stack in column 0", apps(3), 0, {{0, 0, 0, 1, 1}, {1, 0, 1, 1, 1}, {2, 0, 2, 1, 1}}, 3},
        {"zero columns with a widget", {widget("large", "w"), app("a")}, 0, {{0, 0, 0, 1, 4}, {1, 0, 4, 1, 1}}, 5},
        {"negative columns", {app("a"), widget("small", "w")}, -3, {{0, 0, 0, 1, 1}, {1, 0, 1, 1, 2}}, 3},
        {"folders and unknown entries take one cell", {folder("F"), unknown(integer(1))}, 4,
         {{0, 0, 0, 1, 1}, {1, 1, 0, 1, 1}}, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto placed = GridPlacement::place(c.entries, metricsWithColumns(c.columns));
        EXPECT_EQ(placed, c.placed) << c.name;
        EXPECT_EQ(GridPlacement::rowCount(placed), c.rows) << c.name;
    }
}

// The device row count does not limit placement. 24 apps on 4 columns put app i at column i % 4,
// row i / 4, filling rows 0 to 5 whether the metrics give 0, 2, 6 or 100 rows.
TEST(GridPlacementTest, TwentyFourAppsFillSixRowsWhateverTheDeviceRows) {
    for (std::int64_t deviceRows : {0, 2, 6, 100}) {
        const auto placed = GridPlacement::place(apps(24), metricsWithColumns(4, deviceRows));
        ASSERT_EQ(placed.size(), 24u);
        for (std::int64_t i = 0; i < 24; ++i) {
            EXPECT_EQ(placed[static_cast<std::size_t>(i)], (PlacedEntry{i, i % 4, i / 4, 1, 1}));
        }
        EXPECT_EQ(GridPlacement::rowCount(placed), 6);
    }
}

// Widths are not stretched to a huge column count. The large widget stays 4×4 beside app a, app b
// follows at column 5, and all three share row 0.
TEST(GridPlacementTest, HugeColumnCountDoesNotOverflow) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    const auto placed = GridPlacement::place({app("a"), widget("large", "w"), app("b")}, metricsWithColumns(max));
    const std::vector<PlacedEntry> expected = {{0, 0, 0, 1, 1}, {1, 1, 0, 4, 4}, {2, 5, 0, 1, 1}};
    EXPECT_EQ(placed, expected);
    EXPECT_EQ(GridPlacement::rowCount(placed), 4);
}

// rowCount is the largest row plus height. Row max plus 5 saturates at the maximum, and a
// zero-width entry at row 3 with height 2 still yields 5.
TEST(GridPlacementTest, RowCountSaturates) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(GridPlacement::rowCount({{0, 0, max, 1, 5}}), max);
    EXPECT_EQ(GridPlacement::rowCount({{0, 0, 3, 0, 2}, {1, 0, 0, 0, 1}}), 5);
}

// Positions are one-based and follow the placement: the 2×2 widget pushes a to column 3 and c to
// row 2, column 3. Inside a folder, the page number is the folder's own interior page, laid out on
// its 3-column grid. A location with no entry, or a folder location that lands on a non-folder,
// gives an empty string.
TEST(GridPlacementTest, SpokenPositionsCountFromOneInWords) {
    const auto l = layout(dock{app("d0"), app("d1")},
                          pages{{widget("small", "w"), app("a"), app("b"), app("c"),
                                 folder("Work", {{app("f0"), app("f1"), app("f2"), app("f3")}, {app("f4")}})}});
    const auto m = metricsWithColumns(4);
    const std::pair<EntryLocation, std::string> cases[] = {
        {EntryLocation::page(0, 0), "Page 1, row 1, column 1"},
        {EntryLocation::page(0, 1), "Page 1, row 1, column 3"}, // beside the widget
        {EntryLocation::page(0, 3), "Page 1, row 2, column 3"}, // under it the next free cell
        {EntryLocation::dock(1), "Dock, position 2"},
        {EntryLocation::folder(0, 4, 0, 3), "Page 1, row 2, column 1, in folder Work"},
        {EntryLocation::folder(0, 4, 1, 0), "Page 2, row 1, column 1, in folder Work"},
        {EntryLocation::page(0, 9), ""},
        {EntryLocation::folder(0, 1, 0, 0), ""}, // no folder there
    };
    for (const auto& [at, words] : cases) EXPECT_EQ(GridPlacement::spokenPosition(l, m, at), words) << at.description();
}

} // namespace
} // namespace tessellon
