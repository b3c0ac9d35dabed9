/*
 * Tests RawSocket on a socket pair and USBMuxClient against a ScriptedServer that speaks usbmux
 * framing. Most client tests fill a MuxScript with raw replies, start a server running its script,
 * and point a USBMuxClient at the server's path. They then check what the client returned or
 * threw, and the headers and bodies the script recorded. The recorded list is written by the
 * server thread and read by the test thread, so both sides take its mutex. After its last reply
 * the script returns and the server closes the connection; the framing tests use this to end the
 * stream mid-message.
 */
#include "tessellon/transport/usbmux.h"

#include "transport/transport_test_support.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using namespace tessellon;
using namespace transport_test;

namespace {

// One-line builders for string and integer plist values, used throughout the cases.
PlistValue str(const std::string& text) { return PlistValue::string(text); }
PlistValue num(std::int64_t n) { return PlistValue::integer(n); }

// Answers every request on one connection with the next of the given raw replies and
// records what arrived.
struct MuxScript {
    // One raw reply per expected request, sent in order; their count is also the most requests the
    // script will read.
    std::vector<Bytes> replies;
    // Each request's decoded header and body, in arrival order.
    std::vector<std::pair<MuxHeader, PlistValue>> received;
    std::mutex mutex;

    ScriptedServer::Script script() {
        // The connection index is ignored. If the client closes, or sends fewer requests than
        // there are replies, the read comes back empty and the rest go unsent.
        return [this](int fd, int) {
            for (const Bytes& reply : replies) {
                auto message = readMuxMessage(fd);
                if (!message) return;
                {
                    // The test thread may read the list while this thread is still running, so
                    // both lock the same mutex.
                    std::lock_guard lock(mutex);
                    received.push_back(*message);
                }
                // The request is recorded before its reply is written. So once the client has its
                // answer, the test finds that request in the list.
                writeBytes(fd, reply);
            }
        };
    }
};

// A missing type leaves out ConnectionType, which the parser turns into "?".
PlistValue deviceEntry(std::int64_t id, const std::string& serial, std::optional<std::string> type) {
    PlistDict properties{{"SerialNumber", str(serial)}};
    if (type) properties["ConnectionType"] = str(*type);
    return dict({{"DeviceID", num(id)}, {"Properties", dict(properties)}});
}

// The daemon's events after "Listen", with tag 0.
Bytes muxAttached(std::int64_t id, const std::string& serial, const std::string& type) {
    // An attach reuses the device-entry layout and adds MessageType in place.
    PlistValue message = deviceEntry(id, serial, type);
    message.asDict()->insert_or_assign("MessageType", str("Attached"));
    return muxReply(message, 0);
}

// A detach carries only the ID; the client has to supply serial and type from the earlier attach.
Bytes muxDetached(std::int64_t id) {
    return muxReply(dict({{"MessageType", str("Detached")}, {"DeviceID", num(id)}}), 0);
}

} // namespace

// Up to 103 characters reach connect(); a 104th is refused before connecting.
TEST(RawSocket, PathLengthAndConnectFailures) {
    TempDir dir;
    std::string base = dir.path.string() + "/";
    // With the 17-character TempDir pattern plus "/", the base is 18 characters, so 85 'p's fill
    // the path to 103. Nothing exists there, so connect fails with ENOENT.
    const std::string path103 = base + std::string(103 - base.size(), 'p');
    const std::string path104 = path103 + "q";
    EXPECT_EQ(transportErrorOf([&] { RawSocket::connectUnix(path103); }),
              TransportError::posix("connect(" + path103 + ")", ENOENT));
    EXPECT_EQ(transportErrorOf([&] { RawSocket::connectUnix(path104); }),
              TransportError::protocolError("socket path too long: " + path104));

    // A daemon that died leaves its socket file with nothing listening behind it.
    const std::string stale = base + "stale";
    // Binding creates the socket file, and closing without listen() leaves it unanswered. Connect
    // then fails with ECONNREFUSED rather than ENOENT.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_EQ(transportErrorOf([&] { RawSocket::connectUnix(stale); }),
              TransportError::posix("connect(" + stale + ")", ECONNREFUSED));
}

