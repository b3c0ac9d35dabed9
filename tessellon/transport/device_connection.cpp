/*
 * Opens and keeps a session with one device: the usbmuxd listing picks an entry, a lockdown
 * session starts with the pair record usbmuxd holds for it, and a SpringBoard service channel is
 * opened on that session, along with the installed-app list from the installation proxy. The
 * resulting Link, the pair record, the cached app list and device facts, and the closed flag are
 * shared between threads under lock_; slow device calls run outside the lock on copies of the
 * shared pointers they need. After open, reconnect can replace the link, first by reusing a live
 * lockdown session and otherwise by opening a new one; close takes everything down once, and a
 * link installed after it is closed at once.
 */
#include "tessellon/transport/device_connection.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/plist_binary.h"
#include "tessellon/text/text.h"

#include <utility>

namespace tessellon {

namespace {

// Does nothing for a null pointer, so half-made links can be closed without checks.
void closeQuietly(const std::shared_ptr<PlistChannel>& channel) {
    if (channel) channel->close();
}

void closeQuietly(const std::shared_ptr<LockdownClient>& lockdown) {
    if (lockdown) lockdown->close();
}

// Only std::exception is caught here; each teardown path below calls this as its final step.
void shutDownQuietly(const std::shared_ptr<EventLoopGroup>& group) {
    try {
        group->shutdown();
    } catch (const std::exception&) {
        // Shutting down is best effort; the thread is gone either way.
    }
}

// What the direct reading refuses is read the general way, so that a fault is reported
// exactly as there; the tree that reading makes is kept in `wire` when asked for.
HomeScreenLayout layoutFromReply(const Bytes& data, std::optional<PlistValue>* wire = nullptr) {
    // The direct binary reading gives nullopt for what it does not take on; the general path then
    // parses the full tree and reports any fault.
    if (std::optional<HomeScreenLayout> layout = plist::readLayoutBinary(data.data(), data.size()))
        return std::move(*layout);
    PlistValue iconState = SpringBoardClient::iconStateFromData(data);
    if (!wire) return SpringBoardClient::layoutFromIconState(std::move(iconState));
    // The layout is built from the tree before the tree is moved into wire, since both are wanted.
    HomeScreenLayout layout = SpringBoardClient::layoutFromIconState(iconState);
    *wire = std::move(iconState);
    return layout;
}

} // namespace

DeviceConnectionError::DeviceConnectionError(Kind kind, std::string udid, std::optional<std::string> problem)
    : kind_(kind), udid_(std::move(udid)) {
    switch (kind_) {
    case Kind::notFound: text_ = "no device with UDID " + udid_ + " visible to usbmuxd"; break;
    case Kind::noNetworkEntry:
        text_ =
            "no Network entry for " + udid_ +
            ". Is Wi-Fi visibility up? (a locked phone's entry flaps, and post-reboot it can need a USB attach cycle)";
        break;
    case Kind::noDevices:
        text_ = "no devices visible to usbmuxd. Is the device attached by USB? (usbmuxd on Linux lists no Wi-Fi "
                "devices)";
        break;
    case Kind::refusedIdentifier:
        // The message shows the identifier through shownDeviceIdentifier; the reason is the one
        // the listing gave, else deviceIdentifierProblem's, else a generic one.
        text_ = "an attached device gives \"" + shownDeviceIdentifier(udid_) +
                "\" as its identifier, which no real device would (" +
                problem.value_or(deviceIdentifierProblem(udid_).value_or("it is not one")) + "): it is never used";
        // Repaired only after the message is built, so the stored identifier is well-formed UTF-8.
        udid_ = text::repairUtf8(udid_);
        break;
    }
}

void DeviceLinkOptions::sleep(double seconds) const { sleepWith(sleeper, seconds); }

std::chrono::steady_clock::time_point DeviceLinkOptions::now() const { return readClock(clock); }

DeviceConnection::DeviceConnection(std::string udid, TransportKind kind, PairRecord pairRecord,
                                   std::shared_ptr<EventLoopGroup> group, DeviceLinkOptions options, Link link,
                                   std::vector<InstalledApp> apps)
    : udid_(std::move(udid)), kind_(kind), pairRecord_(std::move(pairRecord)), group_(std::move(group)),
      options_(std::move(options)), link_(std::move(link)), lastInstalledApps_(std::move(apps)) {}

DeviceConnection::~DeviceConnection() { close(); }

USBMuxDevice DeviceConnection::selectEntry(const std::optional<std::string>& udid, bool preferNetwork,
                                           const DeviceLinkOptions& options) {
    // Refusals are checked before any choice is made: a refused entry throws when it is the one
    // named, or when no device is named at all.
    const USBMuxListing listing = USBMuxClient(options.socketPath).listing();
    for (const USBMuxRefusal& refused : listing.refused) {
        // Named, or with none named while it is attached, as a device is never picked silently.
        if (!udid || refused.device.udid == *udid)
            throw DeviceConnectionError::refusedIdentifier(refused.device.udid, refused.problem);
    }
    const std::vector<USBMuxDevice>& devices = listing.devices;
    if (devices.empty()) throw DeviceConnectionError::noDevices();
    std::string target;
    // The target is the named UDID, otherwise the first USB entry, otherwise the first entry
    // listed.
    if (udid) {
        target = *udid;
    } else {
        target = devices.front().udid;
        for (const USBMuxDevice& device : devices) {
            if (device.isUSB()) {
                target = device.udid;
                break;
            }
        }
    }
    std::vector<USBMuxDevice> candidates;
    // One device can be listed once per transport, so every entry with the target UDID is
    // collected.
    for (const USBMuxDevice& device : devices) {
        if (device.udid == target) candidates.push_back(device);
    }
    if (candidates.empty()) throw DeviceConnectionError::notFound(target);
    for (const USBMuxDevice& candidate : candidates) {
        // Picks the network entry when preferNetwork is set and the USB entry otherwise: a device
        // listed by USB and by network, with preferNetwork false, yields its USB entry.
        if (candidate.isUSB() != preferNetwork) return candidate;
    }
    // A network entry is required when preferred; a USB preference falls back to whatever entry
    // there is.
    if (preferNetwork) throw DeviceConnectionError::noNetworkEntry(target);
    return candidates.front();
}

std::shared_ptr<DeviceConnection> DeviceConnection::connect(const std::optional<std::string>& udid, bool preferNetwork,
                                                            int attempts, double retryDelay, DeviceLinkOptions options,
                                                            const std::function<bool(int attempt)>& beforeAttempt) {
    // Fewer than two attempts, zero and negatives included, still make one.
    const int tries = attempts < 2 ? 1 : attempts;
    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        // beforeAttempt can end the retries only once an attempt has failed; while there is no
        // error yet, its false is ignored and the attempt runs.
        if (beforeAttempt && !beforeAttempt(attempt) && lastError) std::rethrow_exception(lastError);
        try {
            const USBMuxDevice entry = selectEntry(udid, preferNetwork, options);
            return open(entry, options);
        } catch (const std::logic_error&) {
            throw;
        } catch (const ClassifiedFailure& failure) {
            // The device refused this computer: waiting cannot change that, only the person can.
            if (failure.failureKind() == FailureKind::trustRefused) throw;
            lastError = std::current_exception();
        } catch (...) {
            // The device or its link failed (a fault of this program is rethrown above): try again.
            lastError = std::current_exception();
        }
        // No sleep after the last attempt. The loop runs at least once and every failure that is
        // not rethrown sets lastError, so the final rethrow always has an error.
        if (attempt < tries) options.sleep(retryDelay);
    }
    std::rethrow_exception(lastError);
}

