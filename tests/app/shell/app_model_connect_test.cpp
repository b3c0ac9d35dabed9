/*
 * Drives AppModel's connect, device-list, disconnect and quit-guard paths against a SimWorld of
 * simulated devices, then checks both the model's state and how many requests reached each
 * simulated channel. Each test builds its own world and model, so the request counts start from
 * zero, and connectAndWait or waitUntil stands between starting an asynchronous step and reading
 * its result. Device rows, per-device info and refusals come from refreshDevices and the usbmuxd
 * event stream that follows it. Faults added to world.sim make single requests fail, close or be
 * refused, so that retry and fallback rules can be seen.
 */
#include "sim_world.h"

#include "editor_test_access.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/device_identifier.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// The name the simulated phone "A" reports; the editor and the device info both show it unchanged.
const QString phoneName = QStringLiteral("Phone A");

// On a phone the canvas stays portrait, with no geometry and a null wallpaper, and the counts
// prove that the device was never asked for the things that would have filled them in.
TEST(AppModelConnect, AnIPhoneGetsNoWallpaperMetricsOrOrientationRequests) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));

    ASSERT_NE(model->editor(), nullptr);
    ASSERT_NE(model->connection(), nullptr);
    EXPECT_FALSE(model->connectError());
    EXPECT_TRUE(model->connectionState().isConnected());
    EXPECT_EQ(model->editor()->deviceName(), phoneName);
    EXPECT_EQ(model->editor()->udid(), "A");
    EXPECT_EQ(model->editor()->canvas().orientation(), CanvasOrientation::portrait);
    EXPECT_FALSE(model->editor()->canvas().portraitGeometry());
    EXPECT_TRUE(model->editor()->canvas().wallpaper().isNull());
    // One session (no short wallpaper link); the only metrics request is the context's own.
    EXPECT_EQ(world.count(Channel::lockdown, "StartSession"), 1u);
    EXPECT_EQ(world.count(Channel::springboard, "getHomeScreenWallpaperPNGData"), 0u);
    EXPECT_EQ(world.count(Channel::springboard, "getHomeScreenIconMetrics"), 1u);
    EXPECT_EQ(world.count(Channel::springboard, "getInterfaceOrientation"), 0u);
    EXPECT_TRUE(model->wallpapers().attempted.empty());
}

// Baseline and layout both equal the decoded home screen, so the session starts from what the
// connect read and needs no second read.
TEST(AppModelConnect, TheSessionTakesNamesLayoutAndMetricsFromTheContext) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    auto* editor = model->editor();
    ASSERT_NE(editor, nullptr);
    // Decoding simHomeScreen() itself keeps the expected value in step with whatever layout the
    // simulator serves.
    const auto expected = tessellon::LayoutCodec::decode(simHomeScreen());
    EXPECT_EQ(editor->session().baseline(), expected);
    EXPECT_EQ(editor->session().layout(), expected);
    EXPECT_EQ(editor->session().metrics().columns, 4);
    EXPECT_EQ(editor->transport(), tessellon::TransportKind::usb);
    // Apps without a display name are skipped.
    EXPECT_EQ(editor->namesByBundleID().size(), 4u);
    EXPECT_EQ(editor->namesByBundleID().at("com.apple.Maps"), "Maps");
    // The weather bundle is the one entry dropped from the four names, which shows that skipped
    // apps are left out rather than mapped to an empty name.
    EXPECT_FALSE(editor->namesByBundleID().contains("com.apple.weather"));
}

