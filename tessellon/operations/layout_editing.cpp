/*
 * Carries out the canvas edits on a HomeScreenLayout at EntryLocations. Small helpers check
 * indices, clamp insertion points, take entries out, put them in and prune what is left empty.
 * move, makeFolder and removeWidget run their checks, work on a copy and assign it back only at
 * the end, so an exception leaves the caller's layout as it was. renameFolder and resizeWidget
 * check first and then change one field in place. In move the order is: remove the source, check
 * the destination, insert, prune.
 */
#include "tessellon/operations/layout_editing.h"

#include "tessellon/model/device_metrics.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tessellon {
namespace {

// A name a person gives a folder: never empty, and without the control codes no typed name
// holds, which the device would keep and a property list's XML form cannot carry.
void requireFolderName(const std::string& name, const EntryLocation& at) {
    // Emptiness is checked before the control scan; the error names the location and the offending
    // code point as text.
    if (name.empty()) throw EditError::emptyFolderName();
    if (const auto control = text::firstControlCode(name))
        throw EditError::controlInFolderName(at.description(), text::codePointText(*control));
}

// A valid position in a list of `size` elements, or nothing.
std::optional<std::size_t> position(std::int64_t index, std::size_t size) {
    // Negative and too-large indices both fail; casting only after the negative check keeps the
    // comparison with the unsigned size sound. Index 3 in a list of 3 gives nothing.
    if (index < 0 || static_cast<std::uint64_t>(index) >= size) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// An insertion point clamped to 0...size.
std::size_t clampedInsertion(std::int64_t index, std::size_t size) {
    // For size 4: -2 gives 0, 2 gives 2, 9 gives 4, which means append.
    if (index <= 0) return 0;
    if (static_cast<std::uint64_t>(index) >= size) return size;
    return static_cast<std::size_t>(index);
}

// Null when either the page or the index is out of range.
LayoutEntry* pageEntry(HomeScreenLayout& layout, std::int64_t page, std::int64_t index) {
    auto p = position(page, layout.pages.size());
    if (!p) return nullptr;
    auto& entries = layout.pages[*p].entries;
    auto i = position(index, entries.size());
    return i ? &entries[*i] : nullptr;
}

// Also null when the entry there is not a folder.
Folder* pageFolder(HomeScreenLayout& layout, std::int64_t page, std::int64_t index) {
    LayoutEntry* entry = pageEntry(layout, page, index);
    return entry ? entry->folder() : nullptr;
}

// Takes the entry out without tidying up; throws invalidLocation when nothing is there.
LayoutEntry remove(HomeScreenLayout& layout, const EntryLocation& location) {
    // The error is built only when a check fails.
    auto invalid = [&] { return EditError::invalidLocation(location.description()); };
    switch (location.kind()) {
    case EntryLocation::Kind::dock: {
        auto& entries = layout.dock.entries;
        auto i = position(location.index(), entries.size());
        if (!i) throw invalid();
        // The entry is moved out before erase, since erase shifts the elements that follow.
        LayoutEntry entry = std::move(entries[*i]);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*i));
        return entry;
    }
    case EntryLocation::Kind::page: {
        auto p = position(location.page(), layout.pages.size());
        if (!p) throw invalid();
        auto& entries = layout.pages[*p].entries;
        auto i = position(location.index(), entries.size());
        if (!i) throw invalid();
        LayoutEntry entry = std::move(entries[*i]);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*i));
        return entry;
    }
    case EntryLocation::Kind::folder: {
        Folder* folder = pageFolder(layout, location.page(), location.entry());
        if (!folder) throw invalid();
        auto fp = position(location.folderPage(), folder->pages.size());
        if (!fp) throw invalid();
        auto& apps = folder->pages[*fp];
        auto i = position(location.index(), apps.size());
        if (!i) throw invalid();
        // Folder pages hold apps, so the app is wrapped as an entry; any interior page or folder
        // it empties is left for prune.
        App app = std::move(apps[*i]);
        apps.erase(apps.begin() + static_cast<std::ptrdiff_t>(*i));
        return LayoutEntry(std::move(app));
    }
    }
    throw invalid();
}

