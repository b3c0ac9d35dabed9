/*
 * Gives tools the per-call resources a ServerContext holds: snapshot and saved-layout stores under
 * dataRoot, a verified writer bound to one device, and the optional answer consulted before a
 * write. Every call builds a new object, and nothing is cached here.
 */
#include "quorvane-mcp/server_context.h"

#include "tessellon/transport/device_connection.h"

namespace quorvane::mcp {

using namespace tessellon;

std::shared_ptr<const SnapshotStore> ServerContext::snapshotStore() const {
    // With no dataRoot the store is default-constructed, not rooted at a bare relative "Snapshots"
    // path.
    if (dataRoot.empty()) return std::make_shared<const SnapshotStore>();
    return std::make_shared<const SnapshotStore>(dataRoot / "Snapshots");
}

SavedLayoutStore ServerContext::savedLayoutStore() const {
    if (dataRoot.empty()) return SavedLayoutStore();
    return SavedLayoutStore(dataRoot / "SavedLayouts");
}

VerifiedWriter ServerContext::writer(const std::shared_ptr<DeviceConnection>& device,
                                     std::shared_ptr<const SnapshotStore> snapshots) const {
    std::shared_ptr<SpringBoardSession> session;
    // With no writeSession hook, writerFor gets a null session.
    if (writeSession) session = writeSession(device->session());
    return writerFor(device, std::move(snapshots), clock, std::move(session));
}

std::optional<ToolResult> ServerContext::answerBeforeWrite(const WritePlan& plan, const Json& compileWarnings) const {
    // Without a beforeWrite hook there is never an answer; otherwise the hook's own optional is
    // returned as is.
    if (!beforeWrite) return std::nullopt;
    return beforeWrite(plan, compileWarnings);
}

} // namespace quorvane::mcp
