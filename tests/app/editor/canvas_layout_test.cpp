#include "app/editor/canvas_layout.h"

#include "tests/support/layout_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;
using namespace tessellon::build;
using tessellon::DeviceMetrics;
using tessellon::LayoutEntry;

namespace {

DeviceMetrics fourColumns() {
    DeviceMetrics m;
    m.columns = 4;
    m.rows = 6;
    m.dockCapacity = 4;
    m.maxPages = 15;
    m.folderColumns = 3;
    m.folderRows = 3;
    m.folderMaxPages = 15;
    return m;
}

std::vector<LayoutEntry> apps(int n) {
    std::vector<LayoutEntry> out;
    for (int i = 0; i < n; ++i) out.push_back(app("com.example.app" + std::to_string(i)));
    return out;
}

PageCanvasInput plain(std::vector<LayoutEntry> entries) {
    PageCanvasInput in;
    in.entries = std::move(entries);
    in.metrics = fourColumns();
    in.offered = QSizeF(800, 600);
    return in;
}

PageCanvasInput device(std::vector<LayoutEntry> entries, DeviceCanvasGeometry g, QSizeF offered) {
    PageCanvasInput in;
    in.entries = std::move(entries);
    in.metrics = fourColumns();
    in.geometry = g;
    in.offered = offered;
    return in;
}

void expectRect(const QRectF& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x(), x, 1e-6);
    EXPECT_NEAR(r.y(), y, 1e-6);
    EXPECT_NEAR(r.width(), w, 1e-6);
    EXPECT_NEAR(r.height(), h, 1e-6);
}

constexpr double s = 54.0 / 68.0;  // canvas points per device point at a 54-point icon

}  // namespace

TEST(PageCanvasPlain, TwentyFourAppsOnFourColumns) {
    auto c = layoutPageCanvas(plain(apps(24)));
    EXPECT_FALSE(c.deviceMode);
    EXPECT_DOUBLE_EQ(c.pitchX, 86);
    EXPECT_DOUBLE_EQ(c.pitchY, 90);
    EXPECT_EQ(c.rowsUsed, 6);
    EXPECT_DOUBLE_EQ(c.content.width(), 334);
    EXPECT_DOUBLE_EQ(c.content.height(), 526);
    EXPECT_DOUBLE_EQ(c.zoom, 1);
    EXPECT_DOUBLE_EQ(c.fit, 1);
    EXPECT_DOUBLE_EQ(c.paddingY, 8);
    EXPECT_DOUBLE_EQ(c.occupiedSize().height(), 526 + 16);
    ASSERT_EQ(c.tileRects.size(), 24u);
    expectRect(c.tileRects[5], 86, 90, 76, 76);     // second row, second column
    expectRect(c.tileRects[23], 258, 450, 76, 76);  // last cell
    // Centred in the offered width, 8 below the top.
    expectRect(c.tileViewRect(0), (800 - 334) / 2.0, 8, 76, 76);
    EXPECT_FALSE(c.excludedRects().has_value());
    EXPECT_FALSE(c.dock.has_value());
}

TEST(PageCanvasPlain, EmptyPageMeasuresOneRowOfAllColumns) {
    auto c = layoutPageCanvas(plain({}));
    EXPECT_EQ(c.rowsUsed, 0);
    EXPECT_DOUBLE_EQ(c.content.width(), 334);
    EXPECT_DOUBLE_EQ(c.content.height(), 76);
    EXPECT_TRUE(c.tileRects.empty());
}

