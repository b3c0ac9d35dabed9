/*
 * Drives the simulated usbmux daemon through its socket path with RawPeer, one framed request at a
 * time, and checks each reply against what the Simulator reports about itself through deviceIDs,
 * recordedRequests and openConnections. The fixture starts two devices: one on both a USB and a
 * network link, one on the network only. Every fixture test therefore begins with three listed
 * links. Faults added with addFault change how matching requests are answered or delivered, and
 * those tests read the wire bytes directly. The last tests build their own Simulator to check
 * socket paths, duplicate UDIDs and refused tunnels.
 */
#include "raw_peer.h"

#include <gtest/gtest.h>

#include <set>

namespace simdevice::testing {
namespace {

const std::string usbmuxPhone = "00008101-00AA11BB22CC33DD";
const std::string usbmuxPad = "00008027-0011223344556677";

class UsbmuxTest : public ::testing::Test {
protected:
    // Device a lists usb before network, and that order is the order ListDevices reports its links
    // and deviceIDs returns their IDs in the first test.
    void SetUp() override {
        DeviceScenario a;
        a.udid = usbmuxPhone;
        a.links = {Link::usb, Link::network};
        DeviceScenario b;
        b.udid = usbmuxPad;
        b.links = {Link::network};
        b.productType = "iPad13,4";
        // The simulator is built and started before every fixture test, so tests that need another
        // setup use plain TEST cases with their own Simulator.
        sim = std::make_unique<Simulator>(std::vector<DeviceScenario>{a, b});
        sim->start();
    }

    struct Entry {
        std::int64_t id;
        std::string udid;
        std::string type;
    };
    // Opens a fresh connection on each call and flattens each DeviceList entry into DeviceID,
    // SerialNumber and ConnectionType; every find is dereferenced unchecked, so each entry must
    // carry all three keys.
    std::vector<Entry> list() {
        RawPeer peer(sim->socketPath());
        const PlistValue reply = peer.muxRequest(dict({{"MessageType", str("ListDevices")}})).plist();
        std::vector<Entry> entries;
        for (const PlistValue& e : *reply.find("DeviceList")->asArray()) {
            const PlistValue& props = *e.find("Properties");
            entries.push_back({*e.find("DeviceID")->asInteger(), *props.find("SerialNumber")->asString(),
                               *props.find("ConnectionType")->asString()});
        }
        return entries;
    }

    std::unique_ptr<Simulator> sim;
};

// One entry per link, not per device: the phone's two links get distinct DeviceIDs in link order,
// and deviceIDs returns those same IDs in that order.
TEST_F(UsbmuxTest, ListsEveryLinkOfEveryDeviceWithItsOwnDeviceID) {
    const auto entries = list();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].udid, usbmuxPhone);
    EXPECT_EQ(entries[0].type, "USB");
    EXPECT_EQ(entries[1].udid, usbmuxPhone);
    EXPECT_EQ(entries[1].type, "Network");
    EXPECT_EQ(entries[2].udid, usbmuxPad);
    EXPECT_EQ(entries[2].type, "Network");
    EXPECT_NE(entries[0].id, entries[1].id);
    EXPECT_EQ(sim->deviceIDs(usbmuxPhone), (std::vector<std::int64_t>{entries[0].id, entries[1].id}));
}

// Two requests share one connection, so the differing tags show the tag is echoed per request
// rather than fixed per connection.
TEST_F(UsbmuxTest, ReplyHeaderEchoesTheTagWithVersionOneAndPlistType) {
    RawPeer peer(sim->socketPath());
    const MuxReply first = peer.muxRequest(dict({{"MessageType", str("ListDevices")}}), 1);
    const MuxReply second = peer.muxRequest(dict({{"MessageType", str("ListDevices")}}), 7);
    // Length counts the 16-byte header plus the plist body; a 300-byte body, for example, gives
    // 316.
    EXPECT_EQ(first.length, 16 + first.body.size());
    EXPECT_EQ(first.version, 1u);
    EXPECT_EQ(first.type, 8u);
    EXPECT_EQ(first.tag, 1u);
    EXPECT_EQ(second.tag, 7u);
}

