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

std::optional<int> appRank(const App& app, const std::string& shownName, const std::string& query) {
    std::vector<const std::string*> identifiers{&app.displayIdentifier};
    if (app.bundleIdentifier) identifiers.push_back(&*app.bundleIdentifier);

    std::optional<int> nameRank;
    const bool nameIsIdentifier =
        std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string* id) { return *id == shownName; });
    if (!nameIsIdentifier) nameRank = matchRank(text::fold(shownName), query);

    std::optional<int> identifierRank;
    for (const std::string* id : identifiers) {
        if (auto r = matchRank(text::fold(*id), query); r && (!identifierRank || *r + 2 < *identifierRank)) {
            identifierRank = *r + 2;
        }
    }
    if (nameRank && identifierRank) return std::min(*nameRank, *identifierRank);
    return nameRank ? nameRank : identifierRank;
}

struct Candidate {
    int rank;
    std::vector<std::int64_t> order;
    SearchHit hit;
};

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
    const std::string trimmed = text::trimWhiteSpace(query);
    if (trimmed.empty()) return SearchResult::empty();
    const std::string q = text::fold(trimmed);
    std::vector<Candidate> candidates;

    const auto pageCount = static_cast<std::int64_t>(layout.pages.size());
    if (auto n = pageNumber(trimmed); n && *n >= 1 && *n <= pageCount) {
        SearchHit hit = makeHit(SearchHit::Target::page(*n - 1));
        hit.pageIndex = *n - 1;
        candidates.push_back(Candidate{-1, {*n - 1}, std::move(hit)});
    }

    const auto& dock = layout.dock.entries;
    for (std::size_t l = 0; l < dock.size(); ++l) {
        const App* app = dock[l].app();
        if (!app) continue;
        const std::string shown = name(*app);
        if (auto r = appRank(*app, shown, q)) {
            const auto position = static_cast<std::int64_t>(l);
            SearchHit hit = makeHit(SearchHit::Target::app(EntryLocation::dock(position), shown));
            hit.displayIdentifier = app->displayIdentifier;
            candidates.push_back(Candidate{*r, {-1, position}, std::move(hit)});
        }
    }

    for (std::int64_t p = 0; p < pageCount; ++p) {
        const auto& entries = layout.pages[static_cast<std::size_t>(p)].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const auto i = static_cast<std::int64_t>(e);
            if (const App* app = entries[e].app()) {
                const std::string shown = name(*app);
                if (auto r = appRank(*app, shown, q)) {
                    SearchHit hit = makeHit(SearchHit::Target::app(EntryLocation::page(p, i), shown));
                    hit.pageIndex = p;
                    hit.displayIdentifier = app->displayIdentifier;
                    candidates.push_back(Candidate{*r, {p, i}, std::move(hit)});
                }
                continue;
            }
            const Folder* folder = entries[e].folder();
            if (!folder) continue;
            std::int64_t matching = 0;
            std::optional<int> bestMember;
            for (std::size_t fp = 0; fp < folder->pages.size(); ++fp) {
                const auto& apps = folder->pages[fp];
                for (std::size_t k = 0; k < apps.size(); ++k) {
                    const std::string shown = name(apps[k]);
                    auto r = appRank(apps[k], shown, q);
                    if (!r) continue;
                    const auto folderPage = static_cast<std::int64_t>(fp);
                    const auto position = static_cast<std::int64_t>(k);
                    SearchHit hit =
                        makeHit(SearchHit::Target::app(EntryLocation::folder(p, i, folderPage, position), shown));
                    hit.pageIndex = p;
                    hit.folderLocation = EntryLocation::page(p, i);
                    hit.folderName = folder->displayName;
                    hit.displayIdentifier = apps[k].displayIdentifier;
                    candidates.push_back(Candidate{*r, {p, i, folderPage, position}, std::move(hit)});
                    ++matching;
                    bestMember = bestMember ? std::min(*bestMember, *r) : *r;
                }
            }
            std::optional<int> folderRank = matchRank(text::fold(folder->displayName), q);
            if (!folderRank && matching > 0) folderRank = *bestMember + 4;
            if (!folderRank) continue;
            SearchHit hit =
                makeHit(SearchHit::Target::folder(EntryLocation::page(p, i), folder->displayName, matching));
            hit.pageIndex = p;
            candidates.push_back(Candidate{*folderRank, {p, i, -1, -1}, std::move(hit)});
        }
    }

    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        if (x.rank != y.rank) return x.rank < y.rank;
        return x.order < y.order;
    });
    SearchResult result;
    result.hits.reserve(candidates.size());
    for (auto& candidate : candidates) {
        if (auto location = candidate.hit.location()) result.highlightedLocations.insert(*location);
        if (candidate.hit.pageIndex) result.highlightedPages.insert(*candidate.hit.pageIndex);
        result.hits.push_back(std::move(candidate.hit));
    }
    return result;
}

} // namespace tessellon
