/*
 * Checks LayoutCompiler against fixture devices written in the compact notation of
 * fixture_notation.h. A table of scenarios runs each spec through compileJson and checks the
 * compiler's own issue signatures, whether a layout comes out, how that layout renders, and
 * whether diff and summary agree with LayoutDiff and LayoutChangeSummary run on the result. A
 * second table pins the exact wording of each issue. The remaining tests cover what the tables
 * cannot show: preserved dictionaries, validator issues after the compiler's own, a missing
 * installed list, a spec compiled without JSON, chunk, control codes in folder names, and a zero
 * folder grid.
 */
#include "tessellon/dsl/layout_compiler.h"

#include "fixture_notation.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/validation/layout_validator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include <optional>
#include <string>
#include <vector>

using namespace tessellon;

namespace {

using Lines = std::vector<std::string>;

// Apps installed on every fixture device besides the baseline's own.
std::vector<InstalledApp> extraApps() {
    // n1 carries the name New so specs can reach it by name; n2 has no name. The f ids are
    // zero-padded, f01 to f20, and twenty of them fill two folder pages of nine under the
    // fixture's 3 x 3 folder grid and spill two into a third.
    std::vector<InstalledApp> apps{{"n1", "New"}, {"n2", std::nullopt}};
    for (int i = 1; i <= 20; ++i)
        apps.push_back({"f" + std::string(i < 10 ? "0" : "") + std::to_string(i), std::nullopt});
    return apps;
}

// "E:code@path=value" for the spec language's own issues; validator findings are left
// to their own tests.
std::vector<std::string> signatures(const std::vector<CompileIssue>& issues) {
    // Turns each issue into "E:code@path=value", with "-" for a missing path and no "=value" when
    // there is no value. Issues whose code is not a CompileIssueCode, namely the validator's rule
    // names, are skipped. For example, a page_gap error at $.pages with value 5 gives
    // "E:page_gap@$.pages=5".
    std::vector<std::string> result;
    for (const auto& issue : issues) {
        if (!compileIssueCodeFromRawValue(issue.code)) continue;
        std::string s =
            (issue.severity == ValidationSeverity::error ? "E:" : "W:") + issue.code + "@" + issue.path.value_or("-");
        if (issue.value) s += "=" + *issue.value;
        result.push_back(s);
    }
    return result;
}

// One row of the table. The baseline lines go through fixture::context, with the first line as the
// dock.
struct Scenario {
    const char* name;
    Lines baseline;
    std::string spec;
    std::optional<Lines> expected; // the target layout, or nothing when the compile stops
    // Expected signatures in report order, so the order of issues matters as much as their
    // content.
    std::vector<std::string> issues;
};

// A dock of named apps d1 and d2, a page 1 holding the named a1, and three pages in all, so specs
// can refer to apps by name, patch any of pages 1 to 3, or add page 4.
const Lines kThreePages = {"d1=Phone d2=Mail", "a1=Alpha a2", "b1 b2", "c1 c2"};

// clang-format off
const std::vector<Scenario> kScenarios = {
    // ---- patch mode ----
    {"patch replaces one page and keeps the others minus what moved", kThreePages,
     R"({"version": 1, "pages": [{"page": 2, "items": ["a1", "New", "n2"]}]})",
     Lines{"d1=Phone d2=Mail", "a2", "a1=Alpha n1=New n2", "c1 c2"}, {}},
    {"patch without dock keeps the dock minus placed apps", kThreePages,
     R"({"version": 1, "pages": [{"page": 1, "items": ["Phone", "a1", "a2"]}]})",
     Lines{"d2=Mail", "d1=Phone a1=Alpha a2", "b1 b2", "c1 c2"}, {}},
    {"spec dock replaces the dock", kThreePages, R"({"version": 1, "dock": ["b1", "Alpha"]})",
     Lines{"b1 a1=Alpha", "a2", "b2", "c1 c2"}, {}},
    {"empty dock array empties the dock", kThreePages, R"({"version": 1, "dock": []})",
     Lines{"", "a1=Alpha a2", "b1 b2", "c1 c2"}, {}},
    {"new pages follow the device's pages", kThreePages,
     R"({"version": 1, "pages": [{"page": 5, "items": ["n2"]}, {"page": 4, "items": ["n1"]}]})",
     Lines{"d1=Phone d2=Mail", "a1=Alpha a2", "b1 b2", "c1 c2", "n1=New", "n2"}, {}},
    {"pages 1 and 3 replaced, 4 new", kThreePages,
     R"({"version": 1, "pages": [{"page": 3, "items": ["b1"]}, {"page": 1, "items": ["c1"]}, {"page": 4, "items": ["a1"]}]})",
     Lines{"d1=Phone d2=Mail", "c1", "b2", "b1", "a1=Alpha"}, {}},
    {"gaps after the device's pages", kThreePages,
     R"({"version": 1, "pages": [{"page": 6, "items": []}, {"page": 5, "items": []}]})", std::nullopt,
     {"E:page_gap@$.pages=5", "E:page_gap@$.pages=6"}},
    {"duplicate page number", kThreePages,
     R"({"version": 1, "pages": [{"page": 2, "items": []}, {"page": 2, "items": []}, {"page": 1, "items": []}]})",
     std::nullopt, {"E:duplicate_page_number@$.pages[1]=2"}},
    {"patch page without a number", kThreePages,
     R"({"version": 1, "pages": [{"page": 1, "items": []}, {"items": ["a1"]}]})", std::nullopt,
     {"E:invalid_spec@$.pages[1]"}},
    {"missing and repeated numbers before gaps", kThreePages,
     R"({"version": 1, "pages": [{"page": 9, "items": []}, {"items": []}, {"page": 9, "items": []}]})", std::nullopt,
     {"E:invalid_spec@$.pages[1]", "E:duplicate_page_number@$.pages[2]=9", "E:page_gap@$.pages=9"}},
    {"page given with no items is dropped and later pages shift", kThreePages,
     R"({"version": 1, "pages": [{"page": 1, "items": []}]})", Lines{"d1=Phone d2=Mail", "b1 b2", "c1 c2"},
     {"W:page_dropped@page 1"}},
    {"kept page emptied by conservation is dropped", kThreePages,
     R"({"version": 1, "pages": [{"page": 3, "items": ["c1", "c2", "b1", "b2"]}]})",
     Lines{"d1=Phone d2=Mail", "a1=Alpha a2", "c1 c2 b1 b2"}, {"W:page_dropped@page 2"}},

    // ---- folders ----
    {"folder of twenty refs is cut into pages of nine", {"", "a1"},
     R"({"version": 1, "pages": [{"page": 2, "items": [{"folder": "Many", "items": ["f01","f02","f03","f04","f05","f06","f07","f08","f09","f10","f11","f12","f13","f14","f15","f16","f17","f18","f19","f20"]}]}]})",
     Lines{"", "a1", "Many{f01,f02,f03,f04,f05,f06,f07,f08,f09/f10,f11,f12,f13,f14,f15,f16,f17,f18/f19,f20}"}, {}},
    {"folder with empty items has no interior pages", {"", "a1"},
     R"({"version": 1, "pages": [{"page": 1, "items": ["a1", {"folder": "Empty", "items": []}]}]})",
     Lines{"", "a1 Empty{}"}, {}},
    {"explicit folder pages are never cut again", {"", "a1"},
     R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "Big", "pages": [["f01","f02","f03","f04","f05","f06","f07","f08","f09","f10"], [], ["a1"]]}]}]})",
     Lines{"", "Big{f01,f02,f03,f04,f05,f06,f07,f08,f09,f10//a1}"}, {}},
    {"folder emptied by conservation is dropped", {"", "Tools{t1,t2/t3} x1", "y1"},
     R"({"version": 1, "pages": [{"page": 2, "items": ["y1", "t3", "t1", "t2"]}]})",
     Lines{"", "x1", "y1 t3 t1 t2"}, {"W:folder_dropped@page 1=Tools"}},
    {"folder losing some apps keeps its name and non-empty pages", {"", "Tools{t1,t2/t3} x1", "y1"},
     R"({"version": 1, "pages": [{"page": 2, "items": ["y1", "t3"]}]})", Lines{"", "Tools{t1,t2} x1", "y1 t3"}, {}},
    {"dock folder emptied by conservation", {"Dk{d1}", "x1"},
     R"({"version": 1, "pages": [{"page": 1, "items": ["x1", "d1"]}]})", Lines{"", "x1 d1"}, {"W:folder_dropped@dock=Dk"}},
    {"page emptied after its folder is dropped", {"", "Tools{t1}", "y1"},
     R"({"version": 1, "pages": [{"page": 2, "items": ["t1"]}]})", Lines{"", "t1"},
     {"W:folder_dropped@page 1=Tools", "W:page_dropped@page 1"}},

    // ---- widgets, patch mode ----
    {"patch keep re-anchors an unplaced widget at the end", {"", "a1 @W1:small", "b1 b2"},
     R"({"version": 1, "pages": [{"page": 1, "items": ["b1"]}]})", Lines{"", "b1 @W1:small", "b2"},
     {"W:widget_reanchored@page 1=W1"}},
    {"patch drop removes it", {"", "a1 @W1:small", "b1 b2"},
     R"({"version": 1, "unplacedWidgets": "drop", "pages": [{"page": 1, "items": ["b1"]}]})", Lines{"", "b1", "b2"},
     {"W:widget_dropped@page 1=W1"}},
    {"patch error stops the compile", {"", "a1 @W1:small", "b1 b2"},
     R"({"version": 1, "unplacedWidgets": "error", "pages": [{"page": 1, "items": ["b1"]}]})", std::nullopt,
     {"E:unplaced_widget@page 1=W1"}},
    {"placed widget with a new size", {"", "a1 @W1:small", "b1"},
     R"({"version": 1, "unplacedWidgets": "error", "pages": [{"page": 1, "items": [{"widget": "W1", "size": "medium"}, "a1"]}]})",
     Lines{"", "@W1:medium a1", "b1"}, {}},
    {"widget moved off a kept page", {"", "@W1:small a1", "b1"},
     R"({"version": 1, "pages": [{"page": 2, "items": ["b1", {"widget": "W1"}]}]})", Lines{"", "a1", "b1 @W1:small"}, {}},
    {"widget placed on a new page", {"", "@W1:small a1"},
     R"({"version": 1, "pages": [{"page": 2, "items": [{"widget": "W1"}]}]})", Lines{"", "a1", "@W1:small"}, {}},
    {"unknown widget lists the device's widgets", {"", "@W1:small", "@W0:large"},
     R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "W9"}]}]})", std::nullopt,
     {"E:unknown_widget@$.pages[0].items[0]=W9"}},

    // ---- widgets, full mode ----
    {"full mode places pages by position", {"d1", "a1 a2", "b1"},
     R"({"version": 1, "otherPages": "replace", "pages": [{"items": ["b1"]}, {"items": ["a2", "d1"]}]})",
     Lines{"", "b1", "a2 d1"}, {}},
    {"full mode refuses page numbers", {"", "a1"},
     R"({"version": 1, "otherPages": "replace", "pages": [{"page": 1, "items": []}, {"items": []}, {"page": 7, "items": []}]})",
     std::nullopt, {"E:page_number_in_full_mode@$.pages[0].page=1", "E:page_number_in_full_mode@$.pages[2].page=7"}},
    {"full mode default policy is error", {"", "a1", "b1 @W2:small"},
     R"({"version": 1, "otherPages": "replace", "pages": [{"items": ["a1", "b1"]}]})", std::nullopt,
     {"E:unplaced_widget@page 2=W2"}},
    {"full mode keep re-anchors on its own page", {"", "a1", "b1 @W2:small"},
     R"({"version": 1, "otherPages": "replace", "unplacedWidgets": "keep", "pages": [{"items": ["a1"]}, {"items": ["b1"]}]})",
     Lines{"", "a1", "b1 @W2:small"}, {"W:widget_reanchored@page 2=W2"}},
    {"full mode keep clamps to the last page", {"", "a1", "x", "y", "z", "b1 @W5:small"},
     R"({"version": 1, "otherPages": "replace", "unplacedWidgets": "keep", "pages": [{"items": ["a1"]}, {"items": ["b1"]}, {"items": []}]})",
     Lines{"", "a1", "b1", "@W5:small"}, {"W:widget_reanchored@page 3=W5"}},
    {"full mode keep with no pages", {"", "a1 @W1:small"},
     R"({"version": 1, "otherPages": "replace", "unplacedWidgets": "keep", "pages": []})", std::nullopt,
     {"E:unplaced_widget@-=W1"}},
    {"full mode drop", {"", "a1 @W1:small", "@W0:large"},
     R"({"version": 1, "otherPages": "replace", "unplacedWidgets": "drop", "pages": [{"items": ["a1"]}]})", Lines{"", "a1"},
     {"W:widget_dropped@page 2=W0", "W:widget_dropped@page 1=W1"}},
    {"full mode spec page emptied is dropped", {"", "a1"},
     R"({"version": 1, "otherPages": "replace", "pages": [{"items": []}, {"items": ["a1"]}]})", Lines{"", "a1"},
     {"W:page_dropped@page 1"}},

    // ---- entries of unknown shape ----
    {"patch keeps an unknown entry on an untouched page", {"", "a1 ?", "b1"},
     R"({"version": 1, "pages": [{"page": 2, "items": ["b1", "a1"]}]})", Lines{"", "?", "b1 a1"}, {}},
    {"patch refuses to replace a page holding an unknown entry", {"", "a1 ? ?", "b1"},
     R"({"version": 1, "pages": [{"page": 1, "items": ["a1"]}]})", std::nullopt,
     {"E:unrepresentable_entry@page 1", "E:unrepresentable_entry@page 1"}},
    {"full mode refuses any unknown entry", {"", "a1", "b1 ?"},
     R"({"version": 1, "otherPages": "replace", "pages": [{"items": ["a1", "b1"]}]})", std::nullopt,
     {"E:unrepresentable_entry@page 2"}},

    // ---- references ----
    {"unknown app stops after resolving the rest", {"", "a1=Alpha"},
     R"({"version": 1, "pages": [{"page": 1, "items": ["Alpha", "Nope", "n1"]}]})", std::nullopt,
     {"E:unknown_name@$.pages[0].items[1]=Nope"}},
    {"same app on dock and page", {"d1", "a1"}, R"({"version": 1, "dock": ["a1"], "pages": [{"page": 1, "items": ["a1"]}]})",
     std::nullopt, {"E:duplicate_ref@$.pages[0].items[0]=a1"}},
    {"same app twice in one folder", {"", "a1"},
     R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "F", "items": ["a1", "a1"]}]}]})", std::nullopt,
     {"E:duplicate_ref@$.pages[0].items[0]=a1"}},
    {"same widget twice", {"", "@W1:small"},
     R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "W1"}]}, {"page": 2, "items": [{"widget": "W1"}]}]})",
     std::nullopt, {"E:duplicate_ref@$.pages[1].items[0]=W1"}},
    {"every reference problem in one report", {"", "a1 a2"},
     R"({"version": 1, "dock": ["zz.top", "a2"], "pages": [{"page": 1, "items": ["a1", {"folder": "F", "items": ["a2", "Nope", "a1"]}]}]})",
     std::nullopt,
     {"E:unknown_bundle_id@$.dock[0]=zz.top", "E:unknown_name@$.pages[0].items[1]=Nope",
      "E:duplicate_ref@$.pages[0].items[1]=a1", "E:duplicate_ref@$.pages[0].items[1]=a2"}},
    {"parser warnings lead the report", {"", "a1"},
     R"({"version": 1, "colour": "red", "pages": [{"page": 1, "items": ["a1"]}]})", Lines{"", "a1"},
     {"W:unknown_key@$.colour=colour"}},
    {"a spec that does not parse", {"", "a1"}, R"({"version": 1, "pages": 3})", std::nullopt, {"E:invalid_spec@$.pages"}},

    // ---- widgets sharing an identifier are never lost in silence ----
    {"shared id: the other widget stays on its kept page", {"", "@W1:small a1", "@W1:medium b1"},
     R"({"version": 1, "pages": [{"page": 2, "items": ["b1", {"widget": "W1", "size": "large"}]}]})",
     Lines{"", "@W1:small a1", "b1 @W1:large"}, {}},
    {"shared id: the other widget on a replaced page follows the policy", {"", "@W1:small a1", "@W1:medium b1"},
     R"({"version": 1, "pages": [{"page": 1, "items": ["a1", {"widget": "W1"}]}]})",
     Lines{"", "a1 @W1:medium @W1:small", "b1"}, {"W:widget_reanchored@page 1=W1"}},
    {"shared id in full mode", {"", "@W1:small a1", "@W1:medium b1"},
     R"({"version": 1, "otherPages": "replace", "pages": [{"items": ["a1", "b1", {"widget": "W1"}]}]})", std::nullopt,
     {"E:unplaced_widget@page 1=W1"}},
    {"shared id: a dock widget stays in the kept dock", {"@W1:small d1", "@W1:medium a1"},
     R"({"version": 1, "pages": [{"page": 1, "items": ["a1", {"widget": "W1"}]}]})",
     Lines{"@W1:small d1", "a1 @W1:medium"}, {}},
    {"widgets without identifiers are each kept", {"", "@:small a1 @:medium"},
     R"({"version": 1, "pages": [{"page": 1, "items": ["a1"]}]})", Lines{"", "a1 @:small @:medium"},
     {"W:widget_reanchored@page 1=", "W:widget_reanchored@page 1="}},
};
// clang-format on

