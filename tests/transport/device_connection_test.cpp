#include "tessellon/codec/layout_codec.h"

#include "transport/sim_support.h"

#include <thread>

using namespace tessellon;
using namespace sim_test;

namespace {

struct Selection {
    const char* name;
    std::vector<DeviceScenario> devices;
    std::optional<std::string> udid;
    bool preferNetwork;
    std::string expectedUdid; // empty: an error
    TransportKind expectedKind;
    std::string error;
};

PlistValue pairRecordData(const simdevice::PairRecordMaterial& material) {
    return PlistValue::dict({{"PairRecordData", PlistValue::data(material.asPlist().plistData(PlistFormat::xml))}});
}

} // namespace

TEST(DeviceConnection, SelectsTheEntry) {
    // clang-format off
    const std::vector<Selection> cases = {
        {"Wi-Fi listed first, USB second: USB", {phone("X", {Link::network, Link::usb})}, std::nullopt, false, "X",
         TransportKind::usb, ""},
        {"first USB device wins over an earlier Wi-Fi-only one",
         {phone("A", {Link::network}), phone("B", {Link::usb})}, std::nullopt, false, "B", TransportKind::usb, ""},
        {"only Wi-Fi: the first entry's device", {phone("A", {Link::network}), phone("B", {Link::network})}, std::nullopt,
         false, "A", TransportKind::network, ""},
        {"udid given, Wi-Fi preferred", {phone("A"), phone("B", {Link::usb, Link::network})}, "B", true, "B",
         TransportKind::network, ""},
        {"udid given, Wi-Fi listed first: USB", {phone("B", {Link::network, Link::usb})}, "B", false, "B", TransportKind::usb, ""},
        {"Wi-Fi preferred for a USB-only device", {phone("U")}, "U", true, "", TransportKind::unknown,
         "no Network entry for U. Is Wi-Fi visibility up? (a locked phone's entry flaps, and post-reboot it can need a USB "
         "attach cycle)"},
        {"udid not listed", {phone("A")}, "Z", false, "", TransportKind::unknown, "no device with UDID Z visible to usbmuxd"},
        {"nothing listed", {}, std::nullopt, false, "", TransportKind::unknown,
         "no devices visible to usbmuxd. Is the device attached by USB? (usbmuxd on Linux lists no Wi-Fi devices)"},
    };
    // clang-format on
    for (const Selection& c : cases) {
        SCOPED_TRACE(c.name);
        SimLink link(c.devices);
        if (c.expectedUdid.empty()) {
            EXPECT_EQ(errorText([&] { DeviceConnection::connect(c.udid, c.preferNetwork, 1, 0, link.options); }),
                      c.error);
            continue;
        }
        const auto connection = DeviceConnection::connect(c.udid, c.preferNetwork, 1, 0, link.options);
        EXPECT_EQ(connection->udid(), c.expectedUdid);
        EXPECT_EQ(connection->kind(), c.expectedKind);
        EXPECT_EQ(connection->session()->transport(), c.expectedKind);
        EXPECT_TRUE(connection->isAlive());
        connection->close();
    }
}

TEST(DeviceConnection, RetriesWithTheInjectedSleeper) {
    SimLink link({phone("A")});
    link.sim->setListNothing(true);
    const std::string noDevices = DeviceConnectionError::noDevices().description();

    EXPECT_EQ(errorText([&] { DeviceConnection::connect(std::nullopt, false, 0, 0.25, link.options); }), noDevices);
    EXPECT_TRUE(link.sleeps->empty());
    EXPECT_EQ(link.count(Channel::usbmux, "ListDevices"), 1u);

    link.sim->clearRecordedRequests();
    EXPECT_EQ(errorText([&] { DeviceConnection::connect(std::nullopt, false, 3, 0.25, link.options); }), noDevices);
    EXPECT_EQ(*link.sleeps, (std::vector<double>{0.25, 0.25}));
    EXPECT_EQ(link.count(Channel::usbmux, "ListDevices"), 3u);

    // Two refused pair-record reads, then success on the third try; the last error wins otherwise.
    link.sim->setListNothing(false);
    link.sleeps->clear();
    Fault refuse = fault(Channel::usbmux, "ReadPairRecord", Fault::Action::refuse, 2);
    refuse.resultCode = 2;
    link.sim->addFault(refuse);
    const auto connection = DeviceConnection::connect("A", false, 3, 1.0, link.options);
    EXPECT_EQ(*link.sleeps, (std::vector<double>{1.0, 1.0}));
    EXPECT_TRUE(connection->isAlive());

    // Every try fails, each in its own way: the last try's error is the one thrown.
    link.sim->addFault(refuse);
    Fault refusedLast = fault(Channel::usbmux, "ReadPairRecord", Fault::Action::refuse, 1);
    refusedLast.resultCode = 3;
    link.sim->addFault(refusedLast);
    EXPECT_EQ(errorText([&] { DeviceConnection::connect("A", false, 3, 0, link.options); }),
              "usbmuxd ReadPairRecord failed: ConnectionRefused");
}

