#include "tessellon/operations/change_summary.h"

#include "tessellon/operations/folder_identity.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tessellon {
namespace {

// What the key text of an entry starts with: "app:", "dock-folder:", "widget:", "unknown:",
// or a page folder's whole identity key ("folder:…"). The first letters all differ, so two
// key texts are equal exactly when kind and the rest are.
enum class KeyKind : std::uint8_t { app, dockFolder, widget, unknown, folder };

// An entry's identity across the two layouts, held without a text of its own.
struct Key {
    KeyKind kind = KeyKind::app;
    std::string_view rest;  // identifier or name, or the whole folder key; views into the
                            // layout or the folder identity, which outlive the index
    std::size_t number = 0; // unknown entries: the value's hash
    std::size_t hash = 0;

    Key() = default;
    Key(KeyKind kind, std::string_view rest, std::size_t number = 0)
        : kind(kind), rest(rest), number(number),
          hash(std::hash<std::string_view>{}(rest) ^ (number * 0x9E3779B97F4A7C15ULL) ^
               static_cast<std::size_t>(kind)) {}

    // The key as a text, as it was once held.
    std::string text() const {
        switch (kind) {
        case KeyKind::app: return "app:" + std::string(rest);
        case KeyKind::dockFolder: return "dock-folder:" + std::string(rest);
        case KeyKind::widget: return "widget:" + std::string(rest);
        case KeyKind::unknown: return "unknown:" + std::to_string(number);
        case KeyKind::folder: return std::string(rest);
        }
        return {};
    }

    friend bool operator==(const Key& x, const Key& y) {
        return x.hash == y.hash && x.kind == y.kind && x.number == y.number && x.rest == y.rest;
    }
};

// The list an entry stands in; ordered as it was when it carried the folder key as a text.
struct Container {
    enum class Kind : std::uint8_t { page, folder, dock };
    Kind kind = Kind::dock;
    std::int64_t page = 0;   // home page, or the folder's interior page
    std::string_view folder; // folder key (folder interiors only)

    friend bool operator==(const Container& x, const Container& y) {
        return x.kind == y.kind && x.page == y.page && x.folder == y.folder;
    }
    friend bool operator<(const Container& x, const Container& y) {
        if (x.kind != y.kind) return x.kind < y.kind;
        if (x.page != y.page) return x.page < y.page;
        return x.folder < y.folder;
    }
};

// A ChangeLocation without its folder name copied: made into one when a change needs it.
struct Place {
    ChangeLocation::Kind kind = ChangeLocation::Kind::dock;
    std::int64_t page = 0;
    std::int64_t slot = 0;
    const std::string* folderName = nullptr;

    std::string_view name() const { return folderName ? std::string_view(*folderName) : std::string_view(); }
    ChangeLocation location() const {
        switch (kind) {
        case ChangeLocation::Kind::dock: return ChangeLocation::dock(slot);
        case ChangeLocation::Kind::page: return ChangeLocation::page(page, slot);
        case ChangeLocation::Kind::folder: return ChangeLocation::folder(*folderName, page, slot);
        }
        return ChangeLocation::dock(slot);
    }
    // Within one list: a renamed folder's interior is still the same list, so its name is no part
    // of whether an entry stayed put.
    friend bool sameSlot(const Place& x, const Place& y) {
        return x.kind == y.kind && x.page == y.page && x.slot == y.slot;
    }
};

// One entry of one side. The index only points into the layout it was built from, which
// outlives it; subjects are made when a change needs one.
struct Occurrence {
    Key key;
    Container container;
    Place place;
    const LayoutEntry* entry = nullptr; // the home-page or dock entry; null for a folder member
    const App* member = nullptr;        // the folder member, else null
    std::uint32_t membersBegin = 0;     // a page folder's members: the occurrences after it
    std::uint32_t memberCount = 0;
    // This side's first occurrence of the same key, and the other side's.
    const Occurrence* first = nullptr;
    std::uint32_t ordinal = 0; // of a first occurrence: its place among them
    const Occurrence* partner = nullptr;
    // Set on the first occurrence of a key that is a member of a created folder.
    mutable bool createdMember = false;
    // Set on a first occurrence while its key is on the common subsequence of one list.
    mutable bool kept = false;

    bool isFolder() const { return entry && entry->isFolder(); }
    ChangeSubject subject() const;
    ChangeLocation location() const { return place.location(); }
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

// The occurrences of one list, in list order: a range of Index::lists.
struct ContainerList {
    Container id;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

struct Index {
    std::vector<Occurrence> all;           // sized before the walk: addresses stay
    std::vector<const Occurrence*> firsts; // the first occurrence of each key, in the order met
    std::vector<std::uint32_t> slots;      // open addressing over firsts: ordinal + 1, or 0
    std::vector<const Occurrence*> lists;
    std::vector<ContainerList> containers;
    std::deque<std::string> spareKeys;            // stable addresses for the views above
    mutable std::vector<std::uint32_t> textOrder; // see orderOfTexts()

