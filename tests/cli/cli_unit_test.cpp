// quorvane-cli's parts that need no device: the command line, exit statuses, the
// terminal-safe text and the diff of two layout files.
#include "cli_world.h"

#include "cli.h"
#include "command_usage.h"
#include "commands.h"
#include "options.h"
#include "text_views.h"

#include "quorvane-mcp/result_builders.h"
#include "support/failure_verdicts.h"
#include "support/repeated_key.h"
#include "support/temp_folder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/fileio/data_folder_error.h"

#include "tessellon/dsl/spec_grammar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace quorvane::testing;
using quorvane::cli::Options;

namespace {

int runWithoutDevice(const std::vector<std::string>& arguments, std::string* out = nullptr,
                     std::string* err = nullptr) {
    quorvane::cli::Environment environment;
    environment.context.link.socketPath = "/nonexistent/usbmuxd";
    std::istringstream in;
    std::ostringstream output, error;
    environment.input = &in;
    environment.output = &output;
    environment.error = &error;
    const int status = quorvane::cli::run(arguments, environment);
    if (out) *out = output.str();
    if (err) *err = error.str();
    return status;
}

// ASCII text as UTF-16 after its byte-order mark, each unit's bytes in the order asked.
std::string utf16(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
        EXPECT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << "not ASCII";
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

std::string plistText(const tessellon::PlistValue& state) {
    const tessellon::Bytes bytes = state.plistData(tessellon::PlistFormat::xml);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(CliUnit, OptionsGoAnywhereAndTakeTheirValues) {
    const Options options =
        Options::parse({"--json", "apply", "-q", "home.json", "--expect=abc", "--device", "Phone", "-y"});
    EXPECT_EQ(options.command, "apply");
    EXPECT_EQ(options.words, std::vector<std::string>({"home.json"}));
    EXPECT_TRUE(options.json && options.quiet && options.yes);
    EXPECT_EQ(options.expect, "abc");
    EXPECT_EQ(options.device, "Phone");

    // From no wait to a day, both ends included.
    for (const auto& [text, seconds] : {std::pair{"0", 0.0}, std::pair{"2.5", 2.5}, std::pair{"86400", 86400.0}})
        EXPECT_EQ(Options::parse({"apply", "a.json", "--wait", text}).wait, seconds) << text;

    const Options dashes = Options::parse({"diff", "-", "--", "--odd-name"});
    EXPECT_EQ(dashes.words, std::vector<std::string>({"-", "--odd-name"}));

    // -q is taken by every command, as before, though listed only where it quiets progress.
    for (const char* command : {"show", "devices", "history"}) {
        std::string out;
        EXPECT_NE(runWithoutDevice({command, "-q"}, &out), 2) << command;
    }
}

// 2, as the app and the agent server exit on a command line they cannot run.
TEST(CliUnit, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"frobnicate"},
        {"devices", "--bogus"},
        {"devices", "--yes"},
        {"show", "--format"},
        {"show", "--format", "yaml"},
        {"show", "extra"},
        {"apply"},
        {"apply", "a.json", "b.json"},
        {"plan", "--yes", "a.json"},
        {"snapshots", "forget"},
        {"saved", "apply", "not-a-uuid"},
        {"diff", "only-one"},
        {"--json=1", "devices"},
        {"diff", "/nonexistent/a.json", "/nonexistent/b.json"},
        {"apply", "a.json", "--wait", "soon"},
        {"apply", "a.json", "--wait=-1"},
        {"apply", "a.json", "--wait=86400.5"},
        {"show", "--no-wait"},
        {"apply", "a.json", "--wait", "5", "--no-wait"},
        {"apply", "a.json", "--no-wait", "--wait=5"},
    };
    for (const auto& line : lines) {
        std::string out, err;
        std::string shown;
        for (const auto& word : line) shown += word + " ";
        EXPECT_EQ(runWithoutDevice(line, &out, &err), 2) << shown;
        EXPECT_NE(err.find("quorvane-cli: "), std::string::npos) << shown;
        EXPECT_NE(err.find("--help"), std::string::npos) << shown;
    }
    std::string out;
    EXPECT_EQ(runWithoutDevice({"apply", "--json"}, &out), 2);
    EXPECT_EQ(Json::parse(out).at("error"), "usage");

    // Each refusal names the command as its help does and points to that help, an unknown
    // option's as much as any other.
    struct Said {
        std::vector<std::string> line;
        std::string message;
        std::string help;
    };
    const Said said[] = {
        {{"show", "--bogus"}, "unknown option --bogus", "quorvane-cli show --help"},
        {{"--bogus", "snapshots", "restore", "x"}, "unknown option --bogus", "quorvane-cli snapshots restore --help"},
        {{"plan", "--format", "json", "a.json"}, "plan does not take --format", "quorvane-cli plan --help"},
        {{"saved", "rename", "x", "y", "--device", "d"},
         "saved rename does not take --device",
         "quorvane-cli saved rename --help"},
        {{"apply", "a.json", "--wait", "5", "--no-wait"},
         "--wait and --no-wait cannot be given together",
         "quorvane-cli apply --help"},
        {{"devices", "--json=yes"}, "--json takes no value", "quorvane-cli devices --help"},
        // An option this program does not know, given a value, is unknown, not one that takes none.
        {{"snapshots", "restore", "x", "--bogus=abc"},
         "unknown option --bogus=abc",
         "quorvane-cli snapshots restore --help"},
        // A misspelt option is named with the closest one the command takes.
        {{"show", "--devcie", "d"}, "unknown option --devcie; did you mean --device?", "quorvane-cli show --help"},
        {{"--jsno", "devices"}, "unknown option --jsno; did you mean --json?", "quorvane-cli devices --help"},
        {{"apply", "a.json", "--no-wiat"},
         "unknown option --no-wiat; did you mean --no-wait?",
         "quorvane-cli apply --help"},
        {{"snapshots", "restore", "x", "--expcet=abc"},
         "unknown option --expcet=abc; did you mean --expect?",
         "quorvane-cli snapshots restore --help"},
        // Not an option the command does not take.
        {{"saved", "delete", "x", "--devise", "d"}, "unknown option --devise", "quorvane-cli saved delete --help"},
    };
    for (const Said& s : said) {
        std::string err;
        EXPECT_EQ(runWithoutDevice(s.line, &out, &err), 2);
        EXPECT_EQ(err, "quorvane-cli: " + s.message + "\nTry '" + s.help + "'.\n");
    }
}

TEST(CliUnit, HelpAndVersion) {
    std::string out;
    EXPECT_EQ(runWithoutDevice({"--help"}, &out), 0);
    EXPECT_EQ(out, quorvane::cli::usageText());
    for (const char* text :
         {"Usage: quorvane-cli COMMAND", "Exit status:", "  4  no device", "several_devices", "snapshots restore NAME",
          "saved rename ID NAME", "diff A B", "--wait SECONDS", "--no-wait", "a usage error", "usbmuxd_unavailable",
          "device_untrusted", "trust_refused", "143", "129"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    // Every command and option the overview lists, from the one table the commands' help shows.
    for (const quorvane::cli::CommandUsage& command : quorvane::cli::commandUsages())
        EXPECT_NE(out.find("\n  " + std::string(command.synopsis)), std::string::npos) << command.name;
    for (const quorvane::cli::OptionUsage& option : quorvane::cli::optionUsages())
        EXPECT_NE(out.find("\n  " + std::string(option.shown)), std::string::npos) << option.name;
    EXPECT_EQ(runWithoutDevice({"--version"}, &out), 0);
    EXPECT_EQ(out.rfind("quorvane-cli ", 0), 0u);
    EXPECT_EQ(out.back(), '\n');
}

// Each command's --help: its own usage and options, and no other command's options.
TEST(CliUnit, EachCommandsHelpNamesItsOwnOptionsOnly) {
    using namespace quorvane::cli;
    const auto words = [](std::string_view name) {
        std::vector<std::string> line;
        std::istringstream in{std::string(name)};
        for (std::string word; in >> word;) line.push_back(word);
        return line;
    };
    const auto check = [](const std::string& shown, const std::string& out,
                          const std::vector<const CommandUsage*>& commands) {
        std::vector<std::string_view> taken = commonOptions();
        for (const CommandUsage* command : commands) {
            EXPECT_NE(out.find("quorvane-cli " + std::string(command->synopsis) + " [options]\n"), std::string::npos)
                << shown << "\n"
                << out;
            taken.insert(taken.end(), command->options.begin(), command->options.end());
        }
        for (const OptionUsage& option : optionUsages()) {
            const bool own = std::find(taken.begin(), taken.end(), option.name) != taken.end();
            if (own)
                EXPECT_NE(out.find("\n  " + std::string(option.shown)), std::string::npos)
                    << shown << " " << option.name;
            else
                EXPECT_EQ(out.find(std::string(option.name)), std::string::npos) << shown << " " << option.name << "\n"
                                                                                 << out;
        }
        EXPECT_EQ(out.find("Exit status:"), std::string::npos) << shown;
    };
    for (const CommandUsage& command : commandUsages()) {
        for (const char* help : {"--help", "-h"}) {
            std::vector<std::string> line = words(command.name);
            line.push_back(help);
            std::string out;
            EXPECT_EQ(runWithoutDevice(line, &out), 0) << command.name;
            EXPECT_EQ(out.rfind("Usage: quorvane-cli " + std::string(command.synopsis) + " [options]\n", 0), 0u)
                << command.name << "\n"
                << out;
            check(std::string(command.name), out, {&command});
        }
    }
    // A group without an action, or with one it lacks: every action of the group.
    for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
             {"snapshots", "--help"}, {"saved", "--help"}, {"saved", "frobnicate", "--help"}}) {
        std::string out;
        EXPECT_EQ(runWithoutDevice(line, &out), 0) << line[0];
        std::vector<const CommandUsage*> group;
        for (const CommandUsage& command : commandUsages())
            if (command.group == line[0]) group.push_back(&command);
        ASSERT_GT(group.size(), 2u);
        check(line[0], out, group);
    }
    // An option only some of a group's actions take says which; one they all take does not.
    const auto described = [](const std::string& out, const std::string& shown) {
        const std::size_t begin = out.find("\n  " + shown);
        if (begin == std::string::npos) return std::string("(not shown)");
        const std::size_t end = std::min(out.find("\n  -", begin + 1), out.find("\n\n", begin + 1));
        std::istringstream text(out.substr(begin + 3 + shown.size(), end - begin - 3 - shown.size()));
        std::string said;
        for (std::string word; text >> word;) said += (said.empty() ? "" : " ") + word;
        return said;
    };
    struct Described {
        std::vector<std::string> line;
        std::string shown;
        std::string said;
    };
    const std::vector<Described> options = {
        {{"saved", "--help"},
         "--device ID",
         "the device (identifier or name); needed when several are attached; for list, save and apply only"},
        {{"saved", "--help"}, "--no-wait", "refuse at once when another write holds the device; for apply only"},
        {{"snapshots", "--help"}, "--device ID", "the device (identifier or name); needed when several are attached"},
        {{"snapshots", "--help"},
         "--format FORM",
         "text (the default), spec (a layout-spec file), json or plist; for show only"},
        {{"snapshots", "--help"}, "--json", "one JSON document on standard output"},
    };
    for (const Described& option : options) {
        std::string out;
        EXPECT_EQ(runWithoutDevice(option.line, &out), 0);
        EXPECT_EQ(described(out, option.shown), option.said) << option.line[0] << " " << option.shown << "\n" << out;
    }

    // A usage error points to the command's own help.
    std::string err;
    EXPECT_EQ(runWithoutDevice({"saved", "rename", "x"}, nullptr, &err), 2);
    EXPECT_NE(err.find("usage: quorvane-cli saved rename ID NAME\nTry 'quorvane-cli saved rename --help'."),
              std::string::npos)
        << err;
    EXPECT_EQ(runWithoutDevice({"show", "--yes"}, nullptr, &err), 2);
    EXPECT_NE(err.find("Try 'quorvane-cli show --help'."), std::string::npos) << err;
}

// Each kind of refusal an action decides, through both front ends: the same code in the agent
// server's error result and in the CLI's --json, and the CLI's exit status from its one switch.
TEST(CliUnit, EachKindOfRefusalGetsOneCodeFromBothFrontEnds) {
    using tessellon::FailureKind;
    const auto serverDocument = [](const tessellon::ActionResult& result) {
        const quorvane::mcp::ToolResult tool = quorvane::mcp::toolResult(result);
        EXPECT_TRUE(tool.isError);
        return Json::parse(tool.content.at(0).at("text").get<std::string>());
    };
    for (int raw = 0; raw <= static_cast<int>(FailureKind::internal); ++raw) {
        const auto kind = static_cast<FailureKind>(raw);
        SCOPED_TRACE(raw);
        const tessellon::ActionResult result = tessellon::refused({kind, "refused", {{"applied", false}}});
        const Json server = serverDocument(result);
        const quorvane::cli::Outcome cli = quorvane::cli::actionOutcome(result, nullptr, false);
        EXPECT_EQ(server.at("error"), tessellon::failureCode(kind));
        EXPECT_EQ(cli.document.at("error"), server.at("error"));
        EXPECT_TRUE(cli.failed);
        EXPECT_EQ(cli.status, quorvane::cli::exitStatusOf(kind, false));
    }
    // A refusal against the fingerprint the caller expected: one document with one set of keys,
    // in the words of the front end whose action built it.
    const tessellon::ActionResult stale = tessellon::refused(
        tessellon::ActionFailure::stale({"old", "new"}, quorvane::cli::cliActionWords().staleExpectation));
    const Json server = serverDocument(stale);
    const quorvane::cli::Outcome cli = quorvane::cli::actionOutcome(stale, nullptr, false);
    EXPECT_EQ(server.at("error"), "stale_plan");
    EXPECT_EQ(server.at("expectedBaseline"), "old");
    EXPECT_EQ(server.at("currentBaseline"), "new");
    EXPECT_EQ(cli.document, server);
    EXPECT_NE(cli.document.at("message").get<std::string>().find("--expect"), std::string::npos);
    EXPECT_EQ(cli.status, 2);
}

// A write's report is an answer, not a failure: clean exits 0, unclean 1, unchanged 0.
TEST(CliUnit, AWritesReportExitsByItsVerdict) {
    const auto render = [](const Json&) { return std::string("report\n"); };
    struct Case {
        bool written;
        bool clean;
        int status;
    };
    for (const Case& c : {Case{true, true, 0}, Case{true, false, 1}, Case{false, true, 0}}) {
        tessellon::ActionResult result;
        result.written = c.written;
        result.verifiedClean = c.clean;
        result.document = {{"applied", c.written}, {"verifiedClean", c.clean}};
        const quorvane::cli::Outcome outcome = quorvane::cli::actionOutcome(result, +render, false);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(outcome.text, "report\n");
    }
}

// Refused before anything was written, whenever it is raised.
TEST(CliUnit, ARefusalOfTheDataFolderExitsTwo) {
    const quorvane::cli::Outcome outcome = quorvane::cli::failureOutcome(
        std::make_exception_ptr(tessellon::DataFolderError::otherOwner("/data/Quorvane")), false);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.document.at("error"), "data_folder_unavailable");
    EXPECT_NE(outcome.document.at("message").get<std::string>().find("/data/Quorvane belongs to another user"),
              std::string::npos);
}

