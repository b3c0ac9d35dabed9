/*
 * Reads a command line into Options in one pass over the arguments. Each argument becomes the
 * command, one of its words, or a recognised option; a recognised option's long name is also
 * recorded in given_, which allowOnly later checks against what a command accepts. An unknown
 * option does not stop the pass: the first is remembered and refused only after every argument is
 * read, so the command is known and the refusal can suggest the nearest option that command takes.
 * seconds checks the value of --wait, and requireWords checks how many words a command got.
 */
#include "options.h"

#include "command_usage.h"

#include "tessellon/dsl/suggestions.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cli {

namespace Suggestions = tessellon::Suggestions;

namespace {

// A whole or decimal count of seconds, at most a day.
double seconds(const std::string& text) {
    std::size_t used = 0;
    double value = -1;
    try {
        // std::stod throws on text with no number or out of range; otherwise `used` counts the
        // characters it consumed, so "5s" stops after 1 of 2 characters and is refused below.
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The negated range test also refuses NaN, since every comparison with NaN is false; "86400"
    // passes and "86400.5" does not.
    if (used == 0 || used != text.size() || !(value >= 0 && value <= 86400))
        throw UsageError("--wait needs a number of seconds from 0 to 86400, not \"" + text + "\"");
    return value;
}

// The options the command line's command takes, or every option when it names none: the
// names an unknown option is likely a misspelling of.
std::vector<std::string> optionsTaken(const Options& options) {
    std::vector<std::string> names;
    const auto add = [&](std::string_view name) {
        // Kept in first-seen order without duplicates, since a command's options and the common
        // options may overlap.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    };
    const std::vector<const CommandUsage*> commands = commandsNamed(options.command, options.words);
    // When no command matches the command line's command, every option the program describes is a
    // candidate.
    if (commands.empty())
        for (const OptionUsage& option : optionUsages()) add(option.name);
    for (const CommandUsage* command : commands)
        for (std::string_view name : command->options) add(name);
    for (std::string_view name : commonOptions()) add(name);
    return names;
}

} // namespace

Options Options::parse(const std::vector<std::string>& arguments) {
    Options options;
    parse(arguments, options);
    return options;
}

void Options::parse(const std::vector<std::string>& arguments, Options& options) {
    // Reset first, so an Options reused for a second command line carries nothing from the first.
    options = Options();
    bool optionsEnded = false;
    std::optional<std::string> unknown;
    std::string unknownName;
    // Each of --wait and --no-wait sets options.wait alone, so these two only record that both
    // were given, which is refused after the loop.
    bool waits = false;
    bool noWait = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument as the value and advances i past it, whatever it starts with:
        // "--device --json" sets the device to "--json", and "--device" as the last argument
        // throws.
        const auto value = [&](const std::string& name) {
            if (i + 1 >= arguments.size()) throw UsageError(name + " needs a value");
            return arguments[++i];
        };
        // After "--", a lone "-", an empty argument or anything not starting with '-' is a word;
        // the first word is the command, wherever options fall among the words.
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            if (options.command.empty()) options.command = argument;
            else options.words.push_back(argument);
            continue;
        }
        // "--name=value" is read as "--name value".
        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only long options split at '=': "--format=json" gives "--format" and "json", while
        // "-q=1" stays whole and is unknown.
        if (auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        const auto takeValue = [&]() { return inlineValue ? *inlineValue : value(name); };
        // Only an option this program knows can be said to take no value; another is unknown.
        static constexpr std::string_view flags[] = {"--",     "--json",    "--quiet",  "--yes",
                                                     "--help", "--version", "--no-wait"};
        // An unknown option written with '=' is not refused here; it is reported later as unknown.
        if (inlineValue && std::find(std::begin(flags), std::end(flags), name) != std::end(flags))
            throw UsageError(name + " takes no value");
        if (name == "--") optionsEnded = true;
        else if (name == "--json") options.json = true;
        else if (name == "-q" || name == "--quiet") options.quiet = true;
        else if (name == "-y" || name == "--yes") options.yes = true;
        else if (name == "-h" || name == "--help") options.help = true;
        else if (name == "--version") options.version = true;
        else if (name == "--device") options.device = takeValue();
        else if (name == "--expect") options.expect = takeValue();
        else if (name == "--format") options.format = takeValue();
        else if (name == "--wait") {
            options.wait = seconds(takeValue());
            waits = true;
        } else if (name == "--no-wait") {
            options.wait = 0.0;
            noWait = true;
        } else {
            // The rest is still read, for the command whose help the refusal points to.
            if (!unknown) {
                unknown = argument;
                unknownName = name;
            }
            continue;
        }
        // Short forms are stored as their long names so allowOnly compares one spelling; a
        // repeated option is stored again.
        if (name != "--") options.given_.push_back(name == "-q" ? "--quiet" : name == "-y" ? "--yes" : name);
    }
    if (unknown) {
        std::string message = "unknown option " + *unknown;
        const std::vector<std::string> near = Suggestions::closest(unknownName, optionsTaken(options), 1);
        if (!near.empty()) message += "; did you mean " + near.front() + "?";
        throw UsageError(message);
    }
    // Checked after unknown options, so an unknown option is reported first.
    if (waits && noWait) throw UsageError("--wait and --no-wait cannot be given together");
}

void Options::requireWords(std::size_t least, std::size_t most, std::string_view synopsis) const {
    // Both bounds are inclusive: with least 1 and most 2, one or two words pass.
    if (words.size() < least || words.size() > most) throw UsageError("usage: quorvane-cli " + std::string(synopsis));
}

void Options::allowOnly(const std::vector<std::string_view>& allowed, std::string_view command) const {
    const std::vector<std::string_view>& common = commonOptions();
    for (const std::string& name : given_) {
        // The common options and --version pass for every command, whatever `allowed` lists.
        if (name == "--version" || std::find(common.begin(), common.end(), name) != common.end()) continue;
        // Listed only where it quiets progress, but taken by every command, as it always was.
        if (name == "--quiet") continue;
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            throw UsageError(std::string(command) + " does not take " + name);
    }
}

} // namespace quorvane::cli
