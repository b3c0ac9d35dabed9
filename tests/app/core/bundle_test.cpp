/*
 * Checks how a reverse-domain bundle identifier becomes the organization name, organization domain
 * and application name used for settings, and that the device queue's worker thread is named after
 * the queue's label. workerThreadName submits one job to a queue and blocks the calling thread on
 * a future until that job reports the name of the thread it runs on.
 */
#include "app/core/bundle.h"
#include "app/core/clock.h"
#include "app/core/device_queue.h"
#include "app/shell/app_model.h"
#include "app_test_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <string>

using namespace quorvane;

namespace {

// The name the queue's worker thread carries, read from inside one of its jobs.
std::string workerThreadName(DeviceQueue& queue) {
    // The promise is fulfilled from the worker thread while the caller blocks in get(), so the
    // queue must be running or this never returns.
    std::promise<std::string> name;
    auto read = name.get_future();
    queue.submit([&name] {
        char buffer[32] = {};
        // The buffer starts zeroed, so the name read back is terminated whatever its length.
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name.set_value(buffer);
    });
    return read.get();
}

}  // namespace

// For "org.example.tools.viewer" the last part is the application, the one before it the
// organization, and the domain is every part but the last in reverse order: "tools.example.org"; a
// one-part identifier leaves organization and domain empty.
TEST(BundleNames, SettingsAreFiledUnderTheReverseDomainIdentifier) {
    struct Case {
        const char* identifier;
        const char* organization;
        const char* domain;
        const char* application;
    } cases[] = {
        {"com.fennimoor.quorvane", "fennimoor", "fennimoor.com", "quorvane"},
        {"org.example.tools.viewer", "tools", "tools.example.org", "viewer"},
        {"standalone", "", "", "standalone"},
    };
    for (const auto& c : cases) {
        const auto names = bundle::settingsNames(c.identifier);
        EXPECT_EQ(names.organizationName, c.organization) << c.identifier;
        EXPECT_EQ(names.organizationDomain, c.domain) << c.identifier;
        EXPECT_EQ(names.applicationName, c.application) << c.identifier;
    }
    // Called with no identifier, the result must still carry this application name.
    EXPECT_EQ(bundle::settingsNames().applicationName, "quorvane");
}

TEST(BundleNames, TheDeviceQueueThreadCarriesTheQueueLabel) {
    ManualClock clock;
    test_support::TempFolder data;
    AppModel model(tessellon::DeviceLinkOptions{}, data.path(), clock);
    EXPECT_EQ(model.deviceQueue().label(), "com.fennimoor.quorvane.device");
    // The kernel keeps 15 bytes of a thread name: the label's distinguishing end.
    EXPECT_EQ(workerThreadName(model.deviceQueue()), "quorvane.device");

    // A label shorter than the kernel's limit reaches the thread name whole.
    DeviceQueue shortLabel("q.test");
    EXPECT_EQ(workerThreadName(shortLabel), "q.test");
}