TEST(CliUnit, EachKindOfFailureHasOneExitStatusCodeAndMessage) {
    for (const FailureVerdict& verdict : failureVerdicts()) {
        SCOPED_TRACE(verdict.name);
        quorvane::cli::Outcome outcome = quorvane::cli::failureOutcome(verdict.error, false);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.status, verdict.exitStatus);
        EXPECT_EQ(outcome.document.at("error"), verdict.code);
        EXPECT_EQ(outcome.document.at("message"), verdict.message);
    }
}

TEST(CliUnit, OnceTheWriteStartedNoFailureIsARefusal) {
    // Every kind, before and after the write request may have left: only before may a
    // failure be "refused, nothing was written" (2); after, the device may hold the write (1).
    using tessellon::FailureKind;
    for (int raw = 0; raw <= static_cast<int>(FailureKind::internal); ++raw) {
        const auto kind = static_cast<FailureKind>(raw);
        const int before = quorvane::cli::exitStatusOf(kind, false);
        EXPECT_EQ(quorvane::cli::exitStatusOf(kind, true), 1) << raw;
        const bool device = kind == FailureKind::usbmuxdUnavailable || kind == FailureKind::deviceUnavailable ||
                            kind == FailureKind::deviceUntrusted || kind == FailureKind::trustRefused ||
                            kind == FailureKind::linkLost;
        EXPECT_EQ(before, kind == FailureKind::writeUnverified ? 1 : device ? 4 : 2) << raw;
    }
    for (const FailureVerdict& verdict : failureVerdicts()) {
        SCOPED_TRACE(verdict.name);
        quorvane::cli::Outcome outcome = quorvane::cli::failureOutcome(verdict.error, true);
        EXPECT_EQ(outcome.status, 1);
        // Its code still says what failed; its words no longer say that nothing was written.
        EXPECT_EQ(outcome.document.at("error"), verdict.code);
        const std::string message = outcome.document.at("message");
        EXPECT_EQ(message.find("nothing was written"), std::string::npos) << message;
        if (std::string(verdict.code) != "write_unverified") {
            EXPECT_EQ(outcome.document.at("writeSent"), true);
        }
    }
}

