/*
 * Pins down SpecParser, which turns spec text or an already decoded JSON value into a typed
 * LayoutSpec plus a list of CompileIssues. A table of parameterised cases compares the whole issue
 * list, in order and field by field, against issues built with err, invalid and unknownKey. The
 * remaining tests each cover one behaviour: unreadable JSON, binary property lists, duplicate
 * keys, verbatim folder names, policy defaults, quoting of refused values, and the limits on
 * nesting, entry count and reference length. A spec comes back only when no issue is an error, and
 * unknown keys are warnings that leave it intact.
 */
#include "tessellon/dsl/spec_parser.h"
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

using namespace tessellon;

namespace {

using Strings = std::vector<std::string>;

// Builds an error-severity issue. CompileIssue takes severity, code, path, value, did-you-mean
// list, candidates and message in that order. Here the did-you-mean list is left empty and
// candidates fill the following slot.
CompileIssue err(CompileIssueCode code, std::string path, std::string message, std::optional<std::string> value = {},
                 Strings candidates = {}) {
    return CompileIssue(ValidationSeverity::error, code, std::move(path), std::move(value), {}, std::move(candidates),
                        std::move(message));
}

// The invalidSpec shorthand, which covers most refusals in the table.
CompileIssue invalid(std::string path, std::string message, std::optional<std::string> value = {},
                     Strings candidates = {}) {
    return err(CompileIssueCode::invalidSpec, std::move(path), std::move(message), std::move(value),
               std::move(candidates));
}

// A warning whose value is the key itself, with suggestions in the did-you-mean slot, no
// candidates and one fixed message for every unknown key.
CompileIssue unknownKey(std::string path, std::string key, Strings didYouMean) {
    return CompileIssue(ValidationSeverity::warning, CompileIssueCode::unknownKey, std::move(path), key,
                        std::move(didYouMean), {},
                        "unrecognized key \"" + key + "\" is ignored; a typo here silently takes the default");
}

const Strings kSizes{"small", "medium", "large", "extraLarge"};
const std::string kFolderRefsOnly =
    "folders hold app refs only (bundle ID or display name strings): no widgets, no nesting";

// One table row: the document text, whether a spec should come out, and the exact issues expected.
// Some rows show rules worth knowing. Integral reals such as 1.0 and 1e0 count as version 1.
// Booleans are reported as "a number". The dock reports every bad element, while a folder stops at
// its first bad entry or page. A folder with a "widget" key keeps that key only as an unknown-key
// warning.
struct ParserCase {
    const char* name;
    std::string document;
    bool yieldsSpec;
    std::vector<CompileIssue> issues;
};

// clang-format off
const std::vector<ParserCase> kCases = {
    {"top level array", R"([1, 2])", false, {invalid("$", "top level must be an object, got an array")}},
    {"empty object needs version", R"({})", false,
     {invalid("$.version", "\"version\" is required (an integer; current is 1)")}},
    {"minimal spec", R"({"version": 1})", true, {}},
    {"integral real version", R"({"version": 1.0})", true, {}},
    {"exponent version", R"({"version": 1e0})", true, {}},
    {"string version", R"({"version": "1"})", false,
     {invalid("$.version", "\"version\" is required (an integer; current is 1)")}},
    {"boolean version", R"({"version": true})", false,
     {invalid("$.version", "\"version\" is required (an integer; current is 1)")}},
    {"fractional version", R"({"version": 1.5})", false,
     {invalid("$.version", "\"version\" is required (an integer; current is 1)")}},
    {"version out of range", R"({"version": 9223372036854775808})", false,
     {invalid("$.version", "\"version\" is required (an integer; current is 1)")}},
    {"unsupported version", R"({"version": 2})", false,
     {invalid("$.version", "unsupported spec version 2; this compiler speaks version 1", "2")}},
    {"negative version", R"({"version": -3})", false,
     {invalid("$.version", "unsupported spec version -3; this compiler speaks version 1", "-3")}},
    {"otherPages case-sensitive", R"({"version": 1, "otherPages": "Replace"})", false,
     {invalid("$.otherPages", "\"otherPages\" must be \"keep\" (patch mode, default) or \"replace\" (full mode)", "Replace",
              {"keep", "replace"})}},
    {"otherPages number", R"({"version": 1, "otherPages": 2.5})", false,
     {invalid("$.otherPages", "\"otherPages\" must be \"keep\" (patch mode, default) or \"replace\" (full mode)", "2.5",
              {"keep", "replace"})}},
    {"unplacedWidgets unknown", R"({"version": 1, "unplacedWidgets": "ignore"})", false,
     {invalid("$.unplacedWidgets", "\"unplacedWidgets\" must be \"keep\", \"error\", or \"drop\"", "ignore",
              {"keep", "error", "drop"})}},
    {"unplacedWidgets null", R"({"version": 1, "unplacedWidgets": null})", false,
     {invalid("$.unplacedWidgets", "\"unplacedWidgets\" must be \"keep\", \"error\", or \"drop\"", "null",
              {"keep", "error", "drop"})}},
    {"unknown key with suggestion", R"({"version": 1, "pagez": []})", true, {unknownKey("$.pagez", "pagez", {"pages"})}},
    {"unknown keys sorted", R"({"zeta": 1, "version": 1, "alpha": 2})", true,
     {unknownKey("$.alpha", "alpha", {}), unknownKey("$.zeta", "zeta", {})}},
    {"dock not an array", R"({"version": 1, "dock": "Mail"})", false,
     {invalid("$.dock", "\"dock\" must be an array of app refs, got a string")}},
    {"dock holds refs only, every bad element", R"({"version": 1, "dock": ["Mail", 3, {"folder": "x"}]})", false,
     {invalid("$.dock[1]", "dock holds app refs only (bundle ID or display name strings): no folders, no widgets"),
      invalid("$.dock[2]", "dock holds app refs only (bundle ID or display name strings): no folders, no widgets")}},
    {"pages not an array", R"({"version": 1, "pages": {}})", false,
     {invalid("$.pages", "\"pages\" must be an array, got an object")}},
    {"page not an object", R"({"version": 1, "pages": [true]})", false,
     {invalid("$.pages[0]", "a page must be an object like {\"page\": 3, \"items\": […]}, got a number")}},
    {"page zero", R"({"version": 1, "pages": [{"page": 0, "items": []}]})", false,
     {invalid("$.pages[0].page", "\"page\" must be a 1-based page number", "0")}},
    {"page as text", R"({"version": 1, "pages": [{"page": "3", "items": []}]})", false,
     {invalid("$.pages[0].page", "\"page\" must be a 1-based page number", "3")}},
    {"page without items", R"({"version": 1, "pages": [{"page": 1}]})", false,
     {invalid("$.pages[0].items", "\"items\" is required and must be an array")}},
    {"page unknown key", R"({"version": 1, "pages": [{"page": 1, "itemz": [], "items": []}]})", true,
     {unknownKey("$.pages[0].itemz", "itemz", {"items"})}},
    {"item object without folder or widget", R"({"version": 1, "pages": [{"page": 1, "items": [{"title": "x", "b": 1}]}]})",
     false,
     {invalid("$.pages[0].items[0]",
              "unrecognized item object; expected a \"folder\" or \"widget\" key (keys present: b, title)")}},
    {"item number", R"({"version": 1, "pages": [{"page": 1, "items": [42]}]})", false,
     {invalid("$.pages[0].items[0]",
              "an item is an app ref string, a {\"folder\": …} object, or a {\"widget\": …} object; got a number")}},
    {"item boolean", R"({"version": 1, "pages": [{"page": 1, "items": [true]}]})", false,
     {invalid("$.pages[0].items[0]",
              "an item is an app ref string, a {\"folder\": …} object, or a {\"widget\": …} object; got a number")}},
    {"item null", R"({"version": 1, "pages": [{"page": 1, "items": [null]}]})", false,
     {invalid("$.pages[0].items[0]",
              "an item is an app ref string, a {\"folder\": …} object, or a {\"widget\": …} object; got null")}},
    {"folder name not a string", R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": 7, "items": [5]}]}]})", false,
     {invalid("$.pages[0].items[0].folder", "\"folder\" must be the folder's name (a string)")}},
    {"folder with both lists", R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "A", "items": ["x"], "pages": []}]}]})",
     false,
     {invalid("$.pages[0].items[0]", "folder \"A\" has both \"items\" and \"pages\"; use \"items\" (auto-paginated) or \"pages\" (explicit), not both")}},
    {"folder without list", R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "A"}]}]})", false,
     {invalid("$.pages[0].items[0]",
              "folder \"A\" needs \"items\" (auto-paginated) or \"pages\" (explicit interior pages)")}},
    {"folder items not an array", R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "A", "items": "x"}]}]})", false,
     {invalid("$.pages[0].items[0]",
              "folder \"A\" needs \"items\" (auto-paginated) or \"pages\" (explicit interior pages)")}},
    {"nested folder stops the list",
     R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "A", "items": ["x", {"folder": "B", "items": []}, 5]}]}]})",
     false,
     {err(CompileIssueCode::nestedFolder, "$.pages[0].items[0].items[1]", "folders cannot nest; iOS has no folders inside folders")}},
    {"widget inside folder", R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "A", "items": [{"widget": "W"}, 5]}]}]})",
     false, {invalid("$.pages[0].items[0].items[0]", kFolderRefsOnly)}},
    {"folder page not an array",
     R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "A", "pages": [["x"], "y", 3]}]}]})", false,
     {invalid("$.pages[0].items[0].pages[1]", "a folder page must be an array of app refs")}},
    {"bad ref in a folder page",
     R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "A", "pages": [["x"], ["y", 2], [3]]}]}]})", false,
     {invalid("$.pages[0].items[0].pages[1][1]", kFolderRefsOnly)}},
    {"folder unknown key and widget key",
     R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": "A", "items": [], "widget": "W"}]}]})", true,
     {unknownKey("$.pages[0].items[0].widget", "widget", {})}},
    {"widget id not a string", R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": 5}]}]})", false,
     {invalid("$.pages[0].items[0].widget",
              "\"widget\" must be a UUID string from get_layout; widgets are referenced, never authored")}},
    {"widget size case-sensitive", R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "ABC", "size": "Large"}]}]})",
     false,
     {invalid("$.pages[0].items[0].size",
              "\"size\" \"Large\" is not a gridSize the device honours; use one of small, medium, large, extraLarge "
              "(case-sensitive), or omit \"size\" to keep the current one",
              "Large", kSizes)}},
    {"widget size not a string", R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "ABC", "size": 4}]}]})", false,
     {invalid("$.pages[0].items[0].size", "\"size\" must be a gridSize string: one of small, medium, large, extraLarge", "4",
              kSizes)}},
    {"widget unknown key", R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "ABC", "sise": "small"}]}]})", true,
     {unknownKey("$.pages[0].items[0].sise", "sise", {"size"})}},
    {"issues in document order",
     R"({"version": 2, "dock": [1], "otherPages": "x", "typo": 0, "pages": [{"items": [{}]}]})", false,
     {unknownKey("$.typo", "typo", {}),
      invalid("$.version", "unsupported spec version 2; this compiler speaks version 1", "2"),
      invalid("$.otherPages", "\"otherPages\" must be \"keep\" (patch mode, default) or \"replace\" (full mode)", "x",
              {"keep", "replace"}),
      invalid("$.dock[0]", "dock holds app refs only (bundle ID or display name strings): no folders, no widgets"),
      invalid("$.pages[0].items[0]", "unrecognized item object; expected a \"folder\" or \"widget\" key (keys present: )")}},
};
// clang-format on

