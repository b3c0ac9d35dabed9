/*
 * Answers calls on saved layouts: list, save, rename, delete, preview and apply. Each call becomes
 * an ActionResult. Store errors of the stale-revision and duplicate-name kinds become refusals,
 * and any other error is rethrown. Load, rename, remove and recheck take the revision the caller
 * expects. A stale one is refused, and the refusal also reports the record's present revision when
 * it can still be read. Apply checks in a fixed order before it writes: revision, optional
 * checksum, baseline fingerprint, plan validity, the front end's beforeWrite, and a fresh recheck
 * of the store. Preview builds the same plan and overlay but writes nothing.
 */
#include "tessellon/actions/actions.h"

#include "tessellon/model/date.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/state/baseline_fingerprint.h"

#include <cctype>

namespace tessellon {

namespace {

bool isSavedLayoutError(const SavedLayoutError& e, SavedLayoutError::Kind kind) { return e.kind() == kind; }

// Builds the stale-revision refusal from the id and the expected revision, adding the present
// revision when it can be read. Keys from `extra` are added only where the facts don't already use
// that name, so they can never overwrite id or either revision. For example, applySavedLayout's
// {"applied": false} joins as a new key.
ActionResult staleRevision(const ActionWords& words, const Uuid& id, const Uuid& expected,
                           const SavedLayoutStore& store, const Json& extra) {
    Json facts = {{"id", id.uuidString()}, {"expectedRevision", expected.uuidString()}};
    try {
        // Loaded by id alone, so the record's present revision is read instead of checked against
        // the expected one.
        facts["currentRevision"] = store.load(id).revision.uuidString();
    } catch (...) {
        // The record may be gone or unreadable by now; the refusal stands without it.
    }
    for (auto it = extra.begin(); it != extra.end(); ++it)
        if (!facts.contains(it.key())) facts[it.key()] = it.value();
    return refused(ActionFailure{FailureKind::staleRevision,
                                 "saved layout " + id.uuidString() +
                                     " has changed since the revision this call expected (it was renamed or replaced); "
                                     "nothing was written and nothing was changed. " +
                                     words.savedLayoutRetry,
                                 std::move(facts)});
}

// Names clash only within one source device, so the refusal carries the device's udid beside the
// name.
ActionResult duplicateName(const std::string& name, const std::string& udid) {
    return refused(ActionFailure{FailureKind::duplicateName,
                                 "a saved layout named \"" + name + "\" already exists on this device (" + udid +
                                     "). Names are unique per source device, not across the library: choose another "
                                     "name, or rename or delete the existing record first.",
                                 {{"name", name}, {"udid", udid}}});
}

// Uses the stale-revision kind but its own wire code, "checksum_mismatch". `expected` is echoed
// exactly as given, not lowercased.
ActionResult checksumMismatch(const ActionWords& words, const Uuid& id, const std::string& expected,
                              const std::string& current) {
    return refused(ActionFailure{
        FailureKind::staleRevision,
        "saved layout " + id.uuidString() + " does not hold the payload this call expected: " + words.checksumMismatch +
            "; nothing was written and no snapshot was taken. " + words.checksumRetry,
        {{"applied", false}, {"id", id.uuidString()}, {"expectedChecksum", expected}, {"currentChecksum", current}},
        "checksum_mismatch"});
}

// Gathers the device facts stored with a record: the icon metrics over the session, then name,
// model and OS version from describe().
SavedLayoutSource savedLayoutSource(DeviceConnection& device) {
    SavedLayoutSource source;
    source.metrics = DeviceMetrics::fromWire(device.session()->getHomeScreenIconMetrics());
    source.udid = device.udid();
    // In the call's own session, as its answer names the device.
    const LockdownInfo info = device.describe();
    source.name = info.name;
    source.model = info.productType;
    source.osVersion = info.productVersion;
    return source;
}

// Members added to saved-layout previews and write answers. crossDevice is true when the record
// came from a device whose udid differs from the target's. baselineFingerprint is the value
// applySavedLayout later compares with expectedBaseline.
Json savedLayoutPlanObject(const WritePlan& plan, const SavedLayout& record, const std::string& deviceUDID) {
    return Json{{"layout", savedLayoutObject(record)},
                {"crossDevice", record.source.udid != deviceUDID},
                {"warnings", issueObjects(plan.warnings())},
                {"predictedAppDrops", appObjects(plan.predictedAppDrops())},
                {"baselineFingerprint", BaselineFingerprint::of(plan.baselineWire)}};
}

// The record, or the stale-revision refusal to answer instead.
struct LoadedSavedLayout {
    // loadSavedLayout sets exactly one of these two members.
    std::optional<SavedLayout> record;
    std::optional<ActionResult> refused;
};

LoadedSavedLayout loadSavedLayout(const ActionContext& context, const SavedLayoutStore& store, const Uuid& id,
                                  const std::optional<Uuid>& revision, const Json& extra) {
    try {
        return {store.load(id, revision), std::nullopt};
    } catch (const SavedLayoutError& e) {
        // Only a stale-revision error with a revision given becomes a refusal. Without a revision
        // there is nothing expected to report, so the error propagates like any other kind.
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::staleRevision) || !revision) throw;
        return {std::nullopt, staleRevision(context.actionWords, id, *revision, store, extra)};
    }
}

} // namespace

