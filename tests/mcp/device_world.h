#pragma once
// Simulated devices, a temporary data folder and agent servers that reach both: in
// process by default, or as real quorvane-mcp processes behind a private "/var/run/usbmuxd".

#include "child_process.h"
#include "simdevice/simdevice.h"
#include "support/temp_folder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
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

class InProcessServer;

// The device-link bounds of an in-process server; unset ones keep the program's.
struct ServerBounds {
    std::optional<double> requestTimeout;
    std::optional<double> writeLockWait;
};

// One running server: the real quorvane-mcp program, or the same tools run in this
// process on their own thread over pipes. Both keep one reply per request, in order.
class McpServer {
public:
    // The program, with XDG_DATA_HOME set; it reaches "/var/run/usbmuxd".
    explicit McpServer(const std::string& dataHome);
    // In process: the tools' context points at the data folder and the simulator's socket,
    // with instant sleeps (the settle included).
    McpServer(const std::string& dataHome, const std::string& socketPath, const ServerBounds& bounds = {});
    ~McpServer();

    ToolReply call(const std::string& tool, const Json& arguments = Json::object());
    // Sends the call without waiting for its reply.
    void send(const std::string& tool, const Json& arguments = Json::object());
    ToolReply receive();
    // The program only.
    ChildProcess& process();

    // Any message, as a line, and the next line as sent (notifications included).
    void writeLine(const std::string& line);
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<InProcessServer> inProcess_;
    int nextId_ = 1;
};

// Simulated devices and a temporary data folder. By default the servers run in process
// and reach the simulator at a socket of its own, so no privileges are needed. An
// end-to-end world serves "/var/run/usbmuxd" for real quorvane-mcp processes; call
// REQUIRE_PRIVATE_RUN() before making one.
class DeviceWorld {
public:
    enum class Servers { inProcess, programs };

    explicit DeviceWorld(std::vector<simdevice::DeviceScenario> devices, Servers servers = Servers::inProcess);
    ~DeviceWorld();

    simdevice::Simulator& simulator() { return *simulator_; }
    const std::string& dataHome() const { return dataHome_; }
    std::string snapshotFolder(const std::string& udid) const;
    // The snapshot files (not their sidecars) in a device's folder.
    std::vector<std::string> snapshotFiles(const std::string& udid) const;
    std::unique_ptr<McpServer> startServer() const;
    // A server in this process, whatever the world's kind, beside any programs.
    std::unique_ptr<McpServer> startInProcessServer(const ServerBounds& bounds) const;

private:
    test_support::TempFolder folder_{"qmcp-e2e"};
    std::string dataHome_ = folder_.path().string();
    Servers servers_;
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
#define REQUIRE_PRIVATE_RUN()                                                                                          \
    do {                                                                                                               \
        std::string why_;                                                                                              \
        if (!::quorvane::testing::enterPrivateRun(why_))                                                               \
            GTEST_SKIP() << "needs a private mount namespace (root and unshare): " << why_;                            \
    } while (false)
