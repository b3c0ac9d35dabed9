/*
 * Builds the server's tool catalogue. Each tool pairs a description, an input JSON schema and a
 * handler, takes its title and behaviour hints from the effect table, and is wrapped so unknown
 * argument names are refused before the handler reaches a device or a file. Schemas are assembled
 * from shared property fragments: withDeviceArguments adds the device `udid`, and the spec-taking
 * descriptions get the layout grammar appended. The argument readers here are shared with the
 * handlers and throw ToolArgumentError with code invalid_argument on a wrong type or a missing
 * value. makeTools needs a non-null context, because every wrapper dereferences it on each call.
 */
#include "quorvane-mcp/tool_catalogue.h"

#include "quorvane-mcp/tools.h"

#include "tessellon/dsl/spec_grammar.h"
#include "tessellon/dsl/suggestions.h"
#include "tessellon/text/text.h"

#include <string>

namespace quorvane::mcp {

using namespace tessellon;

namespace {

// list_devices
const char* const desc_list_devices =
    R"~(List devices visible to usbmuxd, one entry per device however many links reach it: `udid`, `name`, `model`, `iosVersion`, `transport` (the link a call takes) and `transports` (every link). Identity is the UDID. Every tool that reads or writes a device takes its `udid`, which may be left out only while one device is attached, and names the device it read as `device` in its answer. A device whose identifier no real device has, or that another device gives over the same link, is never used: it is listed apart under `refused` (`udid` as shown, `transport`, `message`), and while one is attached `udid` must be given. On Linux usbmuxd lists devices connected by USB only. Fails as `usbmuxd_unavailable` when usbmuxd is not running; a device that has not trusted this computer, or no longer trusts it, fails the device tools as `device_untrusted` or `trust_refused`, each with a message that says what the person at the device must do.)~";

// get_layout
const char* const desc_get_layout =
    R"~(Read the device's current home screen layout as structured JSON: dock, pages (1-based), folders with interior pages, widgets with their UUIDs (needed to reference them in a layout spec), plus real grid metrics (columns, rows, slot capacities; never assume 4×6). Also `device`, the device read, and `baselineFingerprint`: a stable hash of this state (device-owned fields excluded) that apply_layout and restore_snapshot accept as `expectedBaseline`.)~";

// get_installed_apps
const char* const desc_get_installed_apps =
    R"~(Every installed app: bundle ID + display name (some system bundles are nameless). This is the list app refs resolve against: a superset of what's on the home screen; hidden and system apps included.)~";

// validate_layout
const char* const desc_validate_layout =
    R"~(Check a proposed layout spec against the device without touching it: spec shape, app-ref resolution, slot capacities, widget rules. Returns structured errors and warnings.

)~";

// preview_layout
const char* const desc_preview_layout =
    R"~(Dry-run a proposed layout spec: compile, validate, and diff against the device's current state. NO write happens. The existing `diff` describes the requested change before SpringBoard normalization. Preview before you apply. On a valid spec, `predicted` carries `layout` (the expected read-back in get_layout format) and `diff` (current state → predicted state, compared at identity level as verification does, ignoring app metadata). `normalizations` lists each affected `bundleID`, `action` (reinsert or drop), `reason` (omittedApp or uninstalledApp), and explanatory `message`; it is empty when no normalization is predicted. These use the same predictor as apply_layout, with no extra device read. Predictions include untested dock/folder placement guesses; an actual mismatch still fails verification. Invalid specs omit both new keys. The result carries `diff` (the exact per-path changes) and `summary`: an array of human-readable sentences, one per change a person would recognize (an app or widget moving, a folder created / renamed / removed, a widget resized), with slot-by-slot ripple collapsed: the same sentences, in the same order, the Quorvane app shows in its review sheet. `summary` is empty when nothing would change; read `diff` when you need the exact paths. The result also carries `baselineFingerprint`: a stable hash of the device state this diff was computed against (device-owned fields such as iconModDate excluded, so badge churn does not change it). Pass it to apply_layout as `expectedBaseline` to make the write conditional on the device still being in that state.

)~";

