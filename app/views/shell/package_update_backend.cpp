/*
 * The update backend never downloads anything. start() enables checking, and checkForUpdates()
 * opens one informational box at a time. While that box is open, dialog_ holds it, so
 * canCheckForUpdates() is false. The box's finished signal clears dialog_ and announces the flag
 * again. The automatic-check preference is read from and written to the settings store directly.
 */
#include "app/views/shell/package_update_backend.h"

#include "app/views/ui/alert.h"

#include <QMessageBox>
#include <QSettings>

namespace quorvane {

PackageUpdateBackend::PackageUpdateBackend(QSettings& settings, std::function<QWidget*()> dialogParent, bool installed)
    : settings_(settings), dialogParent_(std::move(dialogParent)), installed_(installed) {}

bool PackageUpdateBackend::automaticallyChecksForUpdates() const {
    // Defaults to true when the key was never written.
    return settings_.value(QString::fromLatin1(automaticKey), true).toBool();
}

void PackageUpdateBackend::setAutomaticallyChecksForUpdates(bool checks) {
    // Writes and signals only on an actual change, so setting the current value again emits
    // nothing.
    if (checks == automaticallyChecksForUpdates()) return;
    settings_.setValue(QString::fromLatin1(automaticKey), checks);
    emit automaticallyChecksForUpdatesChanged(checks);
}

void PackageUpdateBackend::start() {
    if (started_) return;
    started_ = true;
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void PackageUpdateBackend::checkForUpdates() {
    if (!canCheckForUpdates()) return;
    QWidget* parent = dialogParent_ ? dialogParent_() : nullptr;
    auto* box = ui::alert(parent, QMessageBox::Information, QStringLiteral("Check for Updates"),
                          installed_ ? QStringLiteral("Quorvane is updated by your system's package manager.")
                                     : QStringLiteral("This copy of Quorvane runs from a build folder."),
                          installed_ ? QStringLiteral("Install a newer quorvane package with it, then start "
                                                      "Quorvane again.")
                                     : QStringLiteral("Update the source and build it again to get a newer "
                                                      "version."));
    box->setStandardButtons(QMessageBox::Ok);
    // dialog_ is a QPointer, so it also clears when the delete-on-close box is destroyed.
    // Announcing false blocks a second check until the box finishes.
    dialog_ = box;
    emit canCheckForUpdatesChanged(false);
    QObject::connect(box, &QMessageBox::finished, this, [this] {
        dialog_ = nullptr;
        emit canCheckForUpdatesChanged(canCheckForUpdates());
    });
    box->open();
}

}  // namespace quorvane