    void reserve(std::size_t count) {
        all.reserve(count);
        lists.reserve(count);
        firsts.reserve(count);
        std::size_t size = 16;
        while (size < 2 * count) size *= 2;
        slots.assign(size, 0);
    }

    // The first occurrence of the key, which `occ` is when it is the first.
    const Occurrence* insert(Occurrence& occ) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = occ.key.hash & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) {
                occ.ordinal = static_cast<std::uint32_t>(firsts.size());
                firsts.push_back(&occ);
                slots[i] = occ.ordinal + 1;
                return &occ;
            }
            if (firsts[slots[i] - 1]->key == occ.key) return firsts[slots[i] - 1];
        }
    }

    const Occurrence* find(const Key& key) const {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) return nullptr;
            if (firsts[slots[i] - 1]->key == key) return firsts[slots[i] - 1];
        }
    }

    // Where a first occurrence's key comes in a table keyed by the key texts and filled in
    // the order met, as the summary once walked its keys: changes that sort equal keep that
    // order. Worked out only when there are such changes.
    std::uint32_t orderOfTexts(const Occurrence& first) const {
        if (textOrder.empty()) {
            std::vector<std::string> texts;
            texts.reserve(firsts.size());
            for (const Occurrence* occ : firsts) texts.push_back(occ->key.text());
            std::unordered_map<std::string_view, std::uint32_t> table;
            for (std::uint32_t i = 0; i < texts.size(); ++i) table.try_emplace(texts[i], i);
            textOrder.resize(firsts.size());
            std::uint32_t position = 0;
            for (const auto& [text, ordinal] : table) textOrder[ordinal] = position++;
        }
        return textOrder[first.ordinal];
    }
};

std::size_t occurrenceCount(const HomeScreenLayout& layout) {
    std::size_t count = layout.dock.entries.size();
    for (const Page& page : layout.pages) {
        count += page.entries.size();
        for (const LayoutEntry& entry : page.entries) {
            if (const Folder* folder = entry.folder()) {
                for (const auto& apps : folder->pages) count += apps.size();
            }
        }
    }
    return count;
}

Key appKey(const App& app) { return Key(KeyKind::app, app.displayIdentifier); }

// Keys of everything but folders on home pages, which folder identity keys.
Key entryKey(const LayoutEntry& entry) {
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return appKey(*entry.app());
    case LayoutEntry::Kind::folder: {
        // Kept apart from the numbered keys of page folders, so that a dock folder
        // named like one of them ("Games#1") never passes for it.
        const std::string& name = entry.folder()->displayName;
        return Key(KeyKind::dockFolder, name);
    }
    case LayoutEntry::Kind::widget: {
        const auto& raw = entry.widget()->raw;
        auto it = raw.find("displayIdentifier");
        const std::string* id = it == raw.end() ? nullptr : it->second.asString();
        const std::string_view rest = id ? std::string_view(*id) : std::string_view();
        return Key(KeyKind::widget, rest);
    }
    case LayoutEntry::Kind::unknown: return Key(KeyKind::unknown, {}, entry.unknownValue()->hash());
    }
    return {};
}

class Indexer {
public:
    explicit Indexer(Index& index) : index_(index) {}

