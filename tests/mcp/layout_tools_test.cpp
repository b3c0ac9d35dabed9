// validate_layout, preview_layout and apply_layout against a simulated device.
#include "device_world.h"

#include "snapshots/snapshot_test_support.h"
#include "support/file_bytes.h"
#include "tessellon/model/date.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/state/baseline_fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

using namespace quorvane::testing;
using tessellon::PlistValue;

namespace {

// The main simulated phone's udid; write counts and snapshot listings are keyed on it.
const std::string udid = "00008110-00000000000000A1";

// Five installed apps. The dock holds Safari, page 1 holds Notes, Messages and Calculator in that
// order, and page 2 holds Maps. The specs below name these apps by display name or bundle id.
simdevice::DeviceScenario homePhone() {
    return phone(udid,
                 {{"com.apple.mobilesafari", "Safari"},
                  {"com.apple.MobileSMS", "Messages"},
                  {"com.apple.mobilenotes", "Notes"},
                  {"com.apple.calculator", "Calculator"},
                  {"com.apple.Maps", "Maps"}},
                 iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                            {appEntry("com.apple.mobilenotes", "Notes"), appEntry("com.apple.MobileSMS", "Messages"),
                             appEntry("com.apple.calculator", "Calculator")},
                            {appEntry("com.apple.Maps", "Maps")}}));
}

// Moves Messages to the front of page 1.
const Json reorderSpec = Json::parse(
    R"({"version":1,"pages":[{"page":1,"items":["Messages","com.apple.mobilenotes","com.apple.calculator"]}]})");

// Names a bundle id the phone lacks, so compiling fails with unknown_bundle_id and every layout
// tool refuses with invalid_spec.
const Json unknownAppSpec =
    Json::parse(R"({"version":1,"pages":[{"page":1,"items":["com.example.nothere","Notes"]}]})");

// Used to prove that a key is absent from a reply, not merely null.
bool hasKey(const Json& object, const char* key) { return object.contains(key); }

// The phone as an answer that read it names it.
const Json phoneDevice = {{"udid", udid},         {"name", "Phone 0000"}, {"model", "iPhone14,2"},
                          {"iosVersion", "17.4"}, {"transport", "USB"},   {"transports", {"USB"}}};

} // namespace

// A valid spec answers exactly ok, errors, warnings and device; an invalid one is an error reply
// that also carries a machine code and a message.
TEST(McpLayoutTools, ValidateAnswersOnlyOkErrorsAndWarnings) {
    DeviceWorld world({homePhone()});
    auto server = world.startServer();
    // The layout argument is a JSON object, not a string holding JSON.
    const ToolReply valid = server->call("validate_layout", {{"layout", reorderSpec}});
    EXPECT_FALSE(valid.isError) << valid.rawText;
    EXPECT_EQ(valid.body,
              Json({{"ok", true}, {"errors", Json::array()}, {"warnings", Json::array()}, {"device", phoneDevice}}));

    const ToolReply invalid = server->call("validate_layout", {{"layout", unknownAppSpec}});
    EXPECT_TRUE(invalid.isError);
    EXPECT_EQ(invalid.body.at("ok"), false);
    ASSERT_FALSE(invalid.body.at("errors").empty());
    EXPECT_EQ(invalid.body.at("errors")[0].at("error"), "unknown_bundle_id");
    // Like every failing tool, a code to branch on and a message.
    EXPECT_EQ(invalid.body.at("error"), "invalid_spec");
    EXPECT_EQ(invalid.body.at("message"), "the layout spec has errors; \"errors\" lists them");
    EXPECT_EQ(invalid.body.at("device"), phoneDevice);
    // Six keys in all, while the checks above name five (ok, errors, error, message, device), so
    // any further key added to the reply fails here.
    EXPECT_EQ(invalid.body.size(), 6u);
}

// Preview reports the same baseline as a plain read, predicts the layout SpringBoard will end
// with, and on invalid specs still reports baseline and transport but no prediction.
TEST(McpLayoutTools, PreviewPredictsNormalizationsAndKeepsFingerprintForInvalidSpecs) {
    DeviceWorld world({homePhone()});
    auto server = world.startServer();
    // Read first with get_layout; nothing writes between this call and the previews, so each
    // preview must report this same fingerprint.
    const std::string fingerprint = server->call("get_layout").body.at("baselineFingerprint");

    const ToolReply preview = server->call("preview_layout", {{"layout", reorderSpec}});
    ASSERT_FALSE(preview.isError) << preview.rawText;
    const Json& body = preview.body;
    EXPECT_EQ(body.at("ok"), true);
    EXPECT_FALSE(body.at("diff").empty());
    EXPECT_FALSE(body.at("summary").empty());
    EXPECT_EQ(body.at("transport"), "USB");
    EXPECT_EQ(body.at("wireless"), false);
    EXPECT_EQ(body.at("baselineFingerprint"), fingerprint);
    // reorderSpec lists all three apps of page 1 and leaves the other pages alone, so no
    // reinsertion is predicted.
    EXPECT_EQ(body.at("normalizations"), Json::array());
    // The display name "Messages" resolves to com.apple.MobileSMS, which now heads page 1 in the
    // predicted layout.
    EXPECT_EQ(body.at("predicted").at("layout").at("pages")[0].at("items")[0].at("app"), "com.apple.MobileSMS");
    EXPECT_FALSE(body.at("predicted").at("diff").empty());

    // Full mode leaving Maps out: SpringBoard puts it back.
    const Json omitting = Json::parse(R"({"version":1,"otherPages":"replace",
        "pages":[{"items":["Notes","Messages","Calculator"]}]})");
    // otherPages "replace" drops page 2 and with it Maps. The network argument here is the string
    // "yes" rather than a boolean, and the call still succeeds.
    const ToolReply reinsert = server->call("preview_layout", {{"layout", omitting}, {"network", "yes"}});
    ASSERT_FALSE(reinsert.isError) << reinsert.rawText;
    EXPECT_EQ(reinsert.body.at("normalizations"),
              Json::parse(R"([{"action":"reinsert","bundleID":"com.apple.Maps","reason":"omittedApp",
              "message":"SpringBoard is predicted to re-insert com.apple.Maps because it is on the current home screen but omitted from the requested layout."}])"));

    // Invalid specs omit both: one that names an app the device lacks, and one that compiles
    // but breaks the device's rules.
    const Json fiveAppDock = Json::parse(R"({"version":1,"dock":["Safari","Notes","Messages","Calculator","Maps"]})");
    // Both specs fail at different stages, one at compile and one on the device's rules. Each
    // reply keeps the fingerprint and the transport fields but carries neither predicted nor
    // normalizations.
    for (const Json& spec : {unknownAppSpec, fiveAppDock}) {
        SCOPED_TRACE(spec.dump());
        const ToolReply invalid = server->call("preview_layout", {{"layout", spec}});
        EXPECT_TRUE(invalid.isError);
        EXPECT_EQ(invalid.body.at("ok"), false);
        EXPECT_FALSE(invalid.body.at("errors").empty()) << invalid.rawText;
        EXPECT_FALSE(hasKey(invalid.body, "predicted"));
        EXPECT_FALSE(hasKey(invalid.body, "normalizations"));
        EXPECT_EQ(invalid.body.at("baselineFingerprint"), fingerprint);
        EXPECT_EQ(invalid.body.at("transport"), "USB");
        EXPECT_EQ(invalid.body.at("wireless"), false);
    }
}

