/*
 * Checks LayoutDiff, which walks two plist trees from a named root and lists LayoutDifference
 * records of path and message, skipping the device-owned keys. A table fixes the message formats
 * of the walk. Further tests fix key order and show that diffing two HomeScreenLayouts gives the
 * same list as walking their two encodings under the root state. This holds for hand edits on a
 * fixture and for random layouts and edits. Other tests cover stripped, deviceOwnedKeys, and the
 * record's text and JSON forms.
 */
#include "tessellon/state/layout_diff.h"

#include "tessellon/codec/layout_codec.h"

#include "model/plist_builders.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

using namespace tessellon;
using namespace plist_builders;

namespace {

// An app entry as the walk sees it: a dict holding only a text displayIdentifier.
PlistValue app(const char* id) { return d({{"displayIdentifier", s(id)}}); }

using Diffs = std::vector<LayoutDifference>;

struct DiffCase {
    const char* name;
    PlistValue oldValue;
    PlistValue newValue;
    Diffs expected;
};

// Paths grow by .key for dict keys and [i] for array indices, with no escaping. A kind mismatch
// reports type a -> b and goes no deeper. Dict keys are visited in sorted order, and added or
// removed keys render a summary of the value. Arrays of unequal length report length m -> n at the
// array and then compare only the common prefix, so inserting at the front reports every shifted
// position.
TEST(LayoutDiffTest, WalkTable) {
    // Date takes seconds from the reference date, while fromUnixSeconds takes seconds from the
    // Unix epoch. Dates render to whole seconds rounding down, so +0.25 and +0.75 render alike and
    // -1e-9 renders one second before the reference. Values beyond the calendar clamp to its first
    // or last second, and NaN of either sign renders as the first.
    const Date noon = Date::fromUnixSeconds(1714564800.0); // 2024-05-01T12:00:00Z
    // clang-format off
    const std::vector<DiffCase> cases = {
        {"identical", a({a({app("x")})}), a({a({app("x")})}), {}},
        {"two texts at the root", s("a"), s("b"), {{"state", "\"a\" -> \"b\""}}},
        {"device-owned values differ at depth",
         a({a({d({{"displayIdentifier", s("x")}, {"iconModDate", PlistValue::date(Date(1))}, {"bundleVersion", s("1")}})})}),
         a({a({d({{"displayIdentifier", s("x")}, {"iconModDate", PlistValue::date(Date(2))}, {"bundleVersion", s("2")}})})}),
         {}},
        {"device-owned key on one side only",
         d({{"k", d({{"bundleVersion", s("1")}})}}), d({{"k", d({})}}), {}},
        {"int against real", PlistValue::integer(1), PlistValue::real(1.0), {{"state", "type int -> real"}}},
        {"dict against array", d({}), a(), {{"state", "type dict -> array"}}},
        {"bool against int", PlistValue::boolean(true), PlistValue::integer(1), {{"state", "type bool -> int"}}},
        {"keys in ascending byte order", d({{"alpha", PlistValue::integer(1)}, {"Zeta", PlistValue::integer(1)}}),
         d({{"alpha", PlistValue::integer(2)}, {"Zeta", PlistValue::integer(2)}}),
         {{"state.Zeta", "1 -> 2"}, {"state.alpha", "1 -> 2"}}},
        {"added and removed keys render values",
         d({{"gone", a({PlistValue::integer(1), PlistValue::integer(2)})}, {"same", s("x")}}),
         d({{"new", d({{"a", s("1")}, {"b", s("2")}})}, {"same", s("x")}}),
         {{"state.gone", "removed (<array of 2>)"}, {"state.new", "added (<dict of 2>)"}}},
        {"entry renders",
         d({}),
         d({{"app", app("com.example.mail")},
            {"folder", d({{"displayName", s("Utilities")}, {"listType", s("folder")}})},
            {"numId", d({{"displayIdentifier", PlistValue::integer(4)}, {"displayName", s("N")}})},
            {"numBoth", d({{"displayIdentifier", PlistValue::integer(4)}})}}),
         {{"state.app", "added (<entry com.example.mail>)"},
          {"state.folder", "added (<entry \"Utilities\">)"},
          {"state.numBoth", "added (<dict of 1>)"},
          {"state.numId", "added (<entry \"N\">)"}}},
        {"scalars render",
         d({{"i", PlistValue::integer(-1)}, {"r", PlistValue::real(0.25)}, {"b", PlistValue::boolean(false)},
            {"x", PlistValue::data({1, 2, 3})}, {"t", PlistValue::date(noon)}, {"e", PlistValue::data({})},
            {"r2", PlistValue::real(1.0)}, {"r3", PlistValue::real(-0.0)}}),
         d({{"i", PlistValue::integer(42)}, {"r", PlistValue::real(1.0)}, {"b", PlistValue::boolean(true)},
            {"x", PlistValue::data({3, 2, 1})}, {"t", PlistValue::date(Date(noon.secondsSinceReferenceDate + 61.75))},
            {"e", PlistValue::data({9})}, {"r2", PlistValue::real(100.0)}, {"r3", PlistValue::real(1234567.5)}}),
         {{"state.b", "false -> true"},
          {"state.e", "<0 bytes> -> <1 bytes>"},
          {"state.i", "-1 -> 42"},
          {"state.r", "0.25 -> 1.0"},
          {"state.r2", "1.0 -> 100.0"},
          {"state.r3", "-0.0 -> 1234567.5"},
          {"state.t", "2024-05-01T12:00:00Z -> 2024-05-01T12:01:01Z"},
          {"state.x", "<3 bytes> -> <3 bytes>"}}},
        {"dates differing in fractions render alike",
         PlistValue::date(Date(noon.secondsSinceReferenceDate + 0.25)),
         PlistValue::date(Date(noon.secondsSinceReferenceDate + 0.75)),
         {{"state", "2024-05-01T12:00:00Z -> 2024-05-01T12:00:00Z"}}},
        {"dates before the reference round down",
         PlistValue::date(Date(-0.5)), PlistValue::date(Date(-1e-9)),
         {{"state", "2000-12-31T23:59:59Z -> 2000-12-31T23:59:59Z"}}},
        {"date far before 1970", PlistValue::date(Date::fromUnixSeconds(-2208988800.0)), PlistValue::date(Date(0)),
         {{"state", "1900-01-01T00:00:00Z -> 2001-01-01T00:00:00Z"}}},
        {"instants beyond the calendar are clamped, not converted",
         PlistValue::date(Date(1e300)), PlistValue::date(Date(-1e300)),
         {{"state", "9999-12-31T23:59:59Z -> 0001-01-01T00:00:00Z"}}},
        {"not-a-number instants render as the earliest date",
         PlistValue::date(Date(std::numeric_limits<double>::quiet_NaN())),
         PlistValue::date(Date(-std::numeric_limits<double>::quiet_NaN())),
         {{"state", "0001-01-01T00:00:00Z -> 0001-01-01T00:00:00Z"}}},
        {"the same NaN anywhere is no difference",
         a({a({d({{"displayIdentifier", s("x")}, {"score", PlistValue::real(std::numeric_limits<double>::quiet_NaN())},
                  {"seen", PlistValue::date(Date(std::numeric_limits<double>::quiet_NaN()))}})})}),
         a({a({d({{"displayIdentifier", s("x")}, {"score", PlistValue::real(std::numeric_limits<double>::quiet_NaN())},
                  {"seen", PlistValue::date(Date(std::numeric_limits<double>::quiet_NaN()))}})})}),
         {}},
        {"a NaN against a number or another NaN",
         d({{"a", PlistValue::real(std::numeric_limits<double>::quiet_NaN())},
            {"b", PlistValue::real(std::numeric_limits<double>::quiet_NaN())}}),
         d({{"a", PlistValue::real(1.0)}, {"b", PlistValue::real(-std::numeric_limits<double>::quiet_NaN())}}),
         {{"state.a", "nan -> 1.0"}, {"state.b", "nan -> nan"}}},
        {"append at the end",
         a({a({app("a"), app("b"), app("c"), app("d")})}),
         a({a({app("a"), app("b"), app("c"), app("d"), app("e")})}),
         {{"state[0]", "length 4 -> 5"}}},
        {"insert at the front shifts every position",
         a({a({app("a"), app("b")})}),
         a({a({app("z"), app("a"), app("b")})}),
         {{"state[0]", "length 2 -> 3"},
          {"state[0][0].displayIdentifier", "\"a\" -> \"z\""},
          {"state[0][1].displayIdentifier", "\"b\" -> \"a\""}}},
        {"folder against app at the same place gives per-key differences",
         a({app("a")}),
         a({d({{"listType", s("folder")}, {"displayName", s("F")}, {"iconLists", a()}})}),
         {{"state[0].displayIdentifier", "removed (\"a\")"},
          {"state[0].displayName", "added (\"F\")"},
          {"state[0].iconLists", "added (<array of 0>)"},
          {"state[0].listType", "added (\"folder\")"}}},
        {"keys with dots and brackets are not escaped", d({{"a.b[0]", s("x")}}), d({{"a.b[0]", s("y")}}),
         {{"state.a.b[0]", "\"x\" -> \"y\""}}},
        {"texts are quoted without escaping", s("say \"hi\""), s(""), {{"state", "\"say \"hi\"\" -> \"\""}}},
    };
    // clang-format on
    for (const DiffCase& c : cases) {
        // Reals always show a fractional digit (1.0, -0.0), and NaN shows as nan. Data shows only
        // its byte count, so {1,2,3} against {3,2,1} is reported with identical sides. Texts are
        // quoted as they stand. An added dict with a text displayIdentifier renders as <entry id>;
        // else, with a displayName, as <entry "name">; else as <dict of n>. The same NaN is no
        // difference, but NaNs of opposite sign are reported.
        SCOPED_TRACE(c.name);
        // The third argument names the root, and every path in the result starts with it.
        EXPECT_EQ(LayoutDiff::diff(c.oldValue, c.newValue, "state"), c.expected);
    }
}

TEST(LayoutDiffTest, NonAsciiKeysFollowTheStandardOrder) {
    // "e" + U+0301 sorts before "f" by raw bytes, but its composed form é (0xC3 0xA9)
    // sorts after; "Z" sorts before both.
    const PlistValue before =
        d({{"e\xCC\x81", PlistValue::integer(1)}, {"f", PlistValue::integer(1)}, {"Z", PlistValue::integer(1)}});
    const PlistValue after =
        d({{"e\xCC\x81", PlistValue::integer(2)}, {"f", PlistValue::integer(2)}, {"Z", PlistValue::integer(2)}});
    // Ordering uses the composed form, but each path keeps the key's own decomposed bytes, as the
    // last check shows.
    const Diffs diffs = LayoutDiff::diff(before, after, "root");
    ASSERT_EQ(diffs.size(), 3u);
    EXPECT_EQ(diffs[0].path, "root.Z");
    EXPECT_EQ(diffs[1].path, "root.f");
    EXPECT_EQ(diffs[2].path, "root.e\xCC\x81");
}

TEST(LayoutDiffTest, LayoutsAreComparedAsIconStates) {
    // Decoding puts the first array in the dock and the rest in pages, and the two-argument diff
    // uses the root state, so entry 1 of pages[0] is reported at state[1][1].
    const HomeScreenLayout base = LayoutCodec::decode(a({a({app("dock.a")}), a({app("a"), app("b")})}));
    HomeScreenLayout changed = base;
    changed.pages[0].entries[1].app()->displayName = "Mail";
    // Owned values changed on another entry must produce no record.
    changed.pages[0].entries[0].app()->iconModDate = Date(99);
    changed.pages[0].entries[0].app()->bundleVersion = "9";
    EXPECT_EQ(LayoutDiff::diff(base, changed), (Diffs{{"state[1][1].displayName", "added (\"Mail\")"}}));
    EXPECT_TRUE(LayoutDiff::diff(base, base).empty());
}

// Layouts are diffed entry by entry, skipping equal entries; the result must be the walk
// of the two whole encodings, byte for byte, whatever changed.
TEST(LayoutDiffTest, LayoutDiffIsTheWalkOfTheWholeEncodings) {
    const HomeScreenLayout base =
        LayoutCodec::decodePlistData(test_support::fileBytes(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist"));
    // The fixture needs at least two pages and three entries on the first page, because the edits
    // below reach into pages[1] and erase entry 1 of page 0.
    ASSERT_GE(base.pages.size(), 2u);
    ASSERT_GE(base.pages[0].entries.size(), 3u);
    // Returns the first folder found on any page, scanning in page order; the dock is not
    // searched, and nullptr means none.
    auto firstFolder = [](HomeScreenLayout& l) -> Folder* {
        for (auto& page : l.pages)
            for (auto& entry : page.entries)
                if (Folder* folder = entry.folder()) return folder;
        return nullptr;
    };
    const std::vector<std::pair<const char*, std::function<void(HomeScreenLayout&)>>> edits = {
        {"first two entries of every page swapped",
         [](HomeScreenLayout& l) {
             for (auto& page : l.pages)
                 if (page.entries.size() >= 2) std::swap(page.entries[0], page.entries[1]);
         }},
        {"an app renamed and another's device-owned values changed",
         [](HomeScreenLayout& l) {
             for (auto& entry : l.pages[1].entries) {
                 if (App* app = entry.app()) {
                     app->displayName = "Renamed \"x\"";
                     break;
                 }
             }
             if (App* app = l.pages[0].entries[0].app()) app->iconModDate = Date(12345);
         }},
        {"a folder renamed and its first page emptied",
         [&](HomeScreenLayout& l) {
             Folder* folder = firstFolder(l);
             ASSERT_NE(folder, nullptr);
             folder->displayName += " 2";
             // Clearing empties that folder page but keeps it in the folder's page list.
             if (!folder->pages.empty()) folder->pages[0].clear();
         }},
        {"an entry removed from the middle of a page",
         [](HomeScreenLayout& l) { l.pages[0].entries.erase(l.pages[0].entries.begin() + 1); }},
        {"an entry replaced by one of another kind",
         [](HomeScreenLayout& l) {
             Folder folder;
             folder.displayName = "New";
             // pages is a list of app lists, so {{App{}}} makes one page holding one default app,
             // whose identifier is set next.
             folder.pages = {{App{}}};
             folder.pages[0][0].displayIdentifier = "com.example.new";
             l.pages[0].entries[0] = LayoutEntry(folder);
         }},
        {"a page added and the dock emptied",
         [](HomeScreenLayout& l) {
             // Copies page 0 as a new last page, so the encoded state array grows by one.
             l.pages.push_back(l.pages[0]);
             l.dock.entries.clear();
         }},
        {"the last pages removed", [](HomeScreenLayout& l) { l.pages.resize(1); }},
    };
    EXPECT_TRUE(LayoutDiff::diff(base, base).empty());
    for (const auto& [name, edit] : edits) {
        HomeScreenLayout changed = base;
        edit(changed);
        // The expected list comes from walking the two encodings with the root state, which
        // diff(base, changed) must reproduce. It is checked as non-empty so that each edit really
        // changes something the walk shows.
        const Diffs expected = LayoutDiff::diff(LayoutCodec::encode(base), LayoutCodec::encode(changed), "state");
        EXPECT_FALSE(expected.empty()) << name;
        EXPECT_EQ(LayoutDiff::diff(base, changed), expected) << name;
        // The reverse direction is checked as well, because added and removed messages and length
        // messages are not symmetric.
        EXPECT_EQ(LayoutDiff::diff(changed, base),
                  LayoutDiff::diff(LayoutCodec::encode(changed), LayoutCodec::encode(base), "state"))
            << name;
    }
}

// Random layouts and random edits of every field an entry has, with and without extra
// keys, against the walk of the two whole encodings.
class RandomLayouts {
public:
    // A fixed seed makes every run generate the same layouts and edits, so a failing round number
    // can be replayed.
    explicit RandomLayouts(std::uint32_t seed) : rng_(seed) {}

    // Uniform in [0, n-1], so n must be at least 1. Callers pass sizes of lists already checked as
    // non-empty, or a size plus one.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }

    // Empty one time in five; otherwise the stem followed by 0, 1 or 2, so equal values recur
    // across entries.
    std::optional<std::string> maybeText(const char* stem) {
        if (chance(20)) return std::nullopt;
        return std::string(stem) + std::to_string(below(3));
    }

    App app() {
        App a;
        a.displayIdentifier = "com.x.app" + std::to_string(below(6));
        a.bundleIdentifier = maybeText("com.x.bundle");
        // One time in ten the name holds a composed non-ASCII letter and a quote, which exercises
        // byte lengths and the unescaped quoting.
        a.displayName = maybeText(chance(10) ? "Caf\xC3\xA9 \"" : "Name");
        a.bundleVersion = maybeText("1.");
        if (chance(50)) a.iconModDate = Date(below(3));
        if (chance(10)) a.extra["zExtra"] = PlistValue::integer(below(2));
        // This extra key collides with the displayName field, so both diff paths must treat that
        // clash the same way.
        if (chance(5)) a.extra["displayName"] = PlistValue::integer(below(2));
        return a;
    }

    Folder folder() {
        Folder f;
        f.displayName = "F" + std::to_string(below(3));
        for (int p = below(4); p > 0; --p) {
            std::vector<App> apps;
            for (int i = below(5); i > 0; --i) apps.push_back(app());
            f.pages.push_back(std::move(apps));
        }
        if (chance(10)) f.extra["aExtra"] = PlistValue::string("x");
        return f;
    }

    LayoutEntry entry() {
        // Over ten outcomes: one widget, one unknown integer entry, two folders and six apps.
        switch (below(10)) {
        case 0: {
            Widget w;
            w.raw["iconType"] = PlistValue::string("custom");
            w.raw["gridSize"] = PlistValue::string(chance(50) ? "small" : "large");
            return w;
        }
        case 1: return LayoutEntry::unknown(PlistValue::integer(below(3)));
        case 2:
        case 3: return folder();
        default: return app();
        }
    }

    // Changes one field, or replaces, removes or adds entries.
    void edit(std::vector<LayoutEntry>& entries) {
        // An empty list, and one time in ten any list, gets a new entry appended instead of an
        // edit.
        if (entries.empty() || chance(10)) {
            entries.push_back(entry());
            return;
        }
        LayoutEntry& target = entries[static_cast<std::size_t>(below(static_cast<int>(entries.size())))];
        if (App* a = target.app()) {
            editApp(*a);
        } else if (Folder* f = target.folder()) {
            // A folder gains a page when it has none, or one time in five. Otherwise its name
            // changes, its last page is emptied, or one page gains or edits an app; an empty page
            // always gains one.
            if (f->pages.empty() || chance(20)) f->pages.push_back({app()});
            else if (chance(30)) f->displayName += "!";
            else if (chance(20)) f->pages.back().clear();
            else {
                auto& page = f->pages[static_cast<std::size_t>(below(static_cast<int>(f->pages.size())))];
                if (page.empty() || chance(20)) page.push_back(app());
                else editApp(page[static_cast<std::size_t>(below(static_cast<int>(page.size())))]);
            }
        } else {
            // Widgets and unknown entries have no fields edited here, so they are replaced by a
            // fresh random entry, possibly of another kind.
            target = entry();
        }
        // After the main edit, the list may also lose its first element or swap its ends, shifting
        // positions as in the fixture edits above.
        if (chance(10)) entries.erase(entries.begin());
        if (chance(10) && entries.size() >= 2) std::swap(entries.front(), entries.back());
    }

    void editApp(App& a) {
        // Seven outcomes: six single-field changes, including the owned bundleVersion and
        // iconModDate that must not show, and a whole new app.
        switch (below(7)) {
        case 0: a.displayIdentifier += "x"; break;
        // A present value is cleared, and an absent one is set through maybeText, which may leave
        // it empty again and so change nothing.
        case 1: a.bundleIdentifier = a.bundleIdentifier ? std::nullopt : maybeText("com.y"); break;
        case 2: a.displayName = a.displayName ? std::nullopt : maybeText("Other"); break;
        case 3: a.bundleVersion = "9"; break;
        case 4: a.iconModDate = Date(7); break;
        case 5: a.extra["zExtra"] = PlistValue::string("changed"); break;
        default: a = app(); break;
        }
    }

    // Up to two dock apps and one to three pages of up to seven entries each; the dock only ever
    // holds apps.
    HomeScreenLayout layout() {
        HomeScreenLayout l;
        for (int i = below(3); i > 0; --i) l.dock.entries.push_back(app());
        for (int p = 1 + below(3); p > 0; --p) {
            Page page;
            for (int i = below(8); i > 0; --i) page.entries.push_back(entry());
            l.pages.push_back(std::move(page));
        }
        return l;
    }

private:
    std::mt19937 rng_;
};

TEST(LayoutDiffTest, RandomEditsDiffAsTheWalkOfTheWholeEncodings) {
    RandomLayouts random(20261215);
    std::size_t differences = 0;
    // Each of 2000 rounds builds a fresh layout and applies one to four edits to a copy.
    for (int round = 0; round < 2000; ++round) {
        const HomeScreenLayout base = random.layout();
        HomeScreenLayout changed = base;
        for (int n = 1 + random.below(4); n > 0; --n) {
            // Index 0 picks the dock and k picks pages[k-1], so every list is equally likely.
            const auto list = static_cast<std::size_t>(random.below(static_cast<int>(changed.pages.size()) + 1));
            random.edit(list == 0 ? changed.dock.entries : changed.pages[list - 1].entries);
        }
        // One time in twenty, a whole page with one entry is appended.
        if (random.chance(5)) changed.pages.push_back(Page{{random.entry()}});
        const Diffs expected = LayoutDiff::diff(LayoutCodec::encode(base), LayoutCodec::encode(changed), "state");
        // ASSERT stops at the first bad round, and the streamed round number identifies it for
        // replay.
        ASSERT_EQ(LayoutDiff::diff(base, changed), expected) << round;
        ASSERT_EQ(LayoutDiff::diff(changed, base),
                  LayoutDiff::diff(LayoutCodec::encode(changed), LayoutCodec::encode(base), "state"))
            << round;
        // Counts the records so the closing check can tell that the edits produced visible
        // differences, not mostly owned-key or no-op changes.
        differences += expected.size();
    }
    // The edits must show, or the comparison above proves nothing.
    EXPECT_GT(differences, 2000u);
}

TEST(LayoutDiffTest, StrippedRemovesOwnedKeysAtEveryDepth) {
    // Owned keys sit in the top dict, in a nested dict and in a dict within an array, one of them
    // holding a text. All are removed whatever their value's kind, and a dict left empty stays as
    // an empty dict.
    const PlistValue value = a({d({{"iconModDate", PlistValue::date(Date(1))},
                                   {"keep", d({{"bundleVersion", s("1")}, {"x", a({d({{"iconModDate", s("t")}})})}})}}),
                                PlistValue::integer(3)});
    const PlistValue expected = a({d({{"keep", d({{"x", a({d({})})}})}}), PlistValue::integer(3)});
    EXPECT_EQ(LayoutDiff::stripped(value), expected);
    // Only dict keys are stripped; a text equal to an owned key's name is left as it is.
    EXPECT_EQ(LayoutDiff::stripped(s("iconModDate")), s("iconModDate"));
    // Exactly these two keys are owned, the same two the fingerprint tests expect to be dropped.
    EXPECT_EQ(LayoutDiff::deviceOwnedKeys(), (std::set<std::string>{"iconModDate", "bundleVersion"}));
}

TEST(LayoutDifferenceTest, DescriptionAndEquality) {
    // description() joins path and message with ": " and trims nothing, as the padded record
    // shows. Equality needs both fields equal.
    const LayoutDifference difference{"state[1][3].displayName", "\"Mail\" -> \"Post\""};
    EXPECT_EQ(difference.description(), "state[1][3].displayName: \"Mail\" -> \"Post\"");
    EXPECT_EQ((LayoutDifference{" p ", " m "}.description()), " p :  m ");
    EXPECT_NE(difference, (LayoutDifference{"state[1][3].displayName", "x"}));
    EXPECT_NE(difference, (LayoutDifference{"state", difference.message}));
}

TEST(LayoutDifferenceTest, JsonRecord) {
    const LayoutDifference difference{"state[0]", "length 4 -> 5"};
    // toJson writes path before message, while fromJson reads by key, so the reversed order
    // parses.
    EXPECT_EQ(difference.toJson().dump(), R"({"path":"state[0]","message":"length 4 -> 5"})");
    EXPECT_EQ(LayoutDifference::fromJson(nlohmann::ordered_json::parse(R"({"message":"m","path":"p"})")),
              (LayoutDifference{"p", "m"}));
    // Assigning to nlohmann::json and calling get go through the library's conversion hooks for
    // the type, which must round-trip.
    nlohmann::json plain = difference;
    EXPECT_EQ(plain.get<LayoutDifference>(), difference);

    // Each bad record lacks a field, has a non-text or null field, or is not an object. Each must
    // raise RecordDecodingError from either JSON type.
    for (const char* bad : {R"({"path":"p"})", R"({"message":"m"})", R"({"path":1,"message":"m"})",
                            R"({"path":"p","message":null})", R"(["p","m"])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(LayoutDifference::fromJson(nlohmann::ordered_json::parse(bad)), RecordDecodingError);
        EXPECT_THROW(LayoutDifference::fromJson(nlohmann::json::parse(bad)), RecordDecodingError);
    }
}

} // namespace
