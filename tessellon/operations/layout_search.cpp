/*
 * Answers the editor's search over a home-screen layout: a query can name a page by number, and it
 * matches apps by shown name or identifiers and folders by name or through their apps.
 * LayoutSearchIndex folds every name once, in its constructor, into items kept in place order:
 * dock apps, then each page's entries, with a folder carrying its apps. Each search turns matches
 * into ranked candidates, and resultOf sorts them and builds them into hits and highlights.
 * Between calls the index keeps the last folded query, the items it found and, for each app, which
 * texts held the query, so a query that extends the last one rescans only those items. An
 * all-white-space query clears that state.
 */
#include "tessellon/operations/layout_search.h"

#include "tessellon/text/text.h"

#include <algorithm>
#include <charconv>

namespace tessellon {
namespace {

// A prefix longer than the text compares the whole text against it, so it never matches.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// 0 when the folded text starts with the query, 1 when it contains it.
std::optional<int> matchRank(const std::string& folded, const std::string& query) {
    // Example: query "ap" is found in "maps" at 1, giving rank 1, and in "apps" at 0, giving rank
    // 0.
    const auto at = folded.find(query);
    if (at == std::string::npos) return std::nullopt;
    return at == 0 ? 0 : 1;
}

// Which texts of an app to look in.
constexpr std::uint8_t lookInName = 1;
constexpr std::uint8_t lookInIdentifiers = 2;
// Full scans start each app from this; narrowing passes on whatever the last search left.
constexpr std::uint8_t lookEverywhere = lookInName | lookInIdentifiers;

// The identifiers rank below the name (so a matching name leaves them unread); a name that is
// an identifier ranks as one. Only the texts in `looks` are read; it is left holding those
// that may still hold a longer query.
template <class Key>
std::optional<int> appRank(const Key& app, const std::string& query, std::uint8_t& looks) {
    // Ranks run 0 and 1 for the name (at its start, inside it) and 2 and 3 for an identifier, so a
    // name hit sorts above an identifier hit. A name equal to an identifier has no folded name and
    // is skipped here.
    if (!app.nameIsIdentifier && (looks & lookInName)) {
        if (auto nameRank = matchRank(app.foldedName, query)) {
            // A matching name returns before the identifiers are read, so their flag is kept as it
            // came in: they are unread, not ruled out.
            looks = lookInName | (looks & lookInIdentifiers);
            return nameRank;
        }
    }
    std::optional<int> identifierRank;
    if (looks & lookInIdentifiers) {
        for (const std::string& id : app.foldedIdentifiers) {
            // Keeps the lowest rank over all identifiers. Example: a match inside the display
            // identifier (3) and at the start of the bundle identifier (2) gives 2.
            if (auto r = matchRank(id, query); r && (!identifierRank || *r + 2 < *identifierRank))
                identifierRank = *r + 2;
        }
    }
    // The name flag is dropped here, because the name was either not read or did not hold the
    // query.
    looks = identifierRank ? lookInIdentifiers : 0;
    return identifierRank;
}

// index + 1 in decimal; hits are plain settable records, so the largest index must not overflow.
std::string oneBased(std::int64_t index) {
    // Negative indexes use signed arithmetic; others are widened to unsigned so that INT64_MAX + 1
    // does not overflow.
    if (index < 0) return std::to_string(index + 1);
    return std::to_string(static_cast<std::uint64_t>(index) + 1);
}

SearchHit makeHit(SearchHit::Target target) {
    // Only the target is set; each caller fills the optional fields that apply to its kind of hit.
    return SearchHit{std::move(target), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

std::string SearchHit::name() const {
    // Page indexes are held from 0 and shown from 1: index 2 reads "Page 3".
    if (target.kind() == Target::Kind::page) return "Page " + oneBased(target.index());
    return target.name();
}

std::string SearchHit::locationDescription() const {
    if (target.kind() == Target::Kind::page) return "page " + oneBased(target.index());
    // An app or folder hit with no page index stands in the dock.
    if (!pageIndex) return "dock";
    std::string text = "page " + oneBased(*pageIndex);
    if (folderName) text += " \u00B7 folder " + *folderName;
    return text;
}

bool SearchPlaceOrder::operator()(const EntryLocation& a, const EntryLocation& b) const {
    // The dock sorts as page -1, ahead of every page.
    const std::int64_t pageA = a.isDock() ? -1 : a.page();
    const std::int64_t pageB = b.isDock() ? -1 : b.page();
    if (pageA != pageB) return pageA < pageB;
    // A location inside a folder sorts by the folder's slot, so it lands next to the folder's own
    // page location.
    const std::int64_t entryA = a.isFolder() ? a.entry() : a.index();
    const std::int64_t entryB = b.isFolder() ? b.entry() : b.index();
    if (entryA != entryB) return entryA < entryB;
    // The folder itself before its apps.
    if (a.isFolder() != b.isFolder()) return b.isFolder();
    // Within one folder, locations sort by folder page, then by position on it; any tie left falls
    // to the location kind.
    if (a.isFolder() && a.folderPage() != b.folderPage()) return a.folderPage() < b.folderPage();
    if (a.isFolder() && a.index() != b.index()) return a.index() < b.index();
    return a.kind() < b.kind();
}

const SearchResult& SearchResult::empty() {
    // This function-local static is built on the first call, and every all-white-space search
    // returns this same object.
    static const SearchResult none;
    return none;
}

std::optional<std::int64_t> LayoutSearch::pageNumber(std::string_view input) {
    const std::string folded = text::fold(input);
    std::string_view rest = folded;
    // The prefix is matched on the folded text. "page" is tried before "p", so "page 3" loses the
    // whole word and not just its first letter.
    if (startsWith(rest, "page")) {
        rest.remove_prefix(4);
    } else if (startsWith(rest, "p")) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Nothing left, as for "page" or "p" alone, names no page.
    if (rest.empty()) return std::nullopt;
    // Only ASCII digits; anything else (a sign, another script's digits) names no page.
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    // A digit run too large for int64 makes from_chars report an error, and then no page is named;
    // leading zeros are accepted, so "007" gives 7.
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return value;
}

SearchResult LayoutSearch::search(std::string_view query, const HomeScreenLayout& layout, const Naming& name) {
    // Builds a throwaway index, so each call folds every name again and no narrowing carries over.
    return LayoutSearchIndex(layout, name).search(query);
}

namespace {

template <class Key>
Key appKey(const App& app, const LayoutSearch::Naming& name) {
    Key key;
    key.shown = name(app);
    key.displayIdentifier = app.displayIdentifier;
    // The shown name counts as an identifier when it equals the display or bundle identifier. Its
    // folded name is then left empty and appRank reads only the identifiers, so such a name ranks
    // 2 or 3.
    key.nameIsIdentifier =
        key.shown == app.displayIdentifier || (app.bundleIdentifier && key.shown == *app.bundleIdentifier);
    if (!key.nameIsIdentifier) key.foldedName = text::fold(key.shown);
    key.foldedIdentifiers.push_back(text::fold(app.displayIdentifier));
    // The same identifier twice ranks the same: look at it once.
    if (app.bundleIdentifier && *app.bundleIdentifier != app.displayIdentifier)
        key.foldedIdentifiers.push_back(text::fold(*app.bundleIdentifier));
    return key;
}

} // namespace

// Items are laid down in place order, which lets resultOf emit highlights that are already sorted.
LayoutSearchIndex::LayoutSearchIndex(const HomeScreenLayout& layout, const LayoutSearch::Naming& name)
    : pageCount_(static_cast<std::int64_t>(layout.pages.size())) {
    const auto& dock = layout.dock.entries;
    for (std::size_t l = 0; l < dock.size(); ++l) {
        // Only the dock's apps become items; the dock's other entries are not searched.
        if (const App* app = dock[l].app())
            items_.push_back(Item{-1, static_cast<std::int64_t>(l), false, appKey<AppKey>(*app, name), {}, {}, {}});
    }
    for (std::int64_t p = 0; p < pageCount_; ++p) {
        const auto& entries = layout.pages[static_cast<std::size_t>(p)].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const auto i = static_cast<std::int64_t>(e);
            if (const App* app = entries[e].app()) {
                items_.push_back(Item{p, i, false, appKey<AppKey>(*app, name), {}, {}, {}});
                continue;
            }
            const Folder* folder = entries[e].folder();
            // Entries that are neither an app nor a folder are not searched.
            if (!folder) continue;
            // A folder item leaves `app` empty and carries its apps as members, keyed by folder
            // page and position.
            Item item{p, i, true, {}, folder->displayName, text::fold(folder->displayName), {}};
            for (std::size_t fp = 0; fp < folder->pages.size(); ++fp) {
                const auto& apps = folder->pages[fp];
                for (std::size_t k = 0; k < apps.size(); ++k)
                    item.members.push_back(Member{static_cast<std::int64_t>(fp), static_cast<std::int64_t>(k),
                                                  appKey<AppKey>(apps[k], name)});
            }
            items_.push_back(std::move(item));
        }
    }
}

bool LayoutSearch::findsNothing(std::string_view query) { return text::trimWhiteSpace(query).empty(); }

std::optional<LayoutSearchIndex::Candidate> LayoutSearchIndex::pageCandidate(std::string_view trimmed) const {
    const auto n = LayoutSearch::pageNumber(trimmed);
    // Numbers outside 1..pageCount_ name no page. Example: "p 3" on a five-page layout gives page
    // index 2.
    if (!n || *n < 1 || *n > pageCount_) return std::nullopt;
    // Rank -1 puts the named page ahead of every app and folder hit, whose ranks start at 0.
    return Candidate{-1, {*n - 1, kBeforeAll, kBeforeAll, kBeforeAll}};
}

bool LayoutSearchIndex::appCandidate(std::size_t k, const std::string& q, std::uint8_t& looks,
                                     std::vector<Candidate>& into) const {
    const Item& item = items_[k];
    auto r = appRank(item.app, q, looks);
    if (!r) return false;
    // The trailing kBeforeAll values fill the place out to four numbers.
    into.push_back(Candidate{*r, {item.page < 0 ? -1 : item.page, item.index, kBeforeAll, kBeforeAll}, k});
    return true;
}

bool LayoutSearchIndex::folderCandidates(std::size_t k, const std::string& q, bool narrowing,
                                         std::vector<Candidate>& into) {
    Item& item = items_[k];
    const std::int64_t p = item.page;
    const std::int64_t i = item.index;
    std::int64_t matching = 0;
    std::optional<int> bestMember;
    for (std::size_t m = 0; m < item.members.size(); ++m) {
        Member& member = item.members[m];
        // A full scan resets each member to look everywhere. When narrowing, a member left at 0
        // held the shorter query in none of its texts, so it is skipped.
        if (!narrowing) member.looks = lookEverywhere;
        if (member.looks == 0) continue;
        auto r = appRank(member.app, q, member.looks);
        if (!r) continue;
        // Members are pushed before the folder's own candidate, and resultOf counts back over them
        // by matchingApps.
        into.push_back(Candidate{*r, {p, i, member.folderPage, member.position}, k, m});
        ++matching;
        bestMember = bestMember ? std::min(*bestMember, *r) : *r;
    }
    std::optional<int> folderRank = matchRank(item.foldedFolderName, q);
    // A folder whose name misses but which holds matching apps ranks 4 to 7, below every direct
    // hit. Example: a best member rank of 1 gives 5.
    if (!folderRank && matching > 0) folderRank = *bestMember + 4;
    if (!folderRank) return false;
    // Order -1, -1 sorts the folder before its own apps at equal rank, since their folder page and
    // position are at least 0.
    into.push_back(Candidate{*folderRank, {p, i, -1, -1}, k, kTheItem, matching});
    return true;
}

SearchHit LayoutSearchIndex::hitOf(const Candidate& candidate) const {
    // This is the page candidate: order[0] holds the page index, counted from 0.
    if (candidate.item == kNoItem) {
        SearchHit hit = makeHit(SearchHit::Target::page(candidate.order[0]));
        hit.pageIndex = candidate.order[0];
        return hit;
    }
    const Item& item = items_[candidate.item];
    const std::int64_t p = item.page;
    const std::int64_t i = item.index;
    if (item.isFolder && candidate.member == kTheItem) {
        SearchHit hit =
            makeHit(SearchHit::Target::folder(EntryLocation::page(p, i), item.folderName, candidate.matchingApps));
        hit.pageIndex = p;
        return hit;
    }
    if (item.isFolder) {
        const Member& member = item.members[candidate.member];
        SearchHit hit = makeHit(
            SearchHit::Target::app(EntryLocation::folder(p, i, member.folderPage, member.position), member.app.shown));
        hit.pageIndex = p;
        hit.folderLocation = EntryLocation::page(p, i);
        hit.folderName = item.folderName;
        hit.displayIdentifier = member.app.displayIdentifier;
        return hit;
    }
    const EntryLocation location = p < 0 ? EntryLocation::dock(i) : EntryLocation::page(p, i);
    SearchHit hit = makeHit(SearchHit::Target::app(location, item.app.shown));
    // Dock apps get no page index, and locationDescription reads that as "dock".
    if (p >= 0) hit.pageIndex = p;
    hit.displayIdentifier = item.app.displayIdentifier;
    return hit;
}

SearchResult LayoutSearchIndex::search(std::string_view query, std::size_t hitLimit) {
    // Clearing lastQuery_ makes the next query scan every item.
    if (LayoutSearch::findsNothing(query)) {
        lastQuery_.reset();
        return SearchResult::empty();
    }
    const std::string trimmed = text::trimWhiteSpace(query);
    const std::string q = text::fold(trimmed);
    std::vector<Candidate> candidates;
    // The page candidate goes first and is the only candidate without an item.
    if (auto page = pageCandidate(trimmed)) candidates.push_back(*page);

    // Whatever contains the longer query contains the shorter one it grew from.
    const bool narrowing = lastQuery_ && startsWith(q, *lastQuery_);
    std::vector<Found> found;
    // `looks` is a copy for each item. appCandidate narrows it and Found records the result for
    // the next search. Folders record it unchanged, since their members keep their own state.
    auto look = [&](std::size_t k, std::uint8_t looks) {
        if (items_[k].isFolder ? folderCandidates(k, q, narrowing, candidates) : appCandidate(k, q, looks, candidates))
            found.push_back(Found{k, looks});
    };
    if (narrowing) {
        // lastFound_ is a subsequence of items_, so candidates still come in place order.
        for (const Found& f : lastFound_) look(f.item, f.looks);
    } else {
        for (std::size_t k = 0; k < items_.size(); ++k) look(k, lookEverywhere);
    }
    // Stored only after the scan, so this search's found items become the base for the next
    // narrowing.
    lastQuery_ = q;
    lastFound_ = std::move(found);
    return resultOf(candidates, hitLimit);
}

// Best rank first, then by place; only the hits asked for are sorted into place and built.
SearchResult LayoutSearchIndex::resultOf(const std::vector<Candidate>& candidates, std::size_t hitLimit) const {
    SearchResult result;
    // The count takes in every candidate, the named page included, whatever hitLimit is.
    result.hitCount = candidates.size();
    // Candidates come in place order, a folder's apps just before the folder itself.
    std::vector<EntryLocation> locations;
    std::vector<std::int64_t> pages;
    locations.reserve(candidates.size());
    std::optional<std::int64_t> namedPage;
    for (const Candidate& candidate : candidates) {
        if (candidate.item == kNoItem) {
            namedPage = candidate.order[0];
            continue;
        }
        const Item& item = items_[candidate.item];
        // Candidates come in ascending page order, so comparing with the last page pushed keeps
        // each page once.
        if (item.page >= 0 && (pages.empty() || pages.back() != item.page)) pages.push_back(item.page);
        if (item.page < 0) {
            locations.push_back(EntryLocation::dock(item.index));
        } else if (candidate.member != kTheItem) {
            const Member& member = item.members[candidate.member];
            locations.push_back(EntryLocation::folder(item.page, item.index, member.folderPage, member.position));
        } else if (item.isFolder) {
            // The folder's matching apps were pushed just before it, so inserting it matchingApps
            // places back puts it ahead of them. Example: [m1, m2] becomes [F, m1, m2].
            locations.insert(locations.end() - static_cast<std::ptrdiff_t>(candidate.matchingApps),
                             EntryLocation::page(item.page, item.index));
        } else {
            locations.push_back(EntryLocation::page(item.page, item.index));
        }
    }
    // lower_bound keeps the pages sorted; if the named page already holds a hit, the set drops the
    // repeat.
    if (namedPage) pages.insert(std::lower_bound(pages.begin(), pages.end(), *namedPage), *namedPage);
    result.highlightedLocations = SearchResult::Locations(std::move(locations));
    result.highlightedPages = SearchResult::Pages(std::move(pages));
    std::vector<std::size_t> sorted(candidates.size());
    for (std::size_t k = 0; k < sorted.size(); ++k) sorted[k] = k;
    const auto before = [&](std::size_t a, std::size_t b) {
        const Candidate& x = candidates[a];
        const Candidate& y = candidates[b];
        // Rank decides first (page -1, name 0–1, identifier 2–3, folder through its apps 4–7),
        // then place, compared number by number.
        if (x.rank != y.rank) return x.rank < y.rank;
        return x.order < y.order;
    };
    // A hitLimit of 0 builds no hits but still reports the count and the highlights.
    const std::size_t built = std::min(hitLimit, sorted.size());
    const auto builtEnd = sorted.begin() + static_cast<std::ptrdiff_t>(built);
    // Only the first `built` indexes are put in order; the rest stay unsorted and get no hit.
    std::partial_sort(sorted.begin(), builtEnd, sorted.end(), before);
    result.hits.reserve(built);
    for (auto it = sorted.begin(); it != builtEnd; ++it) result.hits.push_back(hitOf(candidates[*it]));
    return result;
}

} // namespace tessellon
