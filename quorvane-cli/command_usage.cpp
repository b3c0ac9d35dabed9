/*
 * Keeps the tables of every command and option, and builds the help texts from them: the overview,
 * and the help of one command or of a group. commandsNamed picks the commands a command line
 * names. commandHelpText then prints their synopses, summaries and notes, followed by the union of
 * their options plus the common ones. It marks any option that only some of the group's commands
 * take. Each table is a function-local static, built once, and wrapped lays every description out
 * at a fixed column within 86 characters.
 */
#include "command_usage.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace quorvane::cli {

namespace {

// The options every writing command (apply, snapshots restore, saved apply) takes; writing()
// copies them into the vector a CommandUsage holds.
constexpr std::string_view writeOptions[] = {"--device", "--yes", "--expect", "--wait", "--no-wait", "--quiet"};

std::vector<std::string_view> writing() { return {std::begin(writeOptions), std::end(writeOptions)}; }

// The shared note of the commands that read only local files.
const char* const offline = "It reads this computer's files: with --device naming the device's identifier or a name "
                            "its records keep (the name it had at its last write, or a saved layout's), or when this "
                            "computer keeps data for one device only, it needs no device attached.";

// Where the overview's descriptions begin, and the width its lines keep within.
constexpr std::size_t describeColumn = 37;
// Column where option descriptions start in both the overview and a command's help.
constexpr std::size_t optionColumn = 18;
constexpr std::size_t lineWidth = 86;

// `text` in lines of at most `lineWidth`, each after `indent` spaces; the first line goes
// on after `lead` when it fits there, else on a line of its own.
std::string wrapped(std::string_view lead, std::string_view text, std::size_t indent) {
    std::ostringstream out;
    std::string line(lead);
    // A lead that leaves no two-space gap before the indent gets a line of its own. "  --expect
    // FINGERPRINT" is 22 characters, and 22 + 2 > 18, so its description starts on the next line;
    // "  --device ID" (13) is padded to 18 and the description follows on the same line.
    if (!line.empty() && line.size() + 2 > indent) {
        out << line << '\n';
        line.clear();
    }
    line.resize(indent, ' ');
    // Whether the current line holds a word yet. A word longer than the room left on an empty line
    // is still placed there and overflows, rather than being broken.
    bool empty = true;
    std::istringstream words{std::string(text)};
    // Splits on whitespace, so the text's own spacing and newlines collapse to single spaces.
    for (std::string word; words >> word;) {
        if (!empty && line.size() + 1 + word.size() > lineWidth) {
            out << line << '\n';
            line.assign(indent, ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    // The last, possibly partial line is always written; with empty text that is the lead padded
    // to the indent.
    out << line << '\n';
    return out.str();
}

// `takenBy` adds to an option's description which commands take it, when not all do.
std::string optionLines(const std::vector<std::string_view>& names,
                        const std::function<std::string(std::string_view)>& takenBy = {}) {
    std::string out;
    // Output follows the table's order, not that of `names`, so a name listed twice is still
    // printed once.
    for (const OptionUsage& option : optionUsages())
        if (std::find(names.begin(), names.end(), option.name) != names.end())
            out += wrapped("  " + std::string(option.shown),
                           std::string(option.describe) + (takenBy ? takenBy(option.name) : ""), optionColumn);
    return out;
}

// "; for list, save and apply only" for an option only some of a group's commands take;
// nothing when all do.
std::string takenOnlyBy(const std::vector<const CommandUsage*>& commands, std::string_view option) {
    std::vector<std::string> taking;
    for (const CommandUsage* command : commands)
        if (std::find(command->options.begin(), command->options.end(), option) != command->options.end()) {
            const std::string_view name = command->name;
            const std::size_t space = name.find(' ');
            // Only the action word is kept ("snapshots restore" gives "restore"); a name with no
            // space is kept whole.
            taking.emplace_back(space == std::string_view::npos ? name : name.substr(space + 1));
        }
    // Nothing is added when no command takes the option or every one does.
    if (taking.empty() || taking.size() == commands.size()) return {};
    std::string text = "; for ";
    for (std::size_t i = 0; i < taking.size(); ++i)
        text += (i == 0 ? "" : i + 1 == taking.size() ? " and " : ", ") + taking[i];
    return text + " only";
}

const char* const exitStatuses = R"(Exit status:
  0  success (a write verified clean)
  1  a write that ended unclean or could not be verified (the snapshot is named)
  2  refused before writing: invalid spec, stale plan, busy device, not confirmed,
     unusable data folder, several devices and none named (several_devices);
     or a usage error
  4  no device, or the device link failed; --json names it: device_unavailable,
     link_lost, usbmuxd_unavailable, device_untrusted, trust_refused
  130, 143, 129  Ctrl+C, SIGTERM, SIGHUP: at once before a write; during one, the write
     finishes and is reported first (then 143 or 129; Ctrl+C keeps the write's status)
)";

} // namespace

// Listed in overview order. For a command without actions, group and name are the same, which
// commandsNamed relies on to return it alone.
const std::vector<CommandUsage>& commandUsages() {
    // clang-format off
    static const std::vector<CommandUsage> commands = {
        {"devices", "devices", "devices", "the devices usbmuxd lists, one line each", {}},
        {"show", "show", "show [--format text|spec|json|plist]",
         "the current home screen (spec: a file apply accepts)", {"--device", "--format"}},
        {"plan", "plan", "plan FILE",
         "what applying a layout-spec file (- for standard input) would change, without writing", {"--device"},
         "It prints the fingerprint of the device's state, which apply takes to write only onto that state."},
        {"apply", "apply", "apply FILE [--yes] [--expect FINGERPRINT] [--wait SECONDS|--no-wait]",
         "write a layout-spec file (- for standard input) through the verified writer", writing(),
         "The spec's warnings go to standard error, the plan is shown and confirmed on a terminal, and a "
         "file that changes nothing is not written."},
        {"snapshots", "snapshots list", "snapshots [list]",
         "the snapshots taken before each write", {"--device"}, offline},
        {"snapshots", "snapshots show", "snapshots show NAME [--format text|spec|json|plist]",
         "one snapshot's home screen, in the forms of show", {"--device", "--format"}, offline},
        {"snapshots", "snapshots restore",
         "snapshots restore NAME [--yes] [--expect FINGERPRINT] [--wait SECONDS|--no-wait]",
         "write a snapshot back to the device, after taking a new snapshot", writing()},
        {"saved", "saved list", "saved [list]", "the saved-layout library", {"--device"},
         "With --device, the layouts saved from that device only."},
        {"saved", "saved save", "saved save NAME", "save the current home screen under a name", {"--device"}},
        {"saved", "saved apply", "saved apply ID [--yes] [--expect FINGERPRINT] [--wait SECONDS|--no-wait]",
         "write a saved layout to the device", writing()},
        {"saved", "saved rename", "saved rename ID NAME", "rename a saved layout", {}},
        {"saved", "saved delete", "saved delete ID", "delete a saved layout", {}},
        {"history", "history", "history", "the writes made to the device, newest first", {"--device"}, offline},
        {"diff", "diff", "diff A B",
         "the changes from one layout file (spec or icon-state plist) to another", {"--device"},
         "A spec's apps resolve as a write to the attached device would resolve them; with no device, "
         "those the other file does not name are compared as written, and listed."},
    };
    // clang-format on
    return commands;
}

const std::vector<OptionUsage>& optionUsages() {
    static const std::vector<OptionUsage> options = {
        {"--device", "--device ID", "the device (identifier or name); needed when several are attached"},
        {"--format", "--format FORM", "text (the default), spec (a layout-spec file), json or plist"},
        {"--yes", "-y, --yes", "write without asking (required when standard input is not a terminal)"},
        {"--expect", "--expect FINGERPRINT",
         "write only if the device is still in this state (plan prints it, and a write before it asks)"},
        {"--wait", "--wait SECONDS", "wait at most this long for another write to the device (default 90)"},
        {"--no-wait", "--no-wait", "refuse at once when another write holds the device"},
        {"--json", "--json", "one JSON document on standard output"},
        {"--quiet", "-q, --quiet", "no progress and no report of a successful write"},
        {"--help", "-h, --help", "this text"},
        {"--version", "--version", "the version"},
    };
    return options;
}

// commandHelpText appends these after the commands' own options and never marks them as taken by
// only some.
const std::vector<std::string_view>& commonOptions() {
    static const std::vector<std::string_view> names = {"--json", "--help"};
    return names;
}

// A linear search on the full name. Callers pass names from the table above, so the throw only
// catches a mismatch between the two.
const CommandUsage& commandUsage(std::string_view name) {
    for (const CommandUsage& command : commandUsages())
        if (command.name == name) return command;
    throw std::out_of_range("no command " + std::string(name));
}

// The table is scanned in order. An exact name, or the group followed by a known action, returns
// that command at once; otherwise the group's members are collected. "saved rename X" gives saved
// rename; "saved bogus" gives all five saved commands; "foo" gives none.
std::vector<const CommandUsage*> commandsNamed(const std::string& command, const std::vector<std::string>& words) {
    std::vector<const CommandUsage*> group;
    for (const CommandUsage& usage : commandUsages()) {
        if (usage.group != command) continue;
        // A command whose name is its group ("history") returns at once, whatever words follow.
        if (usage.name == command || (!words.empty() && usage.name == command + " " + words.front())) return {&usage};
        group.push_back(&usage);
    }
    return group;
}

std::string commandHelpText(const std::vector<const CommandUsage*>& commands) {
    std::string out;
    std::vector<std::string_view> options;
    for (const CommandUsage* command : commands) {
        // Later synopses are indented seven spaces, the length of "Usage: ", so they line up under
        // the first.
        out += (out.empty() ? "Usage: " : "       ") + std::string("quorvane-cli ") + std::string(command->synopsis) +
               " [options]\n";
        for (std::string_view option : command->options)
            if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
    }
    out += '\n';
    for (const CommandUsage* command : commands) {
        std::string text(command->summary);
        // "the snapshots taken…" becomes "The snapshots taken…." and is followed by the note, if
        // any.
        if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        text += '.';
        if (!command->note.empty()) text += " " + std::string(command->note);
        // A single command's text starts at column 0. In a group, each command's name is too long
        // for a four-space indent, so the name stands on its own line with the text below it at
        // column 4.
        out += wrapped(commands.size() > 1 ? "  " + std::string(command->name) : "", text, commands.size() > 1 ? 4 : 0);
    }
    options.insert(options.end(), commonOptions().begin(), commonOptions().end());
    out += "\nOptions:\n" + optionLines(options, [&](std::string_view option) {
               // A group's commands do not all take the same options.
               const bool common =
                   std::find(commonOptions().begin(), commonOptions().end(), option) != commonOptions().end();
               return common ? std::string() : takenOnlyBy(commands, option);
           });
    out += "\nThe exit statuses and the other commands: quorvane-cli --help; more in man quorvane-cli.\n";
    return out;
}

std::string overviewText() {
    std::string out = R"(Usage: quorvane-cli COMMAND [options]

Reads and rearranges the home screen of an iPhone or iPad over usbmuxd. Every write
is verified: snapshot, write, settle, read back, compare, report.

Commands:
)";
    // Synopses longer than the describe column, such as apply's, put their summary on the next
    // line at column 37.
    for (const CommandUsage& command : commandUsages())
        out += wrapped("  " + std::string(command.synopsis), command.summary, describeColumn);
    out += R"(  (history, snapshots and snapshots show read this computer's files: with --device ID
  they need no device attached)
  COMMAND --help                     that command's usage and options

Options:
)";
    // The overview lists every option in the table, without marking who takes it.
    std::vector<std::string_view> all;
    for (const OptionUsage& option : optionUsages()) all.push_back(option.name);
    out += optionLines(all);
    out += '\n';
    out += exitStatuses;
    out += R"(
Snapshots and saved layouts live in ${XDG_DATA_HOME:-~/.local/share}/Quorvane, shared
with the Quorvane app and quorvane-mcp.
)";
    return out;
}

} // namespace quorvane::cli
