#pragma once

#include "quorvane-mcp/server_context.h"
#include "quorvane-mcp/tool_result.h"

#include "tessellon/actions/action_context.h"
#include "tessellon/actions/action_json.h"

#include <functional>
#include <memory>

namespace quorvane::mcp {

using tessellon::AdvisedDeviceFailure;
using tessellon::transportText;

// Opens the call's own connection from "udid" and "network", runs the body and closes the
// connection on every path (tessellon::withDevice).
ToolResult withDeviceConnection(
    const ServerContext& context, const Json& arguments,
    const std::function<ToolResult(const std::shared_ptr<tessellon::DeviceConnection>&)>& body);

} // namespace quorvane::mcp
