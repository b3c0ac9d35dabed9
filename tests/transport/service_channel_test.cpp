/*
 * Runs SpringBoard requests over a service channel that LockdownClient starts and connects, once
 * plain and once over TLS, while the simulator injects faults into the service's replies. A
 * parameterised suite checks split and coalesced replies, peer hang-ups, late replies and
 * malformed replies on both transports; a last test fails the service's TLS handshake.
 */
#include "transport/sim_support.h"

using namespace tessellon;
using namespace sim_test;
using namespace transport_test;

namespace {

// A SpringBoard channel of its own over TLS, next to a lockdown session.
struct ServiceChannel {
    // Declared first, so the simulator outlives the lockdown client, the channel and the group.
    SimLink link;
    std::shared_ptr<EventLoopGroup> group = EventLoopGroup::create();
    std::unique_ptr<LockdownClient> lockdown;
    std::shared_ptr<PlistChannel> channel;

    // Starts a lockdown session first, then asks lockdown for the SpringBoard service and connects
    // to it with the same pair record; tls sets the scenario's serviceTLS.
    explicit ServiceChannel(bool tls) : link({scenario(tls)}) {
        const auto entry = DeviceConnection::listedDevice("A", TransportKind::usb, link.options);
        const PairRecord pairRecord = PairRecord::fromDict(USBMuxClient(link.options.socketPath).readPairRecord("A"));
        lockdown = std::make_unique<LockdownClient>(*entry, group, link.options.socketPath);
        lockdown->startSession(pairRecord);
        channel = lockdown->connect(lockdown->startService(SpringBoardClient::serviceName), pairRecord);
    }
    // Closes the service channel, then lockdown, then stops the group.
    ~ServiceChannel() {
        channel->close();
        lockdown->close();
        group->shutdown();
    }
    static DeviceScenario scenario(bool tls) {
        DeviceScenario d = phone("A");
        d.serviceTLS = tls;
        // The orientation that getInterfaceOrientation returns and the orientation constant
        // expects.
        d.orientation = 4;
        return d;
    }
};

const PlistValue orientation = PlistValue::dict({{"interfaceOrientation", PlistValue::integer(4)}});

} // namespace

class ServiceChannelFaults : public ::testing::TestWithParam<bool> {};

TEST_P(ServiceChannelFaults, SplitReplyArrivesWhole) {
    ServiceChannel s(GetParam());
    s.link.sim->addFault(fault(Channel::springboard, "getIconState", Fault::Action::splitReply));
    EXPECT_EQ(SpringBoardClient(s.channel, TransportKind::usb).getIconState(), homeScreen());
}

TEST_P(ServiceChannelFaults, CoalescedRepliesGoInOrder) {
    ServiceChannel s(GetParam());
    s.link.sim->addFault(fault(Channel::springboard, "getInterfaceOrientation", Fault::Action::coalesceReply));
    // Two sends before any receive; with coalesceReply on the first command the replies still come
    // back in order.
    s.channel->send(command("getInterfaceOrientation"), PlistFormat::binary);
    s.channel->send(command("getIconState"), PlistFormat::binary);
    EXPECT_EQ(s.channel->receive(), orientation);
    EXPECT_EQ(s.channel->receive(), homeScreen());
}

TEST_P(ServiceChannelFaults, PeerClosingMidReplyFailsTheRequest) {
    // Each way of hanging up gives the same error and a closed channel.
    for (const auto action :
         {Fault::Action::closeMidFrame, Fault::Action::closeMidHeader, Fault::Action::closeBeforeReply}) {
        ServiceChannel s(GetParam());
        s.link.sim->addFault(fault(Channel::springboard, "getIconState", action));
        EXPECT_EQ(errorText([&] { SpringBoardClient(s.channel, TransportKind::usb).getIconState(); }),
                  "connection closed by peer");
        EXPECT_FALSE(s.channel->isOpen());
    }
}

TEST_P(ServiceChannelFaults, LateReplyAfterTimeOutIsDropped) {
    ServiceChannel s(GetParam());
    Fault delayed = fault(Channel::springboard, "getIconPNGData", Fault::Action::delayReply);
    // A one-second delay against the 0.05 s limit below.
    delayed.delay = std::chrono::milliseconds(1000);
    s.link.sim->addFault(delayed);
    SpringBoardClient client(s.channel, TransportKind::usb);
    EXPECT_EQ(errorText([&] { client.getIconPNGData("com.apple.mobilenotes", 0.05); }),
              "getIconPNGData: no reply within 0 s");
    // The late getIconPNGData reply is dropped, not taken as the orientation answer.
    EXPECT_EQ(client.getInterfaceOrientation(), 4);
    EXPECT_EQ(s.channel->droppedFrames(), 1u);
}

TEST_P(ServiceChannelFaults, WrongReplies) {
    ServiceChannel s(GetParam());
    s.link.sim->addFault(replacing(Channel::springboard, "getIconState", PlistValue::dict()));
    s.link.sim->addFault(replacing(Channel::springboard, "getInterfaceOrientation",
                                   PlistValue::dict({{"interfaceOrientation", PlistValue::real(1)}})));
    SpringBoardClient client(s.channel, TransportKind::usb);
    EXPECT_EQ(errorText([&] { client.getIconState(); }),
              "protocol error: getIconState: expected array of icon lists, got dict");
    EXPECT_EQ(errorText([&] { client.getInterfaceOrientation(); }),
              "protocol error: getInterfaceOrientation: no interfaceOrientation in reply");
    // A malformed reply body is rejected by SpringBoardClient but leaves the framing intact, so
    // the channel answers the next request.
    EXPECT_EQ(client.getInterfaceOrientation(), 4); // the channel carries on
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ServiceChannelFaults, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

TEST(ServiceChannel, FailedServiceHandshake) {
    SimLink link({ServiceChannel::scenario(true)});
    // A fault with an empty command that fails the SpringBoard service's TLS handshake; connecting
    // and the first call must throw.
    link.sim->addFault(fault(Channel::springboard, "", Fault::Action::failTLSHandshake));
    EXPECT_THROW(DeviceConnection::connect("A", false, 1, 0, link.options)->session()->getIconState(), std::exception);
}
