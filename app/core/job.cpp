#include "app/core/job.h"

#include "app/core/logging.h"

namespace quorvane {

void postToGui(QObject* context, std::function<void()> fn) {
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target) return;
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

struct Resumption::State {
    std::coroutine_handle<> job;
    bool* abandoned;
    std::thread::id guiThread;

    State(std::coroutine_handle<> j, bool* a, std::thread::id gui) : job(j), abandoned(a), guiThread(gui) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (!job) return;
        *abandoned = true;
        if (std::this_thread::get_id() == guiThread || !QCoreApplication::instance()) {
            // With no application left no GUI thread will run it, so it is unwound here.
            job.resume();
        } else {
            // Unwound on the GUI thread; should that be dropped as well, it ends up here again.
            Resumption there(std::make_shared<State>(std::exchange(job, {}), abandoned, guiThread));
            postToGui(nullptr, [there] { there.resume(); });
        }
    }
};

Resumption::Resumption(std::coroutine_handle<> job, bool* abandoned)
    : state_(std::make_shared<State>(job, abandoned, std::this_thread::get_id())) {}

Resumption::Resumption(std::shared_ptr<State> state) : state_(std::move(state)) {}

void Resumption::resume() const {
    if (auto job = std::exchange(state_->job, {})) job.resume();
}

void Job::promise_type::unhandled_exception() noexcept {
    try {
        throw;
    } catch (const JobAbandoned&) {
        // the model that started the job is gone: nothing is left to update
    } catch (const std::exception& e) {
        qCCritical(lcApp, "%s", e.what());
    } catch (...) {
        // The top of a fire-and-forget job: nothing above it could take the failure.
        qCCritical(lcApp, "a main-thread job failed");
    }
}

}  // namespace quorvane
