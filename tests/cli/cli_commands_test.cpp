// quorvane-cli's commands run in process against a simulated phone.
#include "cli_world.h"

#include "cli.h"

#include "tessellon/model/device_identifier.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/transport/device_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

using namespace quorvane::testing;

namespace {

// Every fixture test looks the phone up by this identifier, both in commands and in the
// simulator's write and snapshot counts. Tests that need a second device build it from an
// identifier that differs from this one only at its end.
const std::string phoneUdid = "00008110-00000000000000C1";

// gtest builds a new fixture for each test, so each test gets a fresh simulated world holding one
// phone. writes() and snapshots() therefore start at zero, and a test can compare them with plain
// counts.
struct CliCommands : ::testing::Test {
    // Tests that need several devices, a renamed device or a write perturbation build their own
    // DeviceWorld with TEST instead of using this fixture.
    DeviceWorld world{{cliPhone(phoneUdid)}};

    // Returns the device's current layout as spec text, which tests edit and feed back through
    // standard input. A failed show is only recorded with EXPECT, because an ASSERT cannot return
    // from a non-void helper; the caller then gets whatever standard output held.
    std::string spec() {
        const CliRun show = runCli(world, {"show", "--format", "spec"});
        EXPECT_EQ(show.status, 0) << show.err;
        return show.out;
    }
    // Counts the icon-state writes the simulator received for this phone. This is the test's
    // measure of whether anything actually reached the device.
    int writes() { return world.simulator().iconStateWrites(phoneUdid); }
    // Counts the snapshot files kept on this computer for the phone. Tests pair this with
    // writes(), because each write that changes something is expected to leave exactly one
    // snapshot.
    std::size_t snapshots() const { return world.snapshotFiles(phoneUdid).size(); }
};

} // namespace

// The text listing must carry a header and the name the scenario gives the phone. The single JSON
// row must match the one attached phone, and count must be 1.
TEST_F(CliCommands, DevicesListsNameIdentifierTransportAndJsonTheListedRows) {
    const CliRun text = runCli(world, {"devices"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("NAME"), std::string::npos);
    EXPECT_NE(text.out.find("Phone 0000"), std::string::npos);
    EXPECT_NE(text.out.find(phoneUdid), std::string::npos);
    EXPECT_NE(text.out.find("USB"), std::string::npos);

    const CliRun json = runCli(world, {"devices", "--json"});
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.json().at("count"), 1);
    EXPECT_EQ(json.json().at("devices")[0].at("udid"), phoneUdid);
}

// The default tree form must name pages, slot counts, the folder and its page, the widget's size
// and the dock.
TEST_F(CliCommands, ShowInEveryFormat) {
    const CliRun tree = runCli(world, {"show"});
    ASSERT_EQ(tree.status, 0) << tree.err;
    for (const char* expected :
         {"Page 1 (", "of 24 slots)", "Safari  (com.apple.mobilesafari)", "Folder \"Tools\"", "Folder page 1",
          "Calculator", "Widget (medium): ", "Page 2", "Dock (1 of 4)", "Phone"})
        EXPECT_NE(tree.out.find(expected), std::string::npos) << expected << " in\n" << tree.out;
    // The size once, not again in the words after it.
    EXPECT_EQ(tree.out.find("medium widget"), std::string::npos) << tree.out;
    // find returns the first occurrence, so the dock heading must come after the last page's
    // heading.
    EXPECT_LT(tree.out.find("Page 2"), tree.out.find("Dock"));

    // The spec form round-trips the layout. Any pages the spec omits are replaced, the dock holds
    // one app, the third item of page 1 is the Tools folder with the calculator on its one page,
    // and the fourth item is a medium widget.
    const Json written = Json::parse(spec());
    EXPECT_EQ(written.at("otherPages"), "replace");
    EXPECT_EQ(written.at("dock"), Json::array({"com.apple.mobilephone"}));
    EXPECT_EQ(written.at("pages")[0].at("items")[2],
              Json({{"folder", "Tools"}, {"pages", Json::array({Json::array({"com.apple.calculator"})})}}));
    EXPECT_EQ(written.at("pages")[0].at("items")[3].at("size"), "medium");

    // The JSON form names the device and carries a 64-character baseline fingerprint. This is the
    // value that plan reports and that --expect later takes.
    const CliRun json = runCli(world, {"show", "--format", "json"});
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.json().at("device").at("udid"), phoneUdid);
    EXPECT_EQ(json.json().at("baselineFingerprint").get<std::string>().size(), 64u);
    // --json gives the same document whatever the format says about text.
    EXPECT_EQ(runCli(world, {"show", "--json"}).json(), json.json());

    // rfind with position 0 can only match at offset 0, so this checks that the plist form begins
    // with the XML declaration.
    const CliRun plist = runCli(world, {"show", "--format", "plist"});
    ASSERT_EQ(plist.status, 0);
    EXPECT_EQ(plist.out.rfind("<?xml", 0), 0u);
    EXPECT_NE(plist.out.find("<string>com.apple.calculator</string>"), std::string::npos);
    // Four reads in three formats, and the device received no write.
    EXPECT_EQ(writes(), 0);
}

// Feeding show's own spec back in is the identity case. plan reports no changes, and apply neither
// writes nor snapshots, in text or in JSON.
TEST_F(CliCommands, ShownSpecAppliedUnchangedIsANoOp) {
    const std::string shown = spec();
    // "-" makes the command read its spec from runCli's third argument, which stands in for
    // standard input.
    const CliRun plan = runCli(world, {"plan", "-"}, shown);
    EXPECT_EQ(plan.status, 0) << plan.out;
    EXPECT_NE(plan.out.find("No changes"), std::string::npos);

    const CliRun apply = runCli(world, {"apply", "-", "--yes"}, shown);
    EXPECT_EQ(apply.status, 0) << apply.out << apply.err;
    EXPECT_NE(apply.out.find("Nothing was written."), std::string::npos);
    // Without --yes, and with the spec on standard input, apply still exits 0. Nothing is asked or
    // refused because nothing would be written; compare the exit 2 that the confirmation test gets
    // for a real change.
    const CliRun json = runCli(world, {"apply", "-", "--json"}, shown);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.json().at("applied"), false);
    EXPECT_EQ(json.json().at("summary"), Json::array());
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(snapshots(), 0u);
}

// A write that changes nothing names no snapshot, by any route: never an earlier write's,
// which a caller keeping "this call's rollback" would later restore and so undo that write.
TEST_F(CliCommands, AWriteThatChangesNothingNamesNoSnapshotByAnyRoute) {
    const std::string original = spec();
    const std::string edited = swapFirstTwo(original);
    // Checks that a no-op reports exit 0 and applied false, and that both snapshot members are
    // present but null. A caller that keeps "this call's rollback" then has nothing to restore.
    const auto unchanged = [](const CliRun& run) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const Json document = run.json();
        EXPECT_EQ(document.at("applied"), false);
        EXPECT_EQ(document.at("snapshot"), nullptr);
        EXPECT_EQ(document.at("snapshotPath"), nullptr);
    };
    // This is the test's one real edit, giving write 1 and snapshot 1. Its snapshot name is kept
    // for the restores below.
    const CliRun first = runCli(world, {"apply", "-", "--yes", "--json"}, edited);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string snapshot = first.json().at("snapshot");
    // The same edit again finds the device already matching it.
    unchanged(runCli(world, {"apply", "-", "--yes", "--json"}, edited));

    // The saved layout is captured from the device after the edit, so applying it changes nothing.
    const std::string saved = runCli(world, {"saved", "save", "Edited", "--json"}).json().at("layout").at("id");
    unchanged(runCli(world, {"saved", "apply", saved, "--yes", "--json"}));

    // Restoring the first snapshot brings the original layout back. This is write 2, and it takes
    // snapshot 2 of the edited state.
    ASSERT_EQ(runCli(world, {"snapshots", "restore", snapshot, "--yes"}).status, 0);
    // The same restore again finds the device already equal to that snapshot.
    unchanged(runCli(world, {"snapshots", "restore", snapshot, "--yes", "--json"}));
    // Two writes and two snapshots: one for each call that changed the device, and none for the
    // three no-ops.
    EXPECT_EQ(writes(), 2);
    EXPECT_EQ(snapshots(), 2u);
}

