#pragma once

#include "quorvane-mcp/server_context.h"
#include "quorvane-mcp/tool_result.h"

#include "tessellon/actions/action_context.h"
#include "tessellon/actions/action_json.h"

#include <functional>
#include <memory>

namespace quorvane::mcp {

using tessellon::transportText;

// Chooses the call's device from "udid" as the library does for every front end (the one named,
// or the only one attached), opens its own connection over "network", runs the body with the
// device as the answer names it ("device") and closes the connection on every path.
ToolResult withDeviceConnection(
    const ServerContext& context, const Json& arguments,
    const std::function<ToolResult(const std::shared_ptr<tessellon::DeviceConnection>&, const Json& device)>& body);

} // namespace quorvane::mcp
