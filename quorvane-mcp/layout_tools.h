#pragma once

#include "quorvane-mcp/server_context.h"
#include "quorvane-mcp/tool_result.h"

#include "tessellon/actions/actions.h"
#include "tessellon/dsl/spec_parser.h"
#include "tessellon/state/device_context.h"
#include "tessellon/transport/transport_error.h"

#include <optional>
#include <string>

namespace quorvane::mcp {

// The "layout" argument; refuses anything but an object.
const Json& layoutArgument(const Json& arguments);
// A string argument, or nothing when absent or of another type.
std::optional<std::string> optionalString(const Json& arguments, const char* key);

// The tools' work on a device state already read, from the spec's JSON text or from what
// SpecParser made of it; parts of it run side by side on `executor`.
ToolResult runValidateLayout(tessellon::SpecParseResult parsed, const tessellon::DeviceContext& context,
                             tessellon::Executor& executor = tessellon::inlineExecutor());
ToolResult runValidateLayout(const std::string& data, const tessellon::DeviceContext& context,
                             tessellon::Executor& executor = tessellon::inlineExecutor());
ToolResult runPreviewLayout(tessellon::SpecParseResult parsed, const tessellon::DeviceContext& context,
                            tessellon::TransportKind transport, const tessellon::SpecWords& words = {},
                            tessellon::Executor& executor = tessellon::inlineExecutor());
ToolResult runPreviewLayout(const std::string& data, const tessellon::DeviceContext& context,
                            tessellon::TransportKind transport, const tessellon::SpecWords& words = {},
                            tessellon::Executor& executor = tessellon::inlineExecutor());

} // namespace quorvane::mcp