// Test names show the scenario by its name.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Each scenario becomes one test case, named through PrintTo.
class CompilerScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(CompilerScenarios, Compiles) {
    const Scenario& s = GetParam();
    // Every scenario's device also has extraApps installed, so n1, n2 and f01 to f20 resolve
    // without being in the baseline.
    const DeviceContext context = fixture::context(s.baseline, extraApps());
    const CompileResult result = LayoutCompiler::compileJson(s.spec, context);
    // Checked before the layout assertion, so a wrong issue list is still reported when the
    // layout's presence is also wrong.
    EXPECT_EQ(signatures(result.report.issues), s.issues);
    // On a mismatch, prints the description of every issue, validator ones included, to show why
    // the compile did or did not stop.
    ASSERT_EQ(result.layout.has_value(), s.expected.has_value()) << [&] {
        std::string all;
        for (const auto& i : result.report.issues) all += i.description() + "\n";
        return all;
    }();
    // A stopped compile has no diff and no summary, and its report is never ok.
    if (!s.expected) {
        EXPECT_TRUE(result.report.diff.empty());
        EXPECT_TRUE(result.report.summary.empty());
        EXPECT_FALSE(result.report.ok());
        return;
    }
    // Rendering back to notation lets expectations read like baselines. In the "patch replaces one
    // page" row, page 2 becomes "a1=Alpha n1=New n2": a1 has left page 1, and b1 and b2, which are
    // not named, are gone.
    EXPECT_EQ(fixture::render(*result.layout), *s.expected);
    // The report's diff must equal LayoutDiff run on the baseline and the result; the summary is
    // compared only by its length.
    EXPECT_EQ(result.report.diff, LayoutDiff::diff(context.baseline, *result.layout));
    EXPECT_EQ(result.report.summary.size(), LayoutChangeSummary::summarize(context.baseline, *result.layout).size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CompilerScenarios, ::testing::ValuesIn(kScenarios));

// ---- exact messages ----

CompileIssue issue(ValidationSeverity severity, CompileIssueCode code, std::optional<std::string> path,
                   std::optional<std::string> value, std::string message, std::vector<std::string> candidates = {}) {
    // Builds an expected issue with an empty did-you-mean list; candidates come last so most calls
    // can leave them out.
    return CompileIssue(severity, code, std::move(path), std::move(value), {}, std::move(candidates),
                        std::move(message));
}

// Short severity names keep the rows of the message table readable.
constexpr auto E = ValidationSeverity::error;
constexpr auto W = ValidationSeverity::warning;

struct MessageCase {
    const char* name;
    Lines baseline;
    std::string spec;
    // The whole expected issue, message and candidates included, compared with ==.
    CompileIssue expected;
};

// clang-format off
const std::vector<MessageCase> kMessages = {
    {"unknown widget", {"", "@W1:small", "@W0:large"},
     R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "W9"}]}]})",
     issue(E, CompileIssueCode::unknownWidget, "$.pages[0].items[0]", "W9",
           "no widget with UUID W9 on the device; widgets are referenced from get_layout, never authored (a "
           "synthesized widget renders as a dead blank tile). On device: W0 (large widget: W0); W1 (small widget: W1)",
           {"W0", "W1"})},
    {"unknown widget on a device without widgets", {"", "a1"},
     R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "W9"}]}]})",
     issue(E, CompileIssueCode::unknownWidget, "$.pages[0].items[0]", "W9",
           "no widget with UUID W9 on the device; widgets are referenced from get_layout, never authored (a "
           "synthesized widget renders as a dead blank tile). On device: none")},
    {"duplicate app", {"d1", "a1"}, R"({"version": 1, "dock": ["a1"], "pages": [{"page": 1, "items": ["a1"]}]})",
     issue(E, CompileIssueCode::duplicateRef, "$.pages[0].items[0]", "a1",
           "a1 is placed 2 times ($.dock[0], $.pages[0].items[0]); an icon can only be in one place",
           {"$.dock[0]", "$.pages[0].items[0]"})},
    {"duplicate widget", {"", "@W1:small"},
     R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "W1"}, {"widget": "W1"}, {"widget": "W1"}]}]})",
     issue(E, CompileIssueCode::duplicateRef, "$.pages[0].items[1]", "W1",
           "widget W1 is placed 3 times ($.pages[0].items[0], $.pages[0].items[1], $.pages[0].items[2]); a widget can only "
           "be in one place",
           {"$.pages[0].items[0]", "$.pages[0].items[1]", "$.pages[0].items[2]"})},
    {"page number in full mode", {"", "a1"}, R"({"version": 1, "otherPages": "replace", "pages": [{"page": 1, "items": []}]})",
     issue(E, CompileIssueCode::pageNumberInFullMode, "$.pages[0].page", "1",
           "full mode (otherPages: replace) orders pages by array position; remove \"page\" numbers, or use otherPages: "
           "keep to patch")},
    {"patch page without number", {"", "a1"}, R"({"version": 1, "pages": [{"items": []}]})",
     issue(E, CompileIssueCode::invalidSpec, "$.pages[0]", std::nullopt,
           "patch mode (otherPages: keep) requires a \"page\" number on every page. Which page should this replace?")},
    {"duplicate page number", {"", "a1"}, R"({"version": 1, "pages": [{"page": 1, "items": []}, {"page": 1, "items": []}]})",
     issue(E, CompileIssueCode::duplicatePageNumber, "$.pages[1]", "1", "page 1 is specified twice")},
    {"page gap", kThreePages, R"({"version": 1, "pages": [{"page": 5, "items": []}]})",
     issue(E, CompileIssueCode::pageGap, "$.pages", "5",
           "page 5 would leave a gap: the device has 3 pages, so new pages must start at 4 and be contiguous")},
    {"page gap after one page", {"", "a1"}, R"({"version": 1, "pages": [{"page": 3, "items": []}]})",
     issue(E, CompileIssueCode::pageGap, "$.pages", "3",
           "page 3 would leave a gap: the device has 1 page, so new pages must start at 2 and be contiguous")},
    {"folder dropped", {"", "Tools{t1} x1", "y1"}, R"({"version": 1, "pages": [{"page": 2, "items": ["t1"]}]})",
     issue(W, CompileIssueCode::folderDropped, "page 1", "Tools",
           "folder \"Tools\" on page 1 was emptied by conservation (all its apps are placed elsewhere) and is dropped")},
    {"unrepresentable entry, patch", {"", "a1 ?"}, R"({"version": 1, "pages": [{"page": 1, "items": ["a1"]}]})",
     issue(E, CompileIssueCode::unrepresentableEntry, "page 1", std::nullopt,
           "page 1 holds an entry shape this DSL cannot express (an unrecognized iOS format). Leave that page untouched "
           "(otherPages: keep, patch mode) rather than writing blind")},
    {"unrepresentable entry, full", {"", "a1", "?"}, R"({"version": 1, "otherPages": "replace", "pages": [{"items": ["a1"]}]})",
     issue(E, CompileIssueCode::unrepresentableEntry, "page 2", std::nullopt,
           "page 2 holds an entry shape this DSL cannot express (an unrecognized iOS format). Full mode would silently "
           "drop it; use patch mode and leave that page untouched")},
    {"widget re-anchored, patch", {"", "a1 @W1:small"}, R"({"version": 1, "pages": [{"page": 1, "items": ["a1"]}]})",
     issue(W, CompileIssueCode::widgetReanchored, "page 1", "W1",
           "widget small widget: W1 (W1) was not placed by the spec, so it is kept at the end of page 1 (unplacedWidgets: "
           "keep)")},
    {"widget re-anchored, full", {"", "a1", "@W1:small"},
     R"({"version": 1, "otherPages": "replace", "unplacedWidgets": "keep", "pages": [{"items": ["a1"]}]})",
     issue(W, CompileIssueCode::widgetReanchored, "page 1", "W1",
           "widget small widget: W1 (W1) was not placed by the spec, so it is re-anchored to the end of page 1 (its "
           "current page, clamped; unplacedWidgets: keep)")},
    {"unplaced widget without pages", {"", "@W1:small"},
     R"({"version": 1, "otherPages": "replace", "unplacedWidgets": "keep"})",
     issue(E, CompileIssueCode::unplacedWidget, std::nullopt, "W1",
           "widget small widget: W1 (W1) has nowhere to re-anchor: the spec has no pages")},
    {"unplaced widget, patch", {"", "a1 @W1:small"},
     R"({"version": 1, "unplacedWidgets": "error", "pages": [{"page": 1, "items": ["a1"]}]})",
     issue(E, CompileIssueCode::unplacedWidget, "page 1", "W1",
           "widget small widget: W1 (W1) is on page 1 but the spec doesn't place it. Place it with {\"widget\": \"W1\"}, "
           "or set unplacedWidgets to \"keep\" or \"drop\" (a widget is never silently lost)")},
    {"unplaced widget, full", {"", "a1", "@W1:small"}, R"({"version": 1, "otherPages": "replace", "pages": [{"items": ["a1"]}]})",
     issue(E, CompileIssueCode::unplacedWidget, "page 2", "W1",
           "widget small widget: W1 (W1) is on page 2 but the spec doesn't place it. Place it with {\"widget\": \"W1\"}, "
           "or set unplacedWidgets to \"keep\" or \"drop\" (a widget is never silently lost)")},
    {"widget dropped", {"", "a1 @W1:small"},
     R"({"version": 1, "unplacedWidgets": "drop", "pages": [{"page": 1, "items": ["a1"]}]})",
     issue(W, CompileIssueCode::widgetDropped, "page 1", "W1",
           "widget small widget: W1 (W1) is removed (unplacedWidgets: drop); removal by omission is the one thing "
           "omission can do")},
    {"page dropped, specified empty", {"", "a1", "b1"}, R"({"version": 1, "pages": [{"page": 1, "items": []}]})",
     issue(W, CompileIssueCode::pageDropped, "page 1", std::nullopt,
           "page 1 was specified with no items and is dropped; page numbers after it shift down")},
    {"page dropped, emptied", {"", "a1", "b1"}, R"({"version": 1, "pages": [{"page": 2, "items": ["b1", "a1"]}]})",
     issue(W, CompileIssueCode::pageDropped, "page 1", std::nullopt,
           "page 1 was emptied by conservation and is dropped; page numbers after it shift down")},
};
// clang-format on