// Short of room the page shrinks whole instead of hiding rows, at the zoom of a whole page
// whatever the page holds; with room, it stays at zoom 1.
TEST(PageCanvasPlain, TooLittleHeightShrinksThePageWhole) {
    struct Case {
        int apps;
        double offeredHeight;
        double zoom;
    };
    const double page = 76 + 5 * 90;  // six rows
    for (const Case& k : {Case{24, 600, 1}, Case{24, 542, 1}, Case{24, 300, (300 - 16) / page},
                          Case{2, 300, (300 - 16) / page}, Case{24, 0, 1}, Case{24, 16, 1}}) {
        SCOPED_TRACE(std::to_string(k.apps) + " apps in " + std::to_string(k.offeredHeight));
        auto in = plain(apps(k.apps));
        in.offered.setHeight(k.offeredHeight);
        const auto c = layoutPageCanvas(in);
        EXPECT_DOUBLE_EQ(c.fullPageHeight, page + 16);
        EXPECT_DOUBLE_EQ(c.zoom, k.zoom);
        if (k.zoom < 1) {
            EXPECT_LE(c.occupiedSize().height(), k.offeredHeight + 1e-9);
        }
    }
}

// The page and the dock strip under it share a height: short of it, both shrink by one zoom,
// the largest at which the page and the strip, rounded up to whole points, still fit; the page
// laid out with that zoom as its limit takes it.
TEST(PageCanvasPlain, APageAndTheDockStripShrinkByOneZoom) {
    auto in = plain(apps(24));
    const double page = layoutPageCanvas(in).fullPageHeight;  // 542, 8 of padding above and below
    const double strip = layoutPlainDock(3).size.height();    // 96
    EXPECT_DOUBLE_EQ(sharedPlainZoom(page + strip, page, 8, strip), 1);
    EXPECT_DOUBLE_EQ(sharedPlainZoom(900, page, 8, strip), 1);
    EXPECT_DOUBLE_EQ(sharedPlainZoom(0, page, 8, strip), 1);  // no room at all: as the page alone
    EXPECT_DOUBLE_EQ(sharedPlainZoom(400, page, 8, strip), (400 - 16 - 1) / (page - 16 + strip));
    for (int shared = 60; shared < int(page + strip); ++shared) {
        SCOPED_TRACE(shared);
        const double zoom = sharedPlainZoom(shared, page, 8, strip);
        ASSERT_LT(zoom, 1);
        in.offered = QSizeF(1000, shared - std::ceil(strip * zoom));
        in.zoomLimit = zoom;
        const auto c = layoutPageCanvas(in);
        EXPECT_DOUBLE_EQ(c.zoom, zoom);
        EXPECT_LE(c.occupiedSize().height(), in.offered.height() + 1e-9);
    }
}

TEST(PageCanvasPlain, LargeWidgetTakesFourByFourCells) {
    auto c = layoutPageCanvas(plain({widget("large", "w1"), app("com.a")}));
    ASSERT_EQ(c.tileRects.size(), 2u);
    expectRect(c.tileRects[0], 0, 0, 3 * 86 + 76, 3 * 90 + 76);
    // The app goes below the widget block.
    expectRect(c.tileRects[1], 0, 4 * 90, 76, 76);
    EXPECT_EQ(c.rowsUsed, 5);
}

TEST(PageCanvasPlain, MediumWidgetSpansTheRowAndSmallFillsItsHole) {
    auto in = plain({widget("small", "s"), app("com.a"), app("com.b"), app("com.c")});
    auto c = layoutPageCanvas(in);
    expectRect(c.tileRects[0], 0, 0, 86 + 76, 90 + 76);
    expectRect(c.tileRects[1], 2 * 86, 0, 76, 76);
    expectRect(c.tileRects[2], 3 * 86, 0, 76, 76);
    expectRect(c.tileRects[3], 2 * 86, 90, 76, 76);
}

