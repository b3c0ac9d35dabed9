/*
 * Checks the editor canvas's page grid, dock strip and page tabs as real widgets over the
 * fixture's editor. Tests first choose plain mode with start() or device mode with
 * start(measuredIPad()), then set a layout with setLayout. Each check either compares tile
 * geometry with fixed numbers or makes a drop with dropText and a location token, then reads the
 * result through edited(). The undo stack restores the layout between cases, and the model's
 * current page and search state drive what the tabs show. Plain mode has no dock view and no
 * excluded rectangles; device mode has both, and its sizes come from the measured screen.
 */
#include "view_test_support.h"

#include "app/editor/drop_rules.h"
#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/dock_view.h"
#include "app/views/editor/page_grid_view.h"
#include "app/views/ui/box_layout.h"
#include "editor_test_access.h"

#include <QAccessible>
#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest/QTest>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
using tessellon::EntryLocation;

namespace {

// Makes n app entries named prefix plus 0 to n−1, so apps(3) gives com.app0, com.app1 and
// com.app2; used to fill a page to an exact count.
std::vector<tessellon::LayoutEntry> apps(int n, const std::string& prefix = "com.app") {
    std::vector<tessellon::LayoutEntry> out;
    for (int i = 0; i < n; ++i) out.push_back(app(prefix + std::to_string(i)));
    return out;
}

// Holds the body that the plain and device dock-gap tests share, so both modes check the same
// three drops.
class CanvasTest : public ViewTest {
protected:
    void dropsBetweenDockIcons(bool device);
};

}  // namespace

// A drop in the gap between two dock icons inserts at the nearer edge, where the insertion bar
// shows, not at the end of the dock.
void CanvasTest::dropsBetweenDockIcons(bool device) {
    auto& editor = this->editor();
    auto* undo = this->undo();
    {
        // The dock gets measured geometry only in device mode; in plain mode it gets nullopt, and
        // the assert confirms that the chosen mode matches what the editor has.
        std::optional<DeviceCanvasGeometry> geometry;
        if (device) geometry = editor.canvas().geometry();
        ASSERT_EQ(geometry.has_value(), device);
        DockView dock(&editor, geometry, 54.0 / 68.0, undo);
        // Zoom is fixed at 1 and the size comes from sizeHint, so tile positions depend only on
        // the dock and not on any window.
        dock.setZoom(1.0);
        dock.resize(dock.sizeHint());
        dock.show();
        const auto tiles = dock.tiles();
        // The callers' layout puts three apps in the dock, d0, d1 and d2; the gap checks need the
        // first two with real space between them.
        ASSERT_EQ(tiles.size(), 3u);
        const QRectF first(tiles[0]->geometry());
        const QRectF second(tiles[1]->geometry());
        ASSERT_LT(first.right(), second.left());
        const double y = first.center().y();
        // Finds a visible child named insertionIndicator. An empty QRectF means no bar is shown,
        // so bar().isNull() tells whether the bar is up.
        const auto bar = [&] {
            for (auto* child : dock.findChildren<QWidget*>("insertionIndicator"))
                if (child->isVisible()) return QRectF(child->geometry());
            return QRectF();
        };

        // Hovering the gap's near half shows the bar after the first icon.
        editor.beginDrag(EntryLocation::page(0, 0));
        // One point right of the first icon, which is the half of the gap nearer the first icon.
        const QPointF nearFirst(first.right() + 1, y);
        hover(&dock, nearFirst, tokenFor(EntryLocation::page(0, 0)));
        EXPECT_FALSE(bar().isNull());
        // In the gap: from the first icon's edge, short of the second's middle.
        EXPECT_GE(bar().left(), first.right() - 1);
        EXPECT_LT(bar().center().x(), second.center().x());
        // The drop moves com.a from the page into the dock: three entries become four, with com.a
        // at index 1, right after com.d0.
        auto r = dropText(&dock, nearFirst, tokenFor(EntryLocation::page(0, 0)));
        EXPECT_TRUE(r.taken());
        ASSERT_EQ(edited().dock.entries.size(), 4u);
        EXPECT_EQ(edited().dock.entries[1].app()->displayIdentifier, "com.a");
        EXPECT_TRUE(bar().isNull());  // gone with the drop
        // Undo puts back the three-icon dock, so the next case starts from the same layout.
        undo->undo();

        // The far half goes before the second icon: the same place between them.
        const auto again = dock.tiles();
        // One point left of the second icon, which is the gap's other half; it must give the same
        // index 1.
        const QPointF nearSecond(QRectF(again[1]->geometry()).left() - 1, y);
        editor.beginDrag(EntryLocation::page(0, 0));
        r = dropText(&dock, nearSecond, tokenFor(EntryLocation::page(0, 0)));
        EXPECT_TRUE(r.taken());
        ASSERT_EQ(edited().dock.entries.size(), 4u);
        EXPECT_EQ(edited().dock.entries[1].app()->displayIdentifier, "com.a");
        undo->undo();

        // Along the dock: the last icon dropped between the first two.
        editor.beginDrag(EntryLocation::dock(2));
        r = dropText(&dock, nearSecond, tokenFor(EntryLocation::dock(2)));
        EXPECT_TRUE(r.taken());
        ASSERT_EQ(edited().dock.entries.size(), 3u);
        EXPECT_EQ(edited().dock.entries[1].app()->displayIdentifier, "com.d2");
        // Leaving the dock ends the hover; the bar must go with it.
        leave(&dock);
        EXPECT_TRUE(bar().isNull());
    }
}

