#include "commands.h"

#include "command_usage.h"
#include "write_progress.h"

#include "tessellon/actions/actions.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/diagnostics/error_description.h"
#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/dsl/layout_json.h"
#include "tessellon/dsl/layout_spec_writer.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/snapshots/write_history.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/text/text.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/transport/springboard_client.h"
#include "tessellon/verification/verified_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace quorvane::cli {

namespace {

// The command line as the command's usage allows it: its options, and between `least`
// and `most` words.
void accept(const Options& options, std::string_view command, std::size_t least, std::size_t most) {
    const CommandUsage& usage = commandUsage(command);
    options.allowOnly(usage.options, usage.name);
    options.requireWords(least, most, usage.synopsis);
}

// As long as the longest message the agent server reads.
constexpr std::size_t specByteLimit = std::size_t(64) << 20;

std::string stringFrom(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct ChosenDevice {
    std::string udid;
    // Its name, else its identifier.
    std::string name;
    // As the answers name it; only the identifier when known from the records alone.
    ListedDevice listed = {};

    void describe(ListedDevice device) {
        name = device.name.value_or(device.udid);
        listed = std::move(device);
    }
};

// The device named (by identifier or by name), or the only one attached, as the library
// chooses for every front end; described once its session is open (withChosen).
ChosenDevice chooseDevice(const Environment& environment, const Options& options) {
    ChosenDevice chosen;
    chosen.describe(tessellon::chooseDevice(environment.context, DeviceRequest{options.device, true, false}));
    chosen.udid = chosen.listed.udid;
    return chosen;
}

// Opens the chosen device, names it as its session tells, runs the body and lets the device
// go on every path.
void withChosen(const ActionContext& context, ChosenDevice& device,
                const std::function<void(const std::shared_ptr<DeviceConnection>&)>& body) {
    withChosenDevice(context, device.listed, false,
                     [&](const std::shared_ptr<DeviceConnection>& connection, const Json&) {
                         device.describe(describedOn(device.listed, *connection));
                         body(connection);
                     });
}

// An action's answer on the chosen device names it.
void named(ActionResult& result, const ChosenDevice& device, const DeviceConnection& connection) {
    nameDevice(result.document, device.listed, connection.kind());
}

// For the commands that read only this computer's files: the device as the library chooses
// it for such a read, attached or known from the records (`attached` says which); an attached
// one `described` over a tunnel of its own, for a command that opens no session on it.
ChosenDevice chooseLocalDevice(const Environment& environment, const Options& options, bool& attached,
                               bool described = true) {
    const LocalDevice local =
        tessellon::chooseLocalDevice(environment.context, DeviceRequest{options.device, true, described});
    attached = local.attached;
    ChosenDevice device;
    device.describe(local.device);
    device.udid = local.device.udid;
    return device;
}

// A layout-spec file, or standard input for "-", read no further than the agent
// server reads one message.
std::string readSpec(const std::string& path, Environment& environment) {
    const std::size_t limit = specByteLimit;
    std::string data;
    auto take = [&](std::istream& in) {
        char chunk[65536];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            data.append(chunk, static_cast<std::size_t>(in.gcount()));
            if (data.size() > limit) break;
        }
    };
    if (path == "-") {
        take(*environment.input);
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
        take(file);
        if (file.bad()) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
    }
    if (data.size() > limit) {
        const std::string message = "the layout spec is larger than " + std::to_string(limit >> 20) + " MiB";
        throw CommandFailure{FailureKind::invalidSpec,
                             {{"error", "invalid_spec"},
                              {"applied", false},
                              {"message", message + "; nothing was written"},
                              {"errors", Json::array({{{"error", "invalid_spec"}, {"message", message}}})}}};
    }
    return data;
}

bool isYes(std::string answer) {
    answer = text::trimWhiteSpace(answer);
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

// What a request to end the program before the write answers: the failure as this
// command prints its others, naming the device once it is open.
void answerWhenEnded(const Environment& environment, const Options& options, const Json& device) {
    if (!environment.writing) return;
    std::exception_ptr ended = std::make_exception_ptr(WriteStoppedError());
    if (!device.is_null()) ended = std::make_exception_ptr(FailureOnDevice(ended, device));
    const Json document = failureOutcome(ended, false).document;
    if (options.json) environment.writing->setEndedAnswer(1, jsonOutput(document));
    else environment.writing->setEndedAnswer(2, "\n" + text::printableLines(errorText(document)));
}

// From here a request to end the program is answered with what it left undone.
void willWrite(Environment& environment, const Options& options) {
    if (!environment.writing) return;
    // The answer first: a signal in between would find the command writing with nothing to say.
    answerWhenEnded(environment, options, Json());
    environment.writing->setWrites();
}

// The agent server's tool logic, as this program writes: recorded as the CLI's writes,
// confirmed before they start, their steps shown, signals held off once they have begun.
class WriteSession {
public:
    WriteSession(Environment& environment, const Options& options, const ChosenDevice& device, bool inputTaken)
        : environment_(environment), options_(options), device_(device), inputTaken_(inputTaken),
          progress_(environment.showProgress && !options.quiet && !options.json ? environment.shownError : nullptr,
                    environment.context.link.sleeper, [&environment] {
                        if (environment.writing) environment.writing->set(true);
                    }) {
        context = environment.context;
        context.provenance = SnapshotProvenance::cliWrite();
        context.restoreProvenance = SnapshotProvenance::cliRestore();
        context.applyLabel = "cli-apply";
        context.savedLayoutLabel = "cli-apply-saved";
        context.link.sleeper = [this](double seconds) { progress_.sleep(seconds); };
        context.writeSession = [this](std::shared_ptr<SpringBoardSession> session) {
            return progress_.wrap(std::move(session));
        };
        if (options.wait) context.link.writeLockWait = *options.wait;
    }
    WriteSession(const WriteSession&) = delete;
    WriteSession& operator=(const WriteSession&) = delete;

    ActionContext context;

    // withChosen for the write: ended before it, the command names the device it opened.
    void withDevice(ChosenDevice& device, const std::function<void(const std::shared_ptr<DeviceConnection>&)>& body) {
        withChosen(context, device, [&](const std::shared_ptr<DeviceConnection>& connection) {
            answerWhenEnded(environment_, options_, chosenDeviceObject(device.listed, connection->kind()));
            body(connection);
        });
    }

    // How this program's writes go: bound to --expect, confirmed first, their steps shown.
    WriteOptions writeOptions() {
        WriteOptions options;
        options.expectedBaseline = options_.expect;
        options.progress = steps();
        options.beforeWrite = [this](const WritePlan& plan, const Json& warnings) { return confirm(plan, warnings); };
        return options;
    }

    // The writer's steps: the wait for another write to the device is told at once, with
    // the writer that holds it.
    tessellon::WriteProgress steps() const {
        return [this](WriteStep step) {
            if (step == WriteStep::writing) environment_.writeStarted = true;
            if (step != WriteStep::waitingForDevice || options_.quiet) return;
            // No wait to tell of: the refusal follows at once.
            if (options_.wait && *options_.wait <= 0) return;
            std::string line = "Waiting for another write to " + printable(device_.name);
            if (const auto holder = context.snapshotStore()->writeLockHolder(device_.udid))
                line += " (held by " + printable(holder->text()) + ")";
            *environment_.error << line << "\xE2\x80\xA6\n" << std::flush;
        };
    }

    // `udid`: the device written, named in the command that undoes the write.
    static Outcome outcome(const ActionResult& result, const std::string& udid) {
        const Json restoreNormalizations = normalizationObjects(result.restoreNormalizations);
        Outcome done = actionOutcome(
            result, [&](const Json& report) { return reportText(report, udid, restoreNormalizations); }, false);
        // Warnings the spec compiled with go with every answer that did not write.
        if (!result.compileWarnings.empty() && !done.document.contains("compileWarnings") &&
            done.document.is_object() && done.document.contains("applied"))
            done.document["compileWarnings"] = result.compileWarnings;
        if (done.document.contains("applied") && !done.document.at("applied").get<bool>() && !result.failed()) {
            done.text = planText(done.document) + "Nothing was written.\n";
            done.isData = false;
        }
        return done;
    }

private:
    static ActionFailure notConfirmed(const std::string& message) {
        return ActionFailure{FailureKind::invalidArgument, message, {{"applied", false}}, "not_confirmed"};
    }

    std::optional<ActionFailure> confirm(const WritePlan& plan, const Json& warnings) {
        // On standard error, before anything is asked or written, as plan prints them.
        if (!warnings.empty()) *environment_.error << issuesText(warnings) << std::flush;
        // Nothing to ask: the writer answers a plan that changes nothing without writing.
        if (plan.changes.empty()) return std::nullopt;
        Json preview = planPreviewObject(plan);
        if (!options_.json && !options_.quiet) *environment_.shownOutput << planText(preview) << std::flush;
        if (!options_.yes) {
            // A spec typed at the terminal ended its input: there is no answer left to read.
            if (inputTaken_)
                return notConfirmed("nothing was written: the spec was read from standard input, which leaves no "
                                    "answer to read there; a write needs --yes");
            if (!environment_.interactive)
                return notConfirmed("nothing was written: without a terminal to confirm on, a write needs --yes");
            const std::size_t count = preview.at("summary").size();
            *environment_.error << "Write " << count << (count == 1 ? " change" : " changes") << " to "
                                << printable(device_.name) << "? [y/N] " << std::flush;
            std::string answer;
            if (!std::getline(*environment_.input, answer) || !isYes(answer))
                return notConfirmed("not confirmed; nothing was written");
        }
        progress_.arm();
        return std::nullopt;
    }

    Environment& environment_;
    const Options& options_;
    const ChosenDevice& device_;
    bool inputTaken_;
    WriteProgress progress_;
};

// The layout in the asked form, `decode`d from the state as its source reads one; `metrics`
// and `fingerprint` when known.
Outcome layoutOutcome(const Options& options, const PlistValue& state, const std::optional<DeviceMetrics>& metrics,
                      const std::function<HomeScreenLayout(const PlistValue&)>& decode,
                      const std::function<Json(const HomeScreenLayout&)>& jsonForm) {
    const std::string format = options.format.value_or("text");
    Outcome outcome;
    outcome.isData = true;
    outcome.dataFormat = format != "text";
    if (format == "plist") {
        try {
            outcome.text = stringFrom(state.plistData(PlistFormat::xml));
        } catch (const PlistSerializationError& error) {
            // Refused whole: nothing of the property list is written.
            if (!error.isUnwritable()) throw;
            throw ArgumentError("invalid_argument", std::string("--format plist cannot write this home screen: ") +
                                                        error.what() + " (--format json)");
        }
        outcome.document = Json{{"plist", outcome.text}};
        return outcome;
    }
    const HomeScreenLayout layout = decode(state);
    if (format == "spec") {
        const WrittenLayoutSpec written = LayoutSpecWriter::write(layout);
        outcome.text = jsonOutput(written.spec);
        outcome.document = Json(written.spec);
        for (std::int64_t page : written.omittedPages)
            outcome.notes.push_back("page " + std::to_string(page) +
                                    " holds an entry a layout spec cannot express; it is left out and stays as it is");
        if (written.dockOmitted)
            outcome.notes.push_back("the dock holds more than apps; it is left out and stays as it is");
        return outcome;
    }
    outcome.document = jsonForm(layout);
    outcome.text = format == "json" ? jsonOutput(outcome.document) : layoutTree(layout, metrics);
    return outcome;
}

void requireFormat(const Options& options) {
    const std::string format = options.format.value_or("text");
    if (format != "text" && format != "spec" && format != "json" && format != "plist")
        throw UsageError("unknown format \"" + format + "\"; use text, spec, json or plist");
}

Outcome devicesCommand(const Options& options, Environment& environment) {
    accept(options, "devices", 0, 0);
    Outcome outcome;
    outcome.document = attachedDevicesObject(DeviceConnection::devices(environment.context.link));
    const Json& devices = outcome.document.at("devices");
    const bool refused = outcome.document.contains("refused");
    if (!devices.empty()) outcome.text = devicesText(devices);
    else if (!refused) outcome.text = "No devices: usbmuxd lists none.\n";
    if (refused) outcome.text += refusedDevicesText(outcome.document.at("refused"));
    outcome.isData = true;
    return outcome;
}

Outcome showCommand(const Options& options, Environment& environment) {
    accept(options, "show", 0, 0);
    requireFormat(options);
    ChosenDevice device = chooseDevice(environment, options);
    Outcome outcome;
    withChosen(environment.context, device, [&](const std::shared_ptr<DeviceConnection>& connection) {
        const auto session = connection->session();
        const PlistValue state = session->getIconState();
        const DeviceMetrics metrics = DeviceMetrics::fromWire(session->getHomeScreenIconMetrics());
        const auto decode = [](const PlistValue& read) { return SpringBoardClient::layoutFromIconState(read); };
        outcome = layoutOutcome(options, state, metrics, decode, [&](const HomeScreenLayout& layout) {
            return layoutObject(layout, BaselineFingerprint::of(state), metrics,
                                chosenDeviceObject(device.listed, connection->kind()));
        });
    });
    if (options.format.value_or("text") == "text") outcome.text = deviceLine(outcome.document) + outcome.text;
    return outcome;
}

Outcome planCommand(const Options& options, Environment& environment) {
    accept(options, "plan", 1, 1);
    const ActionContext& context = environment.context;
    // The spec first: one that cannot be read needs no device to say so.
    SpecParseResult parsed = SpecParser::parse(readSpec(options.words[0], environment), context.words);
    std::optional<ActionResult> result = unreadSpec(parsed, false);
    if (!result) {
        ChosenDevice device = chooseDevice(environment, options);
        withChosen(context, device, [&](const std::shared_ptr<DeviceConnection>& connection) {
            result = previewSpec(std::move(parsed), connection->deviceContext(DeviceConnection::ContextWire::replyOnly),
                                 connection->kind(), context.words, context.executor());
            named(*result, device, *connection);
        });
    }
    Outcome outcome;
    outcome.document = std::move(result->document);
    outcome.status = result->failure ? exitStatusOf(result->failure->kind, false) : exitSuccess;
    outcome.text = planText(outcome.document);
    outcome.isData = true;
    return outcome;
}

Outcome applyCommand(const Options& options, Environment& environment) {
    accept(options, "apply", 1, 1);
    willWrite(environment, options);
    SpecParseResult parsed = SpecParser::parse(readSpec(options.words[0], environment), environment.context.words);
    if (auto unread = unreadSpec(parsed, true)) return WriteSession::outcome(*unread, {});
    ChosenDevice device = chooseDevice(environment, options);
    WriteSession write(environment, options, device, options.words[0] == "-");
    ActionResult result;
    write.withDevice(device, [&](const std::shared_ptr<DeviceConnection>& connection) {
        DeviceContext state = connection->deviceContext(DeviceConnection::ContextWire::replyOnly);
        const VerifiedWriter writer = write.context.writer(connection, write.context.snapshotStore());
        result = applySpec(std::move(parsed), std::move(state), writer, write.writeOptions(), write.context);
        named(result, device, *connection);
    });
    return WriteSession::outcome(result, device.udid);
}

std::optional<Snapshot> findSnapshot(const SnapshotStore& store, const std::string& udid, const std::string& name) {
    for (const Snapshot& snapshot : store.listed(udid))
        if (snapshot.filename() == name) return SnapshotStore::readRecord(snapshot);
    return std::nullopt;
}

Outcome snapshotsCommand(const Options& options, Environment& environment) {
    const std::string action = options.words.empty() ? "list" : options.words[0];
    if (action == "list") {
        accept(options, "snapshots list", 0, 1);
        bool attached = false;
        const ChosenDevice device = chooseLocalDevice(environment, options, attached);
        ActionResult result = listSnapshots(environment.context, device.udid);
        nameDevice(result.document, LocalDevice{device.listed, attached}.object());
        return actionOutcome(result, snapshotsText, true);
    }
    if (action == "show") {
        accept(options, "snapshots show", 2, 2);
        requireFormat(options);
        bool attached = false;
        const ChosenDevice device = chooseLocalDevice(environment, options, attached);
        const auto store = environment.context.snapshotStore();
        const std::optional<Snapshot> snapshot = findSnapshot(*store, device.udid, options.words[1]);
        if (!snapshot)
            throw ArgumentError("unknown_snapshot", "no snapshot with that filename for " + device.udid,
                                options.words[1]);
        const PlistValue state = store->load(*snapshot);
        const SnapshotProvenance provenance =
            snapshot->record ? snapshot->record->provenance : SnapshotProvenance::fromLabel(snapshot->label);
        const auto decode = [&](const PlistValue& read) { return SnapshotStore::decode(*snapshot, read); };
        Outcome outcome = layoutOutcome(options, state, std::nullopt, decode, [&](const HomeScreenLayout& layout) {
            return Json{{"snapshot", snapshot->filename()},
                        {"date", isoDateText(snapshot->date)},
                        {"headline", provenance.headline()},
                        {"baselineFingerprint", BaselineFingerprint::of(state)},
                        {"layout", LayoutJSON::sortedJsonObject(layout)},
                        {"device", LocalDevice{device.listed, attached}.object()}};
        });
        if (options.format.value_or("text") == "text")
            outcome.text = printable(snapshot->filename()) + ", taken " + isoDateText(snapshot->date) +
                           " before: " + printable(provenance.headline()) + "\n" + outcome.text;
        return outcome;
    }
    if (action == "restore") {
        accept(options, "snapshots restore", 2, 2);
        willWrite(environment, options);
        ChosenDevice device = chooseDevice(environment, options);
        WriteSession write(environment, options, device, false);
        ActionResult result;
        write.withDevice(device, [&](const std::shared_ptr<DeviceConnection>& connection) {
            result = restoreSnapshot(write.context, connection, options.words[1], write.writeOptions());
            named(result, device, *connection);
        });
        return WriteSession::outcome(result, device.udid);
    }
    throw UsageError("unknown snapshots action \"" + action + "\"; use list, show or restore");
}

Uuid savedLayoutID(const std::string& text) {
    if (auto id = Uuid::parse(text)) return *id;
    throw UsageError("\"" + text + "\" is not a saved layout's ID (saved list shows them)");
}

Outcome savedCommand(const Options& options, Environment& environment) {
    const std::string action = options.words.empty() ? "list" : options.words[0];
    const ActionContext& context = environment.context;
    if (action == "list") {
        accept(options, "saved list", 0, 1);
        // Local files only: a device that cannot be reached is named as the records know it.
        std::optional<std::string> udid;
        bool attached = false;
        if (options.device) udid = chooseLocalDevice(environment, options, attached, false).udid;
        return actionOutcome(listSavedLayouts(context, udid), savedLayoutsText, true);
    }
    if (action == "save") {
        accept(options, "saved save", 2, 2);
        checkSavedLayoutName(options.words[1]);
        ChosenDevice device = chooseDevice(environment, options);
        ActionResult result;
        withChosen(context, device, [&](const std::shared_ptr<DeviceConnection>& connection) {
            result = saveLayout(context, connection, options.words[1]);
            named(result, device, *connection);
        });
        return actionOutcome(
            result,
            [](const Json& document) {
                const Json& layout = document.at("layout");
                return "Saved \"" + printable(layout.at("name").get<std::string>()) + "\" as " +
                       layout.at("id").get<std::string>() + ".\n";
            },
            false);
    }
    // The record's current revision: the command names it by ID alone.
    const auto revisionOf = [&](const Uuid& id) { return context.savedLayoutStore().load(id).revision; };
    if (action == "apply") {
        accept(options, "saved apply", 2, 2);
        willWrite(environment, options);
        const Uuid id = savedLayoutID(options.words[1]);
        const Uuid revision = revisionOf(id);
        ChosenDevice device = chooseDevice(environment, options);
        WriteSession write(environment, options, device, false);
        ActionResult result;
        write.withDevice(device, [&](const std::shared_ptr<DeviceConnection>& connection) {
            result = applySavedLayout(write.context, connection, id, revision, std::nullopt, write.writeOptions());
            named(result, device, *connection);
        });
        return WriteSession::outcome(result, device.udid);
    }
    if (action == "rename") {
        accept(options, "saved rename", 3, 3);
        const Uuid id = savedLayoutID(options.words[1]);
        return actionOutcome(
            renameSavedLayout(context, id, revisionOf(id), options.words[2]),
            [](const Json& document) {
                return "Renamed to \"" + printable(document.at("layout").at("name").get<std::string>()) + "\".\n";
            },
            false);
    }
    if (action == "delete") {
        accept(options, "saved delete", 2, 2);
        const Uuid id = savedLayoutID(options.words[1]);
        // A record whose file cannot be read has no revision: it goes by its ID alone.
        std::optional<Uuid> revision;
        try {
            revision = revisionOf(id);
        } catch (const SavedLayoutError& e) {
            if (e.kind() == SavedLayoutError::Kind::notFound) throw;
        } catch (const std::system_error&) {
            throw;
        } catch (...) {
            // Unreadable: the deletion by ID alone decides.
        }
        return actionOutcome(
            deleteSavedLayout(context, id, revision),
            [](const Json& document) {
                std::string text = "Deleted " + document.at("id").get<std::string>();
                if (document.contains("file"))
                    text += ", whose file " + printable(document.at("file").get<std::string>()) + " could not be read";
                return text + ".\n";
            },
            false);
    }
    throw UsageError("unknown saved action \"" + action + "\"; use list, save, apply, rename or delete");
}

Outcome historyCommand(const Options& options, Environment& environment) {
    accept(options, "history", 0, 0);
    bool attached = false;
    // Described in the session that reads the current layout.
    ChosenDevice device = chooseLocalDevice(environment, options, attached, false);
    // The current layout only tells whether the newest write still stands; offline it is unknown.
    std::optional<HomeScreenLayout> current;
    // Read after a lost write, when the records matter most: a device that cannot be read
    // leaves them to be listed, with its current state unknown.
    std::optional<std::string> unreadable;
    if (attached) {
        try {
            withChosen(environment.context, device, [&](const std::shared_ptr<DeviceConnection>& connection) {
                current = SpringBoardClient::layoutFromIconState(connection->session()->getIconState());
            });
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!deviceUnreachable(factsOf(error).kind)) throw;
            // Named as far as the failure knows it.
            if (const Json met = failureOf(error).device; met.contains("name")) {
                ListedDevice named = device.listed;
                named.name = met.at("name").get<std::string>();
                device.describe(std::move(named));
            }
            unreadable = describeForPerson(error, device.name);
        }
    }
    Json writes = Json::array();
    for (const WriteHistoryEntry& entry :
         WriteHistory::entries(*environment.context.snapshotStore(), device.udid, current)) {
        const WriteVerification verification = entry.verification();
        Json object = {{"snapshot", entry.snapshot.filename()},
                       {"date", isoDateText(entry.snapshot.date)},
                       {"actor", entry.provenance.actor()},
                       {"headline", entry.provenance.headline()},
                       {"verification", entry.verification().words()},
                       {"changes", entry.sentences()}};
        if (verification.kind() == WriteVerification::Kind::unclean)
            object["unexpectedDifferences"] = verification.count();
        if (!verification.reason().empty()) object["reason"] = verification.reason();
        if (entry.snapshot.damage) object["damaged"] = *entry.snapshot.damage;
        using Outcome = WriteHistoryEntry::Outcome;
        if (entry.outcome.kind() == Outcome::Kind::unreadable) object["changesUnknown"] = entry.outcome.reason();
        // The newest write, with no device to compare with: what its report recorded it changing.
        if (auto recorded = entry.recordedChanges()) {
            object["changes"] = std::move(*recorded);
            object["changesFrom"] = "report";
        }
        writes.push_back(std::move(object));
    }
    Outcome outcome;
    outcome.document = Json{{"udid", device.udid},
                            {"writes", std::move(writes)},
                            {"device", LocalDevice{device.listed, attached}.object()}};
    outcome.text = historyText(outcome.document);
    if (unreadable) {
        outcome.document["currentStateUnreadable"] = *unreadable;
        outcome.notes.push_back("the device's current layout could not be read (" + *unreadable +
                                "); the newest write's changes are as its report recorded them");
    }
    outcome.isData = true;
    return outcome;
}

// The device a diff resolves a spec's apps on: the one named or the only one attached.
struct DiffDevice {
    // Nothing when none can be reached, or it cannot be read: the diff then needs none.
    std::optional<DeviceContext> context;
    // Why the device named or attached could not be read.
    std::optional<std::string> unreadable;
    // The device chosen, as the answer names it; null when none was.
    Json named;
};

// Why the device named could not be chosen, without what that means for a command that needed
// it; usbmuxd not running in the words that say what to do.
std::string unusedBecause(const std::exception_ptr& error, const std::string& named) {
    try {
        std::rethrow_exception(error);
    } catch (const DeviceChoiceError& choice) {
        return choice.reason();
    } catch (...) {
        return describeForPerson(error, named);
    }
}

DiffDevice diffDevice(const Options& options, Environment& environment) {
    std::optional<ChosenDevice> device;
    try {
        device = chooseDevice(environment, options);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!deviceUnreachable(factsOf(error).kind)) throw;
        // The files still compare; only the one named is worth a word on why it was not used.
        DiffDevice none;
        if (options.device) none.unreadable = unusedBecause(error, *options.device);
        return none;
    }
    DiffDevice read;
    read.named = deviceObject(device->listed);
    try {
        withChosenDevice(environment.context, device->listed, false,
                         [&](const std::shared_ptr<DeviceConnection>& connection, const Json& named) {
                             read.named = named;
                             read.context = connection->deviceContext();
                         });
    } catch (...) {
        // As with no device at all: the files alone decide, and the reason is told.
        const std::exception_ptr error = std::current_exception();
        if (!deviceUnreachable(factsOf(error).kind)) throw;
        read.context.reset();
        if (Json met = failureOf(error).device; !met.is_null()) read.named = std::move(met);
        read.unreadable = describeForPerson(error, device->name);
    }
    return read;
}