// readExactly judges its deadline only by the clock it is given, never by the real steady clock.
TEST(RawSocket, DeadlineFollowsTheGivenClock) {
    SocketPair pair;
    RawSocket socket(pair.near);
    // An hour ahead on the steady clock, already past on the given one: no wait at all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    // This clock reads an hour past the deadline, and the socket has no data, so the call returns
    // nothing at once instead of blocking.
    const MonotonicClock late = [deadline] { return deadline + std::chrono::hours(1); };
    EXPECT_EQ(socket.readExactly(1, deadline, late), std::nullopt);
    // Bytes already there are read while the given clock stands before the deadline,
    // even when the steady clock is long past it.
    const auto past = std::chrono::steady_clock::now() - std::chrono::hours(1);
    // This clock reads two hours before now, still an hour before the deadline.
    const MonotonicClock early = [past] { return past - std::chrono::hours(1); };
    writeBytes(pair.far, {4, 2});
    EXPECT_EQ(socket.readExactly(2, past, early), (Bytes{4, 2}));
}

// SocketPair never closes `near`; that descriptor is handed to RawSocket here.
TEST(RawSocket, ReadsExactlyAndWritesAll) {
    SocketPair pair;
    RawSocket socket(pair.near);
    writeBytes(pair.far, {1, 2, 3, 4, 5});
    // A zero-byte read returns empty without waiting for data.
    EXPECT_EQ(socket.readExactly(0), Bytes{});
    EXPECT_EQ(socket.readExactly(2), (Bytes{1, 2}));
    EXPECT_EQ(socket.readExactly(3), (Bytes{3, 4, 5}));
    socket.writeAll({});
    socket.writeAll(Bytes(200000, 7)); // larger than the socket buffer: several writes
    EXPECT_EQ(readBytes(pair.far, 200000), Bytes(200000, 7));

    // A deadline of now with nothing queued is a timeout, returned as no value rather than thrown.
    EXPECT_EQ(socket.readExactly(1, std::chrono::steady_clock::now()), std::nullopt);
    writeBytes(pair.far, {9});
    // Closing after the write leaves the byte readable ahead of end-of-stream.
    pair.closeFar();
    EXPECT_EQ(socket.readExactly(1, std::chrono::steady_clock::now() + std::chrono::seconds(30)), (Bytes{9}));
    // With the byte consumed, the next read meets end-of-stream and throws connectionClosed.
    EXPECT_EQ(transportErrorOf([&] { socket.readExactly(1); }), TransportError::connectionClosed());
    // A dead peer is an error, never SIGPIPE.
    EXPECT_EQ(transportErrorOf([&] { socket.writeAll({1}); }), TransportError::posix("write", EPIPE));

    // detachFD hands the descriptor to the caller and leaves fd() at -1, so closeSocket has
    // nothing to close and the test closes it itself.
    const int fd = socket.detachFD();
    EXPECT_EQ(socket.fd(), -1);
    socket.closeSocket(); // nothing to close
    ::close(fd);
}

// The second reply carries tag 9, yet listDevices still succeeds: the test expects the reply's tag
// not to be matched against the request's.
TEST(USBMuxClient, HeadersTagsAndCommonKeys) {
    MuxScript mux;
    mux.replies = {muxReply(dict({{"DeviceList", PlistValue::array()}})),
                   muxReply(dict({{"DeviceList", PlistValue::array()}}), 9)};
    ScriptedServer server(mux.script());
    USBMuxClient client(server.path());
    // No request has gone out yet; each request takes the next tag, starting at 1.
    EXPECT_EQ(client.tag(), 0u);
    EXPECT_TRUE(client.listDevices().empty());
    // An unserialisable request is refused before it uses a tag.
    EXPECT_THROW(client.readPairRecord(std::string("bad\0udid", 8)), PlistSerializationError);
    EXPECT_TRUE(client.listDevices().empty());
    // Two, not three: the refused pair-record request never reached the server, which recorded
    // only the two listings.
    EXPECT_EQ(client.tag(), 2u);

    std::lock_guard lock(mux.mutex);
    ASSERT_EQ(mux.received.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const auto& [header, body] = mux.received[i];
        // Tags 1 and 2 in order. Version 1 and type 8 are the same fixed fields muxMessage writes
        // on replies.
        EXPECT_EQ(header.tag, i + 1);
        EXPECT_EQ(header.version, 1u);
        EXPECT_EQ(header.type, 8u);
        EXPECT_EQ(body, dict({{"MessageType", str("ListDevices")},
                              {"ProgName", str("Quorvane")},
                              {"ClientVersionString", str("quorvane-spike")},
                              {"kLibUSBMuxVersion", num(3)}}));
    }
}