// Runs the server as a separate program against the simulated phone and follows one full apply:
// reply fields, snapshot file and report, and then the phone's new state and the snapshot list.
TEST(McpEndToEnd, CleanApplyLeavesSnapshotAndReport) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({homePhone()}, DeviceWorld::Servers::programs);
    auto server = world.startServer();
    // The baseline before any write. Apply must report this same value, because its baseline is
    // the state it planned against, not the state it left behind.
    const std::string fingerprint =
        server->call("preview_layout", {{"layout", reorderSpec}}).body.at("baselineFingerprint");

    // A null expectedBaseline counts as absent.
    const ToolReply apply = server->call("apply_layout", {{"layout", reorderSpec}, {"expectedBaseline", nullptr}});
    ASSERT_FALSE(apply.isError) << apply.rawText;
    const Json& body = apply.body;
    EXPECT_EQ(body.at("applied"), true);
    EXPECT_EQ(body.at("verifiedClean"), true);
    EXPECT_EQ(body.at("transport"), "USB");
    EXPECT_EQ(body.at("wireless"), false);
    EXPECT_EQ(body.at("baselineFingerprint"), fingerprint);
    // A clean apply carries no recoveryAdvice, and its difference, drop and warning lists are
    // present but empty.
    EXPECT_FALSE(hasKey(body, "recoveryAdvice"));
    EXPECT_EQ(body.at("unexpectedDifferences"), Json::array());
    EXPECT_EQ(body.at("observedAppDrops"), Json::array());
    EXPECT_EQ(body.at("compileWarnings"), Json::array());
    // changesPlanned is at least the number of summary lines.
    EXPECT_GE(body.at("changesPlanned").get<int>(), static_cast<int>(body.at("summary").size()));
    EXPECT_FALSE(body.at("outcomeSummary").get<std::string>().empty());

    const std::string snapshot = body.at("snapshot");
    // The snapshot's name carries the label mcp-apply, which list_snapshots reports below.
    EXPECT_NE(snapshot.find("-mcp-apply"), std::string::npos);
    EXPECT_EQ(body.at("snapshotPath"), world.snapshotFolder(udid) + "/" + snapshot);
    EXPECT_TRUE(std::filesystem::exists(body.at("snapshotPath").get<std::string>()));
    // Each snapshot file has a sibling named <snapshot>.report.json.
    EXPECT_TRUE(std::filesystem::exists(body.at("snapshotPath").get<std::string>() + ".report.json"));
    // Every slash of the path is escaped in the text item.
    EXPECT_NE(apply.rawText.find("\\/Quorvane\\/Snapshots\\/"), std::string::npos);

    // The device now holds the new order, and the snapshot is listed with its label.
    const Json layout = server->call("get_layout").body;
    // Messages now heads page 1 and the fingerprint has moved, so the write reached the phone.
    EXPECT_EQ(layout.at("pages")[0].at("items")[0].at("app"), "com.apple.MobileSMS");
    EXPECT_NE(layout.at("baselineFingerprint"), fingerprint);
    // The network argument is a string here as well; list_snapshots still answers without error.
    const ToolReply list = server->call("list_snapshots", {{"network", "ignored"}});
    EXPECT_FALSE(list.isError);
    EXPECT_EQ(list.body.at("udid"), udid);
    // Exactly one snapshot, the one this apply took.
    EXPECT_EQ(list.body.at("count"), 1);
    EXPECT_EQ(list.body.at("root"), world.dataHome() + "/Quorvane/Snapshots");
    const Json& entry = list.body.at("snapshots")[0];
    EXPECT_EQ(entry.at("snapshot"), snapshot);
    EXPECT_EQ(entry.at("label"), "mcp-apply");
    // 20 characters ending in Z is the length of an ISO 8601 UTC timestamp written to whole
    // seconds.
    EXPECT_EQ(entry.at("date").get<std::string>().size(), 20u);
    EXPECT_EQ(entry.at("date").get<std::string>().back(), 'Z');
}

