#pragma once

#include "quorvane-mcp/server_context.h"
#include "quorvane-mcp/tool_result.h"

#include "tessellon/transport/device_connection.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvane::mcp {

// "USB", "Wi-Fi" or "unknown".
std::string transportText(tessellon::TransportKind kind);

// Opens the call's own connection from "udid" and "network", runs the body and
// closes the connection on every path.
ToolResult withDeviceConnection(
    const ServerContext& context, const Json& arguments,
    const std::function<ToolResult(const std::shared_ptr<tessellon::DeviceConnection>&)>& body);

} // namespace quorvane::mcp
