#pragma once

#include "tessellon/model/layout.h"

#include <optional>

namespace tessellon {

// Carries a person's edits over onto a layout someone else changed meanwhile.
namespace LayoutRebase {

// `base` is the layout the edits started from, `edited` the edits, `device` the layout as it
// is now. Works page by page (the dock is one more): a page only one side changed takes that
// side's version; a page both changed the same way is kept. Nothing when both changed one
// page differently, or when the result would show an app twice or lose an app both sides
// still hold: those edits and the other change touch the same entries.
std::optional<HomeScreenLayout> rebase(const HomeScreenLayout& base, const HomeScreenLayout& edited,
                                       const HomeScreenLayout& device);

} // namespace LayoutRebase

} // namespace tessellon
