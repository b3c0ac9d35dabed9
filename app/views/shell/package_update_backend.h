#pragma once

#include "app/shell/app_updater.h"

#include <QPointer>
#include <QString>

#include <functional>

class QSettings;
class QWidget;

namespace quorvane {

// The shipped update backend: an installed Quorvane is updated by the system's package manager
// and a build folder by building again, so it downloads and installs nothing. Its check opens a
// dialog saying which applies; it can check again once that dialog is closed. The
// automatic-check flag is kept under its own settings key.
class PackageUpdateBackend final : public UpdateBackend {
    Q_OBJECT

public:
    static constexpr const char* automaticKey = "PackageUpdates/automaticallyChecks";

    // `dialogParent` gives the window the dialog opens on (may give null); `installed` says
    // whether this copy runs from an installation rather than a build folder.
    PackageUpdateBackend(QSettings& settings, std::function<QWidget*()> dialogParent, bool installed);

    void setDelegate(UpdaterDelegate* delegate) override { delegate_ = delegate; }
    void setSendsSystemProfile(bool sends) override { sendsProfile_ = sends; }
    bool sendsSystemProfile() const override { return sendsProfile_; }
    bool canCheckForUpdates() const override { return started_ && !dialog_; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool checks) override;
    void start() override;
    void checkForUpdates() override;

private:
    QSettings& settings_;
    std::function<QWidget*()> dialogParent_;
    UpdaterDelegate* delegate_ = nullptr;
    bool sendsProfile_ = false;
    bool installed_;
    bool started_ = false;
    QPointer<QWidget> dialog_;
};

}  // namespace quorvane