    void walk(const HomeScreenLayout& layout, const std::map<FolderIdentity::Ref, std::string>& folderKeys) {
        index_.reserve(occurrenceCount(layout));
        const auto& dock = layout.dock.entries;
        open(Container{Container::Kind::dock, 0, {}});
        for (std::size_t i = 0; i < dock.size(); ++i) {
            add(entryKey(dock[i]), Place{ChangeLocation::Kind::dock, 0, static_cast<std::int64_t>(i) + 1}, &dock[i],
                nullptr);
        }
        close();
        // Folders come in page and entry order, as the identity's keys are sorted.
        auto folderKey = folderKeys.begin();
        std::vector<const Occurrence*> pageList;
        for (std::size_t p = 0; p < layout.pages.size(); ++p) {
            const auto& entries = layout.pages[p].entries;
            const auto page = static_cast<std::int64_t>(p);
            const Container pageContainer{Container::Kind::page, page, {}};
            pageList.clear();
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const LayoutEntry& entry = entries[k];
                const Place place{ChangeLocation::Kind::page, page + 1, static_cast<std::int64_t>(k) + 1};
                const Folder* folder = entry.folder();
                if (!folder) {
                    pageList.push_back(add(entryKey(entry), place, &entry, nullptr, pageContainer));
                    continue;
                }
                while (folderKey != folderKeys.end() &&
                       folderKey->first < FolderIdentity::Ref{page, static_cast<std::int64_t>(k)})
                    ++folderKey;
                // Every page folder has its identity key; the name alone is only a safeguard.
                std::string_view keyText;
                if (folderKey != folderKeys.end() &&
                    folderKey->first == FolderIdentity::Ref{page, static_cast<std::int64_t>(k)}) {
                    keyText = folderKey->second;
                } else {
                    keyText = index_.spareKeys.emplace_back("folder:" + folder->displayName);
                }
                Occurrence* stored = add(Key(KeyKind::folder, keyText), place, &entry, nullptr, pageContainer);
                pageList.push_back(stored);
                stored->membersBegin = static_cast<std::uint32_t>(index_.all.size());
                for (std::size_t f = 0; f < folder->pages.size(); ++f) {
                    const auto& apps = folder->pages[f];
                    open(Container{Container::Kind::folder, static_cast<std::int64_t>(f), keyText});
                    for (std::size_t j = 0; j < apps.size(); ++j) {
                        add(appKey(apps[j]),
                            Place{ChangeLocation::Kind::folder, static_cast<std::int64_t>(f) + 1,
                                  static_cast<std::int64_t>(j) + 1, &folder->displayName},
                            nullptr, &apps[j]);
                    }
                    close();
                }
                stored->memberCount = static_cast<std::uint32_t>(index_.all.size()) - stored->membersBegin;
            }
            open(pageContainer);
            index_.lists.insert(index_.lists.end(), pageList.begin(), pageList.end());
            close();
        }
    }

private:
    void open(const Container& container) {
        current_ = container;
        begin_ = static_cast<std::uint32_t>(index_.lists.size());
    }

    void close() {
        const auto end = static_cast<std::uint32_t>(index_.lists.size());
        if (end != begin_) index_.containers.push_back(ContainerList{current_, begin_, end});
    }

    // Into the open list.
    Occurrence* add(const Key& key, const Place& place, const LayoutEntry* entry, const App* member) {
        Occurrence* stored = add(key, place, entry, member, current_);
        index_.lists.push_back(stored);
        return stored;
    }

    Occurrence* add(const Key& key, const Place& place, const LayoutEntry* entry, const App* member,
                    const Container& container) {
        Occurrence& stored = index_.all.emplace_back();
        stored.key = key;
        stored.container = container;
        stored.place = place;
        stored.entry = entry;
        stored.member = member;
        stored.first = index_.insert(stored);
        return &stored;
    }

    Index& index_;
    Container current_;
    std::uint32_t begin_ = 0;
};

void index(const HomeScreenLayout& layout, const std::map<FolderIdentity::Ref, std::string>& folderKeys,
           Index& result) {
    Indexer(result).walk(layout, folderKeys);
}

// Scores of common subsequences: the length in the high half, then the entries kept at
// their own slot.
using Score = std::uint64_t;
constexpr Score oneLonger = Score{1} << 32;

// Marks (on their first occurrences) the keys on one longest common subsequence of a
// list's staying entries before and after. Of several equally long ones, the one that keeps
// the most entries at their own slot wins: in a reversal every single entry is such a
// subsequence, and the one that stayed put is the one not to report. Remaining ties go to
// dropping the earlier baseline entry.
class CommonSubsequence {
public:
    void mark(const std::vector<const Occurrence*>& before, const std::vector<const Occurrence*>& after) {
        const Occurrence* const* a = before.data();
        const Occurrence* const* b = after.data();
        std::size_t n = before.size();
        std::size_t m = after.size();
        const auto distinct = [](const std::vector<const Occurrence*>& list) {
            return std::all_of(list.begin(), list.end(), [](const Occurrence* occ) { return occ->first == occ; });
        };
        if (distinct(before) && distinct(after)) {
            // With no key twice in a list, every longest common subsequence holds the pairs
            // of a common beginning and a common end, and choosing them changes no other choice.
            while (n > 0 && m > 0 && same(a[0], b[0])) {
                a[0]->first->kept = true;
                ++a, ++b, --n, --m;
            }
            while (n > 0 && m > 0 && same(a[n - 1], b[m - 1])) {
                a[n - 1]->first->kept = true;
                --n, --m;
            }
        }
        if (n == 0 || m == 0) return;
        table_.assign((n + 1) * (m + 1), 0);
        const std::size_t width = m + 1;
        auto at = [&](std::size_t i, std::size_t j) -> Score& { return table_[i * width + j]; };
        auto matched = [&](std::size_t i, std::size_t j) {
            return at(i + 1, j + 1) + oneLonger + (sameSlot(a[i]->place, b[j]->place) ? 1U : 0U);
        };
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                Score best = std::max(at(i + 1, j), at(i, j + 1));
                // A key may repeat (identical unknown entries), so taking a match is not always best.
                if (same(a[i], b[j])) best = std::max(best, matched(i, j));
                at(i, j) = best;
            }
        }
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < n && j < m) {
            if (same(a[i], b[j]) && matched(i, j) == at(i, j)) {
                a[i]->first->kept = true;
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    }

private:
    // A baseline and a target occurrence of the same key.
    static bool same(const Occurrence* before, const Occurrence* after) { return before->first == after->partner; }

    std::vector<Score> table_;
};

