#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvane::mcp {

using Json = nlohmann::json; // object keys kept sorted by character code

// The one JSON form the server writes: compact, keys sorted, every "/" as "\/",
// non-ASCII as raw UTF-8. Ill-formed UTF-8 is replaced rather than refused, so a
// reply is never lost to a stray byte.
std::string serialize(const Json& value);

// Appends what serialize() writes for the string `text`, without its quotes, and returns
// true. Text with a control character or ill-formed UTF-8 is left to serialize(): then
// nothing is appended and the answer is false.
bool appendSerializedStringBody(std::string& out, std::string_view text);

} // namespace quorvane::mcp
