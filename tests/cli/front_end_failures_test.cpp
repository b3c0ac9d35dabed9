// The failures both front ends answer alike, each row set up afresh for quorvane-cli and for the
// agent server against simulated devices, and the device a read names.
#include "cli_world.h"

#include "support/front_end_failures.h"

#include "tessellon/model/date.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/text/text.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/transport/lockdown_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

using namespace quorvane::testing;

// Named: the folder's tests are compiled as one unit.
namespace failure_table {

const std::string phoneUdid = "00008110-00000000000000C1";
// The second device is built from cliPhone too, so it differs from the phone only in its
// identifier unless a test renames it.
const std::string padUdid = "00008110-00000000000000D2";

// The situation's devices: none, the phone, or the phone and a second one.
std::vector<simdevice::DeviceScenario> devicesFor(FailureSituation situation) {
    // Each case that needs only the one plain phone breaks out of the switch and falls to the
    // return below.
    switch (situation) {
    case FailureSituation::noDevice:
    case FailureSituation::noRecordsSnapshots:
    // With nothing attached, a call that needs a device or reads only the records has nothing to
    // find.
    case FailureSituation::noRecordsHistory: return {};
    case FailureSituation::severalDevicesRead:
    case FailureSituation::severalDevicesPreview:
    // Both scenarios share cliPhone's layout and name, so a call that names no device cannot
    // choose between them.
    case FailureSituation::severalDevicesWrite: return {cliPhone(phoneUdid), cliPhone(padUdid)};
    case FailureSituation::uncleanWrite: {
        simdevice::DeviceScenario swapping = cliPhone(phoneUdid);
        // This is the only situation whose device carries a write perturbation, and the only row
        // the test below allows to take a snapshot.
        swapping.perturbation.swap = simdevice::WritePerturbation::Swap{2, 0, 1};
        return {swapping};
    }
    case FailureSituation::unknownDevice:
    case FailureSituation::staleExpectation:
    case FailureSituation::blankSavedLayoutName:
    case FailureSituation::noSnapshotToRestore:
    case FailureSituation::restoreBreaksRules:
    case FailureSituation::unrecordedSnapshots:
    case FailureSituation::malformedSnapshots: break;
    }
    return {cliPhone(phoneUdid)};
}

// The phone's layout with its first two apps swapped: a spec that changes something.
std::string changedSpec(DeviceWorld& world) {
    // show prints the phone's layout as a spec; swapping its first two items gives a spec that a
    // write must actually change. If show fails, the expectation records it and parsing its output
    // then throws.
    const CliRun show = runCli(world, {"show", "--device", phoneUdid, "--format", "spec"});
    EXPECT_EQ(show.status, 0) << show.err;
    return swapFirstTwo(show.out);
}

// A snapshot of the phone whose dock holds five apps, one more than the phone takes.
std::string crowdedSnapshot(const DeviceWorld& world) {
    // This is the same folder runCli points the command at, so restore finds the file saved here.
    const tessellon::SnapshotStore store(world.dataHome() + "/Quorvane/Snapshots");
    // filename() keeps only the file name, the form both the restore command and the tool's
    // "snapshot" argument receive.
    return store
        .save(iconState({{appEntry("com.apple.mobilephone", "Phone"), appEntry("com.apple.mobilesafari", "Safari"),
                          appEntry("com.apple.MobileSMS", "Messages"), appEntry("com.apple.mobilenotes", "Notes"),
                          appEntry("com.apple.calculator", "Calculator")}}),
              phoneUdid, std::string("cli-apply"), tessellon::Date::now(), std::nullopt)
        .filename();
}

// One failure asked of both front ends: the command line with its standard input, and the agent
// tool with its arguments.
struct Calls {
    std::vector<std::string> cli;
    std::string input;
    const char* tool;
    Json arguments;
};

// Some cases touch the world before the call: changedSpec runs show, and crowdedSnapshot saves a
// file. So the world must be built first, and each front end gets its own call.
Calls callsFor(FailureSituation situation, DeviceWorld& world) {
    const std::string stale(64, '0');
    switch (situation) {
    case FailureSituation::noDevice:
    case FailureSituation::severalDevicesRead: return {{"show", "--json"}, "", "get_layout", Json::object()};
    case FailureSituation::unknownDevice:
        return {{"show", "--device", padUdid, "--json"}, "", "get_layout", {{"udid", padUdid}}};
    case FailureSituation::severalDevicesPreview: {
        const std::string spec = changedSpec(world);
        // The same spec goes on standard input and as the tool's "layout".
        return {{"plan", "-", "--json"}, spec, "validate_layout", {{"layout", Json::parse(spec)}}};
    }
    case FailureSituation::severalDevicesWrite:
    case FailureSituation::uncleanWrite: {
        const std::string spec = changedSpec(world);
        return {{"apply", "-", "--yes", "--json"}, spec, "apply_layout", {{"layout", Json::parse(spec)}}};
    }
    case FailureSituation::staleExpectation: {
        // The same value goes to --expect and to expectedBaseline, so both front ends compare the
        // phone's baseline with one string.
        const std::string spec = changedSpec(world);
        return {{"apply", "-", "--yes", "--expect", stale, "--json"},
                spec,
                "apply_layout",
                {{"layout", Json::parse(spec)}, {"expectedBaseline", stale}}};
    }
    case FailureSituation::blankSavedLayoutName:
        // A name of three spaces goes to both front ends, so neither may trim it to something
        // valid.
        return {{"saved", "save", "   ", "--json"}, "", "save_layout", {{"name", "   "}}};
    case FailureSituation::noSnapshotToRestore:
        // The command line names a snapshot; the tool asks for the newest.
        return {{"snapshots", "restore", "20260301-093000.000-cli-apply.plist", "--yes", "--json"},
                "",
                "restore_snapshot",
                Json::object()};
    case FailureSituation::restoreBreaksRules: {
        const std::string snapshot = crowdedSnapshot(world);
        return {
            {"snapshots", "restore", snapshot, "--yes", "--json"}, "", "restore_snapshot", {{"snapshot", snapshot}}};
    }
    case FailureSituation::unrecordedSnapshots:
        // padUdid names no attached device here, since only the phone is attached, and nothing in
        // the records.
        return {{"snapshots", "--device", padUdid, "--json"}, "", "list_snapshots", {{"udid", padUdid}}};
    case FailureSituation::malformedSnapshots:
        // The slash gives an identifier no device could have.
        return {{"snapshots", "--device", "a/b", "--json"}, "", "list_snapshots", {{"udid", "a/b"}}};
    case FailureSituation::noRecordsSnapshots: return {{"snapshots", "--json"}, "", "list_snapshots", Json::object()};
    // History has no tool of its own in these rows, so list_snapshots answers for it on the
    // server's side.
    case FailureSituation::noRecordsHistory: return {{"history", "--json"}, "", "list_snapshots", Json::object()};
    }
    return {};
}

// value("error", "") gives an empty string when the key is missing, so an answer without a code
// fails against any row's code; for the row's keys, only their presence is checked.
void expectAnswer(const FrontEndFailure& row, const Json& answer, const std::string& raw) {
    EXPECT_EQ(answer.value("error", ""), row.code) << raw;
    EXPECT_TRUE(answer.contains("message")) << raw;
    for (const char* key : row.keys) EXPECT_TRUE(answer.contains(key)) << key << " in " << raw;
}

TEST(FrontEndFailures, BothFrontEndsGiveEachFailureOneCodeItsKeysAndItsStatus) {
    for (const FrontEndFailure& row : frontEndFailures()) {
        SCOPED_TRACE(row.name);
        // Only the unclean write is expected to reach the device, so every other row must leave
        // the snapshot count as it was.
        const bool writes = row.situation == FailureSituation::uncleanWrite;
        {
            // A fresh world for each front end keeps a snapshot, a device write or a crowded
            // snapshot made by one run out of the other.
            DeviceWorld world(devicesFor(row.situation));
            const Calls calls = callsFor(row.situation, world);
            // Counted after callsFor, so the snapshot crowdedSnapshot saves is not charged to the
            // front end.
            const std::size_t before = world.snapshotFiles(phoneUdid).size();
            const CliRun cli = runCli(world, calls.cli, calls.input);
            EXPECT_EQ(cli.status, row.exitStatus) << cli.out << cli.err;
            // With --json, a failure must still print a JSON answer on standard output; json()
            // throws if it does not.
            expectAnswer(row, cli.json(), cli.out);
            if (!writes) {
                EXPECT_EQ(world.snapshotFiles(phoneUdid).size(), before) << "the CLI took a snapshot";
            }
        }
        {
            DeviceWorld world(devicesFor(row.situation));
            const Calls calls = callsFor(row.situation, world);
            const std::size_t before = world.snapshotFiles(phoneUdid).size();
            auto server = world.startServer();
            const ToolReply reply = server->call(calls.tool, calls.arguments);
            // The server signals failure with isError, not with an exit status.
            EXPECT_TRUE(reply.isError) << reply.rawText;
            expectAnswer(row, reply.body, reply.rawText);
            if (!writes) {
                EXPECT_EQ(world.snapshotFiles(phoneUdid).size(), before) << "the server took a snapshot";
            }
        }
    }
}

// Two devices that hold a dock differently: a spec is checked against the one named, and the
// answer says which device it read, in both front ends and in the shape the devices are listed.
TEST(FrontEndFailures, AReadIsOfTheDeviceNamedAndNamesIt) {
    simdevice::DeviceScenario pad = cliPhone(padUdid);
    pad.name = "Simulated iPad";
    pad.metrics = simdevice::defaultMetrics();
    // Only the pad's dock limit is raised to six; the phone keeps the default, which takes fewer
    // than five, so the five-app dock fits only the pad.
    pad.metrics["homeScreenIconDockMaxCount"] = tessellon::PlistValue::integer(6);
    DeviceWorld world({cliPhone(phoneUdid), pad});
    const Json fiveInTheDock =
        Json::parse(R"({"version":1,"dock":["Phone","Safari","Messages","Notes","Calculator"]})");

    auto server = world.startServer();
    const Json listed = server->call("list_devices").body.at("devices");
    // The server's list is the reference, and the command line's list must match it entry for
    // entry.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(runCli(world, {"devices", "--json"}).json().at("devices"), listed);

    for (const auto& [udid, fits] : {std::pair{phoneUdid, false}, std::pair{padUdid, true}}) {
        SCOPED_TRACE(udid);
        // Assumes the list keeps the order the world was given: the phone first, then the pad.
        const Json& device = listed[udid == phoneUdid ? 0 : 1];
        const ToolReply checked = server->call("validate_layout", {{"layout", fiveInTheDock}, {"udid", udid}});
        EXPECT_EQ(checked.body.at("ok"), fits) << checked.rawText;
        EXPECT_EQ(checked.body.at("device"), device);
        const ToolReply layout = server->call("get_layout", {{"udid", udid}});
        EXPECT_EQ(layout.body.at("device"), device);

        const CliRun plan = runCli(world, {"plan", "-", "--device", udid, "--json"}, fiveInTheDock.dump());
        // plan exits with 2 when the spec breaks the named device's rules and with 0 when it fits.
        EXPECT_EQ(plan.status, fits ? 0 : 2) << plan.out;
        EXPECT_EQ(plan.json().at("device"), device);
        const Json shown = runCli(world, {"show", "--device", udid, "--format", "json"}).json();
        EXPECT_EQ(shown.at("device"), device);
        // And in words.
        const CliRun words = runCli(world, {"plan", "-", "--device", udid}, fiveInTheDock.dump());
        // Without --json, the text answer must name the device as "Device: <name> (<udid>)".
        EXPECT_NE(words.out.find("Device: " + device.at("name").get<std::string>() + " (" + udid + ")"),
                  std::string::npos)
            << words.out;
    }
    // Every call here only reads or checks, so neither device may have received an icon-state
    // write.
    EXPECT_EQ(world.simulator().iconStateWrites(phoneUdid) + world.simulator().iconStateWrites(padUdid), 0);
}

// Builds a fault on the springboard channel for the request named, with after and times passed on
// as given.
simdevice::Fault springboardFault(const char* request, simdevice::Fault::Action action, int after, int times) {
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = request;
    fault.action = action;
    fault.after = after;
    fault.times = times;
    return fault;
}

// One answer that read the device: set up after the spec to write was read, asked of the
// front ends that have it (an empty command or a null tool is not asked).
struct NamedAnswer {
    const char* name;
    // May be null; run in each front end's world after the spec is read.
    std::function<void(DeviceWorld&)> arrange;
    // The changed spec goes on standard input and as "layout".
    bool writes;
    // Takes the world so that a command can write files into its data folder; null means the
    // command line has no such call.
    std::function<std::vector<std::string>(DeviceWorld&)> cli;
    // Null means the server has no such call.
    const char* tool;
    Json arguments;
    // Empty for an answer that is no failure.
    std::string code;
    // The device is named as the records know it: it is no longer attached.
    bool detached = false;
};

// Every answer that read a device names it, failed or not, as the device list lists it, and the
// same in quorvane-cli's --json and the agent server's answer.
TEST(FrontEndFailures, EveryAnswerThatReadADeviceNamesItAlike) {
    using Action = simdevice::Fault::Action;
    // The command every write row runs; the spec arrives on standard input through "-".
    const auto apply = [](DeviceWorld&) { return std::vector<std::string>{"apply", "-", "--yes", "--json"}; };
    // Wraps a fixed command line in the form the row expects.
    const auto fixed = [](std::vector<std::string> command) { return [command](DeviceWorld&) { return command; }; };
    // Three reads of the icon state in a write: the plan's, the stale check's and the read-back.
    const std::vector<NamedAnswer> rows = {
        {"the read-back loses the link",
         [](DeviceWorld& world) {
             // After 2 lets the plan's read and the stale check's read through, so the closed link
             // meets the read-back after the write went out.
             world.simulator().addFault(springboardFault("getIconState", Action::closeBeforeReply, 2, -1));
         },
         true, apply, "apply_layout", Json::object(), "write_unverified"},
        {"the read-back cannot be decoded",
         [](DeviceWorld& world) {
             simdevice::Fault garbled = springboardFault("getIconState", Action::replaceReply, 2, -1);
             // The read-back gets a string where an icon state belongs, so the write cannot be
             // verified.
             garbled.reply = tessellon::PlistValue::string("not an icon state");
             world.simulator().addFault(garbled);
         },
         true, apply, "apply_layout", Json::object(), "write_unverified"},
        {"the device refuses the write",
         [](DeviceWorld& world) {
             // The first setIconState is answered with an error, and the write is not verified.
             world.simulator().addFault(springboardFault("setIconState", Action::errorReply, 0, 1));
         },
         true, apply, "apply_layout", Json::object(), "write_unverified"},
        {"the device changes between the plan and the write",
         [](DeviceWorld& world) {
             simdevice::Fault moved = springboardFault("getIconState", Action::changeIconStateAfterReply, 0, 1);
             // The plan's read is answered, then the device takes a different layout, so the check
             // before writing finds the plan stale.
             moved.reply = iconState({{appEntry("com.apple.mobilephone", "Phone")}, {}});
             world.simulator().addFault(moved);
         },
         true, apply, "apply_layout", Json::object(), "stale_plan"},
        {"a folder where the write lock belongs",
         [](DeviceWorld& world) {
             // A directory where the write lock file goes makes the data folder unusable for a
             // write.
             std::filesystem::create_directories(world.snapshotFolder(phoneUdid) + "/.write-lock");
         },
         true, apply, "apply_layout", Json::object(), "data_folder_unavailable"},
        {"an icon of an app not installed",
         nullptr,
         false,
         nullptr,
         "get_icon",
         {{"bundle_id", "com.example.none"}},
         "invalid_argument"},
        {"snapshots listed", nullptr, false, fixed({"snapshots", "--json"}), "list_snapshots", Json::object(), ""},
        {"snapshots listed of a device known from its records",
         [](DeviceWorld& world) {
             // A write leaves records of the phone; unlisting it afterwards leaves the phone known
             // only from those records.
             ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, changedSpec(world)).status, 0);
             world.simulator().setListed(phoneUdid, false);
         },
         false,
         fixed({"snapshots", "--device", phoneUdid, "--json"}),
         "list_snapshots",
         {{"udid", phoneUdid}},
         "",
         true},
        {"history", nullptr, false, fixed({"history", "--json"}), nullptr, Json::object(), ""},
        {"history of a device known from its records",
         [](DeviceWorld& world) {
             ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, changedSpec(world)).status, 0);
             world.simulator().setListed(phoneUdid, false);
         },
         false, fixed({"history", "--json"}), nullptr, Json::object(), "", true},
        {"a diff that resolves names on the device", nullptr, false,
         [](DeviceWorld& world) {
             // The two files name the same app, by display name and by bundle identifier, so the
             // diff must resolve names on the device.
             return std::vector<std::string>{
                 "diff",
                 writeTextFile(world.dataHome(), "a.json", R"({"version":1,"dock":["Phone"]})"),
                 writeTextFile(world.dataHome(), "b.json", R"({"version":1,"dock":["com.apple.mobilephone"]})"),
                 "--device",
                 phoneUdid,
                 "--json"};
         },
         nullptr, Json::object(), ""},
    };
    for (const NamedAnswer& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Json> named;
        // false runs the command line, true the agent server.
        for (const bool server : {false, true}) {
            // Skips a front end that has no such call.
            if (server ? row.tool == nullptr : row.cli == nullptr) continue;
            DeviceWorld world({cliPhone(phoneUdid)});
            // The device list's entry is the reference every answer's "device" must equal.
            const Json listed = runCli(world, {"devices", "--json"}).json().at("devices").at(0);
            // The spec is read before arrange, so that show's read of the icon state does not use
            // up a fault's count of reads.
            const std::string spec = row.writes ? changedSpec(world) : "";
            if (row.arrange) row.arrange(world);
            Json answer;
            std::string raw;
            if (server) {
                Json arguments = row.arguments;
                // Write rows send the changed spec as "layout", overwriting anything the row gave.
                if (row.writes) arguments["layout"] = Json::parse(spec);
                const ToolReply reply = world.startServer()->call(row.tool, arguments);
                // An answer is an error exactly when the row names a code; the CLI says the same
                // with a non-zero status.
                EXPECT_EQ(reply.isError, !row.code.empty()) << reply.rawText;
                answer = reply.body;
                raw = reply.rawText;
            } else {
                const CliRun cli = runCli(world, row.cli(world), spec);
                EXPECT_EQ(cli.status == 0, row.code.empty()) << cli.out << cli.err;
                answer = cli.json();
                raw = cli.out;
            }
            EXPECT_EQ(answer.value("error", ""), row.code) << raw;
            // A device known only from the records is named with just its identifier and the name
            // the records keep.
            const Json expected = row.detached ? Json{{"udid", phoneUdid}, {"name", listed.at("name")}} : listed;
            // value("device", Json()) gives null when the key is missing, so an answer that names
            // no device fails.
            EXPECT_EQ(answer.value("device", Json()), expected) << (server ? "server: " : "cli: ") << raw;
            named.push_back(answer.value("device", Json()));
        }
        // Only when both front ends answered do their devices have to match each other.
        if (named.size() == 2) {
            EXPECT_EQ(named[0], named[1]);
        }
    }
}

