#pragma once

// A connected editing session for tests: the simulated device on its own socket, an app
// model over a temporary data root with a manual clock and instant link sleeps, and a
// settle sleeper that records instead of sleeping.

#include "app/core/clock.h"
#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app_test_support.h"
#include "editor/editor_layouts.h"

#include "simdevice/simdevice.h"
#include "support/layout_builder.h"
#include "support/temp_folder.h"
#include "tessellon/codec/layout_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane::testing {

inline simdevice::DeviceScenario deviceScenario() {
    simdevice::DeviceScenario device;
    device.udid = kUdid;
    device.name = "Test Phone";
    for (const auto& id : installedIdentifiers()) device.installedApps.push_back({id, "Name of " + id, std::nullopt});
    device.iconState = tessellon::LayoutCodec::encode(deviceLayout());
    return device;
}

class EditorTest : public ::testing::Test {
protected:
    // Starts the simulator with the device and connects the app to it.
    void start(simdevice::DeviceScenario device = deviceScenario(), bool recordSettles = true) {
        sim.addDevice(std::move(device));
        sim.start();
        tessellon::DeviceLinkOptions options;
        options.socketPath = sim.socketPath();
        options.sleeper = [](double) {};
        options.requestTimeout = requestTimeout;
        options.writeLockWait = writeLockWait;
        app = std::make_unique<AppModel>(options, data.path(), clock);
        if (recordSettles) {
            app->setWriterSleeper([this](double seconds) {
                std::lock_guard lock(mutex);
                settles.push_back(seconds);
                if (duringSettle) duringSettle();
            });
        }
        app->setIconSettings(iconSettings);
        app->connect(kUdid, false);
        ASSERT_TRUE(waitUntil([&] { return app->editor() != nullptr || app->connectError(); }));
        ASSERT_TRUE(app->editor()) << app->connectError()->toStdString();
    }

    void TearDown() override {
        app.reset();
        sim.stop();
    }

    EditorModel& editor() { return *app->editor(); }

    // Waits until no wrapped operation runs.
    bool idle() {
        return waitUntil([&] { return !editor().writeFlow().busy(); });
    }

    std::vector<double> recordedSettles() {
        std::lock_guard lock(mutex);
        return settles;
    }

    test_support::TempFolder data;
    ManualClock clock;
    simdevice::Simulator sim;
    IconStore::Settings iconSettings;
    std::unique_ptr<AppModel> app;
    std::mutex mutex;
    std::vector<double> settles;
    // Runs on the device queue in the middle of a write, between sending and reading back.
    std::function<void()> duringSettle;
    // The link's bounds, as start() passes them.
    double requestTimeout = tessellon::defaultDeviceRequestTimeout;
    double writeLockWait = tessellon::VerifiedWriter::defaultLockWaitSeconds;
};

}  // namespace quorvane::testing
