/*
 * Declares one handler for each tool; each takes the shared server context and the call's JSON
 * arguments and returns the tool's result. Only applyLayout, restoreSnapshot and applySavedLayout
 * also take a write progress, which defaults to empty when the caller asked for no steps.
 */
#pragma once

#include "server_context.h"
#include "tool_result.h"

#include "tessellon/verification/verified_writer.h"

namespace tessellon::mcp {

// Handlers of the sixteen tools.
ToolResult listDevices(const ServerContext& context, const Json& arguments);
ToolResult getLayout(const ServerContext& context, const Json& arguments);
ToolResult getInstalledApps(const ServerContext& context, const Json& arguments);
ToolResult validateLayout(const ServerContext& context, const Json& arguments);
ToolResult previewLayout(const ServerContext& context, const Json& arguments);
// The empty default lets a caller that wants no progress leave the argument out.
ToolResult applyLayout(const ServerContext& context, const Json& arguments, const WriteProgress& progress = {});
ToolResult listSnapshots(const ServerContext& context, const Json& arguments);
ToolResult previewRestoreSnapshot(const ServerContext& context, const Json& arguments);
ToolResult restoreSnapshot(const ServerContext& context, const Json& arguments, const WriteProgress& progress = {});
ToolResult getIcon(const ServerContext& context, const Json& arguments);
ToolResult listSavedLayouts(const ServerContext& context, const Json& arguments);
ToolResult saveLayout(const ServerContext& context, const Json& arguments);
ToolResult previewSavedLayout(const ServerContext& context, const Json& arguments);
ToolResult applySavedLayout(const ServerContext& context, const Json& arguments, const WriteProgress& progress = {});
ToolResult renameSavedLayout(const ServerContext& context, const Json& arguments);
ToolResult deleteSavedLayout(const ServerContext& context, const Json& arguments);

} // namespace tessellon::mcp
