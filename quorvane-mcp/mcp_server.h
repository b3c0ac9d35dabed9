#pragma once

#include "quorvane-mcp/tool_catalogue.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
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

    // Writes the banner, then handles lines until the end of input (0), or until the
    // call under way when the server was told to end has been answered (128 + the signal).
    int run(std::FILE* input);

    // From another thread, for SIGINT, SIGTERM or SIGHUP: no further request is taken. A
    // call that may change something (a write, a saved layout) runs on to its answer and
    // then run() ends; with none under way `endNow` runs at once, with nothing able to
    // start meanwhile, and is expected not to return.
    void requestEnd(int signal, const std::function<void()>& endNow);

    // Exposed for tests: handles one trimmed, non-empty line.
    void handle(const std::string& line);

    static Json errorResponse(const Json& id, int code, const std::string& message);

    const std::vector<MCPTool>& tools() const { return tools_; }

private:
    ToolResult callTool(const Json& params);
    // The call names a tool that is not read-only.
    bool changesSomething(const Json& params) const;
    void setChangeUnderWay(bool underWay);
    // The signal run() ends with; 0 while none came.
    int endingSignal();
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
    std::mutex endLock_;
    bool changeUnderWay_ = false;
    int endingSignal_ = 0;
};

// The response line (without its line feed) for a tools/call with this id; none when
// it cannot be written.
std::optional<std::string> toolCallReply(const Json& id, const ToolResult& result);

// Removes tabs and Unicode space separators (Zs) from both ends.
std::string trimSpacesAndTabs(const std::string& line);

} // namespace quorvane::mcp