// The recorder keeps the header fields as sent and the whole body, so keys the daemon does not act
// on, such as ProgName, can still be checked.
TEST_F(UsbmuxTest, RecordsRequestsWithHeaderFieldsAndExtraKeys) {
    RawPeer peer(sim->socketPath());
    peer.muxRequest(
        dict({{"MessageType", str("ListDevices")}, {"ProgName", str("tester")}, {"kLibUSBMuxVersion", num(3)}}), 5);
    const auto recorded = sim->recordedRequests(Channel::usbmux);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].name, "ListDevices");
    EXPECT_EQ(recorded[0].tag, 5u);
    EXPECT_EQ(recorded[0].version, 1u);
    EXPECT_EQ(recorded[0].messageType, 8u);
    EXPECT_EQ(recorded[0].format, PlistFormat::xml);
    EXPECT_EQ(*recorded[0].body.find("ProgName"), str("tester"));
}

// setListed hides a device from ListDevices and from Connect alike but keeps its DeviceIDs, which
// is why deviceIDs still answers while it is hidden.
TEST_F(UsbmuxTest, VanishedDeviceLeavesTheListAndComesBack) {
    sim->setListed(usbmuxPhone, false);
    auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].udid, usbmuxPad);
    // An unlisted device cannot be reached either.
    RawPeer peer(sim->socketPath());
    // Result 2 is the same code Connect gives for a DeviceID that does not exist.
    EXPECT_EQ(resultNumber(peer.muxRequest(dict({{"MessageType", str("Connect")},
                                                 {"DeviceID", num(sim->deviceIDs(usbmuxPhone)[0])},
                                                 {"PortNumber", num(swapPort(62078))}}))),
              2);
    sim->setListed(usbmuxPhone, true);
    EXPECT_EQ(list().size(), 3u);
}

// A "Listen" connection hears every listed link as attached, then each change of the list
// as it happens: a detach names the DeviceID alone, an attach carries the link's properties.
TEST_F(UsbmuxTest, ListenTellsOfDevicesAttachedAndDetached) {
    RawPeer peer(sim->socketPath());
    const MuxReply accepted = peer.muxRequest(dict({{"MessageType", str("Listen")}}), 5);
    EXPECT_EQ(resultNumber(accepted), 0);
    EXPECT_EQ(accepted.tag, 5u);
    // Every event on a listen connection must carry tag 0; a closed connection throws so the test
    // stops instead of dereferencing an empty optional.
    auto next = [&] {
        std::optional<MuxReply> event = peer.readMux();
        if (!event) throw std::runtime_error("the listen connection ended");
        EXPECT_EQ(event->tag, 0u);
        return event->plist();
    };
    // An attach event repeats its DeviceID inside Properties, and the two must agree.
    auto attachedID = [](const PlistValue& event) {
        EXPECT_EQ(*event.find("MessageType"), str("Attached"));
        EXPECT_EQ(*event.find("Properties")->find("DeviceID"), *event.find("DeviceID"));
        return *event.find("DeviceID")->asInteger();
    };
    std::set<std::int64_t> told;
    // The first three events are the initial attaches, collected in a set because their order is
    // not checked.
    for (int i = 0; i < 3; ++i) told.insert(attachedID(next()));
    const auto phoneIDs = sim->deviceIDs(usbmuxPhone);
    EXPECT_EQ(told, (std::set<std::int64_t>{phoneIDs[0], phoneIDs[1], sim->deviceIDs(usbmuxPad)[0]}));

    // Unlisting and relisting the pad yields one Detached and one Attached carrying the same
    // DeviceID, so an ID outlives a vanish.
    sim->setListed(usbmuxPad, false);
    EXPECT_EQ(next(), dict({{"MessageType", str("Detached")}, {"DeviceID", num(sim->deviceIDs(usbmuxPad)[0])}}));
    sim->setListed(usbmuxPad, true);
    const PlistValue back = next();
    EXPECT_EQ(attachedID(back), sim->deviceIDs(usbmuxPad)[0]);
    EXPECT_EQ(*back.find("Properties")->find("SerialNumber"), str(usbmuxPad));
    EXPECT_EQ(*back.find("Properties")->find("ConnectionType"), str("Network"));

    DeviceScenario later;
    later.udid = "LATER";
    // A device added after start is announced on a listen connection that is already open.
    sim->addDevice(later);
    EXPECT_EQ(attachedID(next()), sim->deviceIDs("LATER")[0]);

    // The connection's own going ends it; a closed daemon socket closes it too.
    sim->closeConnections(Channel::usbmux);
    // readMux returns an empty optional once the daemon side has closed.
    EXPECT_FALSE(peer.readMux());
}

