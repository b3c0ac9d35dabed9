#pragma once

namespace quorvane {

// Registers the write history window with the root view and the snapshots sheet with the
// editor window.
void installHistoryParts();

}  // namespace quorvane
