#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace tessellon {

// How a program lays out the JSON it writes.
struct JsonForm {
    // Spaces per level, each member and element on a line of its own; negative: compact.
    int indent = -1;
    // Every "/" as "\/", as the agent server writes it.
    bool escapeSlashes = false;
};

// The one JSON the programs write: exact where it is data, inert where it is shown. Every
// character that is not printable is written as \uXXXX: the controls (U+0000 to U+001F,
// U+007F, U+0080 to U+009F), the bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the line and paragraph
// separators (U+2028, U+2029); every other character as UTF-8. A parser reads back the exact
// value; the bytes cannot drive a terminal, break a line or reorder what is drawn. Ill-formed
// UTF-8 is replaced with U+FFFD rather than refused, so an answer is never lost to a stray
// byte. Keys in the order the value holds them.
std::string jsonText(const nlohmann::json& value, JsonForm form = {});
std::string jsonText(const nlohmann::ordered_json& value, JsonForm form = {});

// Appends what jsonText writes for the string `text`, without its quotes, and returns true;
// for ill-formed UTF-8, which only jsonText repairs, nothing is appended and the answer is
// false.
bool appendJsonStringBody(std::string& out, std::string_view text, JsonForm form = {});

} // namespace tessellon
