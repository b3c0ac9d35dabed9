// The saved-layout tools: library management, preview and apply bound by revision,
// checksum and baseline, across devices and across two server processes.
#include "device_world.h"

#include "tessellon/actions/actions.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace quorvane::testing;
using tessellon::PlistValue;

namespace {

// Phone A is the source device in most tests; phone B is the target in the cross-device cases.
const std::string phoneA = "00008130-00000000000000D4";
const std::string phoneB = "00008130-00000000000000E5";

// A phone as an answer that read it names it.
Json usbDevice(const std::string& udid) {
    // The name takes the first four characters of the udid, so phoneA gives "Phone 0000", the name
    // seen in the saved source at the first test.
    return {{"udid", udid},          {"name", "Phone " + udid.substr(0, 4)},
            {"model", "iPhone16,1"}, {"iosVersion", "18.1"},
            {"transport", "USB"},    {"transports", {"USB"}}};
}

// Studio is deliberately last, so the cross-device test drops only Studio by cutting off the final
// entry.
const std::vector<std::pair<std::string, std::string>> allApps = {{"com.apple.mobilesafari", "Safari"},
                                                                  {"com.apple.MobileSMS", "Messages"},
                                                                  {"com.apple.mobilenotes", "Notes"},
                                                                  {"com.apple.calculator", "Calculator"},
                                                                  {"com.example.studio", "Studio"}};

// Holds the same five apps as stateTwo in a different order in the second group. A device moved
// from one state to the other therefore has a non-empty diff against a saved layout, while no app
// goes missing.
PlistValue stateOne() {
    return iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                      {appEntry("com.apple.mobilenotes", "Notes"), appEntry("com.apple.MobileSMS", "Messages"),
                       appEntry("com.example.studio", "Studio"), appEntry("com.apple.calculator", "Calculator")}});
}

PlistValue stateTwo() {
    return iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                      {appEntry("com.apple.calculator", "Calculator"), appEntry("com.apple.MobileSMS", "Messages"),
                       appEntry("com.apple.mobilenotes", "Notes"), appEntry("com.example.studio", "Studio")}});
}

// productType and productVersion show up as model and iosVersion in usbDevice, and as model and
// osVersion in a saved layout's source.
simdevice::DeviceScenario phoneWith(const std::string& udid, PlistValue state,
                                    std::vector<std::pair<std::string, std::string>> apps = allApps) {
    auto device = phone(udid, apps, std::move(state));
    device.productType = "iPhone16,1";
    device.productVersion = "18.1";
    return device;
}

