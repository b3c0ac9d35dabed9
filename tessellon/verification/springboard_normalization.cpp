/*
 * Predicts what SpringBoard makes of a written icon state, and reduces layouts to a form in which
 * a read-back can be compared with that prediction. predictedReadBack copies the sent layout,
 * drops apps that are neither installed nor already shown (only when an installed set is given),
 * then puts back apps the previous layout held that the copy lacks. normalizations compares the
 * sorted, deduplicated app identifiers of two layouts to name the put-backs and drops.
 * afterRestore chains two predictions: the layout a write left, then a restore of the baseline
 * onto it.
 */
#include "tessellon/verification/springboard_normalization.h"

#include "tessellon/state/layout_diff.h"
#include "tessellon/verification/write_plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace tessellon {

namespace {

// A put-back app carries only its identifier; every other field of the app it replaces is left at
// its default.
App freshApp(const std::string& identifier) {
    App app;
    app.displayIdentifier = identifier;
    return app;
}

// Appends to page min(index, count - 1), or to a new page when there are none.
void placeLoose(HomeScreenLayout& layout, std::size_t previousPageIndex, App app) {
    if (layout.pages.empty()) {
        layout.pages.push_back(Page{{LayoutEntry(std::move(app))}});
        return;
    }
    // Clamps to the last page, so an app from former page 5 of a layout now holding 3 pages lands
    // on page 2.
    const std::size_t target = std::min(previousPageIndex, layout.pages.size() - 1);
    layout.pages[target].entries.emplace_back(std::move(app));
}

// Only the identifier is kept, so no other field of an app affects a comparison of identity forms.
PlistValue identityApp(const App& app) {
    // Built in place: an initializer list would copy the key and the identifier once more.
    PlistDict dict;
    dict.reserve(1);
    dict.try_emplace("displayIdentifier", PlistValue::string(app.displayIdentifier));
    return PlistValue::dict(std::move(dict));
}

// Every app identifier of the layout once, in byte order; views into the layout.
std::vector<std::string_view> sortedAppIDs(const HomeScreenLayout& layout) {
    // The views point into `layout`, so the result must not outlive it.
    std::vector<std::string_view> ids;
    auto page = [&](const Page& p) {
        for (const LayoutEntry& entry : p.entries) {
            if (const App* app = entry.app()) ids.push_back(app->displayIdentifier);
            if (const Folder* folder = entry.folder())
                for (const auto& folderPage : folder->pages)
                    for (const App& app : folderPage) ids.push_back(app.displayIdentifier);
        }
    };
    page(layout.dock);
    for (const Page& p : layout.pages) page(p);
    std::sort(ids.begin(), ids.end());
    // Duplicates go, so an app shown twice is counted once; `holds` needs this sorted order for
    // its binary search.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool holds(const std::vector<std::string_view>& sorted, std::string_view id) {
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

// Calls `body` for every occurrence, duplicates included: the dock first, then each page in order,
// with folder members in place of their folder.
void collectAppIDs(const HomeScreenLayout& layout, const std::function<void(const std::string&)>& body) {
    auto visit = [&](const Page& page) {
        for (const auto& entry : page.entries) {
            if (const App* app = entry.app()) {
                body(app->displayIdentifier);
            } else if (const Folder* folder = entry.folder()) {
                for (const auto& folderPage : folder->pages) {
                    for (const auto& member : folderPage) body(member.displayIdentifier);
                }
            }
        }
    };
    visit(layout.dock);
    for (const auto& page : layout.pages) visit(page);
}

// Looked for through the const list: only the page that takes the app stops sharing.
bool reinsert(const App& app, const std::string& folderName, HomeScreenLayout& layout) {
    // Only folders on pages are searched, never the dock; the first folder whose name matches
    // takes the app. Returns false when none matches.
    const PageList& pages = layout.pages;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::vector<LayoutEntry>& entries = pages[p].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Folder* found = entries[e].folder();
            if (!found || found->displayName != folderName) continue;
            Folder& folder = *layout.pages[p].entries[e].folder();
            // A folder with no pages gets one so that `back()` has a page to append to.
            if (folder.pages.empty()) folder.pages.emplace_back();
            folder.pages.back().push_back(app);
            return true;
        }
    }
    return false;
}