// An apply of the layout the device already has writes nothing and takes no snapshot, so
// that such calls never push a real rollback point out; its answer keeps a report's shape
// and names no snapshot.
TEST(McpLayoutTools, ApplyWithoutChangesWritesNothingAndTakesNoSnapshot) {
    // The unchanged spec lists page 1 in the phone's own order, so the planned change set is
    // empty.
    DeviceWorld world({homePhone()});
    auto server = world.startServer();
    const Json unchanged = Json::parse(
        R"({"version":1,"pages":[{"page":1,"items":["com.apple.mobilenotes","Messages","com.apple.calculator"]}]})");
    // Before any write, a no-op apply gives applied false, null snapshot fields, and leaves the
    // snapshot folder empty.
    const ToolReply before = server->call("apply_layout", {{"layout", unchanged}});
    ASSERT_FALSE(before.isError) << before.rawText;
    EXPECT_EQ(before.body.at("applied"), false);
    EXPECT_EQ(before.body.at("snapshot"), nullptr);
    EXPECT_EQ(before.body.at("snapshotPath"), nullptr);
    EXPECT_TRUE(world.snapshotFiles(udid).empty());

    // One real write, which takes the only snapshot this test allows.
    const ToolReply write = server->call("apply_layout", {{"layout", reorderSpec}});
    ASSERT_FALSE(write.isError) << write.rawText;
    const std::string snapshot = write.body.at("snapshot");
    // Three repeats of the same spec, each now a no-op because the phone already holds that order.
    for (int i = 0; i < 3; ++i) {
        const ToolReply again = server->call("apply_layout", {{"layout", reorderSpec}});
        ASSERT_FALSE(again.isError) << again.rawText;
        const Json& body = again.body;
        EXPECT_EQ(body.at("applied"), false);
        EXPECT_EQ(body.at("verifiedClean"), true);
        // An empty plan: zero planned changes and an empty summary, yet verifiedClean is still
        // true.
        EXPECT_EQ(body.at("changesPlanned"), 0);
        EXPECT_EQ(body.at("summary"), Json::array());
        // Not the last write's: keeping it as this call's rollback would undo that write.
        EXPECT_EQ(body.at("snapshot"), nullptr);
        EXPECT_EQ(body.at("snapshotPath"), nullptr);
        EXPECT_EQ(body.at("outcomeSummary"),
                  "No changes: the device already has this layout. Nothing was written and no snapshot was taken.");
        EXPECT_EQ(body.at("message"), "nothing to change: the device already has this layout; nothing was written "
                                      "and no snapshot was taken");
        // The report's shape holds: baselineFingerprint and unexpectedDifferences are present even
        // though nothing was written.
        EXPECT_TRUE(hasKey(body, "baselineFingerprint"));
        EXPECT_TRUE(hasKey(body, "unexpectedDifferences"));
    }
    // Four applies, one write: only the first reorderSpec call changed the phone, and its snapshot
    // is the only file.
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 1);
    EXPECT_EQ(world.snapshotFiles(udid), std::vector<std::string>{snapshot});
}

// The snapshot and the fingerprints are of the icon state as the device sent it, whether its
// reply is read straight into the layout (binary) or the general way (XML), with keys of
// every kind the layout does not interpret.
TEST(McpLayoutTools, ApplySnapshotsTheIconStateAsTheDeviceSentIt) {
    // Notes gains keys of every plist type the layout does not interpret: a date with a fractional
    // second, a negative integer, a real, a boolean and data bytes. These must survive into the
    // snapshot untouched.
    PlistValue notes = appEntry("com.apple.mobilenotes", "Notes");
    (*notes.asDict())["iconModDate"] = PlistValue::date(tessellon::Date(7.0e8 + 0.25));
    (*notes.asDict())["badge"] = PlistValue::dict({{"count", PlistValue::integer(-3)},
                                                   {"ratio", PlistValue::real(0.1)},
                                                   {"seen", PlistValue::boolean(true)},
                                                   {"token", PlistValue::data({0, 0xFF, 7})}});
    // A folder with a non-ASCII name and its own displayIdentifier, on page 2.
    PlistValue folder = folderEntry("R\xC3\xA9glages \xE6\x97\xA5", {appEntry("com.apple.Maps", "Maps")});
    (*folder.asDict())["displayIdentifier"] = PlistValue::string("folder-1");
    const PlistValue state =
        iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                   {notes, appEntry("com.apple.MobileSMS", "Messages"), appEntry("com.apple.calculator", "Calculator"),
                    widgetEntry("5C1E0E52-0000-4000-8000-000000000001", "small", "com.apple.weather")},
                   {folder}});
    // Once with the simulator replying in binary plist and once in XML.
    for (const auto format : {simdevice::ReplyFormat::binary, simdevice::ReplyFormat::xml}) {
        SCOPED_TRACE(static_cast<int>(format));
        simdevice::DeviceScenario device = homePhone();
        device.iconState = state;
        device.replyFormat = format;
        DeviceWorld world({device});
        auto server = world.startServer();
        // sent is the state after a round trip through the reply's format, the value the server
        // parses. Both fingerprints must equal BaselineFingerprint::of(sent).
        const PlistValue sent = PlistValue::fromPlistData(state.plistData(
            format == simdevice::ReplyFormat::binary ? tessellon::PlistFormat::binary : tessellon::PlistFormat::xml));

        const ToolReply preview = server->call("preview_layout", {{"layout", reorderSpec}});
        ASSERT_FALSE(preview.isError) << preview.rawText;
        EXPECT_EQ(preview.body.at("baselineFingerprint"), tessellon::BaselineFingerprint::of(sent));
        const ToolReply apply = server->call("apply_layout", {{"layout", reorderSpec}});
        ASSERT_FALSE(apply.isError) << apply.rawText;
        EXPECT_EQ(apply.body.at("baselineFingerprint"), tessellon::BaselineFingerprint::of(sent));
        // The snapshot file holds sent as binary plist bytes, whichever format the device replied
        // in.
        EXPECT_EQ(test_support::fileBytes(apply.body.at("snapshotPath").get<std::string>()),
                  sent.plistData(tessellon::PlistFormat::binary));
    }
}

// Three refusals (compile failure, stale baseline, layout not an object). None of them writes or
// snapshots.
TEST(McpLayoutTools, RefusalsWriteNothingAndTakeNoSnapshot) {
    DeviceWorld world({homePhone()});
    auto server = world.startServer();
    const std::string fingerprint = server->call("get_layout").body.at("baselineFingerprint");

    // A compile failure.
    const ToolReply compile = server->call("apply_layout", {{"layout", unknownAppSpec}});
    // isError with applied false, and the same invalid_spec code and ok false that validate_layout
    // gives.
    EXPECT_TRUE(compile.isError);
    EXPECT_EQ(compile.body.at("applied"), false);
    EXPECT_EQ(compile.body.at("message"), "compile failed; nothing was written");
    EXPECT_EQ(compile.body.at("ok"), false);
    EXPECT_EQ(compile.body.at("error"), "invalid_spec");

    // An expected baseline that differs only in letter case is stale.
    std::string upper = fingerprint;
    // Uppercases every character. Baseline comparison is exact, so a fingerprint that differs only
    // in case counts as stale.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ToolReply stale = server->call("apply_layout", {{"layout", reorderSpec}, {"expectedBaseline", upper}});
    EXPECT_TRUE(stale.isError);
    // The stale reply is pinned whole. drift is empty because the phone itself has not changed,
    // and currentBaseline gives the value to retry with.
    EXPECT_EQ(
        stale.body,
        Json({{"applied", false},
              {"error", "stale_plan"},
              {"message", "the device's layout is not the state this call expected: `expectedBaseline` does not "
                          "match the current baseline fingerprint; nothing was written and no snapshot was taken. "
                          "Read or preview again and retry with the new fingerprint."},
              {"expectedBaseline", upper},
              {"currentBaseline", fingerprint},
              {"drift", Json::array()},
              {"device", phoneDevice}}));

    // "layout" that is not an object never reaches the device.
    const ToolReply notObject = server->call("apply_layout", {{"layout", reorderSpec.dump()}});
    // reorderSpec.dump() passes the spec as a JSON string, which is refused as invalid_spec.
    EXPECT_EQ(notObject.body.at("error"), "invalid_spec");

    // All three refusals together: no icon-state write and no snapshot.
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);
    EXPECT_TRUE(world.snapshotFiles(udid).empty());
}

