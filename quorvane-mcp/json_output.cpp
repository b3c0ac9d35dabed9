#include "json_output.h"

namespace tessellon::mcp {

std::string serialize(const Json& value) {
    const std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // A slash can only occur inside a string in compact JSON, so escaping every one is exact.
    std::string out;
    out.reserve(compact.size() + 16);
    for (char c : compact) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

} // namespace tessellon::mcp