// apply_layout
const char* const desc_apply_layout =
    R"~(Compile and WRITE a layout spec to the device: snapshot → validate → write → settle ~3s → read back → verify. Refuses to write on any compile or validation error. Returns the verification result and the rollback snapshot, plus `summary`: the human-readable sentences for what was written (one per change, ripple collapsed, same order as preview_layout and the app's review sheet) next to `changesPlanned`, the exact diff's line count. Use preview_layout first to see the exact diff. The write is bound to the device state the spec is compiled against: one read serves compile, validation and the diff, and if the device changes after that read the call is refused as `stale_plan` (nothing written, no snapshot) rather than overwriting the change. Optional `expectedBaseline`: the `baselineFingerprint` a preview_layout (or get_layout) result reported; when the device no longer matches it the call is refused as `stale_plan` the same way, so the diff a person approved is the diff that gets written. Omit it and behaviour is unchanged. The result echoes `baselineFingerprint` for the state the write was made against. A write that reads back differing from what was written (`verifiedClean` false) is an error result with `error` `write_unverified` beside the report.

)~";

// list_snapshots
const char* const desc_list_snapshots =
    R"~(List pre-write snapshots for a device, newest first. Every apply_layout / restore_snapshot takes one before writing; at least the last 20 are kept. A snapshot whose file cannot be read as one carries `damaged` with the reason; restoring it is refused as `snapshot_damaged`.)~";

// preview_restore_snapshot
const char* const desc_preview_restore_snapshot =
    R"~(Dry-run a rollback without writing the device or taking a snapshot. Omit `snapshot` to preview the most recent one from list_snapshots. Returns the same preview shape as preview_layout: `ok`, `errors`, `warnings` (including uninstalledApp for an app deleted since the snapshot), `diff` and `summary` for the requested restore, `transport`, `wireless`, and `baselineFingerprint`. Also `snapshot`: the chosen filename; pass it explicitly to restore_snapshot to keep that choice if newer snapshots appear. For an executable plan, `predicted` contains `layout` (expected read-back in get_layout format) and `diff` (current → predicted at verification identity level, ignoring app metadata); `normalizations` lists each affected `bundleID`, `action` (reinsert or drop), `reason` (omittedApp or uninstalledApp), and explanatory `message`, empty when none. Invalid plans omit these two keys. Uses the same SpringBoard predictor as restore verification, including untested dock/folder placement guesses; unexpected read-back still fails verification. Pass `baselineFingerprint` as restore_snapshot's `expectedBaseline` to refuse a restore if the device has moved on.)~";

// restore_snapshot
const char* const desc_restore_snapshot =
    R"~(Preview with preview_restore_snapshot first. Roll back: push a snapshot from list_snapshots at the device, through the same verified pipeline as apply_layout (a fresh pre-restore snapshot is taken first). Omit `snapshot` to restore the most recent one. An app deleted from the phone since the snapshot does not block the rollback: the result carries an `uninstalledApp` warning and SpringBoard drops that entry. Optional `expectedBaseline`: the `baselineFingerprint` from the preview_restore_snapshot (or get_layout / preview_layout) result you decided to roll back from; if the device has moved on since, the restore is refused as `stale_plan` with nothing written.)~";

// get_icon
const char* const desc_get_icon =
    R"~(An app's real icon as a PNG image, for agents that render. Takes the exact bundle ID (displayIdentifier).)~";

// list_saved_layouts
const char* const desc_list_saved_layouts =
    R"~(List the saved-layout library on this computer: every named capture, from any device, newest first. Contacts no device. Each row carries `id` and `revision` (both needed by apply_saved_layout, rename_saved_layout and delete_saved_layout), `name`, `payloadChecksum`, `capturedAt`, `capture` (deviceRead, or snapshot with the snapshot filename) and `source`: the device the layout was read from (`udid`, and when known `name`, `model`, `osVersion`, plus its grid `metrics`). Names are unique per source device, so two devices can each hold a layout called Work. `unavailable` lists files in the library that could not be read, each with its reason, so a corrupt or newer-format record is reported rather than silently missing. Optional `udid` returns only the records captured from that device; unavailable files have no trusted owner and are listed regardless. A record from another device can still be previewed and applied here; preview_saved_layout reports what that would drop.)~";

// save_layout
const char* const desc_save_layout =
    R"~(Save the connected device's CURRENT home screen as a named layout in the library on this computer. Reads the device; writes NOTHING to it and takes no snapshot. The record keeps the exact wire state, the device's UDID, name, model, iOS version and grid metrics, and gets a fresh `id` and `revision`. Names are unique per device: a name already used for this device is refused as `duplicate_name` (the same name saved from another device is fine). Returns the new record as `layout` and `baselineFingerprint` for the state captured. Every save creates a new record; there is no overwrite.)~";