// An optional udid filters the readable records by their source device. Unreadable files are
// listed whatever the filter.
ActionResult listSavedLayouts(const ActionContext& context, const std::optional<std::string>& udid) {
    const SavedLayoutStore store = context.savedLayoutStore();
    Json layouts = Json::array();
    Json unavailable = Json::array();
    for (const SavedLayoutEntry& entry : store.list()) {
        if (const auto* file = entry.unavailableFile()) {
            unavailable.push_back(Json{{"file", file->url.filename().string()}, {"reason", file->reason}});
        } else if (const SavedLayout* record = entry.layout()) {
            if (udid && record->source.udid != *udid) continue;
            layouts.push_back(savedLayoutObject(*record));
        }
    }
    // Taken before `layouts` is moved into the document below, where size() would no longer give
    // the count.
    const std::size_t count = layouts.size();
    ActionResult result;
    result.document = {{"layouts", std::move(layouts)},
                       {"count", count},
                       {"unavailable", std::move(unavailable)},
                       {"root", store.root().string()}};
    if (udid) result.document["udid"] = *udid;
    return result;
}

// The name is judged after trimming. An invalid name throws; no refusal is returned.
void checkSavedLayoutName(const std::string& name) {
    if (!saved_layout_rules::isValidName(saved_layout_rules::trimmed(name))) throw SavedLayoutError::invalidName();
}

// The icon state is read once. That same value is both saved and fingerprinted, so the answer's
// baselineFingerprint matches the saved state. The device itself is never written.
ActionResult saveLayout(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                        const std::string& name) {
    const PlistValue state = device->session()->getIconState();
    const SavedLayoutStore store = context.savedLayoutStore();
    const SavedLayoutSource source = savedLayoutSource(*device);
    const Date capturedAt = context.clock();
    const Date date = context.clock();
    std::optional<SavedLayout> record;
    try {
        record = store.save(state, name, source, capturedAt, date);
    } catch (const SavedLayoutError& e) {
        // Only a duplicate name becomes a refusal. Any other store error propagates.
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::duplicateName)) throw;
        return duplicateName(e.text(), source.udid);
    }
    ActionResult result;
    result.document = {{"saved", true},
                       {"deviceWritten", false},
                       {"layout", savedLayoutObject(*record)},
                       {"baselineFingerprint", BaselineFingerprint::of(state)},
                       {"root", store.root().string()}};
    return result;
}

ActionResult renameSavedLayout(const ActionContext& context, const Uuid& id, const Uuid& revision,
                               const std::string& name) {
    const SavedLayoutStore store = context.savedLayoutStore();
    std::optional<SavedLayout> record;
    try {
        record = store.rename(id, revision, name, context.clock());
    } catch (const SavedLayoutError& e) {
        // A stale revision is checked first, so it is never reported as a duplicate name.
        if (isSavedLayoutError(e, SavedLayoutError::Kind::staleRevision))
            return staleRevision(context.actionWords, id, revision, store, Json::object());
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::duplicateName)) throw;
        std::string udid = "unknown device";
        try {
            udid = store.load(id).source.udid;
        } catch (...) {
            // Only for the refusal's words: the record may be gone or unreadable by now.
        }
        return duplicateName(e.text(), udid);
    }
    ActionResult result;
    result.document = {{"renamed", true},
                       {"changed", record->revision != revision},
                       {"previousRevision", revision.uuidString()},
                       {"layout", savedLayoutObject(*record)}};
    return result;
}

ActionResult deleteSavedLayout(const ActionContext& context, const Uuid& id, const std::optional<Uuid>& givenRevision) {
    const SavedLayoutStore store = context.savedLayoutStore();
    // An unreadable file under this id is removed without any revision check. Only a readable
    // record needs the caller's revision.
    if (const auto removed = store.removeUnreadable(id)) {
        ActionResult result;
        result.document = {{"deleted", true}, {"id", id.uuidString()}, {"file", removed->filename().string()}};
        return result;
    }
    // A readable record cannot be deleted without a revision. Its absence is an argument error,
    // not a refusal.
    if (!givenRevision) throw ArgumentError("invalid_argument", context.actionWords.revisionRequired);
    const Uuid& revision = *givenRevision;
    try {
        store.remove(id, revision);
    } catch (const SavedLayoutError& e) {
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::staleRevision)) throw;
        return staleRevision(context.actionWords, id, revision, store, Json::object());
    }
    ActionResult result;
    result.document = {{"deleted", true}, {"id", id.uuidString()}, {"revision", revision.uuidString()}};
    return result;
}

