#pragma once

// Small peers for the device-link tests: the far end of a socket pair, and a one-shot
// Unix-socket server that runs a script against the client's connection.

#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "tessellon/transport/transport_error.h"

#include <ostream>

namespace tessellon {
inline void PrintTo(const TransportError& error, std::ostream* out) {
    *out << "TransportError(" << error.what() << ")";
}
} // namespace tessellon

namespace transport_test {

inline tessellon::PlistValue dict(tessellon::PlistDict entries) {
    return tessellon::PlistValue::dict(std::move(entries));
}
inline tessellon::PlistDict command(const char* name) {
    return tessellon::PlistDict{{"command", tessellon::PlistValue::string(name)}};
}

using tessellon::Bytes;
using tessellon::PlistValue;
using tessellon::TransportError;

// The TransportError a call throws; a test failure when it throws none.
template <typename F>
TransportError transportErrorOf(F&& call) {
    try {
        call();
    } catch (const TransportError& error) {
        return error;
    }
    ADD_FAILURE() << "no TransportError";
    return TransportError::protocolError("<none>");
}

inline void writeBytes(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

// Exactly n bytes, or fewer when the stream ended.
inline Bytes readBytes(int fd, std::size_t count) {
    Bytes bytes(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, bytes.data() + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

inline Bytes bigEndianFrame(const Bytes& body) {
    Bytes frame;
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(n >> shift));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

inline Bytes plistFrame(const PlistValue& value, tessellon::PlistFormat format = tessellon::PlistFormat::xml) {
    return bigEndianFrame(value.plistData(format));
}

// Reads one big-endian framed property list; nothing when the stream ended.
inline std::optional<PlistValue> readPlistFrame(int fd) {
    const Bytes header = readBytes(fd, 4);
    if (header.size() < 4) return std::nullopt;
    const std::uint32_t n = static_cast<std::uint32_t>(header[0]) << 24 | static_cast<std::uint32_t>(header[1]) << 16 |
                            static_cast<std::uint32_t>(header[2]) << 8 | header[3];
    const Bytes body = readBytes(fd, n);
    if (body.size() < n) return std::nullopt;
    return PlistValue::fromPlistData(body);
}

// A connected pair of Unix stream sockets: `near` for the code under test, `far` for the test.
struct SocketPair {
    int near = -1;
    int far = -1;
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            near = fds[0];
            far = fds[1];
        }
    }
    ~SocketPair() {
        if (far >= 0) ::close(far);
    }
    void closeFar() {
        if (far >= 0) ::close(far);
        far = -1;
    }
};

// A folder of our own under /tmp, removed at the end; its paths stay well under 104 bytes.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = "/tmp/qv-h4-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Listens on a fresh path and runs the script on each accepted connection in turn.
class ScriptedServer {
public:
    using Script = std::function<void(int fd, int connectionIndex)>;

    explicit ScriptedServer(Script script, int connections = 1) : script_(std::move(script)) {
        path_ = (dir_.path / "mux").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        thread_ = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                script_(fd, i);
                ::close(fd);
            }
        });
    }
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
    int listener_ = -1;
    Script script_;
    std::thread thread_;
};

// The usbmux header: length, version, type, tag (little-endian).
struct MuxHeader {
    std::uint32_t length = 0, version = 0, type = 0, tag = 0;
};

inline std::optional<std::pair<MuxHeader, PlistValue>> readMuxMessage(int fd) {
    const Bytes header = readBytes(fd, 16);
    if (header.size() < 16) return std::nullopt;
    auto le = [&](int at) {
        return static_cast<std::uint32_t>(header[at]) | static_cast<std::uint32_t>(header[at + 1]) << 8 |
               static_cast<std::uint32_t>(header[at + 2]) << 16 | static_cast<std::uint32_t>(header[at + 3]) << 24;
    };
    MuxHeader h{le(0), le(4), le(8), le(12)};
    const Bytes body = readBytes(fd, h.length - 16);
    return std::make_pair(h, PlistValue::fromPlistData(body));
}

inline Bytes muxMessage(const Bytes& body, std::uint32_t length, std::uint32_t tag = 1) {
    Bytes out;
    for (std::uint32_t field : {length, 1u, 8u, tag}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes muxReply(const PlistValue& body, std::uint32_t tag = 1) {
    const Bytes bytes = body.plistData(tessellon::PlistFormat::xml);
    return muxMessage(bytes, static_cast<std::uint32_t>(bytes.size() + 16), tag);
}

} // namespace transport_test
