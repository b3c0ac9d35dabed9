#include "sim_world.h"

#include "editor_test_access.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/codec_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace quorvane {
namespace {

using namespace quorvane::testing;

const QString connectionLog = QStringLiteral("com.fennimoor.quorvane.connection");

// A connected phone "A" whose home-screen channel the device then closes.
struct DroppedLink {
    SimWorld world{{simPhone("A")}};
    std::unique_ptr<AppModel> model = world.makeModel();

    bool connect() {
        const bool ended = SimWorld::connectAndWait(*model, "A");
        if (model->connectError()) ADD_FAILURE() << model->connectError()->toStdString();
        return ended && model->editor();
    }
    bool drop() {
        world.sim.closeConnections(Channel::springboard, "A");
        return waitUntil([&] { return !model->connection()->isAlive(); });
    }
    // The device vanishes: unlisted and every link closed.
    bool vanish() {
        world.sim.setListed("A", false);
        world.sim.closeConnections(Channel::springboard, "A");
        world.sim.closeConnections(Channel::lockdown, "A");
        return waitUntil([&] { return !model->connection()->isAlive(); });
    }
};

TEST(AppModelReconnect, WithoutAConnectionTheGateSaysNoAndChangesNothing) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    int stateSignals = 0;
    QObject::connect(model.get(), &AppModel::connectionStateChanged, [&] { ++stateSignals; });
    auto answer = start(model->ensureConnected());
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_FALSE(*answer->value);
    EXPECT_FALSE(model->reconnectPending());
    EXPECT_EQ(stateSignals, 0);
}

TEST(AppModelReconnect, AHealthyConnectionPassesWithoutTouchingTheDevice) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    link.world.sim.clearRecordedRequests();
    auto answer = start(link.model->ensureConnected());
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_TRUE(*answer->value);
    EXPECT_TRUE(link.world.sim.recordedRequests().empty());
}

TEST(AppModelReconnect, ThreeCallersShareOneReconnect) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.drop());
    link.world.sim.clearRecordedRequests();
    LogCapture log;

    auto first = start(link.model->ensureConnected());
    EXPECT_EQ(link.model->connectionState(), ConnectionState::reconnecting(1));
    auto second = start(link.model->ensureConnected());
    auto third = start(link.model->ensureConnected());
    EXPECT_TRUE(link.model->reconnectPending());
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done() && third->done(); }));

    EXPECT_TRUE(*first->value);
    EXPECT_TRUE(*second->value);
    EXPECT_TRUE(*third->value);
    EXPECT_FALSE(link.model->reconnectPending());
    EXPECT_TRUE(link.model->connectionState().isConnected());
    EXPECT_TRUE(link.model->connection()->isAlive());
    EXPECT_EQ(link.world.count(Channel::lockdown, "StartService"), 1u);
    EXPECT_EQ(log.texts(connectionLog), (QStringList{"reconnecting to A over USB", "reconnected to A after 0.0 s"}));

    // The session reads through the restored link.
    auto layout = start(link.model->currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return layout->done(); }));
    EXPECT_TRUE(layout->value->isFresh());
}

TEST(AppModelReconnect, AFailedReconnectMarksTheConnectionLostAndStartsTheProbe) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.vanish());
    LogCapture log;
    auto answer = start(link.model->ensureConnected());
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_FALSE(*answer->value);
    const QString reason = QStringLiteral("No device with UDID A visible to usbmuxd.");
    EXPECT_EQ(link.model->connectionState(), ConnectionState::lost(reason));
    EXPECT_TRUE(link.model->probeRunning());
    EXPECT_FALSE(link.model->reconnectPending());
    EXPECT_EQ(log.texts(connectionLog),
              (QStringList{"reconnecting to A over USB", "reconnect failed after 0.0 s: " + reason}));
    const auto sleeps = link.world.sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1.0), 29);
}

