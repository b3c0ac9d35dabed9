#pragma once

#include "tessellon/snapshots/snapshot_record.h"
#include "tessellon/verification/write_plan.h"

namespace tessellon {

class SnapshotStore;

// The report as a snapshot's record keeps it: texts repaired to well-formed UTF-8,
// baseline and encoded target as binary property lists, the plan's change summary.
// Throws the property-list serialiser's error when an icon state cannot be written.
PersistedWriteReport persistedWriteReport(const WriteReport& report);
// The part the plan and its prediction decide, known before anything is read back;
// addReadBack completes it. Throws as persistedWriteReport does.
// `baselineWireData`, when given, is plan.baselineWire.plistData(PlistFormat::binary), already written.
PersistedWriteReport persistedPlan(const WritePlan& plan, const std::vector<LayoutDifference>& expectedNormalizations,
                                   std::optional<Bytes> baselineWireData = std::nullopt);
void addReadBack(PersistedWriteReport& persisted, const WriteReport& report);

// Attaches the report's persisted form to the record of the report's snapshot.
void saveReport(const SnapshotStore& store, const WriteReport& report);

} // namespace tessellon
