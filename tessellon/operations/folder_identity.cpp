#include "tessellon/operations/folder_identity.h"

#include "tessellon/text/text.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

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
                for (const auto& app : apps) occ.contents.insert(app.displayIdentifier);
            }
            found.push_back(std::move(occ));
        }
    }
    return found;
}

double FolderIdentity::overlap(const Occ& a, const Occ& b) {
    std::size_t common = 0;
    for (const auto& id : a.contents) common += b.contents.count(id);
    const std::size_t united = a.contents.size() + b.contents.size() - common;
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
            if (!(value >= minimumOverlap)) continue;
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

// What repeated bestPair() over the shrinking lists would choose, in the same order:
// every candidate pair sorted once by overlap (greatest first), then by position, and
// taken unless one side is already taken. Only pairs sharing an app, or two empty
// folders, can have an overlap above zero; the rest all score zero, and with a
// minimum of zero they pair up in position order.
Pairs greedyPairs(const std::vector<const FolderIdentity::Occ*>& first,
                  const std::vector<const FolderIdentity::Occ*>& second, double minimumOverlap) {
    struct Candidate {
        double overlap;
        std::size_t i;
        std::size_t j;
    };
    std::vector<Candidate> candidates;
    std::unordered_map<std::string_view, std::vector<std::size_t>> holders;
    std::vector<std::size_t> emptySecond;
    for (std::size_t j = 0; j < second.size(); ++j) {
        if (second[j]->contents.empty()) emptySecond.push_back(j);
        for (const std::string& id : second[j]->contents) holders[id].push_back(j);
    }
    std::vector<std::size_t> common(second.size(), 0);
    std::vector<std::size_t> touched;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto& contents = first[i]->contents;
        if (contents.empty()) {
            for (std::size_t j : emptySecond) candidates.push_back({1.0, i, j});
            continue;
        }
        touched.clear();
        for (const std::string& id : contents) {
            auto found = holders.find(id);
            if (found == holders.end()) continue;
            for (std::size_t j : found->second)
                if (common[j]++ == 0) touched.push_back(j);
        }
        for (std::size_t j : touched) {
            const std::size_t united = contents.size() + second[j]->contents.size() - common[j];
            const double value = static_cast<double>(common[j]) / static_cast<double>(united);
            if (value >= minimumOverlap) candidates.push_back({value, i, j});
            common[j] = 0;
        }
    }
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
    const std::vector<Occ> b = folders(baseline);
    const std::vector<Occ> t = folders(target);
    std::uint64_t counter = 0;
    auto nextKey = [&counter](const std::string& name) { return "folder:" + name + "#" + std::to_string(++counter); };

    // Same-name folders of each side, in page order, taken name by name in the standard text order.
    using Group = std::pair<std::vector<const Occ*>, std::vector<const Occ*>>;
    std::map<std::string_view, Group> byName;
    for (const auto& occ : b) byName[occ.name].first.push_back(&occ);
    for (const auto& occ : t) byName[occ.name].second.push_back(&occ);
    std::vector<std::pair<const std::string_view, Group>*> groups;
    groups.reserve(byName.size());
    for (auto& entry : byName) groups.push_back(&entry);
    std::sort(groups.begin(), groups.end(),
              [](const auto* x, const auto* y) { return text::less(x->first, y->first); });

    std::vector<const Occ*> leftB;
    std::vector<const Occ*> leftT;
    for (auto* group : groups) {
        const auto& [bs, ts] = group->second;
        const std::string name(group->first);
        std::vector<bool> pairedB(bs.size(), false);
        std::vector<bool> pairedT(ts.size(), false);
        for (const auto& [i, j] : greedyPairs(bs, ts, 0.0)) {
            const std::string key = nextKey(name);
            identity.baselineKeys[bs[i]->ref] = key;
            identity.targetKeys[ts[j]->ref] = key;
            pairedB[i] = pairedT[j] = true;
        }
        for (std::size_t i = 0; i < bs.size(); ++i)
            if (!pairedB[i]) leftB.push_back(bs[i]);
        for (std::size_t j = 0; j < ts.size(); ++j)
            if (!pairedT[j]) leftT.push_back(ts[j]);
    }

    std::vector<bool> renamedB(leftB.size(), false);
    std::vector<bool> renamedT(leftT.size(), false);
    for (const auto& [i, j] : greedyPairs(leftB, leftT, 0.5)) {
        const Occ& from = *leftB[i];
        const Occ& to = *leftT[j];
        const std::string key = nextKey(from.name);
        identity.baselineKeys[from.ref] = key;
        identity.targetKeys[to.ref] = key;
        identity.renames.push_back(Rename{key, from.name, to.name});
        renamedB[i] = renamedT[j] = true;
    }

    for (std::size_t i = 0; i < leftB.size(); ++i)
        if (!renamedB[i]) identity.baselineKeys[leftB[i]->ref] = nextKey(leftB[i]->name);
    for (std::size_t j = 0; j < leftT.size(); ++j)
        if (!renamedT[j]) identity.targetKeys[leftT[j]->ref] = nextKey(leftT[j]->name);
    return identity;
}

} // namespace tessellon
