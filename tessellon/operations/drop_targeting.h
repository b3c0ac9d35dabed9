#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tessellon {

// Turns a drag hovering over a tile into a drop decision and a move index, and says
// what a drop does to the layout.
namespace DropTargeting {

enum class Zone { before, center, after };

// Below 0.3 before, above 0.7 after; in between (bounds included) center when
// the entries may merge, else before.
Zone zone(double fraction, bool mergeable);

// The insertion index as seen on screen: the tile's index, plus 1 for `after`.
std::int64_t visualIndex(std::int64_t tileIndex, Zone zone);

// A tile's extent along its row: from its leading to its trailing edge.
struct Span {
    double start = 0;
    double end = 0;
};

// The tile edge a drop beside the tiles goes to, and on which side of that tile.
struct Edge {
    std::int64_t tile = 0;
    Zone zone = Zone::before;
    friend bool operator==(const Edge&, const Edge&) = default;
};

// Where a drop at `x` in the gaps of a row of tiles inserts: at the nearer of the two edges
// around it (before the first tile, after the last). `tiles` are in order and do not overlap.
// Nothing when `x` lies on a tile (the tile decides), there are no tiles, or `x` is not a number.
std::optional<Edge> nearerEdge(const std::vector<Span>& tiles, double x);

// The index for a move, which counts positions after the source has been taken
// out of its container.
std::int64_t finalIndex(std::int64_t visual, bool sameArray, std::int64_t sourceIndex);

// An index that means "the end of that page, dock or folder page"; the layout's
// insertion clamps it.
inline constexpr std::int64_t endIndex = std::numeric_limits<std::int64_t>::max();

// An edit that merges a dragged app into its drop target; may throw EditError.
using MergeAction = std::function<void(HomeScreenLayout&)>;

// What dropping the app at `source` onto the middle of `destination` does: onto an app
// on a page it makes a "New Folder"; onto a folder on a page it joins the end of the
// folder's last page. Nothing for every other pair.
std::optional<MergeAction> mergeAction(const HomeScreenLayout& layout, const EntryLocation& source,
                                       const EntryLocation& destination);

// Both in the dock, both on the same home page, or both on the same page of one folder.
bool sameContainer(const EntryLocation& a, const EntryLocation& b);

// Where a tile drop before or after `destination` moves the source to: the index counts
// positions after the source has left its container.
EntryLocation tileDropLocation(const EntryLocation& source, const EntryLocation& destination, bool after);

// The destination of a move-out of a folder is still a place on the layout: a page that
// exists or the one new page after the last, within the device's page limit, and a slot
// on it (the end, a slot up to the entry count, or 0 on a new page).
bool isMoveOutDestination(const HomeScreenLayout& layout, const EntryLocation& destination, std::int64_t maxPages);

// The app right after the app at `location` on the same home page: dropped onto `location`,
// the two make a folder. Nothing when either of them is no app on a page.
std::optional<EntryLocation> nextAppOnPage(const HomeScreenLayout& layout, const EntryLocation& location);

// The folders standing on the home pages, in page and entry order.
std::vector<EntryLocation> folderLocations(const HomeScreenLayout& layout);

} // namespace DropTargeting

} // namespace tessellon
