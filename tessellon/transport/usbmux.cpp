/*
 * Talks to the USB multiplexer daemon over a Unix-domain socket. RawSocket owns the descriptor and
 * does whole reads and writes, optionally under a deadline, and USBMuxClient frames XML property
 * lists behind a 16-byte little-endian header. A client's socket starts in plain request/reply use
 * (listing, pair records), then either connect turns it into a tunnel to a device port, or listen
 * turns it into an event stream read by nextEvent. Identifiers that deviceIdentifierProblem
 * rejects, or that two devices give over one link, are refused both in the listing and in events.
 */
#include "tessellon/transport/usbmux.h"

#include "tessellon/model/device_identifier.h"
#include "tessellon/transport/recent_cache.h"
#include "tessellon/transport/wire_limits.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessellon {

namespace {

// The path field of the BSD Unix-domain address record. Linux allows 108 bytes, but
// we keep to the smaller limit so a path behaves the same everywhere.
constexpr std::size_t unixPathField = 104;

// Writes the low byte first, so 0x00000110 becomes 10 01 00 00; getLE32 reads the same order back
// from the first four bytes, which the caller must supply.
void putLE32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t getLE32(const Bytes& bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Every device connection reads the pair record again, and the record (certificates
// and keys as XML) costs more to parse than the rest of the set-up; it rarely changes,
// so the last few records parsed are kept by their exact bytes.
PlistDict parsedPairRecord(const Bytes& data) {
    // A function-local static, so one cache serves every client in the process, keyed by the
    // record's exact bytes. A record that decodes to anything but a dictionary is a protocol
    // error.
    static RecentCache<Bytes, PlistDict> parsed;
    return parsed.get(data, [&] {
        PlistValue record = readingAnswer("ReadPairRecord", [&] { return PlistValue::fromPlistData(data); });
        PlistDict* dict = record.asDict();
        if (!dict) throw TransportError::protocolError("ReadPairRecord: missing PairRecordData");
        return std::move(*dict);
    });
}

} // namespace

RawSocket::~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// The path must leave room for a terminating NUL inside the 104-byte field, so a 104-byte path is
// refused. The zero-initialised address supplies that NUL after the memcpy, and each failing step
// closes the new descriptor before throwing.
std::shared_ptr<RawSocket> RawSocket::connectUnix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw TransportError::posix("socket", errno);
    if (path.size() >= unixPathField) {
        ::close(fd);
        throw TransportError::protocolError("socket path too long: " + path);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    int result;
    // Retried while a signal interrupts it. Any other failure becomes posix("connect(<path>)"),
    // which failureKind reads as the multiplexer being unavailable when errno is ENOENT or
    // ECONNREFUSED.
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        const int error = errno;
        ::close(fd);
        throw TransportError::posix("connect(" + path + ")", error);
    }
    return std::make_shared<RawSocket>(fd);
}

// Blocks until all count bytes arrive, retrying only EINTR. End of stream, even after some bytes
// have come, throws connectionClosed and drops what was read.
Bytes RawSocket::readExactly(std::size_t count) {
    Bytes bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::read(fd_, bytes.data() + filled, count - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
            throw TransportError::connectionClosed();
        } else if (errno != EINTR) {
            throw TransportError::posix("read", errno);
        }
    }
    return bytes;
}

// Returns nothing once the deadline passes with bytes still missing, dropping any partial read.
// Each poll waits for the time left, rounded up to whole milliseconds and capped at 2^30. With no
// time left poll still runs with a zero wait, so bytes already waiting are taken even past the
// deadline; an early poll return while time remains just loops.
std::optional<Bytes> RawSocket::readExactly(std::size_t count, std::chrono::steady_clock::time_point deadline,
                                            const MonotonicClock& clock) {
    Bytes bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - readClock(clock));
        pollfd entry{fd_, POLLIN, 0};
        const int ready =
            ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw TransportError::posix("poll", errno);
        }
        if (ready == 0) {
            if (left.count() > 0) continue;
            return std::nullopt;
        }
        const ssize_t got = ::read(fd_, bytes.data() + filled, count - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
            throw TransportError::connectionClosed();
        } else if (errno != EINTR && errno != EAGAIN) {
            throw TransportError::posix("read", errno);
        }
    }
    return bytes;
}

