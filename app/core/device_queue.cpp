#include "app/core/device_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <pthread.h>

namespace quorvane {

struct DeviceQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopping = false;
};

namespace {

void runJobs(const std::shared_ptr<DeviceQueue::State>& state);

std::atomic<int> workers{0};

}  // namespace

DeviceQueue::DeviceQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    ++workers;
    // The queue is one of the executors the app hands out, so its worker is its own: a pool's
    // thread could not be left behind in a job that never returns.
    worker_ = std::thread([state = state_, name = threadName(label_)] {
        if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
        runJobs(state);
        --workers;
    });
}

int DeviceQueue::runningWorkers() { return workers.load(); }

std::string DeviceQueue::threadName(const std::string& label) {
    constexpr std::size_t limit = 15;
    return label.size() <= limit ? label : label.substr(label.size() - limit);
}

DeviceQueue::~DeviceQueue() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
    }
    // Outside the lock: a dropped job may unwind a waiting coroutine, which may submit again.
    dropped.clear();
    state_->wake.notify_all();
    worker_.join();
}

void DeviceQueue::submit(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

bool DeviceQueue::busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->running || !state_->jobs.empty();
}

namespace {

void runJobs(const std::shared_ptr<DeviceQueue::State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        if (state->stopping) return;
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->running = true;
        lock.unlock();
        job();
        job = nullptr;  // captured connections close here, still off the GUI thread
        lock.lock();
        state->running = false;
    }
}

}  // namespace

}  // namespace quorvane