// Each of the phone's DeviceIDs tunnels to port 62078 and gets back the phone's own UDID; the id
// is streamed into the failure message to show which link failed.
TEST_F(UsbmuxTest, EveryLinkReachesTheSameDevice) {
    for (std::int64_t id : sim->deviceIDs(usbmuxPhone)) {
        auto lockdown = tunnel(sim->socketPath(), id, 62078);
        const PlistValue reply = lockdown->frameRequest(lockdownRequest("GetValue", {{"Key", str("UniqueDeviceID")}}));
        EXPECT_EQ(*reply.find("Value"), str(usbmuxPhone)) << id;
    }
}

// setListNothing empties the list while the devices stay configured, as the three-link fixture
// shows.
TEST_F(UsbmuxTest, ListNothingGivesAnEmptyDeviceList) {
    sim->setListNothing(true);
    EXPECT_TRUE(list().empty());
}

// PairRecordData holds a second plist as data: it is parsed again and must equal the simulator's
// own pair record, whose three certificate and key fields are PEM text.
TEST_F(UsbmuxTest, ReadPairRecordServesTheDevicesRecordAndRefusesUnknownDevices) {
    RawPeer peer(sim->socketPath());
    const PlistValue reply =
        peer.muxRequest(dict({{"MessageType", str("ReadPairRecord")}, {"PairRecordID", str(usbmuxPhone)}})).plist();
    const PlistValue* data = reply.find("PairRecordData");
    ASSERT_TRUE(data && data->asData());
    const PlistValue record = PlistValue::fromPlistData(*data->asData());
    EXPECT_EQ(record, sim->pairRecordFor(usbmuxPhone).asPlist());
    for (const char* key : {"HostCertificate", "HostPrivateKey", "RootCertificate"}) {
        const PlistValue* pem = record.find(key);
        ASSERT_TRUE(pem && pem->asData()) << key;
        EXPECT_EQ(std::string(pem->asData()->begin(), pem->asData()->begin() + 10), "-----BEGIN") << key;
    }
    EXPECT_TRUE(record.find("HostID")->isString());
    EXPECT_TRUE(record.find("SystemBUID")->isString());

    // An unknown PairRecordID gets result 2, the same code as an unknown DeviceID in the Connect
    // cases.
    const MuxReply refused =
        peer.muxRequest(dict({{"MessageType", str("ReadPairRecord")}, {"PairRecordID", str("nobody")}}), 2);
    EXPECT_EQ(resultNumber(refused), 2);
}

