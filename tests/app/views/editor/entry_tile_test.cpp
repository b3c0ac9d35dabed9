/*
 * Tests of the editor's entry tiles. They cover drop bands while hovering, drops that move entries
 * or fold them into folders, the menus of widget and folder tiles, tooltips, search rings, the
 * insertion bar, and the drawn pictures a tile keeps and reuses. TileTest starts the editor with
 * no device icons. TilePictureTest starts it with a device that sends icons for a few identifiers,
 * so the rest run to a miss. Each test sets a layout, shows a page grid or a dock, looks up a tile
 * by its location, and then drives it through hover and drop helpers, menu actions or the test
 * clock. It then checks the edited layout, the undo stack, the drag state or the tile's picture. A
 * drop counts only while the editor has a drag recorded through beginDrag and the dropped text is
 * that drag's token.
 */
#include "view_test_support.h"

#include "app/views/editor/dock_view.h"
#include "app/views/editor/page_grid_view.h"
#include "app/views/ui/plain_text.h"
#include "editor_test_access.h"
#include "tessellon/operations/layout_editing.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest/QTest>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
namespace DropTargeting = tessellon::DropTargeting;
using tessellon::EntryLocation;

namespace {

// Fixture for behaviour that needs no device icons: start() runs without a device scenario, so
// every icon fetch ends in a miss.
class TileTest : public ViewTest {
protected:
    void SetUp() override { start(); }

    // Looks up a tile by entry index on the page this grid shows, so tests never spell out the
    // page index. Callers compare the result with nullptr before using it.
    EntryTileView* tile(PageGridView& grid, std::int64_t index) {
        return tileAt(grid.tiles(), EntryLocation::page(grid.pageIndex(), index));
    }
};

// Point at the given fraction of the widget's width, halfway down. For example, on a 76×76 tile a
// fraction of 0.1 gives (7.6, 38) and 0.95 gives (72.2, 38).
QPointF atFraction(QWidget* w, double fraction) { return QPointF(w->width() * fraction, w->height() / 2.0); }

}  // namespace

// The search for com.b gives tile b a weak ring. While a drag hovers, the ring is hidden and the
// zone follows the pointer's horizontal band. Leaving clears the zone and brings the weak ring
// back.
TEST_F(TileTest, HoverBandsFollowThePointerAndHideTheSearchRing) {
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b"), an("com.c")}}));
    editor().searchFor("com.b");
    auto grid = showGrid();
    auto* b = tile(*grid, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->searchRing(), EntryTileView::Ring::weak);
    // The drag must be recorded before hovering. Otherwise the token from tokenFor matches no drag
    // and no zone is set.
    editor().beginDrag(EntryLocation::page(0, 0));
    const QString token = tokenFor(EntryLocation::page(0, 0));

    // Sample points only: the test pins the band at each listed fraction, not where one band turns
    // into the next.
    struct Band {
        double fraction;
        DropTargeting::Zone zone;
    } bands[] = {{0.1, DropTargeting::Zone::before},
                 {0.3, DropTargeting::Zone::center},
                 {0.5, DropTargeting::Zone::center},
                 {0.7, DropTargeting::Zone::center},
                 {0.95, DropTargeting::Zone::after}};
    // The fraction is streamed into each failure message, so a failing band names its own sample
    // point.
    for (const auto& band : bands) {
        hover(b, atFraction(b, band.fraction), token);
        ASSERT_TRUE(b->hoverZone().has_value()) << band.fraction;
        EXPECT_EQ(*b->hoverZone(), band.zone) << band.fraction;
        EXPECT_EQ(b->searchRing(), EntryTileView::Ring::none) << band.fraction;
    }
    leave(b);
    EXPECT_FALSE(b->hoverZone().has_value());
    EXPECT_EQ(b->searchRing(), EntryTileView::Ring::weak);
}

// A drop in the middle band of a dock tile inserts the dragged app at that tile's index instead of
// folding. The dock grows from 2 to 3 entries with com.c at index 1. The taken drop also clears
// the drag source.
TEST_F(TileTest, DockTilesDoNotMergeSoTheMiddleBandInsertsBefore) {
    setLayout(layout(dock{an("com.a"), an("com.b")}, pages{{an("com.c")}}));
    auto grid = showGrid();
    editor().beginDrag(EntryLocation::page(0, 0));
    DockView dockHost(&editor(), std::nullopt, 1.0, undo());
    dockHost.show();
    auto* target = tileAt(dockHost.tiles(), EntryLocation::dock(1));
    ASSERT_NE(target, nullptr);
    auto r = dropText(target, atFraction(target, 0.5), tokenFor(EntryLocation::page(0, 0)));
    EXPECT_TRUE(r.taken());
    ASSERT_EQ(edited().dock.entries.size(), 3u);
    EXPECT_EQ(edited().dock.entries[1].app()->displayIdentifier, "com.c");
    EXPECT_FALSE(editor().drag().source().has_value());
}

