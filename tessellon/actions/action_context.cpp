#include "tessellon/actions/action_context.h"

#include "tessellon/diagnostics/error_description.h"
#include "tessellon/fileio/file_io.h"

namespace tessellon {

std::shared_ptr<const SnapshotStore> ActionContext::snapshotStore() const {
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
    if (writeSession) session = writeSession(device->session());
    VerifiedWriter writer = writerFor(device, std::move(snapshots), clock, std::move(session));
    writer.setDeviceName(deviceName);
    return writer;
}

namespace {

// The device as the device list names it: its name, else its UDID; the first listed device
// when none was asked for, as the connection picks it.
std::string deviceName(const ActionContext& context, const std::optional<std::string>& udid) {
    try {
        for (const DeviceSummary& device : DeviceConnection::list(context.link))
            if (!udid || device.udid == *udid) return device.name.value_or(device.udid);
    } catch (...) {
        // Only for the words of a failure being reported: that failure is the one to report.
    }
    return udid.value_or("The device");
}

} // namespace

void withDevice(const ActionContext& context, const std::optional<std::string>& udid, bool network,
                const std::function<void(const std::shared_ptr<DeviceConnection>&)>& body) {
    const int attempts = network ? 30 : 1;
    std::shared_ptr<DeviceConnection> device;
    try {
        device = DeviceConnection::connect(udid, network, attempts, 1.0, context.link);
    } catch (...) {
        // Sorted once, here: a first-run failure goes on with its advice, any other as it came.
        const std::exception_ptr error = std::current_exception();
        if (firstRunAdvice(error, {}))
            throw AdvisedDeviceFailure(error, *firstRunAdvice(error, deviceName(context, udid)));
        throw;
    }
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
