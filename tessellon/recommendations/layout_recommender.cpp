/*
 * Suggests putting installed apps that appear nowhere on the layout into an existing folder on a
 * page. groupInstalled keys the installed records by bundle ID. placementOf collects every ID the
 * layout already shows (apps, folder members, widget containers) together with the page folders,
 * and recommend walks the grouped records in key order. An app is suggested only when its name's
 * leading words match exactly one distinctive folder name and every distinct member of that folder
 * has an installed name starting with those same words. A layout holding an entry of unknown kind
 * yields no recommendations.
 */
#include "tessellon/recommendations/layout_recommender.h"

#include "tessellon/dsl/text_extras.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace tessellon {

namespace {

using Words = std::vector<std::string>;

Words nameWords(std::string_view name) { return text::alphanumericWords(text::fold(name)); }

bool startsWith(const Words& name, const Words& prefix) {
    // The prefix is matched word by word: ["google","maps"] starts with ["google"] but not with
    // ["goo"].
    return prefix.size() <= name.size() && std::equal(prefix.begin(), prefix.end(), name.begin());
}

// A folder's wording is usable only when its first word is not a short, generic one.
bool isDistinctiveWording(const Words& words) { return !words.empty() && text::graphemeCount(words.front()) >= 4; }

struct CandidateFolder {
    std::int64_t page;
    std::int64_t slot;
    std::string name;
    Words words;
    std::vector<std::string> memberIDs;
};

// Installed apps by bundle ID; records that disagree about one bundle ID make that app count
// as not installed.
using InstalledByID = std::map<std::string, std::optional<InstalledApp>, text::StandardLess>;

InstalledByID groupInstalled(const std::vector<InstalledApp>& installedApps) {
    InstalledByID grouped;
    for (const auto& app : installedApps) {
        // Records without a bundle ID are left out entirely.
        if (app.bundleID.empty()) continue;
        // The first record for an ID is kept, and a later one that differs clears it. A cleared
        // entry stays cleared, and identical repeats change nothing.
        auto [it, inserted] = grouped.try_emplace(app.bundleID, app);
        if (!inserted && it->second && !(*it->second == app)) it->second.reset();
    }
    return grouped;
}

// What the layout already places, and the folders of its pages (not the dock's) an app may join.
struct Placement {
    std::set<std::string> placed;
    std::vector<CandidateFolder> folders;
};

// The folder at `slot` of section `index` (0 the dock), its apps added to `placed`.
CandidateFolder candidateOf(const Folder& folder, std::size_t index, std::size_t slot, std::set<std::string>& placed) {
    // The slot is stored from 1 and the page is the section index, so the first page is 1 and the
    // dock is 0.
    CandidateFolder candidate{static_cast<std::int64_t>(index),
                              static_cast<std::int64_t>(slot + 1),
                              folder.displayName,
                              nameWords(folder.displayName),
                              {}};
    for (const auto& interior : folder.pages) {
        for (const auto& app : interior) {
            // Members of every folder count as placed, dock folders included.
            placed.insert(app.displayIdentifier);
            candidate.memberIDs.push_back(app.displayIdentifier);
        }
    }
    return candidate;
}

// Nothing for a layout holding an entry of an unknown kind.
std::optional<Placement> placementOf(const HomeScreenLayout& layout) {
    Placement result;
    std::vector<const Page*> sections{&layout.dock};
    for (const auto& page : layout.pages) sections.push_back(&page);
    for (std::size_t index = 0; index < sections.size(); ++index) {
        const auto& entries = sections[index]->entries;
        for (std::size_t slot = 0; slot < entries.size(); ++slot) {
            const LayoutEntry& entry = entries[slot];
            switch (entry.kind()) {
            case LayoutEntry::Kind::app: result.placed.insert(entry.app()->displayIdentifier); break;
            case LayoutEntry::Kind::folder: {
                CandidateFolder candidate = candidateOf(*entry.folder(), index, slot, result.placed);
                // Dock folders are walked for their members but are never offered as a
                // destination.
                if (index > 0) result.folders.push_back(std::move(candidate));
                break;
            }
            case LayoutEntry::Kind::widget:
                // An app named among a widget's container bundle identifiers counts as already
                // placed.
                for (const auto& id : entry.widget()->containerBundleIdentifiers()) result.placed.insert(id);
                break;
            case LayoutEntry::Kind::unknown: return std::nullopt;
            }
        }
    }
    return result;
}

} // namespace

// There is only one kind, so every kind maps to the same raw value.
std::string rawValue(LayoutRecommendation::Kind) { return "addToExistingFolder"; }

std::optional<LayoutRecommendation::Kind> layoutRecommendationKindFromRawValue(std::string_view text) {
    if (text == "addToExistingFolder") return LayoutRecommendation::Kind::addToExistingFolder;
    return std::nullopt;
}

std::vector<LayoutRecommendation> LayoutRecommender::recommend(const HomeScreenLayout& layout,
                                                               const std::vector<InstalledApp>& installedApps) {
    const InstalledByID grouped = groupInstalled(installedApps);
    auto installed = [&](const std::string& id) -> const InstalledApp* {
        const auto it = grouped.find(id);
        // Returns null for IDs that are not installed or whose records disagree.
        return it != grouped.end() && it->second ? &*it->second : nullptr;
    };
    const std::optional<Placement> placement = placementOf(layout);
    if (!placement) return {};
    const auto& [placed, folders] = *placement;

    std::vector<LayoutRecommendation> recommendations;
    // The map is ordered by bundle ID, so recommendations come out in that order.
    for (const auto& [id, record] : grouped) {
        if (!record || placed.count(id) > 0) continue;
        if (!record->displayName) continue;
        const Words appWords = nameWords(*record->displayName);
        if (appWords.empty()) continue;

        const CandidateFolder* match = nullptr;
        std::size_t matches = 0;
        for (const auto& folder : folders) {
            if (isDistinctiveWording(folder.words) && startsWith(appWords, folder.words)) {
                match = &folder;
                ++matches;
            }
        }
        // Zero matching folders, or more than one, leaves the app without a suggestion.
        if (matches != 1) continue;

        std::vector<std::string> members = match->memberIDs;
        std::sort(members.begin(), members.end(), text::StandardLess());
        // Sorting and deduplicating makes an app placed twice in the folder count once; a folder
        // with fewer than two distinct members is not offered.
        members.erase(std::unique(members.begin(), members.end()), members.end());
        if (members.size() < 2) continue;
        const bool allShareWording = std::all_of(members.begin(), members.end(), [&](const std::string& memberID) {
            const InstalledApp* member = installed(memberID);
            // Each member must be installed with consistent records and have a display name whose
            // words start with the folder's words.
            return member && member->displayName && startsWith(nameWords(*member->displayName), match->words);
        });
        if (!allShareWording) continue;

        LayoutRecommendation recommendation;
        recommendation.kind = LayoutRecommendation::Kind::addToExistingFolder;
        recommendation.app = *record;
        recommendation.destination = {match->page, match->slot, match->name};
        // The count in the text is the number of distinct members checked above.
        recommendation.reason =
            "This installed app is not placed on the home screen. Consider adding it to this existing folder: its "
            "name starts with the folder's wording, as do all " +
            std::to_string(members.size()) +
            " distinct current members. This is optional: absence may be intentional, and name matching does not "
            "establish usage or importance.";
        recommendation.supportingAppIDs = std::move(members);
        recommendations.push_back(std::move(recommendation));
    }
    return recommendations;
}

} // namespace tessellon
