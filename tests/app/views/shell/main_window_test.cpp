#include "shell_views_support.h"

#include "app/editor/editor_model.h"
#include "app/shell/window_frame_migration.h"
#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/editor/search_views.h"
#include "app/views/shell/root_view.h"
#include "app/views/shell/settings_window.h"
#include "app/views/ui/alert.h"
#include "app/views/ui/app_style.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/screen_fit.h"
#include "app/views/ui/sheet_presenter.h"
#include "editor_test_access.h"
#include "heard_announcements.h"
#include "tessellon/drafts/draft_store.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest/QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using namespace quorvane::testing;

const QString appLog = QStringLiteral("com.fennimoor.quorvane.app");

TEST(MainWindowTest, SizesAndMenusWithExplicitShortcuts) {
    WindowWorld w({});
    const QRect available = w.window->screen()->availableGeometry();
    EXPECT_EQ(w.window->minimumSize(), QSize(1100, 560).boundedTo(available.size()));
    EXPECT_EQ(w.window->size(), QSize(1100, 792).boundedTo(available.size()));
    struct Case {
        const char* name;
        const char* text;
        QKeySequence shortcut;
    };
    const Case cases[] = {
        {"check-for-updates", "Check for &Updates…", QKeySequence()},
        {"settings", "&Settings…", QKeySequence("Ctrl+,")},
        {"quit", "&Quit Quorvane", QKeySequence("Ctrl+Q")},
        {"undo", "&Undo", QKeySequence("Ctrl+Z")},
        {"redo", "&Redo", QKeySequence("Ctrl+Shift+Z")},
        {"set-up-mcp", "Set Up &MCP Server…", QKeySequence()},
        {"write-history", "Write &History…", QKeySequence("Ctrl+Y")},
        {"saved-layouts", "Saved &Layouts…", QKeySequence("Ctrl+L")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* action = w.window->action(c.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(action->shortcuts(), c.shortcut.isEmpty() ? QList<QKeySequence>{} : QList<QKeySequence>{c.shortcut});
    }
}

TEST(MainWindowTest, TheMenuBarOpensByKeyboard) {
    WindowWorld w({});
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    const auto menus = w.window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    // Every title and item has a mnemonic.
    for (QAction* title : menus) {
        SCOPED_TRACE(title->text().toStdString());
        EXPECT_TRUE(title->text().contains('&'));
        for (QAction* item : title->menu()->actions()) {
            if (!item->isSeparator()) {
                EXPECT_TRUE(item->text().contains('&')) << item->text().toStdString();
            }
        }
    }
    struct Case {
        const char* what;
        QKeyCombination key;
        int menu;
    };
    const Case cases[] = {{"Alt+Q", Qt::AltModifier | Qt::Key_Q, 0},
                          {"Alt+E", Qt::AltModifier | Qt::Key_E, 1},
                          {"Alt+H", Qt::AltModifier | Qt::Key_H, 2},
                          {"F10", Qt::Key_F10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::keyClick(w.window.get(), c.key.key(), c.key.keyboardModifiers());
        QMenu* open = menus[c.menu]->menu();
        EXPECT_TRUE(waitUntil([&] { return open->isVisible(); }, 2));
        // Escape closes the menu, a second one leaves the menu bar.
        QTest::keyClick(open, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !open->isVisible(); }, 2));
        if (w.window->menuBar()->activeAction()) QTest::keyClick(w.window->menuBar(), Qt::Key_Escape);
        EXPECT_EQ(w.window->menuBar()->activeAction(), nullptr);
        // Offscreen activates every window it shows, a menu too, and leaves the closed menu
        // the active window; a window manager hands the activation back, as this does.
        ASSERT_TRUE(activateAndWait(w.window.get()));
    }
    // An item by its mnemonic: Alt+Q, then S opens Settings.
    QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return menus[0]->menu()->isVisible(); }, 2));
    QTest::keyClick(menus[0]->menu(), Qt::Key_S);
    EXPECT_TRUE(waitUntil([&] { return w.window->settingsWindow() && w.window->settingsWindow()->isVisible(); }, 2));
}

// Left and Right in an open menu go to the menu beside it, wrapping around, and open it as F10
// opens the first, on its title, which a screen reader then reads. The window's own focus stays
// with the menu bar meanwhile: Qt hands the focus back to the control it came from between two
// menus, which a screen reader hears as leaving the menus. Escape gives it back to that control.
TEST(MainWindowTest, LeftAndRightGoFromMenuToMenuAndEscapeGoesBack) {
    WindowWorld w({});
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    // Whatever the window shows: a button of its own.
    auto* control = new QPushButton(QStringLiteral("Here"), w.window->centralWidget());
    control->show();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(w.window->focusWidget(), control);
    const auto menus = w.window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    // Heard as the focus: what the window's focus widget takes while a menu is open.
    std::vector<QWidget*> focused;
    QObject::connect(qApp, &QApplication::focusChanged, w.window.get(), [&](QWidget*, QWidget* now) {
        if (now && now->window() == w.window.get() && !qobject_cast<QMenuBar*>(now)) focused.push_back(now);
    });
    QTest::keyClick(w.window.get(), Qt::Key_F10);
    ASSERT_TRUE(waitUntil([&] { return menus[0]->menu()->isVisible(); }, 2));
    // The keypad's arrows (with Num Lock off) are the same keys.
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    struct Step {
        Qt::Key key;
        int menu;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2},         {Qt::Key_Right, 0},       {Qt::Key_Left, 2},
                 {Qt::Key_Left, 1},  {Qt::Key_Right, 2, keypad}, {Qt::Key_Left, 1, keypad}};
    for (const auto& step : steps) {
        SCOPED_TRACE(menus[step.menu]->text().toStdString() + (step.modifiers ? " by the keypad" : ""));
        QTest::keyClick(QApplication::activePopupWidget(), step.key, step.modifiers);
        QMenu* open = menus[step.menu]->menu();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == open; }, 2));
        EXPECT_EQ(open->activeAction(), nullptr) << "opened on " << open->activeAction()->text().toStdString();
        EXPECT_EQ(focused, std::vector<QWidget*>());
    }
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget(); }, 2));
    EXPECT_TRUE(waitUntil([&] { return w.window->focusWidget() == control; }, 2));
}

