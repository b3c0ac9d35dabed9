/*
 * Drives LockdownClient against the simulated device reached through SimLink: plain queries, reply
 * checks, sessions with and without TLS, time-outs, closing and tunnel failures. Each test builds
 * a fresh Lockdown fixture, often plants a Fault for one channel and command in the simulator,
 * then compares the client's result or its errorText with an exact message. The simulator records
 * every lockdown request, so tests can also check what the client sent and whether it went over
 * TLS. In the fixture, faults are added only after construction, so the fixture's own setup never
 * meets them.
 */
#include "transport/sim_support.h"

#include <future>
#include <thread>

using namespace tessellon;
using namespace sim_test;
using namespace transport_test;

namespace {

// A lockdown client on the simulated device, with its own event-loop group.
struct Lockdown {
    // Declared first, so the simulator is running before the client connects and is destroyed
    // after the client and the group.
    SimLink link;
    std::shared_ptr<EventLoopGroup> group = EventLoopGroup::create();
    // Held by pointer so it can be built in the constructor body, once the device entry has been
    // looked up.
    std::unique_ptr<LockdownClient> client;
    PairRecord pairRecord;

    // The device entry comes from the simulator's USB listing; the pair record is read separately
    // through usbmuxd so tests can start sessions with it.
    explicit Lockdown(DeviceScenario device) : link({device}) {
        const auto entry = DeviceConnection::listedDevice(device.udid, TransportKind::usb, link.options);
        client = std::make_unique<LockdownClient>(*entry, group, link.options.socketPath);
        pairRecord = PairRecord::fromDict(USBMuxClient(link.options.socketPath).readPairRecord(device.udid));
    }
    // Closes the client while its event-loop group still runs, then stops the group.
    ~Lockdown() {
        client->close();
        group->shutdown();
    }
};


} // namespace

TEST(LockdownClient, QueriesWithoutASession) {
    Lockdown lockdown(phone("A"));
    EXPECT_TRUE(lockdown.client->isOpen());
    // QueryType needs no session; the fixture never calls startSession.
    EXPECT_EQ(lockdown.client->queryType(), "com.apple.mobile.lockdown");
    const PlistValue values = lockdown.client->getValue();
    // With neither domain nor key, GetValue answers with the whole dictionary of values.
    EXPECT_EQ(*values.find("DeviceName"), str("Phone A"));
    EXPECT_EQ(lockdown.client->getValue(std::nullopt, std::string("ProductVersion")), str("17.4"));
    const auto requests = lockdown.link.sim->recordedRequests(Channel::lockdown);
    // Three recorded requests, one for each call above and in that order, so constructing the
    // client and asking isOpen send nothing on the lockdown channel.
    ASSERT_EQ(requests.size(), 3u);
    // The bare getValue leaves Key and Domain out rather than sending empty ones.
    EXPECT_EQ(requests[1].body.find("Key"), nullptr);
    EXPECT_EQ(requests[1].body.find("Domain"), nullptr);
    EXPECT_EQ(*requests[2].body.find("Key"), str("ProductVersion"));
    // The QueryType request carries the client's Label too.
    EXPECT_EQ(*requests[0].body.find("Label"), str("Quorvane"));
}

