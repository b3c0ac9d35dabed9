// list_snapshots, preview_restore_snapshot and restore_snapshot, and failed writes.
#include "device_world.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/actions/actions.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/springboard_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace quorvane::testing;

namespace {

// Every test below uses this device unless it names another; otherUdid serves only as the second
// device in SelectionErrorsAndEmptyListing.
const std::string snapshotUdid = "00008120-00000000000000B2";
const std::string otherUdid = "00008120-00000000000000C3";

// Four apps are installed. The icon state's first list, which the dock test further down treats as
// the dock, holds Safari alone. The second list holds Notes, Messages and Calculator in that
// order, and that is the page the reorder spec rearranges.
simdevice::DeviceScenario snapshotPhone(const std::string& id = snapshotUdid) {
    return phone(id,
                 {{"com.apple.mobilesafari", "Safari"},
                  {"com.apple.MobileSMS", "Messages"},
                  {"com.apple.mobilenotes", "Notes"},
                  {"com.apple.calculator", "Calculator"}},
                 iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                            {appEntry("com.apple.mobilenotes", "Notes"), appEntry("com.apple.MobileSMS", "Messages"),
                             appEntry("com.apple.calculator", "Calculator")}}));
}

// Page 1 becomes Calculator, Messages, Notes, the reverse of the phone's Notes, Messages,
// Calculator. Applying it therefore always changes the first page, which
// RestoreThenASecondRestoreUndoesIt asserts before restoring.
const Json snapshotReorderSpec =
    Json::parse(R"({"version":1,"pages":[{"page":1,"items":["Calculator","Messages","Notes"]}]})");

// get_layout is called with no udid, so the world must hold a single device for the server to
// pick. The result is the "app" of each item on pages[0], in order; a layout without pages makes
// at() throw and fails the test.
Json firstPageApps(McpServer& server) {
    const ToolReply layout = server.call("get_layout");
    Json apps = Json::array();
    for (const Json& item : layout.body.at("pages")[0].at("items")) apps.push_back(item.at("app"));
    return apps;
}

} // namespace

TEST(McpSnapshotTools, SelectionErrorsAndEmptyListing) {
    // Two devices, the Wi-Fi-only one listed first: neither is picked for a call that names none.
    auto wifiOnly = snapshotPhone(otherUdid);
    // links is replaced rather than extended, so this device keeps the network link alone.
    wifiOnly.links = {simdevice::Link::network};
    DeviceWorld world({wifiOnly, snapshotPhone()});
    auto server = world.startServer();
    // Neither tool is given a udid, so both must refuse with several_devices and list both
    // devices; the tool name streamed into the message shows which one failed.
    for (const char* tool : {"list_snapshots", "preview_restore_snapshot"}) {
        const ToolReply several = server->call(tool);
        EXPECT_EQ(several.body.at("error"), "several_devices") << tool;
        EXPECT_EQ(several.body.at("devices").size(), 2u) << several.rawText;
    }

    // Naming the udid turns the same device into a successful, empty listing. Its "device" field
    // is reused below as the expected device of an unknown_snapshot error.
    const ToolReply empty = server->call("list_snapshots", {{"udid", snapshotUdid}});
    EXPECT_FALSE(empty.isError);
    EXPECT_EQ(empty.body.at("udid"), snapshotUdid);
    EXPECT_EQ(empty.body.at("count"), 0);
    EXPECT_EQ(empty.body.at("snapshots"), Json::array());
    // A device neither attached nor ever written is not listed as one with no snapshots.
    const ToolReply never = server->call("list_snapshots", {{"udid", "never-written"}});
    EXPECT_TRUE(never.isError);
    EXPECT_EQ(never.body.at("error"), "device_unavailable") << never.rawText;

    // With no snapshot named and none on disk, the message differs from the unknown-filename case
    // below: it says there are none at all.
    const ToolReply none = server->call("preview_restore_snapshot", {{"udid", snapshotUdid}});
    EXPECT_TRUE(none.isError);
    EXPECT_EQ(none.body.at("error"), "unknown_snapshot") << none.rawText;
    EXPECT_EQ(none.body.at("message"), "no snapshots exist for " + snapshotUdid);
    const ToolReply unknown = server->call("restore_snapshot", {{"snapshot", "nope.plist"}, {"udid", snapshotUdid}});
    // The whole body is compared, so the error must carry exactly these four keys, and its device
    // must equal the one list_snapshots reported for the same udid.
    EXPECT_EQ(unknown.body, Json({{"error", "unknown_snapshot"},
                                  {"message", "no snapshot with that filename for " + snapshotUdid},
                                  {"value", "nope.plist"},
                                  {"device", empty.body.at("device")}}));
    // None of the refused calls reached the device's icon-state writer.
    EXPECT_EQ(world.simulator().iconStateWrites(snapshotUdid), 0);
}

