/*
 * Tests PlistChannel and its frame cutter over a socket pair, with the test reading and writing
 * the far end as the device. A frame is a 4-byte big-endian length and a property-list body;
 * PlistFrameBuffer cuts frames from chunks of any size and refuses lengths over
 * maxWireMessageBytes. A request writes one frame and waits for the next reply frame; frames
 * nobody waits for are kept for the next request or receive, while replies to timed-out requests
 * are dropped and counted. Closing, peer hang-up, group shutdown, an oversized frame and a failed
 * write each leave the channel closed; TLS client contexts are cached per certificate and key.
 */
#include "tessellon/transport/plist_channel.h"
#include "tessellon/transport/wire_limits.h"

#include "transport/transport_test_support.h"

#include "simdevice/simdevice.h"

#include <gtest/gtest.h>

#include <future>

using namespace tessellon;
using namespace transport_test;

namespace {

// A one-key reply dictionary; n tells frames apart.
PlistValue reply(std::int64_t n) { return PlistValue::dict({{"n", PlistValue::integer(n)}}); }

// A plain channel over one end of a socket pair; the test plays the device on the other.
struct ChannelFixture : ::testing::Test {
    // near belongs to the channel, far to the test.
    SocketPair pair;
    std::shared_ptr<EventLoopGroup> group = EventLoopGroup::create();
    std::shared_ptr<PlistChannel> channel;

    void SetUp() override {
        // std::nullopt as the identity means no TLS: plain frames on the raw socket.
        channel = std::make_shared<PlistChannel>(std::make_shared<RawSocket>(pair.near), std::nullopt, group);
    }
    void TearDown() override {
        channel->close();
        group->shutdown();
    }
};

} // namespace

TEST(PlistFrameBuffer, CutsFramesWhateverTheChunking) {
    // Three frames of 7, 4 and 304 bytes, 315 in all, one of them with an empty body.
    const Bytes first = bigEndianFrame({'a', 'b', 'c'});
    const Bytes empty = bigEndianFrame({});
    const Bytes second = bigEndianFrame(Bytes(300, 'x'));
    Bytes stream = first;
    stream.insert(stream.end(), empty.begin(), empty.end());
    stream.insert(stream.end(), second.begin(), second.end());
    const std::vector<Bytes> expected = {{'a', 'b', 'c'}, {}, Bytes(300, 'x')};

    // Chunks of 1 and 2 split the length prefix itself, 3, 5 and 7 cut across prefixes and bodies,
    // and the last feeds the whole stream at once.
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{7}, stream.size()}) {
        PlistFrameBuffer cutter;
        std::vector<Bytes> frames;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - at);
            // append returns the frames this chunk completes: none, one or several.
            for (Bytes& f : cutter.append(stream.data() + at, n)) frames.push_back(std::move(f));
        }
        EXPECT_EQ(frames, expected) << "chunk " << chunk;
        // Nothing is left over, since the stream ends on a frame boundary.
        EXPECT_EQ(cutter.pending(), 0u);
    }

    PlistFrameBuffer partial;
    EXPECT_TRUE(partial.append(first.data(), 2).empty()); // a partial length prefix waits
    // Both prefix bytes are held, not discarded.
    EXPECT_EQ(partial.pending(), 2u);
}

TEST(PlistFrameBuffer, RefusesLengthsBeyondTheCap) {
    struct Case {
        std::uint32_t length;
        bool refused;
    };
    // The cap itself is accepted; one byte over it is refused, and so is the largest 32-bit
    // length.
    for (const Case c : {Case{static_cast<std::uint32_t>(maxWireMessageBytes), false},
                         Case{static_cast<std::uint32_t>(maxWireMessageBytes + 1), true}, Case{0xFFFFFFFFu, true}}) {
        PlistFrameBuffer cutter;
        const Bytes prefix{static_cast<std::uint8_t>(c.length >> 24), static_cast<std::uint8_t>(c.length >> 16),
                           static_cast<std::uint8_t>(c.length >> 8), static_cast<std::uint8_t>(c.length)};
        if (c.refused) {
            try {
                // Only the 4-byte prefix is fed, so the refusal comes as soon as the length is
                // known, before any body bytes.
                cutter.append(prefix.data(), prefix.size());
                ADD_FAILURE() << c.length << " accepted";
            } catch (const TransportError& error) {
                // The limit in the message shows maxWireMessageBytes is 67108864.
                EXPECT_EQ(error, TransportError::protocolError("frame length " + std::to_string(c.length) +
                                                               " exceeds the limit of 67108864 bytes"));
            }
        } else {
            // At the cap the prefix is taken and the cutter waits for the body, returning no
            // frame.
            EXPECT_TRUE(cutter.append(prefix.data(), prefix.size()).empty());
        }
    }
}

