// get_layout's text, written straight from the layout, must be byte for byte what
// serialising the layout object gives.
#include "device_world.h"
#include "quorvane-mcp/json_output.h"
#include "quorvane-mcp/result_builders.h"

#include "tessellon/codec/layout_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace quorvane::testing;
using namespace tessellon;
namespace mcp = quorvane::mcp;

namespace {

// Shared texts that stress the reply writer: the empty string, runs of slashes, quotes and
// backslashes, control characters, an embedded NUL, the byte 0x7f, and multi-byte sequences both
// well formed and broken, as each entry's own label says. The function-local static builds the
// vector once, and every call returns that same reference, so the layout builder and the test loop
// iterate the same 13 texts.
const std::vector<std::string>& awkwardReplyTexts() {
    // The NUL entry is built with an explicit length of 10 so the bytes after "nul" survive; a
    // bare literal would end the string at the NUL.
    static const std::vector<std::string> texts = {
        "",
        "plain",
        "a/b//c/",
        "\"quoted\" and \\ back",
        "tab\there, line\nfeed, return\r, bell\x07",
        std::string("nul\0inside", 10),
        "delete \x7f kept",
        "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80",
        "lone continuation \x80",
        "overlong \xC0\x80",
        "surrogate \xED\xA0\x80",
        "truncated at end \xF0\x9F\x98",
        "mixed / \" \\ \xC3\xA9 \x01 \xFF",
    };
    return texts;
}

// Shorthand for a plist string value, used to build the hand-written dicts below.
PlistValue str(const std::string& text) { return PlistValue::string(text); }

// Every entry kind, awkward texts everywhere a device text reaches the reply.
HomeScreenLayout awkwardLayout() {
    // Each of the 13 texts lands in the dock as an app name, and on one page as an app id, an app
    // name, a folder name, a folder member's id and name, and a widget's fields. n numbers the
    // dock ids com.example.0 to com.example.12, so they stay distinct even for the empty text.
    std::vector<PlistValue> dock;
    std::vector<PlistValue> page;
    std::size_t n = 0;
    for (const std::string& text : awkwardReplyTexts()) {
        dock.push_back(appEntry("com.example." + std::to_string(n++), text));
        page.push_back(appEntry(text, "Name " + text));
        page.push_back(folderEntry(text, {appEntry("in." + text, text), appEntry("in.two", "Two")}));
        page.push_back(widgetEntry(text, text, "com.example.widget/" + text));
    }
    // An app entry with an id and no displayName, so the reply's handling of a nameless app is
    // reached.
    PlistDict nameless{{"displayIdentifier", str("com.example.nameless")}};
    page.push_back(PlistValue::dict(nameless));
    // A folder whose two icon lists are both empty, the shape that the final check's
    // "pages":[[],[]] looks for.
    PlistDict emptyFolder{{"displayName", str("Empty")},
                          {"listType", str("folder")},
                          {"iconLists", PlistValue::array({PlistValue::array(), PlistValue::array()})}};
    page.push_back(PlistValue::dict(emptyFolder));
    // A widget entry that holds two widget elements; the final check expects "Smart Stack"
    // somewhere in the reply text.
    PlistDict stack{
        {"elementType", str("widget")},
        {"elements", PlistValue::array({widgetEntry("s1", "small", "com.a"), widgetEntry("s2", "small", "com.b")})},
        {"gridSize", str("small")},
        {"displayIdentifier", str("stack/1")}};
    page.push_back(PlistValue::dict(stack));
    page.push_back(PlistValue::integer(7));                // unknown
    page.push_back(PlistValue::dict({{"odd", str("x")}})); // unknown
    // iconState takes the dock first and then the pages, so this layout has the dock, the awkward
    // page, an empty page and a page holding only com.last. LayoutCodec::decode turns that plist
    // into the layout under test.
    return LayoutCodec::decode(iconState({dock, page, {}, {appEntry("com.last", "Last")}}));
}

// Reads the large binary icon-state fixture whole into bytes and decodes it, which gives a layout
// of a size and variety the hand-built ones lack.
HomeScreenLayout fixtureLayout() {
    std::ifstream in(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist", std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return LayoutCodec::decodePlistData(bytes);
}

// Crosses 3 layouts (default, awkward, fixture), 2 metric sets, all 13 texts and 2 transports: 3 ×
// 2 × 13 × 2 = 156 comparisons of the direct text against the serialised object.
TEST(LayoutReplyText, MatchesTheSerialisedLayoutObject) {
    const std::vector<HomeScreenLayout> layouts = {HomeScreenLayout{}, awkwardLayout(), fixtureLayout()};
    const std::vector<DeviceMetrics> metrics = {DeviceMetrics{}, DeviceMetrics{4, 6, 4, 15, 3, 3, 15}};
    for (const HomeScreenLayout& layout : layouts) {
        for (const DeviceMetrics& m : metrics) {
            for (const std::string& text : awkwardReplyTexts()) {
                for (TransportKind transport :
                     {TransportKind(TransportKind::usb), TransportKind(TransportKind::network)}) {
                    // The udid also carries the awkward text, so the device object's escaping goes
                    // through both routes too.
                    const Json device = {{"udid", "udid/" + text},
                                         {"transport", tessellon::transportText(transport)},
                                         {"transports", Json::array({tessellon::transportText(transport)})}};
                    const std::string expected = mcp::serialize(mcp::layoutObject(layout, text, m, device));
                    EXPECT_EQ(mcp::layoutText(layout, text, m, device), expected);
                }
            }
        }
    }
    // The awkward layout reaches every kind of entry.
    const std::string awkward = mcp::layoutText(layouts[1], "", metrics[1], Json{{"udid", "u"}});
    // Equal output would still pass if both routes dropped an entry kind, so the awkward reply is
    // searched for one marker of each kind: app, name, folder, empty folder pages, stack, widget,
    // unknown entry, and an empty items list.
    for (const char* part : {"\"app\":", "\"name\":", "\"folder\":", "\"pages\":[[],[]]", "Smart Stack",
                             "\"widget\":", "\"unknown\":true", "\"items\":[]"})
        EXPECT_NE(awkward.find(part), std::string::npos) << part;
}

} // namespace
