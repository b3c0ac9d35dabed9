/*
 * Checks the layout search. LayoutSearch::pageNumber parses page queries, LayoutSearch::search
 * ranks app, folder and page hits over a layout through a caller-supplied naming function, and
 * SearchHit derives its shown name and location text. Across these tests, an app hit ranks 0 when
 * the folded shown name starts with the query, 1 when the name contains it, 2 when an identifier
 * starts with it and 3 when an identifier contains it, and a page hit comes first.
 * LayoutSearchIndex, built once over a layout, must match a fresh search key after key, and its
 * bounded search must still count and highlight every hit. The last test checks that
 * SearchResult::Locations finds exactly the locations it was built from.
 */
#include "tessellon/operations/layout_search.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tessellon {
namespace {

using namespace build;
using Loc = EntryLocation;

// The canvas shows the display name, else the identifier.
std::string shownName(const App& a) { return a.displayName.value_or(a.displayIdentifier); }

// Builds an app whose bundle identifier differs from its display identifier, so a match through
// the bundle identifier alone can be tested.
App appWithBundle(std::string id, std::string name, std::string bundle) {
    App a = app(std::move(id), std::move(name));
    a.bundleIdentifier = std::move(bundle);
    return a;
}

// Accepted forms in these cases: an optional page or p in any case, with diacritics folded, any
// number of plain spaces, then only ASCII digits to the end. A tab, a sign, a trailing space or
// letter, non-ASCII digits, the plural and other abbreviations all give nullopt. Values must fit
// in std::int64_t, so 9223372036854775807 parses and one more does not; 0 parses here even though
// search gives it no page.
TEST(LayoutSearchTest, PageNumbers) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> number;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"page 3", 3},
        {"Page3", 3},
        {"P 3", 3},
        {"p3", 3},
        {"3", 3},
        {"p\u00E0ge 2", 2},
        {"PAGE   12", 12},
        {"page 0", 0},
        {"pages 3", std::nullopt},
        {"pg 3", std::nullopt},
        {"page", std::nullopt},
        {"p", std::nullopt},
        {"", std::nullopt},
        {"page -1", std::nullopt},
        {"page +1", std::nullopt},
        {"3 ", std::nullopt},
        {"page\t3", std::nullopt},
        {"3a", std::nullopt},
        {"\u0663", std::nullopt},                 // Arabic-Indic three
        {"\uFF13", std::nullopt},                 // fullwidth three
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt},    // beyond the integer range
        {"p99999999999999999999999", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(LayoutSearch::pageNumber(c.text), c.number) << c.text;
}

TEST(LayoutSearchTest, BlankQueriesGiveTheEmptyResult) {
    const auto l = layout(dock{app("a")}, pages{{app("b")}});
    // Blank includes Unicode spaces such as no-break, ideographic and line separator, not only
    // ASCII whitespace.
    for (const std::string query : {"", "   ", " \n\t ", "\u00A0\u3000\u2028"}) {
        EXPECT_EQ(LayoutSearch::search(query, l, shownName), SearchResult::empty()) << query;
    }
    EXPECT_TRUE(SearchResult::empty().hits.empty());
    // empty() hands back the same object on every call.
    EXPECT_EQ(&SearchResult::empty(), &SearchResult::empty());
}

TEST(LayoutSearchTest, PageHitComesFirst) {
    // The one app's name starts with the page query, so a single query yields both a page hit and
    // an app hit.
    const auto l = layout(dock{}, pages{{app("a", std::string("page 2 notes"))}, {app("b")}, {app("c")}});
    // The surrounding spaces and the newline are trimmed before both the page-number parse and the
    // name match.
    const auto result = LayoutSearch::search("  page 2\n", l, shownName);
    ASSERT_EQ(result.hits.size(), 2u);
    const SearchHit& page = result.hits[0];
    // Target and pageIndex hold the zero-based index 1, while the name and the description count
    // from one.
    EXPECT_EQ(page.target, SearchHit::Target::page(1));
    EXPECT_EQ(page.name(), "Page 2");
    EXPECT_EQ(page.locationDescription(), "page 2");
    EXPECT_EQ(page.pageIndex, 1);
    // A page hit carries no entry location and no identifier.
    EXPECT_EQ(page.location(), std::nullopt);
    EXPECT_EQ(page.displayIdentifier, std::nullopt);
    // The folded query is matched against names as well.
    EXPECT_EQ(result.hits[1].target, SearchHit::Target::app(Loc::page(0, 0), "page 2 notes"));
    // Page 1 comes from the page hit and page 0 from the app hit's page.
    EXPECT_EQ(result.highlightedPages, (SearchResult::Pages{0, 1}));
    EXPECT_EQ(result.highlightedLocations, (SearchResult::Locations{Loc::page(0, 0)}));
}