// The device was paired again while the session was away: refused first, as the state says
// in its own words, and the reconnect that follows the new pairing succeeds.
TEST(AppModelReconnect, APairingAgainIsToldAsARefusalAndThenReconnects) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    // Paired with another computer meanwhile: the record the daemon keeps is refused too.
    const simdevice::PairRecordMaterial stale = link.world.sim.pairRecordFor("A");
    link.world.sim.pairAgain("A");
    link.world.sim.servePairRecord("A", stale);
    link.world.sim.closeConnections(Channel::lockdown, "A");
    ASSERT_TRUE(link.drop());
    auto refused = start(link.model->ensureConnected());
    ASSERT_TRUE(waitUntil([&] { return refused->done(); }));
    EXPECT_FALSE(*refused->value);
    EXPECT_EQ(
        link.model->connectionState(),
        ConnectionState::lost(
            QStringLiteral("Phone A no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust."),
            ConnectionState::Loss::refused));

    // The person taps Trust: this computer is paired again, and the next reconnect takes it.
    link.world.sim.pairAgain("A");
    auto back = start(link.model->ensureConnected());
    ASSERT_TRUE(waitUntil([&] { return back->done(); }));
    EXPECT_TRUE(*back->value);
    EXPECT_TRUE(link.model->connectionState().isConnected());
    EXPECT_TRUE(link.model->connection()->isAlive());
}

TEST(AppModelReconnect, ALateAttemptReportLeavesTheResult) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.drop());
    auto answer = start(link.model->ensureConnected());
    link.model->reportAttempt(2);
    EXPECT_EQ(link.model->connectionState(), ConnectionState::reconnecting(2));
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    link.model->reportAttempt(3);
    EXPECT_TRUE(link.model->connectionState().isConnected());
}

TEST(AppModelReconnect, AReconnectThatEndsAfterADisconnectChangesNothing) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.drop());
    auto answer = start(link.model->ensureConnected());
    link.model->disconnect();
    EXPECT_FALSE(link.model->reconnectPending());
    EXPECT_TRUE(link.model->connectionState().isConnected());
    LogCapture log;
    int stateSignals = 0;
    QObject::connect(link.model.get(), &AppModel::connectionStateChanged, [&] { ++stateSignals; });
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_FALSE(*answer->value);
    EXPECT_TRUE(log.texts(connectionLog).isEmpty());
    EXPECT_EQ(stateSignals, 0);
    EXPECT_TRUE(link.model->connectionState().isConnected());
    EXPECT_EQ(link.model->editor(), nullptr);
    EXPECT_FALSE(link.model->probeRunning());
}

TEST(AppModelReconnect, ALossReportedDuringAReconnectIsIgnored) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.drop());
    auto answer = start(link.model->ensureConnected());
    LogCapture log;
    link.model->noteConnectionLost(QStringLiteral("Phone A closed the connection during: Reloading from device…"));
    EXPECT_TRUE(log.texts(connectionLog).isEmpty());
    EXPECT_EQ(link.model->connectionState(), ConnectionState::reconnecting(1));
    EXPECT_FALSE(link.model->probeRunning());
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
}

TEST(AppModelProbe, FindsTheDeviceAgainAndReconnects) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.vanish());
    LogCapture log;
    const QString reason = QStringLiteral("Phone A closed the connection during: Reloading from device…");
    link.model->noteConnectionLost(reason);
    EXPECT_EQ(link.model->connectionState(), ConnectionState::lost(reason));
    ASSERT_TRUE(link.model->probeRunning());
    EXPECT_EQ(link.world.clock.requestedWaits(), std::vector<double>{30.0});

    // Not listed yet: the probe looks and sleeps again.
    link.world.clock.advance(30);
    ASSERT_TRUE(waitUntil([&] { return link.world.clock.pending() == 1; }));
    EXPECT_EQ(link.world.clock.requestedWaits(), (std::vector<double>{30.0, 30.0}));
    EXPECT_TRUE(link.model->connectionState().isLost());

    link.world.sim.setListed("A", true);
    link.world.clock.advance(30);
    ASSERT_TRUE(waitUntil([&] { return !link.model->probeRunning(); }));
    EXPECT_TRUE(link.model->connectionState().isConnected());
    EXPECT_TRUE(link.model->connection()->isAlive());
    EXPECT_EQ(link.world.clock.pending(), 0u);
    EXPECT_EQ(log.texts(connectionLog),
              (QStringList{"connection lost: " + reason, QStringLiteral("probe: A listed over USB \u2014 reconnecting"),
                           "reconnecting to A over USB", "reconnected to A after 0.0 s"}));
}

TEST(AppModelProbe, AFailedReconnectKeepsProbingWithTheNewReason) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.vanish());
    link.model->noteConnectionLost(QStringLiteral("gone"));
    // Listed again, but its lockdown port refuses every tunnel.
    link.world.sim.setListed("A", true);
    auto refuse = simFault(Channel::usbmux, "Connect", Fault::Action::refuse, -1);
    refuse.port = 62078;
    link.world.sim.addFault(refuse);
    link.world.clock.advance(30);
    ASSERT_TRUE(waitUntil(
        [&] { return link.model->connectionState().isLost() && link.model->connectionState().reason() != "gone"; }));
    EXPECT_TRUE(link.model->probeRunning());
    ASSERT_TRUE(waitUntil([&] { return link.world.clock.pending() == 1; }));

    link.world.sim.clearFaults();
    link.world.clock.advance(30);
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isConnected() && !link.model->probeRunning(); }));
}

