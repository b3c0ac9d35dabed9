/*
 * Carries length-prefixed property-list frames over a Unix socket adopted from a device tunnel,
 * optionally inside a TLS client stream built from a pair record's host certificate and key.
 * PlistChannel's public calls run off the loop thread: they post work to the event loop group and
 * block on std::promise futures. On the loop, Core sends queued writes one at a time and reads 64
 * KiB chunks, which PlistFrameBuffer cuts into frames; deliver() hands each frame to the oldest
 * waiter. A request's waiter is registered before its frame is written, so replies match requests
 * by position. Any error or close fails every waiter and queued write and shuts the socket.
 */
#include "tessellon/transport/plist_channel.h"

#include "tessellon/transport/recent_cache.h"
#include "tessellon/transport/wire_limits.h"

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <system_error>
#include <unistd.h>

namespace tessellon {

namespace {

using UnixSocket = asio::local::stream_protocol::socket;
using TlsStream = asio::ssl::stream<UnixSocket>;

// Takes the oldest queued OpenSSL error and then empties the queue, so this failure's text does
// not carry into a later message. With an empty queue the caller's description is returned alone.
// ERR_error_string_n truncates to the 256-byte buffer.
std::string openSslErrorText(const std::string& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return what + ": " + buffer;
}

// A client context as the device expects it: our pairing identity, the device's
// certificate unverified, legacy (SHA-1 signed) pairing certificates accepted.
std::unique_ptr<asio::ssl::context> makeTlsContext(const PairRecord& record) {
    // Cleared first so that openSslErrorText reports an error raised during this setup, not one
    // left on the thread's queue by earlier OpenSSL use.
    ERR_clear_error();
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    // Security level 0 is what lets OpenSSL accept the SHA-1 signed pairing certificates;
    // SSL_VERIFY_NONE means the peer certificate is not checked against any authority.
    SSL_CTX_set_security_level(native, 0);
    SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);