std::vector<InstalledApp> DeviceConnection::fetchInstalledApps(LockdownClient& lockdown, const PairRecord& pairRecord,
                                                               double requestTimeout) {
    // The installation proxy is its own lockdown service with its own channel, separate from the
    // SpringBoard one.
    const LockdownClient::ServiceDescriptor service = lockdown.startService(InstallationProxyClient::serviceName);
    const std::shared_ptr<PlistChannel> channel = lockdown.connect(service, pairRecord);
    try {
        std::vector<InstalledApp> apps = InstallationProxyClient(channel, requestTimeout).installedApps();
        channel->close();
        return apps;
    } catch (...) {
        // The failure goes on to the caller; the service's channel is closed first.
        channel->close();
        throw;
    }
}

std::shared_ptr<DeviceConnection> DeviceConnection::open(const USBMuxDevice& entry, const DeviceLinkOptions& options) {
    // The call's connection that asked the device's facts, if it kept one: the session starts on it.
    std::optional<HeldLockdowns::Held> held;
    // A held lockdown, kept from an earlier query of the device's facts, brings its own event loop
    // group; otherwise a new group is made for this connection.
    if (options.heldLockdowns) held = options.heldLockdowns->takeForSession(entry);
    const std::shared_ptr<EventLoopGroup> group = held ? held->group : EventLoopGroup::create();
    const TransportKind kind = TransportKind::fromConnectionType(entry.connectionType);

    PairRecord pairRecord;
    std::shared_ptr<LockdownClient> lockdown = held ? held->lockdown : nullptr;
    try {
        // The pair record is read from usbmuxd on each open; a lockdown client is created only
        // when none was held.
        pairRecord = PairRecord::fromDict(USBMuxClient(options.socketPath).readPairRecord(entry.udid));
        if (!lockdown) lockdown = std::make_shared<LockdownClient>(entry, group, options.socketPath, options.clock);
    } catch (...) {
        // The failure goes on to the caller; the half-made link is taken down first.
        closeQuietly(lockdown);
        shutDownQuietly(group);
        throw;
    }

    std::shared_ptr<PlistChannel> sbChannel;
    try {
        // The session must be started with the pair record before any service can be started and
        // connected.
        lockdown->startSession(pairRecord);
        const LockdownClient::ServiceDescriptor service = lockdown->startService(SpringBoardClient::serviceName);
        sbChannel = lockdown->connect(service, pairRecord);
    } catch (...) {
        // The failure goes on to the caller; the half-made link is taken down first.
        closeQuietly(lockdown);
        shutDownQuietly(group);
        throw;
    }
    auto session = std::make_shared<SpringBoardClient>(sbChannel, kind, options.requestTimeout);

    std::vector<InstalledApp> apps;
    try {
        // The list is cached as lastInstalledApps_, which installedApps and deviceContext read
        // instead of asking the device again.
        apps = fetchInstalledApps(*lockdown, pairRecord, options.requestTimeout);
    } catch (...) {
        // Closes the SpringBoard channel and the session's TLS channel; a plaintext
        // tunnel closes as the client is released.
        shutDownQuietly(group);
        throw;
    }

    Link link{entry, lockdown, sbChannel, session};
    auto connection = std::shared_ptr<DeviceConnection>(
        new DeviceConnection(entry.udid, kind, pairRecord, group, options, std::move(link), std::move(apps)));
    // The facts already read on the held connection are kept, so describe answers without asking
    // the device.
    if (held) connection->info_ = held->info;
    return connection;
}

