/*
 * Tests that LayoutJSON turns a home screen layout into JSON by comparing exact dump() text, so
 * key order and spacing are part of each expectation. A table of layouts built with the test
 * builder covers the whole-layout shape: the dock is a flat array, pages are numbered from one
 * with an items array, and folders nest their interior pages as arrays of arrays. Later tests
 * check single entries through entryObject.
 */
#include "tessellon/dsl/layout_json.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tessellon;
namespace b = tessellon::build;

namespace {

// One table row: name is streamed into the failure message to identify which row failed.
struct RenderCase {
    const char* name;
    HomeScreenLayout layout;
    std::string json;
};

// Rows show that name is omitted when not given but kept when empty, and that widget contents
// varies by kind, e.g. "medium widget: com.weather.now" versus "widget: com.clock" when the size
// is empty.
TEST(LayoutJSON, RenderingTable) {
    // Gives the dock's unknown entry a dict payload while the page's uses a string, so both render
    // the same fixed note.
    PlistDict odd;
    odd["something"] = PlistValue::integer(3);
    // clang-format off
    const std::vector<RenderCase> cases = {
        {"empty layout", b::layout(), R"({"dock":[],"pages":[]})"},
        {"apps with and without names", b::layout(b::dock{b::app("com.a", "Alpha"), b::app("com.b"), b::app("com.c", "")}),
         R"({"dock":[{"app":"com.a","name":"Alpha"},{"app":"com.b"},{"app":"com.c","name":""}],"pages":[]})"},
        {"pages count from one, empty page included",
         b::layout(b::dock{}, b::pages{{b::app("p1")}, {}, {b::app("p3")}}),
         R"({"dock":[],"pages":[{"page":1,"items":[{"app":"p1"}]},{"page":2,"items":[]},{"page":3,"items":[{"app":"p3"}]}]})"},
        {"folder with two interior pages and an empty one",
         b::layout(b::dock{}, b::pages{{b::folder("Work", {{b::app("w1", "One"), b::app("w2")}, {b::app("w3")}, {}})}}),
         R"({"dock":[],"pages":[{"page":1,"items":[{"folder":"Work","pages":[[{"app":"w1","name":"One"},{"app":"w2"}],[{"app":"w3"}],[]]}]}]})"},
        {"widget with size",
         b::layout(b::dock{}, b::pages{{b::widget("medium", "W-1", "com.weather.now")}}),
         R"({"dock":[],"pages":[{"page":1,"items":[{"widget":"W-1","size":"medium","contents":"medium widget: com.weather.now"}]}]})"},
        {"widget without grid size",
         b::layout(b::dock{}, b::pages{{b::widget("", "W-2", "com.clock")}}),
         R"({"dock":[],"pages":[{"page":1,"items":[{"widget":"W-2","size":"","contents":"widget: com.clock"}]}]})"},
        {"smart stack", b::layout(b::dock{}, b::pages{{b::stack("large", "S-1", {"a.w", "b.w"})}}),
         R"({"dock":[],"pages":[{"page":1,"items":[{"widget":"S-1","size":"large","contents":"large Smart Stack: a.w / b.w"}]}]})"},
        {"unknown entry on a page and in the dock",
         b::layout(b::dock{b::unknown(PlistValue::dict(odd))}, b::pages{{b::unknown(PlistValue::string("x"))}}),
         R"({"dock":[{"unknown":true,"note":"unrecognized entry shape: preserved verbatim on untouched pages, not expressible in a layout spec"}],"pages":[{"page":1,"items":[{"unknown":true,"note":"unrecognized entry shape: preserved verbatim on untouched pages, not expressible in a layout spec"}]}]})"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(LayoutJSON::jsonObject(c.layout).dump(), c.json) << c.name;
}

TEST(LayoutJSON, WidgetWithoutIdentifierRendersEmptyStrings) {
    Widget widget;
    widget.raw["gridSize"] = PlistValue::integer(4); // not a string: no size
    // Even with no identifier, widget and size appear as empty strings rather than being dropped.
    const auto object = LayoutJSON::entryObject(widget);
    EXPECT_EQ(object["widget"], "");
    EXPECT_EQ(object["size"], "");
    EXPECT_EQ(object["contents"], widget.elementSummary());
    EXPECT_EQ(object.size(), 3u);
}

// Version, icon date and extra keys on the app, and the folder's extra dict, must not leak into
// the rendered objects.
TEST(LayoutJSON, OnlyTheNamedFieldsAreRendered) {
    App app = b::app("com.a", "Alpha");
    app.bundleIdentifier = "com.a";
    app.bundleVersion = "1.0";
    app.iconModDate = Date(5.0);
    app.extra["listType"] = PlistValue::string("x");
    Folder folder = b::folder("F", {{app}}, PlistDict{{"listType", PlistValue::string("folder")}});
    EXPECT_EQ(LayoutJSON::entryObject(app).dump(), R"({"app":"com.a","name":"Alpha"})");
    EXPECT_EQ(LayoutJSON::entryObject(folder).dump(), R"({"folder":"F","pages":[[{"app":"com.a","name":"Alpha"}]]})");
}

} // namespace