// The changes in the order the passes find them, each with the pass and, for a pass over
// the keys, the first occurrence it found it through.
struct Found {
    struct Origin {
        int pass;
        const Index* side;
        const Occurrence* first;
    };
    std::vector<LayoutChange> changes;
    std::vector<Origin> origins;
    int pass = 0;

    void add(LayoutChange change, const Index* side = nullptr, const Occurrence* first = nullptr) {
        changes.push_back(std::move(change));
        origins.push_back(Origin{pass, side, first});
    }
};

// Keys whose values differ, device-owned keys and `skipped` left out, in the standard text order.
std::vector<std::string> changedKeys(const PlistDict& before, const PlistDict& after, std::string_view skipped = {}) {
    std::vector<std::string> changed;
    if (before.empty() && after.empty()) return changed;
    const auto& deviceOwned = LayoutDiff::deviceOwnedKeys();
    auto consider = [&](const std::string& k, bool differs) {
        if (differs && k != skipped && !deviceOwned.count(k)) changed.push_back(k);
    };
    // Both iterate in byte order of their keys.
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        if (a == after.end() || (b != before.end() && b->first < a->first)) {
            consider(b->first, true);
            ++b;
        } else if (b == before.end() || a->first < b->first) {
            consider(a->first, true);
            ++a;
        } else {
            consider(b->first, b->second != a->second);
            ++b;
            ++a;
        }
    }
    std::sort(changed.begin(), changed.end(), text::StandardLess{});
    return changed;
}

