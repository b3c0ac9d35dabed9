#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tessellon {

// Where the library runs work beside the caller's own: the program hands one in, and the
// library starts no thread of its own but two that must be their own (each says why where
// it is made): a device link's event loop, and a lock wait given a time limit. Work posted
// here captures nothing it does not own, unless its poster waits for it (see `Pending`).
class Executor {
public:
    virtual ~Executor() = default;
    // Runs `work` once, on a thread of the executor's or here before returning; an executor
    // that is going may destroy it unrun instead. Thread-safe.
    virtual void post(std::function<void()> work) = 0;
};

// Runs work at once on the posting thread.
class InlineExecutor final : public Executor {
public:
    void post(std::function<void()> work) override { work(); }
};

// The executor of callers that were handed none: the calling thread.
Executor& inlineExecutor();

namespace detail {

// Run by whichever comes first: a thread of the executor, or the owner asking for the result.
class PendingState {
public:
    // True for the one caller that is to run the work.
    bool claim();
    void finish();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    enum class Stage { queued, running, finished } stage_ = Stage::queued;
};

template <class T>
struct PendingResult : PendingState {
    std::function<T()> work;
    std::optional<T> value;
    std::exception_ptr error;

    void run() {
        try {
            value.emplace(work());
        } catch (...) {
            // Rethrown to the owner by get().
            error = std::current_exception();
        }
        work = nullptr;
        finish();
    }
};

template <>
struct PendingResult<void> : PendingState {
    std::function<void()> work;
    std::exception_ptr error;

    void run() {
        try {
            work();
        } catch (...) {
            // Rethrown to the owner by get().
            error = std::current_exception();
        }
        work = nullptr;
        finish();
    }
};

} // namespace detail

// A result worked out beside the caller (`startBeside`). The work always runs to its end
// before its handle goes, as a std::async future's does: `get` and the destructor run it
// on the calling thread when no thread of the executor has begun it, and otherwise wait
// for it. So a busy, single-threaded or ending executor slows the work but never leaves it
// undone or waiting on itself, and the work may refer to what its owner holds.
template <class T>
class Pending {
public:
    Pending() = default;
    explicit Pending(std::shared_ptr<detail::PendingResult<T>> state) : state_(std::move(state)) {}
    Pending(Pending&&) noexcept = default;
    Pending& operator=(Pending&& other) noexcept {
        if (this != &other) {
            settle();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { settle(); }

    bool valid() const { return state_ != nullptr; }

    // The result, or the work's exception; once. Throws std::logic_error on a handle that
    // holds no work (made empty, moved from, or asked already).
    T get() {
        if (!state_) throw std::logic_error("no work to get a result from");
        auto state = std::move(state_);
        finishOn(*state);
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }

private:
    static void finishOn(detail::PendingResult<T>& state) {
        if (state.claim()) state.run();
        else state.wait();
    }
    void settle() noexcept {
        if (auto state = std::move(state_)) finishOn(*state);
    }

    std::shared_ptr<detail::PendingResult<T>> state_;
};

// Starts `work` on the executor; its result is had through the handle.
template <class F>
Pending<std::invoke_result_t<F&>> startBeside(Executor& executor, F work) {
    using T = std::invoke_result_t<F&>;
    auto state = std::make_shared<detail::PendingResult<T>>();
    state->work = std::move(work);
    try {
        executor.post([state] {
            if (state->claim()) state->run();
        });
    } catch (...) {
        // Not taken (no thread to be had): the owner runs it when it asks.
    }
    return Pending<T>(std::move(state));
}

// Lets the values go on the executor, so that the caller need not wait while large ones are
// freed; here, as they go out of scope, when the executor runs work at once.
template <class... Values>
void freeAside(Executor& executor, Values... values) {
    auto held = std::make_shared<std::tuple<Values...>>(std::move(values)...);
    try {
        executor.post([held = std::move(held)]() mutable { held.reset(); });
    } catch (...) {
        // Freed here.
    }
}

} // namespace tessellon