TEST_F(ChannelFixture, RequestWritesOneFrameAndReturnsTheReply) {
    // The request runs on another thread because it blocks until the test, as the device, answers.
    auto answer =
        std::async(std::launch::async, [&] { return channel->request(command("getIconState"), PlistFormat::binary); });
    const Bytes header = readBytes(pair.far, 4);
    ASSERT_EQ(header.size(), 4u);
    // Decodes the big-endian length prefix of the request frame.
    const std::uint32_t n = static_cast<std::uint32_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
    const Bytes body = readBytes(pair.far, n);
    ASSERT_GE(body.size(), 8u);
    // Binary format was asked for, so the body opens with the binary plist magic.
    EXPECT_EQ(std::string(body.begin(), body.begin() + 8), "bplist00"); // the caller's format
    EXPECT_EQ(PlistValue::fromPlistData(body), PlistValue::dict(command("getIconState")));
    writeBytes(pair.far, plistFrame(reply(1)));
    EXPECT_EQ(answer.get(), reply(1));
    // A normal exchange leaves the channel open for the next request.
    EXPECT_TRUE(channel->isOpen());
}

TEST_F(ChannelFixture, SplitReplyIsDeliveredOnceWhole) {
    auto answer = std::async(std::launch::async, [&] { return channel->request(command("a"), PlistFormat::xml); });
    ASSERT_TRUE(readPlistFrame(pair.far));
    const Bytes frame = plistFrame(reply(7));
    // Writes the reply three bytes at a time, so prefix and body both arrive in pieces; the
    // request still gets one whole reply.
    for (std::size_t at = 0; at < frame.size(); at += 3) {
        writeBytes(pair.far, Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                                   frame.begin() + static_cast<std::ptrdiff_t>(std::min(at + 3, frame.size()))));
    }
    EXPECT_EQ(answer.get(), reply(7));
}

TEST_F(ChannelFixture, CoalescedFramesGoInOrderAndAFrameWithoutWaiterIsKept) {
    // send writes without waiting, and the frames go out in call order.
    channel->send(command("one"), PlistFormat::binary);
    channel->send(command("two"), PlistFormat::binary);
    EXPECT_EQ(readPlistFrame(pair.far), PlistValue::dict(command("one")));
    EXPECT_EQ(readPlistFrame(pair.far), PlistValue::dict(command("two")));
    Bytes both = plistFrame(reply(1));
    const Bytes second = plistFrame(reply(2));
    both.insert(both.end(), second.begin(), second.end());
    // Both replies in one write, which can arrive in one read.
    writeBytes(pair.far, both);
    // receive takes the oldest buffered frame.
    EXPECT_EQ(channel->receive(), reply(1));
    // The second frame waits for the next request, which takes it without its own reply.
    auto answer =
        std::async(std::launch::async, [&] { return channel->request(command("three"), PlistFormat::binary); });
    // The device never answers "three"; the kept reply(2) serves it.
    EXPECT_EQ(answer.get(), reply(2));
}

TEST_F(ChannelFixture, ZeroLengthFrame) {
    // Two empty frames are written before any request and wait in the channel.
    writeBytes(pair.far, bigEndianFrame({}));
    writeBytes(pair.far, bigEndianFrame({}));
    // requestRaw returns the first body as it came, here no bytes at all.
    EXPECT_EQ(channel->requestRaw(command("x"), PlistFormat::xml), Bytes{});
    // An empty frame is no answer: the device broke the protocol.
    EXPECT_EQ(transportErrorOf([&] { channel->request(command("y"), PlistFormat::xml); }),
              TransportError::protocolError("reply: not a property list: no bytes"));
}

TEST_F(ChannelFixture, LateReplyAfterTimeOutIsDroppedAndTheNextRequestGetsItsOwn) {
    // Nobody answers within 0.05 s; the test only reads the request afterwards.
    EXPECT_EQ(transportErrorOf([&] { channel->request(command("getIconPNGData"), PlistFormat::binary, 0.05); }),
              TransportError::timeout("getIconPNGData", 0.05));
    // The description shows the limit in whole seconds, so 0.05 s appears as "0 s".
    EXPECT_EQ(TransportError::timeout("getIconPNGData", 0.05).description(), "getIconPNGData: no reply within 0 s");
    ASSERT_TRUE(readPlistFrame(pair.far));
    // reply(1) is the answer to the timed-out request.
    writeBytes(pair.far, plistFrame(reply(1))); // the late one

    auto answer =
        std::async(std::launch::async, [&] { return channel->request(command("next"), PlistFormat::binary); });
    EXPECT_EQ(readPlistFrame(pair.far), PlistValue::dict(command("next")));
    writeBytes(pair.far, plistFrame(reply(2)));
    EXPECT_EQ(answer.get(), reply(2));
    // reply(1) was discarded instead of reaching "next", and counted.
    EXPECT_EQ(channel->droppedFrames(), 1u);
}