void RawSocket::writeAll(const std::uint8_t* bytes, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, so the failure comes back as an
        // error and is thrown as posix("write"). A short write continues from where it stopped.
        const ssize_t put = ::send(fd_, bytes + written, size - written, MSG_NOSIGNAL);
        if (put >= 0) {
            written += static_cast<std::size_t>(put);
        } else if (errno != EINTR) {
            throw TransportError::posix("write", errno);
        }
    }
}

void RawSocket::closeSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Unlike closeSocket, this keeps the descriptor, which stays owned and is closed later; reads on
// it then see end of stream.
void RawSocket::shutdownBoth() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// Hands the descriptor to the caller, who must close it; because fd_ becomes -1, the destructor
// and closeSocket skip it afterwards.
int RawSocket::detachFD() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

USBMuxClient::USBMuxClient(const std::string& socketPath) : socket_(RawSocket::connectUnix(socketPath)) {}

// Both guards are permanent: connect and listen set their flags and nothing here clears them, so
// such a client never sends again.
void USBMuxClient::send(PlistDict request) {
    if (tunneled_) {
        // The socket carries a device port's bytes now; a daemon message would corrupt them.
        throw std::logic_error("usbmux request on a tunneled socket");
    }
    if (listening_) {
        // Replies could not be told apart from the daemon's events.
        throw std::logic_error("usbmux request on a listening socket");
    }
    request["ProgName"] = PlistValue::string("Quorvane");
    request["ClientVersionString"] = PlistValue::string("quorvane-spike");
    request["kLibUSBMuxVersion"] = PlistValue::integer(3);
    PlistValue message = PlistValue::dict();
    *message.asDict() = std::move(request);
    const Bytes body = message.plistData(PlistFormat::xml);
    // The tag rises by one with each request. The header is four little-endian words: the total
    // length including the 16 header bytes, two fixed values, then the tag. A 200-byte XML body
    // gives a length of 216.
    ++tag_;
    Bytes out;
    out.reserve(body.size() + 16);
    putLE32(out, static_cast<std::uint32_t>(body.size() + 16));
    putLE32(out, 1);
    putLE32(out, 8);
    putLE32(out, tag_);
    out.insert(out.end(), body.begin(), body.end());
    socket_->writeAll(out);
}

// Reads one message: the header, then length minus 16 body bytes. A length under 16 would
// underflow that subtraction, and a body over maxWireMessageBytes is refused before anything is
// allocated. The tag is not checked, and only a dictionary body is accepted.
PlistDict USBMuxClient::receive() {
    const Bytes header = socket_->readExactly(16);
    const std::uint32_t length = getLE32(header);
    if (length < 16) {
        throw TransportError::protocolError("usbmux: bad header length " + std::to_string(length));
    }
    if (length - 16 > maxWireMessageBytes) {
        throw TransportError::protocolError("usbmux: reply length " + std::to_string(length) +
                                            " exceeds the limit of " + std::to_string(maxWireMessageBytes) + " bytes");
    }
    const Bytes body = socket_->readExactly(length - 16);
    PlistValue reply = readingAnswer("usbmux", [&] { return PlistValue::fromPlistData(body); });
    if (PlistDict* dict = reply.asDict()) return std::move(*dict);
    throw TransportError::protocolError("usbmux: payload is not a dictionary");
}