// The phone changes between the plan's read and the write, so the pre-write check must catch it as
// stale.
TEST(McpLayoutTools, DeviceChangedBetweenPlanAndWriteIsStale) {
    DeviceWorld world({homePhone()});
    // Right after the call's first read, someone moves Maps to the dock on the phone.
    simdevice::Fault fault;
    // The fault fires on SpringBoard's getIconState: after replying, the simulator swaps in
    // fault.reply, which moves Maps from page 2 to the dock.
    fault.channel = simdevice::Channel::springboard;
    fault.request = "getIconState";
    fault.action = simdevice::Fault::Action::changeIconStateAfterReply;
    fault.reply = iconState({{appEntry("com.apple.mobilesafari", "Safari"), appEntry("com.apple.Maps", "Maps")},
                             {appEntry("com.apple.mobilenotes", "Notes"), appEntry("com.apple.MobileSMS", "Messages"),
                              appEntry("com.apple.calculator", "Calculator")}});
    world.simulator().addFault(fault);
    auto server = world.startServer();
    // The first read plans against the old state; the check before the write sees the new one.
    const ToolReply apply = server->call("apply_layout", {{"layout", reorderSpec}});
    EXPECT_TRUE(apply.isError);
    EXPECT_EQ(apply.body.at("error"), "stale_plan");
    EXPECT_EQ(apply.body.at("message"),
              "the device changed since the layout was planned; nothing was written and no snapshot was taken. Run the "
              "write again: it plans against the current state");
    // drift lists what changed, and each entry names a path.
    ASSERT_FALSE(apply.body.at("drift").empty());
    EXPECT_TRUE(apply.body.at("drift")[0].contains("path"));
    // Stale means no snapshot either, so the check runs before the snapshot is taken.
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);
    EXPECT_TRUE(world.snapshotFiles(udid).empty());
}

// The simulator perturbs its write, so the read-back differs from the plan: the write happens but
// does not verify.
TEST(McpLayoutTools, UncleanApplyIsAnErrorWithRecoveryAdvice) {
    auto device = homePhone();
    device.perturbation.swap = simdevice::WritePerturbation::Swap{1, 0, 1};
    DeviceWorld world({device});
    auto server = world.startServer();
    const ToolReply apply = server->call("apply_layout", {{"layout", reorderSpec}});
    EXPECT_TRUE(apply.isError);
    // Asserted first so that a reply without "applied" prints its raw text instead of throwing on
    // at().
    ASSERT_TRUE(apply.body.contains("applied")) << apply.rawText;
    // applied is true while isError is also set: the write took place but the read-back did not
    // match.
    EXPECT_EQ(apply.body.at("applied"), true);
    EXPECT_EQ(apply.body.at("verifiedClean"), false);
    EXPECT_FALSE(apply.body.at("unexpectedDifferences").empty());
    const std::string advice = apply.body.at("recoveryAdvice");
    // The recovery advice names the snapshot path, so the earlier state can be restored from it.
    EXPECT_NE(advice.find(apply.body.at("snapshotPath").get<std::string>()), std::string::npos);
    // The snapshot was taken before the write, even though the write came out unclean.
    EXPECT_EQ(world.snapshotFiles(udid).size(), 1u);
}

// A dock of four on a phone whose dock holds four: the most common layout, at the limit.
TEST(McpLayoutTools, AFullDockIsWrittenAndVerified) {
    // Six apps, with Safari, Phone and Messages in the dock; the spec fills the dock to four by
    // adding Notes from page 1.
    DeviceWorld world(
        {phone(udid,
               {{"com.apple.mobilesafari", "Safari"},
                {"com.apple.mobilephone", "Phone"},
                {"com.apple.MobileSMS", "Messages"},
                {"com.apple.mobilenotes", "Notes"},
                {"com.apple.calculator", "Calculator"},
                {"com.apple.Maps", "Maps"}},
               iconState({{appEntry("com.apple.mobilesafari", "Safari"), appEntry("com.apple.mobilephone", "Phone"),
                           appEntry("com.apple.MobileSMS", "Messages")},
                          {appEntry("com.apple.mobilenotes", "Notes"), appEntry("com.apple.calculator", "Calculator")},
                          {appEntry("com.apple.Maps", "Maps")}}))});
    auto server = world.startServer();
    const Json fullDock = Json::parse(R"({"version":1,"dock":["Safari","Phone","Messages","Notes"]})");
    // Four apps in the dock passes validation with no error or warning, while the five-app dock
    // used elsewhere is refused.
    const ToolReply valid = server->call("validate_layout", {{"layout", fullDock}});
    EXPECT_EQ(valid.body,
              Json({{"ok", true}, {"errors", Json::array()}, {"warnings", Json::array()}, {"device", phoneDevice}}));

    const ToolReply apply = server->call("apply_layout", {{"layout", fullDock}});
    ASSERT_FALSE(apply.isError) << apply.rawText;
    EXPECT_EQ(apply.body.at("applied"), true);
    EXPECT_EQ(apply.body.at("verifiedClean"), true);
    // One write, verified clean.
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 1);
    const ToolReply read = server->call("get_layout");
    Json dock = Json::array();
    // Collects the dock's bundle ids from a fresh read; they must be the spec's four apps in the
    // spec's order.
    for (const Json& item : read.body.at("dock")) dock.push_back(item.at("app"));
    EXPECT_EQ(dock, Json({"com.apple.mobilesafari", "com.apple.mobilephone", "com.apple.MobileSMS",
                          "com.apple.mobilenotes"}));
}