    // The BIO reads the PEM bytes in place from the record. If it cannot be made, the certificate
    // stays null and the "cannot read" error follows. The unique_ptr deleters free everything on
    // every exit, throws included.
    std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(
        BIO_new_mem_buf(record.hostCertificatePEM.data(), static_cast<int>(record.hostCertificatePEM.size())),
        BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        certificateBio ? PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    if (!certificate) throw TlsError(openSslErrorText("cannot read the host certificate"));
    // SSL_CTX_use_certificate takes its own reference, so freeing the local certificate at scope
    // end leaves the context's copy in place.
    if (SSL_CTX_use_certificate(native, certificate.get()) != 1) {
        throw TlsError(openSslErrorText("cannot use the host certificate"));
    }

    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(record.hostPrivateKeyPEM.data(), static_cast<int>(record.hostPrivateKeyPEM.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key) throw TlsError(openSslErrorText("cannot read the host private key"));
    if (SSL_CTX_use_PrivateKey(native, key.get()) != 1) {
        throw TlsError(openSslErrorText("cannot use the host private key"));
    }
    return context;
}

} // namespace

std::shared_ptr<asio::ssl::context> tlsClientContext(const PairRecord& record) {
    // Reading the PEM identity and setting up a context costs more than a handshake's
    // own signing, and a fresh key pays its blinding set-up again; every tool call opens
    // two TLS channels with the same record. Only identities that worked are kept.
    static RecentCache<std::pair<Bytes, Bytes>, std::shared_ptr<asio::ssl::context>> made;
    // The key is the pair of PEM byte strings, so records with identical certificate and key share
    // one context. When makeTlsContext throws, RecentCache stores nothing and the TlsError reaches
    // the caller. The default capacity is 8 contexts, and the oldest is evicted first. The
    // unique_ptr returned by makeTlsContext converts to the shared_ptr the cache holds.
    return made.get({record.hostCertificatePEM, record.hostPrivateKeyPEM},
                    [&]() -> std::shared_ptr<asio::ssl::context> { return makeTlsContext(record); });
}

namespace {

// Closed-channel conditions become connectionClosed; socket errors become posix
// errors of the operation; TLS failures keep the TLS layer's text.
std::exception_ptr errorFor(const std::error_code& ec, const char* operation) {
    // The closed-channel test runs first, so stream_truncated is reported as a close even though
    // it is a TLS stream error. It must not reach the TLS branch below.
    if (ec == asio::error::eof || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
        ec == asio::error::not_connected || ec == asio::error::shut_down || ec == asio::ssl::error::stream_truncated) {
        return std::make_exception_ptr(TransportError::connectionClosed());
    }
    if (ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category()) {
        return std::make_exception_ptr(TlsError(std::string("TLS ") + operation + " failed: " + ec.message()));
    }
    if (ec.category() == asio::system_category()) {
        return std::make_exception_ptr(TransportError::posix(operation, ec.value()));
    }
    // Any other category keeps its error_code, wrapped in std::system_error.
    return std::make_exception_ptr(std::system_error(ec));
}

std::exception_ptr closedError() { return std::make_exception_ptr(TransportError::connectionClosed()); }

} // namespace

std::vector<Bytes> PlistFrameBuffer::append(const std::uint8_t* bytes, std::size_t count) {
    // Incoming bytes are cut where they lie; only a partial frame is copied aside, into
    // room for the whole of it, and a buffer read to its end is let go rather than kept
    // at its largest size. A large reply thus costs one copy, not a regrowth per chunk.
    const bool pendingBefore = !buffer_.empty();
    // When a partial frame is pending, the new bytes join it so a header or body split across
    // reads is seen whole. Otherwise frames are cut straight from the caller's bytes.
    if (pendingBefore) buffer_.insert(buffer_.end(), bytes, bytes + count);
    const std::uint8_t* data = pendingBefore ? buffer_.data() : bytes;
    const std::size_t size = pendingBefore ? buffer_.size() : count;
    std::vector<Bytes> frames;
    std::size_t consumed = 0;
    std::size_t partialFrame = 0; // the whole size of a frame begun but not complete
    while (size - consumed >= 4) {
        const std::uint32_t length = readBE32(data + consumed);
        // The limit is checked before completeness, so an oversized header throws as soon as its 4
        // bytes arrive. Pending bytes are dropped because the stream cannot be resynchronised.
        if (length > maxWireMessageBytes) {
            Bytes().swap(buffer_);
            throw TransportError::protocolError("frame length " + std::to_string(length) + " exceeds the limit of " +
                                                std::to_string(maxWireMessageBytes) + " bytes");
        }
        // Written as a subtraction so adding length to an offset cannot overflow. The loop
        // condition keeps size - consumed at 4 or more, so this cannot wrap either.
        if (size - consumed - 4 < length) {
            partialFrame = 4 + std::size_t(length);
            break;
        }
        if (pendingBefore && consumed == 0 && size == 4 + std::size_t(length)) {
            // The buffer is this one frame: handed over rather than copied.
            buffer_.erase(buffer_.begin(), buffer_.begin() + 4);
            frames.push_back(std::move(buffer_));
            // The moved-from vector is reset to a known empty state, so pending() reports 0 and
            // the next call takes the no-copy path.
            buffer_ = Bytes();
            return frames;
        }
        frames.emplace_back(data + consumed + 4, data + consumed + 4 + length);
        consumed += 4 + length;
    }
    // Everything was used. Swapping with an empty vector frees the capacity, which clear() would
    // keep.
    if (consumed == size) {
        Bytes().swap(buffer_);
        return frames;
    }
    // First partial frame: only the tail is copied, into room for the whole frame, so later chunks
    // append without regrowth. With fewer than 4 bytes left, partialFrame is 0 and the tail size
    // is used.
    if (!pendingBefore) {
        buffer_.reserve(std::max(partialFrame, size - consumed));
        buffer_.assign(data + consumed, data + size);
    } else if (consumed > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
    }
    // On the pending path, a header just completed reveals the frame's full size. Room for it is
    // reserved once.
    if (buffer_.capacity() < partialFrame) buffer_.reserve(partialFrame);
    return frames;
}

// Everything here is touched on the loop thread only, except `active`.
struct PlistChannel::Core : LoopResident, std::enable_shared_from_this<PlistChannel::Core> {
    // A waiter whose promise was nulled by a time-out stays in the queue. It swallows the late
    // reply it would have received, so that reply never reaches the next request.
    struct Waiter {
        std::uint64_t id = 0;
        std::shared_ptr<std::promise<Bytes>> promise; // null: timed out, takes and drops one frame
        std::shared_ptr<asio::steady_timer> timer;
    };
    // The frame is shared so its bytes outlive the async_write that points at them. done is
    // settled by the write handler or by shutDown.
    struct PendingWrite {
        std::shared_ptr<Bytes> frame;
        std::shared_ptr<std::promise<void>> done;
    };