TEST(PageCanvasDevice, PortraitIPadPitchOriginAndZoom) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    auto c = layoutPageCanvas(device(apps(7), g, QSizeF(744, 1133)));
    EXPECT_TRUE(c.deviceMode);
    EXPECT_EQ(c.columns, 5);
    EXPECT_NEAR(c.scale, 0.7941176470588, 1e-9);
    EXPECT_NEAR(c.pitchX, 110 * s, 1e-9);
    EXPECT_NEAR(c.pitchY, 139.5 * s, 1e-9);
    EXPECT_NEAR(c.originX, 118 * s - 11, 1e-9);
    EXPECT_NEAR(c.originY, 122 * s, 1e-9);
    EXPECT_NEAR(c.canvas.width(), 744 * s, 1e-9);
    EXPECT_NEAR(c.canvas.height(), 1133 * s, 1e-9);
    EXPECT_DOUBLE_EQ(c.fit, 1);
    EXPECT_DOUBLE_EQ(c.paddingY, 0);
    // Offered exactly the screen: the zoom undoes the scale, nothing is left over.
    EXPECT_NEAR(c.zoom, 68.0 / 54.0, 1e-9);
    EXPECT_NEAR(c.marginX, 0, 1e-9);
    // The icon of the first cell lands on the measured icon position (118, 122) in screen
    // points: the tile starts 11 canvas points (×zoom) left of it.
    auto first = c.tileViewRect(0);
    EXPECT_NEAR(first.x() + 11 * c.zoom, 118, 1e-9);
    EXPECT_NEAR(first.y(), 122, 1e-9);
    // Entry 6 is column 1 of row 1: one pitch to the right and down, in screen points.
    auto sixth = c.tileViewRect(6);
    EXPECT_NEAR(sixth.x() + 11 * c.zoom, 118 + 110, 1e-9);
    EXPECT_NEAR(sixth.y(), 122 + 139.5, 1e-9);
}

TEST(PageCanvasDevice, WideAreaCentresTheCanvasAndHeightLimitsTheZoom) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    auto c = layoutPageCanvas(device(apps(1), g, QSizeF(1000, 566.5)));
    // Height ratio 0.5 is the smaller one.
    EXPECT_NEAR(c.zoom * c.scale, 0.5, 1e-12);
    EXPECT_NEAR(c.marginX, (1000 - 372) / 2.0, 1e-9);
    EXPECT_NEAR(c.tileViewRect(0).y(), 61, 1e-9);
}

TEST(PageCanvasDevice, LandscapePreviewUsesItsOwnGrid) {
    const auto g = DeviceCanvasGeometry::landscapePreview();
    auto c = layoutPageCanvas(device(apps(7), g, QSizeF(1133, 744)));
    EXPECT_EQ(c.columns, 6);
    EXPECT_NEAR(c.zoom, 68.0 / 54.0, 1e-9);
    auto seventh = c.tileViewRect(6);  // column 0, row 1
    EXPECT_NEAR(seventh.x() + 11 * c.zoom, 182.5, 1e-9);
    EXPECT_NEAR(seventh.y(), 68 + 104, 1e-9);
    auto sixth = c.tileViewRect(5);  // column 5, row 0
    EXPECT_NEAR(sixth.x() + 11 * c.zoom, 182.5 + 5 * 140, 1e-9);
}

TEST(PageCanvasDevice, OverflowingRowsShrinkTheLayerAndCentreIt) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    // Two large widgets on five columns stack (4 rows each); the app fills column 4 of row 0.
    auto c = layoutPageCanvas(device({widget("large", "a"), widget("large", "b"), app("com.x")}, g, QSizeF(744, 1133)));
    EXPECT_EQ(c.rowsUsed, 8);
    const double pitchY = 139.5 * s;
    const double expectedFit = (76 + 5 * pitchY) / (76 + 7 * pitchY);
    EXPECT_NEAR(c.fit, expectedFit, 1e-12);
    EXPECT_LT(c.fit, 1);
    // The shrunk layer is as tall as the device's six rows.
    EXPECT_NEAR(c.content.height() * c.fit, 76 + 5 * pitchY, 1e-9);
    // Centred in the unshrunk width, top kept.
    EXPECT_NEAR(c.layerOffset().x(), c.originX + c.content.width() * (1 - c.fit) / 2, 1e-12);
    EXPECT_NEAR(c.layerOffset().y(), c.originY, 1e-12);
    // Tile blocks shrink by the same factor.
    auto block = c.tileViewRect(1);
    EXPECT_NEAR(block.height(), (3 * pitchY + 76) * c.fit * c.zoom, 1e-9);
    EXPECT_NEAR(block.y(), (4 * pitchY * c.fit + c.originY) * c.zoom, 1e-9);
}

