// The editor without a mouse: Tab's stops in reading order, a visible focus, the arrows
// among tiles, the move keys doing what the drops do, and the names screen readers read.

#include "view_test_support.h"

#include "app/editor/drop_rules.h"
#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/connection_badge.h"
#include "app/views/editor/dock_view.h"
#include "app/views/editor/editor_toolbar.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/page_grid_view.h"
#include "app/views/editor/search_views.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/operations/layout_editing.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest/QTest>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
using tessellon::EntryLocation;
namespace LayoutEdits = tessellon::LayoutEdits;
using KeyMove = EditorModel::KeyMove;

namespace {

class KeyboardTest : public KeyboardViewTest {
protected:
    QWidget* buttonOf(EditorView& view, QAction* action) { return view.toolbar()->buttonFor(action); }
    // The library's own result of the same move.
    tessellon::HomeScreenLayout libraryMove(const EntryLocation& from, const EntryLocation& to) {
        auto l = edited();
        LayoutEdits::move(l, from, to);
        return l;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
    }
};

QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

}  // namespace

TEST_F(KeyboardTest, TabVisitsTheToolbarThenTheCanvasInReadingOrderBothWays) {
    start();
    auto view = showEditor();
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    auto tabs = view->pageTabs()->tabs();
    ASSERT_EQ(tabs.size(), 2u);
    auto* addPage = view->pageTabs()->findChild<AddPageTab*>();
    ASSERT_NE(addPage, nullptr);
    const std::vector<QWidget*> expected{
        buttonOf(*view, view->disconnectAction()),
        view->searchBar()->field(),
        buttonOf(*view, view->snapshotsAction()),
        buttonOf(*view, view->historyAction()),
        buttonOf(*view, view->revertAction()),
        buttonOf(*view, view->previewAction()),
        view->applyButton(),
        // The previous-page arrow is off on the first page.
        tileAt(view->pageGrid()->tiles(), EntryLocation::page(0, 0)),
        view->nextArrow(),
        tabs[0],
        tabs[1],
        addPage,
        tileAt(view->dockStrip()->tiles(), EntryLocation::dock(0)),
    };
    for (auto* w : expected) ASSERT_NE(w, nullptr);
    EXPECT_EQ(tabWalk(expected.front(), true), expected);
    std::vector<QWidget*> backwards{expected.front()};
    backwards.insert(backwards.end(), expected.rbegin(), expected.rend() - 1);
    EXPECT_EQ(tabWalk(expected.front(), false), backwards);

    // Each stop shows that it has the focus.
    for (QWidget* w : {expected[0], expected[6], expected[7], expected[8], expected[9]}) {
        SCOPED_TRACE(accessibleName(w).toStdString());
        view->searchBar()->field()->setFocus(Qt::TabFocusReason);
        const QImage plain = w->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        EXPECT_NE(w->grab().toImage(), plain);
    }
}

// A page tab made after the add-page tab (a page that comes back with Undo) still stands
// before it: Tab and Right go through the page tabs in the order shown, then to Add a page,
// however the row was made. Only the tab of the page shown says it is the page shown.
TEST_F(KeyboardTest, ThePageTabsGoInTheirShownOrderAndTheShownOneSaysSo) {
    start();
    auto view = showEditor();
    ASSERT_EQ(edited().pages.size(), 2u);
    editor().edit(undo(), [](tessellon::HomeScreenLayout& l) { l.pages.pop_back(); });
    ASSERT_EQ(view->pageTabs()->tabs().size(), 1u);
    undo()->undo();
    QCoreApplication::processEvents();
    const auto tabs = view->pageTabs()->tabs();
    ASSERT_EQ(tabs.size(), 2u);
    AddPageTab* addPage = view->pageTabs()->addPageTab();
    ASSERT_NE(addPage, nullptr);
    QWidget* dock = tileAt(view->dockStrip()->tiles(), EntryLocation::dock(0));
    const std::vector<QWidget*> inOrder{tabs[0], tabs[1], addPage, dock};
    for (const auto key : {Qt::Key_Tab, Qt::Key_Right}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Right");
        tabs[0]->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> visited{QApplication::focusWidget()};
        for (std::size_t i = 1; i < inOrder.size() - (key == Qt::Key_Right ? 1 : 0); ++i) {
            press(key);
            visited.push_back(QApplication::focusWidget());
        }
        EXPECT_EQ(visited, std::vector<QWidget*>(inOrder.begin(), inOrder.begin() + std::ptrdiff_t(visited.size())));
    }
    for (int shown : {0, 1}) {
        editor().setCurrentPage(shown);
        for (int page : {0, 1}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tabs[std::size_t(page)]);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->text(QAccessible::Description), page == shown ? "The page shown" : "")
                << "page " << page << " with page " << shown << " shown";
            EXPECT_EQ(a->state().selected, page == shown);
        }
    }
    EXPECT_EQ(PageTabButton::pageShownText(2, 3), "Page 3 of 3");
    EXPECT_EQ(AddPageTab::addedText(3), "Page 3 added");
}

