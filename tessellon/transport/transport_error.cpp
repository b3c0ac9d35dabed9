/*
 * Builds TransportError values and their texts, sorts them into first-run failure kinds, and
 * supplies the bounded and framed request helpers and the TransportKind name conversions. Each
 * factory sets only its kind's fields and then composes the description, so what() is fixed from
 * the moment the error exists. The bounded helpers run a channel request with a time-out, and turn
 * a timeout into an unanswered error after closing the channel. frameRequest produces the
 * length-prefixed bytes that the default requestFramed decodes back into a dictionary.
 */
#include "tessellon/transport/transport_error.h"

#include "tessellon/text/text.h"
#include "tessellon/transport/wire_limits.h"

#include <cerrno>
#include <cstring>

namespace tessellon {

namespace {

// Names a few multiplexer result codes for error texts; any other code reads as "code N", so 5
// gives "code 5".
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

// Each case uses only the fields its factory set, so a text never mixes kinds, and the seconds are
// rendered by wholeSecondsText. what() returns a pointer into text_, which stays valid while the
// error lives.
void TransportError::composeDescription() {
    switch (kind_) {
    case Kind::posix:
        text_ = operation_ + " failed: " + std::strerror(static_cast<int>(code_)) + " (errno " + std::to_string(code_) +
                ")";
        break;
    case Kind::protocolError: text_ = "protocol error: " + message_; break;
    case Kind::muxError: text_ = "usbmuxd " + operation_ + " failed: " + muxCodeName(code_); break;
    case Kind::lockdownError: text_ = "lockdown " + request_ + " failed: " + error_; break;
    case Kind::timeout: text_ = command_ + ": no reply within " + wholeSecondsText(seconds_) + " s"; break;
    case Kind::missingReplyField: text_ = command_ + ": reply has no `" + field_ + "`; reply was " + reply_; break;
    case Kind::connectionClosed: text_ = "connection closed by peer"; break;
    case Kind::unanswered: text_ = "The device did not answer within " + wholeSecondsText(seconds_) + " s"; break;
    }
}

// Only three shapes get a first-run kind: a missing or refusing multiplexer socket, ReadPairRecord
// answered with code 2, and StartSession refused with InvalidHostID. Every other case falls
// through to linkLost, including the posix, muxError and lockdownError cases whose inner test
// fails.
FailureKind TransportError::failureKind() const noexcept {
    switch (kind_) {
    case Kind::posix:
        // Only the multiplexer's own socket is reached with connect(<path>).
        if (operation_.starts_with("connect(") && (code_ == ENOENT || code_ == ECONNREFUSED))
            return FailureKind::usbmuxdUnavailable;
        break;
    case Kind::muxError:
        if (operation_ == "ReadPairRecord" && code_ == 2) return FailureKind::deviceUntrusted;
        break;
    case Kind::lockdownError:
        if (request_ == "StartSession" && error_ == "InvalidHostID") return FailureKind::trustRefused;
        break;
    case Kind::protocolError:
    case Kind::timeout:
    case Kind::missingReplyField:
    case Kind::connectionClosed:
    case Kind::unanswered: break;
    }
    return FailureKind::linkLost;
}

// Every factory follows one pattern: construct with the kind, set only that kind's fields, then
// compose the text last so it sees them all. A factory that skipped composeDescription would leave
// what() empty.
TransportError TransportError::posix(std::string operation, std::int32_t errorNumber) {
    TransportError error(Kind::posix);
    error.operation_ = std::move(operation);
    error.code_ = errorNumber;
    error.composeDescription();
    return error;
}
TransportError TransportError::protocolError(std::string message) {
    TransportError error(Kind::protocolError);
    error.message_ = std::move(message);
    error.composeDescription();
    return error;
}
TransportError TransportError::muxError(std::string operation, std::int64_t code) {
    TransportError error(Kind::muxError);
    error.operation_ = std::move(operation);
    error.code_ = code;
    error.composeDescription();
    return error;
}
TransportError TransportError::lockdownError(std::string request, std::string errorText) {
    TransportError error(Kind::lockdownError);
    error.request_ = std::move(request);
    error.error_ = std::move(errorText);
    error.composeDescription();
    return error;
}
TransportError TransportError::timeout(std::string command, double seconds) {
    TransportError error(Kind::timeout);
    error.command_ = std::move(command);
    error.seconds_ = seconds;
    error.composeDescription();
    return error;
}
TransportError TransportError::missingReplyField(std::string command, std::string field, std::string reply) {
    TransportError error(Kind::missingReplyField);
    error.command_ = std::move(command);
    error.field_ = std::move(field);
    error.reply_ = std::move(reply);
    error.composeDescription();
    return error;
}
TransportError TransportError::connectionClosed() {
    TransportError error(Kind::connectionClosed);
    error.composeDescription();
    return error;
}

TransportError TransportError::unanswered(std::string command, double seconds) {
    TransportError error(Kind::unanswered);
    error.command_ = std::move(command);
    error.seconds_ = seconds;
    error.composeDescription();
    return error;
}

namespace {

// Runs send with the bound, and converts only a timeout. The channel is closed before the new
// error is thrown, so no later use can pick up the late reply. The unanswered error keeps the
// timeout's command but reports the requested seconds. Any other error passes unchanged and leaves
// the channel open.
template <class Send>
auto sendBounded(DeviceTransport& channel, double seconds, Send send) {
    try {
        return send(std::optional<double>(seconds));
    } catch (const TransportError& error) {
        if (error.kind() != TransportError::Kind::timeout) throw;
        channel.close();
        throw TransportError::unanswered(error.command(), seconds);
    }
}

} // namespace

PlistValue boundedRequest(DeviceTransport& channel, const PlistDict& request, double seconds) {
    return sendBounded(channel, seconds,
                       [&](std::optional<double> t) { return channel.request(request, PlistFormat::binary, t); });
}

Bytes boundedRequestRaw(DeviceTransport& channel, const PlistDict& request, double seconds) {
    return sendBounded(channel, seconds,
                       [&](std::optional<double> t) { return channel.requestRaw(request, PlistFormat::binary, t); });
}

Bytes boundedRequestRaw(DeviceTransport& channel, FramedRequest request, double seconds) {
    return sendBounded(channel, seconds,
                       [&](std::optional<double> t) { return channel.requestFramed(std::move(request), t); });
}

// The name used in error texts comes from the first string value among the keys command, Request
// and Command, in that order; without one it stays "request".
FramedRequest frameRequest(PlistDict request, PlistFormat format) {
    FramedRequest result;
    result.format = format;
    result.command = "request";
    for (const char* key : {"command", "Request", "Command"}) {
        const auto found = request.find(key);
        if (found != request.end() && found->second.isString()) {
            result.command = *found->second.asString();
            break;
        }
    }
    // The body's length must fit the 32-bit prefix, which is written big-endian: a 300-byte body
    // gets the prefix 00 00 01 2C, then the body.
    const Bytes body = PlistValue::dict(std::move(request)).plistData(format);
    if (body.size() > 0xFFFFFFFFull) throw TransportError::protocolError("request frame too large");
    result.frame.reserve(body.size() + 4);
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) result.frame.push_back(static_cast<std::uint8_t>(length >> shift));
    result.frame.insert(result.frame.end(), body.begin(), body.end());
    return result;
}

// Expects a frame from frameRequest, at least its 4-byte prefix long. The body after the prefix is
// decoded and sent again through requestRaw, so only the format and the dictionary of the prepared
// request are carried over.
Bytes DeviceTransport::requestFramed(FramedRequest request, std::optional<double> timeout) {
    const PlistValue body = PlistValue::fromPlistData(request.frame.data() + 4, request.frame.size() - 4);
    if (!body.isDict()) throw TransportError::protocolError("a framed request is not a dictionary");
    return requestRaw(*body.asDict(), request.format, timeout);
}

bool operator==(const TransportError& a, const TransportError& b) {
    // Two time-outs of NaN seconds are the same failure.
    const bool sameSeconds = a.seconds_ == b.seconds_ || (a.seconds_ != a.seconds_ && b.seconds_ != b.seconds_);
    return a.kind_ == b.kind_ && a.operation_ == b.operation_ && a.message_ == b.message_ && a.request_ == b.request_ &&
           a.command_ == b.command_ && a.error_ == b.error_ && a.field_ == b.field_ && a.reply_ == b.reply_ &&
           a.code_ == b.code_ && sameSeconds;
}

TransportKind TransportKind::fromConnectionType(std::string_view connectionType) {
    // Full Unicode lowering, as the platform does (a Kelvin sign lowers to "k").
    const std::string lowered = text::lower(connectionType);
    // The comparison runs after lowering, so "USB" and "Usb" both give usb; any other text, empty
    // included, gives unknown.
    if (lowered == "usb") return usb;
    if (lowered == "network") return network;
    return unknown;
}

// Case-sensitive and the inverse of rawValue, so "usb" or "wifi" give nothing, unlike
// fromConnectionType.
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
