#pragma once

#include "tool_result.h"

#include "tessellon/transport/device_connection.h"

#include <functional>
#include <memory>
#include <string>

namespace tessellon::mcp {

// Where the tools find the multiplexer. The program keeps the defaults
// ("/var/run/usbmuxd", real sleeps); benchmarks and in-process tests point it elsewhere.
DeviceLinkOptions& deviceLinkOptions();

// "USB", "Wi-Fi" or "unknown".
std::string transportText(TransportKind kind);

// Opens the call's own connection from "udid" and "network", runs the body and
// closes the connection on every path.
ToolResult withDeviceConnection(const Json& arguments,
                                const std::function<ToolResult(const std::shared_ptr<DeviceConnection>&)>& body);

} // namespace tessellon::mcp