void inPlaceChanges(const Occurrence& b, const Occurrence& a, const Index& B, Found& into) {
    if (!b.entry || !a.entry) return; // folder members carry nothing but their identifier
    if (const Widget* before = b.entry->widget()) {
        const Widget* after = a.entry->widget();
        if (!after) return;
        const std::string oldSize = before->gridSize();
        const std::string newSize = after->gridSize();
        if (oldSize != newSize) into.add(LayoutChange::widgetResized(*after, a.location(), oldSize, newSize), &B, &b);
        auto keys = changedKeys(before->raw, after->raw, "gridSize");
        if (!keys.empty())
            into.add(LayoutChange::modified(ChangeSubject::widget(*after), a.location(), std::move(keys)), &B, &b);
        return;
    }
    if (const Folder* before = b.entry->folder()) {
        const Folder* after = a.entry->folder();
        if (!after) return;
        auto keys = changedKeys(before->extra, after->extra);
        if (!keys.empty()) {
            into.add(LayoutChange::modified(ChangeSubject::folder(after->displayName), a.location(), std::move(keys)),
                     &B, &b);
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
    if (x.name() == y.name()) return 0; // the standard order is total: only equal texts tie
    return text::compare(x.name(), y.name());
}

// Created folders name their members, which are then not added or moved; then removed
// and renamed folders.
void folderChanges(const Index& B, const Index& A, const FolderIdentity& identity, Found& into) {
    ++into.pass;
    for (const Occurrence* a : A.firsts) {
        if (a->partner || !a->isFolder()) continue;
        std::vector<ChangeSubject> contents;
        contents.reserve(a->memberCount);
        for (std::uint32_t i = 0; i < a->memberCount; ++i) {
            const Occurrence& member = A.all[a->membersBegin + i];
            member.first->createdMember = true;
            contents.push_back(member.subject());
        }
        into.add(LayoutChange::folderCreated(a->entry->folder()->displayName, a->location(), std::move(contents)), &A,
                 a);
    }
    ++into.pass;
    for (const Occurrence* b : B.firsts) {
        if (!b->partner && b->isFolder())
            into.add(LayoutChange::folderRemoved(b->entry->folder()->displayName, b->location()), &B, b);
    }
    ++into.pass;
    for (const auto& rename : identity.renames) {
        if (const Occurrence* a = A.find(Key(KeyKind::folder, rename.key))) {
            into.add(LayoutChange::folderRenamed(rename.from, rename.to, a->location()));
        }
    }
}

void addedAndRemoved(const Index& B, const Index& A, Found& into) {
    ++into.pass;
    for (const Occurrence* a : A.firsts) {
        if (!a->partner && !a->createdMember && !a->isFolder())
            into.add(LayoutChange::added(a->subject(), a->location()), &A, a);
    }
    ++into.pass;
    for (const Occurrence* b : B.firsts) {
        if (!b->partner && !b->isFolder()) into.add(LayoutChange::removed(b->subject(), b->location()), &B, b);
    }
}

// Entries that now stand in another list.
void movesBetweenContainers(const Index& B, Found& into) {
    ++into.pass;
    for (const Occurrence* b : B.firsts) {
        const Occurrence* a = b->partner;
        if (!a) continue;
        if (!(b->container == a->container) && !a->createdMember)
            into.add(LayoutChange::moved(a->subject(), b->location(), a->location()), &B, b);
    }
}

// One side's entries of one list whose partner stands in the same list, in list order.
void entriesStayingIn(const Index& side, const ContainerList& list, std::vector<const Occurrence*>& into) {
    into.clear();
    for (std::uint32_t i = list.begin; i < list.end; ++i) {
        const Occurrence* occ = side.lists[i];
        const Occurrence* partner = occ->partner;
        if (partner && partner->container == list.id) into.push_back(occ);
    }
}

std::vector<const ContainerList*> sortedContainers(const Index& side) {
    std::vector<const ContainerList*> sorted;
    sorted.reserve(side.containers.size());
    for (const ContainerList& list : side.containers) sorted.push_back(&list);
    std::sort(sorted.begin(), sorted.end(),
              [](const ContainerList* x, const ContainerList* y) { return x->id < y->id; });
    return sorted;
}

// Moves inside one list: whatever is off the longest common subsequence. Only lists on
// both sides can hold an entry that stayed in its list.
void movesWithinContainers(const Index& B, const Index& A, Found& into) {
    ++into.pass;
    const auto listsB = sortedContainers(B);
    const auto listsA = sortedContainers(A);
    std::vector<const Occurrence*> before;
    std::vector<const Occurrence*> after;
    CommonSubsequence subsequence;
    auto b = listsB.begin();
    auto a = listsA.begin();
    while (b != listsB.end() && a != listsA.end()) {
        if ((*b)->id < (*a)->id) {
            ++b;
            continue;
        }
        if ((*a)->id < (*b)->id) {
            ++a;
            continue;
        }
        entriesStayingIn(B, **b, before);
        entriesStayingIn(A, **a, after);
        subsequence.mark(before, after);
        for (const Occurrence* occ : before) {
            if (occ->first->kept) continue;
            const Occurrence& from = *occ->first;
            const Occurrence& to = *occ->partner;
            // Off the subsequence but back at its own slot: nothing a person would call a move.
            if (sameSlot(from.place, to.place)) continue;
            into.add(LayoutChange::moved(to.subject(), from.location(), to.location()));
        }
        for (const Occurrence* occ : before) occ->first->kept = false;
        ++b;
        ++a;
    }
}

// By kind, then place, then sentence; each sentence and its composed form made once.
// Changes equal in all three keep the order the passes once found them in.
std::vector<LayoutChange> sortedForReading(Found found) {
    struct Keyed {
        int rank;
        const ChangeLocation* place;
        std::size_t index; // into found
    };
    // Made when kind and place leave two changes level, which most never are.
    struct Sentence {
        std::string text;
        std::string composed; // empty when the text is ASCII, its own composed form
        bool made = false;

        std::string_view order() const { return composed.empty() ? std::string_view(text) : composed; }
    };
    std::vector<Sentence> sentences(found.changes.size());
    auto sentence = [&](std::size_t index) -> const Sentence& {
        Sentence& s = sentences[index];
        if (!s.made) {
            s.text = found.changes[index].description();
            if (!text::isAscii(s.text)) s.composed = text::nfc(s.text);
            s.made = true;
        }
        return s;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(found.changes.size());
    for (std::size_t i = 0; i < found.changes.size(); ++i) {
        const LayoutChange& change = found.changes[i];
        keyed.push_back(Keyed{rank(change.kind()), &change.referenceLocation(), i});
    }
    auto compare = [&](const Keyed& x, const Keyed& y) {
        if (x.rank != y.rank) return x.rank < y.rank ? -1 : 1;
        if (const int byPlace = compareLocations(*x.place, *y.place); byPlace != 0) return byPlace;
        // The standard text order: composed forms, then the bytes themselves.
        const Sentence& sx = sentence(x.index);
        const Sentence& sy = sentence(y.index);
        if (const int c = sx.order().compare(sy.order()); c != 0) return c;
        return sx.text.compare(sy.text);
    };
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) { return compare(x, y) < 0; });

    // The passes over the keys once walked a table keyed by the key texts.
    auto foundAt = [&](const Keyed& k) {
        const Found::Origin& origin = found.origins[k.index];
        return std::make_pair(origin.pass, origin.first ? origin.side->orderOfTexts(*origin.first) : k.index);
    };
    for (auto run = keyed.begin(); run != keyed.end();) {
        auto end = std::next(run);
        while (end != keyed.end() && compare(*run, *end) == 0) ++end;
        if (end - run > 1) {
            std::stable_sort(run, end, [&](const Keyed& x, const Keyed& y) { return foundAt(x) < foundAt(y); });
        }
        run = end;
    }

    std::vector<LayoutChange> result;
    result.reserve(keyed.size());
    for (auto& k : keyed) result.push_back(std::move(found.changes[k.index]));
    return result;
}

} // namespace

