// Random layouts (fixed seed) against a plain model of the identifier checks: where each
// app stands, which ones repeat, which ones the device does not know, and which of the
// device's apps the layout leaves out, each in the standard text order of identifiers. And
// the grid check against the placement of the entries itself.

#include "validation_test_support.h"

#include "tessellon/operations/grid_placement.h"
#include "tessellon/text/text.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

using namespace tessellon;
using namespace validation_test;
using R = ValidationRule;

// Wraps one seeded mt19937 so that each run draws the same sequence of values. The draws are
// consumed in call order, so adding, removing or reordering any call shifts every value drawn
// after it.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Uniform in [0, n-1], so n must be at least 1 for the distribution's lower bound not to pass
    // its upper one. For example, below(3) yields 0, 1 or 2.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // below(100) runs 0..99, so chance(15) is true for the 15 draws 0..14, a 15 in 100 likelihood.
    bool chance(int percent) { return below(100) < percent; }

    // Identifiers that sort differently by bytes and by text, and two spellings of one text.
    std::string id() {
        static const std::vector<std::string> odd = {"com.\xC3\xA9t\xC3\xA9", "com.e\xCC\x81t\xC3\xA9", "Com.z",
                                                     "com.zz", "com.a"};
        // 15 percent of draws take an entry of the list above. The rest come from a pool of 40
        // names, small enough that the same identifier often recurs within a layout and across the
        // layout, baseline, sources and installed set.
        if (chance(15)) return odd[static_cast<std::size_t>(below(static_cast<int>(odd.size())))];
        return "com.pool.app" + std::to_string(below(40));
    }

    LayoutEntry entry() {
        // Of the 20 outcomes, 0–12 give an app, 13–16 a folder, 17–18 a widget and 19 an unknown
        // entry.
        const int kind = below(20);
        if (kind < 13) return build::app(id());
        if (kind < 17) {
            std::vector<std::vector<App>> pages;
            // A folder gets 0–2 pages of 0–4 apps each, so folders with no pages or with empty
            // pages occur as well.
            for (int p = below(3); p > 0; --p) {
                std::vector<App> apps;
                for (int i = below(5); i > 0; --i) apps.push_back(build::app(id()));
                pages.push_back(std::move(apps));
            }
            return build::folder("F", std::move(pages));
        }
        if (kind < 19) return build::widget(chance(50) ? "small" : "large", "W" + std::to_string(below(3)));
        // The unknown entry holds a plain integer, 0 or 1.
        return build::unknown(PlistValue::integer(below(2)));
    }

    // The dock gets 0–4 apps and never folders or widgets. There are 0..maxPages pages of 0–29
    // entries each, so a layout with no pages at all is possible.
    HomeScreenLayout layout(int maxPages) {
        HomeScreenLayout layout;
        for (int i = below(5); i > 0; --i) layout.dock.entries.emplace_back(build::app(id()));
        for (int p = below(maxPages + 1); p > 0; --p) {
            Page page;
            for (int i = below(30); i > 0; --i) page.entries.push_back(entry());
            layout.pages.push_back(std::move(page));
        }
        return layout;
    }

private:
    std::mt19937 rng_;
};

using PathsByID = std::map<std::string, std::vector<std::string>, text::StandardLess>;

// Every place of every app, a folder's apps at the folder's path with their own page and place.
PathsByID placesOf(const HomeScreenLayout& layout) {
    // forEachEntry hands over folders without visiting their members, so the callback expands them
    // itself. Keys use text::StandardLess: if it holds two spellings equivalent, they share one
    // entry under whichever spelling was inserted first.
    PathsByID places;
    LayoutValidator::forEachEntry(layout, [&](const LayoutEntry& entry, const std::string& path) {
        // Paths are appended in the order forEachEntry visits entries, so paths[0] is an app's
        // first place and paths[1] its second.
        if (const App* app = entry.app()) places[app->displayIdentifier].push_back(path);
        if (const Folder* folder = entry.folder()) {
            for (std::size_t f = 0; f < folder->pages.size(); ++f) {
                for (std::size_t j = 0; j < folder->pages[f].size(); ++j) {
                    // A member's path extends the folder's path with zero-based folder page and
                    // slot. For example, a folder at "page[1][3]" with the app at slot 2 of its
                    // first page gives "page[1][3].page[0][2]".
                    places[folder->pages[f][j].displayIdentifier].push_back(path + ".page[" + std::to_string(f) + "][" +
                                                                            std::to_string(j) + "]");
                }
            }
        }
    });
    return places;
}