TEST_F(CanvasTest, PlainGridPlacesTwentyFourAppsAtTheirPitch) {
    start();
    setLayout(layout(dock{}, pages{apps(24)}));
    auto grid = showGrid(QSize(800, 700));
    const auto& c = grid->canvasLayout();
    EXPECT_FALSE(c.deviceMode);
    // With four columns, 334 = 4 × 76 + 3 × 10 and 526 = 6 × 76 + 5 × 14 for 24 apps in six rows.
    EXPECT_EQ(c.content, QSizeF(334, 526));
    auto tiles = grid->tiles();
    ASSERT_EQ(tiles.size(), 24u);
    // The canvas sits 8 below the top, centred in the offered width.
    const int left = int((grid->viewport()->width() - 334) / 2.0);
    auto* first = tileAt(tiles, EntryLocation::page(0, 0));
    auto* fifth = tileAt(tiles, EntryLocation::page(0, 5));
    EXPECT_EQ(first->geometry(), QRect(left, 8, 76, 76));
    // Index 5 is row 1, column 1, so it sits one horizontal pitch (76 + 10 = 86) right of the
    // first tile and one vertical pitch (76 + 14 = 90) below it.
    EXPECT_EQ(fifth->geometry(), QRect(left + 86, 8 + 90, 76, 76));
    // Plain mode has no dock view, and its background excludes no rectangles.
    EXPECT_FALSE(grid->dockView());
    EXPECT_FALSE(grid->backgroundTarget().excludedRects().has_value());
}

TEST_F(CanvasTest, PlainBackgroundTakesAnyTokenAndMovesThatEntryToThePageEnd) {
    start();
    setLayout(layout(dock{an("com.d")}, pages{{an("com.a"), an("com.b")}}));
    auto grid = showGrid();
    // The simple form reads the token itself, with or without a recorded drag.
    auto r = dropText(grid->canvasWidget(), QPointF(5, 400), tokenFor(EntryLocation::dock(0)));
    EXPECT_TRUE(r.taken());
    ASSERT_EQ(edited().pages[0].entries.size(), 3u);
    EXPECT_EQ(edited().pages[0].entries[2].app()->displayIdentifier, "com.d");
    const auto after = edited();
    // Text that is not a token is refused and leaves the layout as it was.
    r = dropText(grid->canvasWidget(), QPointF(5, 400), "not a token");
    EXPECT_FALSE(r.taken());
    EXPECT_EQ(edited(), after);
    r = dropText(grid->canvasWidget(), QPointF(5, 400), QString(), false);
    EXPECT_FALSE(r.taken());
}

