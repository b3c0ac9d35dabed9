/*
 * Tests SpringBoardNormalization, which predicts what the device will hold after a layout is
 * written. The predicted read-back starts from the sent layout, drops apps that are neither
 * installed nor on the previous home screen, and puts back apps from the previous layout that the
 * sent one left out. The table gives each of its placement rules a case. Further tests check that
 * the prediction shares the pages it leaves untouched, and that identityForm keeps only
 * identifying keys. The remaining tests cover how normalizations are listed and ordered, what
 * restoring a write's snapshot would cause, and the message texts.
 */
#include "support/layout_builder.h"
#include "tessellon/verification/springboard_normalization.h"
#include "tessellon/verification/write_plan.h"

#include <gtest/gtest.h>

namespace {

using namespace tessellon;
using namespace tessellon::build;
namespace SBN = SpringBoardNormalization;

// sent is the layout written, previous is the device's layout before the write, and installed is
// its installed list, where std::nullopt means unknown. expected is the predicted read-back.
struct ReadBackCase {
    std::string name;
    HomeScreenLayout sent;
    HomeScreenLayout previous;
    std::optional<AppIdentifierSet> installed;
    HomeScreenLayout expected;
};

std::vector<ReadBackCase> readBackCases() {
    std::vector<ReadBackCase> cases;
    const HomeScreenLayout none = layout();
    // Without an installed list, no app is treated as uninstalled, so nothing is dropped.
    cases.push_back({"no installed list drops nothing", layout(dock{app("nowhere")}, pages{{app("a")}}), none,
                     std::nullopt, layout(dock{app("nowhere")}, pages{{app("a")}})});
    // The installed set is empty, yet apps on the previous home screen stay, even one found only
    // in a dock folder. Dropped apps close up their gaps, and the folder keeps its now-empty
    // second page.
    cases.push_back({"empty installed list drops everything the device lacks, gaps closed",
                     layout(dock{app("x"), app("kept"), app("y")},
                            pages{{app("p1"), app("kept2"), folder("F", {{app("f1"), app("kept3")}, {app("f2")}})}}),
                     layout(dock{folder("DockFolder", {{app("kept")}})}, pages{{app("kept2"), app("kept3")}}),
                     AppIdentifierSet{},
                     layout(dock{app("kept")}, pages{{app("kept2"), folder("F", {{app("kept3")}, {}})}})});
    cases.push_back(
        {"installed apps stay", layout(dock{app("x"), app("y")}), none, AppIdentifierSet{"y"}, layout(dock{app("y")})});
    // Pages and folders are never removed, even when every app in them drops.
    cases.push_back({"a page whose apps all drop stays; an all-dropped folder stays",
                     layout(dock{app("a")}, pages{{app("gone")}, {folder("F", {{app("gone2")}}), app("a2")}}),
                     layout(dock{app("a")}, pages{{app("a2")}}), AppIdentifierSet{},
                     layout(dock{app("a")}, pages{{}, {folder("F", {{}}), app("a2")}})});
    // Empty previous pages don't matter. Apps left out of the sent layout are appended to its last
    // page, in their previous order.
    cases.push_back({"left-out apps of a far page go to the end of the last page, in order",
                     layout(dock{app("d")}, pages{{app("a")}, {app("b")}}),
                     layout(dock{app("d")}, pages{{app("a")}, {app("b")}, {}, {}, {}, {app("m"), app("n")}}),
                     std::nullopt, layout(dock{app("d")}, pages{{app("a")}, {app("b"), app("m"), app("n")}})});
    cases.push_back({"no pages at all: the first put-back app makes a page", layout(dock{app("d")}),
                     layout(dock{app("d")}, pages{{app("m")}, {app("n")}}), AppIdentifierSet{},
                     layout(dock{app("d")}, pages{{app("m"), app("n")}})});
    // Apps that were loose in the dock return to the dock. Members of a dock folder are not put
    // back anywhere.
    cases.push_back({"dock apps go back to the dock; dock folders are passed over", layout(dock{app("a")}),
                     layout(dock{app("a"), app("b"), folder("DF", {{app("inDockFolder")}})}), AppIdentifierSet{},
                     layout(dock{app("a"), app("b")})});
    // The dock is visited before the pages, so the dock place counts as first.
    cases.push_back({"an app held twice comes back once, at its first place", layout(dock{app("a")}, pages{{app("p")}}),
                     layout(dock{app("twice")}, pages{{app("twice"), app("p")}}), std::nullopt,
                     layout(dock{app("a"), app("twice")}, pages{{app("p")}})});
    // An app from a previous folder goes to the end of the last page of the sent folder with the
    // same name, on a page.
    cases.push_back(
        {"folder apps return into a same-named folder on a page",
         layout(dock{app("d")}, pages{{app("x")}, {folder("Games", {{app("g1")}, {app("g2")}})}}),
         layout(dock{app("d")}, pages{{folder("Games", {{app("g1"), app("g3")}})}}), std::nullopt,
         layout(dock{app("d")}, pages{{app("x")}, {folder("Games", {{app("g1")}, {app("g2"), app("g3")}})}})});
    cases.push_back({"a folder without pages gets one", layout(dock{app("d")}, pages{{folder("Games", {})}}),
                     layout(dock{app("d")}, pages{{folder("Games", {{app("g1")}})}}), AppIdentifierSet{},
                     layout(dock{app("d")}, pages{{folder("Games", {{app("g1")}})}})});
    // The sent folder with the same name is only in the dock, so g1 is put back as a loose app at
    // the end of the last page.
    cases.push_back({"a same-named folder in the dock is not searched",
                     layout(dock{folder("Games", {{app("d")}})}, pages{{app("x")}}),
                     layout(dock{}, pages{{folder("Games", {{app("d"), app("g1")}})}}), std::nullopt,
                     layout(dock{folder("Games", {{app("d")}})}, pages{{app("x"), app("g1")}})});
    // l1 and l2 come from different pages but precede f1. f1 has no folder to join, so it also
    // goes to the last page.
    cases.push_back({"loose apps of all pages come before folder apps", layout(dock{app("d")}, pages{{app("x")}}),
                     layout(dock{app("d")}, pages{{folder("F", {{app("f1")}}), app("l1")}, {app("l2")}}), std::nullopt,
                     layout(dock{app("d")}, pages{{app("x"), app("l1"), app("l2"), app("f1")}})});
    cases.push_back({"widgets and unknown entries of the previous layout never come back",
                     layout(dock{app("d")}, pages{{app("x")}}),
                     layout(dock{app("d")}, pages{{widget("small", "w"), unknown(str("?"))}}), std::nullopt,
                     layout(dock{app("d")}, pages{{app("x")}})});
    {
        // Put-back apps are fresh: nothing but the identifier is copied.
        App rich = app("rich", "Rich");
        rich.bundleVersion = "1.0";
        rich.iconModDate = Date(5);
        rich.extra["k"] = str("v");
        cases.push_back({"put-back apps carry the identifier alone", layout(dock{app("d")}, pages{{}}),
                         layout(dock{app("d")}, pages{{LayoutEntry(rich)}}), std::nullopt,
                         layout(dock{app("d")}, pages{{app("rich")}})});
    }
    return cases;
}

TEST(SpringBoardNormalization, PredictedReadBackTable) {
    for (const auto& c : readBackCases()) {
        SCOPED_TRACE(c.name);
        const auto predicted = SBN::predictedReadBack(c.sent, c.previous, c.installed);
        EXPECT_EQ(predicted, c.expected);
        // Pages are never removed, so the prediction has at least as many pages as were sent.
        EXPECT_GE(predicted.pages.size(), c.sent.pages.size());
    }
}

// The prediction copies only the pages it changes: the rest stay the sent layout's own,
// so that comparing the two looks at those pages alone.
TEST(SpringBoardNormalization, PredictedReadBackSharesThePagesItLeavesAlone) {
    const HomeScreenLayout sent = layout(
        dock{app("d")}, pages{{app("a")}, {app("gone"), app("b")}, {folder("Games", {{app("g1")}})}, {app("c")}});
    const HomeScreenLayout previous =
        layout(dock{app("d")}, pages{{app("a")}, {folder("Games", {{app("g1"), app("g3")}})}});
    const AppIdentifierSet installed{"d", "a", "b", "c", "g1", "g3"};
    const HomeScreenLayout predicted = SBN::predictedReadBack(sent, previous, installed);
    EXPECT_EQ(
        predicted,
        layout(dock{app("d")}, pages{{app("a")}, {app("b")}, {folder("Games", {{app("g1"), app("g3")}})}, {app("c")}}));
    // Page 1 changes because "gone" is not installed and not on the device. Page 2 changes because
    // g3 returns to Games. Pages 0 and 3 stay shared.
    ASSERT_EQ(predicted.pages.size(), 4u);
    EXPECT_TRUE(predicted.pages.sharesPage(0, sent.pages));
    EXPECT_FALSE(predicted.pages.sharesPage(1, sent.pages)); // an app dropped
    EXPECT_FALSE(predicted.pages.sharesPage(2, sent.pages)); // an app put back into its folder
    EXPECT_TRUE(predicted.pages.sharesPage(3, sent.pages));

    // Nothing to drop or put back: every page is shared.
    const HomeScreenLayout kept = SBN::predictedReadBack(sent, sent, std::nullopt);
    EXPECT_EQ(kept, sent);
    for (std::size_t i = 0; i < sent.pages.size(); ++i) EXPECT_TRUE(kept.pages.sharesPage(i, sent.pages)) << i;
}

TEST(SpringBoardNormalization, IdentityFormOfAnEmptyLayout) {
    // The first array is the dock. With no pages, that is the only element.
    EXPECT_EQ(SBN::identityForm(layout()), PlistValue::array({PlistValue::array()}));
}

TEST(SpringBoardNormalization, IdentityFormKeepsOnlyWhatIdentifies) {
    Widget w = widget("small", "com.w");
    w.raw["iconModDate"] = PlistValue::date(Date(3));
    PlistDict unknownDict{{"kind", str("odd")}, {"bundleVersion", str("9")}};
    // The folder's extra key and the widget's iconModDate are expected to vanish, as is the
    // unknown entry's bundleVersion. The folder's empty second page stays as an empty array.
    HomeScreenLayout l =
        layout(dock{app("a", "A")},
               pages{{folder("F", {{app("f")}, {}}, {{"x", integer(1)}}), w, unknown(dict(unknownDict))}, {}});
    PlistDict strippedWidget = w.raw;
    strippedWidget.erase("iconModDate");
    const PlistValue expected = PlistValue::array({
        PlistValue::array({dict({{"displayIdentifier", str("a")}})}),
        PlistValue::array({
            dict({{"listType", str("folder")},
                  {"displayName", str("F")},
                  {"iconLists", PlistValue::array({PlistValue::array({dict({{"displayIdentifier", str("f")}})}),
                                                   PlistValue::array()})}}),
            dict(strippedWidget),
            dict({{"kind", str("odd")}}),
        }),
        PlistValue::array(),
    });
    EXPECT_EQ(SBN::identityForm(l), expected);
}

TEST(SpringBoardNormalization, IdentityFormIgnoresAppAndFolderDetails) {
    App plain = app("a");
    App rich = app("a", "Display");
    rich.bundleIdentifier = "a";
    rich.bundleVersion = "2";
    rich.iconModDate = Date(9);
    rich.extra["iconType"] = str("app");
    const HomeScreenLayout one = layout(dock{plain}, pages{{folder("F", {{plain}})}});
    const HomeScreenLayout two = layout(dock{rich}, pages{{folder("F", {{rich}}, {{"folderID", str("123")}})}});
    // The layouts differ as values, but only the folder's name changes the identity form.
    EXPECT_NE(one, two);
    EXPECT_EQ(SBN::identityForm(one), SBN::identityForm(two));
    EXPECT_NE(SBN::identityForm(one), SBN::identityForm(layout(dock{plain}, pages{{folder("G", {{plain}})}})));
}

TEST(SpringBoardNormalization, NormalizationsListPutBacksThenDropsInByteOrder) {
    using Action = PredictedNormalization::Action;
    // "B" sorts before "a"; a folder app counts like a loose one; an app held twice counts once.
    const HomeScreenLayout sent =
        layout(dock{app("kept"), app("gone2")}, pages{{app("gone1"), folder("F", {{app("kept2"), app("kept")}})}});
    const HomeScreenLayout previous = layout(dock{app("kept"), app("a")}, pages{{app("B"), app("kept2")}});
    // a and B are installed and were on the device but are missing from the sent layout, so they
    // are reinserted. gone1 and gone2 are neither installed nor on the device, so they drop. kept
    // counts once although it appears twice.
    const HomeScreenLayout predicted =
        SBN::predictedReadBack(sent, previous, AppIdentifierSet{"kept", "kept2", "a", "B"});
    const std::vector<PredictedNormalization> expected = {
        {"B", Action::reinsert}, {"a", Action::reinsert}, {"gone1", Action::drop}, {"gone2", Action::drop}};
    EXPECT_EQ(SBN::normalizations(sent, predicted), expected);
    EXPECT_EQ(SBN::normalizations(sent, sent), std::vector<PredictedNormalization>{});
}

// What a restore of the snapshot a write took leaves as SpringBoard makes it, onto what the write left.
TEST(SpringBoardNormalization, ARestoreOfAWritesSnapshotLeavesWhatSpringBoardChanges) {
    using Action = PredictedNormalization::Action;
    using Normalizations = std::vector<PredictedNormalization>;
    WriteReport report;
    report.plan.baseline = layout(dock{app("a")}, pages{{app("b"), app("gone")}});
    // An app brought from the App Library onto the home screen, which the snapshot lacks.
    report.plan.target = layout(dock{app("a")}, pages{{app("b"), app("gone"), app("library")}});
    report.plan.installedApps = AppIdentifierSet{"a", "b", "library"};
    // Restoring the baseline onto the target leaves out "library", which is installed, so it is
    // reinserted. "gone" was on the device after the write, so it stays.
    EXPECT_EQ(SBN::afterRestore(report), (Normalizations{{"library", Action::reinsert}}));
    // Onto the layout read back when it was not the one predicted: an app that appeared stays
    // too, and one no longer installed that the device dropped is dropped again.
    report.readBack = layout(dock{app("a")}, pages{{app("b"), app("library"), app("appeared")}});
    // With a read-back, that read-back is the device state. "appeared" and "library" are absent
    // from the snapshot, so they are reinserted. "gone" is neither installed nor on the device any
    // longer, so it drops.
    EXPECT_EQ(SBN::afterRestore(report),
              (Normalizations{{"appeared", Action::reinsert}, {"library", Action::reinsert}, {"gone", Action::drop}}));
    // Nothing written, no snapshot taken to restore.
    report.written = false;
    EXPECT_EQ(SBN::afterRestore(report), Normalizations{});
}

TEST(SpringBoardNormalization, NormalizationTexts) {
    // A reinsert is explained by omittedApp and a drop by uninstalledApp. Each message names the
    // app and the reason.
    const PredictedNormalization back{"com.example.back", PredictedNormalization::Action::reinsert};
    EXPECT_EQ(back.actionName(), "reinsert");
    EXPECT_EQ(rawValue(back.reason()), "omittedApp");
    EXPECT_EQ(back.message(), "SpringBoard is predicted to re-insert com.example.back because it is on the current "
                              "home screen but omitted from the requested layout.");
    const PredictedNormalization gone{"com.example.gone", PredictedNormalization::Action::drop};
    EXPECT_EQ(gone.actionName(), "drop");
    EXPECT_EQ(rawValue(gone.reason()), "uninstalledApp");
    EXPECT_EQ(gone.message(), "SpringBoard is predicted to drop com.example.gone because it is no longer installed or "
                              "on the current home screen.");
}

} // namespace