// The edited spec gives a non-empty plan. Applying it from a file writes once, verifies clean, and
// leaves a history entry attributed to the CLI.
TEST_F(CliCommands, EditedSpecAppliesVerifiedCleanAndHistoryShowsACliWrite) {
    const std::string edited = swapFirstTwo(spec());
    const CliRun plan = runCli(world, {"plan", "-", "--json"}, edited);
    ASSERT_EQ(plan.status, 0) << plan.out;
    EXPECT_FALSE(plan.json().at("summary").empty());

    // This time the spec comes from a file in the world's data home rather than from standard
    // input, so the file path of apply is exercised.
    const std::string file = writeTextFile(world.dataHome(), "home.json", edited);
    const CliRun apply = runCli(world, {"apply", file, "--yes"});
    ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
    EXPECT_NE(apply.out.find("Changes (1):"), std::string::npos) << apply.out;
    EXPECT_NE(apply.out.find("Verified clean"), std::string::npos);
    // The snapshot name carries the route that took it. Other tests expect "cli-apply-saved" for a
    // saved layout's apply and "pre-restore" for a restore.
    EXPECT_NE(apply.out.find("-cli-apply.plist"), std::string::npos);
    EXPECT_EQ(writes(), 1);
    ASSERT_EQ(snapshots(), 1u);
    EXPECT_NE(world.snapshotFiles(phoneUdid)[0].find("-cli-apply"), std::string::npos);

    // Index 0 is the newest write; the restore test later relies on that order.
    const CliRun history = runCli(world, {"history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    const Json document = history.json();
    const Json& entry = document.at("writes")[0];
    EXPECT_EQ(entry.at("actor"), "CLI");
    EXPECT_EQ(entry.at("headline"), "A layout was written from the command line");
    EXPECT_EQ(entry.at("verification"), "verified clean");
    EXPECT_FALSE(entry.at("changes").empty());
    // The text form puts actor, headline and verification on one line, separated by two spaces,
    // with the verification in parentheses.
    const CliRun text = runCli(world, {"history"});
    EXPECT_NE(text.out.find("CLI  A layout was written from the command line  (verified clean)"), std::string::npos)
        << text.out;

    // Applied again, the same file changes nothing.
    EXPECT_EQ(runCli(world, {"apply", file, "--yes", "-q"}).status, 0);
    // Still one write: the second apply of the same file found the device already matching.
    EXPECT_EQ(writes(), 1);
}

// The shown spec with three apps moved into the dock, filling it: the most common layout.
TEST_F(CliCommands, AFullDockIsWrittenVerifiedClean) {
    // Builds a full dock by deleting three apps from every page and appending them to the dock.
    // The dock then has 1 + 3 = 4 entries, which matches the "Dock (1 of 4)" capacity that show
    // prints.
    Json edited = Json::parse(spec());
    const Json moved = {"com.apple.mobilesafari", "com.apple.MobileSMS", "com.apple.mobilenotes"};
    for (Json& page : edited.at("pages")) {
        Json& items = page.at("items");
        // Erase-remove drops each moved identifier from the page. Folder and widget entries are
        // JSON objects and never compare equal to the strings, so they stay.
        for (const Json& id : moved) items.erase(std::remove(items.begin(), items.end(), id), items.end());
    }
    for (const Json& id : moved) edited.at("dock").push_back(id);
    ASSERT_EQ(edited.at("dock").size(), 4u);

    // The edited JSON is dumped back to text and sent on standard input.
    const CliRun apply = runCli(world, {"apply", "-", "--yes"}, edited.dump());
    ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
    EXPECT_NE(apply.out.find("Verified clean"), std::string::npos) << apply.out;
    EXPECT_EQ(writes(), 1);
    // The dock read back must equal the one asked for, in the same order.
    EXPECT_EQ(Json::parse(spec()).at("dock"), edited.at("dock"));
}

// Without --yes, a write needs a yes typed on an interactive terminal. Every other route refuses
// with exit 2, and every refusal leaves the write and snapshot counts where they were.
TEST_F(CliCommands, ConfirmationOnATerminalAndRefusalWithoutOne) {
    const std::string file = writeTextFile(world.dataHome(), "home.json", swapFirstTwo(spec()));
    // terminal's first flag says whether standard input is interactive, answer is what standard
    // input holds, and status is the exit code expected.
    struct Case {
        const char* name;
        Terminal terminal;
        std::string answer;
        int status;
    };
    // On a pipe, even "y" is not taken as an answer. On a terminal, "n" and closed input (no bytes
    // at all) refuse, while " Yes ", with its spaces and capital, confirms.
    const Case cases[] = {
        {"a pipe without --yes", {}, "y\n", 2},
        {"a terminal answering no", {true, false}, "n\n", 2},
        {"a terminal closing its input", {true, false}, "", 2},
        {"a terminal answering yes", {true, false}, " Yes \n", 0},
    };
    // Holds the running total of confirmed cases. Each case compares writes and snapshots with it,
    // so a refusal that wrote anything fails at that very case.
    int written = 0;
    for (const Case& c : cases) {
        const CliRun apply = runCli(world, {"apply", file}, c.answer, c.terminal);
        EXPECT_EQ(apply.status, c.status) << c.name << "\n" << apply.out << apply.err;
        if (c.status == 0) ++written;
        EXPECT_EQ(writes(), written) << c.name;
        EXPECT_EQ(snapshots(), static_cast<std::size_t>(written)) << c.name;
        // Every refusal must say on standard error that nothing was written.
        if (c.status == 2) {
            EXPECT_NE(apply.err.find("nothing was written"), std::string::npos) << c.name << apply.err;
        }
        // The prompt appears only on an interactive terminal, and the line before it counts the
        // changes.
        if (c.terminal.interactive) {
            EXPECT_NE(apply.err.find("[y/N]"), std::string::npos) << c.name;
            // "Write 1 change to", "Write 2 changes to": the count in words that agree with it.
            EXPECT_EQ(apply.err.find("change(s)"), std::string::npos) << apply.err;
            // This edit is one change, as "Changes (1):" shows in the earlier test, so the
            // singular form is expected here; the plural form is accepted too.
            EXPECT_TRUE(apply.err.find("Write 1 change to ") != std::string::npos ||
                        apply.err.find(" changes to ") != std::string::npos)
                << apply.err;
        }
    }
    // The spec typed at the terminal leaves nothing to answer with: nothing is asked on the
    // input that has ended, and the refusal says what to give instead.
    const CliRun typed = runCli(world, {"apply", "-", "--json"}, swapFirstTwo(spec()), {true, false});
    // The spec consumed standard input, so no prompt is printed even on a terminal. The refusal is
    // not_confirmed with exit 2, its message names --yes, and the count stays at the one confirmed
    // write.
    EXPECT_EQ(typed.status, 2);
    EXPECT_EQ(typed.json().at("error"), "not_confirmed");
    EXPECT_EQ(typed.err.find("[y/N]"), std::string::npos) << typed.err;
    EXPECT_EQ(typed.json().at("message"), "nothing was written: the spec was read from standard input, which leaves "
                                          "no answer to read there; a write needs --yes");
    EXPECT_EQ(writes(), written);
}

TEST_F(CliCommands, BadSpecsAreRefusedWithTheirIssuesAndNothingWritten) {
    // Builds 80 opening brackets and no closing ones; the case table expects this to be refused as
    // "too deep".
    std::string deep;
    for (int i = 0; i < 80; ++i) deep += "[";
    // code is the error code expected as the first entry of the refusal's errors list.
    struct Case {
        const char* name;
        std::string spec;
        const char* code;
    };
    // clang-format off
    const Case cases[] = {
        {"not JSON", "{\"version\": 1,", "invalid_spec"},
        {"too deep", deep, "invalid_spec"},
        {"an unknown app", R"({"version":1,"pages":[{"page":1,"items":["com.example.nothere"]}]})", "unknown_bundle_id"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A plan refuses a bad spec with exit 2 and carries no applied member at all.
        const CliRun plan = runCli(world, {"plan", "-", "--json"}, c.spec);
        EXPECT_EQ(plan.status, 2) << c.name;
        // Only a write says it wrote nothing; a plan never writes.
        EXPECT_FALSE(plan.json().contains("applied")) << c.name << plan.out;
        // value("applied", true) defaults to true, so a refusal that left the member out fails
        // this check just as one that set it true would.
        const CliRun apply = runCli(world, {"apply", "-", "--yes", "--json"}, c.spec);
        EXPECT_EQ(apply.status, 2) << c.name;
        EXPECT_EQ(apply.json().value("applied", true), false) << c.name << apply.out;
        ASSERT_FALSE(apply.json().at("errors").empty()) << c.name;
        EXPECT_EQ(apply.json().at("errors")[0].at("error"), c.code) << c.name;
        // In text, the code appears on standard error in brackets, for example
        // "[unknown_bundle_id]".
        const CliRun text = runCli(world, {"apply", "-", "--yes"}, c.spec);
        EXPECT_NE(text.err.find(std::string("[") + c.code + "]"), std::string::npos) << c.name << text.err;
    }
    // The unknown app's error points at its place as a JSON path: the first item of the first
    // page.
    const CliRun unknown = runCli(world, {"apply", "-", "--yes", "--json"}, cases[2].spec);
    EXPECT_EQ(unknown.json().at("errors")[0].at("path"), "$.pages[0].items[0]");
    // Ten refused runs across plan and apply, and none of them wrote or took a snapshot.
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(snapshots(), 0u);
}

// --expect ties a write to the device state a plan was made from. A mismatch is refused with
// stale_plan, which reports both fingerprints, and the same shape of refusal holds for the restore
// and saved-layout writes.
TEST_F(CliCommands, ExpectRefusesAStalePlan) {
    const std::string edited = swapFirstTwo(spec());
    // The plan's baselineFingerprint describes the device before the edit. It is the value apply
    // accepts later in this test.
    const std::string fingerprint = runCli(world, {"plan", "-", "--json"}, edited).json().at("baselineFingerprint");
    // A fingerprint other than the plan's is refused with exit 2 and stale_plan, and nothing is
    // written.
    const CliRun stale = runCli(world, {"apply", "-", "--yes", "--expect", std::string(64, '0'), "--json"}, edited);
    EXPECT_EQ(stale.status, 2);
    EXPECT_EQ(stale.json().at("error"), "stale_plan");
    // In the CLI's terms, not the agent server's argument.
    const std::string message = stale.json().at("message");
    EXPECT_NE(message.find("--expect"), std::string::npos) << message;
    EXPECT_EQ(message.find("expectedBaseline"), std::string::npos) << message;
    // The agent server's keys: the fingerprint given, and the one to give now.
    EXPECT_EQ(stale.json().at("expectedBaseline"), std::string(64, '0'));
    EXPECT_EQ(stale.json().at("currentBaseline"), fingerprint);
    EXPECT_EQ(writes(), 0);
    // The "--expect=value" form is accepted like the separate-argument form. With the current
    // fingerprint, the write goes through as write 1.
    const CliRun current = runCli(world, {"apply", "-", "--yes", "--expect=" + fingerprint}, edited);
    EXPECT_EQ(current.status, 0) << current.err;
    EXPECT_EQ(writes(), 1);

    // Every write that takes --expect answers in the same words.
    const std::string snapshot = runCli(world, {"snapshots", "--json"}).json().at("snapshots")[0].at("snapshot");
    const std::string saved = runCli(world, {"saved", "save", "Home", "--json"}).json().at("layout").at("id");
    const Json now = runCli(world, {"show", "--format", "json"}).json().at("baselineFingerprint");
    for (const std::vector<std::string>& line : {std::vector<std::string>{"snapshots", "restore", snapshot},
                                                 std::vector<std::string>{"saved", "apply", saved}}) {
        // Copies the row, because the loop variable is a const reference into the initializer
        // list.
        std::vector<std::string> arguments = line;
        arguments.insert(arguments.end(), {"--yes", "--expect", std::string(64, '0'), "--json"});
        const CliRun refused = runCli(world, arguments);
        EXPECT_EQ(refused.status, 2) << line[0];
        EXPECT_EQ(refused.json().at("error"), "stale_plan") << refused.out;
        EXPECT_EQ(refused.json().at("expectedBaseline"), std::string(64, '0')) << refused.out;
        EXPECT_EQ(refused.json().at("currentBaseline"), now);
        // plan takes a spec, not a snapshot or a saved layout: the advice is the command's own.
        const std::string advice = refused.json().at("message");
        EXPECT_EQ(advice.find("Run plan"), std::string::npos) << advice;
        EXPECT_NE(advice.find("Run the command again without --expect and --yes"), std::string::npos) << advice;
    }
    // Which shows the state to pass, and writes nothing without --yes (the saved layout is the
    // device's layout: nothing to show).
    const CliRun advised = runCli(world, {"snapshots", "restore", snapshot});
    EXPECT_EQ(advised.status, 2) << advised.err;
    EXPECT_NE(advised.out.find("Device state: " + now.get<std::string>()), std::string::npos) << advised.out;
    // message is still the apply refusal from above. Because apply takes a spec, its advice is to
    // run plan again.
    EXPECT_NE(message.find("Run plan again"), std::string::npos) << message;
    // Of all the writes attempted in this test, only the one with the current fingerprint reached
    // the device.
    EXPECT_EQ(writes(), 1);
}

// A restore refused for the device's rules tells them in words: each error, then the
// warnings, and no pointer to a JSON member; --json keeps both lists.
TEST_F(CliCommands, ARestoreRefusedForTheRulesListsItsErrorsAndWarnings) {
    // Plants a snapshot directly through the store on the same folder the CLI reads. It holds a
    // first group of five apps and a second group with one app, and the test expects exactly one
    // error and at least one warning when it is restored.
    const tessellon::SnapshotStore store(world.dataHome() + "/Quorvane/Snapshots");
    const std::string crowded =
        store
            .save(iconState({{appEntry("com.apple.mobilephone", "Phone"), appEntry("com.apple.mobilesafari", "Safari"),
                              appEntry("com.apple.MobileSMS", "Messages"), appEntry("com.apple.mobilenotes", "Notes"),
                              appEntry("com.apple.calculator", "Calculator")},
                             {appEntry("com.example.gone", "Gone")}}),
                  phoneUdid, std::string("cli-apply"), tessellon::Date::now(), std::nullopt)
            .filename();
    // The JSON refusal is validation_failed with exit 2, and keeps separate errors and warnings
    // lists.
    const CliRun json = runCli(world, {"snapshots", "restore", crowded, "--yes", "--json"});
    ASSERT_EQ(json.status, 2) << json.out;
    EXPECT_EQ(json.json().at("error"), "validation_failed");
    ASSERT_EQ(json.json().at("errors").size(), 1u) << json.out;
    ASSERT_FALSE(json.json().at("warnings").empty()) << json.out;
    // The text refusal must not dump JSON. Instead it gives a headline naming the snapshot, the
    // error messages, a "Warnings:" header, then the warnings.
    const CliRun text = runCli(world, {"snapshots", "restore", crowded, "--yes"});
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.err.find("\"errors\""), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("quorvane-cli: the snapshot's layout " + crowded +
                            " breaks the device's rules. Nothing was written\n"),
              std::string::npos)
        << text.err;
    const std::size_t warnings = text.err.find("\nWarnings:\n");
    ASSERT_NE(warnings, std::string::npos) << text.err;
    const std::string error = json.json().at("errors")[0].at("message");
    const std::string warning = json.json().at("warnings")[0].at("message");
    // find locates the first occurrence, so this checks that each message first appears on the
    // correct side of the Warnings header.
    EXPECT_LT(text.err.find(error), warnings) << text.err;
    EXPECT_GT(text.err.find(warning), warnings) << text.err;
    EXPECT_EQ(writes(), 0);
}

// The advice of a spec's widget issues names this program's command, not the agent server's tool.
TEST_F(CliCommands, WidgetIssuesPointToShow) {
    // One widget reference is a UUID-shaped string and the other is a number. Both must be
    // refused, with advice to look up widgets via "quorvane-cli show".
    const std::string unknownWidget =
        R"({"version":1,"pages":[{"page":1,"items":[{"widget":"00000000-0000-0000-0000-000000000000"}]}]})";
    const std::string numberWidget = R"({"version":1,"pages":[{"page":1,"items":[{"widget":5}]}]})";
    // Four runs in all. apply gets --yes, so its refusal comes from the spec and not from a
    // missing confirmation.
    for (const std::string& spec : {unknownWidget, numberWidget})
        for (const char* command : {"plan", "apply"}) {
            std::vector<std::string> line{command, "-", "--json"};
            if (std::string(command) == "apply") line.push_back("--yes");
            const CliRun run = runCli(world, line, spec);
            ASSERT_EQ(run.status, 2) << command << run.err;
            const std::string message = run.json().at("errors")[0].at("message");
            EXPECT_NE(message.find("quorvane-cli show"), std::string::npos) << command << ": " << message;
            // The agent server's tool name must not leak into the CLI's advice.
            EXPECT_EQ(message.find("get_layout"), std::string::npos) << command << ": " << message;
        }
    EXPECT_EQ(writes(), 0);
}

TEST_F(CliCommands, ProgressOnATerminalNamesEveryStepInOrder) {
    // {false, true} leaves standard input non-interactive but sets the terminal's second flag, and
    // that is what brings out the progress lines checked below.
    const CliRun apply = runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec()), {false, true});
    ASSERT_EQ(apply.status, 0) << apply.err;
    // at holds the position of the last step found. Each search starts there, so the steps must
    // appear in this order; because at is not advanced past the match, two steps could match at
    // the same position.
    std::size_t at = 0;
    for (const char* step : {"Checking for changes since the plan and taking a snapshot", "Writing the layout",
                             "Waiting for the device to settle: 3 s", "settle: 2 s", "settle: 1 s", "settle: done",
                             "Reading the home screen back", "Comparing it with the prediction"}) {
        // The settle countdown is expected as 3, 2 and 1 seconds, then done, between the write and
        // the read-back.
        const std::size_t found = apply.err.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " after " << at << " in\n" << apply.err;
        at = found;
    }
    // Without a terminal nothing but the result.
    EXPECT_EQ(runCli(world, {"apply", "-", "--yes"}, spec()).err, "");
}

