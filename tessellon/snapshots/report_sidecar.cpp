/*
 * Rewrites a snapshot's record sidecar while the snapshot's folder is locked. Each method first
 * checks that the snapshot file is still there and reads its current record, then writes a record
 * that keeps the stored provenance and device name but carries a new report or send state.
 */
#include "tessellon/snapshots/snapshot_record.h"
#include "tessellon/snapshots/snapshot_store.h"

#include "tessellon/fileio/file_io.h"

namespace tessellon {

void SnapshotStore::saveReport(const Snapshot& snapshot, PersistedWriteReport report,
                               const std::optional<std::string>& renderedPlanPart) const {
    fileio::FolderLock lock(snapshot.url.parent_path());

    if (!fileio::entryExists(snapshot.url)) throw SnapshotError::missingAfterSave(snapshot.url);

    const Snapshot current = readRecord(snapshot);
    // A missing or unreadable record stops the write, so provenance is never made up here.
    if (!current.record) throw SnapshotError::invalidRecord(current.recordError.value_or("provenance is not recorded"));

    // A fresh record stamped with the current version, so a record stored in an older version is
    // rewritten in the current one.
    SnapshotRecord record;
    record.version = SnapshotRecord::currentVersion;
    record.snapshotFilename = snapshot.filename();
    record.udid = snapshot.udid;
    record.provenance = current.record->provenance;
    record.report = std::move(report);
    // Storing a report always marks the write as sent, whatever the earlier state was.
    record.sendState = SendState::sent;
    record.deviceName = current.record->deviceName;
    writeRecord(record, snapshot, renderedPlanPart);
}

void SnapshotStore::saveSendState(const Snapshot& snapshot, SendState state) const {
    fileio::FolderLock lock(snapshot.url.parent_path());

    if (!fileio::entryExists(snapshot.url)) throw SnapshotError::missingAfterSave(snapshot.url);

    const Snapshot current = readRecord(snapshot);
    if (!current.record) throw SnapshotError::invalidRecord(current.recordError.value_or("provenance is not recorded"));

    // Starts from the stored record so its report and every other member survive; only sendState
    // changes.
    SnapshotRecord record = *current.record;
    record.sendState = state;
    writeRecord(record, snapshot);
}

} // namespace tessellon
