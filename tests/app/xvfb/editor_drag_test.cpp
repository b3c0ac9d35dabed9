// A real drag session under an X server: press on one tile, move over another, release.
// Offscreen QDrag::exec returns at once; here it runs until the button is released, so a
// drop that closes or rebuilds the view owning the dragged tile happens inside the loop.

#include "views/editor/view_test_support.h"

#include "app/views/editor/editor_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/page_grid_view.h"

#include <QPointer>

#include <optional>

#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
using tessellon::EntryLocation;

namespace {
class RealDragTest : public ViewTest {};
}  // namespace

TEST_F(RealDragTest, DraggingOneTileAfterAnotherMovesItEndsTheDragAndTheFocusFollows) {
    start();
    setLayout(layout(dock{}, pages{{an("com.a"), an("com.b"), an("com.c")}}));
    PageGridView grid(&editor(), undo());
    grid.resize(600, 400);
    grid.move(0, 0);
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.relayout();
    auto* a = tileAt(grid.tiles(), EntryLocation::page(0, 0));
    auto* c = tileAt(grid.tiles(), EntryLocation::page(0, 2));
    ASSERT_TRUE(a && c);
    QWindow* window = grid.windowHandle();
    const QPoint start = a->mapTo(&grid, QPoint(38, 38));
    // Right 30 % of the last tile: "after".
    const QPoint end = c->mapTo(&grid, QPoint(70, 38));

    // Once the drag loop runs, walk the pointer over the target and let go.
    bool moved = false;
    QTimer::singleShot(300, [&] {
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(window, start + (end - start) * step / 10);
            QTest::qWait(20);
        }
        moved = true;
        QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    });
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, start + QPoint(12, 0));
    QTest::mouseMove(window, start + QPoint(24, 0));
    ASSERT_TRUE(waitUntil([&] { return moved; }, 10));
    ASSERT_TRUE(waitUntil([&] { return !editor().drag().source().has_value(); }, 5));
    const auto& entries = edited().pages[0].entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].app()->displayIdentifier, "com.b");
    EXPECT_EQ(entries[1].app()->displayIdentifier, "com.c");
    EXPECT_EQ(entries[2].app()->displayIdentifier, "com.a");
    EXPECT_FALSE(editor().drag().layout().has_value());

    // The pressed tile took the focus; the rebuilt page gives it to the moved entry's new tile,
    // and Undo (as the Edit menu runs it) brings it back with the entry.
    auto focusedAt = [&] {
        auto* tile = qobject_cast<EntryTileView*>(grid.focusWidget());
        return tile ? std::optional(tile->location()) : std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return focusedAt() == EntryLocation::page(0, 2); }, 5))
        << (grid.focusWidget() ? grid.focusWidget()->metaObject()->className() : "nothing");
    EntryTileView::keepingFocus([&] { undo()->undo(); });
    EXPECT_EQ(edited().pages[0].entries[0].app()->displayIdentifier, "com.a");
    EXPECT_EQ(focusedAt(), EntryLocation::page(0, 0));
}

