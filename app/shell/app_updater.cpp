/*
 * Wraps an owned update backend and mirrors its two observable values for the interface. The
 * constructor detaches the backend from any Qt parent, becomes its delegate, turns off the system
 * profile, connects the backend's two change signals to its own setters, and seeds both values.
 * Only then does it start the backend. The automatic-check setter serves both the backend's signal
 * and a user's change.
 */
#include "app/shell/app_updater.h"

#include "app/core/assign.h"

namespace quorvane {

AppUpdater::AppUpdater(std::unique_ptr<UpdateBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    // The unique_ptr is the only owner; a Qt parent would delete the backend a second time.
    backend_->setParent(nullptr);
    backend_->setDelegate(this);
    backend_->setSendsSystemProfile(false);
    QObject::connect(backend_.get(), &UpdateBackend::canCheckForUpdatesChanged, this, &AppUpdater::setCanCheck);
    QObject::connect(backend_.get(), &UpdateBackend::automaticallyChecksForUpdatesChanged, this,
                     &AppUpdater::setAutomaticallyChecksForUpdates);
    // The initial values, then start once both observations are in place.
    setCanCheck(backend_->canCheckForUpdates());
    setAutomaticallyChecksForUpdates(backend_->automaticallyChecksForUpdates());
    backend_->start();
}

void AppUpdater::setCanCheck(bool value) {
    if (assignIfChanged(canCheckForUpdates_, value)) emit canCheckForUpdatesChanged();
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool checks) {
    // This is worked out before the assignment, so the signal fires only on a real change.
    const bool changed = checks != automaticallyChecksForUpdates_;
    automaticallyChecksForUpdates_ = checks;
    // A value that came from the backend is not written back.
    if (backend_->automaticallyChecksForUpdates() != checks) backend_->setAutomaticallyChecksForUpdates(checks);
    if (changed) emit automaticallyChecksForUpdatesChanged();
}

void AppUpdater::checkForUpdates() {
    if (canCheckForUpdates_) backend_->checkForUpdates();
}

}  // namespace quorvane
