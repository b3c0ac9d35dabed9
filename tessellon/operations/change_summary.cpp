#include "tessellon/operations/change_summary.h"

#include "tessellon/operations/folder_identity.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tessellon {
namespace {

// The list an entry stands in.
struct ContainerID {
    enum class Kind { page, folder, dock };
    Kind kind = Kind::dock;
    std::int64_t page = 0; // home page, or the folder's interior page
    std::string key;       // folder key (folder interiors only)

    friend bool operator==(const ContainerID&, const ContainerID&) = default;
    friend auto operator<=>(const ContainerID&, const ContainerID&) = default;
};

enum class Side { before, after };

// One entry of one side. The index only points into the layout it was built from, which
// outlives it; subjects are made when a change needs one.
struct Occurrence {
    Occurrence(std::string key, ContainerID container, ChangeLocation location, const LayoutEntry* entry,
               const App* member, Side side)
        : key(std::move(key)), container(std::move(container)), location(std::move(location)), entry(entry),
          member(member), side(side) {}

    std::string key;
    ContainerID container;
    ChangeLocation location;
    const LayoutEntry* entry; // the home-page or dock entry; null for a folder member
    const App* member;        // the folder member, else null
    Side side;
    // The other side's first occurrence of the same key, looked up once for all the passes.
    const Occurrence* partner = nullptr;
    // Set on the first occurrence of a key that is a member of a created folder.
    mutable bool createdMember = false;

    bool isFolder() const { return entry && entry->isFolder(); }
    ChangeSubject subject() const;
};

ChangeSubject subjectOf(const LayoutEntry& entry) {
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return ChangeSubject::app(entry.app()->displayIdentifier, entry.app()->displayName);
    case LayoutEntry::Kind::folder: return ChangeSubject::folder(entry.folder()->displayName);
    case LayoutEntry::Kind::widget: return ChangeSubject::widget(*entry.widget());
    case LayoutEntry::Kind::unknown: return ChangeSubject::unknown();
    }
    return ChangeSubject::unknown();
}

ChangeSubject Occurrence::subject() const {
    if (member) return ChangeSubject::app(member->displayIdentifier, member->displayName);
    return subjectOf(*entry);
}

struct Index {
    std::deque<Occurrence> all; // stable addresses for the maps below
    // Keyed by views of the occurrences' own keys; the hash is the one of std::string,
    // so the iteration order is that of a map keyed by the strings.
    std::unordered_map<std::string_view, const Occurrence*> byKey;
    std::map<ContainerID, std::vector<const Occurrence*>> byContainer;
    std::unordered_map<std::string, std::vector<const Occurrence*>> membersByFolder;
    std::vector<const Occurrence*>* current = nullptr; // byContainer's list of currentID
    ContainerID currentID;

    const Occurrence* add(Occurrence occurrence) {
        const Occurrence* stored = &all.emplace_back(std::move(occurrence));
        // Entries arrive container by container, so the last list is nearly always the one.
        if (!current || !(currentID == stored->container)) {
            current = &byContainer[stored->container];
            currentID = stored->container;
        }
        current->push_back(stored);
        byKey.try_emplace(std::string_view(stored->key), stored);
        return stored;
    }

    const Occurrence* find(std::string_view key) const {
        const auto it = byKey.find(key);
        return it == byKey.end() ? nullptr : it->second;
    }
};

std::string appKey(const App& app) { return "app:" + app.displayIdentifier; }

// Keys of everything but folders on home pages, which folder identity keys.
std::string key(const LayoutEntry& entry) {
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return appKey(*entry.app());
    case LayoutEntry::Kind::folder:
        // Kept apart from the numbered keys of page folders, so that a dock folder
        // named like one of them ("Games#1") never passes for it.
        return "dock-folder:" + entry.folder()->displayName;
    case LayoutEntry::Kind::widget: {
        const auto& raw = entry.widget()->raw;
        auto it = raw.find("displayIdentifier");
        const std::string* id = it == raw.end() ? nullptr : it->second.asString();
        return "widget:" + (id ? *id : std::string());
    }
    case LayoutEntry::Kind::unknown: return "unknown:" + std::to_string(entry.unknownValue()->hash());
    }
    return {};
}

