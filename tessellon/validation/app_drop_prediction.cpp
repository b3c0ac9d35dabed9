/*
 * Predicts which of a layout's apps a device will drop and words the warning about them. One
 * shared walk visits every placed app: first the dock, then the pages, with folder members visited
 * where their folder stands. forEachApp filters that walk down to the first occurrence of each
 * display identifier. missing keeps the apps that are neither installed nor shown by the baseline
 * layout.
 */
#include "tessellon/validation/app_drop_prediction.h"

#include <string_view>
#include <unordered_set>

namespace tessellon {
namespace {

// Every app placed in the layout, repeats included: the dock, the pages, then folder members
// where their folder stands.
template <class Visit>
void eachAppPlaced(const HomeScreenLayout& layout, const Visit& visit) {
    // A folder's members are visited in place, so they come before any entry that follows the
    // folder on that page.
    const auto visitPage = [&](const Page& page) {
        for (const LayoutEntry& entry : page.entries) {
            if (const App* app = entry.app()) {
                visit(*app);
            } else if (const Folder* folder = entry.folder()) {
                for (const auto& folderPage : folder->pages)
                    for (const App& member : folderPage) visit(member);
            }
        }
    };
    // The dock is walked first, so an app in both the dock and on a page is first met in the dock.
    visitPage(layout.dock);
    for (const Page& page : layout.pages) visitPage(page);
}

} // namespace

void AppDropPrediction::forEachApp(const HomeScreenLayout& layout, const std::function<void(const App&)>& body) {
    // Views into the layout: nothing is copied for apps seen before.
    std::unordered_set<std::string_view> seen;
    auto visit = [&](const App& app) {
        // insert returns false for an identifier already seen, so body runs once per identifier.
        // The views stay valid because the layout outlives this call.
        if (seen.insert(app.displayIdentifier).second) body(app);
    };
    eachAppPlaced(layout, visit);
}

std::vector<App> AppDropPrediction::apps(const HomeScreenLayout& layout) {
    std::vector<App> result;
    forEachApp(layout, [&](const App& app) { result.push_back(app); });
    return result;
}

std::vector<App> AppDropPrediction::missing(const HomeScreenLayout& layout, const HomeScreenLayout* baseline,
                                            const std::optional<AppIdentifierSet>& installed) {
    // Without an installed list nothing is predicted, even when a baseline is given.
    if (!installed) return {};
    // Nearly every app is installed, so only the few that are not are told apart from
    // their repeats (first occurrence, in walk order), and the baseline is walked only for them.
    std::vector<const App*> uninstalled;
    std::unordered_set<std::string_view> seen;
    const auto visit = [&](const App& app) {
        // The installed test comes first, so seen only grows for uninstalled apps. An uninstalled
        // app placed twice is kept once, at its first place.
        if (installed->count(app.displayIdentifier) == 0 && seen.insert(app.displayIdentifier).second)
            uninstalled.push_back(&app);
    };
    eachAppPlaced(layout, visit);
    // Returning here skips the baseline walk entirely.
    if (uninstalled.empty()) return {};
    std::unordered_set<std::string_view> known;
    if (baseline) forEachApp(*baseline, [&](const App& app) { known.insert(app.displayIdentifier); });
    std::vector<App> result;
    for (const App* app : uninstalled)
        if (known.count(app->displayIdentifier) == 0) result.push_back(*app);
    return result;
}

std::vector<App> AppDropPrediction::missing(const HomeScreenLayout& layout,
                                            const std::optional<HomeScreenLayout>& baseline,
                                            const std::optional<AppIdentifierSet>& installed) {
    // A present baseline is passed as a pointer to its value, an absent one as null.
    return missing(layout, baseline ? &*baseline : nullptr, installed);
}

std::string AppDropPrediction::names(const std::vector<App>& apps) {
    std::string result;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (i > 0) result += ", ";
        const App& app = apps[i];
        // An empty name reads like no name: the result is "Notes (a.notes), a.tool" for a named
        // app followed by an unnamed one.
        if (app.displayName && !app.displayName->empty()) {
            result += *app.displayName + " (" + app.displayIdentifier + ")";
        } else {
            result += app.displayIdentifier;
        }
    }
    return result;
}

std::string AppDropPrediction::warning(const std::vector<App>& apps) {
    // The count chooses the wording: one app gives "1 layout app is not installed here".
    return std::to_string(apps.size()) + " layout " + (apps.size() == 1 ? "app is" : "apps are") +
           " not installed here: " + names(apps) + ". " +
           "SpringBoard will drop these entries, leaving no blank spaces; everything after each dropped entry "
           "shifts up within its page or container. " +
           "The result will differ from the saved layout. Any changes beyond the predicted drops and reflow will "
           "be reported as unexpected.";
}

} // namespace tessellon
