#include "result_builders.h"

#include "device_session.h"

#include "tessellon/dsl/layout_json.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/model/date.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/verification/springboard_normalization.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <vector>

namespace tessellon::mcp {

Json toJson(const nlohmann::ordered_json& value) { return Json(value); }

Json appObjects(const std::vector<App>& apps) {
    Json list = Json::array();
    for (const App& app : apps) {
        Json object = {{"bundleID", app.displayIdentifier}};
        if (app.displayName && !app.displayName->empty()) object["name"] = *app.displayName;
        list.push_back(std::move(object));
    }
    return list;
}

Json metricsObject(const DeviceMetrics& metrics) {
    return Json{{"columns", metrics.columns},
                {"rows", metrics.rows},
                {"pageSlotCapacity", metrics.pageCapacity()},
                {"dockCapacity", metrics.dockCapacity},
                {"maxPages", metrics.maxPages},
                {"folderPageCapacity", metrics.folderPageCapacity()}};
}

Json diffObjects(const std::vector<LayoutDifference>& differences) {
    Json list = Json::array();
    for (const LayoutDifference& difference : differences)
        list.push_back(Json{{"path", difference.path}, {"message", difference.message}});
    return list;
}

Json issueObjects(const std::vector<ValidationIssue>& issues) {
    Json list = Json::array();
    for (const ValidationIssue& issue : issues) list.push_back(toJson(CompileIssue(issue).jsonObject()));
    return list;
}

Json compileIssueObjects(const std::vector<CompileIssue>& issues) {
    Json list = Json::array();
    for (const CompileIssue& issue : issues) list.push_back(toJson(issue.jsonObject()));
    return list;
}

Json summaryObject(const HomeScreenLayout& baseline, const HomeScreenLayout& target) {
    Json list = Json::array();
    for (const LayoutChange& change : LayoutChangeSummary::summarize(baseline, target))
        list.push_back(change.description());
    return list;
}

std::string isoDateText(Date date) {
    const double seconds = std::floor(date.unixSeconds());
    if (!(seconds >= -62167219200.0 && seconds <= 253402300799.0)) return ""; // years 0000...9999
    return calendar::isoText(static_cast<std::int64_t>(seconds));
}

ToolResult validationFailedResult(const WritePlan& plan, const Json& extra) {
    Json object = {{"applied", false},
                   {"error", "validation_failed"},
                   {"message", "validation failed against the device's current state; nothing was written"},
                   {"issues", issueObjects(plan.errors())}};
    for (auto it = extra.begin(); it != extra.end(); ++it) object[it.key()] = it.value();
    return ToolResult::json(object, true);
}

namespace {

// Every app identifier of the layout once, in byte order; views into the layout.
std::vector<std::string_view> collectApps(const HomeScreenLayout& layout) {
    std::vector<std::string_view> ids;
    auto page = [&](const Page& p) {
        for (const LayoutEntry& entry : p.entries) {
            if (const App* app = entry.app()) ids.push_back(app->displayIdentifier);
            if (const Folder* folder = entry.folder())
                for (const auto& folderPage : folder->pages)
                    for (const App& app : folderPage) ids.push_back(app.displayIdentifier);
        }
    };
    page(layout.dock);
    for (const Page& p : layout.pages) page(p);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool holds(const std::vector<std::string_view>& sorted, std::string_view id) {
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

} // namespace

Json predictionObject(const HomeScreenLayout& target, const HomeScreenLayout& baseline,
                      const std::optional<AppIdentifierSet>& installed) {
    const HomeScreenLayout predicted = SpringBoardNormalization::predictedReadBack(target, baseline, installed);
    const std::vector<std::string_view> targetApps = collectApps(target);
    const std::vector<std::string_view> predictedApps = collectApps(predicted);
    Json normalizations = Json::array();
    // Both lists are in byte order, which is the order of the identifiers' text.
    for (const std::string_view view : predictedApps) {
        if (holds(targetApps, view)) continue;
        const std::string id(view);
        normalizations.push_back(Json{{"bundleID", id},
                                      {"action", "reinsert"},
                                      {"reason", "omittedApp"},
                                      {"message", "SpringBoard is predicted to re-insert " + id +
                                                      " because it is on the current home screen but omitted "
                                                      "from the requested layout."}});
    }
    for (const std::string_view view : targetApps) {
        if (holds(predictedApps, view)) continue;
        const std::string id(view);
        normalizations.push_back(Json{{"bundleID", id},
                                      {"action", "drop"},
                                      {"reason", "uninstalledApp"},
                                      {"message", "SpringBoard is predicted to drop " + id +
                                                      " because it is no longer installed or on the current "
                                                      "home screen."}});
    }
    const auto drift = LayoutDiff::diff(SpringBoardNormalization::identityForm(baseline),
                                        SpringBoardNormalization::identityForm(predicted), "state");
    return Json{{"predicted", Json{{"layout", LayoutJSON::sortedJsonObject(predicted)}, {"diff", diffObjects(drift)}}},
                {"normalizations", std::move(normalizations)}};
}

Json planPreviewObject(const WritePlan& plan) {
    Json object = {{"ok", plan.canExecute()},
                   {"errors", issueObjects(plan.errors())},
                   {"warnings", issueObjects(plan.warnings())},
                   {"diff", diffObjects(plan.changes)},
                   {"summary", summaryObject(plan.baseline, plan.target)},
                   {"transport", transportText(plan.transport)},
                   {"wireless", plan.transport.isWireless()},
                   {"baselineFingerprint", BaselineFingerprint::of(plan.baselineWire)}};
    if (plan.canExecute()) object.update(predictionObject(plan.target, plan.baseline, plan.installedApps));
    return object;
}

Json writeReportObject(const WriteReport& report, const Json& extra) {
    Json object = {{"applied", true},
                   {"verifiedClean", report.verifiedClean()},
                   {"transport", transportText(report.transport)},
                   {"wireless", report.transport.isWireless()},
                   {"snapshot", report.snapshot.filename()},
                   {"snapshotPath", report.snapshot.url.string()},
                   {"changesPlanned", report.plan.changes.size()},
                   {"summary", summaryObject(report.plan.baseline, report.plan.target)},
                   {"expectedNormalizations", diffObjects(report.expectedNormalizations)},
                   {"unexpectedDifferences", diffObjects(report.unexpectedDifferences)},
                   {"outcomeSummary", report.outcomeSummary()},
                   {"observedAppDrops", appObjects(report.observedAppDrops)}};
    if (auto advice = report.recoveryAdvice()) object["recoveryAdvice"] = *advice;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        if (!object.contains(it.key())) object[it.key()] = it.value();
    return object;
}

ToolResult staleBaselineResult(const std::string& expected, const std::string& current) {
    return ToolResult::json(
        Json{{"applied", false},
             {"error", "stale_plan"},
             {"message", "the device's layout is not the state this call expected: `expectedBaseline` does not match "
                         "the current baseline fingerprint; nothing was written and no snapshot was taken. Read or "
                         "preview again and retry with the new fingerprint."},
             {"expectedBaseline", expected},
             {"currentBaseline", current},
             {"drift", Json::array()}},
        true);
}

} // namespace tessellon::mcp