TEST(LayoutCompiler, ExactMessages) {
    // Each case must produce exactly one issue from the compiler itself; validator findings are
    // filtered out by the same raw-value test that signatures() uses.
    for (const auto& c : kMessages) {
        const CompileResult result = LayoutCompiler::compileJson(c.spec, fixture::context(c.baseline, extraApps()));
        std::vector<CompileIssue> own;
        for (const auto& i : result.report.issues)
            if (compileIssueCodeFromRawValue(i.code)) own.push_back(i);
        ASSERT_EQ(own.size(), 1u) << c.name;
        // On a mismatch, prints the actual issue's description so its wording can be compared with
        // the expected text.
        EXPECT_EQ(own[0], c.expected) << c.name << "\n" << own[0].description();
    }
}

// ---- the rest of the contract ----

TEST(LayoutCompiler, NewAppsTakeTheInstalledNameAndBaselineAppsStayAsTheyAre) {
    DeviceContext context = fixture::context({"", "a1=Alpha"}, extraApps());
    // Gives a1 fields the spec cannot express (bundleVersion, iconModDate and an extra key) to
    // show that a baseline app moves with all of them.
    App& a1 = *context.baseline.pages[0].entries[0].app();
    a1.bundleVersion = "7.1";
    a1.iconModDate = Date(42.0);
    a1.extra["listType"] = PlistValue::string("custom");
    // Copied before compiling, so the check compares against the values exactly as set.
    const App original = a1;
    const auto result =
        LayoutCompiler::compileJson(R"({"version": 1, "pages": [{"page": 1, "items": ["n1", "n2", "a1"]}]})", context);
    ASSERT_TRUE(result.layout);
    const auto& entries = result.layout->pages[0].entries;
    // New apps are built from the installed entry alone: both identifiers come from it,
    // displayName is set only when the entry has a name, and every other field stays at its
    // default, as n1 and n2 show here.
    App n1;
    n1.displayIdentifier = "n1";
    n1.bundleIdentifier = "n1";
    n1.displayName = "New";
    App n2;
    n2.displayIdentifier = "n2";
    n2.bundleIdentifier = "n2";
    EXPECT_EQ(*entries[0].app(), n1);
    EXPECT_EQ(*entries[1].app(), n2);
    EXPECT_EQ(*entries[2].app(), original);
}

