// The real quorvane-mcp program told to end by SIGTERM, SIGINT or SIGHUP: a write under
// way is finished and answered first, a write not yet begun (still reading the device, or
// waiting for another writer) is refused, and with no write under way the program ends at once.
#include "device_world.h"

#include "snapshots/snapshot_test_support.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/snapshots/write_history.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

using namespace quorvane::testing;

namespace {

const std::string endingUdid = "00008110-00000000000000C3";

simdevice::DeviceScenario endingPhone() {
    return phone(endingUdid,
                 {{"com.apple.mobilesafari", "Safari"},
                  {"com.apple.MobileSMS", "Messages"},
                  {"com.apple.mobilenotes", "Notes"},
                  {"com.apple.calculator", "Calculator"}},
                 iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                            {appEntry("com.apple.mobilenotes", "Notes"), appEntry("com.apple.MobileSMS", "Messages"),
                             appEntry("com.apple.calculator", "Calculator")}}));
}

// Moves Messages to the front of page 1.
const Json messagesFirst = Json::parse(
    R"({"version":1,"pages":[{"page":1,"items":["Messages","com.apple.mobilenotes","com.apple.calculator"]}]})");

std::string requestLine(int id, const std::string& method, const Json& params = Json::object()) {
    return Json({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}).dump();
}

std::string applyLine(int id) {
    return requestLine(id, "tools/call",
                       {{"name", "apply_layout"},
                        {"arguments", {{"layout", messagesFirst}}},
                        {"_meta", {{"progressToken", "ending"}}}});
}

simdevice::Fault delayedReply(const std::string& request, std::chrono::milliseconds delay) {
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = request;
    fault.action = simdevice::Fault::Action::delayReply;
    fault.delay = delay;
    fault.times = -1;
    return fault;
}

// Waits until the server has begun to read the device.
void awaitFirstRead(DeviceWorld& world) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (world.simulator().recordedRequests(simdevice::Channel::springboard).empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(world.simulator().recordedRequests(simdevice::Channel::springboard).empty());
}

// Reads the server's lines up to the first answer, handing each progress message to `heard`.
std::optional<Json> readUntilAnswer(McpServer& server, std::chrono::seconds wait,
                                    const std::function<void(const Json&)>& heard) {
    while (auto line = server.readLine(wait)) {
        const Json message = Json::parse(*line);
        if (message.contains("id")) return message;
        heard(message);
    }
    return std::nullopt;
}

// The history's newest write as the desktop app and the CLI show it.
tessellon::WriteVerification::Kind newestVerification(const DeviceWorld& world) {
    const tessellon::SnapshotStore store(std::filesystem::path(world.dataHome()) / "Quorvane" / "Snapshots");
    const auto entries = tessellon::WriteHistory::entries(store, endingUdid, std::nullopt);
    if (entries.empty()) throw std::runtime_error("no write in the history");
    return entries.front().verification().kind();
}

} // namespace