TEST_F(ChannelFixture, SubMillisecondTimeOutFiresAtOnceUnlessAFrameIsBuffered) {
    EXPECT_EQ(transportErrorOf([&] {
                  // 0.0004 s, under a millisecond, gives the same error as a zero time-out and
                  // fails without waiting, since no frame is buffered.
                  channel->request({{"Request", PlistValue::string("QueryType")}}, PlistFormat::xml, 0.0004);
              }),
              TransportError::timeout("QueryType", 0.0));
    // The device answers the timed-out request late; that frame is dropped.
    writeBytes(pair.far, plistFrame(reply(1)));
    // Two frames in one write arrive in one read: once the first is taken, the second is
    // buffered and answers a zero time-out at registration.
    Bytes both = plistFrame(reply(2));
    const Bytes third = plistFrame(reply(3));
    both.insert(both.end(), third.begin(), third.end());
    writeBytes(pair.far, both);
    // reply(1), owed to the timed-out request, is dropped; receive returns reply(2) and reply(3)
    // from the same write stays buffered.
    EXPECT_EQ(channel->receive(), reply(2));
    // reply(3) is already buffered, so even the sub-millisecond time-out is met.
    EXPECT_EQ(channel->receive(0.0004), reply(3));
    // Only reply(1) was dropped.
    EXPECT_EQ(channel->droppedFrames(), 1u);
}

TEST_F(ChannelFixture, CommandNamesForTimeOuts) {
    struct Case {
        PlistDict request;
        std::string name;
    };
    // Naming order: "command" wins over "Request", "Request" over "Command"; a non-text command or
    // no name at all gives "request".
    const std::vector<Case> cases = {
        {{{"command", PlistValue::string("getIconPNGData")}, {"Request", PlistValue::string("x")}}, "getIconPNGData"},
        {{{"Request", PlistValue::string("QueryType")}, {"Command", PlistValue::string("y")}}, "QueryType"},
        {{{"Command", PlistValue::string("Lookup")}}, "Lookup"},
        {{{"command", PlistValue::integer(1)}}, "request"},
        {{}, "request"},
    };
    for (const Case& c : cases) {
        // A zero time-out with nothing buffered fails at once, so each case only checks the name
        // in the error.
        EXPECT_EQ(transportErrorOf([&] { channel->requestRaw(c.request, PlistFormat::binary, 0.0); }),
                  TransportError::timeout(c.name, 0.0));
    }
    // A bare receive names itself "receive".
    EXPECT_EQ(transportErrorOf([&] { channel->receive(0.0); }), TransportError::timeout("receive", 0.0));
}

TEST_F(ChannelFixture, PeerCloseFailsWaitersAndLaterRequests) {
    auto answer = std::async(std::launch::async, [&] { return channel->request(command("a"), PlistFormat::xml); });
    ASSERT_TRUE(readPlistFrame(pair.far));
    // The peer hangs up while the request waits.
    pair.closeFar();
    EXPECT_EQ(transportErrorOf([&] { answer.get(); }), TransportError::connectionClosed());
    EXPECT_FALSE(channel->isOpen());
    // After the peer close, request, send and receive all fail as closed.
    EXPECT_EQ(transportErrorOf([&] { channel->request(command("b"), PlistFormat::xml); }),
              TransportError::connectionClosed());
    EXPECT_EQ(transportErrorOf([&] { channel->send(command("c"), PlistFormat::xml); }),
              TransportError::connectionClosed());
    EXPECT_EQ(transportErrorOf([&] { channel->receive(); }), TransportError::connectionClosed());
}

TEST_F(ChannelFixture, OversizedFrameFailsTheWaiterAndClosesTheChannel) {
    auto answer = std::async(std::launch::async, [&] { return channel->request(command("a"), PlistFormat::xml); });
    ASSERT_TRUE(readPlistFrame(pair.far));
    // 0x10000000 is over the 67108864-byte cap, so the waiter gets the cutter's error.
    writeBytes(pair.far, Bytes{0x10, 0x00, 0x00, 0x00}); // 256 MiB announced
    EXPECT_EQ(transportErrorOf([&] { answer.get(); }),
              TransportError::protocolError("frame length 268435456 exceeds the limit of 67108864 bytes"));
    EXPECT_FALSE(channel->isOpen());
    // Zero bytes read: the channel closed its socket on the protocol error.
    EXPECT_EQ(readBytes(pair.far, 1).size(), 0u); // we hung up
}

