#pragma once

#include "tessellon/concurrency/executor.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessellon {

// A few threads of the program's own for the library's work beside its callers, started as
// work comes and none is idle. Going, the pool runs what is queued and joins every thread,
// so nothing posted to it outlives it.
class WorkPool final : public Executor {
public:
    explicit WorkPool(std::size_t maxThreads);
    ~WorkPool() override;
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    void post(std::function<void()> work) override;
    // Threads started so far.
    std::size_t threadCount() const;

private:
    void serve();

    const std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool ending_ = false;
};

} // namespace tessellon
