/*
 * Pins the compile report's wire format: the raw names and order of CompileIssueCode, how a
 * CompileIssue serialises to JSON and to a one-line description, how one is built from a
 * validator's ValidationIssue, and how CompileReport splits errors from warnings and decides ok.
 * Json is nlohmann::ordered_json, and comparisons run on dumped text, so key order is checked as
 * well as content.
 */
#include "tessellon/dsl/compile_issue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tessellon;

namespace {

using Json = nlohmann::ordered_json;

// Sets path, value and a did-you-mean list at once, so the JSON and description tests see every
// optional part filled.
CompileIssue unknownKeyIssue() {
    return CompileIssue(ValidationSeverity::warning, CompileIssueCode::unknownKey, "$.pagez", "pagez", {"pages"}, {},
                        "unrecognized key \"pagez\" is ignored; a typo here silently takes the default");
}

TEST(CompileIssueCode, RawValuesRoundTripInOrder) {
    // clang-format off
    const std::vector<std::string> expected = {
        "invalid_spec",         "unknown_key",           "nested_folder",   "unknown_bundle_id", "unknown_name",
        "ambiguous_name",       "unknown_widget",        "duplicate_ref",   "duplicate_page_number", "page_gap",
        "page_number_in_full_mode", "unplaced_widget",  "widget_reanchored", "widget_dropped", "folder_dropped",
        "page_dropped",         "unrepresentable_entry"};
    // clang-format on
    const auto& codes = allCompileIssueCodes();
    // Checked first so the loop below can index expected without running past its end.
    ASSERT_EQ(codes.size(), expected.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Both directions are checked at each index, so the order of allCompileIssueCodes must
        // match the list as well.
        EXPECT_EQ(rawValue(codes[i]), expected[i]);
        EXPECT_EQ(compileIssueCodeFromRawValue(expected[i]), codes[i]);
    }
    // Matching is exact, so a case change fails. A validator rule name such as dockCapacity is not
    // a compile code, which is how the compiler tests tell the compiler's own issues from the
    // validator's.
    EXPECT_EQ(compileIssueCodeFromRawValue("Invalid_Spec"), std::nullopt);
    EXPECT_EQ(compileIssueCodeFromRawValue("dockCapacity"), std::nullopt);
}

// The severity becomes the key that holds the code, and message comes next. path, value,
// did_you_mean and candidates follow only when present or non-empty. The last row shows a
// converted validator issue keeping its rule name as its code.
TEST(CompileIssue, JsonObjectKeysInOrderAndOnlyWhenPresent) {
    struct Row {
        CompileIssue issue;
        std::string json;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {unknownKeyIssue(),
         R"({"warning":"unknown_key","message":"unrecognized key \"pagez\" is ignored; a typo here silently takes the default","path":"$.pagez","value":"pagez","did_you_mean":["pages"]})"},
        {CompileIssue(ValidationSeverity::error, CompileIssueCode::pageGap, std::nullopt, std::nullopt, {}, {}, "m"),
         R"({"error":"page_gap","message":"m"})"},
        {CompileIssue(ValidationSeverity::warning, CompileIssueCode::pageDropped, std::nullopt, std::nullopt, {}, {}, "m"),
         R"({"warning":"page_dropped","message":"m"})"},
        {CompileIssue(ValidationSeverity::error, CompileIssueCode::ambiguousName, "$.dock[0]", "Notes", {}, {"a.b", "c.d"},
                      "m"),
         R"({"error":"ambiguous_name","message":"m","path":"$.dock[0]","value":"Notes","candidates":["a.b","c.d"]})"},
        {CompileIssue(ValidationIssue(ValidationSeverity::error, ValidationRule::dockCapacity, "dock", "too many")),
         R"({"error":"dockCapacity","message":"too many","path":"dock"})"},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(row.issue.jsonObject().dump(), row.json);
}

TEST(CompileIssue, FromValidationIssue) {
    const CompileIssue issue(
        ValidationIssue(ValidationSeverity::warning, ValidationRule::omittedApp, "page[1]", "gone"));
    // A converted issue keeps its severity, path and message, takes the rule name as its code, and
    // has no value or lists.
    EXPECT_EQ(issue.severity, ValidationSeverity::warning);
    EXPECT_EQ(issue.code, "omittedApp");
    EXPECT_EQ(issue.path, "page[1]");
    EXPECT_EQ(issue.value, std::nullopt);
    EXPECT_TRUE(issue.didYouMean.empty());
    EXPECT_TRUE(issue.candidates.empty());
    EXPECT_EQ(issue.message, "gone");
}

// The format is "[severity] code at path (value): message"; the three later calls show " at path"
// and " (value)" each left out when absent.
TEST(CompileIssue, Description) {
    EXPECT_EQ(
        unknownKeyIssue().description(),
        "[warning] unknown_key at $.pagez (pagez): unrecognized key \"pagez\" is ignored; a typo here silently takes "
        "the default");
    EXPECT_EQ(
        CompileIssue(ValidationSeverity::error, CompileIssueCode::pageGap, std::nullopt, std::nullopt, {}, {}, "msg")
            .description(),
        "[error] page_gap: msg");
    EXPECT_EQ(CompileIssue(ValidationSeverity::error, CompileIssueCode::pageGap, "$.pages", std::nullopt, {}, {}, "msg")
                  .description(),
              "[error] page_gap at $.pages: msg");
    EXPECT_EQ(CompileIssue(ValidationSeverity::error, CompileIssueCode::pageGap, std::nullopt, "7", {}, {}, "msg")
                  .description(),
              "[error] page_gap (7): msg");
}

// A lone 0xFF byte is not UTF-8, yet the dump still succeeds and carries U+FFFD's bytes EF BF BD
// in its place.
TEST(CompileIssue, IllFormedTextStillSerialises) {
    const CompileIssue issue(ValidationSeverity::error, CompileIssueCode::unknownName, "$.dock[0]",
                             std::string("a\xff"), {}, {}, std::string("\"a\xff\" matches"));
    const std::string text = issue.jsonObject().dump();
    EXPECT_NE(text.find("a\xEF\xBF\xBD"), std::string::npos);
}

TEST(CompileReport, EmptyReport) {
    const CompileReport report;
    // An empty report is ok. jsonObject keeps the order ok, errors, warnings, diff, summary;
    // jsonData(false) comes out compact with its keys sorted, and jsonData(true) spreads over
    // several lines.
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.jsonObject().dump(), R"({"ok":true,"errors":[],"warnings":[],"diff":[],"summary":[]})");
    EXPECT_EQ(report.jsonData(false), R"({"diff":[],"errors":[],"ok":true,"summary":[],"warnings":[]})");
    EXPECT_NE(report.jsonData(true).find('\n'), std::string::npos);
}