TEST(PageCanvasDevice, RowsWithinTheDeviceKeepFitOne) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    auto c = layoutPageCanvas(device(apps(30), g, QSizeF(744, 1133)));  // exactly 6 rows
    EXPECT_EQ(c.rowsUsed, 6);
    EXPECT_DOUBLE_EQ(c.fit, 1);
}

TEST(PageCanvasDevice, DegenerateOfferedSizesGiveZoomZero) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (QSizeF offered : {QSizeF(0, 0), QSizeF(-10, 500), QSizeF(500, -1), QSizeF(nan, 400), QSizeF(0, 900)}) {
        auto c = layoutPageCanvas(device(apps(3), g, offered));
        EXPECT_EQ(c.zoom, 0) << offered.width() << " x " << offered.height();
        EXPECT_EQ(c.tileViewRect(0).width(), 0);
    }
}

TEST(PageCanvasDevice, ExcludedRectsAreTheTilesThenTheDock) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    auto c = layoutPageCanvas([&] {
        auto in = device({app("com.a"), widget("medium", "w"), app("com.b")}, g, QSizeF(900, 1133));
        in.dockEntryCount = 4;
        return in;
    }());
    auto excluded = c.excludedRects();
    ASSERT_TRUE(excluded.has_value());
    ASSERT_EQ(excluded->size(), 4u);
    const double z = c.zoom;
    const double W = (900 - 744) / 2.0;
    EXPECT_NEAR(c.marginX, W, 1e-9);
    // App at column 0, row 0.
    expectRect((*excluded)[0], c.originX * z + W, c.originY * z, 76 * z, 76 * z);
    // The medium widget fits beside the app: columns 1 to 4 of rows 0 and 1.
    expectRect((*excluded)[1], (c.pitchX + c.originX) * z + W, c.originY * z, (3 * c.pitchX + 76) * z,
               (c.pitchY + 76) * z);
    // The second app fills the hole at column 0 of row 1.
    expectRect((*excluded)[2], c.originX * z + W, (c.pitchY + c.originY) * z, 76 * z, 76 * z);
    // The dock: frame (142.75, 1011.5, 458.5, 114) in screen points, shifted by the margin.
    expectRect((*excluded)[3], W + 142.75, 1011.5, 458.5, 114);
}

TEST(DeviceDock, MeasuredCountKeepsTheMeasuredIcons) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    auto d = layoutDeviceDock(g.dock, 744, 4, 1.0);
    expectRect(d.device.frame, 142.75, 1011.5, 458.5, 114);
    EXPECT_DOUBLE_EQ(d.device.iconSide, 68);
    EXPECT_DOUBLE_EQ(d.device.pitch, 87.5);
    EXPECT_NEAR(d.tileFactor, 68.0 / 54.0, 1e-12);
    ASSERT_EQ(d.tiles.size(), 4u);
    const double t = 68.0 / 54.0;
    expectRect(d.tiles[0], 20 - 5 * t, 25.5, 64 * t, 54 * t);
    expectRect(d.tiles[3], 20 + 3 * 87.5 - 5 * t, 25.5, 64 * t, 54 * t);
    expectRect(d.appLibrary, 20 + 4 * 87.5, 25.5, 68, 68);
    EXPECT_EQ(d.excludedRects().size(), 5u);
    EXPECT_EQ(d.excludedRects().back(), d.appLibrary);
}