// A device named that is neither attached nor in this computer's records: the refusal lists the
// devices the records keep, and says they are listed only when there are some.
TEST(FrontEndFailures, ADeviceNeitherAttachedNorRecordedIsAnsweredWithTheRecordsKept) {
    DeviceWorld world({cliPhone(phoneUdid)});
    auto server = world.startServer();
    const std::string absent = "00008110-0000000000000A85";
    // Runs both front ends against the unknown identifier and checks each message, followed by the
    // suffix given, and the devices listed.
    auto check = [&](const std::string& listed, const Json& devices) {
        const CliRun history = runCli(world, {"history", "--device", absent, "--json"});
        EXPECT_EQ(history.status, 4) << history.out << history.err;
        EXPECT_EQ(history.json().at("error"), "device_unavailable") << history.out;
        // The command line's text adds "name or" because --device also takes a name; the server's
        // "udid" takes only an identifier.
        EXPECT_EQ(history.json().at("message"), "no device \"" + absent +
                                                    "\" is attached, and this computer keeps no records of a device "
                                                    "by that name or identifier" +
                                                    listed)
            << history.out;
        // A missing "devices" key reads as an empty array, so with no records the key may be left
        // out.
        EXPECT_EQ(history.json().value("devices", Json::array()), devices) << history.out;
        const ToolReply reply = server->call("list_snapshots", {{"udid", absent}});
        EXPECT_TRUE(reply.isError) << reply.rawText;
        EXPECT_EQ(reply.body.at("message"), "no device \"" + absent +
                                                "\" is attached, and this computer keeps no records of a device by "
                                                "that identifier" +
                                                listed)
            << reply.rawText;
        EXPECT_EQ(reply.body.value("devices", Json::array()), devices) << reply.rawText;
    };
    {
        SCOPED_TRACE("no records");
        check("", Json::array());
    }
    // A write by the command line creates the records for the second check.
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, changedSpec(world)).status, 0);
    {
        SCOPED_TRACE("the records of a write");
        // After the write, the phone appears in the refusal under its scenario's name.
        check(" (those it keeps records of are listed)",
              Json::array({{{"udid", phoneUdid}, {"name", cliPhone(phoneUdid).name}}}));
    }
}

