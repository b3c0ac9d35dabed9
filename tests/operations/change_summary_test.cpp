/*
 * Tests LayoutChangeSummary::summarize, which compares a baseline with a target HomeScreenLayout
 * and returns an ordered list of LayoutChange records, each of which can render a sentence through
 * description(). It also tests LayoutChangeCount, whose count() must equal the size of that list
 * and whose countChangedPages() either returns the same number quickly or returns nullopt. Fixed
 * tables pin exact sentences and records. Seeded random reorderings and edits then check general
 * properties: moves report true places, no app is reported twice, the order is kind, then place,
 * then sentence, and each move count is at most what a longest common subsequence leaves. An undo
 * and redo simulation compares the counter against the full summary at every step.
 */
#include "tessellon/operations/change_summary.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include "tessellon/text/text.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tessellon {
namespace {

using namespace build;

// Reduces a summary to its sentences, in order, so table rows can be written as plain strings.
std::vector<std::string> sentences(const HomeScreenLayout& baseline, const HomeScreenLayout& target) {
    std::vector<std::string> result;
    for (const auto& change : LayoutChangeSummary::summarize(baseline, target)) result.push_back(change.description());
    return result;
}

// Builds a folder interior page, a list of App, from identifiers; appEntries below builds the same
// apps as LayoutEntry items for a page or the dock.
std::vector<App> members(std::vector<std::string> ids) {
    std::vector<App> result;
    for (auto& id : ids) result.push_back(app(id));
    return result;
}

std::vector<LayoutEntry> appEntries(std::vector<std::string> ids) {
    std::vector<LayoutEntry> result;
    for (auto& id : ids) result.push_back(app(id));
    return result;
}

// One table row: two layouts and the sentences expected from summarizing baseline into target.
struct SummaryCase {
    std::string name;
    HomeScreenLayout baseline;
    HomeScreenLayout target;
    std::vector<std::string> sentences;
};

// Each row is compared in full and in order, so every row also fixes the order of its sentences.
TEST(LayoutChangeSummaryTest, Cases) {
    const auto six = layout(dock{}, pages{appEntries({"a", "b", "c", "d", "e", "f"})});
    // mailOld and mailNew differ in name, iconModDate, bundleVersion and an extra key, yet the
    // second row expects no sentence, so none of these app fields is reported.
    App mailOld = app("mail", std::string("Mail"));
    mailOld.iconModDate = Date(1.0);
    mailOld.bundleVersion = "1";
    App mailNew = app("mail", std::string("Post"));
    mailNew.iconModDate = Date(2.0);
    mailNew.extra["k"] = integer(1);

    Widget medium = widget("medium", "com.w");
    Widget large = widget("large", "com.w");
    Widget largeChanged = large;
    // The keys are added out of alphabetical order and the expected sentence lists them as "alpha,
    // zeta". iconModDate is left out of the list.
    largeChanged.raw["zeta"] = integer(1);
    largeChanged.raw["alpha"] = integer(2);
    largeChanged.raw["iconModDate"] = integer(3); // device-owned, never listed

    // clang-format off
    const std::vector<SummaryCase> cases = {
        {"equal layouts", six, six, {}},
        {"only device-owned and other app fields differ", layout(dock{mailOld}, pages{{app("a")}}),
         layout(dock{mailNew}, pages{{app("a")}}), {}},
        {"one move across shifted neighbours", six,
         layout(dock{}, pages{appEntries({"b", "c", "d", "a", "e", "f"})}),
         {"a moves from page 1 slot 1 to page 1 slot 4."}},
        {"a swap reports the first", layout(dock{}, pages{appEntries({"a", "b"})}),
         layout(dock{}, pages{appEntries({"b", "a"})}), {"a moves from page 1 slot 1 to page 1 slot 2."}},
        {"into an existing folder",
         layout(dock{}, pages{{app("a"), folder("Work", {members({"w"})})}}),
         layout(dock{}, pages{{folder("Work", {members({"w", "a"})})}}),
         {"a moves from page 1 slot 1 to folder \u201CWork\u201D page 1 slot 2."}},
        {"two apps into a new folder", layout(dock{}, pages{appEntries({"x", "a", "b"})}),
         layout(dock{}, pages{{app("x"), folder("Pair", {members({"b", "a"})})}}),
         {"Folder \u201CPair\u201D is created at page 1 slot 2 with 2 apps: b, a."}},
        {"a removed folder's apps go back",
         layout(dock{}, pages{{folder("Old", {members({"a", "b"})}), app("x")}}),
         layout(dock{}, pages{appEntries({"a", "x", "b"})}),
         {"a moves from folder \u201COld\u201D page 1 slot 1 to page 1 slot 1.",
          "b moves from folder \u201COld\u201D page 1 slot 2 to page 1 slot 3.",
          "Folder \u201COld\u201D is removed from page 1 slot 1."}},
        {"removed folder whose apps are gone",
         layout(dock{}, pages{{folder("Old", {members({"a"})}), app("x")}}), layout(dock{}, pages{{app("x")}}),
         {"a is removed from folder \u201COld\u201D page 1 slot 1.",
          "Folder \u201COld\u201D is removed from page 1 slot 1."}},
        {"rename in place", layout(dock{}, pages{{folder("Misc", {members({"a", "b"})})}}),
         layout(dock{}, pages{{folder("Tools", {members({"a", "b"})})}}),
         {"Folder \u201CMisc\u201D is renamed \u201CTools\u201D at page 1 slot 1."}},
        {"rename and move to another page",
         layout(dock{}, pages{{folder("Misc", {members({"a", "b"})}), app("x")}, {app("y")}}),
         layout(dock{}, pages{{app("x")}, {app("y"), folder("Tools", {members({"a", "b"})})}}),
         {"Folder \u201CTools\u201D moves from page 1 slot 1 to page 2 slot 2.",
          "Folder \u201CMisc\u201D is renamed \u201CTools\u201D at page 2 slot 2."}},
        {"rename at overlap one half", layout(dock{}, pages{{folder("Work", {members({"a", "b", "c"})})}, {app("d")}}),
         layout(dock{}, pages{{folder("Office", {members({"a", "b", "d"})})}, {app("c")}}),
         // Moves sort by where they come from: pages before folder interiors.
         {"d moves from page 2 slot 1 to folder \u201COffice\u201D page 1 slot 3.",
          "c moves from folder \u201CWork\u201D page 1 slot 3 to page 2 slot 1.",
          "Folder \u201CWork\u201D is renamed \u201COffice\u201D at page 1 slot 1."}},
        {"overlap one fifth is removed and created",
         layout(dock{}, pages{{folder("Work", {members({"a", "b", "c"})})}, {app("d"), app("e")}}),
         layout(dock{}, pages{{folder("Office", {members({"a", "d", "e"})})}, {app("b"), app("c")}}),
         {"b moves from folder \u201CWork\u201D page 1 slot 2 to page 2 slot 1.",
          "c moves from folder \u201CWork\u201D page 1 slot 3 to page 2 slot 2.",
          "Folder \u201CWork\u201D is removed from page 1 slot 1.",
          "Folder \u201COffice\u201D is created at page 1 slot 1 with 3 apps: a, d, e."}},
        {"resize", layout(dock{}, pages{{medium}}), layout(dock{}, pages{{large}}),
         {"Large widget (com.w) at page 1 slot 1 resizes from medium to large."}},
        {"resize and modify: modify first", layout(dock{}, pages{{medium}}), layout(dock{}, pages{{largeChanged}}),
         {"Large widget (com.w) at page 1 slot 1 changes: alpha, zeta.",
          "Large widget (com.w) at page 1 slot 1 resizes from medium to large."}},
        {"widget losing its size", layout(dock{}, pages{{medium}}), layout(dock{}, pages{{widget("", "com.w")}}),
         {"Widget (com.w) at page 1 slot 1 resizes from medium to ."}},
        {"folder extra keys", layout(dock{}, pages{{folder("Work", {members({"a"})}, {{"k", integer(1)}})}}),
         layout(dock{}, pages{{folder("Work", {members({"a"})}, {{"j", integer(1)}})}}),
         {"Folder \u201CWork\u201D at page 1 slot 1 changes: j, k."}},
        {"new app in an existing folder", layout(dock{}, pages{{folder("Work", {members({"w"})})}}),
         layout(dock{}, pages{{folder("Work", {members({"w"}), members({"n"})})}}),
         {"n is added at folder \u201CWork\u201D page 2 slot 1."}},
        {"new app in a new folder", layout(dock{}, pages{{app("x")}}),
         layout(dock{}, pages{{app("x"), folder("New", {members({"n"})})}}),
         {"Folder \u201CNew\u201D is created at page 1 slot 2 with 1 app: n."}},
        {"a dock folder has no members", layout(dock{app("d")}, pages{{app("x")}}),
         layout(dock{app("d"), folder("DockBox", {members({"m"})})}, pages{{app("x")}}),
         // Apps inside a dock folder are not visited at all.
         {"Folder \u201CDockBox\u201D is created at dock slot 2, empty."}},
        {"ordering: removals first, creations last, additions by place",
         layout(dock{app("d1")}, pages{appEntries({"a", "b"}), appEntries({"c"})}),
         layout(dock{app("d1"), app("d2")}, pages{{app("a"), app("n1"), folder("F", {members({"f"})})}, {app("c"), app("n2")}}),
         {"b is removed from page 1 slot 2.", "d2 is added at dock slot 2.", "n1 is added at page 1 slot 2.",
          "n2 is added at page 2 slot 2.", "Folder \u201CF\u201D is created at page 1 slot 3 with 1 app: f."}},
        {"move from the dock to a page", layout(dock{app("d")}, pages{{app("a")}}), layout(dock{}, pages{appEntries({"a", "d"})}),
         {"d moves from dock slot 1 to page 1 slot 2."}},
        {"a widget is keyed by its identifier", layout(dock{}, pages{{widget("small", "w1"), app("a")}}),
         layout(dock{}, pages{{app("a"), widget("small", "w1")}}),
         {"Small widget (w1) moves from page 1 slot 1 to page 1 slot 2."}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(sentences(c.baseline, c.target), c.sentences) << c.name;
}

// Checks the records themselves, not only their sentences. The subject carries the app's name,
// places are 1-based page and slot, and a rename is placed where the folder ends up. The folder
// goes from slot 2 to slot 1 only because "a" left, so no move is reported for it.
TEST(LayoutChangeSummaryTest, ChangesCarryTheirRecords) {
    const auto changes = LayoutChangeSummary::summarize(
        layout(dock{}, pages{{app("a", std::string("Alpha")), folder("Misc", {members({"m"})})}}),
        layout(dock{}, pages{{folder("Tools", {members({"m"})})}, {app("a", std::string("Alpha"))}}));
    // The move comes before the rename, following the kind order that kindOrder below spells out.
    const std::vector<LayoutChange> expected = {
        LayoutChange::moved(ChangeSubject::app("a", std::string("Alpha")), ChangeLocation::page(1, 1),
                            ChangeLocation::page(2, 1)),
        LayoutChange::folderRenamed("Misc", "Tools", ChangeLocation::page(1, 1)),
    };
    EXPECT_EQ(changes, expected);
}

// Equal unknown entries match one another as a single key. An extra copy in the target is neither
// an addition nor a removal, in either direction.
TEST(LayoutChangeSummaryTest, IdenticalUnknownEntriesShareOneKey) {
    const PlistValue raw = dict({{"odd", integer(1)}});
    const auto baseline = layout(dock{}, pages{{unknown(raw), app("a")}});
    const auto target = layout(dock{}, pages{{unknown(raw), app("a"), unknown(raw)}});
    EXPECT_TRUE(LayoutChangeSummary::summarize(baseline, target).empty());
    EXPECT_TRUE(LayoutChangeSummary::summarize(target, baseline).empty());

    // Zero and negative zero are the same value, so the same entry.
    const auto zero = layout(dock{}, pages{{unknown(PlistValue::real(0.0))}});
    // real(0.0) and real(-0.0) count as one value here, so nothing is reported.
    const auto negativeZero = layout(dock{}, pages{{unknown(PlistValue::real(-0.0))}});
    EXPECT_TRUE(LayoutChangeSummary::summarize(zero, negativeZero).empty());

    // An unknown entry with a different value is not matched: it is reported as removed and added
    // at the same slot, not as moved.
    const auto other = layout(dock{}, pages{{unknown(integer(2)), app("a")}});
    EXPECT_EQ(sentences(baseline, other), (std::vector<std::string>{"Unrecognized entry is removed from page 1 slot 1.",
                                                                    "Unrecognized entry is added at page 1 slot 1."}));
}

// A dock folder named "Games#1" and a page folder named "Games" are never matched, so the result
// is a removal and a creation rather than a move.
TEST(LayoutChangeSummaryTest, ADockFolderNamedLikeAPageFolderKeyIsNotThatFolder) {
    // "Games#1" in the dock must not pass for the page folder "Games".
    const auto baseline = layout(dock{folder("Games#1", {members({"x"})})}, pages{{app("a")}});
    const auto target = layout(dock{}, pages{{app("a"), folder("Games", {members({"x"})})}});
    EXPECT_EQ(sentences(baseline, target),
              (std::vector<std::string>{"Folder \u201CGames#1\u201D is removed from dock slot 1.",
                                        "Folder \u201CGames\u201D is created at page 1 slot 2 with 1 app: x."}));
}

// Both removals are placed at "folder … page 1 slot 1", so the place ties. The tie is broken by
// the folder name in placeOrder, which puts "Abe" before "Zed".
TEST(LayoutChangeSummaryTest, FoldersAtEqualPlacesSortByName) {
    // Two removals from different folders' interiors at the same page and slot: by folder
    // name, although the sentences alone would put A first.
    const auto baseline =
        layout(dock{}, pages{{folder("Zed", {members({"a", "x"})}), folder("Abe", {members({"b", "y"})})}});
    const auto target = layout(dock{}, pages{{folder("Zed", {members({"x"})}), folder("Abe", {members({"y"})})}});
    EXPECT_EQ(sentences(baseline, target),
              (std::vector<std::string>{"b is removed from folder \u201CAbe\u201D page 1 slot 1.",
                                        "a is removed from folder \u201CZed\u201D page 1 slot 1."}));
}

// Reorderings of one page: what moved is reported, what stayed put is not.
TEST(LayoutChangeSummaryTest, ReorderingsOfOnePage) {
    // Builds a layout with an empty dock and a single page holding these apps.
    const auto page = [](std::vector<std::string> ids) { return layout(dock{}, pages{appEntries(std::move(ids))}); };
    const auto five = page({"a", "b", "c", "d", "e"});
    // Notes, Calendar, a folder, a small widget and Weather, as on the demo phone.
    const auto mixed = [](bool reversed) {
        // When the five entries are reversed, the folder stays at slot 3, the middle, and the
        // expected sentences leave it out. The widget is reported by its size and identifier.
        std::vector<LayoutEntry> entries = {
            app("com.apple.mobilenotes", std::string("Notes")), app("com.apple.mobilecal", std::string("Calendar")),
            folder("Utilities", {members({"com.apple.calculator"})}), widget("small", "com.apple.weather.widget"),
            app("com.apple.weather", std::string("Weather"))};
        if (reversed) std::reverse(entries.begin(), entries.end());
        return layout(dock{}, pages{entries});
    };
    // clang-format off
    const std::vector<SummaryCase> cases = {
        {"reversal", five, page({"e", "d", "c", "b", "a"}),
         {"a moves from page 1 slot 1 to page 1 slot 5.", "b moves from page 1 slot 2 to page 1 slot 4.",
          "d moves from page 1 slot 4 to page 1 slot 2.", "e moves from page 1 slot 5 to page 1 slot 1."}},
        {"reversal of an even page", page({"a", "b", "c", "d"}), page({"d", "c", "b", "a"}),
         {"a moves from page 1 slot 1 to page 1 slot 4.", "b moves from page 1 slot 2 to page 1 slot 3.",
          "c moves from page 1 slot 3 to page 1 slot 2."}},
        {"the demo page reversed", mixed(false), mixed(true),
         {"Notes moves from page 1 slot 1 to page 1 slot 5.", "Calendar moves from page 1 slot 2 to page 1 slot 4.",
          "Small widget (com.apple.weather.widget) moves from page 1 slot 4 to page 1 slot 2.",
          "Weather moves from page 1 slot 5 to page 1 slot 1."}},
        {"rotation by one to the right", five, page({"e", "a", "b", "c", "d"}),
         {"e moves from page 1 slot 5 to page 1 slot 1."}},
        {"rotation by one to the left", five, page({"b", "c", "d", "e", "a"}),
         {"a moves from page 1 slot 1 to page 1 slot 5."}},
        {"swap of two neighbours", five, page({"a", "c", "b", "d", "e"}),
         {"b moves from page 1 slot 2 to page 1 slot 3."}},
        {"swap of the ends", five, page({"e", "b", "c", "d", "a"}),
         {"a moves from page 1 slot 1 to page 1 slot 5.", "e moves from page 1 slot 5 to page 1 slot 1."}},
        {"one move to the front", five, page({"d", "a", "b", "c", "e"}),
         {"d moves from page 1 slot 4 to page 1 slot 1."}},
        {"one move to the back", five, page({"a", "c", "d", "e", "b"}),
         {"b moves from page 1 slot 2 to page 1 slot 5."}},
        // No common subsequence can hold p with either block; it is still where it was. Of the
        // two blocks, the tie goes to reporting the one first in the baseline.
        {"blocks swapped around one that stayed", page({"a", "b", "c", "p", "d", "e", "f"}),
         page({"d", "e", "f", "p", "a", "b", "c"}),
         {"a moves from page 1 slot 1 to page 1 slot 5.", "b moves from page 1 slot 2 to page 1 slot 6.",
          "c moves from page 1 slot 3 to page 1 slot 7."}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(sentences(c.baseline, c.target), c.sentences) << c.name;
}

// The length of a longest common subsequence, the count of entries the plain rule keeps.
std::size_t commonSubsequenceLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // table[i][j] holds the LCS length of the suffixes a[i..] and b[j..]. The extra zero row and
    // column stand for empty suffixes, so table[i + 1] and [j + 1] are always in range. Example: a
    // = {x, y, z} and b = {y, x, z} give 2.
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    // With unsigned indices, `i-- > 0` tests first and then steps, so i runs from size - 1 down to
    // 0 without wrapping.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;)
            table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    }
    return table[0][0];
}

// Checks one-page moves against a bound rather than against exact sentences, over 3000 seeded
// rounds.
TEST(LayoutChangeSummaryTest, MovesWithinAPageOverRandomReorderings) {
    // The fixed seed makes every round reproducible, so a failure report that names the round can
    // be rerun.
    std::mt19937 random(39);
    for (int round = 0; round < 3000; ++round) {
        // Sizes run from 0 to 24, so empty pages are covered.
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 24)(random);
        std::vector<std::string> before;
        // Distinct identifiers e0, e1, … let a 1-based slot be mapped back to exactly one entry.
        for (std::size_t i = 0; i < size; ++i) before.push_back("e" + std::to_string(i));
        std::vector<std::string> after = before;
        std::shuffle(after.begin(), after.end(), random);
        // Every third round also removes and adds a few, whose neighbours then only shift.
        if (round % 3 == 0) {
            std::uniform_int_distribution<int> few(0, 3);
            // Removes up to three entries and stops early once the list is empty, so the modulo
            // below never divides by zero.
            for (int k = few(random); k > 0 && !after.empty(); --k)
                after.erase(after.begin() + static_cast<std::ptrdiff_t>(random() % after.size()));
            // Inserts up to three new entries. k counts down, so their names new1…new3 are
            // distinct within a round, and size + 1 positions allow appending.
            for (int k = few(random); k > 0; --k)
                after.insert(after.begin() + static_cast<std::ptrdiff_t>(random() % (after.size() + 1)),
                             "new" + std::to_string(k));
        }
        const auto changes = LayoutChangeSummary::summarize(layout(dock{}, pages{appEntries(before)}),
                                                            layout(dock{}, pages{appEntries(after)}));
        std::set<std::string> reported;
        std::size_t moves = 0;
        for (const auto& change : changes) {
            // Only moves are checked here; additions and removals are skipped.
            const auto* moved = change.as<LayoutChange::Moved>();
            if (!moved) continue;
            ++moves;
            // A move must change place.
            ASSERT_NE(moved->from, moved->to) << change.description();
            // from and to are 1-based slots on page 1, so the entry at from in before must be the
            // same one found at to in after. at() throws on a bad slot, which fails the test.
            const auto& id = before.at(static_cast<std::size_t>(moved->from.slot() - 1));
            ASSERT_EQ(after.at(static_cast<std::size_t>(moved->to.slot() - 1)), id) << change.description();
            reported.insert(id);
        }
        // The entries on both sides, each in its side's order.
        std::vector<std::string> commonBefore;
        std::vector<std::string> commonAfter;
        for (const auto& id : before)
            if (std::find(after.begin(), after.end(), id) != after.end()) commonBefore.push_back(id);
        for (const auto& id : after)
            if (std::find(before.begin(), before.end(), id) != before.end()) commonAfter.push_back(id);
        // The summary may report at most as many moves as entries outside a longest common
        // subsequence. Example: common a, b, c before and c, a, b after give an LCS of 2, so at
        // most 1 move. LCS ≤ commonBefore.size(), so the subtraction cannot wrap.
        EXPECT_LE(moves, commonBefore.size() - commonSubsequenceLength(commonBefore, commonAfter));
        // What changed its slot and was not reported must only have shifted: such entries
        // keep their order among themselves.
        const auto shifted = [&](const std::vector<std::string>& side) {
            std::vector<std::string> result;
            for (const auto& id : side) {
                const auto slotBefore = std::find(before.begin(), before.end(), id) - before.begin();
                const auto slotAfter = std::find(after.begin(), after.end(), id) - after.begin();
                if (slotBefore != slotAfter && !reported.count(id)) result.push_back(id);
            }
            return result;
        };
        // Unreported entries that changed slot must appear in the same order on both sides, which
        // is what having merely shifted means.
        ASSERT_EQ(shifted(commonBefore), shifted(commonAfter)) << "round " << round;
    }
}

// Changes whose sentences read the same keep the order they were first stored in (summaries
// are kept in records and compared as such): here they differ only in the app's identifier,
// and the order is neither the layout's nor the identifiers'.
TEST(LayoutChangeSummaryTest, EqualSentencesKeepOneOrder) {
    // A "Work" folder with one interior page holding these apps.
    const auto work = [](std::vector<App> apps) { return folder("Work", {std::move(apps)}); };
    // Every mail(n) is named "Mail" and differs only by identifier, so all their sentences read
    // alike.
    const auto mail = [](int n) { return app("com.mail" + std::to_string(n), std::string("Mail")); };
    std::vector<std::vector<LayoutEntry>> withMail;
    std::vector<std::vector<LayoutEntry>> withoutMail;
    // Six pages, each holding its own Work folder with mail n and x n. A folder location names the
    // folder and its interior page and slot, not the home page, so all six changes share the place
    // "folder “Work” page 1 slot 1".
    for (int n = 1; n <= 6; ++n) {
        withMail.push_back({work({mail(n), app("x" + std::to_string(n))})});
        withoutMail.push_back({work({app("x" + std::to_string(n))})});
    }
    const auto both = layout(dock{}, pages(withMail));
    const auto neither = layout(dock{}, pages(withoutMail));
    std::vector<LayoutChange> removed;
    std::vector<LayoutChange> added;
    // The expected order 6, 5, 2, 3, 1, 4 is fixed and must be the same for removals and for
    // additions.
    for (int n : {6, 5, 2, 3, 1, 4}) {
        const ChangeSubject subject = ChangeSubject::app(mail(n).displayIdentifier, std::string("Mail"));
        removed.push_back(LayoutChange::removed(subject, ChangeLocation::folder("Work", 1, 1)));
        added.push_back(LayoutChange::added(subject, ChangeLocation::folder("Work", 1, 1)));
    }
    EXPECT_EQ(LayoutChangeSummary::summarize(both, neither), removed);
    EXPECT_EQ(LayoutChangeSummary::summarize(neither, both), added);

    const App mail1 = mail(1);
    const App mail2 = mail(2);
    // Both move from a Work folder to a Games folder at the same slots.
    const auto games = [](std::vector<App> apps) { return folder("Games", {std::move(apps)}); };
    // mail1 and mail2 each go from interior slot 1 of a Work folder to interior slot 1 of a Games
    // folder, so both sentences are identical.
    const auto moved = layout(
        dock{}, pages{{work({app("x")}), games({mail1, app("g")})}, {work({app("y")}), games({mail2, app("h")})}});
    const auto start = layout(
        dock{}, pages{{work({mail1, app("x")}), games({app("g")})}, {work({mail2, app("y")}), games({app("h")})}});
    std::vector<std::string> movedIds;
    for (const auto& change : LayoutChangeSummary::summarize(start, moved)) {
        const auto* m = change.as<LayoutChange::Moved>();
        ASSERT_NE(m, nullptr) << change.description();
        EXPECT_EQ(change.description(),
                  "Mail moves from folder \u201CWork\u201D page 1 slot 1 to folder \u201CGames\u201D page 1 slot 1.");
        movedIds.push_back(m->subject.displayIdentifier());
    }
    // Pins the order of the two identical moves to mail2 first, then mail1.
    EXPECT_EQ(movedIds, (std::vector<std::string>{"com.mail2", "com.mail1"}));
}

// A renamed folder's interior is the same list under another name: an entry that stayed at its
// slot there did not move, and the same entries are reported as without the rename.
TEST(LayoutChangeSummaryTest, ReorderingInsideARenamedFolder) {
    // Reversing three apps inside the folder reports a and c; b stays in the middle and is not
    // reported.
    const auto before = layout(dock{}, pages{{folder("Work", {members({"a", "b", "c"})})}});
    const auto kept = layout(dock{}, pages{{folder("Work", {members({"c", "b", "a"})})}});
    const auto renamed = layout(dock{}, pages{{folder("Office", {members({"c", "b", "a"})})}});
    EXPECT_EQ(sentences(before, kept),
              (std::vector<std::string>{
                  "a moves from folder \u201CWork\u201D page 1 slot 1 to folder \u201CWork\u201D page 1 slot 3.",
                  "c moves from folder \u201CWork\u201D page 1 slot 3 to folder \u201CWork\u201D page 1 slot 1."}));
    // With the rename, the same two moves are reported, now naming "Office" as the destination,
    // followed by the rename.
    EXPECT_EQ(sentences(before, renamed),
              (std::vector<std::string>{
                  "a moves from folder \u201CWork\u201D page 1 slot 1 to folder \u201COffice\u201D page 1 slot 3.",
                  "c moves from folder \u201CWork\u201D page 1 slot 3 to folder \u201COffice\u201D page 1 slot 1.",
                  "Folder \u201CWork\u201D is renamed \u201COffice\u201D at page 1 slot 1."}));
}

// Repeated keys (identical unknown entries, an app twice) take the general subsequence.
TEST(LayoutChangeSummaryTest, ReorderingsWithRepeatedKeys) {
    // An unknown entry used as a key that appears twice on each side.
    const PlistValue odd = dict({{"odd", integer(1)}});
    const auto before = layout(dock{}, pages{{unknown(odd), app("a"), unknown(odd), app("b"), app("a")}});
    const auto after = layout(dock{}, pages{{app("b"), unknown(odd), app("a"), unknown(odd), app("a")}});
    // Only b's slot changes relative to the kept subsequence, and the reverse direction reports
    // the mirror move.
    EXPECT_EQ(sentences(before, after), (std::vector<std::string>{"b moves from page 1 slot 4 to page 1 slot 1."}));
    EXPECT_EQ(sentences(after, before), (std::vector<std::string>{"b moves from page 1 slot 1 to page 1 slot 4."}));
    const auto twice = layout(dock{}, pages{appEntries({"a", "b", "a", "c"}), appEntries({"b"})});
    const auto shuffled = layout(dock{}, pages{appEntries({"c", "a", "b", "a"}), appEntries({"a"})});
    // Only the first "a" and "b" of each side stand for their keys.
    EXPECT_EQ(sentences(twice, shuffled), (std::vector<std::string>{"c moves from page 1 slot 4 to page 1 slot 1."}));
    EXPECT_EQ(sentences(shuffled, twice), (std::vector<std::string>{"c moves from page 1 slot 1 to page 1 slot 4."}));
    // A repeated key's later copy may be the one that stayed in place: matching the common
    // first entries would report d instead.
    EXPECT_EQ(
        sentences(layout(dock{}, pages{appEntries({"z", "a", "d", "a"}), appEntries({"q"})}),
                  layout(dock{}, pages{appEntries({"a", "a", "y", "d"}), appEntries({"q", "z"})})),
        (std::vector<std::string>{"z moves from page 1 slot 1 to page 2 slot 2.", "y is added at page 1 slot 3."}));
    // Taking every match of equal keys would report b instead of c.
    EXPECT_EQ(
        sentences(layout(dock{}, pages{{unknown(odd), app("x"), app("c"), app("b"), app("d")}}),
                  layout(dock{}, pages{{unknown(odd), app("b"), app("d"), app("c"), app("d")}})),
        (std::vector<std::string>{"x is removed from page 1 slot 2.", "c moves from page 1 slot 3 to page 1 slot 4."}));
}

// Where each app stands, as the summary names places.
std::map<std::string, ChangeLocation> appPlaces(const HomeScreenLayout& l) {
    // Maps each app identifier to its place. emplace keeps the first place when an identifier
    // repeats. Widgets and unknown entries are skipped.
    std::map<std::string, ChangeLocation> places;
    for (std::size_t i = 0; i < l.dock.entries.size(); ++i)
        if (const App* a = l.dock.entries[i].app())
            places.emplace(a->displayIdentifier, ChangeLocation::dock(static_cast<std::int64_t>(i) + 1));
    for (std::size_t p = 0; p < l.pages.size(); ++p) {
        const auto& entries = l.pages[p].entries;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const auto page = static_cast<std::int64_t>(p) + 1;
            if (const App* a = entries[k].app())
                places.emplace(a->displayIdentifier, ChangeLocation::page(page, static_cast<std::int64_t>(k) + 1));
            const Folder* f = entries[k].folder();
            // When f is null (the entry is not a folder), the loop condition fails at once.
            for (std::size_t fp = 0; f && fp < f->pages.size(); ++fp) {
                for (std::size_t j = 0; j < f->pages[fp].size(); ++j)
                    places.emplace(f->pages[fp][j].displayIdentifier,
                                   ChangeLocation::folder(f->displayName, static_cast<std::int64_t>(fp) + 1,
                                                          static_cast<std::int64_t>(j) + 1));
            }
        }
    }
    return places;
}

// A screen of distinct apps, folders of few names, and a widget now and then.
struct RandomScreens {
    // Fixed seed, so the generated screens and edits are the same on every run.
    std::mt19937 random{4242};
    // A single counter across every screen this object makes, so all app identifiers are distinct.
    // Widgets draw from it too.
    int nextApp = 0;

