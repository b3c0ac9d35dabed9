#include "tessellon/concurrency/work_pool.h"

#include <algorithm>
#include <system_error>

namespace tessellon {

WorkPool::WorkPool(std::size_t maxThreads) : maxThreads_(std::max<std::size_t>(maxThreads, 1)) {}

WorkPool::~WorkPool() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> unserved;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        threads.swap(threads_);
        // With no thread to run it, what is queued is let go here.
        if (threads.empty()) unserved.swap(queue_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads) thread.join();
}

void WorkPool::post(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    if (ending_) return;
    queue_.push_back(std::move(work));
    if (idle_ < queue_.size() && threads_.size() < maxThreads_) {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            // The threads there are take it; with none, its owner runs it (see Pending).
        }
    }
    lock.unlock();
    wake_.notify_one();
}

std::size_t WorkPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return; // ending, and nothing left to run
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            work();
        } catch (...) {
            // Its poster keeps its failures (see Pending); the pool serves on.
        }
        work = nullptr; // what it held goes here, off the poster's thread
        lock.lock();
    }
}

} // namespace tessellon