std::string lower(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127; the result is used to
    // show that ids and revisions are matched regardless of case.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(McpSavedLayouts, SaveListRenameDelete) {
    DeviceWorld world({phoneWith(phoneA, stateOne()), phoneWith(phoneB, stateTwo())});
    auto server = world.startServer();
    // Every tool that touches the library reports this root, so the expected bodies below compare
    // against it.
    const std::string root = world.dataHome() + "/Quorvane/SavedLayouts";

    const ToolReply emptyList = server->call("list_saved_layouts");
    EXPECT_EQ(emptyList.body,
              Json({{"count", 0}, {"layouts", Json::array()}, {"unavailable", Json::array()}, {"root", root}}));

    // save_layout reads the device itself, so its baselineFingerprint must equal the one
    // get_layout reports for the same untouched state.
    const std::string fingerprint = server->call("get_layout", {{"udid", phoneA}}).body.at("baselineFingerprint");
    // Surrounding spaces are trimmed: "  Work " is stored as "Work".
    const ToolReply saved = server->call("save_layout", {{"udid", phoneA}, {"name", "  Work "}});
    ASSERT_FALSE(saved.isError) << saved.rawText;
    EXPECT_EQ(saved.body.at("saved"), true);
    EXPECT_EQ(saved.body.at("deviceWritten"), false);
    EXPECT_EQ(saved.body.at("baselineFingerprint"), fingerprint);
    EXPECT_EQ(saved.body.at("root"), root);
    const Json layout = saved.body.at("layout");
    EXPECT_EQ(layout.at("name"), "Work");
    EXPECT_EQ(layout.at("capture"), "deviceRead");
    // A layout captured from a device read carries no snapshot key, unlike one copied from a
    // snapshot at the end of the file.
    EXPECT_FALSE(layout.contains("snapshot"));
    EXPECT_EQ(layout.at("source"), Json::parse(R"({"udid":")" + phoneA + R"(","name":"Phone 0000",
        "model":"iPhone16,1","osVersion":"18.1","metrics":{"columns":4,"rows":6,"pageSlotCapacity":24,
        "dockCapacity":4,"maxPages":15,"folderPageCapacity":9}})"));
    const std::string id = layout.at("id"), revision = layout.at("revision");
    // The id is a 36-character upper-case UUID; its payloadChecksum has 64 characters, and
    // createdAt has the width of the whole-second timestamps checked at the end of the file.
    EXPECT_EQ(id, upper(id));
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(layout.at("payloadChecksum").get<std::string>().size(), 64u);
    EXPECT_EQ(layout.at("createdAt").get<std::string>().size(), 20u);
    // Saving only reads the device: it makes no icon-state write and takes no snapshot.
    EXPECT_EQ(world.simulator().iconStateWrites(phoneA), 0);
    EXPECT_TRUE(world.snapshotFiles(phoneA).empty());

    // Names are unique per device, case-insensitively; another device may use the name.
    const ToolReply duplicate = server->call("save_layout", {{"udid", phoneA}, {"name", "WORK "}});
    EXPECT_TRUE(duplicate.isError);
    EXPECT_EQ(duplicate.body,
              Json({{"error", "duplicate_name"},
                    {"message", "a saved layout named \"WORK\" already exists on this device (" + phoneA +
                                    "). Names are unique per source device, not across the library: choose another "
                                    "name, or rename or delete the existing record first."},
                    {"name", "WORK"},
                    {"udid", phoneA},
                    {"device", usbDevice(phoneA)}}));
    // The same name on phone B is accepted; this second record is why the full listing below
    // counts 2.
    ASSERT_FALSE(server->call("save_layout", {{"udid", phoneB}, {"name", "Work"}}).isError);
    const ToolReply badName = server->call("save_layout", {{"udid", phoneA}, {"name", "a\u0007b"}});
    EXPECT_EQ(badName.body.at("error"), "invalid_name");

    // An unreadable file (a record under another record's name) is listed, whatever the filter.
    std::filesystem::copy_file(root + "/" + id + ".qvlayout", root + "/0F8FAD5B-D9CB-469F-A165-70867728950E.qvlayout");
    // A filter that is not a string is refused rather than taken for no filter.
    EXPECT_EQ(server->call("list_saved_layouts", {{"udid", 7}}).body.at("error"), "invalid_argument");
    const ToolReply all = server->call("list_saved_layouts");
    // Unreadable files are reported under unavailable and are not included in count, so the copy
    // leaves the count at 2.
    EXPECT_EQ(all.body.at("count"), 2);
    EXPECT_FALSE(all.body.contains("udid"));
    ASSERT_EQ(all.body.at("unavailable").size(), 1u);
    EXPECT_EQ(all.body.at("unavailable")[0],
              Json({{"file", "0F8FAD5B-D9CB-469F-A165-70867728950E.qvlayout"},
                    {"reason", "Saved layout is unavailable: Record identity does not match its filename."}}));
    const ToolReply filtered = server->call("list_saved_layouts", {{"udid", phoneA}});
    EXPECT_EQ(filtered.body.at("count"), 1);
    EXPECT_EQ(filtered.body.at("udid"), phoneA);
    EXPECT_EQ(filtered.body.at("layouts")[0].at("id"), id);
    // The unreadable file has no readable device, so a udid filter cannot exclude it and it is
    // still listed.
    EXPECT_EQ(filtered.body.at("unavailable").size(), 1u);
    // The unreadable record cannot be previewed or renamed.
    const std::string junkID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const ToolReply junkPreview = server->call("preview_saved_layout", {{"id", junkID}, {"udid", phoneA}});
    EXPECT_TRUE(junkPreview.isError);
    EXPECT_EQ(junkPreview.body.at("error"), "saved_layout_unavailable") << junkPreview.rawText;
    const ToolReply junkRename =
        server->call("rename_saved_layout", {{"id", junkID}, {"revision", junkID}, {"name", "x"}});
    EXPECT_EQ(junkRename.body.at("error"), "saved_layout_unavailable") << junkRename.rawText;
    // A record that reads is deleted only at its revision; the unreadable one by its id alone.
    EXPECT_EQ(server->call("delete_saved_layout", {{"id", id}}).body.at("error"), "invalid_argument");
    const ToolReply junkDelete = server->call("delete_saved_layout", {{"id", junkID}});
    EXPECT_FALSE(junkDelete.isError) << junkDelete.rawText;
    // Because no revision can be read, the reply names the removed file instead of a revision.
    EXPECT_EQ(junkDelete.body, Json({{"deleted", true}, {"id", junkID}, {"file", junkID + ".qvlayout"}}));
    EXPECT_TRUE(server->call("list_saved_layouts").body.at("unavailable").empty());
    EXPECT_EQ(server->call("list_saved_layouts").body.at("count"), 2);
    std::filesystem::copy_file(root + "/" + id + ".qvlayout", root + "/" + junkID + ".qvlayout");
    // A device neither attached nor recorded is unknown, as to every tool, not a device with no records.
    const ToolReply none = server->call("list_saved_layouts", {{"udid", "no-such-device"}});
    EXPECT_EQ(none.body.value("error", ""), "device_unavailable") << none.rawText;

    // Renaming to the same name keeps the revision; a change of case is a real rename.
    const ToolReply same =
        server->call("rename_saved_layout", {{"id", lower(id)}, {"revision", revision}, {"name", "Work"}});
    ASSERT_FALSE(same.isError) << same.rawText;
    EXPECT_EQ(same.body.at("changed"), false);
    EXPECT_EQ(same.body.at("previousRevision"), revision);
    EXPECT_EQ(same.body.at("layout").at("revision"), revision);
    const ToolReply renamed =
        server->call("rename_saved_layout", {{"id", id}, {"revision", revision}, {"name", "WORK"}});
    ASSERT_FALSE(renamed.isError) << renamed.rawText;
    EXPECT_EQ(renamed.body.at("changed"), true);
    EXPECT_EQ(renamed.body.at("renamed"), true);
    const std::string newRevision = renamed.body.at("layout").at("revision");
    EXPECT_NE(newRevision, revision);
    EXPECT_EQ(renamed.body.at("layout").at("name"), "WORK");

    // Both rename and delete give this exact body for the old revision, and it carries the
    // expected and current revisions so the caller can retry.
    const std::string staleMessage = "saved layout " + id +
                                     " has changed since the revision this call expected (it was renamed or replaced); "
                                     "nothing was written and nothing was changed. Call list_saved_layouts or "
                                     "preview_saved_layout again and retry with the current revision.";
    // clang-format off
    const Json staleBody = {{"error", "stale_revision"}, {"message", staleMessage}, {"id", id},
                            {"expectedRevision", revision}, {"currentRevision", newRevision}};
    EXPECT_EQ(server->call("rename_saved_layout", {{"id", id}, {"revision", revision}, {"name", "Other"}}).body, staleBody);
    // clang-format on
    EXPECT_EQ(server->call("delete_saved_layout", {{"id", id}, {"revision", revision}}).body, staleBody);

    // A rename onto a name the device already uses names that device.
    const ToolReply other = server->call("save_layout", {{"udid", phoneA}, {"name", "Play"}});
    // "work" matches the existing "WORK" on phoneA without case, so renaming the other record
    // refuses and names that device.
    const ToolReply clash = server->call("rename_saved_layout", {{"id", other.body.at("layout").at("id")},
                                                                 {"revision", other.body.at("layout").at("revision")},
                                                                 {"name", "work"}});
    EXPECT_EQ(clash.body.at("error"), "duplicate_name");
    EXPECT_EQ(clash.body.at("udid"), phoneA);

    const ToolReply deleted =
        server->call("delete_saved_layout", {{"id", lower(id)}, {"revision", lower(newRevision)}});
    // The lower-case id and revision are accepted, and the reply echoes the stored upper-case
    // forms.
    EXPECT_EQ(deleted.body, Json({{"deleted", true}, {"id", id}, {"revision", newRevision}}));
    // Once deleted, the same call reports saved_layout_not_found rather than a stale revision.
    const ToolReply gone = server->call("delete_saved_layout", {{"id", lower(id)}, {"revision", newRevision}});
    EXPECT_TRUE(gone.isError);
    EXPECT_EQ(
        gone.body,
        Json({{"error", "saved_layout_not_found"}, {"id", id}, {"message", "Saved layout " + id + " was not found."}}));
}

