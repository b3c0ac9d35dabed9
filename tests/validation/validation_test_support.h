#pragma once

#include "support/layout_builder.h"
#include "tessellon/validation/layout_validator.h"
#include "tessellon/validation/validation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace validation_test {

using namespace tessellon;

// A phone: 4×6 grid, dock of 4, 15 pages, 3×3 folders of up to 15 pages.
inline DeviceMetrics phone() { return DeviceMetrics{4, 6, 4, 15, 3, 3, 15}; }

inline ValidationIssue E(ValidationRule rule, std::string path, std::string message) {
    return ValidationIssue(ValidationSeverity::error, rule, std::move(path), std::move(message));
}

inline ValidationIssue W(ValidationRule rule, std::string path, std::string message) {
    return ValidationIssue(ValidationSeverity::warning, rule, std::move(path), std::move(message));
}

inline std::string describe(const std::vector<ValidationIssue>& issues) {
    std::string text;
    for (const auto& issue : issues) text += "  " + rawValue(issue.rule()) + " " + issue.description() + "\n";
    return text;
}

// Every app identifier of a layout, folder apps included.
inline AppIdentifierSet identifiers(const HomeScreenLayout& layout) {
    AppIdentifierSet ids;
    LayoutValidator::forEachEntry(layout, [&](const LayoutEntry& entry, const std::string&) {
        if (const App* app = entry.app()) ids.insert(app->displayIdentifier);
        if (const Folder* folder = entry.folder()) {
            for (const auto& page : folder->pages) {
                for (const auto& member : page) ids.insert(member.displayIdentifier);
            }
        }
    });
    return ids;
}

// The layout judged against itself as the device's state with all its apps
// installed: only the structural checks can fire.
inline ValidationContext selfContext(const HomeScreenLayout& layout, DeviceMetrics metrics = phone()) {
    return ValidationContext(metrics, identifiers(layout), layout, {}, {});
}

inline void expectIssues(const std::vector<ValidationIssue>& actual, const std::vector<ValidationIssue>& expected) {
    EXPECT_EQ(actual, expected) << "actual:\n" << describe(actual) << "expected:\n" << describe(expected);
}

} // namespace validation_test
