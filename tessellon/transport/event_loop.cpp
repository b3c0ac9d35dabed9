#include "tessellon/transport/event_loop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <optional>
#include <stdexcept>

namespace tessellon {

struct EventLoopGroup::State {
    asio::io_context context{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::thread::id threadID;
    mutable std::mutex mutex;
    std::mutex joinMutex;
    bool shutDown = false;
    std::vector<std::weak_ptr<LoopResident>> residents;
};

EventLoopGroup::EventLoopGroup() : state_(std::make_shared<State>()) {
    state_->work.emplace(state_->context.get_executor());
    // A thread of its own, not the program's executor: the loop serves every channel for as
    // long as the group lives, and would hold one of that executor's threads all along. It
    // owns the state it runs on, so a group let go on its own thread ends after it returns.
    state_->thread = std::thread([state = state_] {
        for (;;) {
            try {
                state->context.run();
                return;
            } catch (...) {
                // A handler must not take the loop down with it; keep serving.
            }
        }
    });
    state_->threadID = state_->thread.get_id();
}

std::shared_ptr<EventLoopGroup> EventLoopGroup::create() {
    return std::shared_ptr<EventLoopGroup>(new EventLoopGroup());
}

EventLoopGroup::~EventLoopGroup() {
    if (runningInThisThread()) {
        // The last holder let go on the loop itself, which cannot join itself: it stops,
        // and its thread frees the state once run() has returned.
        state_->work.reset();
        state_->context.stop();
        state_->thread.detach();
        return;
    }
    shutdown();
}

asio::io_context& EventLoopGroup::context() { return state_->context; }

bool EventLoopGroup::runningInThisThread() const { return std::this_thread::get_id() == state_->threadID; }

void EventLoopGroup::requireOffLoop() const {
    if (runningInThisThread()) throw std::logic_error("device link call on its own event-loop thread");
}

bool EventLoopGroup::post(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    if (state_->shutDown) return false;
    asio::post(state_->context, std::move(task));
    return true;
}

bool EventLoopGroup::adopt(std::weak_ptr<LoopResident> resident) {
    std::lock_guard lock(state_->mutex);
    if (state_->shutDown) return false;
    std::erase_if(state_->residents, [](const std::weak_ptr<LoopResident>& r) { return r.expired(); });
    state_->residents.push_back(std::move(resident));
    return true;
}

void EventLoopGroup::shutdown() {
    requireOffLoop();
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->shutDown) {
            state_->shutDown = true;
            auto residents = std::move(state_->residents);
            asio::post(state_->context, [residents = std::move(residents)] {
                for (const auto& weak : residents) {
                    if (auto resident = weak.lock()) resident->closeOnLoop();
                }
            });
            // With every resident closed and its operations aborted, run() returns.
            state_->work.reset();
        }
    }
    std::lock_guard join(state_->joinMutex);
    if (state_->thread.joinable()) state_->thread.join();
}

bool EventLoopGroup::isShutDown() const {
    std::lock_guard lock(state_->mutex);
    return state_->shutDown;
}

} // namespace tessellon