// Test names show the case by its name.
void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }

// Fixture for the table-driven test; each row of kCases becomes its own instance.
class ParserCases : public ::testing::TestWithParam<ParserCase> {};

// Compares the count first, then each issue in order, so the table also fixes the order.
// Unknown-key warnings come first, sorted by key ("alpha" before "zeta" although "zeta" is written
// first). The rest follow version, otherPages, dock, pages whatever order the text uses, as the
// "issues in document order" row shows.
TEST_P(ParserCases, ReportsExactlyTheseIssues) {
    const ParserCase& c = GetParam();
    const SpecParseResult result = SpecParser::parse(c.document);
    EXPECT_EQ(result.spec.has_value(), c.yieldsSpec);
    // The immediately invoked lambda appends every actual issue's description, so a count mismatch
    // shows what was reported.
    ASSERT_EQ(result.issues.size(), c.issues.size()) << [&] {
        std::string all;
        for (const auto& i : result.issues) all += i.description() + "\n";
        return all;
    }();
    for (std::size_t i = 0; i < c.issues.size(); ++i)
        EXPECT_EQ(result.issues[i], c.issues[i]) << result.issues[i].description();
}

INSTANTIATE_TEST_SUITE_P(Documents, ParserCases, ::testing::ValuesIn(kCases));

