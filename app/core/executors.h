#pragma once

#include "app/core/device_queue.h"
#include "app/core/job.h"

#include "tessellon/concurrency/executor.h"

#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace quorvane {

// Where a blocking call runs.
enum class RunOn {
    // One call at a time, in the order submitted: every device call, and the editing
    // session's snapshot and saved-layout calls, which keep their order with its writes.
    deviceQueue,
    // The saved-layouts and write-history sheets' store calls and the icon cache's sweep, which
    // may wait on a folder lock the agent server holds, and so run neither on the GUI thread
    // nor behind device work; and the icons' reading and decoding.
    storePool,
};

class Executors;

// The step `Executors::run` gives; see there.
template <class F>
class WorkStep : public JobStep {
public:
    using Result = QueueResult<F>;

    WorkStep(Executors& executors, RunOn where, QObject* context, F fn)
        : JobStep(context), executors_(executors), where_(where), fn_(std::move(fn)) {}

    void await_suspend(std::coroutine_handle<> awaiting);
    Outcome<Result> await_resume() {
        unwindIfAbandoned();
        return std::move(**result_);
    }

private:
    Executors& executors_;
    RunOn where_;
    F fn_;
    std::shared_ptr<std::optional<Outcome<Result>>> result_ = std::make_shared<std::optional<Outcome<Result>>>();
};

// Where the app's blocking work runs, owned by the application model and passed by
// reference: the device queue and the store pool (see `RunOn`).
//
// One shutdown rule for both: work not started is dropped, work in flight is waited for, and
// every thread is joined. A call may block for minutes on a silent device or a held lock, so
// the program does not destroy busy executors on its way out (`busy`): it ends the process.
class Executors {
public:
    explicit Executors(std::string deviceLabel = {});
    ~Executors();
    Executors(const Executors&) = delete;
    Executors& operator=(const Executors&) = delete;

    // The one way a job runs blocking work:
    //     auto read = [connection] { return connection->deviceContext(); };
    //     auto context = co_await executors.run(RunOn::deviceQueue, this, read);
    // gives an Outcome on the GUI thread, or unwinds the job when `context` is gone by then
    // or the executor dropped the call. The closure runs on another thread while the job may
    // be unwound, so it captures values and shared pointers only, never the model. It must
    // be a named variable, which `run` moves from: g++ 12 destroys a closure temporary
    // written inside a co_await expression twice, freeing what it captured twice, so the
    // overload for temporaries is deleted. `run_example.h` shows a whole model.
    template <class F>
    WorkStep<std::remove_const_t<F>> run(RunOn where, QObject* context, F& fn) {
        using Closure = std::remove_const_t<F>;
        static_assert(std::is_invocable_v<Closure&>, "the closure takes no arguments");
        static_assert(std::is_copy_constructible_v<Closure>, "the closure is copied to the executor");
        return WorkStep<Closure>(*this, where, context, std::move(fn));
    }
    template <class F>
    void run(RunOn, QObject*, F&&) = delete;

    // Runs `work` there; dropped unstarted at shutdown.
    void submit(RunOn where, std::function<void()> work);

    // The library's work beside its callers (a writer's records, a summary's second walk) and
    // the drafts' disk work, on the store pool; once the executors are gone nothing more is taken, and whoever
    // waits for such work runs it itself. Held by the link options, so a device job that
    // outlives the executors still reaches it.
    const std::shared_ptr<tessellon::Executor>& library() const { return library_; }

    // True while a device job or a store call runs or waits.
    bool busy() const;

    DeviceQueue& device() { return device_; }
    QThreadPool& store() { return *store_; }

private:
    class LibraryWork;

    std::unique_ptr<QThreadPool> store_;
    std::shared_ptr<LibraryWork> libraryWork_;
    std::shared_ptr<tessellon::Executor> library_;
    // Last member: destroyed first, so no queued device job outlives what it was given.
    DeviceQueue device_;
};

template <class F>
void WorkStep<F>::await_suspend(std::coroutine_handle<> awaiting) {
    executors_.submit(where_, [slot = result_, back = resumption(awaiting), fn = std::move(fn_)]() mutable {
        runBlocking(fn, *slot);
        postToGui(nullptr, [back] { back.resume(); });
    });
}

}  // namespace quorvane