// A device attached but refused, named: every call about it answers with its refusal, the calls
// that read only this computer's records as those that reach the device.
TEST(FrontEndFailures, ADeviceRefusedIsAnsweredWithItsRefusalWhateverTheCall) {
    // An attached device whose identifier is "..", which the connection layer refuses.
    const std::string odd = "..";
    DeviceWorld world({cliPhone(phoneUdid), cliPhone(odd)});
    // The expected text comes from the library's own error, so both front ends must repeat it word
    // for word.
    const std::string sentence = tessellon::DeviceConnectionError::refusedIdentifier(odd).description();
    // No snapshot by this name exists; the refusal of the device must come before any search for
    // it.
    const std::string snapshot = "20260301-093000.000-cli-apply.plist";
    const std::vector<std::vector<std::string>> commands = {{"show"},
                                                            {"history"},
                                                            {"snapshots"},
                                                            {"snapshots", "show", snapshot},
                                                            {"snapshots", "restore", snapshot, "--yes"},
                                                            {"saved", "list"}};
    for (std::vector<std::string> command : commands) {
        SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
        // Each command gets the refused device and --json.
        command.insert(command.end(), {"--device", odd, "--json"});
        const CliRun run = runCli(world, command);
        // Status 4 is the command line's exit for an unavailable device, as in the other tests
        // here.
        EXPECT_EQ(run.status, 4) << run.out << run.err;
        EXPECT_EQ(run.json().at("error"), "device_unavailable") << run.out;
        EXPECT_EQ(run.json().at("message"), sentence) << run.out;
    }
    auto server = world.startServer();
    for (const char* tool : {"get_layout", "list_snapshots", "preview_restore_snapshot", "list_saved_layouts"}) {
        SCOPED_TRACE(tool);
        const ToolReply reply = server->call(tool, {{"udid", odd}});
        EXPECT_TRUE(reply.isError) << reply.rawText;
        EXPECT_EQ(reply.body.at("error"), "device_unavailable") << reply.rawText;
        EXPECT_EQ(reply.body.at("message"), sentence) << reply.rawText;
    }
}