// Puts an entry in, clamping positions. Folder locations need a folder at
// (page, entry) and an app; callers check both beforehand.
void insert(HomeScreenLayout& layout, LayoutEntry entry, const EntryLocation& location) {
    switch (location.kind()) {
    case EntryLocation::Kind::dock: {
        auto& entries = layout.dock.entries;
        entries.insert(entries.begin() +
                           static_cast<std::ptrdiff_t>(clampedInsertion(location.index(), entries.size())),
                       std::move(entry));
        return;
    }
    case EntryLocation::Kind::page: {
        // A page at or beyond the end gets exactly one new page, however large the number.
        const std::size_t requested = clampedInsertion(location.page(), layout.pages.size());
        // With 2 pages and page 7 requested: the clamp gives 2, one page is appended, and p =
        // min(2, 2) = 2, the new page.
        if (requested >= layout.pages.size()) layout.pages.push_back(Page{});
        // The min keeps p inside the list whether or not a page was appended.
        const std::size_t p = std::min(requested, layout.pages.size() - 1);
        auto& entries = layout.pages[p].entries;
        entries.insert(entries.begin() +
                           static_cast<std::ptrdiff_t>(clampedInsertion(location.index(), entries.size())),
                       std::move(entry));
        return;
    }
    case EntryLocation::Kind::folder: {
        Folder* folder = pageFolder(layout, location.page(), location.entry());
        App* app = entry.app();
        // Returns without effect when the folder or the app is missing, which is why callers check
        // first.
        if (!folder || !app) return;
        // A folder without interior pages gets one, whatever the requested page.
        if (location.folderPage() < 0 ? folder->pages.empty()
                                      : static_cast<std::uint64_t>(location.folderPage()) >= folder->pages.size()) {
            folder->pages.emplace_back();
        }
        // With 1 interior page and folderPage 5, a page is appended (2 pages), 5 clamps to 2, and
        // min(2, 1) = 1 picks the new page; a negative folderPage lands on page 0.
        const std::size_t fp =
            std::min(clampedInsertion(location.folderPage(), folder->pages.size()), folder->pages.size() - 1);
        auto& apps = folder->pages[fp];
        apps.insert(apps.begin() + static_cast<std::ptrdiff_t>(clampedInsertion(location.index(), apps.size())),
                    std::move(*app));
        return;
    }
    }
}

// True when any folder on the page has no interior pages or an empty one; prune rebuilds only such
// pages.
bool hasEmptyFolderPart(const Page& page) {
    return std::any_of(page.entries.begin(), page.entries.end(), [](const LayoutEntry& entry) {
        const Folder* folder = entry.folder();
        return folder && (folder->pages.empty() || std::any_of(folder->pages.begin(), folder->pages.end(),
                                                               [](const auto& apps) { return apps.empty(); }));
    });
}

// Removes empty folder pages, then empty folders, then empty pages. The dock is left alone.
// Looks before it changes anything, so the pages it leaves alone stay shared.
void prune(HomeScreenLayout& layout) {
    const PageList& pages = layout.pages;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (!hasEmptyFolderPart(pages[p])) continue;
        Page& page = layout.pages[p];
        std::vector<LayoutEntry> kept;
        kept.reserve(page.entries.size());
        for (auto& entry : page.entries) {
            if (Folder* folder = entry.folder()) {
                auto& interior = folder->pages;
                interior.erase(
                    std::remove_if(interior.begin(), interior.end(), [](const auto& apps) { return apps.empty(); }),
                    interior.end());
                // A folder whose interior pages were all empty leaves the page entirely.
                if (interior.empty()) continue;
            }
            kept.push_back(std::move(entry));
        }
        page.entries = std::move(kept);
    }
    // Counting down means an erase never shifts a page still to be visited; pages emptied by the
    // first pass go too.
    for (std::size_t p = pages.size(); p-- > 0;) {
        if (pages[p].entries.empty()) layout.pages.erase(layout.pages.begin() + static_cast<std::ptrdiff_t>(p));
    }
}

} // namespace

// Returns a copy; a folder's app comes back wrapped as an entry.
std::optional<LayoutEntry> LayoutEdits::entry(const HomeScreenLayout& layout, const EntryLocation& location) {
    switch (location.kind()) {
    case EntryLocation::Kind::dock: {
        auto i = position(location.index(), layout.dock.entries.size());
        if (!i) return std::nullopt;
        return layout.dock.entries[*i];
    }
    case EntryLocation::Kind::page: {
        auto p = position(location.page(), layout.pages.size());
        if (!p) return std::nullopt;
        const auto& entries = layout.pages[*p].entries;
        auto i = position(location.index(), entries.size());
        if (!i) return std::nullopt;
        return entries[*i];
    }
    case EntryLocation::Kind::folder: {
        auto p = position(location.page(), layout.pages.size());
        if (!p) return std::nullopt;
        const auto& entries = layout.pages[*p].entries;
        auto e = position(location.entry(), entries.size());
        if (!e) return std::nullopt;
        const Folder* folder = entries[*e].folder();
        if (!folder) return std::nullopt;
        auto fp = position(location.folderPage(), folder->pages.size());
        if (!fp) return std::nullopt;
        const auto& apps = folder->pages[*fp];
        auto i = position(location.index(), apps.size());
        if (!i) return std::nullopt;
        return LayoutEntry(apps[*i]);
    }
    }
    return std::nullopt;
}

