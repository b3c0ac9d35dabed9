#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quorvane {

// The application's single door to the device: one worker thread running jobs one at a
// time in the order submitted. No time-out, no cancellation.
class DeviceQueue {
public:
    // The worker thread carries `label` as its name where debuggers and `top -H` show it
    // (the kernel keeps 15 bytes: the label's end, where the distinguishing part is).
    explicit DeviceQueue(std::string label = {});
    // Drops the jobs not started and joins the worker once the job it runs, if any, ends. A job
    // may block for minutes on a device that stopped answering: the program does not destroy a
    // busy queue on its way out, it ends the process instead.
    ~DeviceQueue();
    DeviceQueue(const DeviceQueue&) = delete;
    DeviceQueue& operator=(const DeviceQueue&) = delete;

    void submit(std::function<void()> job);
    // True while a job runs or waits.
    bool busy() const;
    // Worker threads of all queues that have not finished yet.
    static int runningWorkers();
    const std::string& label() const { return label_; }
    // The thread name a label gives.
    static std::string threadName(const std::string& label);

    struct State;

private:
    std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace quorvane