namespace {

// The device of a list entry or an "Attached" message; nothing when it names none.
std::optional<USBMuxDevice> deviceOf(const PlistValue& entry) {
    // An entry needs an integer DeviceID, a Properties dictionary and a string SerialNumber, which
    // becomes udid. A missing ConnectionType becomes "?", which fromConnectionType reads as
    // unknown.
    const PlistValue* id = entry.find("DeviceID");
    const PlistValue* properties = entry.find("Properties");
    if (id == nullptr || !id->isInteger() || properties == nullptr || !properties->isDict()) return std::nullopt;
    const PlistValue* serial = properties->find("SerialNumber");
    if (serial == nullptr || !serial->isString()) return std::nullopt;
    USBMuxDevice device;
    device.deviceID = *id->asInteger();
    device.udid = *serial->asString();
    const PlistValue* type = properties->find("ConnectionType");
    device.connectionType = type != nullptr && type->isString() ? *type->asString() : "?";
    return device;
}

bool sameLink(const USBMuxDevice& a, const USBMuxDevice& b) {
    return a.udid == b.udid &&
           TransportKind::fromConnectionType(a.connectionType) == TransportKind::fromConnectionType(b.connectionType);
}

// Two devices cannot both be the one an identifier and a link name: which one a call reached
// would be chance, and both would share one folder.
std::string sharedIdentifierProblem(const USBMuxDevice& device) {
    // The text names the link of the device passed in. In listing that is the second device found
    // on a repeated link; in nextEvent it is the new device itself.
    return "another device attached over " + TransportKind::fromConnectionType(device.connectionType).rawValue() +
           " gives it too";
}

std::string messageType(const PlistDict& message) {
    const auto type = message.find("MessageType");
    return type != message.end() && type->second.isString() ? *type->second.asString() : std::string();
}

} // namespace

// The identifier is the device's own say and becomes folder names: refused here, where every
// program first reads it.
USBMuxListing USBMuxClient::listing() {
    send({{"MessageType", PlistValue::string("ListDevices")}});
    const PlistDict reply = receive();
    USBMuxListing listing;
    const auto list = reply.find("DeviceList");
    // A missing or non-array DeviceList, or any entry that is not a dictionary, gives an empty
    // listing with nothing refused. Dictionary entries that deviceOf rejects are simply skipped.
    if (list == reply.end() || !list->second.isArray()) return listing;
    for (const PlistValue& entry : *list->second.asArray()) {
        if (!entry.isDict()) return listing;
    }
    std::vector<USBMuxDevice> entries;
    for (const PlistValue& entry : *list->second.asArray()) {
        if (auto device = deviceOf(entry)) entries.push_back(std::move(*device));
    }
    // An identifier two devices give over one link is refused on every link: which device
    // the other link reaches cannot be told.
    std::map<std::pair<std::string_view, TransportKind::Value>, const USBMuxDevice*> links;
    // Both maps key on views of the udid strings inside entries, which is not changed while the
    // maps are in use. A second device on the same udid and link puts that udid into shared, and
    // shared is looked up by udid alone. If A and B both give X over USB and C gives X over the
    // network, all three are refused, each with a text naming USB.
    std::map<std::string_view, const USBMuxDevice*> shared;
    for (const USBMuxDevice& device : entries) {
        const auto [at, first] = links.try_emplace(
            {std::string_view(device.udid), TransportKind::fromConnectionType(device.connectionType).value()}, &device);
        if (!first) shared.try_emplace(device.udid, &device);
    }
    for (const USBMuxDevice& device : entries) {
        if (auto problem = deviceIdentifierProblem(device.udid)) {
            listing.refused.push_back({device, std::move(*problem)});
        } else if (const auto twice = shared.find(device.udid); twice != shared.end()) {
            listing.refused.push_back({device, sharedIdentifierProblem(*twice->second)});
        } else {
            listing.devices.push_back(device);
        }
    }
    return listing;
}

PlistDict USBMuxClient::readPairRecord(const std::string& udid) {
    send({{"MessageType", PlistValue::string("ReadPairRecord")}, {"PairRecordID", PlistValue::string(udid)}});
    const PlistDict reply = receive();
    // A nonzero integer Number is thrown as muxError("ReadPairRecord", n), and failureKind reads 2
    // as an untrusted device. A reply without Number goes on to look for the record data.
    if (const auto number = reply.find("Number"); number != reply.end() && number->second.isInteger()) {
        if (*number->second.asInteger() != 0)
            throw TransportError::muxError("ReadPairRecord", *number->second.asInteger());
    }
    const auto data = reply.find("PairRecordData");
    if (data == reply.end() || !data->second.isData()) {
        throw TransportError::protocolError("ReadPairRecord: missing PairRecordData");
    }
    return parsedPairRecord(*data->second.asData());
}

