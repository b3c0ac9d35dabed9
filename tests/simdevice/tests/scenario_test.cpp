/*
 * Tests how scenario files are loaded and served. loadScenarioFile parses scenario.json, plus the
 * images and plists it names, into a Scenario. Malformed input must produce error messages that
 * name the offending place. The standalone executable and an in-process Simulator must both serve
 * that scenario. The Executable fixture spawns the program, reads its first stdout line as the
 * readiness signal, and kills and reaps any child still running in TearDown. The expected values
 * are tied to the files in the shared data directory, so editing those files means editing these
 * assertions.
 */
#include "process.h"
#include "raw_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace simdevice::testing {
namespace {

namespace fs = std::filesystem;

// Set by a build-time macro. scenario.json, wallpaper.png and the files scenario.json refers to
// are read from here.
const std::string dataDir = QUORVANE_SIMDEVICE_DATA_DIR;
// Must match the first device in scenario.json. The wire test compares this device's wallpaper
// reply with devices[0].
const std::string scenarioPhone = "00008101-000A1B2C3D4E5F60";
// The second device in scenario.json. Its served icon state is compared with devices[1].
const std::string scenarioPad = "00008027-0011223344556677";

TEST(Scenario, LoadsDevicesWithTheirFilesAndFaults) {
    const Scenario s = loadScenarioFile(dataDir + "/scenario.json");
    ASSERT_EQ(s.devices.size(), 2u);
    const DeviceScenario& a = s.devices[0];
    EXPECT_EQ(a.udid, scenarioPhone);
    EXPECT_EQ(a.links, (std::vector<Link>{Link::usb, Link::network}));
    EXPECT_EQ(a.name, "Scenario Phone");
    EXPECT_EQ(a.productType, "iPhone14,5");
    EXPECT_EQ(a.productVersion, "17.5.1");
    ASSERT_EQ(a.installedApps.size(), 5u);
    EXPECT_EQ(a.installedApps[0].bundleName, std::optional<std::string>("MobileSafari"));
    // An app with no display name in the file loads as nullopt, not as an empty string.
    EXPECT_EQ(a.installedApps[4].displayName, std::nullopt);
    ASSERT_TRUE(a.iconState.isArray());
    EXPECT_EQ(a.iconState.asArray()->size(), 3u);
    EXPECT_EQ((*a.iconState.asArray())[1].asArray()->size(), 6u); // unknown shapes kept
    // Numeric types survive loading: 4 stays an integer and 338.0 stays a real.
    EXPECT_EQ(a.metrics.at("homeScreenIconColumns"), num(4));
    EXPECT_EQ(a.metrics.at("homeScreenWidgetWidth"), PlistValue::real(338.0));
    EXPECT_EQ(a.iconPNGs.size(), 3u);
    // Notes and Calculator share the default's bytes: a placeholder image.
    EXPECT_EQ(a.iconPNGs.at("com.apple.mobilenotes"), a.defaultIconPNG);
    EXPECT_NE(a.iconPNGs.at("com.apple.mobilesafari"), a.defaultIconPNG);
    std::ifstream wallpaper(dataDir + "/wallpaper.png", std::ios::binary);
    // Compared byte for byte with the file read directly, so the loader must keep the image bytes
    // as they are.
    EXPECT_EQ(a.wallpaperPNG, Bytes(std::istreambuf_iterator<char>(wallpaper), {}));
    EXPECT_TRUE(a.serviceTLS);
    EXPECT_EQ(a.replyFormat, ReplyFormat::binary);
    EXPECT_TRUE(a.changeIconModDateOnRead);
    ASSERT_TRUE(a.perturbation.swap);
    EXPECT_EQ(a.perturbation.swap->list, 2u);

    const DeviceScenario& b = s.devices[1];
    EXPECT_EQ(b.links, std::vector<Link>{Link::network});
    EXPECT_FALSE(b.sessionTLS);
    EXPECT_TRUE(b.sha1Certificates);
    EXPECT_EQ(b.perturbation.dropApp, std::optional<std::string>("com.apple.Maps"));
    EXPECT_EQ(b.iconState.asArray()->size(), 2u); // read from a binary plist
    EXPECT_EQ(b.replyFormat, ReplyFormat::xml);

    // The faults keep file order. The second one, on port 1234, is the fault the executable test
    // triggers.
    ASSERT_EQ(s.faults.size(), 3u);
    EXPECT_EQ(s.faults[0].channel, Channel::springboard);
    EXPECT_EQ(s.faults[0].action, Fault::Action::delayReply);
    EXPECT_EQ(s.faults[0].delay, std::chrono::milliseconds(10));
    EXPECT_EQ(s.faults[0].times, 2);
    EXPECT_EQ(s.faults[1].port, std::optional<std::uint16_t>(1234));
    EXPECT_EQ(s.faults[2].reply, PlistValue::array({str("not"), str("a"), str("dict")}));
}

class ScenarioErrors : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX suffix in place, so the template must be a writable array.
        // If it fails, setup stops and there is no folder.
        char folder[] = "/tmp/qsim-scenario-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        dir = folder;
        // A well-formed plist whose root is a dict. The "not an array" case refers to it by a
        // relative name, and that name resolves beside the written scenario.json.
        std::ofstream(dir + "/notarray.xml")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict/></plist>)";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Every call overwrites the same scenario.json, so each case gets a fresh file in the same
    // folder.
    std::string write(const std::string& json) {
        const std::string path = dir + "/scenario.json";
        std::ofstream(path) << json;
        return path;
    }
    std::string dir;
};