// Alt alone is not a way into the menu bar: a key pressed with it that a screen reader's late
// answer lost (Alt+Right on a tile) left Alt pressed and released alone, and the menu bar took
// the keyboard in place of the tile. F10 and the menus' letters open the menus.
TEST(MainWindowTest, AltAloneLeavesTheFocusWhereItWas) {
    // The style the program runs with, over the tests' Fusion, and Fusion again after.
    struct AppStyle {
        AppStyle() { QApplication::setStyle(ui::deferredIconStyle(QStyleFactory::create(QStringLiteral("Fusion")))); }
        ~AppStyle() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    } style;
    WindowWorld w({});
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    auto* control = new QPushButton(QStringLiteral("Here"), w.window->centralWidget());
    control->show();
    // The picker puts the focus on its first control once the list has answered: that is over first.
    ASSERT_TRUE(waitUntil([&] { return w.model->listed(); }));
    ASSERT_TRUE(afterPostedEvents());
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == control; }, 2));
    // As the window system hands keys over, not sent to a widget.
    QWindow* handle = w.window->windowHandle();
    QTest::keyPress(handle, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(handle, Qt::Key_Alt);
    ASSERT_TRUE(afterPostedEvents());
    EXPECT_EQ(w.window->menuBar()->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), control);
    // A key after it is not taken by the menu bar either.
    QTest::keyClick(handle, Qt::Key_Right);
    EXPECT_EQ(w.window->menuBar()->activeAction(), nullptr);
    // A menu's letter with Alt still opens it.
    QTest::keyClick(handle, Qt::Key_E, Qt::AltModifier);
    QMenu* edit = w.window->menuBar()->actions().at(1)->menu();
    EXPECT_TRUE(waitUntil([&] { return edit->isVisible(); }, 2));
    if (edit->isVisible()) QTest::keyClick(edit, Qt::Key_Escape);
}

TEST(MainWindowTest, CtrlCommaOpensSettings) {
    WindowWorld w({});
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    QTest::keyClick(w.window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return w.window->settingsWindow() && w.window->settingsWindow()->isVisible(); }, 2));
}

TEST(MainWindowTest, MenuCommandsSetTheirFlagsWithOrWithoutADevice) {
    WindowWorld w({simPhone("A")});
    w.window->show();
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        if (connected) {
            ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
        }
        EXPECT_TRUE(w.window->action("write-history")->isEnabled());
        EXPECT_TRUE(w.window->action("saved-layouts")->isEnabled());
        w.window->action("write-history")->trigger();
        EXPECT_TRUE(w.model->showWriteHistory());
        w.window->action("saved-layouts")->trigger();
        EXPECT_TRUE(w.model->showSavedLayouts());
        w.model->setShowWriteHistory(false);
        w.model->setShowSavedLayouts(false);
        w.window->action("set-up-mcp")->trigger();
        EXPECT_TRUE(w.model->showMCPSetup());
        ASSERT_TRUE(waitUntil([&] { return w.window->root()->sheets()->currentName() == "mcp-setup"; }));
        w.window->root()->sheets()->current()->reject();
        EXPECT_FALSE(w.model->showMCPSetup());
        ASSERT_TRUE(afterPostedEvents());
    }
}

TEST(MainWindowTest, UndoAndRedoAreDisabledWithoutSteps) {
    WindowWorld w({});
    EXPECT_FALSE(w.window->action("undo")->isEnabled());
    EXPECT_FALSE(w.window->action("redo")->isEnabled());
}

// The editor's views push onto the session's own stack; the menu must act on that stack.
TEST(MainWindowTest, UndoAndRedoActOnTheConnectedSessionsEdits) {
    WindowWorld w({simPhone("A"), simPhone("B")});
    w.window->show();
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    EditorModel* first = w.model->editor();
    ASSERT_NE(first, nullptr);
    const auto pages = first->session().layout().pages.size();
    first->addPage(first->session().undoStack());
    ASSERT_EQ(first->session().layout().pages.size(), pages + 1);
    QAction* undo = w.window->action("undo");
    QAction* redo = w.window->action("redo");
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(first->session().layout().pages.size(), pages);
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(first->session().layout().pages.size(), pages + 1);

    // Another session starts with nothing to undo; the first session's steps went with it.
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "B"));
    ASSERT_NE(w.model->editor(), first);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
}

