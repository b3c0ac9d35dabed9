#include "app/views/shell/settings_window.h"

#include "app/shell/app_updater.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbols.h"

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvane {

UpdatesSettings::UpdatesSettings(AppUpdater* updater, QWidget* parent) : QWidget(parent), updater_(updater) {
    setObjectName(QStringLiteral("updates-settings"));
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    toggle_ = new QCheckBox(QStringLiteral("Automatically check for updates"), this);
    toggle_->setObjectName(QStringLiteral("automatic-checks"));
    toggle_->setChecked(updater->automaticallyChecksForUpdates());
    layout->addWidget(toggle_);
    caption_ = ui::plainLabel(QStringLiteral("Turn this off to stop automatic update checks. You can still check "
                                             "manually from the Quorvane menu."),
                              this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setWordWrap(true);
    caption_->setFont(ui::captionFont());
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, ui::secondary(palette()));
    caption_->setPalette(pal);
    layout->addWidget(caption_);
    layout->addStretch(1);

    QObject::connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (updater_) updater_->setAutomaticallyChecksForUpdates(on);
    });
    QObject::connect(updater, &AppUpdater::automaticallyChecksForUpdatesChanged, this, [this] {
        if (updater_ && toggle_->isChecked() != updater_->automaticallyChecksForUpdates())
            toggle_->setChecked(updater_->automaticallyChecksForUpdates());
    });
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
