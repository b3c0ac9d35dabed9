// The icon store against the simulated device with a manual clock: time-outs, closed channels,
// parking and reconnects.
#include "editor/icon_store_probe.h"
#include "editor_test_access.h"
#include "editor_test_support.h"

#include "support/file_bytes.h"
#include "tessellon/icons/icon_placeholder_detector.h"

#include <QBuffer>

namespace quorvane::testing {
namespace {

using tessellon::Bytes;
using tessellon::IconLoadState;

// The log category whose captured lines lines() returns, so every log assertion below sees only
// icon-store lines.
const QString kIcons = "com.fennimoor.quorvane.icons";

class IconStoreTest : public EditorTest {
protected:
    // Reaches the connected editor's icon store through EditorTestAccess; after a reconnect this
    // is the new editor's store.
    IconStore& icons() { return EditorTestAccess::icons(editor()); }
    // An empty optional means the tracker holds no state for the id.
    std::optional<IconLoadState> state(const std::string& id) { return icons().tracker()[id]; }
    bool reaches(const std::string& id, IconLoadState::Kind kind, int attempt = 0) {
        return iconReaches(icons(), id, kind, attempt);
    }
    // Counts only getIconPNGData requests the simulator recorded on the springboard channel whose
    // bundleId equals id, so the tests can show that a retry or a resumed park sent no extra
    // request.
    int iconRequests(const std::string& id) {
        int n = 0;
        for (const auto& r : sim.recordedRequests(simdevice::Channel::springboard))
            if (r.name == "getIconPNGData" && r.body["bundleId"] &&
                *r.body["bundleId"] == tessellon::PlistValue::string(id))
                ++n;
        return n;
    }
    // The per-device icon cache under the temporary data root; tests write files here to see
    // whether a fetch reads from disk.
    std::filesystem::path cacheFolder() { return data.path() / "Quorvane" / "IconCache" / kUdid; }
    QStringList lines() { return logs.texts(kIcons); }
    // Polls for up to 10 seconds until the exact line is captured, for lines that may be logged
    // after the triggering call returns.
    bool logged(const QString& line) {
        return waitUntil([&] { return lines().contains(line); }, 10.0);
    }

    LogCapture logs;
    // The two images differ in size, so the loaded icon's QSize tells which bytes won: 4x4 came
    // from the device, 2x2 from the disk cache.
    const Bytes red = simdevice::makePNG(4, 4, 0xff0000ff);
    const Bytes blue = simdevice::makePNG(2, 2, 0x0000ffff);
};

TEST_F(IconStoreTest, ATimeOutMissesAtOnceAndRetryStartsAgainFromDisk) {
    iconSettings.requestTimeout = 0.3;
    auto device = deviceScenario();
    device.iconPNGs = {{"com.a", red}};
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = "getIconPNGData";
    fault.action = simdevice::Fault::Action::withholdReply;
    start(device);
    // Added after start(), so only icon requests made once connected meet the withheld reply.
    sim.addFault(fault);
    icons().icon("com.a");
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::missed));
    EXPECT_EQ(icons().tracker().miss("com.a")->attempts, 1);
    // The miss comes without any wait being asked of the manual clock, so no clock advance is
    // needed to reach it.
    EXPECT_TRUE(clock.requestedWaits().empty());
    EXPECT_TRUE(lines().contains("gave up com.a after 1 attempt(s), last 0 ms: no reply within 0 s"))
        << lines().join("\n").toStdString();

    // Placed before the retry: the retry looks at disk first, loads the 2x2 file and sends no
    // second request, as the final count of 1 shows.
    test_support::writeFileBytes(cacheFolder() / "com.a.png", blue);
    icons().retryMisses();
    EXPECT_TRUE(logged("retrying 1 missed icon(s): com.a"));
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::loaded));
    EXPECT_TRUE(lines().contains("hit com.a from disk cache"));
    ASSERT_TRUE(icons().icon("com.a"));
    EXPECT_EQ(icons().icon("com.a")->size(), QSize(2, 2));
    EXPECT_EQ(iconRequests("com.a"), 1);
}

