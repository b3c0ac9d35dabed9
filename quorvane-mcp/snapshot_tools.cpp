#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/transport/usbmux.h"

namespace quorvane::mcp {

using namespace tessellon;

namespace {

// The device chosen as connecting does: its first USB entry, else its first entry.
std::string udidFromMultiplexer(const ServerContext& context) {
    USBMuxClient client(context.link.socketPath);
    const std::vector<USBMuxDevice> devices = client.listDevices();
    for (const USBMuxDevice& device : devices)
        if (device.connectionType == "USB") return device.udid;
    if (devices.empty()) throw DeviceConnectionError::noDevices();
    return devices.front().udid;
}

} // namespace

ToolResult listSnapshots(const ServerContext& context, const Json& arguments) {
    std::optional<std::string> udid = udidArgument(arguments);
    if (!udid) udid = udidFromMultiplexer(context);
    return toolResult(tessellon::listSnapshots(context, *udid));
}

ToolResult previewRestoreSnapshot(const ServerContext& context, const Json& arguments) {
    requireStringArguments(arguments, {"udid", "snapshot"});
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        return toolResult(previewRestore(context, device, optionalString(arguments, "snapshot")));
    });
}

ToolResult restoreSnapshot(const ServerContext& context, const Json& arguments, const WriteProgress& progress) {
    requireStringArguments(arguments, {"udid", "snapshot", "expectedBaseline"});
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        WriteOptions options;
        options.expectedBaseline = optionalString(arguments, "expectedBaseline");
        options.progress = progress;
        return toolResult(tessellon::restoreSnapshot(context, device, optionalString(arguments, "snapshot"), options));
    });
}

} // namespace quorvane::mcp
