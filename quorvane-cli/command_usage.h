#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cli {

// One option as the help texts describe it.
struct OptionUsage {
    std::string_view name;     // "--wait"
    std::string_view shown;    // "--wait SECONDS", "-y, --yes"
    std::string_view describe; // what it does, one line
};

// One command (a group's command is its action: "snapshots restore"): the command line
// the manual page, the overview and its own help show, and the options it takes beyond
// --json, --quiet and --help, which every command takes.
struct CommandUsage {
    std::string_view group;    // "snapshots"; the command itself when it has no actions
    std::string_view name;     // "snapshots restore"
    std::string_view synopsis; // "snapshots restore NAME [--yes] [--expect FINGERPRINT] ..."
    std::string_view summary;
    std::vector<std::string_view> options;
    // Said in its own help only.
    std::string_view note = {};
};

// Every command, in the order the overview lists them.
const std::vector<CommandUsage>& commandUsages();
// Every option, the ones every command takes last.
const std::vector<OptionUsage>& optionUsages();
// The options every command takes.
const std::vector<std::string_view>& commonOptions();

// The command by its name ("apply", "snapshots show"); throws std::out_of_range for another.
const CommandUsage& commandUsage(std::string_view name);

// The help of what a command line names: one command, a group's commands when no (known)
// action follows the group, or nothing for a name that is no command.
std::vector<const CommandUsage*> commandsNamed(const std::string& command, const std::vector<std::string>& words);
std::string commandHelpText(const std::vector<const CommandUsage*>& commands);

// The program's overview: every command, every option and the exit statuses.
std::string overviewText();

} // namespace quorvane::cli
