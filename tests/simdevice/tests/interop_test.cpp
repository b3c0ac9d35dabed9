// The simulator against a general-purpose device toolkit (Debian's libimobiledevice
// utilities) that knows nothing of this project: if those tools can list our devices and
// read a value through a TLS lockdown session, the simulator speaks the real protocol.

#include "process.h"
#include "raw_peer.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace simdevice::testing {
namespace {

// Fixed tool paths; SetUp skips every test of the fixture when either one is not executable, so a
// missing package shows as skipped and not as failed.
const std::string ideviceId = "/usr/bin/idevice_id";
const std::string ideviceInfo = "/usr/bin/ideviceinfo";
const std::string interopPhone = "00008101-001E30A60E12001E";
const std::string interopPad = "00008027-000A4D2C1E38802E";

// Each test gets its own running simulator with two devices: a phone reachable over both usb and
// network links, and a pad that differs from the defaults only in name and productType.
class Interop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!executableExists(ideviceId) || !executableExists(ideviceInfo))
            GTEST_SKIP() << "libimobiledevice-utils (idevice_id, ideviceinfo) not installed";
        DeviceScenario a;
        a.udid = interopPhone;
        a.name = "Interop Phone";
        a.links = {Link::usb, Link::network};
        DeviceScenario b;
        b.udid = interopPad;
        b.name = "Interop iPad";
        b.productType = "iPad13,4";
        sim = std::make_unique<Simulator>(std::vector<DeviceScenario>{a, b});
        sim->start();
    }

    ProcessResult run(std::vector<std::string> argv) {
        // The tools find the usbmux socket through USBMUXD_SOCKET_ADDRESS, so pointing it at the
        // simulator's Unix socket keeps them away from any system daemon; the rest of the
        // environment is inherited.
        return runProcess(argv, {"USBMUXD_SOCKET_ADDRESS=UNIX:" + sim->socketPath()});
    }

    std::unique_ptr<Simulator> sim;
};

// Keeps the first word of each nonempty line, so "abc def" becomes "abc". Because the result is a
// set, a UDID that appears on several lines counts once.
std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.insert(line.substr(0, line.find(' ')));
    return out;
}

TEST_F(Interop, IdeviceIdListsTheScenariosDevices) {
    const ProcessResult result = run({ideviceId, "-l"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lines(result.out), (std::set<std::string>{interopPhone, interopPad}));
    // Shows that the tool really went through the simulator's usbmux side: the first usbmux
    // request the simulator recorded is ListDevices.
    ASSERT_FALSE(sim->recordedRequests(Channel::usbmux).empty());
    EXPECT_EQ(sim->recordedRequests(Channel::usbmux)[0].name, "ListDevices");
}

TEST_F(Interop, IdeviceIdListsNothingWhenNothingIsAttached) {
    // The exit code is not checked here, only that no device line is printed.
    sim->setListNothing(true);
    const ProcessResult result = run({ideviceId, "-l"});
    EXPECT_TRUE(lines(result.out).empty()) << result.out;
}

TEST_F(Interop, IdeviceinfoReadsTheNameThroughATLSSession) {
    // Clearing the recorded requests for each device means the lockdown checks below see only this
    // run of ideviceinfo.
    for (const auto& [udid, name] : {std::pair{interopPhone, "Interop Phone"}, std::pair{interopPad, "Interop iPad"}}) {
        sim->clearRecordedRequests();
        const ProcessResult result = run({ideviceInfo, "-u", udid, "-k", "DeviceName"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, std::string(name) + "\n");

        bool sessionStarted = false, nameReadOverTLS = false;
        for (const RecordedRequest& r : sim->recordedRequests(Channel::lockdown)) {
            EXPECT_EQ(r.udid, udid);
            if (r.name == "StartSession") {
                sessionStarted = true;
                // The session must be opened with the HostID from the simulator's pair record for
                // this very device.
                EXPECT_EQ(*r.body.find("HostID"), str(sim->pairRecordFor(udid).hostID));
            }
            const PlistValue* key = r.body.find("Key");
            // Only a DeviceName GetValue that arrived after the TLS switch counts; the same
            // request in plaintext would leave the flag false.
            if (r.name == "GetValue" && key && *key == str("DeviceName") && r.overTLS) nameReadOverTLS = true;
        }
        EXPECT_TRUE(sessionStarted) << udid;
        EXPECT_TRUE(nameReadOverTLS) << udid;
    }
}

TEST_F(Interop, IdeviceinfoAcceptsASHA1SignedPairing) {
    DeviceScenario legacy;
    legacy.udid = "00008030-001A2B3C4D5E6F70";
    legacy.name = "Legacy Phone";
    legacy.sha1Certificates = true;
    // The device is added to the already running simulator, and its pair record is signed with
    // SHA-1.
    sim->addDevice(legacy);
    const ProcessResult result = run({ideviceInfo, "-u", legacy.udid, "-k", "DeviceName"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Legacy Phone\n");
}

TEST_F(Interop, IdeviceinfoWithAStrangersCertificateIsRefused) {
    // The tools get a record with the right identifiers but another pairing's
    // certificates; the device must not let that client into the TLS session.
    PairRecordMaterial forged = foreignIdentity();
    // Copying the real identifiers makes the certificates the only difference from the genuine
    // record.
    forged.hostID = sim->pairRecordFor(interopPhone).hostID;
    forged.systemBUID = sim->pairRecordFor(interopPhone).systemBUID;
    sim->servePairRecord(interopPhone, forged);
    const ProcessResult result = run({ideviceInfo, "-u", interopPhone, "-k", "DeviceName"});
    EXPECT_EQ(result.out.find("Interop Phone"), std::string::npos) << result.out;
    // A refused client must never get a request through on the TLS side.
    for (const RecordedRequest& r : sim->recordedRequests(Channel::lockdown)) EXPECT_FALSE(r.overTLS) << r.name;

    // With its own record back, the same tool gets in.
    sim->servePairRecord(interopPhone, std::nullopt);
    EXPECT_EQ(run({ideviceInfo, "-u", interopPhone, "-k", "DeviceName"}).out, "Interop Phone\n");
}

TEST_F(Interop, IdeviceinfoSeesAVanishedDeviceAsMissing) {
    // The pad stays in the scenario but is no longer listed, so the tool cannot find it.
    sim->setListed(interopPad, false);
    const ProcessResult result = run({ideviceInfo, "-u", interopPad, "-k", "DeviceName"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out.find("Interop iPad"), std::string::npos);
}

} // namespace
} // namespace simdevice::testing