TEST(AppModelProbe, EndsWhenItWakesDuringAReconnect) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.vanish());
    link.model->noteConnectionLost(QStringLiteral("gone"));
    ASSERT_TRUE(link.model->probeRunning());
    link.world.sim.clearRecordedRequests();

    auto answer = start(link.model->ensureConnected());  // fails: the device is not listed
    EXPECT_TRUE(link.model->connectionState().isReconnecting());
    link.world.clock.advance(30);  // the probe wakes while the reconnect runs
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_FALSE(*answer->value);
    // The first probe ended without listing; the failed reconnect started a new one.
    EXPECT_TRUE(link.model->probeRunning());
    EXPECT_EQ(link.world.clock.requestedWaits(), (std::vector<double>{30.0, 30.0}));
    const auto listings = link.world.count(Channel::usbmux, "ListDevices");
    EXPECT_EQ(listings, 30u);  // the reconnect's own tries only
}

TEST(AppModelProbe, ADisconnectCancelsTheProbe) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.vanish());
    link.model->noteConnectionLost(QStringLiteral("gone"));
    ASSERT_TRUE(link.model->probeRunning());
    link.model->disconnect();
    EXPECT_FALSE(link.model->probeRunning());
    EXPECT_EQ(link.world.clock.pending(), 0u);
    EXPECT_TRUE(link.model->connectionState().isConnected());
}

// usbmuxd's word that the device was unplugged (the simulator's SIGUSR1: unlisted, and its
// links dropped with it) and that it is back (SIGUSR2).
void unplug(SimWorld& world, const std::string& udid) {
    world.sim.setListed(udid, false);
    for (auto channel : {Channel::lockdown, Channel::springboard, Channel::installationProxy})
        world.sim.closeConnections(channel, udid);
}

// A connected phone "A" whose attach and detach events are followed.
struct FollowedLink : DroppedLink {
    bool connectAndFollow() {
        model->refreshDevices();
        return waitUntil([&] { return model->followingDevices(); }) && connect();
    }
};

const QString unpluggedA = QStringLiteral("Phone A was unplugged; your edits are kept");

// Unplugged, the connection is lost at once, without anything being asked of the device; the
// gate then says no at once instead of polling; plugged in again, it reconnects at once.
TEST(AppModelUnplug, ADetachIsALossAtOnceAndAnAttachReconnectsAtOnce) {
    FollowedLink link;
    ASSERT_TRUE(link.connectAndFollow());
    LogCapture log;
    link.world.sim.clearRecordedRequests();
    unplug(link.world, "A");
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isUnplugged(); }));
    EXPECT_EQ(link.model->connectionState(), ConnectionState::lost(unpluggedA, ConnectionState::Loss::unplugged));
    EXPECT_TRUE(link.model->probeRunning());
    EXPECT_NE(link.model->editor(), nullptr);

    auto answer = start(link.model->ensureConnected());
    EXPECT_TRUE(answer->done());
    EXPECT_FALSE(*answer->value);
    EXPECT_FALSE(link.model->reconnectPending());
    // A failure reported meanwhile does not hide why.
    link.model->noteConnectionLost(QStringLiteral("Phone A closed the connection during: Reloading from device…"));
    EXPECT_TRUE(link.model->connectionState().isUnplugged());
    // Apply says so plainly, and at once.
    EditorModel* editor = link.model->editor();
    editor->makePlan();
    ASSERT_TRUE(waitUntil([&] { return editor->session().editError().has_value(); }));
    EXPECT_EQ(*editor->session().editError(),
              QStringLiteral("Phone A is not connected: it was unplugged. Plug it in; Quorvane reconnects as soon as "
                             "it is attached. Your edits are kept."));
    EXPECT_TRUE(link.model->connectionState().isUnplugged());
    EXPECT_FALSE(link.model->reconnectPending());
    EXPECT_EQ(link.world.count(Channel::lockdown, "StartSession"), 0u);
    EXPECT_EQ(link.world.count(Channel::usbmux, "Connect"), 0u);

    link.world.sim.setListed("A", true);
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isConnected(); }));
    EXPECT_TRUE(link.model->connection()->isAlive());
    EXPECT_FALSE(link.model->probeRunning());
    EXPECT_EQ(link.world.clock.pending(), 0u);
    // Beside the rows' own relisting.
    QStringList lines = log.texts(connectionLog);
    lines.removeIf([](const QString& line) { return line.endsWith("; listing devices again"); });
    ASSERT_EQ(lines.size(), 4) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], "A detached over USB: connection lost");
    EXPECT_EQ(lines[1], "A attached over USB; reconnecting now");
    EXPECT_EQ(lines[2], "reconnecting to A over USB");
    EXPECT_TRUE(lines[3].startsWith("reconnected to A after ")) << lines[3].toStdString();
}

