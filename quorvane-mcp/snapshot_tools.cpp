/*
 * Three snapshot tool handlers. Listing reads this computer's records for a device that need not
 * be attached. Previewing and restoring run inside withDeviceConnection, which supplies the
 * connection and the `named` device object that each result echoes. Argument types are checked
 * before any device is opened.
 */
#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/actions/device_choice.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult listSnapshots(const ServerContext& context, const Json& arguments) {
    // This computer's files: a device named need not be attached, as long as it has records.
    const LocalDevice device = chooseLocalDevice(context, DeviceRequest{udidArgument(arguments), false, true});
    // The chosen device's object rides beside the list, so the answer names the device whose
    // records were read.
    return toolResult(tessellon::listSnapshots(context, device.device.udid), device.object());
}

ToolResult previewRestoreSnapshot(const ServerContext& context, const Json& arguments) {
    // Only types are checked; either key may be absent or null.
    requireStringArguments(arguments, {"udid", "snapshot"});
    return withDeviceConnection(
        context, arguments, [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            return toolResult(previewRestore(context, device, optionalString(arguments, "snapshot")), named);
        });
}

ToolResult restoreSnapshot(const ServerContext& context, const Json& arguments, const WriteProgress& progress) {
    requireStringArguments(arguments, {"udid", "snapshot", "expectedBaseline"});
    return withDeviceConnection(
        context, arguments, [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            // Only the baseline and progress are set; other WriteOptions fields keep their
            // defaults.
            WriteOptions options;
            options.expectedBaseline = optionalString(arguments, "expectedBaseline");
            options.progress = progress;
            return toolResult(
                tessellon::restoreSnapshot(context, device, optionalString(arguments, "snapshot"), options), named);
        });
}

} // namespace quorvane::mcp