TEST(USBMuxClient, DeviceListParsing) {
    struct Case {
        const char* name;
        PlistValue reply;
        std::vector<USBMuxDevice> devices;
        std::vector<USBMuxRefusal> refused = {};
    };
    // Reason expected for a serial shared with a USB device. In the defaulting case, entry 2 lacks
    // Properties, entry 3 has a text ID and entry 4 a non-text serial, so all three are skipped; 6
    // lacks a type and 7 has a non-text type, so both become "?". In the refusal case, 4 makes B a
    // USB serial, so 3 (Network), 4 and 5 ("usb") are all refused, even though 3 comes first.
    const std::string twice = "another device attached over USB gives it too";
    // clang-format off
    const std::vector<Case> cases = {
        {"no DeviceList", dict({{"Number", num(0)}}), {}},
        {"DeviceList not an array", dict({{"DeviceList", dict({})}}), {}},
        {"an element that is not a dict empties the list",
         dict({{"DeviceList", PlistValue::array({deviceEntry(1, "A", "USB"), num(5)})}}), {}},
        {"entries kept, skipped and defaulted",
         dict({{"DeviceList",
                PlistValue::array({deviceEntry(1, "A", "USB"),
                                   dict({{"DeviceID", num(2)}}),
                                   dict({{"DeviceID", str("3")}, {"Properties", dict({{"SerialNumber", str("C")}})}}),
                                   dict({{"DeviceID", num(4)}, {"Properties", dict({{"SerialNumber", num(4)}})}}),
                                   deviceEntry(5, "A", "Network"),
                                   deviceEntry(6, "E", std::nullopt),
                                   dict({{"DeviceID", num(7)},
                                         {"Properties", dict({{"SerialNumber", str("G")}, {"ConnectionType", num(1)}})}})})}}),
         {{1, "A", "USB"}, {5, "A", "Network"}, {6, "E", "?"}, {7, "G", "?"}}},
        {"refused entries apart, in list order",
         dict({{"DeviceList",
                PlistValue::array({deviceEntry(1, "A", "USB"), deviceEntry(2, "a/b", "USB"), deviceEntry(3, "B", "Network"),
                                   deviceEntry(4, "B", "USB"), deviceEntry(5, "B", "usb"), deviceEntry(6, "C", "Network")})}}),
         {{1, "A", "USB"}, {6, "C", "Network"}},
         {{{2, "a/b", "USB"}, "it holds a character other than ASCII letters, digits and \"-\""},
          {{3, "B", "Network"}, twice}, {{4, "B", "USB"}, twice}, {{5, "B", "usb"}, twice}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        MuxScript mux;
        // Two replies, because each case makes two requests: listing() returns kept and refused
        // devices, and listDevices() the kept ones only.
        mux.replies = {muxReply(c.reply), muxReply(c.reply)};
        ScriptedServer server(mux.script());
        USBMuxClient client(server.path());
        EXPECT_EQ(client.listing(), (USBMuxListing{c.devices, c.refused})) << c.name;
        EXPECT_EQ(client.listDevices(), c.devices) << c.name;
    }
    // The type match is case-sensitive, and the "?" default never counts as USB.
    EXPECT_TRUE((USBMuxDevice{1, "A", "USB"}).isUSB());
    EXPECT_FALSE((USBMuxDevice{1, "A", "usb"}).isUSB());
    EXPECT_FALSE((USBMuxDevice{1, "A", "?"}).isUSB());
}

TEST(USBMuxClient, ReplyFramingFaults) {
    // A whole reply to cut short: its first 20 bytes are the 16-byte header plus 4 body bytes.
    const Bytes whole = muxReply(dict({}));
    struct Case {
        const char* name;
        Bytes reply;
        std::function<void(std::exception_ptr)> check;
    };
    // Rethrows the captured exception and compares it, so any other exception type shows up as a
    // failure carrying its message.
    auto expectTransport = [](TransportError expected) {
        return [expected](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const TransportError& e) {
                EXPECT_EQ(e, expected);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        };
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"header length 15", muxMessage({}, 15), expectTransport(TransportError::protocolError("usbmux: bad header length 15"))},
        {"header length 16: empty body", muxMessage({}, 16),
         expectTransport(TransportError::protocolError("usbmux: not a property list: no bytes"))},
        {"over the cap", muxMessage({}, 16u + 64u * 1024 * 1024 + 1),
         expectTransport(TransportError::protocolError("usbmux: reply length 67108881 exceeds the limit of 67108864 bytes"))},
        {"closed mid-header", Bytes{0x20, 0x00}, expectTransport(TransportError::connectionClosed())},
        {"closed mid-body", Bytes(whole.begin(), whole.begin() + 20),
         expectTransport(TransportError::connectionClosed())},
        {"not a dictionary", muxReply(PlistValue::array()),
         expectTransport(TransportError::protocolError("usbmux: payload is not a dictionary"))},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The cases cover: a length below the 16-byte header; a header with no body; a length one
        // past 16 plus 64 MiB (67108881 against 67108864); a stream ending mid-header or mid-body;
        // and a body that is a plist but not a dictionary.
        SCOPED_TRACE(c.name);
        MuxScript mux;
        mux.replies = {c.reply};
        ScriptedServer server(mux.script());
        USBMuxClient client(server.path());
        std::exception_ptr error;
        try {
            client.listDevices();
        } catch (...) {
            error = std::current_exception();
        }
        // ASSERT and not EXPECT, since check would rethrow a null exception_ptr when nothing was
        // thrown.
        ASSERT_TRUE(error);
        c.check(error);
    }
}

TEST(USBMuxClient, ReadPairRecord) {
    // The record is sent as plist data nested inside the reply, in binary in one case and XML in
    // another. A nonzero integer Number fails even with data present; a text Number is not read as
    // a code. Missing data, text data, or data that decodes to a non-dictionary all give the same
    // protocol error.
    const PlistValue record = dict({{"HostID", str("h")}});
    struct Case {
        const char* name;
        PlistValue reply;
        std::optional<TransportError> error;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"ok", dict({{"PairRecordData", PlistValue::data(record.plistData(PlistFormat::binary))}}), std::nullopt},
        {"ok with Number 0 and a text Number ignored",
         dict({{"Number", str("7")}, {"PairRecordData", PlistValue::data(record.plistData(PlistFormat::xml))}}), std::nullopt},
        {"refused", dict({{"MessageType", str("Result")}, {"Number", num(2)}}), TransportError::muxError("ReadPairRecord", 2)},
        {"refused with data", dict({{"Number", num(3)}, {"PairRecordData", PlistValue::data({})}}),
         TransportError::muxError("ReadPairRecord", 3)},
        {"no data", dict({{"Number", num(0)}}), TransportError::protocolError("ReadPairRecord: missing PairRecordData")},
        {"data as text", dict({{"PairRecordData", str("x")}}), TransportError::protocolError("ReadPairRecord: missing PairRecordData")},
        {"data not a dict", dict({{"PairRecordData", PlistValue::data(PlistValue::array().plistData(PlistFormat::xml))}}),
         TransportError::protocolError("ReadPairRecord: missing PairRecordData")},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MuxScript mux;
        mux.replies = {muxReply(c.reply)};
        ScriptedServer server(mux.script());
        USBMuxClient client(server.path());
        // Success or failure, exactly one request goes out, naming the UDID under PairRecordID.
        if (c.error) {
            EXPECT_EQ(transportErrorOf([&] { client.readPairRecord("UDID-1"); }), *c.error);
        } else {
            EXPECT_EQ(PlistValue::dict(client.readPairRecord("UDID-1")), record);
        }
        std::lock_guard lock(mux.mutex);
        ASSERT_EQ(mux.received.size(), 1u);
        EXPECT_EQ(mux.received[0].second.find("PairRecordID")->stringValue(), "UDID-1");
    }
}