// Each document fails at the text reader: empty text, an unterminated object, bare scalars and a
// string holding a byte that is not valid UTF-8. Bare scalars get the "not valid JSON" message
// here, whereas an array gets "top level must be an object".
TEST(SpecParser, InvalidJsonGivesOneIssueWithTheReadersDescription) {
    for (const std::string& document : {std::string(), std::string("{\"version\": 1"), std::string("1"),
                                        std::string("\"text\""), std::string("{\"a\": \"\xff\"}")}) {
        const auto result = SpecParser::parse(document);
        EXPECT_FALSE(result.spec);
        ASSERT_EQ(result.issues.size(), 1u) << document;
        EXPECT_EQ(result.issues[0].code, "invalid_spec");
        EXPECT_EQ(result.issues[0].path, "$");
        EXPECT_EQ(result.issues[0].severity, ValidationSeverity::error);
        // rfind(prefix, 0) == 0 is a starts-with check.
        EXPECT_EQ(result.issues[0].message.rfind("not valid JSON: ", 0), 0u) << result.issues[0].message;
        // Something, presumably the reader's own description, must follow the prefix.
        EXPECT_GT(result.issues[0].message.size(), std::string("not valid JSON: ").size());
        // The report must always serialise, whatever bytes the reader quoted.
        EXPECT_NO_THROW((void)result.issues[0].jsonObject().dump());
    }
}

