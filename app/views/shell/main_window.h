#pragma once

#include "app/views/shell/root_view.h"
#include "app/views/shell/settings_window.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QSettings;
class QUndoGroup;

namespace quorvane {

class AppModel;
class AppUpdater;
class Clock;
class EntryTileView;
class QuitGuard;
class SettingsWindow;
class UpdateBackend;
namespace ui {
class FileRevealer;
class ScreenFit;
}  // namespace ui

// The one main window: root view, menus, the saved frame, and the quit guard's close hook.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    struct Services {
        AppModel* model = nullptr;
        Clock* clock = nullptr;
        QSettings* settings = nullptr;
        QuitGuard* guard = nullptr;
        ui::FileRevealer* revealer = nullptr;
        // Made when the menus are first built; the package backend when empty.
        std::function<std::unique_ptr<UpdateBackend>(QWidget* window)> updateBackend;
        QString programFolder;
        // The sheets the root view shows for the other parts of the app.
        RootViewParts parts;
    };

    explicit MainWindow(Services services, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* root() const { return root_; }
    AppUpdater* updater() const { return updater_.get(); }
    SettingsWindow* settingsWindow() const { return settingsWindow_; }
    QAction* action(const QString& objectName) const;

    void openSettings();

protected:
    // Left and Right in an open menu go to the menu beside it, wrapping around.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    // Undo and Redo in the Edit menu, moving the focus with the tile they move.
    void addUndoActions(QMenu* edit);
    // Puts the focused tile's commands under Undo and Redo.
    void refreshTileCommands(QMenu* edit);
    // The menus hold the window's focus while one is open, and give it back once none is.
    void holdMenuFocus();
    void releaseMenuFocus();
    void restoreFrame();
    void saveFrame();

    Services services_;
    RootView* root_ = nullptr;
    QUndoGroup* undoGroup_ = nullptr;
    std::unique_ptr<AppUpdater> updater_;
    QPointer<SettingsWindow> settingsWindow_;
    ui::ScreenFit* fit_ = nullptr;
    bool shownOnce_ = false;
    bool restoring_ = false;
    QPointer<EntryTileView> focusedTile_;
    QPointer<QWidget> menuCameFrom_;
    QList<QAction*> tileCommands_;
};

}  // namespace quorvane