// The agent server's `udid` takes an identifier: a name an attached device gives, typed in any
// case, is answered with the identifier of each device so named, and nothing is read or written.
TEST(FrontEndFailures, ANameGivenForAnIdentifierIsAnsweredWithTheIdentifiersSoNamed) {
    // The pad and the twin are given the same name, so that name matches two devices.
    const std::string twinUdid = "00008110-00000000000000E3";
    simdevice::DeviceScenario phone = cliPhone(phoneUdid);
    phone.name = "Demo iPhone";
    simdevice::DeviceScenario pad = cliPhone(padUdid);
    pad.name = "Kitchen iPad";
    simdevice::DeviceScenario twin = cliPhone(twinUdid);
    twin.name = "Kitchen iPad";
    DeviceWorld world({phone, pad, twin});
    const Json listed = runCli(world, {"devices", "--json"}).json().at("devices");
    ASSERT_EQ(listed.size(), 3u);
    const struct {
        const char* typed;
        const char* code;
        Json devices;
        std::string identifiers;
    } rows[] = {
        {"demo IPHONE", "invalid_argument", Json::array({listed[0]}), "its identifier, \"" + phoneUdid + "\""},
        {"Kitchen iPad", "several_devices", Json::array({listed[1], listed[2]}),
         "the identifier of one: \"" + padUdid + "\" or \"" + twinUdid + "\""},
    };
    auto server = world.startServer();
    for (const auto& row : rows) {
        for (const char* tool : {"get_layout", "list_snapshots", "apply_layout", "list_saved_layouts"}) {
            SCOPED_TRACE(std::string(tool) + " " + row.typed);
            Json arguments = {{"udid", row.typed}};
            // apply_layout needs a layout; an empty dock is enough, since the call is refused
            // before anything is read.
            if (std::string(tool) == "apply_layout") arguments["layout"] = Json::parse(R"({"version":1,"dock":[]})");
            const ToolReply reply = server->call(tool, arguments);
            EXPECT_TRUE(reply.isError) << reply.rawText;
            EXPECT_EQ(reply.body.at("error"), row.code) << reply.rawText;
            EXPECT_EQ(reply.body.at("devices"), row.devices) << reply.rawText;
            const std::string message = reply.body.at("message");
            // Only this part of the message is checked; its start may differ from one call to
            // another.
            EXPECT_NE(message.find("`udid` takes " + row.identifiers + "; nothing was read or written"),
                      std::string::npos)
                << message;
        }
    }
    for (const std::string& udid : {phoneUdid, padUdid, twinUdid}) {
        // No device received an icon-state write, and no snapshot was taken for the phone.
        EXPECT_EQ(world.simulator().iconStateWrites(udid), 0);
    }
    EXPECT_TRUE(world.snapshotFiles(phoneUdid).empty());

    // A device known only from the records is so too, where the records are read.
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes", "--device", phoneUdid}, changedSpec(world)).status, 0);
    // From here on, the phone is known only from the records the write left.
    world.simulator().setListed(phoneUdid, false);
    for (const char* tool : {"list_snapshots", "list_saved_layouts"}) {
        SCOPED_TRACE(tool);
        // Only the calls that read the records are asked here.
        const ToolReply recorded = server->call(tool, {{"udid", "demo IPHONE"}});
        EXPECT_TRUE(recorded.isError) << recorded.rawText;
        EXPECT_EQ(recorded.body.at("error"), "invalid_argument") << recorded.rawText;
        EXPECT_EQ(recorded.body.at("devices"), Json::array({{{"udid", phoneUdid}, {"name", "Demo iPhone"}}}));
        EXPECT_EQ(recorded.body.at("message"), "\"demo IPHONE\" is the name of a device this computer keeps records "
                                               "of; `udid` takes its identifier, \"" +
                                                   phoneUdid + "\"; nothing was read or written");
    }
    // The command line takes the name for the device, in its library as everywhere.
    const CliRun saved = runCli(world, {"saved", "list", "--device", "demo IPHONE", "--json"});
    // The command line resolves the name to the phone and lists its saved layouts, where the
    // server refuses.
    EXPECT_EQ(saved.status, 0) << saved.out << saved.err;
    EXPECT_EQ(saved.json().value("udid", ""), phoneUdid) << saved.out;
}