TEST(CompileReport, WarningsOnlyIsOkAndErrorsSplitOut) {
    CompileReport report;
    report.issues.push_back(unknownKeyIssue());
    // Warnings alone leave ok true; the error pushed next is what turns it false.
    EXPECT_TRUE(report.ok());
    report.issues.push_back(
        CompileIssue(ValidationSeverity::error, CompileIssueCode::pageGap, "$.pages", "5", {}, {}, "gap"));
    report.issues.push_back(CompileIssue(ValidationSeverity::warning, CompileIssueCode::pageDropped, "page 2",
                                         std::nullopt, {}, {}, "dropped"));
    report.diff.push_back(LayoutDifference{"state[1][0]", "removed"});
    report.summary.push_back(LayoutChange::removed(ChangeSubject::app("com.a", "Alpha"), ChangeLocation::page(1, 1)));
    EXPECT_FALSE(report.ok());
    // errors() and warnings() split by severity and keep push order, so unknown_key comes before
    // page_dropped.
    EXPECT_EQ(report.errors().size(), 1u);
    EXPECT_EQ(report.warnings().size(), 2u);
    const Json object = report.jsonObject();
    EXPECT_EQ(object["ok"], false);
    EXPECT_EQ(object["errors"].size(), 1u);
    EXPECT_EQ(object["errors"][0]["error"], "page_gap");
    EXPECT_EQ(object["warnings"][0]["warning"], "unknown_key");
    EXPECT_EQ(object["warnings"][1]["warning"], "page_dropped");
    EXPECT_EQ(object["diff"].dump(), R"([{"path":"state[1][0]","message":"removed"}])");
    ASSERT_EQ(object["summary"].size(), 1u);
    // Summary entries serialise as their description strings.
    EXPECT_EQ(object["summary"][0], report.summary[0].description());
}

} // namespace