// A binary property list given as a spec is named for what it is, also behind a UTF-8
// byte-order mark, where the JSON reader would quote the mark and the "b" after it.
TEST(SpecParser, ABinaryPropertyListIsNamedForWhatItIs) {
    // A one-entry binary property list built with PlistValue serves as the input bytes.
    const Bytes list = PlistValue::dict({{"a", PlistValue::boolean(true)}}).plistData(PlistFormat::binary);
    const std::string binary(list.begin(), list.end());
    const std::pair<std::string, std::string> cases[] = {
        {binary, "not valid JSON: it is a binary property list"},
        {"\xEF\xBB\xBF" + binary, "not valid JSON: it is a binary property list preceded by a byte-order mark"},
    };
    for (const auto& [document, message] : cases) {
        const auto result = SpecParser::parse(document);
        EXPECT_FALSE(result.spec);
        ASSERT_EQ(result.issues.size(), 1u);
        // The whole issue is compared, so the message must name the format rather than quote the
        // reader.
        EXPECT_EQ(result.issues[0], invalid("$", message)) << result.issues[0].description();
    }
}

// A duplicate key refuses the spec outright instead of letting one value win. The single issue
// points at the object holding the duplicate, "$" or "$.pages[1]", not at the key.
TEST(SpecParser, AKeyThatComesTwiceRefusesTheSpecWithItsPlace) {
    struct Case {
        std::string document;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {R"({"version": 1, "dock": ["com.a"], "dock": ["com.b"]})", "$", R"(the key "dock" comes twice in $)"},
        {R"({"version": 1, "pages": [{"items": []}, {"items": [], "items": ["com.a"]}]})", "$.pages[1]",
         R"(the key "items" comes twice in $.pages[1])"},
    };
    for (const Case& c : cases) {
        const auto result = SpecParser::parse(c.document);
        EXPECT_FALSE(result.spec) << c.document;
        ASSERT_EQ(result.issues.size(), 1u) << c.document;
        EXPECT_EQ(result.issues[0].code, "invalid_spec");
        EXPECT_EQ(result.issues[0].severity, ValidationSeverity::error);
        EXPECT_EQ(result.issues[0].path, c.path);
        EXPECT_EQ(result.issues[0].message, c.message);
    }
}