    Core(asio::io_context& context, int fd, std::shared_ptr<asio::ssl::context> tlsContext)
        : context(context), tlsContext(std::move(tlsContext)) {
        // If assign fails, the socket never took the descriptor, so it is closed here. After a
        // successful assign the socket owns it.
        UnixSocket socket(context);
        std::error_code ec;
        socket.assign(asio::local::stream_protocol(), fd, ec);
        if (ec) {
            ::close(fd);
            throw std::system_error(ec, "cannot adopt the tunnel socket");
        }
        if (this->tlsContext) {
            tls.emplace(std::move(socket), *this->tlsContext);
        } else {
            plain.emplace(std::move(socket));
            // Without TLS there is no handshake, so writeNext must not hold writes back.
            handshakeDone = true;
        }
    }

    // The raw socket beneath either layer; shutDown uses it to shut down and close the descriptor.
    UnixSocket& lowest() { return tls ? tls->next_layer() : *plain; }

    // Channel becomes active: start the handshake or reading.
    void activate() {
        // activate is posted by the constructor. A channel closed before that post runs starts
        // neither a handshake nor a read.
        if (!active) return;
        if (!tls) {
            startRead();
            return;
        }
        auto self = shared_from_this();
        // Each handler holds a shared_ptr to the Core, which keeps it alive until the handler runs
        // even if the PlistChannel is gone.
        tls->async_handshake(asio::ssl::stream_base::client, [self](const std::error_code& ec) {
            if (!self->active) return;
            if (ec) {
                self->fail(errorFor(ec, "handshake"));
                return;
            }
            self->handshakeDone = true;
            self->startRead();
            // Writes queued during the handshake were held back by writeNext's handshakeDone
            // check, so they are flushed here.
            self->writeNext();
        });
    }

    void startRead() {
        auto self = shared_from_this();
        // Only one read is outstanding at a time, because every read fills the same chunk array.
        // The next read starts only after received() has copied the bytes out.
        auto handler = [self](const std::error_code& ec, std::size_t count) {
            if (!self->active) return;
            if (ec) {
                // A clean end of stream from the peer closes the channel with connectionClosed
                // rather than failing it with a read error.
                if (ec == asio::error::eof) {
                    self->becomeInactive();
                } else {
                    self->fail(errorFor(ec, "read"));
                }
                return;
            }
            self->received(self->chunk.data(), count);
            // received() may have failed the channel, for example on an oversized frame, so the
            // next read starts only if it is still open.
            if (self->active) self->startRead();
        };
        if (tls) {
            tls->async_read_some(asio::buffer(chunk), handler);
        } else {
            plain->async_read_some(asio::buffer(chunk), handler);
        }
    }

    void received(const std::uint8_t* bytes, std::size_t count) {
        std::vector<Bytes> complete;
        try {
            complete = cutter.append(bytes, count);
        } catch (...) {
            // A read handler on the event loop: the failure goes to the waiting callers, not the loop.
            fail(std::current_exception());
            return;
        }
        for (Bytes& frame : complete) frames.push_back(std::move(frame));
        deliver();
    }

    // Pairs the oldest frame with the oldest waiter. Surplus frames, such as the reply to send(),
    // wait for a later expectResponse. Surplus waiters wait for later reads.
    void deliver() {
        while (!frames.empty() && !waiters.empty()) {
            Bytes frame = std::move(frames.front());
            frames.pop_front();
            Waiter waiter = std::move(waiters.front());
            waiters.pop_front();
            if (waiter.promise) {
                // Cancelling makes the timer's handler see an error code and return without
                // touching the waiter.
                if (waiter.timer) waiter.timer->cancel();
                waiter.promise->set_value(std::move(frame));
            } else {
                ++droppedFrames;
            }
        }
    }

