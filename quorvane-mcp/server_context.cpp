#include "server_context.h"

namespace tessellon::mcp {

std::shared_ptr<const SnapshotStore> ServerContext::snapshotStore() const {
    if (dataRoot.empty()) return std::make_shared<const SnapshotStore>();
    return std::make_shared<const SnapshotStore>(dataRoot / "Snapshots");
}

SavedLayoutStore ServerContext::savedLayoutStore() const {
    if (dataRoot.empty()) return SavedLayoutStore();
    return SavedLayoutStore(dataRoot / "SavedLayouts");
}

} // namespace tessellon::mcp