// The scenario's write perturbation makes the device end up different from the layout the write
// predicts. The apply therefore exits 1, still leaves its snapshot, and prints how to restore it.
TEST(CliUnclean, AnUncleanWriteExitsOneAndNamesTheSnapshot) {
    simdevice::DeviceScenario device = cliPhone(phoneUdid);
    device.perturbation.swap = simdevice::WritePerturbation::Swap{2, 0, 1};
    DeviceWorld world({device});
    const std::string shown = runCli(world, {"show", "--format", "spec"}).out;
    const CliRun apply = runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(shown));
    EXPECT_EQ(apply.status, 1) << apply.out << apply.err;
    // The snapshot is taken before the write, so it exists even though verification fails.
    ASSERT_EQ(world.snapshotFiles(phoneUdid).size(), 1u);
    const std::string snapshot = world.snapshotFiles(phoneUdid)[0];
    EXPECT_NE(apply.out.find("Unexpected differences:"), std::string::npos) << apply.out;
    // In the app's words first, the exact lines after them.
    const std::size_t words = apply.out.find("How the device differs:\n  \xE2\x80\xA2 ");
    EXPECT_NE(words, std::string::npos) << apply.out;
    EXPECT_NE(apply.out.find(" are swapped on page "), std::string::npos) << apply.out;
    EXPECT_LT(words, apply.out.find("Unexpected differences:")) << apply.out;
    EXPECT_NE(apply.out.find("snapshots restore " + snapshot), std::string::npos) << apply.out;
    // Each difference once, on lines of its own, never as a replacement character.
    EXPECT_EQ(apply.out.find("\xEF\xBF\xBD"), std::string::npos) << apply.out;
    // A second apply in JSON supplies the first unexpected difference's exact message, to be
    // counted in the first run's text.
    const std::string first = runCli(world, {"apply", "-", "--yes", "--json"}, swapFirstTwo(shown))
                                  .json()
                                  .at("unexpectedDifferences")
                                  .at(0)
                                  .at("message");
    std::size_t times = 0;
    // Each search restarts one byte past the last hit, so overlapping or repeated occurrences are
    // all counted; exactly one is expected.
    for (std::size_t at = apply.out.find(first); at != std::string::npos; at = apply.out.find(first, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << apply.out;

    // A third unclean apply in JSON reports verifiedClean false and a non-empty snapshot name.
    const CliRun json = runCli(world, {"apply", "-", "--yes", "--json"}, swapFirstTwo(shown));
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.json().at("verifiedClean"), false);
    EXPECT_FALSE(json.json().at("snapshot").get<std::string>().empty());
}

TEST_F(CliCommands, SnapshotsListShowAndRestore) {
    const std::string original = spec();
    // One write yields exactly one snapshot, which the listing then shows.
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes", "-q"}, swapFirstTwo(original)).status, 0);
    const CliRun list = runCli(world, {"snapshots", "--json"});
    ASSERT_EQ(list.status, 0);
    ASSERT_EQ(list.json().at("count"), 1);
    const std::string name = list.json().at("snapshots")[0].at("snapshot");
    EXPECT_NE(runCli(world, {"snapshots", "list"}).out.find(name), std::string::npos);

    // show prints the write's headline alongside the layout the snapshot holds.
    const CliRun shown = runCli(world, {"snapshots", "show", name});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("A layout was written from the command line"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Folder \"Tools\""), std::string::npos);
    // The snapshot holds the layout from before the write.
    EXPECT_EQ(Json::parse(runCli(world, {"snapshots", "show", name, "--format", "spec"}).out), Json::parse(original));
    // An unknown snapshot name is a refusal with exit 2, not an empty layout.
    EXPECT_EQ(runCli(world, {"snapshots", "show", "nothing.plist"}).status, 2);

    // Restoring the snapshot verifies clean and brings the device back to the original spec.
    const CliRun restore = runCli(world, {"snapshots", "restore", name, "--yes"});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
    EXPECT_NE(restore.out.find("Verified clean"), std::string::npos);
    EXPECT_EQ(Json::parse(spec()), Json::parse(original));
    // Two history entries, with the restore first as the newest. Its own snapshot, taken before
    // it, is marked "pre-restore".
    const Json history = runCli(world, {"history", "--json"}).json().at("writes");
    ASSERT_EQ(history.size(), 2u);
    // A restore is marked as one.
    EXPECT_EQ(history[0].at("headline"), "An earlier snapshot was restored from the command line");
    EXPECT_EQ(history[1].at("headline"), "A layout was written from the command line");
    EXPECT_NE(history[0].at("snapshot").get<std::string>().find("pre-restore"), std::string::npos);
}

