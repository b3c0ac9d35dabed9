#pragma once

#include "app/views/shell/settings_window.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QSettings;
class QUndoGroup;

namespace quorvane {

class AppModel;
class AppUpdater;
class Clock;
class QuitGuard;
class RootView;
class SettingsWindow;
class UpdateBackend;
namespace ui {
class FileRevealer;
}

// The window's least size on a screen whose free area is `available`: `wanted`, cut to what
// the screen offers.
QSize fittedMinimumSize(QSize wanted, const QRect& available);
// `frame` shrunk to the screen (never below `minimum`) and moved so that it lies inside it.
QRect fittedFrame(const QRect& frame, QSize minimum, const QRect& available);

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
    };

    explicit MainWindow(Services services, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* root() const { return root_; }
    AppUpdater* updater() const { return updater_.get(); }
    SettingsWindow* settingsWindow() const { return settingsWindow_; }
    QAction* action(const QString& objectName) const;

    void openSettings();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void restoreFrame();
    void saveFrame();
    // The least size and the frame kept within the current screen's free area.
    void fitToScreen();
    void refitForNewFrame();
    QRect availableGeometry() const;

    Services services_;
    RootView* root_ = nullptr;
    QUndoGroup* undoGroup_ = nullptr;
    std::unique_ptr<AppUpdater> updater_;
    QPointer<SettingsWindow> settingsWindow_;
    bool shownOnce_ = false;
    // The window manager's frame as last fitted; it is known only some time after the first show.
    QSize fittedDecoration_;
    bool restoring_ = false;
};

}  // namespace quorvane
