// Our usbmux client against Debian's real usbmuxd daemon. The daemon must listen on the
// fixed path "/var/run/usbmuxd", so the test runs it, and itself again, inside a private
// mount namespace whose /run is a fresh tmpfs; nothing outside sees either.

#include "tessellon/diagnostics/error_description.h"
#include "tessellon/transport/device_connection.h"

#include "transport/transport_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessellon;

namespace {

const char* const innerMarker = "QUORVANE_USBMUXD_INTEROP_RESULT";

std::optional<std::string> findProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Inside the namespace: wait for the daemon's socket, then talk to it on the default path.
void runAgainstTheDaemon(const std::string& resultPath) {
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        try {
            USBMuxClient probe;
            up = true;
        } catch (const TransportError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ASSERT_TRUE(up) << "usbmuxd did not start listening on " << USBMuxClient::defaultSocketPath;

    USBMuxClient client;
    EXPECT_TRUE(client.listDevices().empty());
    try {
        client.readPairRecord("00000000-QUORVANE-NOT-A-DEVICE");
        ADD_FAILURE() << "an unknown pair record was served";
    } catch (const TransportError& error) {
        EXPECT_EQ(error, TransportError::muxError("ReadPairRecord", 2));
        EXPECT_EQ(error.description(), "usbmuxd ReadPairRecord failed: BadDevice");
        // What a device plugged in but never trusted gives: the person is told to tap Trust.
        EXPECT_EQ(firstRunAdvice(std::current_exception(), "Demo iPhone"),
                  "Demo iPhone has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect "
                  "again.");
    }
    EXPECT_EQ(client.tag(), 2u);
    // The library's own entry points use the same default path.
    EXPECT_EQ(DeviceConnection::listRows(), DeviceRows{});
    try {
        DeviceConnection::connect(std::nullopt, false, 1, 0);
        ADD_FAILURE() << "connected to nothing";
    } catch (const DeviceConnectionError& error) {
        EXPECT_EQ(error, DeviceConnectionError::noDevices());
    }
    if (!::testing::Test::HasFailure()) std::ofstream(resultPath) << "ok";
}

} // namespace

TEST(UsbmuxdInterop, RealDaemonListsNothingAndRefusesAnUnknownPairRecord) {
    if (const char* result = std::getenv(innerMarker)) {
        runAgainstTheDaemon(result);
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    const auto unshare = findProgram("unshare");
    const auto usbmuxd = findProgram("usbmuxd");
    if (!unshare || !usbmuxd)
        GTEST_SKIP() << "usbmuxd or unshare is not installed (Debian packages usbmuxd, util-linux)";

    transport_test::TempDir dir;
    const std::string resultPath = (dir.path / "result").string();
    const std::string logPath = (dir.path / "log").string();
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';

    // $1 usbmuxd, $2 this test binary, $3 the filter, $4 the result file. Exit 97: no namespace.
    const std::string script =
        "mount -t tmpfs tmpfs /run && mount -t tmpfs tmpfs /var/lib && mkdir -p /var/lib/lockdown || exit 97\n"
        "\"$1\" -f -n > /dev/null 2>&1 & daemon=$!\n"
        "QUORVANE_USBMUXD_INTEROP_RESULT=\"$4\" \"$2\" --gtest_filter=\"$3\"; rc=$?\n"
        "kill \"$daemon\"; wait \"$daemon\"; exit $rc\n";
    const std::string filter = "UsbmuxdInterop.RealDaemonListsNothingAndRefusesAnUnknownPairRecord";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execl(unshare->c_str(), "unshare", "-m", "--propagation", "private", "sh", "-c", script.c_str(), "sh",
                usbmuxd->c_str(), self, filter.c_str(), resultPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::ifstream logFile(logPath);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << log;
    if (WEXITSTATUS(status) == 97) GTEST_SKIP() << "cannot make a private mount namespace here: " << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    std::ifstream resultFile(resultPath);
    std::string result;
    resultFile >> result;
    EXPECT_EQ(result, "ok") << log;
}