TEST(DeviceDock, NineEntriesShrinkByOneCommonFactor) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    auto d = layoutDeviceDock(g.dock, 744, 9, s);
    const double shrink = 664.0 / 856.0;
    expectRect(d.device.frame, 20, 1011.5, 704, 114);
    EXPECT_NEAR(d.device.iconSide, 68 * shrink, 1e-9);
    EXPECT_NEAR(d.device.pitch, 87.5 * shrink, 1e-9);
    EXPECT_NEAR(d.device.inset.y(), 25.5 + (68 - 68 * shrink) / 2, 1e-9);
    // t = L.iconSide × s ÷ 54 = the shrink itself at s = 54/68.
    EXPECT_NEAR(d.tileFactor, shrink, 1e-12);
    EXPECT_NEAR(d.size.width(), 704 * s, 1e-9);
    ASSERT_EQ(d.tiles.size(), 9u);
    // Every tile's icon (5 t in from the tile's left) sits on the shrunk pitch.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(d.tiles[i].x() + 5 * d.tileFactor, (20 + i * 87.5 * shrink) * s, 1e-9) << i;
    EXPECT_NEAR(d.appLibrary.x(), (20 + 9 * 87.5 * shrink) * s, 1e-9);
}

TEST(DeviceDock, EmptyDockShowsOnlyTheAppLibraryAtTheFirstPosition) {
    const auto g = DeviceCanvasGeometry::measuredIPadPortrait();
    auto d = layoutDeviceDock(g.dock, 744, 0, 1.0);
    EXPECT_TRUE(d.tiles.empty());
    // Laid out as for one entry.
    expectRect(d.device.frame, (744 - (458.5 - 3 * 87.5)) / 2, 1011.5, 458.5 - 3 * 87.5, 114);
    expectRect(d.appLibrary, 20, 25.5, 68, 68);
}

TEST(PlainDock, StripSizes) {
    auto empty = layoutPlainDock(0);
    EXPECT_EQ(empty.size, QSizeF(40, 20));
    auto three = layoutPlainDock(3);
    EXPECT_EQ(three.size, QSizeF(40 + 3 * 64 + 2 * 12, 96));
    ASSERT_EQ(three.tiles.size(), 3u);
    expectRect(three.tiles[2], 20 + 2 * 76, 10, 64, 76);
}

TEST(CanvasHitTesting, HoverFraction) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, width, expected;
    } cases[] = {{0, 76, 0}, {38, 76, 0.5}, {76, 76, 1}, {-7.6, 76, -0.1}, {10, 0, 0.5}, {10, -5, 0.5}, {10, nan, 0.5}};
    for (const auto& k : cases) EXPECT_DOUBLE_EQ(hoverFraction(k.x, k.width), k.expected) << k.x << "/" << k.width;
}

TEST(CanvasHitTesting, RectanglesAreHalfOpen) {
    const QRectF r(10, 20, 30, 40);
    EXPECT_TRUE(containsPoint(r, {10, 20}));
    EXPECT_TRUE(containsPoint(r, {39.999, 59.999}));
    EXPECT_FALSE(containsPoint(r, {40, 30}));
    EXPECT_FALSE(containsPoint(r, {20, 60}));
    EXPECT_FALSE(containsPoint(r, {9.999, 30}));
}

TEST(CanvasHitTesting, FolderColumns) {
    EXPECT_EQ(folderGridColumns(0), 1);
    EXPECT_EQ(folderGridColumns(1), 1);
    EXPECT_EQ(folderGridColumns(-3), 1);
    EXPECT_EQ(folderGridColumns(3), 3);
}

