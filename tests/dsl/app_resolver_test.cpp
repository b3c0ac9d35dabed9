/*
 * Tests the spelling helpers and the resolver that turns an app reference into a bundle
 * identifier. Suggestions::editDistance counts Unicode scalars rather than bytes and gives up past
 * a cutoff. Suggestions::closest ranks candidates in this order: case-only matches, then
 * containment scored by length difference, then edit distance within a bound that grows with the
 * query's length. Ties go by ascending text, and the list is cut to a limit. AppResolver builds
 * its tables from a DeviceContext's installed apps and baseline layout. It resolves identifiers
 * and case-insensitive display names, and on failure gives a CompileIssue with a code, candidates,
 * at most three suggestions and a message. Tables cover the eager form, both deferred forms, no
 * installed list, an empty list and a set of identifiers the caller owns.
 */
#include "tessellon/dsl/app_resolver.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tessellon;
namespace b = tessellon::build;

namespace {

using Strings = std::vector<std::string>;

// ---- edit distance ----

struct DistanceCase {
    std::string a;
    std::string b;
    int cutoff;
    // nullopt whenever the true distance exceeds cutoff, which any negative cutoff makes certain
    // even for "abc"/"abd" at distance 1.
    std::optional<int> expected;
};

// Example: kitten/sitting costs 3 (k to s, e to i, insert g), so cutoff 3 returns 3 and cutoff 2
// returns nullopt. abcdef/badcfe expects 4, not 3, so swapping a neighbouring pair is not counted
// as one edit.
TEST(Suggestions, EditDistanceTable) {
    // clang-format off
    const std::vector<DistanceCase> cases = {
        {"flaw", "lawn", 2, 2},
        {"flaw", "lawn", 1, std::nullopt},
        {"", "abc", 2, std::nullopt},
        {"", "abc", 3, 3},
        {"abc", "", 3, 3},
        {"abc", "", 2, std::nullopt},
        {"", "", 0, 0},
        {"kitten", "sitting", 3, 3},
        {"kitten", "sitting", 2, std::nullopt},
        {"same", "same", 0, 0},
        {"café", "cafe", 1, 1},          // one scalar, not two bytes
        {"😀x", "😁x", 1, 1},            // four-byte scalars count once
        {"abcdef", "badcfe", 10, 4},
        {"abc", "abd", -1, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(Suggestions::editDistance(c.a, c.b, c.cutoff), c.expected)
            << c.a << " / " << c.b << " cutoff " << c.cutoff;
    }
}

// A full table here would be 5000 by 5000 cells; the expected nullopt must come from the early
// stop, not from finishing.
TEST(Suggestions, EditDistanceStopsWhenARowExceedsTheCutoff) {
    // Equal lengths and all different: the first row already exceeds cutoff 0.
    EXPECT_EQ(Suggestions::editDistance(std::string(5000, 'a'), std::string(5000, 'b'), 0), std::nullopt);
}

// ---- closest ----

struct ClosestCase {
    const char* name;
    std::string query;
    Strings candidates;
    int limit;
    // Ranked order, cut to limit entries.
    Strings expected;
};

// Worked ranks: for "mail", case-only "MAIL" and "Mail" sort by byte value (capital A first) ahead
// of containment "Mails". For the four-letter "Mapz", "Mxyz" at distance 2 is kept and "Mqrs" at 3
// is dropped.
TEST(Suggestions, ClosestTable) {
    const std::vector<ClosestCase> cases = {
        {"empty query", "", {"Mail", "Maps"}, 3, {}},
        {"the query's own spelling is never suggested", "Mail", {"Mail", "Mails"}, 3, {"Mails"}},
        {"a case-only difference is the best suggestion",
         "mail",
         {"Mails", "Mail", "MAIL"},
         3,
         {"MAIL", "Mail", "Mails"}},
        {"a case-only difference before containment and edit distance",
         "com.apple.mobilesms",
         {"com.apple.mobilecal", "com.apple.mobilenotes", "com.apple.MobileSMS", "com.apple.mobilesmsx"},
         3,
         {"com.apple.MobileSMS", "com.apple.mobilesmsx", "com.apple.mobilecal"}},
        {"containment before edit distance", "Mail", {"Mall", "Mail Drop"}, 3, {"Mail Drop", "Mall"}},
        {"needle contains candidate", "Safari Browser", {"Safari", "Safaro"}, 3, {"Safari"}},
        {"short needle admits distance 2", "Mapz", {"Maps", "Mxyz", "Mqrs"}, 3, {"Maps", "Mxyz"}},
        {"short needle refuses distance 3", "abcd", {"axyz"}, 3, {}},
        {"length gap above threshold skipped", "abcd", {"abxdxyz"}, 3, {}},
        {"8 to 11 characters admit 2", "calendar", {"calxndxr", "cxlxndxr"}, 3, {"calxndxr"}},
        {"12 characters admit 3", "abcdefghijkl", {"xbcdefghijxx", "xxcdefghijxx"}, 3, {"xbcdefghijxx"}},
        {"ties by ascending text", "Note", {"Notes2", "Notes1", "Nota"}, 3, {"Notes1", "Notes2", "Nota"}},
        {"limit", "ab", {"abc", "abd", "abe", "abf"}, 3, {"abc", "abd", "abe"}},
        {"limit one", "pagez", {"page", "items"}, 1, {"page"}},
        {"zero limit", "ab", {"abc"}, 0, {}},
        {"empty candidate never suggested", "ab", {"", "abc"}, 3, {"abc"}},
        {"spelled as given", "SAFAR", {"Safari"}, 3, {"Safari"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Suggestions::closest(c.query, c.candidates, c.limit), c.expected) << c.name;
}

TEST(Suggestions, ContainmentScoresTheLengthDifference) {
    // "Mail" in "Mail Drop" scores 5; an edit-distance match scores 101 or more.
    Strings candidates{"Mailx", "Mail Drop"};
    // Mailx differs by one letter in length and Mail Drop by five, so containment alone orders
    // them.
    EXPECT_EQ(Suggestions::closest("Mail", candidates, 3), (Strings{"Mailx", "Mail Drop"}));
    Strings nearContainment{"Maix", "Mail" + std::string(100, 'z')};
    // Mail plus 100 letters scores 100, below the 101 of "Maix" at distance 1; plus 102 letters
    // scores 102 and falls behind it.
    EXPECT_EQ(Suggestions::closest("Mail", nearContainment, 3), (Strings{"Mail" + std::string(100, 'z'), "Maix"}));
    Strings farContainment{"Mail" + std::string(102, 'z'), "Maix"};
    EXPECT_EQ(Suggestions::closest("Mail", farContainment, 3), (Strings{"Maix", "Mail" + std::string(102, 'z')}));
}

// ---- resolver ----

DeviceContext contextWith(std::optional<std::vector<InstalledApp>> installed, HomeScreenLayout baseline = {}) {
    // Only baseline and installedApps are set. An empty optional means no installed list, which
    // changes how dotted references are judged.
    DeviceContext context;
    context.baseline = std::move(baseline);
    context.installedApps = std::move(installed);
    return context;
}

struct ResolveCase {
    const char* name;
    std::string reference;
    std::optional<std::string> resolvedTo;
    // code, didYouMean, candidates and message are checked only when resolvedTo is empty.
    std::string code; // when it fails
    Strings didYouMean;
    Strings candidates;
    std::string message;
};

// Collisions on purpose: two names equal up to case, a name equal to another app's identifier, an
// empty name and no name.
const std::vector<InstalledApp> kInstalled = {
    {"com.apple.mobilesafari", "Safari"},
    {"com.apple.mobilemail", "Mail"},
    {"com.example.notes", "Notes"},
    {"com.other.notes", "notes"},
    {"com.example.mail", "com.apple.mobilemail"}, // a display name equal to an installed identifier
    {"com.example.blank", ""},
    {"com.example.nameless", std::nullopt},
};

// Gone App is not installed, and one folder member has no name. Baseline names resolve; baseline
// identifiers fail when a list is known.
HomeScreenLayout baselineLayout() {
    return b::layout(
        b::dock{b::app("com.apple.mobilemail", "Mail")},
        b::pages{{b::app("com.gone.app", "Gone App"),
                  b::folder("Tools", {{b::app("com.tools.level", "Level")}, {b::app("com.tools.ruler")}})}});
}

TEST(AppResolver, ResolutionTable) {
    const DeviceContext context = contextWith(kInstalled, baselineLayout());
    // Built once from the context and lent to the third resolver form, which must resolve exactly
    // as the others do.
    const std::optional<AppIdentifierSet> identifiers = context.installedIdentifiers();
    // clang-format off
    const std::vector<ResolveCase> cases = {
        {"exact identifier", "com.apple.mobilesafari", "com.apple.mobilesafari", "", {}, {}, ""},
        {"identifier wins over an equal display name", "com.apple.mobilemail", "com.apple.mobilemail", "", {}, {}, ""},
        {"name", "Safari", "com.apple.mobilesafari", "", {}, {}, ""},
        {"name upper case", "SAFARI", "com.apple.mobilesafari", "", {}, {}, ""},
        {"name lower case", "safari", "com.apple.mobilesafari", "", {}, {}, ""},
        {"baseline-only name resolves although not installed", "gone app", "com.gone.app", "", {}, {}, ""},
        {"folder member name", "Level", "com.tools.level", "", {}, {}, ""},
        {"ambiguous name", "NOTES", std::nullopt, "ambiguous_name", {}, {"com.example.notes", "com.other.notes"},
         "\"NOTES\" names 2 installed apps (com.example.notes, com.other.notes). Use a bundle ID; the compiler reports "
         "ambiguity rather than guessing"},
        {"misspelled name", "Safary", std::nullopt, "unknown_name", {"Safari"}, {},
         "\"Safary\" matches no installed bundle ID and no display name. Did you mean \"Safari\"?"},
        {"baseline-only identifier is refused when the list is known", "com.gone.app", std::nullopt, "unknown_bundle_id",
         {}, {}, "\"com.gone.app\" matches no installed bundle ID and no display name"},
        {"unknown identifier with suggestions", "com.apple.mobilesafar", std::nullopt, "unknown_bundle_id",
         {"com.apple.mobilesafari", "com.apple.mobilemail"}, {},
         "\"com.apple.mobilesafar\" matches no installed bundle ID and no display name. Did you mean "
         "\"com.apple.mobilesafari\", \"com.apple.mobilemail\"?"},
        {"identifier differing only in case", "com.apple.MobileSafari", std::nullopt, "unknown_bundle_id",
         {"com.apple.mobilesafari", "Safari", "com.apple.mobilemail"}, {},
         "\"com.apple.MobileSafari\" matches no installed bundle ID and no display name. Did you mean "
         "\"com.apple.mobilesafari\", \"Safari\", \"com.apple.mobilemail\"?"},
        {"empty reference", "", std::nullopt, "unknown_name", {}, {},
         "\"\" matches no installed bundle ID and no display name"},
    };
    // clang-format on
    // Reading everything at once, deferred, and deferred with the identifiers the caller built.
    for (const AppResolver& resolver :
         {AppResolver(context), AppResolver::deferred(context), AppResolver::deferred(context, identifiers)})
        for (const auto& c : cases) {
            // The path is only carried into issue.path. In the table, a dotted reference that
            // matches no identifier fails as unknown_bundle_id even when only its case differs.
            // Its suggestions then mix the case-only identifier, the name "Safari" contained in
            // it, and an edit-distance match.
            const auto resolution = resolver.resolve(c.reference, "$.dock[2]");
            if (c.resolvedTo) {
                ASSERT_TRUE(resolution.isResolved()) << c.name << ": " << resolution.issue()->description();
                EXPECT_EQ(*resolution.bundleID(), *c.resolvedTo) << c.name;
                continue;
            }
            ASSERT_FALSE(resolution.isResolved()) << c.name;
            const CompileIssue& issue = *resolution.issue();
            EXPECT_EQ(issue.severity, ValidationSeverity::error) << c.name;
            EXPECT_EQ(issue.code, c.code) << c.name;
            EXPECT_EQ(issue.path, "$.dock[2]") << c.name;
            EXPECT_EQ(issue.value, c.reference) << c.name;
            EXPECT_EQ(issue.candidates, c.candidates) << c.name;
            EXPECT_EQ(issue.didYouMean, c.didYouMean) << c.name;
            EXPECT_EQ(issue.message, c.message) << c.name;
        }
}

TEST(AppResolver, SuggestionsAreQuotedJoinedAndLimitedToThree) {
    const AppResolver resolver(contextWith(std::vector<InstalledApp>{
        {"a.one", "Camera"}, {"a.two", "Camerb"}, {"a.three", "Camerc"}, {"a.four", "Camerd"}}));
    // No dot makes "Camerx" a name, hence unknown_name.
    const auto resolution = resolver.resolve("Camerx", "$.pages[0].items[3]");
    ASSERT_FALSE(resolution.isResolved());
    // Four names tie at one substitution; ascending text and the limit of three drop "Camerd".
    EXPECT_EQ(resolution.issue()->didYouMean, (Strings{"Camera", "Camerb", "Camerc"}));
    EXPECT_EQ(resolution.issue()->message,
              "\"Camerx\" matches no installed bundle ID and no display name. Did you mean "
              "\"Camera\", \"Camerb\", \"Camerc\"?");
    EXPECT_EQ(resolution.issue()->code, "unknown_name");
}

TEST(AppResolver, WithoutAnInstalledList) {
    // With no list, any reference that has a dot and no space is returned unchecked, while names
    // still resolve through the baseline.
    const AppResolver resolver(contextWith(std::nullopt, baselineLayout()));
    EXPECT_FALSE(resolver.installedBundleIDs());
    struct Row {
        std::string reference;
        std::optional<std::string> resolvedTo;
        std::string code;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"x.y.z", "x.y.z", ""},                       // unverifiable identifier taken as is
        {"x.y z", std::nullopt, "unknown_name"},      // a space makes it a name
        {"xyz", std::nullopt, "unknown_name"},        // and so does the lack of a dot
        {"Gone App", "com.gone.app", ""},            // baseline names still resolve
        {"mail", "com.apple.mobilemail", ""},
    };
    // clang-format on
    for (const auto& row : rows) {
        const auto resolution = resolver.resolve(row.reference, "$.dock[0]");
        if (row.resolvedTo) {
            ASSERT_TRUE(resolution.isResolved()) << row.reference;
            EXPECT_EQ(*resolution.bundleID(), *row.resolvedTo);
        } else {
            ASSERT_FALSE(resolution.isResolved()) << row.reference;
            EXPECT_EQ(resolution.issue()->code, row.code) << row.reference;
        }
    }
}

TEST(AppResolver, WithAnEmptyInstalledList) {
    // An empty list still counts as a list: every identifier is checked against it and fails,
    // unlike the case with no list.
    const AppResolver resolver(contextWith(std::vector<InstalledApp>{}, baselineLayout()));
    ASSERT_TRUE(resolver.installedBundleIDs());
    EXPECT_TRUE(resolver.installedBundleIDs()->empty());
    EXPECT_EQ(resolver.resolve("com.apple.mobilemail", "$").issue()->code, "unknown_bundle_id");
    EXPECT_EQ(*resolver.resolve("Mail", "$").bundleID(), "com.apple.mobilemail");
}

TEST(AppResolver, ResolvesAgainstTheIdentifiersItIsGiven) {
    const DeviceContext context = contextWith(kInstalled, baselineLayout());
    const std::optional<AppIdentifierSet> given = AppIdentifierSet{"com.given.app"};
    const AppResolver resolver = AppResolver::deferred(context, given);
    // Same address, so the deferred resolver refers to the caller's set rather than a copy, and
    // given must outlive it.
    EXPECT_EQ(&*resolver.installedBundleIDs(), &*given);
    EXPECT_EQ(*resolver.resolve("com.given.app", "$").bundleID(), "com.given.app");
    // Identifiers come only from the given set, while names still come from the context's
    // installed apps.
    EXPECT_EQ(resolver.resolve("com.apple.mobilesafari", "$").issue()->code, "unknown_bundle_id");
    EXPECT_EQ(*resolver.resolve("Safari", "$").bundleID(), "com.apple.mobilesafari");
    const std::optional<AppIdentifierSet> none;
    // An empty optional acts like no installed list, so an unknown dotted identifier is taken as
    // it stands.
    EXPECT_EQ(*AppResolver::deferred(context, none).resolve("x.y.z", "$").bundleID(), "x.y.z");
}

TEST(AppResolver, BuildsItsTables) {
    const AppResolver resolver(contextWith(
        std::vector<InstalledApp>{{"com.a", "Alpha"}, {"com.b", ""}, {"com.c", std::nullopt}, {"com.a", "Alpha 2"}},
        b::layout(b::dock{b::app("com.d", "Delta")}, b::pages{{b::folder("F", {{b::app("com.e")}})}})));
    // The duplicate com.a appears once, and com.c counts as installed despite having no name.
    EXPECT_EQ(*resolver.installedBundleIDs(), (std::set<std::string>{"com.a", "com.b", "com.c"}));
    // A later record of the same identifier replaces the earlier name; the empty name is kept.
    EXPECT_EQ(resolver.displayNamesByBundleID(),
              (std::map<std::string, std::string>{{"com.a", "Alpha 2"}, {"com.b", ""}}));
    // Keys are lowercased names. Both names given to com.a stay as keys, baseline names join them,
    // and empty or absent names add none.
    EXPECT_EQ(resolver.bundleIDsByName(), (std::map<std::string, std::set<std::string>>{
                                              {"alpha", {"com.a"}}, {"alpha 2", {"com.a"}}, {"delta", {"com.d"}}}));
    // Names as spelled plus every identifier, installed or from the baseline, sorted by byte value
    // so capitals come first. The empty name is left out, but the replaced "Alpha" stays.
    EXPECT_EQ(resolver.vocabulary(),
              (Strings{"Alpha", "Alpha 2", "Delta", "com.a", "com.b", "com.c", "com.d", "com.e"}));
}

} // namespace