// Each try is announced before it is made; a "no" after a failed try stops there with its
// error, so a person can cancel a wait for trust.
TEST(DeviceConnection, EachTryIsAnnouncedAndCanBeStopped) {
    SimLink link({phone("A")});
    link.sim->setListNothing(true);
    std::vector<int> heard;
    EXPECT_EQ(errorText([&] {
                  DeviceConnection::connect("A", false, 30, 0.5, link.options, [&](int attempt) {
                      heard.push_back(attempt);
                      return attempt < 3;
                  });
              }),
              DeviceConnectionError::noDevices().description());
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(*link.sleeps, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(link.count(Channel::usbmux, "ListDevices"), 2u);

    // A "no" before the first try still makes it: there is no error to stop with.
    link.sim->setListNothing(false);
    heard.clear();
    const auto connection = DeviceConnection::connect("A", false, 30, 0.5, link.options, [&](int attempt) {
        heard.push_back(attempt);
        return false;
    });
    EXPECT_TRUE(connection->isAlive());
    EXPECT_EQ(heard, std::vector<int>{1});
    connection->close();
}

// A device that refused this computer says so on the first try; a session refused for any
// other reason may be granted a second later and is tried again.
TEST(DeviceConnection, ARefusedTrustEndsTheTriesAtOnce) {
    struct Case {
        const char* errorText;
        std::size_t sessions;
        std::size_t sleeps;
    };
    for (const Case& c : {Case{"InvalidHostID", 1, 0}, Case{"InvalidService", 3, 2}}) {
        SCOPED_TRACE(c.errorText);
        SimLink link({phone("A")});
        Fault refusal = fault(Channel::lockdown, "StartSession", Fault::Action::errorReply, -1);
        refusal.errorText = c.errorText;
        link.sim->addFault(refusal);
        std::vector<int> heard;
        EXPECT_EQ(errorText([&] {
                      DeviceConnection::connect("A", false, 3, 1.0, link.options, [&](int attempt) {
                          heard.push_back(attempt);
                          return true;
                      });
                  }),
                  std::string("lockdown StartSession failed: ") + c.errorText);
        EXPECT_EQ(link.count(Channel::lockdown, "StartSession"), c.sessions);
        EXPECT_EQ(link.sleeps->size(), c.sleeps);
        EXPECT_EQ(heard.size(), c.sessions);
    }
}

TEST(DeviceConnection, SessionTurnsToTlsAndServicesFollowTheirFlag) {
    for (const bool serviceTLS : {false, true}) {
        SCOPED_TRACE(serviceTLS ? "service TLS" : "plain services");
        DeviceScenario d = phone("A");
        d.serviceTLS = serviceTLS;
        SimLink link({d});
        const auto connection = DeviceConnection::connect(std::nullopt, false, 1, 0, link.options);
        const auto lockdown = link.sim->recordedRequests(Channel::lockdown);
        ASSERT_GE(lockdown.size(), 3u);
        EXPECT_EQ(lockdown[0].name, "StartSession");
        EXPECT_FALSE(lockdown[0].overTLS);
        EXPECT_EQ(*lockdown[0].body.find("Label"), str("Quorvane"));
        EXPECT_EQ(*lockdown[0].body.find("ProtocolVersion"), str("2"));
        EXPECT_EQ(*lockdown[0].body.find("HostID"), str(link.sim->pairRecordFor("A").hostID));
        EXPECT_EQ(*lockdown[0].body.find("SystemBUID"), str(link.sim->pairRecordFor("A").systemBUID));
        for (std::size_t i = 1; i < lockdown.size(); ++i) {
            EXPECT_TRUE(lockdown[i].overTLS) << lockdown[i].name;
            EXPECT_EQ(lockdown[i].format, PlistFormat::xml);
        }
        EXPECT_EQ(connection->session()->getInterfaceOrientation(), 1);
        const auto springboard = link.sim->recordedRequests(Channel::springboard);
        ASSERT_EQ(springboard.size(), 1u);
        EXPECT_EQ(springboard[0].overTLS, serviceTLS);
        EXPECT_EQ(springboard[0].format, PlistFormat::binary);
        const auto proxy = link.sim->recordedRequests(Channel::installationProxy);
        ASSERT_EQ(proxy.size(), 1u);
        EXPECT_EQ(proxy[0].overTLS, serviceTLS);
    }
}

TEST(DeviceConnection, LegacySha1PairingCertificatesAreAccepted) {
    DeviceScenario d = phone("A");
    d.sha1Certificates = true;
    d.serviceTLS = true;
    SimLink link({d});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    EXPECT_TRUE(connection->session()->getIconState().isArray());
}

TEST(DeviceConnection, TheDeviceRefusesAForeignClientCertificate) {
    SimLink link({phone("A")});
    simdevice::PairRecordMaterial material = link.sim->pairRecordFor("A");
    const simdevice::PairRecordMaterial foreign = simdevice::foreignIdentity();
    material.hostCertificate = foreign.hostCertificate;
    material.hostPrivateKey = foreign.hostPrivateKey;
    link.sim->addFault(replacing(Channel::usbmux, "ReadPairRecord", pairRecordData(material)));
    std::string error;
    try {
        DeviceConnection::connect("A", false, 1, 0, link.options);
    } catch (const TlsError& e) {
        error = e.what();
    } catch (const TransportError& e) {
        error = e.what(); // the device may hang up before its alert is read, or before our next write
    }
    EXPECT_TRUE(error.find("certificate") != std::string::npos || error == "connection closed by peer" ||
                error.rfind("write failed: ", 0) == 0)
        << error;
    EXPECT_EQ(link.count(Channel::lockdown, "StartSession"), 1u);
    EXPECT_EQ(link.count(Channel::lockdown, "StartService"), 0u); // nothing got through the refused handshake
}

TEST(DeviceConnection, OpeningFailuresPassThrough) {
    struct Case {
        const char* name;
        Fault fault;
        std::string error;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"pair record lacks keys", replacing(Channel::usbmux, "ReadPairRecord",
                                             PlistValue::dict({{"PairRecordData", PlistValue::data(PlistValue::dict(
                                                 {{"HostID", str("h")}, {"SystemBUID", str("s")}}).plistData(PlistFormat::xml))}})),
         "protocol error: pair record missing required keys; has [\"HostID\", \"SystemBUID\"]"},
        {"lockdown refuses the session", fault(Channel::lockdown, "StartSession", Fault::Action::errorReply),
         "lockdown StartSession failed: InvalidService"},
        {"SpringBoard service refused", fault(Channel::lockdown, "StartService", Fault::Action::errorReply),
         "lockdown StartService failed: InvalidService"},
        {"installation proxy answers nonsense", replacing(Channel::installationProxy, "Lookup", PlistValue::dict()),
         "protocol error: installation_proxy Lookup: no LookupResult in reply"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SimLink link({phone("A")});
        link.sim->addFault(c.fault);
        EXPECT_EQ(errorText([&] { DeviceConnection::connect("A", false, 1, 0, link.options); }), c.error) << c.name;
    }
}

TEST(DeviceConnection, ReadsTheDevice) {
    DeviceScenario d = phone("A");
    d.iconPNGs["com.apple.mobilenotes"] = simdevice::makePNG(2, 2, 0xFF0000FF);
    d.wallpaperPNG = simdevice::makePNG(4, 8, 0x00FF00FF);
    d.orientation = 3;
    d.installedApps = {
        {"com.b", "Bee", std::nullopt}, {"com.a", std::nullopt, "Ay"}, {"com.c", std::nullopt, std::nullopt}};
    SimLink link({d});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);

    const std::vector<InstalledApp> apps = {{"com.a", "Ay"}, {"com.b", "Bee"}, {"com.c", std::nullopt}};
    EXPECT_EQ(connection->installedApps(), apps);
    EXPECT_EQ(connection->installedIdentifiers(), (std::set<std::string>{"com.a", "com.b", "com.c"}));

    const DeviceContext context = connection->deviceContext();
    EXPECT_EQ(context.installedApps, apps);
    EXPECT_EQ(context.baselineWire, homeScreen());
    EXPECT_EQ(LayoutCodec::encode(context.baseline), homeScreen());
    EXPECT_EQ(context.metrics, DeviceMetrics::fromWire(PlistValue::dict(simdevice::defaultMetrics())));

    const auto session = connection->session();
    EXPECT_EQ(session->getIconPNGData("com.apple.mobilenotes"), d.iconPNGs["com.apple.mobilenotes"]);
    EXPECT_EQ(session->getIconPNGData("com.apple.mobilenotes", 20.0), d.iconPNGs["com.apple.mobilenotes"]);
    EXPECT_EQ(errorText([&] { session->getIconPNGData("com.none"); }),
              "getIconPNGData(com.none): reply has no `pngData`; reply was an empty dict");
    EXPECT_EQ(session->getHomeScreenWallpaperPNGData(15.0), d.wallpaperPNG);
    EXPECT_EQ(session->getInterfaceOrientation(), 3);
    EXPECT_TRUE(session->getHomeScreenIconMetrics().isDict());

    const auto requests = link.sim->recordedRequests(Channel::springboard);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(*requests[0].body.find("formatVersion"), str("2"));
}