// The table maps raw orientation values to canvas orientations: 3 and 4 open in landscape, while
// 1, 2 and the out-of-range 0 and 5 open in portrait. In every case the stored geometry is the
// measured portrait one, even when the canvas opens in landscape.
TEST(AppModelConnect, TheMeasuredIPadGetsItsGeometryWallpaperAndOrientation) {
    struct Case {
        std::int64_t orientation;
        CanvasOrientation expected;
    };
    const Case cases[] = {{3, CanvasOrientation::landscape}, {4, CanvasOrientation::landscape},
                          {1, CanvasOrientation::portrait},  {2, CanvasOrientation::portrait},
                          {0, CanvasOrientation::portrait},  {5, CanvasOrientation::portrait}};
    // Each case gets a fresh world and model, so the per-case request counts below start from
    // zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto pad = simIPad("P");
        pad.orientation = c.orientation;
        SimWorld world({pad});
        auto model = world.makeModel();
        ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
        auto* editor = model->editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->canvas().orientation(), c.expected);
        ASSERT_TRUE(editor->canvas().portraitGeometry());
        EXPECT_EQ(*editor->canvas().portraitGeometry(), DeviceCanvasGeometry::measuredIPadPortrait());
        EXPECT_EQ(editor->canvas().wallpaper().size(), QSize(8, 12));
        EXPECT_EQ(world.count(Channel::springboard, "getInterfaceOrientation"), 1u);
        // Two metrics requests here, against one on the phone: the context's own, and one more
        // made because the device is this pad.
        EXPECT_EQ(world.count(Channel::springboard, "getHomeScreenIconMetrics"), 2u);
        EXPECT_EQ(world.count(Channel::springboard, "getHomeScreenWallpaperPNGData"), 1u);
    }
}

// An error reply to the orientation request costs only the orientation: the connect succeeds, the
// canvas falls back to portrait, and the geometry is still set.
TEST(AppModelConnect, AFailedOrientationRequestOpensInPortrait) {
    SimWorld world({simIPad("P")});
    world.sim.addFault(simFault(Channel::springboard, "getInterfaceOrientation", Fault::Action::errorReply));
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
    ASSERT_NE(model->editor(), nullptr);
    EXPECT_EQ(model->editor()->canvas().orientation(), CanvasOrientation::portrait);
    EXPECT_TRUE(model->editor()->canvas().portraitGeometry());
}

TEST(AppModelConnect, MetricsThatDoNotMatchGiveNoPortraitCanvas) {
    auto pad = simIPad("P");
    // Six columns disagree with the measured pad's metrics, so no measured geometry is chosen.
    pad.metrics["homeScreenIconColumns"] = PlistValue::integer(6);
    SimWorld world({pad});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
    ASSERT_NE(model->editor(), nullptr);
    EXPECT_FALSE(model->editor()->canvas().portraitGeometry());
    // Neither portrait geometry nor any current geometry is set, yet the connect itself still
    // succeeds.
    EXPECT_FALSE(model->editor()->canvas().geometry());
}

// The cache lives in the model, not in the editor: after a disconnect and a new connect the image
// keeps the same cacheKey, and only one wallpaper request is counted in total.
TEST(AppModelConnect, TheWallpaperIsFetchedOncePerRunAndCached) {
    SimWorld world({simIPad("P")});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
    ASSERT_NE(model->editor(), nullptr);
    const qint64 key = model->editor()->canvas().wallpaper().cacheKey();
    EXPECT_FALSE(model->editor()->canvas().wallpaper().isNull());
    model->disconnect();
    EXPECT_EQ(model->editor(), nullptr);
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
    ASSERT_NE(model->editor(), nullptr);
    EXPECT_EQ(model->editor()->canvas().wallpaper().cacheKey(), key);
    EXPECT_EQ(world.count(Channel::springboard, "getHomeScreenWallpaperPNGData"), 1u);
}

