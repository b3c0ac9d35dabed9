#pragma once

#include "tessellon/model/plist_value.h"
#include "tessellon/transport/event_loop.h"
#include "tessellon/transport/pair_record.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/transport/usbmux.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace asio::ssl {
class context;
}

namespace tessellon {

// The TLS client context for a pair record's host identity: made on first use, then
// shared by every later channel with the same certificate and key. Throws TlsError for
// an unusable identity, which is not kept.
std::shared_ptr<asio::ssl::context> tlsClientContext(const PairRecord& record);

// Cuts a byte stream into frames: a 4-byte big-endian length, then that many bytes.
class PlistFrameBuffer {
public:
    // Appends the bytes and returns the frames they complete, in order. A length beyond
    // maxWireMessageBytes throws TransportError::protocolError: the stream cannot recover.
    std::vector<Bytes> append(const std::uint8_t* bytes, std::size_t count);
    // Bytes received but not yet part of a whole frame.
    std::size_t pending() const { return buffer_.size(); }

private:
    Bytes buffer_;
};

// Framed property-list requests and replies over one device tunnel, optionally in
// TLS with the host's pairing identity. Replies go to requests strictly in order, so
// a channel has one caller at a time. Calls block and must not run on the loop thread.
class PlistChannel : public DeviceTransport {
public:
    // Adopts the tunnel's socket into the loop. With a pair record the TLS handshake
    // starts at once; requests made before it finishes are queued. Throws TlsError
    // for an unusable identity (the socket then stays the caller's).
    PlistChannel(const std::shared_ptr<RawSocket>& socket, const std::optional<PairRecord>& tls,
                 std::shared_ptr<EventLoopGroup> group);
    // Does not close the channel; its holder does.
    ~PlistChannel() override;

    Bytes requestRaw(const PlistDict& request, PlistFormat format, std::optional<double> timeout) override;
    Bytes requestRaw(const PlistDict& request, PlistFormat format) override {
        return requestRaw(request, format, std::nullopt);
    }
    Bytes requestFramed(FramedRequest request, std::optional<double> timeout) override;
    PlistValue request(const PlistDict& request, PlistFormat format, std::optional<double> timeout) override;
    PlistValue request(const PlistDict& request, PlistFormat format) override {
        return this->request(request, format, std::nullopt);
    }
    // Writes one frame without waiting for a reply; its reply answers the next waiter.
    void send(const PlistDict& request, PlistFormat format);
    // The next frame, without sending anything.
    PlistValue receive(std::optional<double> timeout = std::nullopt);

    // Closes the channel and waits for that; never fails, harmless twice.
    void close() override;
    bool isOpen() const;

    // Frames thrown away because their request had timed out.
    std::uint64_t droppedFrames() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<EventLoopGroup> group_;
};

} // namespace tessellon
