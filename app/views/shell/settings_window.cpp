/*
 * Builds the settings dialog with one Updates tab. The tab holds a fixed-width panel with a
 * heading and a smaller, secondary-coloured caption, stacked in a column above a stretch.
 */
#include "app/views/shell/settings_window.h"

#include "app/shell/app_updater.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbols.h"

#include <QLabel>
#include <QTabWidget>

namespace quorvane {

UpdatesSettings::UpdatesSettings(AppUpdater*, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updates-settings"));
    // A fixed width gives the word-wrapped labels a definite line length, so their height follows
    // from it.
    setFixedWidth(440);
    heading_ = ui::plainLabel(QStringLiteral("Updates come from your package manager."), this);
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setWordWrap(true);
    caption_ = ui::plainLabel(QStringLiteral("Quorvane never checks for updates itself. A newer version arrives with "
                                             "your system's updates, like every other installed package."),
                              this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setWordWrap(true);
    caption_->setFont(ui::captionFont());
    // The caption's palette takes the secondary colour derived from this widget's palette, so only
    // the caption is dimmed.
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, ui::secondary(palette()));
    caption_->setPalette(pal);
    ui::column(this, {heading_, caption_, ui::stretch()}, {.margin = 20});
}

SettingsWindow::SettingsWindow(AppUpdater* updater, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("settings"));
    ui::setWindowTitle(this, QStringLiteral("Settings"));
    tabs_ = new QTabWidget(this);
    updates_ = new UpdatesSettings(updater, tabs_);
    tabs_->addTab(updates_, ui::Symbols::icon(QStringLiteral("arrow.triangle.2.circlepath")),
                  QStringLiteral("Updates"));
    // SetFixedSize makes the dialog take its layout's size hint and keeps it from being resized.
    ui::column(this, {tabs_})->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace quorvane
