#pragma once

#include "tessellon/transport/usbmux.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quorvane {

// Follows usbmuxd's attach and detach events on a thread of its own: its "Listen" connection
// blocks for as long as the daemon runs, so it holds neither the device queue nor a pool
// thread. What it hears goes to the GUI thread as queued calls, dropped once `context` is
// gone. The destructor shuts the connection down, which ends the blocked read at once, and
// joins the thread.
class DeviceWatch {
public:
    // Each runs on the GUI thread.
    struct Handlers {
        // The daemon took the request; the devices it has follow as attached.
        std::function<void()> listening;
        std::function<void(tessellon::USBMuxEvent)> event;
        // The connection failed, was refused or ended; the last call.
        std::function<void(std::exception_ptr)> ended;
    };

    DeviceWatch(std::string socketPath, QObject* context, Handlers handlers);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace quorvane