TEST(LockdownClient, ReplyErrors) {
    // One fault, the call it targets and the exact error text; name labels a failing case in the
    // output.
    struct Case {
        const char* name;
        Fault fault;
        std::function<void(LockdownClient&)> call;
        std::string error;
    };
    const std::string service = "com.apple.springboardservices";
    // Captures the service name by value so every startService case asks for the same service its
    // expected message names.
    auto startService = [service](LockdownClient& c) { c.startService(service); };
    auto portReply = [](PlistValue port) { return dict({{"Port", std::move(port)}}); };
    // The texts set the rules: GetValue and QueryType need their key in the reply; StartService
    // needs an integer Port of at least 1 and below 65536, so 0, 65536, -5 and text all read as
    // "no Port"; a text Error becomes "lockdown <command> failed"; a non-dict reply is a protocol
    // error naming its type; and a cut mid-frame reads as a peer close. GetValue's message shows
    // domain and key, with "-" for each one left out.
    const std::vector<Case> cases = {
        {"no Value, neither domain nor key", replacing(Channel::lockdown, "GetValue", dict({})),
         [](LockdownClient& c) { c.getValue(); }, "protocol error: GetValue(-/-): no Value in reply"},
        {"no Value for domain and key", replacing(Channel::lockdown, "GetValue", dict({})),
         [](LockdownClient& c) { c.getValue(std::string("com.apple.x"), std::string("K")); },
         "protocol error: GetValue(com.apple.x/K): no Value in reply"},
        {"refused", fault(Channel::lockdown, "StartService", Fault::Action::errorReply), startService,
         "lockdown StartService failed: InvalidService"},
        {"port 0", replacing(Channel::lockdown, "StartService", portReply(PlistValue::integer(0))), startService,
         "protocol error: StartService(" + service + "): no Port in reply"},
        {"port 65536", replacing(Channel::lockdown, "StartService", portReply(PlistValue::integer(65536))), startService,
         "protocol error: StartService(" + service + "): no Port in reply"},
        {"negative port", replacing(Channel::lockdown, "StartService", portReply(PlistValue::integer(-5))), startService,
         "protocol error: StartService(" + service + "): no Port in reply"},
        {"port as text", replacing(Channel::lockdown, "StartService", portReply(str("49200"))), startService,
         "protocol error: StartService(" + service + "): no Port in reply"},
        {"no Type", replacing(Channel::lockdown, "QueryType", dict({})), [](LockdownClient& c) { c.queryType(); },
         "protocol error: QueryType: no Type in reply"},
        {"not a dict", replacing(Channel::lockdown, "QueryType", PlistValue::array()),
         [](LockdownClient& c) { c.queryType(); }, "protocol error: lockdown: non-dict reply array"},
        {"closed mid-frame", fault(Channel::lockdown, "QueryType", Fault::Action::closeMidFrame),
         [](LockdownClient& c) { c.queryType(); }, "connection closed by peer"},
    };
    // A fresh fixture per case, so one case's fault or closed connection cannot carry over into
    // the next.
    for (const Case& c : cases) {
        Lockdown lockdown(phone("A"));
        lockdown.link.sim->addFault(c.fault);
        EXPECT_EQ(errorText([&] { c.call(*lockdown.client); }), c.error) << c.name;
    }
}

TEST(LockdownClient, NonTextErrorIsAnOrdinaryReply) {
    Lockdown lockdown(phone("A"));
    // An Error that is not text does not count as a failure: the reply is read as usual and its
    // Type returned.
    lockdown.link.sim->addFault(replacing(Channel::lockdown, "QueryType", dict({{"Error", PlistValue::integer(5)}, {"Type", str("t")}})));
    EXPECT_EQ(lockdown.client->queryType(), "t");
}

TEST(LockdownClient, ServiceDescriptor) {
    Lockdown lockdown(phone("A"));
    // Without EnableServiceSSL the descriptor's third member is false; the port is taken as given.
    lockdown.link.sim->addFault(replacing(Channel::lockdown, "StartService", dict({{"Port", PlistValue::integer(49999)}})));
    EXPECT_EQ(lockdown.client->startService("x"), (LockdownClient::ServiceDescriptor{"x", 49999, false}));
    // This second fault is the one that answers the next StartService, as the "y" descriptor
    // shows.
    lockdown.link.sim->addFault(replacing(
        Channel::lockdown, "StartService", dict({{"Port", PlistValue::integer(1)}, {"EnableServiceSSL", PlistValue::boolean(true)}})));
    EXPECT_EQ(lockdown.client->startService("y"), (LockdownClient::ServiceDescriptor{"y", 1, true}));
}

TEST(LockdownClient, SessionWithoutTlsStaysPlain) {
    DeviceScenario d = phone("A");
    // The simulated device then answers StartSession without asking for TLS.
    d.sessionTLS = false;
    Lockdown lockdown(d);
    // startSession returns whether it switched to TLS; false here, yet the session ID is kept and
    // the plain connection still works.
    EXPECT_FALSE(lockdown.client->startSession(lockdown.pairRecord));
    EXPECT_TRUE(lockdown.client->sessionID().has_value());
    EXPECT_TRUE(lockdown.client->isOpen());
    EXPECT_EQ(lockdown.client->queryType(), "com.apple.mobile.lockdown");
    // The last recorded request is the QueryType just above, and it went in plaintext.
    EXPECT_FALSE(lockdown.link.sim->recordedRequests(Channel::lockdown).back().overTLS);
}

TEST(LockdownClient, SessionReplyWithoutABooleanTlsFlagStaysPlain) {
    // Absent, or not a Boolean: the session stays unencrypted and its identifier is kept.
    for (const std::optional<PlistValue>& flag : {std::optional<PlistValue>(), std::optional<PlistValue>(str("true"))}) {
        Lockdown lockdown(phone("A"));
        // The reply carries a session ID; the TLS flag is left out on the first pass and set to
        // the text "true" on the second.
        PlistDict reply{{"SessionID", str("S-1")}};
        if (flag) reply["EnableSessionSSL"] = *flag;
        lockdown.link.sim->addFault(replacing(Channel::lockdown, "StartSession", dict(reply)));
        EXPECT_FALSE(lockdown.client->startSession(lockdown.pairRecord));
        EXPECT_EQ(lockdown.client->sessionID(), std::optional<std::string>("S-1"));
        EXPECT_TRUE(lockdown.client->isOpen());
        EXPECT_EQ(lockdown.client->queryType(), "com.apple.mobile.lockdown");
        EXPECT_FALSE(lockdown.link.sim->recordedRequests(Channel::lockdown).back().overTLS);
    }
}