TEST_F(KeyboardTest, ReturnAndSpacePressTheFocusedToolbarButton) {
    start();
    auto view = showEditor();
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    auto* history = buttonOf(*view, view->historyAction());
    history->setFocus(Qt::TabFocusReason);
    QTest::keyClick(history, Qt::Key_Return);
    EXPECT_TRUE(app->showWriteHistory());
    app->setShowWriteHistory(false);
    auto* snapshots = buttonOf(*view, view->snapshotsAction());
    snapshots->setFocus(Qt::TabFocusReason);
    QTest::keyClick(snapshots, Qt::Key_Space);
    EXPECT_TRUE(editor().staging().showSnapshots());
    editor().closeSnapshots();
    view->applyButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->applyButton(), Qt::Key_Return);
    EXPECT_TRUE(editor().writeFlow().busy() || editor().writeFlow().plan().has_value());
    EXPECT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }, 10));
}

TEST_F(KeyboardTest, ArrowsWalkTheTilesAndReturnOpensAFolder) {
    start();
    auto view = showEditor();
    auto tiles = view->pageGrid()->tiles();
    tileAt(tiles, EntryLocation::page(0, 0))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Right);
    ASSERT_NE(focusedTile(), nullptr);
    EXPECT_EQ(focusedTile()->location(), EntryLocation::page(0, 1));
    press(Qt::Key_Right);
    EXPECT_EQ(focusedTile()->location(), EntryLocation::page(0, 2));
    // No tile past the last: the focus stays.
    press(Qt::Key_Right);
    EXPECT_EQ(focusedTile()->location(), EntryLocation::page(0, 2));
    press(Qt::Key_Left);
    EXPECT_EQ(focusedTile()->location(), EntryLocation::page(0, 1));
    press(Qt::Key_Right);
    press(Qt::Key_Return);
    EXPECT_EQ(editor().session().openFolder(), EntryLocation::page(0, 2));
}

// Three apps, a small widget that does not fit beside them and goes to the second row, and an
// app after it that fills the first row's last place.
tessellon::HomeScreenLayout withAWidgetUnderTheFirstRow(tessellon::HomeScreenLayout l) {
    l.pages[0].entries = {an("com.a", "A"), an("com.b", "B"), an("com.c", "C"), widget("small", "com.w"),
                          an("com.d", "D")};
    return l;
}

// A widget takes a 2×2 block under the first row and the app after it fills the row's last
// place: the arrows step by where the tiles stand, not by the order of the entries.
TEST_F(KeyboardTest, ArrowsStepByTheGridAroundAWidget) {
    start();
    setLayout(withAWidgetUnderTheFirstRow(edited()));
    auto view = showEditor();
    tileAt(view->pageGrid()->tiles(), EntryLocation::page(0, 2))->setFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        std::int64_t to;
    } steps[] = {{Qt::Key_Right, 4}, {Qt::Key_Right, 3}, {Qt::Key_Up, 0},  {Qt::Key_Right, 1},
                 {Qt::Key_Down, 3},  {Qt::Key_Left, 4},  {Qt::Key_Down, 3}};
    for (const auto& step : steps) {
        press(step.key);
        ASSERT_NE(focusedTile(), nullptr);
        EXPECT_EQ(focusedTile()->location(), EntryLocation::page(0, step.to)) << "key " << step.key;
    }
}

// Next page on the last page and Previous page on the first turn off as they are pressed: the
// focus goes to the other arrow, never on to the next stop in Tab order (Disconnect).
TEST_F(KeyboardTest, APageArrowThatTurnsOffHandsTheFocusToTheOther) {
    start();
    auto view = showEditor();
    ASSERT_EQ(edited().pages.size(), 2u);
    view->nextArrow()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_EQ(editor().session().currentPage(), 1);
    EXPECT_FALSE(view->nextArrow()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), view->previousArrow());
    press(Qt::Key_Space);
    EXPECT_EQ(editor().session().currentPage(), 0);
    EXPECT_EQ(QApplication::focusWidget(), view->nextArrow());
    EXPECT_EQ(EditorView::pageText(1, 3), "Page 2 of 3");
}