std::shared_ptr<SpringBoardClient> DeviceConnection::session() const {
    std::lock_guard guard(lock_);
    return link_.session;
}

bool DeviceConnection::isAlive() const {
    std::lock_guard guard(lock_);
    // Alive means not closed and the current SpringBoard channel still open; reconnect replaces
    // the channel checked here.
    return !closed_ && link_.sbChannel && link_.sbChannel->isOpen();
}

std::vector<InstalledApp> DeviceConnection::installedApps() const {
    std::lock_guard guard(lock_);
    // A copy of the cached list; no device call is made.
    return lastInstalledApps_;
}

std::set<std::string> DeviceConnection::installedIdentifiers() const {
    std::lock_guard guard(lock_);
    return bundleIdentifiers(lastInstalledApps_);
}

std::vector<InstalledApp> DeviceConnection::refreshInstalledApps() {
    std::shared_ptr<LockdownClient> lockdown;
    {
        std::lock_guard guard(lock_);
        if (closed_) throw TransportError::connectionClosed();
        // The lockdown pointer is copied under the lock and used outside it, so the device call
        // does not block other threads and the client stays alive even if close runs meanwhile.
        lockdown = link_.lockdown;
    }
    std::vector<InstalledApp> apps = fetchInstalledApps(*lockdown, pairRecord(), options_.requestTimeout);
    std::lock_guard guard(lock_);
    lastInstalledApps_ = apps;
    // A list fetched here supersedes the one from open, so deviceContext stops reusing that one.
    openingListUnused_ = false;
    return apps;
}

LockdownInfo DeviceConnection::describe() {
    std::shared_ptr<LockdownClient> lockdown;
    {
        std::lock_guard guard(lock_);
        // Cached facts are returned even after close; only the first query needs the link. Two
        // first calls at once may both ask the device, and the later result is stored.
        if (info_) return *info_;
        if (closed_) throw TransportError::connectionClosed();
        lockdown = link_.lockdown;
    }
    LockdownInfo info = lockdownInfoFrom(*lockdown);
    std::lock_guard guard(lock_);
    info_ = info;
    return info;
}