// Both an empty reply and bytes that do not decode leave a null wallpaper on each of the two
// connects, cost a single request, and log nothing to the connection category, so the failure is
// remembered without being reported.
TEST(AppModelConnect, AFailedOrUndecodableWallpaperIsNeverAskedForAgain) {
    struct Case {
        const char* name;
        tessellon::Bytes bytes;
    };
    const Case cases[] = {{"no pngData in the reply", {}}, {"bytes that are no image", {'n', 'o', 'p', 'e'}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pad = simIPad("P");
        pad.wallpaperPNG = c.bytes;
        SimWorld world({pad});
        auto model = world.makeModel();
        // Created before the connect so that anything the wallpaper step logs is captured.
        testing::LogCapture log;
        ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
        ASSERT_NE(model->editor(), nullptr);
        EXPECT_TRUE(model->editor()->canvas().wallpaper().isNull());
        model->disconnect();
        ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
        ASSERT_NE(model->editor(), nullptr);
        EXPECT_TRUE(model->editor()->canvas().wallpaper().isNull());
        EXPECT_EQ(world.count(Channel::springboard, "getHomeScreenWallpaperPNGData"), 1u);
        EXPECT_TRUE(log.texts("com.fennimoor.quorvane.connection").isEmpty());
    }
}

// A second connect made while the first is still running is dropped outright: it is not queued
// after the first, and it does not replace it.
TEST(AppModelConnect, ASecondConnectWhileConnectingIsIgnored) {
    SimWorld world({simPhone("A"), simPhone("B")});
    auto model = world.makeModel();
    // connect returns before the attempt ends, which is why connectingUDID can be read while the
    // attempt is still running.
    model->connect("A", false);
    model->connect("B", false);
    EXPECT_EQ(model->connectingUDID(), std::optional<std::string>("A"));
    // connectingUDID clearing marks the end of the attempt, whether it succeeded or failed.
    ASSERT_TRUE(waitUntil([&] { return !model->connectingUDID(); }));
    ASSERT_NE(model->editor(), nullptr);
    EXPECT_EQ(model->editor()->udid(), "A");
    EXPECT_EQ(world.count(Channel::lockdown, "StartSession"), 1u);
}

// connectAndWait returns true when the attempt has ended, even though this one fails, because no
// device "Z" is listed.
TEST(AppModelConnect, ThirtyFailedAttemptsLeaveTheLastErrorText) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "Z"));
    EXPECT_EQ(model->connectError(), std::optional<QString>("No device with UDID Z visible to usbmuxd."));
    EXPECT_EQ(model->editor(), nullptr);
    EXPECT_EQ(model->connection(), nullptr);
    // Thirty tries leave twenty-nine gaps between them, each a one-second sleep recorded by the
    // world.
    EXPECT_EQ(world.sleeps(), std::vector<double>(29, 1.0));
    EXPECT_EQ(world.count(Channel::usbmux, "ListDevices"), 31u);  // the info lookup, then 30 tries

    // The next connect clears the error as it starts.
    model->connect("A", false);
    // The old error is cleared synchronously, before the new attempt has finished.
    EXPECT_FALSE(model->connectError());
    ASSERT_TRUE(waitUntil([&] { return !model->connectingUDID(); }));
    EXPECT_NE(model->editor(), nullptr);
}

// Waiting for the person to tap Trust is worth thirty tries; a device that refused this
// computer is told at once what to do instead.
TEST(AppModelConnect, ARefusedTrustIsToldAtOnceWithoutRetrying) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    // With -1 the fault answers every StartSession, so any retry would meet it again; the single
    // StartSession counted below proves there was no retry.
    Fault refusal = simFault(Channel::lockdown, "StartSession", Fault::Action::errorReply, -1);
    refusal.errorText = "InvalidHostID";
    world.sim.addFault(refusal);
    std::vector<int> attempts;
    // Records connectAttempt at each change. The expected {1, 0} means attempt one began and the
    // counter then returned to zero, with no second attempt.
    QObject::connect(model.get(), &AppModel::connectAttemptChanged,
                     [&] { attempts.push_back(model->connectAttempt()); });
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    EXPECT_EQ(model->connectError(),
              std::optional<QString>("Phone A no longer trusts this computer. Unplug it, plug it in, unlock it and "
                                     "tap Trust."));
    EXPECT_EQ(world.count(Channel::lockdown, "StartSession"), 1u);
    EXPECT_TRUE(world.sleeps().empty());
    EXPECT_EQ(attempts, (std::vector<int>{1, 0}));
    EXPECT_EQ(model->editor(), nullptr);
}

// The connect opens a connection but cannot read the context from it; the error is reported, and
// neither the editor nor the connection is kept.
TEST(AppModelConnect, AConnectionWhoseContextCannotBeReadIsClosedAndNotKept) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    world.sim.addFault(simFault(Channel::springboard, "getIconState", Fault::Action::errorReply));
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    EXPECT_EQ(model->connectError(),
              std::optional<QString>(
                  "Protocol error: getIconState: expected array of icon lists, got dict; nothing was written."));
    EXPECT_EQ(model->editor(), nullptr);
    EXPECT_EQ(model->connection(), nullptr);
    // The connection is closed asynchronously, so the test waits for the simulator to count no
    // open connections.
    EXPECT_TRUE(waitUntil([&] { return world.sim.openConnections() == 0; }));
}