// A phone reachable only over the network link; with network true, the reply reports the Wi-Fi
// transport and wireless true.
TEST(McpLayoutTools, WriteOverWifiIsFlagged) {
    auto device = homePhone();
    device.links = {simdevice::Link::network};
    DeviceWorld world({device});
    auto server = world.startServer();
    const ToolReply apply = server->call("apply_layout", {{"layout", reorderSpec}, {"network", true}});
    ASSERT_FALSE(apply.isError) << apply.rawText;
    EXPECT_EQ(apply.body.at("transport"), "Wi-Fi");
    EXPECT_EQ(apply.body.at("wireless"), true);
}

// Two phones. Any udid or expectedBaseline of the wrong JSON type is refused before a device is
// picked.
TEST(McpLayoutTools, MistypedSteeringArgumentsWriteNothingToAnyDevice) {
    const std::string second = "00008110-00000000000000B2";
    auto other = homePhone();
    other.udid = second;
    DeviceWorld world({homePhone(), other});
    auto server = world.startServer();
    // The second phone's real fingerprint, so the final call's expectedBaseline matches.
    const std::string fingerprint = server->call("get_layout", {{"udid", second}}).body.at("baselineFingerprint");
    const struct {
        Json arguments;
        const char* message;
    } cases[] = {
        {{{"layout", reorderSpec}, {"udid", Json::array({second})}}, "`udid` must be a string"},
        {{{"layout", reorderSpec}, {"udid", 2}}, "`udid` must be a string"},
        {{{"layout", reorderSpec}, {"udid", second}, {"expectedBaseline", 0}}, "`expectedBaseline` must be a string"},
        {{{"layout", reorderSpec}, {"udid", second}, {"expectedBaseline", Json::array({fingerprint})}},
         "`expectedBaseline` must be a string"},
    };
    // Each refusal is exactly an error code and a message, with no device field, because no device
    // was chosen.
    for (const auto& c : cases) {
        const ToolReply reply = server->call("apply_layout", c.arguments);
        EXPECT_TRUE(reply.isError) << c.arguments.dump();
        EXPECT_EQ(reply.body, Json({{"error", "invalid_argument"}, {"message", c.message}})) << c.arguments.dump();
    }
    // Neither phone was written or snapshotted by the four refused calls.
    for (const std::string& device : {udid, second}) {
        EXPECT_EQ(world.simulator().iconStateWrites(device), 0) << device;
        EXPECT_TRUE(world.snapshotFiles(device).empty()) << device;
    }
    // The same call with the strings it should have had writes the chosen phone only.
    const ToolReply applied =
        server->call("apply_layout", {{"layout", reorderSpec}, {"udid", second}, {"expectedBaseline", fingerprint}});
    // With string arguments, only the second phone is written, and its fingerprint matches.
    ASSERT_FALSE(applied.isError) << applied.rawText;
    EXPECT_EQ(world.simulator().iconStateWrites(second), 1);
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);
}

// A spec nested far too deep is refused by all three layout tools with one invalid_spec error, and
// nothing is written.
TEST(McpLayoutTools, DeepLayoutsWithinTheLineLimitReachTheCompilersOwnLimit) {
    DeviceWorld world({homePhone()});
    auto server = world.startServer();
    // 200 levels inside the layout: deeper than the compiler allows, well inside what a line may carry.
    Json deep = Json::array();
    // Starting from one empty array, 199 wraps give 200 nested arrays, which then sit inside a
    // page object, a pages array and the layout object.
    for (int i = 0; i < 199; ++i) deep = Json::array({std::move(deep)});
    const Json layout = {{"version", 1}, {"pages", Json::array({{{"items", std::move(deep)}}})}};
    // All three tools must report the same single error with the 64-level message.
    for (const char* tool : {"validate_layout", "preview_layout", "apply_layout"}) {
        const ToolReply reply = server->call(tool, {{"layout", layout}});
        EXPECT_TRUE(reply.isError) << tool;
        ASSERT_TRUE(reply.body.contains("errors")) << tool << ": " << reply.rawText.substr(0, 300);
        ASSERT_EQ(reply.body.at("errors").size(), 1u) << tool;
        EXPECT_EQ(reply.body.at("errors")[0].at("error"), "invalid_spec") << tool;
        EXPECT_EQ(reply.body.at("errors")[0].at("message"),
                  "not valid JSON: arrays and objects nest deeper than 64 levels")
            << tool;
    }
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);
}

// A lock held by a separate process makes the server program's apply block. The apply must neither
// snapshot nor write before the lock is released, and must finish cleanly afterwards.
TEST(McpEndToEnd, ApplyWaitsForTheDevicesWriteLockHeldByAnotherProcess) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({homePhone()}, DeviceWorld::Servers::programs);
    const std::filesystem::path lockFile = std::filesystem::path(world.snapshotFolder(udid)) / ".write-lock";
    // The lock file lives in the device's snapshot folder, so the folder has to exist before the
    // file is written.
    std::filesystem::create_directories(lockFile.parent_path());
    snapshot_test::writeLockFile(lockFile);
    auto server = world.startServer();

    // Another writer (a process of its own) holds the device: the server's apply waits
    // before its stale check, having taken no snapshot and written nothing.
    snapshot_test::LockHolder holder(lockFile);
    // send does not wait for the reply, so the test can inspect the server while it is blocked.
    server->send("apply_layout", {{"layout", reorderSpec}});
    // Waits until the server's process is blocked in flock on this lock file's inode, which shows
    // it is waiting on this lock and not on something else.
    ASSERT_TRUE(snapshot_test::waitUntilBlockedOnFlock(server->process().pid(), snapshot_test::inodeOf(lockFile)));
    EXPECT_TRUE(world.snapshotFiles(udid).empty());
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);

    // release returns 0 on success; after that the pending apply goes ahead and its reply can be
    // received.
    EXPECT_EQ(holder.release(), 0);
    const ToolReply apply = server->receive();
    ASSERT_FALSE(apply.isError) << apply.rawText;
    EXPECT_EQ(apply.body.at("verifiedClean"), true);
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 1);
    EXPECT_EQ(world.snapshotFiles(udid).size(), 1u);
}

