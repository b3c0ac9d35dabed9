#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/drop_targeting.h"
#include "tessellon/operations/entry_location.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace quorvane::drops {

// An index that means "the end of that page, dock or folder page"; the layout's
// insertion clamps it.
inline constexpr std::int64_t endIndex = std::numeric_limits<std::int64_t>::max();

// An edit that merges a dragged app into its drop target; may throw EditError.
using MergeAction = std::function<void(tessellon::HomeScreenLayout&)>;

// What dropping the app at `source` onto the middle of `destination` does: onto an app
// on a page it makes a "New Folder"; onto a folder on a page it joins the end of the
// folder's last page. Nothing for every other pair.
std::optional<MergeAction> mergeAction(const tessellon::HomeScreenLayout& layout,
                                       const tessellon::EntryLocation& source,
                                       const tessellon::EntryLocation& destination);

// Both in the dock, both on the same home page, or both on the same page of one folder.
bool sameContainer(const tessellon::EntryLocation& a, const tessellon::EntryLocation& b);

// Where a tile drop before or after `destination` moves the source to: the index counts
// positions after the source has left its container.
tessellon::EntryLocation tileDropLocation(const tessellon::EntryLocation& source,
                                          const tessellon::EntryLocation& destination, bool after);

// The destination of a move-out of a folder is still a place on the layout: a page that
// exists or the one new page after the last, within the device's page limit, and a slot
// on it (the end, a slot up to the entry count, or 0 on a new page).
bool isMoveOutDestination(const tessellon::HomeScreenLayout& layout, const tessellon::EntryLocation& destination,
                          std::int64_t maxPages);

}  // namespace quorvane::drops