// Every form of property list the library reads is compared as one, not read as a spec.
TEST(CliUnit, DiffReadsAPropertyListInEveryFormTheLibraryReads) {
    test_support::TempFolder folder("qcli-diff-forms");
    const std::string dir = folder.path().string();
    const tessellon::PlistValue state = cliPhone("x").iconState;
    const std::string xml = plistText(state);
    const std::string before = writeTextFile(dir, "before.plist", xml);
    const std::string moved =
        writeTextFile(dir, "moved.json", R"({"version":1,"pages":[{"page":2,"items":["Maps","Notes"]}]})");
    const tessellon::Bytes binary = state.plistData(tessellon::PlistFormat::binary);
    const std::vector<std::pair<const char*, std::string>> forms = {
        {"binary", std::string(binary.begin(), binary.end())},
        {"UTF-8 after a byte-order mark", "\xEF\xBB\xBF" + xml},
        {"UTF-16, little-endian", utf16(xml, false)},
        {"UTF-16, big-endian", utf16(xml, true)},
    };
    std::string out;
    std::string err;
    ASSERT_EQ(runWithoutDevice({"diff", before, moved}, &out, &err), 0) << err;
    const std::string movedSentences = out;
    ASSERT_NE(movedSentences.find("moves from page 2"), std::string::npos) << movedSentences;
    for (const auto& [form, bytes] : forms) {
        const std::string file = writeTextFile(dir, "form.plist", bytes);
        EXPECT_EQ(runWithoutDevice({"diff", file, before}, &out, &err), 0) << form << ": " << err;
        EXPECT_EQ(out, "No differences.\n") << form;
        EXPECT_EQ(runWithoutDevice({"diff", file, moved}, &out, &err), 0) << form << ": " << err;
        EXPECT_EQ(out, movedSentences) << form;
    }
    // A UTF-16 byte-order mark before what is no property list: said to be none, not read as a spec.
    const std::string neither = writeTextFile(dir, "neither.txt", "\xFF\xFE" + std::string("x"));
    EXPECT_EQ(runWithoutDevice({"diff", neither, before}, &out, &err), 2);
    EXPECT_NE(err.find("is not an icon-state property list"), std::string::npos) << err;
    // A UTF-8 one before a binary list, which no reader takes: named for what it is, as a
    // spec given to apply would be.
    const std::string marked =
        writeTextFile(dir, "marked.plist", "\xEF\xBB\xBF" + std::string(binary.begin(), binary.end()));
    for (const auto& files : {std::vector<std::string>{marked, before}, std::vector<std::string>{moved, marked}}) {
        EXPECT_EQ(runWithoutDevice({"diff", files[0], files[1]}, &out, &err), 2);
        EXPECT_EQ(err, "quorvane-cli: " + marked +
                           " is not an icon-state property list: a binary property list preceded by a byte-order "
                           "mark, which no reader takes\n");
    }
}

