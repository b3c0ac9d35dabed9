#include "app/views/shell/main_window.h"

#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/shell/app_updater.h"
#include "app/core/install_location.h"
#include "app/shell/window_frame_migration.h"
#include "app/views/shell/package_update_backend.h"
#include "app/views/shell/quit_guard.h"
#include "app/views/shell/root_view.h"
#include "app/views/shell/settings_window.h"
#include "app/views/ui/keyboard_activation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QUndoGroup>
#include <QUndoStack>
#include <QWindow>

#include <algorithm>

namespace quorvane {

namespace {

const QSize leastSize(1100, 560);
const QSize defaultSize(1100, 792);

}  // namespace

QSize fittedMinimumSize(QSize wanted, const QRect& available) {
    if (available.isEmpty()) return wanted;
    return wanted.boundedTo(available.size());
}

QRect fittedFrame(const QRect& frame, QSize minimum, const QRect& available) {
    QRect fitted(frame.topLeft(), frame.size().expandedTo(minimum));
    if (available.isEmpty()) return fitted;
    fitted.setSize(fitted.size().boundedTo(available.size().expandedTo(minimum)));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), std::max(available.left(), available.right() - fitted.width() + 1)));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), std::max(available.top(), available.bottom() - fitted.height() + 1)));
    return fitted;
}

MainWindow::MainWindow(Services services, QWidget* parent) : QMainWindow(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setMinimumSize(fittedMinimumSize(leastSize, availableGeometry()));
    ui::returnPressesFocusedButton();
    // Edits land on the editing session's own stack, so the menu follows whichever session is
    // current; a session's steps go with it.
    undoGroup_ = new QUndoGroup(this);
    connect(services_.model, &AppModel::editorChanged, this, [this] {
        EditorModel* editor = services_.model->editor();
        QUndoStack* stack = editor ? editor->undoStack() : nullptr;
        if (stack && !undoGroup_->stacks().contains(stack)) undoGroup_->addStack(stack);
        undoGroup_->setActiveStack(stack);
    });
    root_ = new RootView(RootEnvironment{services_.model, services_.clock, services_.revealer,
                                         services_.programFolder},
                         this, this);
    setCentralWidget(root_);
    buildMenus();
    restoreFrame();
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void MainWindow::buildMenus() {
    auto backend = services_.updateBackend
                       ? services_.updateBackend(this)
                       : std::make_unique<PackageUpdateBackend>(
                             *services_.settings,
                             [self = QPointer<MainWindow>(this)]() -> QWidget* { return self.data(); },
                             isInstalledCopy(services_.programFolder));
    updater_ = std::make_unique<AppUpdater>(std::move(backend));

    AppModel* model = services_.model;
    QMenu* app = menuBar()->addMenu(QStringLiteral("&Quorvane"));
    QAction* check = app->addAction(QStringLiteral("Check for &Updates…"));
    check->setObjectName(QStringLiteral("check-for-updates"));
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
    quit->setMenuRole(QAction::NoRole);
    connect(quit, &QAction::triggered, this, [this] {
        if (services_.guard) services_.guard->quit(QStringLiteral("Quit menu item"));
    });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* undo = undoGroup_->createUndoAction(this, QStringLiteral("&Undo"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* redo = undoGroup_->createRedoAction(this, QStringLiteral("&Redo"));
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addAction(undo);
    edit->addAction(redo);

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

    // F10 opens the menu bar at its first menu, as on the other desktops here.
    QAction* menus = new QAction(QStringLiteral("Open Menu Bar"), this);
    menus->setObjectName(QStringLiteral("open-menu-bar"));
    menus->setShortcut(QKeySequence(Qt::Key_F10));
    menus->setShortcutContext(Qt::WindowShortcut);
    addAction(menus);
    connect(menus, &QAction::triggered, this, [this, app] { menuBar()->setActiveAction(app->menuAction()); });
}

void MainWindow::openSettings() {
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
    const QStringList pieces = frame.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = pieces.size() >= 4;
    double numbers[4] = {0, 0, 0, 0};
    for (int i = 0; ok && i < 4; ++i) numbers[i] = pieces[i].toDouble(&ok);
    const QRect available = availableGeometry();
    if (ok && numbers[2] > 0 && numbers[3] > 0) {
        // A frame saved on a larger screen, or at a smaller scale, must still open on this one.
        setGeometry(fittedFrame(QRect(static_cast<int>(numbers[0]), static_cast<int>(numbers[1]),
                                      static_cast<int>(numbers[2]), static_cast<int>(numbers[3])),
                                minimumSize(), available));
    } else {
        resize(available.isEmpty() ? defaultSize : defaultSize.boundedTo(available.size()).expandedTo(minimumSize()));
    }
    restoring_ = false;
}

QRect MainWindow::availableGeometry() const {
    const QScreen* s = screen();
    return s ? s->availableGeometry() : QRect();
}

void MainWindow::fitToScreen() {
    // The frame of the window manager takes room too, once it is known.
    const QRect available = availableGeometry();
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QRect inner = available.isEmpty()
                            ? available
                            : available.adjusted(0, 0, -std::max(0, decoration.width()), -std::max(0, decoration.height()));
    setMinimumSize(fittedMinimumSize(leastSize, inner));
    const QRect client = geometry().translated(-(geometry().topLeft() - frameGeometry().topLeft()));
    const QRect fitted = fittedFrame(client, minimumSize(), inner);
    if (fitted != client) setGeometry(fitted.translated(geometry().topLeft() - frameGeometry().topLeft()));
}

void MainWindow::saveFrame() {
    if (restoring_ || !services_.settings || !isVisible()) return;
    const QRect g = geometry();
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
        if (services_.guard) services_.guard->setModel(services_.model);
        if (QWindow* handle = windowHandle()) {
            connect(handle, &QWindow::screenChanged, this, [this](QScreen* now) {
                fitToScreen();
                if (now) connect(now, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen, Qt::UniqueConnection);
            });
        }
        if (QScreen* now = screen())
            connect(now, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen, Qt::UniqueConnection);
        fitToScreen();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const QString route = qApp->isSavingSession() ? QStringLiteral("the session ending")
                                                  : QStringLiteral("the window's close button");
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
