#pragma once
// A private "/var/run/usbmuxd" served by the simulated device, a temporary data folder,
// and real quorvane-mcp processes that reach both.

#include "child_process.h"
#include "support/temp_folder.h"
#include "simdevice/simdevice.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quorvane::testing {

using Json = nlohmann::json;

// Gives this process (and every child it starts from now on) a mount namespace of its
// own with an empty /run, once. False with the reason when that is not possible.
bool enterPrivateRun(std::string& why);

// One tool call's outcome.
struct ToolReply {
    bool isError = false;
    Json body;           // the parsed text item (null for an image result)
    Json content;        // the raw content list
    std::string rawText; // the text item as sent
};

// One running server process.
class McpServer {
public:
    explicit McpServer(const std::string& dataHome);
    ToolReply call(const std::string& tool, const Json& arguments = Json::object());
    // Sends the call without waiting for its reply.
    void send(const std::string& tool, const Json& arguments = Json::object());
    ToolReply receive();
    ChildProcess& process() { return process_; }

private:
    ChildProcess process_;
    int nextId_ = 1;
};

class DeviceWorld {
public:
    explicit DeviceWorld(std::vector<simdevice::DeviceScenario> devices);
    ~DeviceWorld();

    simdevice::Simulator& simulator() { return *simulator_; }
    const std::string& dataHome() const { return dataHome_; }
    std::string snapshotFolder(const std::string& udid) const;
    // The snapshot files (not their sidecars) in a device's folder.
    std::vector<std::string> snapshotFiles(const std::string& udid) const;
    std::unique_ptr<McpServer> startServer() const { return std::make_unique<McpServer>(dataHome_); }

private:
    test_support::TempFolder folder_{"qmcp-e2e"};
    std::string dataHome_ = folder_.path().string();
    std::unique_ptr<simdevice::Simulator> simulator_;
};

// Icon-state building blocks.
tessellon::PlistValue appEntry(const std::string& bundleID, const std::string& name);
tessellon::PlistValue folderEntry(const std::string& name, std::vector<tessellon::PlistValue> apps);
tessellon::PlistValue widgetEntry(const std::string& uuid, const std::string& gridSize, const std::string& container);
tessellon::PlistValue iconState(std::vector<std::vector<tessellon::PlistValue>> lists);

// A phone with a 4x6 grid whose installed apps are the given (bundle ID, name) pairs
// and whose home screen is dock + pages.
simdevice::DeviceScenario phone(const std::string& udid,
                                const std::vector<std::pair<std::string, std::string>>& installed,
                                tessellon::PlistValue state);

const std::string& serverPath();

} // namespace quorvane::testing

// Skips the test unless the private /run could be set up.
#define REQUIRE_PRIVATE_RUN()                                                                  \
    do {                                                                                       \
        std::string why_;                                                                      \
        if (!::quorvane::testing::enterPrivateRun(why_))                                        \
            GTEST_SKIP() << "needs a private mount namespace (root and unshare): " << why_;     \
    } while (false)
