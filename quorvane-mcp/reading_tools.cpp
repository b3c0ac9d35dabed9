/*
 * Implements the read-only device tools: listing attached devices, reading the home screen layout,
 * listing installed apps and fetching one app's icon. Each device tool runs its work inside
 * withDeviceConnection, whose callback receives the connection and the JSON that names the device.
 * That callback returns the ToolResult. get_layout reads the icon state, fingerprints it, decodes
 * it into a layout and reads the icon metrics only after that. It then builds the answer text with
 * layoutText instead of a JSON tree. The append helpers below write every object's members in
 * sorted key order, the order the sorted objects hold them.
 */
#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/json_output.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/dsl/layout_json.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/text/text.h"
#include "tessellon/transport/springboard_client.h"

namespace quorvane::mcp {

using namespace tessellon;

ToolResult listDevices(const ServerContext& context, const Json&) {
    return ToolResult::json(attachedDevicesObject(DeviceConnection::devices(context.link)));
}

namespace {

// A JSON string as serialize() writes it, of the text repaired as LayoutJSON repairs it.
void appendText(std::string& out, const std::string& raw) {
    // Valid UTF-8 is escaped as it stands and only invalid text is repaired into a copy, so the
    // common case copies nothing; `value` refers to whichever one is used, which is why `repaired`
    // lives in this scope.
    const bool valid = text::isValidUtf8(raw);
    const std::string repaired = valid ? std::string() : text::repairUtf8(raw);
    const std::string& value = valid ? raw : repaired;
    out += '"';
    if (appendSerializedStringBody(out, value)) {
        out += '"';
        return;
    }
    // When appendSerializedStringBody declines the text, the quote opened above is popped and
    // serialize() writes the whole string, quotes included.
    out.pop_back();
    out += serialize(Json(value));
}

// The key goes in unescaped, so only literal keys with nothing to escape may be passed.
void appendKey(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

void appendApp(std::string& out, const App& app) {
    out += "{\"app\":";
    appendText(out, app.displayIdentifier);
    // "app" sorts before "name", and "name" appears only when the app has a display name.
    if (app.displayName) {
        out += ",\"name\":";
        appendText(out, *app.displayName);
    }
    out += '}';
}

// The members in key order, as the sorted object holds them.
void appendEntry(std::string& out, const LayoutEntry& entry) {
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return appendApp(out, *entry.app());
    // Folder keys are "folder" then "pages"; each page is an inner array of app objects.
    case LayoutEntry::Kind::folder: {
        const Folder& folder = *entry.folder();
        out += "{\"folder\":";
        appendText(out, folder.displayName);
        out += ",\"pages\":[";
        for (std::size_t i = 0; i < folder.pages.size(); ++i) {
            if (i > 0) out += ',';
            out += '[';
            for (std::size_t j = 0; j < folder.pages[i].size(); ++j) {
                if (j > 0) out += ',';
                appendApp(out, folder.pages[i][j]);
            }
            out += ']';
        }
        out += "]}";
        return;
    }
    // Widget keys are contents, size, widget, in that sorted order.
    case LayoutEntry::Kind::widget: {
        const Widget& widget = *entry.widget();
        out += "{\"contents\":";
        appendText(out, widget.elementSummary());
        out += ",\"size\":";
        appendText(out, widget.gridSize());
        out += ",\"widget\":";
        appendText(out, widget.id());
        out += '}';
        return;
    }
    // An unknown entry leaves the switch and falls to the note object below, whose keys "note" and
    // "unknown" are also sorted.
    case LayoutEntry::Kind::unknown: break;
    }
    out += "{\"note\":";
    appendText(out, LayoutJSON::unknownEntryNote);
    out += ",\"unknown\":true}";
}

void appendEntries(std::string& out, const std::vector<LayoutEntry>& entries) {
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        appendEntry(out, entries[i]);
    }
    out += ']';
}

} // namespace