// Whether a control code may stand in a folder's name depends on the device (the compiler's
// test has it): the parser keeps the name exactly as written.
TEST(SpecParser, FolderNamesAreKeptAsWritten) {
    // Covers an embedded NUL, an escape sequence, a newline, U+0085, and a surrogate pair joined
    // by U+200D to another. The JSON escapes must decode to these exact UTF-8 bytes and go no
    // further.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(A\u0000B)", std::string("A\0B", 3)},
        {R"(\u001b[31mRed)", "\x1B[31mRed"},
        {R"(Two\nLines)", "Two\nLines"},
        {R"(A\u0085)", "A\u0085"},
        {R"(Family \ud83d\udc68\u200d\ud83d\udc69)", "Family \U0001F468\u200D\U0001F469"},
    };
    for (const auto& [written, name] : cases) {
        const std::string document = R"({"version": 1, "pages": [{"page": 1, "items": [{"folder": ")" + written +
                                     R"(", "items": ["com.a"]}]}]})";
        const auto result = SpecParser::parse(document);
        ASSERT_TRUE(result.spec) << written;
        EXPECT_TRUE(result.issues.empty()) << written;
        // folder() yields null when the item is not a folder, hence the check before it is
        // dereferenced.
        const SpecFolder* folder = result.spec->pages.at(0).items.at(0).folder();
        ASSERT_NE(folder, nullptr) << written;
        EXPECT_EQ(folder->name, name) << written;
    }
}

TEST(SpecParser, MinimalSpecIsAPatchWithoutDockOrPages) {
    const auto result = SpecParser::parse(R"({"version": 1})");
    ASSERT_TRUE(result.spec);
    // A bare version yields no dock (nullopt, not empty), no pages, otherPages keep and no
    // unplacedWidgets. A patch without a widget policy keeps unplaced widgets.
    EXPECT_EQ(*result.spec, LayoutSpec(1, std::nullopt, {}, OtherPagesPolicy::keep, std::nullopt));
    EXPECT_TRUE(result.spec->isPatch());
    EXPECT_EQ(result.spec->widgetPolicy(), UnplacedWidgetPolicy::keep);
}

// The effective widget policy is the given one when present. Otherwise it is keep for a patch and
// error for a full replace, as the first two rows show.
TEST(SpecParser, PoliciesAndTheirDefaults) {
    struct Row {
        std::string document;
        bool patch;
        std::optional<UnplacedWidgetPolicy> given;
        UnplacedWidgetPolicy effective;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {R"({"version": 1, "otherPages": "keep"})", true, std::nullopt, UnplacedWidgetPolicy::keep},
        {R"({"version": 1, "otherPages": "replace"})", false, std::nullopt, UnplacedWidgetPolicy::error},
        {R"({"version": 1, "otherPages": "replace", "unplacedWidgets": "drop"})", false, UnplacedWidgetPolicy::drop,
         UnplacedWidgetPolicy::drop},
        {R"({"version": 1, "unplacedWidgets": "error"})", true, UnplacedWidgetPolicy::error, UnplacedWidgetPolicy::error},
        {R"({"version": 1, "otherPages": "replace", "unplacedWidgets": "keep"})", false, UnplacedWidgetPolicy::keep,
         UnplacedWidgetPolicy::keep},
    };
    // clang-format on
    for (const auto& row : rows) {
        const auto result = SpecParser::parse(row.document);
        ASSERT_TRUE(result.spec) << row.document;
        EXPECT_EQ(result.spec->isPatch(), row.patch) << row.document;
        EXPECT_EQ(result.spec->unplacedWidgets, row.given) << row.document;
        EXPECT_EQ(result.spec->widgetPolicy(), row.effective) << row.document;
    }
}

