#include "quorvane-mcp/device_session.h"

#include "quorvane-mcp/tool_catalogue.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult withDeviceConnection(const ServerContext& context, const Json& arguments,
                                const std::function<ToolResult(const std::shared_ptr<DeviceConnection>&)>& body) {
    const ConnectionArguments connection = connectionArguments(arguments);
    ToolResult result;
    withDevice(context, connection.udid, connection.network,
               [&](const std::shared_ptr<DeviceConnection>& device) { result = body(device); });
    return result;
}

} // namespace quorvane::mcp