// The write's reply is slow, as a phone's can be: the signal comes while the server waits
// for it, or while the device settles. The write is finished, its progress and answer
// sent, the request queued behind it never answered, and the history says verified.
TEST(McpEndToEnd, ASignalDuringAWriteLetsItFinishAndAnswerThenEndsWithTheSignal) {
    REQUIRE_PRIVATE_RUN();
    const std::vector<std::string> steps = {"Taking a snapshot", "Writing", "Waiting for the device to settle",
                                            "Reading back", "Comparing"};
    struct Case {
        int signal;
        std::string after; // the progress message the signal follows
    };
    for (const Case& c : {Case{SIGTERM, "Writing"}, Case{SIGINT, "Writing"}, Case{SIGHUP, "Writing"},
                          Case{SIGTERM, "Waiting for the device to settle"}}) {
        SCOPED_TRACE(std::to_string(c.signal) + " after " + c.after);
        DeviceWorld world({endingPhone()}, DeviceWorld::Servers::programs);
        world.simulator().addFault(delayedReply("setIconState", std::chrono::milliseconds(1500)));
        auto server = world.startServer();
        server->writeLine(applyLine(1));
        server->writeLine(requestLine(2, "ping"));

        std::vector<std::string> heard;
        bool signalled = false;
        const auto answer = readUntilAnswer(*server, std::chrono::seconds(60), [&](const Json& message) {
            heard.push_back(message.at("params").at("message"));
            if (heard.back() == c.after) {
                ASSERT_EQ(::kill(server->process().pid(), c.signal), 0);
                signalled = true;
            }
        });
        ASSERT_TRUE(signalled);
        EXPECT_EQ(heard, steps);
        ASSERT_TRUE(answer.has_value()) << "the write was not answered";
        EXPECT_EQ(answer->at("id"), 1);
        const Json body = Json::parse(answer->at("result").at("content")[0].at("text").get<std::string>());
        EXPECT_EQ(body.at("applied"), true) << body.dump();
        EXPECT_EQ(body.at("verifiedClean"), true) << body.dump();

        // The ping queued behind the write is not taken: the output ends with the program.
        EXPECT_EQ(server->readLine(std::chrono::seconds(30)), std::nullopt);
        EXPECT_EQ(server->process().wait(std::chrono::seconds(30)), 128 + c.signal);
        EXPECT_EQ(world.simulator().iconStateWrites(endingUdid), 1);
        ASSERT_EQ(world.snapshotFiles(endingUdid).size(), 1u);
        EXPECT_EQ(newestVerification(world), tessellon::WriteVerification::Kind::clean);
    }
}

// Nothing to finish: idle, or in the middle of a read (a slow device's), the server ends
// at once with the signal's status and answers nothing.
TEST(McpEndToEnd, ASignalWithNoWriteUnderWayEndsTheServerAtOnce) {
    REQUIRE_PRIVATE_RUN();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const bool reading : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (reading ? " reading" : " idle"));
            DeviceWorld world({endingPhone()}, DeviceWorld::Servers::programs);
            world.simulator().addFault(delayedReply("getIconState", std::chrono::seconds(50)));
            auto server = world.startServer();
            server->writeLine(requestLine(1, "ping"));
            ASSERT_TRUE(server->readLine(std::chrono::seconds(30)).has_value());
            if (reading) {
                server->writeLine(requestLine(2, "tools/call", {{"name", "get_layout"}}));
                ASSERT_NO_FATAL_FAILURE(awaitFirstRead(world));
            }
            ASSERT_EQ(::kill(server->process().pid(), signal), 0);
            // Well inside the read's 50 s.
            EXPECT_EQ(server->process().wait(std::chrono::seconds(10)), 128 + signal);
            EXPECT_EQ(server->readLine(std::chrono::seconds(1)), std::nullopt);
        }
    }
}