// Without the wire the layout is read straight from the reply: the same context but for the
// wire, and the same failure for an icon state either reading refuses.
TEST(DeviceConnection, AContextWithoutTheWireHoldsTheSameLayout) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    const DeviceContext kept = connection->deviceContext();
    const DeviceContext lean = connection->deviceContext(DeviceConnection::ContextWire::omitted);
    EXPECT_EQ(lean.baseline, kept.baseline);
    EXPECT_EQ(lean.metrics, kept.metrics);
    EXPECT_EQ(lean.installedApps, kept.installedApps);
    EXPECT_FALSE(lean.baselineWire);
    EXPECT_FALSE(lean.baselineWireData);

    const PlistValue folderWithoutLists = PlistValue::array(
        {PlistValue::array(),
         PlistValue::array({PlistValue::dict({{"listType", str("folder")}, {"displayName", str("F")}})})});
    for (const PlistValue& reply : {PlistValue::dict(), PlistValue::string("x"), folderWithoutLists}) {
        SCOPED_TRACE(reply.typeName());
        link.sim->addFault(replacing(Channel::springboard, "getIconState", reply));
        const std::string expected = errorText([&] { connection->deviceContext(); });
        EXPECT_NE(expected, "<no error>");
        for (auto wire : {DeviceConnection::ContextWire::omitted, DeviceConnection::ContextWire::replyOnly}) {
            link.sim->addFault(replacing(Channel::springboard, "getIconState", reply));
            EXPECT_EQ(errorText([&] { connection->deviceContext(wire); }), expected);
        }
    }
}