TEST(CliUnit, DiffOfSpecAndPropertyListFilesNeedsNoDevice) {
    test_support::TempFolder folder("qcli-diff");
    const std::string dir = folder.path().string();
    const tessellon::PlistValue state = cliPhone("x").iconState;
    const std::string before = writeTextFile(dir, "before.plist", plistText(state));
    const std::string same =
        writeTextFile(dir, "same.json",
                      R"({"version":1,"dock":["com.apple.mobilephone"],"otherPages":"replace","pages":[
            {"items":["com.apple.mobilesafari","com.apple.MobileSMS",{"folder":"Tools","pages":[["com.apple.calculator"]]},
                      {"widget":"5B1E4C1A-2D7F-4B55-9C3E-0A1B2C3D4E5F","size":"medium"}]},
            {"items":["com.apple.mobilenotes","com.apple.Maps"]}]})");
    const std::string moved = writeTextFile(
        dir, "moved.json", R"({"version":1,"pages":[{"page":2,"items":["Maps","Notes","com.example.new"]}]})");

    std::string out;
    EXPECT_EQ(runWithoutDevice({"diff", before, same}, &out), 0);
    EXPECT_EQ(out, "No differences.\n");
    EXPECT_EQ(runWithoutDevice({"diff", same, before}, &out), 0);
    EXPECT_EQ(out, "No differences.\n");

    // A patch read against the property list: names resolve through it, a new identifier is taken as is.
    EXPECT_EQ(runWithoutDevice({"diff", before, moved, "--json"}, &out), 0);
    const Json document = Json::parse(out);
    ASSERT_EQ(document.at("summary").size(), 2u) << document.dump(2);
    EXPECT_NE(document.at("summary")[0].get<std::string>().find("moves from page 2"), std::string::npos);
    EXPECT_EQ(document.at("summary")[1], "com.example.new is added at page 2 slot 3.");
    EXPECT_FALSE(document.at("diff").empty());

    // Two specs: the second read against the first, by identifiers (a spec carries no names).
    const std::string movedByIdentifier =
        writeTextFile(dir, "moved-ids.json",
                      R"({"version":1,"pages":[{"page":2,"items":["com.apple.Maps","com.apple.mobilenotes"]}]})");
    EXPECT_EQ(runWithoutDevice({"diff", same, movedByIdentifier, "--json"}, &out), 0);
    ASSERT_EQ(Json::parse(out).at("summary").size(), 1u) << out;
    EXPECT_NE(out.find("moves from page 2"), std::string::npos) << out;
    EXPECT_FALSE(Json::parse(out).contains("unresolved")) << out;

    // Without a device, what a reference names is unknown unless the other file is a property
    // list: those that differ as written are compared as written, and said to be.
    struct Unresolved {
        const char* first;
        const char* second;
        std::vector<std::string> unresolved;
    };
    const Unresolved cases[] = {
        {R"({"version":1,"dock":["com.apple.mobilephone"]})",
         R"({"version":1,"dock":["Phone"]})",
         {"Phone", "com.apple.mobilephone"}},
        {R"({"version":1,"dock":["Phone"]})", R"({"version":1,"dock":["phone"]})", {"Phone", "phone"}},
        {R"({"version":1,"dock":["Phone"]})", R"({"version":1,"dock":["Phone"]})", {}},
    };
    for (const Unresolved& c : cases) {
        const std::string a = writeTextFile(dir, "a.json", c.first);
        const std::string b = writeTextFile(dir, "b.json", c.second);
        EXPECT_EQ(runWithoutDevice({"diff", a, b, "--json"}, &out), 0);
        const Json diffed = Json::parse(out);
        EXPECT_EQ(diffed.value("unresolved", std::vector<std::string>()), c.unresolved) << out;
        EXPECT_EQ(runWithoutDevice({"diff", a, b}, &out), 0);
        const std::string said = "Not resolved without a device, so compared as written:";
        EXPECT_EQ(out.find(said) != std::string::npos, !c.unresolved.empty()) << out;
    }
    // A name matched as the compiler matches it: "Café" composed in one file and decomposed
    // in the other is one name, whatever its case.
    const std::string decomposed =
        writeTextFile(dir, "decomposed.plist",
                      plistText(iconState({{appEntry("com.apple.mobilephone", "Phone"),
                                            appEntry("com.apple.mobilesafari", "Cafe\xCC\x81")}})));
    for (const char* composed : {"Caf\xC3\xA9", "CAF\xC3\x89"}) {
        const std::string spec = writeTextFile(
            dir, "composed.json", std::string(R"({"version":1,"dock":["com.apple.mobilephone",")") + composed + "\"]}");
        for (const auto& [a, b] : {std::pair{decomposed, spec}, std::pair{spec, decomposed}}) {
            EXPECT_EQ(runWithoutDevice({"diff", a, b, "--json"}, &out), 0);
            EXPECT_EQ(Json::parse(out).at("summary"), Json::array()) << composed << ": " << out;
            EXPECT_FALSE(Json::parse(out).contains("unresolved")) << out;
        }
    }

    // Resolved through the property list's names, the new identifier is not.
    EXPECT_EQ(runWithoutDevice({"diff", before, moved, "--json"}, &out), 0);
    EXPECT_EQ(Json::parse(out).at("unresolved"), Json::array({"com.example.new"})) << out;

    // A device named while usbmuxd is not running: the same diff, and why the device was not used.
    std::string err;
    EXPECT_EQ(runWithoutDevice({"diff", before, moved, "--json", "--device", "Phone"}, &out), 0) << out;
    EXPECT_EQ(Json::parse(out).at("unresolved"), Json::array({"com.example.new"})) << out;
    EXPECT_NE(Json::parse(out).value("deviceUnreadable", "").find("usbmuxd"), std::string::npos) << out;
    EXPECT_EQ(runWithoutDevice({"diff", before, moved, "--device", "Phone"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("com.example.new is added"), std::string::npos) << out;
    EXPECT_NE(err.find("quorvane-cli: the device could not be read (Quorvane reaches iPhones and iPads through "
                       "usbmuxd, which is not running."),
              std::string::npos)
        << err;

    // A name two apps of the property list share names an app, and the spec is refused as
    // ambiguous, as a write would refuse it; it is not an identifier compared as written.
    const std::string twoMails = writeTextFile(
        dir, "two-mails.plist",
        plistText(iconState({{appEntry("com.apple.mobilemail", "Mail"), appEntry("com.example.mail", "Mail")}})));
    const std::string mail = writeTextFile(dir, "mail.json", R"({"version":1,"dock":["Mail"]})");
    for (const auto& [a, b] : {std::pair{twoMails, mail}, std::pair{mail, twoMails}}) {
        EXPECT_EQ(runWithoutDevice({"diff", a, b, "--json"}, &out), 2) << out;
        const Json refused = Json::parse(out);
        EXPECT_EQ(refused.value("error", ""), "invalid_spec") << out;
        EXPECT_FALSE(refused.contains("unresolved")) << out;
        ASSERT_EQ(refused.value("errors", Json::array()).size(), 1u) << out;
        EXPECT_EQ(refused.at("errors")[0].at("error"), "ambiguous_name") << out;
    }

    const std::string broken = writeTextFile(dir, "broken.json", "{\"version\":");
    const std::string junk = writeTextFile(dir, "junk.plist", "<plist><dict><key>a</key></plist>");
    EXPECT_EQ(runWithoutDevice({"diff", before, broken}, &out, &err), 2);
    EXPECT_NE(err.find("[invalid_spec]"), std::string::npos) << err;
    EXPECT_EQ(runWithoutDevice({"diff", junk, before}, &out, &err), 2);
    EXPECT_NE(err.find("junk.plist is not an icon-state property list"), std::string::npos) << err;

    // A key twice would be compared as one reader takes it and applied as another: refused,
    // on either side, naming the file and the key.
    for (const tessellon::PlistFormat format : {tessellon::PlistFormat::binary, tessellon::PlistFormat::xml}) {
        const std::string twice = writeTextFile(dir, "twice.plist", test_support::iconStateWithKeyTwice(state, format));
        for (const auto& [a, b] : {std::pair{twice, before}, std::pair{before, twice}}) {
            SCOPED_TRACE(format == tessellon::PlistFormat::xml ? "XML" : "binary");
            EXPECT_EQ(runWithoutDevice({"diff", a, b}, &out, &err), 2);
            EXPECT_NE(err.find("twice.plist is not an icon-state property list"), std::string::npos) << err;
            EXPECT_NE(err.find("the key \"displayIdentifier\" comes twice in a dictionary"), std::string::npos) << err;
            EXPECT_EQ(runWithoutDevice({"diff", a, b, "--json"}, &out, &err), 2);
            EXPECT_EQ(Json::parse(out).at("error"), "invalid_layout_file") << out;
        }
    }

    // A reference to U+0000 would end the identifier there, and two different files would
    // compare as the same: refused, naming the file and where in it.
    std::string text = plistText(state);
    const std::string phone = "com.apple.mobilephone</string>";
    ASSERT_NE(text.find(phone), std::string::npos);
    text.replace(text.find(phone), phone.size(), "com.apple.mobilephone&#0;.evil</string>");
    const std::string evil = writeTextFile(dir, "evil.plist", text);
    EXPECT_EQ(runWithoutDevice({"diff", before, evil, "--json"}, &out, &err), 2);
    const Json refused = Json::parse(out);
    EXPECT_EQ(refused.at("error"), "invalid_layout_file") << out;
    const std::string message = refused.at("message");
    EXPECT_NE(message.find("evil.plist is not an icon-state property list"), std::string::npos) << message;
    EXPECT_NE(message.find("the <string> at line "), std::string::npos) << message;
    EXPECT_NE(message.find("refers to U+0000 (&#0;)"), std::string::npos) << message;
}

namespace {

std::string shippedText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

namespace {

// A font-alternating request (.B, .BI, .BR) as the reader sees it: its arguments joined,
// font changes dropped, "\\-" a hyphen.
std::string renderedRequest(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return {};
    std::string joined;
    bool quoted = false;
    for (char c : line.substr(space + 1)) {
        if (c == '"') quoted = !quoted;
        else if (c != ' ' || quoted) joined += c;
    }
    std::string out;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '\\' && i + 1 < joined.size()) {
            if (joined[i + 1] == 'f') i += 2;
            else if (joined[i + 1] == '-') out += '-', ++i;
            else out += joined[++i];
        } else {
            out += joined[i];
        }
    }
    return out;
}

} // namespace