TEST_F(CliCommands, SavedLayoutsSaveListRenameApplyDelete) {
    // The JSON reply gives the generated id, and the rename, apply and delete commands below all
    // address the layout by it.
    const CliRun save = runCli(world, {"saved", "save", "Work", "--json"});
    ASSERT_EQ(save.status, 0) << save.out << save.err;
    const std::string id = save.json().at("layout").at("id");
    // A second layout with the same name is refused with exit 2.
    EXPECT_EQ(runCli(world, {"saved", "save", "Work"}).status, 2) << "a duplicate name";

    const CliRun list = runCli(world, {"saved"});
    // The text listing puts the id, then two spaces, then the quoted name.
    EXPECT_NE(list.out.find(id + "  \"Work\""), std::string::npos) << list.out;
    EXPECT_EQ(runCli(world, {"saved", "list", "--json"}).json().at("count"), 1);

    // Renames by id; the JSON listing then shows the new name.
    EXPECT_EQ(runCli(world, {"saved", "rename", id, "Home"}).status, 0);
    EXPECT_EQ(runCli(world, {"saved", "--json"}).json().at("layouts")[0].at("name"), "Home");

    // Apply after the phone moved on: the saved layout comes back.
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes", "-q"}, swapFirstTwo(spec())).status, 0);
    // After the write above moved the phone on, applying the saved layout restores it. The result
    // verifies clean, and its snapshot is marked "cli-apply-saved"; that makes two writes in
    // total.
    const CliRun apply = runCli(world, {"saved", "apply", id, "--yes", "--json"});
    ASSERT_EQ(apply.status, 0) << apply.out;
    EXPECT_EQ(apply.json().at("verifiedClean"), true);
    EXPECT_NE(apply.json().at("snapshot").get<std::string>().find("cli-apply-saved"), std::string::npos);
    EXPECT_EQ(writes(), 2);

    // A record whose file cannot be read (another record's bytes under this name) is deleted
    // by its ID alone, its file named.
    const std::string root = world.dataHome() + "/Quorvane/SavedLayouts";
    const std::string junk = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Copies the record's file under another id. Its contents then belong to a different record
    // than its name says, so the listing puts it under "unavailable" rather than among the
    // layouts.
    std::filesystem::copy_file(root + "/" + id + ".qvlayout", root + "/" + junk + ".qvlayout");
    ASSERT_EQ(runCli(world, {"saved", "--json"}).json().at("unavailable").size(), 1u);
    // Deleting by id alone works even for an unreadable record, and the output names the file it
    // removed.
    const CliRun junkDelete = runCli(world, {"saved", "delete", junk});
    EXPECT_EQ(junkDelete.status, 0) << junkDelete.err;
    EXPECT_NE(junkDelete.out.find("whose file " + junk + ".qvlayout could not be read"), std::string::npos)
        << junkDelete.out;
    EXPECT_TRUE(runCli(world, {"saved", "--json"}).json().at("unavailable").empty());

    // After the real layout is deleted the count is 0. A second delete is refused with
    // saved_layout_not_found and exit 2.
    EXPECT_EQ(runCli(world, {"saved", "delete", id}).status, 0);
    EXPECT_EQ(runCli(world, {"saved", "--json"}).json().at("count"), 0);
    const CliRun gone = runCli(world, {"saved", "delete", id, "--json"});
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.json().at("error"), "saved_layout_not_found");
}

// Both devices come from cliPhone and so share the name "Phone 0000". Without --device, a command
// is refused with exit 2 and told of both devices.
TEST(CliDevices, SeveralDevicesNeedDeviceAndAnUnknownOneIsListed) {
    DeviceWorld world({cliPhone(phoneUdid), cliPhone("00008110-00000000000000C2")});
    const CliRun several = runCli(world, {"show"});
    EXPECT_EQ(several.status, 2);
    EXPECT_NE(several.err.find("--device"), std::string::npos);
    EXPECT_NE(several.err.find("00008110-00000000000000C2"), std::string::npos) << several.err;

    // An unknown --device is exit 4 with device_unavailable, and the refusal lists both attached
    // devices.
    const CliRun unknown = runCli(world, {"show", "--device", "nothing", "--json"});
    EXPECT_EQ(unknown.status, 4);
    EXPECT_EQ(unknown.json().at("error"), "device_unavailable");
    EXPECT_EQ(unknown.json().at("devices").size(), 2u);

    EXPECT_EQ(runCli(world, {"show", "--device", "00008110-00000000000000C2"}).status, 0);
    // A name that two devices share cannot pick one, so it is refused with exit 2.
    EXPECT_EQ(runCli(world, {"show", "--device", "Phone 0000"}).status, 2) << "two devices share the name";
}

// A name typed in another Unicode form or case is the device listed, as a spec's app names are;
// a mark left out names another device.
TEST(CliDevices, ADeviceNameMatchesInAnyFormAndCase) {
    // The first device's name uses the composed form; the second device's name lacks that mark.
    const std::string composed = "Zo\xC3\xAB\xE2\x80\x99s iPhone";
    const std::string other = "00008110-00000000000000C2";
    auto zoe = cliPhone(phoneUdid);
    zoe.name = composed;
    auto plain = cliPhone(other);
    plain.name = "Zoe\xE2\x80\x99s iPhone";
    DeviceWorld world({zoe, plain});
    struct Typed {
        std::string name;
        std::string udid; // empty: none is the one named
    };
    // The name as given, its decomposed spelling and a case-changed spelling all pick the first
    // device. The unmarked name picks the second. The last case spells the punctuation with a
    // plain ASCII apostrophe and matches neither.
    const std::vector<Typed> cases = {
        {composed, phoneUdid},
        {"Zoe\xCC\x88\xE2\x80\x99s iPhone", phoneUdid}, // decomposed
        {"zo\xC3\xAB\xE2\x80\x99S IPHONE", phoneUdid},
        {"Zoe\xE2\x80\x99s iPhone", other},
        {"Zoe's iPhone", ""},
    };
    for (const Typed& typed : cases) {
        // Labels every failure in this iteration with the typed name.
        SCOPED_TRACE(typed.name);
        const CliRun show = runCli(world, {"show", "--json", "--device", typed.name});
        // An empty expected identifier means no device should match: exit 4 with
        // device_unavailable.
        if (typed.udid.empty()) {
            EXPECT_EQ(show.status, 4) << show.out;
            EXPECT_EQ(show.json().at("error"), "device_unavailable");
            continue;
        }
        ASSERT_EQ(show.status, 0) << show.out << show.err;
        EXPECT_EQ(show.json().at("device").at("udid"), typed.udid);
    }
}

// The command a write prints to undo it runs as printed with another device attached, and the
// report says what that restore will not undo: an app the write brought from the App Library,
// which the snapshot lacks, SpringBoard puts back.
TEST(CliDevices, TheRestoreAWritePrintsRunsAsPrintedAndSaysWhatItWillNotUndo) {
    // Two devices share one name, so only an identifier tells them apart. The undo command a write
    // prints must carry --device with that identifier, and must run as printed.
    const std::string other = "00008110-00000000000000C2";
    DeviceWorld world({cliPhone(phoneUdid), cliPhone(other)});
    // Reads the second device's spec by identifier, because the shared name would be refused.
    const auto shown = [&] {
        const CliRun show = runCli(world, {"show", "--format", "spec", "--device", other});
        EXPECT_EQ(show.status, 0) << show.err;
        return Json::parse(show.out);
    };
    const Json before = shown();
    // The edit swaps the first two items and adds "Weather" by name to page 2 (index 1), which
    // brings that app onto the page.
    Json edited = Json::parse(swapFirstTwo(before.dump()));
    edited.at("pages")[1].at("items").push_back("Weather");
    const CliRun apply = runCli(world, {"apply", "-", "--yes", "--device", other}, edited.dump());
    ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
    // The first snapshot in the second device's folder, taken before this write.
    const std::string snapshot = world.snapshotFiles(other).at(0);

    // Returns the rest of the line after the undo prefix, or an empty string if the prefix is
    // absent. If no newline follows, find gives npos, and substr clamps the length to the end of
    // the text.
    const auto undoCommand = [](const std::string& out) {
        const std::string undo = "To undo the write: quorvane-cli ";
        const std::size_t at = out.find(undo);
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + undo.size();
        return out.substr(from, out.find('\n', from) - from);
    };
    const std::string command = undoCommand(apply.out);
    EXPECT_EQ(command, "snapshots restore " + snapshot + " --device " + other) << apply.out;
    // The report warns that restoring will not remove the added app, because the snapshot lacks it
    // and SpringBoard is predicted to put it back.
    EXPECT_NE(apply.out.find("\nWhat that restore will not undo:\n  \xE2\x80\xA2 SpringBoard is predicted to "
                             "re-insert com.apple.weather because"),
              std::string::npos)
        << apply.out;

    // Splits the printed command on whitespace into arguments, which reproduces it only if none of
    // its words contains a space, then adds --yes to confirm.
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string word; in >> word;) words.push_back(word);
    words.push_back("--yes");
    const CliRun restore = runCli(world, words);
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
    // The restore's own undo names the device by identifier too: both devices share one name.
    EXPECT_EQ(undoCommand(restore.out), "snapshots restore " + world.snapshotFiles(other).back() + " --device " + other)
        << restore.out;
    // The second device received two writes, the apply and the restore, and the first device
    // received none.
    EXPECT_EQ(world.simulator().iconStateWrites(other), 2);
    EXPECT_EQ(world.simulator().iconStateWrites(phoneUdid), 0);
    // The layout from before the write, and Weather where SpringBoard put it back.
    Json expected = before;
    // The expected layout is the original plus the app, now listed by its bundle identifier,
    // appended to page 2.
    expected.at("pages")[1].at("items").push_back("com.apple.weather");
    EXPECT_EQ(shown(), expected);
}

// One phone reached by USB and Wi-Fi is one device in every listing and every refusal.
TEST(CliDevices, ADeviceWithTwoLinksCountsOnce) {
    // The first phone is reachable over both USB and Wi-Fi. It must still count as one device,
    // with its links gathered into one row.
    simdevice::DeviceScenario both = cliPhone(phoneUdid);
    both.links = {simdevice::Link::usb, simdevice::Link::network};
    DeviceWorld world({both, cliPhone("00008110-00000000000000C2")});

    const CliRun json = runCli(world, {"devices", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json listed = json.json();
    EXPECT_EQ(listed.at("count"), 2);
    const Json& first = listed.at("devices")[0];
    EXPECT_EQ(first.at("udid"), phoneUdid);
    EXPECT_EQ(first.at("transport"), "USB");
    // transport gives one link and transports gives all of them, in the order USB then Wi-Fi.
    EXPECT_EQ(first.at("transports"), Json::array({"USB", "Wi-Fi"}));
    EXPECT_EQ(listed.at("devices")[1].at("transports"), Json::array({"USB"}));

    const CliRun text = runCli(world, {"devices"});
    // Three newlines means a header and two device rows; a duplicate row for the second link would
    // make four.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 3) << text.out; // the titles and two devices
    EXPECT_NE(text.out.find("USB, Wi-Fi"), std::string::npos) << text.out;

    // A refusal for an unknown device and one for several devices both carry exactly the listing's
    // devices array.
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"show", "--device", "nothing", "--json"}, {"show", "--json"}}) {
        const CliRun refused = runCli(world, line);
        EXPECT_EQ(refused.json().at("devices"), listed.at("devices")) << refused.out;
    }
}