    // Returns an index in [0, n), or 0 when n is 0, so callers on empty lists still get a value.
    // Their own guards decide whether it is used.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); }
    App newApp() {
        // About half the apps are named "Mail", so equal names with different identifiers are
        // common.
        return app("app" + std::to_string(nextApp++), pick(2) ? std::optional<std::string>("Mail") : std::nullopt);
    }
    std::string folderName() {
        // Two names differ only in whether the accent is precomposed or a combining mark, so
        // folder names reach the summary in both encodings.
        static const std::vector<std::string> names = {"Work", "Games", "Caf\u00E9", "Cafe\u0301"};
        return names[pick(names.size())];
    }

    HomeScreenLayout screen() {
        HomeScreenLayout l;
        // The dock gets 0 to 3 apps.
        for (std::size_t k = pick(4); k > 0; --k) l.dock.entries.push_back(newApp());
        // 1 to 4 pages. Code below indexes l.pages with pick(l.pages.size()), so a layout here
        // always has at least one page.
        for (std::size_t p = 1 + pick(4); p > 0; --p) {
            Page page;
            for (std::size_t k = pick(9); k > 0; --k) {
                // About 7 in 10 entries are apps, 2 in 10 are folders and 1 in 10 is a widget.
                const std::size_t kind = pick(10);
                if (kind < 7) {
                    page.entries.push_back(newApp());
                } else if (kind < 9) {
                    // One or two interior pages, each with 0 to 3 apps, so empty folder pages
                    // occur.
                    std::vector<std::vector<App>> interior(1 + pick(2));
                    for (auto& apps : interior)
                        for (std::size_t a = pick(4); a > 0; --a) apps.push_back(newApp());
                    page.entries.push_back(folder(folderName(), interior));
                } else {
                    page.entries.push_back(widget("small", "w" + std::to_string(nextApp++)));
                }
            }
            l.pages.push_back(std::move(page));
        }
        return l;
    }

