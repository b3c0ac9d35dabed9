/*
 * Checks parseJsonInput, which parses like nlohmann::json but throws RepeatedJsonKeyError when a
 * key comes twice in one object. The error names the key and the object's path from $, using .name
 * for members and [i] for array indexes. Also checks soleTopLevelMember, which reads one top-level
 * member from raw text only when that member appears exactly once there.
 */
#include "tessellon/model/json_input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using namespace tessellon;

namespace {

// Returns the repeated-key error if parsing throws one, and nullopt if parsing succeeds; any other
// exception passes through to the test.
std::optional<RepeatedJsonKeyError> repeatedKeyOf(const std::string& text) {
    try {
        (void)parseJsonInput(text);
    } catch (const RepeatedJsonKeyError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(JsonInput, RepeatedKeysAreRefusedWithTheirPlace) {
    struct Case {
        const char* text;
        const char* key;
        const char* where;
    };
    // In $[1][1].a, the second element of the top array is an array, and that array's second
    // element is the object whose member a holds the repeat.
    const Case cases[] = {
        {R"({"name":"get_layout","name":"apply_layout"})", "name", "$"},
        {R"({"params":{"name":"a","arguments":{},"name":"b"}})", "name", "$.params"},
        {R"({"params":{"arguments":{"udid":"x","network":true,"udid":"y"}}})", "udid", "$.params.arguments"},
        {R"({"pages":[{"items":[]},{"number":1,"number":2}]})", "number", "$.pages[1]"},
        {R"([1,[2,{"a":{"b":0,"b":1}}]])", "b", "$[1][1].a"},
        // Equal once unescaped: the same key to every reader.
        {R"({"dock":[],"d\u006fck":[]})", "dock", "$"},
        // The first object in reading order is named, inner before later outer.
        {R"({"a":{"x":1,"x":2},"a":3})", "x", "$.a"},
    };
    for (const Case& c : cases) {
        const auto error = repeatedKeyOf(c.text);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(*error, RepeatedJsonKeyError(c.key, c.where)) << c.text;
    }
    EXPECT_EQ(RepeatedJsonKeyError("name", "$.params").description(), "the key \"name\" comes twice in $.params");
}

TEST(JsonInput, DistinctKeysAndMalformedTextReadAsBefore) {
    // The same key in sibling objects, in an object and the one around it, or differing
    // only in case, is no repetition.
    for (const char* text : {R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", R"({"Dock":1,"dock":2})", R"([])", R"(7)"})
        EXPECT_EQ(parseJsonInput(text), nlohmann::json::parse(text)) << text;
    // Broken text still fails with the parser's own parse_error, not a repeated-key error.
    EXPECT_THROW((void)parseJsonInput(R"({"a":1,)"), nlohmann::json::parse_error);
    EXPECT_THROW((void)parseJsonInput(""), nlohmann::json::parse_error);
}

TEST(JsonInput, AMemberThatCameOnceIsReadDespiteARepeatElsewhere) {
    struct Case {
        const char* text;
        std::optional<nlohmann::json> id;
    };
    // A repeat inside params, or of another top-level key, leaves id readable, and an id of null
    // comes back as a JSON null, distinct from absence. A repeated top-level id gives nothing even
    // when the values are equal, and so do a top-level array and text that is cut short.
    const Case cases[] = {
        {R"({"id":5,"params":{"name":"a","name":"b"}})", 5},
        {R"({"params":{"name":"a","name":"b"},"id":"x"})", "x"},
        {R"({"id":null,"method":"a","method":"b"})", nlohmann::json(nullptr)},
        {R"({"params":{"id":1,"id":2},"id":[7]})", nlohmann::json::array({7})},
        {R"({"id":1,"id":2})", std::nullopt},
        {R"({"id":1,"params":{},"id":1})", std::nullopt},
        {R"({"method":"a","method":"b"})", std::nullopt},
        {R"([{"id":1},{"id":1,"id":1}])", std::nullopt},
        {R"({"id":1,"params":{"a":1,"a":2})", std::nullopt}, // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(soleTopLevelMember(c.text, "id"), c.id) << c.text;
}
