#include "tessellon/dsl/compile_issue.h"

#include "tessellon/text/text.h"

#include <array>
#include <utility>

namespace tessellon {

namespace {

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

// Agents must always be able to read an issue, whatever bytes the spec held.
std::string wellFormed(const std::string& text) {
    return text::isValidUtf8(text) ? text : text::repairUtf8(text);
}

nlohmann::ordered_json stringArray(const std::vector<std::string>& texts) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& t : texts) array.push_back(wellFormed(t));
    return array;
}

} // namespace

const std::vector<CompileIssueCode>& allCompileIssueCodes() {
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

CompileIssue::CompileIssue(const ValidationIssue& validation)
    : severity(validation.severity()), code(rawValue(validation.rule())), path(validation.path()),
      message(validation.message()) {}

std::string CompileIssue::description() const {
    std::string text = "[" + rawValue(severity) + "] " + code;
    if (path) text += " at " + *path;
    if (value) text += " (" + *value + ")";
    text += ": " + message;
    return text;
}

nlohmann::ordered_json CompileIssue::jsonObject() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[severity == ValidationSeverity::error ? "error" : "warning"] = wellFormed(code);
    object["message"] = wellFormed(message);
    if (path) object["path"] = wellFormed(*path);
    if (value) object["value"] = wellFormed(*value);
    if (!didYouMean.empty()) object["did_you_mean"] = stringArray(didYouMean);
    if (!candidates.empty()) object["candidates"] = stringArray(candidates);
    return object;
}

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

bool hasErrors(const std::vector<CompileIssue>& issues) {
    for (const auto& issue : issues)
        if (issue.severity == ValidationSeverity::error) return true;
    return false;
}

nlohmann::ordered_json CompileReport::jsonObject() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["ok"] = ok();
    auto errorObjects = nlohmann::ordered_json::array();
    auto warningObjects = nlohmann::ordered_json::array();
    for (const auto& issue : issues)
        (issue.severity == ValidationSeverity::error ? errorObjects : warningObjects).push_back(issue.jsonObject());
    object["errors"] = std::move(errorObjects);
    object["warnings"] = std::move(warningObjects);
    auto differences = nlohmann::ordered_json::array();
    for (const auto& difference : diff) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["path"] = wellFormed(difference.path);
        entry["message"] = wellFormed(difference.message);
        differences.push_back(std::move(entry));
    }
    object["diff"] = std::move(differences);
    auto sentences = nlohmann::ordered_json::array();
    for (const auto& change : summary) sentences.push_back(wellFormed(change.description()));
    object["summary"] = std::move(sentences);
    return object;
}

std::string CompileReport::jsonData(bool pretty) const {
    // nlohmann::json keeps its members sorted by key.
    const nlohmann::json sorted = nlohmann::json::parse(jsonObject().dump());
    return sorted.dump(pretty ? 2 : -1);
}

} // namespace tessellon
