#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/layout_change.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/validation/validation.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// How the front end a spec came through names what the issues' advice points to.
struct SpecWords {
    // Where the widgets' UUIDs that a spec references are read.
    std::string layoutReader = "get_layout";
};

// The stable codes that agents act on; the raw value is what they see.
enum class CompileIssueCode {
    invalidSpec,
    unknownKey,
    nestedFolder,
    unknownBundleID,
    unknownName,
    ambiguousName,
    unknownWidget,
    duplicateRef,
    duplicatePageNumber,
    pageGap,
    pageNumberInFullMode,
    unplacedWidget,
    widgetReanchored,
    widgetDropped,
    folderDropped,
    pageDropped,
    unrepresentableEntry,
};

// All 17 codes in declaration order.
const std::vector<CompileIssueCode>& allCompileIssueCodes();
// "invalid_spec", "unknown_key", ...
std::string rawValue(CompileIssueCode code);
// Nothing for a text that is not one of the raw values.
std::optional<CompileIssueCode> compileIssueCodeFromRawValue(std::string_view text);

// One finding about a spec or about the layout compiled from it.
struct CompileIssue {
    CompileIssue(ValidationSeverity severity, CompileIssueCode code, std::optional<std::string> path,
                 std::optional<std::string> value, std::vector<std::string> didYouMean,
                 std::vector<std::string> candidates, std::string message);
    // A validator finding: the rule's name as code, the same path and message.
    explicit CompileIssue(const ValidationIssue& validation);

    ValidationSeverity severity;
    // A CompileIssueCode raw value, or a validation rule's name.
    std::string code;
    std::optional<std::string> path;
    std::optional<std::string> value;
    std::vector<std::string> didYouMean;
    std::vector<std::string> candidates;
    std::string message;
    // Set when the rule is broken by an entry the device already held and the spec left as it
    // was ("the device's widget on page 2"): the spec cannot be corrected for it.
    std::optional<std::string> deviceEntry;

    // "[error] code at path (value): message", the path and value parts only when present.
    std::string description() const;
    // {"error"|"warning": code, "message", then "path", "value", "did_you_mean" and
    // "candidates" when present or non-empty}. Ill-formed UTF-8 is repaired so the
    // object can always be serialised.
    nlohmann::ordered_json jsonObject() const;
    // The same object where key order does not matter: building it directly is cheaper
    // than converting the ordered one.
    nlohmann::json sortedJsonObject() const;

    friend bool operator==(const CompileIssue&, const CompileIssue&) = default;
};

std::vector<CompileIssue> errors(const std::vector<CompileIssue>& issues);
std::vector<CompileIssue> warnings(const std::vector<CompileIssue>& issues);
bool hasErrors(const std::vector<CompileIssue>& issues);

// The issues of one compile with the differences and change sentences of its result.
struct CompileReport {
    std::vector<CompileIssue> issues;
    std::vector<LayoutDifference> diff;
    std::vector<LayoutChange> summary;
    // The validator's findings on the compiled layout as it made them (also among `issues`).
    std::vector<ValidationIssue> validationIssues;

    std::vector<CompileIssue> errors() const { return tessellon::errors(issues); }
    std::vector<CompileIssue> warnings() const { return tessellon::warnings(issues); }
    // No issue of severity error; warnings do not count.
    bool ok() const { return !hasErrors(issues); }

    // {"ok", "errors", "warnings", "diff", "summary"}.
    nlohmann::ordered_json jsonObject() const;
    // The same object with sorted keys, built directly.
    nlohmann::json sortedJsonObject() const;
    // The object serialised with sorted keys; indented when pretty.
    std::string jsonData(bool pretty) const;

    friend bool operator==(const CompileReport&, const CompileReport&) = default;
};

// The layout is present only when the compile passed both of its own stops; it may
// still come with validator errors, so callers check `report.ok()` too.
struct CompileResult {
    std::optional<HomeScreenLayout> layout;
    CompileReport report;
    // The context's installed identifiers as the compile checked against them, given with the
    // layout; a plan against the same context takes them instead of building them again.
    std::optional<AppIdentifierSet> installedIdentifiers;

    friend bool operator==(const CompileResult&, const CompileResult&) = default;
};

} // namespace tessellon
