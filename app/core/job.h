#pragma once

// Main-thread jobs that suspend while the device queue, the store pool or a timer works,
// written as C++20 coroutines (`Executors::run` in executors.h runs their blocking work). A job resumes on the GUI
// thread, in the order its steps are written, and never inside a nested event loop. When the model that started a job
// is destroyed while the job is suspended, the job is unwound at its next resumption by a `JobAbandoned` thrown from
// the awaited step: no later step runs and every frame is freed. A step that is dropped without an answer (a stopped
// queue, a cancelled timer, an event the loop never delivered) unwinds the job the same way, so no frame stays
// suspended for ever. Jobs therefore never use `catch (...)`: failures of blocking work arrive as values (`Outcome`),
// not exceptions.

#include "app/core/clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane {

// Thrown into a suspended job whose model has gone; only the outermost `Job` swallows it.
struct JobAbandoned {};

// Runs `fn` on the GUI thread later, unless `context` is gone by then.
void postToGui(QObject* context, std::function<void()> fn);

// The way back into a suspended job. Copies share one resumption: the first `resume()` runs
// the job on; when the last copy goes without one, the job is unwound with `JobAbandoned`
// instead, on the GUI thread (a copy dropped elsewhere sends the unwinding there, unless the
// application is already gone).
class Resumption {
public:
    Resumption(std::coroutine_handle<> job, bool* abandoned);
    // On the GUI thread; only the first call across all copies does anything.
    void resume() const;

    struct State;

private:
    explicit Resumption(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// What every awaited step shares: it hands out the job's resumption, and on the way back
// unwinds the job when the model is gone or the step was dropped unanswered. A step must not
// move while the job is suspended in it (steps live in the job's frame).
// A step that owns something is named before it is awaited (`Wait wait{...}; co_await wait;`):
// g++ 12 destroys some temporaries of a co_await expression twice.
class JobStep {
public:
    bool await_ready() const noexcept { return false; }

protected:
    explicit JobStep(QObject* context) : context_(context) {}
    JobStep(const JobStep&) = delete;
    JobStep& operator=(const JobStep&) = delete;

    Resumption resumption(std::coroutine_handle<> job) { return Resumption(job, &abandoned_); }
    void unwindIfAbandoned() const {
        if (abandoned_ || !context_) throw JobAbandoned{};
    }

private:
    QPointer<QObject> context_;
    bool abandoned_ = false;
};

// A value or the failure that replaced it.
template <class T>
class Outcome {
public:
    static Outcome success(T value) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    T& value() & {
        rethrowIfFailed();
        return std::get<T>(state_);
    }
    T&& value() && {
        rethrowIfFailed();
        return std::move(std::get<T>(state_));
    }
    std::exception_ptr error() const { return ok() ? nullptr : std::get<std::exception_ptr>(state_); }

private:
    explicit Outcome(T value) : state_(std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : state_(std::move(error)) {}
    void rethrowIfFailed() const {
        if (!ok()) std::rethrow_exception(std::get<std::exception_ptr>(state_));
    }

    std::variant<T, std::exception_ptr> state_;
};

// What a blocking closure returning void gives.
struct Done {
    friend bool operator==(Done, Done) { return true; }
};

template <class F>
using QueueResult = std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, Done, std::invoke_result_t<F>>;

// Runs a step's blocking closure (off the GUI thread) and keeps its value or its failure.
template <class F>
void runBlocking(F& fn, std::optional<Outcome<QueueResult<F>>>& slot) {
    using Result = QueueResult<F>;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            fn();
            slot.emplace(Outcome<Result>::success(Done{}));
        } else {
            slot.emplace(Outcome<Result>::success(fn()));
        }
    } catch (...) {
        // Off the GUI thread: whatever the work throws goes back to the job as its outcome.
        slot.emplace(Outcome<Result>::failure(std::current_exception()));
    }
}

// A fire-and-forget outermost job: starts at once, frees itself when it ends.
struct Job {
    struct promise_type {
        Job get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
};

// A job that another job awaits (once); it starts when awaited.
template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    struct PromiseBase {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    struct promise_type : PromiseBase {
        std::optional<T> value;
        Task get_return_object() noexcept { return Task(Handle::from_promise(*this)); }
        template <class U>
        void return_value(U&& v) {
            value.emplace(std::forward<U>(v));
        }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() {
        auto& p = handle_.promise();
        if (p.error) std::rethrow_exception(p.error);
        return std::move(*p.value);
    }

private:
    explicit Task(Handle h) : handle_(h) {}
    Handle handle_;
};

template <>
struct Task<void>::promise_type : Task<void>::PromiseBase {
    Task get_return_object() noexcept { return Task(Handle::from_promise(*this)); }
    void return_void() noexcept {}
};

template <>
inline void Task<void>::await_resume() {
    if (handle_.promise().error) std::rethrow_exception(handle_.promise().error);
}

// co_await sleepFor(clock, model, seconds)
class SleepStep : public JobStep {
public:
    SleepStep(Clock& clock, QObject* context, double seconds) : JobStep(context), clock_(clock), seconds_(seconds) {}
    void await_suspend(std::coroutine_handle<> awaiting) {
        clock_.after(seconds_, nullptr, [back = resumption(awaiting)] { back.resume(); });
    }
    void await_resume() const { unwindIfAbandoned(); }

private:
    Clock& clock_;
    double seconds_;
};

inline SleepStep sleepFor(Clock& clock, QObject* context, double seconds) { return SleepStep(clock, context, seconds); }

// One result that many jobs wait for (a single-flight operation). Waiters resume on the GUI
// thread, in the order they began waiting, after `finish`.
template <class T>
class SharedResult {
public:
    struct Waiter {
        Resumption back;
        std::optional<T>* answer;  // in the waiting job's frame, which lives while `back` is held
    };
    struct State {
        std::optional<T> value;
        std::vector<Waiter> waiters;
    };

    bool finished() const { return state_->value.has_value(); }
    const std::optional<T>& value() const { return state_->value; }

    void finish(T value) {
        if (state_->value) return;
        state_->value.emplace(std::move(value));
        auto waiters = std::exchange(state_->waiters, {});
        for (auto& w : waiters) {
            *w.answer = *state_->value;
            postToGui(nullptr, [back = w.back] { back.resume(); });
        }
    }

    class Wait : public JobStep {
    public:
        Wait(std::shared_ptr<State> state, QObject* context) : JobStep(context), state_(std::move(state)) {}
        bool await_ready() {
            if (state_->value) answer_ = state_->value;
            return answer_.has_value();
        }
        void await_suspend(std::coroutine_handle<> awaiting) {
            state_->waiters.push_back({resumption(awaiting), &answer_});
            // Only the result's owner keeps the state: a result dropped unfinished unwinds its waiters.
            state_.reset();
        }
        T await_resume() {
            unwindIfAbandoned();
            return std::move(*answer_);
        }

    private:
        std::shared_ptr<State> state_;
        std::optional<T> answer_;
    };

    Wait wait(QObject* context) const { return Wait(state_, context); }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvane
