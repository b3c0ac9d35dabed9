#include "tessellon/concurrency/executor.h"

namespace tessellon {

Executor& inlineExecutor() {
    // Holds no state and no thread, so it may live until the very end.
    static InlineExecutor executor;
    return executor;
}

namespace detail {

bool PendingState::claim() {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::queued) return false;
    stage_ = Stage::running;
    return true;
}

void PendingState::finish() {
    {
        std::lock_guard lock(mutex_);
        stage_ = Stage::finished;
    }
    finished_.notify_all();
}

void PendingState::wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return stage_ == Stage::finished; });
}

} // namespace detail

} // namespace tessellon