// Page index 1 is past the last page. The grid is empty but one tile row high (76), and a drop
// there makes page 2.
TEST_F(CanvasTest, PagePastTheLastShowsAnEmptyGridThatDropsOntoANewPage) {
    start();
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b")}}));
    auto grid = showGrid();
    grid->setPageIndex(1);
    EXPECT_TRUE(grid->tiles().empty());
    EXPECT_EQ(grid->canvasLayout().content.height(), 76);
    auto r = dropText(grid->canvasWidget(), QPointF(5, 300), tokenFor(EntryLocation::page(0, 0)));
    EXPECT_TRUE(r.taken());
    ASSERT_EQ(edited().pages.size(), 2u);
    EXPECT_EQ(edited().pages[1].entries[0].app()->displayIdentifier, "com.a");
}

TEST_F(CanvasTest, DeviceModeDrawsTheMeasuredScreenAndExcludesTilesAndDock) {
    start(measuredIPad());
    ASSERT_TRUE(editor().canvas().geometry().has_value());
    setLayout(layout(dock{an("com.d1"), an("com.d2")}, pages{{an("com.a"), an("com.b"), an("com.c")}}));
    auto grid = showGrid(QSize(744, 1133));
    const auto& c = grid->canvasLayout();
    ASSERT_TRUE(c.deviceMode);
    // Offered the screen size, the picture is drawn at the device's own points.
    auto* a = tileAt(grid->tiles(), EntryLocation::page(0, 0));
    ASSERT_NE(a, nullptr);
    const double zoom = c.zoom;
    // Tile positions in device mode are scaled by zoom and offset by marginX, so they are compared
    // within one pixel of rounding.
    EXPECT_NEAR(a->geometry().x() + 11 * zoom, 118 + c.marginX, 1.0);
    EXPECT_NEAR(a->geometry().y(), 122, 1.0);
    ASSERT_NE(grid->dockView(), nullptr);
    EXPECT_EQ(grid->dockView()->tiles().size(), 2u);
    ASSERT_NE(grid->dockView()->appLibrary(), nullptr);
    EXPECT_EQ(grid->dockView()->appLibrary()->accessibleName(), "App Library");
    ASSERT_TRUE(grid->backgroundTarget().excludedRects().has_value());
    // Three page tiles plus the dock frame give four excluded rectangles.
    EXPECT_EQ(grid->backgroundTarget().excludedRects()->size(), 4u);

    const auto source = EntryLocation::page(0, 0);
    editor().beginDrag(source);
    // Inside a tile's block and inside the dock frame the page refuses.
    auto& target = grid->backgroundTarget();
    // The first tile's rectangle moved one 86-point pitch (scaled by zoom) to the right covers
    // com.b's block.
    const QRectF bBlock = a->geometry().translated(int(86 * zoom), 0);
    EXPECT_FALSE(target.validateDrop(bBlock.center()));
    EXPECT_FALSE(target.validateDrop(grid->canvasLayout().dockViewRect().center()));
    // Half-open: the block's right edge belongs to the space beside it.
    const QRectF firstBlock = grid->canvasLayout().tileViewRect(0);
    // Just left of the first block is open space, but its top-left corner already belongs to the
    // block.
    EXPECT_TRUE(target.validateDrop(QPointF(firstBlock.left() - 0.01, firstBlock.center().y())));
    EXPECT_FALSE(target.validateDrop(firstBlock.topLeft()));

    // A token of another location is taken but moves nothing.
    const QPointF empty(40, 700);
    // This point is checked to be open before it is used for the drops below.
    ASSERT_TRUE(target.validateDrop(empty));
    const auto before = edited();
    // The recorded drag is page(0, 0) but the token names page(0, 1), so the drop is taken and
    // nothing moves.
    auto r = dropText(grid->canvasWidget(), empty, tokenFor(EntryLocation::page(0, 1)));
    EXPECT_TRUE(r.taken());
    EXPECT_EQ(edited(), before);
    // The recorded source's own token appends it to the page.
    r = dropText(grid->canvasWidget(), empty, tokenFor(source));
    EXPECT_TRUE(r.taken());
    EXPECT_EQ(edited().pages[0].entries.back().app()->displayIdentifier, "com.a");
    EXPECT_EQ(edited().pages[0].entries.size(), 3u);
}