// Only the connected device's own identifier and link, exactly, speak for it: not another
// device, nor its Wi-Fi link while it is connected over USB.
TEST(AppModelUnplug, OtherDevicesAndLinksComingAndGoingLeaveTheConnection) {
    SimWorld world({simPhone("A", {Link::usb, Link::network}), simPhone("AB"), simPhone("a")});
    auto model = world.makeModel();
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->followingDevices() && model->rows().size() == 4; }));
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    ASSERT_EQ(model->connection()->kind(), tessellon::TransportKind::usb);
    struct Case {
        std::string udid;
        std::optional<Link> link;
    };
    for (const Case& c : {Case{"AB", std::nullopt}, Case{"a", std::nullopt}, Case{"A", Link::network}}) {
        SCOPED_TRACE(c.udid);
        const tessellon::DeviceRow gone{c.udid, c.link == Link::network ? tessellon::TransportKind::network
                                                                        : tessellon::TransportKind::usb};
        if (c.link) world.sim.setListed(c.udid, *c.link, false);
        else unplug(world, c.udid);
        ASSERT_TRUE(waitUntil([&] { return std::ranges::find(model->rows(), gone) == model->rows().end(); }));
        EXPECT_TRUE(model->connectionState().isConnected());
        EXPECT_FALSE(model->probeRunning());
        if (c.link) world.sim.setListed(c.udid, *c.link, true);
        else world.sim.setListed(c.udid, true);
        ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 4; }));
        EXPECT_TRUE(model->connectionState().isConnected());
        EXPECT_FALSE(model->reconnectPending());
        EXPECT_FALSE(model->probeRunning());
    }
}

// A device refused beside the connected phone leaves the events followed: the phone's
// unplugging is still heard, and its return.
TEST(AppModelUnplug, ARefusedDeviceAttachedLeavesThePhonesUnpluggingHeard) {
    FollowedLink link;
    ASSERT_TRUE(link.connectAndFollow());
    link.world.sim.addDevice(simPhone("A/B"));
    ASSERT_TRUE(waitUntil([&] { return link.model->refused().size() == 1; }));
    EXPECT_TRUE(link.model->followingDevices());
    EXPECT_TRUE(link.model->connectionState().isConnected());
    unplug(link.world, "A");
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isUnplugged(); }));
    EXPECT_EQ(link.model->connectionState(), ConnectionState::lost(unpluggedA, ConnectionState::Loss::unplugged));
    link.world.sim.setListed("A", true);
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isConnected(); }));
    EXPECT_EQ(link.world.count(Channel::usbmux, "Listen"), 1u);
}

// A second device giving the connected phone's identifier over the same link is refused, and
// says nothing of the phone: its coming and going leave the connection as it was.
TEST(AppModelUnplug, ATwinOfTheConnectedPhoneComingAndGoingLeavesTheConnection) {
    SimWorld world({simPhone("A", {Link::usb, Link::usb})});
    const std::int64_t twin = world.sim.deviceIDs("A").at(1);
    world.sim.setListed(twin, false);
    auto model = world.makeModel();
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->followingDevices() && model->rows().size() == 1; }));
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    ASSERT_TRUE(model->connectionState().isConnected());

    world.sim.setListed(twin, true);
    // Which of the two is the phone cannot be told: the identifier is refused over that link.
    ASSERT_TRUE(waitUntil([&] { return model->refused().size() == 1 && model->rows().empty(); }));
    EXPECT_TRUE(model->connectionState().isConnected());
    world.sim.setListed(twin, false);
    ASSERT_TRUE(waitUntil([&] { return model->refused().empty() && model->rows().size() == 1; }));
    EXPECT_TRUE(model->connectionState().isConnected());
    EXPECT_FALSE(model->probeRunning());
}