Outcome diffCommand(const Options& options, Environment& environment) {
    accept(options, "diff", 2, 2);
    const std::string first = readSpec(options.words[0], environment);
    const std::string second = readSpec(options.words[1], environment);
    DiffDevice device;
    if (diffNeedsDevice(first, second)) device = diffDevice(options, environment);
    Outcome outcome;
    outcome.document =
        diffDocument(first, options.words[0], second, options.words[1], device.context ? &*device.context : nullptr);
    if (!device.named.is_null()) outcome.document["device"] = device.named;
    if (device.unreadable) {
        outcome.document["deviceUnreadable"] = *device.unreadable;
        outcome.notes.push_back("the device could not be read (" + *device.unreadable +
                                "); the files are compared without it");
    }
    outcome.text = sentencesText(outcome.document.at("summary"));
    if (const auto unresolved = outcome.document.find("unresolved"); unresolved != outcome.document.end())
        outcome.text += unresolvedText(*unresolved);
    outcome.isData = true;
    return outcome;
}

} // namespace

int exitStatusOf(FailureKind kind, bool writeStarted) {
    // Once the write request may have left, the device may hold it whatever failed after.
    if (writeStarted || kind == FailureKind::writeUnverified) return exitUnverified;
    return deviceUnreachable(kind) ? exitDevice : exitRefused;
}