TEST(LayoutCompiler, FolderFromTheSpecNeverInheritsBaselineKeys) {
    DeviceContext context = fixture::context({"", "Work{a1}"}, extraApps());
    // The baseline folder has the same name, Work, and even holds a1, yet the spec's folder comes
    // out with an empty extra, so matching a name carries no keys over.
    context.baseline.pages[0].entries[0].folder()->extra["listType"] = PlistValue::string("folder");
    const auto result = LayoutCompiler::compileJson(
        R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "Work", "items": ["a1"]}]}]})", context);
    ASSERT_TRUE(result.layout);
    EXPECT_TRUE(result.layout->pages[0].entries[0].folder()->extra.empty());
}

TEST(LayoutCompiler, KeptFolderKeepsItsKeysWhenTrimmed) {
    DeviceContext context = fixture::context({"", "Work{a1,a2/a3}", "b1"}, extraApps());
    context.baseline.pages[0].entries[0].folder()->extra["listType"] = PlistValue::string("folder");
    // Replacing page 2 with b1 and a3 pulls a3 out of Work on the kept page 1. The folder's second
    // interior page, now empty, goes, and the folder keeps listType.
    const auto result =
        LayoutCompiler::compileJson(R"({"version": 1, "pages": [{"page": 2, "items": ["b1", "a3"]}]})", context);
    ASSERT_TRUE(result.layout);
    const Folder& folder = *result.layout->pages[0].entries[0].folder();
    EXPECT_EQ(folder.extra.at("listType"), PlistValue::string("folder"));
    EXPECT_EQ(fixture::renderEntry(folder), "Work{a1,a2}");
}

