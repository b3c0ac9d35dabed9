/*
 * Talks to the device's lockdown service over a tunnel the client opens itself. Each request gets
 * Label and ProtocolVersion added and is sent either on the TLS channel, once startSession has
 * switched to it, or as a length-prefixed XML plist on the plaintext socket. startSession hands
 * the plaintext socket over to a new PlistChannel, so the client holds at most one of the two
 * tunnels at a time. close() can run from another thread and takes both under the lock. A reply
 * with an Error string becomes a lockdown error, and each public request checks for the key its
 * reply must hold.
 */
#include "tessellon/transport/lockdown_client.h"

#include "tessellon/model/device_identifier.h"

#include "tessellon/transport/wire_limits.h"

#include <algorithm>
#include <chrono>

namespace tessellon {

namespace {

// Names the request in error messages; "?" when Request is absent or not text.
std::string requestName(const PlistDict& request) {
    const auto found = request.find("Request");
    if (found != request.end() && found->second.isString()) return *found->second.asString();
    return "?";
}

} // namespace

LockdownClient::LockdownClient(USBMuxDevice device, std::shared_ptr<EventLoopGroup> group, std::string socketPath,
                               MonotonicClock clock)
    : device_(std::move(device)), group_(std::move(group)), socketPath_(std::move(socketPath)),
      clock_(std::move(clock)) {
    // The lockdown tunnel is opened at construction, before any request is made.
    USBMuxClient mux(socketPath_);
    plaintext_ = mux.connect(device_.deviceID, port);
}

PlistDict LockdownClient::request(PlistDict request, std::optional<double> timeout) {
    // Every request waits for a reply that the loop thread delivers, so a call from that thread is
    // refused.
    group_->requireOffLoop();
    request["Label"] = PlistValue::string("Quorvane");
    request["ProtocolVersion"] = PlistValue::string("2");
    const std::string name = requestName(request);

    Bytes replyBytes;
    // Copies are taken under the lock: a concurrent close() only clears the members, while this
    // request keeps its own reference to the tunnel it uses.
    const std::shared_ptr<PlistChannel> secure = this->secure();
    const std::shared_ptr<RawSocket> plaintext = this->plaintext();
    // The TLS channel takes precedence; once startSession has moved the socket into it, plaintext_
    // is empty anyway.
    if (secure) {
        replyBytes = secure->requestRaw(request, PlistFormat::xml, timeout);
    } else if (plaintext) {
        PlistValue message = PlistValue::dict();
        *message.asDict() = std::move(request);
        const Bytes body = message.plistData(PlistFormat::xml);
        Bytes out;
        out.reserve(body.size() + 4);
        const auto length = static_cast<std::uint32_t>(body.size());
        // The frame is a 4-byte big-endian length followed by the body; for example, a 300-byte
        // body gets the prefix 00 00 01 2C.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
        out.insert(out.end(), body.begin(), body.end());
        plaintext->writeAll(out);

        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (timeout) {
            // One deadline covers both reads, so the time-out bounds the whole reply rather than
            // each read; a negative millisecond count is clamped to 0.
            deadline =
                readClock(clock_) + std::chrono::milliseconds(std::max<std::int64_t>(timeoutMilliseconds(*timeout), 0));
        }
        auto read = [&](std::size_t count) -> Bytes {
            // Without a time-out the read is given no deadline.
            if (!deadline) return plaintext->readExactly(count);
            std::optional<Bytes> bytes = plaintext->readExactly(count, *deadline, clock_);
            if (!bytes) {
                // The reply may still come; nothing could tell it from the next one's.
                plaintext->closeSocket();
                dropPlaintext(plaintext);
                throw TransportError::timeout(name, timeoutSeconds(*timeout));
            }
            return std::move(*bytes);
        };
        const std::uint32_t replyLength = readBE32(read(4).data());
        // An oversized length is refused before the body is read, and the socket is closed, since
        // the stream would lose its framing.
        if (replyLength > maxWireMessageBytes) {
            plaintext->closeSocket();
            dropPlaintext(plaintext);
            throw TransportError::protocolError("lockdown: reply length " + std::to_string(replyLength) +
                                                " exceeds the limit of " + std::to_string(maxWireMessageBytes) +
                                                " bytes");
        }
        replyBytes = read(replyLength);
    } else {
        // Neither tunnel is held: close() or a failed startSession has taken it.
        throw TransportError::connectionClosed();
    }

    PlistValue reply = readingAnswer("lockdown", [&] { return PlistValue::fromPlistData(replyBytes); });
    PlistDict* dict = reply.asDict();
    if (dict == nullptr) throw TransportError::protocolError("lockdown: non-dict reply " + reply.typeName());
    // The device's error text is cut to the device-name bound before it goes into the exception.
    if (const auto error = dict->find("Error"); error != dict->end() && error->second.isString()) {
        throw TransportError::lockdownError(name,
                                            boundedDeviceText(*error->second.asString(), maximumDeviceNameLength));
    }
    return std::move(*dict);
}

std::string LockdownClient::queryType(std::optional<double> timeout) {
    const PlistDict reply = request({{"Request", PlistValue::string("QueryType")}}, timeout);
    const auto type = reply.find("Type");
    if (type == reply.end() || !type->second.isString()) {
        throw TransportError::protocolError("QueryType: no Type in reply");
    }
    return *type->second.asString();
}

PlistValue LockdownClient::getValue(const std::optional<std::string>& domain, const std::optional<std::string>& key) {
    PlistDict message{{"Request", PlistValue::string("GetValue")}};
    if (domain) message["Domain"] = PlistValue::string(*domain);
    if (key) message["Key"] = PlistValue::string(*key);
    PlistDict reply = request(std::move(message), std::nullopt);
    const auto value = reply.find("Value");
    if (value == reply.end()) {
        throw TransportError::protocolError("GetValue(" + domain.value_or("-") + "/" + key.value_or("-") +
                                            "): no Value in reply");
    }
    return std::move(value->second);
}

bool LockdownClient::startSession(const PairRecord& pairRecord) {
    const PlistDict reply = request({{"Request", PlistValue::string("StartSession")},
                                     {"HostID", PlistValue::string(pairRecord.hostID)},
                                     {"SystemBUID", PlistValue::string(pairRecord.systemBUID)}},
                                    std::nullopt);
    const auto session = reply.find("SessionID");
    // The session ID is recorded whether or not TLS follows; a missing or non-text SessionID
    // clears any earlier value.
    sessionID_ = session != reply.end() && session->second.isString() ? std::optional(*session->second.asString())
                                                                      : std::nullopt;
    const auto ssl = reply.find("EnableSessionSSL");
    // Unless EnableSessionSSL is true, the session stays on the plaintext socket and the caller
    // gets false.
    if (ssl == reply.end() || !ssl->second.isBoolean() || !*ssl->second.asBoolean()) return false;
    std::shared_ptr<RawSocket> socket;
    {
        std::lock_guard guard(lock_);
        // Once the socket is taken, a close() no longer finds it, which is why closed_ is checked
        // again after the channel is built.
        socket = std::move(plaintext_);
        plaintext_.reset();
    }
    if (!socket) throw TransportError::connectionClosed();
    // Built outside the lock, so close() may run meanwhile; the check below catches that case.
    auto channel = std::make_shared<PlistChannel>(socket, pairRecord, group_);
    {
        std::lock_guard guard(lock_);
        if (!closed_) {
            secure_ = std::move(channel);
            return true;
        }
    }
    // close() ran meanwhile: the session must not outlive it.
    channel->close();
    throw TransportError::connectionClosed();
}

LockdownClient::ServiceDescriptor LockdownClient::startService(const std::string& name) {
    const PlistDict reply =
        request({{"Request", PlistValue::string("StartService")}, {"Service", PlistValue::string(name)}}, std::nullopt);
    const auto portValue = reply.find("Port");
    // The port must be an integer in 1..65535 to fit uint16_t; a reply of 0 or 70000 is a protocol
    // error.
    if (portValue == reply.end() || !portValue->second.isInteger() || *portValue->second.asInteger() < 1 ||
        *portValue->second.asInteger() > 65535) {
        throw TransportError::protocolError("StartService(" + name + "): no Port in reply");
    }
    const auto ssl = reply.find("EnableServiceSSL");
    // An absent or non-boolean EnableServiceSSL means the service is spoken in plaintext.
    const bool requiresSSL = ssl != reply.end() && ssl->second.isBoolean() && *ssl->second.asBoolean();
    return ServiceDescriptor{name, static_cast<std::uint16_t>(*portValue->second.asInteger()), requiresSSL};
}

std::shared_ptr<PlistChannel> LockdownClient::connect(const ServiceDescriptor& service, const PairRecord& pairRecord) {
    group_->requireOffLoop();
    USBMuxClient mux(socketPath_);
    // Each service gets a tunnel of its own, apart from lockdown's; the pair record is passed on
    // only when the service requires SSL.
    std::shared_ptr<RawSocket> socket = mux.connect(device_.deviceID, service.port);
    return std::make_shared<PlistChannel>(socket, service.requiresSSL ? std::optional(pairRecord) : std::nullopt,
                                          group_);
}

void LockdownClient::close() {
    std::shared_ptr<RawSocket> plaintext;
    std::shared_ptr<PlistChannel> secure;
    {
        std::lock_guard guard(lock_);
        // closed_ is set together with taking the tunnels, so a startSession that finishes
        // building its channel later closes it and throws.
        closed_ = true;
        plaintext = std::move(plaintext_);
        plaintext_.reset();
        secure = std::move(secure_);
        secure_.reset();
    }
    // The tunnels are closed after the lock is released, so a thread calling plaintext(), secure()
    // or dropPlaintext is not held up by the closing.
    if (plaintext) plaintext->closeSocket();
    if (secure) secure->close();
}

bool LockdownClient::isOpen() const {
    // With TLS, the channel's own state answers; a plaintext tunnel counts as open for as long as
    // it is held.
    if (const auto channel = secure()) return channel->isOpen();
    return plaintext() != nullptr;
}

std::shared_ptr<RawSocket> LockdownClient::plaintext() const {
    std::lock_guard guard(lock_);
    return plaintext_;
}

std::shared_ptr<PlistChannel> LockdownClient::secure() const {
    std::lock_guard guard(lock_);
    return secure_;
}

void LockdownClient::dropPlaintext(const std::shared_ptr<RawSocket>& socket) {
    std::lock_guard guard(lock_);
    // The socket is compared before clearing: if close() or startSession already took it,
    // plaintext_ stays as it is.
    if (plaintext_ == socket) plaintext_.reset();
}

} // namespace tessellon
