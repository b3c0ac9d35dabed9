#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

struct SearchResult {
    std::vector<SearchHit> hits; // best first
    std::unordered_set<EntryLocation> highlightedLocations;
    std::unordered_set<std::int64_t> highlightedPages;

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

    // What LayoutSearch::search answers for this layout.
    SearchResult search(std::string_view query);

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
    struct Candidate {
        int rank;
        std::array<std::int64_t, 4> order;
        SearchHit hit;
    };

    std::optional<Candidate> pageCandidate(std::string_view trimmed) const;
    // Each adds the item's hits and tells whether it matched, folder or one of its apps.
    bool appCandidate(const Item& item, const std::string& q, std::vector<Candidate>& into) const;
    bool folderCandidates(const Item& item, const std::string& q, std::vector<Candidate>& into) const;
    static SearchResult resultOf(std::vector<Candidate> candidates);

    std::int64_t pageCount_;
    std::vector<Item> items_;
    // The last query, folded, and the items it found; narrowing starts from them.
    std::optional<std::string> lastQuery_;
    std::vector<std::size_t> lastFound_;
};

} // namespace tessellon
