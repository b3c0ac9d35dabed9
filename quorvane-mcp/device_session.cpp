#include "quorvane-mcp/device_session.h"

#include "quorvane-mcp/tool_catalogue.h"

namespace quorvane::mcp {

using namespace tessellon;

std::string transportText(TransportKind kind) { return kind.rawValue(); }

ToolResult withDeviceConnection(const ServerContext& context, const Json& arguments,
                                const std::function<ToolResult(const std::shared_ptr<DeviceConnection>&)>& body) {
    const ConnectionArguments connection = connectionArguments(arguments);
    // A locked phone's Wi-Fi entry comes and goes, so Wi-Fi gets 30 tries a second apart.
    const int attempts = connection.network ? 30 : 1;
    std::shared_ptr<DeviceConnection> device =
        DeviceConnection::connect(connection.udid, connection.network, attempts, 1.0, context.link);
    try {
        ToolResult result = body(device);
        device->close();
        return result;
    } catch (...) {
        device->close();
        throw;
    }
}

} // namespace quorvane::mcp
