/*
 * Tests AppDropPrediction, which walks a HomeScreenLayout's apps and predicts which of them a
 * device will drop. apps yields each app identifier once, in walk order. missing filters that walk
 * by the installed list and by the apps a baseline layout shows. names and warning turn a list of
 * predicted drops into the text of the predicted-drops warning. Cases compare identifier lists,
 * and compare whole App values only where display names matter.
 */
#include "support/layout_builder.h"
#include "tessellon/validation/app_drop_prediction.h"

#include <gtest/gtest.h>

namespace {

using namespace tessellon;
using namespace tessellon::build;

// Reduces apps to their identifiers in order, so expectations read as plain string lists.
std::vector<std::string> ids(const std::vector<App>& apps) {
    std::vector<std::string> result;
    for (const auto& a : apps) result.push_back(a.displayIdentifier);
    return result;
}

using Ids = std::vector<std::string>;

// Walk order traced: dock app d, then DockFolder's df, then page 1's a, folder F's f1 (its a is a
// repeat) and f2. Page 1's widget adds nothing. On page 2 the unknown entry is skipped, d repeats
// and only b is new.
TEST(AppDropPrediction, AppsVisitsDockPagesAndFoldersOnceEach) {
    HomeScreenLayout l =
        layout(dock{app("d"), folder("DockFolder", {{app("df")}})},
               pages{{app("a"), folder("F", {{app("f1"), app("a")}, {app("f2")}}), widget("small", "com.w")},
                     {unknown(str("x")), app("d"), app("b")}});
    EXPECT_EQ(ids(AppDropPrediction::apps(l)), (Ids{"d", "df", "a", "f1", "f2", "b"}));
    EXPECT_TRUE(AppDropPrediction::apps(layout()).empty());
}

// installed and baseline are optional because missing treats an absent installed list differently
// from an empty one, as the table shows.
struct MissingCase {
    std::string name;
    HomeScreenLayout target;
    std::optional<HomeScreenLayout> baseline;
    std::optional<AppIdentifierSet> installed;
    Ids expected;
};

// Without an installed list nothing is predicted, even with a baseline. With a list, an app is
// dropped only if neither the list nor the baseline holds it, even inside a baseline folder.
TEST(AppDropPrediction, MissingTable) {
    const HomeScreenLayout target = layout(
        dock{app("d")}, pages{{app("a"), folder("F", {{app("f"), app("a")}})}, {widget("small", "com.widget.app")}});
    // clang-format off
    const std::vector<MissingCase> cases = {
        {"no installed list predicts nothing", target, std::nullopt, std::nullopt, {}},
        {"no installed list, even with a baseline", target, layout(), std::nullopt, {}},
        {"empty list and no baseline predicts every app once", target, std::nullopt, AppIdentifierSet{}, {"d", "a", "f"}},
        {"installed apps stay", target, std::nullopt, AppIdentifierSet{"a", "d"}, {"f"}},
        {"apps the device shows stay (folder of the dock)", target,
         layout(dock{folder("X", {{app("f")}})}), AppIdentifierSet{}, {"d", "a"}},
        {"apps the device shows stay (page)", target, layout(dock{}, pages{{}, {app("d")}}), AppIdentifierSet{"a"}, {"f"}},
        {"widgets never appear", layout(dock{}, pages{{widget("small", "com.widget.app")}}), std::nullopt, AppIdentifierSet{}, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(ids(AppDropPrediction::missing(c.target, c.baseline, c.installed)), c.expected) << c.name;
    }
}

// An app placed twice is predicted once, as it first occurs: the dock, then folders within a page.
TEST(AppDropPrediction, MissingKeepsEachAppAsItFirstOccurs) {
    const HomeScreenLayout target =
        layout(dock{app("x", "Dock X")},
               pages{{folder("F", {{app("y", "Folder Y"), app("x", "Folder X")}}), app("i", "Installed")},
                     {app("y", "Page Y"), app("i", "Installed again"), app("z", "Z")}});
    // i is installed, so only x, y and z remain, each with the display name of its first
    // placement.
    const std::vector<App> drops = AppDropPrediction::missing(target, nullptr, AppIdentifierSet{"i"});
    ASSERT_EQ(ids(drops), (Ids{"x", "y", "z"}));
    EXPECT_EQ(drops[0].displayName, "Dock X");
    EXPECT_EQ(drops[1].displayName, "Folder Y");
    // The same apps as the walk of every app gives, filtered.
    std::vector<App> walked;
    for (const App& a : AppDropPrediction::apps(target))
        if (a.displayIdentifier != "i") walked.push_back(a);
    // Filtering the full walk by the one installed identifier gives equal Apps in equal order,
    // display names included.
    EXPECT_EQ(drops, walked);
}

// An app whose display name is empty, whether none was given or it was set to "", is listed by
// identifier alone. Named apps read "Name (identifier)", joined with ", ".
TEST(AppDropPrediction, NamesAndWarning) {
    const App safari = app("com.apple.mobilesafari", "Safari");
    const App freeform = app("com.apple.freeform");
    App blank = app("com.blank", "");
    EXPECT_EQ(AppDropPrediction::names({}), "");
    EXPECT_EQ(AppDropPrediction::names({blank}), "com.blank");
    EXPECT_EQ(AppDropPrediction::names({safari, freeform}), "Safari (com.apple.mobilesafari), com.apple.freeform");

    const std::string fixed =
        "SpringBoard will drop these entries, leaving no blank spaces; everything after each dropped entry shifts up "
        "within its page or container. The result will differ from the saved layout. Any changes beyond the predicted "
        "drops and reflow will be reported as unexpected.";
    // The count leads the warning and picks "app is" or "apps are". The fixed reflow text follows
    // unchanged after the names.
    EXPECT_EQ(AppDropPrediction::warning({safari}),
              "1 layout app is not installed here: Safari (com.apple.mobilesafari). " + fixed);
    EXPECT_EQ(AppDropPrediction::warning({safari, freeform, blank}),
              "3 layout apps are not installed here: Safari (com.apple.mobilesafari), com.apple.freeform, com.blank. " +
                  fixed);
}

} // namespace