TEST(McpSnapshotTools, RestoreThenASecondRestoreUndoesIt) {
    DeviceWorld world({snapshotPhone()});
    auto server = world.startServer();
    const Json original = firstPageApps(*server);
    const ToolReply apply = server->call("apply_layout", {{"layout", snapshotReorderSpec}});
    ASSERT_FALSE(apply.isError) << apply.rawText;
    // apply_layout returns the filename of the snapshot it took. Restoring that snapshot later
    // brings back the original page, so it holds the layout from before the apply.
    const std::string applySnapshot = apply.body.at("snapshot");
    const Json applied = firstPageApps(*server);
    ASSERT_NE(applied, original);

    // A null name counts as absent: the newest snapshot.
    const ToolReply preview = server->call("preview_restore_snapshot", {{"snapshot", nullptr}});
    ASSERT_FALSE(preview.isError) << preview.rawText;
    EXPECT_EQ(preview.body.at("snapshot"), applySnapshot);
    EXPECT_EQ(preview.body.at("ok"), true);
    EXPECT_TRUE(preview.body.contains("predicted"));
    EXPECT_TRUE(preview.body.contains("normalizations"));
    EXPECT_FALSE(preview.body.at("summary").empty());
    // The count is still the one snapshot taken by apply_layout.
    EXPECT_EQ(world.snapshotFiles(snapshotUdid).size(), 1u) << "a preview takes no snapshot";

    // A stale expected baseline writes nothing.
    const ToolReply stale = server->call("restore_snapshot", {{"expectedBaseline", std::string(64, '0')}});
    EXPECT_EQ(stale.body.at("error"), "stale_plan");
    EXPECT_EQ(stale.body.at("drift"), Json::array());
    EXPECT_EQ(world.snapshotFiles(snapshotUdid).size(), 1u);

    // The preview's baselineFingerprint matches the device, so the restore goes ahead. It takes
    // its own snapshot, returned as "snapshot" with "-pre-restore" in the name, while "restored"
    // names the source.
    const ToolReply restore =
        server->call("restore_snapshot",
                     {{"snapshot", applySnapshot}, {"expectedBaseline", preview.body.at("baselineFingerprint")}});
    ASSERT_FALSE(restore.isError) << restore.rawText;
    EXPECT_EQ(restore.body.at("restored"), applySnapshot);
    const std::string preRestore = restore.body.at("snapshot");
    EXPECT_NE(preRestore, applySnapshot);
    EXPECT_NE(preRestore.find("-pre-restore"), std::string::npos);
    // Nothing touched the device between preview and restore, so the baseline the restore checked
    // is the one the preview reported.
    EXPECT_EQ(restore.body.at("baselineFingerprint"), preview.body.at("baselineFingerprint"));
    EXPECT_EQ(restore.body.at("warnings"), Json::array());
    EXPECT_EQ(restore.body.at("verifiedClean"), true);
    EXPECT_EQ(firstPageApps(*server), original);

    // The newest snapshot is now the pre-restore one: restoring it undoes the restore.
    const ToolReply again = server->call("restore_snapshot");
    ASSERT_FALSE(again.isError) << again.rawText;
    EXPECT_EQ(again.body.at("restored"), preRestore);
    EXPECT_EQ(firstPageApps(*server), applied);

    // Three snapshots exist: one from the apply and one pre-restore per restore. The listing is
    // newest first, so the apply's snapshot sits at index 2.
    const ToolReply list = server->call("list_snapshots", {{"udid", snapshotUdid}});
    ASSERT_EQ(list.body.at("count"), 3);
    std::vector<std::string> labels;
    for (const Json& entry : list.body.at("snapshots")) labels.push_back(entry.at("label"));
    EXPECT_EQ(labels, (std::vector<std::string>{"pre-restore", "pre-restore", "mcp-apply"}));
    EXPECT_EQ(list.body.at("snapshots")[2].at("snapshot"), applySnapshot);

    // A name one character longer than a real one is unknown. Its candidates must be every
    // snapshot filename, in the order list_snapshots gives them.
    const ToolReply unknown = server->call("preview_restore_snapshot", {{"snapshot", applySnapshot + "x"}});
    std::vector<std::string> candidates;
    for (const Json& entry : list.body.at("snapshots")) candidates.push_back(entry.at("snapshot"));
    EXPECT_EQ(unknown.body.at("candidates"), Json(candidates));
}