TEST(McpSavedLayouts, PreviewAndApplyAreBoundByRevisionChecksumAndBaseline) {
    DeviceWorld world({phoneWith(phoneA, stateOne())});
    auto server = world.startServer();
    // With only one device attached, save_layout needs no udid.
    const Json saved = server->call("save_layout", {{"name", "Morning"}}).body.at("layout");
    const std::string id = saved.at("id"), revision = saved.at("revision"), checksum = saved.at("payloadChecksum");
    // Changing the device after saving gives the preview a non-empty diff and makes the apply
    // below do a real write.
    world.simulator().setIconState(phoneA, stateTwo());

    const ToolReply preview = server->call("preview_saved_layout", {{"id", lower(id)}});
    ASSERT_FALSE(preview.isError) << preview.rawText;
    const Json& body = preview.body;
    EXPECT_EQ(body.at("layout").at("revision"), revision);
    EXPECT_EQ(body.at("layout").at("payloadChecksum"), checksum);
    EXPECT_EQ(body.at("crossDevice"), false);
    EXPECT_EQ(body.at("ok"), true);
    EXPECT_EQ(body.at("predictedAppDrops"), Json::array());
    EXPECT_FALSE(body.at("diff").empty());
    EXPECT_TRUE(body.contains("predicted"));
    // Fingerprint of the device's current state; it is passed as expectedBaseline so the apply
    // refuses if the device has changed since the preview.
    const std::string baseline = body.at("baselineFingerprint");

    // Renamed since: the old revision is stale, in the preview and in the apply.
    const std::string newRevision =
        server->call("rename_saved_layout", {{"id", id}, {"revision", revision}, {"name", "Mornings"}})
            .body.at("layout")
            .at("revision");
    // A preview never applies, so its stale reply has no applied key; the apply's stale reply
    // carries applied false.
    const ToolReply stalePreview = server->call("preview_saved_layout", {{"id", id}, {"revision", revision}});
    EXPECT_EQ(stalePreview.body.at("error"), "stale_revision");
    EXPECT_EQ(stalePreview.body.at("currentRevision"), newRevision);
    EXPECT_FALSE(stalePreview.body.contains("applied"));
    const ToolReply staleApply =
        server->call("apply_saved_layout", {{"id", id}, {"revision", revision}, {"expectedChecksum", "00"}});
    EXPECT_EQ(staleApply.body.at("error"), "stale_revision");
    EXPECT_EQ(staleApply.body.at("applied"), false);

    // A wrong checksum refuses before planning, even with a stale baseline too.
    const ToolReply mismatch =
        server->call("apply_saved_layout",
                     {{"id", id}, {"revision", newRevision}, {"expectedChecksum", "ABC"}, {"expectedBaseline", "0"}});
    EXPECT_EQ(mismatch.body,
              Json({{"applied", false},
                    {"error", "checksum_mismatch"},
                    {"message", "saved layout " + id +
                                    " does not hold the payload this call expected: `expectedChecksum` does not match "
                                    "the record's `payloadChecksum`; nothing was written and no snapshot was taken. "
                                    "Preview again and retry with the current checksum."},
                    {"id", id},
                    {"expectedChecksum", "ABC"},
                    {"currentChecksum", checksum},
                    {"device", usbDevice(phoneA)}}));
    // An upper-case checksum matches; an upper-case baseline does not.
    const ToolReply staleBaseline = server->call("apply_saved_layout", {{"id", id},
                                                                        {"revision", newRevision},
                                                                        {"expectedChecksum", upper(checksum)},
                                                                        {"expectedBaseline", upper(baseline)}});
    EXPECT_EQ(staleBaseline.body.at("error"), "stale_plan");
    EXPECT_EQ(staleBaseline.body.at("currentBaseline"), baseline);
    // None of the three refusals wrote to the device or took a snapshot.
    EXPECT_EQ(world.simulator().iconStateWrites(phoneA), 0);
    EXPECT_TRUE(world.snapshotFiles(phoneA).empty());

    const ToolReply apply = server->call(
        "apply_saved_layout",
        {{"id", id}, {"revision", newRevision}, {"expectedChecksum", upper(checksum)}, {"expectedBaseline", baseline}});
    ASSERT_FALSE(apply.isError) << apply.rawText;
    EXPECT_EQ(apply.body.at("applied"), true);
    EXPECT_EQ(apply.body.at("verifiedClean"), true);
    EXPECT_EQ(apply.body.at("crossDevice"), false);
    EXPECT_EQ(apply.body.at("baselineFingerprint"), baseline);
    EXPECT_EQ(apply.body.at("layout").at("name"), "Mornings");
    EXPECT_EQ(apply.body.at("warnings"), Json::array());
    EXPECT_EQ(apply.body.at("predictedAppDrops"), Json::array());
    for (const char* key : {"snapshot", "summary", "outcomeSummary", "changesPlanned", "observedAppDrops"})
        EXPECT_TRUE(apply.body.contains(key)) << key;
    const std::string snapshot = apply.body.at("snapshot");
    // The snapshot is taken before writing, and its name marks it as made by this MCP tool.
    EXPECT_NE(snapshot.find("-mcp-apply-saved"), std::string::npos);
    // The sidecar report beside the snapshot file records the provenance, which must mention
    // agent.
    std::ifstream sidecar(apply.body.at("snapshotPath").get<std::string>() + ".report.json");
    const Json record = Json::parse(sidecar);
    EXPECT_TRUE(record.dump().find("\"agent\"") != std::string::npos) << record.dump();
    // The device ends up holding the saved payload, stateOne, again.
    EXPECT_EQ(world.simulator().iconState(phoneA), stateOne());
}

