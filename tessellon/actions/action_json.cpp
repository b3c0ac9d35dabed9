/*
 * Renders the library's values as the JSON members the front ends answer with: devices, apps,
 * metrics, diffs and issues, write plans and reports, layouts and saved layout records. Most
 * builders are flat. planPreviewObject and writeReportObject compose the smaller ones, and
 * writeReportObject adds error members when the write did not verify clean. showSentences walks a
 * finished answer and makes the strings under known sentence keys printable, leaving any "layout"
 * member as it was read.
 */
#include "tessellon/actions/action_json.h"

#include "tessellon/dsl/layout_json.h"
#include "tessellon/model/date.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/model/failure_kind.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/text/text.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/difference_sentences.h"
#include "tessellon/verification/springboard_normalization.h"

namespace tessellon {

// Converts an ordered JSON value, such as a compile issue gives, into the Json type the answers
// use.
Json toJson(const nlohmann::ordered_json& value) { return Json(value); }

std::string transportText(TransportKind kind) { return kind.rawValue(); }

Json deviceObject(const ListedDevice& device) {
    Json transports = Json::array();
    // Lists every transport the device was seen on, beside the preferred one given in "transport".
    for (const TransportKind kind : device.transports) transports.push_back(transportText(kind));
    Json object = {{"udid", device.udid},
                   {"transport", transportText(device.preferredTransport())},
                   {"transports", std::move(transports)}};
    // Name, model and iOS version appear only when the listing knew them; any that are absent are
    // left out, not set to null.
    if (device.name) object["name"] = *device.name;
    if (device.productType) object["model"] = *device.productType;
    if (device.productVersion) object["iosVersion"] = *device.productVersion;
    return object;
}

Json refusedDeviceObject(const RefusedDevice& device) {
    return Json{{"udid", shownDeviceIdentifier(device.udid)},
                {"transport", transportText(device.transport)},
                {"message", DeviceConnectionError::refused(device).description()}};
}

Json attachedDevicesObject(const AttachedDevices& attached) {
    Json devices = Json::array();
    for (const ListedDevice& device : attached.devices) devices.push_back(deviceObject(device));
    // "count" covers usable devices only: two listed and one refused give count 2, with one
    // "refused" entry.
    Json answer = {{"devices", std::move(devices)}, {"count", attached.devices.size()}};
    // The "refused" member is left out entirely when no device was refused.
    if (attached.refused.empty()) return answer;
    Json refused = Json::array();
    for (const RefusedDevice& device : attached.refused) refused.push_back(refusedDeviceObject(device));
    answer["refused"] = std::move(refused);
    return answer;
}

Json appObjects(const std::vector<App>& apps) {
    Json list = Json::array();
    for (const App& app : apps) {
        Json object = {{"bundleID", app.displayIdentifier}};
        // An empty display name is treated like a missing one, so the object then holds only
        // "bundleID".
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

Json layoutMetricsObject(const DeviceMetrics& metrics) {
    Json metricsJson = metricsObject(metrics);
    Json costs = Json::object();
    // Only the grid sizes the metrics give a cost for are listed, so "widgetSlotCosts" may be
    // empty.
    for (const std::string& size : DeviceMetrics::widgetGridSizes())
        if (auto cost = metrics.widgetSlotCost(size)) costs[size] = *cost;
    metricsJson["widgetSlotCosts"] = std::move(costs);
    return metricsJson;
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

Json summaryObject(const WritePlan& plan) {
    Json list = Json::array();
    // A summary known at planning is read in place rather than copied.
    std::optional<std::vector<LayoutChange>> worked;
    // Otherwise the summary is computed once here and kept alive in `worked` for the reference
    // below.
    if (!plan.knownSummary) worked = plan.summary();
    const std::vector<LayoutChange>& changes = plan.knownSummary ? *plan.knownSummary : *worked;
    // Reserved to the change count, since each change adds exactly one description string.
    list.get_ref<Json::array_t&>().reserve(changes.size());
    for (const LayoutChange& change : changes) list.push_back(change.description());
    return list;
}

Json normalizationObjects(const std::vector<PredictedNormalization>& changes) {
    Json list = Json::array();
    for (const PredictedNormalization& change : changes)
        list.push_back(Json{{"bundleID", change.bundleID},
                            {"action", change.actionName()},
                            {"reason", rawValue(change.reason())},
                            {"message", change.message()}});
    return list;
}

Json predictionObject(const HomeScreenLayout& target, const HomeScreenLayout& baseline,
                      const std::optional<AppIdentifierSet>& installed) {
    // Predicts what SpringBoard will read back after the target is written, given the baseline
    // and, when known, the installed apps; the normalizations are the changes from target to
    // prediction.
    const HomeScreenLayout predicted = SpringBoardNormalization::predictedReadBack(target, baseline, installed);
    Json normalizations = normalizationObjects(SpringBoardNormalization::normalizations(target, predicted));
    // Drift compares baseline and prediction in identity form, with paths rooted at "state".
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
                   {"summary", summaryObject(plan)},
                   {"transport", transportText(plan.transport)},
                   {"wireless", plan.transport.isWireless()},
                   {"baselineFingerprint", BaselineFingerprint::of(plan.baselineWire)}};
    // A plan that cannot execute gets no prediction: "predicted" and "normalizations" are merged
    // into the object only when it can.
    if (plan.canExecute()) object.update(predictionObject(plan.target, plan.baseline, plan.installedApps));
    return object;
}

Json writeReportObject(const WriteReport& report, const Json& extra) {
    // A write that changed nothing took no snapshot, and names none.
    const bool snapshotNamed = report.written;
    Json object = {{"applied", report.written},
                   {"verifiedClean", report.verifiedClean()},
                   {"transport", transportText(report.transport)},
                   {"wireless", report.transport.isWireless()},
                   {"snapshot", snapshotNamed ? Json(report.snapshot.filename()) : Json(nullptr)},
                   {"snapshotPath", snapshotNamed ? Json(report.snapshot.url.string()) : Json(nullptr)},
                   {"changesPlanned", report.plan.changes.size()},
                   {"summary", summaryObject(report.plan)},
                   {"expectedNormalizations", diffObjects(report.expectedNormalizations)},
                   {"unexpectedDifferences", diffObjects(report.unexpectedDifferences)},
                   {"outcomeSummary", report.outcomeSummary()},
                   {"observedAppDrops", appObjects(report.observedAppDrops)}};
    if (!report.verifiedClean()) {
        // The differences in the words the app gives them, before the exact lines.
        Json sentences = Json::array();
        // The sentences name each change subject by its label.
        for (const Sentence& sentence :
             unexpectedInWords(report, [](const ChangeSubject& subject) { return subject.label(); }))
            sentences.push_back(sentence.plain());
        object["unexpectedSummary"] = std::move(sentences);
    }
    if (auto advice = report.recoveryAdvice()) object["recoveryAdvice"] = *advice;
    // Set before the error block, so when both cases apply this message is kept and the outcome
    // summary does not take its place.
    if (!report.written)
        object["message"] = "nothing to change: the device already has this layout; nothing was "
                            "written and no snapshot was taken";
    if (const auto notes = report.notes(); !notes.empty()) object["notes"] = notes;
    // A failed answer, with the code a caller branches on: the device may not hold what was
    // asked, and the snapshot named undoes what it does hold.
    if (!report.verifiedClean()) {
        // Set whatever "applied" says, so a write that went out but did not verify still answers
        // with an error code.
        object["error"] = failureCode(FailureKind::writeUnverified);
        if (!object.contains("message")) object["message"] = report.outcomeSummary();
    }
    // Extra members fill only the keys the report left free; an extra "applied" or "error" is
    // ignored.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        if (!object.contains(it.key())) object[it.key()] = it.value();
    return object;
}

Json layoutObject(const HomeScreenLayout& layout, std::string fingerprint, const DeviceMetrics& metrics, Json device) {
    Json object = LayoutJSON::sortedJsonObject(layout); // same content; the answer sorts keys anyway
    // These three members are set after the layout's own, so they replace any layout key of the
    // same name.
    object["baselineFingerprint"] = std::move(fingerprint);
    object["metrics"] = layoutMetricsObject(metrics);
    object["device"] = std::move(device);
    return object;
}

namespace {

Json sourceObject(const SavedLayoutSource& source) {
    // The source device's name, model and OS version are included only when they were recorded.
    Json object = {{"udid", source.udid}, {"metrics", metricsObject(source.metrics)}};
    if (source.name) object["name"] = *source.name;
    if (source.model) object["model"] = *source.model;
    if (source.osVersion) object["osVersion"] = *source.osVersion;
    return object;
}

} // namespace

Json savedLayoutObject(const SavedLayout& record) {
    Json object = {{"id", record.id.uuidString()},
                   {"revision", record.revision.uuidString()},
                   {"name", record.name},
                   {"payloadChecksum", record.payloadChecksum},
                   {"createdAt", isoDateText(record.createdAt)},
                   {"updatedAt", isoDateText(record.updatedAt)},
                   {"capturedAt", isoDateText(record.capturedAt)},
                   {"source", sourceObject(record.source)}};
    // A record taken from a snapshot names the snapshot file and its date; any other capture is
    // labelled "deviceRead".
    if (record.capture.kind() == SavedLayoutCapture::Kind::snapshot) {
        object["capture"] = "snapshot";
        object["snapshot"] = record.capture.filename();
        object["snapshotDate"] = isoDateText(record.capture.date());
    } else {
        object["capture"] = "deviceRead";
    }
    return object;
}

namespace {

// Keys of members whose strings are meant for a person; showSentences rewrites only the strings
// under these keys.
bool isSentenceKey(const std::string& key) {
    static const char* const keys[] = {"message",           "summary", "outcomeSummary", "cause",  "recoveryAdvice",
                                       "unexpectedSummary", "notes",   "reason",         "damaged"};
    for (const char* sentence : keys)
        if (key == sentence) return true;
    return false;
}

void showSentence(Json& value) {
    // Anything that is not a string is left as it is, so a sentence key holding a number or an
    // object is untouched.
    if (value.is_string()) value = text::printableLines(value.get_ref<const std::string&>());
}

} // namespace

// Recurses through arrays and objects: {"summary": ["a", "b"], "plan": {"message": "c"}} has "a",
// "b" and "c" rewritten through printableLines.
void showSentences(Json& answer) {
    if (answer.is_array()) {
        for (Json& element : answer) showSentences(element);
        return;
    }
    if (!answer.is_object()) return;
    for (auto it = answer.begin(); it != answer.end(); ++it) {
        // A layout is skipped whole, so its names and identifiers keep their exact text.
        if (it.key() == "layout") continue;
        if (!isSentenceKey(it.key())) {
            showSentences(it.value());
        } else if (it->is_array()) {
            // An array under a sentence key is rewritten one element deep; arrays or objects
            // nested inside it are not walked.
            for (Json& sentence : it.value()) showSentence(sentence);
        } else {
            showSentence(it.value());
        }
    }
}

} // namespace tessellon