TEST(LayoutCompiler, ResizedWidgetKeepsTheRestOfItsDictionary) {
    DeviceContext context = fixture::context({"", "@W1:small"}, extraApps());
    context.baseline.pages[0].entries[0].widget()->raw["custom"] = PlistValue::integer(9);
    // Only raw["gridSize"] changes to the new size while the custom key stays, and the first
    // summarised change is widgetResized.
    const auto result = LayoutCompiler::compileJson(
        R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "W1", "size": "extraLarge"}]}]})", context);
    ASSERT_TRUE(result.layout);
    Widget expected = *context.baseline.pages[0].entries[0].widget();
    expected.raw["gridSize"] = PlistValue::string("extraLarge");
    EXPECT_EQ(*result.layout->pages[0].entries[0].widget(), expected);
    ASSERT_FALSE(result.report.summary.empty());
    EXPECT_EQ(result.report.summary[0].kind(), LayoutChange::Kind::widgetResized);
}

TEST(LayoutCompiler, OnlyTheValidatorFails) {
    // Thirty apps on a page of 4 x 6: the compiler itself finds nothing wrong.
    std::string items;
    std::vector<InstalledApp> many;
    // Builds the items "m0","m1",...,"m29" as JSON text and installs each id without a name: 30
    // apps against a 4 x 6 page of 24 cells.
    for (int i = 0; i < 30; ++i) {
        items += (i ? ",\"" : "\"") + std::string("m") + std::to_string(i) + "\"";
        many.push_back({"m" + std::to_string(i), std::nullopt});
    }
    const DeviceContext context = fixture::context({"", "a1"}, many);
    const auto result =
        LayoutCompiler::compileJson(R"({"version": 1, "pages": [{"page": 2, "items": [)" + items + "]}]}", context);
    ASSERT_TRUE(result.layout) << result.report.issues.front().description();
    // The compiler returns a layout, but the validator's pageCapacity error makes the report fail.
    EXPECT_FALSE(result.report.ok());
    // No issue of the compiler's own appears. The streamed front() is evaluated only when the
    // check fails, that is, when the list is not empty.
    EXPECT_TRUE(signatures(result.report.issues).empty()) << signatures(result.report.issues).front();
    bool pageCapacity = false;
    for (const auto& i : result.report.errors()) pageCapacity = pageCapacity || i.code == "pageCapacity";
    EXPECT_TRUE(pageCapacity);
    // A layout that fails validation still gets its diff and summary.
    EXPECT_FALSE(result.report.diff.empty());
    EXPECT_FALSE(result.report.summary.empty());
}