// Four servers apply four different orders to one phone at the same time, for two rounds. Each
// reply must be either a clean result or stale_plan.
TEST(McpLayoutTools, ConcurrentAppliesFromSeveralServersAreCleanOrStaleNeverUnclean) {
    DeviceWorld world({homePhone()});
    // Four orders of page 1, each different from the phone's and from one another.
    const std::vector<std::vector<std::string>> orders = {
        {"Messages", "Notes", "Calculator"},
        {"Calculator", "Notes", "Messages"},
        {"Messages", "Calculator", "Notes"},
        {"Calculator", "Messages", "Notes"},
    };
    std::vector<std::unique_ptr<McpServer>> servers;
    // One server per order, all in the same world and so all on the same phone.
    for (std::size_t i = 0; i < orders.size(); ++i) servers.push_back(world.startServer());
    int clean = 0;
    // Each round sends all four requests before reading any reply, so the applies overlap.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < servers.size(); ++i)
            servers[i]->send(
                "apply_layout",
                {{"layout", {{"version", 1}, {"pages", Json::array({{{"page", 1}, {"items", orders[i]}}})}}}});
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const ToolReply reply = servers[i]->receive();
            SCOPED_TRACE("round " + std::to_string(round) + ", server " + std::to_string(i));
            // A non-error reply with "applied" must have verified clean. Every other reply must be
            // stale_plan, never an unclean write and never another error.
            if (reply.body.contains("applied") && !reply.isError) {
                EXPECT_EQ(reply.body.at("verifiedClean"), true) << reply.rawText;
                // An order the phone already had is answered without a write.
                if (reply.body.at("applied") == true) ++clean;
            } else {
                EXPECT_EQ(reply.body.value("error", ""), "stale_plan") << reply.rawText;
            }
        }
    }
    // Every write that happened verified clean and has its snapshot.
    EXPECT_GE(clean, 2);
    // Each counted write matches one icon-state write and one snapshot, so no stale apply took a
    // snapshot.
    EXPECT_EQ(world.simulator().iconStateWrites(udid), clean);
    EXPECT_EQ(static_cast<int>(world.snapshotFiles(udid).size()), clean);
}

namespace {

// One tools/call line for apply_layout with the given "params" extras.
std::string applyRequest(int id, const Json& spec, const Json& extras) {
    // The extras are merged into params after name and arguments are set, so _meta or a stray
    // progressToken sits beside arguments, and a key of the same name replaces it.
    Json params = {{"name", "apply_layout"}, {"arguments", {{"layout", spec}}}};
    params.update(extras);
    return Json({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}}).dump();
}

// The lines a request produces, up to and including its response.
std::vector<Json> linesUntilResponse(McpServer& server) {
    std::vector<Json> lines;
    // Reads lines with a 60-second time-out each. The loop stops at the first line with an id,
    // which is the response (notifications carry none), or when no line arrives.
    while (auto line = server.readLine(std::chrono::seconds(60))) {
        lines.push_back(Json::parse(*line));
        if (lines.back().contains("id")) break;
    }
    return lines;
}

} // namespace

TEST(McpLayoutTools, ApplyWithAProgressTokenReportsEveryStepInOrderBeforeItsReply) {
    // Tokens of every JSON kind, null included; each one must come back unchanged in every
    // progress notification.
    const std::vector<Json> tokens = {"apply-1", 7, -2.5, Json::object({{"run", Json::array({1, "a"})}}), nullptr};
    for (const Json& token : tokens) {
        SCOPED_TRACE(token.dump());
        DeviceWorld world({homePhone()});
        auto server = world.startServer();
        server->writeLine(applyRequest(1, reorderSpec, {{"_meta", {{"progressToken", token}}}}));
        const std::vector<Json> lines = linesUntilResponse(*server);
        // Five progress notifications followed by the response: 6 lines.
        ASSERT_EQ(lines.size(), 6u);
        const std::vector<std::string> messages = {"Taking a snapshot", "Writing", "Waiting for the device to settle",
                                                   "Reading back", "Comparing"};
        // Step i is reported as progress i+1 of total 5, in the fixed order from snapshot to
        // comparing.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(
                lines[i],
                Json({{"jsonrpc", "2.0"},
                      {"method", "notifications/progress"},
                      {"params",
                       {{"progressToken", token}, {"progress", i + 1}, {"total", 5}, {"message", messages[i]}}}}));
        }
        const Json& reply = lines.back();
        EXPECT_EQ(reply.at("id"), 1);
        EXPECT_EQ(reply.at("result").at("isError"), false) << reply.dump();
    }
}

TEST(McpLayoutTools, ApplyWithoutAProgressTokenSendsOnlyItsReply) {
    // None of these shapes gives a progress token: no _meta, an empty _meta, a _meta that is a
    // string, and a progressToken placed outside _meta.
    const std::vector<Json> extras = {Json::object(),
                                      {{"_meta", Json::object()}},
                                      {{"_meta", "progressToken"}},
                                      {{"progressToken", "outside _meta"}}};
    for (const Json& extra : extras) {
        SCOPED_TRACE(extra.dump());
        DeviceWorld world({homePhone()});
        auto server = world.startServer();
        server->writeLine(applyRequest(3, reorderSpec, extra));
        const std::vector<Json> lines = linesUntilResponse(*server);
        // Only the response arrives, and the write still happens once.
        ASSERT_EQ(lines.size(), 1u) << lines.front().dump();
        EXPECT_EQ(lines[0].at("id"), 3);
        EXPECT_EQ(world.simulator().iconStateWrites(udid), 1);
    }
}

// The device took the write and never answered: after the time-out the device is read over
// a fresh link, and the answer says what it holds, naming the snapshot.
TEST(McpLayoutTools, AWriteTheDeviceNeverAnswersIsReadAfresh) {
    DeviceWorld world({homePhone()});
    // An in-process server whose device requests time out after 1 second.
    auto server = world.startInProcessServer({.requestTimeout = 1.0, .writeLockWait = std::nullopt});
    // The simulator takes the setIconState write but never replies, so the server's request times
    // out.
    simdevice::Fault withhold;
    withhold.channel = simdevice::Channel::springboard;
    withhold.request = "setIconState";
    withhold.action = simdevice::Fault::Action::withholdReply;
    world.simulator().addFault(withhold);

    // After the time-out the server reads the phone over a fresh link; since the write landed, the
    // apply is reported as applied and clean.
    const ToolReply reply = server->call("apply_layout", {{"layout", reorderSpec}});
    ASSERT_FALSE(reply.isError) << reply.rawText;
    EXPECT_EQ(reply.body.at("applied"), true);
    EXPECT_EQ(reply.body.at("verifiedClean"), true);
    // The note quotes the time-out error inside its own explanation.
    EXPECT_EQ(reply.body.at("notes"), Json::array({"The device did not acknowledge the write (The device did not "
                                                   "answer within 1 s), so it was read afresh to verify it."}));
    ASSERT_EQ(world.snapshotFiles(udid).size(), 1u);
    // The reply's snapshot path names the one snapshot file on disk.
    EXPECT_EQ(std::filesystem::path(reply.body.at("snapshotPath").get<std::string>()).filename().string(),
              world.snapshotFiles(udid)[0]);
}