// Read again just before the write, once the device was read and the write confirmed: a payload
// put back under the same revision is not the one planned, and nothing is written.
TEST(McpSavedLayouts, APayloadChangedUnderTheSameRevisionBeforeTheWriteIsAChecksumMismatch) {
    DeviceWorld world({phoneWith(phoneA, stateOne())});
    auto server = world.startServer();
    const std::string id = server->call("save_layout", {{"name", "Morning"}}).body.at("layout").at("id");
    world.simulator().setIconState(phoneA, stateTwo());

    // Drives applySavedLayout directly so a hook can run inside the apply. The no-op sleeper keeps
    // any waits from delaying the test.
    tessellon::ActionContext context;
    context.link.socketPath = world.simulator().socketPath();
    context.link.sleeper = [](double) {};
    // Points at the same Quorvane folder the server uses, so the store loads the record that was
    // just saved.
    context.dataRoot = std::filesystem::path(world.dataHome()) / "Quorvane";
    const tessellon::SavedLayoutStore store = context.savedLayoutStore();
    const tessellon::SavedLayout record = store.load(*tessellon::Uuid::parse(id));
    std::string rewritten;
    tessellon::WriteOptions options;
    // Runs after the device read and the write confirmation. It rewrites the record file with
    // stateTwo's payload and a matching checksum under the same id and revision. It returns no
    // failure, so any refusal must come from the reload that follows.
    options.beforeWrite = [&](const tessellon::WritePlan&, const Json&) -> std::optional<tessellon::ActionFailure> {
        tessellon::SavedLayout swapped = record;
        swapped.payload = stateTwo().plistData(tessellon::PlistFormat::binary);
        swapped.payloadChecksum = tessellon::saved_layout_rules::checksum(swapped.payload);
        rewritten = swapped.payloadChecksum;
        const tessellon::Bytes bytes = swapped.encode();
        std::ofstream(store.root() / record.filename(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return std::nullopt;
    };
    tessellon::ActionResult result;
    tessellon::withDevice(context, phoneA, false, [&](const std::shared_ptr<tessellon::DeviceConnection>& device) {
        result = tessellon::applySavedLayout(context, device, record.id, record.revision, std::nullopt, options);
    });
    // An empty rewritten means the hook never ran, which would make the checksum assertions below
    // meaningless.
    ASSERT_FALSE(rewritten.empty()) << "the write was not confirmed";
    ASSERT_TRUE(result.failure) << result.document.dump();
    EXPECT_EQ(result.document.at("error"), "checksum_mismatch");
    EXPECT_EQ(result.document.at("applied"), false);
    // The expected checksum is the one loaded before the apply; the current one is the checksum
    // the hook wrote.
    EXPECT_EQ(result.document.at("expectedChecksum"), record.payloadChecksum);
    EXPECT_EQ(result.document.at("currentChecksum"), rewritten);
    EXPECT_EQ(world.simulator().iconStateWrites(phoneA), 0);
    EXPECT_TRUE(world.snapshotFiles(phoneA).empty());
}

TEST(McpSavedLayouts, CrossDeviceApplyPredictsAndObservesDrops) {
    // Phone B has no Studio app.
    std::vector<std::pair<std::string, std::string>> fewer(allApps.begin(), allApps.end() - 1);
    DeviceWorld world(
        {phoneWith(phoneA, stateOne()), phoneWith(phoneB,
                                                  iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                                                             {appEntry("com.apple.calculator", "Calculator"),
                                                              appEntry("com.apple.MobileSMS", "Messages"),
                                                              appEntry("com.apple.mobilenotes", "Notes")}}),
                                                  fewer)});
    auto server = world.startServer();
    const Json saved = server->call("save_layout", {{"udid", phoneA}, {"name", "From A"}}).body.at("layout");
    const std::string id = saved.at("id"), revision = saved.at("revision");

    const ToolReply preview =
        server->call("preview_saved_layout", {{"id", id}, {"revision", revision}, {"udid", phoneB}});
    ASSERT_FALSE(preview.isError) << preview.rawText;
    EXPECT_EQ(preview.body.at("crossDevice"), true);
    // Studio is saved on A but not installed on B, so the preview predicts that it is dropped and
    // warns with crossDeviceApp.
    EXPECT_EQ(preview.body.at("predictedAppDrops"),
              Json::parse(R"([{"bundleID":"com.example.studio","name":"Studio"}])"));
    std::set<std::string> warnings;
    for (const Json& warning : preview.body.at("warnings")) warnings.insert(warning.at("warning").get<std::string>());
    EXPECT_TRUE(warnings.count("crossDeviceApp")) << preview.rawText;

    // No expectedChecksum is given, and the apply still goes ahead; only the baseline from the
    // preview is checked.
    const ToolReply apply =
        server->call("apply_saved_layout", {{"id", id},
                                            {"revision", revision},
                                            {"udid", phoneB},
                                            {"expectedBaseline", preview.body.at("baselineFingerprint")}});
    ASSERT_FALSE(apply.isError) << apply.rawText;
    EXPECT_EQ(apply.body.at("verifiedClean"), true);
    EXPECT_EQ(apply.body.at("crossDevice"), true);
    EXPECT_EQ(apply.body.at("observedAppDrops"), Json::parse(R"([{"bundleID":"com.example.studio","name":"Studio"}])"));
    // The drops seen after writing match the prediction exactly, and the snapshot is taken on the
    // target device B only.
    EXPECT_EQ(apply.body.at("predictedAppDrops"), apply.body.at("observedAppDrops"));
    EXPECT_EQ(world.snapshotFiles(phoneB).size(), 1u);
    EXPECT_TRUE(world.snapshotFiles(phoneA).empty());
}

