#pragma once

#include "server_context.h"
#include "tool_result.h"

#include "tessellon/transport/device_connection.h"

#include <functional>
#include <memory>
#include <string>

namespace tessellon::mcp {

// "USB", "Wi-Fi" or "unknown".
std::string transportText(TransportKind kind);

// Opens the call's own connection from "udid" and "network", runs the body and
// closes the connection on every path.
ToolResult withDeviceConnection(const ServerContext& context, const Json& arguments,
                                const std::function<ToolResult(const std::shared_ptr<DeviceConnection>&)>& body);

} // namespace tessellon::mcp