// Whether the page holds an app, loose or in a folder, that does not stay.
template <class Stays>
bool dropsAny(const Page& page, const Stays& stays) {
    const auto drops = [&](const App& app) { return !stays(app.displayIdentifier); };
    for (const auto& entry : page.entries) {
        if (const App* app = entry.app()) {
            if (drops(*app)) return true;
        } else if (const Folder* folder = entry.folder()) {
            for (const auto& folderPage : folder->pages)
                if (std::any_of(folderPage.begin(), folderPage.end(), drops)) return true;
        }
    }
    return false;
}

template <class Stays>
void keepStaying(Folder& folder, const Stays& stays) {
    for (auto& folderPage : folder.pages)
        std::erase_if(folderPage, [&](const App& member) { return !stays(member.displayIdentifier); });
}

// The device drops apps it neither has installed nor already shows.
void dropUninstalled(HomeScreenLayout& result, const HomeScreenLayout& previous, const AppIdentifierSet& installed) {
    std::unordered_set<std::string_view> known; // views into `previous`, which outlives it
    collectAppIDs(previous, [&](const std::string& id) { known.insert(id); });
    // An app stays when it is installed or the previous layout showed it anywhere.
    auto stays = [&](const std::string& id) { return installed.count(id) > 0 || known.count(id) > 0; };
    auto filterPage = [&](Page& page) {
        // Loose apps that do not stay are skipped. Folders are kept even when every member is
        // removed, and widgets and unknown entries are always kept.
        std::vector<LayoutEntry> kept;
        kept.reserve(page.entries.size());
        for (auto& entry : page.entries) {
            if (const App* app = entry.app()) {
                if (!stays(app->displayIdentifier)) continue;
            } else if (Folder* folder = entry.folder()) {
                keepStaying(*folder, stays);
            }
            kept.push_back(std::move(entry));
        }
        page.entries = std::move(kept);
    };
    // The dock is rebuilt only when something in it drops, for the same sharing reason as the
    // pages below.
    if (dropsAny(result.dock, stays)) filterPage(result.dock);
    // A page that keeps every app stays shared with the layout it was copied from.
    const PageList& pages = result.pages;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (dropsAny(pages[i], stays)) filterPage(result.pages[i]);
}

// Apps the device held that the new state leaves out come back: dock apps to the dock,
// loose apps to their former page, folder members to a folder of the same name.
void restoreOmitted(HomeScreenLayout& result, const HomeScreenLayout& previous) {
    // `present` is filled from the already filtered result. Each put-back is added to it, so an
    // app held twice in `previous` returns once.
    std::unordered_set<std::string> present;
    collectAppIDs(result, [&](const std::string& id) { present.insert(id); });

    // Only loose dock apps return to the dock; folder members are sought only on `previous` pages.
    for (const auto& entry : previous.dock.entries) {
        const App* app = entry.app();
        if (!app || present.count(app->displayIdentifier)) continue;
        result.dock.entries.emplace_back(freshApp(app->displayIdentifier));
        present.insert(app->displayIdentifier);
    }
    // Loose apps run before folder members, so an app held both loose and in a folder comes back
    // loose.
    for (std::size_t i = 0; i < previous.pages.size(); ++i) {
        for (const auto& entry : previous.pages[i].entries) {
            const App* app = entry.app();
            if (!app || present.count(app->displayIdentifier)) continue;
            present.insert(app->displayIdentifier);
            placeLoose(result, i, freshApp(app->displayIdentifier));
        }
    }
    for (std::size_t i = 0; i < previous.pages.size(); ++i) {
        for (const auto& entry : previous.pages[i].entries) {
            const Folder* folder = entry.folder();
            if (!folder) continue;
            for (const auto& folderPage : folder->pages) {
                for (const auto& member : folderPage) {
                    if (present.count(member.displayIdentifier)) continue;
                    present.insert(member.displayIdentifier);
                    App app = freshApp(member.displayIdentifier);
                    // With no folder of that name left, the member goes loose onto the folder's
                    // former page, clamped as in placeLoose.
                    if (!reinsert(app, folder->displayName, result)) placeLoose(result, i, std::move(app));
                }
            }
        }
    }
}

