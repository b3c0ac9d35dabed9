#include "quorvane-mcp/device_session.h"

#include "quorvane-mcp/tool_catalogue.h"

#include "tessellon/actions/device_choice.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult withDeviceConnection(
    const ServerContext& context, const Json& arguments,
    const std::function<ToolResult(const std::shared_ptr<DeviceConnection>&, const Json& device)>& body) {
    const ConnectionArguments connection = connectionArguments(arguments);
    const ListedDevice chosen = chooseDevice(context, DeviceRequest{connection.udid});
    ToolResult result;
    withDevice(context, chosen.udid, connection.network, [&](const std::shared_ptr<DeviceConnection>& device) {
        result = body(device, chosenDeviceObject(chosen, device->kind()));
    });
    return result;
}

} // namespace quorvane::mcp