Outcome failureOutcome(std::exception_ptr error, bool writeStarted) {
    Outcome outcome;
    outcome.failed = true;
    try {
        std::rethrow_exception(error);
    } catch (const CommandFailure& failure) {
        // Decided by the command itself.
        outcome.status = exitStatusOf(failure.kind, false);
        outcome.document = failure.document;
        return outcome;
    } catch (...) {
        // Every other failure has its kind, read below.
    }
    const Failure failure = failureOf(error);
    outcome.status = exitStatusOf(failure.kind, writeStarted);
    outcome.document = failure.document();
    if (writeStarted && failure.kind != FailureKind::writeUnverified) {
        // Its own words may say that nothing was written, which no longer holds.
        outcome.document["message"] = "this failed after the write request had left, so the device may hold the write: "
                                      "quorvane-cli show reads it, and history names the snapshot that undoes it";
        outcome.document["cause"] = describe(error);
        outcome.document["writeSent"] = true;
    }
    return outcome;
}

Outcome actionOutcome(const ActionResult& result, const std::function<std::string(const Json&)>& render, bool isData) {
    Outcome outcome;
    outcome.isData = isData;
    if (result.failure) {
        outcome.failed = true;
        outcome.status = exitStatusOf(result.failure->kind, false);
        outcome.document = result.document;
        return outcome;
    }
    // A write that ended unclean is reported, not an error.
    outcome.status = result.verifiedClean ? exitSuccess : exitUnverified;
    outcome.document = result.document;
    outcome.text = render(outcome.document);
    return outcome;
}

