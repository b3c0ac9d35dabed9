// The real quorvane-cli program against a simulated phone behind a private "/var/run/usbmuxd".
#include "cli_world.h"

#include "snapshots/snapshot_test_support.h"
#include "tessellon/verification/write_plan.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

using namespace quorvane::testing;

namespace {

const std::string programPhoneUdid = "00008110-00000000000000E1";

// The program blocks SIGINT for its watcher thread first thing in main.
bool waitUntilInterruptsAreWatched(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(CliEndToEnd, ShowSpecThroughApplyIsANoOpAndAnEditAppliesAsACliWrite) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({cliPhone(programPhoneUdid)}, DeviceWorld::Servers::programs);
    const CliRun show = runCliProgram(world, {"show", "--format", "spec"});
    ASSERT_EQ(show.status, 0) << show.err;

    const CliRun same = runCliProgram(world, {"apply", "-", "--yes"}, show.out);
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(world.simulator().iconStateWrites(programPhoneUdid), 0);

    // A pipe without --yes: refused, nothing written, no snapshot.
    const CliRun refused = runCliProgram(world, {"apply", "-"}, swapFirstTwo(show.out));
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("--yes"), std::string::npos);
    EXPECT_EQ(world.simulator().iconStateWrites(programPhoneUdid), 0);
    EXPECT_TRUE(world.snapshotFiles(programPhoneUdid).empty());

    const std::string file = writeTextFile(world.dataHome(), "home.json", swapFirstTwo(show.out));
    const CliRun apply = runCliProgram(world, {"apply", file, "--yes"});
    EXPECT_EQ(apply.status, 0) << apply.out << apply.err;
    EXPECT_NE(apply.out.find("Verified clean"), std::string::npos) << apply.out;
    EXPECT_EQ(apply.err, "") << "a pipe shows no progress";
    EXPECT_EQ(world.simulator().iconStateWrites(programPhoneUdid), 1);

    const CliRun history = runCliProgram(world, {"history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    EXPECT_EQ(history.json().at("writes")[0].at("headline"), "A layout was written from the command line");
    EXPECT_EQ(history.json().at("writes")[0].at("verification"), "verified clean");
}

TEST(CliEndToEnd, UncleanWriteExitsOneNamingTheSnapshot) {
    REQUIRE_PRIVATE_RUN();
    simdevice::DeviceScenario device = cliPhone(programPhoneUdid);
    device.perturbation.dropApp = "com.apple.mobilenotes";
    DeviceWorld world({device}, DeviceWorld::Servers::programs);
    const CliRun show = runCliProgram(world, {"show", "--format", "spec"});
    const CliRun apply = runCliProgram(world, {"apply", "-", "--yes", "--json"}, swapFirstTwo(show.out));
    EXPECT_EQ(apply.status, 1) << apply.out << apply.err;
    ASSERT_EQ(world.snapshotFiles(programPhoneUdid).size(), 1u);
    EXPECT_EQ(apply.json().at("snapshot"), world.snapshotFiles(programPhoneUdid)[0]);
    EXPECT_EQ(apply.json().at("verifiedClean"), false);
}

namespace {

// Feeds `process` (an `apply -`) the first two apps swapped and sends `signal` once the write
// is sent, while the program settles; its remaining output.
std::string signalledDuringTheWrite(DeviceWorld& world, ChildProcess& process, int signal) {
    const CliRun show = runCliProgram(world, {"show", "--format", "spec"});
    process.write(swapFirstTwo(show.out));
    process.closeInput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (world.simulator().iconStateWrites(programPhoneUdid) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(world.simulator().iconStateWrites(programPhoneUdid), 1);
    ::kill(process.pid(), signal);
    return process.readRemainingOutput(std::chrono::seconds(60));
}

} // namespace

TEST(CliEndToEnd, CtrlCDuringTheWriteLetsItFinishWithItsReport) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({cliPhone(programPhoneUdid)}, DeviceWorld::Servers::programs);
    ChildProcess process({cliPath(), "apply", "-", "--yes"}, {"XDG_DATA_HOME=" + world.dataHome()});
    const std::string out = signalledDuringTheWrite(world, process, SIGINT);
    const auto notice = process.readErrorLine(std::chrono::seconds(10));
    EXPECT_EQ(process.wait(), 0) << out;
    EXPECT_NE(out.find("Verified clean"), std::string::npos) << out;
    ASSERT_EQ(world.snapshotFiles(programPhoneUdid).size(), 1u);
    EXPECT_NE(out.find(world.snapshotFiles(programPhoneUdid)[0]), std::string::npos);
    ASSERT_TRUE(notice.has_value());
}

// A request to end the program is answered once the write is reported, with its own status.
TEST(CliEndToEnd, TermOrHangupDuringTheWriteLetsItFinishThenEndsWithTheSignal) {
    REQUIRE_PRIVATE_RUN();
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        DeviceWorld world({cliPhone(programPhoneUdid)}, DeviceWorld::Servers::programs);
        ChildProcess process({cliPath(), "apply", "-", "--yes"}, {"XDG_DATA_HOME=" + world.dataHome()});
        const std::string out = signalledDuringTheWrite(world, process, signal);
        EXPECT_EQ(process.wait(), 128 + signal) << out;
        EXPECT_NE(out.find("Verified clean"), std::string::npos) << out;
        const CliRun history = runCliProgram(world, {"history", "--json"});
        ASSERT_EQ(history.status, 0) << history.err;
        EXPECT_EQ(history.json().at("writes")[0].at("verification"), "verified clean");
    }
}

namespace {

// Everything the program wrote on standard error until it ended.
std::string remainingErrors(ChildProcess& process) {
    std::string all;
    while (auto line = process.readErrorLine(std::chrono::seconds(10))) all += *line + "\n";
    return all;
}

// What a command that writes says when it is told to end before its write: its exit status is
// also the one of a write that finished first.
constexpr std::string_view endedUnwritten = "quorvane-cli: the program was told to end before the write began; "
                                            "nothing was written and no snapshot was taken";

} // namespace

TEST(CliEndToEnd, CtrlCBeforeTheWriteEndsWithNothingWritten) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({cliPhone(programPhoneUdid)}, DeviceWorld::Servers::programs);
    // Standard input held open: the program waits for the rest of the spec when the interrupt
    // comes. Its first byte taken shows the command has begun reading, past where it knows it writes.
    ChildProcess process({cliPath(), "apply", "-", "--yes"}, {"XDG_DATA_HOME=" + world.dataHome()});
    process.write(" ");
    ASSERT_TRUE(process.inputRead());
    ::kill(process.pid(), SIGINT);
    EXPECT_EQ(process.wait(), 130);
    EXPECT_NE(remainingErrors(process).find(endedUnwritten), std::string::npos);
    EXPECT_EQ(world.simulator().iconStateWrites(programPhoneUdid), 0);
}

