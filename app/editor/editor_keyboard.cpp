// Keyboard moves: each one is the edit a drop onto the matching target makes.
#include "app/editor/editor_model.h"

#include "app/editor/drop_rules.h"

#include "tessellon/operations/layout_editing.h"

namespace quorvane {

using tessellon::EntryLocation;
namespace LayoutEdits = tessellon::LayoutEdits;
using tessellon::LayoutEntry;

// Searches the pages first, then the apps inside each folder, then the dock, and the first match
// wins. Folder items are compared only when the entry sought is an app.
std::optional<EntryLocation> EditorModel::locate(const LayoutEntry& entry) const {
    const auto& pages = session_->layout().pages;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& entries = pages[p].entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == entry) return EntryLocation::page(std::int64_t(p), std::int64_t(i));
            const auto* folder = entries[i].folder();
            if (!folder || !entry.isApp()) continue;
            for (std::size_t fp = 0; fp < folder->pages.size(); ++fp)
                for (std::size_t k = 0; k < folder->pages[fp].size(); ++k)
                    if (folder->pages[fp][k] == *entry.app())
                        return EntryLocation::folder(std::int64_t(p), std::int64_t(i), std::int64_t(fp),
                                                     std::int64_t(k));
        }
    }
    const auto& dock = session_->layout().dock.entries;
    for (std::size_t i = 0; i < dock.size(); ++i)
        if (dock[i] == entry) return EntryLocation::dock(std::int64_t(i));
    return std::nullopt;
}

// Each key is mapped to the target that a drop would use. moveAndLocate then returns the entry's
// new location, or nothing when the move is refused or changes nothing.
std::optional<EntryLocation> EditorModel::keyboardMove(const EntryLocation& from, KeyMove move, QUndoStack* undo,
                                                       std::optional<EntryLocation> moveOutTo) {
    if (writeFlow_->busy()) return std::nullopt;
    const auto entry = LayoutEdits::entry(session_->layout(), from);
    if (!entry) return std::nullopt;
    const auto pageCount = std::int64_t(session_->layout().pages.size());

    // How many entries share the entry's container.
    std::int64_t siblings = 0;
    // For a folder item, the items on its folder page are counted. If that page slot is not a
    // folder, siblings stays 0 and every slot move is refused.
    if (from.isDock()) {
        siblings = std::int64_t(session_->layout().dock.entries.size());
    } else if (from.isPage()) {
        siblings = std::int64_t(session_->layout().pages[std::size_t(from.page())].entries.size());
    } else if (const auto folder =
                   LayoutEdits::entry(session_->layout(), EntryLocation::page(from.page(), from.entry()));
               folder && folder->folder()) {
        siblings = std::int64_t(folder->folder()->pages[std::size_t(from.folderPage())].size());
    }

    std::optional<EntryLocation> to;
    switch (move) {
    case KeyMove::previousSlot:
    case KeyMove::nextSlot: {
        const std::int64_t index = from.index() + (move == KeyMove::nextSlot ? 1 : -1);
        // Slot moves stay inside the container: index 0 with previousSlot gives -1 and is refused.
        if (index < 0 || index >= siblings) return std::nullopt;
        if (from.isDock()) to = EntryLocation::dock(index);
        else if (from.isPage()) to = EntryLocation::page(from.page(), index);
        else to = EntryLocation::folder(from.page(), from.entry(), from.folderPage(), index);
        break;
    }
    case KeyMove::previousPage:
    case KeyMove::nextPage: {
        // Dock entries have no page to step from.
        if (from.isDock()) return std::nullopt;
        const std::int64_t page = from.page() + (move == KeyMove::nextPage ? 1 : -1);
        if (page < 0) return std::nullopt;
        // Past the last page the add-page tab's drop: a new page, if one may be added.
        if (page >= pageCount && pageCount >= session_->metrics().maxPages) return std::nullopt;
        // An existing page receives the entry at its end, and the new page receives it at index 0.
        // For example, with 3 pages, nextPage from page 2 targets page(3, 0) when maxPages is
        // above 3.
        to = page >= pageCount ? EntryLocation::page(pageCount, 0) : EntryLocation::page(page, drops::endIndex);
        break;
    }
    case KeyMove::dockToggle:
        // A folder item leaves to moveOutTo, or else to the end of the current page. A page entry
        // goes to the end of the dock, and a dock entry goes to the end of the current page.
        if (from.isFolder()) to = moveOutTo.value_or(EntryLocation::page(session_->currentPage(), drops::endIndex));
        else if (from.isPage()) to = EntryLocation::dock(drops::endIndex);
        else to = EntryLocation::page(session_->currentPage(), drops::endIndex);
        break;
    }

    return moveAndLocate(from, *to, undo);
}