// preview_saved_layout
const char* const desc_preview_saved_layout =
    R"~(Dry-run applying a saved layout to the connected device: the same plan apply_saved_layout would execute, with NO write and no snapshot. Reads the record by `id`; the optional `revision` refuses as `stale_revision` if the record has changed. Returns `layout` (the record, with its current `revision` and `payloadChecksum`), `crossDevice` (true when the record was captured from a different device than the one connected), `ok`, `errors`, `warnings`, `diff` and `summary` for the requested change, `transport`, `wireless`, and `baselineFingerprint` for the device state this plan was computed against. Cross-device: apps read from the other device are real identifiers, never invented, but each one not installed here is a `crossDeviceApp` warning and listed in `predictedAppDrops` (bundleID and name); SpringBoard will drop those entries and everything after each one shifts up within its page or folder. The `crossDeviceLayout` and `predictedAppDrops` warnings say this in words. Widget UUIDs from another device are not usable here and are refused as errors. Same device: an app deleted since the capture is an `uninstalledApp` warning and a predicted drop. `predicted` and `normalizations` describe the expected read-back exactly as preview_layout does. Pass `revision`, `payloadChecksum` and `baselineFingerprint` to apply_saved_layout so the write is bound to this exact record and device state. Preview before you apply.)~";

// apply_saved_layout
const char* const desc_apply_saved_layout =
    R"~(Preview with preview_saved_layout first. WRITE a saved layout to the connected device through the same verified pipeline as apply_layout: snapshot, write, settle ~3s, read back, verify. Bound to the record: `id` and `revision` are required, and a record renamed or replaced since is refused as `stale_revision` with nothing written; the optional `expectedChecksum` (the record's `payloadChecksum` from the preview) refuses as `checksum_mismatch` if the stored payload is not the one previewed. Bound to the device too: the optional `expectedBaseline` (the preview's `baselineFingerprint`) refuses as `stale_plan` if the device has moved on, and the plan's own stale check refuses a change on the phone between planning and writing. Refuses on any validation error (an invented identifier, a widget UUID from another device). The result carries the verification (`verifiedClean`, `expectedNormalizations`, `unexpectedDifferences`, the rollback `snapshot`), `predictedAppDrops` (what the plan expected the phone to drop), `observedAppDrops` (what the real read-back showed missing), the record as `layout`, `crossDevice`, `warnings`, and `outcomeSummary`: the kit's own sentence for what happened. Read `outcomeSummary`, not `verifiedClean` alone: a cross-device apply whose predicted drops all happened verifies clean but is not the saved layout exactly, and only the summary says so.)~";

// rename_saved_layout
const char* const desc_rename_saved_layout =
    R"~(Rename a saved layout in the library. Contacts no device. Requires the record's current `revision` (from list_saved_layouts); a stale one is refused as `stale_revision` and nothing changes. The new name must be unused on the record's source device, `duplicate_name` otherwise. Returns the record as `layout` with its new `revision`; renaming to the same name is a no-op that keeps the revision (`changed` is false).)~";

// delete_saved_layout
const char* const desc_delete_saved_layout =
    R"~(Delete a saved layout from the library. Contacts no device and touches no snapshot. Requires the record's current `revision`; a stale one is refused as `stale_revision` and the record stays. There is no undo.)~";

// What each tool does to the device and to this computer's files.
struct ToolEffect {
    // annotated compares this against each tool's name. An entry whose name matches no tool
    // registered in makeTools is never applied.
    const char* name;
    // Copied onto the matching tool as its title.
    const char* title;
    // When true, only readOnlyHint is emitted and the other two flags are ignored.
    bool readOnly;
    bool destructive; // replaces or removes what is there, rather than only adding
    // Read only for tools that are not read-only; rename_saved_layout and delete_saved_layout are
    // the two set true.
    bool idempotent;  // a second identical call changes nothing more
};