std::vector<LayoutChange> LayoutChangeSummary::summarize(const HomeScreenLayout& baseline,
                                                         const HomeScreenLayout& target, Executor& executor) {
    const FolderIdentity identity = FolderIdentity::of(baseline, target);
    Index B;
    Index A;
    // Two walks of a large screen that share nothing.
    auto indexingBaseline = startBeside(executor, [&] { index(baseline, identity.baselineKeys, B); });
    index(target, identity.targetKeys, A);
    indexingBaseline.get();
    // A later occurrence of a key finds its first one already partnered.
    for (Occurrence& b : B.all) b.partner = b.first == &b ? A.find(b.key) : b.first->partner;
    for (Occurrence& a : A.all) a.partner = a.first == &a ? B.find(a.key) : a.first->partner;

    Found found;
    folderChanges(B, A, identity, found);
    addedAndRemoved(B, A, found);
    movesBetweenContainers(B, found);
    movesWithinContainers(B, A, found);
    ++found.pass;
    for (const Occurrence* b : B.firsts) {
        if (const Occurrence* a = b->partner) inPlaceChanges(*b, *a, B, found);
    }
    return sortedForReading(std::move(found));
}

namespace {

// Where an entry stands, as the summary sees it.
struct Where {
    Container container;
    Place place;
    const LayoutEntry* entry = nullptr; // null for a folder member
    bool folder = false;
};

// The summary's changes that one identity makes alone, with its only occurrence on each side:
// added, removed, moved to another list, and changed in place. Folders created and removed
// are left out: the identity of folders is the same on both sides of an incremental count.
std::size_t changesOf(const Where* b, const Where* a) {
    if (!b && !a) return 0;
    if (!b) return a->folder ? 0 : 1;
    if (!a) return b->folder ? 0 : 1;
    std::size_t n = b->container == a->container ? 0 : 1;
    if (!b->entry || !a->entry) return n;
    if (const Widget* before = b->entry->widget()) {
        if (const Widget* after = a->entry->widget()) {
            if (before->gridSize() != after->gridSize()) ++n;
            if (!changedKeys(before->raw, after->raw, "gridSize").empty()) ++n;
        }
    } else if (const Folder* before = b->entry->folder()) {
        if (const Folder* after = a->entry->folder(); after && !changedKeys(before->extra, after->extra).empty()) ++n;
    }
    return n;
}

// One home page's entries with their keys; `folderKeys` are the keys of its folders in order.
struct PageEntry {
    Key key;
    Where where;
};

std::vector<PageEntry> pageEntries(const Page& page, std::int64_t index, const std::vector<std::string>& folderKeys) {
    std::vector<PageEntry> out;
    out.reserve(page.entries.size());
    std::size_t folders = 0;
    for (std::size_t k = 0; k < page.entries.size(); ++k) {
        const LayoutEntry& entry = page.entries[k];
        const bool folder = entry.isFolder();
        const Key key = folder ? Key(KeyKind::folder, folderKeys.at(folders++)) : entryKey(entry);
        out.push_back(
            PageEntry{key, Where{Container{Container::Kind::page, index, {}},
                                 Place{ChangeLocation::Kind::page, index + 1, static_cast<std::int64_t>(k) + 1}, &entry,
                                 folder}});
    }
    return out;
}

// The moves within one home page: entries off the longest common subsequence of those
// that stayed on it and not back at their own slot, as the summary finds them.
std::size_t movesWithin(const std::vector<PageEntry>& before, const std::vector<PageEntry>& after) {
    std::vector<Occurrence> b(before.size());
    std::vector<Occurrence> a(after.size());
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < before.size(); ++i) {
        b[i].place = before[i].where.place;
        b[i].first = &b[i];
        at.emplace(before[i].key.text(), i);
    }
    for (std::size_t j = 0; j < after.size(); ++j) {
        a[j].place = after[j].where.place;
        a[j].first = &a[j];
        if (auto it = at.find(after[j].key.text()); it != at.end()) {
            a[j].partner = &b[it->second];
            b[it->second].partner = &a[j];
        }
    }
    std::vector<const Occurrence*> staying;
    std::vector<const Occurrence*> stayed;
    for (const Occurrence& occ : b)
        if (occ.partner) staying.push_back(&occ);
    for (const Occurrence& occ : a)
        if (occ.partner) stayed.push_back(&occ);
    CommonSubsequence subsequence;
    subsequence.mark(staying, stayed);
    std::size_t moves = 0;
    for (const Occurrence* occ : staying)
        if (!occ->kept && !sameSlot(occ->place, occ->partner->place)) ++moves;
    return moves;
}

} // namespace