    // Any list of entries: the dock or a page.
    std::vector<LayoutEntry>& list(HomeScreenLayout& l) {
        // One time in five this returns the dock, otherwise a random page.
        return pick(5) == 0 ? l.dock.entries : l.pages[pick(l.pages.size())].entries;
    }
    // Returns a random interior page of the first folder on a random page that has interior pages,
    // or nullptr when that page has none.
    std::vector<App>* folderPage(HomeScreenLayout& l) {
        auto& entries = l.pages[pick(l.pages.size())].entries;
        for (auto& e : entries)
            if (Folder* f = e.folder(); f && !f->pages.empty()) return &f->pages[pick(f->pages.size())];
        return nullptr;
    }
    template <class T>
    void insertAnywhere(std::vector<T>& into, T value) {
        // The position runs from 0 to size inclusive, so appending is possible.
        into.insert(into.begin() + static_cast<std::ptrdiff_t>(pick(into.size() + 1)), std::move(value));
    }

    // Applies one random edit. from and at are chosen before the case, and at is 0 for an empty
    // list, so each case checks emptiness or at < size itself.
    void edit(HomeScreenLayout& l) {
        auto& from = list(l);
        const std::size_t at = pick(from.size());
        switch (pick(8)) {
        case 0: // move to any list
            if (from.empty()) break;
            {
                // The entry is copied before the erase, because the destination list may be the
                // same vector.
                LayoutEntry e = from[at];
                from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
                insertAnywhere(list(l), std::move(e));
            }
            break;
        case 1: // into a folder
            // Only an app can be filed into a folder.
            if (std::vector<App>* into = folderPage(l); into && at < from.size() && from[at].app()) {
                App a = *from[at].app();
                from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
                insertAnywhere(*into, std::move(a));
            }
            break;
        case 2: // out of a folder
            if (std::vector<App>* out = folderPage(l); out && !out->empty()) {
                const std::size_t j = pick(out->size());
                App a = (*out)[j];
                out->erase(out->begin() + static_cast<std::ptrdiff_t>(j));
                insertAnywhere(list(l), LayoutEntry(std::move(a)));
            }
            break;
        case 3: // removed
            if (!from.empty()) from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 4: insertAnywhere(from, LayoutEntry(newApp())); break;
        // The new folder always holds a fresh app, so it is never empty, and it is always placed
        // on a page.
        case 5: { // a new folder of a new app and maybe one taken from the list
            std::vector<App> apps{newApp()};
            if (at < from.size() && from[at].app()) {
                apps.push_back(*from[at].app());
                from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
            }
            insertAnywhere(l.pages[pick(l.pages.size())].entries, LayoutEntry(folder(folderName(), {apps})));
            break;
        }
        case 6: // renamed
            // Every folder on the chosen page gets a random name, which may be its old one.
            for (auto& e : l.pages[pick(l.pages.size())].entries)
                if (Folder* f = e.folder()) f->displayName = folderName();
            break;
        case 7: std::shuffle(from.begin(), from.end(), random); break;
        }
    }
};

// The order the summary promises: removals, moves, additions, widget and key changes,
// renames, folder removals, folder creations; then by place; then by sentence.
int kindOrder(LayoutChange::Kind kind) {
    // Ranks the kinds. Resizes and key changes share rank 3, so place and then sentence order
    // them. For the same widget, "… changes: …" sorts before "… resizes …", as the "resize and
    // modify" row expects.
    switch (kind) {
    case LayoutChange::Kind::removed: return 0;
    case LayoutChange::Kind::moved: return 1;
    case LayoutChange::Kind::added: return 2;
    case LayoutChange::Kind::widgetResized:
    case LayoutChange::Kind::modified: return 3;
    case LayoutChange::Kind::folderRenamed: return 4;
    case LayoutChange::Kind::folderRemoved: return 5;
    case LayoutChange::Kind::folderCreated: return 6;
    }
    // Returned for any kind not listed above.
    return 7;
}

// A three-way comparison: the dock comes before pages, and pages before folder interiors, then by
// page, then by slot, and finally by name through text::compare.
int placeOrder(const ChangeLocation& x, const ChangeLocation& y) {
    const int kx = x.kind() == ChangeLocation::Kind::dock ? 0 : x.kind() == ChangeLocation::Kind::page ? 1 : 2;
    const int ky = y.kind() == ChangeLocation::Kind::dock ? 0 : y.kind() == ChangeLocation::Kind::page ? 1 : 2;
    if (kx != ky) return kx < ky ? -1 : 1;
    if (x.page() != y.page()) return x.page() < y.page() ? -1 : 1;
    if (x.slot() != y.slot()) return x.slot() < y.slot() ? -1 : 1;
    return text::compare(x.name(), y.name());
}

// Applies random edits to a copy of a random screen and checks ordering, determinism and how apps
// are reported.
TEST(LayoutChangeSummaryTest, PropertiesOverRandomEdits) {
    RandomScreens screens;
    std::size_t moves = 0;
    for (int round = 0; round < 1500; ++round) {
        const HomeScreenLayout baseline = screens.screen();
        HomeScreenLayout target = baseline;
        // An unedited copy must summarize to nothing.
        ASSERT_TRUE(LayoutChangeSummary::summarize(baseline, target).empty()) << "round " << round;
        for (std::size_t k = 1 + screens.pick(5); k > 0; --k) screens.edit(target);
        const auto changes = LayoutChangeSummary::summarize(baseline, target);
        // Summarizing the same pair twice must give equal lists.
        ASSERT_EQ(changes, LayoutChangeSummary::summarize(baseline, target)) << "round " << round;

        // Each adjacent pair must follow kind order, then place order, and on a full tie a
        // non-decreasing sentence order.
        for (std::size_t i = 1; i < changes.size(); ++i) {
            const LayoutChange& x = changes[i - 1];
            const LayoutChange& y = changes[i];
            const int byKind = kindOrder(x.kind()) - kindOrder(y.kind());
            const int byPlace = placeOrder(x.referenceLocation(), y.referenceLocation());
            ASSERT_TRUE(byKind < 0 ||
                        (byKind == 0 &&
                         (byPlace < 0 || (byPlace == 0 && text::compare(x.description(), y.description()) <= 0))))
                << "round " << round << ": " << x.description() << " before " << y.description();
        }

        const auto before = appPlaces(baseline);
        const auto after = appPlaces(target);
        // Apps listed in a folder-creation sentence are not reported on their own, so they are
        // exempt from the addition checks below.
        std::set<std::string> inCreatedFolders;
        std::map<std::string, int> reported;
        for (const auto& change : changes) {
            if (const auto* created = change.as<LayoutChange::FolderCreated>()) {
                for (const auto& member : created->contents) inCreatedFolders.insert(member.displayIdentifier());
            } else if (const auto* m = change.as<LayoutChange::Moved>()) {
                const std::string& id = m->subject.displayIdentifier();
                if (id.empty()) continue; // folders and widgets
                // Counts every report per app, to catch an app reported twice.
                ++reported[id];
                ++moves;
                // A move must name an app present on both sides, at its true places before and
                // after.
                ASSERT_TRUE(before.count(id) && after.count(id)) << change.description();
                EXPECT_EQ(m->from, before.at(id)) << change.description();
                EXPECT_EQ(m->to, after.at(id)) << change.description();
                EXPECT_NE(m->from, m->to) << change.description();
            } else if (const auto* a = change.as<LayoutChange::Added>()) {
                const std::string& id = a->subject.displayIdentifier();
                if (id.empty()) continue;
                ++reported[id];
                // An addition is only for an app absent from the baseline, placed where the target
                // has it.
                EXPECT_FALSE(before.count(id)) << change.description();
                EXPECT_EQ(a->to, after.at(id)) << change.description();
            } else if (const auto* r = change.as<LayoutChange::Removed>()) {
                const std::string& id = r->subject.displayIdentifier();
                if (id.empty()) continue;
                ++reported[id];
                // A removal is only for an app absent from the target, placed where the baseline
                // had it.
                EXPECT_FALSE(after.count(id)) << change.description();
                EXPECT_EQ(r->from, before.at(id)) << change.description();
            }
        }
        // No app is reported more than once.
        for (const auto& [id, count] : reported) EXPECT_EQ(count, 1) << id << ", round " << round;
        for (const auto& [id, place] : before) {
            if (!after.count(id)) {
                // Every app that disappeared is reported exactly once.
                EXPECT_EQ(reported[id], 1) << id << " was removed, round " << round;
            }
        }
        for (const auto& [id, place] : after) {
            const bool wasThere = before.count(id) > 0;
            if (!wasThere && !inCreatedFolders.count(id)) {
                // Every new app outside a created folder is reported exactly once.
                EXPECT_EQ(reported[id], 1) << id << " was added, round " << round;
            }
            // From the dock to a page, between pages, or into or out of a folder is always a move.
            if (wasThere && !inCreatedFolders.count(id)) {
                const ChangeLocation& was = before.at(id);
                // A change of list means a different kind of place (dock, page, folder), or a
                // different page.
                const bool otherList = was.kind() != place.kind() ||
                                       (was.kind() == ChangeLocation::Kind::page && was.page() != place.page());
                if (otherList) {
                    EXPECT_EQ(reported[id], 1) << id << " changed lists, round " << round;
                }
            }
        }
    }
    // The edits must have produced moves to check.
    EXPECT_GT(moves, 1000u);
}

// What a drop, a key or an undo step does to the layout being edited, one at a time.
void editOnce(RandomScreens& screens, HomeScreenLayout& l) {
    // One step of editing. Eight of the twelve outcomes fall through to RandomScreens::edit.
    switch (screens.pick(12)) {
    case 0: // an app moved within one page, as most drops are
        // Moves one entry within a single page that holds at least two entries.
        if (auto& entries = l.pages[screens.pick(l.pages.size())].entries; entries.size() > 1) {
            const std::size_t from = screens.pick(entries.size());
            LayoutEntry e = entries[from];
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from));
            screens.insertAnywhere(entries, std::move(e));
        }
        break;
    case 1: l.pages.push_back(Page{}); break;
    case 2:
        // Deletes a page only when another remains, since the helpers index a random page.
        if (l.pages.size() > 1)
            l.pages.erase(l.pages.begin() + static_cast<std::ptrdiff_t>(screens.pick(l.pages.size())));
        break;
    case 3: { // an identity met twice
        // Inserts a copy of a page's first app into some list, so one identifier appears twice.
        auto& entries = l.pages[screens.pick(l.pages.size())].entries;
        if (!entries.empty() && entries.front().app())
            screens.insertAnywhere(screens.list(l), LayoutEntry(entries.front()));
        break;
    }
    default: screens.edit(l); break;
    }
}