TEST_F(CanvasTest, DeviceModeCutsTheWallpaperAtTheRoundedScreenAndAlignsTheDockTiles) {
    start(measuredIPad());
    setLayout(layout(dock{an("com.d1"), folder("Dock Folder", {{an("com.f")}})}, pages{{an("com.a")}}));
    QImage red(40, 60, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    EditorTestAccess::canvas(editor()).setWallpaper(red);
    auto grid = showGrid(QSize(744, 1133));
    const auto& c = grid->canvasLayout();
    ASSERT_TRUE(c.deviceMode);
    const QImage picture = grid->canvasWidget()->grab().toImage();
    // The grab is in device pixels, so points are scaled by its ratio: at ratio 2, point (12, 12)
    // reads pixel (24, 24).
    const double ratio = picture.devicePixelRatio();
    auto isRed = [&](QPointF at) {
        const QColor pixel = picture.pixelColor((at * ratio).toPoint());
        // The thresholds allow for smoothing at the rounded edge, where a pixel is only close to
        // pure red.
        return pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
    };
    // The screen rectangle is the canvas origin plus the canvas size times zoom, in the grid's own
    // coordinates.
    const QRectF screen(c.canvasOrigin(), c.canvas * c.zoom);
    // The square corners outside the 12-point rounding show no wallpaper; inside it does.
    EXPECT_FALSE(isRed(screen.topLeft() + QPointF(1, 1)));
    EXPECT_FALSE(isRed(screen.topRight() + QPointF(-2, 1)));
    EXPECT_FALSE(isRed(screen.bottomLeft() + QPointF(1, -2)));
    EXPECT_TRUE(isRed(screen.topLeft() + QPointF(12, 12)));
    EXPECT_TRUE(isRed(QPointF(screen.center().x(), screen.top() + 3)));

    // Over the wallpaper the dock's tiles draw like the page's: white names, content at the top.
    ASSERT_NE(grid->dockView(), nullptr);
    const auto dockTiles = grid->dockView()->tiles();
    ASSERT_EQ(dockTiles.size(), 2u);
    for (auto* tile : dockTiles) {
        EXPECT_TRUE(tile->style().deviceAlignedTiles);
        EXPECT_TRUE(tile->style().deviceDockTiles);
    }
    EXPECT_TRUE(grid->tiles()[0]->style().deviceAlignedTiles);
    // The folder's name hangs below its box as on the device; the app keeps its 54-point tile.
    EXPECT_EQ(dockTiles[0]->logicalSize(), QSizeF(64, 54));
    EXPECT_EQ(dockTiles[1]->logicalSize(), QSizeF(64, 76));
    EXPECT_EQ(dockTiles[1]->geometry().top(), dockTiles[0]->geometry().top());
    EXPECT_GT(dockTiles[1]->height(), dockTiles[0]->height());
}

TEST_F(CanvasTest, DeviceModeWithNoRoomHasZoomZero) {
    start(measuredIPad());
    setLayout(layout(dock{}, pages{{an("com.a")}}));
    QWidget host;
    host.resize(300, 300);
    auto* grid = new PageGridView(&editor(), undo(), 76, 76, 54, &host);
    host.show();
    // A zero-sized grid gives no viewport room; relayout runs the layout at once instead of
    // waiting for events.
    grid->setGeometry(0, 0, 0, 0);
    grid->relayout();
    EXPECT_EQ(grid->viewport()->size(), QSize(0, 0));
    EXPECT_EQ(grid->canvasLayout().zoom, 0);
    ASSERT_EQ(grid->tiles().size(), 1u);
    // With zoom 0 the tile still exists, but its rectangle is empty and not negative.
    EXPECT_TRUE(grid->tiles()[0]->geometry().isEmpty());
}

TEST_F(CanvasTest, PlainDockStripTakesDropsAnywhereAndNamesItsCapacity) {
    start();
    setLayout(layout(dock{}, pages{{an("com.a"), folder("F", {{an("com.f")}})}}));
    DockView dock(&editor(), std::nullopt, 1.0, undo());
    dock.show();
    // An empty plain strip is 40 × 20; one app adds a 64 × 76 tile to it.
    EXPECT_EQ(dock.size(), QSize(40, 20));
    EXPECT_EQ(plainTip(&dock), "Dock: apps only, up to " + QString::number(editor().session().metrics().dockCapacity));
    auto r = dropText(&dock, QPointF(20, 10), tokenFor(EntryLocation::page(0, 0)));
    EXPECT_TRUE(r.taken());
    ASSERT_EQ(edited().dock.entries.size(), 1u);
    EXPECT_EQ(dock.size(), QSize(40 + 64, 20 + 76));
    // A folder is refused by the edit, with its text.
    r = dropText(&dock, QPointF(5, 5), tokenFor(EntryLocation::page(0, 0)));
    EXPECT_TRUE(r.taken());
    EXPECT_EQ(edited().dock.entries.size(), 1u);
    ASSERT_TRUE(editor().session().editError().has_value());
    EXPECT_EQ(editor().session().editError()->toStdString(), "The dock holds apps only: no folders, no widgets.");
}

TEST_F(CanvasTest, DeviceDockRefusesTheAppLibraryAndAppendsBesideIt) {
    start(measuredIPad());
    setLayout(layout(dock{an("com.d1")}, pages{{an("com.a")}}));
    const auto geometry = *editor().canvas().geometry();
    DockView dock(&editor(), geometry, 54.0 / 68.0, undo());
    dock.setZoom(1.0);
    dock.resize(dock.sizeHint());
    dock.show();
    ASSERT_TRUE(dock.deviceDock().has_value());
    editor().beginDrag(EntryLocation::page(0, 0));
    // Dropping on the centre of the App Library tile is refused outright, so r.taken() is false.
    const QPointF library = QRectF(dock.appLibrary()->geometry()).center();
    auto r = dropText(&dock, library, tokenFor(EntryLocation::page(0, 0)));
    EXPECT_FALSE(r.taken());
    EXPECT_EQ(edited().dock.entries.size(), 1u);
    // After the App Library tile, on the capsule.
    const QPointF beyond(dock.appLibrary()->geometry().right() + 4, dock.height() / 2.0);
    r = dropText(&dock, beyond, tokenFor(EntryLocation::page(0, 0)));
    EXPECT_TRUE(r.taken());
    ASSERT_EQ(edited().dock.entries.size(), 2u);
    EXPECT_EQ(edited().dock.entries[1].app()->displayIdentifier, "com.a");
}

TEST_F(CanvasTest, ADropBetweenPlainDockIconsInsertsAtTheNearerEdge) {
    start();
    setLayout(layout(dock{an("com.d0"), an("com.d1"), an("com.d2")}, pages{{an("com.a")}}));
    dropsBetweenDockIcons(false);
}

TEST_F(CanvasTest, ADropBetweenDeviceDockIconsInsertsAtTheNearerEdge) {
    start(measuredIPad());
    setLayout(layout(dock{an("com.d0"), an("com.d1"), an("com.d2")}, pages{{an("com.a")}}));
    dropsBetweenDockIcons(true);
}

TEST_F(CanvasTest, PageTabsSelectMarkAndTakeDrops) {
    start();
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b")}, {an("com.c")}, {an("com.needle")}}));
    PageTabsView tabs(&editor(), undo());
    tabs.show();
    auto list = tabs.tabs();
    ASSERT_EQ(list.size(), 3u);
    // Tab labels count from 1, so the second tab reads "2".
    EXPECT_EQ(list[1]->text(), "2");
    // A search hit on page 3 marks its tab only.
    editor().searchFor("needle");
    EXPECT_FALSE(list[0]->showsSearchMarker());
    EXPECT_TRUE(list[2]->showsSearchMarker());
    // An empty query clears the marker again.
    editor().searchFor("");
    EXPECT_FALSE(list[2]->showsSearchMarker());

    // Clicking the current tab writes nothing; another tab selects its page.
    QSignalSpy pageSpy(&editor().session(), &EditorSession::currentPageChanged);
    // The spy catches currentPageChanged; clicking the tab that is already current must not emit
    // it.
    list[0]->click();
    EXPECT_EQ(pageSpy.count(), 0);
    list[1]->click();
    EXPECT_EQ(editor().session().currentPage(), 1);
    // Back to page 0 so the drop below comes from a page other than the target's.
    editor().setCurrentPage(0);

    // A drop on another page's tab moves the entry there and keeps the shown page.
    auto r = dropText(list[1], QPointF(5, 5), tokenFor(EntryLocation::page(0, 0)));
    EXPECT_TRUE(r.taken());
    EXPECT_EQ(edited().pages[1].entries.back().app()->displayIdentifier, "com.a");
    EXPECT_EQ(editor().session().currentPage(), 0);
    const auto after = edited();
    // A token for a location the tabs do not take is refused, and the layout stays as it was.
    r = dropText(list[1], QPointF(5, 5), "quorvane-entry:shelf:1");
    EXPECT_FALSE(r.taken());
    EXPECT_EQ(edited(), after);
}

TEST_F(CanvasTest, AddPageTabCreatesAndShowsTheLastPageAndIsOffAtTheLimit) {
    start();
    const auto maxPages = editor().session().metrics().maxPages;
    ASSERT_GE(maxPages, 3);
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b")}}));
    PageTabsView tabs(&editor(), undo());
    tabs.show();
    // The layout has one page. Dropping com.b, page(0, 1), on the add tab makes page 2 from it and
    // selects that page.
    ASSERT_NE(tabs.addPageTab(), nullptr);
    EXPECT_EQ(tabs.addPageTab()->text(), QStringLiteral("\uFF0B page"));
    EXPECT_EQ(plainTip(tabs.addPageTab()), "Add a page: click, or drop an entry here to start one");
    auto r = dropText(tabs.addPageTab(), QPointF(5, 5), tokenFor(EntryLocation::page(0, 1)));
    EXPECT_TRUE(r.taken());
    ASSERT_EQ(edited().pages.size(), 2u);
    EXPECT_EQ(edited().pages[1].entries[0].app()->displayIdentifier, "com.b");
    EXPECT_EQ(editor().session().currentPage(), 1);

    // One single-app page per allowed page puts the layout exactly at the limit.
    std::vector<std::vector<tessellon::LayoutEntry>> full;
    for (std::int64_t i = 0; i < maxPages; ++i) full.push_back({an("com.p" + std::to_string(i))});
    setLayout(layout(dock{}, pages(full)));
    // At the limit the tab stays where it was and reachable, adds nothing, and says why.
    ASSERT_NE(tabs.addPageTab(), nullptr);
    EXPECT_TRUE(tabs.addPageTab()->isVisible());
    EXPECT_TRUE(tabs.addPageTab()->limitReached());
    EXPECT_TRUE(tabs.addPageTab()->isEnabled());
    // The tab stays enabled and in the tab order so the keyboard can reach it, while its
    // accessible state reports it disabled and its name gives the limit.
    EXPECT_TRUE(tabs.addPageTab()->focusPolicy() & Qt::TabFocus);
    {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tabs.addPageTab());
        EXPECT_TRUE(a->state().disabled);
        EXPECT_EQ(a->text(QAccessible::Name),
                  "Add a page: this device allows at most " + QLocale().toString(qlonglong(maxPages)) + " pages");
        const auto before = edited();
        tabs.addPageTab()->click();
        EXPECT_EQ(edited(), before);
        EXPECT_FALSE(dropText(tabs.addPageTab(), QPointF(5, 5), tokenFor(EntryLocation::page(0, 0))).taken());
        EXPECT_EQ(edited(), before);
    }
    EXPECT_EQ(plainTip(tabs.addPageTab()),
              QStringLiteral("This device allows at most %1 pages").arg(QLocale().toString(qlonglong(maxPages))));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tabs.addPageTab())->text(QAccessible::Description),
              plainTip(tabs.addPageTab()));
    EXPECT_EQ(tabs.tabs().size(), std::size_t(maxPages));
    // A null undo stack means the edit changes the layout without an undo step; removing one page
    // moves the count back under the limit.
    editor().edit(nullptr, [](tessellon::HomeScreenLayout& l) { l.pages.pop_back(); });
    ASSERT_NE(tabs.addPageTab(), nullptr);
    EXPECT_FALSE(tabs.addPageTab()->limitReached());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tabs.addPageTab())->text(QAccessible::Name), "Add a page");
    EXPECT_EQ(plainTip(tabs.addPageTab()), "Add a page: click, or drop an entry here to start one");
    // The click adds the page that reaches the limit and makes it current, at index maxPages − 1.
    tabs.addPageTab()->click();
    EXPECT_EQ(std::int64_t(edited().pages.size()), maxPages);
    EXPECT_EQ(editor().session().currentPage(), maxPages - 1);
}