    void expectResponse(std::uint64_t id, std::shared_ptr<std::promise<Bytes>> promise,
                        std::optional<std::int64_t> timeoutNanoseconds, std::string command) {
        if (!active) {
            promise->set_exception(closedError());
            return;
        }
        // Added at the back, so this waiter gets the first frame after every earlier waiter,
        // time-out placeholders included.
        waiters.push_back(Waiter{id, promise, nullptr});
        deliver();
        if (!timeoutNanoseconds) return;
        // Already answered by a buffered frame: no time-out to arm.
        const bool waiting =
            std::any_of(waiters.begin(), waiters.end(), [id](const Waiter& w) { return w.id == id && w.promise; });
        if (!waiting) return;
        auto timer = std::make_shared<asio::steady_timer>(context);
        timer->expires_after(std::chrono::nanoseconds(std::max<std::int64_t>(*timeoutNanoseconds, 0)));
        for (Waiter& waiter : waiters) {
            if (waiter.id == id) waiter.timer = timer;
        }
        auto self = shared_from_this();
        const double seconds = static_cast<double>(*timeoutNanoseconds) / 1e9;
        timer->async_wait([self, timer, id, seconds, command = std::move(command)](const std::error_code& ec) {
            // The code is set when deliver, withdraw or shutDown cancelled the timer.
            if (ec) return;
            // A waiter already answered has left the queue, so the search finds nothing and the
            // time-out does nothing.
            for (Waiter& waiter : self->waiters) {
                if (waiter.id == id && waiter.promise) {
                    // The promise is taken, but the waiter stays in place. It takes the next
                    // frame, which deliver counts as dropped.
                    auto promise = std::move(waiter.promise);
                    waiter.promise = nullptr;
                    waiter.timer = nullptr;
                    promise->set_exception(std::make_exception_ptr(TransportError::timeout(command, seconds)));
                    return;
                }
            }
        });
    }

    // Unlike a time-out, this removes the waiter entirely, since a request whose frame was never
    // written gets no reply. Only live waiters match. After a shutDown the queue is empty and this
    // does nothing.
    void withdraw(std::uint64_t id, std::exception_ptr error) {
        for (auto it = waiters.begin(); it != waiters.end(); ++it) {
            if (it->id == id && it->promise) {
                auto promise = std::move(it->promise);
                if (it->timer) it->timer->cancel();
                waiters.erase(it);
                promise->set_exception(error ? error : closedError());
                return;
            }
        }
    }

    void enqueueWrite(std::shared_ptr<Bytes> frame, std::shared_ptr<std::promise<void>> done) {
        if (!active) {
            done->set_exception(closedError());
            return;
        }
        writes.push_back(PendingWrite{std::move(frame), std::move(done)});
        writeNext();
    }

    void writeNext() {
        // At most one async_write is in flight, and while writing is true it is writes.front().
        // The handshake must finish before anything is written on a TLS stream.
        if (!active || !handshakeDone || writing || writes.empty()) return;
        writing = true;
        auto self = shared_from_this();
        // The captured frame keeps the bytes alive for the whole async_write.
        auto frame = writes.front().frame;
        auto handler = [self, frame](const std::error_code& ec, std::size_t) {
            self->writing = false;
            // shutDown already popped and failed this write, and enqueueWrite accepts nothing once
            // the channel is inactive, so the queue is empty here.
            if (self->writes.empty()) return; // already failed by a close
            PendingWrite write = std::move(self->writes.front());
            self->writes.pop_front();
            if (ec) {
                auto error = errorFor(ec, "write");
                // Closed before the writer wakes, so it never sees the channel still open.
                self->fail(error);
                // Settled after fail(), so the waiting caller's next call sees active false.
                write.done->set_exception(error);
                return;
            }
            write.done->set_value();
            self->writeNext();
        };
        if (tls) {
            asio::async_write(*tls, asio::buffer(*frame), handler);
        } else {
            asio::async_write(*plain, asio::buffer(*frame), handler);
        }
    }

