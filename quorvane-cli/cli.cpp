/*
 * Runs one command line: parses the options, answers --help and --version, hands the rest to
 * runCommand, prints the Outcome and returns its exit status. For the whole call, ShownStreams
 * sends people's lines through ShownStream wrappers and points the environment's error stream at
 * them, then restores it. Usage errors, whether from parsing or from a command, go to
 * usageFailure, which prints a hint and gives status 2. Every other exception becomes a failure
 * document through failureOutcome, and is printed like any other outcome.
 */
#include "cli.h"

#include "command_usage.h"
#include "commands.h"
#include "options.h"
#include "text_views.h"

#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/write_plan.h"

#include <algorithm>

namespace quorvane::cli {

namespace {

// Reads the raw arguments rather than Options, which a parse that threw may have left only partly
// filled.
bool wantsJson(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

// The help that fits the command line: that command's, a group's, else the overview.
std::string helpFor(const Options& options) {
    // For "snapshots --help" with no action, all three snapshots commands match, so their joint
    // help is printed; a name that is no command gives the overview.
    const std::vector<const CommandUsage*> commands = commandsNamed(options.command, options.words);
    return commands.empty() ? usageText() : commandHelpText(commands);
}

int usageFailure(const UsageError& error, const std::vector<std::string>& arguments, const Options& options,
                 Environment& environment) {
    // What was typed may be ill-formed UTF-8: repaired, as every document's text is.
    if (wantsJson(arguments)) *environment.output << jsonOutput(Json{{"error", "usage"}, {"message", error.what()}});
    const std::vector<const CommandUsage*> commands = commandsNamed(options.command, options.words);
    // The hint names the one command, else the group when several match ("saved bogus" gives "Try
    // 'quorvane-cli saved --help'."), else nothing before "--help".
    const std::string command = commands.size() == 1 ? std::string(commands.front()->name) + " "
                                : commands.empty()   ? std::string()
                                                     : std::string(commands.front()->group) + " ";
    environment.shownError->line(std::string("quorvane-cli: ") + error.what());
    *environment.error << "Try 'quorvane-cli " << command << "--help'.\n";
    return exitRefused;
}

// With --json the document is printed whether or not the command failed. Data formats go to raw
// output, so spec, JSON and plist text reach it unaltered.
void print(const Outcome& outcome, const Options& options, Environment& environment) {
    if (options.json) {
        *environment.output << jsonOutput(outcome.document);
    } else if (outcome.failed) {
        *environment.error << errorText(outcome.document);
    } else if (!options.quiet || outcome.isData) {
        *(outcome.dataFormat ? environment.output : environment.shownOutput) << outcome.text;
    }
    // Notes go to standard error in every mode, JSON included, and only --quiet drops them.
    for (const std::string& note : outcome.notes)
        if (!options.quiet) environment.shownError->line("quorvane-cli: " + note);
    environment.shownOutput->flush();
    environment.output->flush();
}

// Standard output's and standard error's people's lines for one command, each cleaned on its way
// out; standard error as it was after it.
class ShownStreams {
public:
    // Members start in declaration order: the original error stream is saved and both wrappers are
    // built over the real streams before environment.error is redirected.
    explicit ShownStreams(Environment& environment)
        : environment_(environment), error_(environment.error), shownOutput_(*environment.output),
          shownError_(*environment.error) {
        environment.error = &shownError_;
        environment.shownOutput = &shownOutput_;
        environment.shownError = &shownError_;
    }
    // Flushes before restoring, so buffered lines reach the real streams. The shown pointers are
    // cleared because the wrappers die with this object.
    ~ShownStreams() {
        shownOutput_.flush();
        shownError_.flush();
        environment_.error = error_;
        environment_.shownOutput = nullptr;
        environment_.shownError = nullptr;
    }
    ShownStreams(const ShownStreams&) = delete;
    ShownStreams& operator=(const ShownStreams&) = delete;

private:
    Environment& environment_;
    std::ostream* error_;
    ShownStream shownOutput_;
    ShownStream shownError_;
};

} // namespace

// Built on first use and kept for the program's life.
const std::string& usageText() {
    static const std::string text = overviewText();
    return text;
}

const std::string& versionText() {
    static const std::string text = std::string("quorvane-cli ") + QUORVANE_CLI_VERSION + "\n";
    return text;
}

int run(const std::vector<std::string>& arguments, Environment& environment) {
    // Made first, so that even usage errors pass through the cleaned streams; it is destroyed on
    // every return, after print.
    const ShownStreams shown(environment);
    environment.context.words = cliSpecWords();
    environment.context.actionWords = cliActionWords();
    Options options;
    try {
        // Parse may throw with options partly set; usageFailure still picks its hint from what was
        // set.
        Options::parse(arguments, options);
        // Help is checked before version and before the missing-command check, so "--help" alone
        // prints the overview.
        if (options.help) {
            *environment.shownOutput << helpFor(options);
            return exitSuccess;
        }
        if (options.version) {
            *environment.shownOutput << versionText();
            return exitSuccess;
        }
        // For example "quorvane-cli --json" alone.
        if (options.command.empty()) throw UsageError("no command given");
    } catch (const UsageError& e) {
        return usageFailure(e, arguments, options, environment);
    }
    Outcome outcome;
    try {
        outcome = runCommand(options, environment);
    } catch (const UsageError& e) {
        // A command's own usage errors, such as an option its usage does not allow, are answered
        // like parse errors, with no Outcome.
        return usageFailure(e, arguments, options, environment);
    } catch (...) {
        // The command's top: every failure becomes the printed document and its exit status.
        outcome = failureOutcome(std::current_exception(), environment.writeStarted);
    }
    print(outcome, options, environment);
    // Held until the report is out, so that Ctrl+C cannot cut it short.
    if (environment.writing) environment.writing->finish();
    return outcome.status;
}

} // namespace quorvane::cli