std::optional<EntryLocation> EditorModel::moveAndLocate(const EntryLocation& from, const EntryLocation& to,
                                                        QUndoStack* undo) {
    // The entry is read before the move so it can be found again afterwards.
    const auto entry = LayoutEdits::entry(session_->layout(), from);
    if (!entry) return std::nullopt;
    const auto before = session_->layout();
    // Moves from a folder onto a page go through moveOutOfFolder's checks, which may refuse them;
    // every other move goes through moveEntry.
    if (from.isFolder() && to.isPage()) {
        if (!moveOutOfFolder(from, to, undo)) return std::nullopt;
    } else {
        moveEntry(from, to, undo);
    }
    // No change means there is no new location to report.
    if (session_->layout() == before) return std::nullopt;
    const auto now = locate(*entry);
    // The view follows the entry onto its page; a dock entry leaves the current page as it is.
    if (now && !now->isDock() && now->page() != session_->currentPage()) setCurrentPage(int(now->page()));
    return now;
}

std::optional<EntryLocation> EditorModel::makeFolderWithNext(const EntryLocation& at, QUndoStack* undo) {
    if (writeFlow_->busy()) return std::nullopt;
    // The next app on the page is the merge source and `at` is the destination, so `at` is
    // returned as the place of the result.
    const auto next = drops::nextAppOnPage(session_->layout(), at);
    if (!next) return std::nullopt;
    const auto action = mergeAction(*next, at);
    if (!action) return std::nullopt;
    const auto before = session_->layout();
    edit(undo, *action, LayoutEdits::entry(session_->layout(), at));
    if (session_->layout() == before) return std::nullopt;
    return at;
}

std::optional<EntryLocation> EditorModel::moveIntoFolder(const EntryLocation& from, const EntryLocation& folder,
                                                         QUndoStack* undo) {
    if (writeFlow_->busy()) return std::nullopt;
    const auto entry = LayoutEdits::entry(session_->layout(), from);
    const auto target = LayoutEdits::entry(session_->layout(), folder);
    // Only an existing folder is accepted; mergeAction also requires the entry to be an app and
    // the folder to sit on a page.
    if (!entry || !target || !target->isFolder()) return std::nullopt;
    const auto action = mergeAction(from, folder);
    if (!action) return std::nullopt;
    const auto before = session_->layout();
    edit(undo, *action, entry);
    if (session_->layout() == before) return std::nullopt;
    const auto now = locate(*entry);
    // When `now` is a folder location, its page() is the top-level page that holds the folder.
    if (now && now->page() != session_->currentPage()) setCurrentPage(int(now->page()));
    return now;
}

std::optional<EntryLocation> EditorModel::moveToPage(const EntryLocation& from, std::int64_t page, QUndoStack* undo) {
    // Negative pages are refused, as are moves while a write is in progress.
    if (writeFlow_->busy() || page < 0) return std::nullopt;
    const auto pageCount = std::int64_t(session_->layout().pages.size());
    // The page may equal pageCount to add a page, but only below maxPages: with maxPages 15 and 15
    // pages, page 15 is refused.
    if (page > pageCount || (page == pageCount && pageCount >= session_->metrics().maxPages)) return std::nullopt;
    // These are the same targets as the keyboard page moves: the end of an existing page, or index
    // 0 of the new one.
    return moveAndLocate(
        from, page == pageCount ? EntryLocation::page(page, 0) : EntryLocation::page(page, drops::endIndex), undo);
}

}  // namespace quorvane
