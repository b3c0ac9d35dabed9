#pragma once

#include "tessellon/state/device_context.h"
#include "tessellon/transport/device_listing.h"
#include "tessellon/transport/event_loop.h"
#include "tessellon/transport/installation_proxy_client.h"
#include "tessellon/transport/lockdown_client.h"
#include "tessellon/transport/pair_record.h"
#include "tessellon/transport/plist_channel.h"
#include "tessellon/transport/springboard_client.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/transport/usbmux.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessellon {

// Choosing a device failed.
class DeviceConnectionError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind { notFound, noNetworkEntry, noDevices, refusedIdentifier };

    static DeviceConnectionError notFound(std::string udid) {
        return DeviceConnectionError(Kind::notFound, std::move(udid));
    }
    static DeviceConnectionError noNetworkEntry(std::string udid) {
        return DeviceConnectionError(Kind::noNetworkEntry, std::move(udid));
    }
    static DeviceConnectionError noDevices() { return DeviceConnectionError(Kind::noDevices, {}); }
    // usbmuxd lists a device whose identifier no real device has (deviceIdentifierProblem, or
    // `problem` when given): it is never used, and is listed apart by this sentence, so that it is
    // seen.
    static DeviceConnectionError refusedIdentifier(std::string udid, std::optional<std::string> problem = {}) {
        return DeviceConnectionError(Kind::refusedIdentifier, std::move(udid), std::move(problem));
    }
    static DeviceConnectionError refused(const RefusedDevice& device) {
        return refusedIdentifier(device.udid, device.problem);
    }

    Kind kind() const { return kind_; }
    const std::string& udid() const { return udid_; }

    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    FailureKind failureKind() const noexcept override { return FailureKind::deviceUnavailable; }

    friend bool operator==(const DeviceConnectionError& a, const DeviceConnectionError& b) {
        return a.kind_ == b.kind_ && a.udid_ == b.udid_ && a.text_ == b.text_;
    }

private:
    DeviceConnectionError(Kind kind, std::string udid, std::optional<std::string> problem = {});

    Kind kind_;
    std::string udid_;
    std::string text_;
};

// One open session with one device. Every operation blocks its caller and must not
// run on the connection's event-loop thread. Callers run one operation at a time;
// close() is the exception and may come from any thread at any moment (see there).
class DeviceConnection : public InstalledAppsProvider, public std::enable_shared_from_this<DeviceConnection> {
public:
    // Selects an entry (by udid, or the first USB device, or the first device) and opens
    // a session on it, making `attempts` tries (at least one) `retryDelay` seconds apart.
    // `beforeAttempt` hears each try's number first; answering false after a failed try
    // stops there with that try's error. A device that no longer trusts this computer
    // (FailureKind::trustRefused) ends the tries at once: no wait changes that answer. A device
    // refused (RefusedDevice) is never opened: named, or while attached with none named, it is
    // DeviceConnectionError::refusedIdentifier.
    static std::shared_ptr<DeviceConnection> connect(const std::optional<std::string>& udid, bool preferNetwork,
                                                     int attempts, double retryDelay, DeviceLinkOptions options = {},
                                                     const std::function<bool(int attempt)>& beforeAttempt = {});
    // Runs close().
    ~DeviceConnection() override;
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    const std::string& udid() const { return udid_; }
    TransportKind kind() const { return kind_; }
    // The SpringBoard client of the current link; still given after close().
    std::shared_ptr<SpringBoardClient> session() const;
    bool isAlive() const;

    std::vector<InstalledApp> installedApps() const;
    std::set<std::string> installedIdentifiers() const;
    // Fetches afresh over a new installation-proxy channel and keeps the list.
    std::vector<InstalledApp> refreshInstalledApps();
    std::set<std::string> installedAppIdentifiers() override;
    // Installed apps, icon state and metrics, read afresh; the first after opening, when
    // nothing else was read or rebuilt since, takes the installed apps the opening read
    // instead of asking twice.
    // Whether deviceContext keeps the icon state as read (`baselineWire`, `baselineWireData`)
    // beside the layout. A caller that only edits the layout leaves it out, and the layout is
    // then read straight from the reply's bytes without a property-list tree. `replyOnly`
    // reads the layout so too and keeps the reply's bytes; the caller makes the tree from
    // them (DeviceContext::wire()) where it needs it, off the path the reply waits for.
    enum class ContextWire { kept, omitted, replyOnly };
    DeviceContext deviceContext(ContextWire wire = ContextWire::kept);
    // The options the connection was opened with (multiplexer socket, sleeper, clock).
    const DeviceLinkOptions& linkOptions() const { return options_; }
    // The device's name, model and version, asked once in this connection's own lockdown
    // session (no tunnel of their own, which usbmuxd may refuse apart from the call's) and
    // kept; what the device does not tell is absent.
    LockdownInfo describe();