std::shared_ptr<RawSocket> USBMuxClient::connect(std::int64_t deviceID, std::uint16_t port) {
    // The port goes out with its two bytes swapped, so 0x1234 is sent as 0x3412; error texts show
    // the port as it was passed in.
    const std::uint16_t swapped = static_cast<std::uint16_t>((port & 0xFF) << 8 | port >> 8);
    send({{"MessageType", PlistValue::string("Connect")},
          {"DeviceID", PlistValue::integer(deviceID)},
          {"PortNumber", PlistValue::integer(swapped)}});
    const PlistDict reply = receive();
    std::int64_t code = -1;
    if (const auto number = reply.find("Number"); number != reply.end() && number->second.isInteger()) {
        code = *number->second.asInteger();
    }
    if (code != 0) throw TransportError::muxError("Connect(port " + std::to_string(port) + ")", code);
    // From here the returned socket, shared with this client, carries the device port's bytes, and
    // send refuses any further daemon request.
    tunneled_ = true;
    return socket_;
}

void USBMuxClient::listen() {
    send({{"MessageType", PlistValue::string("Listen")}});
    const PlistDict reply = receive();
    std::int64_t code = -1;
    if (const auto number = reply.find("Number"); number != reply.end() && number->second.isInteger()) {
        code = *number->second.asInteger();
    }
    if (code != 0) throw TransportError::muxError("Listen", code);
    listening_ = true;
}

// Blocks until there is an event to report: an Attached message with a usable device, or a
// Detached message for a device attached_ holds. Any other message is read and dropped.
USBMuxEvent USBMuxClient::nextEvent() {
    if (!listening_) throw std::logic_error("usbmux event read before listen");
    for (;;) {
        PlistDict message = receive();
        const std::string type = messageType(message);
        if (type == "Attached") {
            std::optional<USBMuxDevice> device = deviceOf(PlistValue::dict(std::move(message)));
            if (!device) continue;
            // A DeviceID seen again replaces its earlier entry, so a re-attached device is never
            // compared with itself.
            std::erase_if(attached_,
                          [&](const USBMuxEvent& known) { return known.device.deviceID == device->deviceID; });
            USBMuxEvent event{USBMuxEvent::Kind::attached, std::move(*device)};
            // The device's own identifier problem comes first. Otherwise the first known device on
            // the same link gives the shared-identifier refusal, and a refused one with the same
            // udid on another link passes on its refusal. The event is stored with that refusal,
            // so its Detached event carries it too.
            event.refusal = deviceIdentifierProblem(event.device.udid);
            for (const USBMuxEvent& known : attached_) {
                if (event.refusal) break;
                if (sameLink(known.device, event.device)) event.refusal = sharedIdentifierProblem(event.device);
                else if (known.device.udid == event.device.udid && known.refusal) event.refusal = known.refusal;
            }
            attached_.push_back(event);
            return event;
        }
        if (type == "Detached") {
            const auto id = message.find("DeviceID");
            if (id == message.end() || !id->second.isInteger()) continue;
            const auto known = std::find_if(attached_.begin(), attached_.end(), [&](const USBMuxEvent& attached) {
                return attached.device.deviceID == *id->second.asInteger();
            });
            if (known == attached_.end()) continue;
            // The stored event, refusal included, is returned as detached and then forgotten, so a
            // second Detached for the same ID is ignored.
            USBMuxEvent event = std::move(*known);
            event.kind = USBMuxEvent::Kind::detached;
            attached_.erase(known);
            return event;
        }
        // "Paired" and whatever a later daemon adds say nothing of the list.
    }
}

} // namespace tessellon