// The dragged app (page entry 1) dropped mid-tile on entry 0 makes one folder named "New Folder".
// Its first page holds the target first and the dragged app second, and the page shrinks from 2
// entries to 1.
TEST_F(TileTest, DroppingInTheMiddleOfAnAppMakesAFolderAsOneUndoStep) {
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b")}}));
    auto grid = showGrid();
    editor().beginDrag(EntryLocation::page(0, 1));
    auto* a = tile(*grid, 0);
    auto r = dropText(a, atFraction(a, 0.5), tokenFor(EntryLocation::page(0, 1)));
    EXPECT_TRUE(r.taken());
    ASSERT_EQ(edited().pages[0].entries.size(), 1u);
    const auto* f = edited().pages[0].entries[0].folder();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->displayName, "New Folder");
    EXPECT_EQ(f->pages[0][0].displayIdentifier, "com.a");
    EXPECT_EQ(f->pages[0][1].displayIdentifier, "com.b");
    // A single undo brings back both entries, so removing the dragged app and building the folder
    // form one undo step.
    undo()->undo();
    EXPECT_EQ(edited().pages[0].entries.size(), 2u);
}

// Two refusals. A drop with no drag recorded is not taken, even with another tile's valid token,
// and nothing changes. A drag onto its own source tile gets no hover zone and its drop is refused.
TEST_F(TileTest, OwnTileAndUnrecordedDragsAreRefusedWithoutReachingThePage) {
    const auto start = layout(dock{}, pages{{an("com.a"), an("com.b")}});
    setLayout(start);
    auto grid = showGrid();
    auto* a = tile(*grid, 0);
    // No drag of this editor: even a valid token of another tile moves nothing, and the page
    // behind the tile does not take it either.
    auto r = dropText(a, atFraction(a, 0.9), tokenFor(EntryLocation::page(0, 1)));
    EXPECT_FALSE(r.taken());
    EXPECT_EQ(edited(), start);

    // From here the drag's source is tile a itself, so every hover and drop below targets its own
    // source.
    editor().beginDrag(EntryLocation::page(0, 0));
    hover(a, atFraction(a, 0.5), tokenFor(EntryLocation::page(0, 0)));
    EXPECT_FALSE(a->hoverZone().has_value());
    r = dropText(a, atFraction(a, 0.9), tokenFor(EntryLocation::page(0, 0)));
    EXPECT_FALSE(r.taken());
    EXPECT_EQ(edited(), start);
    // Refusing the own tile keeps the drag alive.
    EXPECT_EQ(editor().drag().source(), EntryLocation::page(0, 0));
}

// Drives the drop delegate directly with a tile width of 0. With no width to divide by, the
// delegate treats the pointer as being at the middle fraction, so the zone is center and the drop
// folds two apps.
TEST_F(TileTest, ZeroWidthTileUsesTheMiddleFraction) {
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b")}}));
    std::optional<DropTargeting::Zone> zone;
    editor().beginDrag(EntryLocation::page(0, 1));
    // The delegate writes its current zone into `zone`, which the test owns. Entering sets it and
    // exiting clears it, just as a tile's hoverZone would read.
    TileDropDelegate d(&editor(), EntryLocation::page(0, 0), 0.0, undo(), zone);
    d.dropEntered(QPointF(0, 10));
    EXPECT_EQ(zone, DropTargeting::Zone::center);
    d.dropExited();
    EXPECT_FALSE(zone.has_value());
    // performDrop still works after dropExited cleared the zone. It takes the point again and
    // makes a folder of entries 0 and 1.
    EXPECT_TRUE(d.performDrop(QPointF(0, 10)));
    EXPECT_TRUE(edited().pages[0].entries[0].isFolder());
}

// Starting a drag offscreen ends the session at once. The source is set and then cleared, so
// sourceChanged fires twice, and the layout snapshot is dropped too. Any later text drop finds no
// drag and is refused.
TEST_F(TileTest, AnEndedDragLeavesNothingBehindForALaterTextDrop) {
    const auto start = layout(dock{}, pages{{an("com.a"), an("com.b"), an("com.c")}});
    setLayout(start);
    auto grid = showGrid();
    QSignalSpy spy(&editor().drag(), &DragState::sourceChanged);
    // Offscreen the drag session ends at once without a drop.
    tile(*grid, 0)->startDrag();
    EXPECT_EQ(spy.count(), 2) << "the drag was recorded, then forgotten";
    EXPECT_FALSE(editor().drag().source().has_value());
    EXPECT_FALSE(editor().drag().layout().has_value());
    // Plain text from anywhere dropped on a tile afterwards moves nothing.
    auto* c = tile(*grid, 2);
    auto r = dropText(c, atFraction(c, 0.9), "hello from another application");
    EXPECT_FALSE(r.taken());
    EXPECT_EQ(edited(), start);
}