// An empty dock array is a dock that is given and empty. That differs from leaving "dock" out,
// which yields nullopt.
TEST(SpecParser, EmptyDockIsPresentUnlikeAMissingOne) {
    const auto withDock = SpecParser::parse(R"({"version": 1, "dock": []})");
    ASSERT_TRUE(withDock.spec);
    ASSERT_TRUE(withDock.spec->dock);
    EXPECT_TRUE(withDock.spec->dock->empty());
    const auto without = SpecParser::parse(R"({"version": 1})");
    ASSERT_TRUE(without.spec);
    EXPECT_FALSE(without.spec->dock);
}

// Refs keep their surrounding spaces, an empty folder name is accepted, and page 3.0 reads as 3.
// Folder "items" become flat contents and "pages" become paged contents, empty inner page
// included.
TEST(SpecParser, BuildsTheTypedSpec) {
    const auto result = SpecParser::parse(R"({
        "version": 1, "dock": ["Mail", " com.apple.mobilesafari "], "otherPages": "keep",
        "pages": [
            {"page": 2, "items": ["Notes", {"folder": "", "items": []}, {"widget": "ABC"}]},
            {"page": 3.0, "items": [{"folder": "Work", "pages": [["a", "b"], []]}, {"widget": "DEF", "size": "extraLarge"}]}
        ]})");
    ASSERT_TRUE(result.spec);
    EXPECT_TRUE(result.issues.empty());
    const LayoutSpec expected(
        1, Strings{"Mail", " com.apple.mobilesafari "},
        {SpecPage{2,
                  {SpecItem::app("Notes"), SpecItem(SpecFolder{"", SpecFolder::Contents::flat({})}),
                   SpecItem(WidgetRef{"ABC", std::nullopt})}},
         SpecPage{3,
                  {SpecItem(SpecFolder{"Work", SpecFolder::Contents::paged({{"a", "b"}, {}})}),
                   SpecItem(WidgetRef{"DEF", "extraLarge"})}}},
        OtherPagesPolicy::keep, std::nullopt);
    EXPECT_EQ(*result.spec, expected);
    // allRefs flattens the folder's pages in order, so {{"a", "b"}, {}} gives {"a", "b"}.
    EXPECT_EQ(result.spec->pages[1].items[0].folder()->allRefs(), (Strings{"a", "b"}));
}

TEST(SpecParser, WidgetWithoutSizeHasNone) {
    const auto result = SpecParser::parse(R"({"version": 1, "pages": [{"page": 1, "items": [{"widget": "ABC"}]}]})");
    ASSERT_TRUE(result.spec);
    // A widget without "size" carries nullopt, not a default size.
    EXPECT_EQ(*result.spec->pages[0].items[0].widget(), (WidgetRef{"ABC", std::nullopt}));
}

// parseJsonObject takes values already decoded, both nlohmann::json and ordered_json. Non-objects
// get the same top-level message as text, with a boolean described as "a number".
TEST(SpecParser, AlreadyDecodedValuesOfEveryKind) {
    EXPECT_EQ(SpecParser::parseJsonObject(nlohmann::json("text")).issues.at(0).message,
              "top level must be an object, got a string");
    EXPECT_EQ(SpecParser::parseJsonObject(nlohmann::json(false)).issues.at(0).message,
              "top level must be an object, got a number");
    EXPECT_EQ(SpecParser::parseJsonObject(nlohmann::json(nullptr)).issues.at(0).message,
              "top level must be an object, got null");
    EXPECT_EQ(SpecParser::parseJsonObject(nlohmann::json(7)).issues.at(0).message,
              "top level must be an object, got a number");
    // In nlohmann's brace initialisation {"Mail"} is not a key-value pair, so it becomes the array
    // ["Mail"].
    nlohmann::ordered_json ordered = {{"version", 1}, {"dock", {"Mail"}}};
    const auto result = SpecParser::parseJsonObject(ordered);
    ASSERT_TRUE(result.spec);
    EXPECT_EQ(result.spec->dock, Strings{"Mail"});
}