// Return on an app inside a folder opens the folder's sheet on that app, the one its strong
// ring marks, not on the folder's first app.
TEST_F(KeyboardTest, ReturnOnAHitInAFolderFocusesThatAppInTheSheet) {
    start();
    auto view = showEditor();
    QLineEdit* field = view->searchBar()->field();
    field->setFocus(Qt::ShortcutFocusReason);
    QTest::keyClicks(field, "Name of com.t2");
    const auto hit = editor().search().selectedHit();
    ASSERT_TRUE(hit.has_value());
    const auto found = EntryLocation::folder(0, 2, 0, 1);
    ASSERT_EQ(hit->target.location(), found);
    press(Qt::Key_Return);
    FolderSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = qobject_cast<FolderSheet*>(view->currentSheet())) != nullptr; }, 5));
    EXPECT_EQ(sheet->focusWidget(), tileAt(sheet->tiles(), found));
    EXPECT_EQ(editor().search().focusedLocation(), found);
}

// A stage that takes the focused tile off the page shown leaves nothing focused for the tiles
// to keep: the focus goes to Apply Changes, what comes next, not nowhere.
TEST_F(KeyboardTest, AStageThatTakesTheFocusedTileAwayFocusesApplyChanges) {
    start();
    auto view = showEditor();
    tileAt(view->pageGrid()->tiles(), EntryLocation::page(0, 0))->setFocus(Qt::TabFocusReason);
    auto staged = deviceLayout();
    std::swap(staged.pages[0].entries[0], staged.pages[1].entries[0]);
    const auto snapshot =
        editor().snapshotStore()->save(tessellon::LayoutCodec::encode(staged), kUdid, std::string("test"),
                                       tessellon::Date(800000000.0), tessellon::SnapshotProvenance::app());
    editor().stageSnapshot(snapshot, undo());
    ASSERT_TRUE(idle());
    ASSERT_EQ(edited(), staged);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view->applyButton(); }, 2))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
}

TEST_F(KeyboardTest, MoveKeysMakeTheLibrarysEditsUndoablyAndKeepTheFocusOnTheEntry) {
    start();
    auto view = showEditor();
    const auto original = edited();
    struct Case {
        const char* what;
        EntryLocation from;
        Qt::Key key;
        EntryLocation libraryTo;
        EntryLocation after;
        int page;
    };
    // clang-format off
    const Case cases[] = {
        {"Alt+Right", EntryLocation::page(0, 0), Qt::Key_Right, EntryLocation::page(0, 1), EntryLocation::page(0, 1), 0},
        {"Alt+Left", EntryLocation::page(0, 1), Qt::Key_Left, EntryLocation::page(0, 0), EntryLocation::page(0, 0), 0},
        {"Alt+Page Down", EntryLocation::page(0, 0), Qt::Key_PageDown, EntryLocation::page(1, drops::endIndex),
         EntryLocation::page(1, 2), 1},
        {"Alt+Page Up", EntryLocation::page(1, 0), Qt::Key_PageUp, EntryLocation::page(0, drops::endIndex),
         EntryLocation::page(0, 3), 0},
        {"Alt+D into the dock", EntryLocation::page(0, 1), Qt::Key_D, EntryLocation::dock(drops::endIndex),
         EntryLocation::dock(2), 0},
        {"Alt+D out of the dock", EntryLocation::dock(0), Qt::Key_D, EntryLocation::page(0, drops::endIndex),
         EntryLocation::page(0, 3), 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor().setCurrentPage(c.from.isDock() ? 0 : int(c.from.page()));
        const auto expected = libraryMove(c.from, c.libraryTo);
        const int steps = undo()->index();
        auto* tile = tileAt(c.from.isDock() ? view->dockStrip()->tiles() : view->pageGrid()->tiles(), c.from);
        ASSERT_NE(tile, nullptr);
        tile->setFocus(Qt::TabFocusReason);
        press(c.key, Qt::AltModifier);
        EXPECT_EQ(edited(), expected);
        EXPECT_EQ(undo()->index(), steps + 1);
        EXPECT_EQ(editor().session().currentPage(), c.page);
        ASSERT_NE(focusedTile(), nullptr);
        EXPECT_EQ(focusedTile()->location(), c.after);
        undo()->undo();
        EXPECT_EQ(edited(), original);
    }
    // Nothing before the first slot or the first page: no edit.
    editor().setCurrentPage(0);
    tileAt(view->pageGrid()->tiles(), EntryLocation::page(0, 0))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Left, Qt::AltModifier);
    press(Qt::Key_PageUp, Qt::AltModifier);
    EXPECT_EQ(edited(), original);
    EXPECT_EQ(undo()->index(), 0);
}