// The tab that adds the last page the device allows turns off under the focus: the focus goes
// to the page it added, never on to whatever follows in the window.
TEST_F(CanvasTest, AddingTheLastAllowedPageKeepsTheFocusOnThatPage) {
    start();
    const auto maxPages = editor().session().metrics().maxPages;
    for (const bool compact : {false, true}) {
        // The first pass uses the row of tabs. The second narrows the row with
        // setLineWidthLimit(120) so it shows the page-number field instead.
        SCOPED_TRACE(compact ? "page field" : "page tabs");
        std::vector<std::vector<tessellon::LayoutEntry>> almost;
        // One page fewer than the limit, so a single press of the add tab reaches it.
        for (std::int64_t i = 0; i + 1 < maxPages; ++i) almost.push_back({an("com.p" + std::to_string(i))});
        setLayout(layout(dock{}, pages(almost)));
        QWidget window;
        auto* tabs = new PageTabsView(&editor(), undo(), &window);
        auto* after = new QPushButton("Next in the window", &window);
        ui::column(&window, {tabs, after});
        if (compact) tabs->setLineWidthLimit(120);
        window.resize(900, 120);
        window.show();
        window.activateWindow();
        // Focus only moves inside an active window, so the test waits for activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        AddPageTab* add = tabs->addPageTab();
        ASSERT_NE(add, nullptr);
        add->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(add->hasFocus());

        QTest::keyClick(add, Qt::Key_Space);
        ASSERT_EQ(std::int64_t(edited().pages.size()), maxPages);
        // The limit can take effect after the key press returns, so the test waits up to the bound
        // for it.
        ASSERT_TRUE(waitUntil([&] { return add->limitReached(); }, 5));
        EXPECT_EQ(tabs->addPageTab(), add);
        EXPECT_TRUE(add->isVisible());
        EXPECT_EQ(tabs->compact(), compact);
        QWidget* newPage = compact ? static_cast<QWidget*>(tabs->pageField()) : tabs->tabs().back();
        EXPECT_EQ(QApplication::focusWidget(), newPage);
        EXPECT_TRUE(newPage->isVisible());
        EXPECT_FALSE(after->hasFocus());
    }
}

TEST_F(CanvasTest, BoundaryOutlineIsOnePhysicalPixel) {
    // The line width is one physical pixel in logical units: 1 / 2.0 = 0.5 at ratio 2, and 1.0 at
    // ratio 1.
    EXPECT_DOUBLE_EQ(DeviceScreenBoundary::lineWidth(2.0), 0.5);
    EXPECT_DOUBLE_EQ(DeviceScreenBoundary::lineWidth(1.0), 1.0);
}
