/*
 * Decides which home-page folder of a baseline layout is which folder of a target layout.
 * membersOf turns each side into per-folder runs of sorted, repeat-free app identifiers in one
 * shared list. of() then groups folders by exact name and pairs every same-name folder it can,
 * greatest overlap first. The leftovers of all names are paired again, but only at an overlap of
 * 0.5 or more, and those pairs become renames. Every folder still unpaired gets a key of its own.
 * The Occ-based folders, overlap and bestPair do the same scoring one pair at a time.
 */
#include "tessellon/operations/folder_identity.h"

#include "tessellon/text/text.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace tessellon {

std::vector<FolderIdentity::Occ> FolderIdentity::folders(const HomeScreenLayout& layout) {
    std::vector<Occ> found;
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        const auto& entries = layout.pages[p].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Folder* folder = entries[e].folder();
            if (!folder) continue;
            Occ occ;
            occ.ref = Ref{static_cast<std::int64_t>(p), static_cast<std::int64_t>(e)};
            occ.name = folder->displayName;
            for (const auto& apps : folder->pages) {
                // A set holds each identifier once, so an app that appears twice in one folder
                // counts once.
                for (const auto& app : apps) occ.contents.insert(app.displayIdentifier);
            }
            found.push_back(std::move(occ));
        }
    }
    return found;
}

double FolderIdentity::overlap(const Occ& a, const Occ& b) {
    std::size_t common = 0;
    // count is 0 or 1 for a set, so common never exceeds either size and united cannot wrap below
    // zero.
    for (const auto& id : a.contents) common += b.contents.count(id);
    // Example: {a, b} and {b, c} share 1 and unite 3, giving 1/3.
    const std::size_t united = a.contents.size() + b.contents.size() - common;
    // Two empty folders count as fully alike rather than dividing by zero.
    if (united == 0) return 1.0;
    return static_cast<double>(common) / static_cast<double>(united);
}

std::optional<std::pair<std::size_t, std::size_t>> FolderIdentity::bestPair(const std::vector<Occ>& first,
                                                                            const std::vector<Occ>& second,
                                                                            double minimumOverlap) {
    std::optional<std::pair<std::size_t, std::size_t>> best;
    double bestOverlap = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        for (std::size_t j = 0; j < second.size(); ++j) {
            const double value = overlap(first[i], second[j]);
            // Written negated so that a comparison that fails for any reason, a NaN minimum
            // included, skips the pair.
            if (!(value >= minimumOverlap)) continue;
            // The strict > keeps the earlier pair on a tie, in i-then-j order.
            if (!best || value > bestOverlap) {
                best = std::make_pair(i, j);
                bestOverlap = value;
            }
        }
    }
    return best;
}

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// An app's identifier as a view into the layout with its hash, which orders them: most
// comparisons are then of two numbers rather than of identifiers sharing a long prefix.
struct Id {
    std::size_t hash;
    std::string_view text;

    // The hash is computed once here, so sorting and searching reuse it instead of rehashing.
    explicit Id(std::string_view text) : hash(std::hash<std::string_view>{}(text)), text(text) {}
    friend bool operator==(const Id& x, const Id& y) { return x.hash == y.hash && x.text == y.text; }
    // Hash order is not alphabetical; it serves only to bring equal identifiers together and to
    // binary-search them.
    friend bool operator<(const Id& x, const Id& y) { return x.hash != y.hash ? x.hash < y.hash : x.text < y.text; }
};

// A home-page folder as the pairing reads it: its members' identifiers without repeats, in
// one shared list.
struct Member {
    FolderIdentity::Ref ref;
    // Points into the layout, as the views in ids do, so the layout must outlive the Members built
    // from it.
    const std::string* name;
    // Offsets rather than iterators, because ids keeps growing and reallocating while later
    // folders are added.
    std::size_t begin; // into Members::ids
    std::size_t end;
};

struct Members {
    std::vector<Member> folders;
    std::vector<Id> ids;

    std::size_t size(const Member& folder) const { return folder.end - folder.begin; }
};

