#pragma once

#include <functional>
#include <thread>

namespace tessellon {

// SIGINT, SIGTERM and SIGHUP, the requests to end a program, blocked in the calling
// thread and so in every thread it starts afterwards: call it before the first one.
void blockEndingSignals();

// Hears those signals on a thread of its own, joined when the object goes, so a request
// to end reaches the program while its main thread waits on the device or a lock.
class EndingSignals {
public:
    // `heard` runs on that thread, once per signal.
    explicit EndingSignals(std::function<void(int signal)> heard);
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

private:
    void watch();

    std::function<void(int)> heard_;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

} // namespace tessellon