void LayoutEdits::move(HomeScreenLayout& layout, const EntryLocation& from, const EntryLocation& to) {
    // Identical locations do nothing at all, not even a prune.
    if (from == to) return;
    // Work on a copy so that any refusal leaves the caller's layout untouched.
    HomeScreenLayout edited = layout;
    LayoutEntry moving = remove(edited, from);
    EntryLocation destination = to;
    // remove has already refused a bad source; these kind checks come after it, on the copy.
    if (to.isDock() && !moving.isApp()) throw EditError::dockAppsOnly();
    if (to.isFolder()) {
        if (!moving.isApp()) throw EditError::folderAppsOnly();
        std::int64_t folderEntry = to.entry();
        // Taking the source out from earlier on the same page shifts the folder left: source index
        // 1, folder at 3, so the folder now stands at 2.
        if (from.isPage() && from.page() == to.page() && from.index() < folderEntry) folderEntry -= 1;
        destination = EntryLocation::folder(to.page(), folderEntry, to.folderPage(), to.index());
        // The destination must name a folder standing on a page; the source is never lost.
        // A refusal leaves the layout as it was, so it names the place as the caller gave it.
        const EntryLocation folderSlot = EntryLocation::page(to.page(), to.entry());
        // The folder is looked up at its shifted index, while errors name the slot the caller
        // gave.
        LayoutEntry* target = pageEntry(edited, to.page(), folderEntry);
        if (!target) throw EditError::invalidLocation(folderSlot.description());
        if (!target->isFolder()) throw EditError::notAFolder(folderSlot.description());
    }
    // Pruning runs after insertion, so the destination is resolved against pages as they were
    // after the removal.
    insert(edited, std::move(moving), destination);
    prune(edited);
    layout = std::move(edited);
}

void LayoutEdits::makeFolder(HomeScreenLayout& layout, const std::string& name, const EntryLocation& merging,
                             const EntryLocation& onto) {
    requireFolderName(name, onto);
    // An app cannot be merged with itself.
    if (merging == onto) throw EditError::invalidLocation(onto.description());
    if (onto.isDock()) throw EditError::dockAppsOnly();
    // A folder cannot stand inside a folder.
    if (onto.isFolder()) throw EditError::folderAppsOnly();
    // Both lookups run on the unchanged layout and return copies, so the apps placed in the folder
    // come from these.
    auto target = entry(layout, onto);
    if (!target || !target->isApp()) throw EditError::notAnApp(onto.description());
    auto source = entry(layout, merging);
    if (!source || !source->isApp()) throw EditError::notAnApp(merging.description());

    HomeScreenLayout edited = layout;
    remove(edited, merging);
    std::int64_t targetIndex = onto.index();
    // The same left shift as in move when the source sat earlier on the target's page.
    if (merging.isPage() && merging.page() == onto.page() && merging.index() < targetIndex) targetIndex -= 1;
    LayoutEntry* slot = pageEntry(edited, onto.page(), targetIndex);
    if (!slot) throw EditError::invalidLocation(onto.description()); // cannot happen after the checks above
    Folder folder;
    folder.displayName = name;
    // One interior page, target app first, then source.
    folder.pages = {{*target->app(), *source->app()}};
    *slot = LayoutEntry(std::move(folder));
    prune(edited);
    layout = std::move(edited);
}

void LayoutEdits::renameFolder(HomeScreenLayout& layout, const EntryLocation& at, const std::string& name) {
    requireFolderName(name, at);
    // Only page locations can name a folder; dock and folder locations fall to the notAFolder
    // error.
    Folder* folder = at.isPage() ? pageFolder(layout, at.page(), at.index()) : nullptr;
    if (!folder) throw EditError::notAFolder(at.description());
    folder->displayName = name;
}

void LayoutEdits::removeWidget(HomeScreenLayout& layout, const EntryLocation& at) {
    auto found = entry(layout, at);
    if (!found || !found->isWidget()) throw EditError::notAWidget(at.description());
    HomeScreenLayout edited = layout;
    remove(edited, at);
    // Prune removes the page if the widget was its last entry.
    prune(edited);
    layout = std::move(edited);
}

void LayoutEdits::resizeWidget(HomeScreenLayout& layout, const EntryLocation& at, const std::string& gridSize) {
    // The size is validated before the location, so an unknown size is reported even at a bad
    // location.
    if (!DeviceMetrics::isKnownWidgetGridSize(gridSize)) throw EditError::unknownGridSize(gridSize);
    LayoutEntry* found = at.isPage() ? pageEntry(layout, at.page(), at.index()) : nullptr;
    Widget* widget = found ? found->widget() : nullptr;
    if (!widget) throw EditError::notAWidget(at.description());
    // Overwrites any existing gridSize; widgets are found only on pages here.
    widget->raw["gridSize"] = PlistValue::string(gridSize);
}

} // namespace tessellon