// One counter lives through a whole round of edits, undos, redos and re-baselines. Its answers
// must equal the full summary's size every time.
TEST(LayoutChangeCountTest, EqualsTheSummaryOverEditsUndoAndRedo) {
    RandomScreens screens;
    std::size_t incremental = 0;
    std::size_t steps = 0;
    for (int round = 0; round < 300; ++round) {
        HomeScreenLayout baseline = screens.screen();
        LayoutChangeCount counter;
        // The counter must report zero for a baseline against itself.
        ASSERT_EQ(counter.count(baseline, baseline), 0u);
        // The layouts an undo stack holds: copies sharing their pages.
        std::vector<HomeScreenLayout> history{baseline};
        // at indexes the layout currently shown in history.
        std::size_t at = 0;
        for (int step = 0; step < 12; ++step) {
            // Of every eight steps, one is an undo, one a redo and one an apply; the other five
            // are edits.
            switch (screens.pick(8)) {
            case 0: // undo
                if (at > 0) --at;
                break;
            case 1: // redo
                if (at + 1 < history.size()) ++at;
                break;
            case 2: // applied: what was edited is the new baseline
                baseline = history[at];
                break;
            default: {
                HomeScreenLayout next = history[at];
                editOnce(screens, next);
                // A new edit drops the redo tail before it is appended.
                history.resize(at + 1);
                history.push_back(std::move(next));
                ++at;
            }
            }
            // A reference is enough: history is not changed again until the next step.
            const HomeScreenLayout& layout = history[at];
            const std::size_t full = LayoutChangeSummary::summarize(baseline, layout).size();
            ++steps;
            // Quick or not, it is the full count.
            if (screens.pick(2) == 0) {
                // The quick count may decline with nullopt. When it answers, the answer must equal
                // the full count.
                const auto n = counter.countChangedPages(baseline, layout);
                if (n) {
                    ++incremental;
                    ASSERT_EQ(*n, full) << "round " << round << ", step " << step;
                }
            }
            // The full count must always match.
            ASSERT_EQ(counter.count(baseline, layout), full) << "round " << round << ", step " << step;
        }
    }
    // Most steps kept the dock, the pages and the folders: the quick count must have served them.
    EXPECT_GT(incremental, steps / 6);
}

