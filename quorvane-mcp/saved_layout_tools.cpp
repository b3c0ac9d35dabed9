/*
 * Implements the saved-layout tools by checking arguments and handing them to tessellon's
 * saved-layout actions. Each action's ActionResult becomes the tool's answer. Save, preview and
 * apply run inside withDeviceConnection and get the device's naming added to their answer. List,
 * rename and delete work on the local library. In every tool the argument checks run before any
 * device is contacted.
 */
#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/actions/device_choice.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult listSavedLayouts(const ServerContext& context, const Json& arguments) {
    // The filter names a device as every tool's "udid" does: a name or a refused device is
    // answered as there, never with an empty list.
    std::optional<std::string> udid = udidArgument(arguments);
    // The given udid or name is resolved as device tools resolve it, and the list is then filtered
    // by the resolved udid rather than the raw argument.
    if (udid) udid = chooseLocalDevice(context, DeviceRequest{udid, false, false}).device.udid;
    return toolResult(tessellon::listSavedLayouts(context, udid));
}

ToolResult saveLayout(const ServerContext& context, const Json& arguments) {
    const std::string name = stringArgument(arguments, "name");
    // The name is checked before connecting, so a bad name costs no device contact.
    checkSavedLayoutName(name);
    return withDeviceConnection(context, arguments,
                                [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
                                    return toolResult(tessellon::saveLayout(context, device, name), named);
                                });
}

ToolResult renameSavedLayout(const ServerContext& context, const Json& arguments) {
    const Uuid id = *uuidArgument(arguments, "id", true);
    // Rename demands the revision the caller last saw, as the guard for a record that changed
    // meanwhile.
    const Uuid revision = *uuidArgument(arguments, "revision", true);
    const std::string name = stringArgument(arguments, "name");
    return toolResult(tessellon::renameSavedLayout(context, id, revision, name));
}

ToolResult deleteSavedLayout(const ServerContext& context, const Json& arguments) {
    const Uuid id = *uuidArgument(arguments, "id", true);
    // Not required of a record whose file cannot be read: it has none to give.
    const std::optional<Uuid> revision = uuidArgument(arguments, "revision", false);
    return toolResult(tessellon::deleteSavedLayout(context, id, revision));
}

ToolResult previewSavedLayout(const ServerContext& context, const Json& arguments) {
    requireStringArguments(arguments, {"udid"});
    const Uuid id = *uuidArgument(arguments, "id", true);
    // For a preview the revision is optional and passed on as given, or as none.
    const std::optional<Uuid> revision = uuidArgument(arguments, "revision", false);
    return withDeviceConnection(
        context, arguments, [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            return toolResult(tessellon::previewSavedLayout(context, device, id, revision), named);
        });
}

ToolResult applySavedLayout(const ServerContext& context, const Json& arguments, const WriteProgress& progress) {
    // Apply requires both id and revision, unlike preview, and also expectedBaseline, which binds
    // the write to the device state the preview saw.
    requireStringArguments(arguments, {"udid", "expectedBaseline"});
    const Uuid id = *uuidArgument(arguments, "id", true);
    const Uuid revision = *uuidArgument(arguments, "revision", true);
    return withDeviceConnection(
        context, arguments, [&](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            WriteOptions options;
            options.expectedBaseline = optionalString(arguments, "expectedBaseline");
            // The progress callback is empty unless the request carried a progress token, in which
            // case each write step is reported as a notification.
            options.progress = progress;
            // expectedChecksum is passed on its own, beside the options, and is none when absent.
            return toolResult(tessellon::applySavedLayout(context, device, id, revision,
                                                          optionalString(arguments, "expectedChecksum"), options),
                              named);
        });
}

} // namespace quorvane::mcp
