// The tile's commands, reached without a mouse: the Menu key, Shift+F10 or a right click opens
// them, each one makes the edit of the drop it stands for, and the focus stays on the entry.

#include "view_test_support.h"

#include "app/editor/drop_rules.h"
#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/dock_view.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/page_grid_view.h"

#include "tessellon/operations/layout_editing.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest/QTest>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
using tessellon::EntryLocation;
using tessellon::HomeScreenLayout;
namespace LayoutEdits = tessellon::LayoutEdits;

namespace {

// Builds on KeyboardViewTest, which shows the whole editor and reports the focused tile, and adds
// helpers that find a shown tile, drive the open popup menu by keys alone, and compute the layout
// a command should produce from the session's current layout.
class TileCommandsTest : public KeyboardViewTest {
protected:
    // Dock locations are looked up among the dock strip's tiles and all others among the page
    // grid's tiles; the result is null when no tile there has that location.
    EntryTileView* shownTile(EditorView& view, const EntryLocation& at) {
        return tileAt(at.isDock() ? view.dockStrip()->tiles() : view.pageGrid()->tiles(), at);
    }
    // Null when no popup is open, or when the active popup is not a QMenu.
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    // Picks `path` in the open menu by keys alone: Down to each item, Right into a submenu,
    // Return on the last.
    static void choose(const QStringList& path) {
        // The menu is read afresh at each level because Right opens a submenu, which then becomes
        // the active popup.
        for (int level = 0; level < path.size(); ++level) {
            QMenu* menu = openMenu();
            ASSERT_NE(menu, nullptr) << path[level].toStdString();
            // Capped at 30 presses, so a missing item ends the loop and fails the asserts below
            // rather than running forever; it stops as soon as the highlighted item's text
            // matches.
            for (int i = 0; i < 30 && (!menu->activeAction() || menu->activeAction()->text() != path[level]); ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            ASSERT_NE(menu->activeAction(), nullptr);
            ASSERT_EQ(menu->activeAction()->text(), path[level]);
            // For {"Move to Page", "Page 2"}, Right opens the submenu on "Move to Page" and Return
            // triggers "Page 2".
            QTest::keyClick(menu, level + 1 < path.size() ? Qt::Key_Right : Qt::Key_Return);
        }
    }
    // Separators are dropped and disabled items gain " (off)", so one list checks both labels and
    // enabled state, for example "Page 1 (off)".
    static QStringList texts(const QMenu& menu) {
        QStringList out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) out << a->text() + (a->isEnabled() ? "" : " (off)");
        return out;
    }
    // Works on a copy of the session's layout, so the expected result is built before the command
    // runs and the session is left unchanged.
    HomeScreenLayout merged(const EntryLocation& source, const EntryLocation& onto) {
        auto l = edited();
        (*drops::mergeAction(l, source, onto))(l);
        return l;
    }
    // Expected result of a plain move, built on a copy in the same way.
    HomeScreenLayout moved(const EntryLocation& from, const EntryLocation& to) {
        auto l = edited();
        LayoutEdits::move(l, from, to);
        return l;
    }
};

}  // namespace

