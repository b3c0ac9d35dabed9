/*
 * Covers the validation vocabulary: rule and severity names round-trip through their raw values,
 * and issues describe themselves, compare and encode to JSON. Rule names must appear in
 * declaration order, and lookups by name are case-sensitive and exact. Decoding rejects missing
 * keys, unknown names, wrong value types and non-objects with RecordDecodingError. Messages with
 * ill-formed text are repaired at construction so that they can still be serialized. The errors
 * and warnings filters, and the context's distinction between an absent and an empty installed
 * list or baseline, are checked as well.
 */
#include "validation_test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace {

using namespace tessellon;
using namespace validation_test;

// The 23 names are listed in the order allValidationRules returns them, so adding a rule means
// inserting its name at the matching position.
TEST(ValidationVocabulary, RulesRoundTripThroughTheirCaseNames) {
    // clang-format off
    const std::vector<std::string> names = {
        "dockCapacity",      "dockAppsOnly",      "pageCapacity",       "pageCount",
        "emptyPage",         "unknownApp",        "uninstalledApp",     "crossDeviceApp",
        "crossDeviceLayout", "predictedAppDrops", "duplicateApp",       "folderName",
        "folderEmpty",       "folderPageCapacity", "folderPageCount",   "widgetShape",
        "widgetProvenance",  "widgetModified",    "widgetGridSize",     "unknownEntry",
        "omittedApp",        "installedListUnavailable", "provenanceUnchecked",
    };
    // clang-format on
    ASSERT_EQ(allValidationRules().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ValidationRule rule = allValidationRules()[i];
        // The list position must equal the enum's underlying value, so the list also pins each
        // rule's numeric value.
        EXPECT_EQ(static_cast<std::size_t>(rule), i);
        EXPECT_EQ(rawValue(rule), names[i]);
        EXPECT_EQ(validationRuleFromRawValue(names[i]), rule);
    }
    // Empty, wrongly cased and space-padded names all fail, because lookup matches the exact text
    // only.
    for (const char* other : {"", "DockCapacity", "dockcapacity", "unknown", "installedListUnavailable "}) {
        EXPECT_EQ(validationRuleFromRawValue(other), std::nullopt) << other;
    }
}

TEST(ValidationVocabulary, SeveritiesRoundTripThroughTheirCaseNames) {
    EXPECT_EQ(rawValue(ValidationSeverity::error), "error");
    EXPECT_EQ(rawValue(ValidationSeverity::warning), "warning");
    EXPECT_EQ(validationSeverityFromRawValue("error"), ValidationSeverity::error);
    EXPECT_EQ(validationSeverityFromRawValue("warning"), ValidationSeverity::warning);
    EXPECT_EQ(validationSeverityFromRawValue("Error"), std::nullopt);
    EXPECT_EQ(validationSeverityFromRawValue(""), std::nullopt);
}

TEST(ValidationVocabulary, DescriptionJoinsSeverityPathAndMessage) {
    // The format is "[severity] path: message".
    EXPECT_EQ(E(ValidationRule::dockCapacity, "dock[2]", "m").description(), "[error] dock[2]: m");
    EXPECT_EQ(W(ValidationRule::emptyPage, "page[3]", "empty").description(), "[warning] page[3]: empty");
}

TEST(ValidationVocabulary, IssuesDifferingOnlyInMessageAreUnequal) {
    // Equality takes the message and the severity into account, not just the rule and path.
    EXPECT_NE(E(ValidationRule::folderName, "dock[1]", "a"), E(ValidationRule::folderName, "dock[1]", "b"));
    EXPECT_EQ(E(ValidationRule::folderName, "dock[1]", "a"), E(ValidationRule::folderName, "dock[1]", "a"));
    EXPECT_NE(E(ValidationRule::folderName, "dock[1]", "a"), W(ValidationRule::folderName, "dock[1]", "a"));
}

TEST(ValidationVocabulary, EncodesKeysInOrderWithRawValues) {
    const auto issue = W(ValidationRule::installedListUnavailable, "state", "m \"q\"");
    // Keys come out as severity, rule, path, message, not in alphabetical order, so toJson keeps
    // insertion order. Embedded quotes are escaped.
    EXPECT_EQ(issue.toJson().dump(),
              R"({"severity":"warning","rule":"installedListUnavailable","path":"state","message":"m \"q\""})");
    EXPECT_EQ(E(ValidationRule::folderPageCapacity, "page[1][0].page[0]", "x").toJson()["rule"], "folderPageCapacity");

    // Plain nlohmann::json stores its keys sorted, so this checks that decoding does not depend on
    // key order.
    nlohmann::json plain = issue;
    EXPECT_EQ(ValidationIssue::fromJson(plain), issue);
    EXPECT_EQ(ValidationIssue::fromJson(issue.toJson()), issue);
}

