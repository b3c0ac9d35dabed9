#pragma once

#include "app/shell/app_updater.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTabWidget;

namespace quorvane {

class AppUpdater;

// The Updates tab: where updates come from here. The package manager brings them, so there
// is no switch for checks the app never makes.
class UpdatesSettings : public QWidget {
    Q_OBJECT

public:
    explicit UpdatesSettings(AppUpdater* updater, QWidget* parent = nullptr);
    QLabel* heading() const { return heading_; }
    QLabel* caption() const { return caption_; }

private:
    QLabel* heading_;
    QLabel* caption_;
};

// The settings window: one tab, "Updates".
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    explicit SettingsWindow(AppUpdater* updater, QWidget* parent = nullptr);
    QTabWidget* tabs() const { return tabs_; }
    UpdatesSettings* updates() const { return updates_; }

private:
    QTabWidget* tabs_;
    UpdatesSettings* updates_;
};

}  // namespace quorvane