    // Restarts SpringBoard services on a live lockdown session, or rebuilds the session.
    // `keepTrying` is asked after each failed try, before the wait for the next: false stops
    // there with that try's error (a device known to be unplugged is not polled for).
    void reconnect(int attempts, double retryDelay, const std::function<void(int)>& onAttempt = {},
                   const std::function<bool()>& keepTrying = {});
    // The one way to abort: safe from any thread, also while another thread waits on a
    // request. Every pending and later request (SpringBoard, installation proxy, lockdown,
    // a reconnect) fails with TransportError::connectionClosed. Only the write path's
    // requests have a bound of their own (linkOptions().requestTimeout). Idempotent;
    // concurrent calls close once.
    void close();

    // Listing, without a session. A device refused is listed apart; it is never asked anything.
    static DeviceRows listRows(const DeviceLinkOptions& options = {});
    // The devices taken, with what each says of itself.
    static std::vector<DeviceSummary> list(const DeviceLinkOptions& options = {});
    // The same, one entry for each device, and those refused.
    static AttachedDevices devices(const DeviceLinkOptions& options = {});
    static std::optional<LockdownInfo> lockdownInfo(const std::string& udid, const DeviceLinkOptions& options = {});
    static std::optional<USBMuxDevice> listedDevice(const std::string& udid, TransportKind kind,
                                                    const DeviceLinkOptions& options = {});
    static std::optional<USBMuxDevice> waitForListing(const std::string& udid, TransportKind kind, double timeout,
                                                      double pollInterval, const DeviceLinkOptions& options = {});

private:
    struct Link {
        USBMuxDevice device;
        std::shared_ptr<LockdownClient> lockdown;
        std::shared_ptr<PlistChannel> sbChannel;
        std::shared_ptr<SpringBoardClient> session;
    };

    DeviceConnection(std::string udid, TransportKind kind, PairRecord pairRecord, std::shared_ptr<EventLoopGroup> group,
                     DeviceLinkOptions options, Link link, std::vector<InstalledApp> apps);

    static USBMuxDevice selectEntry(const std::optional<std::string>& udid, bool preferNetwork,
                                    const DeviceLinkOptions& options);
    static std::shared_ptr<DeviceConnection> open(const USBMuxDevice& entry, const DeviceLinkOptions& options);
    static std::vector<InstalledApp> fetchInstalledApps(LockdownClient& lockdown, const PairRecord& pairRecord,
                                                        double requestTimeout);
    bool tryFastReconnect(const Link& link, const std::function<void(int)>& onAttempt);
    // A new lockdown session on the entry with its SpringBoard channel; throws what failed,
    // the half-made link closed.
    Link openLink(const USBMuxDevice& entry, const PairRecord& pairRecord);
    // The same, with the pairing record read again when the session is refused; nothing when
    // it failed, with the failure in `failure`. Only a fault of this program is thrown.
    std::optional<Link> tryOpenLink(const USBMuxDevice& entry, std::exception_ptr& failure);
    // Takes the daemon's pairing record when it differs from the one held: the device was
    // paired with this computer again, and the old record is refused. False when it is the
    // same or cannot be read.
    bool takeNewPairRecord();
    PairRecord pairRecord() const;
    void install(Link link);

    const std::string udid_;
    const TransportKind kind_;
    // Replaced only by a reconnect that finds the device paired again.
    PairRecord pairRecord_;
    const std::shared_ptr<EventLoopGroup> group_;
    const DeviceLinkOptions options_;
    mutable std::mutex lock_;
    Link link_;
    std::vector<InstalledApp> lastInstalledApps_;
    bool openingListUnused_ = true;
    std::optional<LockdownInfo> info_;
    bool closed_ = false;
};

} // namespace tessellon