// clang-format off
const ToolEffect toolEffects[] = {
    {"list_devices", "List devices", true, false, false},
    {"get_layout", "Read the home screen", true, false, false},
    {"get_installed_apps", "List installed apps", true, false, false},
    {"validate_layout", "Validate a layout spec", true, false, false},
    {"preview_layout", "Preview a layout", true, false, false},
    // A device that drops or moves entries after a write may be written again by the same call.
    {"apply_layout", "Write a layout to the device", false, true, false},
    {"list_snapshots", "List snapshots", true, false, false},
    {"preview_restore_snapshot", "Preview a snapshot restore", true, false, false},
    {"restore_snapshot", "Restore a snapshot to the device", false, true, false},
    {"get_icon", "Get an app icon", true, false, false},
    {"list_saved_layouts", "List saved layouts", true, false, false},
    // Every save adds a record.
    {"save_layout", "Save the home screen as a layout", false, false, false},
    {"preview_saved_layout", "Preview a saved layout", true, false, false},
    {"apply_saved_layout", "Write a saved layout to the device", false, true, false},
    // Revision-guarded: the same call again is refused and changes nothing.
    {"rename_saved_layout", "Rename a saved layout", false, true, true},
    {"delete_saved_layout", "Delete a saved layout", false, true, true},
};
// clang-format on

MCPTool annotated(MCPTool tool) {
    // Scans the whole table. Its names are distinct, so at most one entry rewrites the tool. A
    // tool whose name is absent keeps the title and annotations it came with.
    for (const ToolEffect& effect : toolEffects) {
        if (tool.name != effect.name) continue;
        tool.title = effect.title;
        // Example: get_icon gets {readOnlyHint: true}. restore_snapshot gets readOnlyHint false,
        // destructiveHint true, idempotentHint false. rename_saved_layout gets false, true, true.
        tool.annotations = effect.readOnly ? Json{{"readOnlyHint", true}}
                                           : Json{{"readOnlyHint", false},
                                                  {"destructiveHint", effect.destructive},
                                                  {"idempotentHint", effect.idempotent}};
    }
    // The tool is taken by value and returned, so the braced MCPTool built in ToolMaker passes
    // through and comes back with only its title and annotations changed.
    return tool;
}

// Smallest schema fragment: a JSON object with just `type` and `description`.
Json property(const char* type, const char* description) { return Json{{"type", type}, {"description", description}}; }

// Built once on first call and returned by reference; function-local static initialisation is
// thread-safe. withDeviceArguments starts each tool's property set from it.
const Json& deviceProperties() {
    static const Json properties = {
        {"udid",
         property("string", "Target device UDID from list_devices. May be omitted while one device is attached; "
                            "with several attached, a call without it is refused as `several_devices`. A device's "
                            "name is not taken: it is refused with the UDID of each attached device so named.")}};
    return properties;
}

// Built on first use and reused by validate_layout, preview_layout and apply_layout.
const Json& layoutProperty() {
    static const Json p = property("object", "The layout spec (grammar in the tool description).");
    return p;
}

// Reached through the `baseline` reference in makeTools by apply_layout, restore_snapshot and
// apply_saved_layout, always as an optional property.
const Json& expectedBaselineProperty() {
    static const Json p = property(
        "string",
        "Optional. The `baselineFingerprint` from the preview_layout, preview_restore_snapshot (or get_layout) result "
        "this call was decided against. When the device's current state no longer has that fingerprint the call is "
        "refused as `stale_plan` before anything is written or snapshotted; omit it and the write is bound only to "
        "its own read of the device.");
    return p;
}

// Used only by the two restore tools; neither lists `snapshot` as required.
const Json& snapshotProperty() {
    static const Json p = property("string", "Snapshot filename from list_snapshots. Omit for the most recent.");
    return p;
}

// Shared by preview_saved_layout, apply_saved_layout, rename_saved_layout and delete_saved_layout.
const Json& savedLayoutIDProperty() {
    static const Json p = property("string", "The saved layout's `id` from list_saved_layouts.");
    return p;
}

// Used by apply_saved_layout, rename_saved_layout and delete_saved_layout. preview_saved_layout
// writes its own optional wording for `revision` instead.
const Json& savedLayoutRevisionProperty() {
    static const Json p = property(
        "string",
        "The record's current `revision` from list_saved_layouts or preview_saved_layout. If the record has changed "
        "since (a rename), the call is refused as `stale_revision` and nothing happens.");
    return p;
}

