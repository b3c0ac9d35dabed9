// The JSON the programs write: the exact value for a parser, inert bytes for a terminal.
#include "tessellon/model/json_output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using tessellon::appendJsonStringBody;
using tessellon::JsonForm;
using tessellon::jsonText;
using Json = nlohmann::json;

namespace {

// One table row: text is the raw character, and name labels it in failure messages.
struct Hostile {
    const char* name;
    std::string text;
    // The escape it must be written as, lower-case hexadecimal like the serializer's own.
    std::string escaped;
};

// What a device or an agent may put in a name to drive a terminal or reorder a line.
const std::vector<Hostile>& hostileCharacters() {
    // Chosen C0 and C1 controls and DEL, plus the Unicode direction marks, embeddings, overrides
    // and isolates and the line and paragraph separators. rawHostile searches output for each
    // text, so every row added here is checked by every test.
    static const std::vector<Hostile> characters = {
        {"escape", "\x1B", "\\u001b"},
        {"bell", "\x07", "\\u0007"},
        {"backspace", "\b", "\\b"},
        {"carriage return", "\r", "\\r"},
        {"delete", "\x7F", "\\u007f"},
        {"first C1 control", "\u0080", "\\u0080"},
        {"next line", "\u0085", "\\u0085"},
        {"control sequence introducer", "\u009B", "\\u009b"},
        {"application program command end", "\u009F", "\\u009f"},
        {"Arabic letter mark", "\u061C", "\\u061c"},
        {"left-to-right mark", "\u200E", "\\u200e"},
        {"right-to-left mark", "\u200F", "\\u200f"},
        {"line separator", "\u2028", "\\u2028"},
        {"paragraph separator", "\u2029", "\\u2029"},
        {"left-to-right embedding", "\u202A", "\\u202a"},
        {"right-to-left override", "\u202E", "\\u202e"},
        {"left-to-right isolate", "\u2066", "\\u2066"},
        {"right-to-left isolate", "\u2067", "\\u2067"},
        {"first strong isolate", "\u2068", "\\u2068"},
        {"pop directional isolate", "\u2069", "\\u2069"},
    };
    return characters;
}

// Whole sequences as the issue's attacker wrote them.
const std::vector<std::string>& hostileNames() {
    // Each name mixes printable text with several characters from the table, so escaping must hold
    // across a run of them, not just for one on its own.
    static const std::vector<std::string> names = {
        "Notes\x1B[31mRED",
        "Evil\x1B]0;PWN\x07\u202EX\u0085\u2028Y",
        "\x1B]8;;https://example.com/x\x1B\\link\x1B]8;;\x1B\\",
        "\u2066\u2067\u2068\u2069\u2029\x7F\b\r",
    };
    return names;
}

const std::vector<JsonForm>& forms() {
    // The default form, compact output with slashes escaped, and two-space indenting, so escaping
    // is checked separately from layout.
    static const std::vector<JsonForm> all = {{}, {.indent = -1, .escapeSlashes = true}, {.indent = 2}};
    return all;
}

// Every hostile character's bytes that the written text holds.
std::vector<std::string> rawHostile(const std::string& written) {
    // Returns the names of table characters whose raw bytes appear in written; an empty result
    // means each one was escaped.
    std::vector<std::string> found;
    for (const Hostile& h : hostileCharacters())
        if (written.find(h.text) != std::string::npos) found.push_back(h.name);
    return found;
}

} // namespace

TEST(JsonOutput, EachCharacterThatIsNotPrintableIsEscapedAndReadsBackExact) {
    for (const Hostile& h : hostileCharacters()) {
        // The trailing slash makes the escaped-slash form differ. The same character also goes
        // into a key, so keys are checked as well as values.
        const std::string name = "a" + h.text + "b/";
        for (const JsonForm& form : forms()) {
            const Json value = {{"name", name}, {"k" + h.text, Json::array({name, 1, 2.5, nullptr})}};
            const std::string written = jsonText(value, form);
            EXPECT_EQ(rawHostile(written), std::vector<std::string>()) << h.name << ": " << written;
            // Finding a, the escape and b together checks the exact lower-case escape in its
            // place, not just the absence of the raw bytes.
            EXPECT_NE(written.find("a" + h.escaped + "b"), std::string::npos) << h.name << ": " << written;
            EXPECT_EQ(Json::parse(written), value) << h.name;
        }
    }
}

