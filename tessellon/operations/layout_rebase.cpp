#include "tessellon/operations/layout_rebase.h"

#include "tessellon/state/layout_diff.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>

namespace tessellon {

namespace {

using MaybePage = std::optional<Page>;

MaybePage pageAt(const HomeScreenLayout& layout, std::size_t i) {
    return i < layout.pages.size() ? MaybePage(layout.pages[i]) : std::nullopt;
}

// The device rewrites these on its own at every read; they are no one's change.
void forgetDeviceOwned(PlistDict& dict) {
    for (const std::string& key : LayoutDiff::deviceOwnedKeys()) dict.erase(key);
}

void forgetDeviceOwned(App& app) {
    app.iconModDate.reset();
    app.bundleVersion.reset();
    forgetDeviceOwned(app.extra);
}

MaybePage comparable(MaybePage page) {
    if (!page) return page;
    for (auto& entry : page->entries) {
        if (App* app = entry.app()) forgetDeviceOwned(*app);
        if (Folder* folder = entry.folder()) {
            forgetDeviceOwned(folder->extra);
            for (auto& apps : folder->pages)
                for (auto& app : apps) forgetDeviceOwned(app);
        }
        if (Widget* widget = entry.widget()) forgetDeviceOwned(widget->raw);
        if (PlistValue* raw = entry.unknownValue())
            if (PlistDict* dict = raw->asDict()) forgetDeviceOwned(*dict);
    }
    return page;
}

// Three-way choice for one page: whichever side changed it, or nothing on a clash.
std::optional<MaybePage> merge(const MaybePage& base, const MaybePage& edited, const MaybePage& device) {
    const MaybePage b = comparable(base), e = comparable(edited), d = comparable(device);
    if (e == b) return device;
    if (d == b || d == e) return edited;
    return std::nullopt;
}

// How often each app appears, folders included.
std::map<std::string, int> appCounts(const HomeScreenLayout& layout) {
    std::map<std::string, int> counts;
    auto count = [&](const Page& page) {
        for (const auto& entry : page.entries) {
            if (const App* app = entry.app()) ++counts[app->displayIdentifier];
            if (const Folder* folder = entry.folder())
                for (const auto& apps : folder->pages)
                    for (const auto& app : apps) ++counts[app.displayIdentifier];
        }
    };
    count(layout.dock);
    for (const auto& page : layout.pages) count(page);
    return counts;
}

} // namespace

std::optional<HomeScreenLayout> LayoutRebase::rebase(const HomeScreenLayout& base, const HomeScreenLayout& edited,
                                                     const HomeScreenLayout& device) {
    HomeScreenLayout merged;
    const auto dock = merge(base.dock, edited.dock, device.dock);
    if (!dock || !*dock) return std::nullopt;
    merged.dock = **dock;
    const std::size_t count = std::max({base.pages.size(), edited.pages.size(), device.pages.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const auto page = merge(pageAt(base, i), pageAt(edited, i), pageAt(device, i));
        if (!page) return std::nullopt;
        // A page one side removed and the other left alone goes; the rest keep their order.
        if (*page) merged.pages.push_back(**page);
    }

    // An app moved between pages on one side can meet the other side's change of one of those
    // pages: then it would show twice, or not at all.
    const auto mergedApps = appCounts(merged);
    for (const auto& [app, n] : mergedApps)
        if (n > 1) return std::nullopt;
    const auto deviceApps = appCounts(device);
    for (const auto& [app, n] : appCounts(edited))
        if (deviceApps.contains(app) && !mergedApps.contains(app)) return std::nullopt;
    return merged;
}

} // namespace tessellon