// Unplugged, and its return goes unheard (usbmuxd's events are no longer told): the probe that
// finds it listed again reconnects.
TEST(AppModelUnplug, AnUnpluggedDeviceBackUnheardIsReconnectedByTheProbe) {
    FollowedLink link;
    ASSERT_TRUE(link.connectAndFollow());
    LogCapture log;
    unplug(link.world, "A");
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isUnplugged(); }));
    ASSERT_TRUE(link.model->probeRunning());
    // The listing the detach asked for has answered: a daemon going while it runs would fail it,
    // and a failed listing follows the socket, not the events.
    ASSERT_TRUE(waitUntil([&] { return link.model->rows().empty(); }));
    // The daemon restarts and no longer tells of its devices.
    link.world.sim.addFault(simFault(Channel::usbmux, "Listen", Fault::Action::refuse, -1));
    link.world.sim.closeConnections(Channel::usbmux);
    ASSERT_TRUE(waitUntil([&] { return link.world.count(Channel::usbmux, "Listen") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !link.model->followingDevices(); }));
    link.world.sim.setListed("A", true);
    EXPECT_TRUE(link.model->connectionState().isUnplugged());

    link.world.clock.advance(AppModel::probeInterval);
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isConnected(); }));
    EXPECT_TRUE(link.model->connection()->isAlive());
    ASSERT_TRUE(waitUntil([&] { return !link.model->probeRunning(); }));
    EXPECT_TRUE(log.texts(connectionLog).contains(QStringLiteral("probe: A listed over USB \u2014 reconnecting")))
        << log.texts(connectionLog).join(" | ").toStdString();
}

// A reconnect trying while the phone is unplugged stops after the try under way; plugged in
// again before that one has ended, another follows it at once.
TEST(AppModelUnplug, AReconnectUnderWayStopsAtTheDetachAndAnotherFollowsTheAttach) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int sleeping = 0;
        bool open = false;
        bool held = true;
    };
    auto gate = std::make_shared<Gate>();
    FollowedLink link;
    // Before the model goes, whatever the test came to: its queue must not stay at the gate.
    struct Release {
        std::shared_ptr<Gate> gate;
        ~Release() {
            std::lock_guard lock(gate->mutex);
            gate->held = false;
            gate->changed.notify_all();
        }
    } release{gate};
    link.model.reset();
    link.world.options.sleeper = [gate](double) {
        std::unique_lock lock(gate->mutex);
        ++gate->sleeping;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open || !gate->held; });
        gate->open = false;
    };
    link.model = link.world.makeModel();
    ASSERT_TRUE(link.connectAndFollow());
    // Its lockdown refuses every tunnel: each try fails, and waits at the gate for the next.
    auto refuse = simFault(Channel::usbmux, "Connect", Fault::Action::refuse, -1);
    refuse.port = 62078;
    link.world.sim.addFault(refuse);
    link.world.sim.closeConnections(Channel::springboard, "A");
    link.world.sim.closeConnections(Channel::lockdown, "A");
    ASSERT_TRUE(waitUntil([&] { return !link.model->connection()->isAlive(); }));
    auto open = [&] {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    };
    auto sleeping = [&] {
        std::lock_guard lock(gate->mutex);
        return gate->sleeping;
    };

    auto first = start(link.model->ensureConnected());
    ASSERT_TRUE(waitUntil([&] { return sleeping() == 1; }));
    unplug(link.world, "A");
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isUnplugged(); }));
    open();
    ASSERT_TRUE(waitUntil([&] { return first->done(); }));
    EXPECT_FALSE(*first->value);
    EXPECT_EQ(sleeping(), 1);
    EXPECT_EQ(link.model->connectionState(), ConnectionState::lost(unpluggedA, ConnectionState::Loss::unplugged));
    EXPECT_FALSE(link.model->reconnectPending());

    // Plugged in while a reconnect waits for its next try, and unplugged again: it stops.
    link.world.sim.setListed("A", true);
    ASSERT_TRUE(waitUntil([&] { return sleeping() == 2; }));
    EXPECT_TRUE(link.model->connectionState().isReconnecting());
    unplug(link.world, "A");
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isUnplugged(); }));
    // Plugged in once more before the stopped one has ended (its next try fails too): the next
    // follows it, and gets in once the device lets it.
    link.world.sim.setListed("A", true);
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isReconnecting(); }));
    open();
    ASSERT_TRUE(waitUntil([&] { return sleeping() == 3; }));
    EXPECT_TRUE(link.model->connectionState().isReconnecting());
    EXPECT_TRUE(link.model->reconnectPending());
    link.world.sim.clearFaults();
    open();
    ASSERT_TRUE(waitUntil([&] { return link.model->connectionState().isConnected(); }));
    EXPECT_TRUE(link.model->connection()->isAlive());
    EXPECT_EQ(sleeping(), 3);
    EXPECT_FALSE(link.model->reconnectPending());
}