// One row is listed per device and link, so A over USB and network plus B give three rows. Info is
// kept per UDID and asked for once per device; a second identical refresh lists again but asks for
// no info and emits no rowsChanged.
TEST(AppModelRefresh, ListsRowsAndAsksEachDeviceOnce) {
    SimWorld world({simPhone("A", {Link::usb, Link::network}), simPhone("B")});
    auto model = world.makeModel();
    model->refreshDevices();
    // Info arrives after the rows, so the test waits on info as the later of the two.
    ASSERT_TRUE(waitUntil([&] { return model->info().size() == 2; }));
    ASSERT_EQ(model->rows().size(), 3u);
    EXPECT_EQ(model->rows()[0], (tessellon::DeviceRow{"A", tessellon::TransportKind::usb}));
    EXPECT_EQ(model->rows()[1], (tessellon::DeviceRow{"A", tessellon::TransportKind::network}));
    EXPECT_EQ(model->info().at("A").name, std::optional<std::string>("Phone A"));
    EXPECT_EQ(world.count(Channel::lockdown, "GetValue"), 2u);

    const auto listings = world.count(Channel::usbmux, "ListDevices");
    int rowSignals = 0;
    QObject::connect(model.get(), &AppModel::rowsChanged, [&] { ++rowSignals; });
    model->refreshDevices();
    // Waits until the work the refresh queued on the device queue has finished, so that counts
    // which should stay unchanged are read only afterwards.
    ASSERT_TRUE(afterDeviceQueue(model->executors()));
    EXPECT_EQ(world.count(Channel::usbmux, "ListDevices"), listings + 1);
    EXPECT_EQ(rowSignals, 0);  // the same list again notifies nobody
    EXPECT_EQ(world.count(Channel::lockdown, "GetValue"), 2u);
}

TEST(AppModelRefresh, AFailedListEmptiesTheRowsAndKeepsTheInfo) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->info().size() == 1; }));
    // A fault without a count applies to one request only, so the third refresh lists normally
    // again.
    world.sim.addFault(simFault(Channel::usbmux, "ListDevices", Fault::Action::closeBeforeReply));
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->listError().has_value(); }));
    EXPECT_TRUE(model->rows().empty());
    // A failed listing empties the rows, but the info gathered earlier survives it.
    EXPECT_EQ(model->info().size(), 1u);
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return !model->listError(); }));
    EXPECT_EQ(model->rows().size(), 1u);
}

// usbmuxd is not running: once its socket appears, the list is read again by itself.
TEST(AppModelRefresh, TheListFollowsTheSocketAppearingWithoutARefresh) {
    SimWorld world({simPhone("A")});
    // The socket path points into an empty temp folder, so the first listing fails because nothing
    // is there.
    test_support::TempFolder run{"quorvane-run"};
    const auto socket = run.path() / "usbmuxd";
    world.options.socketPath = socket.string();
    auto model = world.makeModel();
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->listError().has_value(); }));
    EXPECT_TRUE(model->listError()->contains("usbmuxd")) << model->listError()->toStdString();
    // Linking the simulator's real socket into place is the only change made; the rows appearing
    // afterwards come from the model watching that path, with no further refresh.
    std::filesystem::create_symlink(world.sim.socketPath(), socket);
    ASSERT_TRUE(waitUntil([&] { return !model->listError() && model->rows().size() == 1; }));
    EXPECT_EQ(model->rows()[0].udid, "A");
}