TEST(LayoutSearchTest, PageNumbersOutsideTheLayoutGiveNoPageHit) {
    const auto three = layout(dock{}, pages{{app("a")}, {app("b")}, {app("c")}});
    // 0 is below the first page, 4 is past the three pages, and -1 never parses.
    for (const std::string query : {"page 0", "page 4", "page -1"}) {
        EXPECT_TRUE(LayoutSearch::search(query, three, shownName).hits.empty()) << query;
    }
    // With only a dock there is no page 1, and the query matches no app.
    EXPECT_TRUE(LayoutSearch::search("1", layout(dock{app("a")}), shownName).hits.empty());
    // Upper case, diacritics and the bare number all reach the same page.
    for (const std::string query : {"P2", "p\u00E0ge 2", "2"}) {
        const auto result = LayoutSearch::search(query, three, shownName);
        ASSERT_EQ(result.hits.size(), 1u) << query;
        EXPECT_EQ(result.hits[0].target, SearchHit::Target::page(1)) << query;
    }
}

TEST(LayoutSearchTest, RanksOrderNameBeforeContainedBeforeIdentifier) {
    // Mail and Gmail match through their shown names; Inbox matches only through its bundle
    // identifier mail.client, since neither its name nor id.x contains mail.
    const auto l = layout(
        dock{app("com.google.gmail", std::string("Gmail"))},
        pages{{appWithBundle("id.x", "Inbox", "mail.client"), app("com.apple.mobilemail", std::string("Mail"))}});
    const auto result = LayoutSearch::search("mail", l, shownName);
    ASSERT_EQ(result.hits.size(), 3u);
    EXPECT_EQ(result.hits[0].target, SearchHit::Target::app(Loc::page(0, 1), "Mail"));  // rank 0
    EXPECT_EQ(result.hits[1].target, SearchHit::Target::app(Loc::dock(0), "Gmail"));    // rank 1
    EXPECT_EQ(result.hits[2].target, SearchHit::Target::app(Loc::page(0, 0), "Inbox")); // rank 2 by bundle id
    EXPECT_EQ(result.hits[1].locationDescription(), "dock");
    EXPECT_EQ(result.hits[1].pageIndex, std::nullopt);
    EXPECT_EQ(result.hits[1].displayIdentifier, "com.google.gmail");
    // The dock hit adds no page.
    EXPECT_EQ(result.highlightedPages, (SearchResult::Pages{0}));
    // All three app locations are highlighted, the dock one included.
    EXPECT_EQ(result.highlightedLocations.size(), 3u);
}

TEST(LayoutSearchTest, AnAppNamedByItsIdentifierIsFoundOnlyThroughIdentifiers) {
    struct Case {
        std::string query;
        std::vector<EntryLocation> order;
    };
    // "mailbox" has no name, so it ranks 2 (prefix of its identifier); "Zmail" ranks 1 by name.
    const auto l = layout(dock{}, pages{{app("mailbox"), app("z", std::string("Zmail")), app("other.mail")}});
    // MAILBOX matches after case folding but only through the identifier, and box, contained in
    // that identifier, still finds that app alone.
    const std::vector<Case> cases = {
        {"mail", {Loc::page(0, 1), Loc::page(0, 0), Loc::page(0, 2)}},
        {"MAILBOX", {Loc::page(0, 0)}},
        {"box", {Loc::page(0, 0)}},
    };
    for (const auto& c : cases) {
        const auto result = LayoutSearch::search(c.query, l, shownName);
        std::vector<EntryLocation> order;
        // Every hit here is an app hit, so location() always holds a value.
        for (const auto& hit : result.hits) order.push_back(*hit.location());
        EXPECT_EQ(order, c.order) << c.query;
    }
}