// The focused tile's commands are in the Edit menu too, opened by keys, and act on that tile.
TEST(MainWindowTest, TheEditMenuHoldsTheFocusedTilesCommands) {
    WindowWorld w({simPhone("A")});
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    EditorModel* editor = w.model->editor();
    QMenu* edit = nullptr;
    for (QAction* title : w.window->menuBar()->actions())
        if (title->text() == "&Edit") edit = title->menu();
    ASSERT_NE(edit, nullptr);
    auto texts = [&] {
        QStringList out;
        for (QAction* a : edit->actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    };
    auto openEdit = [&] {
        QTest::keyClick(w.window->windowHandle(), Qt::Key_E, Qt::AltModifier);
        return waitUntil([&] { return QApplication::activePopupWidget() == edit; }, 5);
    };
    // The editor opens on its first tile; with the focus in the search field instead, the
    // menu holds Undo and Redo only.
    auto* search = w.window->findChild<SearchBar*>();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<EntryTileView*>(QApplication::focusWidget()) != nullptr; }, 5));
    search->field()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(openEdit());
    EXPECT_EQ(texts(), (QStringList{"&Undo", "&Redo"}));
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(w.window->menuBar(), Qt::Key_Escape);

    QList<EntryTileView*> tiles;
    ASSERT_TRUE(waitUntil([&] { return !(tiles = w.window->findChildren<EntryTileView*>()).empty(); }, 5));
    EntryTileView* first = nullptr;
    for (auto* t : tiles)
        if (t->location() == tessellon::EntryLocation::page(0, 0) && t->isVisible()) first = t;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->entry().isApp());
    first->setFocus(Qt::TabFocusReason);
    const auto entry = first->entry();
    ASSERT_TRUE(openEdit());
    ASSERT_TRUE(texts().contains("Move to Dock")) << texts().join(", ").toStdString();
    EXPECT_EQ(texts().mid(0, 2), (QStringList{"&Undo", "&Redo"}));
    for (int i = 0; i < 30 && (!edit->activeAction() || edit->activeAction()->text() != "Move to Dock"); ++i)
        QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Return);
    const auto now = editor->locate(entry);
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(now->isDock());
    auto* focused = qobject_cast<EntryTileView*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->location(), *now);
    // Undo from the same menu puts it back.
    w.window->action("undo")->trigger();
    EXPECT_EQ(editor->locate(entry), tessellon::EntryLocation::page(0, 0));
}

TEST(MainWindowTest, CheckForUpdatesFollowsTheUpdater) {
    WindowWorld w({});
    ASSERT_NE(w.backend, nullptr);
    QAction* check = w.window->action("check-for-updates");
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_EQ(w.backend->checks, 1);
    w.backend->canCheck = false;
    emit w.backend->canCheckForUpdatesChanged(false);
    EXPECT_FALSE(check->isEnabled());
}

// Updates come from the package manager here: the tab says so and offers no switch for
// checks that are never made.
TEST(MainWindowTest, TheUpdatesTabNamesThePackageManagerAndHasNoIdleSwitch) {
    WindowWorld w({});
    w.window->show();
    w.window->openSettings();
    auto* settings = w.window->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), "Settings");
    EXPECT_EQ(settings->tabs()->count(), 1);
    EXPECT_EQ(settings->tabs()->tabText(0), "Updates");
    EXPECT_EQ(settings->updates()->width(), 440);
    EXPECT_EQ(settings->updates()->heading()->text(), "Updates come from your package manager.");
    EXPECT_EQ(settings->updates()->caption()->text(),
              "Quorvane never checks for updates itself. A newer version arrives with your system's updates, like "
              "every other installed package.");
    EXPECT_TRUE(settings->findChildren<QCheckBox*>().isEmpty());
    EXPECT_TRUE(settings->updates()->findChildren<QAbstractButton*>().isEmpty());
}

TEST(MainWindowTest, TheFrameIsSavedInTheTextForm) {
    WindowWorld w({});
    w.window->show();
    w.window->resize(1200, 800);
    const QStringList pieces = w.settings.value(savedFrameKey()).toString().split(' ');
    ASSERT_EQ(pieces.size(), 8);
    EXPECT_EQ(pieces[2], "1200");
    EXPECT_EQ(pieces[3], "800");
}

// A 1600-pixel screen at scale 2 offers 800 logical pixels: the window must fit it.
TEST(MainWindowTest, FitsAScreenNarrowerThanItsDesignedSize) {
    WindowWorld w({});
    const QRect available = w.window->screen()->availableGeometry();
    ASSERT_EQ(available.width(), 800) << "the offscreen test screen is the small screen";
    EXPECT_LE(w.window->minimumWidth(), available.width());
    EXPECT_LE(w.window->minimumHeight(), available.height());
    w.window->show();
    QCoreApplication::processEvents();
    // The whole frame, decoration included, lies on the screen.
    const QRect g = w.window->frameGeometry();
    EXPECT_TRUE(available.contains(g)) << g.x() << " " << g.y() << " " << g.width() << " " << g.height() << " in "
                                       << available.width() << " x " << available.height();
    // Narrowed to the least size, the content still fits: nothing is pushed past the right edge.
    w.window->resize(w.window->minimumSize());
    QCoreApplication::processEvents();
    EXPECT_LE(w.window->frameGeometry().width(), available.width());
    EXPECT_LE(w.window->root()->geometry().right(), w.window->rect().right());
}