TEST(CliDevices, NoDeviceOrNoMultiplexerIsExitFour) {
    // A world with no devices: usbmuxd answers but lists nothing.
    DeviceWorld empty({});
    const CliRun none = runCli(empty, {"show"});
    EXPECT_EQ(none.status, 4);
    EXPECT_NE(none.err.find("no device"), std::string::npos);
    // A phone on the desk may be on Wi-Fi only, which usbmuxd on Linux does not list.
    EXPECT_NE(none.err.find("(on Linux it lists no Wi-Fi devices)"), std::string::npos) << none.err;
    // A named device that is absent gets the same Linux hint, in a sentence naming it.
    const CliRun absent = runCli(empty, {"show", "--device", "Kitchen iPad"});
    EXPECT_EQ(absent.status, 4);
    EXPECT_NE(absent.err.find("no attached device is \"Kitchen iPad\": usbmuxd lists none (on Linux it lists no "
                              "Wi-Fi devices)"),
              std::string::npos)
        << absent.err;
    // Listing no devices is not an error, so it exits 0.
    EXPECT_EQ(runCli(empty, {"devices"}).status, 0);

    // Drives run directly rather than through runCli. The link's socket points at a path in the
    // data home that nothing serves, and string streams stand in for the console.
    quorvane::cli::Environment environment;
    environment.context.link.socketPath = empty.dataHome() + "/no-socket";
    std::istringstream in;
    std::ostringstream out, err;
    environment.input = &in;
    environment.output = &out;
    environment.error = &err;
    // devices, which succeeds with an empty list, is exit 4 when usbmuxd itself cannot be reached.
    EXPECT_EQ(quorvane::cli::run({"devices"}, environment), 4) << err.str();
    EXPECT_NE(err.str().find("usbmuxd, which is not running"), std::string::npos) << err.str();
    for (const char* command : {"devices", "show", "history"}) {
        // Each command writes into its own fresh stream, so each parse sees only that command's
        // document.
        std::ostringstream json;
        environment.output = &json;
        EXPECT_EQ(quorvane::cli::run({command, "--json"}, environment), 4) << command;
        EXPECT_EQ(Json::parse(json.str()).at("error"), "usbmuxd_unavailable") << command << json.str();
    }
}

TEST(CliDevices, AnUntrustingDeviceIsExitFourWithItsCode) {
    DeviceWorld world({cliPhone(phoneUdid)});
    // A fault on the usbmux channel makes the pair-record read refuse with result code 2. The test
    // expects this to surface as device_untrusted.
    simdevice::Fault untrusted;
    untrusted.channel = simdevice::Channel::usbmux;
    untrusted.request = "ReadPairRecord";
    untrusted.action = simdevice::Fault::Action::refuse;
    untrusted.resultCode = 2;
    untrusted.times = -1;
    world.simulator().addFault(untrusted);
    const CliRun run = runCli(world, {"show", "--json"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.json().at("error"), "device_untrusted");
    // The advice names the device it was met on, in both front ends.
    const std::string advice =
        "Phone 0000 has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again.";
    EXPECT_EQ(run.json().at("message"), advice) << run.out;
    EXPECT_EQ(run.json().at("device").value("name", ""), "Phone 0000") << run.out;
    // The same fault, met through the agent server's get_layout, must give the same code and
    // message and the same device object that the CLI reported.
    const ToolReply reply = world.startServer()->call("get_layout");
    EXPECT_EQ(reply.body.at("error"), "device_untrusted") << reply.rawText;
    EXPECT_EQ(reply.body.at("message"), advice) << reply.rawText;
    EXPECT_EQ(reply.body.at("device"), run.json().at("device"));
}

TEST_F(CliCommands, ApplyPrintsTheCompileWarningsBeforeTheWrite) {
    // The shown spec with its first two items swapped and "dock" misspelt.
    const auto misspelt = [this] {
        Json edited = Json::parse(swapFirstTwo(spec()));
        edited["dok"] = edited.at("dock");
        edited.erase("dock");
        return edited.dump();
    };
    // A misspelt key is a warning and not an error: plan succeeds and suggests a correction.
    const CliRun plan = runCli(world, {"plan", "-"}, misspelt());
    ASSERT_EQ(plan.status, 0) << plan.err;
    ASSERT_NE(plan.out.find("did you mean"), std::string::npos) << plan.out;

    // Not confirmed: the warnings are on standard error and in the document.
    const CliRun refused = runCli(world, {"apply", "-", "--json"}, misspelt());
    // Refused for want of confirmation, yet the compile warnings still reach both standard error
    // and the JSON document.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.json().at("error"), "not_confirmed");
    EXPECT_FALSE(refused.json().at("compileWarnings").empty()) << refused.out;
    EXPECT_NE(refused.err.find("warning: "), std::string::npos) << refused.err;

    // With --yes, the warning is printed on standard error, naming "dock", and the write goes
    // through as write 1.
    const CliRun apply = runCli(world, {"apply", "-", "--yes"}, misspelt());
    ASSERT_EQ(apply.status, 0) << apply.err;
    EXPECT_EQ(writes(), 1);
    EXPECT_NE(apply.err.find("warning: "), std::string::npos) << apply.err;
    EXPECT_NE(apply.err.find("\"dock\""), std::string::npos) << apply.err;

    // In JSON mode the warnings appear in the document and also on standard error; this is write
    // 2.
    const CliRun json = runCli(world, {"apply", "-", "--yes", "--json"}, misspelt());
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(writes(), 2);
    EXPECT_FALSE(json.json().at("compileWarnings").empty()) << json.out;
    EXPECT_NE(json.err.find("warning: "), std::string::npos) << json.err;
}

TEST_F(CliCommands, ABusyDeviceIsToldAtOnceAndNoWaitRefusesWithTwo) {
    // Takes the phone's write lock directly, as the agent server with this process's id. lock
    // holds it until the test ends, so every apply below meets it held.
    const tessellon::SnapshotStore store(std::filesystem::path(world.dataHome()) / "Quorvane" / "Snapshots");
    const tessellon::WriteLockHolder holder{static_cast<std::int64_t>(::getpid()),
                                            tessellon::SnapshotProvenance::agent(), tessellon::Date::now()};
    const auto lock = store.lockDeviceForWriting(phoneUdid, holder, 0.0);
    // --wait 0.2 waits that long, then refuses with device_busy and exit 2. Standard error begins
    // with the waiting line naming the holder and its process.
    const CliRun busy = runCli(world, {"apply", "-", "--yes", "--wait", "0.2", "--json"}, swapFirstTwo(spec()));
    EXPECT_EQ(busy.status, 2) << busy.err;
    EXPECT_EQ(busy.json().at("error"), "device_busy");
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(snapshots(), 0u);
    EXPECT_EQ(busy.err.rfind("Waiting for another write to Phone 0000 (held by the agent server, process " +
                                 std::to_string(::getpid()) + ", since ",
                             0),
              0u)
        << busy.err;
    // A wait of 0 also refuses with exit 2.
    EXPECT_EQ(runCli(world, {"apply", "-", "--yes", "--wait", "0", "-q"}, swapFirstTwo(spec())).status, 2);
    // Without a wait, the refusal is all there is to say.
    for (const char* noWait : {"--no-wait", "--wait=0"}) {
        // With no wait at all, no waiting line is printed, only the refusal.
        const CliRun refused = runCli(world, {"apply", "-", "--yes", noWait}, swapFirstTwo(spec()));
        EXPECT_EQ(refused.status, 2) << noWait;
        EXPECT_EQ(refused.err.find("Waiting"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;
    }
}

// Once the simulator stops, the commands that read only this computer's files still answer, with
// or without --device. show, which needs the device, exits 4.
TEST_F(CliCommands, HistoryAndSnapshotsReadThisComputersFilesWithoutTheDevice) {
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    // The snapshot written while the device was attached, used below by snapshots show.
    const std::string snapshot = world.snapshotFiles(phoneUdid).at(0);
    world.simulator().stop();
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"history", "--json"}, {"snapshots", "--json"}, {"snapshots", "show", snapshot}}) {
        std::vector<std::string> withDevice = command;
        withDevice.insert(withDevice.end(), {"--device", phoneUdid});
        const CliRun named = runCli(world, withDevice);
        EXPECT_EQ(named.status, 0) << command[0] << named.out << named.err;
        // The only device this computer keeps data for needs no name.
        const CliRun only = runCli(world, command);
        EXPECT_EQ(only.status, 0) << command[0] << only.out << only.err;
    }
    const CliRun history = runCli(world, {"history", "--json", "--device", phoneUdid});
    EXPECT_EQ(history.json().at("writes").size(), 1u) << history.out;
    EXPECT_EQ(runCli(world, {"show", "--device", phoneUdid}).status, 4);
}

TEST_F(CliCommands, OfflineHistoryShowsTheNewestChangesAndKnowsTheDeviceByItsRecordedName) {
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    // Takes the name the attached listing gives, to be typed offline below.
    const std::string name = runCli(world, {"devices", "--json"}).json().at("devices")[0].at("name");
    ASSERT_EQ(runCli(world, {"saved", "save", "Kept"}).status, 0);
    // Records the newest entry's changes while the device can still be read, so they can be
    // compared with the offline answer.
    const Json attached = runCli(world, {"history", "--json"}).json().at("writes").at(0);
    ASSERT_FALSE(attached.at("changes").empty()) << attached;
    world.simulator().stop();

    // The phone can be named offline by identifier or by name. Either way the reply must resolve
    // to its identifier and give the same changes, now marked as coming from the write's report.
    for (const std::string& device : {phoneUdid, name}) {
        SCOPED_TRACE(device);
        const CliRun offline = runCli(world, {"history", "--json", "--device", device});
        ASSERT_EQ(offline.status, 0) << offline.err;
        EXPECT_EQ(offline.json().at("udid"), phoneUdid);
        const Json newest = offline.json().at("writes").at(0);
        EXPECT_EQ(newest.at("changes"), attached.at("changes"));
        EXPECT_EQ(newest.at("changesFrom"), "report");
    }
    const CliRun text = runCli(world, {"history", "--device", name});
    EXPECT_NE(text.out.find("as its report recorded them"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(attached.at("changes")[0].get<std::string>()), std::string::npos) << text.out;
}

// A device written to is named offline by the name its snapshots' records keep, as the listing
// gave it when it was attached, and not by the older name a layout saved before was read with,
// which still finds it.
TEST_F(CliCommands, OfflineTheDeviceIsKnownByTheNameItsWritesRecorded) {
    // Plants a saved layout that recorded the phone under an older name, "Old Phone", with fixed
    // dates.
    tessellon::SavedLayoutSource renamed;
    renamed.udid = phoneUdid;
    renamed.name = "Old Phone";
    tessellon::SavedLayoutStore(std::filesystem::path(world.dataHome()) / "Quorvane" / "SavedLayouts")
        .save(cliPhone(phoneUdid).iconState, "Before", renamed, tessellon::Date(1), tessellon::Date(1));
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    const std::string name = runCli(world, {"devices", "--json"}).json().at("devices")[0].at("name");
    const std::string snapshot = world.snapshotFiles(phoneUdid).at(0);
    world.simulator().stop();

    // The old name a saved layout recorded still finds the device offline.
    const CliRun byOldName = runCli(world, {"history", "--json", "--device", "Old Phone"});
    ASSERT_EQ(byOldName.status, 0) << byOldName.out << byOldName.err;
    EXPECT_EQ(byOldName.json().at("udid"), phoneUdid);

    // The name the write's records keep finds the one write and its snapshot, in history and in
    // the snapshot listing.
    const CliRun history = runCli(world, {"history", "--json", "--device", name});
    ASSERT_EQ(history.status, 0) << history.out << history.err;
    EXPECT_EQ(history.json().at("udid"), phoneUdid);
    ASSERT_EQ(history.json().at("writes").size(), 1u) << history.out;
    EXPECT_EQ(history.json().at("writes")[0].at("snapshot"), snapshot);
    const CliRun snapshots = runCli(world, {"snapshots", "--json", "--device", name});
    ASSERT_EQ(snapshots.status, 0) << snapshots.out << snapshots.err;
    EXPECT_NE(snapshots.out.find(snapshot), std::string::npos) << snapshots.out;
    const CliRun text = runCli(world, {"history", "--device", name});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("No writes recorded"), std::string::npos) << text.out;

    // A name the records do not give is refused with the devices they know, by name.
    const CliRun unknown = runCli(world, {"history", "--json", "--device", "Nobody's iPhone"});
    // An unknown name is exit 4, and the refusal lists the device under the name its write records
    // keep, not "Old Phone".
    EXPECT_EQ(unknown.status, 4) << unknown.out;
    EXPECT_EQ(unknown.json().at("devices"), Json::array({{{"udid", phoneUdid}, {"name", name}}})) << unknown.out;
}