TEST_F(UsbmuxTest, ConnectTakesTheByteSwappedPortAndRefusesUnknownOnes) {
    // PortNumber is read byte-swapped: 62078 is 0xF27E, so it is sent as 0x7EF2 = 32498, while
    // sending 62078 itself names port 32498, which is closed and gets 3.
    const std::int64_t id = sim->deviceIDs(usbmuxPhone)[0];
    struct Case {
        std::int64_t deviceID;
        std::int64_t portNumber;
        std::int64_t expected;
        // clang-format off
    } cases[] = {
        {id, 32498, 0},                  // 62078 swapped
        {id, 62078, 3},                  // the same port unswapped is a closed port
        {id, swapPort(49200), 3},        // no service started there
        {9999, 32498, 2},                // no such device
    };
    // clang-format on
    for (const Case& c : cases) {
        RawPeer peer(sim->socketPath());
        const MuxReply reply = peer.muxRequest(
            dict({{"MessageType", str("Connect")}, {"DeviceID", num(c.deviceID)}, {"PortNumber", num(c.portNumber)}}));
        EXPECT_EQ(resultNumber(reply), c.expected) << c.deviceID << " " << c.portNumber;
    }
    // All four Connects are recorded, refused ones included, with PortNumber kept as sent and udid
    // resolved from the DeviceID.
    const auto connects = sim->recordedRequests(Channel::usbmux);
    ASSERT_EQ(connects.size(), 4u);
    EXPECT_EQ(*connects[0].body.find("PortNumber"), num(32498));
    EXPECT_EQ(connects[0].udid, usbmuxPhone);
}

// Two paths give result 1: a readable frame with an unknown MessageType, and a well-formed header
// whose body is not a plist.
TEST_F(UsbmuxTest, UnknownOrUnparsableRequestsGetBadCommand) {
    RawPeer peer(sim->socketPath());
    EXPECT_EQ(resultNumber(peer.muxRequest(dict({{"MessageType", str("Frobnicate")}}))), 1);
    Bytes junk;
    // Header words in order: total length 19 (16 + 3), version 1, type 8, tag 2.
    putLE32(junk, 16 + 3);
    putLE32(junk, 1);
    putLE32(junk, 8);
    putLE32(junk, 2);
    junk.insert(junk.end(), {'a', 'b', 'c'});
    peer.writeAll(junk);
    auto reply = peer.readMux();
    ASSERT_TRUE(reply);
    EXPECT_EQ(resultNumber(*reply), 1);
}

// A refuse fault answers Connect with its own resultCode instead of the real outcome.
TEST_F(UsbmuxTest, RefusedConnectCarriesTheFaultsResultCode) {
    Fault f;
    f.channel = Channel::usbmux;
    f.request = "Connect";
    f.action = Fault::Action::refuse;
    f.resultCode = 3;
    sim->addFault(f);
    RawPeer first(sim->socketPath());
    const auto connect = dict({{"MessageType", str("Connect")},
                               {"DeviceID", num(sim->deviceIDs(usbmuxPhone)[0])},
                               {"PortNumber", num(swapPort(62078))}});
    EXPECT_EQ(resultNumber(first.muxRequest(connect)), 3);
    // The fault was armed for one request only.
    RawPeer second(sim->socketPath());
    EXPECT_EQ(resultNumber(second.muxRequest(connect)), 0);
}

// A fault pinned to port 49200 with times -1 stays armed but leaves Connects to other ports
// untouched; f.port is given unswapped, as in ARefusedConnectLeavesTheServicePortUnused.
TEST_F(UsbmuxTest, ConnectFaultCanTargetOnePort) {
    Fault f;
    f.channel = Channel::usbmux;
    f.request = "Connect";
    f.port = 49200;
    f.times = -1;
    sim->addFault(f);
    RawPeer peer(sim->socketPath());
    EXPECT_EQ(resultNumber(peer.muxRequest(dict({{"MessageType", str("Connect")},
                                                 {"DeviceID", num(sim->deviceIDs(usbmuxPhone)[0])},
                                                 {"PortNumber", num(swapPort(62078))}}))),
              0);
}