// Two processes write to one phone: the agent server program, slowed by the device, and
// a second server in this process that waits only half a second for it.
TEST(McpEndToEnd, ASecondServerIsRefusedAsDeviceBusyNamingTheFirstThenSucceedsOnRetry) {
    // The first server holds the write lock for at least the 3-second setIconState delay. A second
    // server, allowed to wait only 0.5 s for the lock, is refused as device_busy and names the
    // holder; after the first finishes, the retry succeeds.
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({homePhone()}, DeviceWorld::Servers::programs);
    simdevice::Fault slow;
    slow.channel = simdevice::Channel::springboard;
    slow.request = "setIconState";
    slow.action = simdevice::Fault::Action::delayReply;
    slow.delay = std::chrono::milliseconds(3000);
    world.simulator().addFault(slow);
    auto first = world.startServer();
    const std::filesystem::path lockFile = std::filesystem::path(world.snapshotFolder(udid)) / ".write-lock";

    first->send("apply_layout", {{"layout", reorderSpec}});
    // The holder names itself in the lock file once it has the lock.
    const std::string firstPid = std::to_string(first->process().pid());
    bool held = false;
    // Polls the lock file every 5 ms, up to 2000 times (about 10 s), until it records the first
    // server's processID, which shows that server holds the lock.
    for (int i = 0; i < 2000 && !held; ++i) {
        std::ifstream record(lockFile);
        std::string text((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
        held = text.find("\"processID\":" + firstPid) != std::string::npos;
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(held);

    auto second = world.startInProcessServer({.requestTimeout = std::nullopt, .writeLockWait = 0.5});
    // An order different from both the phone's and reorderSpec's, so the retry is still a real
    // change after the first write.
    const Json retrySpec =
        Json::parse(R"({"version":1,"pages":[{"page":1,"items":["Calculator","com.apple.mobilenotes","Messages"]}]})");
    const ToolReply refused = second->call("apply_layout", {{"layout", retrySpec}});
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.body.at("error"), "device_busy") << refused.rawText;
    const std::string message = refused.body.at("message");
    // rfind with position 0 checks that the message starts with this text; the time the write
    // began follows it.
    EXPECT_EQ(message.rfind("another write to " + udid + " has been in progress since ", 0), 0u) << message;
    EXPECT_NE(message.find("(the agent server, process " + firstPid + "); nothing was written"), std::string::npos)
        << message;
    EXPECT_EQ(refused.body.at("holder").at("processID"), first->process().pid());
    // The first server's snapshot is already on disk; the refused call added none.
    EXPECT_EQ(world.snapshotFiles(udid).size(), 1u); // the first write's alone

    const ToolReply firstReply = first->receive();
    EXPECT_EQ(firstReply.body.at("verifiedClean"), true) << firstReply.rawText;
    // The first apply finishes clean, with one write in total.
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 1);

    const ToolReply retried = second->call("apply_layout", {{"layout", retrySpec}});
    EXPECT_FALSE(retried.isError) << retried.rawText;
    EXPECT_EQ(retried.body.at("verifiedClean"), true);
    // The retry writes once and snapshots once, giving two of each.
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 2);
    EXPECT_EQ(world.snapshotFiles(udid).size(), 2u);
}

// An iPhone and an iPad attached: a mistyped argument name is refused, never read as absent
// (which picked the first device listed and wrote the iPad's layout to the iPhone), and a
// writing call that names no device is refused with the devices listed. Nothing is written.
TEST(McpLayoutTools, WithTwoDevicesAMistypedNameOrAMissingUdidWritesNothing) {
    // A second device copied from the phone, with its own udid, name and iPad product type.
    const std::string padUdid = "00008103-00000000000000D4";
    auto pad = homePhone();
    pad.udid = padUdid;
    pad.name = "Kitchen iPad";
    pad.productType = "iPad13,4";
    DeviceWorld world({homePhone(), pad});
    auto server = world.startServer();

    // A key that differs only in case is refused as an unknown argument, with "udid" offered as
    // the candidate.
    const ToolReply read = server->call("get_layout", {{"UDID", padUdid}});
    EXPECT_TRUE(read.isError);
    EXPECT_EQ(read.body.at("error"), "invalid_argument") << read.rawText;
    EXPECT_EQ(read.body.at("value"), "UDID");
    EXPECT_EQ(read.body.at("candidates"), Json::array({"udid"}));
    EXPECT_EQ(read.body.at("message"),
              "`UDID` is not an argument of get_layout; did you mean `udid`? Nothing was read or written.");
    const ToolReply typo = server->call("apply_layout", {{"layout", reorderSpec}, {"UDID", padUdid}});
    EXPECT_EQ(typo.body.at("error"), "invalid_argument") << typo.rawText;
    EXPECT_EQ(typo.body.at("candidates"), Json::array({"udid"}));
    // A name close to no argument gets no candidate; the message lists the tool's arguments
    // instead.
    const ToolReply far = server->call("get_installed_apps", {{"zzzzzzzz", true}});
    EXPECT_EQ(far.body.at("message"),
              "`zzzzzzzz` is not an argument of get_installed_apps; it takes udid, network. Nothing was read or "
              "written.");

    // Neither is picked for a call that names none, whether it reads or writes.
    for (const auto& [tool, arguments] :
         std::vector<std::pair<std::string, Json>>{{"get_layout", Json::object()},
                                                   {"validate_layout", {{"layout", reorderSpec}}},
                                                   {"preview_layout", {{"layout", reorderSpec}}},
                                                   {"get_installed_apps", Json::object()},
                                                   {"apply_layout", {{"layout", reorderSpec}}},
                                                   {"restore_snapshot", Json::object()},
                                                   {"save_layout", {{"name", "Home"}}},
                                                   {"apply_saved_layout",
                                                    {{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                                     {"revision", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}}}) {
        // With two devices attached and no udid given, every tool, reading or writing, is refused
        // with several_devices and both devices listed.
        const ToolReply refused = server->call(tool, arguments);
        EXPECT_TRUE(refused.isError) << tool;
        EXPECT_EQ(refused.body.at("error"), "several_devices") << refused.rawText;
        ASSERT_EQ(refused.body.at("devices").size(), 2u) << tool;
        std::vector<std::string> listed;
        for (const Json& device : refused.body.at("devices")) listed.push_back(device.at("udid"));
        // Sorted before comparing, because the listing order is not checked.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{padUdid, udid})) << tool;
    }
    // A read or a write that names one reads or writes that one.
    const ToolReply preview = server->call("preview_layout", {{"layout", reorderSpec}, {"udid", padUdid}});
    // A named read works, and reads the iPad.
    EXPECT_FALSE(preview.isError) << preview.rawText;
    EXPECT_EQ(preview.body.at("device").at("udid"), padUdid);
    // Preview wrote nothing and took no snapshot on either device.
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);
    EXPECT_EQ(world.simulator().iconStateWrites(padUdid), 0);
    EXPECT_TRUE(world.snapshotFiles(udid).empty());
    EXPECT_TRUE(world.snapshotFiles(padUdid).empty());
    // A named write reaches the iPad alone.
    const ToolReply named = server->call("apply_layout", {{"layout", reorderSpec}, {"udid", padUdid}});
    EXPECT_FALSE(named.isError) << named.rawText;
    EXPECT_EQ(world.simulator().iconStateWrites(padUdid), 1);
    EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);
}

