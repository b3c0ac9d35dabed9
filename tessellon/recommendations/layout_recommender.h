#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/state/device_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// Advice only: an installed app that is not on the home screen, and the one existing
// folder whose wording its name shares with every current member.
struct LayoutRecommendation {
    enum class Kind { addToExistingFolder };

    struct FolderDestination {
        std::int64_t page = 0;     // home page, from 1
        std::int64_t position = 0; // slot on that page, from 1
        std::string name;

        friend bool operator==(const FolderDestination&, const FolderDestination&) = default;
    };

    Kind kind = Kind::addToExistingFolder;
    InstalledApp app;
    FolderDestination destination;
    std::vector<std::string> supportingAppIDs;
    std::string reason;

    friend bool operator==(const LayoutRecommendation&, const LayoutRecommendation&) = default;
};

std::string rawValue(LayoutRecommendation::Kind kind);
std::optional<LayoutRecommendation::Kind> layoutRecommendationKindFromRawValue(std::string_view text);

namespace LayoutRecommender {

// Ordered by the recommended app's bundle ID. Empty for a layout holding any
// entry of unknown shape.
std::vector<LayoutRecommendation> recommend(const HomeScreenLayout& layout,
                                            const std::vector<InstalledApp>& installedApps);

} // namespace LayoutRecommender

} // namespace tessellon
