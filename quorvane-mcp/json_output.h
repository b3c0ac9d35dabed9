#pragma once

#include "tessellon/model/json_output.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvane::mcp {

using Json = nlohmann::json; // object keys kept sorted by character code

// The one JSON form the server writes: the library's (tessellon::jsonText), compact, every
// "/" as "\/".
inline constexpr tessellon::JsonForm serverJsonForm{.indent = -1, .escapeSlashes = true};

inline std::string serialize(const Json& value) { return tessellon::jsonText(value, serverJsonForm); }

// Appends what serialize() writes for the string `text`, without its quotes, and returns
// true. Ill-formed UTF-8 is left to serialize(): then nothing is appended and the answer is
// false.
inline bool appendSerializedStringBody(std::string& out, std::string_view text) {
    return tessellon::appendJsonStringBody(out, text, serverJsonForm);
}

} // namespace quorvane::mcp