// headerLength overrides only the length word; the tag word at offset 12 still echoes 1. Both 15
// and 16 claim no room for a body, and 15 is shorter than the header itself.
TEST_F(UsbmuxTest, HeaderLengthFaultSendsTheBareHeader) {
    for (std::uint32_t length : {15u, 16u}) {
        Fault f;
        f.action = Fault::Action::headerLength;
        f.headerLength = length;
        sim->addFault(f);
        RawPeer peer(sim->socketPath());
        peer.sendMux(dict({{"MessageType", str("ListDevices")}}), 1);
        std::uint8_t header[16];
        ASSERT_TRUE(peer.readExact(header, 16));
        EXPECT_EQ(le32(header), length);
        EXPECT_EQ(le32(header + 12), 1u);
    }
}

// Each close action cuts the stream at a different point: before any byte, after 2 header bytes,
// or past the 16-byte header but short of the declared length.
TEST_F(UsbmuxTest, CloseFaultsCutTheReplyShort) {
    struct Case {
        Fault::Action action;
        std::size_t minBytes;
        std::size_t maxBytes;
    } cases[] = {
        {Fault::Action::closeBeforeReply, 0, 0},
        {Fault::Action::closeMidHeader, 2, 2},
        {Fault::Action::closeMidFrame, 17, 1000},
    };
    for (const Case& c : cases) {
        Fault f;
        f.action = c.action;
        sim->addFault(f);
        RawPeer peer(sim->socketPath());
        peer.sendMux(dict({{"MessageType", str("ListDevices")}}), 1);
        std::uint8_t buffer[4096];
        std::size_t got = 0;
        // readExact asks for more than any of these replies holds, so it fails on every close, and
        // got reports how far it came.
        EXPECT_FALSE(peer.readExact(buffer, sizeof buffer, &got));
        EXPECT_GE(got, c.minBytes);
        EXPECT_LE(got, c.maxBytes);
        if (c.action == Fault::Action::closeMidFrame) {
            // le32(buffer) is the length word from the first four bytes received.
            EXPECT_LT(got, le32(buffer));
        }
    }
}

// splitReply sends the reply in pieces; muxRequest must reassemble them into a single frame.
TEST_F(UsbmuxTest, SplitReplyArrivesWhole) {
    Fault f;
    f.action = Fault::Action::splitReply;
    sim->addFault(f);
    RawPeer peer(sim->socketPath());
    const MuxReply reply = peer.muxRequest(dict({{"MessageType", str("ListDevices")}}));
    EXPECT_EQ(reply.plist().find("DeviceList")->asArray()->size(), 3u);
}

// coalesceReply holds the first reply back until the second; the reader must still split them into
// two frames, in tag order.
TEST_F(UsbmuxTest, CoalescedReplyWaitsForTheNextOne) {
    Fault f;
    f.action = Fault::Action::coalesceReply;
    sim->addFault(f);
    RawPeer peer(sim->socketPath());
    peer.sendMux(dict({{"MessageType", str("ListDevices")}}), 1);
    peer.sendMux(dict({{"MessageType", str("ReadBUID")}}), 2);
    const auto first = peer.readMux();
    const auto second = peer.readMux();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->tag, 1u);
    EXPECT_TRUE(first->plist().find("DeviceList"));
    EXPECT_EQ(second->tag, 2u);
    EXPECT_TRUE(second->plist().find("BUID"));
}

// The reply to tag 1 never arrives, so the first frame read belongs to tag 2.
TEST_F(UsbmuxTest, WithheldReplyNeverComesButTheNextRequestIsAnswered) {
    Fault f;
    f.action = Fault::Action::withholdReply;
    f.request = "ListDevices";
    sim->addFault(f);
    RawPeer peer(sim->socketPath());
    peer.sendMux(dict({{"MessageType", str("ListDevices")}}), 1);
    const MuxReply reply = peer.muxRequest(dict({{"MessageType", str("ReadBUID")}}), 2);
    EXPECT_EQ(reply.tag, 2u);
    EXPECT_TRUE(reply.plist().find("BUID"));
}

