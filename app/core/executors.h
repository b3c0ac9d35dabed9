#pragma once

#include "app/core/device_queue.h"

#include <QThreadPool>

#include <memory>
#include <string>

namespace quorvane {

// Where the app's blocking work runs, owned by the application model and passed by
// reference: the device queue (one device call at a time) and the store pool (saved-layout,
// snapshot-store and icon-cache calls, which may wait on a folder lock the agent server
// holds, and so run neither on the GUI thread nor behind device work).
//
// One shutdown rule for both: work not started is dropped, and work in flight is not waited
// for (a call may block for minutes on a silent device or a held lock; quitting must not
// hang on it). An idle executor is joined; a busy one finishes on a thread of its own.
class Executors {
public:
    explicit Executors(std::string deviceLabel = {});
    ~Executors();
    Executors(const Executors&) = delete;
    Executors& operator=(const Executors&) = delete;

    DeviceQueue& device() { return device_; }
    QThreadPool& store() { return *store_; }

private:
    std::unique_ptr<QThreadPool> store_;
    // Last member: destroyed first, so no queued device job outlives what it was given.
    DeviceQueue device_;
};

}  // namespace quorvane
