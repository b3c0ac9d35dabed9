#include "device_session.h"
#include "result_builders.h"
#include "tools.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/dsl/layout_json.h"
#include "tessellon/state/baseline_fingerprint.h"

namespace tessellon::mcp {

ToolResult listDevices(const ServerContext& context, const Json&) {
    Json devices = Json::array();
    for (const DeviceSummary& summary : DeviceConnection::list(context.link)) {
        Json device = {{"udid", summary.udid}, {"transport", transportText(summary.transport)}};
        if (summary.name) device["name"] = *summary.name;
        if (summary.productType) device["model"] = *summary.productType;
        if (summary.productVersion) device["iosVersion"] = *summary.productVersion;
        devices.push_back(std::move(device));
    }
    const std::size_t count = devices.size();
    return ToolResult::json(Json{{"devices", std::move(devices)}, {"count", count}});
}

Json layoutObject(const HomeScreenLayout& layout, const PlistValue& iconState, const DeviceMetrics& metrics,
                  const std::string& udid, TransportKind transport) {
    Json object = LayoutJSON::sortedJsonObject(layout); // same content; the reply sorts keys anyway
    Json metricsJson = metricsObject(metrics);
    Json costs = Json::object();
    for (const std::string& size : DeviceMetrics::widgetGridSizes())
        if (auto cost = metrics.widgetSlotCost(size)) costs[size] = *cost;
    metricsJson["widgetSlotCosts"] = std::move(costs);
    object["baselineFingerprint"] = BaselineFingerprint::of(iconState);
    object["metrics"] = std::move(metricsJson);
    object["device"] = Json{{"udid", udid}, {"transport", transportText(transport)}};
    return object;
}

ToolResult getLayout(const ServerContext& context, const Json& arguments) {
    return withDeviceConnection(context, arguments, [](const std::shared_ptr<DeviceConnection>& device) {
        const auto session = device->session();
        const PlistValue iconState = session->getIconState();
        const HomeScreenLayout layout = LayoutCodec::decode(iconState);
        // Read only once the icon state decoded.
        const DeviceMetrics metrics = DeviceMetrics::fromWire(session->getHomeScreenIconMetrics());
        return ToolResult::json(layoutObject(layout, iconState, metrics, device->udid(), device->kind()));
    });
}

ToolResult getInstalledApps(const ServerContext& context, const Json& arguments) {
    return withDeviceConnection(context, arguments, [](const std::shared_ptr<DeviceConnection>& device) {
        Json apps = Json::array();
        for (const InstalledApp& app : device->installedApps()) {
            Json object = {{"bundleID", app.bundleID}};
            if (app.displayName) object["name"] = *app.displayName;
            apps.push_back(std::move(object));
        }
        const std::size_t count = apps.size();
        return ToolResult::json(Json{{"apps", std::move(apps)}, {"count", count}});
    });
}

ToolResult getIcon(const ServerContext& context, const Json& arguments) {
    // Checked before any device is contacted; a blank identifier is passed on as is.
    auto it = arguments.find("bundle_id");
    if (it == arguments.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        throw ToolArgumentError("invalid_argument", "`bundle_id` (string) is required");
    const std::string bundleID = it->get<std::string>();
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        const Bytes png = device->session()->getIconPNGData(bundleID, std::nullopt);
        return ToolResult::png(std::string(png.begin(), png.end()));
    });
}

} // namespace tessellon::mcp