// Only the reply kept: the same layout and the reply's bytes, from which the same wire and
// fingerprint. A reply read the general way (XML) keeps the tree that reading made.
TEST(DeviceConnection, AContextKeepingOnlyTheReplyGivesTheSameWire) {
    for (const auto format : {simdevice::ReplyFormat::binary, simdevice::ReplyFormat::xml}) {
        SCOPED_TRACE(static_cast<int>(format));
        DeviceScenario device = phone("A");
        device.replyFormat = format;
        SimLink link({device});
        const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
        const DeviceContext kept = connection->deviceContext();
        const DeviceContext reply = connection->deviceContext(DeviceConnection::ContextWire::replyOnly);
        EXPECT_EQ(reply.baseline, kept.baseline);
        EXPECT_EQ(reply.metrics, kept.metrics);
        EXPECT_EQ(reply.installedApps, kept.installedApps);
        EXPECT_EQ(reply.baselineWire.has_value(), format == simdevice::ReplyFormat::xml);
        EXPECT_EQ(reply.baselineWireData, kept.baselineWireData);
        EXPECT_EQ(reply.wire(), *kept.baselineWire);
        EXPECT_EQ(reply.baselineFingerprint(), kept.baselineFingerprint());
    }
}

TEST(DeviceConnection, WritesTheIconState) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    PlistValue state = homeScreen();
    std::swap((*(*state.asArray())[1].asArray())[0], (*(*state.asArray())[1].asArray())[1]);
    connection->session()->setIconState(state);
    EXPECT_EQ(link.sim->iconStateWrites("A"), 1);
    EXPECT_EQ(connection->session()->getIconState(), state);
    EXPECT_EQ(link.sim->iconState("A"), state);
}

TEST(DeviceConnection, InstalledAppsRefreshAndFailureKeepsTheLastList) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    link.sim->setInstalledApps("A", {{"com.new", "New", std::nullopt}});
    EXPECT_EQ(connection->refreshInstalledApps(), (std::vector<InstalledApp>{{"com.new", "New"}}));
    EXPECT_EQ(connection->installedAppIdentifiers(), std::set<std::string>{"com.new"});

    link.sim->addFault(fault(Channel::lockdown, "StartService", Fault::Action::errorReply));
    EXPECT_EQ(errorText([&] { connection->refreshInstalledApps(); }), "lockdown StartService failed: InvalidService");
    EXPECT_EQ(connection->installedApps(), (std::vector<InstalledApp>{{"com.new", "New"}}));

    // deviceContext() reads the apps first: when that fails the icon state is not read at all.
    link.sim->clearRecordedRequests();
    link.sim->addFault(replacing(Channel::installationProxy, "Lookup", PlistValue::array()));
    EXPECT_EQ(errorText([&] { connection->deviceContext(); }),
              "protocol error: installation_proxy Lookup: no LookupResult in reply");
    EXPECT_EQ(link.count(Channel::springboard, "getIconState"), 0u);
}