TEST(McpSavedLayouts, AWidgetFromAnotherDeviceIsRefusedWithNothingWritten) {
    auto withWidget = phoneWith(
        phoneA, iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                           {widgetEntry("6A1E2B3C-0000-4000-8000-0000000000AA", "small", "com.apple.mobilenotes"),
                            appEntry("com.apple.mobilenotes", "Notes")}}));
    DeviceWorld world({withWidget, phoneWith(phoneB, stateTwo())});
    auto server = world.startServer();
    const Json saved = server->call("save_layout", {{"udid", phoneA}, {"name", "Widgets"}}).body.at("layout");

    // A widget taken from phone A fails validation on phone B. The preview still returns the
    // layout, the cross-device flag, the predicted drops and the baseline, but no predicted state
    // and no normalizations.
    const ToolReply preview = server->call("preview_saved_layout", {{"id", saved.at("id")}, {"udid", phoneB}});
    EXPECT_TRUE(preview.isError);
    EXPECT_EQ(preview.body.at("error"), "validation_failed") << preview.rawText;
    EXPECT_NE(preview.body.at("message").get<std::string>().find("\"errors\" lists them"), std::string::npos);
    EXPECT_EQ(preview.body.at("ok"), false);
    EXPECT_FALSE(preview.body.at("errors").empty());
    EXPECT_FALSE(preview.body.contains("predicted"));
    EXPECT_FALSE(preview.body.contains("normalizations"));
    for (const char* key : {"layout", "crossDevice", "predictedAppDrops", "baselineFingerprint"})
        EXPECT_TRUE(preview.body.contains(key)) << key;
    EXPECT_EQ(preview.body.at("crossDevice"), true);

    const ToolReply apply = server->call(
        "apply_saved_layout",
        {{"id", saved.at("id")}, {"revision", saved.at("revision")}, {"udid", phoneB}, {"expectedChecksum", 5}});
    EXPECT_TRUE(apply.isError);
    EXPECT_EQ(apply.body.at("error"), "validation_failed") << apply.rawText;
    EXPECT_EQ(apply.body.at("applied"), false);
    EXPECT_EQ(apply.body.at("message"), "validation failed against the device's current state; nothing was written");
    EXPECT_EQ(apply.body.at("errors"), preview.body.at("errors"));
    EXPECT_EQ(apply.body.at("layout").at("id"), saved.at("id"));
    EXPECT_EQ(apply.body.at("crossDevice"), true);
    EXPECT_EQ(apply.body.at("device"), usbDevice(phoneB));
    // Exactly seven keys: applied, error, message, errors, layout, crossDevice and device.
    EXPECT_EQ(apply.body.size(), 7u);
    EXPECT_EQ(world.simulator().iconStateWrites(phoneB), 0);
    EXPECT_TRUE(world.snapshotFiles(phoneB).empty());
}

