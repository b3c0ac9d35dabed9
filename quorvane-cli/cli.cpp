#include "cli.h"

#include "commands.h"
#include "options.h"
#include "text_views.h"

#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/write_plan.h"

#include <algorithm>

namespace tessellon::cli {

namespace {

// Exit statuses, as the manual page lists them.
const char* const usage = R"(Usage: quorvane-cli COMMAND [options]

Reads and rearranges the home screen of an iPhone or iPad over usbmuxd. Every write
is verified: snapshot, write, settle, read back, compare, report.

Commands:
  devices                            the devices usbmuxd lists
  show [--format text|spec|json|plist]
                                     the current home screen (spec: a file apply accepts)
  plan FILE                          what applying a layout-spec file (- for standard
                                     input) would change, without writing
  apply FILE [--yes] [--expect FINGERPRINT] [--wait SECONDS|--no-wait]
                                     write a layout-spec file through the verified writer
  snapshots [list]                   the snapshots taken before each write
  snapshots show NAME [--format text|spec|json|plist]
  snapshots restore NAME [--yes] [--expect FINGERPRINT] [--wait SECONDS|--no-wait]
  saved [list]                       the saved-layout library
  saved save NAME                    save the current home screen under a name
  saved apply ID [--yes] [--expect FINGERPRINT] [--wait SECONDS|--no-wait]
  saved rename ID NAME
  saved delete ID
  history                            the writes made to the device, newest first
  (history, snapshots and snapshots show read this computer's files: with --device ID
  they need no device attached)
  diff A B                           the changes from one layout file (spec or icon-state
                                     plist) to another; no device needed

Options:
  --device ID    the device (identifier or name); needed when several are attached
  --yes, -y      write without asking (required when standard input is not a terminal)
  --expect FINGERPRINT
                 write only if the device is still in this state (plan prints it)
  --wait SECONDS  wait at most this long for another write to the device (default 90)
  --no-wait      refuse at once when another write holds the device
  --json         one JSON document on standard output
  -q, --quiet    no progress and no report of a successful write
  -h, --help     this text
  --version      the version

Exit status:
  0  success (a write verified clean)
  1  a write that ended unclean or could not be verified (the snapshot is named)
  2  refused before writing: invalid spec, stale plan, busy device, not confirmed,
     unusable data folder; or a usage error
  4  no device, or the device link failed; --json names it: no_device, unknown_device,
     device_unavailable, link_lost, usbmuxd_unavailable, device_untrusted, trust_refused
  130, 143, 129  Ctrl+C, SIGTERM, SIGHUP: at once before a write; during one, the write
     finishes and is reported first (then 143 or 129; Ctrl+C keeps the write's status)

Snapshots and saved layouts live in ${XDG_DATA_HOME:-~/.local/share}/Quorvane, shared
with the Quorvane app and quorvane-mcp.
)";

bool wantsJson(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

int usageFailure(const UsageError& error, const std::vector<std::string>& arguments, Environment& environment) {
    if (wantsJson(arguments))
        *environment.output << Json{{"error", "usage"}, {"message", error.what()}}.dump(2) << '\n';
    *environment.error << "quorvane-cli: " << error.what() << "\nTry 'quorvane-cli --help'.\n";
    return exitUsage;
}

void print(const Outcome& outcome, const Options& options, Environment& environment) {
    if (options.json) {
        *environment.output << outcome.document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    } else if (outcome.failed) {
        *environment.error << errorText(outcome.document);
    } else if (!options.quiet || outcome.isData) {
        *environment.output << outcome.text;
    }
    for (const std::string& note : outcome.notes)
        if (!options.quiet) *environment.error << "quorvane-cli: " << note << '\n';
    environment.output->flush();
}

} // namespace

const std::string& usageText() {
    static const std::string text = usage;
    return text;
}

const std::string& versionText() {
    static const std::string text = std::string("quorvane-cli ") + QUORVANE_CLI_VERSION + "\n";
    return text;
}

int run(const std::vector<std::string>& arguments, Environment& environment) {
    Options options;
    try {
        options = Options::parse(arguments);
        if (options.help) {
            *environment.output << usageText();
            return exitSuccess;
        }
        if (options.version) {
            *environment.output << versionText();
            return exitSuccess;
        }
        if (options.command.empty()) throw UsageError("no command given");
    } catch (const UsageError& e) {
        return usageFailure(e, arguments, environment);
    }
    Outcome outcome;
    try {
        outcome = runCommand(options, environment);
    } catch (const UsageError& e) {
        return usageFailure(e, arguments, environment);
    } catch (...) {
        // The command's top: every failure becomes the printed document and its exit status.
        outcome = failureOutcome(std::current_exception(), environment.writeStarted);
    }
    wordForCli(outcome.document);
    print(outcome, options, environment);
    // Held until the report is out, so that Ctrl+C cannot cut it short.
    if (environment.writing) environment.writing->set(false);
    return outcome.status;
}

} // namespace tessellon::cli