// A refused otherPages value is quoted back in compact JSON: 3.0 becomes 3 and arrays and objects
// lose their spaces.
TEST(SpecParser, RefusedValuesAreQuotedBack) {
    struct Row {
        std::string value;
        std::string text;
    };
    // clang-format off
    std::vector<Row> rows = {{"3.0", "3"},   {"-2", "-2"},          {"0.5", "0.5"}, {"true", "true"},
                             {"null", "null"}, {"[1,2]", "[1,2]"}, {"{\"a\":1}", "{\"a\":1}"}};
    // clang-format on
    // A long one is cut after 200 characters, keeping a letter with its mark or neither.
    const std::string x197(197, 'x');
    // "[\"" plus 197 x's is 199 characters. The e and its combining accent would make 200 and 201,
    // and splitting them is not allowed, so both go and the ellipsis follows the 199th character.
    rows.push_back({"[\"" + x197 + "e\u0301yyyy\"]", "[\"" + x197 + "\u2026"});
    // A precomposed é is a single character, the 200th, so it is kept before the ellipsis.
    rows.push_back({"[\"" + x197 + "\u00e9yyyy\"]", "[\"" + x197 + "\u00e9\u2026"});
    std::string kana;
    for (int i = 0; i < 250; ++i) kana += "\u3042";
    // Two characters of "[\"" and 198 kana make 200 characters. Each kana is 3 bytes in UTF-8, so
    // the cut falls at 198 * 3 bytes of kana: the limit counts characters, not bytes.
    rows.push_back({"[\"" + kana + "\"]", "[\"" + kana.substr(0, 198 * 3) + "\u2026"});
    for (const auto& row : rows) {
        const auto result = SpecParser::parse(R"({"version": 1, "otherPages": )" + row.value + "}");
        ASSERT_EQ(result.issues.size(), 1u) << row.value;
        EXPECT_EQ(result.issues[0].value, row.text) << row.value;
    }
}

// Untrusted input: limits give a clear issue, never a crash or unbounded work.
TEST(SpecParser, DeepNestingIsRefusedBeforeDecoding) {
    // 100000 nested arrays are refused with the depth limit in the message, before the reader
    // recurses into them.
    const std::string deep = "{\"version\": 1, \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    const auto result = SpecParser::parse(deep);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].message, "not valid JSON: arrays and objects nest deeper than 64 levels");
    // Brackets inside strings do not count.
    const std::string quoted = "{\"version\": 1, \"x\": \"" + std::string(1000, '[') + "\"}";
    // The same brackets inside a string are plain text and the spec is accepted.
    const auto fine = SpecParser::parse(quoted);
    EXPECT_TRUE(fine.spec);
}

// The MCP server hands over the layout argument already decoded: it must read as its text does.
TEST(SpecParser, ADecodedDocumentReadsAsItsText) {
    // Each document, read from text and from its decoded value, must give equal issues and equal
    // specs. The last three sit around the nesting limit with runs of 64 and 65 brackets and a
    // 62-bracket run under a mix of arrays and an object. So the decoded path must count depth the
    // way the text path does.
    const std::vector<std::string> documents = {
        R"({"version": 1, "dock": ["Mail"], "pages": [{"page": 2, "items": ["Notes", {"folder": "Work", "items": ["a"]}]}]})",
        R"({"version": 2, "otherPages": "drop", "extra": {"a": [1, 2]}})",
        R"({"pages": [{"items": [{"widget": "ABC", "size": "huge"}]}]})",
        R"([1, 2])",
        R"({"version": 1, "x": )" + std::string(64, '[') + std::string(64, ']') + "}",
        R"({"version": 1, "x": )" + std::string(65, '[') + std::string(65, ']') + "}",
        R"({"version": 1, "x": [[{"y": )" + std::string(62, '[') + std::string(62, ']') + "}]]}",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text.substr(0, 80));
        const SpecParseResult fromText = SpecParser::parse(text);
        // nlohmann::json::parse applies no depth limit of its own here, so the depth check must
        // happen inside parseDocument.
        const SpecParseResult fromValue = SpecParser::parseDocument(nlohmann::json::parse(text));
        EXPECT_EQ(fromValue.issues, fromText.issues);
        EXPECT_EQ(fromValue.spec, fromText.spec);
    }
    // JSON text may be a bare scalar; neither form takes one as a document.
    const auto scalar = SpecParser::parseDocument(nlohmann::json("text"));
    EXPECT_EQ(scalar.issues, SpecParser::parse(std::string_view(R"("text")")).issues);
    EXPECT_FALSE(scalar.spec);
}