// An app that matches in several ways still yields a single hit, so its rank shows only through
// ordering; the cases first check which apps match at all.
TEST(LayoutSearchTest, IdentifierRankTakesTheBestIdentifier) {
    struct Case {
        std::string name;
        App app;
        std::string query;
        std::optional<SearchHit::Target> hit;
    };
    // Ranks show through the order against a reference app of known rank.
    const std::vector<Case> cases = {
        {"bundle prefix beats display contains", appWithBundle("com.x.mail", "com.x.mail", "mail.x"), "mail",
         SearchHit::Target::app(Loc::page(0, 0), "com.x.mail")},
        {"name equal to the bundle identifier gives no name rank", appWithBundle("id", "zzz.mail", "zzz.mail"), "zzz",
         SearchHit::Target::app(Loc::page(0, 0), "zzz.mail")},
        {"nothing matches", appWithBundle("id", "Name", "bundle"), "mail", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each app sits alone at page 0, slot 0, so only which target comes back is in question.
        const auto result = LayoutSearch::search(c.query, layout(dock{}, pages{{c.app}}), shownName);
        if (!c.hit) {
            EXPECT_TRUE(result.hits.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(result.hits.size(), 1u) << c.name;
        EXPECT_EQ(result.hits[0].target, *c.hit) << c.name;
    }
    // Rank 2 (bundle prefix) sorts before rank 3 (contained in an identifier) at a later place,
    // and after rank 1 (contained in the name).
    const auto l =
        layout(dock{app("a.mail")}, pages{{app("z", std::string("Gmail")), appWithBundle("y.y", "Y", "mail.y")}});
    const auto result = LayoutSearch::search("mail", l, shownName);
    ASSERT_EQ(result.hits.size(), 3u);
    EXPECT_EQ(result.hits[0].location(), Loc::page(0, 0)); // rank 1
    EXPECT_EQ(result.hits[1].location(), Loc::page(0, 1)); // rank 2
    EXPECT_EQ(result.hits[2].location(), Loc::dock(0));    // rank 3
}

// The names hold precomposed accented letters that plain, upper-case and accented queries must all
// find.
TEST(LayoutSearchTest, FoldingIgnoresCaseAndDiacritics) {
    const auto l =
        layout(dock{}, pages{{app("a", std::string("Caf\u00E9 Cr\u00E8me")), app("b", std::string("STRASSE"))}});
    struct Case {
        std::string query;
        std::size_t hits;
    };
    // e cr shows a match running across the space between words, and tea shows a miss.
    const std::vector<Case> cases = {{"cafe", 1}, {"CAF\u00C9", 1}, {"creme", 1},
                                     {"e cr", 1}, {"strasse", 1},   {"tea", 0}};
    for (const auto& c : cases) EXPECT_EQ(LayoutSearch::search(c.query, l, shownName).hits.size(), c.hits) << c.query;
}

TEST(LayoutSearchTest, FolderFoundThroughItsApps) {
    const auto l =
        layout(dock{},
               pages{{app("x")},
                     {folder("Social", {{app("tw", std::string("Twitter"))}, {app("msg", std::string("Messages"))}})}});
    // mes starts Messages and matches nothing else, so the folder hit comes only through that
    // member.
    const auto result = LayoutSearch::search("mes", l, shownName);
    ASSERT_EQ(result.hits.size(), 2u);
    const SearchHit& appHit = result.hits[0];
    // The location gives page 1, entry 0, then the folder's second inner list, slot 0, where
    // Messages sits.
    EXPECT_EQ(appHit.target, SearchHit::Target::app(Loc::folder(1, 0, 1, 0), "Messages"));
    // Pages count from one, and the folder name follows a middle dot.
    EXPECT_EQ(appHit.locationDescription(), "page 2 \u00B7 folder Social");
    EXPECT_EQ(appHit.folderLocation, Loc::page(1, 0));
    EXPECT_EQ(appHit.folderName, "Social");
    EXPECT_EQ(appHit.displayIdentifier, "msg");
    const SearchHit& folderHit = result.hits[1];
    // The last argument counts the folder's matching members, here one.
    EXPECT_EQ(folderHit.target, SearchHit::Target::folder(Loc::page(1, 0), "Social", 1));
    EXPECT_EQ(folderHit.locationDescription(), "page 2");
    EXPECT_EQ(folderHit.folderLocation, std::nullopt);
    EXPECT_EQ(folderHit.folderName, std::nullopt);
    EXPECT_EQ(folderHit.displayIdentifier, std::nullopt);
    // Both the member and its folder are highlighted, while page 1 appears only once.
    EXPECT_EQ(result.highlightedLocations, (SearchResult::Locations{Loc::folder(1, 0, 1, 0), Loc::page(1, 0)}));
    EXPECT_EQ(result.highlightedPages, (SearchResult::Pages{1}));
}

TEST(LayoutSearchTest, FolderAndItsAppAtEqualRankFolderFirst) {
    const auto l = layout(dock{}, pages{{folder("Games", {{app("gc", std::string("Game Center"))}})}});
    // The folder name Games and the member name Game Center both start with game, so they tie at
    // rank 0.
    const auto result = LayoutSearch::search("game", l, shownName);
    ASSERT_EQ(result.hits.size(), 2u);
    EXPECT_EQ(result.hits[0].target, SearchHit::Target::folder(Loc::page(0, 0), "Games", 1));
    EXPECT_EQ(result.hits[1].target, SearchHit::Target::app(Loc::folder(0, 0, 0, 0), "Game Center"));
}

TEST(LayoutSearchTest, FolderRanksAndOrder) {
    // A folder found only through a member comes after every app hit, whatever its page.
    const auto l = layout(
        dock{}, pages{{folder("Box", {{app("1", std::string("note pad"))}})},
                      {app("2", std::string("Notes")), folder("Notebooks", {{app("3", std::string("Other"))}})}});
    // note starts the names note pad, Notes and Notebooks; Box matches only through its member
    // note pad.
    const auto result = LayoutSearch::search("note", l, shownName);
    std::vector<SearchHit::Target> targets;
    for (const auto& hit : result.hits) targets.push_back(hit.target);
    // clang-format off
    const std::vector<SearchHit::Target> expected = {
        SearchHit::Target::app(Loc::folder(0, 0, 0, 0), "note pad"),  // rank 0, page 0
        SearchHit::Target::app(Loc::page(1, 0), "Notes"),            // rank 0, page 1
        SearchHit::Target::folder(Loc::page(1, 1), "Notebooks", 0),  // rank 0 by name, no matching apps
        SearchHit::Target::folder(Loc::page(0, 0), "Box", 1),        // rank 4 through its app
    };
    // clang-format on
    EXPECT_EQ(targets, expected);
}

TEST(LayoutSearchTest, WidgetsAndUnknownEntriesNeverMatch) {
    // The widget and unknown entries carry mail in their data and the dock folder's own name
    // contains it, yet none of them gives a hit.
    const auto l = layout(dock{widget("small", "mail.widget"), folder("mail dock folder")},
                          pages{{widget("small", "mail.widget"), unknown(str("mail"))}});
    EXPECT_TRUE(LayoutSearch::search("mail", l, shownName).hits.empty());
}

TEST(LayoutSearchTest, TheNamingFunctionDecidesTheShownName) {
    const auto l = layout(dock{}, pages{{app("com.x", std::string("Mail"))}});
    // The naming function replaces every shown name, so Mail is never compared and post matches
    // the returned text.
    const auto result = LayoutSearch::search("post", l, [](const App&) { return std::string("Post Office"); });
    ASSERT_EQ(result.hits.size(), 1u);
    EXPECT_EQ(result.hits[0].name(), "Post Office");
}

} // namespace
} // namespace tessellon

namespace tessellon {
namespace {

// Hits are built field by field in this order: target, pageIndex, folderLocation, folderName,
// displayIdentifier.
TEST(SearchHitTest, DerivedTextsCountFromOne) {
    using Target = SearchHit::Target;
    struct Case {
        SearchHit hit;
        std::string name;
        std::string description;
    };
    // At the top of the std::int64_t range, the one-based text still shows the exact next value,
    // 9223372036854775808.
    const auto max = std::numeric_limits<std::int64_t>::max();
    // clang-format off
    const std::vector<Case> cases = {
        {SearchHit{Target::page(0), 0, std::nullopt, std::nullopt, std::nullopt}, "Page 1", "page 1"},
        {SearchHit{Target::app(EntryLocation::dock(2), "Mail"), std::nullopt, std::nullopt, std::nullopt, "m"}, "Mail", "dock"},
        {SearchHit{Target::app(EntryLocation::folder(1, 0, 0, 0), "Calc"), 1, EntryLocation::page(1, 0),
                   std::string("Utilities"), "c"},
         "Calc", "page 2 \u00B7 folder Utilities"},
        {SearchHit{Target::folder(EntryLocation::page(3, 1), "Work", 2), 3, std::nullopt, std::nullopt, std::nullopt},
         "Work", "page 4"},
        {SearchHit{Target::page(max), max, std::nullopt, std::nullopt, std::nullopt}, "Page 9223372036854775808",
         "page 9223372036854775808"},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(c.hit.name(), c.name);
        EXPECT_EQ(c.hit.locationDescription(), c.description);
    }
}

// Typing, erasing and retyping into one index finds what a fresh search finds at every key:
// a query that grows looks only at what the shorter one found, so a miss there would show.
TEST(LayoutSearchIndexTest, KeyByKeyFindsWhatAFreshSearchFinds) {
    // A fixed seed makes every round the same from run to run.
    std::mt19937 random(20261215);
    // The words include combining and precomposed accents and the same word in other cases and
    // spellings, so folding is exercised.
    const std::vector<std::string> words = {"Mail",        "Maps",  "mall", "Calendar", "Ca\u0301lc", "STRASSE",
                                            "stra\u00DFe", "Notes", "Note", "Music",    "am",         "ma"};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // About one app in four has no name and an identifier unique by k; about one in three also
    // gets a bundle identifier.
    auto someApp = [&](int k) {
        App a = pick(4) == 0 ? app("com.example.w" + std::to_string(k))
                             : app("com.example." + words[pick(words.size())], words[pick(words.size())]);
        if (pick(3) == 0) a.bundleIdentifier = "org." + words[pick(words.size())];
        return a;
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<LayoutEntry> dockApps;
        for (int k = 0; k < 3; ++k) dockApps.push_back(someApp(k));
        std::vector<std::vector<LayoutEntry>> ps;
        for (int p = 0; p < 3; ++p) {
            std::vector<LayoutEntry> entries;
            for (int k = 0; k < 6; ++k) {
                // About one entry in four is a folder of three apps across two inner lists.
                if (pick(4) == 0) {
                    entries.push_back(
                        folder(words[pick(words.size())], {{someApp(10 + k), someApp(20 + k)}, {someApp(30 + k)}}));
                } else {
                    entries.push_back(someApp(40 + k));
                }
            }
            ps.push_back(std::move(entries));
        }
        const HomeScreenLayout l = layout(dock{std::move(dockApps)}, pages{std::move(ps)});
        // One index serves every query of the round, so whatever it keeps from earlier keys is
        // tested.
        LayoutSearchIndex index(l, shownName);
        const std::string target = words[pick(words.size())];
        std::vector<std::string> typed;
        for (std::size_t n = 1; n <= target.size(); ++n) typed.push_back(target.substr(0, n));
        for (std::size_t n = target.size(); n-- > 1;) typed.push_back(target.substr(0, n));
        // After the grow-and-erase run come a blank query, a page number, a jump to an unrelated
        // word and the target plus one more letter.
        typed.push_back("  ");
        typed.push_back("2");
        typed.push_back(words[pick(words.size())]);
        typed.push_back(target + "x");
        for (const std::string& query : typed) {
            // The whole SearchResult must match, order and highlights included.
            EXPECT_EQ(index.search(query), LayoutSearch::search(query, l, shownName))
                << "round " << round << ": " << query;
        }
    }
}

// A bounded search builds the hits a fresh search puts first, in its order, and still counts and
// highlights every hit, whatever the keys typed before; a limit past the end builds them all.
TEST(LayoutSearchIndexTest, BoundedSearchBuildsTheBestHitsAndCountsThemAll) {
    std::mt19937 random(15122026);
    const std::vector<std::string> words = {"Mail", "Maps", "mall", "Mál", "Notes", "Note", "am", "ma", "a"};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto someApp = [&](int k) {
        const std::string word = words[pick(words.size())];
        App a = pick(5) == 0 ? app("com.example.m" + std::to_string(k)) : app("com.example." + word, word);
        // Half the apps get a bundle identifier, and half of those get one equal to the display
        // identifier.
        if (pick(2) == 0) a.bundleIdentifier = pick(2) == 0 ? a.displayIdentifier : "org." + words[pick(words.size())];
        return a;
    };
    for (int round = 0; round < 30; ++round) {
        std::vector<LayoutEntry> dockApps;
        for (int k = 0; k < 2; ++k) dockApps.push_back(someApp(k));
        std::vector<std::vector<LayoutEntry>> ps;
        for (int p = 0; p < 4; ++p) {
            std::vector<LayoutEntry> entries;
            for (int k = 0; k < 8; ++k) {
                if (pick(3) == 0) {
                    entries.push_back(folder(words[pick(words.size())], {{someApp(k), someApp(k + 1)}, {someApp(k)}}));
                } else {
                    entries.push_back(someApp(100 + k));
                }
            }
            ps.push_back(std::move(entries));
        }
        const HomeScreenLayout l = layout(dock{std::move(dockApps)}, pages{std::move(ps)});
        LayoutSearchIndex index(l, shownName);
        // 0 asks for no built hits, and the largest size_t asks for all of them.
        const std::vector<std::size_t> limits = {0, 1, 3, 12, std::numeric_limits<std::size_t>::max()};
        const std::string target = words[pick(words.size())];
        // Fixed keys first grow, shrink back and then switch to page queries before the random
        // target is typed.
        std::vector<std::string> typed = {"m", "ma", "mai", "m", "3", "page 2"};
        for (std::size_t n = 1; n <= target.size(); ++n) typed.push_back(target.substr(0, n));
        for (const std::string& query : typed) {
            const SearchResult fresh = LayoutSearch::search(query, l, shownName);
            const std::size_t limit = limits[pick(limits.size())];
            // The limit is drawn afresh for each key, so one index sees changing limits.
            const SearchResult bounded = index.search(query, limit);
            // Example: with 5 fresh hits and limit 3, the first 3 fresh hits must come back; with
            // limit 12, all 5 do.
            const std::size_t built = std::min(limit, fresh.hits.size());
            // hitCount reports every hit even when fewer are built.
            EXPECT_EQ(bounded.hitCount, fresh.hits.size()) << round << ": " << query;
            EXPECT_EQ(bounded.hits,
                      std::vector<SearchHit>(fresh.hits.begin(), fresh.hits.begin() + std::ptrdiff_t(built)))
                << round << ": " << query << " limit " << limit;
            EXPECT_EQ(bounded.highlightedLocations, fresh.highlightedLocations) << round << ": " << query;
            EXPECT_EQ(bounded.highlightedPages, fresh.highlightedPages) << round << ": " << query;
            // Every located hit and every hit with a page must appear in the highlights, including
            // those beyond the limit.
            for (const SearchHit& hit : fresh.hits) {
                if (auto at = hit.location()) {
                    EXPECT_EQ(bounded.highlightedLocations.count(*at), 1u) << query;
                }
                if (hit.pageIndex) {
                    EXPECT_EQ(bounded.highlightedPages.count(*hit.pageIndex), 1u) << query;
                }
            }
            // An exact count means the highlights hold nothing beyond the hits' locations; page
            // hits contribute none.
            EXPECT_EQ(bounded.highlightedLocations.size(),
                      std::size_t(std::count_if(fresh.hits.begin(), fresh.hits.end(),
                                                [](const SearchHit& h) { return h.location().has_value(); })))
                << query;
        }
    }
}

// Highlights are looked up by halving: whatever order and repeats they were given in, a
// location is found exactly when it was given.
TEST(SearchResultTest, HighlightedLocationsFindWhatTheyWereGiven) {
    // SearchResult::Locations is built from a list in any order with repeats and is compared
    // against a plain linear search of that list.
    std::mt19937 random(1512);
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(random); };
    auto someLocation = [&] {
        switch (pick(3)) {
        case 0: return Loc::dock(pick(4));
        case 1: return Loc::page(pick(3), pick(4));
        default: return Loc::folder(pick(3), pick(4), pick(2), pick(3));
        }
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<Loc> given;
        for (std::int64_t n = pick(30); n > 0; --n) given.push_back(someLocation());
        // The set is built from a copy, which leaves given intact for the checks below.
        const SearchResult::Locations set{std::vector<Loc>(given)};
        std::size_t distinct = 0;
        // An element counts as distinct only at its first occurrence, when nothing before it
        // equals it.
        for (std::size_t k = 0; k < given.size(); ++k)
            if (std::find(given.begin(), given.begin() + std::ptrdiff_t(k), given[k]) ==
                given.begin() + std::ptrdiff_t(k))
                ++distinct;
        EXPECT_EQ(set.size(), distinct);
        // Probes come from the same small ranges, so many match given locations and many miss.
        for (int probe = 0; probe < 40; ++probe) {
            const Loc at = someLocation();
            const bool wasGiven = std::find(given.begin(), given.end(), at) != given.end();
            // count is 1 for any given location, however often it was given, and 0 otherwise.
            EXPECT_EQ(set.count(at), wasGiven ? 1u : 0u) << at.description();
        }
    }
}

} // namespace
} // namespace tessellon