// A command that writes nothing has nothing to tell when it is ended.
TEST(CliEndToEnd, ASignalEndsACommandThatDoesNotWriteSilently) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({cliPhone(programPhoneUdid)}, DeviceWorld::Servers::programs);
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ChildProcess process({cliPath(), "plan", "-"}, {"XDG_DATA_HOME=" + world.dataHome()});
        ASSERT_TRUE(waitUntilInterruptsAreWatched(process.pid()));
        ::kill(process.pid(), signal);
        EXPECT_EQ(process.wait(), 128 + signal);
        EXPECT_EQ(remainingErrors(process), "");
    }
}

namespace {

std::filesystem::path programPhoneLock(const DeviceWorld& world) {
    const std::filesystem::path lockFile =
        std::filesystem::path(world.snapshotFolder(programPhoneUdid)) / ".write-lock";
    std::filesystem::create_directories(lockFile.parent_path());
    snapshot_test::writeLockFile(lockFile);
    return lockFile;
}

int iconStateReads(DeviceWorld& world) {
    int reads = 0;
    for (const simdevice::RecordedRequest& request :
         world.simulator().recordedRequests(simdevice::Channel::springboard))
        reads += request.name == "getIconState";
    return reads;
}

} // namespace

// Another writer holds the device, so the write has not begun: the signal ends the program
// at once with its status, nothing written, no snapshot taken, no word of a write under way.
TEST(CliEndToEnd, ASignalWhileWaitingForAnotherWriterEndsAtOnceWithNothingWritten) {
    REQUIRE_PRIVATE_RUN();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        DeviceWorld world({cliPhone(programPhoneUdid)}, DeviceWorld::Servers::programs);
        const CliRun show = runCliProgram(world, {"show", "--format", "spec"});
        ASSERT_EQ(show.status, 0) << show.err;
        const std::string file = writeTextFile(world.dataHome(), "home.json", swapFirstTwo(show.out));
        const tessellon::PlistValue before = world.simulator().iconState(programPhoneUdid);
        const std::filesystem::path lockFile = programPhoneLock(world);
        snapshot_test::LockHolder holder(lockFile);

        ChildProcess process({cliPath(), "apply", file, "--yes"}, {"XDG_DATA_HOME=" + world.dataHome()});
        ASSERT_TRUE(snapshot_test::waitUntilBlockedOnFlock(process.pid(), snapshot_test::inodeOf(lockFile)));
        ASSERT_EQ(::kill(process.pid(), signal), 0);
        EXPECT_EQ(process.wait(std::chrono::seconds(10)), 128 + signal);
        const std::string errors = remainingErrors(process);
        EXPECT_EQ(errors.find("under way"), std::string::npos);
        EXPECT_NE(errors.find(endedUnwritten), std::string::npos) << errors;
        EXPECT_EQ(holder.release(), 0);
        EXPECT_EQ(world.simulator().iconStateWrites(programPhoneUdid), 0);
        EXPECT_TRUE(world.snapshotFiles(programPhoneUdid).empty());
        EXPECT_TRUE(world.simulator().iconState(programPhoneUdid) == before);
    }
}