TEST(McpSnapshotTools, RestoreOfAnUninstalledAppWarnsAndDrops) {
    DeviceWorld world({snapshotPhone()});
    auto server = world.startServer();
    ASSERT_FALSE(server->call("apply_layout", {{"layout", snapshotReorderSpec}}).isError);
    // Notes is deleted from the phone after the snapshot was taken.
    world.simulator().setInstalledApps(snapshotUdid, {{"com.apple.mobilesafari", "Safari", std::nullopt},
                                                      {"com.apple.MobileSMS", "Messages", std::nullopt},
                                                      {"com.apple.calculator", "Calculator", std::nullopt}});
    auto state = world.simulator().iconState(snapshotUdid);
    // The current layout is also set without Notes, so the device holds no entry for the
    // uninstalled app. Only the snapshot still does.
    world.simulator().setIconState(snapshotUdid, iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                                                            {appEntry("com.apple.calculator", "Calculator"),
                                                             appEntry("com.apple.MobileSMS", "Messages")}}));
    const ToolReply preview = server->call("preview_restore_snapshot");
    ASSERT_FALSE(preview.isError) << preview.rawText;
    ASSERT_FALSE(preview.body.at("warnings").empty());
    EXPECT_EQ(preview.body.at("warnings")[0].at("warning"), "uninstalledApp");
    bool dropped = false;
    // The flag is OR-ed across all normalizations, so any entry that drops the Notes bundle ID
    // counts, wherever it appears.
    for (const Json& n : preview.body.at("normalizations"))
        dropped |= n.at("bundleID") == "com.apple.mobilenotes" && n.at("action") == "drop";
    EXPECT_TRUE(dropped) << preview.rawText;

    // The restore still writes, and it repeats the warning the preview gave.
    const ToolReply restore = server->call("restore_snapshot");
    ASSERT_FALSE(restore.isError) << restore.rawText;
    EXPECT_EQ(restore.body.at("warnings")[0].at("warning"), "uninstalledApp");
}

// A snapshot whose restore breaks the device's rules (a dock of five on a phone that takes
// four): the preview is refused with its code, and the restore writes nothing.
TEST(McpSnapshotTools, APreviewOfARestoreThatBreaksARuleCarriesItsCode) {
    DeviceWorld world({snapshotPhone()});
    auto server = world.startServer();
    // The store is rooted in the same folder the server reads, which the preview confirms by
    // finding the saved file by its filename alone.
    const tessellon::SnapshotStore store(world.dataHome() + "/Quorvane/Snapshots");
    // A single list of five apps: the first list of an icon state is the dock, and Maps is not
    // among the phone's installed apps.
    const tessellon::Snapshot crowded =
        store.save(iconState({{appEntry("com.apple.mobilesafari", "Safari"), appEntry("com.apple.mobilenotes", "Notes"),
                               appEntry("com.apple.MobileSMS", "Messages"),
                               appEntry("com.apple.calculator", "Calculator"), appEntry("com.apple.Maps", "Maps")}}),
                   snapshotUdid, std::string("mcp-apply"), tessellon::Date::now(), std::nullopt);
    const ToolReply preview = server->call("preview_restore_snapshot", {{"snapshot", crowded.filename()}});
    ASSERT_TRUE(preview.isError) << preview.rawText;
    // value() gives an empty string when "error" is missing, so a wrong body fails the check
    // instead of throwing.
    EXPECT_EQ(preview.body.value("error", ""), "validation_failed") << preview.rawText;
    EXPECT_EQ(preview.body.at("ok"), false);
    EXPECT_FALSE(preview.body.at("errors").empty());
    EXPECT_TRUE(preview.body.contains("message"));
    const ToolReply restore = server->call("restore_snapshot", {{"snapshot", crowded.filename()}});
    EXPECT_EQ(restore.body.at("error"), "validation_failed") << restore.rawText;
    // Neither the refused preview nor the refused restore reached the writer.
    EXPECT_EQ(world.simulator().iconStateWrites(snapshotUdid), 0);
}

