#pragma once

#include "app/shell/app_updater.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QTabWidget;

namespace quorvane {

class AppUpdater;

// The Updates tab: the automatic-check toggle bound both ways to the updater.
class UpdatesSettings : public QWidget {
    Q_OBJECT

public:
    explicit UpdatesSettings(AppUpdater* updater, QWidget* parent = nullptr);
    QCheckBox* toggle() const { return toggle_; }
    QLabel* caption() const { return caption_; }

private:
    QPointer<AppUpdater> updater_;
    QCheckBox* toggle_;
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
