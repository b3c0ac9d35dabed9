#pragma once

#include "tool_result.h"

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

namespace tessellon::mcp {

// The library renders some objects with their own member order; the server sorts anyway.
Json toJson(const nlohmann::ordered_json& value);

// {"bundleID", "name" when present and not empty} per app.
Json appObjects(const std::vector<App>& apps);
// columns, rows, pageSlotCapacity, dockCapacity, maxPages, folderPageCapacity.
Json metricsObject(const DeviceMetrics& metrics);
Json diffObjects(const std::vector<LayoutDifference>& differences);
// Validation issues in the compile-issue form, the rule's name as code.
Json issueObjects(const std::vector<ValidationIssue>& issues);
Json compileIssueObjects(const std::vector<CompileIssue>& issues);
// The change sentences from baseline to target.
Json summaryObject(const HomeScreenLayout& baseline, const HomeScreenLayout& target);

// ISO 8601 in UTC with whole seconds, e.g. 2025-03-01T09:30:00Z.
std::string isoDateText(Date date);

Json predictionObject(const HomeScreenLayout& target, const HomeScreenLayout& baseline,
                      const std::optional<AppIdentifierSet>& installed);
Json planPreviewObject(const WritePlan& plan);
// Members of `extra` never replace the report's own.
Json writeReportObject(const WriteReport& report, const Json& extra);
ToolResult staleBaselineResult(const std::string& expected, const std::string& current);
// The refusal of a plan with validation errors, before anything is written; `extra` adds members.
ToolResult validationFailedResult(const WritePlan& plan, const Json& extra = Json::object());

// get_layout's answer: the layout in the spec vocabulary with fingerprint (BaselineFingerprint::of
// the icon state it was decoded from), metrics and device.
Json layoutObject(const HomeScreenLayout& layout, std::string fingerprint, const DeviceMetrics& metrics,
                  const std::string& udid, TransportKind transport);
// serialize(layoutObject(...)) written straight from the layout.
std::string layoutText(const HomeScreenLayout& layout, const std::string& fingerprint, const DeviceMetrics& metrics,
                       const std::string& udid, TransportKind transport);

} // namespace tessellon::mcp
