#pragma once

#include "app/core/clock.h"
#include "app/core/executors.h"
#include "app/core/job.h"
#include "app/editor/connection_state.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

// Declared only: the meta-object compiler cannot read the library's C++20 headers.
namespace tessellon {
class DeviceConnection;
struct LockdownInfo;
}  // namespace tessellon

namespace quorvane {

class EditorModel;
struct IconStoreSettings;

// What the editing session and its icon store use of the application: its executors (the
// device queue and the store pool) and the clock, the connection the application holds with its state and its one
// shared reconnect, the devices' lockdown information, and where and how icons are cached. The application model
// provides it, tests may provide their own; a session must not outlive it.
class EditorHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual Executors& executors() = 0;
    DeviceQueue& deviceQueue() { return executors().device(); }
    virtual Clock& clock() const = 0;

    // The open connection; compare get() with EditorConnection::identity() to tell whether a
    // session still belongs to the connection the application holds.
    virtual const std::shared_ptr<tessellon::DeviceConnection>& connection() const = 0;
    // The session the application holds now, if any.
    virtual EditorModel* editor() const = 0;
    virtual const ConnectionState& connectionState() const = 0;
    // True when the device may be used now; all callers share the one reconnect under way.
    virtual Task<bool> ensureConnected() = 0;
    virtual void noteConnectionLost(const QString& reason, ConnectionState::Loss loss) = 0;
    void noteConnectionLost(const QString& reason) { noteConnectionLost(reason, ConnectionState::Loss::closed); }

    // The device's lockdown information, when the application has fetched it.
    virtual const tessellon::LockdownInfo* deviceInfo(const std::string& udid) const = 0;
    // The icon stores' cache folder of a device (throws for an identifier that names no
    // folder), their request time-out and placeholder fingerprints.
    virtual std::filesystem::path iconCacheFolder(const std::string& udid) const = 0;
    virtual const IconStoreSettings& iconSettings() const = 0;

signals:
    void connectionStateChanged();
};

}  // namespace quorvane