// After the first answer the rows follow usbmuxd's attach and detach events, with no Refresh;
// the devices it tells of at first are those listed already, and cost no listing.
TEST(AppModelRefresh, TheRowsFollowDevicesAttachedAndDetached) {
    using tessellon::DeviceRow;
    using tessellon::TransportKind;
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    LogCapture log;
    model->refreshDevices();
    // Following starts after the first answer, and it takes a single Listen.
    ASSERT_TRUE(waitUntil([&] { return model->followingDevices() && model->info().size() == 1; }));
    EXPECT_EQ(world.count(Channel::usbmux, "Listen"), 1u);

    // B is told of after A: once B is listed, A's event has been heard, and only B's cost a
    // listing (and its name lookup) beside A's listing and lookup.
    world.sim.addDevice(simPhone("B", {Link::usb, Link::network}));
    ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 3 && model->info().contains("B"); }));
    EXPECT_EQ(world.count(Channel::usbmux, "ListDevices"), 4u);
    // No connection log line begins with A's identifier, so A's own attach event, told at the
    // start, was heard without a listing or a lookup.
    for (const QString& line : log.texts("com.fennimoor.quorvane.connection"))
        EXPECT_FALSE(line.startsWith("A ")) << line.toStdString();
    EXPECT_EQ(model->info().at("B").name, std::optional<std::string>("Phone B"));
    world.sim.setListed("A", false);
    ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 2; }));
    EXPECT_EQ(model->rows(), (std::vector<DeviceRow>{{"B", TransportKind::usb}, {"B", TransportKind::network}}));
    world.sim.setListed("A", true);
    ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 3; }));
    // An empty listing is an answer, not a failure: the rows empty while listed() stays true and
    // listError stays unset.
    world.sim.setListNothing(true);
    ASSERT_TRUE(waitUntil([&] { return model->rows().empty(); }));
    EXPECT_TRUE(model->listed());
    EXPECT_FALSE(model->listError());
    // The detaches, the re-attach and the empty list were all followed on the one event
    // connection.
    EXPECT_EQ(world.count(Channel::usbmux, "Listen"), 1u);
}

// The event connection ends (usbmuxd restarted): the list is read again and followed anew. A
// daemon that refuses to tell of its devices is not asked again; Refresh stays the way.
TEST(AppModelRefresh, FollowingEndsWithTheDaemonAndARefusalIsNotRepeated) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->followingDevices() && model->info().size() == 1; }));
    const auto listings = world.count(Channel::usbmux, "ListDevices");
    // Closing every usbmux connection ends the event stream, as a restart of the daemon would.
    world.sim.closeConnections(Channel::usbmux);
    ASSERT_TRUE(waitUntil([&] { return world.count(Channel::usbmux, "Listen") == 2 && model->followingDevices(); }));
    // The end of the stream causes exactly one new listing before following begins again.
    EXPECT_EQ(world.count(Channel::usbmux, "ListDevices"), listings + 1);
    world.sim.addDevice(simPhone("B"));
    ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 2; }));

    SimWorld refusing({simPhone("A")});
    // A second, independent world whose usbmuxd refuses every Listen.
    refusing.sim.addFault(simFault(Channel::usbmux, "Listen", Fault::Action::refuse, -1));
    auto other = refusing.makeModel();
    LogCapture log;
    // Counts the connection log lines that mention "not followed", one per refused watch.
    auto refusals = [&] { return log.texts("com.fennimoor.quorvane.connection").filter("not followed").size(); };
    other->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return refusals() == 1 && other->info().size() == 1; }));
    EXPECT_FALSE(other->followingDevices());
    EXPECT_FALSE(other->deviceWatchHeld());
    other->refreshDevices();
    ASSERT_TRUE(afterDeviceQueue(other->executors()));
    EXPECT_EQ(refusing.count(Channel::usbmux, "ListDevices"), 3u);  // two listings and the name lookup
    // No watch was started: none is held, nor was one refused again meanwhile.
    EXPECT_FALSE(other->deviceWatchHeld());
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(refusing.count(Channel::usbmux, "Listen"), 1u);
    // Nothing hears B come; a Refresh lists it.
    refusing.sim.addDevice(simPhone("B"));
    other->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return other->rows().size() == 2; }));
}

