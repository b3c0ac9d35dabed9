#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/verification/verified_writer.h"

namespace quorvane::mcp {

using namespace tessellon;

namespace {

bool isSavedLayoutError(const SavedLayoutError& e, SavedLayoutError::Kind kind) { return e.kind() == kind; }

Json sourceObject(const SavedLayoutSource& source) {
    Json object = {{"udid", source.udid}, {"metrics", metricsObject(source.metrics)}};
    if (source.name) object["name"] = *source.name;
    if (source.model) object["model"] = *source.model;
    if (source.osVersion) object["osVersion"] = *source.osVersion;
    return object;
}

Json savedLayoutObject(const SavedLayout& record) {
    Json object = {{"id", record.id.uuidString()},
                   {"revision", record.revision.uuidString()},
                   {"name", record.name},
                   {"payloadChecksum", record.payloadChecksum},
                   {"createdAt", isoDateText(record.createdAt)},
                   {"updatedAt", isoDateText(record.updatedAt)},
                   {"capturedAt", isoDateText(record.capturedAt)},
                   {"source", sourceObject(record.source)}};
    if (record.capture.kind() == SavedLayoutCapture::Kind::snapshot) {
        object["capture"] = "snapshot";
        object["snapshot"] = record.capture.filename();
        object["snapshotDate"] = isoDateText(record.capture.date());
    } else {
        object["capture"] = "deviceRead";
    }
    return object;
}

ToolResult staleRevisionResult(const Uuid& id, const Uuid& expected, const SavedLayoutStore& store, const Json& extra) {
    Json object = {{"error", "stale_revision"},
                   {"message", "saved layout " + id.uuidString() +
                                   " has changed since the revision this call expected (it was renamed or replaced); "
                                   "nothing was written and nothing was changed. Call list_saved_layouts or "
                                   "preview_saved_layout again and retry with the current revision."},
                   {"id", id.uuidString()},
                   {"expectedRevision", expected.uuidString()}};
    try {
        object["currentRevision"] = store.load(id).revision.uuidString();
    } catch (...) {
        // The record may be gone or unreadable by now; the refusal stands without it.
    }
    for (auto it = extra.begin(); it != extra.end(); ++it)
        if (!object.contains(it.key())) object[it.key()] = it.value();
    return ToolResult::json(object, true);
}

ToolResult duplicateNameResult(const std::string& name, const std::string& udid) {
    return ToolResult::json(
        Json{{"error", "duplicate_name"},
             {"message", "a saved layout named \"" + name + "\" already exists on this device (" + udid +
                             "). Names are unique per source device, not across the library: choose another name, "
                             "or rename or delete the existing record first."},
             {"name", name},
             {"udid", udid}},
        true);
}

SavedLayoutSource savedLayoutSource(const ServerContext& context, DeviceConnection& device) {
    SavedLayoutSource source;
    source.metrics = DeviceMetrics::fromWire(device.session()->getHomeScreenIconMetrics());
    source.udid = device.udid();
    if (auto info = DeviceConnection::lockdownInfo(device.udid(), context.link)) {
        source.name = info->name;
        source.model = info->productType;
        source.osVersion = info->productVersion;
    }
    return source;
}

Json savedLayoutPlanObject(const WritePlan& plan, const SavedLayout& record, const std::string& deviceUDID) {
    return Json{{"layout", savedLayoutObject(record)},
                {"crossDevice", record.source.udid != deviceUDID},
                {"warnings", issueObjects(plan.warnings())},
                {"predictedAppDrops", appObjects(plan.predictedAppDrops())},
                {"baselineFingerprint", BaselineFingerprint::of(plan.baselineWire)}};
}

// The record, or the stale-revision refusal to return instead.
struct LoadedSavedLayout {
    std::optional<SavedLayout> record;
    std::optional<ToolResult> refused;
};

LoadedSavedLayout loadSavedLayout(const SavedLayoutStore& store, const Uuid& id, const std::optional<Uuid>& revision,
                                  const Json& extra) {
    try {
        return {store.load(id, revision), std::nullopt};
    } catch (const SavedLayoutError& e) {
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::staleRevision) || !revision) throw;
        return {std::nullopt, staleRevisionResult(id, *revision, store, extra)};
    }
}