void index(const HomeScreenLayout& layout, const std::map<FolderIdentity::Ref, std::string>& folderKeys, Side side,
           Index& result) {
    const auto& dock = layout.dock.entries;
    for (std::size_t i = 0; i < dock.size(); ++i) {
        result.add(Occurrence{key(dock[i]), ContainerID{ContainerID::Kind::dock, 0, {}},
                              ChangeLocation::dock(static_cast<std::int64_t>(i) + 1), &dock[i], nullptr, side});
    }
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        const auto& entries = layout.pages[p].entries;
        const auto page = static_cast<std::int64_t>(p);
        const ContainerID pageContainer{ContainerID::Kind::page, page, {}};
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const LayoutEntry& entry = entries[k];
            const auto location = ChangeLocation::page(page + 1, static_cast<std::int64_t>(k) + 1);
            const Folder* folder = entry.folder();
            if (!folder) {
                result.add(Occurrence{key(entry), pageContainer, location, &entry, nullptr, side});
                continue;
            }
            auto found = folderKeys.find(FolderIdentity::Ref{page, static_cast<std::int64_t>(k)});
            const std::string folderKey = found != folderKeys.end() ? found->second : "folder:" + folder->displayName;
            result.add(Occurrence{folderKey, pageContainer, location, &entry, nullptr, side});
            auto& members = result.membersByFolder[folderKey];
            for (std::size_t f = 0; f < folder->pages.size(); ++f) {
                const auto& apps = folder->pages[f];
                for (std::size_t j = 0; j < apps.size(); ++j) {
                    members.push_back(result.add(
                        Occurrence{appKey(apps[j]),
                                   ContainerID{ContainerID::Kind::folder, static_cast<std::int64_t>(f), folderKey},
                                   ChangeLocation::folder(folder->displayName, static_cast<std::int64_t>(f) + 1,
                                                          static_cast<std::int64_t>(j) + 1),
                                   nullptr, &apps[j], side}));
                }
            }
        }
    }
}