// replaceReply sends any given plist in place of the reply, even one that is not a dictionary.
TEST_F(UsbmuxTest, ReplaceReplySendsTheGivenValue) {
    Fault f;
    f.action = Fault::Action::replaceReply;
    f.reply = PlistValue::array({num(1)});
    sim->addFault(f);
    RawPeer peer(sim->socketPath());
    EXPECT_EQ(peer.muxRequest(dict({{"MessageType", str("ListDevices")}})).plist(), PlistValue::array({num(1)}));
}

// stop closes the server side of open connections, seen as end of stream on a one-byte read, and
// the count drops to 0.
TEST_F(UsbmuxTest, StopClosesOpenConnections) {
    RawPeer peer(sim->socketPath());
    peer.muxRequest(dict({{"MessageType", str("ListDevices")}}));
    EXPECT_EQ(sim->openConnections(), 1);
    sim->stop();
    std::uint8_t byte;
    EXPECT_FALSE(peer.readExact(&byte, 1));
    EXPECT_EQ(sim->openConnections(), 0);
}

// Each call makes a new folder under /tmp, and the path stays under the common 104-byte
// sockaddr_un limit; the loop removes the folders the test made.
TEST(SocketPath, IsShortAndFresh) {
    const std::string a = makeSocketPath();
    const std::string b = makeSocketPath();
    EXPECT_LT(a.size(), 104u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("/tmp/", 0), 0u);
    for (const std::string& path : {a, b}) ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

// A Simulator built without a socket path makes its own folder at start and removes it on stop.
TEST(SocketPath, StartWithoutAPathRemovesItsFolderOnStop) {
    Simulator sim;
    sim.start();
    const std::string folder = sim.socketPath().substr(0, sim.socketPath().rfind('/'));
    EXPECT_EQ(::access(sim.socketPath().c_str(), F_OK), 0);
    sim.stop();
    EXPECT_NE(::access(folder.c_str(), F_OK), 0);
}

} // namespace
} // namespace simdevice::testing

namespace simdevice::testing {
namespace {

// Duplicate UDIDs are refused both by the constructor and by addDevice; iconState on an unknown
// UDID throws the same exception type.
TEST(UsbmuxDevices, TwoDevicesWithOneUDIDAreRefused) {
    DeviceScenario d;
    d.udid = "00008101-0000000000000002";
    EXPECT_THROW(Simulator({d, d}), std::invalid_argument);
    Simulator sim({d});
    EXPECT_THROW(sim.addDevice(d), std::invalid_argument);
    EXPECT_THROW(sim.iconState("unknown"), std::invalid_argument);
}

// The first tunnel to the service port is refused by the fault and the second succeeds, so a
// refused Connect does not use up the started service.
TEST(UsbmuxPorts, ARefusedConnectLeavesTheServicePortUnused) {
    DeviceScenario d;
    d.udid = "00008101-0000000000000001";
    Simulator sim({d});
    sim.start();
    auto lockdown = lockdownSession(sim, d.udid);
    const PlistValue reply =
        lockdown->frameRequest(lockdownRequest("StartService", {{"Service", str("com.apple.springboardservices")}}));
    // The port comes back as a plist integer and is narrowed to 16 bits for the fault and the
    // tunnel.
    const auto port = static_cast<std::uint16_t>(*reply.find("Port")->asInteger());
    Fault f;
    f.request = "Connect";
    f.port = port;
    sim.addFault(f);
    EXPECT_THROW(tunnel(sim.socketPath(), sim.deviceIDs(d.udid)[0], port), std::runtime_error);
    EXPECT_NO_THROW(tunnel(sim.socketPath(), sim.deviceIDs(d.udid)[0], port));
}

} // namespace
} // namespace simdevice::testing
