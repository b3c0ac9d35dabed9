#pragma once

#include "quorvane-mcp/json_output.h"

#include "tessellon/actions/action_failure.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::mcp {

// What a tool handler returns: the "result" of a tools/call response.
struct ToolResult {
    std::vector<Json> content;
    bool isError = false;

    // One text item holding the object's JSON text ("{}" if it cannot be written), its
    // sentences as a person is shown them (tessellon::showSentences).
    static ToolResult json(Json object, bool isError = false);
    // The same for a text that already is an object's JSON as serialize() writes it.
    static ToolResult jsonText(std::string text, bool isError = false);
    // One image item with the PNG bytes in standard Base64.
    static ToolResult png(const std::string& bytes);
};

// Thrown by argument readers and tool bodies for a bad argument.
using ToolArgumentError = tessellon::ArgumentError;

// Turns whatever a handler threw into an error result; never fails.
ToolResult structuredError(std::exception_ptr error);

std::string base64Encode(const std::string& bytes);

} // namespace quorvane::mcp
