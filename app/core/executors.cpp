#include "app/core/executors.h"

#include <mutex>

namespace quorvane {

class Executors::LibraryWork final : public tessellon::Executor {
public:
    explicit LibraryWork(QThreadPool* pool) : pool_(pool) {}

    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        if (pool_) pool_->start(std::move(work));
    }
    void close() {
        std::lock_guard lock(mutex_);
        pool_ = nullptr;
    }

private:
    std::mutex mutex_;
    QThreadPool* pool_;
};

Executors::Executors(std::string deviceLabel)
    : store_(std::make_unique<QThreadPool>()), libraryWork_(std::make_shared<LibraryWork>(store_.get())),
      library_(libraryWork_), device_(std::move(deviceLabel)) {
    store_->setObjectName(QStringLiteral("store"));
}

void Executors::submit(RunOn where, std::function<void()> work) {
    if (where == RunOn::deviceQueue) device_.submit(std::move(work));
    else store_->start(std::move(work));
}

Executors::~Executors() {
    libraryWork_->close();
    // Dropping a queued call unwinds the job waiting for it, as the device queue does. The
    // calls under way end, and the pool's threads are joined, as it goes.
    store_->clear();
}

bool Executors::busy() const { return device_.busy() || store_->activeThreadCount() > 0; }

}  // namespace quorvane
