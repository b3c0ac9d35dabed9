#pragma once

#include "tessellon/model/layout.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessellon {

// Which folder of a baseline is which folder of a target, settled once per change
// summary. Every folder on the home pages of both sides gets a key, equal keys
// meaning the same folder; pairs whose name changed are recorded as renames.
// Folders in the dock take no part.
struct FolderIdentity {
    struct Ref {
        std::int64_t page = 0;  // home page, from 0
        std::int64_t entry = 0; // position on that page, from 0

        friend bool operator==(const Ref&, const Ref&) = default;
        friend auto operator<=>(const Ref&, const Ref&) = default;
    };

    struct Occ {
        Ref ref;
        std::string name;
        std::set<std::string> contents; // display identifiers of all apps on all folder pages

        friend bool operator==(const Occ&, const Occ&) = default;
    };

    struct Rename {
        std::string key;
        std::string from;
        std::string to;

        friend bool operator==(const Rename&, const Rename&) = default;
    };

    std::map<Ref, std::string> baselineKeys;
    std::map<Ref, std::string> targetKeys;
    std::vector<Rename> renames; // in the order they were found

    // Keys look like "folder:" + name + "#" + n, n counting from 1 per identity.
    static FolderIdentity of(const HomeScreenLayout& baseline, const HomeScreenLayout& target);

    // Every folder on the home pages, in page order and entry order.
    static std::vector<Occ> folders(const HomeScreenLayout& layout);

    // Jaccard index of the two member sets; 1.0 when both are empty.
    static double overlap(const Occ& a, const Occ& b);

    // The pair (i into first, j into second) with the greatest overlap of at least
    // `minimumOverlap`; on equal overlaps the pair found first wins.
    static std::optional<std::pair<std::size_t, std::size_t>> bestPair(const std::vector<Occ>& first,
                                                                       const std::vector<Occ>& second,
                                                                       double minimumOverlap);
};

} // namespace tessellon
