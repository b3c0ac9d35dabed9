#pragma once

#include "tessellon/model/timing.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/device_listing.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace tessellon::mcp {

// Everything the tools reach outside themselves, fixed when the catalogue is made:
// where the multiplexer is and how the device link waits (its sleeper also settles
// writes), where snapshots and saved layouts live, and the wall clock for new records.
struct ServerContext {
    DeviceLinkOptions link;
    // Holds "Snapshots" and "SavedLayouts"; empty: the stores' own default folders,
    // found at each use as before.
    std::filesystem::path dataRoot;
    WallClock clock = Date::now;

    std::shared_ptr<const SnapshotStore> snapshotStore() const;
    SavedLayoutStore savedLayoutStore() const;
};

} // namespace tessellon::mcp