// Covers an app followed by an app, an app followed by a folder, a folder and a dock app, each
// with its own list of commands.
TEST_F(TileCommandsTest, EachKindOfTileOffersItsCommands) {
    start();
    auto view = showEditor();
    // The label "Make Folder with ..." names the app that follows, here the one at index 1 of the
    // first page.
    const QString b = editor().displayName(*edited().pages[0].entries[1].app());
    struct Case {
        EntryLocation at;
        QStringList commands;
    };
    const Case cases[] = {
        {EntryLocation::page(0, 0), {"Make Folder with " + b, "Move into Folder", "Move to Page", "Move to Dock"}},
        // A folder follows: nothing to make a folder with.
        {EntryLocation::page(0, 1),
         {"Make Folder with Next App (off)", "Move into Folder", "Move to Page", "Move to Dock"}},
        {EntryLocation::page(0, 2), {"Open", "Move to Page"}},
        {EntryLocation::dock(0), {"Move into Folder", "Move to Page"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.description());
        // The tile is looked up in the current page's grid, so its page is made current first.
        editor().setCurrentPage(int(c.at.page()));
        auto* tile = shownTile(*view, c.at);
        ASSERT_NE(tile, nullptr);
        // Built without a parent and without being shown, so the unique_ptr owns it and its items
        // can be read directly.
        std::unique_ptr<QMenu> menu(tile->buildContextMenu(nullptr));
        ASSERT_TRUE(menu);
        EXPECT_EQ(texts(*menu), c.commands);
    }
    std::unique_ptr<QMenu> menu(shownTile(*view, EntryLocation::page(0, 0))->buildContextMenu(nullptr));
    // The second and third actions carry the submenus checked here: the folders to move into, then
    // the pages to move to.
    EXPECT_EQ(texts(*menu->actions()[1]->menu()), QStringList{"Tools (Page 1)"});
    // Its own page is no destination; a new page is, within the device's limit.
    EXPECT_EQ(texts(*menu->actions()[2]->menu()), (QStringList{"Page 1 (off)", "Page 2", "New Page"}));
}

// Each case focuses a tile, opens its menu with Shift+F10, picks the path by keys, checks the
// layout, the single undo step, the current page and the focused tile, and then undoes.
TEST_F(TileCommandsTest, CommandsMakeTheDropsEditsUndoablyAndKeepTheFocusOnTheEntry) {
    start();
    auto view = showEditor();
    // Every expected layout in the table is built from this same state, which holds at each
    // iteration because each case is undone at its end.
    const auto original = edited();
    const QString b = editor().displayName(*original.pages[0].entries[1].app());
    struct Case {
        const char* what;
        EntryLocation from;
        QStringList path;
        HomeScreenLayout expected;
        EntryLocation focus;
        int page;
    };
    // clang-format off
    const Case cases[] = {
        {"make a folder with the next app", EntryLocation::page(0, 0), {"Make Folder with " + b},
         merged(EntryLocation::page(0, 1), EntryLocation::page(0, 0)), EntryLocation::page(0, 0), 0},
        {"into a folder: the folder keeps the focus", EntryLocation::page(0, 1), {"Move into Folder", "Tools (Page 1)"},
         merged(EntryLocation::page(0, 1), EntryLocation::page(0, 2)), EntryLocation::page(0, 1), 0},
        {"a dock app into a folder", EntryLocation::dock(1), {"Move into Folder", "Tools (Page 1)"},
         merged(EntryLocation::dock(1), EntryLocation::page(0, 2)), EntryLocation::page(0, 2), 0},
        {"to another page", EntryLocation::page(0, 0), {"Move to Page", "Page 2"},
         moved(EntryLocation::page(0, 0), EntryLocation::page(1, drops::endIndex)), EntryLocation::page(1, 2), 1},
        {"to a new page", EntryLocation::page(0, 0), {"Move to Page", "New Page"},
         moved(EntryLocation::page(0, 0), EntryLocation::page(2, 0)), EntryLocation::page(2, 0), 2},
        {"from the dock to a page", EntryLocation::dock(0), {"Move to Page", "Page 2"},
         moved(EntryLocation::dock(0), EntryLocation::page(1, drops::endIndex)), EntryLocation::page(1, 2), 1},
        {"to the dock", EntryLocation::page(0, 1), {"Move to Dock"},
         moved(EntryLocation::page(0, 1), EntryLocation::dock(drops::endIndex)), EntryLocation::dock(2), 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For a dock source page 0 is made current, so a page left current by an earlier case does
        // not carry over.
        editor().setCurrentPage(c.from.isDock() ? 0 : int(c.from.page()));
        // Recorded so that exactly one undo step can be required from the command.
        const int steps = undo()->index();
        auto* tile = shownTile(*view, c.from);
        ASSERT_NE(tile, nullptr);
        // Shift+F10 opens the menu of the focused widget, so the tile takes focus first.
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_F10, Qt::ShiftModifier);
        choose(c.path);
        EXPECT_EQ(edited(), c.expected);
        EXPECT_EQ(undo()->index(), steps + 1);
        EXPECT_EQ(editor().session().currentPage(), c.page);
        ASSERT_NE(focusedTile(), nullptr);
        // Focus follows the entry to its new place. When page(0,1) goes into the folder at
        // page(0,2), the folder moves up to index 1 and keeps the focus there; appending to a page
        // that already holds two entries lands at index 2.
        EXPECT_EQ(focusedTile()->location(), c.focus);
        // Undoing must restore the original exactly, which also gives the next case its starting
        // state.
        undo()->undo();
        EXPECT_EQ(edited(), original);
    }
}

TEST_F(TileCommandsTest, TheMenuKeyAndARightClickOpenTheMenuAndOpenOpensAFolder) {
    start();
    auto view = showEditor();
    auto* folder = shownTile(*view, EntryLocation::page(0, 2));
    ASSERT_NE(folder, nullptr);
    folder->setFocus(Qt::TabFocusReason);
    // The platform turns the Menu key into a keyboard menu request to the window, which hands
    // it to the focused widget.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1), view->mapToGlobal(QPoint(1, 1)));
    // Sent to the QWindow rather than to the tile, so the route from the window to the focused
    // widget is tested as well.
    QApplication::sendEvent(view->windowHandle(), &request);
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_EQ(texts(*openMenu()), (QStringList{"Open", "Move to Page"}));
    QTest::keyClick(openMenu(), Qt::Key_Escape);
    // Escape must leave no popup open.
    EXPECT_EQ(openMenu(), nullptr);

    auto* app = shownTile(*view, EntryLocation::page(0, 0));
    // What a right click on an app's tile brings it.
    QContextMenuEvent click(QContextMenuEvent::Mouse, app->rect().center(), app->mapToGlobal(app->rect().center()));
    // A mouse-type request sent straight to the tile at its centre.
    QApplication::sendEvent(app, &click);
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_TRUE(texts(*openMenu()).contains("Move to Dock"));
    QTest::keyClick(openMenu(), Qt::Key_Escape);

    // Focus is set again so that Shift+F10 opens the folder's menu and not the menu of the app
    // that was clicked.
    folder->setFocus(Qt::TabFocusReason);
    QTest::keyClick(folder, Qt::Key_F10, Qt::ShiftModifier);
    choose({"Open"});
    // Open records the folder's location as the session's open folder.
    EXPECT_EQ(editor().session().openFolder(), EntryLocation::page(0, 2));
}

TEST_F(TileCommandsTest, RemoveFromFolderTakesTheSheetsChosenPlaceAndFocusesTheApp) {
    start();
    auto view = showEditor();
    editor().showFolder(EntryLocation::page(0, 2));
    FolderSheet* sheet = nullptr;
    // Showing the folder is asynchronous, so the test waits for the sheet to become the view's
    // current sheet.
    ASSERT_TRUE(waitUntil([&] { return (sheet = qobject_cast<FolderSheet*>(view->currentSheet())) != nullptr; }, 5));
    // Keys only reach the sheet's tiles once the sheet is the active window.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sheet; }, 5));
    // Sets the place the removed app goes to, page(1, 0), which the command must use.
    sheet->setMoveOutPage(1);
    sheet->setMoveOutIndex(0);
    const auto from = EntryLocation::folder(0, 2, 0, 1);
    // Built before the command runs, from the layout that still holds the app inside the folder.
    const auto expected = moved(from, EntryLocation::page(1, 0));
    auto* tile = tileAt(sheet->tiles(), from);
    ASSERT_NE(tile, nullptr);
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_F10, Qt::ShiftModifier);
    choose({"Remove from Folder"});
    EXPECT_EQ(edited(), expected);
    // Removing the app closes the folder sheet and makes the destination page current.
    EXPECT_FALSE(editor().session().openFolder().has_value());
    EXPECT_EQ(editor().session().currentPage(), 1);
    // The editor's window takes the focus back once the sheet is gone: it lands on the app.
    auto* focus = qobject_cast<EntryTileView*>(view->focusWidget());
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->location(), EntryLocation::page(1, 0));
}

