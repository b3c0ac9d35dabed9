// Round trips of a large, realistic icon state written by Python's plistlib
// (scripts/gen-iconstate-fixture.py), checked against the generator's own
// description of what it wrote.

#include "support/file_bytes.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/state/layout_diff.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>

using namespace tessellon;

namespace {

// Reads the binary fixture on the first call only and keeps it for the whole run. Every test
// decodes these same bytes, and the bytes are const, so no test can change what another reads.
const Bytes& fixtureBytes() {
    static const Bytes bytes = test_support::fileBytes(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist");
    return bytes;
}

// Parses the generator's JSON description on first use in the same way. Its "lists" array holds
// the dock first and then one list per home page, and each item describes one entry by its "kind".
const nlohmann::json& manifest() {
    static const nlohmann::json json = [] {
        std::ifstream in(QUORVANE_TEST_DATA_DIR "/iconstate/large.json");
        return nlohmann::json::parse(in);
    }();
    return json;
}

// Checks one app against its manifest item. The identifiers must match, and iconModDate must be
// present exactly when the manifest has that key.
void expectApp(const App& app, const nlohmann::json& expected) {
    EXPECT_EQ(app.displayIdentifier, expected.at("id").get<std::string>());
    if (expected.contains("iconModDate")) {
        // ASSERT_TRUE returns from this helper when it fails, so the dereference of iconModDate
        // below never runs on an empty optional.
        ASSERT_TRUE(app.iconModDate.has_value()) << app.displayIdentifier;
        // Bit-exact: the fingerprint hashes these bits.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(app.iconModDate->secondsSinceReferenceDate),
                  std::bit_cast<std::uint64_t>(expected.at("iconModDate").get<double>()))
            << app.displayIdentifier;
    } else {
        EXPECT_FALSE(app.iconModDate.has_value()) << app.displayIdentifier;
    }
}

// Compares one decoded list with its manifest array, entry by entry. A size mismatch returns at
// once, which keeps the indexing below in range. SCOPED_TRACE labels each failure, for example
// "page[3][2]".
void expectPage(const Page& page, const nlohmann::json& expected, const std::string& where) {
    ASSERT_EQ(page.entries.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(where + "[" + std::to_string(i) + "]");
        const LayoutEntry& entry = page.entries[i];
        const nlohmann::json& info = expected[i];
        const std::string kind = info.at("kind").get<std::string>();
        if (kind == "app") {
            ASSERT_TRUE(entry.isApp());
            expectApp(*entry.app(), info);
        } else if (kind == "folder") {
            ASSERT_TRUE(entry.isFolder());
            EXPECT_EQ(entry.folder()->displayName, info.at("name").get<std::string>());
            // The manifest lists a folder's members as one flat array, and interiorSizes splits it
            // into pages. For sizes [2, 0, 1], members 0 and 1 belong to page 0 and member 2 to
            // page 2. `member` keeps counting across all the pages to pick them.
            const auto sizes = info.at("interiorSizes").get<std::vector<std::size_t>>();
            ASSERT_EQ(entry.folder()->pages.size(), sizes.size());
            std::size_t member = 0;
            for (std::size_t p = 0; p < sizes.size(); ++p) {
                ASSERT_EQ(entry.folder()->pages[p].size(), sizes[p]);
                for (const App& app : entry.folder()->pages[p]) expectApp(app, info.at("members")[member++]);
            }
        } else if (kind == "widget") {
            ASSERT_TRUE(entry.isWidget());
            EXPECT_EQ(entry.widget()->id(), info.at("id").get<std::string>());
        } else {
            // Any kind other than app, folder or widget must decode as an unknown entry.
            EXPECT_TRUE(entry.isUnknown());
        }
    }
}

// The manifest has one more list than the layout has pages, because lists[0] is the dock. Pages
// are therefore labelled from 1, matching their manifest index.
TEST(LayoutCodecFixtureTest, DecodesWhatTheGeneratorWrote) {
    const HomeScreenLayout layout = LayoutCodec::decodePlistData(fixtureBytes());
    const nlohmann::json& lists = manifest().at("lists");
    ASSERT_EQ(layout.pages.size() + 1, lists.size());
    expectPage(layout.dock, lists[0], "dock");
    for (std::size_t k = 0; k < layout.pages.size(); ++k) {
        expectPage(layout.pages[k], lists[k + 1], "page[" + std::to_string(k + 1) + "]");
    }
}

// Guards the fixture itself: if the generator stopped writing these shapes, the round-trip tests
// below could still pass without exercising them. The counts walk the pages only; the dock is
// checked just for holding a folder.
TEST(LayoutCodecFixtureTest, FixtureCoversTheShapesOfARealDevice) {
    const HomeScreenLayout layout = LayoutCodec::decodePlistData(fixtureBytes());
    EXPECT_EQ(layout.pages.size(), 15u);
    std::size_t folders = 0, multiPageFolders = 0, stacks = 0, widgets = 0, unknown = 0, emptyPages = 0;
    std::size_t fractionalDates = 0, appsWithExtra = 0;
    // Counts apps whose date has a fraction, such as 737000000.5 but not 737000000.0, and apps
    // that carry keys outside the typed fields. Apps inside folders are counted too.
    auto countApp = [&](const App& app) {
        if (app.iconModDate &&
            std::floor(app.iconModDate->secondsSinceReferenceDate) != app.iconModDate->secondsSinceReferenceDate) {
            ++fractionalDates;
        }
        if (!app.extra.empty()) ++appsWithExtra;
    };
    bool dockHasFolder = false;
    for (const LayoutEntry& entry : layout.dock.entries) dockHasFolder = dockHasFolder || entry.isFolder();
    for (const Page& page : layout.pages) {
        if (page.entries.empty()) ++emptyPages;
        for (const LayoutEntry& entry : page.entries) {
            if (const App* app = entry.app()) countApp(*app);
            if (const Folder* folder = entry.folder()) {
                ++folders;
                if (folder->pages.size() > 1) ++multiPageFolders;
                for (const auto& interior : folder->pages)
                    for (const App& app : interior) countApp(app);
            }
            // isStack sends each widget to exactly one of the two counters.
            if (const Widget* widget = entry.widget()) (widget->isStack() ? stacks : widgets)++;
            if (entry.isUnknown()) ++unknown;
        }
    }
    EXPECT_TRUE(dockHasFolder);
    EXPECT_GE(folders, 10u);
    EXPECT_GE(multiPageFolders, 3u);
    EXPECT_GE(stacks, 3u);
    EXPECT_GE(widgets, 5u);
    EXPECT_GE(unknown, 3u);
    EXPECT_EQ(emptyPages, 1u);
    EXPECT_GE(fractionalDates, 100u);
    EXPECT_GE(appsWithExtra, 20u);
}

// Checks the round trip four ways: plist equality, an empty path-by-path diff, equality of the
// decoded layouts, and a fingerprint that agrees whether taken from the layout or from the raw
// state.
TEST(LayoutCodecFixtureTest, DecodeThenEncodeGivesTheSameValue) {
    const PlistValue state = PlistValue::fromPlistData(fixtureBytes());
    const HomeScreenLayout layout = LayoutCodec::decode(state);
    const PlistValue encoded = LayoutCodec::encode(layout);
    EXPECT_TRUE(encoded == state);
    EXPECT_TRUE(LayoutDiff::diff(state, encoded, "state").empty());
    EXPECT_EQ(LayoutCodec::decode(encoded), layout);
    EXPECT_EQ(BaselineFingerprint::of(layout), BaselineFingerprint::of(state));
}

TEST(LayoutCodecFixtureTest, BytesToLayoutToBytesKeepsTheValue) {
    const PlistValue original = PlistValue::fromPlistData(fixtureBytes());
    // The first pass compares reread values rather than bytes, so the test does not depend on the
    // fixture's writer laying out bytes the way this writer does.
    const Bytes rewritten = LayoutCodec::encodeData(LayoutCodec::decodePlistData(fixtureBytes()), PlistFormat::binary);
    const PlistValue reread = PlistValue::fromPlistData(rewritten);
    EXPECT_TRUE(reread == original);
    // A second pass is byte-stable: our writer is deterministic.
    EXPECT_EQ(LayoutCodec::encodeData(LayoutCodec::decodePlistData(rewritten), PlistFormat::binary), rewritten);
}

// state[1] is layout page 0, because state index 0 is the dock. The one expected diff is therefore
// at "state[1][index].displayName". The fingerprint must change as well.
TEST(LayoutCodecFixtureTest, AChangedEntryIsTheOnlyDifference) {
    const PlistValue state = PlistValue::fromPlistData(fixtureBytes());
    HomeScreenLayout layout = LayoutCodec::decode(state);
    ASSERT_FALSE(layout.pages.empty());
    std::size_t index = 0;
    while (index < layout.pages[0].entries.size() && !layout.pages[0].entries[index].isApp()) ++index;
    ASSERT_LT(index, layout.pages[0].entries.size());
    App& app = *layout.pages[0].entries[index].app();
    app.displayName = "Renamed";
    app.iconModDate = Date(1.0);
    const auto diffs = LayoutDiff::diff(state, LayoutCodec::encode(layout), "state");
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].path, "state[1][" + std::to_string(index) + "].displayName");
    EXPECT_NE(BaselineFingerprint::of(layout), BaselineFingerprint::of(state));
}

} // namespace