ToolResult runApplySavedLayout(const Uuid& id, const Uuid& expectedRevision,
                               const std::optional<std::string>& expectedChecksum,
                               const std::optional<std::string>& expectedBaseline, const SavedLayoutStore& store,
                               const VerifiedWriter& writer, const std::string& deviceUDID, const ServerContext& server,
                               const WriteProgress& progress) {
    const Json notApplied = {{"applied", false}};
    const LoadedSavedLayout first = loadSavedLayout(store, id, expectedRevision, notApplied);
    if (first.refused) return *first.refused;
    const SavedLayout& record = *first.record;

    auto checksumMismatch = [&](const std::string& expected, const std::string& current) {
        return ToolResult::json(
            Json{{"applied", false},
                 {"error", "checksum_mismatch"},
                 {"message", "saved layout " + id.uuidString() +
                                 " does not hold the payload this call expected: `expectedChecksum` does not match the "
                                 "record's `payloadChecksum`; nothing was written and no snapshot was taken. Preview "
                                 "again and retry with the current checksum."},
                 {"id", id.uuidString()},
                 {"expectedChecksum", expected},
                 {"currentChecksum", current}},
            true);
    };
    if (expectedChecksum) {
        std::string lowered = *expectedChecksum;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lowered != record.payloadChecksum) return checksumMismatch(*expectedChecksum, record.payloadChecksum);
    }

    const WritePlan plan = writer.planSavedLayout(record);
    const std::string current = BaselineFingerprint::of(plan.baselineWire);
    if (expectedBaseline && *expectedBaseline != current)
        return staleBaselineResult(*expectedBaseline, current, server.words);
    if (!plan.canExecute())
        return validationFailedResult(
            plan, {{"layout", savedLayoutObject(record)}, {"crossDevice", record.source.udid != deviceUDID}});

    if (auto answer = server.answerBeforeWrite(plan)) return *answer;

    // Another program may have renamed or replaced the record while the device was read
    // (or while the write was being confirmed).
    std::optional<SavedLayoutRecheck> again;
    try {
        again = store.recheck(id, expectedRevision, record.payloadChecksum);
    } catch (const SavedLayoutError& e) {
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::staleRevision)) throw;
        return staleRevisionResult(id, expectedRevision, store, notApplied);
    }
    if (again->payloadChanged) return checksumMismatch(record.payloadChecksum, again->current.payloadChecksum);

    const WriteReport report = writer.execute(plan, server.savedLayoutLabel, server.provenance, progress);
    return ToolResult::json(writeReportObject(report, savedLayoutPlanObject(plan, record, deviceUDID)),
                            !report.verifiedClean());
}

} // namespace

ToolResult listSavedLayouts(const ServerContext& context, const Json& arguments) {
    const SavedLayoutStore store = context.savedLayoutStore();
    const std::optional<std::string> filter = udidArgument(arguments);
    Json layouts = Json::array();
    Json unavailable = Json::array();
    for (const SavedLayoutEntry& entry : store.list()) {
        if (const auto* file = entry.unavailableFile()) {
            unavailable.push_back(Json{{"file", file->url.filename().string()}, {"reason", file->reason}});
        } else if (const SavedLayout* record = entry.layout()) {
            if (filter && record->source.udid != *filter) continue;
            layouts.push_back(savedLayoutObject(*record));
        }
    }
    const std::size_t count = layouts.size();
    Json object = {{"layouts", std::move(layouts)},
                   {"count", count},
                   {"unavailable", std::move(unavailable)},
                   {"root", store.root().string()}};
    if (filter) object["udid"] = *filter;
    return ToolResult::json(object);
}