Members membersOf(const HomeScreenLayout& layout) {
    Members found;
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        const auto& entries = layout.pages[p].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Folder* folder = entries[e].folder();
            if (!folder) continue;
            const std::size_t begin = found.ids.size();
            for (const auto& apps : folder->pages) {
                for (const auto& app : apps) found.ids.emplace_back(app.displayIdentifier);
            }
            const auto first = found.ids.begin() + static_cast<std::ptrdiff_t>(begin);
            // Sorting and deduplicating only this folder's run leaves earlier folders' runs
            // untouched.
            std::sort(first, found.ids.end());
            found.ids.erase(std::unique(first, found.ids.end()), found.ids.end());
            found.folders.push_back(
                Member{FolderIdentity::Ref{static_cast<std::int64_t>(p), static_cast<std::int64_t>(e)},
                       &folder->displayName, begin, found.ids.size()});
        }
    }
    return found;
}

// What repeated bestPair() over the shrinking lists would choose, in the same order:
// every candidate pair sorted once by overlap (greatest first), then by position, and
// taken unless one side is already taken. Only pairs sharing an app, or two empty
// folders, can have an overlap above zero; the rest all score zero, and with a
// minimum of zero they pair up in position order.
Pairs greedyPairs(const Members& firstSide, const std::vector<const Member*>& first, const Members& secondSide,
                  const std::vector<const Member*>& second, double minimumOverlap) {
    struct Candidate {
        double overlap;
        std::size_t i;
        std::size_t j;
    };
    std::vector<Candidate> candidates;
    // Every member of the second list with its folder, sorted by identifier.
    std::vector<std::pair<Id, std::size_t>> holders;
    std::vector<std::size_t> emptySecond;
    for (std::size_t j = 0; j < second.size(); ++j) {
        if (secondSide.size(*second[j]) == 0) emptySecond.push_back(j);
        for (std::size_t k = second[j]->begin; k < second[j]->end; ++k) holders.emplace_back(secondSide.ids[k], j);
    }
    // Sorted by identifier, then folder, every folder holding one identifier sits in one
    // contiguous run that lower_bound finds.
    std::sort(holders.begin(), holders.end());
    std::vector<std::size_t> common(second.size(), 0);
    std::vector<std::size_t> touched;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::size_t size = firstSide.size(*first[i]);
        // An empty folder shares nothing, so it scores 1.0 only against empty folders, matching
        // overlap(); against the rest it scores zero.
        if (size == 0) {
            for (std::size_t j : emptySecond) candidates.push_back({1.0, i, j});
            continue;
        }
        touched.clear();
        for (std::size_t k = first[i]->begin; k < first[i]->end; ++k) {
            const Id& id = firstSide.ids[k];
            auto holder = std::lower_bound(holders.begin(), holders.end(), id,
                                           [](const auto& entry, const Id& value) { return entry.first < value; });
            for (; holder != holders.end() && holder->first == id; ++holder)
                if (common[holder->second]++ == 0) touched.push_back(holder->second);
        }
        for (std::size_t j : touched) {
            // Example: {a, b, c} against {b, c, d} has common 2 and united 3 + 3 − 2 = 4, an
            // overlap of 0.5, just enough for the rename stage.
            const std::size_t united = size + secondSide.size(*second[j]) - common[j];
            const double value = static_cast<double>(common[j]) / static_cast<double>(united);
            if (value >= minimumOverlap) candidates.push_back({value, i, j});
            // Resetting only the touched counters leaves common all zero for the next i without
            // clearing the whole vector.
            common[j] = 0;
        }
    }
    // Ties fall to i and then j, the order bestPair scans in, so equal overlaps resolve as its
    // first-found rule does.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.overlap != b.overlap) return a.overlap > b.overlap;
        if (a.i != b.i) return a.i < b.i;
        return a.j < b.j;
    });

    Pairs pairs;
    std::vector<bool> firstTaken(first.size(), false);
    std::vector<bool> secondTaken(second.size(), false);
    for (const Candidate& c : candidates) {
        if (firstTaken[c.i] || secondTaken[c.j]) continue;
        firstTaken[c.i] = secondTaken[c.j] = true;
        pairs.emplace_back(c.i, c.j);
    }
    // With a minimum of zero the fallback pairs leftovers in position order until one side runs
    // out.
    if (0.0 >= minimumOverlap) {
        // Whatever is left on both sides shares nothing, so every remaining pair scores zero.
        std::size_t j = 0;
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (firstTaken[i]) continue;
            while (j < second.size() && secondTaken[j]) ++j;
            if (j == second.size()) break;
            firstTaken[i] = secondTaken[j] = true;
            pairs.emplace_back(i, j);
        }
    }
    return pairs;
}

} // namespace