// A device attached under an identifier no real device has is refused beside the rows, which
// stay; the events go on being followed, and once it goes the refusal goes with it, with no
// Refresh. A huge name is listed cut.
TEST(AppModelRefresh, ARefusedDeviceLeavesTheRowsAndTheFollowingAndGoesWhenUnplugged) {
    using tessellon::DeviceRow;
    using tessellon::TransportKind;
    // A name of 2^20 (1,048,576) characters is cut to maximumDeviceNameLength characters followed
    // by a single U+2026 ellipsis.
    DeviceScenario huge = simPhone("A");
    huge.name = std::string(std::size_t(1) << 20, 'n');
    SimWorld world({huge});
    auto model = world.makeModel();
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->followingDevices() && model->info().size() == 1; }));
    EXPECT_EQ(model->info().at("A").name, std::string(tessellon::maximumDeviceNameLength, 'n') + "\u2026");

    // An identifier that deviceIdentifierProblem rejects. The expected refusal uses that
    // function's own message, so the test does not pin its wording.
    const std::string odd = "../odd";
    world.sim.addDevice(simPhone(odd));
    const tessellon::RefusedDevice refused{odd, TransportKind::usb, *tessellon::deviceIdentifierProblem(odd)};
    ASSERT_TRUE(waitUntil([&] { return model->refused().size() == 1; }));
    EXPECT_EQ(model->refused(), std::vector<tessellon::RefusedDevice>{refused});
    EXPECT_EQ(model->rows(), (std::vector<DeviceRow>{{"A", TransportKind::usb}}));
    EXPECT_FALSE(model->listError());
    EXPECT_TRUE(model->followingDevices());
    // A refused device gets no info lookup.
    EXPECT_FALSE(model->info().contains(odd));

    world.sim.addDevice(simPhone("B"));
    // B is still heard after the refusal, which shows that the refusal did not stop the following.
    ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 2; }));
    world.sim.setListed(odd, false);
    ASSERT_TRUE(waitUntil([&] { return model->refused().empty(); }));
    EXPECT_EQ(model->rows(), (std::vector<DeviceRow>{{"A", TransportKind::usb}, {"B", TransportKind::usb}}));
    EXPECT_TRUE(model->followingDevices());
    EXPECT_EQ(world.count(Channel::usbmux, "Listen"), 1u);
}

// A device refused over USB that attaches over Wi-Fi too is listed again: its refusal over one
// link is not the other link's.
TEST(AppModelRefresh, ARefusedDeviceAttachedOverAnotherLinkIsListedAgain) {
    // "A/B" is attached over USB and network, but its network link starts unlisted, so only the
    // USB refusal exists at first.
    SimWorld world({simPhone("A"), simPhone("A/B", {Link::usb, Link::network})});
    world.sim.setListed("A/B", Link::network, false);
    auto model = world.makeModel();
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->followingDevices() && model->refused().size() == 1; }));
    world.sim.setListed("A/B", Link::network, true);
    // The network link yields a second refusal rather than being absorbed by the first one,
    // because refusals are kept per identifier and per link.
    ASSERT_TRUE(waitUntil([&] { return model->refused().size() == 2; }));
    EXPECT_EQ(model->refused().at(1).transport, tessellon::TransportKind::network);
    world.sim.setListed("A/B", Link::network, false);
    ASSERT_TRUE(waitUntil([&] { return model->refused().size() == 1; }));
    // A's one row is untouched throughout.
    EXPECT_EQ(model->rows().size(), 1u);
}