TEST(MainWindowTest, ASavedFrameOpensInsideTheScreen) {
    struct Case {
        const char* saved;
        QSize size;  // before the screen cuts it
    };
    const Case cases[] = {
        {"0 0 1100 792 0 0 1920 1080", {1100, 792}},
        {"1500 900 1100 792 0 0 3840 2160", {1100, 792}},
        {"600 300 500 400 0 0 1920 1080", {800, 560}},
        {"-400 -200 700 580 0 0 1920 1080", {800, 580}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        WindowWorld w({});
        const QRect available = w.window->screen()->availableGeometry();
        ASSERT_EQ(available.width(), 800);
        w.settings.setValue(savedFrameKey(), c.saved);
        // clang-format off
        MainWindow window({w.model.get(), &w.world.clock, &w.settings, nullptr, nullptr,
                           [](QWidget*) { return std::unique_ptr<UpdateBackend>(std::make_unique<QuietBackend>()); },
                           w.programFolder, {}});
        // clang-format on
        EXPECT_TRUE(available.contains(window.geometry()));
        EXPECT_EQ(window.size(), c.size.boundedTo(available.size()));
    }
}

TEST(MainWindowFitTest, MinimumAndFrameFollowTheScreensFreeArea) {
    const QRect small(0, 0, 800, 540);  // 1600 × 1080 at scale 2, less a panel
    const QRect large(0, 0, 1920, 1050);
    EXPECT_EQ(ui::fittedMinimumSize({1100, 560}, small), QSize(800, 540));
    EXPECT_EQ(ui::fittedMinimumSize({1100, 560}, large), QSize(1100, 560));
    EXPECT_EQ(ui::fittedMinimumSize({1100, 560}, QRect()), QSize(1100, 560));

    struct Case {
        QRect frame;
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        {{0, 0, 1100, 792}, small, {0, 0, 800, 540}},
        {{100, 50, 1100, 792}, large, {100, 50, 1100, 792}},
        {{1500, 900, 1100, 792}, large, {820, 258, 1100, 792}},
        {{-50, -50, 300, 200}, large, {0, 0, 1100, 560}},
        {{1700, 0, 900, 600}, QRect(1920, 0, 800, 540), {1920, 0, 800, 540}},  // a second screen to the right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.x());
        EXPECT_EQ(ui::fittedFrame(c.frame, ui::fittedMinimumSize({1100, 560}, c.available), c.available), c.expected);
    }
}

// A window given a size too wide for the screen with its frame is fitted before its first
// layout: its contents are laid out at the fitted size only, not first at the size given.
TEST(ScreenFitTest, AWindowGivenItsSizeIsLaidOutOnlyAtTheFittedSize) {
    QWidget window;
    auto* content = new QLabel(QStringLiteral("Contents"));
    ui::column(&window, {content});
    ui::ScreenFit fit(&window, QSize(300, 200));
    std::vector<QSize> laidOut;
    struct Recorder : QObject {
        std::vector<QSize>* sizes;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) sizes->push_back(static_cast<QWidget*>(watched)->size());
            return false;
        }
    } recorder;
    recorder.sizes = &laidOut;
    content->installEventFilter(&recorder);
    window.resize(fit.available().size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    // Without a frame there is nothing to fit and nothing to tell.
    if (frame.isEmpty()) GTEST_SKIP() << "this platform draws no frame";
    EXPECT_TRUE(fit.available().contains(window.frameGeometry()));
    ASSERT_FALSE(laidOut.empty());
    for (const QSize& size : laidOut) EXPECT_EQ(size, content->size());
}

// ---- quit guard

struct WritingWorld : WindowWorld {
    WritingWorld() : WindowWorld({simPhone("A")}) {
        window->show();
        QApplication::setActiveWindow(window.get());
        if (SimWorld::connectAndWait(*model, "A") && model->editor())
            EditorTestAccess::writeFlow(*model->editor()).setWriteInFlight(true);
    }
    QString refusal() const {
        return "Quorvane has sent a home screen layout to \u2068Phone A\u2069 and is waiting to confirm it worked.";
    }
};

TEST(QuitGuardTest, QuittingBeforeTheWindowWasShownIsAllowed) {
    WindowWorld w({});
    EXPECT_EQ(w.guard->model(), nullptr);
    EXPECT_TRUE(w.guard->applicationShouldTerminate());
    w.guard->quit("Quit menu item");
    EXPECT_EQ(w.quits, 1);
    w.window->show();
    EXPECT_EQ(w.guard->model(), w.model.get());
}

TEST(QuitGuardTest, ARefusedQuitShowsOneAlertAndLogsEachTry) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    LogCapture log;
    w.guard->quit("Quit menu item");
    EXPECT_EQ(w.quits, 0);
    QPointer<QMessageBox> alert = w.guard->holdAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "\u2068Phone A\u2069 is still being written to");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_TRUE(
        alert->informativeText().startsWith(w.refusal() + " The result appears as soon as the write is confirmed"));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    w.guard->quit("Ctrl+Q");
    EXPECT_EQ(w.guard->holdAlert(), alert.data());
    EXPECT_EQ(log.texts(appLog), (QStringList{"quit via Quit menu item refused: " + w.refusal(),
                                              "quit via Ctrl+Q refused: " + w.refusal()}));
    alert->reject();
    EXPECT_TRUE(waitUntil([&] { return !w.guard->holdAlert(); }));
}

TEST(QuitGuardTest, ClosingTheWindowDuringAWriteIsRefused) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    LogCapture log;
    EXPECT_FALSE(w.window->close());
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(w.guard->vetoed());
    EXPECT_TRUE(w.guard->holdAlert());
    EXPECT_EQ(log.texts(appLog), QStringList{"quit via the window's close button refused: " + w.refusal()});
    w.guard->holdAlert()->reject();
    QTest::qWait(10);
}

// The refusal explains a wait; once the write is confirmed it must not sit over the report.
TEST(QuitGuardTest, TheRefusalAlertClosesWhenTheWriteEnds) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    w.guard->quit("Quit menu item");
    QPointer<QMessageBox> alert = w.guard->holdAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EditorTestAccess::writeFlow(*w.model->editor()).setWriteInFlight(false);
    EXPECT_TRUE(waitUntil([&] { return !alert || !alert->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return !w.guard->holdAlert(); }));
    EXPECT_EQ(w.quits, 0);
}

TEST(QuitGuardTest, TheRefusalAlertShowsItsTextsLiterally) {
    const std::string name = "<b>Tom & Jerry's</b> \"iPad\" &amp;";
    auto device = simPhone("A");
    device.name = name;
    WindowWorld w({device});
    w.window->show();
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    ASSERT_TRUE(w.model->editor());
    EditorTestAccess::writeFlow(*w.model->editor()).setWriteInFlight(true);
    w.guard->quit("Quit menu item");
    QPointer<QMessageBox> alert = w.guard->holdAlert();
    ASSERT_TRUE(alert);
    const QString shown = QString::fromStdString(name);
    EXPECT_EQ(displayedText(ui::alertTextLabel(alert)), isolatedName(shown) + " is still being written to");
    EXPECT_TRUE(
        displayedText(ui::alertInformativeLabel(alert))
            .startsWith("Quorvane has sent a home screen layout to " + isolatedName(shown) + " and is waiting"));
    alert->reject();
    QTest::qWait(10);
}