TEST(LockdownClient, TlsSessionAndASecondSwitchRequest) {
    Lockdown lockdown(phone("A"));
    // The default scenario asks for TLS, so startSession returns true and later requests go
    // encrypted.
    EXPECT_TRUE(lockdown.client->startSession(lockdown.pairRecord));
    EXPECT_EQ(lockdown.client->queryType(), "com.apple.mobile.lockdown");
    EXPECT_TRUE(lockdown.link.sim->recordedRequests(Channel::lockdown).back().overTLS);
    // A second session whose reply asks for TLS again: no plaintext socket is left.
    EXPECT_EQ(errorText([&] { lockdown.client->startSession(lockdown.pairRecord); }), "connection closed by peer");
}

TEST(LockdownClient, RequestsBeforeTheHandshakeEndsAreQueued) {
    // Straight after the switch, several requests go out while the handshake still runs.
    Lockdown lockdown(phone("A"));
    // startService and queryType follow straight after the switch; both must succeed, so requests
    // made during the handshake wait for it rather than fail.
    ASSERT_TRUE(lockdown.client->startSession(lockdown.pairRecord));
    const auto service = lockdown.client->startService("com.apple.springboardservices");
    EXPECT_GT(service.port, 0);
    EXPECT_EQ(lockdown.client->queryType(), "com.apple.mobile.lockdown");
}

TEST(LockdownClient, FailedHandshakeFailsTheNextRequest) {
    Lockdown lockdown(phone("A"));
    lockdown.link.sim->addFault(fault(Channel::lockdown, "StartSession", Fault::Action::failTLSHandshake));
    // The switch itself is accepted, so startSession still reports TLS; the handshake failure
    // shows on the next request, which throws and leaves the client closed.
    EXPECT_TRUE(lockdown.client->startSession(lockdown.pairRecord));
    EXPECT_THROW(lockdown.client->queryType(), std::exception);
    EXPECT_FALSE(lockdown.client->isOpen());
}

TEST(LockdownClient, TimeOutOnBothPaths) {
    // Both session kinds, chosen through the scenario's sessionTLS.
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "TLS" : "plaintext");
        DeviceScenario d = phone("A");
        d.sessionTLS = tls;
        Lockdown lockdown(d);
        // The return value is ignored, since the loop covers both outcomes.
        lockdown.client->startSession(lockdown.pairRecord);
        lockdown.link.sim->addFault(fault(Channel::lockdown, "QueryType", Fault::Action::withholdReply));
        // The 0.05 s limit is printed in whole seconds, hence "0 s".
        EXPECT_EQ(errorText([&] { lockdown.client->queryType(0.05); }), "QueryType: no reply within 0 s");
        // TLS keeps the channel (its late reply is dropped); a plaintext session cannot
        // tell a late reply from the next one and is closed.
        EXPECT_EQ(lockdown.client->isOpen(), tls);
    }
}

TEST(LockdownClient, PlaintextTimeOutRunsOnTheInjectedClock) {
    DeviceScenario d = phone("A");
    d.sessionTLS = false;
    SimLink link({d});
    auto group = EventLoopGroup::create();
    // Stands still until told to step; then every reading moves it on by the step.
    struct Hand {
        // Starts at a real clock reading; afterwards only the step moves it.
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        std::chrono::minutes step{0};
        int readings = 0;
    };
    auto hand = std::make_shared<Hand>();
    // The clock copies the shared pointer, so the client's copy keeps Hand alive and the test
    // still reads its counters.
    const MonotonicClock clock = [hand] {
        ++hand->readings;
        return hand->now += hand->step;
    };
    const auto entry = DeviceConnection::listedDevice("A", TransportKind::usb, link.options);
    // Built directly, not through the fixture, so the clock can be passed in; no session is
    // started, so this runs on the plain path.
    LockdownClient client(*entry, group, link.options.socketPath, clock);
    // With a zero step time stands still and the real reply arrives; at least two readings show
    // the injected clock is consulted even on success.
    EXPECT_EQ(client.queryType(600), "com.apple.mobile.lockdown");
    EXPECT_GE(hand->readings, 2);

    // Ten minutes at every reading: the ten-minute time-out ends at once, not in real time.
    link.sim->addFault(fault(Channel::lockdown, "QueryType", Fault::Action::withholdReply));
    // Trace: the first reading gives t0+10 min and a deadline of t0+20 min; the second gives t0+20
    // min, already at the deadline, so the call fails after two readings with no real wait.
    hand->step = std::chrono::minutes(10);
    hand->readings = 0;
    EXPECT_EQ(errorText([&] { client.queryType(600); }), "QueryType: no reply within 600 s");
    EXPECT_EQ(hand->readings, 2);  // the deadline, then one look that finds it passed
    // A plaintext time-out closes the connection, as in TimeOutOnBothPaths.
    EXPECT_FALSE(client.isOpen());
    // The client is never closed here; it goes out of scope after the group has stopped.
    group->shutdown();
}

