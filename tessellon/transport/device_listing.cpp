/*
 * Lists the devices attached through the usbmux daemon and reads what each says of itself over
 * lockdown. listRows turns the daemon's listing into rows and refusals. summariesOf asks
 * lockdownInfo once per identifier, and devicesOf folds rows that share an identifier into one
 * device, keeping its transports in the order first seen. lockdownInfo may park a lockdown
 * connection that answered in options.heldLockdowns; HeldLockdowns keeps one per daemon entry, so
 * a later session can take it instead of opening anew. waitForListing polls listedDevice until a
 * deadline set on the options' clock.
 */
#include "tessellon/transport/device_connection.h"

#include "tessellon/model/device_identifier.h"

#include <algorithm>
#include <map>
#include <utility>

namespace tessellon {

DeviceRows DeviceConnection::listRows(const DeviceLinkOptions& options) {
    const USBMuxListing listing = USBMuxClient(options.socketPath).listing();
    DeviceRows rows;
    // Rows keep the daemon's order and any repeats; only the refusals below are deduplicated.
    for (const USBMuxDevice& device : listing.devices)
        rows.rows.push_back(DeviceRow{device.udid, TransportKind::fromConnectionType(device.connectionType)});
    // Two devices refused for one identifier over one link are one line of the list, as one
    // sentence says both.
    for (const USBMuxRefusal& refused : listing.refused) {
        RefusedDevice device{refused.device.udid, TransportKind::fromConnectionType(refused.device.connectionType),
                             refused.problem};
        // Equality of RefusedDevice decides the match, so a refusal is dropped only when an equal
        // one is already kept.
        if (std::ranges::find(rows.refused, device) == rows.refused.end()) rows.refused.push_back(std::move(device));
    }
    return rows;
}

TransportKind ListedDevice::preferredTransport() const {
    // USB wins wherever it sits in the list; otherwise the first transport seen is taken. For
    // example, {network, usb} gives usb, {network} gives network and an empty list gives unknown.
    for (const TransportKind kind : transports)
        if (kind == TransportKind::usb) return kind;
    return transports.empty() ? TransportKind::unknown : transports.front();
}

std::vector<ListedDevice> devicesOf(const std::vector<DeviceSummary>& rows) {
    std::vector<ListedDevice> devices;
    std::map<std::string, std::size_t> index;
    for (const DeviceSummary& row : rows) {
        // For a new udid, try_emplace records the index the device is about to get; for a known
        // one it yields the earlier index. Rows A(usb), B(usb), A(network) give two devices, A
        // with transports {usb, network}.
        const auto [at, added] = index.try_emplace(row.udid, devices.size());
        if (added) devices.push_back(ListedDevice{row.udid, {}, {}, {}, {}});
        ListedDevice& device = devices[at->second];
        if (std::find(device.transports.begin(), device.transports.end(), row.transport) == device.transports.end())
            device.transports.push_back(row.transport);
        // The first fact present wins: later rows for the same udid fill only what earlier rows
        // left absent.
        if (!device.name) device.name = row.name;
        if (!device.productType) device.productType = row.productType;
        if (!device.productVersion) device.productVersion = row.productVersion;
    }
    return devices;
}

namespace {

std::vector<DeviceSummary> summariesOf(const std::vector<DeviceRow>& rows, const DeviceLinkOptions& options) {
    std::map<std::string, std::optional<LockdownInfo>> facts;
    for (const DeviceRow& row : rows) {
        // One lockdown query per identifier, even when the device is listed over both USB and
        // network.
        if (!facts.contains(row.udid)) facts.emplace(row.udid, DeviceConnection::lockdownInfo(row.udid, options));
    }
    std::vector<DeviceSummary> summaries;
    for (const DeviceRow& row : rows) {
        // A device that gave no facts still gets a summary for each of its rows, with name, type
        // and version absent.
        const LockdownInfo info = facts[row.udid].value_or(LockdownInfo{});
        summaries.push_back(DeviceSummary{row.udid, row.transport, info.name, info.productType, info.productVersion});
    }
    return summaries;
}

} // namespace

AttachedDevices DeviceConnection::devices(const DeviceLinkOptions& options) {
    DeviceRows rows = listRows(options);
    return AttachedDevices{devicesOf(summariesOf(rows.rows, options)), std::move(rows.refused)};
}

std::vector<DeviceSummary> DeviceConnection::list(const DeviceLinkOptions& options) {
    return summariesOf(listRows(options).rows, options);
}

LockdownInfo lockdownInfoOf(const PlistValue& values) {
    // Cut here, where every program first reads them, as identifiers are checked where read.
    auto text = [&values](const char* key, std::size_t limit) -> std::optional<std::string> {
        const PlistValue* value = values.find(key);
        // Only string values count, cut to `limit` by boundedDeviceText; a missing or non-string
        // key is absent.
        if (value != nullptr && value->isString()) return boundedDeviceText(*value->asString(), limit);
        return std::nullopt;
    };
    return LockdownInfo{text("DeviceName", maximumDeviceNameLength), text("ProductType", maximumDeviceFactLength),
                        text("ProductVersion", maximumDeviceFactLength)};
}

LockdownInfo lockdownInfoFrom(LockdownClient& lockdown) {
    try {
        // Any failure of the query gives all three facts absent instead of an exception.
        return lockdownInfoOf(lockdown.getValue());
    } catch (const std::exception&) {
        return lockdownInfoOf(PlistValue::dict());
    }
}

namespace {

// One entry of the daemon's list: its DeviceID with the device it names.
bool sameEntry(const USBMuxDevice& a, const USBMuxDevice& b) { return a.deviceID == b.deviceID && a.udid == b.udid; }

} // namespace

// What is let go closes as it goes: a held connection never left plaintext.
void HeldLockdowns::keep(Held held) {
    std::lock_guard guard(lock_);
    // At most one held connection per DeviceID and udid pair; a newer one takes the older one's
    // place.
    for (Held& kept : held_)
        if (sameEntry(kept.entry, held.entry)) {
            kept = std::move(held);
            return;
        }
    held_.push_back(std::move(held));
}

std::optional<LockdownInfo> HeldLockdowns::facts(const USBMuxDevice& entry) {
    std::lock_guard guard(lock_);
    for (const Held& held : held_)
        if (sameEntry(held.entry, entry)) return held.info;
    return std::nullopt;
}

std::optional<HeldLockdowns::Held> HeldLockdowns::takeForSession(const USBMuxDevice& entry) {
    std::vector<Held> held;
    {
        std::lock_guard guard(lock_);
        // The swap empties the whole store under the lock, so every held connection but the match
        // is destroyed with the local vector, outside the lock.
        held.swap(held_);
    }
    for (Held& one : held)
        if (sameEntry(one.entry, entry)) return std::move(one);
    return std::nullopt;
}

std::optional<LockdownInfo> DeviceConnection::lockdownInfo(const std::string& udid, const DeviceLinkOptions& options) {
    std::vector<USBMuxDevice> devices;
    try {
        devices = USBMuxClient(options.socketPath).listDevices();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const USBMuxDevice* chosen = nullptr;
    // A USB entry is taken at once; otherwise the first network entry is kept in case no USB entry
    // follows.
    for (const USBMuxDevice& device : devices) {
        if (device.udid != udid) continue;
        if (device.isUSB()) {
            chosen = &device;
            break;
        }
        if (chosen == nullptr) chosen = &device;
    }
    if (chosen == nullptr) return std::nullopt;
    // Facts already held spare opening a new lockdown connection.
    if (options.heldLockdowns)
        if (auto known = options.heldLockdowns->facts(*chosen)) return known;

    // Each query runs on its own event-loop group, shut down on every path that does not hand it
    // to heldLockdowns.
    const std::shared_ptr<EventLoopGroup> group = EventLoopGroup::create();
    std::shared_ptr<LockdownClient> lockdown;
    try {
        lockdown = std::make_shared<LockdownClient>(*chosen, group, options.socketPath);
    } catch (const std::exception&) {
        group->shutdown();
        return std::nullopt;
    }
    std::optional<PlistValue> values;
    try {
        values = lockdown->getValue();
    } catch (const std::exception&) {
        // Only words for an answer: a device that cannot say leaves them out.
    }
    LockdownInfo info = lockdownInfoOf(values ? *values : PlistValue::dict());
    // A connection that failed to answer is no start for a session.
    if (values && options.heldLockdowns) {
        options.heldLockdowns->keep(HeldLockdowns::Held{*chosen, group, lockdown, info});
        return info;
    }
    lockdown->close();
    group->shutdown();
    return info;
}

std::optional<USBMuxDevice> DeviceConnection::listedDevice(const std::string& udid, TransportKind kind,
                                                           const DeviceLinkOptions& options) {
    try {
        for (USBMuxDevice& device : USBMuxClient(options.socketPath).listDevices()) {
            // Both the udid and the transport must match; a daemon failure is swallowed and reads
            // as not listed.
            if (device.udid == udid && TransportKind::fromConnectionType(device.connectionType) == kind) return device;
        }
    } catch (const std::exception&) {}
    return std::nullopt;
}

std::optional<USBMuxDevice> DeviceConnection::waitForListing(const std::string& udid, TransportKind kind,
                                                             double timeout, double pollInterval,
                                                             const DeviceLinkOptions& options) {
    // Bounded so the deadline cannot overflow the clock; NaN and negative look once.
    const double span = timeout > 0 ? std::min(timeout, 1e9) : 0.0;
    const auto deadline = options.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(span));
    for (;;) {
        if (auto device = listedDevice(udid, kind, options)) return device;
        const double left = std::chrono::duration<double>(deadline - options.now()).count();
        if (left <= 0) return std::nullopt;
        // The sleep is clipped to the time left: with pollInterval 0.5 and 0.2 s left it sleeps
        // 0.2, then checks once more before giving up.
        options.sleep(std::min(left, pollInterval));
    }
}

} // namespace tessellon
