// A real drag session under an X server: press on one tile, move over another, release.
// Offscreen QDrag::exec returns at once; here it runs until the button is released.

#include "views/editor/view_test_support.h"

#include "app/views/editor/page_grid_view.h"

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

TEST_F(RealDragTest, DraggingOneTileAfterAnotherMovesItAndEndsTheDrag) {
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
    ASSERT_TRUE(waitUntil([&] { return !editor().draggingSource().has_value(); }, 5));
    const auto& entries = edited().pages[0].entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].app()->displayIdentifier, "com.b");
    EXPECT_EQ(entries[1].app()->displayIdentifier, "com.c");
    EXPECT_EQ(entries[2].app()->displayIdentifier, "com.a");
    EXPECT_FALSE(editor().draggingLayout().has_value());
}
