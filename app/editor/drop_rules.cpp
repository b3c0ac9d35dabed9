/*
 * Decides what a drop does. mergeAction returns an edit only when an app is dropped on a page
 * entry: onto another app it builds a folder, and onto a folder it moves the app to the end of
 * that folder's last page. tileDropLocation turns a before or after drop on a tile into a location
 * in the destination's container. isMoveOutDestination bounds the page slots an app may land in
 * when it leaves a folder.
 */
#include "app/editor/drop_rules.h"

#include "tessellon/operations/layout_editing.h"

namespace quorvane::drops {

using tessellon::EntryLocation;
using tessellon::HomeScreenLayout;
using tessellon::LayoutEdits;

std::optional<MergeAction> mergeAction(const HomeScreenLayout& layout, const EntryLocation& source,
                                       const EntryLocation& destination) {
    auto dragged = LayoutEdits::entry(layout, source);
    // Only apps merge; a dragged folder, or a location that names no entry, gives no action.
    if (!dragged || !dragged->isApp()) return std::nullopt;
    auto target = LayoutEdits::entry(layout, destination);
    // The target must sit on a page, so dock entries and folder items never receive a merge.
    if (!target || !destination.isPage()) return std::nullopt;
    if (target->isApp()) {
        return MergeAction([source, destination](HomeScreenLayout& l) {
            LayoutEdits::makeFolder(l, "New Folder", source, destination);
        });
    }
    if (const auto* folder = target->folder()) {
        // A folder with no pages is addressed at page 0; with three pages the app goes to page 2.
        std::int64_t lastPage = folder->pages.empty() ? 0 : static_cast<std::int64_t>(folder->pages.size()) - 1;
        auto into = EntryLocation::folder(destination.page(), destination.index(), lastPage, endIndex);
        return MergeAction([source, into](HomeScreenLayout& l) { LayoutEdits::move(l, source, into); });
    }
    return std::nullopt;
}

bool sameContainer(const EntryLocation& a, const EntryLocation& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case EntryLocation::Kind::dock:
        return true;
    case EntryLocation::Kind::page:
        return a.page() == b.page();
    case EntryLocation::Kind::folder:
        return a.page() == b.page() && a.entry() == b.entry() && a.folderPage() == b.folderPage();
    }
    return false;
}

EntryLocation tileDropLocation(const EntryLocation& source, const EntryLocation& destination, bool after) {
    using tessellon::DropTargeting;
    auto visual = DropTargeting::visualIndex(destination.index(), after ? DropTargeting::Zone::after
                                                                        : DropTargeting::Zone::before);
    // finalIndex is given the visual index, whether source and destination share a container, and
    // the source's own index.
    auto index = DropTargeting::finalIndex(visual, sameContainer(source, destination), source.index());
    switch (destination.kind()) {
    case EntryLocation::Kind::dock:
        return EntryLocation::dock(index);
    case EntryLocation::Kind::page:
        return EntryLocation::page(destination.page(), index);
    case EntryLocation::Kind::folder:
        break;
    }
    return EntryLocation::folder(destination.page(), destination.entry(), destination.folderPage(), index);
}

bool isMoveOutDestination(const HomeScreenLayout& layout, const EntryLocation& destination, std::int64_t maxPages) {
    if (!destination.isPage()) return false;
    const auto pageCount = static_cast<std::int64_t>(layout.pages.size());
    const auto page = destination.page();
    // The page may equal pageCount, which names a page still to be added, but only while it stays
    // below maxPages.
    if (page < 0 || page > pageCount || page >= maxPages) return false;
    const auto index = destination.index();
    if (index < 0) return false;
    if (index == endIndex) return true;
    // On an existing page the index may reach the entry count, which appends; on the new page only
    // index 0 or endIndex is accepted.
    if (page < pageCount) return index <= static_cast<std::int64_t>(layout.pages[page].entries.size());
    return index == 0;
}

}  // namespace quorvane::drops
