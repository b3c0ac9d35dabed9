#pragma once

#include "tessellon/model/plist_value.h"
#include "tessellon/model/timing.h"
#include "tessellon/transport/event_loop.h"
#include "tessellon/transport/pair_record.h"
#include "tessellon/transport/plist_channel.h"
#include "tessellon/transport/usbmux.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessellon {

// The host's side of the device's lockdown service, over a tunnel of its own. Used by
// one thread at a time; never from a thread of its event-loop group.
class LockdownClient {
public:
    struct ServiceDescriptor {
        std::string name;
        std::uint16_t port = 0;
        bool requiresSSL = false;

        friend bool operator==(const ServiceDescriptor&, const ServiceDescriptor&) = default;
    };

    static constexpr std::uint16_t port = 62078;

    // Opens the client's own tunnel to the device's lockdown port through the daemon at socketPath.
    // The clock times the plaintext session's replies; empty: the steady clock.
    LockdownClient(USBMuxDevice device, std::shared_ptr<EventLoopGroup> group,
                   std::string socketPath = USBMuxClient::defaultSocketPath, MonotonicClock clock = {});
    // Closes a plaintext tunnel still held; a TLS session is closed only by close().
    ~LockdownClient() = default;
    LockdownClient(const LockdownClient&) = delete;
    LockdownClient& operator=(const LockdownClient&) = delete;

    // The device's "Type". The time-out holds on both the TLS and the plaintext session;
    // a plaintext session that timed out is closed, since a late reply would answer the
    // wrong request.
    std::string queryType(std::optional<double> timeout = std::nullopt);
    // "Value" for the domain and key; with neither, the whole dictionary of device values.
    PlistValue getValue(const std::optional<std::string>& domain = std::nullopt,
                        const std::optional<std::string>& key = std::nullopt);
    // True when the session switched to TLS.
    bool startSession(const PairRecord& pairRecord);
    ServiceDescriptor startService(const std::string& name);
    // A channel to the service over a tunnel of its own; it outlives this client.
    std::shared_ptr<PlistChannel> connect(const ServiceDescriptor& service, const PairRecord& pairRecord);

    // Closes whatever tunnel is held; never fails. Safe from any thread, also while a request
    // waits on another one.
    void close();
    bool isOpen() const;

    const USBMuxDevice& device() const { return device_; }
    const std::optional<std::string>& sessionID() const { return sessionID_; }

private:
    PlistDict request(PlistDict request, std::optional<double> timeout);
    std::shared_ptr<RawSocket> plaintext() const;
    std::shared_ptr<PlistChannel> secure() const;
    void dropPlaintext(const std::shared_ptr<RawSocket>& socket);

    USBMuxDevice device_;
    std::shared_ptr<EventLoopGroup> group_;
    std::string socketPath_;
    MonotonicClock clock_;
    // The tunnels change hands between the requesting thread and a closing one.
    mutable std::mutex lock_;
    bool closed_ = false;
    std::shared_ptr<RawSocket> plaintext_;
    std::shared_ptr<PlistChannel> secure_;
    std::optional<std::string> sessionID_;
};

} // namespace tessellon
