/*
 * Builds the application's main window: a RootView as the central widget over the services passed
 * in, the Quorvane, Edit and Help menus, and the window frame kept in settings. The constructor
 * wires an undo group that follows AppModel::editorChanged, builds the menus, and then restores
 * the frame. Keys in an open menu go through eventFilter, and holdMenuFocus and releaseMenuFocus
 * share menuCameFrom_ to give the focus back once no menu is open. Moves, resizes and an accepted
 * close write the frame to settings, and restoring_ keeps the geometry set while restoring from
 * being written back. A close is first put to the quit guard.
 */
#include "app/views/shell/main_window.h"

#include "app/core/install_location.h"
#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/shell/app_updater.h"
#include "app/shell/window_frame_migration.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/shell/package_update_backend.h"
#include "app/views/shell/quit_guard.h"
#include "app/views/shell/root_view.h"
#include "app/views/shell/settings_window.h"
#include "app/views/ui/keyboard_activation.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/screen_fit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUndoGroup>
#include <QUndoStack>

#include <utility>

namespace quorvane {

namespace {

// Passed to ScreenFit as the least size the window may take.
const QSize leastSize(1100, 560);
// Used when no saved frame can be read; restoreFrame bounds it to the available area.
const QSize defaultSize(1100, 792);

}  // namespace

MainWindow::MainWindow(Services services, QWidget* parent) : QMainWindow(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("main-window"));
    ui::setWindowTitle(this, QStringLiteral("Quorvane"));
    // fit_ is made before restoreFrame, which reads fit_->available().
    fit_ = new ui::ScreenFit(this, leastSize);
    ui::returnPressesFocusedButton();
    // Edits land on the editing session's own stack, so the menu follows whichever session is
    // current; a session's steps go with it.
    undoGroup_ = new QUndoGroup(this);
    // A stack is added to the group only once, however often its editor becomes current again;
    // with no editor the active stack is null, so Undo and Redo have nothing to act on.
    connect(services_.model, &AppModel::editorChanged, this, [this] {
        EditorModel* editor = services_.model->editor();
        QUndoStack* stack = editor ? editor->session().undoStack() : nullptr;
        if (stack && !undoGroup_->stacks().contains(stack)) undoGroup_->addStack(stack);
        undoGroup_->setActiveStack(stack);
    });
    root_ = new RootView(
        RootEnvironment{services_.model, services_.clock, services_.revealer, services_.programFolder, services_.parts},
        this, this);
    setCentralWidget(root_);
    buildMenus();
    restoreFrame();
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void MainWindow::buildMenus() {
    // The backend factory gets this window; the package backend's window getter goes through a
    // QPointer, so it yields null once the window is gone.
    auto backend =
        services_.updateBackend
            ? services_.updateBackend(this)
            : std::make_unique<PackageUpdateBackend>(
                  *services_.settings, [self = QPointer<MainWindow>(this)]() -> QWidget* { return self.data(); },
                  isInstalledCopy(services_.programFolder));
    updater_ = std::make_unique<AppUpdater>(std::move(backend));

    AppModel* model = services_.model;
    QMenu* app = menuBar()->addMenu(QStringLiteral("&Quorvane"));
    QAction* check = app->addAction(QStringLiteral("Check for &Updates…"));
    check->setObjectName(QStringLiteral("check-for-updates"));
    // Its enabled state follows the updater from here on, through canCheckForUpdatesChanged.
    check->setEnabled(updater_->canCheckForUpdates());
    connect(updater_.get(), &AppUpdater::canCheckForUpdatesChanged, check,
            [check, this] { check->setEnabled(updater_->canCheckForUpdates()); });
    connect(check, &QAction::triggered, this, [this] { updater_->checkForUpdates(); });
    QAction* settings = app->addAction(QStringLiteral("&Settings…"));
    settings->setObjectName(QStringLiteral("settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("&Quit Quorvane"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // NoRole keeps Qt's text heuristics from moving this item to a platform application menu.
    quit->setMenuRole(QAction::NoRole);
    connect(quit, &QAction::triggered, this, [this] {
        // With no guard set, Quit does nothing.
        if (services_.guard) services_.guard->quit(QStringLiteral("Quit menu item"));
    });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    addUndoActions(edit);
    // The focused tile's commands. The menu bar takes the focus while it is open, so the tile
    // is the one focused last in this window.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (auto* tile = qobject_cast<EntryTileView*>(now); tile && tile->window() == this) focusedTile_ = tile;
        else if (now && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now)) focusedTile_ = nullptr;
    });
    // The tile commands are rebuilt each time Edit opens, so they match the tile focused at that
    // moment.
    connect(edit, &QMenu::aboutToShow, this, [this, edit] { refreshTileCommands(edit); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* mcp = help->addAction(QStringLiteral("Set Up &MCP Server…"));
    mcp->setObjectName(QStringLiteral("set-up-mcp"));
    connect(mcp, &QAction::triggered, model, [model] { model->setShowMCPSetup(true); });
    QAction* history = help->addAction(QStringLiteral("Write &History…"));
    history->setObjectName(QStringLiteral("write-history"));
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    connect(history, &QAction::triggered, model, [model] { model->setShowWriteHistory(true); });
    QAction* layouts = help->addAction(QStringLiteral("Saved &Layouts…"));
    layouts->setObjectName(QStringLiteral("saved-layouts"));
    layouts->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(layouts, &QAction::triggered, model, [model] { model->setShowSavedLayouts(true); });

    for (QMenu* menu : {app, edit, help}) {
        menu->installEventFilter(this);
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::holdMenuFocus);
        // The release waits one event-loop turn: moving to the next menu, that menu is already
        // open by then, so releaseMenuFocus sees a popup and keeps the focus on the menu bar.
        connect(menu, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, &MainWindow::releaseMenuFocus); });
    }

    // F10 opens the menu bar at its first menu, as on the other desktops here.
    QAction* menus = new QAction(QStringLiteral("Open Menu Bar"), this);
    menus->setObjectName(QStringLiteral("open-menu-bar"));
    menus->setShortcut(QKeySequence(Qt::Key_F10));
    menus->setShortcutContext(Qt::WindowShortcut);
    addAction(menus);
    // Activating the Quorvane menu's action opens it with its title, not its first item.
    connect(menus, &QAction::triggered, this, [this, app] { menuBar()->setActiveAction(app->menuAction()); });
}