// A name typed in another case, or with its accent composed otherwise, finds the device the
// records know, and every read of them names it as they do, never as typed; so does a
// snapshot shown, attached as the agent server's preview of its restore names it, or not.
TEST(CliDevices, ADeviceIsNamedAsItsRecordsNameItHoweverItsNameIsTyped) {
    simdevice::DeviceScenario zoe = cliPhone(phoneUdid);
    zoe.name = "Zo\u00EB's iPhone";
    DeviceWorld world({zoe});
    const CliRun show = runCli(world, {"show", "--format", "spec"});
    ASSERT_EQ(show.status, 0) << show.err;
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(show.out)).status, 0);
    const std::string snapshot = world.snapshotFiles(phoneUdid).at(0);

    // While attached, snapshots show names the device the way the agent server's restore preview
    // does.
    const CliRun attached = runCli(world, {"snapshots", "show", snapshot, "--json"});
    ASSERT_EQ(attached.status, 0) << attached.out << attached.err;
    const ToolReply preview = world.startServer()->call("preview_restore_snapshot", {{"snapshot", snapshot}});
    ASSERT_FALSE(preview.isError) << preview.rawText;
    EXPECT_EQ(attached.json().value("device", Json()), preview.body.at("device"));

    // Unlists the phone so that every command below must answer from the records alone.
    world.simulator().setListed(phoneUdid, false);
    const Json recorded = {{"udid", phoneUdid}, {"name", zoe.name}};
    const std::vector<std::vector<std::string>> commands = {
        {"history", "--json"}, {"snapshots", "--json"}, {"snapshots", "show", snapshot, "--json"}};
    // The recorded name, an upper-case spelling and a decomposed lower-case spelling must each
    // give back the recorded device object, never the name as typed.
    for (const std::string& typed : {zoe.name, std::string("ZO\u00CB'S IPHONE"), std::string("zoe\u0308's iphone")}) {
        // command is copied by value on purpose, so that appending --device does not change the
        // table.
        for (std::vector<std::string> command : commands) {
            SCOPED_TRACE(command[0] + " " + command[1] + " --device " + typed);
            command.insert(command.end(), {"--device", typed});
            const CliRun run = runCli(world, command);
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_EQ(run.json().value("device", Json()), recorded) << run.out;
        }
    }
}

// Two devices whose records give the same name: which one is asked, both listed.
TEST(CliDevices, OfflineANameTwoDevicesRecordedIsAskedAbout) {
    const std::string other = "00008110-00000000000000C2";
    DeviceWorld world({cliPhone(phoneUdid), cliPhone(other)});
    // Each device gets one write, so each has records under the same name "Phone 0000".
    for (const std::string& udid : {phoneUdid, other}) {
        const CliRun show = runCli(world, {"show", "--format", "spec", "--device", udid});
        ASSERT_EQ(show.status, 0) << show.err;
        ASSERT_EQ(runCli(world, {"apply", "-", "--yes", "--device", udid}, swapFirstTwo(show.out)).status, 0) << udid;
    }
    world.simulator().stop();
    for (const char* command : {"history", "snapshots"}) {
        // That shared name offline is refused with several_devices and exit 2, listing both
        // identifiers with their recorded names in this order.
        const CliRun several = runCli(world, {command, "--json", "--device", "Phone 0000"});
        EXPECT_EQ(several.status, 2) << command << several.out;
        EXPECT_EQ(several.json().at("error"), "several_devices") << several.out;
        EXPECT_EQ(several.json().at("devices"), Json::array({{{"udid", phoneUdid}, {"name", "Phone 0000"}},
                                                             {{"udid", other}, {"name", "Phone 0000"}}}))
            << several.out;
    }
}

TEST_F(CliCommands, AFileWhereTheDataFolderBelongsIsNoEmptyHistory) {
    // Stops the device so that only the local data folder is involved.
    world.simulator().stop();
    // A plain file named "Quorvane" sits where the data folder belongs.
    writeTextFile(world.dataHome(), "Quorvane", "not a folder");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"history", "--json"}, {"snapshots", "--json"}, {"snapshots", "list", "--json"}}) {
        for (const bool named : {true, false}) {
            std::vector<std::string> arguments = command;
            if (named) arguments.insert(arguments.end(), {"--device", phoneUdid});
            // Both named and unnamed forms of each command must be refused with
            // data_folder_unavailable and exit 2, never an empty history. SCOPED_TRACE covers only
            // the checks after it.
            const CliRun run = runCli(world, arguments);
            SCOPED_TRACE(command[0] + (named ? " --device" : ""));
            EXPECT_EQ(run.status, 2) << run.out << run.err;
            EXPECT_EQ(run.json().at("error"), "data_folder_unavailable") << run.out;
        }
    }
}

// A snapshot file that cannot be read as one: every listing says so by name, a restore is
// refused by name in both front ends, and nothing is written.
TEST_F(CliCommands, ADamagedSnapshotIsListedAsSuchAndItsRestoreRefusedByName) {
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    const std::string snapshot = world.snapshotFiles(phoneUdid).at(0);
    // Overwrites the snapshot with text that is not a property list.
    writeTextFile(world.snapshotFolder(phoneUdid), snapshot, "random bytes, not a snapshot");
    // Counts after the apply, so the final check shows that neither refused restore wrote
    // anything.
    const int before = writes();

    const Json listed = runCli(world, {"snapshots", "--json"}).json().at("snapshots").at(0);
    EXPECT_EQ(listed.at("snapshot"), snapshot);
    EXPECT_EQ(listed.at("damaged"), "the file is not a property list");
    EXPECT_NE(runCli(world, {"snapshots"}).out.find("damaged: the file is not a property list"), std::string::npos);
    // History marks the write's snapshot damaged and says why its changes cannot be shown.
    const Json history = runCli(world, {"history", "--json"}).json().at("writes").at(0);
    EXPECT_EQ(history.at("damaged"), "the file is not a property list");
    EXPECT_EQ(history.at("changesUnknown"), "This snapshot could not be decoded: the file is not a property list");

    const std::string message =
        "snapshot " + snapshot + " cannot be read: the file is not a property list; nothing was written";
    const CliRun restore = runCli(world, {"snapshots", "restore", snapshot, "--yes", "--json"});
    EXPECT_EQ(restore.status, 2) << restore.err;
    EXPECT_EQ(restore.json().at("error"), "snapshot_damaged");
    EXPECT_EQ(restore.json().at("message"), message);
    // The agent server's listing and restore must agree with the CLI, word for word, and the
    // restore also names the file.
    auto server = world.startServer();
    const ToolReply listing = server->call("list_snapshots", Json::object());
    EXPECT_EQ(listing.body.at("snapshots").at(0).at("damaged"), "the file is not a property list") << listing.rawText;
    const ToolReply answer = server->call("restore_snapshot", {{"snapshot", snapshot}});
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.body.at("error"), "snapshot_damaged") << answer.rawText;
    EXPECT_EQ(answer.body.at("message"), message);
    EXPECT_EQ(answer.body.at("file"), snapshot);
    EXPECT_EQ(writes(), before);
}

// A link planted in a snapshot's place: listed damaged, and its restore refused as damaged for
// the same reason by both front ends, with nothing read through the link or written.
TEST_F(CliCommands, ALinkInASnapshotsPlaceIsRefusedAsTheListingNamesIt) {
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    const std::string snapshot = world.snapshotFiles(phoneUdid).at(0);
    const std::filesystem::path file = std::filesystem::path(world.snapshotFolder(phoneUdid)) / snapshot;
    const std::filesystem::path elsewhere = std::filesystem::path(world.dataHome()) / "elsewhere.plist";
    // Moves the real snapshot elsewhere and puts a symbolic link to it under the snapshot's name.
    std::filesystem::rename(file, elsewhere);
    std::filesystem::create_symlink(elsewhere, file);
    const int before = writes();

    // The reason names the link's full path, as the listing saw it.
    const std::string reason = file.string() + " is a symbolic link";
    EXPECT_EQ(runCli(world, {"snapshots", "--json"}).json().at("snapshots").at(0).at("damaged"), reason);
    const std::string message = "snapshot " + snapshot + " cannot be read: " + reason + "; nothing was written";
    // The restore is refused with the same reason instead of following the link.
    const CliRun restore = runCli(world, {"snapshots", "restore", snapshot, "--yes", "--json"});
    EXPECT_EQ(restore.status, 2) << restore.err;
    EXPECT_EQ(restore.json().at("error"), "snapshot_damaged") << restore.out;
    EXPECT_EQ(restore.json().at("message"), message);
    auto server = world.startServer();
    const ToolReply answer = server->call("restore_snapshot", {{"snapshot", snapshot}});
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.body.at("error"), "snapshot_damaged") << answer.rawText;
    EXPECT_EQ(answer.body.at("message"), message);
    EXPECT_EQ(writes(), before);
}