std::string layoutText(const HomeScreenLayout& layout, const std::string& fingerprint, const DeviceMetrics& metrics,
                       const Json& device) {
    // A large layout's JSON tree cost more to build, write and free than the rest of the
    // call's own work, so the text is written straight from the layout, with the small
    // members through the general serialiser.
    std::string out;
    // This is only a size guess: 64 bytes per dock entry and 24 entries per page. For a dock of 4
    // and 3 pages that gives 256 + 64 × (4 + 72) = 5120 bytes. A larger layout simply grows the
    // string.
    out.reserve(256 + 64 * (layout.dock.entries.size() + layout.pages.size() * 24));
    // The top-level keys baselineFingerprint, device, dock, metrics and pages are written in
    // sorted order.
    out += '{';
    appendKey(out, "baselineFingerprint");
    appendText(out, fingerprint);
    out += ',';
    appendKey(out, "device");
    out += serialize(device);
    out += ',';
    appendKey(out, "dock");
    appendEntries(out, layout.dock.entries);
    out += ',';
    appendKey(out, "metrics");
    out += serialize(layoutMetricsObject(metrics));
    out += ',';
    appendKey(out, "pages");
    out += '[';
    for (std::size_t i = 0; i < layout.pages.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"items\":";
        appendEntries(out, layout.pages[i].entries);
        out += ",\"page\":";
        // Pages are numbered from 1, so index 0 is written as "page":1.
        out += std::to_string(static_cast<std::int64_t>(i + 1));
        out += '}';
    }
    out += "]}";
    return out;
}

ToolResult getLayout(const ServerContext& context, const Json& arguments) {
    return withDeviceConnection(
        context, arguments, [](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            const auto session = device->session();
            PlistValue iconState = session->getIconState();
            // Taken before the decoder consumes the state, which spares copying it.
            std::string fingerprint = BaselineFingerprint::of(iconState);
            const HomeScreenLayout layout = SpringBoardClient::layoutFromIconState(std::move(iconState));
            // Read only once the icon state decoded.
            const DeviceMetrics metrics = DeviceMetrics::fromWire(session->getHomeScreenIconMetrics());
            // jsonText carries the text built above, so it is not parsed back into a tree.
            return ToolResult::jsonText(layoutText(layout, fingerprint, metrics, named));
        });
}

ToolResult getInstalledApps(const ServerContext& context, const Json& arguments) {
    return withDeviceConnection(
        context, arguments, [](const std::shared_ptr<DeviceConnection>& device, const Json& named) {
            Json apps = Json::array();
            for (const InstalledApp& app : device->installedApps()) {
                Json object = {{"bundleID", app.bundleID}};
                if (app.displayName) object["name"] = *app.displayName;
                apps.push_back(std::move(object));
            }
            // The count is taken before `apps` is moved into the answer.
            const std::size_t count = apps.size();
            return ToolResult::json(Json{{"apps", std::move(apps)}, {"count", count}, {"device", named}});
        });
}

ToolResult getIcon(const ServerContext& context, const Json& arguments) {
    // Checked before any device is contacted; a blank identifier is passed on as is.
    auto it = arguments.find("bundle_id");
    if (it == arguments.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        throw ToolArgumentError("invalid_argument", "`bundle_id` (string) is required");
    const std::string bundleID = it->get<std::string>();
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device, const Json&) {
        // SpringBoard answers an unknown identifier with its placeholder icon, which looks like an answer.
        bool installed = false;
        // The loop always runs to the end of the list, but after a match the || skips the
        // remaining string comparisons.
        for (const InstalledApp& app : device->installedApps()) installed = installed || app.bundleID == bundleID;
        if (!installed)
            throw ToolArgumentError("invalid_argument",
                                    "`bundle_id` names no app installed on the device; get_installed_apps lists them",
                                    bundleID);
        const Bytes png = device->session()->getIconPNGData(bundleID, std::nullopt);
        // The PNG bytes are copied into a std::string, which is what ToolResult::png takes.
        return ToolResult::png(std::string(png.begin(), png.end()));
    });
}

} // namespace quorvane::mcp