// A widget's menu offers Resize, Remove Widget and Move to Page. Its Resize submenu lists small,
// medium and large, with the widget's current size disabled. A resize adds exactly one undo step,
// and removing a page's only entry removes the page.
TEST_F(TileTest, WidgetMenuResizesAndRemovesAsUndoableEdits) {
    setLayout(layout(dock{}, pages{{widget("medium", "w.weather", "w.weather", std::string("com.apple.weather"))}}));
    auto grid = showGrid();
    auto* w = tile(*grid, 0);
    ASSERT_NE(w, nullptr);
    std::unique_ptr<QMenu> menu(w->buildContextMenu(nullptr));
    ASSERT_TRUE(menu);
    auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Resize");
    EXPECT_EQ(actions[1]->text(), "Remove Widget");
    EXPECT_EQ(actions[2]->text(), "Move to Page");
    auto sizes = actions[0]->menu()->actions();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[0]->text(), "small");
    EXPECT_EQ(sizes[1]->text(), "medium");
    EXPECT_EQ(sizes[2]->text(), "large");
    EXPECT_TRUE(sizes[0]->isEnabled());
    EXPECT_FALSE(sizes[1]->isEnabled());
    EXPECT_TRUE(sizes[2]->isEnabled());
    // The step count is taken before the trigger, so the check below proves the resize added one
    // step, not zero or two.
    const int steps = undo()->count();
    sizes[2]->trigger();
    EXPECT_EQ(edited().pages[0].entries[0].widget()->gridSize(), "large");
    EXPECT_EQ(undo()->count(), steps + 1);
    undo()->undo();
    EXPECT_EQ(edited().pages[0].entries[0].widget()->gridSize(), "medium");

    // Removing the page's last entry removes the emptied page too.
    grid->relayout();
    std::unique_ptr<QMenu> again(tile(*grid, 0)->buildContextMenu(nullptr));
    // Index 1 is "Remove Widget", per the order checked above. The widget is the page's only
    // entry, so the emptied page goes too and no pages remain.
    again->actions()[1]->trigger();
    EXPECT_TRUE(edited().pages.empty());
}

// With an empty size or one the menu does not offer, no listed size matches the current one, so
// all three stay enabled.
TEST_F(TileTest, WidgetWithoutOrWithUnofferedSizeEnablesEverySize) {
    // Each pass replaces the whole layout and shows a fresh grid, so the two sizes are checked
    // independently.
    for (std::string size : {"", "extraLarge"}) {
        setLayout(layout(dock{}, pages{{widget(size, "w")}}));
        auto grid = showGrid();
        std::unique_ptr<QMenu> menu(tile(*grid, 0)->buildContextMenu(nullptr));
        for (auto* a : menu->actions()[0]->menu()->actions())
            EXPECT_TRUE(a->isEnabled()) << size << a->text().toStdString();
    }
}

// A widget in the dock cannot be resized. Triggering a size records an edit error that names the
// dock location. The widget is pushed onto an empty dock, so it sits at index 0.
TEST_F(TileTest, ResizingAWidgetInTheDockIsRefusedWithTheLocationText) {
    tessellon::HomeScreenLayout l = layout(dock{}, pages{{an("com.a")}});
    l.dock.entries.push_back(widget("small", "w"));
    setLayout(l);
    DockView dock(&editor(), std::nullopt, 1.0, undo());
    std::unique_ptr<QMenu> menu(dock.tiles()[0]->buildContextMenu(nullptr));
    // Submenu index 1 is "medium", which differs from the widget's "small", so a real resize is
    // attempted.
    menu->actions()[0]->menu()->actions()[1]->trigger();
    ASSERT_TRUE(editor().session().editError().has_value());
    EXPECT_EQ(editor().session().editError()->toStdString(), "Dock[0] is not a widget.");
}

