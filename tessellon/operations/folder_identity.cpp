#include "tessellon/operations/folder_identity.h"

#include "tessellon/text/text.h"

#include <algorithm>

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

FolderIdentity FolderIdentity::of(const HomeScreenLayout& baseline, const HomeScreenLayout& target) {
    FolderIdentity identity;
    const std::vector<Occ> b = folders(baseline);
    const std::vector<Occ> t = folders(target);
    std::uint64_t counter = 0;
    auto nextKey = [&counter](const std::string& name) { return "folder:" + name + "#" + std::to_string(++counter); };

    std::set<std::string> distinct;
    for (const auto& occ : b) distinct.insert(occ.name);
    for (const auto& occ : t) distinct.insert(occ.name);
    std::vector<std::string> names(distinct.begin(), distinct.end());
    std::sort(names.begin(), names.end(), text::StandardLess{});

    std::vector<Occ> leftB;
    std::vector<Occ> leftT;
    for (const auto& name : names) {
        std::vector<Occ> bs;
        std::vector<Occ> ts;
        for (const auto& occ : b)
            if (occ.name == name) bs.push_back(occ);
        for (const auto& occ : t)
            if (occ.name == name) ts.push_back(occ);
        while (auto pair = bestPair(bs, ts, 0.0)) {
            const std::string key = nextKey(name);
            identity.baselineKeys[bs[pair->first].ref] = key;
            identity.targetKeys[ts[pair->second].ref] = key;
            bs.erase(bs.begin() + static_cast<std::ptrdiff_t>(pair->first));
            ts.erase(ts.begin() + static_cast<std::ptrdiff_t>(pair->second));
        }
        leftB.insert(leftB.end(), bs.begin(), bs.end());
        leftT.insert(leftT.end(), ts.begin(), ts.end());
    }

    while (auto pair = bestPair(leftB, leftT, 0.5)) {
        const Occ& from = leftB[pair->first];
        const Occ& to = leftT[pair->second];
        const std::string key = nextKey(from.name);
        identity.baselineKeys[from.ref] = key;
        identity.targetKeys[to.ref] = key;
        identity.renames.push_back(Rename{key, from.name, to.name});
        leftB.erase(leftB.begin() + static_cast<std::ptrdiff_t>(pair->first));
        leftT.erase(leftT.begin() + static_cast<std::ptrdiff_t>(pair->second));
    }

    for (const auto& occ : leftB) identity.baselineKeys[occ.ref] = nextKey(occ.name);
    for (const auto& occ : leftT) identity.targetKeys[occ.ref] = nextKey(occ.name);
    return identity;
}

} // namespace tessellon
