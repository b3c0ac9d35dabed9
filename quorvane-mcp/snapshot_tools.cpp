#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/actions/device_choice.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult listSnapshots(const ServerContext& context, const Json& arguments) {
    // This computer's files: a device named need not be attached; none named is the one attached.
    std::optional<std::string> udid = udidArgument(arguments);
    if (!udid) udid = chooseDevice(context, DeviceRequest{}).udid;
    return toolResult(tessellon::listSnapshots(context, *udid));
}

ToolResult previewRestoreSnapshot(const ServerContext& context, const Json& arguments) {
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
            WriteOptions options;
            options.expectedBaseline = optionalString(arguments, "expectedBaseline");
            options.progress = progress;
            return toolResult(
                tessellon::restoreSnapshot(context, device, optionalString(arguments, "snapshot"), options), named);
        });
}

} // namespace quorvane::mcp
