#pragma once

#include "tessellon/model/layout.h"

#include <nlohmann/json_fwd.hpp>

namespace tessellon {

// The layout as agents read it, in the vocabulary of the layout spec. One-way.
namespace LayoutJSON {

// {"dock": [entry...], "pages": [{"page": n, "items": [entry...]}...]}, pages from 1.
nlohmann::ordered_json jsonObject(const HomeScreenLayout& layout);
// {"app", "name"?}, {"folder", "pages"}, {"widget", "size", "contents"} or {"unknown", "note"}.
nlohmann::ordered_json entryObject(const LayoutEntry& entry);
// The same objects where key order does not matter, built without the ordered detour.
nlohmann::json sortedJsonObject(const HomeScreenLayout& layout);

inline constexpr const char* unknownEntryNote =
    "unrecognized entry shape: preserved verbatim on untouched pages, not expressible in a layout spec";

} // namespace LayoutJSON

} // namespace tessellon
