#include "tessellon/operations/layout_search.h"

#include "tessellon/text/text.h"

#include <algorithm>
#include <charconv>

namespace tessellon {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// 0 when the folded text starts with the query, 1 when it contains it.
std::optional<int> matchRank(const std::string& folded, const std::string& query) {
    if (startsWith(folded, query)) return 0;
    if (contains(folded, query)) return 1;
    return std::nullopt;
}

// The identifiers rank below the name; a name that is an identifier ranks as one.
template <class Key>
std::optional<int> appRank(const Key& app, const std::string& query) {
    std::optional<int> nameRank;
    if (!app.nameIsIdentifier) nameRank = matchRank(app.foldedName, query);
    std::optional<int> identifierRank;
    for (const std::string& id : app.foldedIdentifiers) {
        if (auto r = matchRank(id, query); r && (!identifierRank || *r + 2 < *identifierRank)) identifierRank = *r + 2;
    }
    if (nameRank && identifierRank) return std::min(*nameRank, *identifierRank);
    return nameRank ? nameRank : identifierRank;
}

// index + 1 in decimal; hits are plain settable records, so the largest index must not overflow.
std::string oneBased(std::int64_t index) {
    if (index < 0) return std::to_string(index + 1);
    return std::to_string(static_cast<std::uint64_t>(index) + 1);
}

SearchHit makeHit(SearchHit::Target target) {
    return SearchHit{std::move(target), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

std::string SearchHit::name() const {
    if (target.kind() == Target::Kind::page) return "Page " + oneBased(target.index());
    return target.name();
}

std::string SearchHit::locationDescription() const {
    if (target.kind() == Target::Kind::page) return "page " + oneBased(target.index());
    if (!pageIndex) return "dock";
    std::string text = "page " + oneBased(*pageIndex);
    if (folderName) text += " \u00B7 folder " + *folderName;
    return text;
}

const SearchResult& SearchResult::empty() {
    static const SearchResult none;
    return none;
}

std::optional<std::int64_t> LayoutSearch::pageNumber(std::string_view input) {
    const std::string folded = text::fold(input);
    std::string_view rest = folded;
    if (startsWith(rest, "page")) {
        rest.remove_prefix(4);
    } else if (startsWith(rest, "p")) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    // Only ASCII digits; anything else (a sign, another script's digits) names no page.
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return value;
}

SearchResult LayoutSearch::search(std::string_view query, const HomeScreenLayout& layout, const Naming& name) {
    return LayoutSearchIndex(layout, name).search(query);
}

namespace {

template <class Key>
Key appKey(const App& app, const LayoutSearch::Naming& name) {
    Key key;
    key.shown = name(app);
    key.displayIdentifier = app.displayIdentifier;
    key.nameIsIdentifier =
        key.shown == app.displayIdentifier || (app.bundleIdentifier && key.shown == *app.bundleIdentifier);
    if (!key.nameIsIdentifier) key.foldedName = text::fold(key.shown);
    key.foldedIdentifiers.push_back(text::fold(app.displayIdentifier));
    if (app.bundleIdentifier) key.foldedIdentifiers.push_back(text::fold(*app.bundleIdentifier));
    return key;
}

} // namespace

LayoutSearchIndex::LayoutSearchIndex(const HomeScreenLayout& layout, const LayoutSearch::Naming& name)
    : pageCount_(static_cast<std::int64_t>(layout.pages.size())) {
    const auto& dock = layout.dock.entries;
    for (std::size_t l = 0; l < dock.size(); ++l) {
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
            if (!folder) continue;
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
    if (!n || *n < 1 || *n > pageCount_) return std::nullopt;
    SearchHit hit = makeHit(SearchHit::Target::page(*n - 1));
    hit.pageIndex = *n - 1;
    return Candidate{-1, {*n - 1, kBeforeAll, kBeforeAll, kBeforeAll}, std::move(hit)};
}

bool LayoutSearchIndex::appCandidate(const Item& item, const std::string& q, std::vector<Candidate>& into) const {
    auto r = appRank(item.app, q);
    if (!r) return false;
    const std::int64_t p = item.page;
    const std::int64_t i = item.index;
    const EntryLocation location = p < 0 ? EntryLocation::dock(i) : EntryLocation::page(p, i);
    SearchHit hit = makeHit(SearchHit::Target::app(location, item.app.shown));
    if (p >= 0) hit.pageIndex = p;
    hit.displayIdentifier = item.app.displayIdentifier;
    into.push_back(Candidate{*r, {p < 0 ? -1 : p, i, kBeforeAll, kBeforeAll}, std::move(hit)});
    return true;
}

bool LayoutSearchIndex::folderCandidates(const Item& item, const std::string& q, std::vector<Candidate>& into) const {
    const std::int64_t p = item.page;
    const std::int64_t i = item.index;
    std::int64_t matching = 0;
    std::optional<int> bestMember;
    for (const Member& member : item.members) {
        auto r = appRank(member.app, q);
        if (!r) continue;
        SearchHit hit = makeHit(
            SearchHit::Target::app(EntryLocation::folder(p, i, member.folderPage, member.position), member.app.shown));
        hit.pageIndex = p;
        hit.folderLocation = EntryLocation::page(p, i);
        hit.folderName = item.folderName;
        hit.displayIdentifier = member.app.displayIdentifier;
        into.push_back(Candidate{*r, {p, i, member.folderPage, member.position}, std::move(hit)});
        ++matching;
        bestMember = bestMember ? std::min(*bestMember, *r) : *r;
    }
    std::optional<int> folderRank = matchRank(item.foldedFolderName, q);
    if (!folderRank && matching > 0) folderRank = *bestMember + 4;
    if (!folderRank) return false;
    SearchHit hit = makeHit(SearchHit::Target::folder(EntryLocation::page(p, i), item.folderName, matching));
    hit.pageIndex = p;
    into.push_back(Candidate{*folderRank, {p, i, -1, -1}, std::move(hit)});
    return true;
}

SearchResult LayoutSearchIndex::search(std::string_view query) {
    if (LayoutSearch::findsNothing(query)) {
        lastQuery_.reset();
        return SearchResult::empty();
    }
    const std::string trimmed = text::trimWhiteSpace(query);
    const std::string q = text::fold(trimmed);
    std::vector<Candidate> candidates;
    if (auto page = pageCandidate(trimmed)) candidates.push_back(std::move(*page));

    // Whatever contains the longer query contains the shorter one it grew from.
    const bool narrowing = lastQuery_ && startsWith(q, *lastQuery_);
    std::vector<std::size_t> found;
    auto look = [&](std::size_t k) {
        const Item& item = items_[k];
        if (item.isFolder ? folderCandidates(item, q, candidates) : appCandidate(item, q, candidates))
            found.push_back(k);
    };
    if (narrowing) {
        for (const std::size_t k : lastFound_) look(k);
    } else {
        for (std::size_t k = 0; k < items_.size(); ++k) look(k);
    }
    lastQuery_ = q;
    lastFound_ = std::move(found);
    return resultOf(std::move(candidates));
}

// Best rank first, then by place.
// Sorts places, not hits: a hit is too large to move about.
SearchResult LayoutSearchIndex::resultOf(std::vector<Candidate> candidates) {
    std::vector<std::size_t> sorted(candidates.size());
    for (std::size_t k = 0; k < sorted.size(); ++k) sorted[k] = k;
    std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        const Candidate& x = candidates[a];
        const Candidate& y = candidates[b];
        if (x.rank != y.rank) return x.rank < y.rank;
        return x.order < y.order;
    });
    SearchResult result;
    result.hits.reserve(candidates.size());
    result.highlightedLocations.reserve(candidates.size());
    for (const std::size_t k : sorted) {
        Candidate& candidate = candidates[k];
        if (auto location = candidate.hit.location()) result.highlightedLocations.insert(*location);
        if (candidate.hit.pageIndex) result.highlightedPages.insert(*candidate.hit.pageIndex);
        result.hits.push_back(std::move(candidate.hit));
    }
    return result;
}

} // namespace tessellon
