#pragma once

#include "app/core/pool_step.h"

namespace quorvane {

// Library and snapshot-store calls of the windows may wait on a folder lock that the agent
// server holds. They run on this pool, neither on the GUI thread nor on the device queue.
// The pool lives as long as the process, so closing a window never waits for a call.
QThreadPool& libraryPool();

// co_await onLibraryPool(model, [copied values] { return store.list(); })
template <class F>
PoolStep<F> onLibraryPool(QObject* context, F fn) {
    return onPool(libraryPool(), context, std::move(fn));
}

}  // namespace quorvane
