/*
 * Maps validation severities and rules to and from their text names, builds issues whose path and
 * message are kept well-formed UTF-8, and converts issues to and from JSON records. Rule names
 * live in one array indexed by the enum's underlying value, so both raw-value lookups and
 * allValidationRules depend on the array following the enum's declaration order. Both JSON
 * flavours decode through one template, so they obey the same checks and throw RecordDecodingError
 * at the first missing, non-string or unknown field. errors and warnings split a list by severity
 * and keep its order.
 */
#include "tessellon/validation/validation.h"

#include "tessellon/text/text.h"

#include <nlohmann/json.hpp>

namespace tessellon {

namespace {

// Position i holds the raw name of the rule whose underlying value is i. A rule added to the enum
// needs its name at the same position here, or names and rules pair up wrongly in both directions.
constexpr std::array<const char*, 23> ruleNames = {
    // clang-format off
    "dockCapacity",     "dockAppsOnly",       "pageCapacity",       "pageCount",
    "emptyPage",        "unknownApp",         "uninstalledApp",     "crossDeviceApp",
    "crossDeviceLayout", "predictedAppDrops", "duplicateApp",       "folderName",
    "folderEmpty",      "folderPageCapacity", "folderPageCount",    "widgetShape",
    "widgetProvenance", "widgetModified",     "widgetGridSize",     "unknownEntry",
    "omittedApp",       "installedListUnavailable", "provenanceUnchecked",
};
// clang-format on

template <class Json>
const std::string& requiredString(const Json& record, const char* key) {
    // The checks run in a fixed order: the record is an object, then the key is present, then its
    // value is a string. The first failure throws with the key in the message.
    if (!record.is_object()) throw RecordDecodingError("validation issue is not an object");
    auto it = record.find(key);
    if (it == record.end()) throw RecordDecodingError(std::string("validation issue lacks the key \"") + key + "\"");
    if (!it->is_string())
        throw RecordDecodingError(std::string("validation issue key \"") + key + "\" is not a string");
    // The reference points into record, so it stays valid only while the record lives.
    return it->template get_ref<const std::string&>();
}

template <class Json>
ValidationIssue decodeIssue(const Json& record) {
    // All four keys are checked for presence and type before any text is parsed. A record that
    // lacks "message" therefore fails on that, even when its severity text is also unknown.
    const std::string& severityText = requiredString(record, "severity");
    const std::string& ruleText = requiredString(record, "rule");
    const std::string& path = requiredString(record, "path");
    const std::string& message = requiredString(record, "message");
    auto severity = validationSeverityFromRawValue(severityText);
    // The unknown text is repaired before it goes into the error message, because a record may
    // carry malformed UTF-8.
    if (!severity) throw RecordDecodingError("unknown validation severity \"" + text::repairUtf8(severityText) + "\"");
    auto rule = validationRuleFromRawValue(ruleText);
    if (!rule) throw RecordDecodingError("unknown validation rule \"" + text::repairUtf8(ruleText) + "\"");
    return ValidationIssue(*severity, *rule, path, message);
}

// Copies matching issues in input order; an empty input or no match gives an empty vector.
std::vector<ValidationIssue> filtered(const std::vector<ValidationIssue>& issues, ValidationSeverity severity) {
    std::vector<ValidationIssue> result;
    for (const auto& issue : issues) {
        if (issue.severity() == severity) result.push_back(issue);
    }
    return result;
}

} // namespace

std::string rawValue(ValidationSeverity severity) {
    // Only two enumerators exist, so anything but error is written as "warning".
    return severity == ValidationSeverity::error ? "error" : "warning";
}

std::optional<ValidationSeverity> validationSeverityFromRawValue(std::string_view text) {
    if (text == "error") return ValidationSeverity::error;
    if (text == "warning") return ValidationSeverity::warning;
    return std::nullopt;
}

const std::array<ValidationRule, 23>& allValidationRules() {
    // Built once, on first call. Element i is the rule cast from i, and since the enum sets no
    // explicit values, this is declaration order from 0 to 22.
    static const std::array<ValidationRule, 23> rules = [] {
        std::array<ValidationRule, 23> all{};
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<ValidationRule>(i);
        return all;
    }();
    return rules;
}

// at throws std::out_of_range for a value outside 0 to 22, such as one cast from an arbitrary
// integer.
std::string rawValue(ValidationRule rule) { return ruleNames.at(static_cast<std::size_t>(rule)); }

// Exact, case-sensitive comparison, so "DockCapacity" gives nothing.
std::optional<ValidationRule> validationRuleFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < ruleNames.size(); ++i) {
        if (text == ruleNames[i]) return static_cast<ValidationRule>(i);
    }
    return std::nullopt;
}

ValidationIssue::ValidationIssue(ValidationSeverity severity, ValidationRule rule, std::string path,
                                 std::string message)
    : severity_(severity), rule_(rule), path_(std::move(path)), message_(std::move(message)) {
    // Identifiers and names come from devices and files; keep every issue storable as JSON.
    if (!text::isValidUtf8(path_)) path_ = text::repairUtf8(path_);
    // Repair runs only on invalid text, so valid text is stored byte for byte.
    if (!text::isValidUtf8(message_)) message_ = text::repairUtf8(message_);
}

std::string ValidationIssue::description() const { return "[" + rawValue(severity_) + "] " + path_ + ": " + message_; }

nlohmann::ordered_json ValidationIssue::toJson() const {
    // ordered_json keeps insertion order, so the record reads severity, rule, path, message.
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["severity"] = rawValue(severity_);
    record["rule"] = rawValue(rule_);
    record["path"] = path_;
    record["message"] = message_;
    return record;
}

// Both overloads share decodeIssue, so they accept and reject the same records.
ValidationIssue ValidationIssue::fromJson(const nlohmann::ordered_json& record) { return decodeIssue(record); }
ValidationIssue ValidationIssue::fromJson(const nlohmann::json& record) { return decodeIssue(record); }

void to_json(nlohmann::ordered_json& j, const ValidationIssue& issue) { j = issue.toJson(); }
// Writes the same four keys as toJson, but nlohmann::json stores object keys sorted, so they come
// out in alphabetical order.
void to_json(nlohmann::json& j, const ValidationIssue& issue) {
    j = nlohmann::json::object();
    j["severity"] = rawValue(issue.severity());
    j["rule"] = rawValue(issue.rule());
    j["path"] = issue.path();
    j["message"] = issue.message();
}

std::vector<ValidationIssue> errors(const std::vector<ValidationIssue>& issues) {
    return filtered(issues, ValidationSeverity::error);
}

std::vector<ValidationIssue> warnings(const std::vector<ValidationIssue>& issues) {
    return filtered(issues, ValidationSeverity::warning);
}

} // namespace tessellon
