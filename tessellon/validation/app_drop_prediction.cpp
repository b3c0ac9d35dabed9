#include "tessellon/validation/app_drop_prediction.h"

#include "tessellon/validation/layout_validator.h"

#include <unordered_set>

namespace tessellon {

std::vector<App> AppDropPrediction::apps(const HomeScreenLayout& layout) {
    std::vector<App> result;
    std::unordered_set<std::string> seen;
    auto keep = [&](const App& app) {
        if (seen.insert(app.displayIdentifier).second) result.push_back(app);
    };
    LayoutValidator::forEachEntry(layout, [&](const LayoutEntry& entry, const std::string&) {
        if (const App* app = entry.app()) {
            keep(*app);
        } else if (const Folder* folder = entry.folder()) {
            for (const auto& folderPage : folder->pages) {
                for (const auto& member : folderPage) keep(member);
            }
        }
    });
    return result;
}

std::vector<App> AppDropPrediction::missing(const HomeScreenLayout& layout,
                                            const std::optional<HomeScreenLayout>& baseline,
                                            const std::optional<AppIdentifierSet>& installed) {
    if (!installed) return {};
    std::unordered_set<std::string> known;
    if (baseline) {
        for (const auto& app : apps(*baseline)) known.insert(app.displayIdentifier);
    }
    std::vector<App> result;
    for (auto& app : apps(layout)) {
        if (installed->count(app.displayIdentifier) == 0 && known.count(app.displayIdentifier) == 0) {
            result.push_back(std::move(app));
        }
    }
    return result;
}

std::string AppDropPrediction::names(const std::vector<App>& apps) {
    std::string result;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (i > 0) result += ", ";
        const App& app = apps[i];
        if (app.displayName && !app.displayName->empty()) {
            result += *app.displayName + " (" + app.displayIdentifier + ")";
        } else {
            result += app.displayIdentifier;
        }
    }
    return result;
}

std::string AppDropPrediction::warning(const std::vector<App>& apps) {
    return std::to_string(apps.size()) + " layout " + (apps.size() == 1 ? "app is" : "apps are") +
           " not installed here: " + names(apps) + ". " +
           "SpringBoard will drop these entries, leaving no blank spaces; everything after each dropped entry "
           "shifts up within its page or container. " +
           "The result will differ from the saved layout. Any changes beyond the predicted drops and reflow will "
           "be reported as unexpected.";
}

} // namespace tessellon