ToolResult saveLayout(const ServerContext& context, const Json& arguments) {
    const std::string name = stringArgument(arguments, "name");
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        const PlistValue state = device->session()->getIconState();
        const SavedLayoutStore store = context.savedLayoutStore();
        const SavedLayoutSource source = savedLayoutSource(context, *device);
        const Date capturedAt = context.clock();
        const Date date = context.clock();
        std::optional<SavedLayout> record;
        try {
            record = store.save(state, name, source, capturedAt, date);
        } catch (const SavedLayoutError& e) {
            if (!isSavedLayoutError(e, SavedLayoutError::Kind::duplicateName)) throw;
            return duplicateNameResult(e.text(), source.udid);
        }
        return ToolResult::json(Json{{"saved", true},
                                     {"deviceWritten", false},
                                     {"layout", savedLayoutObject(*record)},
                                     {"baselineFingerprint", BaselineFingerprint::of(state)},
                                     {"root", store.root().string()}});
    });
}

ToolResult renameSavedLayout(const ServerContext& context, const Json& arguments) {
    const Uuid id = *uuidArgument(arguments, "id", true);
    const Uuid revision = *uuidArgument(arguments, "revision", true);
    const std::string name = stringArgument(arguments, "name");
    const SavedLayoutStore store = context.savedLayoutStore();
    std::optional<SavedLayout> record;
    try {
        record = store.rename(id, revision, name, context.clock());
    } catch (const SavedLayoutError& e) {
        if (isSavedLayoutError(e, SavedLayoutError::Kind::staleRevision))
            return staleRevisionResult(id, revision, store, Json::object());
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::duplicateName)) throw;
        std::string udid = "unknown device";
        try {
            udid = store.load(id).source.udid;
        } catch (...) {
            // Only for the refusal's words: the record may be gone or unreadable by now.
        }
        return duplicateNameResult(e.text(), udid);
    }
    return ToolResult::json(Json{{"renamed", true},
                                 {"changed", record->revision != revision},
                                 {"previousRevision", revision.uuidString()},
                                 {"layout", savedLayoutObject(*record)}});
}

ToolResult deleteSavedLayout(const ServerContext& context, const Json& arguments) {
    const Uuid id = *uuidArgument(arguments, "id", true);
    const Uuid revision = *uuidArgument(arguments, "revision", true);
    const SavedLayoutStore store = context.savedLayoutStore();
    try {
        store.remove(id, revision);
    } catch (const SavedLayoutError& e) {
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::staleRevision)) throw;
        return staleRevisionResult(id, revision, store, Json::object());
    }
    return ToolResult::json(Json{{"deleted", true}, {"id", id.uuidString()}, {"revision", revision.uuidString()}});
}

ToolResult previewSavedLayout(const ServerContext& context, const Json& arguments) {
    requireStringArguments(arguments, {"udid"});
    const Uuid id = *uuidArgument(arguments, "id", true);
    const std::optional<Uuid> revision = uuidArgument(arguments, "revision", false);
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        const SavedLayoutStore store = context.savedLayoutStore();
        const VerifiedWriter writer = context.writer(device, context.snapshotStore());
        const LoadedSavedLayout loaded = loadSavedLayout(store, id, revision, Json::object());
        if (loaded.refused) return *loaded.refused;
        const WritePlan plan = writer.planSavedLayout(*loaded.record);
        Json object = planPreviewObject(plan);
        const Json overlay = savedLayoutPlanObject(plan, *loaded.record, device->udid());
        for (auto it = overlay.begin(); it != overlay.end(); ++it) object[it.key()] = it.value();
        return ToolResult::json(object, !plan.canExecute());
    });
}

ToolResult applySavedLayout(const ServerContext& context, const Json& arguments, const WriteProgress& progress) {
    requireStringArguments(arguments, {"udid", "expectedBaseline"});
    const Uuid id = *uuidArgument(arguments, "id", true);
    const Uuid revision = *uuidArgument(arguments, "revision", true);
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        const SavedLayoutStore store = context.savedLayoutStore();
        const VerifiedWriter writer = context.writer(device, context.snapshotStore());
        return runApplySavedLayout(id, revision, optionalString(arguments, "expectedChecksum"),
                                   optionalString(arguments, "expectedBaseline"), store, writer, device->udid(),
                                   context, progress);
    });
}

} // namespace quorvane::mcp