// A slow device: the signal comes while an apply reads it to plan, or while the write reads it
// once more to check for changes before its snapshot. The write has not begun, so it never
// does: it is answered as refused with nothing written, and the server ends.
TEST(McpEndToEnd, ASignalBeforeTheSnapshotRefusesTheWriteWithNothingWritten) {
    REQUIRE_PRIVATE_RUN();
    struct Case {
        int signal;
        std::vector<std::string> heard; // the progress before the signal; none: during the plan's reads
    };
    for (const Case& c : {Case{SIGTERM, {}}, Case{SIGHUP, {}}, Case{SIGTERM, {"Taking a snapshot"}}}) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.heard.empty() ? " planning" : " checking for changes"));
        DeviceWorld world({endingPhone()}, DeviceWorld::Servers::programs);
        world.simulator().addFault(delayedReply("getIconState", std::chrono::milliseconds(1500)));
        auto server = world.startServer();
        server->writeLine(applyLine(1));
        if (c.heard.empty()) {
            ASSERT_NO_FATAL_FAILURE(awaitFirstRead(world));
            ASSERT_EQ(::kill(server->process().pid(), c.signal), 0);
        }

        std::vector<std::string> heard;
        const auto answer = readUntilAnswer(*server, std::chrono::seconds(30), [&](const Json& message) {
            heard.push_back(message.at("params").at("message"));
            if (heard == c.heard) {
                ASSERT_EQ(::kill(server->process().pid(), c.signal), 0);
            }
        });
        EXPECT_EQ(heard, c.heard);
        ASSERT_TRUE(answer.has_value()) << "the refused write was not answered";
        EXPECT_EQ(answer->at("result").at("isError"), true);
        const Json body = Json::parse(answer->at("result").at("content")[0].at("text").get<std::string>());
        EXPECT_EQ(body.at("error"), "ending") << body.dump();
        EXPECT_NE(body.at("message").get<std::string>().find("nothing was written"), std::string::npos);
        EXPECT_EQ(server->process().wait(std::chrono::seconds(10)), 128 + c.signal);
        EXPECT_EQ(world.simulator().iconStateWrites(endingUdid), 0);
        EXPECT_TRUE(world.snapshotFiles(endingUdid).empty());
    }
}

// Another writer holds the device, or another program the snapshot folder's lock (the
// device's write lock free, or its file still to be made under that lock): the write has not
// begun, so the signal ends its wait. It is answered as refused with nothing written, as a
// signal before any write is, and the server ends.
TEST(McpEndToEnd, ASignalWhileAWriteWaitsForAnotherWriterEndsTheWaitWithNothingWritten) {
    REQUIRE_PRIVATE_RUN();
    struct Case {
        const char* held;
        int signal;
        bool lockFileMade;
        std::vector<int> heard; // the progress told before the wait
    };
    const Case cases[] = {
        {".write-lock", SIGTERM, true, {0}},
        {".write-lock", SIGHUP, true, {0}},
        {"", SIGTERM, true, {1}},
        {"", SIGHUP, true, {1}},
        {"", SIGTERM, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(*c.held ? c.held : "the snapshot folder") + " " + std::to_string(c.signal) +
                     (c.lockFileMade ? "" : ", no write-lock file yet"));
        DeviceWorld world({endingPhone()}, DeviceWorld::Servers::programs);
        const std::filesystem::path folder = world.snapshotFolder(endingUdid);
        const std::filesystem::path held = folder / c.held;
        std::filesystem::create_directories(folder);
        if (c.lockFileMade) snapshot_test::writeLockFile(folder / ".write-lock");
        snapshot_test::LockHolder holder(held);
        auto server = world.startServer();
        server->writeLine(applyLine(1));
        ASSERT_TRUE(snapshot_test::waitUntilBlockedOnFlock(server->process().pid(), snapshot_test::inodeOf(held)));

        ASSERT_EQ(::kill(server->process().pid(), c.signal), 0);
        std::vector<int> heard;
        const auto answer = readUntilAnswer(*server, std::chrono::seconds(10), [&](const Json& message) {
            heard.push_back(message.at("params").at("progress"));
        });
        ASSERT_TRUE(answer.has_value()) << "the refused write was not answered";
        EXPECT_EQ(heard, c.heard);
        const Json body = Json::parse(answer->at("result").at("content")[0].at("text").get<std::string>());
        EXPECT_EQ(answer->at("result").at("isError"), true);
        EXPECT_EQ(body.at("error"), "ending") << body.dump();
        EXPECT_NE(body.at("message").get<std::string>().find("nothing was written"), std::string::npos);
        EXPECT_EQ(server->process().wait(std::chrono::seconds(10)), 128 + c.signal);
        EXPECT_EQ(world.simulator().iconStateWrites(endingUdid), 0);
        EXPECT_TRUE(world.snapshotFiles(endingUdid).empty());
        EXPECT_EQ(holder.release(), 0);
    }
}
