#include "app/core/job.h"

#include "app/core/logging.h"

namespace quorvane {

void postToGui(QObject* context, std::function<void()> fn) {
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target) return;
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

void Job::promise_type::unhandled_exception() noexcept {
    try {
        throw;
    } catch (const JobAbandoned&) {
        // the model that started the job is gone: nothing is left to update
    } catch (const std::exception& e) {
        qCCritical(lcApp, "%s", e.what());
    } catch (...) {
        qCCritical(lcApp, "a main-thread job failed");
    }
}

}  // namespace quorvane