TEST(JsonOutput, NamesAsAnAttackerWritesThemReadBackExactInEveryForm) {
    for (const std::string& name : hostileNames()) {
        // nlohmann::json sorts object keys while ordered_json keeps insertion order, so both
        // writers are checked on the same names.
        const Json sorted = {{"device", {{"name", name}}}, {"pages", Json::array({name})}};
        nlohmann::ordered_json ordered;
        ordered["version"] = 1;
        ordered["folder"] = name;
        for (const JsonForm& form : forms()) {
            const std::string written = jsonText(sorted, form);
            EXPECT_EQ(rawHostile(written), std::vector<std::string>()) << written;
            EXPECT_EQ(Json::parse(written), sorted);
            const std::string writtenInOrder = jsonText(ordered, form);
            EXPECT_EQ(rawHostile(writtenInOrder), std::vector<std::string>()) << writtenInOrder;
            EXPECT_EQ(nlohmann::ordered_json::parse(writtenInOrder), ordered);
        }
    }
}

// Everything else keeps the forms the serializer gives: the layout, non-ASCII as UTF-8, its
// neighbours of the escaped characters, and ill-formed UTF-8 replaced.
TEST(JsonOutput, KeepsTheSerializersFormsForEverythingElse) {
    struct Case {
        const char* name;
        Json value;
        JsonForm form;
        std::string written;
    };
    // The compact row shows keys sorted a before b. The neighbour row keeps U+00A0, U+0600,
    // U+200D, U+2027, U+202F, U+2065, U+206A and U+FEFF raw, each close to an escaped code point,
    // so escaping must stop exactly at the listed ones. Each ill-formed piece of UTF-8 becomes one
    // U+FFFD.
    const std::vector<Case> cases = {
        {"compact", Json{{"b", 1}, {"a", "x/y"}}, {}, R"({"a":"x/y","b":1})"},
        {"slashes escaped", Json{{"a/b", "x/y"}}, {.indent = -1, .escapeSlashes = true}, R"({"a\/b":"x\/y"})"},
        {"indented",
         Json{{"a", Json::array({1, "t"})}, {"e", Json::object()}},
         {.indent = 2},
         "{\n  \"a\": [\n    1,\n    \"t\"\n  ],\n  \"e\": {}\n}"},
        {"letters, a no-break space, marks, emoji and the characters beside the escaped ones",
         Json("caf\u00E9\u00A0e\u0301 \U0001F600 \u00A0\u0600\u200D\u2027\u202F\u2065\u206A\uFEFF"),
         {},
         "\"caf\u00E9\u00A0e\u0301 \U0001F600 \u00A0\u0600\u200D\u2027\u202F\u2065\u206A\uFEFF\""},
        {"quotes and backslashes", Json("\"\\\t\n"), {}, R"("\"\\\t\n")"},
        {"ill-formed UTF-8", Json("bad\xFF\xE2\x80"), {}, "\"bad\uFFFD\uFFFD\""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonText(c.value, c.form), c.written) << c.name;
}

// The server writes large texts straight into its reply: the same bytes as the whole value's.
TEST(JsonOutput, AppendedStringBodyIsTheWrittenStringWithoutQuotes) {
    // The NUL is given by length because a C string would end there, and the body must hold its
    // escape too.
    std::vector<std::string> texts = {"", "plain", "a/b \"q\" \\ \t\n\f\x01\x1F", "caf\u00E9 \U0001F600",
                                      std::string("nul\0in", 6)};
    for (const Hostile& h : hostileCharacters()) texts.push_back("x" + h.text + "y");
    for (const std::string& name : hostileNames()) texts.push_back(name);
    for (const std::string& text : texts) {
        for (const JsonForm& form : forms()) {
            std::string out = "prefix";
            ASSERT_TRUE(appendJsonStringBody(out, text, form)) << text;
            const std::string whole = jsonText(Json(text), form);
            // whole is the quoted string, so dropping its first and last bytes leaves exactly what
            // the append must add after the existing prefix.
            EXPECT_EQ(out, "prefix" + whole.substr(1, whole.size() - 2)) << whole;
        }
    }
    // Ill-formed UTF-8 is left to the whole writer, which repairs it.
    for (const std::string& broken : {std::string("a\xFF"), std::string("\xE2\x80"), std::string("\xED\xA0\x80")}) {
        std::string out = "prefix";
        // On ill-formed input the append returns false and leaves out as it was, so no partial
        // body remains in these cases.
        EXPECT_FALSE(appendJsonStringBody(out, broken));
        EXPECT_EQ(out, "prefix");
    }
}
