#pragma once

// An editing session without a phone: the device the editor sees, held in memory (its layout,
// metrics, installed apps and icons), a connection over it whose plans and writes go through
// the library's verified writer, and a host with executors of its own and a manual clock.
// What the device does with the next write is scripted as data.

#include "app/core/clock.h"
#include "app/core/executors.h"
#include "app/editor/editor_connection.h"
#include "app/editor/editor_host.h"
#include "app/editor/editor_model.h"
#include "app/editor/icon_store.h"
#include "app_test_support.h"

#include "support/layout_builder.h"
#include "support/temp_folder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/device_listing.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::testing {

// What the device does with the next write; every later write is taken as sent.
struct ScriptedWrite {
    enum class Kind {
        verified,        // the device holds what was sent
        mismatch,        // the device holds `holds` instead
        failure,         // the device call of `phase` fails, the connection stays up
        lostConnection,  // the connection closes at `phase`
    };
    Kind kind = Kind::verified;
    tessellon::HomeScreenLayout holds;
    // sending, readBack or decoding (a read-back that is no icon state).
    tessellon::WriteFailure::Phase phase = tessellon::WriteFailure::Phase::sending;

    static ScriptedWrite mismatch(tessellon::HomeScreenLayout holds) {
        return {Kind::mismatch, std::move(holds), tessellon::WriteFailure::Phase::sending};
    }
    static ScriptedWrite failure(tessellon::WriteFailure::Phase phase) { return {Kind::failure, {}, phase}; }
    static ScriptedWrite lostConnection(tessellon::WriteFailure::Phase phase) {
        return {Kind::lostConnection, {}, phase};
    }
};

// What the device holds when a session opens.
struct KitDevice {
    std::string udid = "00008110-00E2E0000000001E";
    std::optional<std::string> name = "Test Phone";
    tessellon::HomeScreenLayout layout;
    tessellon::DeviceMetrics metrics{4, 6, 4, 15, 3, 3, 15};
    // Nothing: the list is unavailable.
    std::optional<std::vector<tessellon::InstalledApp>> installedApps;
    std::map<std::string, tessellon::Bytes> icons;
};

// The home-screen service of the device in memory. Called on the device queue while the test
// looks on from the GUI thread, so every member locks.
class MemoryDevice final : public tessellon::SpringBoardSession {
public:
    explicit MemoryDevice(KitDevice device) : device_(std::move(device)) {
        state_ = tessellon::LayoutCodec::encode(device_.layout);
    }

    const KitDevice& description() const { return device_; }

