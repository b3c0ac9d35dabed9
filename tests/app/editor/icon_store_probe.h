// What the icon store's tests wait for, over the simulator and over the device in memory alike.
#pragma once

#include "app/editor/icon_store.h"
#include "app_test_support.h"

#include <optional>
#include <string>

namespace quorvane::testing {

// Whether `store` comes to show `id` in `kind` (at `attempt` when it is not 0) within the wait.
inline bool iconReaches(const IconStore& store, const std::string& id, tessellon::IconLoadState::Kind kind,
                        int attempt = 0) {
    return waitUntil([&] {
        const std::optional<tessellon::IconLoadState> s = store.tracker()[id];
        return s && s->kind() == kind && (attempt == 0 || s->attempt() == attempt);
    });
}

}  // namespace quorvane::testing