std::set<std::string> DeviceConnection::installedAppIdentifiers() { return bundleIdentifiers(refreshInstalledApps()); }

DeviceContext DeviceConnection::deviceContext(ContextWire wire) {
    std::optional<std::vector<InstalledApp>> opening;
    {
        std::lock_guard guard(lock_);
        if (closed_) throw TransportError::connectionClosed();
        // exchange hands out the opening list at most once; later calls fetch a fresh list.
        if (std::exchange(openingListUnused_, false)) opening = lastInstalledApps_;
    }
    std::vector<InstalledApp> apps = opening ? std::move(*opening) : refreshInstalledApps();
    Bytes iconStateData = *session()->getIconStateData();
    // omitted keeps no wire data; replyOnly keeps the raw reply and keeps a parsed tree only when
    // the direct reading fell back to the general one; any other mode always parses the full tree
    // and keeps both.
    if (wire == ContextWire::omitted) {
        DeviceContext context;
        context.baseline = layoutFromReply(iconStateData);
        context.metrics = DeviceMetrics::fromWire(session()->getHomeScreenIconMetrics());
        context.installedApps = std::move(apps);
        return context;
    }
    if (wire == ContextWire::replyOnly) {
        DeviceContext context;
        context.baseline = layoutFromReply(iconStateData, &context.baselineWire);
        context.metrics = DeviceMetrics::fromWire(session()->getHomeScreenIconMetrics());
        context.installedApps = std::move(apps);
        context.baselineWireData = std::move(iconStateData);
        return context;
    }
    PlistValue iconState = SpringBoardClient::iconStateFromData(iconStateData);
    HomeScreenLayout layout = SpringBoardClient::layoutFromIconState(iconState);
    const PlistValue metricsReply = session()->getHomeScreenIconMetrics();
    DeviceMetrics metrics = DeviceMetrics::fromWire(metricsReply);
    DeviceContext context;
    context.baseline = std::move(layout);
    context.metrics = metrics;
    context.installedApps = std::move(apps);
    context.baselineWire = std::move(iconState);
    context.baselineWireData = std::move(iconStateData);
    return context;
}

void DeviceConnection::install(Link link) {
    {
        std::lock_guard guard(lock_);
        // Checked under the same lock close sets closed_ with: a link is either installed before
        // close copies link_, and so closed by it, or closed here.
        if (!closed_) {
            link_ = std::move(link);
            openingListUnused_ = false; // the link it came with is gone
            return;
        }
    }
    // close() ran meanwhile: the new link must not outlive it.
    closeQuietly(link.sbChannel);
    closeQuietly(link.lockdown);
    throw TransportError::connectionClosed();
}

bool DeviceConnection::tryFastReconnect(const Link& link, const std::function<void(int)>& onAttempt) {
    std::shared_ptr<PlistChannel> channel;
    try {
        (void)link.lockdown->queryType(options_.probeTimeout);
        // onAttempt(1) is reported only after the probe succeeds.
        if (onAttempt) onAttempt(1);
        const LockdownClient::ServiceDescriptor service = link.lockdown->startService(SpringBoardClient::serviceName);
        channel = link.lockdown->connect(service, pairRecord());
    } catch (const std::logic_error&) {
        throw;
    } catch (...) {
        // The device or its link failed (a fault of this program is rethrown above): not back yet.
        return false;
    }
    // The old channel is closed before the new link is installed; the lockdown client carries
    // over.
    closeQuietly(link.sbChannel);
    auto session = std::make_shared<SpringBoardClient>(channel, kind_, options_.requestTimeout);
    install(Link{link.device, link.lockdown, channel, session});
    return true;
}