// Counts only usbmux Connect requests whose PortNumber is present, is an integer, and equals the
// value compared.
bool isLockdownConnect(const simdevice::RecordedRequest& request) {
    // The port as usbmuxd takes it, in network byte order.
    const tessellon::PlistValue* port = request.body.find("PortNumber");
    // Any other request, or a Connect to another port, is not counted.
    return request.name == "Connect" && port != nullptr && port->asInteger() != nullptr && *port->asInteger() == 32498;
}

// What a call says of the device (its name, model and version) is read in the call's own
// lockdown session: usbmuxd refusing every lockdown tunnel after the call's first leaves the
// answer whole, its device named, and a write's records and a saved layout name it too.
TEST(FrontEndFailures, TheDeviceIsDescribedInTheCallsOwnSession) {
    // Wraps a fixed command line for a row.
    const auto fixed = [](std::vector<std::string> command) { return [command](DeviceWorld&) { return command; }; };
    const auto diff = [](DeviceWorld& world) {
        // Both files resolve names on the device, so the diff reads it.
        return std::vector<std::string>{
            "diff", writeTextFile(world.dataHome(), "a.json", R"({"version":1,"dock":["Phone"]})"),
            writeTextFile(world.dataHome(), "b.json", R"({"version":1,"dock":["Safari"]})"), "--json"};
    };
    const std::vector<NamedAnswer> rows = {
        {"the layout read", nullptr, false, fixed({"show", "--json"}), "get_layout", Json::object(), ""},
        {"a spec previewed", nullptr, false, fixed({"plan", "-", "--json"}), "validate_layout", Json::object(), ""},
        {"a spec written", nullptr, true, fixed({"apply", "-", "--yes", "--json"}), "apply_layout", Json::object(), ""},
        {"the layout saved",
         nullptr,
         false,
         fixed({"saved", "save", "Work", "--json"}),
         "save_layout",
         {{"name", "Work"}},
         ""},
        {"the installed apps", nullptr, false, nullptr, "get_installed_apps", Json::object(), ""},
        {"history", nullptr, false, fixed({"history", "--json"}), nullptr, Json::object(), ""},
        {"a diff that resolves names on the device", nullptr, false, diff, nullptr, Json::object(), ""},
        {"snapshots listed", nullptr, false, fixed({"snapshots", "--json"}), "list_snapshots", Json::object(), ""},
    };
    for (const NamedAnswer& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the saved-layout row also checks the name recorded as the layout's source.
        const bool save = std::string(row.name) == "the layout saved";
        for (const bool server : {false, true}) {
            if (server ? row.tool == nullptr : row.cli == nullptr) continue;
            SCOPED_TRACE(server ? "server" : "cli");
            DeviceWorld world({cliPhone(phoneUdid)});
            const Json listed = runCli(world, {"devices", "--json"}).json().at("devices").at(0);
            // Rows that do not write still get a small spec, for plan and for validate_layout.
            std::string spec = row.writes ? changedSpec(world) : R"({"version":1,"dock":["Phone"]})";
            simdevice::Fault refused;
            refused.channel = simdevice::Channel::usbmux;
            refused.request = "Connect";
            refused.port = tessellon::LockdownClient::port;
            // The first lockdown Connect passes, and each later one is refused, so any call that
            // opens a second session fails.
            refused.after = 1;
            refused.times = -1;
            world.simulator().addFault(refused);
            // Clearing here leaves in the record only the connections the call itself opens.
            world.simulator().clearRecordedRequests();
            Json answer;
            if (server) {
                Json arguments = row.arguments;
                // Only these two tools take a layout.
                if (std::string(row.tool) == "apply_layout" || std::string(row.tool) == "validate_layout")
                    arguments["layout"] = Json::parse(spec);
                const ToolReply reply = world.startServer()->call(row.tool, arguments);
                // ASSERT stops the test, since the answer checked below would not exist.
                ASSERT_FALSE(reply.isError) << reply.rawText;
                answer = reply.body;
            } else {
                const CliRun cli = runCli(world, row.cli(world), spec);
                ASSERT_EQ(cli.status, 0) << cli.out << cli.err;
                answer = cli.json();
            }
            const auto requests = world.simulator().recordedRequests(simdevice::Channel::usbmux);
            // Exactly one lockdown session, which must also have supplied the device's name.
            EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isLockdownConnect), 1);
            EXPECT_EQ(answer.at("device").value("name", ""), listed.at("name")) << answer.dump();
            if (save) {
                EXPECT_EQ(answer.at("layout").at("source").value("name", ""), listed.at("name")) << answer.dump();
            }
            if (row.writes) {
                // The snapshot store's recorded name for the phone must be the one listed, read in
                // that same session.
                EXPECT_EQ(tessellon::SnapshotStore(world.dataHome() + "/Quorvane/Snapshots").recordedName(phoneUdid),
                          listed.at("name").get<std::string>());
            }
        }
    }
}