TEST(QuitGuardTest, PlainCtrlQGoesThroughTheGuardAndOtherModifiersPass) {
    WindowWorld w({});
    w.window->show();
    QApplication::setActiveWindow(w.window.get());
    qApp->installEventFilter(w.guard.get());
    LogCapture log;
    QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.quits, 0);
    QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(w.quits, 1);
    qApp->removeEventFilter(w.guard.get());
    ASSERT_EQ(log.texts(appLog).size(), 1);
    EXPECT_TRUE(log.texts(appLog)[0].startsWith("quit requested via Ctrl+Q; modalWindow=none keyWindow="));
}

TEST(QuitGuardTest, AQuitClosesAnOpenSheetFirstAndTheFallbackExits) {
    WindowWorld w({});
    w.window->show();
    QPointer<QDialog> sheet = new QDialog(w.window.get());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    LogCapture log;
    w.guard->quit("Quit menu item");
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_EQ(w.quits, 1);
    ASSERT_EQ(log.texts(appLog).size(), 1);
    EXPECT_TRUE(log.texts(appLog)[0].startsWith("quit requested via Quit menu item; modalWindow=QDialog keyWindow="));
    // The quit hook did not end anything: after half a second the fallback exits.
    w.world.clock.advance(0.49);
    EXPECT_EQ(w.exits, 0);
    w.world.clock.advance(0.01);
    EXPECT_EQ(w.exits, 1);
    EXPECT_EQ(log.texts(appLog).last(), "terminate(nil) returned without quitting; exiting directly");
}

TEST(QuitGuardTest, TheFallbackStaysQuietWhenTheGuardRefused) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    EditorTestAccess::writeFlow(*w.model->editor()).setWriteInFlight(false);
    // The quit goes ahead, but the window refuses to close because a write began meanwhile.
    w.guard->quitHook = [&] {
        EditorTestAccess::writeFlow(*w.model->editor()).setWriteInFlight(true);
        w.window->close();
    };
    w.guard->quit("Quit menu item");
    EXPECT_TRUE(w.guard->vetoed());
    w.world.clock.advance(1.0);
    EXPECT_EQ(w.exits, 0);
    if (w.guard->holdAlert()) w.guard->holdAlert()->reject();
    QTest::qWait(10);
}

TEST(QuitGuardTest, ALogOutDuringAWriteIsRefusedLikeAQuit) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    LogCapture log;
    EXPECT_TRUE(w.guard->refuseSessionEnd(true));
    EXPECT_TRUE(w.guard->vetoed());
    QPointer<QMessageBox> alert = w.guard->holdAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "\u2068Phone A\u2069 is still being written to");
    EXPECT_TRUE(
        alert->informativeText().startsWith(w.refusal() + " The result appears as soon as the write is confirmed"));
    EXPECT_EQ(log.texts(appLog), QStringList{"quit via session log-out refused: " + w.refusal()});
    alert->reject();
    EXPECT_TRUE(waitUntil([&] { return !w.guard->holdAlert(); }));

    // A session that allows no questions cannot be stopped: it is logged, and nothing is shown.
    EXPECT_FALSE(w.guard->refuseSessionEnd(false));
    EXPECT_FALSE(w.guard->holdAlert());
    ASSERT_EQ(log.texts(appLog).size(), 2);
    EXPECT_EQ(log.texts(appLog)[1], "session log-out during a write, not refusable: " + w.refusal());

    // With the write confirmed the session may end.
    EditorTestAccess::writeFlow(*w.model->editor()).setWriteInFlight(false);
    EXPECT_FALSE(w.guard->refuseSessionEnd(true));
    EXPECT_FALSE(w.guard->holdAlert());
}

// ---- unapplied edits

struct EditingWorld : WindowWorld {
    EditingWorld() : WindowWorld({simPhone("A")}) {
        window->show();
        QApplication::setActiveWindow(window.get());
        if (SimWorld::connectAndWait(*model, "A") && model->editor()) {
            model->editor()->edit(model->editor()->session().undoStack(), [](tessellon::HomeScreenLayout& l) {
                std::swap(l.pages[0].entries[0], l.pages[0].entries[1]);
            });
            // Its count is back, as it is a moment after an edit; the questions name it.
            countWhenKnown(model->editor()->session());
        }
    }
    QPushButton* button(const char* name) const {
        return guard->discardPrompt() ? guard->discardPrompt()->findChild<QPushButton*>(name) : nullptr;
    }
};

// Every way of quitting asks before edits go: Cancel is the default and Escape answers it;
// nothing quits until Discard is chosen, and then the quit goes on by itself.
TEST(QuitGuardTest, UnappliedEditsAreDiscardedOnlyWhenThePersonSaysSo) {
    struct Route {
        const char* name;
        std::function<void(EditingWorld&)> quit;
    } routes[] = {
        {"Quit menu item", [](EditingWorld& w) { w.window->action("quit")->trigger(); }},
        {"Ctrl+Q", [](EditingWorld& w) { w.guard->quit("Ctrl+Q"); }},
        {"the window's close button", [](EditingWorld& w) { EXPECT_FALSE(w.window->close()); }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        EditingWorld w;
        ASSERT_TRUE(w.model->editor() && w.model->editor()->session().edited());
        route.quit(w);
        EXPECT_EQ(w.quits, 0);
        QPointer<QMessageBox> prompt = w.guard->discardPrompt();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->text(), "Quit and discard 1 unapplied change to \u2068Phone A\u2069?");
        EXPECT_EQ(prompt->defaultButton(), w.button("cancel"));
        EXPECT_EQ(prompt->escapeButton(), w.button("cancel"));
        ASSERT_TRUE(w.button("apply") && w.button("discard"));
        EXPECT_EQ(w.button("apply")->text(), QStringLiteral("Apply Changes\u2026"));
        EXPECT_EQ(w.button("discard")->text(), "Discard and Quit");
        // Asked again while it is open: the same box, not a second one.
        route.quit(w);
        EXPECT_EQ(w.guard->discardPrompt(), prompt.data());
        QTest::keyClick(prompt, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !prompt; }));
        ASSERT_TRUE(afterPostedEvents());
        EXPECT_EQ(w.quits, 0);
        EXPECT_TRUE(w.model->editor()->session().edited());

        route.quit(w);
        prompt = w.guard->discardPrompt();
        ASSERT_TRUE(prompt);
        w.button("discard")->click();
        EXPECT_TRUE(waitUntil([&] { return w.quits == 1; }));
        w.world.clock.advance(1.0);
    }
}

