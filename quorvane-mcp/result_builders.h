#pragma once

#include "quorvane-mcp/tool_result.h"

#include "tessellon/concurrency/executor.h"
#include "tessellon/dsl/compile_issue.h"
#include "tessellon/model/date.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/validation/validation.h"
#include "tessellon/verification/write_plan.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvane::mcp {

struct FrontEndWords;

// The library renders some objects with their own member order; the server sorts anyway.
Json toJson(const nlohmann::ordered_json& value);

// {"bundleID", "name" when present and not empty} per app.
Json appObjects(const std::vector<tessellon::App>& apps);
// columns, rows, pageSlotCapacity, dockCapacity, maxPages, folderPageCapacity.
Json metricsObject(const tessellon::DeviceMetrics& metrics);
Json diffObjects(const std::vector<tessellon::LayoutDifference>& differences);
// Validation issues in the compile-issue form, the rule's name as code.
Json issueObjects(const std::vector<tessellon::ValidationIssue>& issues);
Json compileIssueObjects(const std::vector<tessellon::CompileIssue>& issues);
// The change sentences from baseline to target.
Json summaryObject(const tessellon::WritePlan& plan);

Json predictionObject(const tessellon::HomeScreenLayout& target, const tessellon::HomeScreenLayout& baseline,
                      const std::optional<tessellon::AppIdentifierSet>& installed);
Json planPreviewObject(const tessellon::WritePlan& plan);
// Members of `extra` never replace the report's own.
Json writeReportObject(const tessellon::WriteReport& report, const Json& extra);
// The answer to a write that ran to the end, writeReportObject's, an error when it is not
// verified clean. The report is freed on `executor`, beside the reply rather than before it.
ToolResult writeReportResult(tessellon::WriteReport report, const Json& extra, tessellon::Executor& executor);
ToolResult staleBaselineResult(const std::string& expected, const std::string& current, const FrontEndWords& words);
// The refusal of a plan with validation errors, before anything is written; `extra` adds members.
ToolResult validationFailedResult(const tessellon::WritePlan& plan, const Json& extra = Json::object());

// get_layout's answer: the layout in the spec vocabulary with fingerprint (BaselineFingerprint::of
// the icon state it was decoded from), metrics and device.
Json layoutObject(const tessellon::HomeScreenLayout& layout, std::string fingerprint,
                  const tessellon::DeviceMetrics& metrics, const std::string& udid, tessellon::TransportKind transport);
// serialize(layoutObject(...)) written straight from the layout.
std::string layoutText(const tessellon::HomeScreenLayout& layout, const std::string& fingerprint,
                       const tessellon::DeviceMetrics& metrics, const std::string& udid,
                       tessellon::TransportKind transport);

} // namespace quorvane::mcp
