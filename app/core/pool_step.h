#pragma once

#include "app/core/job.h"

#include <QThreadPool>

#include <memory>
#include <optional>

namespace quorvane {

// co_await onPool(pool, model, [copied values] { return blockingCall(); }) gives an Outcome on
// the GUI thread; the job is unwound when `context` is gone by then.
template <class F>
class PoolStep : public JobStep {
public:
    using Result = QueueResult<F>;

    PoolStep(QThreadPool& pool, QObject* context, F fn)
        : JobStep(context), pool_(pool), fn_(std::make_shared<F>(std::move(fn))) {}

    void await_suspend(std::coroutine_handle<> awaiting) {
        pool_.start([slot = result_, back = resumption(awaiting), fn = fn_] {
            runBlocking(*fn, *slot);
            postToGui(nullptr, [back] { back.resume(); });
        });
    }
    Outcome<Result> await_resume() {
        unwindIfAbandoned();
        return std::move(**result_);
    }

private:
    QThreadPool& pool_;
    std::shared_ptr<F> fn_;
    std::shared_ptr<std::optional<Outcome<Result>>> result_ = std::make_shared<std::optional<Outcome<Result>>>();
};

template <class F>
PoolStep<F> onPool(QThreadPool& pool, QObject* context, F fn) {
    return PoolStep<F>(pool, context, std::move(fn));
}

}  // namespace quorvane