// A write whose answer is lost may have landed: the device is read again and says so. A
// write the device refuses is reported with the device's own words.
TEST(McpSnapshotTools, AWriteWhoseAnswerIsLostIsReadAfresh) {
    DeviceWorld world({snapshotPhone()});
    // The fault closes the springboard connection before answering setIconState, so the write can
    // land while its reply is lost.
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = "setIconState";
    fault.action = simdevice::Fault::Action::closeBeforeReply;
    world.simulator().addFault(fault);
    auto server = world.startServer();
    const ToolReply apply = server->call("apply_layout", {{"layout", snapshotReorderSpec}});
    ASSERT_FALSE(apply.isError) << apply.rawText;
    const Json& body = apply.body;
    EXPECT_EQ(body.at("applied"), true);
    EXPECT_EQ(body.at("verifiedClean"), true);
    EXPECT_EQ(body.at("notes"), Json::array({"The device did not acknowledge the write (connection closed by peer), "
                                             "so it was read afresh to verify it."}));
    // The write landed once and was not sent again after the lost reply; the re-read found it in
    // place.
    EXPECT_EQ(world.simulator().iconStateWrites(snapshotUdid), 1);
    const std::string path = body.at("snapshotPath");
    // snapshotPath is the device's snapshot folder joined with the returned filename.
    EXPECT_EQ(path, world.snapshotFolder(snapshotUdid) + "/" + body.at("snapshot").get<std::string>());
    // After the closed connection the server can still read the device.
    EXPECT_FALSE(server->call("get_layout").isError);

    // The same fault value is edited and added again, now answering setIconState with an error
    // carrying this text.
    fault.action = simdevice::Fault::Action::errorReply;
    fault.errorText = "InvalidIconState";
    world.simulator().addFault(fault);
    // With no arguments the newest snapshot, the one the apply took, is restored.
    const ToolReply refused = server->call("restore_snapshot");
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.body.at("error"), "write_unverified");
    EXPECT_EQ(refused.body.at("phase"), "sending");
    EXPECT_EQ(refused.body.at("writeSent"), true);
    EXPECT_EQ(refused.body.at("message"),
              "The write was sent, but the device did not take it: read afresh, it holds the layout it had before.");
    EXPECT_EQ(refused.body.at("cause"), "protocol error: the device refused setIconState: InvalidIconState");
    // rfind with position 0 only matches at the start, so this checks that recoveryAdvice begins
    // with the message.
    EXPECT_EQ(refused.body.at("recoveryAdvice").get<std::string>().rfind(refused.body.at("message"), 0), 0u);
    // The refused write does not raise the simulator's write count above the one landed write.
    EXPECT_EQ(world.simulator().iconStateWrites(snapshotUdid), 1);
}