    // Another writer changes the device.
    void setLayout(const tessellon::HomeScreenLayout& layout) {
        std::lock_guard lock(mutex_);
        state_ = tessellon::LayoutCodec::encode(layout);
    }
    tessellon::HomeScreenLayout layout() const {
        std::lock_guard lock(mutex_);
        return tessellon::LayoutCodec::decode(state_);
    }
    void scriptNextWrite(ScriptedWrite write) {
        std::lock_guard lock(mutex_);
        script_ = std::move(write);
    }
    // The next read of the icon state fails with `error`, as the device or the library raised it.
    void failNextRead(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        failNextRead_ = std::move(error);
    }
    // The link closes: every call fails until it is back.
    void loseConnection() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }
    void comeBack() {
        std::lock_guard lock(mutex_);
        alive_ = true;
    }
    bool alive() const {
        std::lock_guard lock(mutex_);
        return alive_;
    }
    // Icon states sent, and the settle waits of the writes.
    int sends() const {
        std::lock_guard lock(mutex_);
        return sends_;
    }
    std::vector<double> settles() const {
        std::lock_guard lock(mutex_);
        return settles_;
    }
    void recordSettle(double seconds) {
        std::lock_guard lock(mutex_);
        settles_.push_back(seconds);
    }
    std::vector<std::string> iconRequests() const {
        std::lock_guard lock(mutex_);
        return iconRequests_;
    }

    tessellon::DeviceContext context() {
        std::lock_guard lock(mutex_);
        checkAlive();
        tessellon::DeviceContext context;
        context.baseline = tessellon::LayoutCodec::decode(state_);
        context.metrics = device_.metrics;
        context.installedApps = device_.installedApps;
        context.baselineWire = state_;
        return context;
    }

    tessellon::TransportKind transport() const override { return tessellon::TransportKind::usb; }

    tessellon::PlistValue getIconState() override {
        std::lock_guard lock(mutex_);
        checkAlive();
        if (auto failure = std::exchange(failNextRead_, nullptr)) std::rethrow_exception(failure);
        auto readBack = std::exchange(readBack_, std::nullopt);
        if (readBack && readBack->phase == tessellon::WriteFailure::Phase::readBack) fail(*readBack);
        if (readBack && readBack->phase == tessellon::WriteFailure::Phase::decoding)
            return tessellon::PlistValue::string("no icon state");
        return state_;
    }

    void setIconState(tessellon::PlistValue state) override {
        std::lock_guard lock(mutex_);
        checkAlive();
        ++sends_;
        auto script = std::exchange(script_, std::nullopt);
        const bool fails = script && (script->kind == ScriptedWrite::Kind::failure ||
                                      script->kind == ScriptedWrite::Kind::lostConnection);
        if (fails && script->phase == tessellon::WriteFailure::Phase::sending) fail(*script);
        // The next read is the write's read-back.
        if (fails) readBack_ = script;
        state_ = script && script->kind == ScriptedWrite::Kind::mismatch ? tessellon::LayoutCodec::encode(script->holds)
                                                                         : std::move(state);
    }

    tessellon::PlistValue getHomeScreenIconMetrics() override {
        std::lock_guard lock(mutex_);
        checkAlive();
        tessellon::PlistDict reply;
        for (const auto& field : tessellon::DeviceMetrics::fields())
            reply.try_emplace(std::string(field.wireKey),
                              tessellon::PlistValue::integer(device_.metrics.*field.member));
        return tessellon::PlistValue::dict(std::move(reply));
    }

    tessellon::Bytes getIconPNGData(const std::string& displayIdentifier) override {
        std::lock_guard lock(mutex_);
        checkAlive();
        iconRequests_.push_back(displayIdentifier);
        auto it = device_.icons.find(displayIdentifier);
        if (it == device_.icons.end())
            throw tessellon::TransportError::missingReplyField("getIconPNGData", "pngData", "{}");
        return it->second;
    }

    tessellon::Bytes getHomeScreenWallpaperPNGData() override { return {}; }
    std::int64_t getInterfaceOrientation() override { return 1; }

private:
    // Called with the lock held.
    void checkAlive() const {
        if (!alive_) throw tessellon::TransportError::connectionClosed();
    }
    [[noreturn]] void fail(const ScriptedWrite& script) {
        if (script.kind == ScriptedWrite::Kind::lostConnection) {
            alive_ = false;
            throw tessellon::TransportError::connectionClosed();
        }
        throw tessellon::TransportError::protocolError("the device refused the request");
    }

    mutable std::mutex mutex_;
    KitDevice device_;
    tessellon::PlistValue state_;
    std::optional<ScriptedWrite> script_;
    // A failure the write's read-back meets.
    std::optional<ScriptedWrite> readBack_;
    std::exception_ptr failNextRead_;
    bool alive_ = true;
    int sends_ = 0;
    std::vector<double> settles_;
    std::vector<std::string> iconRequests_;
};

// The editor's connection to the device in memory. There is no library connection behind it,
// and the kit's host holds none either: the two compare equal while the host holds the session.
class MemoryEditorConnection final : public EditorConnection {
public:
    explicit MemoryEditorConnection(std::shared_ptr<MemoryDevice> device) : device_(std::move(device)) {}

    std::string udid() const override { return device_->description().udid; }
    tessellon::TransportKind kind() const override { return device_->transport(); }
    bool isAlive() const override { return device_->alive(); }
    std::shared_ptr<tessellon::SpringBoardSession> session() const override { return device_; }
    tessellon::Bytes iconPNGData(const std::string& displayIdentifier, std::optional<double>) override {
        return device_->getIconPNGData(displayIdentifier);
    }
    tessellon::DeviceContext deviceContext() override { return device_->context(); }
    tessellon::VerifiedWriter writer(std::shared_ptr<const tessellon::SnapshotStore> snapshots) override {
        std::optional<tessellon::AppIdentifierSet> installed;
        if (device_->description().installedApps)
            installed = tessellon::bundleIdentifiers(*device_->description().installedApps);
        auto device = device_;
        return tessellon::VerifiedWriter(device_, std::move(snapshots), udid(), std::move(installed),
                                         tessellon::VerifiedWriter::defaultSettleSeconds,
                                         [device](double seconds) { device->recordSettle(seconds); });
    }
    const void* identity() const override { return nullptr; }

private:
    std::shared_ptr<MemoryDevice> device_;
};

