#pragma once

#include "tessellon/concurrency/executor.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/model/timing.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/transport/usbmux.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessellon {

class EventLoopGroup;
class HeldLockdowns;
class LockdownClient;

// Where the device link finds the multiplexer and how it waits. The programs use the
// defaults; tests point it at a simulator and make the waits instant.
struct DeviceLinkOptions {
    std::string socketPath = USBMuxClient::defaultSocketPath;
    // Empty: a real sleep. Also the writer's settle (writerFor).
    Sleeper sleeper;
    // The time-out of the probe that tells whether a lockdown session is still alive.
    double probeTimeout = 5.0;
    // The bound of each write-path request (icon state, metrics, installed apps).
    double requestTimeout = defaultDeviceRequestTimeout;
    // How long a writer waits for another write to the same device before refusing
    // (longer than a whole write with its request bounds).
    double writeLockWait = 90.0;
    // A program's request to end: a writer (writerFor) then begins no write, and cuts short its
    // wait for another; a write whose snapshot is taken still runs to its report.
    std::stop_token writeLockStop;
    // Where a writer (writerFor) works beside itself. Null: the writing thread.
    std::shared_ptr<Executor> executor;
    // Deadlines of listing waits and of the plaintext lockdown probe; empty: the steady clock.
    MonotonicClock clock;
    // Where a call keeps the lockdown connections it asked devices' facts on, for its session
    // (HeldLockdowns). Null: each ask and each session opens a connection of its own.
    std::shared_ptr<HeldLockdowns> heldLockdowns;

    void sleep(double seconds) const;
    std::chrono::steady_clock::time_point now() const;
};

// One multiplexer entry as the device picker shows it.
struct DeviceRow {
    std::string udid;
    TransportKind transport;

    friend bool operator==(const DeviceRow&, const DeviceRow&) = default;
};

// A device usbmuxd lists that is not used: its identifier is one no real device has, or another
// device gives it over the same link (USBMuxRefusal). DeviceConnectionError::refused says so.
struct RefusedDevice {
    // As the device gives it: shownDeviceIdentifier shows it.
    std::string udid;
    TransportKind transport;
    // Why, as a clause ("it is empty").
    std::string problem;

    friend bool operator==(const RefusedDevice&, const RefusedDevice&) = default;
};

// The multiplexer's entries as the device picker shows them: one device refused leaves the
// others listed.
struct DeviceRows {
    std::vector<DeviceRow> rows;
    std::vector<RefusedDevice> refused;

    friend bool operator==(const DeviceRows&, const DeviceRows&) = default;
};

// What lockdown says about one device, each text cut to what a real device gives
// (boundedDeviceText).
struct LockdownInfo {
    std::optional<std::string> name;
    std::optional<std::string> productType;
    std::optional<std::string> productVersion;

    friend bool operator==(const LockdownInfo&, const LockdownInfo&) = default;
};

// The facts of lockdown's dictionary of device values (GetValue with no key); what is not
// text is absent.
LockdownInfo lockdownInfoOf(const PlistValue& values);

// Asks a lockdown session for those facts. They are only words for an answer: a device that
// cannot say leaves them out, and the session is left open.
LockdownInfo lockdownInfoFrom(LockdownClient& lockdown);

// Lockdown connections a call opened to ask devices for their facts (DeviceConnection::
// lockdownInfo), kept open so that a session the call then opens on one of them starts on that
// connection, with those facts: a device sees one lockdown connection per call. Shared by the
// copies of the call's link options; what is still held is closed when the last one goes, and
// the others once a session takes one.
class HeldLockdowns {
public:
    struct Held {
        USBMuxDevice entry;
        std::shared_ptr<EventLoopGroup> group;
        std::shared_ptr<LockdownClient> lockdown;
        LockdownInfo info;
    };

    HeldLockdowns() = default;
    HeldLockdowns(const HeldLockdowns&) = delete;
    HeldLockdowns& operator=(const HeldLockdowns&) = delete;

    // Keeps an open connection on which the facts were asked, in place of one held for the entry.
    void keep(Held held);
    // The facts asked on the entry's connection, which stays held.
    std::optional<LockdownInfo> facts(const USBMuxDevice& entry);
    // The entry's connection for a session, given up by the keeper; the others are closed.
    std::optional<Held> takeForSession(const USBMuxDevice& entry);

private:
    std::mutex lock_;
    std::vector<Held> held_;
};

// One row with its lockdown facts.
struct DeviceSummary {
    std::string udid;
    TransportKind transport;
    std::optional<std::string> name;
    std::optional<std::string> productType;
    std::optional<std::string> productVersion;

    friend bool operator==(const DeviceSummary&, const DeviceSummary&) = default;
};

// One device however many links reach it: the multiplexer lists a device attached by USB
// and over Wi-Fi twice, under one UDID.
struct ListedDevice {
    std::string udid;
    // In the listing's order; a link listed twice counts once.
    std::vector<TransportKind> transports;
    std::optional<std::string> name;
    std::optional<std::string> productType;
    std::optional<std::string> productVersion;

    // The link a connection that prefers none takes: USB when there is one.
    TransportKind preferredTransport() const;

    friend bool operator==(const ListedDevice&, const ListedDevice&) = default;
};

// The devices attached, one entry each, and those refused.
struct AttachedDevices {
    std::vector<ListedDevice> devices;
    std::vector<RefusedDevice> refused;

    friend bool operator==(const AttachedDevices&, const AttachedDevices&) = default;
};

// The rows, one device per UDID, in the order each first appears; facts a later row
// knows fill in what an earlier one lacks.
std::vector<ListedDevice> devicesOf(const std::vector<DeviceSummary>& rows);

} // namespace tessellon
