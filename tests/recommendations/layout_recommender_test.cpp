/*
 * Exercises LayoutRecommender::recommend, which takes a home screen layout and the installed apps
 * and suggests placing an installed app that is nowhere in the layout into an existing page folder
 * whose wording its name begins with. Layouts are built with the support builders. Each test
 * either compares the returned recommendations field by field or expects none. Destinations read
 * as page number, position on that page and folder name, both counted from 1: the Studio folder
 * after com.other on page 2 is {2, 2, "Studio"}, and a folder after two loose apps on page 1 is
 * {1, 3, ...}.
 */
#include "tessellon/recommendations/layout_recommender.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

using namespace tessellon;
namespace b = tessellon::build;

namespace {

using Strings = std::vector<std::string>;

const std::string kReasonTwo =
    "This installed app is not placed on the home screen. Consider adding it to this existing folder: its name starts "
    "with the folder's wording, as do all 2 distinct current members. This is optional: absence may be intentional, "
    "and "
    "name matching does not establish usage or importance.";

// Mixer and tuner are the Studio folder's members in studioLayout, so recorder is the only
// installed app placed nowhere and is the one candidate.
const std::vector<InstalledApp> kStudioApps = {
    {"com.studio.mixer", "Studio Mixer"},
    {"com.studio.tuner", "Studio Tuner"},
    {"com.studio.recorder", "Studio Recorder"},
};

// Extra entries are appended after the folder, so the folder keeps position 2 on page 2 in every
// variant and only the added entry can change the outcome.
HomeScreenLayout studioLayout(std::vector<LayoutEntry> extraOnPage2 = {}) {
    std::vector<LayoutEntry> page2{b::app("com.other"),
                                   b::folder("Studio", {{b::app("com.studio.mixer")}, {b::app("com.studio.tuner")}})};
    page2.insert(page2.end(), extraOnPage2.begin(), extraOnPage2.end());
    return b::layout(b::dock{b::app("com.dock")}, b::pages{{b::app("com.first")}, page2});
}

TEST(LayoutRecommender, RecommendsTheOneFolderSharingTheWording) {
    const auto recommendations = LayoutRecommender::recommend(studioLayout(), kStudioApps);
    LayoutRecommendation expected;
    expected.kind = LayoutRecommendation::Kind::addToExistingFolder;
    expected.app = {"com.studio.recorder", "Studio Recorder"};
    expected.destination = {2, 2, "Studio"};
    expected.supportingAppIDs = {"com.studio.mixer", "com.studio.tuner"};
    expected.reason = kReasonTwo;
    ASSERT_EQ(recommendations.size(), 1u);
    EXPECT_EQ(recommendations[0], expected);
    // The kind also round-trips through its raw text, and text naming no kind gives nullopt rather
    // than some default kind.
    EXPECT_EQ(rawValue(expected.kind), "addToExistingFolder");
    EXPECT_EQ(layoutRecommendationKindFromRawValue("addToExistingFolder"),
              LayoutRecommendation::Kind::addToExistingFolder);
    EXPECT_EQ(layoutRecommendationKindFromRawValue("other"), std::nullopt);
}

// One table row: a layout and installed list that together must yield no recommendation, with a
// name printed on failure.
struct NoRecommendationCase {
    const char* name;
    HomeScreenLayout layout;
    std::vector<InstalledApp> installed;
};

// Appends to the three studio apps, so a second record for an existing bundle ID under another
// name makes a conflicting pair.
std::vector<InstalledApp> with(std::vector<InstalledApp> apps) {
    std::vector<InstalledApp> all = kStudioApps;
    all.insert(all.end(), apps.begin(), apps.end());
    return all;
}

// Keeps studioLayout's pages and replaces only the dock, so dock contents are tested apart from
// the pages.
HomeScreenLayout withDock(std::vector<LayoutEntry> dockEntries) {
    HomeScreenLayout layout = studioLayout();
    layout.dock.entries = std::move(dockEntries);
    return layout;
}

// Each row breaks one condition the positive case meets: the app is already placed (page, dock,
// any folder, or as a widget's or stack element's container), some entry is unknown, records
// conflict, the folder wording is too short or matches twice, the folder lacks two distinct
// installed members named with its wording, the folder sits only in the dock, or the app has no
// usable name.
TEST(LayoutRecommender, CasesWithoutRecommendation) {
    // clang-format off
    const std::vector<NoRecommendationCase> cases = {
        {"unknown entry anywhere", studioLayout({b::unknown(PlistValue::string("?"))}), kStudioApps},
        {"unknown entry in the dock",
         withDock({b::unknown(PlistValue::integer(1))}), kStudioApps},
        {"already on a page", studioLayout({b::app("com.studio.recorder")}), kStudioApps},
        {"already in the dock", withDock({b::app("com.studio.recorder")}), kStudioApps},
        {"already in a folder",
         studioLayout({b::folder("Misc", {{b::app("com.studio.recorder")}})}), kStudioApps},
        {"already in a dock folder", withDock({b::folder("Misc", {{b::app("com.studio.recorder")}})}), kStudioApps},
        {"container of a widget",
         studioLayout({b::widget("small", "W", "rec.widget", std::string("com.studio.recorder"))}), kStudioApps},
        {"container of a stack element", [] {
             // The stack starts with no elements and its raw elements are set afterwards, so the
             // recorder's bundle ID appears only as an element's container.
             Widget stack = b::stack("large", "S", {});
             stack.raw["elements"] = PlistValue::array({b::stackElement("rec.w", std::string("com.studio.recorder"))});
             return studioLayout({stack});
         }(),
         kStudioApps},
        {"conflicting installed records of the app",
         studioLayout(), with({{"com.studio.recorder", "Studio Recorder Pro"}})},
        {"conflicting installed records of a member", studioLayout(), with({{"com.studio.mixer", "Mixer"}})},
        {"folder wording of three characters",
         b::layout(b::dock{}, b::pages{{b::folder("Art", {{b::app("a.1"), b::app("a.2")}})}}),
         {{"a.1", "Art One"}, {"a.2", "Art Two"}, {"a.3", "Art Three"}}},
        {"two folders match",
         b::layout(b::dock{}, b::pages{{b::folder("Studio", {{b::app("com.studio.mixer")}})},
                                       {b::folder("Studio", {{b::app("com.studio.tuner")}})}}),
         kStudioApps},
        {"one distinct member",
         b::layout(b::dock{}, b::pages{{b::folder("Studio", {{b::app("com.studio.mixer"), b::app("com.studio.mixer")}})}}),
         kStudioApps},
        {"member not installed",
         b::layout(b::dock{}, b::pages{{b::folder("Studio", {{b::app("com.studio.mixer"), b::app("com.studio.gone")}})}}),
         kStudioApps},
        {"member without a name", studioLayout(), {{"com.studio.mixer", "Studio Mixer"}, {"com.studio.tuner", std::nullopt},
                                                   {"com.studio.recorder", "Studio Recorder"}}},
        {"member named otherwise", studioLayout(), {{"com.studio.mixer", "Studio Mixer"}, {"com.studio.tuner", "Tuner"},
                                                    {"com.studio.recorder", "Studio Recorder"}}},
        {"folder words beyond the name's",
         b::layout(b::dock{}, b::pages{{b::folder("Studio Apps", {{b::app("com.studio.mixer"), b::app("com.studio.tuner")}})}}),
         kStudioApps},
        {"folder in the dock is no destination",
         b::layout(b::dock{b::folder("Studio", {{b::app("com.studio.mixer"), b::app("com.studio.tuner")}})}, b::pages{{}}),
         kStudioApps},
        {"app without a name", studioLayout(), {{"com.studio.mixer", "Studio Mixer"}, {"com.studio.tuner", "Studio Tuner"},
                                               {"com.studio.recorder", std::nullopt}}},
        {"app name without words", studioLayout(), {{"com.studio.mixer", "Studio Mixer"}, {"com.studio.tuner", "Studio Tuner"},
                                                    {"com.studio.recorder", "--"}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto recommendations = LayoutRecommender::recommend(c.layout, c.installed);
        std::string ids;
        // Bundle IDs of any unexpected recommendations are joined into the failure message to show
        // which app got through.
        for (const auto& r : recommendations) ids += r.app.bundleID + " ";
        EXPECT_TRUE(recommendations.empty()) << c.name << ": " << ids;
    }
}

// Paired with the three-character "Art" row above: a single folder word of four characters,
// "Arts", is enough, so a.3 "Arts Three" is suggested for the folder at {1, 1}.
TEST(LayoutRecommender, FirstFolderWordOfFourCharactersIsEnough) {
    const HomeScreenLayout layout =
        b::layout(b::dock{}, b::pages{{b::folder("Arts", {{b::app("a.1"), b::app("a.2")}})}});
    const auto recommendations =
        LayoutRecommender::recommend(layout, {{"a.1", "Arts One"}, {"a.2", "Arts Two"}, {"a.3", "Arts Three"}});
    ASSERT_EQ(recommendations.size(), 1u);
    EXPECT_EQ(recommendations[0].app.bundleID, "a.3");
    EXPECT_EQ(recommendations[0].destination, (LayoutRecommendation::FolderDestination{1, 1, "Arts"}));
}

TEST(LayoutRecommender, FoldingAndWordSplitting) {
    // Café and CAFE fold alike; punctuation separates words; numbers are words.
    const HomeScreenLayout layout = b::layout(
        b::dock{}, b::pages{{b::app("x"), b::app("y"), b::folder("Café-Tools", {{b::app("c.1"), b::app("c.2")}})}});
    // The folder's words are cafe and tools. "Cafe_Tools Pro" splits at the underscore into cafe,
    // tools, pro and matches, while "Cafe Toolsmith" has toolsmith as its second word and does
    // not, so matching is by whole words, not characters. c.1 and c.2 are the members; x and y are
    // loose entries that put the folder at position 3.
    const std::vector<InstalledApp> installed = {
        {"c.1", "CAFE tools 1"}, {"c.2", "café Tools: 2"}, {"c.3", "Cafe_Tools Pro"}, {"c.4", "Cafe Toolsmith"}};
    const auto recommendations = LayoutRecommender::recommend(layout, installed);
    ASSERT_EQ(recommendations.size(), 1u);
    EXPECT_EQ(recommendations[0].app.bundleID, "c.3");
    EXPECT_EQ(recommendations[0].destination, (LayoutRecommendation::FolderDestination{1, 3, "Café-Tools"}));
    EXPECT_EQ(recommendations[0].supportingAppIDs, (Strings{"c.1", "c.2"}));
}

TEST(LayoutRecommender, OrderedByBundleIDAndCountingDistinctMembers) {
    const HomeScreenLayout layout = b::layout(
        b::dock{},
        b::pages{{}, {b::folder("Photo Lab", {{b::app("p.c"), b::app("p.a")}, {b::app("p.b"), b::app("p.a")}})}});
    // Records come in as p.z then p.y but results are sorted, p.y first; p.y's name is exactly the
    // folder wording and still qualifies, and the record with an empty bundle ID is never
    // suggested. The folder's four member slots hold p.a twice, giving 3 distinct members, sorted
    // as supporting IDs. The empty first page puts the folder at {2, 1}.
    const std::vector<InstalledApp> installed = {{"p.z", "Photo Lab Extra"}, {"p.y", "photo lab"},
                                                 {"p.a", "Photo Lab Alpha"}, {"p.b", "Photo Lab Beta"},
                                                 {"p.c", "Photo Lab Gamma"}, {"", "Photo Lab Nothing"}};
    const auto recommendations = LayoutRecommender::recommend(layout, installed);
    ASSERT_EQ(recommendations.size(), 2u);
    EXPECT_EQ(recommendations[0].app.bundleID, "p.y");
    EXPECT_EQ(recommendations[1].app.bundleID, "p.z");
    EXPECT_EQ(recommendations[0].destination, (LayoutRecommendation::FolderDestination{2, 1, "Photo Lab"}));
    EXPECT_EQ(recommendations[0].supportingAppIDs, (Strings{"p.a", "p.b", "p.c"}));
    EXPECT_NE(recommendations[0].reason.find("as do all 3 distinct current members"), std::string::npos);
}

// Unlike the conflicting-record rows, a repeated record equal in both ID and name is no conflict,
// and recorder is still suggested once, not twice.
TEST(LayoutRecommender, IdenticalDuplicateRecordsCountOnce) {
    std::vector<InstalledApp> installed = kStudioApps;
    installed.push_back({"com.studio.recorder", "Studio Recorder"});
    EXPECT_EQ(LayoutRecommender::recommend(studioLayout(), installed).size(), 1u);
}

// An empty layout, or no installed apps at all, yields nothing.
TEST(LayoutRecommender, EmptyInputs) {
    EXPECT_TRUE(LayoutRecommender::recommend(HomeScreenLayout{}, {}).empty());
    EXPECT_TRUE(LayoutRecommender::recommend(studioLayout(), {}).empty());
}

} // namespace
