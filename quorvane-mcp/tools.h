#pragma once

#include "tool_result.h"

namespace tessellon::mcp {

// Handlers of the sixteen tools.
ToolResult listDevices(const Json& arguments);
ToolResult getLayout(const Json& arguments);
ToolResult getInstalledApps(const Json& arguments);
ToolResult validateLayout(const Json& arguments);
ToolResult previewLayout(const Json& arguments);
ToolResult applyLayout(const Json& arguments);
ToolResult listSnapshots(const Json& arguments);
ToolResult previewRestoreSnapshot(const Json& arguments);
ToolResult restoreSnapshot(const Json& arguments);
ToolResult getIcon(const Json& arguments);
ToolResult listSavedLayouts(const Json& arguments);
ToolResult saveLayout(const Json& arguments);
ToolResult previewSavedLayout(const Json& arguments);
ToolResult applySavedLayout(const Json& arguments);
ToolResult renameSavedLayout(const Json& arguments);
ToolResult deleteSavedLayout(const Json& arguments);

} // namespace tessellon::mcp
