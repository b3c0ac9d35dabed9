/*
 * Host-side client that tests use to talk to the simulator over its Unix socket. A RawPeer first
 * speaks usbmux (a 16-byte little-endian header and an XML plist). After a successful Connect, the
 * same socket carries the device port's stream of plists, each behind a 4-byte big-endian length.
 * startTLS wraps the socket in an OpenSSL client so writeAll and readExact go through SSL, and
 * endTLS unwraps it again. Free helpers chain the steps: tunnel sends Connect, lockdownSession
 * adds StartSession and its TLS switch, and service adds StartService and a second tunnel to the
 * returned port.
 */
#pragma once

// A deliberately naive host side for checking the simulator byte by byte: blocking
// sockets, hand-built headers, OpenSSL used directly. No product code involved.

#include "simdevice/simdevice.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace simdevice::testing {

using tessellon::PlistFormat;

// Least significant byte first: 0x11223344 is written as 44 33 22 11.
inline void putLE32(Bytes& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
// Most significant byte first: 0x11223344 is written as 11 22 33 44.
inline void putBE32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct MuxReply {
    std::uint32_t length = 0, version = 0, type = 0, tag = 0;
    Bytes body;
    PlistValue plist() const { return PlistValue::fromPlistData(body); }
};

class RawPeer {
public:
    // Throws if the socket cannot connect. The path is cut to fit sun_path, leaving its last byte
    // as the terminator.
    explicit RawPeer(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect " + path + ": " + std::strerror(errno));
    }
    ~RawPeer() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        ::close(fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void writeAll(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const long n = ssl_ ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                                : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("write failed");
            done += static_cast<std::size_t>(n);
        }
    }

    // False at end of stream or on a TLS error; `got` tells how many bytes came.
    bool readExact(std::uint8_t* out, std::size_t size, std::size_t* got = nullptr) {
        std::size_t done = 0;
        while (done < size) {
            const long n = ssl_ ? SSL_read(ssl_, out + done, static_cast<int>(size - done))
                                : ::recv(fd_, out + done, size - done, 0);
            if (n <= 0) {
                // Clearing OpenSSL's error queue keeps a failed read from leaving errors behind
                // for the next SSL call on this thread.
                ERR_clear_error();
                if (got) *got = done;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        if (got) *got = done;
        return true;
    }

    // Whether bytes (or the end of the stream) are waiting, within `ms`.
    bool readable(int ms) {
        // OpenSSL may already hold decrypted bytes that the socket no longer shows, so those count
        // as readable before poll is tried.
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void sendMux(const PlistValue& body, std::uint32_t tag, std::uint32_t version = 1) {
        Bytes xml = body.plistData(PlistFormat::xml);
        Bytes frame;
        // The length covers the 16-byte header too, so a 200-byte plist gives 216. The third field
        // is fixed at 8.
        putLE32(frame, static_cast<std::uint32_t>(16 + xml.size()));
        putLE32(frame, version);
        putLE32(frame, 8);
        putLE32(frame, tag);
        frame.insert(frame.end(), xml.begin(), xml.end());
        writeAll(frame);
    }

    std::optional<MuxReply> readMux() {
        std::uint8_t header[16];
        if (!readExact(header, 16)) return std::nullopt;
        MuxReply reply{le32(header), le32(header + 4), le32(header + 8), le32(header + 12), {}};
        // A length below 16 leaves no body to read, and the header alone is returned.
        if (reply.length < 16) return reply;
        reply.body.resize(reply.length - 16);
        if (!reply.body.empty() && !readExact(reply.body.data(), reply.body.size())) return std::nullopt;
        return reply;
    }

    MuxReply muxRequest(const PlistValue& body, std::uint32_t tag = 1) {
        // The reply is assumed to be the next frame on the socket; its tag is not compared with
        // the one sent.
        sendMux(body, tag);
        std::optional<MuxReply> reply = readMux();
        if (!reply) throw std::runtime_error("usbmux connection closed");
        return *reply;
    }

    void sendFrame(const PlistValue& body, PlistFormat format) {
        Bytes data = body.plistData(format);
        Bytes frame;
        // A 300-byte plist is preceded by 00 00 01 2C.
        putBE32(frame, static_cast<std::uint32_t>(data.size()));
        frame.insert(frame.end(), data.begin(), data.end());
        writeAll(frame);
    }

    std::optional<Bytes> readFrameBytes() {
        std::uint8_t header[4];
        if (!readExact(header, 4)) return std::nullopt;
        Bytes body(be32(header));
        // A zero-length frame returns an empty body without another read; a short body counts as
        // end of stream.
        if (!body.empty() && !readExact(body.data(), body.size())) return std::nullopt;
        return body;
    }

    std::optional<PlistValue> readFrame() {
        std::optional<Bytes> body = readFrameBytes();
        if (!body) return std::nullopt;
        return PlistValue::fromPlistData(*body);
    }

    PlistValue frameRequest(const PlistValue& body, PlistFormat format = PlistFormat::xml) {
        sendFrame(body, format);
        std::optional<PlistValue> reply = readFrame();
        if (!reply) throw std::runtime_error("tunnel closed");
        return *reply;
    }

    // A TLS client with the given identity (none when empty); the device's certificate
    // is not checked.
    bool startTLS(const Bytes& certificatePEM, const Bytes& keyPEM) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        // Security level 0 lets SHA-1 signed certificates through. With SSL_VERIFY_NONE any device
        // certificate is accepted.
        SSL_CTX_set_security_level(ctx_, 0);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
        // If the identity cannot be loaded, startTLS throws instead of returning false. An empty
        // certificate means the client presents none.
        if (!certificatePEM.empty()) loadIdentity(certificatePEM, keyPEM);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        // The result is false on any handshake failure; ssl_ stays set, so later reads and writes
        // still go through SSL.
        const bool ok = SSL_connect(ssl_) == 1;
        ERR_clear_error();
        return ok;
    }

    bool overTLS() const { return ssl_ != nullptr; }

private:
    void loadIdentity(const Bytes& certificatePEM, const Bytes& keyPEM) {
        BIO* certBio = BIO_new_mem_buf(certificatePEM.data(), static_cast<int>(certificatePEM.size()));
        X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        BIO_free(certBio);
        BIO* keyBio = BIO_new_mem_buf(keyPEM.data(), static_cast<int>(keyPEM.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        BIO_free(keyBio);
        const bool loaded =
            cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!loaded) throw std::runtime_error("client identity not loadable");
    }

public:
    // Closes the TLS session cleanly and carries on in plaintext on the same socket.
    bool endTLS() {
        // A first call of 0 means only our close_notify went out; the second call waits for the
        // device's, and 1 means both directions are closed.
        int state = SSL_shutdown(ssl_);
        if (state == 0) state = SSL_shutdown(ssl_);
        ERR_clear_error();
        SSL_free(ssl_);
        // With ssl_ null, writeAll and readExact go back to the bare socket; ctx_ is kept until
        // the destructor.
        ssl_ = nullptr;
        return state == 1;
    }

private:
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

inline PlistValue dict(std::initializer_list<std::pair<const std::string, PlistValue>> items) {
    return PlistValue::dict(PlistDict(items));
}
inline PlistValue str(const std::string& s) { return PlistValue::string(s); }
inline PlistValue num(std::int64_t n) { return PlistValue::integer(n); }

// Swaps the two bytes of the port: 62078 (0xF27E) becomes 32498 (0x7EF2).
inline std::int64_t swapPort(std::uint16_t port) { return static_cast<std::uint16_t>((port >> 8) | (port << 8)); }

inline std::int64_t resultNumber(const MuxReply& reply) {
    const PlistValue body = reply.plist();
    const PlistValue* n = body.find("Number");
    // A missing or non-integer Number gives -1, which tunnel treats as a refusal like any nonzero
    // result.
    return n && n->asInteger() ? *n->asInteger() : -1;
}

// A tunnel to a device port; throws when the daemon refuses it.
inline std::unique_ptr<RawPeer> tunnel(const std::string& path, std::int64_t deviceID, std::uint16_t port) {
    auto peer = std::make_unique<RawPeer>(path);
    const MuxReply reply = peer->muxRequest(
        dict({{"MessageType", str("Connect")}, {"DeviceID", num(deviceID)}, {"PortNumber", num(swapPort(port))}}));
    // Any Number other than 0, including the -1 from a malformed reply, throws with that value.
    if (resultNumber(reply) != 0)
        throw std::runtime_error("Connect refused with " + std::to_string(resultNumber(reply)));
    return peer;
}

inline PlistValue lockdownRequest(const std::string& name, PlistDict extra = {}) {
    // These three keys are written last, so they overwrite entries of the same name in extra.
    extra["Request"] = str(name);
    extra["Label"] = str("raw-peer");
    extra["ProtocolVersion"] = str("2");
    return PlistValue::dict(std::move(extra));
}

// A lockdown tunnel with its session started (and turned to TLS when the device asks).
inline std::unique_ptr<RawPeer> lockdownSession(Simulator& sim, const std::string& udid) {
    auto peer = tunnel(sim.socketPath(), sim.deviceIDs(udid).front(), 62078);
    const PairRecordMaterial pair = sim.pairRecordFor(udid);
    const PlistValue reply = peer->frameRequest(
        lockdownRequest("StartSession", {{"HostID", str(pair.hostID)}, {"SystemBUID", str(pair.systemBUID)}}));
    const PlistValue* tls = reply.find("EnableSessionSSL");
    // TLS starts only when EnableSessionSSL is present, boolean and true; otherwise the session
    // stays in plaintext. A failed handshake throws.
    if (tls && tls->asBoolean() && *tls->asBoolean() && !peer->startTLS(pair.hostCertificate, pair.hostPrivateKey))
        throw std::runtime_error("lockdown TLS handshake failed");
    return peer;
}

// Starts a service through a lockdown session and opens its tunnel.
inline std::unique_ptr<RawPeer> service(Simulator& sim, const std::string& udid, const std::string& name) {
    // The lockdown tunnel is closed when this function returns; the service gets a tunnel of its
    // own.
    auto lockdown = lockdownSession(sim, udid);
    const PlistValue reply = lockdown->frameRequest(lockdownRequest("StartService", {{"Service", str(name)}}));
    const PlistValue* port = reply.find("Port");
    if (!port || !port->asInteger()) throw std::runtime_error("StartService gave no Port");
    // The port arrives as a plist integer and is narrowed to 16 bits before the second Connect.
    auto peer = tunnel(sim.socketPath(), sim.deviceIDs(udid).front(), static_cast<std::uint16_t>(*port->asInteger()));
    const PlistValue* tls = reply.find("EnableServiceSSL");
    // Service TLS uses the same host certificate and key as the lockdown session.
    if (tls && tls->asBoolean() && *tls->asBoolean()) {
        const PairRecordMaterial pair = sim.pairRecordFor(udid);
        if (!peer->startTLS(pair.hostCertificate, pair.hostPrivateKey))
            throw std::runtime_error("service TLS handshake failed");
    }
    return peer;
}

} // namespace simdevice::testing