// Each case must make loading throw std::runtime_error whose message contains the mention text. An
// accepted file is reported, and any other exception type escapes and fails the whole test.
TEST_F(ScenarioErrors, MalformedFilesNameTheOffendingPlace) {
    struct Case {
        const char* json;
        const char* mention;
    } cases[] = {
        {"not json", "scenario.json"},
        {R"({"nodevices": []})", "\"devices\""},
        {R"({"devices": [{"name": "no udid"}]})", "devices[0].udid"},
        {R"({"devices": [{"udid": "u", "links": ["Bluetooth"]}]})", "unknown link Bluetooth"},
        {R"({"devices": [{"udid": "u", "iconState": "missing.plist"}]})", "cannot read"},
        {R"({"devices": [{"udid": "u", "iconState": "notarray.xml"}]})", "not an array"},
        {R"({"devices": [{"udid": "u", "replyFormat": "json"}]})", "replyFormat"},
        {R"({"devices": [{"udid": "u", "orientation": "up"}]})", "devices[0].orientation"},
        {R"({"devices": [{"udid": "u", "wallpaperPNG": {"width": 0}}]})", "image size"},
        {R"({"devices": [], "faults": [{"channel": "usbmux", "action": "explode"}]})", "unknown action explode"},
        {R"({"devices": [], "faults": [{"channel": "bluetooth", "action": "refuse"}]})", "unknown channel"},
    };
    for (const Case& c : cases) {
        try {
            loadScenarioFile(write(c.json));
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
        }
    }
}

// The executable: start it on a scenario, wait for its ready line, talk to it, stop it.
class Executable : public ::testing::Test {
protected:
    // Kills and reaps a child that launch started but terminate did not stop, so a failed
    // assertion leaves no process behind. rmdir removes the socket's folder only if it is already
    // empty.
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!socketPath.empty()) ::rmdir(fs::path(socketPath).parent_path().c_str());
    }

    // Returns the first line the program prints.
    std::string launch(const std::string& scenario) {
        // Set before spawning so TearDown can clean up even if the launch fails.
        socketPath = makeSocketPath();
        int out[2];
        // O_CLOEXEC keeps the pipe ends out of the child, except the write end copied onto its
        // stdout (dup2 clears the flag on the copy). A failure returns an empty line, which fails
        // the ready check.
        if (::pipe2(out, O_CLOEXEC) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string exe = QUORVANE_SIMDEVICE_EXE;
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(socketPath.c_str()),
                        const_cast<char*>(scenario.c_str()), nullptr};
        posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        return line;
    }

    // Stops the program with SIGTERM and reaps it. pid is reset so TearDown does not signal a
    // process that is already reaped. Returns the exit code, or -1 when the child ended by a
    // signal.
    int terminate() {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
    std::string socketPath;
};

