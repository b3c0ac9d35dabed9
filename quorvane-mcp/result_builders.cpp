#include "quorvane-mcp/result_builders.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult toolResult(const ActionResult& result) {
    if (result.failure && result.failure->staleBaseline) {
        const StaleBaseline& stale = *result.failure->staleBaseline;
        return ToolResult::json(
            Json{{"applied", false},
                 {"error", "stale_plan"},
                 {"message", "the device's layout is not the state this call expected: `expectedBaseline` does not "
                             "match the current baseline fingerprint; nothing was written and no snapshot was taken. "
                             "Read or preview again and retry with the new fingerprint."},
                 {"expectedBaseline", stale.expected},
                 {"currentBaseline", stale.current},
                 {"drift", Json::array()}},
            true);
    }
    return ToolResult::json(result.document, result.failed());
}

} // namespace quorvane::mcp
