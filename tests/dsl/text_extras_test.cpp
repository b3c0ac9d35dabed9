#include "tessellon/dsl/text_extras.h"

#include <gtest/gtest.h>

using tessellon::text::alphanumericWords;

namespace {

using Words = std::vector<std::string>;

TEST(AlphanumericWords, Table) {
    struct Row {
        std::string text;
        Words words;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"", {}},
        {"Studio Mixer", {"Studio", "Mixer"}},
        {"Studio-Mixer 2", {"Studio", "Mixer", "2"}},
        {"  --a_b..c  ", {"a", "b", "c"}},
        {"Cafe\xCC\x81 Tools", {"Cafe\xCC\x81", "Tools"}},          // a combining accent stays with its letter
        {"\xC2\xBD cup", {"\xC2\xBD", "cup"}},                       // ½ is numeric
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}},
        {"x\xF0\x9F\x98\x80y", {"x", "y"}},                          // an emoji separates words
        {"\xCC\x81" "abc", {"abc"}},                                 // a lone mark starts nothing
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(alphanumericWords(row.text), row.words) << row.text;
}

} // namespace