TEST(ValidationVocabulary, DecodingRequiresEveryKeyAndKnownNames) {
    const auto good =
        nlohmann::json::parse(R"({"severity":"error","rule":"dockCapacity","path":"dock","message":"m"})");
    EXPECT_EQ(ValidationIssue::fromJson(good), E(ValidationRule::dockCapacity, "dock", "m"));

    struct Case {
        const char* name;
        const char* json;
    };
    // Each case breaks exactly one requirement: a known name, a present key, a string value, or an
    // object at the top level.
    const std::vector<Case> bad = {
        {"unknown rule", R"({"severity":"error","rule":"dockFull","path":"dock","message":"m"})"},
        {"unknown severity", R"({"severity":"fatal","rule":"dockCapacity","path":"dock","message":"m"})"},
        {"no path", R"({"severity":"error","rule":"dockCapacity","message":"m"})"},
        {"no message", R"({"severity":"error","rule":"dockCapacity","path":"dock"})"},
        {"no severity", R"({"rule":"dockCapacity","path":"dock","message":"m"})"},
        {"no rule", R"({"severity":"error","path":"dock","message":"m"})"},
        {"path not text", R"({"severity":"error","rule":"dockCapacity","path":3,"message":"m"})"},
        {"message null", R"({"severity":"error","rule":"dockCapacity","path":"dock","message":null})"},
        {"not an object", R"(["error","dockCapacity","dock","m"])"},
    };
    for (const auto& c : bad) {
        // Both the plain and the ordered JSON overloads must throw the same error.
        EXPECT_THROW(ValidationIssue::fromJson(nlohmann::json::parse(c.json)), RecordDecodingError) << c.name;
        EXPECT_THROW(ValidationIssue::fromJson(nlohmann::ordered_json::parse(c.json)), RecordDecodingError) << c.name;
    }
}

TEST(ValidationVocabulary, IllFormedTextIsRepairedSoTheIssueStaysStorable) {
    // The 0xFF byte is never valid UTF-8. The constructor replaces it with the replacement
    // character, so dump, which throws on invalid UTF-8 by default, succeeds and the issue
    // round-trips.
    const std::string broken = std::string("com.bad\xff") + "app";
    const auto issue = E(ValidationRule::unknownApp, "dock[0]", broken + " is not installed");
    EXPECT_EQ(issue.message(), "com.bad\xEF\xBF\xBD"
                               "app is not installed");
    EXPECT_NO_THROW((void)issue.toJson().dump());
    EXPECT_EQ(ValidationIssue::fromJson(nlohmann::json::parse(issue.toJson().dump())), issue);
}

TEST(ValidationVocabulary, ErrorsAndWarningsKeepListOrder) {
    const std::vector<ValidationIssue> issues = {
        W(ValidationRule::emptyPage, "page[1]", "w1"),
        E(ValidationRule::pageCount, "pages", "e1"),
        W(ValidationRule::omittedApp, "dock[0]", "w2"),
        E(ValidationRule::dockCapacity, "dock", "e2"),
    };
    // Both filters keep the relative order of the input list, and an input with nothing matching
    // yields an empty result.
    EXPECT_EQ(errors(issues), (std::vector<ValidationIssue>{issues[1], issues[3]}));
    EXPECT_EQ(warnings(issues), (std::vector<ValidationIssue>{issues[0], issues[2]}));
    EXPECT_TRUE(warnings(std::vector<ValidationIssue>{}).empty());
    EXPECT_TRUE(errors(std::vector<ValidationIssue>{issues[0]}).empty());
}

TEST(ValidationVocabulary, ContextKeepsAbsentApartFromEmpty) {
    // std::nullopt means the list or baseline could not be obtained. An empty set with a layout
    // means both are known, and the layout is empty.
    ValidationContext unavailable(phone(), std::nullopt, std::nullopt, {}, {});
    ValidationContext none(phone(), AppIdentifierSet{}, build::layout(), {}, {});
    EXPECT_FALSE(unavailable.installedApps.has_value());
    EXPECT_FALSE(unavailable.baseline.has_value());
    ASSERT_TRUE(none.installedApps.has_value());
    EXPECT_TRUE(none.installedApps->empty());
    EXPECT_TRUE(none.baseline.has_value());
}

} // namespace
