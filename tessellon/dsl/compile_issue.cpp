/*
 * Converts issue codes to and from their raw strings, and writes compile issues and reports as
 * text and JSON. The kCodes table is the one mapping between CompileIssueCode values and raw
 * values, searched linearly in both directions. The JSON builders are templates, so the same code
 * fills an insertion-ordered object and a key-sorted one. Every string passes through
 * text::repairUtf8 first, so serialisation is not stopped by ill-formed bytes. The free filters
 * split issue lists by severity and keep their order.
 */
#include "tessellon/dsl/compile_issue.h"

#include "tessellon/text/text.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace tessellon {

namespace {

// One row per enumerator, in declaration order; allCompileIssueCodes returns them in this order. A
// new code needs a row here and a larger array count.
constexpr std::array<std::pair<CompileIssueCode, const char*>, 17> kCodes{{
    {CompileIssueCode::invalidSpec, "invalid_spec"},
    {CompileIssueCode::unknownKey, "unknown_key"},
    {CompileIssueCode::nestedFolder, "nested_folder"},
    {CompileIssueCode::unknownBundleID, "unknown_bundle_id"},
    {CompileIssueCode::unknownName, "unknown_name"},
    {CompileIssueCode::ambiguousName, "ambiguous_name"},
    {CompileIssueCode::unknownWidget, "unknown_widget"},
    {CompileIssueCode::duplicateRef, "duplicate_ref"},
    {CompileIssueCode::duplicatePageNumber, "duplicate_page_number"},
    {CompileIssueCode::pageGap, "page_gap"},
    {CompileIssueCode::pageNumberInFullMode, "page_number_in_full_mode"},
    {CompileIssueCode::unplacedWidget, "unplaced_widget"},
    {CompileIssueCode::widgetReanchored, "widget_reanchored"},
    {CompileIssueCode::widgetDropped, "widget_dropped"},
    {CompileIssueCode::folderDropped, "folder_dropped"},
    {CompileIssueCode::pageDropped, "page_dropped"},
    {CompileIssueCode::unrepresentableEntry, "unrepresentable_entry"},
}};

// Fills did_you_mean and candidates; entries keep the vector's order.
template <class Json>
Json stringArray(const std::vector<std::string>& texts) {
    auto array = Json::array();
    for (const auto& t : texts) array.push_back(text::repairUtf8(t));
    return array;
}

template <class Json>
Json issueObject(const CompileIssue& issue) {
    Json object = Json::object();
    // The severity is the key and the code its value, e.g. {"error": "unknown_name", ...}. In the
    // ordered form, this key comes first.
    object[issue.severity == ValidationSeverity::error ? "error" : "warning"] = text::repairUtf8(issue.code);
    object["message"] = text::repairUtf8(issue.message);
    if (issue.path) object["path"] = text::repairUtf8(*issue.path);
    if (issue.value) object["value"] = text::repairUtf8(*issue.value);
    // Empty lists leave the key out rather than writing an empty array.
    if (!issue.didYouMean.empty()) object["did_you_mean"] = stringArray<Json>(issue.didYouMean);
    if (!issue.candidates.empty()) object["candidates"] = stringArray<Json>(issue.candidates);
    return object;
}

template <class Json>
Json reportObject(const CompileReport& report) {
    Json object = Json::object();
    object["ok"] = report.ok();
    auto errorObjects = Json::array();
    auto warningObjects = Json::array();
    // Each issue goes to one of the two arrays by severity, keeping its relative order.
    for (const auto& issue : report.issues)
        (issue.severity == ValidationSeverity::error ? errorObjects : warningObjects)
            .push_back(issueObject<Json>(issue));
    object["errors"] = std::move(errorObjects);
    object["warnings"] = std::move(warningObjects);
    auto differences = Json::array();
    for (const auto& difference : report.diff) {
        Json entry = Json::object();
        entry["path"] = text::repairUtf8(difference.path);
        entry["message"] = text::repairUtf8(difference.message);
        differences.push_back(std::move(entry));
    }
    object["diff"] = std::move(differences);
    auto sentences = Json::array();
    // Each change is written as its description sentence, not as an object.
    for (const auto& change : report.summary) sentences.push_back(text::repairUtf8(change.description()));
    object["summary"] = std::move(sentences);
    return object;
}

} // namespace

