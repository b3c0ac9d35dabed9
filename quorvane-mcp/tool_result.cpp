/*
 * Builds the content items of a tool's answer: a JSON object becomes one text item after its
 * sentence members are made printable, and PNG bytes become one Base64 image item.
 */
#include "quorvane-mcp/tool_result.h"

#include "tessellon/actions/action_json.h"
#include "tessellon/model/base64.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult ToolResult::json(Json object, bool isError) {
    std::string text;
    try {
        showSentences(object);
        text = serialize(object);
    } catch (const std::exception&) {
        // A throw from either showSentences or serialize gives the text of an empty object rather
        // than a failed call.
        text = "{}";
    }
    return ToolResult{{Json{{"type", "text"}, {"text", std::move(text)}}}, isError};
}

ToolResult ToolResult::jsonText(std::string text, bool isError) {
    return ToolResult{{Json{{"type", "text"}, {"text", std::move(text)}}}, isError};
}

ToolResult ToolResult::png(const std::string& bytes) {
    return ToolResult{{Json{{"type", "image"}, {"data", base64Encode(bytes)}, {"mimeType", "image/png"}}}, false};
}

std::string base64Encode(const std::string& bytes) {
    std::string out;
    // Four Base64 characters for each started group of three bytes, so 4 bytes give (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    base64::append(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return out;
}

} // namespace quorvane::mcp
