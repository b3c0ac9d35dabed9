/*
 * Lists a device's snapshots and previews or performs a restore of one. The snapshot is chosen by
 * filename, or is the first listed one when none is named. A restore is refused in this order: a
 * baseline fingerprint that differs from the caller's expectation, a plan that breaks the device's
 * rules, then the front end's veto. Only then is it written, with the label "pre-restore" and the
 * restore provenance. The answer reports the restored filename, the fingerprint and the plan's
 * warnings.
 */
#include "tessellon/actions/actions.h"

#include "tessellon/model/date.h"
#include "tessellon/state/baseline_fingerprint.h"

namespace tessellon {

namespace {

Snapshot selectSnapshot(const std::optional<std::string>& named, const std::vector<Snapshot>& from,
                        const std::string& udid) {
    if (!named) {
        // The newest of none: no snapshot answers to the call, as one named that is not there.
        if (from.empty()) throw ArgumentError("unknown_snapshot", "no snapshots exist for " + udid);
        // With no name given, the first snapshot in the store's listing is chosen.
        return from.front();
    }
    for (const Snapshot& snapshot : from)
        if (snapshot.filename() == *named) return snapshot;
    std::vector<std::string> candidates;
    // Up to five filenames from the front of the listing are offered as candidates. For example, 8
    // snapshots give the first 5, and 2 give both.
    for (std::size_t i = 0; i < from.size() && i < 5; ++i) candidates.push_back(from[i].filename());
    throw ArgumentError("unknown_snapshot", "no snapshot with that filename for " + udid, *named,
                        std::move(candidates));
}

// Keeps the store beside its chosen snapshot, so the preview's writer is built over the store the
// snapshot was listed from.
struct RestoreSetup {
    std::shared_ptr<const SnapshotStore> store;
    Snapshot snapshot;
};

RestoreSetup chooseSnapshot(const ActionContext& context, const std::optional<std::string>& named,
                            const DeviceConnection& device) {
    auto store = context.snapshotStore();
    const std::vector<Snapshot> snapshots = store->listed(device.udid());
    return {store, selectSnapshot(named, snapshots, device.udid())};
}

} // namespace

ActionResult listSnapshots(const ActionContext& context, const std::string& udid) {
    // The shared pointer is held so that the reference below stays valid for the whole call.
    const std::shared_ptr<const SnapshotStore> stored = context.snapshotStore();
    const SnapshotStore& store = *stored;
    Json entries = Json::array();
    // checked() yields entries that may carry damage, unlike the listed() used for restores.
    for (const Snapshot& snapshot : store.checked(udid)) {
        Json entry = {{"snapshot", snapshot.filename()}, {"date", isoDateText(snapshot.date)}};
        if (snapshot.label) entry["label"] = *snapshot.label;
        // Listed all the same, so that a caller sees why a restore of it would be refused.
        if (snapshot.damage) entry["damaged"] = *snapshot.damage;
        entries.push_back(std::move(entry));
    }
    // Taken before `entries` is moved into the document.
    const std::size_t count = entries.size();
    ActionResult result;
    result.document =
        Json{{"udid", udid}, {"snapshots", std::move(entries)}, {"count", count}, {"root", store.root().string()}};
    return result;
}

ActionResult previewRestore(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                            const std::optional<std::string>& snapshot) {
    // Throws an unknown_snapshot argument error when nothing matches, before any plan is built.
    const RestoreSetup setup = chooseSnapshot(context, snapshot, *device);
    const VerifiedWriter writer = context.writer(device, setup.store);
    const WritePlan plan = writer.restorePlan(setup.snapshot);
    ActionResult result;
    result.document = planPreviewObject(plan);
    result.document["snapshot"] = setup.snapshot.filename();
    // A plan that can't execute still answers with its full preview, plus the failure.
    if (!plan.canExecute()) previewRefused(result);
    return result;
}

ActionResult restoreSnapshot(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                             const std::optional<std::string>& snapshot, const WriteOptions& options) {
    std::shared_ptr<const SnapshotStore> store = context.snapshotStore();
    const VerifiedWriter writer = context.writer(device, store);
    return restoreSnapshot(context, std::move(store), writer, snapshot, options);
}

ActionResult restoreSnapshot(const ActionContext& context, std::shared_ptr<const SnapshotStore> store,
                             const VerifiedWriter& writer, const std::optional<std::string>& snapshot,
                             const WriteOptions& options) {
    // Listed afresh from this store at restore time, by the writer's udid.
    const Snapshot chosen = selectSnapshot(snapshot, store->listed(writer.udid()), writer.udid());
    const WritePlan plan = writer.restorePlan(chosen);
    // Fingerprint of the device state the restore plan was read from. A caller's expectedBaseline
    // must equal it.
    const std::string current = BaselineFingerprint::of(plan.baselineWire);
    if (options.expectedBaseline && *options.expectedBaseline != current) {
        return refused(ActionFailure::stale(StaleBaseline{*options.expectedBaseline, current},
                                            context.actionWords.staleRecordedExpectation));
    }
    if (!plan.canExecute()) {
        return refused(
            ActionFailure{FailureKind::validationFailed,
                          "the snapshot's layout " + chosen.filename() + " breaks the device's rules" +
                              context.actionWords.rulesListed + ". Nothing was written",
                          {{"errors", issueObjects(plan.errors())}, {"warnings", issueObjects(plan.warnings())}}});
    }
    if (options.beforeWrite)
        if (auto refusal = options.beforeWrite(plan, Json::array())) return refused(std::move(*refusal));
    WriteReport report = writer.execute(plan, std::string("pre-restore"), context.restoreProvenance, options.progress);
    const Json extra = {
        {"restored", chosen.filename()}, {"baselineFingerprint", current}, {"warnings", issueObjects(plan.warnings())}};
    return writtenResult(report, extra, options);
}

} // namespace tessellon