// A click opens a folder only when the folder is on a page. The same click on a dock folder leaves
// no folder open. A page folder's menu has two actions, and "Open" opens it just as the click
// does.
TEST_F(TileTest, FolderClickOpensPageFoldersOnly) {
    setLayout(layout(dock{folder("Dock Folder", {{an("com.x")}})}, pages{{folder("Games", {{an("com.a")}})}}));
    auto grid = showGrid();
    auto* pageFolder = tile(*grid, 0);
    QTest::mouseClick(pageFolder, Qt::LeftButton, {}, QPoint(38, 38));
    EXPECT_EQ(editor().session().openFolder(), EntryLocation::page(0, 0));
    // Closing first means the dock click's result is read from a clean state, not from the page
    // folder still being open.
    editor().closeFolder();
    DockView dock(&editor(), std::nullopt, 1.0, undo());
    dock.show();
    QTest::mouseClick(dock.tiles()[0], Qt::LeftButton, {}, QPoint(30, 38));
    EXPECT_FALSE(editor().session().openFolder().has_value());
    std::unique_ptr<QMenu> menu(pageFolder->buildContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Open");
    menu->actions()[0]->trigger();
    EXPECT_EQ(editor().session().openFolder(), EntryLocation::page(0, 0));
}

// Help text per entry kind. An app shows its identifier, never its display name. A folder counts
// the apps on all of its pages (6 + 4 = 10, and 0 for an empty one). A widget shows its size, kind
// and identifier. An unrecognized entry says it is preserved and has no menu at all.
TEST_F(TileTest, TooltipsDescribeEachKindAsPlainText) {
    std::vector<tessellon::App> ten;
    // Ten apps, split below into a first folder page of six and a second page of four.
    for (int i = 0; i < 10; ++i) ten.push_back(an("com.f" + std::to_string(i)));
    tessellon::HomeScreenLayout l =
        layout(dock{}, pages{{an("com.a", "<b>Bold</b>"),
                              folder("Ten", {std::vector<tessellon::App>(ten.begin(), ten.begin() + 6),
                                             std::vector<tessellon::App>(ten.begin() + 6, ten.end())}),
                              folder("Empty", {{}}), widget("small", "w.id", "com.example.widget")}});
    // An entry of a shape the layout model does not recognize, appended as the page's fifth tile.
    l.pages[0].entries.push_back(unknown(dict({{"iconType", str("mystery")}})));
    setLayout(l);
    auto grid = showGrid();
    EXPECT_EQ(tile(*grid, 0)->helpText(), "com.a");
    EXPECT_EQ(tile(*grid, 1)->helpText(), "10 apps; click to open");
    EXPECT_EQ(tile(*grid, 2)->helpText(), "0 apps; click to open");
    EXPECT_EQ(tile(*grid, 3)->helpText(),
              "small widget: com.example.widget (w.id); contents preserved verbatim: move, resize or remove only");
    EXPECT_EQ(tile(*grid, 4)->helpText(), "Unrecognized layout shape: preserved verbatim, not editable");
    EXPECT_FALSE(tile(*grid, 4)->buildContextMenu(nullptr));
    // Shown as rich text only through an escaped form.
    EXPECT_EQ(shownToolTip(tile(*grid, 0)), ui::toolTipMarkup("com.a"));
}

// The tooltip follows the icon state. It starts as the bare identifier. Once the fetch misses, it
// adds "Icon unavailable: ". After a retry finds the icon, it goes back to the identifier alone.
TEST_F(TileTest, ATilesTooltipShowsItsIconsLatestState) {
    setLayout(layout(dock{}, pages{{an("com.a")}}));
    auto grid = showGrid();
    EntryTileView* a = tile(*grid, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(shownToolTip(a), ui::toolTipMarkup("com.a"));
    // This device has no icon bytes: the fetch runs to a miss, which the tooltip names.
    IconStore& icons = EditorTestAccess::icons(editor());
    // Each poll advances the test clock by one second, so timed fetch steps can run until the
    // tracker records the miss.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(1.0);
        return icons.tracker().miss("com.a").has_value();
    }));
    const QString missed = shownToolTip(a);
    EXPECT_TRUE(missed.contains("Icon unavailable: ")) << missed.toStdString();
    // The shown tooltip is always the markup form of the current help text, so the miss text
    // reaches the tooltip through the same escaping.
    EXPECT_EQ(missed, ui::toolTipMarkup(a->helpText()));
    // The retry finds the icon in the disk cache: the tooltip names the app alone again.
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(icons.cacheFile("com.a").string()), "PNG"));
    editor().retryMissingIcons();
    ASSERT_TRUE(waitUntil([&] { return icons.icon("com.a").has_value(); }));
    EXPECT_EQ(shownToolTip(a), ui::toolTipMarkup("com.a"));
}