TEST(LayoutCompiler, ValidatorIssuesFollowTheCompilersOwn) {
    const DeviceContext context = fixture::context({"", "a1 @W1:small"}, extraApps());
    // Page 1 is given with no items, yet no page_dropped appears, because W1 is re-anchored onto
    // it. The report holds exactly one compiler issue ahead of the validator's.
    const auto result = LayoutCompiler::compileJson(R"({"version": 1, "pages": [{"page": 1, "items": []}]})", context);
    ASSERT_TRUE(result.layout);
    // Runs the validator by hand on the compiled layout, with the same metrics and baseline and
    // the installed ids that fixture::context yields: a1 from the baseline, plus n1, n2 and f01 to
    // f20 from extraApps.
    const auto expectedValidation = LayoutValidator::validate(
        *result.layout,
        ValidationContext(context.metrics, AppIdentifierSet{"a1",  "n1",  "n2",  "f01", "f02", "f03", "f04", "f05",
                                                            "f06", "f07", "f08", "f09", "f10", "f11", "f12", "f13",
                                                            "f14", "f15", "f16", "f17", "f18", "f19", "f20"},
                          context.baseline, {}, {}));
    // One compiler issue, then every validator issue in the validator's own order.
    ASSERT_EQ(result.report.issues.size(), 1 + expectedValidation.size());
    EXPECT_EQ(result.report.issues[0].code, "widget_reanchored");
    for (std::size_t i = 0; i < expectedValidation.size(); ++i) {
        // The empty dock is the device's own (the spec names none): its message says so.
        CompileIssue expected(expectedValidation[i]);
        // Only issues at path "dock" are rewritten; every other one must equal its plain
        // conversion.
        if (expected.path == "dock") {
            expected.deviceEntry = "the device's dock";
            expected.message = "the device's dock (left as the device holds it): " + expected.message;
        }
        EXPECT_EQ(result.report.issues[1 + i], expected);
    }
    // Kept as the validator made them, so that a plan against the same context can take them.
    EXPECT_FALSE(expectedValidation.empty());
    EXPECT_EQ(result.report.validationIssues, expectedValidation);
    // And the installed identifiers it checked against, for the same reason.
    EXPECT_EQ(result.installedIdentifiers, context.installedIdentifiers());
}