struct LayoutChangeCount::State {
    HomeScreenLayout baseline; // shares its pages with the one counted against
    HomeScreenLayout layout;   // the layout last counted
    std::size_t count = 0;
    FolderIdentity identity;
    // Every identity of the baseline by its key text, with where it stands when it stands
    // there alone, and how often each is met on either side.
    std::unordered_map<std::string, Where> baselineWhere;
    std::unordered_map<std::string, int> baselineTimes;
    std::unordered_map<std::string, int> layoutTimes;
    // The folder keys of each page, in the order the folders stand on it.
    std::vector<std::vector<std::string>> baselineFolderKeys;
    std::vector<std::vector<std::string>> layoutFolderKeys;

    static std::vector<std::vector<std::string>> folderKeys(const HomeScreenLayout& l,
                                                            const std::map<FolderIdentity::Ref, std::string>& keys) {
        std::vector<std::vector<std::string>> out(l.pages.size());
        for (const auto& [ref, key] : keys) out.at(static_cast<std::size_t>(ref.page)).push_back(key);
        return out;
    }

    // Every occurrence of a layout, as the summary keys it.
    template <class Visit>
    static void walk(const HomeScreenLayout& l, const std::vector<std::vector<std::string>>& folderKeys,
                     Visit&& visit) {
        for (std::size_t i = 0; i < l.dock.entries.size(); ++i) {
            const LayoutEntry& entry = l.dock.entries[i];
            visit(entryKey(entry), Where{Container{Container::Kind::dock, 0, {}},
                                         Place{ChangeLocation::Kind::dock, 0, static_cast<std::int64_t>(i) + 1}, &entry,
                                         entry.isFolder()});
        }
        for (std::size_t p = 0; p < l.pages.size(); ++p) {
            const auto& page = l.pages[p];
            const auto index = static_cast<std::int64_t>(p);
            std::size_t folders = 0;
            for (const PageEntry& e : pageEntries(page, index, folderKeys[p])) {
                visit(e.key, e.where);
                if (!e.where.folder) continue;
                const Folder& folder = *e.where.entry->folder();
                const std::string& key = folderKeys[p][folders++];
                for (std::size_t f = 0; f < folder.pages.size(); ++f) {
                    for (std::size_t j = 0; j < folder.pages[f].size(); ++j) {
                        visit(appKey(folder.pages[f][j]),
                              Where{Container{Container::Kind::folder, static_cast<std::int64_t>(f), key},
                                    Place{ChangeLocation::Kind::folder, static_cast<std::int64_t>(f) + 1,
                                          static_cast<std::int64_t>(j) + 1, &folder.displayName},
                                    nullptr, false});
                    }
                }
            }
        }
    }

    // Everything worked out afresh.
    void reset(const HomeScreenLayout& b, const HomeScreenLayout& l, Executor& executor) {
        baseline = b;
        layout = l;
        count = LayoutChangeSummary::summarize(b, l, executor).size();
        identity = FolderIdentity::of(b, l);
        baselineFolderKeys = folderKeys(b, identity.baselineKeys);
        layoutFolderKeys = folderKeys(l, identity.targetKeys);
        baselineWhere.clear();
        baselineTimes.clear();
        layoutTimes.clear();
        walk(baseline, baselineFolderKeys, [&](const Key& key, const Where& where) {
            std::string text = key.text();
            if (++baselineTimes[text] == 1) baselineWhere.emplace(std::move(text), where);
        });
        walk(layout, layoutFolderKeys, [&](const Key& key, const Where&) { ++layoutTimes[key.text()]; });
    }

    static bool sameBaseline(const HomeScreenLayout& x, const HomeScreenLayout& y) {
        if (x.pages.size() != y.pages.size() || !(x.dock == y.dock)) return false;
        for (std::size_t p = 0; p < x.pages.size(); ++p)
            if (!x.pages.sharesPage(p, y.pages)) return false;
        return true;
    }