// Checks what assistive technology reads for tiles, the lists that hold them, the page tabs, a
// tooltip and the folder sheet.
TEST_F(TileCommandsTest, ScreenReadersHearListItemsInNamedListsWithPlainPositions) {
    start();
    auto view = showEditor();
    struct Case {
        EntryLocation at;
        QString list;
        QString position;
    };
    const Case cases[] = {
        {EntryLocation::page(0, 2), "Page 1", "Page 1, row 1, column 3"},
        {EntryLocation::dock(1), "Dock", "Dock, position 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.description());
        auto* tile = shownTile(*view, c.at);
        ASSERT_NE(tile, nullptr);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::ListItem);
        // The description gives the tile's place only, with the first row and column counted as 1.
        const QString description = a->text(QAccessible::Description);
        // Its place alone: the keys are said by the list.
        EXPECT_EQ(description, c.position);
        // The spoken text must hold neither markup nor the layout's internal path notation.
        EXPECT_FALSE(description.contains('<'));
        EXPECT_FALSE(description.contains("pages["));
        // The tile must offer the show-menu action, so a screen reader can open its commands.
        EXPECT_TRUE(a->actionInterface() &&
                    a->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        // The tile's accessible parent is the list named after its page or the dock.
        QAccessibleInterface* list = a->parent();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::List);
        EXPECT_EQ(list->text(QAccessible::Name), c.list);
    }

    // The current page's tab is selected, and only it.
    auto tabs = view->pageTabs()->tabs();
    // There is one tab for each of the layout's two pages.
    ASSERT_EQ(tabs.size(), 2u);
    auto selected = [&](QWidget* tab) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tab);
        EXPECT_EQ(a->role(), QAccessible::PageTab);
        return a->state().selected;
    };
    EXPECT_TRUE(selected(tabs[0]));
    EXPECT_FALSE(selected(tabs[1]));
    // Changing the current page must move the selection to the other tab.
    editor().setCurrentPage(1);
    EXPECT_FALSE(selected(tabs[0]));
    EXPECT_TRUE(selected(tabs[1]));
    // Switches back to page 0, so the tiles checked below belong to the first page.
    editor().setCurrentPage(0);

    // Tooltips read as descriptions are words, not markup.
    QAccessibleInterface* addPage = QAccessible::queryAccessibleInterface(view->pageTabs()->addPageTab());
    // The add-page tab's tooltip is read as its description in plain words.
    EXPECT_EQ(addPage->text(QAccessible::Description), "Add a page: click, or drop an entry here to start one");

    // The folder window is named, its apps are a list with their place in words.
    editor().showFolder(EntryLocation::page(0, 2));
    FolderSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = qobject_cast<FolderSheet*>(view->currentSheet())) != nullptr; }, 5));
    // The sheet's accessible name is built from the folder's name.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet)->text(QAccessible::Name), "Folder Tools");
    auto* inside = tileAt(sheet->tiles(), EntryLocation::folder(0, 2, 0, 1));
    ASSERT_NE(inside, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(inside);
    EXPECT_EQ(a->role(), QAccessible::ListItem);
    // A folder tile's description adds its folder's name to the folder's place on the page.
    EXPECT_EQ(a->text(QAccessible::Description), "Page 1, row 1, column 2, in folder Tools");
    EXPECT_EQ(a->parent()->role(), QAccessible::List);
    EXPECT_EQ(a->parent()->text(QAccessible::Name), "Folder Tools");
}