void MainWindow::addUndoActions(QMenu* edit) {
    QAction* undo = undoGroup_->createUndoAction(this, QStringLiteral("&Undo"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* redo = undoGroup_->createRedoAction(this, QStringLiteral("&Redo"));
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Undo and redo move tiles back and forth; the focus moves with the tile it was on
    // instead of falling to the toolbar.
    QObject::disconnect(undo, &QAction::triggered, undoGroup_, &QUndoGroup::undo);
    QObject::disconnect(redo, &QAction::triggered, undoGroup_, &QUndoGroup::redo);
    connect(undo, &QAction::triggered, this,
            [this] { EntryTileView::stepHistory(services_.model->editor(), undoGroup_->activeStack(), false); });
    connect(redo, &QAction::triggered, this,
            [this] { EntryTileView::stepHistory(services_.model->editor(), undoGroup_->activeStack(), true); });
    edit->addAction(undo);
    edit->addAction(redo);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* menu = qobject_cast<QMenu*>(watched);
    // Only key presses in one of the menus are handled; everything else goes to the base filter.
    if (!menu || event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool right = key->key() == Qt::Key_Right;
    // Returning false lets Qt handle the key, as it does for any key but bare Left or Right (the
    // keypad modifier alone is allowed).
    if ((!right && key->key() != Qt::Key_Left) || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Right on an item with a submenu opens it.
    if (right && menu->activeAction() && menu->activeAction()->menu()) return false;
    // Qt would open the next menu on its first item, which a screen reader reads instead of
    // the menu: opened as F10 opens the first, the menu's title is what is said.
    QList<QAction*> menus;
    // Only visible, enabled menus are stepped through, in the menu bar's order.
    for (QAction* action : menuBar()->actions())
        if (action->menu() && action->isVisible() && action->isEnabled()) menus << action;
    const qsizetype at = menus.indexOf(menu->menuAction());
    if (at < 0 || menus.size() < 2) return false;
    // Adding size - 1 steps back without a negative modulo: with three menus, Left from the first
    // gives (0 + 2) % 3 = 2, the last, and Right from the last gives (2 + 1) % 3 = 0.
    menuBar()->setActiveAction(menus[(at + (right ? 1 : menus.size() - 1)) % menus.size()]);
    return true;
}

void MainWindow::holdMenuFocus() {
    QWidget* focus = focusWidget();
    // While moving between menus the menu bar already has the focus, so menuCameFrom_ keeps the
    // widget that had it before the first menu opened.
    if (focus == menuBar()) return;
    // Going to the next menu, Qt gives the focus back to the window's focus widget while the
    // next menu opens: a screen reader hears it leave the menus for that widget, and no more
    // of the menus. The menu bar holds it unheard instead.
    menuCameFrom_ = focus;
    menuBar()->setFocus(Qt::MenuBarFocusReason);
}

void MainWindow::releaseMenuFocus() {
    // Nothing is released while a popup is still open, or once the focus has already gone
    // elsewhere.
    if (QApplication::activePopupWidget() || focusWidget() != menuBar()) return;
    QWidget* back = std::exchange(menuCameFrom_, nullptr);
    // The widget returns only if it still exists (menuCameFrom_ is a QPointer), is visible,
    // enabled and in this window; otherwise the menu bar just lets go of the focus.
    if (back && back->isVisible() && back->isEnabled() && back->window() == this) back->setFocus(Qt::PopupFocusReason);
    else menuBar()->clearFocus();
}

void MainWindow::refreshTileCommands(QMenu* edit) {
    // The last tile's actions are removed first. Submenus are deleted, actions parented to the
    // Edit menu are deleted, and actions with any other parent are only removed from it.
    for (QAction* action : std::exchange(tileCommands_, {})) {
        edit->removeAction(action);
        if (QMenu* sub = action->menu()) delete sub;
        else if (action->parent() == edit) delete action;
    }
    if (!focusedTile_ || !focusedTile_->isVisible()) return;
    // With Undo and Redo listed, before is 2, so tileCommands_ takes the separator at index 2 and
    // everything addCommands put after it.
    const int before = int(edit->actions().size());
    edit->addSeparator();
    focusedTile_->addCommands(*edit);
    tileCommands_ = edit->actions().mid(before);
}

void MainWindow::openSettings() {
    // settingsWindow_ is a QPointer and the window deletes itself on close, so after a close the
    // next call builds a fresh one.
    if (!settingsWindow_) {
        settingsWindow_ = new SettingsWindow(updater_.get(), this);
        settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void MainWindow::restoreFrame() {
    restoring_ = true;
    const QString frame = services_.settings ? services_.settings->value(savedFrameKey()).toString() : QString();
    // A saved frame holds eight numbers; only the first four, x, y, width and height, are read
    // back.
    const QStringList pieces = frame.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = pieces.size() >= 4;
    double numbers[4] = {0, 0, 0, 0};
    for (int i = 0; ok && i < 4; ++i) numbers[i] = pieces[i].toDouble(&ok);
    const QRect available = fit_->available();
    // Fewer than four pieces, a piece that is not a number, or a width or height of zero or less
    // falls through to the default size.
    if (ok && numbers[2] > 0 && numbers[3] > 0) {
        // A frame saved on a larger screen, or at a smaller scale, must still open on this one.
        setGeometry(ui::fittedFrame(QRect(static_cast<int>(numbers[0]), static_cast<int>(numbers[1]),
                                          static_cast<int>(numbers[2]), static_cast<int>(numbers[3])),
                                    minimumSize(), available));
    } else {
        // With an available area of 1280×720 the default becomes 1100×720, then grows to the
        // minimum size if that is larger; with no area known it is 1100×792.
        resize(available.isEmpty() ? defaultSize : defaultSize.boundedTo(available.size()).expandedTo(minimumSize()));
    }
    restoring_ = false;
}

void MainWindow::saveFrame() {
    // Nothing is written while restoring, without settings, or before the window is shown, so
    // geometry set during construction is not saved.
    if (restoring_ || !services_.settings || !isVisible()) return;
    const QRect g = geometry();
    // The screen's geometry follows the frame; with no screen an empty rectangle's numbers are
    // written.
    const QRect s = screen() ? screen()->geometry() : QRect();
    services_.settings->setValue(savedFrameKey(), QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                                                      .arg(g.x())
                                                      .arg(g.y())
                                                      .arg(g.width())
                                                      .arg(g.height())
                                                      .arg(s.x())
                                                      .arg(s.y())
                                                      .arg(s.width())
                                                      .arg(s.height()));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        // The guard is given the model on the first show only.
        if (services_.guard) services_.guard->setModel(services_.model);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The route tells the guard whether the session is ending or the close button was pressed.
    const QString route =
        qApp->isSavingSession() ? QStringLiteral("the session ending") : QStringLiteral("the window's close button");
    // When the guard refuses, the close is ignored and the frame is not saved.
    if (services_.guard && !services_.guard->applicationShouldTerminate(route)) {
        event->ignore();
        return;
    }
    saveFrame();
    event->accept();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    saveFrame();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    saveFrame();
}

}  // namespace quorvane
