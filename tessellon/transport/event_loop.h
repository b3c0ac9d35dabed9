#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace asio {
class io_context;
}

namespace tessellon {

// Something that lives on an event loop and must be closed there when the loop shuts down.
class LoopResident {
public:
    virtual ~LoopResident() = default;
    // Runs on the loop thread.
    virtual void closeOnLoop() = 0;
};

// An event-loop group of exactly one thread. Every channel on it runs its handlers
// there; nothing that waits for the loop may be called from that thread.
class EventLoopGroup {
public:
    static std::shared_ptr<EventLoopGroup> create();
    ~EventLoopGroup();
    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    asio::io_context& context();
    bool runningInThisThread() const;
    // Throws std::logic_error when called on the loop thread: the caller would wait for itself.
    void requireOffLoop() const;

    // Queues a task on the loop; false once shutdown has begun (the task is dropped).
    bool post(std::function<void()> task);
    // Registers a resident to be closed at shutdown; false once shutdown has begun.
    bool adopt(std::weak_ptr<LoopResident> resident);

    // Closes every resident, lets the loop drain and joins its thread. Idempotent;
    // errors are ignored.
    void shutdown();
    bool isShutDown() const;

private:
    EventLoopGroup();

    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tessellon