// Two ways a lookup can fail. A device that could not be reached is left out of info and asked
// again at the next refresh; a device that answered with nothing is stored as an empty record and
// is not asked again.
TEST(AppModelRefresh, AnUnreachableDeviceIsAskedAgainAndAnAllAbsentRecordIsKept) {
    SimWorld world({simPhone("A"), simPhone("B")});
    auto model = world.makeModel();
    // A's lockdown link cannot be opened once; B answers GetValue with an error every time.
    auto refuseConnect = simFault(Channel::usbmux, "Connect", Fault::Action::refuse);
    refuseConnect.udid = "A";
    refuseConnect.port = 62078;
    world.sim.addFault(refuseConnect);
    auto refuseValue = simFault(Channel::lockdown, "GetValue", Fault::Action::errorReply, -1);
    refuseValue.udid = "B";
    world.sim.addFault(refuseValue);

    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->info().contains("B"); }));
    ASSERT_TRUE(afterDeviceQueue(model->executors()));
    EXPECT_FALSE(model->info().contains("A"));
    // B's record equals a default LockdownInfo, so every field is empty, yet it is stored all the
    // same.
    EXPECT_EQ(model->info().at("B"), tessellon::LockdownInfo{});
    // Fixes the GetValue count after the first refresh, so that the second refresh's requests can
    // be told apart.
    const auto askedB = world.count(Channel::lockdown, "GetValue");

    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return model->info().contains("A"); }));
    ASSERT_TRUE(afterDeviceQueue(model->executors()));
    EXPECT_EQ(model->info().at("A").name, std::optional<std::string>("Phone A"));
    EXPECT_EQ(world.count(Channel::lockdown, "GetValue"), askedB + 1);  // only A was asked again
}

// Disconnect drops the editor and the connection synchronously and emits editorChanged exactly
// once. It leaves connectionState reporting connected rather than lost, and the connection closes
// later, on its queue.
TEST(AppModelDisconnect, ReturnsToNoDeviceAndClosesOnTheQueue) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    // Taken before the disconnect, so the test can still watch the connection die after the model
    // has let it go.
    auto connection = model->connection();
    ASSERT_TRUE(connection);
    int editorSignals = 0;
    QObject::connect(model.get(), &AppModel::editorChanged, [&] { ++editorSignals; });
    model->disconnect();
    EXPECT_EQ(model->editor(), nullptr);
    EXPECT_EQ(model->connection(), nullptr);
    EXPECT_EQ(editorSignals, 1);
    EXPECT_TRUE(model->connectionState().isConnected());
    EXPECT_TRUE(waitUntil([&] { return !connection->isAlive(); }));
}

// Only a write in flight blocks quitting or disconnecting; being busy with planning does not. A
// refusal is logged once for each refused call, at critical level.
TEST(AppModelQuitGuard, QuitAndDisconnectAreRefusedExactlyWhileAWriteIsInFlight) {
    SimWorld world({simPhone("A")});
    auto model = world.makeModel();
    // With no editor there is nothing to guard, so quitting is allowed.
    EXPECT_TRUE(model->askToTerminate().allowed());  // no editor
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    auto* editor = model->editor();
    ASSERT_NE(editor, nullptr);

    EditorTestAccess::writeFlow(*editor).setBusy(true);
    EditorTestAccess::writeFlow(*editor).setBusyMessage(QStringLiteral("Planning (reading device state)…"));
    EXPECT_TRUE(model->askToTerminate().allowed());  // planning does not hold quitting back
    EXPECT_FALSE(model->writeInFlight());

    // The device name sits between U+2068 and U+2069, the Unicode directional-isolate marks, so a
    // name in another script direction cannot reorder the sentence around it.
    const QString refusal = QStringLiteral(
        "Quorvane has sent a home screen layout to \u2068Phone A\u2069 and is waiting to confirm it worked.");
    EditorTestAccess::writeFlow(*editor).setWriteInFlight(true);
    LogCapture log;
    const auto answer = model->askToTerminate();
    EXPECT_FALSE(answer.allowed());
    EXPECT_EQ(answer.reason(), refusal);
    // Refused like quitting: the same editor and connection remain afterwards.
    model->disconnect();
    EXPECT_EQ(model->editor(), editor);
    EXPECT_NE(model->connection(), nullptr);
    EXPECT_EQ(log.texts("com.fennimoor.quorvane.connection"),
              (QStringList{"quit refused: " + refusal, "disconnect refused: " + refusal}));
    for (const auto& line : log.lines()) EXPECT_EQ(line.type, QtCriticalMsg);

    // Clearing the flag lifts both refusals: quitting is allowed again and the disconnect now goes
    // through.
    EditorTestAccess::writeFlow(*editor).setWriteInFlight(false);
    EXPECT_TRUE(model->askToTerminate().allowed());
    model->disconnect();
    EXPECT_EQ(model->editor(), nullptr);
}

}  // namespace
}  // namespace quorvane