// Used by save_layout and rename_saved_layout. The length and uniqueness rules it states are told
// to callers, not checked in this function.
const Json& savedLayoutNameProperty() {
    static const Json p = property(
        "string",
        "Display name, 1 to 200 characters, no control characters. Unique per source device (case-insensitive); a "
        "name already used for this device is refused as `duplicate_name`.");
    return p;
}

// Starts from the shared `udid` property and overlays the tool's own keys, so a tool key named
// `udid` would replace the shared one. Example: {layout} becomes {udid, layout}; an empty object
// gives {udid} alone.
Json withDeviceArguments(Json own) {
    Json all = deviceProperties();
    for (auto it = own.begin(); it != own.end(); ++it) all[it.key()] = it.value();
    return all;
}

// The spec descriptions end in a blank line, so the grammar text begins as its own paragraph.
std::string withGrammar(const char* text) { return std::string(text) + grammarText(); }

} // namespace

// Returns layoutSpecGrammar's reference directly, with no string built here.
const std::string& grammarText() { return tessellon::layoutSpecGrammar(); }

// `required` is left out entirely when empty rather than emitted as an empty array. list_devices,
// get_layout and the other tools with no required arguments get only type and properties.
Json schema(const Json& properties, const std::vector<std::string>& required) {
    Json s = {{"type", "object"}, {"properties", properties}};
    if (!required.empty()) s["required"] = required;
    return s;
}

// Three outcomes. A parseable string gives the UUID. A present key of any other kind, null
// included, throws. An absent key throws only when `required` is set and otherwise gives nullopt.
std::optional<Uuid> uuidArgument(const Json& arguments, const std::string& key, bool required) {
    auto it = arguments.find(key);
    if (it != arguments.end()) {
        if (it->is_string()) {
            const std::string text = it->get<std::string>();
            if (auto uuid = Uuid::parse(text)) return uuid;
            // The unparseable text goes in the error's third field, so the answer shows what was
            // sent.
            throw ToolArgumentError("invalid_argument",
                                    "`" + key + "` must be a UUID string as reported by list_saved_layouts", text);
        }
        // Reached for numbers, objects, arrays and null alike: once the key is present, it must be
        // a UUID string.
        throw ToolArgumentError("invalid_argument",
                                "`" + key + "` must be a UUID string as reported by list_saved_layouts");
    }
    if (required)
        throw ToolArgumentError("invalid_argument",
                                "`" + key + "` (a UUID string from list_saved_layouts) is required");
    return std::nullopt;
}

// A missing key and a wrong-typed key give the same "is required" error. Any string value, empty
// included, is returned unchanged.
std::string stringArgument(const Json& arguments, const std::string& key) {
    auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
    throw ToolArgumentError("invalid_argument", "`" + key + "` (a string) is required");
}

// Checks types only. An absent or null key passes, so optional keys can be listed beside required
// ones. The first offending key in list order throws. Example: restoreSnapshot lists udid,
// snapshot and expectedBaseline, none of which this makes mandatory.
void requireStringArguments(const Json& arguments, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        auto it = arguments.find(key);
        if (it != arguments.end() && !it->is_null() && !it->is_string())
            throw ToolArgumentError("invalid_argument", std::string("`") + key + "` must be a string");
    }
}

// Example: network true or 1 gives true; false, 0 or 2.5 gives false. A string or any other kind
// leaves whatever ConnectionArguments starts with.
ConnectionArguments connectionArguments(const Json& arguments) {
    ConnectionArguments result;
    if (auto it = arguments.find("network"); it != arguments.end()) {
        if (it->is_boolean()) result.network = it->get<bool>();
        else if (it->is_number()) result.network = it->get<double>() == 1.0;
    }
    // udid follows the same rules as everywhere else, so a non-string udid throws here before any
    // connection is attempted.
    result.udid = udidArgument(arguments);
    return result;
}

// Absent gives nullopt. A present key that is null or any other non-string throws.
std::optional<std::string> udidArgument(const Json& arguments) {
    auto it = arguments.find("udid");
    if (it == arguments.end()) return std::nullopt;
    // Never the first device in its stead: that may be another phone.
    if (!it->is_string()) throw ToolArgumentError("invalid_argument", "`udid` must be a string");
    return it->get<std::string>();
}