TEST(DeviceConnection, TheFirstContextTakesTheListTheOpeningRead) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    const std::vector<InstalledApp> opening = connection->installedApps();
    link.sim->setInstalledApps("A", {{"com.new", "New", std::nullopt}});
    link.sim->clearRecordedRequests();

    EXPECT_EQ(connection->deviceContext().installedApps, opening);
    EXPECT_EQ(link.count(Channel::installationProxy, "Lookup"), 0u);
    EXPECT_EQ(connection->deviceContext().installedApps, (std::vector<InstalledApp>{{"com.new", "New"}}));
    EXPECT_EQ(link.count(Channel::installationProxy, "Lookup"), 1u);

    // After a rebuilt link the list is read again.
    const auto rebuilt = DeviceConnection::connect("A", false, 1, 0, link.options);
    link.sim->setInstalledApps("A", {{"com.newer", "Newer", std::nullopt}});
    rebuilt->reconnect(1, 0);
    EXPECT_EQ(rebuilt->deviceContext().installedApps, (std::vector<InstalledApp>{{"com.newer", "Newer"}}));
}

// A late reply arrives on a channel that is already gone: after the reconnect the next
// read gets its own answer, never the metrics reply that came too late.
TEST(DeviceConnection, AnUnansweredReadLosesTheLinkAndItsLateReplyIsNeverTaken) {
    SimLink link({phone("A")});
    link.options.requestTimeout = 0.2;
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    const int open = link.sim->openConnections();
    // Ten times the wait: a read that waited for the reply takes all of it, a read that gave up
    // in time takes a fraction, with room to spare for a busy machine's scheduling.
    Fault late = fault(Channel::springboard, "getHomeScreenIconMetrics", Fault::Action::delayReply);
    late.delay = std::chrono::milliseconds(2000);
    link.sim->addFault(late);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(errorText([&] { connection->session()->getHomeScreenIconMetrics(); }),
              "The device did not answer within 0 s");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_FALSE(connection->isAlive());
    EXPECT_EQ(errorText([&] { connection->session()->getIconState(); }), "connection closed by peer");

    // The simulator lets the SpringBoard channel go once it has sent the late reply there; the
    // lockdown link stays until the reconnect.
    ASSERT_TRUE(waitFor([&] { return link.sim->openConnections() == open - 1; })) << link.sim->openConnections();
    connection->reconnect(1, 0);
    EXPECT_EQ(connection->session()->getIconState(), homeScreen());

    // The installed-apps read of an editing session is bounded the same way.
    link.sim->addFault(fault(Channel::installationProxy, "Lookup", Fault::Action::withholdReply));
    EXPECT_EQ(errorText([&] { connection->deviceContext(); }), "The device did not answer within 0 s");
}

TEST(DeviceConnection, ReconnectFastPathKeepsTheLockdownSession) {
    for (const bool sessionTLS : {true, false}) {
        SCOPED_TRACE(sessionTLS ? "TLS session" : "plaintext session");
        DeviceScenario d = phone("A");
        d.sessionTLS = sessionTLS;
        SimLink link({d});
        const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
        const auto oldSession = connection->session();
        link.sim->addFault(fault(Channel::springboard, "getIconState", Fault::Action::closeBeforeReply));
        EXPECT_EQ(errorText([&] { connection->session()->getIconState(); }), "connection closed by peer");
        EXPECT_FALSE(connection->isAlive());

        std::vector<int> attempts;
        connection->reconnect(3, 0.5, [&](int n) { attempts.push_back(n); });
        EXPECT_EQ(attempts, std::vector<int>{1});
        EXPECT_TRUE(connection->isAlive());
        EXPECT_NE(connection->session(), oldSession);
        EXPECT_EQ(connection->session()->transport(), TransportKind(TransportKind::usb));
        EXPECT_EQ(link.count(Channel::lockdown, "StartSession"), 1u);
        EXPECT_EQ(link.count(Channel::lockdown, "QueryType"), 1u);
        EXPECT_TRUE(connection->session()->getIconState().isArray());
        EXPECT_TRUE(link.sleeps->empty());
    }
}

TEST(DeviceConnection, ReconnectFullPathRebuildsTheSession) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    // The probe's tunnel dies: the fast path gives up silently and the full path follows.
    link.sim->addFault(fault(Channel::lockdown, "QueryType", Fault::Action::closeBeforeReply));
    std::vector<int> attempts;
    connection->reconnect(2, 0, [&](int n) { attempts.push_back(n); });
    EXPECT_EQ(attempts, std::vector<int>{1});
    EXPECT_EQ(link.count(Channel::lockdown, "StartSession"), 2u);
    EXPECT_TRUE(connection->isAlive());
    EXPECT_TRUE(connection->session()->getIconState().isArray());
    // Never re-reads the pair record or the apps.
    EXPECT_EQ(link.count(Channel::usbmux, "ReadPairRecord"), 1u);
    EXPECT_EQ(link.count(Channel::installationProxy, "Lookup"), 1u);
}

