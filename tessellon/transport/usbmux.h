#pragma once

#include "tessellon/model/plist_value.h"
#include "tessellon/model/timing.h"
#include "tessellon/transport/transport_error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {

// One blocking POSIX stream socket; closes its descriptor when destroyed while open.
class RawSocket {
public:
    // Adopts the descriptor.
    explicit RawSocket(int fd) : fd_(fd) {}
    ~RawSocket();
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // Connects to the Unix-domain stream socket at the path. Paths of 104 bytes or more
    // are refused, as on the platforms whose address record holds no more.
    static std::shared_ptr<RawSocket> connectUnix(const std::string& path);

    int fd() const { return fd_; }

    // Exactly n bytes; end of stream is connectionClosed.
    Bytes readExactly(std::size_t count);
    // The same with a deadline on the clock (empty: the steady clock): nothing when it
    // passed before every byte arrived (the bytes read so far are lost with the stream's framing).
    std::optional<Bytes> readExactly(std::size_t count, std::chrono::steady_clock::time_point deadline,
                                     const MonotonicClock& clock = {});
    // Every byte; a dead peer is posix "write" (EPIPE), never a signal.
    void writeAll(const Bytes& bytes) { writeAll(bytes.data(), bytes.size()); }
    void writeAll(const std::uint8_t* bytes, std::size_t size);

    // Closes the descriptor if open; a second call does nothing.
    void closeSocket();
    // Ends both directions without closing the descriptor: a read blocked on it in another
    // thread returns end of stream at once. Safe from any thread while the socket is held.
    void shutdownBoth();
    // Hands the descriptor over without closing it.
    int detachFD();

private:
    int fd_;
};

// One entry of the daemon's device list.
struct USBMuxDevice {
    std::int64_t deviceID = 0;
    std::string udid;
    std::string connectionType = "?";

    bool isUSB() const { return connectionType == "USB"; }

    friend bool operator==(const USBMuxDevice&, const USBMuxDevice&) = default;
};

// An entry of the daemon's list that is not taken as a device: its identifier is one no real
// device has (deviceIdentifierProblem), or another entry gives it over the same link. Either
// could name another device's folders; it is never used, and the other devices are.
struct USBMuxRefusal {
    USBMuxDevice device;
    // Why, as a clause ("it is empty").
    std::string problem;

    friend bool operator==(const USBMuxRefusal&, const USBMuxRefusal&) = default;
};

// The daemon's list as read: the devices taken and the entries refused, each in list order.
struct USBMuxListing {
    std::vector<USBMuxDevice> devices;
    std::vector<USBMuxRefusal> refused;

    friend bool operator==(const USBMuxListing&, const USBMuxListing&) = default;
};

// A device the daemon attached or detached, as its "Listen" connection tells.
struct USBMuxEvent {
    enum class Kind { attached, detached };
    Kind kind = Kind::attached;
    // A detached device as it was attached.
    USBMuxDevice device;
    // Why the device is refused (see USBMuxRefusal), as it was when attached; nothing when taken.
    std::optional<std::string> refusal = std::nullopt;

    friend bool operator==(const USBMuxEvent&, const USBMuxEvent&) = default;
};

// The host's device multiplexing daemon, over one socket: requests one after another
// until a connect request turns the socket into a tunnel.
class USBMuxClient {
public:
    static constexpr const char* defaultSocketPath = "/var/run/usbmuxd";

    explicit USBMuxClient(const std::string& socketPath = defaultSocketPath);

    std::vector<USBMuxDevice> listDevices() { return listing().devices; }
    USBMuxListing listing();
    // The host's pairing record as the daemon keeps it.
    PlistDict readPairRecord(const std::string& udid);
    // Asks the daemon to connect this socket to a TCP port of the device; returns the socket.
    std::shared_ptr<RawSocket> connect(std::int64_t deviceID, std::uint16_t port);
    // Asks the daemon to tell this socket of every device attached and detached from now on
    // (first of those already attached); after it, only nextEvent() reads the socket.
    void listen();
    // Blocks until the daemon attaches or detaches a device. Messages of other kinds, and the
    // detaching of a device this socket was never told of, are passed over. Throws
    // connectionClosed when the daemon goes or the socket is shut down (shutdownBoth). A device
    // attached under a refused identifier is told with its refusal, and so is its detaching.
    USBMuxEvent nextEvent();

    const std::shared_ptr<RawSocket>& socket() const { return socket_; }
    std::uint32_t tag() const { return tag_; }
    bool tunneled() const { return tunneled_; }

private:
    void send(PlistDict request);
    PlistDict receive();

    std::shared_ptr<RawSocket> socket_;
    std::uint32_t tag_ = 0;
    bool tunneled_ = false;
    bool listening_ = false;
    // Attached devices, refused ones too: a detach names only the DeviceID.
    std::vector<USBMuxEvent> attached_;
};

} // namespace tessellon
