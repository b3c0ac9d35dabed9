#pragma once

#include <utility>

namespace quorvane {

// The observed setter's first half: stores `value` and tells whether that changed `member`,
// so the caller signals only on a real change:
//     if (assignIfChanged(loading_, loading)) emit loadingChanged();
template <class T, class U>
bool assignIfChanged(T& member, U&& value) {
    if (member == value) return false;
    member = std::forward<U>(value);
    return true;
}

}  // namespace quorvane