// The person unplugged the device and tapped Trust again: the record the connection opened
// with is refused, and the reconnect takes the new one the daemon now keeps.
TEST(DeviceConnection, ReconnectTakesThePairingRecordOfAPairingAgain) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    const std::string oldHost = link.sim->pairRecordFor("A").hostID;
    link.sim->closeConnections(Channel::lockdown, "A");
    link.sim->closeConnections(Channel::springboard, "A");
    const std::string newHost = link.sim->pairAgain("A").hostID;
    ASSERT_NE(newHost, oldHost);
    std::vector<int> attempts;
    connection->reconnect(3, 1.0, [&](int n) { attempts.push_back(n); });
    EXPECT_EQ(attempts, std::vector<int>{1});
    EXPECT_TRUE(link.sleeps->empty());
    EXPECT_TRUE(connection->isAlive());
    EXPECT_TRUE(connection->session()->getIconState().isArray());
    std::vector<std::string> hosts;
    for (const auto& request : link.sim->recordedRequests(Channel::lockdown))
        if (request.name == "StartSession") hosts.push_back(request.body.find("HostID")->stringValue().value_or(""));
    EXPECT_EQ(hosts, (std::vector<std::string>{oldHost, oldHost, newHost}));
    // The services that follow prove themselves with the new record too.
    EXPECT_EQ(connection->refreshInstalledApps().size(), 4u);

    // A refusal that no new record mends is tried as before, the record read after each.
    const simdevice::PairRecordMaterial held = link.sim->pairRecordFor("A");
    link.sim->closeConnections(Channel::lockdown, "A");
    link.sim->closeConnections(Channel::springboard, "A");
    link.sim->pairAgain("A");
    link.sim->servePairRecord("A", held);
    const auto sessions = link.count(Channel::lockdown, "StartSession");
    const auto reads = link.count(Channel::usbmux, "ReadPairRecord");
    EXPECT_EQ(errorText([&] { connection->reconnect(2, 0); }), "lockdown StartSession failed: InvalidHostID");
    EXPECT_EQ(link.count(Channel::lockdown, "StartSession"), sessions + 2);
    EXPECT_EQ(link.count(Channel::usbmux, "ReadPairRecord"), reads + 2);
}

TEST(DeviceConnection, ReconnectFastPathFailingAfterItsProbeReportsAttemptOneTwice) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    link.sim->addFault(fault(Channel::lockdown, "StartService", Fault::Action::errorReply));
    std::vector<int> attempts;
    connection->reconnect(1, 0, [&](int n) { attempts.push_back(n); });
    EXPECT_EQ(attempts, (std::vector<int>{1, 1}));
    EXPECT_TRUE(connection->isAlive());
}

// With the probe's reply withheld, the probe gives up and the full path reconnects at once.
void expectFullPathAfterASilentProbe(SimLink& link, DeviceConnection& connection) {
    link.sim->addFault(fault(Channel::lockdown, "QueryType", Fault::Action::withholdReply));
    std::vector<int> attempts;
    connection.reconnect(1, 0, [&](int n) { attempts.push_back(n); });
    EXPECT_EQ(attempts, std::vector<int>{1}); // only the full path's
    EXPECT_EQ(link.count(Channel::lockdown, "StartSession"), 2u);
    EXPECT_TRUE(connection.isAlive());
}

TEST(DeviceConnection, ReconnectProbeTimesOutOnPlaintextAndTlsSessions) {
    for (const bool sessionTLS : {true, false}) {
        SCOPED_TRACE(sessionTLS ? "TLS session" : "plaintext session");
        DeviceScenario d = phone("A");
        d.sessionTLS = sessionTLS;
        SimLink link({d});
        link.options.probeTimeout = 0.05;
        const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
        expectFullPathAfterASilentProbe(link, *connection);
    }
}

TEST(DeviceConnection, PlaintextProbeTimesOutOnTheLinkClock) {
    DeviceScenario d = phone("A");
    d.sessionTLS = false;
    SimLink link({d});
    // Still while connecting; a minute per reading once the probe's reply is withheld,
    // so the default five-second probe gives up without waiting.
    auto step = std::make_shared<std::chrono::seconds>(0);
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    link.options.clock = [step, now] { return *now += *step; };
    ASSERT_EQ(link.options.probeTimeout, 5.0);
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    *step = std::chrono::minutes(1);
    expectFullPathAfterASilentProbe(link, *connection);
}