TEST(LayoutCompiler, WithoutAnInstalledListIdentifiersAreTakenAsGiven) {
    DeviceContext context = fixture::context({"", "com.a=Alpha"});
    // No extra apps are installed, and the installed list is then removed entirely.
    context.installedApps.reset();
    // The unverified id is taken as given, and "alpha" reaches com.a, whose name is Alpha. With
    // com.a also listed, the report holds a single duplicate at items[2].
    const auto result = LayoutCompiler::compileJson(
        R"({"version": 1, "pages": [{"page": 1, "items": ["com.a", "com.unverified.app", "alpha"]}]})", context);
    EXPECT_EQ(signatures(result.report.issues),
              (std::vector<std::string>{"E:duplicate_ref@$.pages[0].items[2]=com.a"}));
    const auto fine = LayoutCompiler::compileJson(
        R"({"version": 1, "pages": [{"page": 1, "items": ["com.unverified.app", "alpha"]}]})", context);
    // Without the repeat the compile succeeds, and the app reached by name renders with the
    // baseline's name.
    ASSERT_TRUE(fine.layout) << fine.report.issues.front().description();
    EXPECT_EQ(fixture::render(*fine.layout), (Lines{"", "com.unverified.app com.a=Alpha"}));
    // The validator is told that the installed list is unknown.
    bool unavailable = false;
    for (const auto& i : fine.report.issues) unavailable = unavailable || i.code == "installedListUnavailable";
    EXPECT_TRUE(unavailable);
    // installedIdentifiers stays absent rather than empty.
    EXPECT_EQ(fine.installedIdentifiers, std::nullopt);
}