    static std::vector<const Folder*> foldersOn(const Page& page) {
        std::vector<const Folder*> out;
        for (const LayoutEntry& e : page.entries)
            if (const Folder* f = e.folder()) out.push_back(f);
        return out;
    }

    // The count after an edit from `layout` to `next` that changed only `changed` pages, and
    // neither the dock nor any folder; empty when an identity it touched is met twice.
    std::optional<std::size_t> countChanged(const HomeScreenLayout& next, const std::vector<std::size_t>& changed) {
        std::vector<std::vector<PageEntry>> was;
        std::vector<std::vector<PageEntry>> now;
        std::vector<std::vector<PageEntry>> base;
        for (std::size_t p : changed) {
            const auto index = static_cast<std::int64_t>(p);
            was.push_back(pageEntries(std::as_const(layout).pages[p], index, layoutFolderKeys[p]));
            now.push_back(pageEntries(next.pages[p], index, layoutFolderKeys[p]));
            base.push_back(p < baseline.pages.size()
                               ? pageEntries(std::as_const(baseline).pages[p], index, baselineFolderKeys[p])
                               : std::vector<PageEntry>());
        }
        std::unordered_map<std::string, int> nextTimes;
        auto times = [&](const std::unordered_map<std::string, int>& in, const std::string& text) {
            auto it = in.find(text);
            return it == in.end() ? 0 : it->second;
        };
        for (const auto& list : was)
            for (const PageEntry& e : list) --nextTimes[e.key.text()];
        for (const auto& list : now)
            for (const PageEntry& e : list) ++nextTimes[e.key.text()];
        // Every identity on these pages, on any side, stands alone on each side.
        auto alone = [&](const std::string& text) {
            const int before = times(layoutTimes, text);
            return times(baselineTimes, text) <= 1 && before <= 1 && before + times(nextTimes, text) <= 1;
        };
        for (const auto* lists : {&was, &now, &base})
            for (const auto& list : *lists)
                for (const PageEntry& e : list)
                    if (!alone(e.key.text())) return std::nullopt;

        std::map<std::string, std::pair<const Where*, const Where*>> touched; // before, after
        for (const auto& list : was)
            for (const PageEntry& e : list) touched[e.key.text()].first = &e.where;
        for (const auto& list : now)
            for (const PageEntry& e : list) touched[e.key.text()].second = &e.where;
        auto result = static_cast<std::int64_t>(count);
        for (const auto& [text, sides] : touched) {
            auto it = baselineWhere.find(text);
            const Where* b = it == baselineWhere.end() ? nullptr : &it->second;
            result += static_cast<std::int64_t>(changesOf(b, sides.second)) -
                      static_cast<std::int64_t>(changesOf(b, sides.first));
        }
        for (std::size_t i = 0; i < changed.size(); ++i)
            result += static_cast<std::int64_t>(movesWithin(base[i], now[i])) -
                      static_cast<std::int64_t>(movesWithin(base[i], was[i]));
        for (const auto& [text, n] : nextTimes)
            if (n != 0) layoutTimes[text] += n;
        return static_cast<std::size_t>(result);
    }
};

LayoutChangeCount::LayoutChangeCount() = default;
LayoutChangeCount::~LayoutChangeCount() = default;

std::optional<std::size_t> LayoutChangeCount::countChangedPages(const HomeScreenLayout& baseline,
                                                                const HomeScreenLayout& layout) {
    State* s = state_.get();
    if (!s || !State::sameBaseline(s->baseline, baseline) || s->layout.pages.size() != layout.pages.size() ||
        !(s->layout.dock == layout.dock))
        return std::nullopt;
    const HomeScreenLayout& last = s->layout;
    std::vector<std::size_t> changed;
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        if (layout.pages.sharesPage(p, last.pages)) continue;
        const auto before = State::foldersOn(last.pages[p]);
        const auto after = State::foldersOn(layout.pages[p]);
        if (!std::equal(before.begin(), before.end(), after.begin(), after.end(),
                        [](const Folder* x, const Folder* y) { return *x == *y; }))
            return std::nullopt;
        changed.push_back(p);
    }
    const auto n = s->countChanged(layout, changed);
    if (!n) return std::nullopt;
    s->layout = layout;
    s->count = *n;
    return n;
}

std::size_t LayoutChangeCount::count(const HomeScreenLayout& baseline, const HomeScreenLayout& layout,
                                     Executor& executor) {
    if (const auto n = countChangedPages(baseline, layout)) return *n;
    if (!state_) state_ = std::make_unique<State>();
    state_->reset(baseline, layout, executor);
    return state_->count;
}

} // namespace tessellon