TEST(McpEndToEnd, TwoServersSavingOneNameAtOnceGiveOneDuplicate) {
    REQUIRE_PRIVATE_RUN();
    // Each server runs as its own program, so the two saves race across processes instead of
    // inside one server.
    DeviceWorld world({phoneWith(phoneA, stateOne())}, DeviceWorld::Servers::programs);
    auto first = world.startServer();
    auto second = world.startServer();
    for (int round = 0; round < 3; ++round) {
        const std::string name = "Same " + std::to_string(round);
        first->send("save_layout", {{"name", name}});
        second->send("save_layout", {{"name", name}});
        const ToolReply a = first->receive(), b = second->receive();
        // Both saves are sent before either reply is read. Exactly one must fail with
        // duplicate_name, and the final count of 3 confirms one record per round.
        EXPECT_NE(a.isError, b.isError) << a.rawText << "\n" << b.rawText;
        const ToolReply& refused = a.isError ? a : b;
        EXPECT_EQ(refused.body.at("error"), "duplicate_name") << refused.rawText;
    }
    EXPECT_EQ(first->call("list_saved_layouts").body.at("count"), 3);
}

TEST(McpSavedLayouts, RenameByAnotherServerMakesTheApplyStale) {
    DeviceWorld world({phoneWith(phoneA, stateOne())});
    auto agent = world.startServer();
    auto other = world.startServer();
    const Json saved = agent->call("save_layout", {{"name", "Shared"}}).body.at("layout");
    world.simulator().setIconState(phoneA, stateTwo());
    const Json preview = agent->call("preview_saved_layout", {{"id", saved.at("id")}}).body;
    const std::string revision = preview.at("layout").at("revision");

    // Between the preview and the apply.
    ASSERT_FALSE(
        other->call("rename_saved_layout", {{"id", saved.at("id")}, {"revision", revision}, {"name", "Renamed"}})
            .isError);
    const ToolReply apply =
        agent->call("apply_saved_layout", {{"id", saved.at("id")},
                                           {"revision", revision},
                                           {"expectedChecksum", preview.at("layout").at("payloadChecksum")},
                                           {"expectedBaseline", preview.at("baselineFingerprint")}});
    EXPECT_TRUE(apply.isError);
    EXPECT_EQ(apply.body.at("error"), "stale_revision");
    EXPECT_EQ(apply.body.at("applied"), false);

    // While the apply reads the device: caught by the reload just before the write.
    const std::string current = other->call("list_saved_layouts").body.at("layouts")[0].at("revision");
    // Delays the device read by 2.5 seconds, holding the apply between its revision check and its
    // write.
    simdevice::Fault slowRead;
    slowRead.channel = simdevice::Channel::springboard;
    slowRead.request = "getIconState";
    slowRead.action = simdevice::Fault::Action::delayReply;
    slowRead.delay = std::chrono::milliseconds(2500);
    world.simulator().addFault(slowRead);
    // Cleared so that the polling below sees only the getIconState sent by this apply.
    world.simulator().clearRecordedRequests();
    agent->send("apply_saved_layout", {{"id", saved.at("id")}, {"revision", current}});
    bool reading = false;
    // Polls for up to 5000 × 2 ms, about ten seconds, until the apply is known to be reading the
    // device.
    for (int i = 0; i < 5000 && !reading; ++i) {
        for (const auto& request : world.simulator().recordedRequests(simdevice::Channel::springboard))
            reading |= request.name == "getIconState";
        if (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(reading);
    // This rename lands while the apply waits on the delayed read; the reload just before the
    // write must catch it.
    ASSERT_FALSE(
        other->call("rename_saved_layout", {{"id", saved.at("id")}, {"revision", current}, {"name", "Again"}}).isError);
    const ToolReply late = agent->receive();
    EXPECT_EQ(late.body.at("error"), "stale_revision") << late.rawText;
    EXPECT_EQ(late.body.at("applied"), false);
    // The late refusal also leaves the device unwritten and takes no snapshot.
    EXPECT_EQ(world.simulator().iconStateWrites(phoneA), 0);
    EXPECT_TRUE(world.snapshotFiles(phoneA).empty());
}

TEST(McpSavedLayouts, ACopyOfASnapshotIsListedWithItsSnapshot) {
    // No device: the library is read from disk only.
    const test_support::TempFolder folder("qmcp-lib");
    const std::string dataHome = folder.path().string();
    const std::string base = dataHome + "/Quorvane";
    const tessellon::SnapshotStore snapshots(base + "/Snapshots");
    const tessellon::Date when = tessellon::Date::fromUnixSeconds(1740821400.75); // 2025-03-01T09:30:00.750Z
    // The snapshot and library are built directly on disk, with no device or server, and the
    // snapshot is marked with agent provenance.
    const tessellon::Snapshot snapshot =
        snapshots.save(stateOne(), phoneA, std::string("mcp-apply"), when, tessellon::SnapshotProvenance::agent());
    tessellon::SavedLayoutSource source;
    source.udid = phoneA;
    // The listed metrics match these values: 4 columns × 6 rows give pageSlotCapacity 24, and 3 ×
    // 3 give folderPageCapacity 9.
    source.metrics = tessellon::DeviceMetrics{4, 6, 4, 15, 3, 3, 15};
    const tessellon::SavedLayoutStore library(base + "/SavedLayouts");
    library.copy(snapshot, snapshots, "Before", source, when);

    // The server is built in this process on the same data home, so it lists the record written
    // above.
    McpServer server(dataHome);
    const ToolReply list = server.call("list_saved_layouts");
    ASSERT_EQ(list.body.at("count"), 1) << list.rawText;
    const Json& layout = list.body.at("layouts")[0];
    EXPECT_EQ(layout.at("capture"), "snapshot");
    EXPECT_EQ(layout.at("snapshot"), snapshot.filename());
    // The fractional seconds in the snapshot time are dropped in both listed timestamps.
    EXPECT_EQ(layout.at("snapshotDate"), "2025-03-01T09:30:00Z");
    EXPECT_EQ(layout.at("capturedAt"), "2025-03-01T09:30:00Z");
    // A record copied from a snapshot names only the udid and metrics in its source, with no name,
    // model or osVersion, unlike the device-read source in the first test.
    EXPECT_EQ(layout.at("source"), Json::parse(R"({"udid":")" + phoneA + R"(","metrics":{"columns":4,"rows":6,
        "pageSlotCapacity":24,"dockCapacity":4,"maxPages":15,"folderPageCapacity":9}})"));
    // The snapshot's agent provenance is not carried into the library listing.
    EXPECT_FALSE(layout.contains("provenance"));
}
