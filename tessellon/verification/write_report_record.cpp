/*
 * Builds the form of a write report that a snapshot's record keeps, and saves it. persistedPlan
 * fills in what the plan decides: texts repaired to well-formed UTF-8, and the baseline and target
 * as binary property lists. addReadBack then adds the outcome of reading back.
 * persistedWriteReport runs the two in that order, and saveReport hands the result to the store
 * under the report's snapshot.
 */
#include "tessellon/verification/write_report_record.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/text/text.h"

namespace tessellon {

namespace {

// Sidecars are JSON, so every text they carry must be well-formed UTF-8.
std::vector<LayoutDifference> repaired(const std::vector<LayoutDifference>& differences) {
    std::vector<LayoutDifference> result;
    result.reserve(differences.size());
    for (const LayoutDifference& difference : differences)
        result.push_back({text::repairUtf8(difference.path), text::repairUtf8(difference.message)});
    return result;
}

} // namespace

PersistedWriteReport persistedPlan(const WritePlan& plan, const std::vector<LayoutDifference>& expectedNormalizations,
                                   std::optional<Bytes> baselineWireData) {
    PersistedWriteReport persisted;
    persisted.expectedNormalizations = repaired(expectedNormalizations);
    persisted.planTransport = plan.transport.rawValue();
    // A caller that has already serialised the baseline passes those bytes, and they are moved in,
    // so the baseline is not encoded twice.
    persisted.baselineWire =
        baselineWireData ? std::move(*baselineWireData) : plan.baselineWire.plistData(PlistFormat::binary);
    persisted.targetWire = LayoutCodec::encodeData(plan.target, PlistFormat::binary);
    persisted.issues = plan.issues; // repaired by ValidationIssue itself
    persisted.changes = repaired(plan.changes);
    // Without a list in the plan, installedApps keeps its default value.
    if (plan.installedApps) {
        std::set<std::string> apps;
        // In order already unless a repair changes a text; the hint is then merely wrong.
        for (const std::string& app : *plan.installedApps) apps.emplace_hint(apps.end(), text::repairUtf8(app));
        persisted.installedApps = std::move(apps);
    }
    for (const LayoutChange& change : plan.summary())
        persisted.summary.push_back(text::repairUtf8(change.description()));
    return persisted;
}

void addReadBack(PersistedWriteReport& persisted, const WriteReport& report) {
    // Taken from the unrepaired list, since repairing changes texts but never how many differences
    // there are.
    persisted.verifiedClean = report.unexpectedDifferences.empty();
    persisted.unexpectedDifferences = repaired(report.unexpectedDifferences);
    persisted.transport = report.transport.rawValue();
}

PersistedWriteReport persistedWriteReport(const WriteReport& report) {
    PersistedWriteReport persisted = persistedPlan(report.plan, report.expectedNormalizations);
    addReadBack(persisted, report);
    return persisted;
}

void saveReport(const SnapshotStore& store, const WriteReport& report) {
    store.saveReport(report.snapshot, persistedWriteReport(report));
}

} // namespace tessellon