TEST_F(Executable, ServesTheScenarioUntilTerminated) {
    const std::string ready = launch(dataDir + "/scenario.json");
    // The ready line must echo the socket path given on the command line.
    ASSERT_EQ(ready, "ready " + socketPath);
    {
        // Both peers live in this scope so their connections are closed before the program is told
        // to stop.
        RawPeer peer(socketPath);
        const PlistValue reply = peer.muxRequest(dict({{"MessageType", str("ListDevices")}})).plist();
        // Three entries: two for the phone's usb and network links, one for the pad's network
        // link.
        ASSERT_EQ(reply.find("DeviceList")->asArray()->size(), 3u);
        // The scenario's faults are armed: a Connect to port 1234 is refused with 3.
        RawPeer other(socketPath);
        EXPECT_EQ(resultNumber(other.muxRequest(dict(
                      {{"MessageType", str("Connect")}, {"DeviceID", num(1)}, {"PortNumber", num(swapPort(1234))}}))),
                  3);
    }
    // A clean stop must exit with 0 and remove the socket file.
    EXPECT_EQ(terminate(), 0);
    EXPECT_NE(::access(socketPath.c_str(), F_OK), 0);
}

TEST_F(Executable, RefusesABadScenarioWithAMessage) {
    const std::string exe = QUORVANE_SIMDEVICE_EXE;
    socketPath = makeSocketPath();
    // A missing scenario file gives exit code 1 and an explanation on stderr. Running with no
    // arguments gives exit code 2 and a usage message.
    const ProcessResult bad = runProcess({exe, socketPath, dataDir + "/no-such-scenario.json"}, {});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("cannot read"), std::string::npos) << bad.err;
    const ProcessResult usage = runProcess({exe}, {});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage"), std::string::npos);
}

TEST(ScenarioDevices, BehaveAsLoadedOverTheWire) {
    Scenario s = loadScenarioFile(dataDir + "/scenario.json");
    // The Simulator serves the loaded devices in-process, so each device's settings can be checked
    // over a real connection.
    Simulator sim(s.devices);
    sim.start();
    // The iPad: plain lockdown session, SHA-1 pairing, XML replies, drops Maps after a write.
    auto sb = service(sim, scenarioPad, "com.apple.springboardservices");
    EXPECT_FALSE(sb->overTLS());
    const PlistValue state =
        sb->frameRequest(dict({{"command", str("getIconState")}, {"formatVersion", str("2")}}), PlistFormat::binary);
    // The read returns the icon state exactly as it was loaded from the pad's file.
    EXPECT_EQ(state, s.devices[1].iconState);
    sb->frameRequest(dict({{"command", str("setIconState")}, {"iconState", state}}), PlistFormat::binary);
    const PlistValue after = sim.iconState(scenarioPad);
    // The state was written back unchanged, yet list 1 is now empty. The pad's perturbation
    // dropped com.apple.Maps, the only entry in that list.
    EXPECT_TRUE((*after.asArray())[1].asArray()->empty());

    // The phone: TLS service channel, binary replies.
    auto phoneSb = service(sim, scenarioPhone, "com.apple.springboardservices");
    EXPECT_TRUE(phoneSb->overTLS());
    phoneSb->sendFrame(dict({{"command", str("getHomeScreenWallpaperPNGData")}}), PlistFormat::binary);
    const Bytes reply = *phoneSb->readFrameBytes();
    // A binary plist starts with the eight-byte magic bplist00, which confirms the phone's binary
    // reply format.
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 8), "bplist00");
    EXPECT_EQ(*PlistValue::fromPlistData(reply).find("pngData"), PlistValue::data(s.devices[0].wallpaperPNG));
}

} // namespace
} // namespace simdevice::testing