// "com.a" matches both identifiers, so both tiles get weak rings. Focusing one location raises
// that tile to strong and leaves the other weak.
TEST_F(TileTest, FocusedEntryShowsTheStrongRingEvenWhenAlsoMatched) {
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.ab")}}));
    auto grid = showGrid();
    editor().searchFor("com.a");
    EXPECT_EQ(tile(*grid, 0)->searchRing(), EntryTileView::Ring::weak);
    EXPECT_EQ(tile(*grid, 1)->searchRing(), EntryTileView::Ring::weak);
    EditorTestAccess::search(editor()).setFocusedLocation(EntryLocation::page(0, 1));
    EXPECT_EQ(tile(*grid, 1)->searchRing(), EntryTileView::Ring::strong);
    EXPECT_EQ(tile(*grid, 0)->searchRing(), EntryTileView::Ring::weak);
}

// The insertion bar is a sibling of the tile, not a child. It is as tall as the tile and 7 logical
// units wide, scaled to the tile's real size. It sits in the gap before or after the tile, hides
// for the center band and on leave, and ignores the mouse so it never takes the hover itself.
TEST_F(TileTest, InsertionBarStandsInTheGapBesideTheTile) {
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b"), an("com.c")}}));
    auto grid = showGrid();
    auto* b = tile(*grid, 1);
    ASSERT_NE(b, nullptr);
    editor().beginDrag(EntryLocation::page(0, 0));
    const QString token = tokenFor(EntryLocation::page(0, 0));
    // Scales 7 logical units by the tile's real-to-logical width. For example, a 114-wide tile
    // with a logical width of 76 gives 7 × 114 / 76 = 10.5 pixels.
    const double barWidth = 7.0 * b->width() / b->logicalSize().width();

    hover(b, atFraction(b, 0.1), token);
    ASSERT_NE(b->insertionIndicator(), nullptr);
    QWidget* bar = b->insertionIndicator();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->parentWidget(), b->parentWidget());
    // QRect::right() is left + width − 1, so right() + 1 is the first column past the bar, which
    // should be the tile's left edge.
    EXPECT_NEAR(bar->geometry().right() + 1, b->geometry().left(), 1.0) << "before: ends where the tile begins";
    EXPECT_NEAR(bar->width(), barWidth, 1.0);
    EXPECT_EQ(bar->geometry().top(), b->geometry().top());
    EXPECT_EQ(bar->height(), b->height());
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));

    hover(b, atFraction(b, 0.95), token);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_NEAR(bar->geometry().left(), b->geometry().right() + 1, 1.0) << "after: starts where the tile ends";

    // The center band hides the bar without deleting it. The same bar pointer is checked again
    // after leave.
    hover(b, atFraction(b, 0.5), token);
    EXPECT_FALSE(bar->isVisible()) << "onto the tile: the ring, no bar";
    hover(b, atFraction(b, 0.1), token);
    leave(b);
    EXPECT_FALSE(bar->isVisible());
}

// The drag image has the tile's size in device-independent pixels and an alpha channel. Its
// corners are fully transparent and its icon area is painted, so no window colour shows behind the
// dragged tile.
TEST_F(TileTest, DragImageIsTheTileOnAClearGround) {
    setLayout(layout(dock{}, pages{{an("com.a")}}));
    auto grid = showGrid();
    auto* a = tile(*grid, 0);
    ASSERT_NE(a, nullptr);
    const QImage picture = a->dragImage().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), a->size());
    EXPECT_TRUE(picture.hasAlphaChannel());
    // Around the icon nothing is painted; the icon itself is.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() - 1, picture.height() - 1)), 0);
    // The sample point is centred horizontally at 40% of the height, where this check expects
    // painted icon pixels.
    const QPoint middle(picture.width() / 2, int(picture.height() * 0.4));
    EXPECT_GT(qAlpha(picture.pixel(middle)), 0);
}

namespace {

// An icon as the device sends it: a PNG of one colour.
tessellon::Bytes iconBytes(QColor color) {
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return tessellon::Bytes(data.begin(), data.end());
}

// The largest difference of any channel of any pixel; 256 for pictures of different sizes.
int largestDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size()) return 256;
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            most = std::max(
                {most, std::abs(qRed(p[column]) - qRed(q[column])), std::abs(qGreen(p[column]) - qGreen(q[column])),
                 std::abs(qBlue(p[column]) - qBlue(q[column])), std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
        }
    }
    return most;
}

// The window under a tile: opaque, with a wallpaper's run of colours.
QImage windowGround(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(20, 90, 160));
    g.setColorAt(1, QColor(240, 200, 80));
    p.fillRect(image.rect(), g);
    return image;
}

// The tile's content over the window: painted straight on, or its picture blended.
QImage overWindow(EntryTileView& tile, bool fromPicture) {
    QImage out = windowGround(tile.size());
    QPainter p(&out);
    if (fromPicture) p.drawImage(QPointF(0, 0), tile.drawPicture());
    else tile.paintContent(p);
    return out;
}