TEST_F(ChannelFixture, CloseFailsWaitersAndIsHarmlessTwice) {
    auto answer = std::async(std::launch::async, [&] { return channel->request(command("a"), PlistFormat::xml); });
    ASSERT_TRUE(readPlistFrame(pair.far));
    // close from the test thread ends the waiting request.
    channel->close();
    EXPECT_EQ(transportErrorOf([&] { answer.get(); }), TransportError::connectionClosed());
    // A second close does nothing.
    channel->close();
    EXPECT_FALSE(channel->isOpen());
}

TEST_F(ChannelFixture, GroupShutdownClosesTheChannel) {
    auto answer = std::async(std::launch::async, [&] { return channel->request(command("a"), PlistFormat::xml); });
    ASSERT_TRUE(readPlistFrame(pair.far));
    // Stopping the group closes this channel and fails its waiter.
    group->shutdown();
    EXPECT_EQ(transportErrorOf([&] { answer.get(); }), TransportError::connectionClosed());
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(transportErrorOf([&] { channel->request(command("b"), PlistFormat::xml); }),
              TransportError::connectionClosed());
    channel->close(); // after the loop is gone: still harmless
}

TEST_F(ChannelFixture, CallsFromTheLoopThreadAreRefused) {
    std::promise<std::string> outcome;
    // Runs the request on the group's event-loop thread.
    group->post([&] {
        try {
            channel->request(command("a"), PlistFormat::xml);
            outcome.set_value("ran");
        } catch (const std::logic_error& error) {
            outcome.set_value(error.what());
        }
    });
    // The channel sees it is called on its own loop thread and throws std::logic_error instead of
    // returning.
    EXPECT_EQ(outcome.get_future().get(), "device link call on its own event-loop thread");
}

TEST(PlistChannel, UnreadableIdentityIsATlsErrorAndLeavesTheSocketOpen) {
    SocketPair pair;
    auto socket = std::make_shared<RawSocket>(pair.near);
    auto group = EventLoopGroup::create();
    // Host ID, system BUID, and certificate and key bytes that are no readable PEM, with an empty
    // root certificate.
    const PairRecord garbage{"h", "b", Bytes{'n', 'o'}, Bytes{'n', 'o'}, Bytes{}};
    // The constructor throws TlsError when it cannot read the identity.
    EXPECT_THROW(PlistChannel(socket, garbage, group), TlsError);
    // The socket still reports a descriptor after the failed constructor.
    EXPECT_GE(socket->fd(), 0);
    group->shutdown();
}

TEST(PlistChannel, TlsContextIsMadeOncePerIdentity) {
    // Builds a PairRecord from the simulator's material, field for field.
    auto record = [](const simdevice::PairRecordMaterial& m) {
        return PairRecord{m.hostID, m.systemBUID, m.hostCertificate, m.hostPrivateKey, m.rootCertificate};
    };
    simdevice::DeviceScenario phone;
    phone.udid = "A";
    simdevice::Simulator sim({phone});
    const PairRecord own = record(sim.pairRecordFor("A"));
    const PairRecord foreign = record(simdevice::foreignIdentity());
    // The foreign identity uses a different key, which the later mixed case needs.
    ASSERT_NE(own.hostPrivateKeyPEM, foreign.hostPrivateKeyPEM);

    const auto first = tlsClientContext(own);
    ASSERT_TRUE(first);
    PairRecord sameIdentity = own;
    sameIdentity.hostID = "another host";
    // The host ID plays no part in the cache: the same certificate and key give the same context
    // object.
    EXPECT_EQ(tlsClientContext(sameIdentity), first);
    const auto other = tlsClientContext(foreign);
    // A different identity gets its own context, which is cached too.
    EXPECT_NE(other, first);
    EXPECT_EQ(tlsClientContext(foreign), other);
    // Same certificate, other key: not the cached identity, and unusable together.
    PairRecord mixed = own;
    mixed.hostPrivateKeyPEM = foreign.hostPrivateKeyPEM;
    // A certificate with a key that does not match it fails on every call, so the failure is not
    // cached.
    EXPECT_THROW(tlsClientContext(mixed), TlsError);
    EXPECT_THROW(tlsClientContext(mixed), TlsError);
    // The good entry survives the failed lookups.
    EXPECT_EQ(tlsClientContext(own), first);
}

TEST_F(ChannelFixture, FailedWriteIsAnErrorNotASignalAndClosesTheChannel) {
    ::shutdown(pair.near, SHUT_WR); // our own side can no longer send
    // The write fails as a POSIX EPIPE error; the process is not stopped by SIGPIPE.
    EXPECT_EQ(transportErrorOf([&] { channel->request(command("a"), PlistFormat::xml); }),
              TransportError::posix("write", EPIPE));
    // A failed write closes the channel, so later calls see a closed connection instead of another
    // write error.
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(transportErrorOf([&] { channel->request(command("b"), PlistFormat::xml); }),
              TransportError::connectionClosed());
}