// Records are asked for on every read and each answer is the record just sent, also
// when the same bytes come again or a record changes between reads.
TEST(USBMuxClient, ReadPairRecordAsksEveryTimeAndFollowsTheRecord) {
    // The two records differ only in HostID, so a stale answer would show there.
    const PlistValue first = dict({{"HostID", str("h1")}, {"HostCertificate", PlistValue::data({1, 2, 3})}});
    const PlistValue second = dict({{"HostID", str("h2")}, {"HostCertificate", PlistValue::data({1, 2, 3})}});
    const std::vector<std::pair<const PlistValue*, PlistFormat>> reads = {
        {&first, PlistFormat::xml},    {&first, PlistFormat::xml}, {&second, PlistFormat::xml},
        {&first, PlistFormat::binary}, {&first, PlistFormat::xml}, {&second, PlistFormat::xml},
    };
    // Each read gets a fresh server, and the formats vary, so equal records arrive as different
    // bytes.
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        MuxScript mux;
        mux.replies = {
            muxReply(dict({{"PairRecordData", PlistValue::data(reads[i].first->plistData(reads[i].second))}}))};
        ScriptedServer server(mux.script());
        USBMuxClient client(server.path());
        PlistDict record = client.readPairRecord("UDID-1");
        EXPECT_EQ(PlistValue::dict(record), *reads[i].first);
        // What a caller does with its copy stays with it.
        record.insert_or_assign("HostID", str("changed"));
        std::lock_guard lock(mux.mutex);
        // One request per read: the answer comes from the server, not from any earlier copy.
        EXPECT_EQ(mux.received.size(), 1u);
    }
}