TEST(LayoutChangeCountTest, AMoveOnOnePageIsCountedFromThatPage) {
    const HomeScreenLayout baseline =
        layout(dock{app("com.d")}, pages{{app("com.a"), app("com.b"), folder("Games", {{app("com.g")}}), app("com.c")},
                                         {app("com.e"), app("com.f")}});
    LayoutChangeCount counter;
    ASSERT_EQ(counter.count(baseline, baseline), 0u);
    HomeScreenLayout moved = baseline;
    // Swaps a and c on the first page, leaving the dock and the folders as they were.
    std::swap(moved.pages[0].entries[0], moved.pages[0].entries[3]);
    EXPECT_EQ(counter.countChangedPages(baseline, moved), LayoutChangeSummary::summarize(baseline, moved).size());
    // Back again: nothing left to count.
    EXPECT_EQ(counter.countChangedPages(baseline, baseline), 0u);
    // Into the folder: the folders changed, which only a full count follows.
    HomeScreenLayout filed = baseline;
    // Files app a into the Games folder's first interior page and drops it from the page.
    filed.pages[0].entries[2].folder()->pages[0].push_back(*filed.pages[0].entries[0].app());
    filed.pages[0].entries.erase(filed.pages[0].entries.begin());
    // Folder contents changed, so the quick count declines.
    EXPECT_EQ(counter.countChangedPages(baseline, filed), std::nullopt);
    EXPECT_EQ(counter.count(baseline, filed), LayoutChangeSummary::summarize(baseline, filed).size());
    // Onto the dock: the same.
    HomeScreenLayout docked = filed;
    // Moves the second page's first app onto the dock, which the quick count also declines.
    docked.dock.entries.push_back(docked.pages[1].entries[0]);
    docked.pages[1].entries.erase(docked.pages[1].entries.begin());
    EXPECT_EQ(counter.countChangedPages(baseline, docked), std::nullopt);
    EXPECT_EQ(counter.count(baseline, docked), LayoutChangeSummary::summarize(baseline, docked).size());
}

} // namespace
} // namespace tessellon