// The keys on one longest common subsequence, sorted and without repeats. Of several
// equally long ones, the one that keeps the most entries at their own slot wins: in a
// reversal every single entry is such a subsequence, and the one that stayed put is the
// one not to report. Remaining ties go to dropping the earlier baseline entry.
std::vector<std::string_view> longestCommonSubsequence(const std::vector<const Occurrence*>& a,
                                                       const std::vector<const Occurrence*>& b) {
    std::vector<std::string_view> kept;
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    if (n == 0 || m == 0) return kept;
    // Length first, then the entries kept in place.
    using Score = std::pair<std::uint32_t, std::uint32_t>;
    std::vector<Score> table((n + 1) * (m + 1), Score{0, 0});
    auto at = [&](std::size_t i, std::size_t j) -> Score& { return table[i * (m + 1) + j]; };
    auto matched = [&](std::size_t i, std::size_t j) {
        const Score rest = at(i + 1, j + 1);
        return Score{rest.first + 1, rest.second + (a[i]->location == b[j]->location ? 1U : 0U)};
    };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            Score best = std::max(at(i + 1, j), at(i, j + 1));
            // A key may repeat (identical unknown entries), so taking a match is not always best.
            if (a[i]->key == b[j]->key) best = std::max(best, matched(i, j));
            at(i, j) = best;
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        if (a[i]->key == b[j]->key && matched(i, j) == at(i, j)) {
            kept.push_back(a[i]->key);
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

// Keys whose values differ, device-owned keys left out, in the standard text order.
std::vector<std::string> changedKeys(const PlistDict& before, const PlistDict& after) {
    const auto& deviceOwned = LayoutDiff::deviceOwnedKeys();
    std::set<std::string> keys;
    for (const auto& [k, v] : before) keys.insert(k);
    for (const auto& [k, v] : after) keys.insert(k);
    std::vector<std::string> changed;
    for (const auto& k : keys) {
        if (deviceOwned.count(k)) continue;
        auto b = before.find(k);
        auto a = after.find(k);
        if (b == before.end() || a == after.end() || b->second != a->second) changed.push_back(k);
    }
    std::sort(changed.begin(), changed.end(), text::StandardLess{});
    return changed;
}

void inPlaceChanges(const Occurrence& b, const Occurrence& a, std::vector<LayoutChange>& into) {
    if (!b.entry || !a.entry) return; // folder members carry nothing but their identifier
    if (const Widget* before = b.entry->widget()) {
        const Widget* after = a.entry->widget();
        if (!after) return;
        const std::string oldSize = before->gridSize();
        const std::string newSize = after->gridSize();
        if (oldSize != newSize) into.push_back(LayoutChange::widgetResized(*after, a.location, oldSize, newSize));
        PlistDict oldRaw = before->raw;
        PlistDict newRaw = after->raw;
        oldRaw.erase("gridSize");
        newRaw.erase("gridSize");
        auto keys = changedKeys(oldRaw, newRaw);
        if (!keys.empty())
            into.push_back(LayoutChange::modified(ChangeSubject::widget(*after), a.location, std::move(keys)));
        return;
    }
    if (const Folder* before = b.entry->folder()) {
        const Folder* after = a.entry->folder();
        if (!after) return;
        auto keys = changedKeys(before->extra, after->extra);
        if (!keys.empty()) {
            into.push_back(
                LayoutChange::modified(ChangeSubject::folder(after->displayName), a.location, std::move(keys)));
        }
    }
}

int rank(LayoutChange::Kind kind) {
    switch (kind) {
    case LayoutChange::Kind::removed: return 0;
    case LayoutChange::Kind::moved: return 1;
    case LayoutChange::Kind::added: return 2;
    case LayoutChange::Kind::widgetResized:
    case LayoutChange::Kind::modified: return 3;
    case LayoutChange::Kind::folderRenamed: return 4;
    case LayoutChange::Kind::folderRemoved: return 5;
    case LayoutChange::Kind::folderCreated: return 6;
    }
    return 7;
}

// Dock, then pages, then folder interiors; by page, slot and folder name.
int compareLocations(const ChangeLocation& x, const ChangeLocation& y) {
    auto kindOrder = [](ChangeLocation::Kind kind) {
        switch (kind) {
        case ChangeLocation::Kind::dock: return 0;
        case ChangeLocation::Kind::page: return 1;
        case ChangeLocation::Kind::folder: return 2;
        }
        return 3;
    };
    if (int dx = kindOrder(x.kind()), dy = kindOrder(y.kind()); dx != dy) return dx < dy ? -1 : 1;
    if (x.page() != y.page()) return x.page() < y.page() ? -1 : 1;
    if (x.slot() != y.slot()) return x.slot() < y.slot() ? -1 : 1;
    return text::compare(x.name(), y.name());
}

// Created folders name their members, which are then not added or moved; then removed
// and renamed folders.
void folderChanges(const Index& B, const Index& A, const FolderIdentity& identity, std::vector<LayoutChange>& into) {
    for (const auto& [k, a] : A.byKey) {
        if (a->partner || !a->isFolder()) continue;
        std::vector<ChangeSubject> contents;
        if (auto members = A.membersByFolder.find(std::string(k)); members != A.membersByFolder.end()) {
            for (const Occurrence* member : members->second) {
                A.find(member->key)->createdMember = true;
                contents.push_back(member->subject());
            }
        }
        into.push_back(LayoutChange::folderCreated(a->entry->folder()->displayName, a->location, std::move(contents)));
    }
    for (const auto& [k, b] : B.byKey) {
        if (!b->partner && b->isFolder())
            into.push_back(LayoutChange::folderRemoved(b->entry->folder()->displayName, b->location));
    }
    for (const auto& rename : identity.renames) {
        if (const Occurrence* a = A.find(rename.key)) {
            into.push_back(LayoutChange::folderRenamed(rename.from, rename.to, a->location));
        }
    }
}

void addedAndRemoved(const Index& B, const Index& A, std::vector<LayoutChange>& into) {
    for (const auto& [k, a] : A.byKey) {
        if (!a->partner && !a->createdMember && !a->isFolder()) {
            into.push_back(LayoutChange::added(a->subject(), a->location));
        }
    }
    for (const auto& [k, b] : B.byKey) {
        if (!b->partner && !b->isFolder()) into.push_back(LayoutChange::removed(b->subject(), b->location));
    }
}

// Entries that now stand in another list.
void movesBetweenContainers(const Index& B, std::vector<LayoutChange>& into) {
    for (const auto& [k, b] : B.byKey) {
        const Occurrence* a = b->partner;
        if (!a) continue;
        if (!(b->container == a->container) && !a->createdMember) {
            into.push_back(LayoutChange::moved(a->subject(), b->location, a->location));
        }
    }
}

// One side's entries whose partner stands in the same list, in list order.
void entriesStayingIn(const Index& side, const ContainerID& container, std::vector<const Occurrence*>& into) {
    into.clear();
    const auto list = side.byContainer.find(container);
    if (list == side.byContainer.end()) return;
    for (const Occurrence* occ : list->second) {
        const Occurrence* partner = occ->partner;
        if (partner && partner->container == container) into.push_back(occ);
    }
}

// Moves inside one list: whatever is off the longest common subsequence.
void movesWithinContainers(const Index& B, const Index& A, std::vector<LayoutChange>& into) {
    std::set<const ContainerID*, bool (*)(const ContainerID*, const ContainerID*)> containers(
        [](const ContainerID* x, const ContainerID* y) { return *x < *y; });
    for (const auto& [c, list] : B.byContainer) containers.insert(&c);
    for (const auto& [c, list] : A.byContainer) containers.insert(&c);
    std::vector<const Occurrence*> before;
    std::vector<const Occurrence*> after;
    for (const ContainerID* container : containers) {
        entriesStayingIn(B, *container, before);
        entriesStayingIn(A, *container, after);
        const auto kept = longestCommonSubsequence(before, after);
        for (const Occurrence* occ : before) {
            const std::string_view k = occ->key;
            if (std::binary_search(kept.begin(), kept.end(), k)) continue;
            const Occurrence& a = *A.find(k);
            const Occurrence& b = *B.find(k);
            // Off the subsequence but back at its own slot: nothing a person would call a move.
            if (b.location == a.location) continue;
            into.push_back(LayoutChange::moved(a.subject(), b.location, a.location));
        }
    }
}

// By kind, then place, then sentence; each sentence is computed once.
std::vector<LayoutChange> sortedForReading(std::vector<LayoutChange> changes) {
    std::vector<std::pair<std::string, LayoutChange>> keyed;
    keyed.reserve(changes.size());
    for (auto& change : changes) {
        std::string sentence = change.description();
        keyed.emplace_back(std::move(sentence), std::move(change));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
        const int rx = rank(x.second.kind());
        const int ry = rank(y.second.kind());
        if (rx != ry) return rx < ry;
        const int byPlace = compareLocations(x.second.referenceLocation(), y.second.referenceLocation());
        if (byPlace != 0) return byPlace < 0;
        return text::compare(x.first, y.first) < 0;
    });
    std::vector<LayoutChange> result;
    result.reserve(keyed.size());
    for (auto& [sentence, change] : keyed) result.push_back(std::move(change));
    return result;
}

} // namespace

std::vector<LayoutChange> LayoutChangeSummary::summarize(const HomeScreenLayout& baseline,
                                                         const HomeScreenLayout& target) {
    const FolderIdentity identity = FolderIdentity::of(baseline, target);
    Index B;
    Index A;
    // Two walks of a large screen that share nothing.
    auto indexingBaseline = std::async(std::launch::async | std::launch::deferred,
                                       [&] { index(baseline, identity.baselineKeys, Side::before, B); });
    index(target, identity.targetKeys, Side::after, A);
    indexingBaseline.get();
    for (Occurrence& b : B.all) b.partner = A.find(b.key);
    for (Occurrence& a : A.all) a.partner = B.find(a.key);

    std::vector<LayoutChange> changes;
    folderChanges(B, A, identity, changes);
    addedAndRemoved(B, A, changes);
    movesBetweenContainers(B, changes);
    movesWithinContainers(B, A, changes);
    for (const auto& [k, b] : B.byKey) {
        if (const Occurrence* a = b->partner) inPlaceChanges(*b, *a, changes);
    }
    return sortedForReading(std::move(changes));
}

} // namespace tessellon