TEST_F(IconStoreTest, AClosedChannelParksAndResumesWithTheSameAttempt) {
    auto device = deviceScenario();
    device.iconPNGs = {{"com.a", red}};
    start(device);
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = "getIconPNGData";
    fault.action = simdevice::Fault::Action::closeBeforeReply;
    sim.addFault(fault);
    sim.setListed(kUdid, false);  // the reconnect that the park asks for fails
    icons().icon("com.a");
    // Attempt 1 stays on the parked state and is the same attempt logged when the fetch resumes.
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::parked, 1));
    EXPECT_TRUE(logged("parked com.a attempt 1: connection closed"));
    ASSERT_TRUE(waitUntil([&] { return app->connectionState().isLost(); }));
    EXPECT_EQ(state("com.a")->kind(), IconLoadState::Kind::parked);

    // A file appears in the cache meanwhile; the resumed fetch does not read it.
    test_support::writeFileBytes(cacheFolder() / "com.a.png", blue);
    sim.setListed(kUdid, true);
    // Advancing by one probe interval lets the app reconnect to the relisted device; the parked
    // fetch then resumes from the device, not the cache, so the icon is 4x4 and the cache file is
    // overwritten with red.
    clock.advance(AppModel::probeInterval);
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::loaded));
    EXPECT_TRUE(app->connectionState().isConnected());
    EXPECT_TRUE(lines().contains("resuming 1 parked icon(s) after reconnect: com.a"));
    EXPECT_TRUE(lines().contains("hit com.a " + QString::number(red.size()) + " bytes 0 ms attempt 1"));
    EXPECT_FALSE(lines().contains("hit com.a from disk cache"));
    EXPECT_EQ(icons().icon("com.a")->size(), QSize(4, 4));
    EXPECT_EQ(test_support::fileBytes(cacheFolder() / "com.a.png"), red);
}

TEST_F(IconStoreTest, AStoreOfALeftConnectionParksOnceAndWaitsForNothing) {
    auto device = deviceScenario();
    device.iconPNGs = {{"com.a", red}};
    start(device);
    tessellon::DeviceLinkOptions options;
    options.socketPath = sim.socketPath();
    options.sleeper = [](double) {};
    // A second connection opened directly, outside the app; the store built over it is not the
    // editor's own.
    auto left = tessellon::DeviceConnection::connect(kUdid, false, 1, 0, options);
    auto stale =
        std::make_unique<IconStore>(app.get(), std::make_shared<DeviceEditorConnection>(left), nullptr, iconSettings);
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = "getIconPNGData";
    fault.action = simdevice::Fault::Action::closeBeforeReply;
    // With times set to -1 the fault is not limited to the first request; the single counted
    // request shows the parked store never asked again.
    fault.times = -1;
    sim.addFault(fault);
    stale->icon("com.a");
    ASSERT_TRUE(waitUntil([&] {
        auto s = stale->tracker()["com.a"];
        return s && s->kind() == IconLoadState::Kind::parked;
    }));
    // Lets queued device work finish before counting, so a late re-request or reconnect would show
    // up in the checks below.
    ASSERT_TRUE(afterDeviceQueue(app->executors()));
    EXPECT_EQ(lines().count("parked com.a attempt 1: connection closed"), 1);
    EXPECT_EQ(iconRequests("com.a"), 1);
    EXPECT_FALSE(app->reconnectPending());
    EXPECT_TRUE(app->connectionState().isConnected());
    stale.reset();
    left->close();
}

TEST_F(IconStoreTest, AParkedFetchOfAnOldSessionEndsAfterANewConnect) {
    start();  // no bytes: the first fetch retries after 1 s
    icons().icon("com.a");
    // Attempt 2 in retrying means the first fetch found no bytes and the next waits one second on
    // the manual clock.
    ASSERT_TRUE(reaches("com.a", IconLoadState::Kind::retrying, 2));
    app->disconnect();
    app->connect(kUdid, false);
    ASSERT_TRUE(waitUntil([&] { return app->editor() != nullptr; }));
    clock.advance(1.0);  // the old fetch wakes up after its session was replaced
    ASSERT_TRUE(afterDeviceQueue(app->executors()));
    // The filter counts captured lines containing the text; the bound of two checks that waking
    // the replaced session's fetch logs no further attempt.
    EXPECT_LE(lines().filter("com.a attempt").size(), 2);
    EXPECT_TRUE(app->connectionState().isConnected());
    EXPECT_FALSE(app->reconnectPending());
}

}  // namespace
}  // namespace quorvane::testing