TEST(McpEndToEnd, ALostReportKeepsTheVerdictWithANote) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({snapshotPhone()}, DeviceWorld::Servers::programs);
    auto server = world.startServer();
    // send does not wait for the reply; it is collected by receive once the sidecar has been
    // replaced.
    server->send("apply_layout", {{"layout", snapshotReorderSpec}});
    // Once the layout was sent, the writer settles for 3 s; meanwhile the snapshot's
    // sidecar is replaced by a folder, so the report cannot be attached.
    namespace fs = std::filesystem;
    // The loop polls every 2 ms for at most 5000 rounds, about 10 s, until the simulator has
    // counted the layout write.
    for (int i = 0; i < 5000 && world.simulator().iconStateWrites(snapshotUdid) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(world.simulator().iconStateWrites(snapshotUdid), 1);
    bool sabotaged = false;
    // The loop makes at most 100 passes, 5 ms apart. Each pass looks for a
    // "<snapshot>.report.json" sidecar beside any snapshot file and swaps it for a directory of
    // the same name.
    for (int i = 0; i < 100 && !sabotaged; ++i) {
        for (const std::string& name : world.snapshotFiles(snapshotUdid)) {
            const fs::path sidecar = world.snapshotFolder(snapshotUdid) + "/" + name + ".report.json";
            std::error_code error;
            if (!fs::exists(sidecar, error)) continue;
            fs::remove(sidecar, error);
            // The writer may put the record back between the two steps: then try again.
            sabotaged = fs::create_directory(sidecar, error);
        }
        if (!sabotaged) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(sabotaged);
    // This is the reply to the apply_layout sent earlier.
    const ToolReply apply = server->receive();
    // The verdict is answered, with a note that it could not be kept.
    EXPECT_FALSE(apply.isError) << apply.rawText;
    EXPECT_EQ(apply.body.at("applied"), true);
    EXPECT_EQ(apply.body.at("verifiedClean"), true);
    ASSERT_EQ(apply.body.at("notes").size(), 1u);
    // Only the note's prefix is checked; the parenthesised part after it carries the cause.
    EXPECT_EQ(apply.body.at("notes")[0].get<std::string>().rfind("This verdict could not be saved beside the "
                                                                 "snapshot (",
                                                                 0),
              0u);
}

TEST(McpSnapshotTools, WrittenSnapshotsAreDatedByTheContextClock) {
    DeviceWorld world({snapshotPhone()});
    quorvane::mcp::ServerContext context;
    context.link.socketPath = world.simulator().socketPath();
    // A no-op sleeper removes any waits between attempts.
    context.link.sleeper = [](double) {};
    context.dataRoot = std::filesystem::path(world.dataHome()) / "Quorvane";
    const auto fixed = tessellon::Date::fromUnixSeconds(1893456000.0); // 2030-01-01T00:00:00Z
    // Every date the tools stamp comes from this clock, so both snapshots must carry the same
    // fixed date.
    context.clock = [fixed] { return fixed; };
    // The tool's JSON answer is the text of its first content item.
    auto body = [](const quorvane::mcp::ToolResult& result) {
        return Json::parse(result.content.at(0).at("text").get<std::string>());
    };

    const Json applied = body(quorvane::mcp::applyLayout(context, {{"layout", snapshotReorderSpec}}));
    ASSERT_EQ(applied.at("verifiedClean"), true) << applied.dump();
    const Json restored = body(quorvane::mcp::restoreSnapshot(context, {{"snapshot", applied.at("snapshot")}}));
    ASSERT_EQ(restored.at("verifiedClean"), true) << restored.dump();

    const Json listed = body(quorvane::mcp::listSnapshots(context, Json::object()));
    // Two snapshots exist: the apply's and the restore's pre-restore one.
    ASSERT_EQ(listed.at("count"), 2);
    for (const Json& entry : listed.at("snapshots")) EXPECT_EQ(entry.at("date"), "2030-01-01T00:00:00Z");
}

// A layout edited from a snapshot may hold an app uninstalled since: the snapshot read it from
// this device, so the write goes on with a warning; without that source it is an invented one.
TEST(McpSnapshotTools, AnEditedLayoutTrustsTheSnapshotItWasStagedFrom) {
    DeviceWorld world({snapshotPhone()});
    quorvane::mcp::ServerContext context;
    context.link.socketPath = world.simulator().socketPath();
    context.link.sleeper = [](double) {};
    context.dataRoot = std::filesystem::path(world.dataHome()) / "Quorvane";
    // This app is not among the phone's installed apps.
    tessellon::App gone;
    gone.displayIdentifier = "com.example.gone";
    gone.displayName = "Gone";
    // Both cases run on the same device, and `current` is re-read in each. The trusted case
    // writes, so the second case starts from the layout it wrote.
    for (const bool fromSnapshot : {true, false}) {
        SCOPED_TRACE(fromSnapshot ? "staged from the snapshot" : "from nothing");
        tessellon::ActionResult result;
        tessellon::withDevice(
            context, snapshotUdid, false, [&](const std::shared_ptr<tessellon::DeviceConnection>& device) {
                const tessellon::HomeScreenLayout current =
                    tessellon::SpringBoardClient::layoutFromIconState(device->session()->getIconState());
                // The snapshot is the device's current layout with the missing app appended to the
                // first page.
                tessellon::HomeScreenLayout snapshot = current;
                snapshot.pages.at(0).entries.push_back(tessellon::LayoutEntry(gone));
                tessellon::HomeScreenLayout target = snapshot;
                // Swapping the first two entries gives the target an order of its own, so there is
                // something to write.
                std::swap(target.pages.at(0).entries.at(0), target.pages.at(0).entries.at(1));
                std::vector<tessellon::HomeScreenLayout> trusted;
                // Only when the snapshot is passed as trusted may the target hold an app the
                // device no longer has.
                if (fromSnapshot) trusted.push_back(snapshot);
                result = tessellon::applyLayout(target, trusted, context.writer(device, context.snapshotStore()), {},
                                                context);
            });
        if (fromSnapshot) {
            EXPECT_FALSE(result.failure) << result.document.dump();
            EXPECT_TRUE(result.written) << result.document.dump();
        } else {
            // Without a trusted source the missing app is a validation error naming its bundle ID,
            // and nothing is written.
            ASSERT_TRUE(result.failure);
            EXPECT_EQ(result.failure->kind, tessellon::FailureKind::validationFailed);
            EXPECT_NE(result.document.dump().find("com.example.gone is not installed"), std::string::npos)
                << result.document.dump();
            EXPECT_FALSE(result.written);
        }
    }
}