FolderIdentity FolderIdentity::of(const HomeScreenLayout& baseline, const HomeScreenLayout& target) {
    FolderIdentity identity;
    const Members b = membersOf(baseline);
    const Members t = membersOf(target);
    std::uint64_t counter = 0;
    // One counter serves every stage, so each key's number is unique within this identity.
    auto nextKey = [&counter](std::string_view name) {
        std::string key = "folder:";
        key += name;
        key += '#';
        key += std::to_string(++counter);
        return key;
    };

    // Same-name folders of each side, in page order, taken name by name in the standard text order.
    using Group = std::pair<std::vector<const Member*>, std::vector<const Member*>>;
    // The map's views point at folder names inside the two layouts, which outlive this call.
    std::map<std::string_view, Group> byName;
    for (const auto& occ : b.folders) byName[*occ.name].first.push_back(&occ);
    for (const auto& occ : t.folders) byName[*occ.name].second.push_back(&occ);
    std::vector<std::pair<const std::string_view, Group>*> groups;
    groups.reserve(byName.size());
    for (auto& entry : byName) groups.push_back(&entry);
    // The map orders names bytewise; this re-sort takes the groups in the standard text order
    // instead, which fixes the order the keys are numbered in.
    std::sort(groups.begin(), groups.end(),
              [](const auto* x, const auto* y) { return text::less(x->first, y->first); });

    std::vector<const Member*> leftB;
    std::vector<const Member*> leftT;
    for (auto* group : groups) {
        const auto& [bs, ts] = group->second;
        const std::string_view name = group->first;
        std::vector<bool> pairedB(bs.size(), false);
        std::vector<bool> pairedT(ts.size(), false);
        // At minimum 0.0 every folder of the smaller side of a name group is paired, so leftovers
        // of one name exist on at most one side.
        for (const auto& [i, j] : greedyPairs(b, bs, t, ts, 0.0)) {
            std::string key = nextKey(name);
            // Both sides get the same key string, which is what marks the two as one folder.
            identity.baselineKeys.emplace(bs[i]->ref, key);
            identity.targetKeys.emplace(ts[j]->ref, std::move(key));
            pairedB[i] = pairedT[j] = true;
        }
        for (std::size_t i = 0; i < bs.size(); ++i)
            if (!pairedB[i]) leftB.push_back(bs[i]);
        for (std::size_t j = 0; j < ts.size(); ++j)
            if (!pairedT[j]) leftT.push_back(ts[j]);
    }

    std::vector<bool> renamedB(leftB.size(), false);
    std::vector<bool> renamedT(leftT.size(), false);
    // Because a name's leftovers stand on one side only, every pair found here joins folders with
    // different names.
    for (const auto& [i, j] : greedyPairs(b, leftB, t, leftT, 0.5)) {
        const Member& from = *leftB[i];
        const Member& to = *leftT[j];
        // A rename's key carries the baseline name.
        std::string key = nextKey(*from.name);
        identity.baselineKeys.emplace(from.ref, key);
        identity.targetKeys.emplace(to.ref, key);
        identity.renames.push_back(Rename{std::move(key), *from.name, *to.name});
        renamedB[i] = renamedT[j] = true;
    }

    // Each ref is emplaced once, since every folder is either paired in a stage or left over from
    // it.
    for (std::size_t i = 0; i < leftB.size(); ++i)
        if (!renamedB[i]) identity.baselineKeys.emplace(leftB[i]->ref, nextKey(*leftB[i]->name));
    for (std::size_t j = 0; j < leftT.size(); ++j)
        if (!renamedT[j]) identity.targetKeys.emplace(leftT[j]->ref, nextKey(*leftT[j]->name));
    return identity;
}

} // namespace tessellon
