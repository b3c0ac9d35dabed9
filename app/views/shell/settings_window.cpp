#include "app/views/shell/settings_window.h"

#include "app/shell/app_updater.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbols.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvane {

UpdatesSettings::UpdatesSettings(AppUpdater*, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updates-settings"));
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    heading_ = ui::plainLabel(QStringLiteral("Updates come from your package manager."), this);
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setWordWrap(true);
    layout->addWidget(heading_);
    caption_ = ui::plainLabel(QStringLiteral("Quorvane never checks for updates itself. A newer version arrives with "
                                             "your system's updates, like every other installed package."),
                              this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setWordWrap(true);
    caption_->setFont(ui::captionFont());
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, ui::secondary(palette()));
    caption_->setPalette(pal);
    layout->addWidget(caption_);
    layout->addStretch(1);
}

SettingsWindow::SettingsWindow(AppUpdater* updater, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    updates_ = new UpdatesSettings(updater, tabs_);
    tabs_->addTab(updates_, ui::Symbols::icon(QStringLiteral("arrow.triangle.2.circlepath")),
                  QStringLiteral("Updates"));
    layout->addWidget(tabs_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace quorvane
