#pragma once

#include "app/core/job.h"

#include <QThreadPool>

#include <memory>
#include <optional>

namespace quorvane {

// Library and snapshot-store calls of the windows may wait on a folder lock that the agent
// server holds. They run on this pool, neither on the GUI thread nor on the device queue.
// The pool lives as long as the process, so closing a window never waits for a call.
QThreadPool& libraryPool();

// co_await onLibraryPool(model, [copied values] { return store.list(); }) gives an Outcome on
// the GUI thread; the job is unwound when `context` is gone by then.
template <class F>
class PoolStep {
public:
    using Result = QueueResult<F>;

    PoolStep(QObject* context, F fn) : context_(context), fn_(std::make_shared<F>(std::move(fn))) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        auto slot = result_;
        auto fn = fn_;
        libraryPool().start([slot, awaiting, fn] {
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                    (*fn)();
                    slot->emplace(Outcome<Result>::success(Done{}));
                } else {
                    slot->emplace(Outcome<Result>::success((*fn)()));
                }
            } catch (...) {
                slot->emplace(Outcome<Result>::failure(std::current_exception()));
            }
            postToGui(nullptr, [awaiting] { awaiting.resume(); });
        });
    }
    Outcome<Result> await_resume() {
        if (!context_) throw JobAbandoned{};
        return std::move(**result_);
    }

private:
    QPointer<QObject> context_;
    std::shared_ptr<F> fn_;
    std::shared_ptr<std::optional<Outcome<Result>>> result_ = std::make_shared<std::optional<Outcome<Result>>>();
};

template <class F>
PoolStep<F> onLibraryPool(QObject* context, F fn) {
    return PoolStep<F>(context, std::move(fn));
}

}  // namespace quorvane