void DeviceConnection::reconnect(int attempts, double retryDelay, const std::function<void(int)>& onAttempt,
                                 const std::function<bool()>& keepTrying) {
    group_->requireOffLoop();
    Link current;
    {
        std::lock_guard guard(lock_);
        if (closed_) throw TransportError::connectionClosed();
        current = link_;
    }
    // The fast path needs a lockdown client that is still open; when it returns false, the full
    // path below runs.
    if (current.lockdown && current.lockdown->isOpen()) {
        if (tryFastReconnect(current, onAttempt)) return;
    }

    // Both old halves are closed before the retries, so the old link is never used again, even if
    // every retry fails.
    closeQuietly(current.sbChannel);
    closeQuietly(current.lockdown);

    const int tries = attempts < 2 ? 1 : attempts;
    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (onAttempt) onAttempt(attempt);
        // Looks up an entry with the same UDID and transport as the connection was opened on.
        std::optional<USBMuxDevice> entry = listedDevice(udid_, kind_, options_);
        if (!entry) {
            lastError =
                std::make_exception_ptr(kind_ == TransportKind::network ? DeviceConnectionError::noNetworkEntry(udid_)
                                                                        : DeviceConnectionError::notFound(udid_));
        } else if (std::optional<Link> link = tryOpenLink(*entry, lastError)) {
            install(std::move(*link));
            return;
        }
        // keepTrying is asked only after a failed attempt, and stopping skips the sleep.
        if (attempt == tries || (keepTrying && !keepTrying())) break;
        options_.sleep(retryDelay);
    }
    std::rethrow_exception(lastError);
}

std::optional<DeviceConnection::Link> DeviceConnection::tryOpenLink(const USBMuxDevice& entry,
                                                                    std::exception_ptr& failure) {
    try {
        return openLink(entry, pairRecord());
    } catch (const std::logic_error&) {
        throw;
    } catch (const ClassifiedFailure& refusal) {
        // The device or its link failed: the next attempt may reach it.
        failure = std::current_exception();
        // Refused: the person may have paired the device again, as the app advises.
        if (refusal.failureKind() != FailureKind::trustRefused || !takeNewPairRecord()) return std::nullopt;
    } catch (...) {
        // The device or its link failed: the next attempt may reach it.
        failure = std::current_exception();
        return std::nullopt;
    }
    // Reached only after a trust refusal and a changed pair record: when the person pairs again
    // between attempts, this second openLink uses the new record.
    try {
        return openLink(entry, pairRecord());
    } catch (const std::logic_error&) {
        throw;
    } catch (...) {
        // Refused again or the link failed: the next attempt may reach it.
        failure = std::current_exception();
    }
    return std::nullopt;
}

DeviceConnection::Link DeviceConnection::openLink(const USBMuxDevice& entry, const PairRecord& pairRecord) {
    // Each attempt uses a new lockdown client on the connection's own event loop group.
    auto lockdown = std::make_shared<LockdownClient>(entry, group_, options_.socketPath, options_.clock);
    try {
        lockdown->startSession(pairRecord);
        const LockdownClient::ServiceDescriptor service = lockdown->startService(SpringBoardClient::serviceName);
        std::shared_ptr<PlistChannel> channel = lockdown->connect(service, pairRecord);
        auto session = std::make_shared<SpringBoardClient>(channel, kind_, options_.requestTimeout);
        return Link{entry, lockdown, channel, session};
    } catch (...) {
        // The failure goes on to the caller; the half-made link is closed first.
        closeQuietly(lockdown);
        throw;
    }
}

bool DeviceConnection::takeNewPairRecord() {
    PairRecord fresh;
    try {
        // Read outside the lock; only the comparison and the replacement hold it.
        fresh = PairRecord::fromDict(USBMuxClient(options_.socketPath).readPairRecord(udid_));
    } catch (const std::logic_error&) {
        throw;
    } catch (...) {
        // No record to be had: the refusal stands as it was.
        return false;
    }
    std::lock_guard guard(lock_);
    // True only for a record that differs, since the same record would be refused again.
    if (fresh == pairRecord_) return false;
    pairRecord_ = std::move(fresh);
    return true;
}

PairRecord DeviceConnection::pairRecord() const {
    // Returned by value under the lock, because takeNewPairRecord can replace the record from
    // another thread.
    std::lock_guard guard(lock_);
    return pairRecord_;
}

void DeviceConnection::close() {
    Link link;
    {
        std::lock_guard guard(lock_);
        // closed_ makes the teardown run once, whether close is called directly or from the
        // destructor.
        if (closed_) return;
        closed_ = true;
        link = link_;
    }
    closeQuietly(link.sbChannel);
    closeQuietly(link.lockdown);
    // The group goes last, after the channel and session that run on it are closed.
    shutDownQuietly(group_);
}

} // namespace tessellon