TEST(QuitGuardTest, ApplyChangesFromTheDiscardQuestionReviewsTheEditsInsteadOfQuitting) {
    EditingWorld w;
    ASSERT_TRUE(w.model->editor());
    w.guard->quit("Ctrl+Q");
    ASSERT_TRUE(w.button("apply"));
    w.button("apply")->click();
    EXPECT_TRUE(waitUntil([&] { return w.model->editor()->writeFlow().plan().has_value(); }));
    ASSERT_TRUE(afterPostedEvents());
    EXPECT_EQ(w.quits, 0);
    // A discard holds for the layout it was asked about only.
    w.guard->quit("Ctrl+Q");
    ASSERT_TRUE(w.button("discard"));
    w.button("discard")->click();
    EXPECT_TRUE(waitUntil([&] { return w.quits == 1; }));
    w.model->editor()->edit(w.model->editor()->session().undoStack(), [](tessellon::HomeScreenLayout& l) {
        std::swap(l.pages[0].entries[1], l.pages[0].entries[2]);
    });
    EXPECT_FALSE(w.guard->applicationShouldTerminate());
    ASSERT_TRUE(w.guard->discardPrompt());
    w.guard->discardPrompt()->reject();
    QTest::qWait(10);
}

// Apply Changes… chosen over quitting leaves the app open: a clean write says so, once. A review
// closed without writing, or a write that was not clean, says nothing of it.
TEST(QuitGuardTest, AfterApplyChangesFromTheQuitQuestionACleanWriteSaysTheAppStaysOpen) {
    struct Case {
        const char* what;
        bool written;
        bool clean;
        QStringList said;
    };
    const Case cases[] = {
        {"a clean write", true, true, {"Quorvane stays open; quit again when you are ready."}},
        {"an unclean write", true, false, {}},
        {"the review closed unwritten", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditingWorld w;
        ASSERT_TRUE(w.model->editor());
        HeardAnnouncements heard;
        w.guard->quit("Ctrl+Q");
        ASSERT_TRUE(w.button("apply"));
        w.button("apply")->click();
        ASSERT_TRUE(waitUntil([&] { return w.model->editor()->writeFlow().plan().has_value(); }));
        heard.take();
        auto flow = EditorTestAccess::writeFlow(*w.model->editor());
        if (c.written) flow.setBusy(true);
        flow.setPlan(std::nullopt);
        ASSERT_TRUE(afterPostedEvents());
        tessellon::WriteReport report;
        if (!c.clean) report.unexpectedDifferences.push_back({"iconLists[0][0]", "\"Notes\" -> \"Maps\""});
        flow.setBusy(false);
        flow.setReport(report);
        ASSERT_TRUE(afterPostedEvents());
        EXPECT_EQ(heard.take(), c.said);
        // A later write was not asked for by the quit.
        flow.setReport(std::nullopt);
        flow.setReport(report);
        ASSERT_TRUE(afterPostedEvents());
        EXPECT_EQ(heard.take(), QStringList());
        EXPECT_EQ(w.quits, 0);
    }
}

TEST(QuitGuardTest, ALogOutWithUnappliedEditsAsksWhereTheSessionAllows) {
    EditingWorld w;
    ASSERT_TRUE(w.model->editor());
    LogCapture log;
    EXPECT_TRUE(w.guard->refuseSessionEnd(true));
    ASSERT_TRUE(w.guard->discardPrompt());
    w.guard->discardPrompt()->reject();
    EXPECT_TRUE(waitUntil([&] { return !w.guard->discardPrompt(); }));
    EXPECT_FALSE(w.guard->refuseSessionEnd(false));
    EXPECT_FALSE(w.guard->discardPrompt());
    EXPECT_TRUE(log.texts(appLog).contains(
        "session log-out with unapplied changes, not refusable: Quit and discard 1 unapplied change to "
        "\u2068Phone A\u2069?"));
}

// A termination signal (a log-out, a shut-down, Ctrl+C in a terminal) finds nobody to answer:
// nothing is asked, the edits are kept as the device's draft and the app quits.
TEST(QuitGuardTest, ASignalKeepsTheEditsAsADraftAndQuitsWithoutAsking) {
    EditingWorld w;
    ASSERT_TRUE(w.model->editor());
    const tessellon::DraftStore drafts(w.world.data.path() / "Quorvane" / "Drafts");
    LogCapture log;
    w.guard->endForSignal(SIGTERM);
    EXPECT_EQ(w.quits, 1);
    EXPECT_FALSE(w.guard->discardPrompt());
    EXPECT_EQ(w.guard->endingSignal(), SIGTERM);
    const auto draft = drafts.load("A");
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->layout, w.model->editor()->session().layout());
    EXPECT_EQ(draft->baseline, w.model->editor()->session().baseline());
    // The close the quit sends to the window is not refused either.
    EXPECT_TRUE(w.guard->applicationShouldTerminate());
    EXPECT_FALSE(w.guard->discardPrompt());
    EXPECT_TRUE(log.texts(appLog).contains("signal 15: unapplied edits kept as a draft; quitting"));
}

