// The binary writer reads a layout directly; its bytes must be exactly those of
// writing the layout's property-list tree, and read back to the same layout.

#include "support/file_bytes.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/plist_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace tessellon;

namespace {

PlistValue s(const std::string& text) { return PlistValue::string(text); }

// The benchmark's generated home screen at a scale (fixed seed).
Bytes generatedScreen(int scale) {
    char pattern[] = "/tmp/qwriter-test-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::string command = "python3 '" QUORVANE_SOURCE_DIR "/scripts/gen-bench-screen.py' " +
                                std::to_string(scale) + " '" + folder.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    Bytes bytes = test_support::fileBytes(folder / "home.bplist");
    std::filesystem::remove_all(folder);
    return bytes;
}

App app(const std::string& id) {
    App a;
    a.displayIdentifier = id;
    return a;
}

// Typed fields next to, before, after and in place of extra keys; strings shared
// between keys and values; text that needs UTF-16; every entry kind.
HomeScreenLayout awkwardLayout() {
    HomeScreenLayout layout;
    App full = app("com.example.full");
    full.bundleIdentifier = "com.example.full";
    full.bundleVersion = "1.0";
    full.displayName = "Caf\xC3\xA9 \xF0\x9F\x98\x80";
    full.iconModDate = Date(-12.5);
    full.extra = PlistDict{{"a", s("first")},
                           {"bundleIdentifier", PlistValue::integer(1)}, // replaced by the typed field
                           {"c", PlistValue::boolean(true)},
                           {"displayName", s("old")}, // replaced
                           {"e", PlistValue::real(2.5)},
                           {"iconModDate", s("not a date")}, // replaced
                           {"z", PlistValue::data({0, 1, 2})}};
    App sparse = app("displayName");                                    // a value equal to a key
    sparse.extra = PlistDict{{"bundleVersion", PlistValue::integer(7)}, // kept: no typed field
                             {"iconModDate", s("kept")},
                             {"zz", PlistValue::array({s("folder"), PlistValue::dict({{"k", s("v")}})})}};
    Folder folder;
    folder.displayName = "folder";
    folder.pages = {{app("in.one"), full}, {}, {sparse}};
    folder.extra = PlistDict{{"a", s("x")},
                             {"displayName", s("replaced")},
                             {"iconListsZ", s("between")},
                             {"listType", s("replaced")},
                             {"m", PlistValue::integer(-1)},
                             {"zzz", PlistValue::date(Date(1e9))}};
    Folder bare;
    bare.displayName = "";
    Widget widget{PlistDict{{"displayIdentifier", s("w/1")}, {"elementType", s("widget")}, {"gridSize", s("small")}}};
    layout.dock.entries = {LayoutEntry(full), LayoutEntry(app("com.example.full"))};
    layout.pages.push_back(
        Page{{LayoutEntry(folder), LayoutEntry(bare), LayoutEntry(widget), LayoutEntry::unknown(PlistValue::integer(5)),
              LayoutEntry::unknown(PlistValue::dict({{"odd", s("1.0")}})), LayoutEntry(sparse)}});
    layout.pages.push_back(Page{});
    return layout;
}

// A layout read from a device reads back the same; a made-up one as its tree does
// (typed fields replace extra keys of the same name).
void expectSameAsTreeWriter(const HomeScreenLayout& layout) {
    const Bytes direct = LayoutCodec::encodeData(layout, PlistFormat::binary);
    EXPECT_EQ(direct, LayoutCodec::encode(layout).plistData(PlistFormat::binary));
    EXPECT_EQ(LayoutCodec::decodePlistData(direct), LayoutCodec::decode(LayoutCodec::encode(layout)));
    HomeScreenLayout owned = layout;
    EXPECT_EQ(LayoutCodec::encodeData(std::move(owned), PlistFormat::binary), direct);
}

// A request dictionary holding the layout: the tree's bytes after the caller's room,
// whichever key sorts first and whatever texts the request shares with the layout.
void expectRequestAsTreeWriter(const HomeScreenLayout& layout) {
    struct Keys {
        std::string textKey, text, layoutKey;
    };
    const Keys cases[] = {
        {"command", "setIconState", "iconState"},
        {"zz", "setIconState", "iconState"},              // the layout first
        {"displayName", "com.example.full", "iconLists"}, // texts the layout also holds
        {"folder", "", "displayIdentifier"},
    };
    for (const Keys& keys : cases) {
        SCOPED_TRACE(keys.textKey + " " + keys.layoutKey);
        const Bytes tree =
            PlistValue::dict({{keys.textKey, s(keys.text)}, {keys.layoutKey, LayoutCodec::encode(layout)}})
                .plistData(PlistFormat::binary);
        EXPECT_EQ(plist::writeBinaryRequest(keys.textKey, keys.text, keys.layoutKey, layout), tree);
        const Bytes roomy = plist::writeBinaryRequest(keys.textKey, keys.text, keys.layoutKey, layout, 4);
        ASSERT_EQ(roomy.size(), tree.size() + 4);
        EXPECT_TRUE(std::equal(tree.begin(), tree.end(), roomy.begin() + 4));
    }
}

TEST(LayoutBinaryWriter, WritesWhatTheTreeWriterWrites) {
    {
        SCOPED_TRACE("empty");
        expectSameAsTreeWriter(HomeScreenLayout{});
        expectRequestAsTreeWriter(HomeScreenLayout{});
    }
    {
        SCOPED_TRACE("awkward");
        expectSameAsTreeWriter(awkwardLayout());
        expectRequestAsTreeWriter(awkwardLayout());
    }
    {
        SCOPED_TRACE("large fixture");
        const HomeScreenLayout layout =
            LayoutCodec::decodePlistData(test_support::fileBytes(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist"));
        expectSameAsTreeWriter(layout);
        expectRequestAsTreeWriter(layout);
        EXPECT_EQ(LayoutCodec::decodePlistData(LayoutCodec::encodeData(layout, PlistFormat::binary)), layout);
    }
}

TEST(LayoutBinaryWriter, GeneratedScreensRoundTripAtEveryScale) {
    for (int scale : {1, 4, 16, 64}) {
        SCOPED_TRACE(scale);
        const Bytes original = generatedScreen(scale);
        const HomeScreenLayout layout = LayoutCodec::decodePlistData(original);
        expectSameAsTreeWriter(layout);
        expectRequestAsTreeWriter(layout);
        // The same value as the generator wrote, and stable from then on.
        const Bytes rewritten = LayoutCodec::encodeData(layout, PlistFormat::binary);
        EXPECT_EQ(LayoutCodec::decodePlistData(rewritten), layout);
        EXPECT_EQ(PlistValue::fromPlistData(rewritten), PlistValue::fromPlistData(original));
        EXPECT_EQ(LayoutCodec::encodeData(LayoutCodec::decodePlistData(rewritten), PlistFormat::binary), rewritten);
    }
}

} // namespace