ActionResult previewSavedLayout(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                                const Uuid& id, const std::optional<Uuid>& revision) {
    const SavedLayoutStore store = context.savedLayoutStore();
    const VerifiedWriter writer = context.writer(device, context.snapshotStore());
    LoadedSavedLayout loaded = loadSavedLayout(context, store, id, revision, Json::object());
    if (loaded.refused) return std::move(*loaded.refused);
    const WritePlan plan = writer.planSavedLayout(*loaded.record);
    ActionResult result;
    result.document = planPreviewObject(plan);
    const Json overlay = savedLayoutPlanObject(plan, *loaded.record, device->udid());
    // Overlay keys replace any key of the same name from planPreviewObject.
    for (auto it = overlay.begin(); it != overlay.end(); ++it) result.document[it.key()] = it.value();
    // A plan that can't execute still returns the full preview, with the failure added.
    if (!plan.canExecute()) previewRefused(result);
    return result;
}

ActionResult applySavedLayout(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                              const Uuid& id, const Uuid& revision, const std::optional<std::string>& expectedChecksum,
                              const WriteOptions& options) {
    // Builds the store, and a writer for this device over the snapshot store, from the context.
    return applySavedLayout(context, context.savedLayoutStore(), context.writer(device, context.snapshotStore()), id,
                            revision, expectedChecksum, options);
}

ActionResult applySavedLayout(const ActionContext& context, const SavedLayoutStore& store, const VerifiedWriter& writer,
                              const Uuid& id, const Uuid& revision, const std::optional<std::string>& expectedChecksum,
                              const WriteOptions& options) {
    // Joined into every stale-revision refusal below, so the answer states that nothing was
    // applied.
    const Json notApplied = {{"applied", false}};
    LoadedSavedLayout first = loadSavedLayout(context, store, id, revision, notApplied);
    if (first.refused) return std::move(*first.refused);
    const SavedLayout& record = *first.record;

    if (expectedChecksum) {
        // The caller's checksum is lowercased before comparing, and the stored one is compared as
        // held. For example, "AB12" given matches a stored "ab12".
        std::string lowered = *expectedChecksum;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lowered != record.payloadChecksum)
            return checksumMismatch(context.actionWords, id, *expectedChecksum, record.payloadChecksum);
    }

    const WritePlan plan = writer.planSavedLayout(record);
    // Fingerprint of the device state the plan was built on, compared with the caller's
    // expectation before any write.
    const std::string current = BaselineFingerprint::of(plan.baselineWire);
    if (options.expectedBaseline && *options.expectedBaseline != current)
        return refused(ActionFailure::stale(StaleBaseline{*options.expectedBaseline, current},
                                            context.actionWords.staleRecordedExpectation));
    if (!plan.canExecute())
        return refused(ActionFailure{FailureKind::validationFailed,
                                     "validation failed against the device's current state; nothing was written",
                                     {{"applied", false},
                                      {"errors", issueObjects(plan.errors())},
                                      {"layout", savedLayoutObject(record)},
                                      {"crossDevice", record.source.udid != writer.udid()}}});

    // The front end may veto with its own failure. A saved layout has no compile warnings, so it
    // is passed an empty array.
    if (options.beforeWrite)
        if (auto refusal = options.beforeWrite(plan, Json::array())) return refused(std::move(*refusal));

    // Another program may have renamed or replaced the record while the device was read
    // (or while the write was being confirmed).
    std::optional<SavedLayoutRecheck> again;
    try {
        again = store.recheck(id, revision, record.payloadChecksum);
    } catch (const SavedLayoutError& e) {
        if (!isSavedLayoutError(e, SavedLayoutError::Kind::staleRevision)) throw;
        return staleRevision(context.actionWords, id, revision, store, notApplied);
    }
    // `again` is always set here, since a throwing recheck either returned or rethrew above. Same
    // revision but a changed payload is answered as a checksum mismatch against the checksum read
    // at the first load.
    if (again->payloadChanged)
        return checksumMismatch(context.actionWords, id, record.payloadChecksum, again->current.payloadChecksum);

    // Writes the plan built before the recheck, labelled savedLayoutLabel.
    WriteReport report = writer.execute(plan, context.savedLayoutLabel, context.provenance, options.progress);
    return writtenResult(report, savedLayoutPlanObject(plan, record, writer.udid()), options);
}

} // namespace tessellon