namespace {

// The argument names a tool takes: its schema's, and "network" beside "udid".
std::vector<std::string> argumentNames(const Json& inputSchema) {
    // Example: get_layout's schema holds only `udid`, so it takes udid and network. list_devices
    // takes none. rename_saved_layout takes id, revision and name, but not network, because it has
    // no udid.
    std::vector<std::string> names;
    for (auto it = inputSchema.at("properties").begin(); it != inputSchema.at("properties").end(); ++it)
        names.push_back(it.key());
    // network is accepted wherever udid is, including list_saved_layouts, whose udid is its own
    // filter property.
    if (inputSchema.at("properties").contains("udid")) names.emplace_back("network");
    return names;
}

// A name the tool does not take is refused rather than ignored: a mistyped "udid" would
// otherwise reach the first device listed, which may be another one.
void requireKnownArguments(const std::string& tool, const std::vector<std::string>& names, const Json& arguments) {
    // A non-object, such as null or an array, is not checked here and goes on to the handler as it
    // is.
    if (!arguments.is_object()) return;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (std::find(names.begin(), names.end(), it.key()) != names.end()) continue;
        // At most one suggestion is asked for.
        const std::vector<std::string> near = Suggestions::closest(it.key(), names, 1);
        std::string message = "`" + it.key() + "` is not an argument of " + tool;
        // Three endings: the suggestion when one comes back; "which takes none" when none comes
        // back and the tool has no names; otherwise the full list of accepted names.
        if (!near.empty()) message += "; did you mean `" + near.front() + "`?";
        else if (names.empty()) message += ", which takes none.";
        else message += "; it takes " + text::joined(names, ", ") + ".";
        // Only the first unknown key is reported. The key and any suggestion also travel in the
        // error's extra fields for a structured answer.
        throw ToolArgumentError("invalid_argument", message + " Nothing was read or written.", it.key(), near);
    }
}

// Makes one tool over the shared context, titled and annotated, its argument names checked.
struct ToolMaker {
    // A reference to makeTools' shared_ptr. Each wrapper copies the pointer, so the tools keep the
    // context alive after makeTools returns, while the maker itself must not outlive that call.
    const std::shared_ptr<const ServerContext>& context;
    // The vector makeTools returns; each call appends one annotated tool.
    std::vector<MCPTool>& tools;
    // Overload resolution on the handler's pointer type picks this form or the progress-taking
    // one. This form drops the progress reporter the tool is called with.
    void operator()(const std::string& name, std::string description, Json inputSchema,
                    ToolResult (*handler)(const ServerContext&, const Json&)) const {
        // Names are worked out once, at registration, not on each call.
        std::vector<std::string> names = argumentNames(inputSchema);
        tools.push_back(annotated(
            {name, std::move(description), std::move(inputSchema),
             [context = context, handler, name, names = std::move(names)](const Json& arguments, const WriteProgress&) {
                 // An unknown name throws before the handler runs, so a mistyped key reads and
                 // writes nothing.
                 requireKnownArguments(name, names, arguments);
                 return handler(*context, arguments);
             }}));
    }
    // The writing tools report the steps of their write.
    void operator()(const std::string& name, std::string description, Json inputSchema,
                    ToolResult (*handler)(const ServerContext&, const Json&, const WriteProgress&)) const {
        std::vector<std::string> names = argumentNames(inputSchema);
        tools.push_back(annotated({name, std::move(description), std::move(inputSchema),
                                   [context = context, handler, name,
                                    names = std::move(names)](const Json& arguments, const WriteProgress& progress) {
                                       requireKnownArguments(name, names, arguments);
                                       // progress is forwarded unchanged, so the handler can
                                       // report the steps of its write.
                                       return handler(*context, arguments, progress);
                                   }}));
    }
};

} // namespace

