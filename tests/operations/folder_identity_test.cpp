/*
 * Tests FolderIdentity, which gives the page folders of a baseline and a target home screen keys
 * of the form "folder:<name>#<n>" so that the same folder can be recognized across the two. Page
 * folders are reduced to occurrences (position, name, set of member ids) by folders. Same-named
 * occurrences are then paired by best overlap, and the remaining occurrences are paired as renames
 * when overlap reaches one half. Everything still unpaired gets its own key, baseline before
 * target. Fixed cases pin the key numbering and rename lists. A step-by-step reference pairing run
 * on thousands of seeded random screens must agree with FolderIdentity::of exactly.
 */
#include "tessellon/operations/folder_identity.h"

#include "support/layout_builder.h"

#include "tessellon/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tessellon {
namespace {

using namespace build;
using Ref = FolderIdentity::Ref;
using Occ = FolderIdentity::Occ;

// Builds one folder page from app ids, keeping their order and any repeats.
std::vector<App> folderMembers(std::vector<std::string> ids) {
    std::vector<App> result;
    for (auto& id : ids) result.push_back(app(id));
    return result;
}

// Occurrence on page 0 at the given entry, for tests where only name and contents matter.
Occ occ(std::int64_t entry, std::string name, std::set<std::string> contents) {
    return Occ{Ref{0, entry}, std::move(name), std::move(contents)};
}

TEST(FolderIdentityTest, FoldersListsPageFoldersOnlyWithDistinctMembers) {
    const auto l = layout(
        dock{folder("DockFolder", {folderMembers({"x"})})},
        pages{{app("a"), folder("One", {folderMembers({"p", "q"}), folderMembers({"p"})})}, {folder("Two", {})}});
    // The dock folder is absent and "One" collapses its repeated p across two folder pages into
    // {p, q}. A folder with no pages still appears, with empty contents.
    const std::vector<Occ> expected = {
        Occ{Ref{0, 1}, "One", {"p", "q"}},
        Occ{Ref{1, 0}, "Two", {}},
    };
    EXPECT_EQ(FolderIdentity::folders(l), expected);
}

TEST(FolderIdentityTest, Overlap) {
    struct Case {
        std::set<std::string> a;
        std::set<std::string> b;
        double overlap;
    };
    // Overlap is shared members over all distinct members. {a,b,c} against {a,b,d} is 2 of 4,
    // giving 0.5. Against {a,d,e} it is 1 of 5, giving 0.2. Two empty sets count as a full match,
    // 1.0.
    const std::vector<Case> cases = {
        {{}, {}, 1.0},
        {{"a"}, {}, 0.0},
        {{"a", "b", "c"}, {"a", "b", "c"}, 1.0},
        {{"a", "b", "c"}, {"a", "b", "d"}, 0.5},
        {{"a", "b", "c"}, {"a", "d", "e"}, 0.2},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FolderIdentity::overlap(occ(0, "A", c.a), occ(0, "B", c.b)), c.overlap);
}

TEST(FolderIdentityTest, BestPairPrefersHigherOverlapThenTheFirstFound) {
    using Pair = std::optional<std::pair<std::size_t, std::size_t>>;
    const std::vector<Occ> first = {occ(0, "A", {"a", "b"}), occ(1, "B", {"c", "d"})};
    const std::vector<Occ> second = {occ(0, "X", {"a", "z"}), occ(1, "Y", {"c", "d"})};
    // Scores: A-X 1/3, A-Y 0, B-X 0, B-Y 1, so the highest pair is index (1, 1).
    EXPECT_EQ(FolderIdentity::bestPair(first, second, 0.0), Pair(std::make_pair(1u, 1u)));
    // Ties: the smallest i, then the smallest j.
    const std::vector<Occ> same = {occ(0, "A", {"a"}), occ(1, "B", {"a"})};
    EXPECT_EQ(FolderIdentity::bestPair(same, same, 0.0), Pair(std::make_pair(0u, 0u)));
    // A minimum of 0.0 makes every pair a candidate.
    const std::vector<Occ> disjoint = {occ(0, "Q", {"q"})};
    // The bar is inclusive: all pairs score 0 and still qualify at 0.0, with the tie going to (0,
    // 0). At 0.5 none qualify.
    EXPECT_EQ(FolderIdentity::bestPair(first, disjoint, 0.0), Pair(std::make_pair(0u, 0u)));
    EXPECT_EQ(FolderIdentity::bestPair(first, disjoint, 0.5), std::nullopt);
    EXPECT_EQ(FolderIdentity::bestPair({}, second, 0.0), std::nullopt);
    EXPECT_EQ(FolderIdentity::bestPair(first, {}, 0.0), std::nullopt);
}

// One fixed scenario: the expected key for each baseline and target folder position, plus the
// renames that must be reported, in order.
struct IdentityCase {
    std::string name;
    HomeScreenLayout baseline;
    HomeScreenLayout target;
    std::map<Ref, std::string> baselineKeys;
    std::map<Ref, std::string> targetKeys;
    std::vector<FolderIdentity::Rename> renames;
};

// Keys share one counter across all names. It starts at 1 and advances in ascending name order
// through same-name pairs, then rename pairs, then unpaired baseline, then unpaired target. For
// example, with names a, b, y, z: a pairs as #1, b pairs as #2, z (baseline only) gets #3 and y
// (target only) gets #4. A rename key carries the baseline name, as Games#2 for Games becoming
// Play.
TEST(FolderIdentityTest, PairingCases) {
    // clang-format off
    const std::vector<IdentityCase> cases = {
        {"renamed with the same apps",
         layout(dock{}, pages{{folder("Work", {folderMembers({"a", "b", "c"})})}}),
         layout(dock{}, pages{{folder("Office", {folderMembers({"a", "b", "c"})})}}),
         {{Ref{0, 0}, "folder:Work#1"}},
         {{Ref{0, 0}, "folder:Work#1"}},
         {{"folder:Work#1", "Work", "Office"}}},
        {"renamed at overlap one half",
         layout(dock{}, pages{{folder("Work", {folderMembers({"a", "b", "c"})})}}),
         layout(dock{}, pages{{folder("Office", {folderMembers({"a", "b", "d"})})}}),
         {{Ref{0, 0}, "folder:Work#1"}},
         {{Ref{0, 0}, "folder:Work#1"}},
         {{"folder:Work#1", "Work", "Office"}}},
        {"overlap one fifth stays unpaired",
         layout(dock{}, pages{{folder("Work", {folderMembers({"a", "b", "c"})})}}),
         layout(dock{}, pages{{folder("Office", {folderMembers({"a", "d", "e"})})}}),
         {{Ref{0, 0}, "folder:Work#1"}},
         {{Ref{0, 0}, "folder:Office#2"}},
         {}},
        {"empty folders pair as a rename",
         layout(dock{}, pages{{folder("Old", {})}}),
         layout(dock{}, pages{{folder("New", {{}})}}),
         {{Ref{0, 0}, "folder:Old#1"}},
         {{Ref{0, 0}, "folder:Old#1"}},
         {{"folder:Old#1", "Old", "New"}}},
        {"same names pair even without common apps",
         layout(dock{}, pages{{folder("Games", {folderMembers({"a"})})}}),
         layout(dock{}, pages{{app("x"), folder("Games", {folderMembers({"b"})})}}),
         {{Ref{0, 0}, "folder:Games#1"}},
         {{Ref{0, 1}, "folder:Games#1"}},
         {}},
        {"two baseline Games, one target Games; the other renames",
         layout(dock{}, pages{{folder("Games", {folderMembers({"a", "b"})}), folder("Games", {folderMembers({"c", "d"})})}}),
         layout(dock{}, pages{{folder("Games", {folderMembers({"c", "d"})}), folder("Play", {folderMembers({"a", "b"})})}}),
         {{Ref{0, 0}, "folder:Games#2"}, {Ref{0, 1}, "folder:Games#1"}},
         {{Ref{0, 0}, "folder:Games#1"}, {Ref{0, 1}, "folder:Games#2"}},
         {{"folder:Games#2", "Games", "Play"}}},
        {"equal overlaps: the first baseline folder pairs",
         layout(dock{}, pages{{folder("Games", {folderMembers({"a"})}), folder("Games", {folderMembers({"a"})})}}),
         layout(dock{}, pages{{folder("Games", {folderMembers({"a"})})}}),
         {{Ref{0, 0}, "folder:Games#1"}, {Ref{0, 1}, "folder:Games#2"}},
         {{Ref{0, 0}, "folder:Games#1"}},
         {}},
        {"names are handled in ascending order; leftovers keyed baseline first",
         layout(dock{}, pages{{folder("b", {folderMembers({"1"})}), folder("a", {folderMembers({"2"})}), folder("z", {folderMembers({"9"})})}}),
         layout(dock{}, pages{{folder("a", {folderMembers({"2"})}), folder("b", {folderMembers({"1"})}), folder("y", {folderMembers({"8"})})}}),
         {{Ref{0, 0}, "folder:b#2"}, {Ref{0, 1}, "folder:a#1"}, {Ref{0, 2}, "folder:z#3"}},
         {{Ref{0, 0}, "folder:a#1"}, {Ref{0, 1}, "folder:b#2"}, {Ref{0, 2}, "folder:y#4"}},
         {}},
        {"dock folders take no part",
         layout(dock{folder("D", {folderMembers({"a"})})}, pages{{app("x")}}),
         layout(dock{folder("E", {folderMembers({"a"})})}, pages{{app("x")}}),
         {},
         {},
         {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Pairing looks only at folder names and member sets, so a same-named folder at a
        // different position, such as entry 0 against entry 1, still shares its key.
        const auto identity = FolderIdentity::of(c.baseline, c.target);
        EXPECT_EQ(identity.baselineKeys, c.baselineKeys) << c.name;
        EXPECT_EQ(identity.targetKeys, c.targetKeys) << c.name;
        EXPECT_EQ(identity.renames, c.renames) << c.name;
    }
}

// Four folders named F, including an empty one and one on page 1, must get four different keys. An
// empty target produces no target keys.
TEST(FolderIdentityTest, KeysOfOneIdentityAreDistinctEvenWithRepeatedNames) {
    const auto l = layout(
        dock{}, pages{{folder("F", {folderMembers({"a"})}), folder("F", {folderMembers({"b"})}), folder("F", {})},
                      {folder("F", {folderMembers({"c"})})}});
    const auto identity = FolderIdentity::of(l, layout());
    std::set<std::string> keys;
    for (const auto& [ref, key] : identity.baselineKeys) keys.insert(key);
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_TRUE(identity.targetKeys.empty());
}

// The pairing as first written: the best remaining pair re-scored after every match.
// Kept to check the sorted-candidate pairing against on many random screens.
FolderIdentity pairedOneAtATime(const HomeScreenLayout& baseline, const HomeScreenLayout& target) {
    // Reference pairing that calls bestPair again after every match, removing both matched
    // occurrences so later indices shift and all remaining scores are reconsidered.
    FolderIdentity identity;
    const std::vector<Occ> b = FolderIdentity::folders(baseline);
    const std::vector<Occ> t = FolderIdentity::folders(target);
    std::uint64_t counter = 0;
    auto nextKey = [&counter](const std::string& name) { return "folder:" + name + "#" + std::to_string(++counter); };
    std::set<std::string> distinct;
    for (const auto& o : b) distinct.insert(o.name);
    for (const auto& o : t) distinct.insert(o.name);
    // Names come from both sides without repeats and are ordered with text::StandardLess, which
    // fixes the order in which keys are numbered.
    std::vector<std::string> names(distinct.begin(), distinct.end());
    std::sort(names.begin(), names.end(), text::StandardLess{});
    std::vector<Occ> leftB;
    std::vector<Occ> leftT;
    for (const auto& name : names) {
        std::vector<Occ> bs;
        std::vector<Occ> ts;
        for (const auto& o : b)
            if (o.name == name) bs.push_back(o);
        for (const auto& o : t)
            if (o.name == name) ts.push_back(o);
        // Within one name the bar is 0.0, so same-named folders pair until one side runs out, even
        // with no common members.
        while (auto pair = FolderIdentity::bestPair(bs, ts, 0.0)) {
            const std::string key = nextKey(name);
            identity.baselineKeys[bs[pair->first].ref] = key;
            identity.targetKeys[ts[pair->second].ref] = key;
            // Erasing by the returned indices is valid only because bestPair is called again on
            // the shortened vectors before any further index is used.
            bs.erase(bs.begin() + static_cast<std::ptrdiff_t>(pair->first));
            ts.erase(ts.begin() + static_cast<std::ptrdiff_t>(pair->second));
        }
        // Unmatched occurrences are collected in name order, which fixes both the rename pass
        // order and the leftover key order.
        leftB.insert(leftB.end(), bs.begin(), bs.end());
        leftT.insert(leftT.end(), ts.begin(), ts.end());
    }
    // Across different names only pairs with overlap of at least 0.5 count as renames. The key is
    // numbered under the baseline name.
    while (auto pair = FolderIdentity::bestPair(leftB, leftT, 0.5)) {
        const Occ& from = leftB[pair->first];
        const Occ& to = leftT[pair->second];
        const std::string key = nextKey(from.name);
        identity.baselineKeys[from.ref] = key;
        identity.targetKeys[to.ref] = key;
        identity.renames.push_back(FolderIdentity::Rename{key, from.name, to.name});
        leftB.erase(leftB.begin() + static_cast<std::ptrdiff_t>(pair->first));
        leftT.erase(leftT.begin() + static_cast<std::ptrdiff_t>(pair->second));
    }
    // Baseline leftovers are numbered before target leftovers.
    for (const auto& o : leftB) identity.baselineKeys[o.ref] = nextKey(o.name);
    for (const auto& o : leftT) identity.targetKeys[o.ref] = nextKey(o.name);
    return identity;
}

// Random pages of folders drawn from few names and few apps, so equal names, equal
// overlaps, empty folders and shared apps are all common.
HomeScreenLayout randomFolders(std::mt19937& random) {
    // Only seven names and, below, ten folder app ids are drawn, so repeated names, equal overlaps
    // and shared apps are frequent.
    static const std::vector<std::string> names = {"Games",       "Work",         "A",          "B",
                                                   "Caf\xC3\xA9", "Cafe\xCC\x81", "\xC3\x84pps"};
    // Modulo of the generator's output; the slight bias does not matter for coverage.
    auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // One to four pages, each with zero to six entries, about one in five of them a loose app.
    std::vector<std::vector<LayoutEntry>> pageList(1 + pick(4));
    for (auto& page : pageList) {
        const std::size_t count = pick(7);
        for (std::size_t e = 0; e < count; ++e) {
            if (pick(5) == 0) {
                page.push_back(app("loose" + std::to_string(pick(50))));
                continue;
            }
            // Zero to two folder pages of zero to three apps each. Empty folders and apps repeated
            // within one folder both occur.
            std::vector<std::vector<App>> folderPages(pick(3));
            for (auto& folderPage : folderPages) {
                const std::size_t apps = pick(4);
                for (std::size_t a = 0; a < apps; ++a) folderPage.push_back(app("app" + std::to_string(pick(10))));
            }
            page.push_back(folder(names[pick(names.size())], folderPages));
        }
    }
    return layout(dock{}, pages(std::move(pageList)));
}

TEST(FolderIdentityTest, SameAsPairingOneAtATimeOnRandomScreens) {
    // A fixed seed makes every round reproducible; ASSERT stops at the first mismatch and reports
    // its round.
    std::mt19937 random(1313);
    int renamed = 0;
    for (int round = 0; round < 3000; ++round) {
        const HomeScreenLayout baseline = randomFolders(random);
        const HomeScreenLayout target = randomFolders(random);
        const FolderIdentity expected = pairedOneAtATime(baseline, target);
        const FolderIdentity actual = FolderIdentity::of(baseline, target);
        ASSERT_EQ(actual.baselineKeys, expected.baselineKeys) << "round " << round;
        ASSERT_EQ(actual.targetKeys, expected.targetKeys) << "round " << round;
        ASSERT_EQ(actual.renames, expected.renames) << "round " << round;
        // Counts rounds with at least one rename. More than 300 of the 3000 shows the 0.5 rename
        // pass was reached, not only same-name pairing.
        renamed += expected.renames.empty() ? 0 : 1;
    }
    // The rename pass must have been exercised, not only same-name pairing.
    EXPECT_GT(renamed, 300);
}

} // namespace
} // namespace tessellon