TEST(DeviceConnection, ReconnectFailsEveryTryWhenTheDeviceIsGone) {
    struct Case {
        Link link;
        std::string error;
    };
    for (const Case& c : {Case{Link::usb, "no device with UDID A visible to usbmuxd"},
                          Case{Link::network, DeviceConnectionError::noNetworkEntry("A").description()}}) {
        SimLink link({phone("A", {c.link})});
        const auto connection = DeviceConnection::connect("A", c.link == Link::network, 1, 0, link.options);
        link.sim->addFault(fault(Channel::lockdown, "QueryType", Fault::Action::closeBeforeReply));
        link.sim->setListed("A", false);
        std::vector<int> attempts;
        EXPECT_EQ(errorText([&] { connection->reconnect(3, 0.5, [&](int n) { attempts.push_back(n); }); }), c.error);
        EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(*link.sleeps, (std::vector<double>{0.5, 0.5}));
        EXPECT_FALSE(connection->isAlive());

        // It comes back: a later reconnect succeeds, straight on the full path since the
        // old lockdown session is closed (no probe).
        link.sim->setListed("A", true);
        const std::size_t probes = link.count(Channel::lockdown, "QueryType");
        connection->reconnect(1, 0);
        EXPECT_TRUE(connection->isAlive());
        EXPECT_EQ(link.count(Channel::lockdown, "QueryType"), probes);
    }
}

// The caller learns the device was unplugged: the tries stop after the one under way, with
// its error, and without waiting for another; a device still there is reached on the first.
TEST(DeviceConnection, ReconnectStopsWhenTheCallerNoLongerWantsTries) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    link.sim->addFault(fault(Channel::lockdown, "QueryType", Fault::Action::closeBeforeReply));
    link.sim->setListed("A", false);
    std::vector<int> attempts;
    int asked = 0;
    EXPECT_EQ(errorText([&] {
                  connection->reconnect(
                      30, 0.5, [&](int n) { attempts.push_back(n); }, [&] { return ++asked < 2; });
              }),
              "no device with UDID A visible to usbmuxd");
    EXPECT_EQ(attempts, (std::vector<int>{1, 2}));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(*link.sleeps, std::vector<double>{0.5});

    link.sim->setListed("A", true);
    asked = 0;
    connection->reconnect(30, 0.5, {}, [&] { return ++asked < 0; });
    EXPECT_TRUE(connection->isAlive());
    EXPECT_EQ(asked, 0);
}

TEST(DeviceConnection, CloseIsIdempotentAndEndsEveryOperation) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    const auto session = connection->session();
    connection->close();
    connection->close();
    EXPECT_FALSE(connection->isAlive());
    EXPECT_EQ(connection->session(), session);
    EXPECT_EQ(connection->installedApps().size(), 4u);
    const std::string closed = "connection closed by peer";
    EXPECT_EQ(errorText([&] { connection->refreshInstalledApps(); }), closed);
    EXPECT_EQ(errorText([&] { connection->installedAppIdentifiers(); }), closed);
    EXPECT_EQ(errorText([&] { connection->deviceContext(); }), closed);
    EXPECT_EQ(errorText([&] { connection->reconnect(1, 0); }), closed);
    EXPECT_EQ(errorText([&] { session->getIconState(); }), closed);
}

TEST(DeviceConnection, CloseDuringReconnectLeavesNoLiveLink) {
    for (const bool fastPath : {true, false}) {
        SCOPED_TRACE(fastPath ? "fast path" : "full path");
        SimLink link({phone("A")});
        const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
        if (!fastPath) link.sim->addFault(fault(Channel::lockdown, "QueryType", Fault::Action::closeBeforeReply));
        // close() arrives from another thread right before an attempt goes ahead.
        EXPECT_EQ(errorText([&] {
                      connection->reconnect(1, 0, [&](int) { std::thread([&] { connection->close(); }).join(); });
                  }),
                  "connection closed by peer");
        EXPECT_FALSE(connection->isAlive());
        EXPECT_FALSE(std::dynamic_pointer_cast<PlistChannel>(connection->session()->channel())->isOpen());
    }
}

TEST(DeviceConnection, DestroyingAnOpenConnectionClosesIt) {
    SimLink link({phone("A")});
    std::shared_ptr<SpringBoardClient> session;
    {
        const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
        session = connection->session();
    }
    EXPECT_EQ(errorText([&] { session->getIconState(); }), "connection closed by peer");
}

