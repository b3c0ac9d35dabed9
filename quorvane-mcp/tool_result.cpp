#include "tool_result.h"

#include <openssl/evp.h>

namespace tessellon::mcp {

ToolResult ToolResult::json(const Json& object, bool isError) {
    std::string text;
    try {
        text = serialize(object);
    } catch (const std::exception&) {
        text = "{}";
    }
    return ToolResult{{Json{{"type", "text"}, {"text", std::move(text)}}}, isError};
}

ToolResult ToolResult::png(const std::string& bytes) {
    return ToolResult{{Json{{"type", "image"}, {"data", base64Encode(bytes)}, {"mimeType", "image/png"}}}, false};
}

std::string base64Encode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return out;
}

Json ToolArgumentError::jsonObject() const {
    Json object = {{"error", code}, {"message", message}};
    if (value) object["value"] = *value;
    if (!candidates.empty()) object["candidates"] = candidates;
    return object;
}

} // namespace tessellon::mcp