// With the device attached, a diff of two specs compares the apps their references name on it.
TEST_F(CliCommands, ADiffResolvesReferencesOnTheAttachedDevice) {
    // The three files name the dock's app by identifier, by name and by lower-case name. With the
    // device attached, each pair must resolve to the same app.
    const std::string byIdentifier =
        writeTextFile(world.dataHome(), "a.json", R"({"version":1,"dock":["com.apple.mobilephone"]})");
    const std::string byName = writeTextFile(world.dataHome(), "b.json", R"({"version":1,"dock":["Phone"]})");
    const std::string lowered = writeTextFile(world.dataHome(), "c.json", R"({"version":1,"dock":["phone"]})");
    for (const auto& [a, b] : {std::pair{byIdentifier, byName}, std::pair{byName, lowered}}) {
        const CliRun diff = runCli(world, {"diff", a, b, "--json"});
        ASSERT_EQ(diff.status, 0) << diff.err;
        EXPECT_EQ(diff.json().at("summary"), Json::array()) << diff.out;
        EXPECT_FALSE(diff.json().contains("unresolved")) << diff.out;
        // The text form of an empty diff is exactly "No differences." on one line.
        EXPECT_EQ(runCli(world, {"diff", a, b}).out, "No differences.\n");
    }
    // A different app in the dock does show up as a difference.
    const CliRun moved =
        runCli(world, {"diff", byName, writeTextFile(world.dataHome(), "d.json", R"({"version":1,"dock":["Notes"]})")});
    EXPECT_NE(moved.out.find("Notes"), std::string::npos) << moved.out;
    // A device named that is not attached leaves the diff as without a device, and says why.
    const CliRun absent = runCli(world, {"diff", byIdentifier, byName, "--json", "--device", "Absent"});
    ASSERT_EQ(absent.status, 0) << absent.out << absent.err;
    EXPECT_EQ(absent.json().at("unresolved"), Json::array({"Phone", "com.apple.mobilephone"})) << absent.out;
    EXPECT_EQ(absent.json().at("deviceUnreadable"), "no attached device is \"Absent\"") << absent.out;
    const CliRun absentText = runCli(world, {"diff", byIdentifier, byName, "--device", "Absent"});
    EXPECT_EQ(absentText.status, 0) << absentText.err;
    EXPECT_NE(absentText.err.find("the device could not be read (no attached device is \"Absent\"); the files are "
                                  "compared without it"),
              std::string::npos)
        << absentText.err;

    // One attached that cannot be read leaves the diff as without a device, and says so.
    simdevice::Fault closed;
    // This fault closes the link before replying to an icon-state read, and garbled below replaces
    // the reply with a string.
    closed.channel = simdevice::Channel::springboard;
    closed.request = "getIconState";
    closed.action = simdevice::Fault::Action::closeBeforeReply;
    closed.times = -1;
    // Copies closed's channel, request and count, then changes only the action.
    simdevice::Fault garbled = closed;
    garbled.action = simdevice::Fault::Action::replaceReply;
    garbled.reply = tessellon::PlistValue::string("not an icon state");
    for (const auto& [name, fault] :
         {std::pair{"the link closes", closed}, std::pair{"a reply of another shape", garbled}}) {
        SCOPED_TRACE(name);
        // Clears the previous iteration's fault so that only one applies at a time.
        world.simulator().clearFaults();
        world.simulator().addFault(fault);
        const CliRun json = runCli(world, {"diff", byIdentifier, byName, "--json"});
        ASSERT_EQ(json.status, 0) << json.out << json.err;
        // Either failure leaves both references unresolved and fills deviceUnreadable, with exit
        // 0.
        EXPECT_EQ(json.json().at("unresolved"), Json::array({"Phone", "com.apple.mobilephone"})) << json.out;
        EXPECT_FALSE(json.json().value("deviceUnreadable", "").empty()) << json.out;
        const CliRun text = runCli(world, {"diff", byIdentifier, byName});
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("Not resolved without a device"), std::string::npos) << text.out;
        EXPECT_NE(text.err.find("quorvane-cli: the device could not be read ("), std::string::npos) << text.err;
        EXPECT_NE(text.err.find("the files are compared without it"), std::string::npos) << text.err;
    }
}

// A property list that holds no icon state looks whole at its ends; the listings still mark it
// damaged, with the reason the restore refuses it for.
TEST_F(CliCommands, ASnapshotTheRestoreRefusesIsListedDamaged) {
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    const std::string snapshot = world.snapshotFiles(phoneUdid).at(0);
    // A binary property list holding an empty dictionary. It parses as a plist but fails, per the
    // reason below, because a snapshot's top level must be an array.
    const tessellon::Bytes dictionary = tessellon::PlistValue::dict({}).plistData(tessellon::PlistFormat::binary);
    // Writes the binary bytes through a std::string built from the byte range.
    writeTextFile(world.snapshotFolder(phoneUdid), snapshot, std::string(dictionary.begin(), dictionary.end()));
    const std::string reason = "malformed top level: expected array, got dict";

    // The CLI listing and the agent server's listing both give the reason the restore refuses for.
    EXPECT_EQ(runCli(world, {"snapshots", "--json"}).json().at("snapshots").at(0).at("damaged"), reason);
    auto server = world.startServer();
    const ToolReply listing = server->call("list_snapshots", Json::object());
    EXPECT_EQ(listing.body.at("snapshots").at(0).at("damaged"), reason) << listing.rawText;
    const ToolReply answer = server->call("restore_snapshot", {{"snapshot", snapshot}});
    EXPECT_EQ(answer.body.at("error"), "snapshot_damaged") << answer.rawText;
}

// A write whose report is missing: the text names why its verification is unknown, as --json does.
TEST_F(CliCommands, HistorySaysWhyAVerificationIsUnknown) {
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    const std::string snapshot = world.snapshotFiles(phoneUdid).at(0);
    // Removes the write's report, kept beside the snapshot as "<snapshot>.report.json".
    std::filesystem::remove(std::filesystem::path(world.snapshotFolder(phoneUdid)) / (snapshot + ".report.json"));

    const Json entry = runCli(world, {"history", "--json"}).json().at("writes").at(0);
    EXPECT_EQ(entry.at("verification"), "verification unknown");
    const std::string reason = entry.at("reason");
    EXPECT_FALSE(reason.empty());
    const CliRun text = runCli(world, {"history"});
    // In text, the verification, then the snapshot, then the reason follow one another, each
    // indented on its own line.
    EXPECT_NE(text.out.find("(verification unknown)\n    snapshot " + snapshot + "\n    " + reason + "\n"),
              std::string::npos)
        << text.out;
}

// The write lock planted as a link to someone's file: refused by name, the file untouched.
TEST_F(CliCommands, ALinkInPlaceOfTheWriteLockIsRefusedAndNotFollowed) {
    // The write lock lives at Snapshots/<udid>/.write-lock inside the data home.
    const std::filesystem::path device = std::filesystem::path(world.dataHome()) / "Quorvane" / "Snapshots" / phoneUdid;
    std::filesystem::create_directories(device);
    const std::filesystem::path precious = std::filesystem::path(world.dataHome()) / "precious";
    writeTextFile(world.dataHome(), "precious", "someone's bytes");
    // Puts a link where the lock file belongs, pointing at a file outside the data folder.
    std::filesystem::create_symlink(precious, device / ".write-lock");
    const CliRun apply = runCli(world, {"apply", "-", "--yes", "--json"}, swapFirstTwo(spec()));
    EXPECT_EQ(apply.status, 2) << apply.out;
    EXPECT_EQ(apply.json().at("error"), "data_folder_unavailable");
    const std::string message = apply.json().at("message");
    EXPECT_NE(message.find((device / ".write-lock").string() + " is a symbolic link"), std::string::npos) << message;
    // The linked file's size is unchanged, so nothing was written through the link.
    EXPECT_EQ(std::filesystem::file_size(precious), std::string("someone's bytes").size());
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(snapshots(), 0u);
}

TEST_F(CliCommands, AnUnusableDataFolderRefusesWithNothingWritten) {
    const std::filesystem::path root = std::filesystem::path(world.dataHome()) / "Quorvane";
    std::filesystem::create_directories(root);
    // A plain file stands where the Snapshots folder belongs.
    writeTextFile(root.string(), "Snapshots", "not a folder");
    const CliRun apply = runCli(world, {"apply", "-", "--yes", "--json"}, swapFirstTwo(spec()));
    EXPECT_EQ(apply.status, 2) << apply.out;
    EXPECT_EQ(apply.json().at("error"), "data_folder_unavailable");
    const std::string message = apply.json().at("message");
    EXPECT_NE(message.find("nothing was written"), std::string::npos) << message;
    // The message is the program's own sentence; it does not pass a raw filesystem exception's
    // text through.
    EXPECT_EQ(message.find("filesystem error"), std::string::npos) << message;
    EXPECT_EQ(writes(), 0);
}

namespace {

// Builds a fault that closes the link before replying to an icon-state read. The cases below pair
// after 0 with the first read and after 1 with the stale check's re-read.
simdevice::Fault closedIconStateRead(int after) {
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = "getIconState";
    fault.action = simdevice::Fault::Action::closeBeforeReply;
    fault.after = after;
    return fault;
}

} // namespace

// The failures that once came out as internal errors or a failed write, through both the CLI
// and the agent server: one code, one exit status, one message, and nothing written.
TEST_F(CliCommands, FailuresBeforeTheWriteGetTheirOwnVerdictInBothFrontEnds) {
    const std::string edited = swapFirstTwo(spec());
    // The write lock's path, which one case fills with a folder and every case removes afterwards.
    const std::string lockFolder = world.snapshotFolder(phoneUdid) + "/.write-lock";
    struct Case {
        const char* name;
        // arrange sets up the failure. It runs once before the CLI command and again before the
        // server's call, so that both front ends meet it.
        std::function<void()> arrange;
        std::vector<std::string> command;
        const char* tool;
        const char* code;
        int status;
        std::string message;
    };
    const std::string unknownApp = R"({"version":1,"pages":[{"page":1,"items":["com.example.nothere"]}]})";
    const std::vector<Case> cases = {
        {"the link closes at the stale check's re-read",
         [&] { world.simulator().addFault(closedIconStateRead(1)); },
         {"apply", "-", "--yes", "--json"},
         "apply_layout",
         "link_lost",
         4,
         "connection closed by peer; nothing was written"},
        {"the link closes at the first read",
         [&] { world.simulator().addFault(closedIconStateRead(0)); },
         {"show", "--json"},
         "get_layout",
         "link_lost",
         4,
         "connection closed by peer; nothing was written"},
        {"a folder where the write lock belongs",
         [&] { std::filesystem::create_directories(lockFolder); },
         {"apply", "-", "--yes", "--json"},
         "apply_layout",
         "data_folder_unavailable",
         2,
         "the data folder cannot be used (" + lockFolder + " is not a regular file); nothing was written"},
    };
    // One agent server is started and shared by all cases.
    auto server = world.startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const CliRun cli = runCli(world, c.command, edited);
        EXPECT_EQ(cli.status, c.status) << cli.err;
        EXPECT_EQ(cli.json().at("error"), c.code) << cli.out;
        EXPECT_EQ(cli.json().at("message"), c.message);
        c.arrange();
        // apply_layout takes the spec as a layout argument, while get_layout takes none.
        const Json arguments =
            std::string(c.tool) == "apply_layout" ? Json{{"layout", Json::parse(edited)}} : Json::object();
        const ToolReply answer = server->call(c.tool, arguments);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.body.at("error"), c.code) << answer.rawText;
        EXPECT_EQ(answer.body.at("message"), c.message);
        EXPECT_EQ(writes(), 0);
        EXPECT_EQ(snapshots(), 0u);
        // Removes the lock folder after each case so that later cases and runs find the path free;
        // where nothing is there, this does nothing.
        std::filesystem::remove_all(lockFolder);
    }
    // A spec that does not compile carries its code at the top, in the plan and the write alike,
    // as does one larger than any spec is read; one of exactly the largest size is read, and
    // refused only for what it says (here at its first byte, so that it costs no more to parse).
    const std::string oversized((std::size_t(64) << 20) + 1, ' ');
    // Exactly 64 MiB starting with "x", so the JSON parser fails at the first byte and the refusal
    // comes from the content.
    std::string largest = "x";
    largest.resize(std::size_t(64) << 20, ' ');
    const std::vector<std::string> apply{"apply", "-", "--yes", "--json"};
    // Each row gives the command, the input, and the prefix the first error message must start
    // with.
    const std::tuple<std::vector<std::string>, const std::string*, std::string> runs[] = {
        {{"plan", "-", "--json"}, &unknownApp, "\"com.example.nothere\" matches no installed bundle ID"},
        {apply, &unknownApp, "\"com.example.nothere\" matches no installed bundle ID"},
        {apply, &oversized, "the layout spec is larger than 64 MiB"},
        {apply, &largest, "not valid JSON: "}};
    for (const auto& [command, input, said] : runs) {
        const CliRun cli = runCli(world, command, *input);
        EXPECT_EQ(cli.status, 2) << command[0];
        EXPECT_EQ(cli.json().value("error", ""), "invalid_spec") << cli.out;
        const std::string first = cli.json().at("errors").at(0).at("message");
        // rfind with position 0 only matches at the start, so this is a prefix check.
        EXPECT_EQ(first.rfind(said, 0), 0u) << input->size() << " bytes: " << first;
    }
    // The agent server's validate, preview and apply tools refuse the unknown app with the same
    // code.
    for (const char* tool : {"validate_layout", "preview_layout", "apply_layout"})
        EXPECT_EQ(server->call(tool, {{"layout", Json::parse(unknownApp)}}).body.at("error"), "invalid_spec") << tool;
}