TEST(LayoutCompiler, CompilesAParsedSpecDirectly) {
    const DeviceContext context = fixture::context(kThreePages, extraApps());
    // A LayoutSpec built in code: version 1, dock ["c2"], one page numbered 3 holding d1, patch
    // mode (keep), and no value for the last argument.
    const LayoutSpec spec(1, std::vector<std::string>{"c2"}, {SpecPage{3, {SpecItem::app("d1")}}},
                          OtherPagesPolicy::keep, std::nullopt);
    const auto result = LayoutCompiler::compile(spec, context);
    ASSERT_TRUE(result.layout);
    // The dock is replaced by c2, so d2 leaves it. Page 3 is replaced by d1 alone, so c1, which is
    // not named, is gone, and c2 has moved to the dock.
    EXPECT_EQ(fixture::render(*result.layout), (Lines{"c2", "a1=Alpha a2", "b1 b2", "d1=Phone"}));
}

TEST(LayoutCompiler, Chunk) {
    using Pieces = std::vector<std::vector<std::string>>;
    // Empty input gives no pieces at any capacity, and a capacity of zero or less keeps everything
    // in one piece. Otherwise pieces hold capacity refs with the remainder last, so a, b, c by 2
    // gives [a, b] and [c]. The largest int64 still gives one piece.
    EXPECT_EQ(LayoutCompiler::chunk({}, 3), Pieces{});
    EXPECT_EQ(LayoutCompiler::chunk({}, 0), Pieces{});
    EXPECT_EQ(LayoutCompiler::chunk({"a", "b", "c"}, 0), (Pieces{{"a", "b", "c"}}));
    EXPECT_EQ(LayoutCompiler::chunk({"a", "b", "c"}, -2), (Pieces{{"a", "b", "c"}}));
    EXPECT_EQ(LayoutCompiler::chunk({"a", "b", "c"}, 2), (Pieces{{"a", "b"}, {"c"}}));
    EXPECT_EQ(LayoutCompiler::chunk({"a", "b", "c", "d"}, 2), (Pieces{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(LayoutCompiler::chunk({"a"}, std::numeric_limits<std::int64_t>::max()), (Pieces{{"a"}}));
}

// No person types a control code into a folder's name, but the phone takes one: a spec written
// from the device (show --format spec) carries the name as the device holds it, and applies.
TEST(LayoutCompiler, AFolderNameWithAControlCodeIsTakenOnlyAsTheDeviceHoldsIt) {
    struct Case {
        const char* name;
        std::string written; // as JSON text
        std::string held;    // the name of the device's folder
        // The code point the error names, or nullopt when the name is accepted.
        std::optional<std::string> refused;
    };
    // The device's name carries ESC, U+001B, in its middle.
    const std::string escape = "Util\x1B[31mities";
    // The rule these cases show: a control character passes only when the whole written name
    // equals a folder name the device holds. A different escape, a case change, NUL, a line feed
    // or a C1 code is each refused, and the error names the code found. Format characters such as
    // the joiner U+200D pass anyway.
    const std::vector<Case> cases = {
        {"the device's own name", R"(Util\u001b[31mities)", escape, std::nullopt},
        {"another name of the device's", R"(Util\u001b[32mities)", escape, "U+001B"},
        {"a name the device lacks", R"(\u001b[31mRed)", "Work", "U+001B"},
        {"NUL", R"(A\u0000B)", "Work", "U+0000"},
        {"a line break", R"(Two\nLines)", "Work", "U+000A"},
        {"a C1 control", R"(A\u0085)", "Work", "U+0085"},
        {"the device's name with its case changed", R"(util\u001b[31mities)", escape, "U+001B"},
        // Format characters are no control codes: the joiner inside an emoji stays.
        {"a family emoji", R"(Family \ud83d\udc68\u200d\ud83d\udc69)", "Work", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh context for each case; its folder Work on page 1 is then renamed to the held
        // name.
        DeviceContext context = fixture::context({"d1", "a1 Work{a2}"}, extraApps());
        context.baseline.pages[0].entries[1].folder()->displayName = c.held;
        // The spec keeps a1 and rebuilds the folder from the written JSON text, holding a2 and n1.
        const auto result =
            LayoutCompiler::compileJson(R"({"version": 1, "pages": [{"page": 1, "items": ["a1", {"folder": ")" +
                                            c.written + R"(", "items": ["a2", "n1"]}]}]})",
                                        context);
        if (!c.refused) {
            ASSERT_TRUE(result.layout) << c.name << ": " << result.report.issues.front().description();
            EXPECT_TRUE(result.report.ok()) << c.name << ": " << result.report.errors().front().description();
            // The accepted name is compared with the JSON text once decoded, so the escapes become
            // the characters they stand for.
            EXPECT_EQ(result.layout->pages[0].entries[1].folder()->displayName,
                      nlohmann::json::parse("\"" + c.written + "\"").get<std::string>())
                << c.name;
            continue;
        }
        EXPECT_FALSE(result.layout) << c.name;
        // A refusal is the only issue: invalid_spec at the folder field, and the compile stops.
        ASSERT_EQ(result.report.issues.size(), 1u) << c.name;
        EXPECT_EQ(result.report.issues[0],
                  issue(E, CompileIssueCode::invalidSpec, "$.pages[0].items[1].folder", std::nullopt,
                        "the folder name holds the control character " + *c.refused +
                            "; only a name the device already holds may"))
            << c.name;
    }
}

TEST(LayoutCompiler, FolderGridOfZeroKeepsOneInteriorPage) {
    DeviceContext context = fixture::context({"", "a1"}, extraApps());
    // With no folder rows, a folder of a1 and n1 still gets one interior page holding both, rather
    // than none.
    context.metrics.folderRows = 0;
    const auto result = LayoutCompiler::compileJson(
        R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "F", "items": ["a1", "n1"]}]}]})", context);
    ASSERT_TRUE(result.layout);
    EXPECT_EQ(fixture::renderEntry(result.layout->pages[0].entries[0]), "F{a1,n1=New}");
}

} // namespace