TEST(USBMuxClient, ConnectSwapsThePortAndTurnsIntoATunnel) {
    struct Case {
        const char* name;
        PlistValue reply;
        std::optional<TransportError> error;
    };
    // A missing or text Number gives code -1; only integer 0 opens the tunnel.
    const std::vector<Case> cases = {
        {"success", dict({{"Number", num(0)}}), std::nullopt},
        {"refused", dict({{"Number", num(3)}}), TransportError::muxError("Connect(port 62078)", 3)},
        {"no Number", dict({}), TransportError::muxError("Connect(port 62078)", -1)},
        {"Number as text", dict({{"Number", str("0")}}), TransportError::muxError("Connect(port 62078)", -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MuxScript mux;
        mux.replies = {muxReply(c.reply)};
        ScriptedServer server(mux.script());
        USBMuxClient client(server.path());
        if (c.error) {
            // A refused connect leaves the client usable as a plain client, not tunneled.
            EXPECT_EQ(transportErrorOf([&] { client.connect(7, 62078); }), *c.error);
            EXPECT_FALSE(client.tunneled());
        } else {
            const auto socket = client.connect(7, 62078);
            // The returned socket is the client's own; the connection now carries device traffic.
            EXPECT_EQ(socket, client.socket());
            EXPECT_TRUE(client.tunneled());
            EXPECT_THROW(client.listDevices(), std::logic_error); // nothing is sent into a tunnel
        }
        std::lock_guard lock(mux.mutex);
        ASSERT_GE(mux.received.size(), 1u);
        EXPECT_EQ(mux.received[0].second.find("MessageType")->stringValue(), "Connect");
        EXPECT_EQ(*mux.received[0].second.find("DeviceID")->asInteger(), 7);
        // The port travels byte-swapped: 62078 is 0xF27E, sent as 0x7EF2, which is 32498. Error
        // text keeps the unswapped 62078.
        EXPECT_EQ(*mux.received[0].second.find("PortNumber")->asInteger(), 32498);
    }
    // A code of -1 is printed as a number in the description.
    EXPECT_EQ(TransportError::muxError("Connect(port 62078)", -1).description(),
              "usbmuxd Connect(port 62078) failed: code -1");
}

// After "Listen" the daemon sends events with tag 0: attaches carry the device, a detach names
// only its ID, and other messages say nothing of the list.
TEST(USBMuxClient, ListenTurnsTheSocketIntoEvents) {
    MuxScript mux;
    mux.replies = {muxReply(dict({{"MessageType", str("Result")}, {"Number", num(0)}}))};
    // After answering Listen, the script pushes events unasked and then returns, which closes the
    // connection.
    ScriptedServer server([&](int fd, int index) {
        mux.script()(fd, index);
        for (const Bytes& event :
             {muxAttached(4, "A", "USB"), muxReply(dict({{"MessageType", str("Paired")}}), 0), muxDetached(9),
              muxReply(dict({{"MessageType", str("Attached")}}), 0), muxAttached(5, "B", "Network"), muxDetached(4)})
            writeBytes(fd, event);
    });
    USBMuxClient client(server.path());
    client.listen();
    // Tracing the events: attach 4 is reported. Then "Paired", detach 9 (never attached) and a
    // nameless attach are skipped, and attach 5 is reported. Detach 4 is reported with the serial
    // and type remembered from its attach.
    EXPECT_EQ(client.nextEvent(), (USBMuxEvent{USBMuxEvent::Kind::attached, {4, "A", "USB"}}));
    // "Paired", the detach of a device never told of and an attach naming nobody are passed over.
    EXPECT_EQ(client.nextEvent(), (USBMuxEvent{USBMuxEvent::Kind::attached, {5, "B", "Network"}}));
    EXPECT_EQ(client.nextEvent(), (USBMuxEvent{USBMuxEvent::Kind::detached, {4, "A", "USB"}}));
    // Replies could no longer be told from events: no other request goes out.
    EXPECT_THROW(client.listDevices(), std::logic_error);
    // The daemon went.
    EXPECT_EQ(transportErrorOf([&] { client.nextEvent(); }), TransportError::connectionClosed());

    std::lock_guard lock(mux.mutex);
    // Only Listen reached the server; the listDevices call was refused inside the client.
    ASSERT_EQ(mux.received.size(), 1u);
    EXPECT_EQ(mux.received[0].second.find("MessageType")->stringValue(), "Listen");
}

// A device attached under an identifier no real device has, or under one another device gives
// over the same link, is told with why it is refused, and so is its going; the events go on.
TEST(USBMuxClient, RefusedDevicesAreToldWithTheirRefusalAndTheEventsGoOn) {
    // Tracing the events: device 6 holds "../x" and is refused for its characters. Devices 7
    // ("usb") and 8 (Network) share serial A with USB device 4, so both are refused. Their
    // detaches repeat the stored reason, and device 9 after them is accepted.
    MuxScript mux;
    mux.replies = {muxReply(dict({{"MessageType", str("Result")}, {"Number", num(0)}}))};
    ScriptedServer server([&](int fd, int index) {
        mux.script()(fd, index);
        for (const Bytes& event :
             {muxAttached(4, "A", "USB"), muxAttached(6, "../x", "USB"), muxAttached(7, "A", "usb"),
              muxAttached(8, "A", "Network"), muxDetached(6), muxDetached(7), muxAttached(9, "B", "USB")})
            writeBytes(fd, event);
    });
    USBMuxClient client(server.path());
    client.listen();
    using Kind = USBMuxEvent::Kind;
    const std::string twice = "another device attached over USB gives it too";
    const std::vector<USBMuxEvent> expected = {
        {Kind::attached, {4, "A", "USB"}, std::nullopt},
        {Kind::attached, {6, "../x", "USB"}, "it holds a character other than ASCII letters, digits and \"-\""},
        {Kind::attached, {7, "A", "usb"}, twice},
        {Kind::attached, {8, "A", "Network"}, twice},
        {Kind::detached, {6, "../x", "USB"}, "it holds a character other than ASCII letters, digits and \"-\""},
        {Kind::detached, {7, "A", "usb"}, twice},
        {Kind::attached, {9, "B", "USB"}, std::nullopt},
    };
    for (const USBMuxEvent& event : expected) EXPECT_EQ(client.nextEvent(), event);
}

// An integer Number 1 gives code 1; a reply without Number gives -1.
TEST(USBMuxClient, ARefusedListenIsAMuxErrorAndReadsNoEvents) {
    for (const auto& [reply, code] :
         {std::pair{dict({{"MessageType", str("Result")}, {"Number", num(1)}}), 1}, std::pair{dict({}), -1}}) {
        MuxScript mux;
        mux.replies = {muxReply(reply)};
        ScriptedServer server(mux.script());
        USBMuxClient client(server.path());
        EXPECT_EQ(transportErrorOf([&] { client.listen(); }), TransportError::muxError("Listen", code));
        // A failed Listen does not switch the client to events, so reading one is a usage error.
        EXPECT_THROW(client.nextEvent(), std::logic_error);
    }
}

// Another thread ends a read that waits for the next event.
TEST(USBMuxClient, ShuttingTheSocketDownEndsAWaitingRead) {
    MuxScript mux;
    mux.replies = {muxReply(dict({{"MessageType", str("Result")}, {"Number", num(0)}}))};
    // The future keeps the script from returning, so the connection never closes by itself; only
    // the shutdown can end the read.
    std::promise<void> released;
    auto done = released.get_future();
    ScriptedServer server([&](int fd, int index) {
        mux.script()(fd, index);
        done.wait(); // the daemon stays, silent
    });
    USBMuxClient client(server.path());
    client.listen();
    // Before or during the read: either way it ends.
    std::thread stopper([socket = client.socket()] { socket->shutdownBoth(); });
    EXPECT_EQ(transportErrorOf([&] { client.nextEvent(); }), TransportError::connectionClosed());
    stopper.join();
    // This must happen before the server leaves scope: its destructor joins a thread still blocked
    // in done.wait(), which shutting the listener does not wake.
    released.set_value();
}