namespace {

// A widget entry as a device may hold it, without the iconType a written one must carry.
PlistValue widgetWithoutIconType() {
    // Entries a written widget needs except iconType; the device holds it, and validation blames
    // the device for it.
    return PlistValue::dict({{"elementType", PlistValue::string("widget")},
                             {"displayIdentifier", PlistValue::string("6F1C2A40-0000-4000-8000-00000000A1B2")},
                             {"gridSize", PlistValue::string("small")},
                             {"containerBundleIdentifier", PlistValue::string("com.apple.weather")},
                             {"widgetIdentifier", PlistValue::string("com.apple.weather.widget")}});
}

// One case: the device's icon state, an optional snapshot, the tool and its arguments, the
// expected code, and the words naming who broke the rule.
struct RuleOwnerCase {
    const char* name;
    PlistValue deviceState;
    // Saved as the device's newest snapshot before the call, when set.
    std::optional<PlistValue> snapshot;
    const char* tool;
    Json arguments;
    const char* code;
    // Words the message and the first error must hold.
    const char* owner;
};

} // namespace

// Who broke the rule decides the code: the spec's own entries are invalid_spec, what the device
// or a snapshot holds is validation_failed; the list is "errors" either way.
TEST(McpLayoutTools, TheOwnerOfTheBrokenRuleDecidesTheCode) {
    // Five apps in one dock, one more than the phone's four-app dock takes.
    const auto fiveApps = [] {
        return std::vector<PlistValue>{
            appEntry("com.apple.mobilesafari", "Safari"), appEntry("com.apple.mobilenotes", "Notes"),
            appEntry("com.apple.MobileSMS", "Messages"), appEntry("com.apple.calculator", "Calculator"),
            appEntry("com.apple.Maps", "Maps")};
    };
    const PlistValue home = homePhone().iconState;
    // Three owners. The spec's own dock gives invalid_spec. The device's widget gives
    // validation_failed, on page 2 because iconState lists the dock, then page 1 with Notes, then
    // page 2 with Calculator and the widget. A stored snapshot's dock gives validation_failed
    // through restore_snapshot.
    const std::vector<RuleOwnerCase> cases{
        {"the spec's own five-app dock",
         home,
         std::nullopt,
         "apply_layout",
         {{"layout", {{"version", 1}, {"dock", {"Safari", "Notes", "Messages", "Calculator", "Maps"}}}}},
         "invalid_spec",
         ""},
        {"the device's widget on a page the spec leaves alone",
         iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                    {appEntry("com.apple.mobilenotes", "Notes")},
                    {appEntry("com.apple.calculator", "Calculator"), widgetWithoutIconType()}}),
         std::nullopt,
         "validate_layout",
         {{"layout", {{"version", 1}}}},
         "validation_failed",
         "the device's widget on page 2"},
        {"a snapshot's five-app dock", home, iconState({fiveApps()}), "restore_snapshot", Json::object(),
         "validation_failed", "the snapshot's layout"},
    };
    for (const RuleOwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        simdevice::DeviceScenario device = homePhone();
        device.iconState = c.deviceState;
        DeviceWorld world({device});
        // Saved before the server starts, in the folder the server reads, so restore_snapshot with
        // no arguments finds it as the newest snapshot.
        if (c.snapshot) {
            const tessellon::SnapshotStore store(world.dataHome() + "/Quorvane/Snapshots");
            store.save(*c.snapshot, udid, std::string("mcp-apply"), tessellon::Date::now(), std::nullopt);
        }
        auto server = world.startServer();
        const ToolReply reply = server->call(c.tool, c.arguments);
        ASSERT_TRUE(reply.isError) << reply.rawText;
        EXPECT_EQ(reply.body.at("error"), c.code) << reply.rawText;
        // The list is always under "errors", whoever owns the rule; no "issues" key appears.
        EXPECT_FALSE(reply.body.contains("issues")) << reply.rawText;
        ASSERT_TRUE(reply.body.contains("errors")) << reply.rawText;
        ASSERT_FALSE(reply.body.at("errors").empty()) << reply.rawText;
        EXPECT_NE(reply.body.at("message").get<std::string>().find(c.owner), std::string::npos) << reply.rawText;
        // Only validate_layout's first error is checked for the owner's words; for the other tools
        // only the message is checked.
        if (std::string(c.tool) == "validate_layout") {
            EXPECT_NE(reply.body.at("errors")[0].at("message").get<std::string>().find(c.owner), std::string::npos)
                << reply.rawText;
        }
        // No case writes to the phone, whoever broke the rule.
        EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);
    }
}