// The manual page lists every command as its help does, and the completions offer their options.
TEST(CliUnit, ManualPageAndCompletionsAgreeWithEachCommandsUsage) {
    const std::string source = QUORVANE_SOURCE_DIR;
    std::istringstream page(shippedText(source + "/data/man/quorvane-cli.1.in"));
    std::vector<std::string> entries;
    bool inCommands = false;
    std::string previous;
    for (std::string line; std::getline(page, line); previous = line) {
        if (line.rfind(".SH", 0) == 0) inCommands = line == ".SH COMMANDS";
        // An entry's first line follows .TP, or .TQ for a second one.
        if (inCommands && (previous == ".TP" || previous == ".TQ") && line.rfind(".B", 0) == 0)
            entries.push_back(renderedRequest(line));
    }
    std::vector<std::string> synopses;
    for (const quorvane::cli::CommandUsage& command : quorvane::cli::commandUsages())
        synopses.emplace_back(command.synopsis);
    EXPECT_EQ(entries, synopses);

    const std::string bash = shippedText(source + "/quorvane-cli/completions/quorvane-cli.bash");
    const std::string zsh = shippedText(source + "/quorvane-cli/completions/_quorvane-cli");
    for (const quorvane::cli::OptionUsage& option : quorvane::cli::optionUsages()) {
        EXPECT_NE(bash.find(std::string(option.name)), std::string::npos) << option.name;
        EXPECT_NE(zsh.find(std::string(option.name)), std::string::npos) << option.name;
    }

    // What bash offers after "COMMAND --": that command's options, each once. bash-completion's
    // helpers are stood in for; the script is the one installed.
    test_support::TempFolder folder("qcli-completion");
    std::string script = R"(_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]};
  words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
_filedir() { :; }
complete() { :; }
source ")" + source + R"(/quorvane-cli/completions/quorvane-cli.bash"
offer() { COMP_WORDS=(quorvane-cli "$@" --); COMP_CWORD=$(($# + 1)); _quorvane_cli;
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '; echo; }
)";
    std::vector<std::string> expected;
    for (const quorvane::cli::CommandUsage& command : quorvane::cli::commandUsages()) {
        script += "offer " + std::string(command.name) + "\n";
        std::vector<std::string> names(quorvane::cli::commonOptions().begin(), quorvane::cli::commonOptions().end());
        names.insert(names.end(), command.options.begin(), command.options.end());
        std::sort(names.begin(), names.end());
        std::string line;
        for (const std::string& name : names) line += name + " ";
        expected.push_back(line);
    }
    const std::string path = writeTextFile(folder.path().string(), "offer.sh", script);
    FILE* pipe = ::popen(("LC_ALL=C bash " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string offered;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) offered += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << offered;
    std::istringstream lines(offered);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, expected[i]) << quorvane::cli::commandUsages()[i].name;
    }
}

// The manual page's LAYOUT SPEC is the text the agent server's tool descriptions give: one
// source, so the CLI's users read what agents read.
TEST(CliUnit, ManualPageGivesTheLayoutSpecLanguageAsTheServerDoes) {
    std::istringstream page(shippedText(std::string(QUORVANE_SOURCE_DIR) + "/data/man/quorvane-cli.1.in"));
    std::string section;
    bool inSpec = false;
    bool inText = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH", 0) == 0) inSpec = line == ".SH LAYOUT SPEC";
        if (!inSpec) continue;
        if (line == ".nf" || line == ".fi") {
            inText = line == ".nf";
            continue;
        }
        if (!inText) continue;
        std::string plain;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.compare(i, 2, "\\-") == 0) plain += '-', ++i;
            else if (line.compare(i, 2, "\\e") == 0) plain += '\\', ++i;
            else if (line.compare(i, 2, "\\&") == 0) ++i;
            else plain += line[i];
        }
        section += (section.empty() ? "" : "\n") + plain;
    }
    EXPECT_EQ(section, tessellon::layoutSpecGrammar());
    EXPECT_NE(section.find("dockCapacity (4 on an iPhone, 6 on an iPad)"), std::string::npos);
    EXPECT_EQ(section.find("1-4 apps"), std::string::npos);
}

