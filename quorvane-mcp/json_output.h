#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tessellon::mcp {

using Json = nlohmann::json; // object keys kept sorted by character code

// The one JSON form the server writes: compact, keys sorted, every "/" as "\/",
// non-ASCII as raw UTF-8. Ill-formed UTF-8 is replaced rather than refused, so a
// reply is never lost to a stray byte.
std::string serialize(const Json& value);

} // namespace tessellon::mcp