// Ended while it waits for another writer, the command answers as every other failure of a
// write on that device: --json gives the document the agent server answers (its code,
// message and device), and the line for a person names the device.
TEST(CliEndToEnd, ASignalBeforeTheWriteIsAnsweredNamingTheDevice) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({cliPhone(programPhoneUdid)}, DeviceWorld::Servers::programs);
    const CliRun show = runCliProgram(world, {"show", "--format", "spec"});
    ASSERT_EQ(show.status, 0) << show.err;
    const std::string file = writeTextFile(world.dataHome(), "home.json", swapFirstTwo(show.out));
    const CliRun shown = runCliProgram(world, {"show", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const Json device = shown.json().at("device");
    const std::filesystem::path lockFile = programPhoneLock(world);
    snapshot_test::LockHolder holder(lockFile);
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "--json" : "text");
        std::vector<std::string> command = {cliPath(), "apply", file, "--yes"};
        if (json) command.emplace_back("--json");
        ChildProcess process(command, {"XDG_DATA_HOME=" + world.dataHome()});
        ASSERT_TRUE(snapshot_test::waitUntilBlockedOnFlock(process.pid(), snapshot_test::inodeOf(lockFile)));
        ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
        const std::string out = process.readRemainingOutput(std::chrono::seconds(10));
        EXPECT_EQ(process.wait(std::chrono::seconds(10)), 143);
        const std::string errors = remainingErrors(process);
        if (json) {
            const Json answer = Json::parse(out, nullptr, false);
            ASSERT_TRUE(answer.is_object()) << out << errors;
            EXPECT_EQ(answer.value("error", ""), "ending") << out;
            EXPECT_EQ(answer.value("message", ""), std::string(tessellon::WriteStoppedError().what())) << out;
            EXPECT_EQ(answer.value("device", Json()), device) << out;
        } else {
            EXPECT_NE(errors.find(endedUnwritten), std::string::npos) << errors;
            EXPECT_NE(errors.find("Device: " + device.at("name").get<std::string>() + " (" + programPhoneUdid + ")\n"),
                      std::string::npos)
                << errors;
        }
    }
    EXPECT_EQ(holder.release(), 0);
    EXPECT_EQ(world.simulator().iconStateWrites(programPhoneUdid), 0);
}

// The check for changes since the plan comes before the snapshot: a signal while the
// device is slow to answer it ends the program at once with nothing written, and the lock it
// held no longer names it.
TEST(CliEndToEnd, ASignalDuringTheCheckBeforeTheSnapshotEndsAtOnceWithNothingWritten) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({cliPhone(programPhoneUdid)}, DeviceWorld::Servers::programs);
    const CliRun show = runCliProgram(world, {"show", "--format", "spec"});
    ASSERT_EQ(show.status, 0) << show.err;
    const std::string file = writeTextFile(world.dataHome(), "home.json", swapFirstTwo(show.out));
    const std::filesystem::path lockFile = programPhoneLock(world);
    snapshot_test::LockHolder holder(lockFile);
    ChildProcess process({cliPath(), "apply", file, "--yes"}, {"XDG_DATA_HOME=" + world.dataHome()});
    // Held at the lock, the plan's reads done: the next read is the check's.
    ASSERT_TRUE(snapshot_test::waitUntilBlockedOnFlock(process.pid(), snapshot_test::inodeOf(lockFile)));
    const int planned = iconStateReads(world);
    simdevice::Fault slow;
    slow.channel = simdevice::Channel::springboard;
    slow.request = "getIconState";
    slow.action = simdevice::Fault::Action::delayReply;
    slow.delay = std::chrono::seconds(50);
    world.simulator().addFault(slow);
    EXPECT_EQ(holder.release(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (iconStateReads(world) == planned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(iconStateReads(world), planned + 1);

    ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
    // Well inside the reply's 50 s.
    EXPECT_EQ(process.wait(std::chrono::seconds(10)), 143);
    EXPECT_EQ(snapshot_test::readFile(lockFile), "");
    const std::string errors = remainingErrors(process);
    EXPECT_EQ(errors.find("under way"), std::string::npos);
    EXPECT_NE(errors.find(endedUnwritten), std::string::npos) << errors;
    EXPECT_EQ(world.simulator().iconStateWrites(programPhoneUdid), 0);
    EXPECT_TRUE(world.snapshotFiles(programPhoneUdid).empty());
}

TEST(CliEndToEnd, HelpAndVersionNeedNoDevice) {
    ChildProcess help({cliPath(), "--help"});
    EXPECT_NE(help.readRemainingOutput().find("Exit status:"), std::string::npos);
    EXPECT_EQ(help.wait(), 0);
    ChildProcess bad({cliPath(), "--bogus"});
    EXPECT_EQ(bad.readRemainingOutput(), "");
    EXPECT_EQ(bad.wait(), 2);
}