    // An error in the pipeline: every waiter and queued write gets it; the channel closes.
    void fail(std::exception_ptr error) {
        if (!active) return;
        shutDown(error, error);
    }

    // The peer closed, or we did.
    void becomeInactive() {
        if (!active) return;
        shutDown(closedError(), closedError());
    }

    void closeOnLoop() override { becomeInactive(); }

    void shutDown(std::exception_ptr waiterError, std::exception_ptr writeError) {
        // Cleared first, so handlers still pending for the read, handshake or timers stop at their
        // active checks.
        active = false;
        // clear() puts the moved-from deque in a known empty state before the taken waiters are
        // failed.
        auto taken = std::move(waiters);
        waiters.clear();
        for (Waiter& waiter : taken) {
            if (waiter.timer) waiter.timer->cancel();
            if (waiter.promise) waiter.promise->set_exception(waiterError);
        }
        // A write in flight completes (aborted) through its handler; the queued rest fail now.
        while (writes.size() > (writing ? 1u : 0u)) {
            writes.back().done->set_exception(writeError);
            writes.pop_back();
        }
        if (writing) {
            writes.front().done->set_exception(writeError);
            writes.pop_front();
        }
        std::error_code ignored;
        // Errors are ignored because the socket may already be closed. Closing aborts pending
        // operations, and their handlers return on the cleared active flag.
        lowest().shutdown(asio::socket_base::shutdown_both, ignored);
        lowest().close(ignored);
        // Unclaimed frames are discarded, since no waiter can arrive once the channel is inactive.
        frames.clear();
    }

