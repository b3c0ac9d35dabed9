#pragma once

#include "quorvane-mcp/json_output.h"

#include "tessellon/model/failure_kind.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::mcp {

// What a tool handler returns: the "result" of a tools/call response.
struct ToolResult {
    std::vector<Json> content;
    bool isError = false;

    // One text item holding the object's JSON text ("{}" if it cannot be written).
    static ToolResult json(const Json& object, bool isError = false);
    // The same for a text that already is an object's JSON as serialize() writes it.
    static ToolResult jsonText(std::string text, bool isError = false);
    // One image item with the PNG bytes in standard Base64.
    static ToolResult png(const std::string& bytes);
};

// Thrown by argument readers and tool bodies for a bad argument.
class ToolArgumentError : public std::exception, public tessellon::ClassifiedFailure {
public:
    ToolArgumentError(std::string code, std::string message, std::optional<std::string> value = std::nullopt,
                      std::vector<std::string> candidates = {})
        : code(std::move(code)), message(std::move(message)), value(std::move(value)),
          candidates(std::move(candidates)) {}

    std::string code;
    std::string message;
    std::optional<std::string> value;
    std::vector<std::string> candidates;

    Json jsonObject() const;
    const char* what() const noexcept override { return message.c_str(); }
    tessellon::FailureKind failureKind() const noexcept override {
        return code == "invalid_spec" ? tessellon::FailureKind::invalidSpec : tessellon::FailureKind::invalidArgument;
    }
};

// Turns whatever a handler threw into an error result; never fails.
ToolResult structuredError(std::exception_ptr error);

std::string base64Encode(const std::string& bytes);

} // namespace quorvane::mcp