namespace {

// Presses on `from`, walks to `to` across windows once the drag loop runs, and lets go there.
// Returns whether the walk finished.
bool realDrag(QWidget* from, QPoint fromPoint, QWidget* to, QPoint toPoint) {
    QWindow* source = from->window()->windowHandle();
    QWindow* target = to->window()->windowHandle();
    const QPoint start = from->mapTo(from->window(), fromPoint);
    const QPoint end = to->mapTo(to->window(), toPoint);
    const QPoint startGlobal = from->mapToGlobal(fromPoint);
    const QPoint endGlobal = to->mapToGlobal(toPoint);
    bool moved = false;
    QTimer::singleShot(300, [&] {
        for (int step = 1; step <= 10; ++step) {
            const QPoint global = startGlobal + (endGlobal - startGlobal) * step / 10;
            QWindow* over = step == 10 ? target : source;
            QTest::mouseMove(over, over->mapFromGlobal(global));
            QTest::qWait(20);
        }
        moved = true;
        QTest::mouseRelease(target, Qt::LeftButton, {}, end);
    });
    QTest::mousePress(source, Qt::LeftButton, {}, start);
    QTest::mouseMove(source, start + QPoint(12, 0));
    QTest::mouseMove(source, start + QPoint(24, 0));
    return waitUntil([&] { return moved; }, 10);
}

class RealFolderDragTest : public ViewTest {
protected:
    tessellon::HomeScreenLayout folderLayout() {
        return layout(dock{}, pages{{an("com.a"), folder("Games", {{an("com.g1"), an("com.g2"), an("com.g3")}})},
                                    {an("com.b"), an("com.c")}});
    }
    // The editor in a window with the folder at page 1, slot 2 open in its sheet.
    FolderSheet* openSheet(EditorView& view) {
        view.resize(1100, 792);
        view.move(0, 0);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        editor().showFolder(EntryLocation::page(0, 1));
        FolderSheet* sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (sheet = qobject_cast<FolderSheet*>(view.currentSheet())) != nullptr; }, 5));
        if (!sheet) return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return sheet;
    }
};

}  // namespace

TEST_F(RealFolderDragTest, DroppingOnTheSheetsDropZoneMovesTheAppOutClosesTheSheetAndUndoes) {
    start();
    setLayout(folderLayout());
    EditorView view(&editor(), app.get(), {}, {});
    auto* sheet = openSheet(view);
    ASSERT_TRUE(sheet);
    // Page 2, before its second entry.
    sheet->setMoveOutPage(1);
    sheet->setMoveOutIndex(1);
    QPointer<FolderSheet> guard = sheet;
    auto* g2 = tileAt(sheet->tiles(), EntryLocation::folder(0, 1, 0, 1));
    ASSERT_TRUE(g2);
    const int undoBefore = undo()->count();

    ASSERT_TRUE(realDrag(g2, QPoint(38, 38), sheet->dropZone(), QPoint(40, 20)));
    ASSERT_TRUE(waitUntil([&] { return !editor().drag().source().has_value() && !guard; }, 5));

    const auto& l = edited();
    ASSERT_EQ(l.pages[1].entries.size(), 3u);
    EXPECT_EQ(l.pages[1].entries[1].app()->displayIdentifier, "com.g2");
    ASSERT_EQ(l.pages[0].entries[1].folder()->pages[0].size(), 2u);
    EXPECT_FALSE(editor().session().openFolder().has_value());
    EXPECT_EQ(view.currentSheet(), nullptr);
    EXPECT_EQ(undo()->count(), undoBefore + 1);
    undo()->undo();
    EXPECT_EQ(edited(), folderLayout());
}

TEST_F(RealFolderDragTest, ReorderingInsideTheSheetRebuildsItsTilesSafely) {
    start();
    setLayout(folderLayout());
    EditorView view(&editor(), app.get(), {}, {});
    auto* sheet = openSheet(view);
    ASSERT_TRUE(sheet);
    auto* g1 = tileAt(sheet->tiles(), EntryLocation::folder(0, 1, 0, 0));
    auto* g3 = tileAt(sheet->tiles(), EntryLocation::folder(0, 1, 0, 2));
    ASSERT_TRUE(g1 && g3);

    // Right 30 % of the last app: after it.
    ASSERT_TRUE(realDrag(g1, QPoint(38, 38), g3, QPoint(70, 38)));
    ASSERT_TRUE(waitUntil([&] { return !editor().drag().source().has_value(); }, 5));

    const auto& apps = edited().pages[0].entries[1].folder()->pages[0];
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].displayIdentifier, "com.g2");
    EXPECT_EQ(apps[2].displayIdentifier, "com.g1");
    // The sheet stays open on the same folder with fresh tiles.
    EXPECT_EQ(view.currentSheet(), sheet);
    EXPECT_EQ(sheet->tiles().size(), 3u);
}
