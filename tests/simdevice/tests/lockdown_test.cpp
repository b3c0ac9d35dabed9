/*
 * Drives the simulator's lockdown service directly through RawPeer. Each test starts a one-device
 * simulator, opens a usbmux tunnel to port 62078 and exchanges length-prefixed plists. The tests
 * cover plain queries, StartSession with its switch to TLS and back, checks on the client's
 * certificate, StartService, and Fault entries that change, delay or withhold replies. Assertions
 * read both the replies and the simulator's per-channel record of requests, whose overTLS flag
 * tells on which side of the handshake each request arrived. A session is always opened with the
 * HostID and SystemBUID from pairRecordFor, and TLS is started only after the StartSession reply.
 */
#include "raw_peer.h"

#include <gtest/gtest.h>

namespace simdevice::testing {
namespace {

const std::string lockdownUdid = "00008110-0001020304050607";

DeviceScenario lockdownScenario() {
    DeviceScenario d;
    d.udid = lockdownUdid;
    d.name = "Lockdown Phone";
    d.productType = "iPhone15,2";
    d.productVersion = "17.1";
    return d;
}

// The scenario is moved into the simulator, which is started before it is returned so that tunnels
// can connect at once.
std::unique_ptr<Simulator> startedLockdown(DeviceScenario d = lockdownScenario()) {
    auto sim = std::make_unique<Simulator>(std::vector<DeviceScenario>{std::move(d)});
    sim->start();
    return sim;
}

// Uses the first device ID the simulator reports for the UDID.
std::unique_ptr<RawPeer> lockdownTunnel(Simulator& sim) {
    return tunnel(sim.socketPath(), sim.deviceIDs(lockdownUdid).front(), 62078);
}

// Carries only the pairing identifiers; the certificate is presented later, in startTLS.
PlistValue startSessionRequest(const PairRecordMaterial& pair) {
    return lockdownRequest("StartSession", {{"HostID", str(pair.hostID)}, {"SystemBUID", str(pair.systemBUID)}});
}

// No StartSession is sent, so every request here travels in plaintext.
TEST(Lockdown, AnswersQueryTypeAndValuesWithoutASession) {
    auto sim = startedLockdown();
    auto peer = lockdownTunnel(*sim);
    const PlistValue type = peer->frameRequest(lockdownRequest("QueryType"));
    EXPECT_EQ(*type.find("Type"), str("com.apple.mobile.lockdown"));
    EXPECT_EQ(*type.find("Request"), str("QueryType"));

    // A GetValue without Key returns every value at once as a dictionary under Value.
    const PlistValue all = peer->frameRequest(lockdownRequest("GetValue"));
    const PlistValue& values = *all.find("Value");
    EXPECT_EQ(*values.find("DeviceName"), str("Lockdown Phone"));
    EXPECT_EQ(*values.find("ProductType"), str("iPhone15,2"));
    EXPECT_EQ(*values.find("ProductVersion"), str("17.1"));

    const PlistValue one = peer->frameRequest(lockdownRequest("GetValue", {{"Key", str("ProductVersion")}}));
    EXPECT_EQ(*one.find("Value"), str("17.1"));
    // An unknown key yields an Error and no Value at all.
    const PlistValue missing = peer->frameRequest(lockdownRequest("GetValue", {{"Key", str("NoSuchKey")}}));
    EXPECT_TRUE(missing.find("Error"));
    EXPECT_FALSE(missing.find("Value"));
}

TEST(Lockdown, SessionTurnsToTLSAndAcceptsTheHostOrRootCertificate) {
    auto sim = startedLockdown();
    const PairRecordMaterial pair = sim->pairRecordFor(lockdownUdid);
    struct Case {
        const char* what;
        Bytes certificate;
        Bytes key;
    } cases[] = {
        {"host certificate", pair.hostCertificate, pair.hostPrivateKey},
        {"root certificate", pair.rootCertificate, pair.rootPrivateKey},
    };
    // Each case opens its own tunnel and session, so the two handshakes share no TLS state.
    for (const Case& c : cases) {
        auto peer = lockdownTunnel(*sim);
        const PlistValue reply = peer->frameRequest(startSessionRequest(pair));
        EXPECT_EQ(*reply.find("EnableSessionSSL"), PlistValue::boolean(true)) << c.what;
        EXPECT_TRUE(reply.find("SessionID")->isString()) << c.what;
        ASSERT_TRUE(peer->startTLS(c.certificate, c.key)) << c.what;
        const PlistValue name = peer->frameRequest(lockdownRequest("GetValue", {{"Key", str("DeviceName")}}));
        EXPECT_EQ(*name.find("Value"), str("Lockdown Phone")) << c.what;
    }
    const auto recorded = sim->recordedRequests(Channel::lockdown);
    // Two cases with two requests each gives 4 entries. Entry 0 is the first StartSession, sent in
    // plaintext; entry 1 is the first GetValue, sent over TLS.
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_FALSE(recorded[0].overTLS);
    EXPECT_TRUE(recorded[1].overTLS);
    EXPECT_EQ(*recorded[0].body.find("HostID"), str(pair.hostID));
}

TEST(Lockdown, RefusesACertificateOfAnotherPairingOrNone) {
    auto sim = startedLockdown();
    const PairRecordMaterial pair = sim->pairRecordFor(lockdownUdid);
    const PairRecordMaterial stranger = foreignIdentity();
    struct Case {
        const char* what;
        Bytes certificate;
        Bytes key;
    } cases[] = {
        {"stranger's host certificate", stranger.hostCertificate, stranger.hostPrivateKey},
        {"stranger's root certificate", stranger.rootCertificate, stranger.rootPrivateKey},
        {"no certificate", {}, {}},
    };
    for (const Case& c : cases) {
        // Clearing the record per case makes the expected count of 1 refer only to this case's
        // StartSession.
        sim->clearRecordedRequests();
        auto peer = lockdownTunnel(*sim);
        peer->frameRequest(startSessionRequest(pair));
        // Under TLS 1.3 the client finishes its half first and meets the refusal on reading.
        if (peer->startTLS(c.certificate, c.key)) {
            // answered stays false both when sending throws and when readFrame meets end of
            // stream.
            bool answered = false;
            try {
                peer->sendFrame(lockdownRequest("GetValue"), PlistFormat::xml);
                answered = peer->readFrame().has_value();
            } catch (const std::runtime_error&) {
                // The device may already have closed the tunnel.
            }
            EXPECT_FALSE(answered) << c.what;
        }
        // Whether the refusal came during the handshake or on the first read, no request after
        // StartSession may reach lockdown.
        EXPECT_EQ(sim->recordedRequests(Channel::lockdown).size(), 1u) << c.what;
    }
}

TEST(Lockdown, SHA1SignedPairingWorksAtSecurityLevelZero) {
    DeviceScenario d = lockdownScenario();
    d.sha1Certificates = true;
    // The device signs with SHA-1. RawPeer's security level 0 lets the client accept that, and
    // lockdownSession would throw if the handshake failed.
    auto sim = startedLockdown(d);
    auto peer = lockdownSession(*sim, lockdownUdid);
    EXPECT_TRUE(peer->overTLS());
    const PlistValue reply = peer->frameRequest(lockdownRequest("QueryType"));
    EXPECT_EQ(*reply.find("Type"), str("com.apple.mobile.lockdown"));
}

TEST(Lockdown, SessionWithoutTLSStaysPlain) {
    DeviceScenario d = lockdownScenario();
    // With sessionTLS off, the StartSession reply says false and the tunnel carries on in
    // plaintext.
    d.sessionTLS = false;
    auto sim = startedLockdown(d);
    auto peer = lockdownTunnel(*sim);
    const PlistValue reply = peer->frameRequest(startSessionRequest(sim->pairRecordFor(lockdownUdid)));
    EXPECT_EQ(*reply.find("EnableSessionSSL"), PlistValue::boolean(false));
    EXPECT_EQ(*peer->frameRequest(lockdownRequest("QueryType")).find("Type"), str("com.apple.mobile.lockdown"));
}

TEST(Lockdown, WrongHostIDIsRefused) {
    auto sim = startedLockdown();
    auto peer = lockdownTunnel(*sim);
    PairRecordMaterial pair = sim->pairRecordFor(lockdownUdid);
    // Any HostID that differs from the pair record must be refused before TLS is offered.
    pair.hostID = "NOT-THE-HOST";
    const PlistValue reply = peer->frameRequest(startSessionRequest(pair));
    EXPECT_EQ(*reply.find("Error"), str("InvalidHostID"));
    EXPECT_FALSE(reply.find("EnableSessionSSL"));
}

TEST(Lockdown, StartServiceGivesAFreshPortPerStartAndRefusesUnknownServices) {
    DeviceScenario d = lockdownScenario();
    // serviceTLS makes StartService replies carry EnableServiceSSL true.
    d.serviceTLS = true;
    auto sim = startedLockdown(d);
    auto peer = lockdownSession(*sim, lockdownUdid);
    const PlistValue first =
        peer->frameRequest(lockdownRequest("StartService", {{"Service", str("com.apple.springboardservices")}}));
    const PlistValue second =
        peer->frameRequest(lockdownRequest("StartService", {{"Service", str("com.apple.mobile.installation_proxy")}}));
    ASSERT_TRUE(first.find("Port") && second.find("Port"));
    // The two starts must get distinct ports.
    EXPECT_NE(*first.find("Port"), *second.find("Port"));
    EXPECT_EQ(*first.find("EnableServiceSSL"), PlistValue::boolean(true));
    const PlistValue unknown =
        peer->frameRequest(lockdownRequest("StartService", {{"Service", str("com.example.nothing")}}));
    EXPECT_EQ(*unknown.find("Error"), str("InvalidService"));
}

TEST(Lockdown, ErrorFaultRefusesStartService) {
    auto sim = startedLockdown();
    // The fault matches lockdown requests named StartService and answers with errorText in place
    // of the normal reply.
    Fault f;
    f.channel = Channel::lockdown;
    f.request = "StartService";
    f.action = Fault::Action::errorReply;
    f.errorText = "ServiceProhibited";
    sim->addFault(f);
    auto peer = lockdownSession(*sim, lockdownUdid);
    const PlistValue reply =
        peer->frameRequest(lockdownRequest("StartService", {{"Service", str("com.apple.springboardservices")}}));
    EXPECT_EQ(*reply.find("Error"), str("ServiceProhibited"));
    EXPECT_FALSE(reply.find("Port"));
}

// The device still offers TLS in the reply, but the handshake that follows must fail on the client
// side.
TEST(Lockdown, FailedHandshakeFaultAnswersTheSwitchWithGarbage) {
    auto sim = startedLockdown();
    Fault f;
    f.channel = Channel::lockdown;
    f.request = "StartSession";
    f.action = Fault::Action::failTLSHandshake;
    sim->addFault(f);
    const PairRecordMaterial pair = sim->pairRecordFor(lockdownUdid);
    auto peer = lockdownTunnel(*sim);
    const PlistValue reply = peer->frameRequest(startSessionRequest(pair));
    EXPECT_EQ(*reply.find("EnableSessionSSL"), PlistValue::boolean(true));
    EXPECT_FALSE(peer->startTLS(pair.hostCertificate, pair.hostPrivateKey));
}

// The second QueryType gets the normal reply, so the replacement applies only to the first one.
TEST(Lockdown, ReplaceFaultSendsANonDictReply) {
    auto sim = startedLockdown();
    Fault f;
    f.channel = Channel::lockdown;
    f.request = "QueryType";
    f.action = Fault::Action::replaceReply;
    f.reply = str("surprise");
    sim->addFault(f);
    auto peer = lockdownTunnel(*sim);
    EXPECT_EQ(peer->frameRequest(lockdownRequest("QueryType")), str("surprise"));
    EXPECT_EQ(*peer->frameRequest(lockdownRequest("QueryType")).find("Type"), str("com.apple.mobile.lockdown"));
}

TEST(Lockdown, CloseBeforeReplyEndsTheTunnel) {
    auto sim = startedLockdown();
    // The request name is left unset; the QueryType sent next gets no reply, and the read meets
    // end of stream.
    Fault f;
    f.channel = Channel::lockdown;
    f.action = Fault::Action::closeBeforeReply;
    sim->addFault(f);
    auto peer = lockdownTunnel(*sim);
    peer->sendFrame(lockdownRequest("QueryType"), PlistFormat::xml);
    EXPECT_FALSE(peer->readFrame());
}

// Both requests are sent before anything is read, so the 30 ms delay on GetValue overlaps the
// QueryType already waiting.
TEST(Lockdown, DelayedReplyArrivesAfterTheNextRequestWasSent) {
    auto sim = startedLockdown();
    Fault f;
    f.channel = Channel::lockdown;
    f.request = "GetValue";
    f.action = Fault::Action::delayReply;
    f.delay = std::chrono::milliseconds(30);
    sim->addFault(f);
    auto peer = lockdownTunnel(*sim);
    peer->sendFrame(lockdownRequest("GetValue", {{"Key", str("DeviceName")}}), PlistFormat::xml);
    peer->sendFrame(lockdownRequest("QueryType"), PlistFormat::xml);
    // Order is kept: the late reply still comes first.
    EXPECT_EQ(*peer->readFrame()->find("Value"), str("Lockdown Phone"));
    EXPECT_EQ(*peer->readFrame()->find("Type"), str("com.apple.mobile.lockdown"));
}

TEST(Lockdown, StopSessionAndATLSCloseReturnToPlaintext) {
    auto sim = startedLockdown();
    const PairRecordMaterial pair = sim->pairRecordFor(lockdownUdid);
    auto peer = lockdownTunnel(*sim);
    peer->frameRequest(startSessionRequest(pair));
    ASSERT_TRUE(peer->startTLS(pair.hostCertificate, pair.hostPrivateKey));
    // StopSession is sent inside TLS; only after that does the client close TLS and go on in
    // plaintext.
    const PlistValue stop = peer->frameRequest(lockdownRequest("StopSession"));
    EXPECT_FALSE(stop.find("Error"));
    ASSERT_TRUE(peer->endTLS());
    EXPECT_EQ(*peer->frameRequest(lockdownRequest("QueryType")).find("Type"), str("com.apple.mobile.lockdown"));
    const auto recorded = sim->recordedRequests(Channel::lockdown);
    // The 3 entries are StartSession in plaintext, StopSession over TLS and QueryType back in
    // plaintext.
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_TRUE(recorded[1].overTLS);
    EXPECT_FALSE(recorded[2].overTLS);
}

} // namespace
} // namespace simdevice::testing
