#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// One thing the editor's search found.
struct SearchHit {
    class Target {
    public:
        enum class Kind { app, folder, page };

        static Target app(EntryLocation location, std::string name) {
            return Target(Kind::app, location, std::move(name), 0, 0);
        }
        static Target folder(EntryLocation location, std::string name, std::int64_t matchingApps) {
            return Target(Kind::folder, location, std::move(name), matchingApps, 0);
        }
        static Target page(std::int64_t index) { return Target(Kind::page, EntryLocation::dock(0), {}, 0, index); }

        Kind kind() const { return kind_; }
        // App and folder targets: where the entry stands.
        std::optional<EntryLocation> location() const {
            return kind_ == Kind::page ? std::nullopt : std::optional<EntryLocation>(location_);
        }
        // App and folder targets: the display text.
        const std::string& name() const { return name_; }
        // Folder targets: how many of its apps match.
        std::int64_t matchingApps() const { return matchingApps_; }
        // Page targets: the page, from 0.
        std::int64_t index() const { return index_; }

        friend bool operator==(const Target&, const Target&) = default;

    private:
        Target(Kind kind, EntryLocation location, std::string name, std::int64_t matchingApps, std::int64_t index)
            : kind_(kind), location_(location), name_(std::move(name)), matchingApps_(matchingApps), index_(index) {}

        Kind kind_;
        EntryLocation location_;
        std::string name_;
        std::int64_t matchingApps_;
        std::int64_t index_;
    };

    Target target;
    std::optional<std::int64_t> pageIndex;        // absent for the dock
    std::optional<EntryLocation> folderLocation;  // an app inside a folder: the folder's own place
    std::optional<std::string> folderName;        // an app inside a folder: the folder's name
    std::optional<std::string> displayIdentifier; // app hits only

    std::optional<EntryLocation> location() const { return target.location(); }
    // "Page 3" for a page hit, else the target's name.
    std::string name() const;
    // "page 3", "dock", or "page 2 · folder Utilities".
    std::string locationDescription() const;

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// A set held as a sorted vector: a search makes one in a single pass and lets it go at once,
// where a hash set would make and free a node per hit.
template <class T, class Less = std::less<T>>
class SortedSet {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    SortedSet() = default;
    SortedSet(std::initializer_list<T> values) : values_(values) { normalise(); }
    // Takes values in any order, repeats allowed.
    explicit SortedSet(std::vector<T> values) : values_(std::move(values)) { normalise(); }

    std::size_t count(const T& value) const {
        return std::binary_search(values_.begin(), values_.end(), value, Less()) ? 1 : 0;
    }
    bool contains(const T& value) const { return count(value) > 0; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    const_iterator begin() const { return values_.begin(); }
    const_iterator end() const { return values_.end(); }

    friend bool operator==(const SortedSet&, const SortedSet&) = default;

private:
    void normalise() {
        // Values given in order, each once (as a search gives them), are checked in one pass.
        const auto notBefore = [](const T& a, const T& b) { return !Less()(a, b); };
        if (std::adjacent_find(values_.begin(), values_.end(), notBefore) == values_.end()) return;
        const auto same = [](const T& a, const T& b) { return !Less()(a, b) && !Less()(b, a); };
        std::sort(values_.begin(), values_.end(), Less());
        values_.erase(std::unique(values_.begin(), values_.end(), same), values_.end());
    }

    std::vector<T> values_;
};

// Dock, then each page's entries in turn, a folder's apps right after the folder: the order a
// search meets them in, so its highlights need no sorting.
struct SearchPlaceOrder {
    bool operator()(const EntryLocation& a, const EntryLocation& b) const;
};

struct SearchResult {
    using Locations = SortedSet<EntryLocation, SearchPlaceOrder>;
    using Pages = SortedSet<std::int64_t>;

    std::vector<SearchHit> hits; // best first; only the first ones when the search was bounded
    std::size_t hitCount = 0;    // every hit, built or not
    Locations highlightedLocations;
    Pages highlightedPages;

    // No hits and nothing highlighted; built once.
    static const SearchResult& empty();

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// Finds pages by number, apps by name or identifiers and folders by name or by
// their apps. Pure: keeps no index of its own.
namespace LayoutSearch {

using Naming = std::function<std::string(const App&)>;

SearchResult search(std::string_view query, const HomeScreenLayout& layout, const Naming& name);

// A query of white space only, which finds nothing in any layout.
bool findsNothing(std::string_view query);

// The page number a text names, as typed (from 1): "page 3", "Page3", "p 3", "3".
std::optional<std::int64_t> pageNumber(std::string_view text);

} // namespace LayoutSearch

// The same search over one layout, typed a key at a time: every name is folded once, when the
// index is made, and a query that only grows looks again only at what the shorter one found.
// Make a new index when the layout or the names change.
class LayoutSearchIndex {
public:
    LayoutSearchIndex(const HomeScreenLayout& layout, const LayoutSearch::Naming& name);

    // What LayoutSearch::search answers for this layout, with only the best `hitLimit` hits
    // built; the count and the highlights take in every hit.
    SearchResult search(std::string_view query, std::size_t hitLimit = std::numeric_limits<std::size_t>::max());

private:
    struct AppKey {
        std::string shown;
        std::string foldedName; // empty when the shown name is one of the identifiers
        bool nameIsIdentifier = false;
        std::vector<std::string> foldedIdentifiers;
        std::string displayIdentifier;
    };
    struct Member {
        std::int64_t folderPage;
        std::int64_t position;
        AppKey app;
        // The texts that held the query of the last search that looked in the folder.
        std::uint8_t looks = 0;
    };
    // A dock app (page -1), a page app, or a folder with its apps.
    struct Item {
        std::int64_t page;
        std::int64_t index;
        bool isFolder = false;
        AppKey app;
        std::string folderName;
        std::string foldedFolderName;
        std::vector<Member> members;
    };

    // A hit's place for ordering: page (-1 for the dock), slot, folder page, position in it;
    // a place that stops short of four numbers comes before everything that goes on from it.
    static constexpr std::int64_t kBeforeAll = std::numeric_limits<std::int64_t>::min();
    // A hit not yet built: the page named (no item), an item, or one of a folder's apps.
    static constexpr std::size_t kNoItem = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kTheItem = std::numeric_limits<std::size_t>::max();
    struct Candidate {
        int rank;
        std::array<std::int64_t, 4> order;
        std::size_t item = kNoItem;
        std::size_t member = kTheItem;
        std::int64_t matchingApps = 0; // folders
    };

    std::optional<Candidate> pageCandidate(std::string_view trimmed) const;
    // Each adds the item's candidates and tells whether it matched, folder or one of its apps.
    // `looks` says which of the app's texts to look in, and is left saying which of them hold
    // the query (a text that does not hold it holds no longer query either).
    bool appCandidate(std::size_t k, const std::string& q, std::uint8_t& looks, std::vector<Candidate>& into) const;
    // Narrowing, each app looks only where the last query was found.
    bool folderCandidates(std::size_t k, const std::string& q, bool narrowing, std::vector<Candidate>& into);
    SearchHit hitOf(const Candidate& candidate) const;
    SearchResult resultOf(const std::vector<Candidate>& candidates, std::size_t hitLimit) const;

    std::int64_t pageCount_;
    std::vector<Item> items_;
    // The last query, folded, and the items it found; narrowing starts from them.
    std::optional<std::string> lastQuery_;
    struct Found {
        std::size_t item;
        std::uint8_t looks; // apps: the texts that held the last query
    };
    std::vector<Found> lastFound_;
};

} // namespace tessellon