// Records of a device this computer knows by `udid`, named `name`: a snapshot, or a layout
// saved from it.
enum class Record { snapshot, savedLayout };

// Writes a record straight into the stores under the data folder, with a one-app dock and an empty
// page, so that no device is read.
void record(const DeviceWorld& world, Record kind, const std::string& udid, const std::string& name) {
    const std::string base = world.dataHome() + "/Quorvane";
    const tessellon::PlistValue state = iconState({{appEntry("com.apple.mobilephone", "Phone")}, {}});
    if (kind == Record::snapshot) {
        tessellon::SnapshotStore(base + "/Snapshots")
            .save(state, udid, std::string("cli-apply"), tessellon::Date::now(),
                  tessellon::SnapshotProvenance::cliWrite(), name);
        return;
    }
    tessellon::SavedLayoutSource source;
    source.udid = udid;
    source.name = name;
    source.metrics = tessellon::DeviceMetrics{4, 6, 4, 15, 3, 3, 15};
    // A saved layout is named "Kept by " plus the device's name.
    tessellon::SavedLayoutStore(base + "/SavedLayouts")
        .save(state, "Kept by " + name, source, tessellon::Date::now(), tessellon::Date::now());
}

// Only the pad is attached, and the name it gives itself is the identifier of a phone this
// computer keeps records of, as recorded or in lower case: that identifier, in any case, means
// the phone, in every call of both front ends, so the pad is neither read nor written, and the
// reads of the records are the phone's. The pad's own identifier in lower case is the pad's.
TEST(FrontEndFailures, AnIdentifierTheComputerKnowsMeansThatDeviceBeforeAnyName) {
    const std::string recordedUdid = "00008110-00000000000000A1";
    // The recorded identifier with its letter lowered.
    const std::string lowered = "00008110-00000000000000a1";
    // The refusal for the lowered identifier, which names the records' device instead of taking
    // the pad that gives that name.
    const std::string refusal = "no attached device is \"" + lowered +
                                "\", the identifier of a device this computer keeps records of (those attached are "
                                "listed); nothing was read or written";
    for (const Record kind : {Record::snapshot, Record::savedLayout})
        for (const std::string& named : {recordedUdid, lowered}) {
            SCOPED_TRACE(std::string(kind == Record::snapshot ? "a snapshot" : "a saved layout") + ", " + named);
            simdevice::DeviceScenario pad = cliPhone(padUdid);
            // The pad's own name is the phone's identifier, as recorded or lowered.
            pad.name = named;
            DeviceWorld world({pad});
            const std::string spec = [&] {
                // The spec is read from the pad by its own identifier, before any record makes its
                // name ambiguous.
                const CliRun show = runCli(world, {"show", "--device", padUdid, "--format", "spec"});
                EXPECT_EQ(show.status, 0) << show.err;
                return swapFirstTwo(show.out);
            }();
            // The phone's record is written after the spec is read; the phone itself is never
            // attached.
            record(world, kind, recordedUdid, "Demo iPhone");
            const std::size_t padSnapshots = world.snapshotFiles(padUdid).size();

            for (const auto& command :
                 std::vector<std::vector<std::string>>{{"apply", "-", "--yes"}, {"show"}, {"plan", "-"}}) {
                SCOPED_TRACE(command[0]);
                // Either case of the phone's identifier means the unattached phone, so each
                // command is unavailable rather than run on the pad.
                for (const std::string& typed : {recordedUdid, lowered}) {
                    std::vector<std::string> line = command;
                    line.insert(line.end(), {"--device", typed, "--json"});
                    const CliRun cli = runCli(world, line, spec);
                    EXPECT_EQ(cli.status, 4) << cli.out << cli.err;
                    EXPECT_EQ(cli.json().value("error", ""), "device_unavailable") << cli.out;
                }
            }
            const CliRun said = runCli(world, {"show", "--device", lowered});
            // Without --json, the refusal is the first line of standard error, after the program's
            // name.
            EXPECT_EQ(said.err.substr(0, said.err.find('\n')), "quorvane-cli: " + refusal) << said.err;
            auto server = world.startServer();
            for (const char* tool : {"apply_layout", "get_layout"})
                for (const std::string& typed : {recordedUdid, lowered}) {
                    SCOPED_TRACE(std::string(tool) + " " + typed);
                    Json arguments = {{"udid", typed}};
                    if (std::string(tool) == "apply_layout") arguments["layout"] = Json::parse(spec);
                    const ToolReply reply = server->call(tool, arguments);
                    EXPECT_EQ(reply.body.value("error", ""), "device_unavailable") << reply.rawText;
                    // The full message is checked only for the lowered form, the one the refusal
                    // names.
                    if (typed == lowered) {
                        EXPECT_EQ(reply.body.value("message", ""), refusal) << reply.rawText;
                    }
                }
            // The pad was neither written nor snapshotted by any of the refused calls.
            EXPECT_EQ(world.simulator().iconStateWrites(padUdid), 0);
            EXPECT_EQ(world.snapshotFiles(padUdid).size(), padSnapshots);

            // How the records name the phone: its identifier and the name recorded.
            const Json phone = {{"udid", recordedUdid}, {"name", "Demo iPhone"}};
            for (const std::string& typed : {recordedUdid, lowered}) {
                SCOPED_TRACE(typed);
                const CliRun history = runCli(world, {"history", "--device", typed, "--json"});
                EXPECT_EQ(history.status, 0) << history.out << history.err;
                EXPECT_EQ(history.json().value("device", Json()), phone) << history.out;
                const ToolReply listed = server->call("list_snapshots", {{"udid", typed}});
                EXPECT_EQ(listed.body.value("device", Json()), phone) << listed.rawText;
                const ToolReply saved = server->call("list_saved_layouts", {{"udid", typed}});
                // The saved-layout listing answers with a bare "udid" rather than a "device"
                // object.
                EXPECT_EQ(saved.body.value("udid", ""), recordedUdid) << saved.rawText;
            }
            // The pad is still its own identifier's, in any case.
            for (const std::string& typed : {padUdid, tessellon::text::lower(padUdid)}) {
                const CliRun show = runCli(world, {"show", "--device", typed, "--json"});
                EXPECT_EQ(show.status, 0) << typed << ": " << show.err;
                EXPECT_EQ(show.json().at("device").value("udid", ""), padUdid) << show.out;
            }
        }
}

