// Bounded random specs (fixed seed) through the parser and the compiler: whatever
// an agent sends, the result is a report, never a crash, and no widget disappears
// without an issue saying so.

#include "tessellon/dsl/layout_compiler.h"
#include "tessellon/dsl/layout_json.h"
#include "tessellon/dsl/spec_parser.h"

#include "fixture_notation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

using namespace tessellon;

namespace {

using PlainJson = nlohmann::json;

// Produces random spec documents from one mt19937, so a given seed yields the same sequence of
// specs and mangles on every run. Each part is mostly well formed, with small fixed odds of a
// value of the wrong type, an unknown key or damaged text. This lets both the parser's refusals
// and the compiler's assembly get exercised.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Uniform over 0 to n-1, so n must be at least 1. chance(percent) compares such a draw with
    // percent: chance(5) is true for draws 0 to 4 of 100.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& values) {
        // values must not be empty; each list passed here is a non-empty constant.
        return values[static_cast<std::size_t>(below(static_cast<int>(values.size())))];
    }

    // Mostly a string from a fixed list: identifiers and names used by the baselines and the extra
    // apps, case and prefix variants of them, an empty string and text with a space. One time in
    // twenty it is an integer below 50 instead, which no ref slot accepts as a string.
    PlainJson ref() {
        // clang-format off
        static const std::vector<std::string> refs = {"a1", "a2", "Alpha", "alpha", "b1", "b2", "t1", "t2", "t3", "n1", "New",
                                                      "Twin", "com.x.y", "", "zz z", "Alph", "c1", "d1", "\xc3\xa9t\xc3\xa9"};
        // clang-format on
        if (chance(5)) return below(50);
        return pick(refs);
    }

    // Between 0 and max entries inclusive (below(max + 1)). Each slot is a ref 95% of the time and
    // otherwise a value of arbitrary type.
    PlainJson refs(int max) {
        PlainJson list = PlainJson::array();
        for (int i = below(max + 1); i > 0; --i) list.push_back(chance(95) ? ref() : value());
        return list;
    }

    // A filler of one of seven JSON kinds (null, boolean, small integer, fraction, string, array,
    // object), used wherever the generator puts a value of the wrong type.
    PlainJson value() {
        switch (below(7)) {
        case 0: return nullptr;
        case 1: return chance(50);
        // below(5) - 1 ranges over -1 to 3, so zero and negative numbers turn up as well as 1.
        case 2: return below(5) - 1;
        case 3: return 1.5;
        case 4: return "x";
        case 5: return PlainJson::array({1});
        default: return PlainJson::object({{"k", 1}});
        }
    }

    // kind 0-4 gives a bare ref, 5-6 a folder, 7-8 a widget and 9 a stray value. That makes the
    // split 50%, 20%, 20% and 10%.
    PlainJson item() {
        const int kind = below(10);
        if (kind < 5) return ref();
        if (kind < 7) {
            PlainJson folder = PlainJson::object();
            folder["folder"] = chance(90) ? PlainJson("F" + std::to_string(below(3))) : value();
            // "items" and "pages" are drawn independently, so a folder may have both, either or
            // neither, each of which the parser treats differently.
            if (chance(50)) folder["items"] = chance(90) ? refs(12) : value();
            if (chance(50)) {
                PlainJson pages = PlainJson::array();
                for (int i = below(3); i > 0; --i) pages.push_back(chance(90) ? refs(4) : value());
                folder["pages"] = pages;
            }
            if (chance(10)) folder["extra"] = 1;
            return folder;
        }
        if (kind < 9) {
            // The ids include an empty one, and the sizes include a wrong-case "Large" beside the
            // four valid names.
            static const std::vector<std::string> ids = {"W1", "W2", "", "W9"};
            static const std::vector<std::string> sizes = {"small", "medium", "large", "extraLarge", "Large"};
            PlainJson widget = PlainJson::object();
            widget["widget"] = chance(90) ? PlainJson(pick(ids)) : value();
            if (chance(40)) widget["size"] = chance(90) ? PlainJson(pick(sizes)) : value();
            return widget;
        }
        return value();
    }

    // Builds a top-level object where each key is independently present or absent. "pages" holds 0
    // to 4 pages, each with an optional page number from 1 to 6 and 0 to 6 items. "pagez" is an
    // unknown key the parser should only warn about.
    PlainJson spec() {
        PlainJson spec = PlainJson::object();
        if (chance(95)) spec["version"] = chance(90) ? PlainJson(1) : value();
        if (chance(40)) spec["otherPages"] = chance(90) ? PlainJson(chance(50) ? "keep" : "replace") : value();
        if (chance(40)) {
            static const std::vector<std::string> policies = {"keep", "error", "drop"};
            spec["unplacedWidgets"] = chance(90) ? PlainJson(pick(policies)) : value();
        }
        if (chance(40)) spec["dock"] = chance(90) ? refs(4) : value();
        if (chance(90)) {
            PlainJson pages = PlainJson::array();
            for (int k = below(5); k > 0; --k) {
                PlainJson page = PlainJson::object();
                if (chance(70)) page["page"] = chance(90) ? PlainJson(1 + below(6)) : value();
                if (chance(95)) {
                    PlainJson items = PlainJson::array();
                    for (int i = below(7); i > 0; --i) items.push_back(item());
                    page["items"] = items;
                }
                pages.push_back(chance(95) ? page : value());
            }
            spec["pages"] = pages;
        }
        if (chance(10)) spec["pagez"] = 1;
        return spec;
    }

    // Random damage to the text: flips, cuts, inserted brackets and stray bytes.
    std::string mangle(std::string text) {
        // Makes up to three edits (below(4)) and stops early if a cut empties the text. Each edit
        // draws its position from the current length, so the index stays inside the string.
        for (int n = below(4); n > 0 && !text.empty(); --n) {
            const auto at = static_cast<std::size_t>(below(static_cast<int>(text.size())));
            switch (below(4)) {
            case 0: text[at] = static_cast<char>(below(256)); break;
            // erase clamps its count at the end of the string, so cutting up to 5 bytes near the
            // end stays in range.
            case 1: text.erase(at, 1 + static_cast<std::size_t>(below(5))); break;
            // Inserts up to 79 opening brackets of one kind, which pushes nesting depth and leaves
            // the text unbalanced.
            case 2: text.insert(at, std::string(static_cast<std::size_t>(below(80)), chance(50) ? '[' : '{')); break;
            // 0x80 + below(64) spans 0x80 to 0xBF, a UTF-8 continuation byte with no lead byte
            // before it.
            default: text.insert(at, 1, static_cast<char>(0x80 + below(64))); break;
            }
        }
        return text;
    }

