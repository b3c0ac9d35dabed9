/*
 * Turns a pointer position over a row of tiles into a drop location. The fraction across a tile
 * picks a zone, and the zone gives a visual index. That index is lowered by one when the dragged
 * entry leaves the same container ahead of it. tileDropLocation chains visualIndex, sameContainer
 * and finalIndex to build the location passed to edits. mergeAction instead returns a deferred
 * edit that makes a folder from two apps or moves an app into an existing folder, while the
 * remaining helpers only inspect a layout.
 */
#include "tessellon/operations/drop_targeting.h"

#include "tessellon/operations/layout_editing.h"

#include <cmath>
#include <limits>

namespace tessellon {

// Example: 0.2 gives before and 0.8 gives after, while 0.5 gives center only when mergeable and
// before otherwise. The boundaries 0.3 and 0.7 themselves fall in the middle band.
DropTargeting::Zone DropTargeting::zone(double fraction, bool mergeable) {
    if (fraction < 0.3) return Zone::before;
    if (fraction > 0.7) return Zone::after;
    return mergeable ? Zone::center : Zone::before;
}

// Before and center both keep the tile's own index; after points one slot past it.
std::int64_t DropTargeting::visualIndex(std::int64_t tileIndex, Zone zone) {
    if (zone != Zone::after) return tileIndex;
    // Saturate rather than overflow on an absurd index.
    return tileIndex == std::numeric_limits<std::int64_t>::max() ? tileIndex : tileIndex + 1;
}

// The walk stops at the first tile starting beyond x, so it expects tiles in increasing order. An
// x inside a tile, or NaN, yields no edge.
std::optional<DropTargeting::Edge> DropTargeting::nearerEdge(const std::vector<Span>& tiles, double x) {
    if (tiles.empty() || std::isnan(x)) return std::nullopt;
    const auto last = static_cast<std::int64_t>(tiles.size()) - 1;
    for (std::int64_t i = 0; i <= last; ++i) {
        const Span& tile = tiles[static_cast<std::size_t>(i)];
        if (x < tile.start) {
            if (i == 0) return Edge{0, Zone::before};
            // In the gap after the previous tile: ties go to the earlier edge.
            const Span& previous = tiles[static_cast<std::size_t>(i - 1)];
            // Example: if the previous tile ends at 10 and this one starts at 20, then x = 15
            // gives 5 <= 5, so the previous tile's after edge wins.
            if (x - previous.end <= tile.start - x) return Edge{i - 1, Zone::after};
            return Edge{i, Zone::before};
        }
        if (x < tile.end) return std::nullopt;
    }
    // Past every tile's end, the drop lands after the last tile.
    return Edge{last, Zone::after};
}

// Example: moving index 1 to visual 4 in the same array gives 3, because removing the source first
// shifts later slots down. A source at or after the visual index leaves it unchanged.
std::int64_t DropTargeting::finalIndex(std::int64_t visual, bool sameArray, std::int64_t sourceIndex) {
    // sourceIndex < visual, so visual - 1 cannot overflow.
    return sameArray && sourceIndex < visual ? visual - 1 : visual;
}

std::optional<DropTargeting::MergeAction> DropTargeting::mergeAction(const HomeScreenLayout& layout,
                                                                     const EntryLocation& source,
                                                                     const EntryLocation& destination) {
    // Only an app can be dragged onto something to merge.
    auto dragged = LayoutEdits::entry(layout, source);
    if (!dragged || !dragged->isApp()) return std::nullopt;
    auto target = LayoutEdits::entry(layout, destination);
    // Merging is only offered for targets on a page, not in the dock or inside a folder.
    if (!target || !destination.isPage()) return std::nullopt;
    if (target->isApp()) {
        return MergeAction([source, destination](HomeScreenLayout& l) {
            LayoutEdits::makeFolder(l, "New Folder", source, destination);
        });
    }
    if (const auto* folder = target->folder()) {
        // An app dropped on a folder goes to the end of the folder's last page; a folder with no
        // pages uses page 0.
        std::int64_t lastPage = folder->pages.empty() ? 0 : static_cast<std::int64_t>(folder->pages.size()) - 1;
        auto into = EntryLocation::folder(destination.page(), destination.index(), lastPage, endIndex);
        return MergeAction([source, into](HomeScreenLayout& l) { LayoutEdits::move(l, source, into); });
    }
    return std::nullopt;
}

bool DropTargeting::sameContainer(const EntryLocation& a, const EntryLocation& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case EntryLocation::Kind::dock: return true;
    case EntryLocation::Kind::page: return a.page() == b.page();
    case EntryLocation::Kind::folder:
        // Folder locations match only when they share page, entry and folder page; the dock counts
        // as one container.
        return a.page() == b.page() && a.entry() == b.entry() && a.folderPage() == b.folderPage();
    }
    return false;
}

EntryLocation DropTargeting::tileDropLocation(const EntryLocation& source, const EntryLocation& destination,
                                              bool after) {
    auto visual = visualIndex(destination.index(), after ? Zone::after : Zone::before);
    auto index = finalIndex(visual, sameContainer(source, destination), source.index());
    switch (destination.kind()) {
    case EntryLocation::Kind::dock: return EntryLocation::dock(index);
    case EntryLocation::Kind::page: return EntryLocation::page(destination.page(), index);
    case EntryLocation::Kind::folder: break;
    }
    return EntryLocation::folder(destination.page(), destination.entry(), destination.folderPage(), index);
}

bool DropTargeting::isMoveOutDestination(const HomeScreenLayout& layout, const EntryLocation& destination,
                                         std::int64_t maxPages) {
    if (!destination.isPage()) return false;
    const auto pageCount = static_cast<std::int64_t>(layout.pages.size());
    const auto page = destination.page();
    // A page equal to pageCount means a new page after the last, allowed while it stays under
    // maxPages.
    if (page < 0 || page > pageCount || page >= maxPages) return false;
    const auto index = destination.index();
    if (index < 0) return false;
    if (index == endIndex) return true;
    // On an existing page the index may equal the entry count, which appends.
    if (page < pageCount) return index <= static_cast<std::int64_t>(layout.pages[page].entries.size());
    // A page that does not exist yet only accepts index 0.
    return index == 0;
}

std::optional<EntryLocation> DropTargeting::nextAppOnPage(const HomeScreenLayout& layout,
                                                          const EntryLocation& location) {
    if (!location.isPage()) return std::nullopt;
    auto here = LayoutEdits::entry(layout, location);
    if (!here || !here->isApp()) return std::nullopt;
    // endIndex names no concrete slot, so there is no next one to step to.
    if (location.index() == endIndex) return std::nullopt;
    const auto next = EntryLocation::page(location.page(), location.index() + 1);
    auto there = LayoutEdits::entry(layout, next);
    if (!there || !there->isApp()) return std::nullopt;
    return next;
}

// Lists only folders placed directly on pages, in page then entry order; the dock is not searched.
std::vector<EntryLocation> DropTargeting::folderLocations(const HomeScreenLayout& layout) {
    std::vector<EntryLocation> folders;
    for (std::size_t page = 0; page < layout.pages.size(); ++page) {
        const auto& entries = layout.pages[page].entries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].isFolder())
                folders.push_back(EntryLocation::page(static_cast<std::int64_t>(page), static_cast<std::int64_t>(i)));
    }
    return folders;
}

} // namespace tessellon
