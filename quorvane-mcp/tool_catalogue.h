#pragma once

#include "quorvane-mcp/server_context.h"
#include "quorvane-mcp/tool_result.h"

#include "tessellon/saved_layouts/uuid.h"
#include "tessellon/verification/verified_writer.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::mcp {

struct MCPTool {
    std::string name;
    std::string description;
    Json inputSchema;
    // `progress` hears the steps of a write; empty when the caller asked for no progress.
    std::function<ToolResult(const Json& arguments, const tessellon::WriteProgress& progress)> handler;
    // For people, and what a client decides approval by: readOnlyHint, or destructiveHint and idempotentHint.
    std::string title = {};
    Json annotations = Json::object();
};

// The sixteen tools in their fixed order, all working through the one context. The
// default context is the program's: "/var/run/usbmuxd", real sleeps, the user's data folder.
std::vector<MCPTool> makeTools(std::shared_ptr<const ServerContext> context = std::make_shared<const ServerContext>());

const std::string& grammarText();

Json schema(const Json& properties, const std::vector<std::string>& required);

using tessellon::Uuid;

// A UUID argument (either case); none when absent and not required.
std::optional<Uuid> uuidArgument(const Json& arguments, const std::string& key, bool required);
// A string, as given: what it may hold is for the library to say.
std::string stringArgument(const Json& arguments, const std::string& key);

// For the tools that write or preview a write: each of these keys, when present and
// not null, must hold a string, since it picks the device, the snapshot or whether
// the stale guard runs. Throws invalid_argument otherwise.
void requireStringArguments(const Json& arguments, std::initializer_list<const char*> keys);

// The connection arguments every device tool reads.
struct ConnectionArguments {
    std::optional<std::string> udid;
    bool network = false;
};
ConnectionArguments connectionArguments(const Json& arguments);
// The device an argument names: nothing when "udid" is absent; invalid_argument when it
// is there but not a string.
std::optional<std::string> udidArgument(const Json& arguments);

} // namespace quorvane::mcp
