/*
 * Turns a scenario JSON file into device scenarios and faults. loadScenarioFile parses the file
 * and hands each device and fault object to its parser, which reads keys through small helpers;
 * absent optional keys keep the defaults declared in the structs. Every helper carries a "where"
 * path such as devices[0].iconPNGs.name, and bad throws std::runtime_error naming it, so the first
 * malformed key stops loading. File names inside are resolved against the JSON file's folder.
 */
#include "simdevice/simdevice.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace simdevice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

[[noreturn]] void bad(const std::string& where, const std::string& what) {
    throw std::runtime_error("scenario: " + where + ": " + what);
}

Bytes readFile(const fs::path& path, const std::string& where) {
    std::ifstream in(path, std::ios::binary);
    if (!in) bad(where, "cannot read " + path.string());
    // Reads the whole file as raw bytes; no size limit applies.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Integers, signed or unsigned, become int64 plist integers; objects extend the path with each
// key, array items keep the array's path, and a null anywhere fails.
PlistValue toPlist(const json& j, const std::string& where) {
    switch (j.type()) {
    case json::value_t::string: return PlistValue::string(j.get<std::string>());
    case json::value_t::boolean: return PlistValue::boolean(j.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return PlistValue::integer(j.get<std::int64_t>());
    case json::value_t::number_float: return PlistValue::real(j.get<double>());
    case json::value_t::array: {
        tessellon::PlistArray items;
        for (const json& item : j) items.push_back(toPlist(item, where));
        return PlistValue::array(std::move(items));
    }
    case json::value_t::object: {
        PlistDict dict;
        for (auto it = j.begin(); it != j.end(); ++it) dict[it.key()] = toPlist(it.value(), where + "." + it.key());
        return PlistValue::dict(std::move(dict));
    }
    default: bad(where, "null has no property-list form");
    }
}

// An image: a file name, or {"width", "height", "rgba"} for a plain square.
Bytes image(const json& j, const fs::path& folder, const std::string& where) {
    if (j.is_string()) return readFile(folder / j.get<std::string>(), where);
    if (!j.is_object()) bad(where, "expected a file name or {width, height, rgba}");
    // Defaults give an opaque grey 8x8 square; each side must lie between 1 and 4096.
    const auto width = j.value("width", 8u);
    const auto height = j.value("height", 8u);
    if (width == 0 || height == 0 || width > 4096 || height > 4096) bad(where, "image size out of range");
    return makePNG(width, height, j.value("rgba", 0x808080FFu));
}

template <typename T>
T field(const json& j, const char* key, T fallback, const std::string& where) {
    if (!j.contains(key)) return fallback;
    try {
        return j.at(key).get<T>();
    } catch (const json::exception& e) {
        bad(where + "." + key, e.what());
    }
}

std::string text(const json& j, const char* key, const std::string& where) {
    // Required key: a missing or non-string value fails.
    if (!j.contains(key) || !j.at(key).is_string()) bad(where + "." + key, "expected text");
    return j.at(key).get<std::string>();
}

Link link(const std::string& name, const std::string& where) {
    // Only these exact spellings are accepted; matching is case-sensitive.
    if (name == "USB" || name == "usb") return Link::usb;
    if (name == "Wi-Fi" || name == "wifi" || name == "network" || name == "Network") return Link::network;
    bad(where, "unknown link " + name);
}

Channel channel(const std::string& name, const std::string& where) {
    if (name == "usbmux") return Channel::usbmux;
    if (name == "lockdown") return Channel::lockdown;
    if (name == "springboard") return Channel::springboard;
    if (name == "installationProxy") return Channel::installationProxy;
    bad(where, "unknown channel " + name);
}

Fault::Action action(const std::string& name, const std::string& where) {
    using A = Fault::Action;
    // Names match the enumerator names exactly.
    static const std::map<std::string, A> names{
        {"refuse", A::refuse},
        {"errorReply", A::errorReply},
        {"replaceReply", A::replaceReply},
        {"closeBeforeReply", A::closeBeforeReply},
        {"closeMidHeader", A::closeMidHeader},
        {"closeMidFrame", A::closeMidFrame},
        {"splitReply", A::splitReply},
        {"coalesceReply", A::coalesceReply},
        {"delayReply", A::delayReply},
        {"withholdReply", A::withholdReply},
        {"failTLSHandshake", A::failTLSHandshake},
        {"headerLength", A::headerLength},
        {"changeIconStateAfterReply", A::changeIconStateAfterReply},
    };
    auto it = names.find(name);
    if (it == names.end()) bad(where, "unknown action " + name);
    return it->second;
}

DeviceScenario device(const json& j, const fs::path& folder, const std::string& where) {
    if (!j.is_object()) bad(where, "expected an object");
    DeviceScenario d;
    d.udid = text(j, "udid", where);
    // Given links replace the default [usb] entirely; an empty array leaves the device with no
    // links.
    if (j.contains("links")) {
        d.links.clear();
        for (const json& l : j.at("links")) {
            if (!l.is_string()) bad(where + ".links", "expected text");
            d.links.push_back(link(l.get<std::string>(), where + ".links"));
        }
    }
    // Passing the struct's own value as fallback keeps its default when the key is absent.
    d.name = field(j, "name", d.name, where);
    d.productType = field(j, "productType", d.productType, where);
    d.productVersion = field(j, "productVersion", d.productVersion, where);
    if (j.contains("installedApps"))
        for (const json& a : j.at("installedApps")) {
            const std::string w = where + ".installedApps";
            InstalledApp app;
            app.bundleIdentifier = text(a, "bundleIdentifier", w);
            if (a.contains("displayName")) app.displayName = text(a, "displayName", w);
            if (a.contains("bundleName")) app.bundleName = text(a, "bundleName", w);
            d.installedApps.push_back(std::move(app));
        }
    if (j.contains("iconState")) {
        const std::string w = where + ".iconState";
        // The value names a plist file next to the scenario; its top level must be an array.
        d.iconState = PlistValue::fromPlistData(readFile(folder / text(j, "iconState", where), w));
        if (!d.iconState.isArray()) bad(w, "the icon state is not an array");
    }
    if (j.contains("metrics")) {
        PlistValue metrics = toPlist(j.at("metrics"), where + ".metrics");
        if (!metrics.isDict()) bad(where + ".metrics", "expected an object");
        // Must be a JSON object so it converts to a plist dictionary.
        d.metrics = *metrics.asDict();
    }
    if (j.contains("iconPNGs")) {
        const json& icons = j.at("iconPNGs");
        if (!icons.is_object()) bad(where + ".iconPNGs", "expected an object");
        for (auto it = icons.begin(); it != icons.end(); ++it)
            d.iconPNGs[it.key()] = image(it.value(), folder, where + ".iconPNGs." + it.key());
    }
    if (j.contains("defaultIconPNG"))
        d.defaultIconPNG = image(j.at("defaultIconPNG"), folder, where + ".defaultIconPNG");
    if (j.contains("wallpaperPNG")) d.wallpaperPNG = image(j.at("wallpaperPNG"), folder, where + ".wallpaperPNG");
    d.orientation = field(j, "orientation", d.orientation, where);
    d.sessionTLS = field(j, "sessionTLS", d.sessionTLS, where);
    d.serviceTLS = field(j, "serviceTLS", d.serviceTLS, where);
    // Defaults to xml; any other text than the two names fails.
    const std::string format = field<std::string>(j, "replyFormat", "xml", where);
    if (format != "xml" && format != "binary") bad(where + ".replyFormat", "expected xml or binary");
    d.replyFormat = format == "binary" ? ReplyFormat::binary : ReplyFormat::xml;
    d.sha1Certificates = field(j, "sha1Certificates", d.sha1Certificates, where);
    d.changeIconModDateOnRead = field(j, "changeIconModDateOnRead", d.changeIconModDateOnRead, where);
    if (j.contains("perturbation")) {
        const json& p = j.at("perturbation");
        const std::string w = where + ".perturbation";
        if (p.contains("dropApp")) d.perturbation.dropApp = text(p, "dropApp", w);
        if (p.contains("swap")) {
            const json& s = p.at("swap");
            WritePerturbation::Swap swap;
            // Missing keys keep the Swap defaults: list 1, entries 0 and 1.
            swap.list = field(s, "list", swap.list, w + ".swap");
            swap.first = field(s, "first", swap.first, w + ".swap");
            swap.second = field(s, "second", swap.second, w + ".swap");
            d.perturbation.swap = swap;
        }
    }
    return d;
}

Fault fault(const json& j, const fs::path& folder, const std::string& where) {
    if (!j.is_object()) bad(where, "expected an object");
    Fault f;
    f.channel = channel(text(j, "channel", where), where + ".channel");
    f.action = action(text(j, "action", where), where + ".action");
    // Empty request and udid match every request and every device.
    f.request = field<std::string>(j, "request", "", where);
    f.udid = field<std::string>(j, "udid", "", where);
    f.times = field(j, "times", f.times, where);
    f.after = field(j, "after", f.after, where);
    f.resultCode = field(j, "resultCode", f.resultCode, where);
    f.errorText = field(j, "errorText", f.errorText, where);
    // Read as milliseconds.
    f.delay = std::chrono::milliseconds(field<std::int64_t>(j, "delayMs", 0, where));
    f.headerLength = field(j, "headerLength", f.headerLength, where);
    // Set only when present, so an absent key leaves the fault unrestricted by port.
    if (j.contains("port")) f.port = field<std::uint16_t>(j, "port", 0, where);
    if (j.contains("reply")) f.reply = toPlist(j.at("reply"), where + ".reply");
    // Read after "reply", so when both are given the file's contents win.
    if (j.contains("replyFile"))
        f.reply = PlistValue::fromPlistData(readFile(folder / text(j, "replyFile", where), where + ".replyFile"));
    return f;
}

} // namespace

Scenario loadScenarioFile(const std::string& jsonPath) {
    const fs::path path(jsonPath);
    const Bytes bytes = readFile(path, jsonPath);
    json root;
    try {
        // Syntax errors are reported against the file path.
        root = json::parse(bytes.begin(), bytes.end());
    } catch (const json::exception& e) {
        bad(jsonPath, e.what());
    }
    // "devices" is required and must be an array; "faults" is optional.
    if (!root.is_object() || !root.contains("devices") || !root.at("devices").is_array())
        bad(jsonPath, "expected an object with a \"devices\" array");
    const fs::path folder = path.parent_path();
    Scenario scenario;
    int index = 0;
    for (const json& d : root.at("devices"))
        scenario.devices.push_back(device(d, folder, "devices[" + std::to_string(index++) + "]"));
    index = 0;
    if (root.contains("faults"))
        for (const json& f : root.at("faults"))
            scenario.faults.push_back(fault(f, folder, "faults[" + std::to_string(index++) + "]"));
    return scenario;
}

// Discards any faults the file declares.
std::vector<DeviceScenario> loadScenario(const std::string& jsonPath) { return loadScenarioFile(jsonPath).devices; }

} // namespace simdevice