// Nothing attached, and the records give a second device the first one's identifier as its
// name: the identifier means the first, for the calls that take a name as for those that do not.
TEST(FrontEndFailures, ARecordedIdentifierIsNeverTakenForARecordedName) {
    const std::string first = "00008110-00000000000000A1";
    const std::string second = "00008110-00000000000000B2";
    for (const Record kind : {Record::snapshot, Record::savedLayout}) {
        SCOPED_TRACE(kind == Record::snapshot ? "named by a snapshot" : "named by a saved layout");
        DeviceWorld world({});
        // The first device is always recorded by a snapshot; the second is recorded by the kind
        // under test, with the first's identifier as its name.
        record(world, Record::snapshot, first, "Demo iPhone");
        record(world, kind, second, first);
        const Json device = {{"udid", first}, {"name", "Demo iPhone"}};
        for (const char* command : {"history", "snapshots"}) {
            SCOPED_TRACE(command);
            // Every lookup by the first identifier must answer with the first device, not the
            // second one so named.
            const CliRun cli = runCli(world, {command, "--device", first, "--json"});
            EXPECT_EQ(cli.status, 0) << cli.out << cli.err;
            EXPECT_EQ(cli.json().value("device", Json()), device) << cli.out;
        }
        const CliRun saved = runCli(world, {"saved", "list", "--device", first, "--json"});
        EXPECT_EQ(saved.json().value("udid", ""), first) << saved.out;
        const ToolReply listed = world.startServer()->call("list_snapshots", {{"udid", first}});
        EXPECT_EQ(listed.body.value("device", Json()), device) << listed.rawText;
    }
}

// Saved layouts whose source identifier no real device gives (a path, nothing, a control
// character) are of no device this computer knows, as usbmuxd's entries so named are none: with
// nothing attached, the records' one real device is the one read, and such an identifier named
// is unknown.
TEST(FrontEndFailures, ARecordsIdentifierCountsOnlyInTheFormADevicesIsTaken) {
    const std::string phone = "00008110-00000000000000A1";
    // Each is recorded as a saved layout's source identifier.
    const std::vector<std::string> odd = {"../../../victimdir", "", "Evil\x1b[31mRED"};
    DeviceWorld world({});
    for (const std::string& udid : odd) record(world, Record::savedLayout, udid, "Odd");
    // With only such records, no device counts, so a call that names none has nothing to read.
    const CliRun none = runCli(world, {"history", "--json"});
    EXPECT_EQ(none.status, 4) << none.out;
    EXPECT_EQ(none.json().value("error", ""), "device_unavailable") << none.out;

    // One real identifier added: now the records hold exactly one device.
    record(world, Record::savedLayout, phone, "Demo iPhone");
    const Json device = {{"udid", phone}, {"name", "Demo iPhone"}};
    for (const char* command : {"history", "snapshots"}) {
        SCOPED_TRACE(command);
        const CliRun cli = runCli(world, {command, "--json"});
        EXPECT_EQ(cli.status, 0) << cli.out;
        EXPECT_EQ(cli.json().value("device", Json()), device) << cli.out;
    }
    auto server = world.startServer();
    // With no "udid", the server also picks the one real recorded device.
    EXPECT_EQ(server->call("list_snapshots").body.value("device", Json()), device);
    for (const std::string& udid : odd) {
        SCOPED_TRACE(udid);
        const CliRun named = runCli(world, {"history", "--device", udid, "--json"});
        EXPECT_EQ(named.json().value("error", ""), "device_unavailable") << named.out;
        // The refusal lists only the real device, none of the odd entries.
        EXPECT_EQ(named.json().value("devices", Json()), Json::array({device})) << named.out;
        const ToolReply listed = server->call("list_saved_layouts", {{"udid", udid}});
        EXPECT_EQ(listed.body.value("error", ""), "device_unavailable") << listed.rawText;
    }
}

// The lockdown connections each device took, by its identifier.
std::map<std::string, int> lockdownConnections(DeviceWorld& world) {
    // operator[] starts each count at zero, and a device with no lockdown Connect is left out, so
    // the comparison below requires it to be missing rather than zero.
    std::map<std::string, int> connections;
    for (const simdevice::RecordedRequest& request : world.simulator().recordedRequests(simdevice::Channel::usbmux))
        if (isLockdownConnect(request)) ++connections[request.udid];
    return connections;
}

// A call opens one lockdown connection on the device it reads or writes, however it names it:
// the device asked its name to be chosen is read on that connection, and each other device
// attached is asked its name once, or not at all when the call names an identifier.
TEST(FrontEndFailures, ACallOpensOneLockdownConnectionOnEachDeviceItAsks) {
    simdevice::DeviceScenario phone = cliPhone(phoneUdid);
    phone.name = "Demo iPhone";
    simdevice::DeviceScenario pad = cliPhone(padUdid);
    pad.name = "Kitchen iPad";
    const struct {
        const char* name;
        bool bothAttached;
        std::vector<std::string> cli;
        const char* tool;
        std::map<std::string, int> expected;
    } rows[] = {
        // clang-format off
        {"the layout read by the device's name", false, {"show", "--device", "Demo iPhone"}, nullptr,
         {{phoneUdid, 1}}},
        {"a spec planned by the device's name", false, {"plan", "-", "--device", "Demo iPhone"}, nullptr,
         {{phoneUdid, 1}}},
        {"a spec written by the device's name", false, {"apply", "-", "--yes", "--device", "Demo iPhone"}, nullptr,
         {{phoneUdid, 1}}},
        {"history by the device's name", false, {"history", "--device", "Demo iPhone"}, nullptr, {{phoneUdid, 1}}},
        {"a layout saved by the device's name", false, {"saved", "save", "Work", "--device", "Demo iPhone"}, nullptr,
         {{phoneUdid, 1}}},
        {"snapshots by the device's name", false, {"snapshots", "--device", "Demo iPhone"}, nullptr, {{phoneUdid, 1}}},
        {"the layout read, the only device", false, {"show"}, "get_layout", {{phoneUdid, 1}}},
        {"the layout read by name, two attached", true, {"show", "--device", "Demo iPhone"}, nullptr,
         {{phoneUdid, 1}, {padUdid, 1}}},
        {"a spec written by name, two attached", true, {"apply", "-", "--yes", "--device", "Demo iPhone"}, nullptr,
         {{phoneUdid, 1}, {padUdid, 1}}},
        {"the layout read by identifier, two attached", true, {"show", "--device", phoneUdid}, "get_layout",
         {{phoneUdid, 1}}},
        // clang-format on
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool server : {false, true}) {
            // Only rows that give a tool are asked of the server.
            if (server && row.tool == nullptr) continue;
            SCOPED_TRACE(server ? "server" : "cli");
            DeviceWorld world(row.bothAttached ? std::vector{phone, pad} : std::vector{phone});
            // Every row gets the changed spec, read before the records are cleared so that show's
            // connection is not counted.
            const std::string spec = changedSpec(world);
            world.simulator().clearRecordedRequests();
            if (server) {
                Json arguments = Json::object();
                // With two attached, the server needs an identifier; by itself, it picks the only
                // device.
                if (row.bothAttached) arguments["udid"] = phoneUdid;
                const ToolReply reply = world.startServer()->call(row.tool, arguments);
                EXPECT_FALSE(reply.isError) << reply.rawText;
            } else {
                std::vector<std::string> line = row.cli;
                line.emplace_back("--json");
                const CliRun cli = runCli(world, line, spec);
                EXPECT_EQ(cli.status, 0) << cli.out << cli.err;
            }
            // Map equality: each device asked must have exactly the count expected, and no other
            // device may appear.
            EXPECT_EQ(lockdownConnections(world), row.expected);
        }
    }
}

