#pragma once

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/model/record_decoding_error.h"
#include "tessellon/state/device_context.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// An error blocks a write; a warning travels with the plan and is recorded.
enum class ValidationSeverity { error, warning };

// The case name: "error" or "warning".
std::string rawValue(ValidationSeverity severity);
// Nothing for any other text.
std::optional<ValidationSeverity> validationSeverityFromRawValue(std::string_view text);

// What a validation issue is about. The raw value is the case name.
enum class ValidationRule {
    dockCapacity,
    dockAppsOnly,
    pageCapacity,
    pageCount,
    emptyPage,
    unknownApp,
    uninstalledApp,
    crossDeviceApp,
    crossDeviceLayout,
    predictedAppDrops,
    duplicateApp,
    folderName,
    folderEmpty,
    folderPageCapacity,
    folderPageCount,
    widgetShape,
    widgetProvenance,
    widgetModified,
    widgetGridSize,
    unknownEntry,
    omittedApp,
    installedListUnavailable,
    provenanceUnchecked,
};

// All 23 rules in declaration order.
const std::array<ValidationRule, 23>& allValidationRules();
std::string rawValue(ValidationRule rule);
// Nothing for a text that is not one of the case names (compared exactly).
std::optional<ValidationRule> validationRuleFromRawValue(std::string_view text);

// One finding of the validator. Paths: "dock", "dock[i]", "pages", "page[p]",
// "page[p][i]", "page[p][i].page[f]", "page[p][i].page[f][j]", "state"; pages
// count from 1, every position from 0.
class ValidationIssue {
public:
    // Texts that are not well-formed UTF-8 are repaired (U+FFFD), so an issue can
    // always be written as JSON.
    ValidationIssue(ValidationSeverity severity, ValidationRule rule, std::string path, std::string message);

    ValidationSeverity severity() const { return severity_; }
    ValidationRule rule() const { return rule_; }
    const std::string& path() const { return path_; }
    const std::string& message() const { return message_; }

    // "[" + severity + "] " + path + ": " + message.
    std::string description() const;

    // {"severity", "rule", "path", "message"} in that order, enums as their raw
    // values. Decoding requires all four keys as strings with known severity and
    // rule texts, and throws RecordDecodingError otherwise.
    nlohmann::ordered_json toJson() const;
    static ValidationIssue fromJson(const nlohmann::ordered_json& record);
    static ValidationIssue fromJson(const nlohmann::json& record);

    friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;

private:
    ValidationSeverity severity_;
    ValidationRule rule_;
    std::string path_;
    std::string message_;
};

void to_json(nlohmann::ordered_json& j, const ValidationIssue& issue);
void to_json(nlohmann::json& j, const ValidationIssue& issue);

// The issues of severity error, in order.
std::vector<ValidationIssue> errors(const std::vector<ValidationIssue>& issues);
// The issues of severity warning, in order.
std::vector<ValidationIssue> warnings(const std::vector<ValidationIssue>& issues);

// What is known about the target device when a layout is validated.
struct ValidationContext {
    ValidationContext(DeviceMetrics metrics, std::optional<AppIdentifierSet> installedApps,
                      std::optional<HomeScreenLayout> baseline, std::vector<HomeScreenLayout> trustedSources,
                      std::vector<HomeScreenLayout> appSourcesFromOtherDevices)
        : metrics(std::move(metrics)), installedApps(std::move(installedApps)), baseline(std::move(baseline)),
          trustedSources(std::move(trustedSources)), appSourcesFromOtherDevices(std::move(appSourcesFromOtherDevices)) {
    }

    DeviceMetrics metrics;
    // Nothing: the installed list is unavailable.
    std::optional<AppIdentifierSet> installedApps;
    // The layout read from the target device when the plan was made.
    std::optional<HomeScreenLayout> baseline;
    // Earlier reads of this same device: their apps, widgets and unrecognised entries count as device-read.
    std::vector<HomeScreenLayout> trustedSources;
    // Reads of other devices: their app identifiers are real but not this device's.
    std::vector<HomeScreenLayout> appSourcesFromOtherDevices;
};

} // namespace tessellon