// An issue as the model predicts it: rule, path, and the identifier that leads its message.
struct Expected {
    R rule;
    std::string path;
    // Only a prefix that the actual message must start with; actualIssues stores the whole message
    // here.
    std::string lead;
};

// Predictions come in three runs, each in the map's text order of identifiers: duplicates, then
// installation or provenance findings, then omitted apps. The test compares them with the
// validator's issues position by position, so this order must match the validator's.
std::vector<Expected> modelIssues(const HomeScreenLayout& layout, const ValidationContext& context) {
    const PathsByID places = placesOf(layout);
    std::vector<Expected> expected;
    for (const auto& [id, paths] : places) {
        if (paths.size() < 2) continue;
        std::string all;
        // Joins every place with ", ". For example, places "dock[0]" and "page[1][2]" give
        // "dock[0], page[1][2]". The lead stops before any closing text, so only this prefix is
        // checked, and the finding sits at the second place.
        for (const auto& path : paths) all += (all.empty() ? "" : ", ") + path;
        expected.push_back(
            {R::duplicateApp, paths[1], id + " appears " + std::to_string(paths.size()) + " times (" + all});
    }
    // True when any source layout holds the identifier anywhere, folder members included.
    auto knownIn = [](const std::vector<HomeScreenLayout>& sources, const std::string& id) {
        return std::any_of(sources.begin(), sources.end(),
                           [&](const HomeScreenLayout& source) { return placesOf(source).count(id) > 0; });
    };
    // Without a baseline, the device map is empty, so no identifier counts as being on the device.
    const PathsByID device = context.baseline ? placesOf(*context.baseline) : PathsByID{};
    for (const auto& [id, paths] : places) {
        // With an installed list, an app that is installed or on the device passes. Otherwise
        // trusted sources take precedence over other devices' sources, and an app found in neither
        // is unknownApp. Without the list, only apps absent from the device and from every source
        // are flagged, with a different lead.
        if (context.installedApps) {
            if (context.installedApps->count(id) || device.count(id)) continue;
            if (knownIn(context.trustedSources, id)) expected.push_back({R::uninstalledApp, paths[0], id + " is no"});
            else if (knownIn(context.appSourcesFromOtherDevices, id))
                expected.push_back({R::crossDeviceApp, paths[0], id + " is not installed here"});
            else expected.push_back({R::unknownApp, paths[0], id + " is not installed"});
        } else if (!device.count(id) && !knownIn(context.trustedSources, id) &&
                   !knownIn(context.appSourcesFromOtherDevices, id)) {
            expected.push_back({R::unknownApp, paths[0], id + " has no device-read provenance"});
        }
    }
    // The device's apps at their last place on its screen, a folder's apps at the folder.
    std::map<std::string, std::string, text::StandardLess> lastPlace;
    // Later visits overwrite earlier ones, so the last place wins. A folder's members map to the
    // folder's own path. For example, a device holding "com.x" at "page[1][0]" and inside a folder
    // at "page[2][4]" records "page[2][4]".
    if (context.baseline) {
        LayoutValidator::forEachEntry(*context.baseline, [&](const LayoutEntry& entry, const std::string& path) {
            if (const App* app = entry.app()) lastPlace[app->displayIdentifier] = path;
            if (const Folder* folder = entry.folder())
                for (const auto& page : folder->pages)
                    for (const auto& member : page) lastPlace[member.displayIdentifier] = path;
        });
    }
    // The lookup goes through places, so StandardLess equivalence decides whether a device app
    // counts as present in the layout.
    for (const auto& [id, path] : lastPlace)
        if (!places.count(id)) expected.push_back({R::omittedApp, path, id + " is on the device's home screen"});
    return expected;
}

std::vector<Expected> actualIssues(const std::vector<ValidationIssue>& issues) {
    // Random layouts also trip capacity and structure rules that the model does not predict, so
    // only these five rules are kept, in the validator's own order.
    static const std::set<R> modelled = {R::duplicateApp, R::uninstalledApp, R::crossDeviceApp, R::unknownApp,
                                         R::omittedApp};
    std::vector<Expected> actual;
    for (const auto& issue : issues) {
        if (!modelled.count(issue.rule())) continue;
        actual.push_back({issue.rule(), issue.path(), issue.message()});
    }
    return actual;
}