// Tiles over a device that sends some of their icons and not others.
class TilePictureTest : public ViewTest {
protected:
    void SetUp() override {
        auto device = deviceScenario();
        device.iconPNGs["com.b"] = iconBytes(Qt::darkCyan);
        device.iconPNGs["com.t2"] = iconBytes(Qt::darkMagenta);
        device.iconPNGs["com.long"] = iconBytes(QColor(250, 120, 30));
        start(device);
    }
    IconStore& icons() { return EditorTestAccess::icons(editor()); }
    // Runs the clock on until each icon is loaded or given up.
    bool settle(const std::vector<std::string>& identifiers) {
        using Kind = tessellon::IconLoadState::Kind;
        return waitUntil([&] {
            clock.advance(1.0);
            for (const auto& id : identifiers) {
                const auto state = icons().tracker()[id];
                if (!state || (state->kind() != Kind::loaded && state->kind() != Kind::missed)) return false;
            }
            return true;
        });
    }
    EntryTileView* tile(PageGridView& grid, std::int64_t index) {
        return tileAt(grid.tiles(), EntryLocation::page(grid.pageIndex(), index));
    }
};

}  // namespace

// A tile repaints and changes its tooltip only when one of its own icons changes what it shows.
// Store-wide signals and icon signals whose picture stays the same repaint nothing. Retrying
// misses repaints only tile a, which goes back to its spinner.
TEST_F(TilePictureTest, ATileRepaintsAndRetitlesOnlyWhenItsOwnIconsChangeWhatItShows) {
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b"), folder("Tools", {{an("com.t1"), an("com.t2")}})}}));
    auto grid = showGrid();
    EntryTileView* a = tile(*grid, 0);
    EntryTileView* b = tile(*grid, 1);
    EntryTileView* box = tile(*grid, 2);
    ASSERT_TRUE(a && b && box);
    EXPECT_EQ(a->helpText(), "com.a");
    // Pending events are flushed first, so paints from showing the grid are not counted by the
    // counters created next.
    QCoreApplication::processEvents();
    // The device sends b's icon and one of the folder's; the others run to a miss, which the
    // tooltip names.
    PaintCounter settledA(a), settledB(b), settledBox(box);
    ASSERT_TRUE(settle({"com.a", "com.b", "com.t1", "com.t2"}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(icons().icon("com.b").has_value());
    EXPECT_TRUE(a->helpText().startsWith("com.a\nIcon unavailable: ")) << a->helpText().toStdString();
    EXPECT_EQ(b->helpText(), "com.b");
    EXPECT_GE(settledA.count, 1) << "the missing symbol";
    EXPECT_GE(settledB.count, 1) << "the icon";
    EXPECT_GE(settledBox.count, 1) << "com.t2's icon";

    // Fresh counters start at zero, so the sums below count only repaints caused by the signals
    // emitted after this.
    PaintCounter paintedA(a), paintedB(b), paintedBox(box);
    // Changes of the store as a whole, and a signal for an icon whose picture stays as drawn,
    // repaint nothing.
    emit icons().trackerChanged();
    emit icons().memoryChanged();
    emit icons().iconChanged("com.b");
    emit icons().iconChanged("com.t2");
    QCoreApplication::processEvents();
    EXPECT_EQ(paintedA.count + paintedB.count + paintedBox.count, 0);
    // The missed icons fetched again: a's tile shows its spinner again. The folder shows com.t1
    // as a blank square whether missed or loading, and b's tile shows neither.
    editor().retryMissingIcons();
    ASSERT_TRUE(waitUntil([&] { return paintedA.count >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(paintedB.count, 0);
    EXPECT_EQ(paintedBox.count, 0);
    EXPECT_EQ(a->helpText(), "com.a");
}

// Over 7 entry kinds × 3 styles × 3 sizes = 63 tiles, the blended picture matches straight
// painting within 2 per channel. This covers a long name, a given-up icon, a still-loading icon, a
// folder, a widget and an unrecognized entry.
TEST_F(TilePictureTest, APictureBlendedOverTheWindowLooksAsItsContentPaintedStraightOn) {
    std::vector<tessellon::App> nine;
    // Eleven apps alternating com.t2 (even i) and com.b (odd i), all on a single folder page.
    for (int i = 0; i < 11; ++i) nine.push_back(an(i % 2 ? "com.b" : "com.t2"));
    const tessellon::LayoutEntry entries[] = {
        an("com.b", "Mail"),
        an("com.long", "An application whose name is far too long for its tile"),
        an("com.a", "Given up"),
        an("com.waiting", "Still loading"),
        folder("Tools", {nine}),
        widget("medium", "w.weather", "w.weather", std::string("com.apple.weather")),
        unknown(dict({{"iconType", str("mystery")}})),
    };
    // com.a is given up before the pictures are drawn; com.waiting is asked for only then.
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b"), an("com.long"), an("com.t2")}}));
    // Only the four identifiers on the shown page are fetched here. com.waiting is requested later
    // by the standalone tiles built in the loop.
    auto grid = showGrid();
    ASSERT_TRUE(settle({"com.a", "com.b", "com.long", "com.t2"}));
    ASSERT_TRUE(icons().tracker().miss("com.a").has_value());

    // Three tile styles: the default and two with their flags set as listed. The flags are printed
    // as deviceAlignedTiles then deviceDockTiles in failure messages.
    const TileStyle styles[] = {{}, {true, false}, {true, true}};
    const QSize sizes[] = {{76, 76}, {114, 114}, {61, 61}};
    for (const auto& entry : entries) {
        for (const auto& style : styles) {
            for (const auto& size : sizes) {
                // Every tile is built with a 76×76 logical size and then resized. 114 scales the
                // content up by 1.5 and 61 scales it down.
                EntryTileView t(&editor(), entry, EntryLocation::page(0, 0), QSizeF(76, 76), undo(), style);
                t.resize(size);
                const QImage straight = overWindow(t, false);
                const QImage blended = overWindow(t, true);
                // Blending the picture rounds once more than painting straight on: two steps of
                // 255 at most, where antialiased edges cross the window's colours.
                EXPECT_LE(largestDifference(straight, blended), 2)
                    << int(entry.kind()) << " " << style.deviceAlignedTiles << style.deviceDockTiles << " "
                    << size.width();
                // Guards against a trivial pass: if nothing were drawn, both outputs would equal
                // the bare ground and their difference would be zero.
                EXPECT_NE(straight, windowGround(size)) << "the content is drawn";
            }
        }
    }
}

// A tile keeps its drawn picture until something it is drawn from changes. That can be its icons,
// the palette, the font, its size or its entry. After an edit rebuilds the grid, an unchanged
// entry's picture passes to the replacement tile.
TEST_F(TilePictureTest, ATileKeepsItsPictureUntilSomethingItIsDrawnFromChanges) {
    setLayout(layout(dock{}, pages{{an("com.b"), folder("Tools", {{an("com.t2")}})}}));
    auto grid = showGrid();
    ASSERT_TRUE(settle({"com.b", "com.t2"}));
    EntryTileView* b = tile(*grid, 0);
    // Waits until the kept picture exists and equals a fresh drawing, that is, until the loaded
    // icon has been painted in.
    ASSERT_TRUE(waitUntil([&] { return !b->keptPicture().isNull() && b->keptPicture() == b->drawPicture(); }));
    // The cache key identifies the stored image. An equal key later means the same picture was
    // reused, not redrawn.
    const qint64 drawn = b->keptPicture().cacheKey();
    // Repaints that change nothing it shows blit the same picture, also under the focus ring.
    b->repaint();
    b->setFocus();
    b->repaint();
    EXPECT_EQ(b->keptPicture().cacheKey(), drawn);

    // Each thing the picture is drawn from draws it anew, as a fresh drawing draws it.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const QSize size = b->size();
    QPalette dark = palette;
    dark.setColor(QPalette::WindowText, QColor(250, 250, 120));
    QFont larger = font;
    larger.setPixelSize(18);
    struct Change {
        const char* what;
        std::function<void()> make;
        std::function<void()> undo;
    } changes[] = {
        {"palette", [&] { QApplication::setPalette(dark); }, [&] { QApplication::setPalette(palette); }},
        {"font", [&] { QApplication::setFont(larger); }, [&] { QApplication::setFont(font); }},
        {"size", [&] { b->resize(size + QSize(20, 20)); }, [&] { b->resize(size); }},
    };
    // Each change must produce a new picture equal to a fresh drawing. Undoing the change and
    // repainting must again leave a picture equal to a fresh drawing.
    for (const auto& change : changes) {
        const qint64 before = b->keptPicture().cacheKey();
        change.make();
        b->repaint();
        EXPECT_NE(b->keptPicture().cacheKey(), before) << change.what;
        EXPECT_EQ(b->keptPicture(), b->drawPicture()) << change.what;
        change.undo();
        b->repaint();
        EXPECT_EQ(b->keptPicture(), b->drawPicture()) << change.what;
    }

    // A rebuild hands an unchanged picture on to the tile drawn in its place; a folder renamed
    // draws its own.
    const qint64 kept = b->keptPicture().cacheKey();
    tile(*grid, 1)->repaint();
    const qint64 folderKept = tile(*grid, 1)->keptPicture().cacheKey();
    // Renames only entry 1. Entry 0's drawing inputs stay the same, while the folder's displayed
    // name changes.
    editor().edit(nullptr, [](tessellon::HomeScreenLayout& l) {
        tessellon::LayoutEdits::renameFolder(l, EntryLocation::page(0, 1), "Workshop");
    });
    EntryTileView* again = tile(*grid, 0);
    EntryTileView* renamed = tile(*grid, 1);
    // The edit replaced the tile object, so equal keys below mean the picture was handed on, not
    // kept by the same widget.
    ASSERT_NE(again, b);
    again->repaint();
    renamed->repaint();
    EXPECT_EQ(again->keptPicture().cacheKey(), kept);
    EXPECT_NE(renamed->keptPicture().cacheKey(), folderKept);
    EXPECT_EQ(renamed->keptPicture(), renamed->drawPicture());
}

// TilePictures takes pictures out of the tiles it retires. Each take must match the key exactly
// and succeeds once. Each retire trims the store to at most as many pictures as tiles it was
// given: 3 stored, 2 after a take, 1 after retiring one unpainted tile, 0 after retiring none.
TEST_F(TilePictureTest, RetiredPicturesAreKeptForNoMoreTilesThanWereRetired) {
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b"), an("com.c")}}));
    auto grid = showGrid();
    std::vector<QPointer<EntryTileView>> three;
    for (auto* t : grid->tiles()) {
        t->repaint();
        ASSERT_FALSE(t->keptPicture().isNull());
        three.emplace_back(t);
    }
    ASSERT_EQ(three.size(), 3u);
    const auto key = three[1]->pictureKey();
    const qint64 picture = three[1]->keptPicture().cacheKey();

    TilePictures pictures;
    pictures.retire(three);
    EXPECT_EQ(pictures.size(), 3u);
    EXPECT_TRUE(three[0]->keptPicture().isNull()) << "handed over, not copied";
    // Taken once, by an equal key only.
    auto other = key;
    other.text += "x";
    EXPECT_FALSE(pictures.take(other).has_value());
    const auto taken = pictures.take(key);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->cacheKey(), picture);
    EXPECT_FALSE(pictures.take(key).has_value());
    EXPECT_EQ(pictures.size(), 2u);
    // Tiles that never painted leave nothing; what is unclaimed stays for as many tiles as went.
    EntryTileView unpainted(&editor(), an("com.d"), EntryLocation::page(0, 3), QSizeF(76, 76), undo(), TileStyle{});
    pictures.retire({QPointer<EntryTileView>(&unpainted)});
    EXPECT_EQ(pictures.size(), 1u);
    pictures.retire({});
    EXPECT_EQ(pictures.size(), 0u);
}

// Tiles drawn while their icons were still waiting must redraw once the icons arrive, matching a
// fresh drawing. This covers 2 entries × 3 styles × 4 sizes = 24 tiles, the 30×30 size included.
TEST_F(TilePictureTest, AnArrivingIconRedrawsItsSquareAsAFreshDrawingWould) {
    const tessellon::LayoutEntry entries[] = {an("com.long", "Long"), folder("Box", {{an("com.b"), an("com.long")}})};
    const TileStyle styles[] = {{}, {true, false}, {true, true}};
    // The last is too small to leave the name out: the picture is drawn whole.
    const QSize sizes[] = {{76, 76}, {114, 114}, {61, 61}, {30, 30}};
    std::vector<std::unique_ptr<EntryTileView>> tiles;
    for (const auto& entry : entries) {
        for (const auto& style : styles) {
            for (const auto& size : sizes) {
                tiles.push_back(std::make_unique<EntryTileView>(&editor(), entry, EntryLocation::page(0, 0),
                                                                QSizeF(76, 76), undo(), style));
                tiles.back()->resize(size);
                // grab() forces a paint offscreen, which gives each tile a kept picture from while
                // the icons were still waiting.
                tiles.back()->grab();
                ASSERT_FALSE(tiles.back()->keptPicture().isNull());
            }
        }
    }
    const qint64 waiting = tiles.front()->keptPicture().cacheKey();
    ASSERT_TRUE(settle({"com.long", "com.b"}));
    for (const auto& t : tiles) {
        t->grab();
        EXPECT_EQ(t->keptPicture(), t->drawPicture()) << int(t->entry().kind()) << " " << t->style().deviceAlignedTiles
                                                      << t->style().deviceDockTiles << " " << t->width();
    }
    // The first tile shows com.long at 76×76. Its new key shows the arrived icon replaced the
    // waiting picture instead of leaving it in place.
    EXPECT_NE(tiles.front()->keptPicture().cacheKey(), waiting) << "the icon is drawn";
}