TEST_F(KeyboardTest, InTheFolderSheetAltDMovesTheAppToTheChosenPlace) {
    start();
    auto view = showEditor();
    editor().showFolder(EntryLocation::page(0, 2));
    FolderSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = qobject_cast<FolderSheet*>(view->currentSheet())) != nullptr; }, 5));
    sheet->setMoveOutPage(1);
    sheet->setMoveOutIndex(0);
    const auto from = EntryLocation::folder(0, 2, 0, 1);
    const auto expected = libraryMove(from, EntryLocation::page(1, 0));
    // Tab order inside the sheet: the name field, Rename, the first app, then the pickers.
    auto* first = tileAt(sheet->tiles(), EntryLocation::folder(0, 2, 0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->focusPolicy(), Qt::StrongFocus);
    // Offscreen activates a shown window later, and Tab before that walks the editor's chain.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sheet; }, 5));
    // Rename is off until the name changes.
    sheet->nameField()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet->nameField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first);
    press(Qt::Key_Right);
    ASSERT_NE(focusedTile(), nullptr);
    EXPECT_EQ(focusedTile()->location(), from);
    press(Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(edited(), expected);
    EXPECT_FALSE(editor().session().openFolder().has_value());
    EXPECT_EQ(editor().session().currentPage(), 1);
    undo()->undo();
    EXPECT_EQ(edited(), deviceLayout());
}

TEST_F(KeyboardTest, TilesAndControlsHaveAccessibleNames) {
    start();
    setLayout(layout(dock{an("com.apple.mobilesafari", "Safari")},
                     pages{{an("com.a", "Alpha"), folder("Games", {{an("com.g1"), an("com.g2")}, {an("com.g3")}}),
                            widget("medium", "w", "w", std::string("com.apple.weather"))}}));
    auto view = showEditor();
    auto tiles = view->pageGrid()->tiles();
    const auto& w = *edited().pages[0].entries[2].widget();
    const std::pair<EntryLocation, QString> cases[] = {
        {EntryLocation::page(0, 0), "Alpha"},
        {EntryLocation::page(0, 1), "Folder Games, 3 apps"},
        {EntryLocation::page(0, 2), "Medium widget " + editor().widgetLabel(w).title},
    };
    for (const auto& [at, name] : cases) {
        auto* tile = tileAt(tiles, at);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(accessibleName(tile), name);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
        // The keys are said once, by the page's list, not again in every tile.
        EXPECT_FALSE(a->text(QAccessible::Description).contains("Alt+D"))
            << a->text(QAccessible::Description).toStdString();
        EXPECT_TRUE(a->parent()->text(QAccessible::Description).contains("Alt+D"));
    }
    EXPECT_EQ(accessibleName(tileAt(view->dockStrip()->tiles(), EntryLocation::dock(0))), "Safari");
    const std::pair<QWidget*, QString> controls[] = {
        {buttonOf(*view, view->disconnectAction()), "Disconnect"},
        {buttonOf(*view, view->snapshotsAction()), "Snapshots"},
        {buttonOf(*view, view->historyAction()), "History"},
        {buttonOf(*view, view->revertAction()), "Revert"},
        {buttonOf(*view, view->previewAction()), "Preview"},
        {view->applyButton(), "Apply Changes"},
        {view->searchBar()->field(), "Find app, folder or page"},
        {view->nextArrow(), "Next page"},
        {view->pageTabs()->tabs()[0], "Page 1"},
    };
    for (const auto& [control, name] : controls) EXPECT_EQ(accessibleName(control), name);

    editor().showFolder(EntryLocation::page(0, 1));
    FolderSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = qobject_cast<FolderSheet*>(view->currentSheet())) != nullptr; }, 5));
    EXPECT_EQ(accessibleName(sheet->nameField()), "Folder name");
    // A combo box is named by the label it is the buddy of.
    for (const auto& [combo, label] : {std::pair<QWidget*, QString>{sheet->moveOutPicker(), "Move out"},
                                       std::pair<QWidget*, QString>{sheet->positionPicker(), "Position"}}) {
        const auto labels = QAccessible::queryAccessibleInterface(combo)->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), label);
    }
    EXPECT_EQ(accessibleName(sheet->closeButton()), "Close");
}