// Builds an array nested depth levels deep without recursion. cursor moves to the element just
// pushed, and each parent is not touched again, so the pointer stays valid.
nlohmann::json deeplyNested(int depth) {
    nlohmann::json root = nlohmann::json::array();
    nlohmann::json* cursor = &root;
    for (int i = 0; i < depth; ++i) {
        cursor->push_back(nlohmann::json::array());
        cursor = &(*cursor)[0];
    }
    return root;
}

// Values 5000 levels deep sit in three slots the parser refuses anyway. The issues come back
// without walking them: the quoted otherPages value shrinks to "[…]", and page and the first item
// get their own issues.
TEST(SpecParser, DeeplyNestedDecodedValueIsNotWalked) {
    nlohmann::json page = nlohmann::json::object();
    page["page"] = deeplyNested(5000);
    page["items"] = deeplyNested(5000);
    nlohmann::json spec = nlohmann::json::object();
    spec["version"] = 1;
    spec["otherPages"] = deeplyNested(5000);
    spec["pages"] = nlohmann::json::array();
    spec["pages"].push_back(std::move(page));
    const auto result = SpecParser::parseJsonObject(spec);
    ASSERT_EQ(result.issues.size(), 3u);
    EXPECT_EQ(result.issues[0].value, "[…]");
    EXPECT_EQ(result.issues[1].path, "$.pages[0].page");
    EXPECT_EQ(result.issues[2].path, "$.pages[0].items[0]");
}

// Builds maxEntries + 5 refs a0, a1, … with a comma before each but the first. The page itself
// counts as one entry, so items[0] to items[9998] reach 10000 and items[9999] is the first over
// the cap. Only that one issue is reported.
TEST(SpecParser, HugeArraysAreCapped) {
    std::string items;
    for (std::size_t i = 0; i < SpecParser::maxEntries + 5; ++i)
        items += (i ? ",\"a" : "\"a") + std::to_string(i) + "\"";
    const auto result = SpecParser::parse(R"({"version": 1, "pages": [{"page": 1, "items": [)" + items + "]}]}");
    EXPECT_FALSE(result.spec);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0], invalid("$.pages[0].items[9999]",
                                        "the spec holds more than 10000 pages, items and app refs in all; no device "
                                        "holds that many, and the rest is not read"));
}

// A ref one byte over maxReferenceBytes is refused in both the dock and a page's items, each with
// its own issue. "Mail" after it in the dock draws none. A ref of exactly maxReferenceBytes is
// accepted.
TEST(SpecParser, OverlongReferencesAreRefused) {
    const std::string longRef(SpecParser::maxReferenceBytes + 1, 'x');
    const auto result = SpecParser::parse(R"({"version": 1, "dock": [")" + longRef +
                                          R"(", "Mail"], "pages": [{"page": 1, "items": [")" + longRef + R"("]}]})");
    EXPECT_FALSE(result.spec);
    const std::string message = "an app ref is a bundle ID or a display name of at most 256 bytes";
    ASSERT_EQ(result.issues.size(), 2u);
    EXPECT_EQ(result.issues[0], invalid("$.dock[0]", message));
    EXPECT_EQ(result.issues[1], invalid("$.pages[0].items[0]", message));
    EXPECT_TRUE(
        SpecParser::parse(R"({"version": 1, "dock": [")" + std::string(SpecParser::maxReferenceBytes, 'x') + R"("]})")
            .spec);
}

// The key holds the byte 0xff, which is not valid UTF-8. nlohmann's dump() throws on such bytes by
// default, so the unknown-key warning quoting that key must still serialise.
TEST(SpecParser, InvalidUtf8InADecodedValueStillRenders) {
    nlohmann::json spec = {{"version", 1}, {"k\xff", 1}};
    const auto result = SpecParser::parseJsonObject(spec);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_NO_THROW((void)result.issues[0].jsonObject().dump());
}

} // namespace