// The application as the editor sees it: executors, a manual clock, the connection state with
// its reconnect, the device's name, and an icon cache and stores in a temporary folder.
class MemoryEditorHost final : public EditorHost {
public:
    // Its folder's "Quorvane" is the data folder, as the app's is.
    MemoryEditorHost() : executors_("kit device") { tessellon::fileio::guardDataFolder(folder_.path() / "Quorvane"); }
    ~MemoryEditorHost() override { delete editor_.data(); }

    // Opens a session over the device, as the app does once connected.
    EditorModel& open(std::shared_ptr<MemoryDevice> device) {
        delete editor_.data();
        device_ = device;
        if (device->description().name) info_.name = device->description().name;
        auto connection = std::make_shared<MemoryEditorConnection>(device);
        auto context = connection->deviceContext();
        editor_ = new EditorModel(this, std::move(connection), std::move(context),
                                  std::make_shared<tessellon::SnapshotStore>(folder_.path() / "snapshots", 20),
                                  std::make_shared<tessellon::SavedLayoutStore>(folder_.path() / "layouts"), this);
        return *editor_;
    }
    // The app disconnects: the session ends.
    void close() { delete editor_.data(); }

    Executors& executors() override { return executors_; }
    Clock& clock() const override { return clock_; }
    const std::shared_ptr<tessellon::DeviceConnection>& connection() const override { return noConnection_; }
    EditorModel* editor() const override { return editor_.data(); }
    const ConnectionState& connectionState() const override { return state_; }
    // The one reconnect: the device is back when its link is.
    Task<bool> ensureConnected() override {
        ++reconnects_;
        const bool back = device_ && device_->alive();
        setState(back ? ConnectionState::connected() : ConnectionState::lost(QStringLiteral("gone")));
        co_return back;
    }
    void noteConnectionLost(const QString& reason, ConnectionState::Loss loss) override {
        losses_.push_back(reason);
        setState(ConnectionState::lost(reason, loss));
    }
    // The link is back and the app says so.
    void reconnect() { setState(ConnectionState::connected()); }

    const tessellon::LockdownInfo* deviceInfo(const std::string& udid) const override {
        return device_ && udid == device_->description().udid && info_.name ? &info_ : nullptr;
    }
    std::filesystem::path iconCacheFolder(const std::string& udid) const override {
        return tessellon::SnapshotStore(folder_.path() / "Quorvane" / "IconCache").deviceFolder(udid);
    }
    const IconStoreSettings& iconSettings() const override { return iconSettings_; }
    // For the sessions opened after.
    void setIconSettings(IconStoreSettings settings) { iconSettings_ = std::move(settings); }

    const std::vector<QString>& losses() const { return losses_; }
    int reconnects() const { return reconnects_; }
    ManualClock& manualClock() { return clock_; }

private:
    void setState(ConnectionState state) {
        if (state == state_) return;
        state_ = std::move(state);
        emit connectionStateChanged();
    }

    test_support::TempFolder folder_{"quorvane-kit"};
    Executors executors_;
    mutable ManualClock clock_;
    std::shared_ptr<MemoryDevice> device_;
    tessellon::LockdownInfo info_;
    QPointer<EditorModel> editor_;
    ConnectionState state_ = ConnectionState::connected();
    std::shared_ptr<tessellon::DeviceConnection> noConnection_;
    IconStoreSettings iconSettings_;
    std::vector<QString> losses_;
    int reconnects_ = 0;
};

// A fixture with one session over the device in memory.
class KitEditorTest : public ::testing::Test {
protected:
    void start(KitDevice description) {
        device_ = std::make_shared<MemoryDevice>(std::move(description));
        editor_ = &host_.open(device_);
    }
    EditorModel& editor() { return *editor_; }
    MemoryDevice& device() { return *device_; }
    MemoryEditorHost& host() { return host_; }
    // Waits until no wrapped operation runs.
    bool idle() {
        return waitUntil([&] { return !editor_->writeFlow().busy(); });
    }

private:
    MemoryEditorHost host_;
    std::shared_ptr<MemoryDevice> device_;
    EditorModel* editor_ = nullptr;
};

}  // namespace quorvane::testing
