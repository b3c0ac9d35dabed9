#pragma once

#include "app/shell/current_layout.h"

namespace quorvane {

// Same case with equal payloads: layouts by their own equality, texts exactly; a busy message
// never equals a failure's text.
inline bool operator==(const CurrentLayout& a, const CurrentLayout& b) {
    if (a.isFresh() || b.isFresh()) return a.layout() == b.layout();
    return a.unavailable() == b.unavailable() && a.detail() == b.detail();
}

}  // namespace quorvane