// The offer of a draft has no cancel button, so a plain close would be refused: a signal leaves
// it unanswered, and the draft with it.
TEST(QuitGuardTest, ASignalLeavesAnUnansweredDraftOfferAndItsDraft) {
    EditingWorld w;
    ASSERT_TRUE(w.model->editor());
    w.model->editor()->saveDraftNow();
    w.model->disconnect();
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    ASSERT_TRUE(w.model->editor() && w.model->editor()->drafts()->offer());
    QPointer<QMessageBox> offer;
    ASSERT_TRUE(waitUntil([&] { return (offer = w.window->findChild<QMessageBox*>("draft-offer")) != nullptr; }));
    ASSERT_TRUE(offer->isVisible());

    w.guard->endForSignal(SIGINT);
    EXPECT_EQ(w.quits, 1);
    EXPECT_TRUE(waitUntil([&] { return !offer || !offer->isVisible(); }));
    EXPECT_TRUE(w.model->editor()->drafts()->offer());
    EXPECT_TRUE(tessellon::DraftStore(w.world.data.path() / "Quorvane" / "Drafts").load("A"));
}

// Drafts that cannot be kept (here their folder is a file): the window says so as soon as the
// first one fails, once; a signal then says the edits are lost, never that they were kept.
TEST(QuitGuardTest, EditsThatCannotBeKeptAreToldAtOnceAndASignalSaysTheyAreLost) {
    EditingWorld w;
    ASSERT_TRUE(w.model->editor());
    const auto drafts = w.world.data.path() / "Quorvane" / "Drafts";
    std::filesystem::remove_all(drafts);
    std::filesystem::create_directories(drafts.parent_path());
    std::ofstream(drafts) << "a file where the drafts' folder belongs";
    w.world.clock.advance(DraftKeeper::delay);
    QPointer<QMessageBox> told;
    ASSERT_TRUE(waitUntil([&] { return (told = w.window->findChild<QMessageBox*>("draft-not-kept")) != nullptr; }));
    EXPECT_TRUE(told->isVisible());
    EXPECT_EQ(told->text(), "Changes not kept as a draft");
    EXPECT_TRUE(told->informativeText().startsWith(
        "Quorvane cannot keep the unapplied changes to \u2068Phone A\u2069 as a draft, so they would be lost if it "
        "ended now. "))
        << told->informativeText().toStdString();
    EXPECT_TRUE(told->informativeText().contains(ui::sentence(*w.model->editor()->drafts()->keepFailure())));
    told->accept();
    EXPECT_TRUE(waitUntil([&] { return !told; }));
    // Failing again, it is not told again.
    w.model->editor()->edit(w.model->editor()->session().undoStack(), [](tessellon::HomeScreenLayout& l) {
        std::swap(l.pages[0].entries[1], l.pages[0].entries[2]);
    });
    w.world.clock.advance(DraftKeeper::delay);
    // The draft is written on the store pool, and its outcome comes back to the GUI thread.
    ASSERT_TRUE(afterAllWork(w.model->executors()));
    EXPECT_FALSE(w.window->findChild<QMessageBox*>("draft-not-kept"));

    LogCapture log;
    w.guard->endForSignal(SIGTERM);
    EXPECT_EQ(w.quits, 1);
    EXPECT_EQ(w.guard->endingSignal(), SIGTERM);
    const QStringList lines = log.texts(appLog);
    EXPECT_FALSE(lines.contains("signal 15: unapplied edits kept as a draft; quitting"));
    ASSERT_EQ(lines.filter("signal 15: ").size(), 1) << lines.join('\n').toStdString();
    const QString said = lines.filter("signal 15: ").front();
    EXPECT_TRUE(said.startsWith("signal 15: unapplied edits not kept, they are lost: ")) << said.toStdString();
    EXPECT_TRUE(said.endsWith("; quitting")) << said.toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(drafts));
}

// A draft found that cannot be read (a later version's) is offered to be kept aside or
// discarded; a signal leaves it unanswered and the file as it was, and Keep Aside moves it out
// of the way with its bytes.
TEST(QuitGuardTest, ADraftThatCannotBeReadIsOfferedAsideAndNoSignalRemovesIt) {
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "kept aside" : "a signal");
        WindowWorld w({simPhone("A")});
        w.window->show();
        const tessellon::DraftStore drafts(w.world.data.path() / "Quorvane" / "Drafts");
        std::filesystem::create_directories(drafts.root());
        const std::string later = "bplist00 a draft of a later version";
        std::ofstream(drafts.file("A"), std::ios::binary) << later;
        auto bytes = [](const std::filesystem::path& file) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
        ASSERT_TRUE(w.model->editor() && w.model->editor()->drafts()->unreadableOffer());
        QPointer<QMessageBox> offer;
        ASSERT_TRUE(
            waitUntil([&] { return (offer = w.window->findChild<QMessageBox*>("unreadable-draft")) != nullptr; }));
        EXPECT_EQ(offer->text(), "Quorvane cannot read the unapplied changes it kept for \u2068Phone A\u2069");
        EXPECT_TRUE(offer->informativeText().startsWith("The draft cannot be read: "))
            << offer->informativeText().toStdString();
        if (!answer) {
            LogCapture log;
            w.guard->endForSignal(SIGTERM);
            EXPECT_EQ(w.quits, 1);
            EXPECT_TRUE(log.texts(appLog).contains("signal 15: no unapplied edits; quitting"));
            EXPECT_TRUE(waitUntil([&] { return !offer || !offer->isVisible(); }));
            EXPECT_EQ(bytes(drafts.file("A")), later);
            continue;
        }
        offer->findChild<QPushButton*>("keep-aside")->click();
        EXPECT_TRUE(waitUntil([&] { return !offer; }));
        EXPECT_FALSE(w.model->editor()->drafts()->unreadableOffer());
        EXPECT_FALSE(std::filesystem::exists(drafts.file("A")));
        EXPECT_EQ(bytes(drafts.file("A").string() + ".unreadable"), later);
    }
}

