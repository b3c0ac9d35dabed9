/*
 * Implements the layout tools. Each one reads the layout object from the call's arguments and lets
 * withDeviceConnection choose and open the device. It reads the device state inside that body and
 * turns the library's validate, preview or apply result into a tool result that carries the named
 * device. The run* overloads do the same work on a state already read, either parsing JSON text
 * first or taking a parse result.
 */
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

namespace quorvane::mcp {

using namespace tessellon;

const Json& layoutArgument(const Json& arguments) {
    // Any set of arguments without an object under layout, including an empty one, ends in the
    // same invalid_spec error.
    if (!arguments.empty()) {
        auto it = arguments.find("layout");
        if (it != arguments.end() && it->is_object()) return *it;
    }
    throw ToolArgumentError("invalid_spec",
                            "the `layout` argument must be a layout-spec JSON object; see the tool description for "
                            "the grammar");
}

std::optional<std::string> optionalString(const Json& arguments, const char* key) {
    auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
}

ToolResult runPreviewLayout(SpecParseResult parsed, const DeviceContext& context, TransportKind transport,
                            const SpecWords& words, Executor& executor) {
    return toolResult(previewSpec(std::move(parsed), context, transport, words, executor));
}

ToolResult runPreviewLayout(const std::string& data, const DeviceContext& context, TransportKind transport,
                            const SpecWords& words, Executor& executor) {
    // The text parse gets the spec words here, while the text overload of runValidateLayout parses
    // without them.
    return runPreviewLayout(SpecParser::parse(data, words), context, transport, words, executor);
}

ToolResult runValidateLayout(SpecParseResult parsed, const DeviceContext& context, Executor& executor) {
    return toolResult(validateSpec(std::move(parsed), context, executor));
}

ToolResult runValidateLayout(const std::string& data, const DeviceContext& context, Executor& executor) {
    return runValidateLayout(SpecParser::parse(data), context, executor);
}

ToolResult validateLayout(const ServerContext& context, const Json& arguments) {
    const Json& layout = layoutArgument(arguments);
    return withDeviceConnection(
        context, arguments, [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            // Validation reads the context with the default wire and, unlike preview and apply,
            // passes no argument names to requireStringArguments.
            return toolResult(
                validateSpec(SpecParser::parseDocument(layout), device->deviceContext(), context.executor()), named);
        });
}

ToolResult previewLayout(const ServerContext& context, const Json& arguments) {
    requireStringArguments(arguments, {"udid"});
    const Json& layout = layoutArgument(arguments);
    return withDeviceConnection(
        context, arguments, [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            return toolResult(previewSpec(SpecParser::parseDocument(layout),
                                          device->deviceContext(DeviceConnection::ContextWire::replyOnly),
                                          device->kind(), context.words, context.executor()),
                              named);
        });
}

ToolResult applyLayout(const ServerContext& context, const Json& arguments, const WriteProgress& progress) {
    requireStringArguments(arguments, {"udid", "expectedBaseline"});
    const Json& layout = layoutArgument(arguments);
    // The spec needs no device: it is read while the connection opens and the state is read.
    Pending<SpecParseResult> parsed =
        startBeside(context.executor(), [&layout] { return SpecParser::parseDocument(layout); });
    return withDeviceConnection(
        context, arguments, [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            // The state is read before parsed.get() waits on the parse, which keeps the parse
            // overlapping with this read.
            DeviceContext state = device->deviceContext(DeviceConnection::ContextWire::replyOnly);
            const VerifiedWriter writer = context.writer(device, context.snapshotStore());
            WriteOptions options;
            // An absent or non-string expectedBaseline leaves the options with no baseline.
            options.expectedBaseline = optionalString(arguments, "expectedBaseline");
            options.progress = progress;
            // state is moved into applySpec and is not used again here.
            return toolResult(applySpec(parsed.get(), std::move(state), writer, options, context), named);
        });
}

} // namespace quorvane::mcp