// The demo phone's first page and a few apps after it: Notes, Calendar and Utilities on row 1,
// the 2×2 Weather widget under them from column 1, the Weather app in the hole it leaves on
// row 1, then apps around and under the widget.
TEST(CanvasKeyboard, ArrowStepsFollowTheGrid) {
    const std::vector<LayoutEntry> entries = {app("notes"),
                                              app("calendar"),
                                              folder("Utilities", {{app("calculator")}}),
                                              widget("small", "weather-widget"),
                                              app("weather"),
                                              app("maps"),
                                              app("camera"),
                                              app("clock"),
                                              app("photos"),
                                              app("music")};
    const char* names[] = {"notes", "calendar", "utilities", "widget", "weather",
                           "maps",  "camera",   "clock",     "photos", "music"};
    const auto placed = tessellon::GridPlacement::place(entries, fourColumns());
    ASSERT_EQ(placed.size(), entries.size());
    ASSERT_EQ(placed[3].row, 1);
    ASSERT_EQ(placed[4].row, 0);
    auto index = [&](const std::string& name) {
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (names[i] == name) return i;
        ADD_FAILURE() << name;
        return std::size_t(0);
    };
    struct Case {
        const char* from;
        GridStep step;
        const char* to;  // null: nothing that way
    } cases[] = {
        // Right reads on along the row, then to the next row's first block.
        {"calendar", GridStep::right, "utilities"},
        {"utilities", GridStep::right, "weather"},
        {"weather", GridStep::right, "widget"},
        {"widget", GridStep::right, "maps"},
        {"camera", GridStep::right, "clock"},
        {"music", GridStep::right, nullptr},
        {"clock", GridStep::left, "camera"},
        {"widget", GridStep::left, "weather"},
        {"notes", GridStep::left, nullptr},
        // Down and Up: the next row with a block, the one sharing a column.
        {"calendar", GridStep::down, "widget"},
        {"widget", GridStep::down, "music"},
        {"weather", GridStep::down, "camera"},
        {"clock", GridStep::up, "maps"},
        {"music", GridStep::up, "widget"},
        {"widget", GridStep::up, "notes"},
        {"weather", GridStep::up, nullptr},
        // No block under it: the nearest of the next row with one.
        {"photos", GridStep::down, "music"},
        {"music", GridStep::down, nullptr},
    };
    for (const auto& c : cases) {
        const auto to = gridStep(placed, index(c.from), c.step);
        if (!c.to) EXPECT_FALSE(to) << c.from << " " << int(c.step);
        else EXPECT_EQ(to ? names[*to] : "nothing", std::string(c.to)) << c.from << " " << int(c.step);
    }
    EXPECT_FALSE(gridStep(placed, placed.size(), GridStep::right));
}

// Down and Up from a block with nothing under it: of the blocks of the next row, the nearest by
// the columns between them, as near on either side, and then the leftmost. On six columns, an
// app at column 3 over an empty cell, between an app at column 2 and a 2×2 widget from column 4.
TEST(CanvasKeyboard, ArrowStepsOverAGapWeighTheColumnsOnEachSide) {
    auto at = [](std::int64_t column, std::int64_t row, std::int64_t span = 1) {
        return tessellon::PlacedEntry{.column = column, .row = row, .columnSpan = span, .rowSpan = span};
    };
    struct Case {
        const char* what;
        std::vector<tessellon::PlacedEntry> placed;
        GridStep step;
        std::size_t to;  // from the first block
    };
    const Case cases[] = {
        {"a column away on each side: the leftmost", {at(3, 0), at(2, 1), at(4, 1, 2)}, GridStep::down, 1},
        {"the app further: the widget", {at(3, 0), at(1, 1), at(4, 1, 2)}, GridStep::down, 2},
        {"the other app further: the app", {at(3, 0), at(2, 1), at(5, 1)}, GridStep::down, 1},
        {"up, a column away on each side: the leftmost", {at(3, 2), at(2, 1), at(4, 0, 2)}, GridStep::up, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto to = gridStep(c.placed, 0, c.step);
        ASSERT_TRUE(to);
        EXPECT_EQ(*to, c.to);
    }
}