TEST(QuitGuardTest, ASignalDuringAWriteQuitsOnceTheWriteIsConfirmed) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    w.guard->endForSignal(SIGHUP);
    w.guard->endForSignal(SIGINT);  // a second signal changes nothing
    ASSERT_TRUE(afterPostedEvents());
    EXPECT_EQ(w.quits, 0);
    EXPECT_FALSE(w.guard->holdAlert());
    EditorTestAccess::writeFlow(*w.model->editor()).setWriteInFlight(false);
    EXPECT_TRUE(waitUntil([&] { return w.quits == 1; }));
    EXPECT_EQ(w.guard->endingSignal(), SIGHUP);
    // Nothing was edited: no draft is left behind.
    EXPECT_FALSE(tessellon::DraftStore(w.world.data.path() / "Quorvane" / "Drafts").load("A"));
}

// Click a tile, move it with Alt+Right, then undo and redo by their keys: the focus stays on
// the tile that moved, so a Space afterwards never reaches the toolbar's Disconnect.
TEST(MainWindowTest, UndoAndRedoKeepTheFocusOnTheTileTheyMoved) {
    WindowWorld w({simPhone("A")});
    w.window->show();
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    EditorModel* editor = w.model->editor();
    ASSERT_NE(editor, nullptr);
    QCoreApplication::processEvents();
    EntryTileView* first = nullptr;
    for (auto* tile : w.window->findChildren<EntryTileView*>())
        if (tile->isVisible() && tile->location() == tessellon::EntryLocation::page(0, 0)) first = tile;
    ASSERT_NE(first, nullptr);
    const tessellon::LayoutEntry moved = first->entry();
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Right, Qt::AltModifier);
    ASSERT_EQ(editor->locate(moved), tessellon::EntryLocation::page(0, 1));

    auto focusedEntry = [] {
        auto* tile = qobject_cast<EntryTileView*>(QApplication::focusWidget());
        return tile ? std::optional<tessellon::LayoutEntry>(tile->entry()) : std::nullopt;
    };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(editor->locate(moved), tessellon::EntryLocation::page(0, 0));
    EXPECT_EQ(focusedEntry(), moved);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(editor->locate(moved), tessellon::EntryLocation::page(0, 1));
    EXPECT_EQ(focusedEntry(), moved);
    // The menu's commands do the same.
    w.window->action("undo")->trigger();
    EXPECT_EQ(focusedEntry(), moved);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(w.model->editor(), editor);
}

// Undo and Redo pressed away from the tiles (on Apply Changes, which the undo turns off, or on
// a page tab): the focus goes straight to the tile of the app the step moved, on its page,
// where a screen reader reads the app and its place; no other tile takes it on the way.
TEST(MainWindowTest, UndoAndRedoOffTheTilesFocusTheAppTheStepMoved) {
    WindowWorld w({simPhone("A")});
    w.window->show();
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    EditorModel* editor = w.model->editor();
    ASSERT_NE(editor, nullptr);
    QCoreApplication::processEvents();
    auto tileAt = [&](const tessellon::EntryLocation& at) -> EntryTileView* {
        for (auto* tile : w.window->findChildren<EntryTileView*>())
            if (tile->isVisible() && tile->location() == at) return tile;
        return nullptr;
    };
    auto* apply = w.window->findChild<ApplyChangesButton*>();
    ASSERT_NE(apply, nullptr);
    auto pageTab = [&](int page) -> QWidget* {
        for (auto* tab : w.window->findChildren<PageTabButton*>())
            if (tab->isVisible() && tab->page() == page) return tab;
        return nullptr;
    };
    auto* first = tileAt(tessellon::EntryLocation::page(0, 0));
    ASSERT_NE(first, nullptr);
    const tessellon::LayoutEntry moved = first->entry();
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::keyClick(first, Qt::Key_PageDown, Qt::AltModifier);
    const auto away = editor->locate(moved);
    ASSERT_TRUE(away && away->isPage() && away->page() == 1);
    std::vector<QWidget*> focused;
    QObject::connect(qApp, &QApplication::focusChanged, w.window.get(), [&](QWidget*, QWidget* now) {
        if (now) focused.push_back(now);
    });
    struct Step {
        const char* what;
        std::function<QWidget*()> from;
        Qt::KeyboardModifiers keys;
        tessellon::EntryLocation to;
    };
    const Step steps[] = {
        {"Ctrl+Z on Apply Changes", [&] { return apply; }, Qt::ControlModifier, tessellon::EntryLocation::page(0, 0)},
        {"Ctrl+Shift+Z on the first page's tab", [&] { return pageTab(0); }, Qt::ControlModifier | Qt::ShiftModifier,
         *away},
        {"Ctrl+Z on the second page's tab", [&] { return pageTab(1); }, Qt::ControlModifier,
         tessellon::EntryLocation::page(0, 0)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The page tabs settle once the events of the last step are done.
        QCoreApplication::processEvents();
        QWidget* control = step.from();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        focused.clear();
        QTest::keyClick(control, Qt::Key_Z, step.keys);
        ASSERT_EQ(editor->locate(moved), step.to);
        EXPECT_EQ(editor->session().currentPage(), step.to.page());
        auto* tile = qobject_cast<EntryTileView*>(QApplication::focusWidget());
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->entry(), moved);
        EXPECT_EQ(tile->location(), step.to);
        EXPECT_EQ(focused, std::vector<QWidget*>{tile});
    }
}

}  // namespace
}  // namespace quorvane
