/*
 * Builds the test harness around simulated devices. DeviceWorld starts a simulator, either on a
 * socket of its own or on "/var/run/usbmuxd" for real programs, and hands out McpServer objects
 * that exchange newline-ended JSON-RPC lines with the tools. An McpServer wraps either a
 * ChildProcess running the binary or an InProcessServer, whose thread runs MCPServer over two
 * pipes, and writeLine and readLine route to whichever is set. send numbers each tools/call and
 * receive parses the next line, so replies are read in request order. The free helpers assemble
 * plist icon states and phone scenarios.
 */
#include "device_world.h"

#include "quorvane-mcp/mcp_server.h"
#include "quorvane-mcp/server_context.h"
#include "quorvane-mcp/tool_catalogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace quorvane::testing {

using tessellon::PlistValue;

// Built once, on the first call, from the build directory and reused afterwards.
const std::string& serverPath() {
    static const std::string path = std::string(QUORVANE_BINARY_DIR) + "/bin/quorvane-mcp";
    return path;
}

// state and reason are function statics, so the namespace is attempted at most once per process
// and later calls repeat the first outcome. state becomes -1 before trying, so a failure part-way
// is never retried.
bool enterPrivateRun(std::string& why) {
    static int state = 0; // 0 not tried, 1 entered, -1 failed
    static std::string reason;
    if (state == 0) {
        state = -1;
        // Order matters: a new mount namespace first, then / made recursively private so the tmpfs
        // on /run does not propagate outside it, and only then the mount on /run.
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
    // On success reason was never set, so why is cleared.
    why = reason;
    return state == 1;
}

// The tools on a thread of their own, reading requests from one pipe and answering on another.
class InProcessServer {
public:
    // input carries requests to the thread and output carries replies back. The test keeps input's
    // write end and output's read end, and the thread owns the other two.
    InProcessServer(const std::string& dataHome, const std::string& socketPath, const ServerBounds& bounds) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        inputWrite_ = input[1];
        outputRead_ = output[0];
        // The server's error stream is discarded.
        errors_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto context = std::make_shared<quorvane::mcp::ServerContext>();
        context->link.socketPath = socketPath;
        // The sleeper returns at once, so every wait the link asks for passes instantly.
        context->link.sleeper = [](double) {};
        // Only bounds that are set replace the context's own values.
        if (bounds.requestTimeout) context->link.requestTimeout = *bounds.requestTimeout;
        if (bounds.writeLockWait) context->link.writeLockWait = *bounds.writeLockWait;
        context->dataRoot = std::filesystem::path(dataHome) / "Quorvane";
        // Wrapped as a FILE* for run, and closed by the thread once run returns.
        std::FILE* in = ::fdopen(input[0], "r");
        const int out = output[1];
        // Captures this to reach errors_, which stays open until the destructor has joined the
        // thread.
        thread_ = std::thread([this, context, in, out] {
            quorvane::mcp::MCPServer server(quorvane::mcp::makeTools(context), quorvane::mcp::instructionsText(), out,
                                            errors_);
            server.run(in);
            std::fclose(in);
            ::close(out);
        });
    }
    ~InProcessServer() {
        ::close(inputWrite_); // the end of input ends run()
        // Joined before closing outputRead_ and errors_, so the thread never writes to descriptors
        // that are already closed.
        thread_.join();
        ::close(outputRead_);
        ::close(errors_);
    }

    // Loops over partial writes and retries on EINTR. A line larger than the pipe's buffer blocks
    // until the thread reads.
    void writeLine(const std::string& line) {
        const std::string bytes = line + "\n";
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(inputWrite_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error(std::string("write to the server failed: ") + std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
    }

    // A complete line already in buffer_ is returned before any poll, and bytes past its line feed
    // stay for the next call. The deadline is fixed once and each poll waits only for what is
    // left: with a 120 s timeout and 119.5 s gone, poll waits 500 ms.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto pos = buffer_.find('\n'); pos != std::string::npos) {
                std::string line = buffer_.substr(0, pos);
                buffer_.erase(0, pos + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{outputRead_, POLLIN, 0};
            // A timed-out or interrupted poll loops back, and the deadline check then ends the
            // wait.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(outputRead_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // A read of 0 means the thread closed its end, so the end of output returns nothing
            // before the deadline.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int inputWrite_ = -1;
    int outputRead_ = -1;
    int errors_ = -1;
    std::string buffer_;
    std::thread thread_;
};

// Waits for the program's first line of standard error before any request is sent. A missing line
// fails the test, but the object is still built.
McpServer::McpServer(const std::string& dataHome)
    : process_(std::make_unique<ChildProcess>(std::vector<std::string>{serverPath()},
                                              std::vector<std::string>{"XDG_DATA_HOME=" + dataHome})) {
    auto banner = process_->readErrorLine();
    EXPECT_TRUE(banner.has_value());
}

McpServer::McpServer(const std::string& dataHome, const std::string& socketPath, const ServerBounds& bounds)
    : inProcess_(std::make_unique<InProcessServer>(dataHome, socketPath, bounds)) {}

McpServer::~McpServer() = default;

// Only the program form has a process; the in-process form throws.
ChildProcess& McpServer::process() {
    if (!process_) throw std::logic_error("an in-process server has no process");
    return *process_;
}

// process_ wins when set; otherwise the in-process server takes the line.
void McpServer::writeLine(const std::string& line) {
    if (process_) {
        process_->writeLine(line);
    } else {
        inProcess_->writeLine(line);
    }
}

std::optional<std::string> McpServer::readLine(std::chrono::milliseconds timeout) {
    return process_ ? process_->readLine(timeout) : inProcess_->readLine(timeout);
}

// Ids start at 1 and grow by one per send, including sends made through call.
void McpServer::send(const std::string& tool, const Json& arguments) {
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", nextId_++},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    writeLine(request.dump());
}

// Waits up to 120 s. body and rawText are filled only when content is a single text item, so an
// image reply leaves body null. A response without result or isError throws from at.
ToolReply McpServer::receive() {
    ToolReply reply;
    auto line = readLine(std::chrono::seconds(120));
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

// If sends are still unanswered, receive returns the oldest unread reply, not this call's.
ToolReply McpServer::call(const std::string& tool, const Json& arguments) {
    send(tool, arguments);
    return receive();
}

// A programs world serves the fixed path the binary reaches; otherwise the simulator chooses its
// own socket.
DeviceWorld::DeviceWorld(std::vector<simdevice::DeviceScenario> devices, Servers servers) : servers_(servers) {
    simulator_ = std::make_unique<simdevice::Simulator>(std::move(devices));
    if (servers_ == Servers::programs) {
        simulator_->start("/var/run/usbmuxd");
    } else {
        simulator_->start();
    }
}

DeviceWorld::~DeviceWorld() { simulator_->stop(); }

// A programs world gets the binary with XDG_DATA_HOME set; otherwise it gets an in-process server
// with default bounds.
std::unique_ptr<McpServer> DeviceWorld::startServer() const {
    if (servers_ == Servers::programs) return std::make_unique<McpServer>(dataHome_);
    return std::make_unique<McpServer>(dataHome_, simulator_->socketPath());
}

std::unique_ptr<McpServer> DeviceWorld::startInProcessServer(const ServerBounds& bounds) const {
    return std::make_unique<McpServer>(dataHome_, simulator_->socketPath(), bounds);
}

// Matches the in-process dataRoot (dataHome/Quorvane) with Snapshots/udid appended.
std::string DeviceWorld::snapshotFolder(const std::string& udid) const {
    return dataHome_ + "/Quorvane/Snapshots/" + udid;
}

// A missing folder gives an empty list through the error code. Only .plist names are kept, sorted
// so comparisons are stable.
std::vector<std::string> DeviceWorld::snapshotFiles(const std::string& udid) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(snapshotFolder(udid), error))
        if (entry.path().extension() == ".plist") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The bundle ID serves as both identifiers, and the version is fixed at 1.0.
PlistValue appEntry(const std::string& bundleID, const std::string& name) {
    return PlistValue::dict({{"displayIdentifier", PlistValue::string(bundleID)},
                             {"bundleIdentifier", PlistValue::string(bundleID)},
                             {"displayName", PlistValue::string(name)},
                             {"bundleVersion", PlistValue::string("1.0")}});
}

// The apps form the folder's only page: iconLists holds one array.
PlistValue folderEntry(const std::string& name, std::vector<PlistValue> apps) {
    return PlistValue::dict({{"listType", PlistValue::string("folder")},
                             {"displayName", PlistValue::string(name)},
                             {"iconLists", PlistValue::array({PlistValue::array(std::move(apps))})}});
}

// The widget identifier is derived from the container, for example "com.x" gives "com.x.widget".
PlistValue widgetEntry(const std::string& uuid, const std::string& gridSize, const std::string& container) {
    return PlistValue::dict({{"elementType", PlistValue::string("widget")},
                             {"iconType", PlistValue::string("custom")},
                             {"displayIdentifier", PlistValue::string(uuid)},
                             {"gridSize", PlistValue::string(gridSize)},
                             {"containerBundleIdentifier", PlistValue::string(container)},
                             {"widgetIdentifier", PlistValue::string(container + ".widget")}});
}

// Each inner vector becomes one array, kept in the given order.
PlistValue iconState(std::vector<std::vector<PlistValue>> lists) {
    tessellon::PlistArray state;
    for (auto& list : lists) state.push_back(PlistValue::array(std::move(list)));
    return PlistValue::array(std::move(state));
}

// The name takes the udid's first four characters: "00008110-..." gives "Phone 0000". Installed
// apps get no third value.
simdevice::DeviceScenario phone(const std::string& udid,
                                const std::vector<std::pair<std::string, std::string>>& installed, PlistValue state) {
    simdevice::DeviceScenario device;
    device.udid = udid;
    device.name = "Phone " + udid.substr(0, 4);
    for (const auto& [bundleID, name] : installed) device.installedApps.push_back({bundleID, name, std::nullopt});
    device.iconState = std::move(state);
    return device;
}

} // namespace quorvane::testing
