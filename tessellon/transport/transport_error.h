#pragma once

#include "tessellon/model/codec_error.h"
#include "tessellon/model/failure_kind.h"
#include "tessellon/model/plist_value.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessellon {

// Every failure of the device link below the service clients.
class TransportError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind {
        posix = 0,
        protocolError,
        muxError,
        lockdownError,
        timeout,
        missingReplyField,
        connectionClosed,
        unanswered
    };

    static TransportError posix(std::string operation, std::int32_t errorNumber);
    static TransportError protocolError(std::string message);
    static TransportError muxError(std::string operation, std::int64_t code);
    static TransportError lockdownError(std::string request, std::string error);
    static TransportError timeout(std::string command, double seconds);
    static TransportError missingReplyField(std::string command, std::string field, std::string reply);
    static TransportError connectionClosed();
    // A bounded request of the write path got no reply in time; its channel was closed
    // with it, so the link counts as lost.
    static TransportError unanswered(std::string command, double seconds);

    Kind kind() const { return kind_; }
    // Each text belongs to the kinds named beside it and is empty for the others.
    const std::string& operation() const { return operation_; } // posix, muxError
    const std::string& message() const { return message_; }     // protocolError
    const std::string& request() const { return request_; }     // lockdownError
    const std::string& command() const { return command_; }     // timeout, missingReplyField, unanswered
    const std::string& error() const { return error_; }         // lockdownError
    const std::string& field() const { return field_; }         // missingReplyField
    const std::string& reply() const { return reply_; }         // missingReplyField: the reply's description
    // posix: errno; muxError: the result code.
    std::int64_t code() const { return code_; }
    std::int32_t errorNumber() const { return static_cast<std::int32_t>(code_); }
    double seconds() const { return seconds_; } // timeout, unanswered

    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // The first-run failures by where they arise (the multiplexer's socket, its pairing record,
    // the lockdown session); every other one is the link's.
    FailureKind failureKind() const noexcept override;

    friend bool operator==(const TransportError& a, const TransportError& b);

private:
    explicit TransportError(Kind kind) : kind_(kind) {}
    // Fills the description once every field is set.
    void composeDescription();

    Kind kind_;
    std::string operation_;
    std::string message_;
    std::string request_;
    std::string command_;
    std::string error_;
    std::string field_;
    std::string reply_;
    std::int64_t code_ = 0;
    double seconds_ = 0;
    std::string text_;
};

// Reads an answer of the device with `read`: an answer that is not a property list, or not
// of the shape `request` asks for, broke the protocol, and is thrown as protocolError naming
// the request. Every other failure of `read` passes unchanged.
template <class Read>
auto readingAnswer(std::string_view request, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const PlistSerializationError& error) {
        throw TransportError::protocolError(std::string(request) + ": " + error.what());
    } catch (const CodecError& error) {
        throw TransportError::protocolError(std::string(request) + ": " + error.description());
    }
}

// A failure of the TLS layer: an unreadable identity, a context that cannot be
// built, a failed handshake or a broken record.
class TlsError : public std::runtime_error, public ClassifiedFailure {
public:
    using std::runtime_error::runtime_error;
    FailureKind failureKind() const noexcept override { return FailureKind::linkLost; }
};

// How a device is reached.
class TransportKind {
public:
    enum Value { usb, network, unknown };

    constexpr TransportKind() = default;
    constexpr TransportKind(Value value) : value_(value) {}

    // The multiplexer's connection type, compared case-insensitively with "usb" and "network".
    static TransportKind fromConnectionType(std::string_view connectionType);
    // Exactly "USB", "Wi-Fi" or "unknown".
    static std::optional<TransportKind> fromRawValue(std::string_view rawValue);

    constexpr Value value() const { return value_; }
    std::string rawValue() const;
    constexpr bool isWireless() const { return value_ == network; }

    friend constexpr bool operator==(TransportKind a, TransportKind b) { return a.value_ == b.value_; }

private:
    Value value_ = unknown;
};

// A request/reply channel to one device service.
// A request encoded ahead of its send: a large one takes a while to encode.
struct FramedRequest {
    std::string command; // names the request in error texts
    PlistFormat format = PlistFormat::binary;
    Bytes frame; // a 4-byte big-endian length, then the body
};

// Throws TransportError::protocolError when the body is too large for a frame.
FramedRequest frameRequest(PlistDict request, PlistFormat format);

class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;

    // Sends the request and returns the next reply frame decoded; waits without limit.
    virtual PlistValue request(const PlistDict& request, PlistFormat format) = 0;
    // The same, returning the reply frame's bytes undecoded.
    virtual Bytes requestRaw(const PlistDict& request, PlistFormat format) = 0;
    // With a time-out, a missing reply ends in TransportError::timeout. The defaults ignore it.
    virtual PlistValue request(const PlistDict& request, PlistFormat format, std::optional<double> timeout) {
        (void)timeout;
        return this->request(request, format);
    }
    virtual Bytes requestRaw(const PlistDict& request, PlistFormat format, std::optional<double> timeout) {
        (void)timeout;
        return this->requestRaw(request, format);
    }
    // A request framed ahead, sent as is; returns the reply frame's bytes. The default
    // decodes the frame again and sends the request.
    virtual Bytes requestFramed(FramedRequest request, std::optional<double> timeout);
    // Never fails.
    virtual void close() = 0;
};

// The bound of the write path's requests (icon state, metrics, installed apps). A real
// SpringBoard answers in well under two seconds, even for large home screens.
inline constexpr double defaultDeviceRequestTimeout = 60.0;

// A write-path request bounded by `seconds`. When they pass, the channel is closed, so a
// late reply can never answer a later request, and TransportError::unanswered is thrown.
PlistValue boundedRequest(DeviceTransport& channel, const PlistDict& request, double seconds);
Bytes boundedRequestRaw(DeviceTransport& channel, const PlistDict& request, double seconds);
Bytes boundedRequestRaw(DeviceTransport& channel, FramedRequest request, double seconds);

} // namespace tessellon

template <>
struct std::hash<tessellon::TransportKind> {
    std::size_t operator()(tessellon::TransportKind kind) const { return std::hash<std::string>()(kind.rawValue()); }
};