// What quorvane-cli prints for a person names the device the answer read, whatever came of it;
// a write that went out and whose read-back was lost also gives the command that puts back its
// snapshot, as a report does.
TEST(FrontEndFailures, EachAnswerForAPersonNamesTheDevice) {
    using Action = simdevice::Fault::Action;
    // One answer meant for a person: the spec to send, an optional setup, the expected exit
    // status, and the command, which defaults to a write from standard input.
    struct Case {
        const char* name;
        std::function<std::string(DeviceWorld&)> spec;
        std::function<void(DeviceWorld&)> arrange;
        int status;
        // The write went out: the command that undoes it follows the device.
        bool undone;
        std::vector<std::string> command = {"apply", "-", "--yes"};
    };
    // "refused as it compiles" names a bundle identifier the phone does not have, so the write
    // stops with status 2 before reaching the device.
    const std::vector<Case> cases = {
        {"the layout shown", [](DeviceWorld&) { return std::string(); }, nullptr, 0, false, {"show"}},
        {"written and verified", changedSpec, nullptr, 0, true},
        {"refused as it compiles",
         [](DeviceWorld&) { return std::string(R"({"version":1,"dock":["com.example.none"]})"); }, nullptr, 2, false},
        {"the read-back loses the link", changedSpec,
         [](DeviceWorld& world) {
             world.simulator().addFault(springboardFault("getIconState", Action::closeBeforeReply, 2, -1));
         },
         1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceWorld world({cliPhone(phoneUdid)});
        const Json listed = runCli(world, {"devices", "--json"}).json().at("devices").at(0);
        // The shown case ignores its empty spec; the others write what their spec function
        // returns.
        const std::string spec = c.spec(world);
        if (c.arrange) c.arrange(world);
        const CliRun apply = runCli(world, c.command, spec);
        EXPECT_EQ(apply.status, c.status) << apply.out << apply.err;
        // The device line may go to either stream, so both are searched.
        const std::string said = apply.out + apply.err;
        const std::string device = "Device: " + listed.at("name").get<std::string>() + " (" + phoneUdid + ")\n";
        EXPECT_NE(said.find(device), std::string::npos) << said;
        if (!c.undone) continue;
        // In a fresh world, the write's snapshot is the phone's only one; at(0) throws if there is
        // none.
        const std::string undo = "To undo the write: quorvane-cli snapshots restore " +
                                 world.snapshotFiles(phoneUdid).at(0) + " --device " + phoneUdid + "\n";
        EXPECT_NE(said.find(undo), std::string::npos) << said;
    }
}

} // namespace failure_table

namespace failure_table {

// Every path under the data folder.
std::set<std::string> dataFolderTree(const DeviceWorld& world) {
    std::set<std::string> tree;
    // Throws if the data home does not exist; the set's ordering makes the comparison independent
    // of the order of iteration.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.dataHome()))
        tree.insert(entry.path().string());
    return tree;
}

// Identifiers no device gives, one attached device beside them and its snapshot recorded: each
// is the unknown device in both front ends, whatever the call, named as given, and nothing is
// read or written for it, in the data folder or on the device.
TEST(FrontEndFailures, AnIdentifierNoDeviceGivesIsAnUnknownDeviceEverywhere) {
    DeviceWorld world({cliPhone(phoneUdid)});
    const std::string spec = changedSpec(world);
    // A real write first, so there are records and a write count to hold still.
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, spec).status, 0);
    const int writes = world.simulator().iconStateWrites(phoneUdid);
    const std::set<std::string> before = dataFolderTree(world);
    // One character off the attached device's identifier.
    std::string nearMiss = phoneUdid;
    // The phone's identifier ends in "C1", so this gives "...C2", which no attached device has.
    nearMiss.back() = '2';
    // A path, a parent reference, the data folder's own name, an empty string, a 300-character
    // string and the near miss.
    const std::vector<std::string> given = {"/etc", "..", "Quorvane", "", std::string(300, 'X'), nearMiss};
    const std::vector<std::vector<std::string>> commands = {
        {"show"}, {"apply", "-", "--yes"}, {"history"}, {"snapshots"}, {"saved", "list"}};
    auto server = world.startServer();
    for (const std::string& id : given) {
        // Only the first 20 characters go into the trace, to keep the long identifier readable.
        SCOPED_TRACE("\"" + id.substr(0, 20) + "\"");
        const std::string named = "\"" + id + "\"";
        for (std::vector<std::string> command : commands) {
            SCOPED_TRACE(command[0]);
            command.insert(command.end(), {"--device", id, "--json"});
            const CliRun cli = runCli(world, command, spec);
            EXPECT_EQ(cli.status, 4) << cli.out << cli.err;
            EXPECT_EQ(cli.json().value("error", ""), "device_unavailable") << cli.out;
            // The message must quote the identifier exactly as given.
            EXPECT_NE(cli.json().value("message", "").find(named), std::string::npos) << cli.out;
        }
        for (const char* tool : {"get_layout", "apply_layout", "list_snapshots", "list_saved_layouts"}) {
            SCOPED_TRACE(tool);
            Json arguments = {{"udid", id}};
            if (std::string(tool) == "apply_layout") arguments["layout"] = Json::parse(spec);
            const ToolReply reply = server->call(tool, arguments);
            EXPECT_TRUE(reply.isError) << reply.rawText;
            EXPECT_EQ(reply.body.value("error", ""), "device_unavailable") << reply.rawText;
            EXPECT_NE(reply.body.value("message", "").find(named), std::string::npos) << reply.rawText;
        }
    }
    // None of the refused calls wrote to the phone or added, removed or renamed anything under the
    // data folder.
    EXPECT_EQ(world.simulator().iconStateWrites(phoneUdid), writes);
    EXPECT_EQ(dataFolderTree(world), before);
}

} // namespace failure_table
