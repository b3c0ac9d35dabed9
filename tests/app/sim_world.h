#pragma once

// A simulated device world for app model and window tests: an in-process simulator on its own
// socket, link options with instant recorded sleeps, a temporary data root, a manual clock,
// and an AppModel over all of them.

#include "app/core/clock.h"
#include "app/core/job.h"
#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app_test_support.h"
#include "simdevice/simdevice.h"
#include "support/temp_folder.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

using simdevice::Channel;
using simdevice::DeviceScenario;
using simdevice::Fault;
using simdevice::Link;
using tessellon::PlistValue;

inline PlistValue simApp(const std::string& id, const std::string& name) {
    return PlistValue::dict({{"displayIdentifier", PlistValue::string(id)},
                             {"bundleIdentifier", PlistValue::string(id)},
                             {"displayName", PlistValue::string(name)}});
}

// A dock of two apps and one page of three.
inline PlistValue simHomeScreen() {
    return PlistValue::array(
        {PlistValue::array({simApp("com.apple.mobilesafari", "Safari"), simApp("com.apple.mobilenotes", "Notes")}),
         PlistValue::array({simApp("com.apple.calculator", "Calculator"), simApp("com.apple.Maps", "Maps"),
                            simApp("com.apple.weather", "Weather")})});
}

inline DeviceScenario simPhone(const std::string& udid, std::vector<Link> links = {Link::usb}) {
    DeviceScenario d;
    d.udid = udid;
    d.links = std::move(links);
    d.name = "Phone " + udid;
    d.productType = "iPhone14,2";
    d.iconState = simHomeScreen();
    d.installedApps = {{"com.apple.mobilesafari", "Safari", std::nullopt},
                       {"com.apple.mobilenotes", "Notes", std::nullopt},
                       {"com.apple.calculator", "Calculator", std::nullopt},
                       {"com.apple.Maps", "Maps", std::nullopt},
                       {"com.apple.weather", std::nullopt, std::nullopt}};
    return d;
}

// The measured iPad: its metrics reply carries the screen and icon keys the canvas recognises.
inline DeviceScenario simIPad(const std::string& udid, std::vector<Link> links = {Link::usb}) {
    DeviceScenario d = simPhone(udid, std::move(links));
    d.name = "iPad " + udid;
    d.productType = "iPad14,2";
    d.metrics = simdevice::defaultMetrics();
    d.metrics["homeScreenWidth"] = PlistValue::integer(744);
    d.metrics["homeScreenHeight"] = PlistValue::integer(1133);
    d.metrics["homeScreenIconWidth"] = PlistValue::integer(68);
    d.metrics["homeScreenIconHeight"] = PlistValue::integer(68);
    d.metrics["homeScreenIconColumns"] = PlistValue::integer(5);
    d.metrics["homeScreenIconRows"] = PlistValue::integer(6);
    d.wallpaperPNG = simdevice::makePNG(8, 12, 0x3366ccff);
    return d;
}

// Swaps the first two apps of the first page: the smallest edit that gives a plan to write.
inline void swapFirstTwo(tessellon::HomeScreenLayout& layout) {
    auto& entries = layout.pages.at(0).entries;
    std::swap(entries.at(0), entries.at(1));
}

inline Fault simFault(Channel channel, const std::string& request, Fault::Action action, int times = 1) {
    Fault f;
    f.channel = channel;
    f.request = request;
    f.action = action;
    f.times = times;
    return f;
}

class SimWorld {
public:
    explicit SimWorld(std::vector<DeviceScenario> devices = {}) : sim(std::move(devices)) {
        sim.start();
        options.socketPath = sim.socketPath();
        auto record = sleeps_;
        options.sleeper = [record](double seconds) {
            std::lock_guard lock(record->mutex);
            record->seconds.push_back(seconds);
        };
    }

    // A model over this world; the writers settle without sleeping.
    std::unique_ptr<AppModel> makeModel() {
        auto model = std::make_unique<AppModel>(options, data.path(), clock);
        model->setWriterSleeper([](double) {});
        model->setWallpaperTimeout(2.0);
        return model;
    }

    std::vector<double> sleeps() const {
        std::lock_guard lock(sleeps_->mutex);
        return sleeps_->seconds;
    }

    std::size_t count(Channel channel, const std::string& name) const {
        std::size_t n = 0;
        for (const auto& r : sim.recordedRequests(channel)) n += r.name == name ? 1 : 0;
        return n;
    }

    // Connects and waits until the connect job has ended.
    static bool connectAndWait(AppModel& model, const std::string& udid, bool preferNetwork = false) {
        model.connect(udid, preferNetwork);
        return waitUntil([&] { return !model.connectingUDID(); });
    }

    simdevice::Simulator sim;
    tessellon::DeviceLinkOptions options;
    test_support::TempFolder data{"quorvane-app"};
    ManualClock clock;

private:
    struct Sleeps {
        std::mutex mutex;
        std::vector<double> seconds;
    };
    std::shared_ptr<Sleeps> sleeps_ = std::make_shared<Sleeps>();
};

// Runs an awaitable job to its end and keeps its answer.
template <class T>
struct Collected {
    std::optional<T> value;
    bool done() const { return value.has_value(); }
};

template <class T>
Job collect(Task<T> task, std::shared_ptr<Collected<T>> into) {
    into->value.emplace(co_await std::move(task));
}

template <class T>
std::shared_ptr<Collected<T>> start(Task<T> task) {
    auto into = std::make_shared<Collected<T>>();
    collect(std::move(task), into);
    return into;
}

}  // namespace quorvane::testing