// Without the device, the commands that read this computer's files answer from them: a spec
// that is not one is refused before usbmuxd is asked, saved layouts are filtered by the device
// named, and a device the records cannot tell is asked about, never shown as "No writes".
TEST_F(CliCommands, WithoutTheDeviceTheLocalRecordsAnswer) {
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    ASSERT_EQ(runCli(world, {"saved", "save", "Kept"}).status, 0);
    world.simulator().stop();

    // A spec that is not JSON is refused as invalid_spec, with exit 2, even with the device
    // stopped.
    const std::string bad = writeTextFile(world.dataHome(), "bad.json", "{not json");
    for (const char* command : {"plan", "apply"}) {
        const CliRun refused = runCli(world, {command, bad, "--json"});
        EXPECT_EQ(refused.status, 2) << command << refused.out << refused.err;
        EXPECT_EQ(refused.json().at("error"), "invalid_spec") << refused.out;
        EXPECT_FALSE(refused.json().at("errors").empty()) << refused.out;
    }

    // Saved layouts filtered by the device named still find the one kept before the stop.
    const CliRun saved = runCli(world, {"saved", "list", "--device", phoneUdid, "--json"});
    EXPECT_EQ(saved.status, 0) << saved.out << saved.err;
    EXPECT_EQ(saved.json().at("count"), 1) << saved.out;

    for (const char* command : {"history", "snapshots"}) {
        // An unknown name offline is exit 4, listing the one device the records know.
        const CliRun unknown = runCli(world, {command, "--device", "Nobody's iPhone", "--json"});
        EXPECT_EQ(unknown.status, 4) << command << unknown.out;
        EXPECT_EQ(unknown.json().at("error"), "device_unavailable") << unknown.out;
        EXPECT_EQ(unknown.json().at("devices"), Json::array({{{"udid", phoneUdid}, {"name", "Phone 0000"}}}));
    }

    // Records of a second device: which one is asked, with both listed.
    const std::string other = "00008110-00000000000000F7";
    const tessellon::SnapshotStore store(world.dataHome() + "/Quorvane/Snapshots");
    // Plants an empty snapshot for a second identifier, so that the records now know two devices.
    store.save(tessellon::PlistValue::array(), other, std::string("cli-apply"), tessellon::Date::now(), std::nullopt);
    for (const char* command : {"history", "snapshots"}) {
        // Unnamed, history and snapshots cannot pick between the two, so they refuse with
        // several_devices; naming the new one works.
        const CliRun several = runCli(world, {command, "--json"});
        EXPECT_EQ(several.status, 2) << command << several.out;
        EXPECT_EQ(several.json().at("error"), "several_devices") << several.out;
        EXPECT_EQ(several.json().at("devices").size(), 2u) << several.out;
        EXPECT_EQ(runCli(world, {command, "--json", "--device", other}).status, 0) << command;
    }
}

// The phone is attached but closes the connection when asked for its layout, as after a lost
// write: history lists the records and says the current state could not be read.
TEST_F(CliCommands, HistoryListsTheRecordsOfADeviceThatCannotBeRead) {
    ASSERT_EQ(runCli(world, {"apply", "-", "--yes"}, swapFirstTwo(spec())).status, 0);
    // The phone stays attached but closes the link on every layout read.
    simdevice::Fault closed;
    closed.channel = simdevice::Channel::springboard;
    closed.request = "getIconState";
    closed.action = simdevice::Fault::Action::closeBeforeReply;
    closed.times = -1;
    world.simulator().addFault(closed);

    const CliRun json = runCli(world, {"history", "--json"});
    EXPECT_EQ(json.status, 0) << json.out << json.err;
    EXPECT_EQ(json.json().at("writes").size(), 1u) << json.out;
    // The write's changes come from its report. The reply marks that the current layout could not
    // be read, and still exits 0.
    EXPECT_EQ(json.json().at("writes")[0].at("changesFrom"), "report") << json.out;
    EXPECT_TRUE(json.json().contains("currentStateUnreadable")) << json.out;
    const CliRun text = runCli(world, {"history"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.err.find("current layout could not be read"), std::string::npos) << text.err;
}

// One device whose identifier no real device has is refused by its sentence, and the phone
// beside it stays listed and usable by name; unnamed, neither is picked.
TEST(CliDevices, ARefusedDeviceIsListedApartAndThePhoneBesideItStaysUsable) {
    // An identifier with a path component and an escape byte. The refusal sentence the code builds
    // for it is the expected message throughout.
    const std::string odd = "../odd\x1b[2J";
    DeviceWorld world({cliPhone(phoneUdid), cliPhone(odd)});
    const std::string sentence = tessellon::DeviceConnectionError::refusedIdentifier(odd).description();

    const CliRun text = runCli(world, {"devices"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(phoneUdid), std::string::npos) << text.out;
    // The listing shows the identifier with the escape byte replaced, so the terminal never
    // receives it; the next check confirms no ESC byte remains.
    EXPECT_NE(text.out.find("Refused (USB): an attached device gives \"../odd\xEF\xBF\xBD[2J\" as its identifier"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;

    const CliRun json = runCli(world, {"devices", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The refused device is kept out of devices and count, and listed apart under refused.
    EXPECT_EQ(json.json().at("count"), 1);
    EXPECT_EQ(json.json().at("devices")[0].at("udid"), phoneUdid);
    EXPECT_EQ(json.json().at("refused"),
              Json::array({{{"udid", "../odd\xEF\xBF\xBD[2J"}, {"transport", "USB"}, {"message", sentence}}}));

    // Unnamed, the refused device still counts toward several, so show refuses with
    // several_devices and gives its sentence.
    const CliRun unnamed = runCli(world, {"show", "--json"});
    EXPECT_EQ(unnamed.status, 2) << unnamed.out;
    EXPECT_EQ(unnamed.json().at("error"), "several_devices");
    EXPECT_NE(unnamed.json().at("message").get<std::string>().find(sentence), std::string::npos) << unnamed.out;
    // Named directly, the refused device is exit 4 with only its sentence.
    const CliRun named = runCli(world, {"show", "--device", odd, "--json"});
    EXPECT_EQ(named.status, 4) << named.out;
    EXPECT_EQ(named.json().at("error"), "device_unavailable");
    EXPECT_EQ(named.json().at("message"), sentence);
    // The phone beside it stays usable by identifier, and nothing was written.
    const CliRun chosen = runCli(world, {"show", "--device", phoneUdid, "--json"});
    EXPECT_EQ(chosen.status, 0) << chosen.out << chosen.err;
    EXPECT_EQ(world.simulator().iconStateWrites(phoneUdid), 0);
}

// With only a refused device attached, the listing is its refusal alone and a command is told
// why that device is not used, not to plug one in.
TEST(CliDevices, ARefusedDeviceAloneIsNamedByItsRefusal) {
    const std::string odd = "../odd";
    DeviceWorld world({cliPhone(odd)});
    const std::string sentence = tessellon::DeviceConnectionError::refusedIdentifier(odd).description();

    const CliRun text = runCli(world, {"devices"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The listing is that single refusal line and nothing else, not even a header.
    EXPECT_EQ(text.out, "Refused (USB): " + sentence + "\n");

    // With nothing usable attached, the refusal is exit 4 with the sentence, rather than advice to
    // attach a device.
    const CliRun unnamed = runCli(world, {"show", "--json"});
    EXPECT_EQ(unnamed.status, 4) << unnamed.out;
    EXPECT_EQ(unnamed.json().at("error"), "device_unavailable");
    EXPECT_EQ(unnamed.json().at("message"), sentence);
}

// A name of a megabyte is listed, chosen and written under as one a real device could have.
TEST(CliDevices, AHugeNameIsCutWhereItIsRead) {
    simdevice::DeviceScenario huge = cliPhone(phoneUdid);
    // 1 << 20 gives a name of 1,048,576 bytes.
    huge.name = std::string(std::size_t(1) << 20, 'n');
    DeviceWorld world({huge});
    // The expected cut: the first maximumDeviceNameLength bytes of the name plus one trailing
    // character.
    const std::string cut = std::string(tessellon::maximumDeviceNameLength, 'n') + "\u2026";

    const CliRun listed = runCli(world, {"devices", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.json().at("devices")[0].at("name"), cut);
    // Both listings stay under 4096 bytes, so the full name never reaches the output.
    EXPECT_LT(listed.out.size(), 4096u);
    const CliRun text = runCli(world, {"devices"});
    EXPECT_LT(text.out.size(), 4096u);
    EXPECT_NE(text.out.find(cut), std::string::npos);

    // The cut name, as listed, selects the device.
    const CliRun show = runCli(world, {"show", "--format", "spec", "--device", cut});
    ASSERT_EQ(show.status, 0) << show.err;
    const CliRun apply = runCli(world, {"apply", "-", "--yes", "--json"}, swapFirstTwo(show.out));
    ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
    EXPECT_EQ(apply.json().at("device").at("name"), cut);
    // The write's reply stays under 64 KiB (64 << 10 = 65,536 bytes), and the snapshot store
    // records the cut name.
    EXPECT_LT(apply.out.size(), std::size_t(64) << 10);
    EXPECT_EQ(tessellon::SnapshotStore(world.dataHome() + "/Quorvane/Snapshots").recordedName(phoneUdid), cut);
}