// Escape from the search hands the focus back to where the person was before it, not to the
// page's first tile.
TEST_F(KeyboardTest, ReturnOnASearchHitFocusesItsTileAndEscapeGoesBackToWhereThePersonWas) {
    start();
    auto view = showEditor();
    const auto& second = edited().pages[0].entries[1];
    ASSERT_TRUE(second.isApp());
    QLineEdit* field = view->searchBar()->field();
    field->setFocus(Qt::ShortcutFocusReason);
    QTest::keyClicks(field, editor().displayName(*second.app()));
    ASSERT_TRUE(editor().search().selectedHit().has_value());
    press(Qt::Key_Return);
    // The tile's keys act at once, and Ctrl+Z no longer edits the search text.
    ASSERT_NE(focusedTile(), nullptr);
    EXPECT_EQ(focusedTile()->location(), EntryLocation::page(0, 1));

    field->setFocus(Qt::ShortcutFocusReason);
    QTest::keyClicks(field, "Ma");
    press(Qt::Key_Escape);
    ASSERT_NE(focusedTile(), nullptr) << "Escape left no focus";
    EXPECT_EQ(focusedTile()->location(), EntryLocation::page(0, 1));
}

TEST_F(KeyboardTest, ThePagesListReadsItsTilesRowByRow) {
    start();
    setLayout(withAWidgetUnderTheFirstRow(edited()));
    auto view = showEditor();
    auto* first = tileAt(view->pageGrid()->tiles(), EntryLocation::page(0, 0));
    ASSERT_NE(first, nullptr);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(first)->parent();
    const QRegularExpression place(QStringLiteral("row (\\d+), column (\\d+)"));
    QStringList read;
    std::vector<std::pair<int, int>> places;
    for (int i = 0; i < list->childCount(); ++i) {
        const auto m = place.match(list->child(i)->text(QAccessible::Description));
        if (!m.hasMatch()) continue;
        read << list->child(i)->text(QAccessible::Name);
        places.emplace_back(m.captured(1).toInt(), m.captured(2).toInt());
    }
    ASSERT_EQ(places.size(), 5u);
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << read.join(", ").toStdString();
    EXPECT_EQ(read.at(3), "D");
}

// Where the focus goes when what had it goes away: Reconnect hiding once reconnected, and
// Revert's prompt answered. It lands on the person's tile, never on the next toolbar button.
TEST_F(KeyboardTest, AfterReconnectAndAfterDiscardTheFocusIsOnTheTile) {
    start();
    auto view = showEditor();
    auto* reconnect = view->badge()->reconnectButton();
    view->badge()->render(ConnectionState::lost("gone"));
    ASSERT_TRUE(reconnect->isVisible());
    reconnect->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(reconnect->hasFocus());
    view->badge()->render(ConnectionState::connected());
    EXPECT_FALSE(reconnect->isVisible());
    ASSERT_NE(focusedTile(), nullptr) << (QApplication::focusWidget()
                                              ? accessibleName(QApplication::focusWidget()).toStdString()
                                              : "no focus");

    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    QWidget* revert = buttonOf(*view, view->revertAction());
    revert->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QPointer<QMessageBox> prompt = view->discardPrompt();
    ASSERT_TRUE(prompt);
    // Kept: back on Revert, where the person was.
    prompt->findChild<QPushButton*>("cancel")->click();
    // The window's own focus: offscreen, nothing activates it again once the prompt has gone.
    ASSERT_TRUE(waitUntil([&] { return !prompt && view->focusWidget() == revert; }, 5))
        << (view->focusWidget() ? accessibleName(view->focusWidget()).toStdString() : "no focus");
    ASSERT_TRUE(activateAndWait(view.get()));
    press(Qt::Key_Space);
    prompt = view->discardPrompt();
    ASSERT_TRUE(prompt);
    // Discarded: Revert is off now, so the tile takes it.
    prompt->findChild<QPushButton*>("discard")->click();
    ASSERT_TRUE(waitUntil([&] { return !editor().session().edited() && !editor().writeFlow().busy(); }, 10));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<EntryTileView*>(view->focusWidget()) != nullptr; }, 5))
        << (view->focusWidget() ? accessibleName(view->focusWidget()).toStdString() : "no focus");
}