// Folders are rebuilt with just their name and their members' identifiers; widgets and unknown
// entries keep their own keys less those that LayoutDiff::stripped removes.
PlistValue identityEntry(const LayoutEntry& entry) {
    if (const App* app = entry.app()) return identityApp(*app);
    if (const Folder* folder = entry.folder()) {
        PlistArray lists;
        lists.reserve(folder->pages.size());
        for (const auto& folderPage : folder->pages) {
            PlistArray apps;
            apps.reserve(folderPage.size());
            for (const auto& member : folderPage) apps.push_back(identityApp(member));
            lists.push_back(PlistValue::array(std::move(apps)));
        }
        return PlistValue::dict({
            {"listType", PlistValue::string("folder")},
            {"displayName", PlistValue::string(folder->displayName)},
            {"iconLists", PlistValue::array(std::move(lists))},
        });
    }
    if (const Widget* widget = entry.widget()) return LayoutDiff::stripped(PlistValue::dict(widget->raw));
    return LayoutDiff::stripped(*entry.unknownValue());
}

PlistValue identityPage(const Page& page) {
    PlistArray items;
    items.reserve(page.entries.size());
    for (const auto& entry : page.entries) items.push_back(identityEntry(entry));
    return PlistValue::array(std::move(items));
}

} // namespace

std::string PredictedNormalization::actionName() const { return action == Action::reinsert ? "reinsert" : "drop"; }

ValidationRule PredictedNormalization::reason() const {
    return action == Action::reinsert ? ValidationRule::omittedApp : ValidationRule::uninstalledApp;
}

std::string PredictedNormalization::message() const {
    if (action == Action::reinsert) {
        return "SpringBoard is predicted to re-insert " + bundleID +
               " because it is on the current home screen but omitted from the requested layout.";
    }
    return "SpringBoard is predicted to drop " + bundleID +
           " because it is no longer installed or on the current home screen.";
}

// Put-backs come first, then drops, each in byte order because both loops walk sorted lists. For
// sent {A, B} and predicted {B, C} the result is reinsert C, then drop A.
std::vector<PredictedNormalization> SpringBoardNormalization::normalizations(const HomeScreenLayout& sent,
                                                                             const HomeScreenLayout& predicted) {
    const std::vector<std::string_view> sentApps = sortedAppIDs(sent);
    const std::vector<std::string_view> predictedApps = sortedAppIDs(predicted);
    std::vector<PredictedNormalization> result;
    for (const std::string_view id : predictedApps)
        if (!holds(sentApps, id)) result.push_back({std::string(id), PredictedNormalization::Action::reinsert});
    for (const std::string_view id : sentApps)
        if (!holds(predictedApps, id)) result.push_back({std::string(id), PredictedNormalization::Action::drop});
    return result;
}

HomeScreenLayout SpringBoardNormalization::predictedReadBack(const HomeScreenLayout& sent,
                                                             const HomeScreenLayout& previous,
                                                             const std::optional<AppIdentifierSet>& installed) {
    // Drops run before put-backs, so restoreOmitted counts what is left. An app dropped here is
    // absent from `previous`, so it is never put back.
    HomeScreenLayout result = sent;
    if (installed) dropUninstalled(result, previous, *installed);
    restoreOmitted(result, previous);
    return result;
}

// Element 0 is always the dock, which is why one extra slot is reserved beyond the pages.
PlistValue SpringBoardNormalization::identityForm(const HomeScreenLayout& layout) {
    PlistArray lists;
    lists.reserve(layout.pages.size() + 1);
    lists.push_back(identityPage(layout.dock));
    for (const auto& page : layout.pages) lists.push_back(identityPage(page));
    return PlistValue::array(std::move(lists));
}

std::vector<PredictedNormalization> SpringBoardNormalization::afterRestore(const WriteReport& report) {
    // A report that wrote nothing left the device as it was, so no restore is predicted.
    if (!report.written) return {};
    const WritePlan& plan = report.plan;
    // Without a kept read-back, the write's own prediction stands in for what the device was left
    // holding.
    const HomeScreenLayout left =
        report.readBack ? *report.readBack : predictedReadBack(plan.target, plan.baseline, plan.installedApps);
    // The restore sends the baseline onto `left`, so apps `left` holds that the baseline lacks
    // come back as put-backs, and baseline apps that are neither installed nor in `left` drop.
    return normalizations(plan.baseline, predictedReadBack(plan.baseline, left, plan.installedApps));
}

} // namespace tessellon
