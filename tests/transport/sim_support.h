/*
 * Builds simulated devices and a running Simulator for device-link tests, plus small helpers for
 * polling and for catching error text. phone() makes a scenario with a fixed two-list home screen
 * of four apps and matching installed apps. fault() and replacing() build Fault entries that act
 * on one named request on one channel a given number of times. SimLink starts the simulator in its
 * constructor and points DeviceLinkOptions at its socket. Its sleeper records each requested delay
 * instead of waiting, so retry delays can be checked without slowing tests.
 */
#pragma once

// Helpers for device-link tests against the simulated device.

#include "simdevice/simdevice.h"
#include "tessellon/transport/device_connection.h"

#include "transport/transport_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sim_test {

using simdevice::Channel;
using simdevice::DeviceScenario;
using simdevice::Fault;
using simdevice::Link;
using simdevice::Simulator;
using tessellon::PlistArray;
using tessellon::PlistDict;
using tessellon::PlistValue;

inline PlistValue str(const std::string& text) { return PlistValue::string(text); }

// displayName is the text after the last dot, so "com.apple.Maps" gives "Maps". An id with no dot
// keeps its whole text, because npos plus one wraps to zero.
inline PlistValue app(const std::string& id) {
    return PlistValue::dict({{"displayIdentifier", str(id)},
                             {"bundleIdentifier", str(id)},
                             {"displayName", str(id.substr(id.rfind('.') + 1))},
                             {"bundleVersion", str("1.0")},
                             {"iconModDate", PlistValue::date(tessellon::Date(700000000.0))}});
}

// A dock of two apps and one page of two.
inline PlistValue homeScreen() {
    return PlistValue::array({PlistValue::array({app("com.apple.mobilesafari"), app("com.apple.mobilenotes")}),
                              PlistValue::array({app("com.apple.calculator"), app("com.apple.Maps")})});
}

inline DeviceScenario phone(const std::string& udid, std::vector<Link> links = {Link::usb}) {
    DeviceScenario d;
    d.udid = udid;
    d.links = std::move(links);
    d.name = "Phone " + udid;
    d.iconState = homeScreen();
    for (const char* id : {"com.apple.mobilesafari", "com.apple.mobilenotes", "com.apple.calculator", "com.apple.Maps"}) {
        // substr(10) drops the first ten characters, so "com.apple.Maps" is listed as "Maps".
        d.installedApps.push_back({id, std::string(id).substr(10), std::nullopt});
    }
    return d;
}

inline Fault fault(Channel channel, const std::string& request, Fault::Action action, int times = 1) {
    Fault f;
    f.channel = channel;
    f.request = request;
    f.action = action;
    f.times = times;
    return f;
}

// A replaceReply fault that carries the reply to send in place of the simulator's own.
inline Fault replacing(Channel channel, const std::string& request, PlistValue reply, int times = 1) {
    Fault f = fault(channel, request, Fault::Action::replaceReply, times);
    f.reply = std::move(reply);
    return f;
}

// A running simulator and link options that point at it, with recorded instant sleeps.
struct SimLink {
    std::unique_ptr<Simulator> sim;
    tessellon::DeviceLinkOptions options;
    // Shared with the sleeper lambda, so the recording stays reachable through this field after
    // options is copied.
    std::shared_ptr<std::vector<double>> sleeps = std::make_shared<std::vector<double>>();

    explicit SimLink(std::vector<DeviceScenario> devices) : sim(std::make_unique<Simulator>(std::move(devices))) {
        sim->start();
        options.socketPath = sim->socketPath();
        auto record = sleeps;
        options.sleeper = [record](double seconds) { record->push_back(seconds); };
    }

    std::size_t count(Channel channel, const std::string& name) const {
        std::size_t n = 0;
        // Counts the recorded requests on one channel whose name matches exactly.
        for (const auto& r : sim->recordedRequests(channel)) n += r.name == name ? 1 : 0;
        return n;
    }
};

// Polls until the condition holds, for at most 20 s.
inline bool waitFor(const std::function<bool()>& condition) {
    // Checks every 5 ms and returns false once 20 s pass without the condition holding.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Returns what() of any std::exception the call throws, or "<no error>" if it returns normally.
// Other thrown types propagate.
template <typename F> std::string errorText(F&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no error>";
}

} // namespace sim_test