TEST(RandomLayouts, IdentifierChecksFollowThePlacesOfEveryApp) {
    Generator gen(20261215);
    std::size_t modelled = 0;
    for (int round = 0; round < 600; ++round) {
        // The baseline is drawn every round even when it is left out below, so the draws that
        // follow don't depend on that choice.
        const HomeScreenLayout layout = gen.layout(4);
        const HomeScreenLayout baseline = gen.layout(4);
        std::vector<HomeScreenLayout> trusted, other;
        if (gen.chance(40)) trusted.push_back(gen.layout(2));
        if (gen.chance(30)) other.push_back(gen.layout(2));
        // In about a fifth of rounds the installed list is absent, which exercises the provenance
        // branch of the model.
        std::optional<AppIdentifierSet> installed;
        if (gen.chance(80)) {
            installed.emplace();
            // Installed identifiers come from the same pool as the layouts, so some apps in the
            // layout are installed and some are not.
            for (int i = gen.below(60); i > 0; --i) installed->insert(gen.id());
        }
        const ValidationContext context(phone(), installed,
                                        gen.chance(85) ? std::optional<HomeScreenLayout>(baseline) : std::nullopt,
                                        trusted, other);
        const std::vector<Expected> expected = modelIssues(layout, context);
        const std::vector<Expected> actual = actualIssues(LayoutValidator::validate(layout, context));
        // Asserting equal sizes first keeps the indexed loop within both vectors.
        ASSERT_EQ(actual.size(), expected.size()) << round;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(rawValue(actual[i].rule), rawValue(expected[i].rule)) << round << " #" << i;
            EXPECT_EQ(actual[i].path, expected[i].path) << round << " #" << i;
            // rfind with position 0 returns 0 only when the lead is a prefix of the message.
            EXPECT_EQ(actual[i].lead.rfind(expected[i].lead, 0), 0u)
                << round << " #" << i << ": " << actual[i].lead << " should start with " << expected[i].lead;
        }
        modelled += expected.size();
    }
    // Every kind of finding must come up often enough to mean something.
    EXPECT_GT(modelled, 3000u);
}

// A page's entries overflow its rows exactly when the grid placement of them needs more
// rows than the device has, whatever the grid's shape.
TEST(RandomLayouts, RowOverflowFollowsTheGridPlacement) {
    Generator gen(1215);
    std::size_t overflowing = 0;
    for (int round = 0; round < 3000; ++round) {
        DeviceMetrics metrics = phone();
        // Columns range over -1..5 and rows over -1..6, so zero and negative grids are covered
        // too.
        metrics.columns = gen.below(7) - 1;
        metrics.rows = gen.below(8) - 1;
        HomeScreenLayout layout;
        layout.dock.entries.emplace_back(build::app("com.dock"));
        Page page;
        // Half the rounds hold 1–3 entries and the rest 1–30; there is always at least one entry.
        for (int i = 1 + gen.below(gen.chance(50) ? 3 : 30); i > 0; --i) {
            if (gen.chance(25)) page.entries.emplace_back(build::widget(gen.chance(50) ? "small" : "medium", "W"));
            else page.entries.emplace_back(build::app("com.a" + std::to_string(i)));
        }
        layout.pages.push_back(page);
        std::int64_t slots = 0;
        for (const auto& entry : page.entries)
            slots += entry.isWidget() ? *metrics.widgetSlotCost(entry.widget()->gridSize()) : 1;
        const bool overBudget = slots > metrics.pageCapacity();
        // The issue is expected exactly when either the slot total or the rows the placement needs
        // exceed the device.
        const bool overRows = GridPlacement::rowCount(GridPlacement::place(page.entries, metrics)) > metrics.rows;
        bool reported = false;
        // selfContext installs every app and uses the layout as its own baseline, so only
        // structural checks fire. The layout's only page is reported as "page[1]".
        for (const auto& issue : LayoutValidator::validate(layout, selfContext(layout, metrics)))
            reported = reported || (issue.rule() == R::pageCapacity && issue.path() == "page[1]");
        EXPECT_EQ(reported, overBudget || overRows) << round << ": " << metrics.columns << "x" << metrics.rows;
        // Counts rounds where only the row check explains the report: the slots fit, but the
        // placement still needs more rows than the grid has.
        overflowing += !overBudget && overRows ? 1 : 0;
    }
    EXPECT_GT(overflowing, 15u);
}

} // namespace
