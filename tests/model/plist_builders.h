#pragma once

// Short builders for property-list trees in tests.

#include "tessellon/model/plist_value.h"

#include <utility>

namespace plist_builders {

inline tessellon::PlistValue s(const char* text) { return tessellon::PlistValue::string(text); }

// Filled in place: passing the map through the by-value factory parameter trips a
// false -Wmaybe-uninitialized in GCC 12's variant.
inline tessellon::PlistValue d(tessellon::PlistDict entries) {
    tessellon::PlistValue value = tessellon::PlistValue::dict();
    *value.asDict() = std::move(entries);
    return value;
}

inline tessellon::PlistValue a(tessellon::PlistArray items = {}) {
    tessellon::PlistValue value = tessellon::PlistValue::array();
    *value.asArray() = std::move(items);
    return value;
}

} // namespace plist_builders