const std::vector<CompileIssueCode>& allCompileIssueCodes() {
    // Built once, on first call, from the table. Function-local static initialisation is
    // thread-safe since C++11.
    static const std::vector<CompileIssueCode> codes = [] {
        std::vector<CompileIssueCode> all;
        for (const auto& [code, raw] : kCodes) all.push_back(code);
        return all;
    }();
    return codes;
}

std::string rawValue(CompileIssueCode code) {
    for (const auto& [c, raw] : kCodes)
        if (c == code) return raw;
    // Reached only for a value with no row in kCodes.
    return "invalid_spec";
}

std::optional<CompileIssueCode> compileIssueCodeFromRawValue(std::string_view text) {
    for (const auto& [code, raw] : kCodes)
        if (text == raw) return code;
    return std::nullopt;
}

CompileIssue::CompileIssue(ValidationSeverity severity, CompileIssueCode code, std::optional<std::string> path,
                           std::optional<std::string> value, std::vector<std::string> didYouMean,
                           std::vector<std::string> candidates, std::string message)
    : severity(severity), code(rawValue(code)), path(std::move(path)), value(std::move(value)),
      didYouMean(std::move(didYouMean)), candidates(std::move(candidates)), message(std::move(message)) {}

// value, didYouMean, candidates and deviceEntry stay empty. The rule is turned into text by its
// own rawValue overload.
CompileIssue::CompileIssue(const ValidationIssue& validation)
    : severity(validation.severity()), code(rawValue(validation.rule())), path(validation.path()),
      message(validation.message()) {}

std::string CompileIssue::description() const {
    // Appended piece by piece (also keeps GCC 12's -Wrestrict false positive quiet).
    std::string text = "[";
    // The ValidationSeverity overload of rawValue, not the code one.
    text += rawValue(severity);
    text += "] ";
    text += code;
    if (path) text.append(" at ").append(*path);
    // Example: an error with code unknown_name, path "$.dock[0]", value "Mial" and message m gives
    // "[error] unknown_name at $.dock[0] (Mial): m".
    if (value) text.append(" (").append(*value).append(")");
    text.append(": ").append(message);
    return text;
}

// Keys keep the order in which issueObject assigns them.
nlohmann::ordered_json CompileIssue::jsonObject() const { return issueObject<nlohmann::ordered_json>(*this); }

nlohmann::json CompileIssue::sortedJsonObject() const { return issueObject<nlohmann::json>(*this); }

// Copies, in input order, the issues of severity error.
std::vector<CompileIssue> errors(const std::vector<CompileIssue>& issues) {
    std::vector<CompileIssue> result;
    for (const auto& issue : issues)
        if (issue.severity == ValidationSeverity::error) result.push_back(issue);
    return result;
}

std::vector<CompileIssue> warnings(const std::vector<CompileIssue>& issues) {
    std::vector<CompileIssue> result;
    for (const auto& issue : issues)
        if (issue.severity == ValidationSeverity::warning) result.push_back(issue);
    return result;
}

// Stops at the first error; an empty list has none.
bool hasErrors(const std::vector<CompileIssue>& issues) {
    for (const auto& issue : issues)
        if (issue.severity == ValidationSeverity::error) return true;
    return false;
}

nlohmann::ordered_json CompileReport::jsonObject() const { return reportObject<nlohmann::ordered_json>(*this); }

nlohmann::json CompileReport::sortedJsonObject() const { return reportObject<nlohmann::json>(*this); }

std::string CompileReport::jsonData(bool pretty) const {
    // nlohmann::json keeps its members sorted by key.
    const nlohmann::json sorted = nlohmann::json::parse(jsonObject().dump());
    // Indent 2 when pretty; -1 gives nlohmann's compact single-line form.
    return sorted.dump(pretty ? 2 : -1);
}

} // namespace tessellon
