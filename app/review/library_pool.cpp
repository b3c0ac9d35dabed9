#include "app/review/library_pool.h"

namespace quorvane {

QThreadPool& libraryPool() {
    // Never destroyed: a static pool's destructor would join a thread still inside a call.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

}  // namespace quorvane
