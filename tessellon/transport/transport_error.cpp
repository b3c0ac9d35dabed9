#include "tessellon/transport/transport_error.h"

#include "tessellon/text/text.h"
#include "tessellon/transport/wire_limits.h"

#include <cstring>

namespace tessellon {

namespace {

std::string muxCodeName(std::int64_t code) {
    switch (code) {
    case 1: return "BadCommand";
    case 2: return "BadDevice";
    case 3: return "ConnectionRefused";
    case 6: return "BadVersion";
    default: return "code " + std::to_string(code);
    }
}

} // namespace

TransportError::TransportError(Kind kind, std::string first, std::string second, std::string third,
                               std::int64_t code, double seconds)
    : kind_(kind), first_(std::move(first)), second_(std::move(second)), third_(std::move(third)), code_(code),
      seconds_(seconds) {
    switch (kind_) {
    case Kind::posix:
        text_ = first_ + " failed: " + std::strerror(static_cast<int>(code_)) + " (errno " + std::to_string(code_) + ")";
        break;
    case Kind::protocolError: text_ = "protocol error: " + first_; break;
    case Kind::muxError: text_ = "usbmuxd " + first_ + " failed: " + muxCodeName(code_); break;
    case Kind::lockdownError: text_ = "lockdown " + first_ + " failed: " + second_; break;
    case Kind::timeout: text_ = first_ + ": no reply within " + wholeSecondsText(seconds_) + " s"; break;
    case Kind::missingReplyField:
        text_ = first_ + ": reply has no `" + second_ + "`; reply was " + third_;
        break;
    case Kind::connectionClosed: text_ = "connection closed by peer"; break;
    }
}

TransportError TransportError::posix(std::string operation, std::int32_t errorNumber) {
    return TransportError(Kind::posix, std::move(operation), {}, {}, errorNumber, 0);
}
TransportError TransportError::protocolError(std::string message) {
    return TransportError(Kind::protocolError, std::move(message), {}, {}, 0, 0);
}
TransportError TransportError::muxError(std::string operation, std::int64_t code) {
    return TransportError(Kind::muxError, std::move(operation), {}, {}, code, 0);
}
TransportError TransportError::lockdownError(std::string request, std::string error) {
    return TransportError(Kind::lockdownError, std::move(request), std::move(error), {}, 0, 0);
}
TransportError TransportError::timeout(std::string command, double seconds) {
    return TransportError(Kind::timeout, std::move(command), {}, {}, 0, seconds);
}
TransportError TransportError::missingReplyField(std::string command, std::string field, std::string reply) {
    return TransportError(Kind::missingReplyField, std::move(command), std::move(field), std::move(reply), 0, 0);
}
TransportError TransportError::connectionClosed() {
    return TransportError(Kind::connectionClosed, {}, {}, {}, 0, 0);
}

bool operator==(const TransportError& a, const TransportError& b) {
    return a.kind_ == b.kind_ && a.first_ == b.first_ && a.second_ == b.second_ && a.third_ == b.third_ &&
           a.code_ == b.code_ && (a.seconds_ == b.seconds_ || (a.seconds_ != a.seconds_ && b.seconds_ != b.seconds_));
}

TransportKind TransportKind::fromConnectionType(std::string_view connectionType) {
    // Full Unicode lowering, as the platform does (a Kelvin sign lowers to "k").
    const std::string lowered = text::lower(connectionType);
    if (lowered == "usb") return usb;
    if (lowered == "network") return network;
    return unknown;
}

std::optional<TransportKind> TransportKind::fromRawValue(std::string_view rawValue) {
    if (rawValue == "USB") return TransportKind(usb);
    if (rawValue == "Wi-Fi") return TransportKind(network);
    if (rawValue == "unknown") return TransportKind(unknown);
    return std::nullopt;
}

std::string TransportKind::rawValue() const {
    switch (value_) {
    case usb: return "USB";
    case network: return "Wi-Fi";
    case unknown: break;
    }
    return "unknown";
}

} // namespace tessellon