TEST(LockdownClient, CloseTwiceThenEveryRequestFails) {
    Lockdown lockdown(phone("A"));
    lockdown.client->startSession(lockdown.pairRecord);
    // The second close must do nothing.
    lockdown.client->close();
    lockdown.client->close();
    EXPECT_FALSE(lockdown.client->isOpen());
    // After close, requests fail with the same error as a peer hang-up.
    EXPECT_EQ(errorText([&] { lockdown.client->queryType(); }), "connection closed by peer");
}

// Closes from two other threads while a request waits on the TLS session: the request ends as
// closed, and neither close trips over the other (each takes the tunnel it closes).
TEST(LockdownClient, ClosesFromOtherThreadsWhileARequestWaits) {
    // Twenty rounds give the two closes repeated chances to race.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Lockdown lockdown(phone("A"));
        ASSERT_TRUE(lockdown.client->startSession(lockdown.pairRecord));
        // The withheld reply keeps the query waiting until a close ends it.
        lockdown.link.sim->addFault(fault(Channel::lockdown, "QueryType", Fault::Action::withholdReply));
        auto pending = std::async(std::launch::async, [&] { return errorText([&] { lockdown.client->queryType(); }); });
        // Closes only after the simulator has seen the QueryType, so the request is already
        // waiting for its reply.
        ASSERT_TRUE(waitFor([&] { return lockdown.link.count(Channel::lockdown, "QueryType") > 0; }));
        std::thread first([&] { lockdown.client->close(); });
        std::thread second([&] { lockdown.client->close(); });
        first.join();
        second.join();
        // A bounded wait, so a request stuck after the closes fails the round instead of hanging
        // the test.
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(pending.get(), "connection closed by peer");
        EXPECT_FALSE(lockdown.client->isOpen());
    }
}

TEST(LockdownClient, ConnectFailuresOfTheTunnel) {
    SimLink link({phone("A")});
    auto group = EventLoopGroup::create();
    // The refusal carries a result code that the client reports by name in its message.
    Fault refuse = fault(Channel::usbmux, "Connect", Fault::Action::refuse);
    refuse.resultCode = 3;
    link.sim->addFault(refuse);
    const auto entry = DeviceConnection::listedDevice("A", TransportKind::usb, link.options);
    // The failure comes from the constructor, which opens the tunnel itself.
    EXPECT_EQ(errorText([&] { LockdownClient(*entry, group, link.options.socketPath); }),
              "usbmuxd Connect(port 62078) failed: ConnectionRefused");
    group->shutdown();
}

TEST(LockdownClient, OversizedPlaintextReplyIsRefused) {
    // A daemon that connects the tunnel and then announces a 256 MiB lockdown reply.
    ScriptedServer server([](int fd, int) {
        if (!readMuxMessage(fd)) return;
        writeBytes(fd, muxReply(PlistValue::dict({{"Number", PlistValue::integer(0)}})));
        // Gives up if the client closes before sending a whole length prefix.
        if (readBytes(fd, 4).size() < 4) return;
        writeBytes(fd, Bytes{0x10, 0x00, 0x00, 0x00});
        readBytes(fd, 1);
    });
    auto group = EventLoopGroup::create();
    // A device entry built by hand, pointing at the scripted server's socket instead of a SimLink.
    LockdownClient client(USBMuxDevice{1, "A", "USB"}, group, server.path());
    // 268435456 bytes is 256 MiB, refused from the prefix alone against the 67108864-byte cap, and
    // the client is left closed.
    EXPECT_EQ(errorText([&] { client.queryType(); }),
              "protocol error: lockdown: reply length 268435456 exceeds the limit of 67108864 bytes");
    EXPECT_FALSE(client.isOpen());
    group->shutdown();
}