// The facts a session was told are kept: asked again they are not asked of the device, and a
// device that can no longer say leaves them as they were.
TEST(DeviceConnection, DescribesTheDeviceOnceAndKeepsWhatItSaid) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    link.sim->clearRecordedRequests();
    const LockdownInfo told = connection->describe();
    EXPECT_EQ(told.name, "Phone A");
    link.sim->addFault(fault(Channel::lockdown, "GetValue", Fault::Action::errorReply, -1));
    EXPECT_EQ(connection->describe(), told);
    EXPECT_EQ(link.count(Channel::lockdown, "GetValue"), 1u);
}

namespace {

// The lockdown connections a device took.
std::size_t lockdownConnects(const SimLink& link, const std::string& udid) {
    std::size_t n = 0;
    for (const auto& request : link.sim->recordedRequests(Channel::usbmux)) {
        const PlistValue* port = request.body.find("PortNumber");
        // The port as usbmuxd takes it, in network byte order.
        if (request.name == "Connect" && request.udid == udid && port != nullptr && port->asInteger() != nullptr &&
            *port->asInteger() == 32498)
            ++n;
    }
    return n;
}

} // namespace

// A call that keeps the lockdown connections it asked devices' facts on opens its session on
// the chosen device's one, told those facts; one whose ask failed is not kept; what a call still
// holds is closed when it ends, the others' once a session takes one.
TEST(DeviceConnection, ASessionStartsOnTheConnectionItsDeviceWasAskedOn) {
    const struct {
        const char* name;
        bool kept;
        bool askFails;
        std::size_t connects;
        // GetValue asked inside the session's TLS.
        std::size_t askedInSession;
    } rows[] = {
        {"kept", true, false, 1, 0},
        {"nothing kept: each opens its own", false, false, 2, 1},
        {"the ask failed: not kept", true, true, 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimLink link({phone("A"), phone("B")});
        if (row.kept) link.options.heldLockdowns = std::make_shared<HeldLockdowns>();
        if (row.askFails) link.sim->addFault(fault(Channel::lockdown, "GetValue", Fault::Action::errorReply));
        const std::optional<LockdownInfo> asked = DeviceConnection::lockdownInfo("A", link.options);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->name, row.askFails ? std::nullopt : std::optional<std::string>("Phone A"));
        EXPECT_EQ(DeviceConnection::lockdownInfo("B", link.options)->name, "Phone B");
        // Asked again in the same call: the facts held.
        EXPECT_EQ(DeviceConnection::lockdownInfo("B", link.options)->name, "Phone B");
        {
            const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
            EXPECT_EQ(connection->describe().name, "Phone A");
            EXPECT_EQ(lockdownConnects(link, "A"), row.connects);
            std::size_t askedInSession = 0;
            for (const auto& request : link.sim->recordedRequests(Channel::lockdown))
                askedInSession += request.udid == "A" && request.name == "GetValue" && request.overTLS ? 1 : 0;
            EXPECT_EQ(askedInSession, row.askedInSession);
            EXPECT_EQ(connection->deviceContext().baseline.dock.entries.size(), 2u);
        }
        EXPECT_EQ(lockdownConnects(link, "B"), row.kept ? 1u : 2u);
        // Once the session is gone the call holds nothing: B's connection closed when A's was
        // taken, and A's given to that session alone.
        EXPECT_TRUE(waitFor([&] { return link.sim->openConnections() == 0; })) << link.sim->openConnections();
        {
            const auto again = DeviceConnection::connect("A", false, 1, 0, link.options);
            EXPECT_EQ(again->describe().name, "Phone A");
            EXPECT_EQ(lockdownConnects(link, "A"), row.connects + 1);
        }
        link.options = {};
        EXPECT_TRUE(waitFor([&] { return link.sim->openConnections() == 0; })) << link.sim->openConnections();
    }
}

// A connection held for one entry of usbmuxd's list is another device's when the entry's
// DeviceID comes back with another identifier (a device gone and another attached in one call):
// neither its facts nor the connection are that device's.
TEST(DeviceConnection, AHeldConnectionIsOnlyItsOwnEntrysWhateverTheDeviceID) {
    SimLink link({phone("A")});
    link.options.heldLockdowns = std::make_shared<HeldLockdowns>();
    ASSERT_EQ(DeviceConnection::lockdownInfo("A", link.options)->name, "Phone A");
    const std::int64_t id = link.sim->deviceIDs("A").at(0);
    const USBMuxDevice other{id, "B", "USB"};
    EXPECT_EQ(link.options.heldLockdowns->facts(other), std::nullopt);
    EXPECT_EQ(link.options.heldLockdowns->facts(USBMuxDevice{id, "A", "USB"})->name, "Phone A");
    EXPECT_EQ(link.options.heldLockdowns->takeForSession(other), std::nullopt);
}
