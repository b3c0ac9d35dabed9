#include "quorvane-mcp/device_session.h"

#include "quorvane-mcp/tool_catalogue.h"

#include "tessellon/diagnostics/error_description.h"

namespace quorvane::mcp {

using namespace tessellon;

std::string transportText(TransportKind kind) { return kind.rawValue(); }

namespace {

// The device as list_devices names it: its name, else its UDID; the first listed device when
// none was asked for, as the connection picks it.
std::string deviceName(const ServerContext& context, const std::optional<std::string>& udid) {
    try {
        for (const DeviceSummary& device : DeviceConnection::list(context.link))
            if (!udid || device.udid == *udid) return device.name.value_or(device.udid);
    } catch (...) {
        // Only for the words of a failure being reported: that failure is the one to report.
    }
    return udid.value_or("The device");
}

} // namespace

ToolResult withDeviceConnection(const ServerContext& context, const Json& arguments,
                                const std::function<ToolResult(const std::shared_ptr<DeviceConnection>&)>& body) {
    const ConnectionArguments connection = connectionArguments(arguments);
    // A locked phone's Wi-Fi entry comes and goes, so Wi-Fi gets 30 tries a second apart.
    const int attempts = connection.network ? 30 : 1;
    std::shared_ptr<DeviceConnection> device;
    try {
        device = DeviceConnection::connect(connection.udid, connection.network, attempts, 1.0, context.link);
    } catch (...) {
        // Sorted once, here: a first-run failure goes on with its advice, any other as it came.
        const std::exception_ptr error = std::current_exception();
        if (firstRunAdvice(error, {}))
            throw AdvisedDeviceFailure(error, *firstRunAdvice(error, deviceName(context, connection.udid)));
        throw;
    }
    try {
        ToolResult result = body(device);
        device->close();
        return result;
    } catch (...) {
        // The tool's failure goes on to the caller; the device is let go first.
        device->close();
        throw;
    }
}

} // namespace quorvane::mcp
