// What a device or a file says, as quorvane-cli prints it: inert in people's lines, as it
// is in the data outputs, and read back as the device holds it.
#include "cli_world.h"

#include "tessellon/model/device_identifier.h"
#include "tessellon/snapshots/snapshot_record.h"
#include "tessellon/text/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace quorvane::testing;

namespace {

const std::string wordsUdid = "00008110-00000000000000C1";
const std::string replacement = "\uFFFD";

// Nothing in it drives a terminal or reorders a line: no C0 control but the line break, no
// right-to-left override.
void expectInertText(const std::string& text, const std::string& what) {
    for (const char c : text)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n')
            << what << " holds the control code " << static_cast<int>(c) << ":\n"
            << text;
    EXPECT_EQ(text.find("\u202E"), std::string::npos) << what << ":\n" << text;
}

simdevice::Fault deviceFault(simdevice::Channel channel, const std::string& request, simdevice::Fault::Action action) {
    simdevice::Fault made;
    made.channel = channel;
    made.request = request;
    made.action = action;
    made.times = -1;
    return made;
}

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// A device's name and a lockdown error text reach standard error in the notes the commands
// add; --json keeps them as data, escaped by JSON.
TEST(CliShownWords, WhatADeviceSaysIsPrintedInert) {
    struct Case {
        const char* name;
        std::string deviceName;
        simdevice::Fault fault;
        bool diff;         // diff two specs, else history
        std::string said;  // what the device said, as --json keeps it
        std::string shown; // the same on standard error
    };
    const std::string evil = "Evil\x1B[31mRED\x1B]0;pwned\x07\u202E"
                             "EXE";
    simdevice::Fault untrusted =
        deviceFault(simdevice::Channel::usbmux, "ReadPairRecord", simdevice::Fault::Action::refuse);
    untrusted.resultCode = 2;
    simdevice::Fault session =
        deviceFault(simdevice::Channel::lockdown, "StartSession", simdevice::Fault::Action::errorReply);
    session.errorText = "Weird\x1B]0;OWNED\x07";
    const std::vector<Case> cases = {
        {"an untrusting device's name in history's note", evil, untrusted, false, evil,
         "Evil" + replacement + "[31mRED" + replacement + "]0;pwned" + replacement + replacement +
             "EXE has not trusted this computer yet"},
        {"a lockdown error text in diff's note", "Phone", session, true, "Weird\x1B]0;OWNED\x07",
         "Weird" + replacement + "]0;OWNED" + replacement},
    };
    for (const Case& c : cases) {
        simdevice::DeviceScenario scenario = cliPhone(wordsUdid);
        scenario.name = c.deviceName;
        DeviceWorld world({scenario});
        world.simulator().addFault(c.fault);
        std::vector<std::string> command = {"history"};
        if (c.diff) {
            const std::string first = writeTextFile(world.dataHome(), "a.json", R"({"version":1,"dock":["Notes"]})");
            const std::string second = writeTextFile(world.dataHome(), "b.json", R"({"version":1,"dock":["Maps"]})");
            command = {"diff", first, second};
        }
        const CliRun text = runCli(world, command);
        EXPECT_EQ(text.status, 0) << c.name << ": " << text.err;
        expectInertText(text.err, std::string(c.name) + ", standard error");
        expectInertText(text.out, std::string(c.name) + ", standard output");
        EXPECT_NE(text.err.find(c.shown), std::string::npos) << c.name << ":\n" << text.err;

        command.push_back("--json");
        const CliRun json = runCli(world, command);
        EXPECT_EQ(json.status, 0) << c.name << ": " << json.err;
        const std::string unread = json.json().value(c.diff ? "deviceUnreadable" : "currentStateUnreadable", "");
        EXPECT_NE(unread.find(c.said), std::string::npos) << c.name << ": " << json.out;
    }
}

// A usage error quotes what was typed: on standard error inert, in --json as typed.
TEST(CliShownWords, AUsageErrorQuotesTheCommandLineInert) {
    DeviceWorld world({cliPhone(wordsUdid)});
    const std::string typed = "\x1B]0;title\x07\nquorvane-cli: done";
    const CliRun text = runCli(world, {typed});
    EXPECT_EQ(text.status, 2);
    expectInertText(text.err, "standard error");
    EXPECT_EQ(text.err, "quorvane-cli: unknown command \"" + replacement + "]0;title" + replacement + replacement +
                            "quorvane-cli: done\"\nTry 'quorvane-cli --help'.\n");
    const CliRun json = runCli(world, {typed, "--json"});
    EXPECT_EQ(json.json().at("message"), "unknown command \"" + typed + "\"") << json.out;
    // Ill-formed UTF-8 typed: repaired in both, as every document's text is.
    const CliRun illFormed = runCli(world, {"bad\xFF", "--json"});
    EXPECT_EQ(illFormed.status, 2);
    EXPECT_EQ(illFormed.json().at("message"), "unknown command \"bad" + replacement + "\"") << illFormed.out;
    EXPECT_EQ(illFormed.err, "quorvane-cli: unknown command \"bad" + replacement + "\"\nTry 'quorvane-cli --help'.\n");
}

// A folder the device holds under a name with a control code: the spec show writes applies
// back, the name is shown inert and written back as the device holds it; a new name with a
// control code is still refused.
TEST(CliShownWords, AFolderNameTheDeviceHoldsAppliesBack) {
    const std::string folder = "Util\x1B[31mities";
    simdevice::DeviceScenario scenario = cliPhone(wordsUdid);
    scenario.iconState =
        iconState({{appEntry("com.apple.mobilephone", "Phone")},
                   {appEntry("com.apple.mobilesafari", "Safari"), appEntry("com.apple.MobileSMS", "Messages"),
                    folderEntry(folder, {appEntry("com.apple.calculator", "Calculator")})}});
    DeviceWorld world({scenario});

    const CliRun tree = runCli(world, {"show"});
    ASSERT_EQ(tree.status, 0) << tree.err;
    expectInertText(tree.out, "show");
    EXPECT_NE(tree.out.find("Folder \"Util" + replacement + "[31mities\""), std::string::npos) << tree.out;

    const CliRun shown = runCli(world, {"show", "--format", "spec"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::string spec = writeTextFile(world.dataHome(), "f", shown.out);
    EXPECT_EQ(runCli(world, {"apply", spec, "--yes"}).status, 0);
    const std::string moved = writeTextFile(world.dataHome(), "moved", swapFirstTwo(shown.out));
    const CliRun apply = runCli(world, {"apply", moved, "--yes"});
    EXPECT_EQ(apply.status, 0) << apply.err;
    expectInertText(apply.out, "apply");
    EXPECT_EQ(world.simulator().iconStateWrites(wordsUdid), 1);
    const CliRun after = runCli(world, {"show", "--json"});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("\"Util\\u001b[31mities\""), std::string::npos) << after.out;

    // A name the device does not hold, as a person may have typed it.
    Json renamed = Json::parse(shown.out);
    for (Json& item : renamed.at("pages")[0].at("items"))
        if (item.is_object() && item.contains("folder")) item["folder"] = "Util\x1B[32mities";
    const std::string typed = writeTextFile(world.dataHome(), "typed", renamed.dump());
    const CliRun refused = runCli(world, {"apply", typed, "--yes"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    expectInertText(refused.err, "the refusal");
    EXPECT_NE(refused.err.find("the folder name holds the control character U+001B; only a name the device already "
                               "holds may"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(world.simulator().iconStateWrites(wordsUdid), 1);
}

// show's data formats are data: each is written as --json gives it, byte for byte for the
// property list, whatever a name holds; only the tree for people is shown inert.
TEST(CliShownWords, ShowsItsDataFormatsAsData) {
    const std::string name = "Notes\u202E\u2028txt.exe";
    simdevice::DeviceScenario scenario = cliPhone(wordsUdid);
    scenario.iconState = iconState({{appEntry("com.apple.mobilephone", "Phone")},
                                    {appEntry("com.apple.mobilenotes", name),
                                     folderEntry(name, {appEntry("com.apple.calculator", "Calculator")})}});
    DeviceWorld world({scenario});
    for (const char* format : {"plist", "spec", "json"}) {
        SCOPED_TRACE(format);
        const CliRun data = runCli(world, {"show", "--format", format});
        ASSERT_EQ(data.status, 0) << data.err;
        const CliRun json = runCli(world, {"show", "--format", format, "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        if (std::string(format) == "plist") {
            EXPECT_EQ(data.out, json.json().at("plist").get<std::string>());
            EXPECT_EQ(tessellon::PlistValue::fromPlistData(tessellon::Bytes(data.out.begin(), data.out.end())),
                      world.simulator().iconState(wordsUdid));
        } else {
            EXPECT_EQ(Json::parse(data.out), json.json()) << data.out;
        }
    }
    const CliRun tree = runCli(world, {"show"});
    ASSERT_EQ(tree.status, 0) << tree.err;
    expectInertText(tree.out, "show");
    EXPECT_NE(tree.out.find("Notes" + replacement + replacement + "txt.exe"), std::string::npos) << tree.out;
}

// A folder the device holds without a name: what show writes applies back, in the CLI and in
// the server, also when the write moves something else; a device without one is never given one.
TEST(CliShownWords, AFolderWithoutANameTheDeviceHoldsAppliesBack) {
    const auto device = [](const std::string& folder) {
        simdevice::DeviceScenario scenario = cliPhone(wordsUdid);
        scenario.iconState =
            iconState({{appEntry("com.apple.mobilephone", "Phone"), appEntry("com.apple.mobilesafari", "Safari")},
                       {appEntry("com.apple.MobileSMS", "Messages"),
                        folderEntry(folder, {appEntry("com.apple.calculator", "Calculator")})}});
        return scenario;
    };
    DeviceWorld world({device("")});
    const CliRun shown = runCli(world, {"show", "--format", "spec"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("\"folder\": \"\""), std::string::npos) << shown.out;
    const CliRun same = runCli(world, {"apply", "-", "--yes"}, shown.out);
    EXPECT_EQ(same.status, 0) << same.err;
    const CliRun moved = runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(shown.out));
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(world.simulator().iconStateWrites(wordsUdid), 1);
    const ToolReply back = world.startServer()->call("apply_layout", {{"layout", Json::parse(shown.out)}});
    EXPECT_FALSE(back.isError) << back.rawText;
    EXPECT_EQ(world.simulator().iconStateWrites(wordsUdid), 2);
    EXPECT_NE(runCli(world, {"show", "--format", "spec"}).out.find("\"folder\": \"\""), std::string::npos);

    // The same spec on a device whose folder has a name would make a folder without one.
    DeviceWorld named({device("Utilities")});
    const CliRun refused = runCli(named, {"apply", "-", "--yes"}, shown.out);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("folder has an empty displayName"), std::string::npos) << refused.err;
    EXPECT_EQ(named.simulator().iconStateWrites(wordsUdid), 0);
}

// A record's name is cut where it is read, as a listed device's is, in every answer that names
// the device from the records.
TEST(CliShownWords, ARecordedNameIsCutAsAListedOneIs) {
    DeviceWorld world({cliPhone(wordsUdid)});
    const CliRun shown = runCli(world, {"show", "--format", "spec"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(shown.out)).status, 0);
    const std::string snapshot = world.snapshotFiles(wordsUdid).at(0);
    const std::filesystem::path sidecar =
        std::filesystem::path(world.snapshotFolder(wordsUdid)) / (snapshot + ".report.json");
    tessellon::SnapshotRecord record = tessellon::SnapshotRecord::decode(readWhole(sidecar));
    // 5,005 characters, a letter and its mark across the cut.
    record.deviceName = std::string(254, 'x') + "e\u0301" + std::string(4749, 'y');
    writeTextFile(sidecar.parent_path().string(), sidecar.filename().string(), record.encode());
    const std::string cut = std::string(254, 'x') + "\u2026";
    world.simulator().stop();

    const CliRun history = runCli(world, {"history", "--json"});
    EXPECT_EQ(history.json().at("device").value("name", ""), cut) << history.out;
    const CliRun show = runCli(world, {"snapshots", "show", snapshot, "--json"});
    EXPECT_EQ(show.json().at("device").value("name", ""), cut) << show.out;
    const ToolReply listing = world.startServer()->call("list_snapshots", Json::object());
    EXPECT_EQ(listing.body.at("device").value("name", ""), cut) << listing.rawText;
}

// A saved layout's name is held to the bytes a name is stored in, whatever its characters
// carry: three letters of 3,000 marks each are refused when saved, in both front ends, and a
// record forged with that name is listed with the name cut.
TEST(CliShownWords, ASavedLayoutsNameIsHeldToItsBytes) {
    std::string heavy;
    for (int letter = 0; letter < 3; ++letter) {
        heavy += "Z";
        for (int mark = 0; mark < 3000; ++mark) heavy += "\u0301";
    }
    DeviceWorld world({cliPhone(wordsUdid)});
    const CliRun refused = runCli(world, {"saved", "save", heavy, "--json"});
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_EQ(refused.json().value("error", ""), "invalid_name") << refused.out;
    auto server = world.startServer();
    const ToolReply told = server->call("save_layout", {{"name", heavy}});
    EXPECT_EQ(told.body.value("error", ""), "invalid_name") << told.rawText;
    EXPECT_EQ(runCli(world, {"saved", "--json"}).json().at("count"), 0);

    const CliRun saved = runCli(world, {"saved", "save", "Work", "--json"});
    ASSERT_EQ(saved.status, 0) << saved.out;
    const std::string id = saved.json().at("layout").at("id");
    const std::filesystem::path file = world.dataHome() + "/Quorvane/SavedLayouts/" + id + ".qvlayout";
    const std::string bytes = readWhole(file);
    tessellon::PlistValue record = tessellon::PlistValue::fromPlistData(tessellon::Bytes(bytes.begin(), bytes.end()));
    (*record.asDict())["name"] = tessellon::PlistValue::string(heavy);
    const tessellon::Bytes forged = record.plistData(tessellon::PlistFormat::binary);
    writeTextFile(file.parent_path().string(), file.filename().string(), std::string(forged.begin(), forged.end()));

    const CliRun listed = runCli(world, {"saved"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(id + "  \"\u2026\"  from "), std::string::npos) << listed.out.substr(0, 300);
    EXPECT_LT(listed.out.size(), 300u);
    EXPECT_EQ(runCli(world, {"saved", "--json"}).json().at("layouts").at(0).value("name", ""), "\u2026");
    const ToolReply listing = server->call("list_saved_layouts", Json::object());
    EXPECT_EQ(listing.body.at("layouts").at(0).value("name", ""), "\u2026") << listing.rawText.substr(0, 300);
}

// A snapshot whose file cannot be read as one is damaged in history as in the snapshots'
// listing, with the same reason.
TEST(CliShownWords, HistoryAndTheListingSayOneDamage) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& snapshot)> damage;
    };
    const std::vector<Case> cases = {
        {"a symbolic link",
         [](const std::filesystem::path& snapshot) {
             const std::filesystem::path aside = snapshot.parent_path().parent_path() / "aside.plist";
             std::filesystem::rename(snapshot, aside);
             std::filesystem::create_symlink(aside, snapshot);
         }},
        {"no icon state",
         [](const std::filesystem::path& snapshot) {
             const tessellon::Bytes dictionary =
                 tessellon::PlistValue::dict({}).plistData(tessellon::PlistFormat::binary);
             writeTextFile(snapshot.parent_path().string(), snapshot.filename().string(),
                           std::string(dictionary.begin(), dictionary.end()));
         }},
    };
    for (const Case& c : cases) {
        DeviceWorld world({cliPhone(wordsUdid)});
        const CliRun shown = runCli(world, {"show", "--format", "spec"});
        ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(shown.out)).status, 0) << c.name;
        const std::string snapshot = world.snapshotFiles(wordsUdid).at(0);
        c.damage(std::filesystem::path(world.snapshotFolder(wordsUdid)) / snapshot);

        const Json listed = runCli(world, {"snapshots", "--json"}).json().at("snapshots").at(0);
        ASSERT_TRUE(listed.contains("damaged")) << c.name << ": " << listed.dump();
        const std::string reason = listed.at("damaged");
        const Json written = runCli(world, {"history", "--json"}).json().at("writes").at(0);
        EXPECT_EQ(written.value("damaged", ""), reason) << c.name << ": " << written.dump();
        const CliRun text = runCli(world, {"history"});
        EXPECT_NE(text.out.find("    damaged: " + tessellon::text::printable(reason) + "; it cannot be restored\n"),
                  std::string::npos)
            << c.name << ":\n"
            << text.out;
    }
}

namespace {

struct HostilePiece {
    const char* name;
    std::string text;
    // The character an XML property list cannot carry, if it holds one.
    std::string refused;
};

// What an attacker puts in a name, and what of it XML 1.0 cannot carry at all.
const std::vector<HostilePiece>& hostilePieces() {
    static const std::vector<HostilePiece> all = {
        {"colour", "\x1B[31m", "U+001B"},
        {"window title", "\x1B]0;title\x07", "U+001B"},
        {"link", "\x1B]8;;https://example.com/x\x1B\\link\x1B]8;;\x1B\\", "U+001B"},
        {"bell", "\x07", "U+0007"},
        {"backspace", "\b", "U+0008"},
        {"control sequence introducer", "\u009B", ""},
        {"application program command end", "\u009F", ""},
        {"next line", "\u0085", ""},
        {"right-to-left override", "\u202E", ""},
        {"isolates", "\u2066\u2067\u2068\u2069", ""},
        {"line separator", "\u2028", ""},
        {"paragraph separator", "\u2029", ""},
        {"delete", "\x7F", ""},
        {"carriage return", "\r", ""},
    };
    return all;
}

// The hostile characters the bytes hold as they are.
std::vector<std::string> rawHostile(const std::string& bytes) {
    static const std::vector<std::pair<const char*, std::string>> characters = {
        {"escape", "\x1B"},   {"bell", "\x07"},     {"backspace", "\b"},  {"carriage return", "\r"},
        {"delete", "\x7F"},   {"U+009B", "\u009B"}, {"U+009F", "\u009F"}, {"U+0085", "\u0085"},
        {"U+202E", "\u202E"}, {"U+2066", "\u2066"}, {"U+2067", "\u2067"}, {"U+2068", "\u2068"},
        {"U+2069", "\u2069"}, {"U+2028", "\u2028"}, {"U+2029", "\u2029"},
    };
    std::vector<std::string> found;
    for (const auto& [name, text] : characters)
        if (bytes.find(text) != std::string::npos) found.push_back(name);
    return found;
}

// Whether the value holds `text` as a string somewhere.
bool holdsText(const Json& value, const std::string& text) {
    if (value.is_string()) return value.get_ref<const std::string&>() == text;
    if (!value.is_structured()) return false;
    for (const Json& child : value)
        if (holdsText(child, text)) return true;
    return false;
}

} // namespace

// A device, a folder and an app named with each hostile piece: every data output reads back as
// the device holds them and holds none of it raw; a property list is written only where XML
// can carry it, else refused whole, naming where and what.
TEST(CliShownWords, DataOutputsKeepEveryNameExactAndInert) {
    for (const HostilePiece& piece : hostilePieces()) {
        SCOPED_TRACE(piece.name);
        const std::string deviceName = "Evil" + piece.text + "Phone";
        const std::string folder = "Tools" + piece.text;
        const std::string notes = "Notes" + piece.text;
        simdevice::DeviceScenario scenario = cliPhone(wordsUdid);
        scenario.name = deviceName;
        scenario.iconState =
            iconState({{appEntry("com.apple.mobilephone", "Phone")},
                       {appEntry("com.apple.mobilesafari", "Safari"), appEntry("com.apple.MobileSMS", "Messages"),
                        folderEntry(folder, {appEntry("com.apple.calculator", "Calculator")})},
                       {appEntry("com.apple.mobilenotes", notes)}});
        DeviceWorld world({scenario});

        for (const std::vector<std::string>& command : {std::vector<std::string>{"devices", "--json"},
                                                        {"show", "--json"},
                                                        {"show", "--format", "json"},
                                                        {"show", "--format", "spec"}}) {
            const CliRun run = runCli(world, command);
            const std::string what = tessellon::text::joined(command, " ");
            ASSERT_EQ(run.status, 0) << what << ": " << run.err;
            EXPECT_EQ(rawHostile(run.out), std::vector<std::string>()) << what << ":\n" << run.out;
            const Json document = run.json();
            if (command[0] == "devices") {
                EXPECT_EQ(document.at("devices").at(0).at("name"), deviceName) << what;
            } else {
                EXPECT_TRUE(holdsText(document, folder)) << what << ":\n" << run.out;
                // A spec names its apps by their identifiers.
                if (command.back() != "spec") {
                    EXPECT_TRUE(holdsText(document, notes)) << what << ":\n" << run.out;
                }
            }
        }

        const CliRun plist = runCli(world, {"show", "--format", "plist"});
        EXPECT_EQ(rawHostile(plist.out), std::vector<std::string>()) << plist.out;
        EXPECT_EQ(rawHostile(plist.err), std::vector<std::string>()) << plist.err;
        if (piece.refused.empty()) {
            ASSERT_EQ(plist.status, 0) << plist.err;
            const tessellon::PlistValue state =
                tessellon::PlistValue::fromPlistData(tessellon::Bytes(plist.out.begin(), plist.out.end()));
            EXPECT_EQ(state, world.simulator().iconState(wordsUdid));
        } else {
            EXPECT_EQ(plist.status, 2);
            EXPECT_EQ(plist.out, "");
            EXPECT_NE(plist.err.find("quorvane-cli: --format plist cannot write this home screen: the text at "
                                     "$[1][2].displayName holds " +
                                     piece.refused +
                                     ", which an XML property list cannot carry; JSON can (--format json)"),
                      std::string::npos)
                << plist.err;
            const CliRun json = runCli(world, {"show", "--format", "plist", "--json"});
            EXPECT_EQ(json.status, 2);
            EXPECT_EQ(rawHostile(json.out), std::vector<std::string>()) << json.out;
            EXPECT_EQ(json.json().at("error"), "invalid_argument") << json.out;
        }
    }
}

// A lockdown error text of thousands of characters is cut as a device's name is, in the
// sentence shown and in the document alike.
TEST(CliShownWords, ALongLockdownErrorIsCut) {
    DeviceWorld world({cliPhone(wordsUdid)});
    simdevice::Fault session =
        deviceFault(simdevice::Channel::lockdown, "StartSession", simdevice::Fault::Action::errorReply);
    session.errorText = "Weird\x1B]0;OWNED\x07" + std::string(3000, 'y');
    world.simulator().addFault(session);
    const std::string cut = tessellon::boundedDeviceText(session.errorText, tessellon::maximumDeviceNameLength);
    ASSERT_LT(cut.size(), 300u);

    const CliRun json = runCli(world, {"show", "--json"});
    EXPECT_EQ(json.status, 4) << json.err;
    EXPECT_EQ(rawHostile(json.out), std::vector<std::string>()) << json.out;
    const std::string message = json.json().at("message");
    EXPECT_NE(message.find("lockdown StartSession failed: " + cut), std::string::npos) << message;
    EXPECT_LT(message.size(), 400u) << message;

    const CliRun text = runCli(world, {"show"});
    EXPECT_EQ(text.status, 4);
    expectInertText(text.err, "standard error");
    EXPECT_NE(text.err.find("lockdown StartSession failed: " + tessellon::text::printable(cut)), std::string::npos)
        << text.err;
    EXPECT_LT(text.err.size(), 800u) << text.err;
}
