/*
 * Setters for the staging state that emit their signal only when assignIfChanged reports a real
 * change.
 */
#include "app/editor/editor_staging.h"

#include "app/core/assign.h"

namespace quorvane {

void EditorStaging::setSnapshots(std::vector<tessellon::Snapshot> snapshots, std::optional<QString> error) {
    // The list is assigned first so that the error's assignment below always runs too; one signal
    // covers either change.
    const bool listChanged = assignIfChanged(snapshots_, std::move(snapshots));
    if (assignIfChanged(snapshotsError_, std::move(error)) || listChanged) emit snapshotsChanged();
}

void EditorStaging::setShowSnapshots(bool show) {
    if (assignIfChanged(showSnapshots_, show)) emit showSnapshotsChanged();
}

}  // namespace quorvane
