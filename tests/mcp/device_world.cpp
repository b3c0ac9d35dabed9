#include "device_world.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>

namespace quorvane::testing {

using tessellon::PlistDict;
using tessellon::PlistValue;

const std::string& serverPath() {
    static const std::string path = std::string(QUORVANE_BINARY_DIR) + "/bin/quorvane-mcp";
    return path;
}

bool enterPrivateRun(std::string& why) {
    static int state = 0; // 0 not tried, 1 entered, -1 failed
    static std::string reason;
    if (state == 0) {
        state = -1;
        if (::unshare(CLONE_NEWNS) != 0) {
            reason = std::string("unshare: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason = std::string("making / private: ") + std::strerror(errno);
        } else if (::mount("tmpfs", "/run", "tmpfs", 0, nullptr) != 0) {
            reason = std::string("mounting /run: ") + std::strerror(errno);
        } else {
            state = 1;
        }
    }
    why = reason;
    return state == 1;
}

McpServer::McpServer(const std::string& dataHome)
    : process_({serverPath()}, {"XDG_DATA_HOME=" + dataHome}) {
    auto banner = process_.readErrorLine();
    EXPECT_TRUE(banner.has_value());
}

void McpServer::send(const std::string& tool, const Json& arguments) {
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", nextId_++},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    process_.writeLine(request.dump());
}

ToolReply McpServer::receive() {
    ToolReply reply;
    auto line = process_.readLine(std::chrono::seconds(120));
    if (!line) {
        ADD_FAILURE() << "no reply from the server";
        return reply;
    }
    const Json response = Json::parse(*line);
    const Json& result = response.at("result");
    reply.isError = result.at("isError").get<bool>();
    reply.content = result.at("content");
    if (reply.content.size() == 1 && reply.content[0].at("type") == "text") {
        reply.rawText = reply.content[0].at("text").get<std::string>();
        reply.body = Json::parse(reply.rawText);
    }
    return reply;
}

ToolReply McpServer::call(const std::string& tool, const Json& arguments) {
    send(tool, arguments);
    return receive();
}

DeviceWorld::DeviceWorld(std::vector<simdevice::DeviceScenario> devices) {
    simulator_ = std::make_unique<simdevice::Simulator>(std::move(devices));
    simulator_->start("/var/run/usbmuxd");
}

DeviceWorld::~DeviceWorld() { simulator_->stop(); }

std::string DeviceWorld::snapshotFolder(const std::string& udid) const {
    return dataHome_ + "/Quorvane/Snapshots/" + udid;
}

std::vector<std::string> DeviceWorld::snapshotFiles(const std::string& udid) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(snapshotFolder(udid), error))
        if (entry.path().extension() == ".plist") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

PlistValue appEntry(const std::string& bundleID, const std::string& name) {
    return PlistValue::dict({{"displayIdentifier", PlistValue::string(bundleID)},
                             {"bundleIdentifier", PlistValue::string(bundleID)},
                             {"displayName", PlistValue::string(name)},
                             {"bundleVersion", PlistValue::string("1.0")}});
}

PlistValue folderEntry(const std::string& name, std::vector<PlistValue> apps) {
    return PlistValue::dict({{"listType", PlistValue::string("folder")},
                             {"displayName", PlistValue::string(name)},
                             {"iconLists", PlistValue::array({PlistValue::array(std::move(apps))})}});
}

PlistValue widgetEntry(const std::string& uuid, const std::string& gridSize, const std::string& container) {
    return PlistValue::dict({{"elementType", PlistValue::string("widget")},
                             {"iconType", PlistValue::string("custom")},
                             {"displayIdentifier", PlistValue::string(uuid)},
                             {"gridSize", PlistValue::string(gridSize)},
                             {"containerBundleIdentifier", PlistValue::string(container)},
                             {"widgetIdentifier", PlistValue::string(container + ".widget")}});
}

PlistValue iconState(std::vector<std::vector<PlistValue>> lists) {
    tessellon::PlistArray state;
    for (auto& list : lists) state.push_back(PlistValue::array(std::move(list)));
    return PlistValue::array(std::move(state));
}

simdevice::DeviceScenario phone(const std::string& udid,
                                const std::vector<std::pair<std::string, std::string>>& installed,
                                PlistValue state) {
    simdevice::DeviceScenario device;
    device.udid = udid;
    device.name = "Phone " + udid.substr(0, 4);
    for (const auto& [bundleID, name] : installed) device.installedApps.push_back({bundleID, name, std::nullopt});
    device.iconState = std::move(state);
    return device;
}

} // namespace quorvane::testing
