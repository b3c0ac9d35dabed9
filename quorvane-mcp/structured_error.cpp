/*
 * Turns a caught exception into a JSON tool result flagged as an error.
 */
#include "quorvane-mcp/tool_result.h"

#include "tessellon/actions/action_failure.h"

namespace quorvane::mcp {

ToolResult structuredError(std::exception_ptr error) {
    return ToolResult::json(tessellon::failureDocument(error), true);
}

} // namespace quorvane::mcp