std::vector<MCPTool> makeTools(std::shared_ptr<const ServerContext> context) {
    // Made in place: a list of them would be copied, every schema and description with it.
    std::vector<MCPTool> tools;
    // Sixteen registrations follow, matching the sixteen entries of the effect table.
    tools.reserve(16);
    // Holds references to `context` and `tools`, so it stays local to this function.
    const ToolMaker tool{context, tools};
    // list_devices gets an empty properties object with no `required`, so it accepts neither udid
    // nor network.
    const Json noProperties = Json::object();
    // A reference to the static fragment, reused by the three baseline-taking tools below.
    const Json& baseline = expectedBaselineProperty();
    tool("list_devices", desc_list_devices, schema(noProperties, {}), listDevices);
    tool("get_layout", desc_get_layout, schema(withDeviceArguments(Json::object()), {}), getLayout);
    tool("get_installed_apps", desc_get_installed_apps, schema(withDeviceArguments(Json::object()), {}),
         getInstalledApps);
    // Only the three spec-taking tools have the grammar appended to their descriptions.
    tool("validate_layout", withGrammar(desc_validate_layout),
         schema(withDeviceArguments({{"layout", layoutProperty()}}), {"layout"}), validateLayout);
    tool("preview_layout", withGrammar(desc_preview_layout),
         schema(withDeviceArguments({{"layout", layoutProperty()}}), {"layout"}), previewLayout);
    // Only layout is required; expectedBaseline and udid stay optional.
    tool("apply_layout", withGrammar(desc_apply_layout),
         schema(withDeviceArguments({{"layout", layoutProperty()}, {"expectedBaseline", baseline}}), {"layout"}),
         applyLayout);
    tool("list_snapshots", desc_list_snapshots, schema(withDeviceArguments(Json::object()), {}), listSnapshots);
    tool("preview_restore_snapshot", desc_preview_restore_snapshot,
         schema(withDeviceArguments({{"snapshot", snapshotProperty()}}), {}), previewRestoreSnapshot);
    // No key is required: snapshot, udid and expectedBaseline may all be left out.
    tool("restore_snapshot", desc_restore_snapshot,
         schema(withDeviceArguments({{"snapshot", snapshotProperty()}, {"expectedBaseline", baseline}}), {}),
         restoreSnapshot);
    tool("get_icon", desc_get_icon,
         schema(withDeviceArguments(
                    {{"bundle_id", property("string", "Exact bundle identifier, e.g. com.apple.mobilesafari.")}}),
                {"bundle_id"}),
         getIcon);
    // Declares its own optional `udid` with filter wording instead of using withDeviceArguments.
    // argumentNames still adds network, because a udid key is present.
    tool("list_saved_layouts", desc_list_saved_layouts,
         schema({{"udid", property("string", "Optional. Only records captured from this device UDID (from "
                                             "list_devices). Omit for the whole library.")}},
                {}),
         listSavedLayouts);
    // The name is the only required argument; udid follows the shared device rules.
    tool("save_layout", desc_save_layout, schema(withDeviceArguments({{"name", savedLayoutNameProperty()}}), {"name"}),
         saveLayout);
    // Here revision is optional and has its own description, unlike in the apply, rename and
    // delete tools.
    tool("preview_saved_layout", desc_preview_saved_layout,
         schema(
             withDeviceArguments({{"id", savedLayoutIDProperty()},
                                  {"revision", property("string", "Optional. The record's `revision` you are holding; "
                                                                  "refused as `stale_revision` if it has changed.")}}),
             {"id"}),
         previewSavedLayout);
    // id and revision are required; expectedChecksum and expectedBaseline are optional.
    tool("apply_saved_layout", desc_apply_saved_layout,
         schema(withDeviceArguments(
                    {{"id", savedLayoutIDProperty()},
                     {"revision", savedLayoutRevisionProperty()},
                     {"expectedChecksum",
                      property("string", "Optional. The record's `payloadChecksum` from preview_saved_layout. "
                                         "Refused as `checksum_mismatch` if the stored payload differs; omit "
                                         "it and the record is bound by id and revision alone.")},
                     {"expectedBaseline", baseline}}),
                {"id", "revision"}),
         applySavedLayout);
    // Rename and delete declare no udid, so argumentNames gives them no network either, and a udid
    // passed to them is refused as unknown.
    tool("rename_saved_layout", desc_rename_saved_layout,
         schema({{"id", savedLayoutIDProperty()},
                 {"revision", savedLayoutRevisionProperty()},
                 {"name", savedLayoutNameProperty()}},
                {"id", "revision", "name"}),
         renameSavedLayout);
    tool("delete_saved_layout", desc_delete_saved_layout,
         schema({{"id", savedLayoutIDProperty()}, {"revision", savedLayoutRevisionProperty()}}, {"id"}),
         deleteSavedLayout);
    return tools;
}

} // namespace quorvane::mcp
