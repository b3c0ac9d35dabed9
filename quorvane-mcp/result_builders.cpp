/*
 * Turns an action's result into a tool result, flagged as an error when the action failed.
 */
#include "quorvane-mcp/result_builders.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult toolResult(ActionResult result) {
    const bool failed = result.failed();
    return ToolResult::json(std::move(result.document), failed);
}

ToolResult toolResult(ActionResult result, const Json& device) {
    // "device" is added only to an object answer that lacks one.
    if (result.document.is_object() && !result.document.contains("device")) result.document["device"] = device;
    const bool failed = result.failed();
    return ToolResult::json(std::move(result.document), failed);
}

} // namespace quorvane::mcp
