#pragma once

#include "quorvane-mcp/tool_catalogue.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::mcp {

inline constexpr const char* defaultProtocolVersion = "2025-06-18";
// The protocol versions the server speaks; a client asking for another gets the default.
inline constexpr const char* supportedProtocolVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18"};
// Deepest nesting of arrays and objects a message may have, itself included.
inline constexpr std::size_t maximumNesting = 512;

const std::string& instructionsText();

// The JSON-RPC loop over standard input and output, one message per line.
class MCPServer {
public:
    MCPServer(std::vector<MCPTool> tools, std::string instructions, int outputFd = 1, int errorFd = 2);

    // Writes the banner, then handles lines until the end of input.
    void run(std::FILE* input);

    // Exposed for tests: handles one trimmed, non-empty line.
    void handle(const std::string& line);

    static Json errorResponse(const Json& id, int code, const std::string& message);

    const std::vector<MCPTool>& tools() const { return tools_; }

private:
    ToolResult callTool(const Json& params);
    // A "notifications/progress" per write step, for a request whose "_meta" carried a
    // "progressToken"; empty otherwise.
    tessellon::WriteProgress progressFor(const Json& params);
    void write(const Json& response);
    // Writes the line and a line feed; none means the reply could not be written.
    void writeLine(const std::optional<std::string>& body);

    std::vector<MCPTool> tools_;
    std::string instructions_;
    int outputFd_;
    int errorFd_;
};

// The response line (without its line feed) for a tools/call with this id; none when
// it cannot be written.
std::optional<std::string> toolCallReply(const Json& id, const ToolResult& result);

// Removes tabs and Unicode space separators (Zs) from both ends.
std::string trimSpacesAndTabs(const std::string& line);

} // namespace quorvane::mcp