TEST(AppModelCurrentLayout, AnswersForTheEditorsDeviceOnly) {
    DroppedLink link;
    auto none = start(link.model->currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return none->done(); }));
    EXPECT_EQ(none->value->unavailable(), CurrentLayout::Unavailable::notConnected);

    ASSERT_TRUE(link.connect());
    auto other = start(link.model->currentLayout("B"));
    ASSERT_TRUE(waitUntil([&] { return other->done(); }));
    EXPECT_FALSE(other->value->isFresh());
    EXPECT_EQ(other->value->unavailable(), CurrentLayout::Unavailable::notConnected);

    auto fresh = start(link.model->currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return fresh->done(); }));
    ASSERT_TRUE(fresh->value->isFresh());
    EXPECT_EQ(*fresh->value->layout(), tessellon::LayoutCodec::decode(simHomeScreen()));
}

TEST(AppModelCurrentLayout, ABusySessionIsNotAsked) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    EditorTestAccess::writeFlow(*link.model->editor()).setBusy(true);
    EditorTestAccess::writeFlow(*link.model->editor()).setBusyMessage(QStringLiteral("Reloading from device…"));
    link.world.sim.clearRecordedRequests();
    auto answer = start(link.model->currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_EQ(answer->value->unavailable(), CurrentLayout::Unavailable::editorBusy);
    EXPECT_EQ(answer->value->detail(), QStringLiteral("Reloading from device…"));
    ASSERT_TRUE(afterDeviceQueue(link.model->executors()));
    EXPECT_TRUE(link.world.sim.recordedRequests().empty());
}

TEST(AppModelCurrentLayout, AReadFailureGivesItsText) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    auto refuse = simFault(Channel::springboard, "getIconState", Fault::Action::replaceReply);
    // An array passes the link's own check; the codec refuses it.
    refuse.reply = PlistValue::array({});
    link.world.sim.addFault(refuse);
    LogCapture log;
    auto answer = start(link.model->currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_EQ(answer->value->unavailable(), CurrentLayout::Unavailable::readFailed);
    // The codec's own text for that reply, told as a link that broke its protocol is told.
    std::string codecText;
    try {
        tessellon::LayoutCodec::decode(PlistValue::array({}));
    } catch (const tessellon::CodecError& e) {
        codecText = e.description();
    }
    EXPECT_EQ(codecText, "malformed top level: empty: no dock list");
    EXPECT_EQ(answer->value->detail().toStdString(), "Malformed top level: empty: no dock list; nothing was written.");
    EXPECT_TRUE(link.model->connectionState().isConnected());
    EXPECT_TRUE(log.texts(connectionLog).isEmpty());
}

TEST(AppModelCurrentLayout, AClosedConnectionIsReportedLost) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    link.world.sim.addFault(simFault(Channel::springboard, "getIconState", Fault::Action::closeBeforeReply));
    LogCapture log;
    auto answer = start(link.model->currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_EQ(answer->value->unavailable(), CurrentLayout::Unavailable::readFailed);
    const QString reason = QStringLiteral("Phone A closed the connection during: reading for Write History");
    EXPECT_EQ(link.model->connectionState(), ConnectionState::lost(reason));
    EXPECT_EQ(log.texts(connectionLog), QStringList{"connection lost: " + reason});
    EXPECT_TRUE(link.model->probeRunning());
}

TEST(AppModelCurrentLayout, AnUnreachableDeviceGivesTheLostConnectionText) {
    DroppedLink link;
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(link.vanish());
    auto answer = start(link.model->currentLayout("A"));
    ASSERT_TRUE(waitUntil([&] { return answer->done(); }));
    EXPECT_EQ(answer->value->unavailable(), CurrentLayout::Unavailable::readFailed);
    EXPECT_EQ(answer->value->detail(),
              QStringLiteral("Phone A is not reachable over USB. Check the cable; Quorvane keeps trying to reconnect. "
                             "Your edits are kept."));
}

}  // namespace
}  // namespace quorvane
