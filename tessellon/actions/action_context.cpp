/*
 * Builds the stores and writers the actions use from one context, and runs an action's body
 * against a device connection that is closed however the body ends.
 */
#include "tessellon/actions/action_context.h"

#include "tessellon/fileio/file_io.h"

namespace tessellon {

std::shared_ptr<const SnapshotStore> ActionContext::snapshotStore() const {
    // With no data folder set, each store is default-constructed and finds its own folder;
    // otherwise the folder is guarded before a store is made of it.
    if (dataRoot.empty()) return std::make_shared<const SnapshotStore>();
    fileio::guardDataFolder(dataRoot);
    return std::make_shared<const SnapshotStore>(dataRoot / "Snapshots");
}

SavedLayoutStore ActionContext::savedLayoutStore() const {
    if (dataRoot.empty()) return SavedLayoutStore();
    fileio::guardDataFolder(dataRoot);
    return SavedLayoutStore(dataRoot / "SavedLayouts");
}

VerifiedWriter ActionContext::writer(const std::shared_ptr<DeviceConnection>& device,
                                     std::shared_ptr<const SnapshotStore> snapshots) const {
    std::shared_ptr<SpringBoardSession> session;
    // When the front end sets a wrapper, it stands between the writer and the connection's own
    // session.
    if (writeSession) session = writeSession(device->session());
    VerifiedWriter writer = writerFor(device, std::move(snapshots), clock, std::move(session));
    writer.setDeviceName(device->describe().name);
    return writer;
}

void withDevice(const ActionContext& context, const std::optional<std::string>& udid, bool network,
                const std::function<void(const std::shared_ptr<DeviceConnection>&)>& body) {
    // On the network this makes 30 attempts, spaced by the 1.0 passed below; otherwise there is a
    // single try.
    const int attempts = network ? 30 : 1;
    const std::shared_ptr<DeviceConnection> device =
        DeviceConnection::connect(udid, network, attempts, 1.0, context.link);
    try {
        body(device);
        device->close();
    } catch (...) {
        // The action's failure goes on to the caller; the device is let go first.
        device->close();
        throw;
    }
}

} // namespace tessellon
