#pragma once

#include "tessellon/dsl/compile_issue.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/transport/device_listing.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/validation/validation.h"
#include "tessellon/verification/springboard_normalization.h"
#include "tessellon/verification/write_plan.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tessellon {

// The one answer the agent server and the command-line tool give; keys sorted by character code.
using Json = nlohmann::json;

// The library renders some objects with their own member order; the answers sort anyway.
Json toJson(const nlohmann::ordered_json& value);

// "USB", "Wi-Fi" or "unknown".
std::string transportText(TransportKind kind);

// A device as every answer names it: "udid", "transport" (the link a connection takes),
// "transports" (every link that reaches it), and "name", "model", "iosVersion" when known.
Json deviceObject(const ListedDevice& device);
// A device refused as every listing names it: "udid" as shown (shownDeviceIdentifier),
// "transport", and "message", the sentence that says why it is not used.
Json refusedDeviceObject(const RefusedDevice& device);
// The answer of a device listing: "devices" (deviceObject each), "count" of them, and
// "refused" (refusedDeviceObject each) when any is.
Json attachedDevicesObject(const AttachedDevices& attached);

// {"bundleID", "name" when present and not empty} per app.
Json appObjects(const std::vector<App>& apps);
// columns, rows, pageSlotCapacity, dockCapacity, maxPages, folderPageCapacity.
Json metricsObject(const DeviceMetrics& metrics);
// metricsObject with the slot cost of each widget size.
Json layoutMetricsObject(const DeviceMetrics& metrics);
Json diffObjects(const std::vector<LayoutDifference>& differences);
// Validation issues in the compile-issue form, the rule's name as code.
Json issueObjects(const std::vector<ValidationIssue>& issues);
Json compileIssueObjects(const std::vector<CompileIssue>& issues);
// The change sentences from baseline to target.
Json summaryObject(const WritePlan& plan);

// {"bundleID", "action", "reason", "message"} per app SpringBoard is predicted to put back or drop.
Json normalizationObjects(const std::vector<PredictedNormalization>& changes);
Json predictionObject(const HomeScreenLayout& target, const HomeScreenLayout& baseline,
                      const std::optional<AppIdentifierSet>& installed);
Json planPreviewObject(const WritePlan& plan);
// Members of `extra` never replace the report's own.
Json writeReportObject(const WriteReport& report, const Json& extra);

// A layout read from a device in the spec vocabulary with fingerprint (BaselineFingerprint::of
// the icon state it was decoded from), metrics and the device (deviceObject's shape).
Json layoutObject(const HomeScreenLayout& layout, std::string fingerprint, const DeviceMetrics& metrics, Json device);

// A saved layout's record as the library lists it.
Json savedLayoutObject(const SavedLayout& record);

// The answer as a person is shown it, where the answer is shown as it is (the agent server's):
// each sentence in it ("message", "summary", "outcomeSummary", "cause", "recoveryAdvice",
// "unexpectedSummary", "notes", "reason", "damaged"; a text or a list of texts, at any depth)
// as text::printableLines shows it, so that no word a device, a file or an agent put in it can
// drive a terminal or reorder a line. Names, identifiers, paths and layouts stay exact: they
// are data, inert as JSON writes them.
void showSentences(Json& answer);

} // namespace tessellon