    asio::io_context& context;
    std::shared_ptr<asio::ssl::context> tlsContext;
    std::optional<UnixSocket> plain;
    std::optional<TlsStream> tls;
    // Atomic because caller threads read it in isOpen and before posting requests.
    std::atomic<bool> active{true};
    // Atomic because caller threads take IDs before posting. An ID ties a request to its waiter
    // for time-outs and withdrawal.
    std::atomic<std::uint64_t> nextID{1};
    bool handshakeDone = false;
    bool writing = false;
    std::deque<PendingWrite> writes;
    PlistFrameBuffer cutter;
    std::deque<Bytes> frames;
    std::deque<Waiter> waiters;
    std::uint64_t droppedFrames = 0;
    // Only ever read into: left uninitialised rather than zeroed for every channel.
    std::array<std::uint8_t, 64 * 1024> chunk;
};

PlistChannel::PlistChannel(const std::shared_ptr<RawSocket>& socket, const std::optional<PairRecord>& tls,
                           std::shared_ptr<EventLoopGroup> group)
    : group_(std::move(group)) {
    group_->requireOffLoop();
    std::shared_ptr<asio::ssl::context> context;
    // The context is built before the descriptor is detached, so a TlsError leaves the socket with
    // the caller.
    if (tls) context = tlsClientContext(*tls);
    if (group_->isShutDown()) throw TransportError::connectionClosed();
    const int fd = socket->detachFD();
    if (fd < 0) throw TransportError::connectionClosed();
    core_ = std::make_shared<Core>(group_->context(), fd, std::move(context));
    // The Core now owns the descriptor, so it is closed here when the group refuses it.
    if (!group_->adopt(core_)) {
        std::error_code ignored;
        core_->lowest().close(ignored);
        throw TransportError::connectionClosed();
    }
    auto core = core_;
    // Activation is posted so that the handshake and the first read start on the loop thread.
    group_->post([core] { core->activate(); });
}

PlistChannel::~PlistChannel() = default;

Bytes PlistChannel::requestRaw(const PlistDict& request, PlistFormat format, std::optional<double> timeout) {
    return requestFramed(frameRequest(request, format), timeout);
}

Bytes PlistChannel::requestFramed(FramedRequest request, std::optional<double> timeout) {
    group_->requireOffLoop();
    auto frame = std::make_shared<Bytes>(std::move(request.frame));
    // A quick check only. A close that races past it is caught on the loop by expectResponse and
    // enqueueWrite.
    if (!core_->active) throw TransportError::connectionClosed();
    std::optional<std::int64_t> nanoseconds;
    if (timeout) nanoseconds = millisecondsToNanoseconds(timeoutMilliseconds(*timeout));
    std::string command = std::move(request.command);

    auto reply = std::make_shared<std::promise<Bytes>>();
    auto replyFuture = reply->get_future();
    auto written = std::make_shared<std::promise<void>>();
    auto writtenFuture = written->get_future();
    const std::uint64_t id = core_->nextID++;
    auto core = core_;
    // The waiter is in place before the frame can reach the device.
    const bool queued = group_->post([core, reply, id, nanoseconds, command = std::move(command), frame, written] {
        // Both calls run in one posted task, so the waiter's place in the queue matches the
        // frame's place in the write order.
        core->expectResponse(id, reply, nanoseconds, command);
        core->enqueueWrite(frame, written);
    });
    if (!queued) throw TransportError::connectionClosed();
    try {
        // Blocks until the frame is written. A write error arrives here, before any wait for a
        // reply.
        writtenFuture.get();
    } catch (...) {
        // The failure goes on to the caller; the request is withdrawn first.
        auto error = std::current_exception();
        group_->post([core, id] { core->withdraw(id, nullptr); });
        std::rethrow_exception(error);
    }
    // Blocks until a frame is delivered, the time-out fires, or the channel shuts down.
    return replyFuture.get();
}

PlistValue PlistChannel::request(const PlistDict& request, PlistFormat format, std::optional<double> timeout) {
    const Bytes reply = requestRaw(request, format, timeout);
    return readingAnswer("reply", [&] { return PlistValue::fromPlistData(reply); });
}

void PlistChannel::send(const PlistDict& request, PlistFormat format) {
    group_->requireOffLoop();
    // No waiter is registered, so the reply is taken by whichever expectResponse comes next.
    auto frame = std::make_shared<Bytes>(frameRequest(request, format).frame);
    if (!core_->active) throw TransportError::connectionClosed();
    auto written = std::make_shared<std::promise<void>>();
    auto writtenFuture = written->get_future();
    auto core = core_;
    if (!group_->post([core, frame, written] { core->enqueueWrite(frame, written); })) {
        throw TransportError::connectionClosed();
    }
    // get() rethrows a closed or failed write to the caller.
    writtenFuture.get();
}

PlistValue PlistChannel::receive(std::optional<double> timeout) {
    group_->requireOffLoop();
    if (!core_->active) throw TransportError::connectionClosed();
    std::optional<std::int64_t> nanoseconds;
    if (timeout) nanoseconds = millisecondsToNanoseconds(timeoutMilliseconds(*timeout));
    auto reply = std::make_shared<std::promise<Bytes>>();
    auto replyFuture = reply->get_future();
    const std::uint64_t id = core_->nextID++;
    auto core = core_;
    // A waiter with no write: it takes the next frame, buffered or yet to arrive. "receive" names
    // it in the time-out message.
    if (!group_->post([core, reply, id, nanoseconds] { core->expectResponse(id, reply, nanoseconds, "receive"); })) {
        throw TransportError::connectionClosed();
    }
    const Bytes frame = replyFuture.get();
    return readingAnswer("reply", [&] { return PlistValue::fromPlistData(frame); });
}

void PlistChannel::close() {
    // On the loop thread, posting and then waiting would block the loop that must run the task, so
    // the close runs directly.
    if (group_->runningInThisThread()) {
        core_->closeOnLoop();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto doneFuture = done->get_future();
    auto core = core_;
    if (!group_->post([core, done] {
            core->closeOnLoop();
            done->set_value();
        })) {
        return; // the group's shutdown closes every channel
    }
    // wait() rather than get(): the task only ever sets a value.
    doneFuture.wait();
}

bool PlistChannel::isOpen() const { return core_->active; }

std::uint64_t PlistChannel::droppedFrames() const {
    // The count is read on the loop thread, since deliver() updates it there without a lock.
    if (group_->runningInThisThread()) return core_->droppedFrames;
    auto count = std::make_shared<std::promise<std::uint64_t>>();
    auto future = count->get_future();
    auto core = core_;
    if (!group_->post([core, count] { count->set_value(core->droppedFrames); })) {
        // The loop has stopped; nothing touches the count any more.
        return core_->droppedFrames;
    }
    return future.get();
}

} // namespace tessellon
