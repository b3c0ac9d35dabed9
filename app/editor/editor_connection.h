#pragma once

#include "tessellon/state/device_context.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/transport/springboard_client.h"
#include "tessellon/verification/verified_writer.h"

#include <memory>
#include <optional>
#include <string>

namespace tessellon {
class SnapshotStore;
}

namespace quorvane {

// How the editing session and its icon store reach the device. Every member but udid(),
// kind() and identity() blocks and runs on the device queue.
class EditorConnection {
public:
    virtual ~EditorConnection() = default;

    virtual std::string udid() const = 0;
    virtual tessellon::TransportKind kind() const = 0;
    virtual bool isAlive() const = 0;
    virtual std::shared_ptr<tessellon::SpringBoardSession> session() const = 0;
    // One app's icon, waiting at most `timeout` seconds for the reply when given.
    virtual tessellon::Bytes iconPNGData(const std::string& displayIdentifier, std::optional<double> timeout) = 0;
    // The editor keeps only the layout, the metrics and the installed apps: no wire as read.
    virtual tessellon::DeviceContext deviceContext() = 0;
    virtual tessellon::VerifiedWriter writer(std::shared_ptr<const tessellon::SnapshotStore> snapshots) = 0;
    // The device connection behind this one, comparable with EditorHost::connection().get():
    // a session acts on the app only while the app still holds its own connection.
    virtual const void* identity() const = 0;
};

// The one real conformer: a library device connection. Writers settle through `sleeper`
// (the real 3.0 s sleep unless a test passes its own), wait for another writer as long
// as the connection's options say, and keep the device's listed name in their snapshots' records.
class DeviceEditorConnection final : public EditorConnection {
public:
    explicit DeviceEditorConnection(std::shared_ptr<tessellon::DeviceConnection> connection,
                                    tessellon::VerifiedWriter::Sleeper sleeper = {},
                                    std::optional<std::string> deviceName = std::nullopt)
        : connection_(std::move(connection)), sleeper_(std::move(sleeper)), deviceName_(std::move(deviceName)) {}

    std::string udid() const override { return connection_->udid(); }
    tessellon::TransportKind kind() const override { return connection_->kind(); }
    bool isAlive() const override { return connection_->isAlive(); }
    std::shared_ptr<tessellon::SpringBoardSession> session() const override { return connection_->session(); }
    tessellon::Bytes iconPNGData(const std::string& displayIdentifier, std::optional<double> timeout) override {
        return connection_->session()->getIconPNGData(displayIdentifier, timeout);
    }
    tessellon::DeviceContext deviceContext() override {
        return connection_->deviceContext(tessellon::DeviceConnection::ContextWire::omitted);
    }
    tessellon::VerifiedWriter writer(std::shared_ptr<const tessellon::SnapshotStore> snapshots) override {
        tessellon::VerifiedWriter writer(
            connection_->session(), std::move(snapshots), connection_->udid(), connection_,
            tessellon::VerifiedWriter::defaultSettleSeconds,
            sleeper_ ? sleeper_ : tessellon::VerifiedWriter::Sleeper(tessellon::VerifiedWriter::defaultSleeper));
        writer.setLockWaitSeconds(connection_->linkOptions().writeLockWait);
        if (connection_->linkOptions().executor) writer.setExecutor(connection_->linkOptions().executor);
        writer.setDeviceName(deviceName_);
        return writer;
    }
    const void* identity() const override { return connection_.get(); }

    const std::shared_ptr<tessellon::DeviceConnection>& device() const { return connection_; }

private:
    std::shared_ptr<tessellon::DeviceConnection> connection_;
    tessellon::VerifiedWriter::Sleeper sleeper_;
    std::optional<std::string> deviceName_;
};

}  // namespace quorvane