const SpecWords& cliSpecWords() {
    static const SpecWords words = [] {
        SpecWords cli;
        cli.layoutReader = "quorvane-cli show";
        return cli;
    }();
    return words;
}

const ActionWords& cliActionWords() {
    static const ActionWords words = [] {
        ActionWords cli;
        cli.nameDevice = "name one with --device";
        cli.staleExpectation = "the device is no longer in the state --expect names; nothing was written and no "
                               "snapshot was taken. Run plan again and pass the fingerprint it prints to --expect";
        // plan takes a spec only: the command itself shows the state, before it asks.
        cli.staleRecordedExpectation =
            "the device is no longer in the state --expect names; nothing was written and no snapshot was taken. "
            "Run the command again without --expect and --yes: it shows what it would change now and the device "
            "state to pass to --expect, and asks before it writes";
        // The text lists them below the message, --json beside it.
        cli.rulesListed = "";
        cli.savedLayoutRetry = "Run the command again: it reads the record as it is now (quorvane-cli saved list).";
        cli.checksumMismatch = "it was replaced after the write read it";
        cli.checksumRetry = "Run the command again: it reads the record as it is now.";
        cli.revisionRequired = "the record's revision is required (quorvane-cli saved list shows it)";
        return cli;
    }();
    return words;
}

Outcome runCommand(const Options& options, Environment& environment) {
    // A device asked its name to be chosen is read on that same lockdown connection.
    environment.context.link.heldLockdowns = std::make_shared<HeldLockdowns>();
    const std::string& command = options.command;
    if (command == "devices") return devicesCommand(options, environment);
    if (command == "show") return showCommand(options, environment);
    if (command == "plan") return planCommand(options, environment);
    if (command == "apply") return applyCommand(options, environment);
    if (command == "snapshots") return snapshotsCommand(options, environment);
    if (command == "saved") return savedCommand(options, environment);
    if (command == "history") return historyCommand(options, environment);
    if (command == "diff") return diffCommand(options, environment);
    throw UsageError("unknown command \"" + command + "\"");
}

} // namespace quorvane::cli
