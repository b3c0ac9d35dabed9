#include "tessellon/snapshots/snapshot_record.h"
#include "tessellon/snapshots/snapshot_store.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/snapshots/file_io.h"
#include "tessellon/text/text.h"
#include "tessellon/verification/write_plan.h"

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

PersistedWriteReport PersistedWriteReport::fromReport(const WriteReport& report) {
    PersistedWriteReport persisted;
    persisted.verifiedClean = report.unexpectedDifferences.empty();
    persisted.unexpectedDifferences = repaired(report.unexpectedDifferences);
    persisted.expectedNormalizations = repaired(report.expectedNormalizations);
    persisted.transport = report.transport.rawValue();
    persisted.planTransport = report.plan.transport.rawValue();
    persisted.baselineWire = report.plan.baselineWire.plistData(PlistFormat::binary);
    persisted.targetWire = LayoutCodec::encode(report.plan.target).plistData(PlistFormat::binary);
    persisted.issues = report.plan.issues; // repaired by ValidationIssue itself
    persisted.changes = repaired(report.plan.changes);
    if (report.plan.installedApps) {
        std::set<std::string> apps;
        for (const std::string& app : *report.plan.installedApps) apps.insert(text::repairUtf8(app));
        persisted.installedApps = std::move(apps);
    }
    for (const LayoutChange& change : LayoutChangeSummary::summarize(report.plan.baseline, report.plan.target))
        persisted.summary.push_back(text::repairUtf8(change.description()));
    return persisted;
}

void SnapshotStore::saveReport(const WriteReport& report) const {
    const Snapshot& snapshot = report.snapshot;
    fileio::FolderLock lock(snapshot.url.parent_path());

    if (!fileio::entryExists(snapshot.url)) throw SnapshotError::missingAfterSave(snapshot.url);

    const Snapshot current = readRecord(snapshot);
    if (!current.record)
        throw SnapshotError::invalidRecord(current.recordError.value_or("provenance is not recorded"));

    PersistedWriteReport persisted = PersistedWriteReport::fromReport(report);

    SnapshotRecord record;
    record.version = SnapshotRecord::currentVersion;
    record.snapshotFilename = snapshot.filename();
    record.udid = snapshot.udid;
    record.provenance = current.record->provenance;
    record.report = std::move(persisted);
    writeRecord(record, snapshot);
}

} // namespace tessellon
