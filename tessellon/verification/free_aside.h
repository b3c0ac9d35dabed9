#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace tessellon {

// Frees the values on a thread of its own, so that a reply need not wait while a large
// screen's layouts are let go; here, as they go out of scope, when no thread is to be had.
template <class... Values>
void freeAside(Values... values) {
    try {
        std::thread([... freed = std::move(values)] {}).detach();
    } catch (const std::system_error&) {
        // Freed here.
    }
}

} // namespace tessellon
