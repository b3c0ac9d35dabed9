#include "quorvane-mcp/result_builders.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult toolResult(const ActionResult& result) { return ToolResult::json(result.document, result.failed()); }

ToolResult toolResult(ActionResult result, const Json& device) {
    if (result.document.is_object() && !result.document.contains("device")) result.document["device"] = device;
    return ToolResult::json(result.document, result.failed());
}

} // namespace quorvane::mcp
