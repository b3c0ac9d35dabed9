// The reply line written in one pass must be, byte for byte, what serialising the whole
// response as one JSON value gives.
#include "quorvane-mcp/json_output.h"
#include "quorvane-mcp/mcp_server.h"
#include "quorvane-mcp/tool_result.h"
#include "tessellon/text/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace quorvane::mcp;

namespace {

// The response as one value, written by the general serialiser.
std::string wholeValueReply(const Json& id, const ToolResult& result) {
    // Reference reply built by the general serialiser from the whole envelope; the one-pass writer
    // in toolCallReply must produce exactly these bytes for the same id and result.
    return serialize(Json{
        {"jsonrpc", "2.0"}, {"id", id}, {"result", Json{{"content", result.content}, {"isError", result.isError}}}});
}

// serialize() in two passes: a compact dump, then every slash and every character that is not
// printable (DEL, C1, the bidirectional marks and controls, the separators) escaped.
std::string twoPassSerialize(const Json& value) {
    // A compact dump (indent -1) keeps non-ASCII as raw UTF-8 because ensure_ascii is false, and
    // the replace handler puts U+FFFD in place of malformed bytes instead of throwing. Converting
    // to UTF-32 then lets each code point be tested on its own.
    const std::u32string compact = tessellon::text::toUtf32(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    std::string out;
    for (char32_t c : compact) {
        const bool unprintable = (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
                                 (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        // A compact dump only produces a slash inside a string or key, never in punctuation,
        // numbers or literals, so every slash this pass meets belongs to text and becomes \/.
        if (c == '/') {
            out += "\\/";
        } else if (unprintable) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            // Everything else is re-encoded as UTF-8, including any U+FFFD that the replace
            // handler put in for malformed input.
            tessellon::text::appendUtf8(out, c);
        }
    }
    return out;
}

// Wraps one text item as the whole content, the shape the one-pass writer is built for; isError is
// carried through unchanged.
ToolResult textResult(std::string text, bool isError = false) {
    return ToolResult{{Json{{"type", "text"}, {"text", std::move(text)}}}, isError};
}

// Built once and shared by two tests. The texts cover JSON escapes, slashes, control characters,
// an embedded NUL, DEL, well-formed multi-byte UTF-8 and several kinds of malformed sequences. The
// NUL case uses the length constructor because a plain literal would end at the NUL.
const std::vector<std::string>& awkwardTexts() {
    static const std::vector<std::string> texts = {
        "",
        "plain",
        R"({"a":"b\/c","d":"\"quoted\" and \\ back"})",
        "a/b//c/",
        "tab\there, line\nfeed, return\r, bell\x07, nul-free \x1f",
        std::string("nul\0inside", 10),
        "delete \x7f kept",
        "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80 \xEF\xBF\xBD",
        "lone continuation \x80",
        "overlong \xC0\x80 and \xE0\x80\x80",
        "surrogate \xED\xA0\x80",
        "beyond \xF4\x90\x80\x80",
        "truncated \xE2\x86",
        "truncated at end \xF0\x9F\x98",
        "\xFF\xFE",
        "mixed / \" \\ \xC3\xA9 \x01",
    };
    return texts;
}

TEST(ReplyText, ToolCallReplyMatchesTheWholeValueForAwkwardTexts) {
    // One id of each JSON kind; the id is echoed into the reply, so its slash must be escaped the
    // same way as the text's.
    for (const Json& id : {Json(1), Json("req/1"), Json(nullptr), Json(-7.5), Json::array({"a/b", 2})}) {
        for (const std::string& text : awkwardTexts()) {
            for (bool isError : {false, true}) {
                const ToolResult result = textResult(text, isError);
                const auto reply = toolCallReply(id, result);
                ASSERT_TRUE(reply.has_value());
                EXPECT_EQ(*reply, wholeValueReply(id, result))
                    << "text: " << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
            }
        }
    }
}

TEST(ReplyText, OtherContentShapesMatchTheWholeValue) {
    // Each shape departs from a single well-formed text item: empty content, binary PNG bytes with
    // a NUL and a slash, two items, a non-string text, an extra key, a missing or non-string type,
    // a bare string, and a JSON result. The reply must still match whichever way it is written.
    const std::vector<ToolResult> results = {
        ToolResult{{}, false},
        ToolResult::png(std::string("\x89PNG/\x00\x01", 7)),
        ToolResult{{Json{{"type", "text"}, {"text", "a/b"}}, Json{{"type", "text"}, {"text", "c\"d"}}}, true},
        ToolResult{{Json{{"type", "text"}, {"text", 5}}}, false},
        ToolResult{{Json{{"type", "text"}, {"text", "x"}, {"extra", "y/z"}}}, false},
        ToolResult{{Json{{"text", "only text"}}}, false},
        ToolResult{{Json{{"type", 3}, {"text", "odd type"}}}, false},
        ToolResult{{Json("not an object")}, false},
        ToolResult::json(Json{{"path", "state/pages/1"}, {"name", "Caf\xC3\xA9 \"Olé\""}, {"n", 1.5}}),
    };
    for (const ToolResult& result : results) {
        const auto reply = toolCallReply(Json(9), result);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, wholeValueReply(Json(9), result));
    }
}

TEST(ReplyText, RandomTextsAndValuesMatchTheTwoPassForms) {
    // The fixed seed makes every round reproducible, so the round number in a failure message is
    // enough to replay it.
    std::mt19937 random(1313);
    // Control characters, NUL among them, then pieces of UTF-8, whole and broken.
    const std::string alphabet = std::string("ab/\"\\ \x01\x1f\x7f\0", 10) +
                                 "\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80\x80\xED\xA0\xFF" +
                                 "\u0085\u009B\u202E\u2028\u2069\u061C";
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Lengths run from 0 to 23 bytes, so empty texts are included.
        const std::size_t length = random() % 24;
        for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        const ToolResult result = textResult(text, round % 2 == 0);
        ASSERT_EQ(toolCallReply(Json(round), result), wholeValueReply(Json(round), result)) << "round " << round;

        // The text appears in a key as well as in values, next to other value kinds, so escaping
        // is checked in keys and arrays too.
        const Json value = {{"k/" + text, text}, {"list", Json::array({text, round, nullptr, true})}};
        ASSERT_EQ(serialize(value), twoPassSerialize(value)) << "round " << round;
    }
}

TEST(ReplyText, AppendedStringBodyIsTheSerialisedStringWithoutQuotes) {
    for (const std::string& text : awkwardTexts()) {
        std::string out = "prefix";
        const bool fast = appendSerializedStringBody(out, text);
        const std::string whole = serialize(Json(text));
        if (fast) {
            // Dropping the first and last character strips the surrounding quotes: "a\/b" in
            // quotes gives a\/b.
            EXPECT_EQ(out, "prefix" + whole.substr(1, whole.size() - 2));
        } else {
            EXPECT_EQ(out, "prefix"); // nothing appended; the caller takes the general path
        }
    }
    // Well-formed text without control characters always takes the one-pass path.
    std::string out;
    EXPECT_TRUE(appendSerializedStringBody(out, "caf\xC3\xA9 / \"x\" \\ \xF0\x9F\x98\x80"));
    EXPECT_EQ(out, R"(café \/ \"x\" \\ 😀)");
}

} // namespace
