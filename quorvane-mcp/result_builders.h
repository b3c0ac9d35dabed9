#pragma once

#include "quorvane-mcp/tool_result.h"

#include "tessellon/actions/action_json.h"
#include "tessellon/actions/actions.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"

#include <string>

namespace quorvane::mcp {

using tessellon::appObjects;
using tessellon::compileIssueObjects;
using tessellon::diffObjects;
using tessellon::issueObjects;
using tessellon::layoutObject;
using tessellon::metricsObject;
using tessellon::planPreviewObject;
using tessellon::predictionObject;
using tessellon::summaryObject;
using tessellon::toJson;
using tessellon::writeReportObject;

// An action's answer as a tool result: an error result when the action failed.
ToolResult toolResult(tessellon::ActionResult result);
// The same for an action on a device, naming it ("device") as the answer of every call that
// read one does.
ToolResult toolResult(tessellon::ActionResult result, const Json& device);

// The layout as get_layout answers it (layoutObject), written straight from the layout.
std::string layoutText(const tessellon::HomeScreenLayout& layout, const std::string& fingerprint,
                       const tessellon::DeviceMetrics& metrics, const Json& device);

} // namespace quorvane::mcp
