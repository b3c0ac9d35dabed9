#include "app/core/executors.h"

#include <thread>

namespace quorvane {

Executors::Executors(std::string deviceLabel)
    : store_(std::make_unique<QThreadPool>()), device_(std::move(deviceLabel)) {
    store_->setObjectName(QStringLiteral("store"));
}

void Executors::submit(RunOn where, std::function<void()> work) {
    if (where == RunOn::deviceQueue) device_.submit(std::move(work));
    else store_->start(std::move(work));
}

Executors::~Executors() {
    // Dropping a queued call unwinds the job waiting for it, as the device queue does.
    store_->clear();
    if (store_->activeThreadCount() == 0) return;  // idle: its threads are joined now
    // A pool's destructor waits for its calls: a thread of its own waits them out and frees it.
    std::thread([pool = std::move(store_)]() mutable {
        pool->waitForDone();
        pool.reset();
    }).detach();
}

}  // namespace quorvane
