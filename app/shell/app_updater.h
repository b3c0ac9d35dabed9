#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace quorvane {

// Answers the update framework's question about which system-profile keys it may send.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual QStringList allowedSystemProfileKeys() const = 0;
};

// A self-update framework: made stopped, observed, then started once.
class UpdateBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setDelegate(UpdaterDelegate* delegate) = 0;
    virtual void setSendsSystemProfile(bool sends) = 0;
    virtual bool sendsSystemProfile() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
    virtual void start() = 0;
    // The user asked to check now; the backend shows its own windows.
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
};

// Mirrors the backend's two observable values for the menus and the Updates settings, and
// hands a user's change of the automatic-check setting back to it once.
class AppUpdater : public QObject, public UpdaterDelegate {
    Q_OBJECT

public:
    explicit AppUpdater(std::unique_ptr<UpdateBackend> backend, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    bool automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
    void setAutomaticallyChecksForUpdates(bool checks);
    void checkForUpdates();

    QStringList allowedSystemProfileKeys() const override { return {}; }
    UpdateBackend* backend() const { return backend_.get(); }

signals:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    void setCanCheck(bool value);

    std::unique_ptr<UpdateBackend> backend_;
    bool canCheckForUpdates_ = false;
    bool automaticallyChecksForUpdates_ = false;
};

}  // namespace quorvane