// The manual pages, README and AppStream metadata, as they are shipped.
TEST(CliUnit, ManualPagesReadmeAndMetadataNameTheCli) {
    const std::string source = QUORVANE_SOURCE_DIR;
    for (const char* page : {"/data/man/quorvane.1.in", "/data/man/quorvane-mcp.1.in"}) {
        const std::string text = shippedText(source + page);
        const std::string seeAlso = text.substr(text.find(".SH SEE ALSO"));
        EXPECT_NE(seeAlso.find(".BR quorvane\\-cli (1)"), std::string::npos) << page;
    }
    const std::string mcpPage = shippedText(source + "/data/man/quorvane-mcp.1.in");
    for (const char* code : {"usbmuxd_unavailable", "device_untrusted", "trust_refused", "device_busy",
                             "data_folder_unavailable", "internal_error"})
        EXPECT_NE(mcpPage.find(code), std::string::npos) << code;

    // The CLI's page carries the version, as installed.
    const std::string version = quorvane::cli::versionText().substr(std::string("quorvane-cli ").size());
    const std::string cliPage = shippedText(std::string(QUORVANE_BINARY_DIR) + "/data/man/quorvane-cli.1");
    EXPECT_EQ(cliPage.rfind(".TH QUORVANE\\-CLI 1 \"\" \"Quorvane " + version.substr(0, version.size() - 1) + "\"", 0),
              0u)
        << cliPage.substr(0, 80);
    for (const char* text : {"usbmuxd_unavailable", "device_untrusted", "trust_refused", "\\-\\-no\\-wait",
                             "\\-\\-wait", ".BR 130 \", \" 143 \", \" 129", "Also a usage error"})
        EXPECT_NE(cliPage.find(text), std::string::npos) << text;

    const std::string readme = shippedText(source + "/README.md");
    EXPECT_EQ(readme.find("both programs"), std::string::npos);
    EXPECT_NE(readme.find("three programs"), std::string::npos);
    for (const char* code : {"usbmuxd_unavailable", "device_untrusted", "trust_refused"})
        EXPECT_NE(readme.find(code), std::string::npos) << code;

    const std::string metainfo = shippedText(source + "/data/com.fennimoor.quorvane.metainfo.xml.in");
    const std::size_t releases = metainfo.find("<releases>");
    EXPECT_NE(metainfo.substr(0, metainfo.find("</description>")).find("quorvane-cli"), std::string::npos);
    EXPECT_NE(metainfo.substr(releases).find("quorvane-cli"), std::string::npos);
}