private:
    std::mt19937 rng_;
};

// Device baselines in fixture notation. The first has a named dock app, a folder and a widget. The
// second has an empty dock line, two W1 widgets, a widget with an empty id, two apps named Twin
// and an unknown entry. The third has a page holding only an unknown entry. The last is an empty
// dock with no pages.
const std::vector<fixture::Lines> kBaselines = {
    {"d1=Dock", "a1=Alpha a2 F0{t1,t2/t3}", "b1 b2 @W1:small", "c1"},
    {"", "a1=Alpha @W1:small @W1:medium", "@:small b1=Twin", "b2=Twin ?"},
    {"d1", "@W2:large a1", "?", "a2 @W1:small"},
    {""},
};

// Counts widgets on the pages only; the dock is not walked.
std::size_t pageWidgets(const HomeScreenLayout& layout) {
    std::size_t count = 0;
    for (const auto& page : layout.pages)
        for (const auto& entry : page.entries) count += entry.isWidget() ? 1 : 0;
    return count;
}

TEST(RandomSpecs, ParserAndCompilerAlwaysReport) {
    // A fixed seed, so any failure reproduces with the same text.
    Generator gen(20261213);
    std::vector<DeviceContext> contexts;
    for (const auto& lines : kBaselines)
        contexts.push_back(fixture::context(lines, {{"n1", "New"}, {"com.x.y", std::nullopt}}));
    // The fifth context copies the first with installedApps emptied, so compilation also runs when
    // that optional is absent.
    contexts.push_back(contexts[0]);
    contexts.back().installedApps.reset();

    int compiled = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::string text = gen.spec().dump();
        // Damages 30% of the texts, so many of them are no longer JSON at all.
        if (gen.chance(30)) text = gen.mangle(text);
        const DeviceContext& context = contexts[static_cast<std::size_t>(gen.below(static_cast<int>(contexts.size())))];

        SpecParseResult parsed;
        ASSERT_NO_THROW(parsed = SpecParser::parse(text)) << text;
        // The parser yields a spec exactly when none of its issues is an error, and a refusal
        // carries at least one issue.
        EXPECT_EQ(parsed.spec.has_value(), !hasErrors(parsed.issues)) << text;
        if (!parsed.spec) {
            EXPECT_FALSE(parsed.issues.empty()) << text;
        }

        CompileResult result;
        // compileJson is given the raw text and parses it itself, so the same damaged input
        // reaches both entry points.
        ASSERT_NO_THROW(result = LayoutCompiler::compileJson(text, context)) << text;
        std::string rendered;
        // The report must serialise even when it quotes back damaged bytes from the input.
        ASSERT_NO_THROW(rendered = nlohmann::json(result.report.jsonObject()).dump()) << text;
        for (const auto& issue : result.report.issues) {
            // Every issue code must map to either a compile issue code or a validation rule.
            const bool known = compileIssueCodeFromRawValue(issue.code) || validationRuleFromRawValue(issue.code);
            EXPECT_TRUE(known) << issue.code;
        }
        if (!result.layout) {
            EXPECT_FALSE(result.report.ok()) << text;
            continue;
        }
        ++compiled;
        ASSERT_NO_THROW((void)LayoutJSON::jsonObject(*result.layout).dump());
        // Every page widget of the device is in the target unless a warning says it was dropped.
        std::size_t dropped = 0;
        for (const auto& issue : result.report.issues) dropped += issue.code == "widget_dropped" ? 1 : 0;
        // Widgets are conserved: page widgets in the result plus "widget_dropped" warnings must
        // equal the page widgets of the baseline.
        EXPECT_EQ(pageWidgets(*result.layout) + dropped, pageWidgets(context.baseline)) << text;
    }
    // The generator must reach the assembly half often enough to mean something.
    EXPECT_GT(compiled, 200);
}

} // namespace
