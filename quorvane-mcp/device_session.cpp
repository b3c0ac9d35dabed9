#include "quorvane-mcp/device_session.h"

#include "quorvane-mcp/tool_catalogue.h"

#include "tessellon/actions/device_choice.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult withDeviceConnection(
    const ServerContext& context, const Json& arguments,
    const std::function<ToolResult(const std::shared_ptr<DeviceConnection>&, const Json& device)>& body) {
    const ConnectionArguments connection = connectionArguments(arguments);
    // Described in the call's own session, as every front end names the device it read.
    const ListedDevice chosen = chooseDevice(context, DeviceRequest{connection.udid, false, false});
    ToolResult result;
    withChosenDevice(
        context, chosen, connection.network,
        [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) { result = body(device, named); });
    return result;
}

} // namespace quorvane::mcp
