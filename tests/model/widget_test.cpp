/*
 * Tests Widget's derived properties, which it reads from a raw plist dictionary, and tests
 * equality of apps, layouts and layout entries. A table of raw dictionaries covers text, non-text
 * and missing keys, and each row is checked against six accessors. The cases show that a Widget is
 * a Smart Stack only when "elements" is a non-empty array. For a stack, containers and summary
 * parts come from the elements and not from the top level.
 */
#include "tessellon/model/layout.h"

#include "model/plist_builders.h"

#include <gtest/gtest.h>

using namespace tessellon;
using namespace plist_builders;

namespace {

// One table row: the raw dictionary and the value each accessor is expected to return for it.
struct WidgetCase {
    const char* name;
    PlistDict raw;
    std::string id;
    std::string gridSize;
    // Counts every array item, including non-dictionaries and items without an identifier (the
    // "skips elements" row expects 4).
    std::size_t elementCount;
    bool isStack;
    // A stack collects these only from its elements, so the top-level "containerBundleIdentifier"
    // is ignored there; a single widget uses the top-level key only when it is text.
    std::vector<std::string> containers;
    // The grid size, when it is text, comes first, then "widget: " or "Smart Stack: ", then the
    // identifiers joined by " / ". An element without a text widgetIdentifier is dropped without
    // leaving an extra separator.
    std::string summary;
};

TEST(WidgetTest, ComputedPropertiesTable) {
    // clang-format off
    const std::vector<WidgetCase> cases = {
        {"single medium widget",
         {{"elementType", s("widget")}, {"displayIdentifier", s("W1")}, {"gridSize", s("medium")},
          {"widgetIdentifier", s("com.apple.weather.widget")}, {"containerBundleIdentifier", s("com.apple.weather")}},
         "W1", "medium", 0, false, {"com.apple.weather"}, "medium widget: com.apple.weather.widget"},
        {"small stack of two",
         {{"displayIdentifier", s("S1")}, {"gridSize", s("small")},
          {"elements", a({d({{"widgetIdentifier", s("a.w")}, {"containerBundleIdentifier", s("a")}}),
                                          d({{"widgetIdentifier", s("b.w")}, {"containerBundleIdentifier", s("b")}})})}},
         "S1", "small", 2, true, {"a", "b"}, "small Smart Stack: a.w / b.w"},
        {"elements present but not an array",
         {{"elements", s("oops")}, {"widgetIdentifier", s("x.w")}},
         "", "", 0, false, {}, "widget: x.w"},
        {"stack whose elements all lack widgetIdentifier",
         {{"gridSize", s("large")}, {"elements", a({d({}), PlistValue::integer(3)})}},
         "", "large", 2, true, {}, "large Smart Stack: "},
        {"stack skips elements without identifier, no extra separator",
         {{"elements", a({d({{"widgetIdentifier", s("a.w")}}), s("junk"),
                                          d({{"widgetIdentifier", PlistValue::integer(1)}}),
                                          d({{"widgetIdentifier", s("c.w")}})})}},
         "", "", 4, true, {}, "Smart Stack: a.w / c.w"},
        {"no gridSize: no prefix, falls back to displayIdentifier",
         {{"elementType", s("widget")}, {"displayIdentifier", s("com.example.w")}},
         "com.example.w", "", 0, false, {}, "widget: com.example.w"},
        {"non-text gridSize gives no prefix",
         {{"elementType", s("widget")}, {"gridSize", PlistValue::integer(2)}, {"widgetIdentifier", s("w")}},
         "", "", 0, false, {}, "widget: w"},
        {"neither widgetIdentifier nor displayIdentifier",
         {{"elementType", s("widget")}, {"gridSize", s("small")}},
         "", "small", 0, false, {}, "small widget: "},
        {"stack with top-level container and none in elements",
         {{"containerBundleIdentifier", s("top")}, {"elements", a({d({{"widgetIdentifier", s("w")}})})}},
         "", "", 1, true, {}, "Smart Stack: w"},
        {"numeric displayIdentifier gives empty id",
         {{"elementType", s("widget")}, {"displayIdentifier", PlistValue::integer(42)}},
         "", "", 0, false, {}, "widget: "},
        {"empty elements array is not a stack",
         {{"elements", a()}, {"containerBundleIdentifier", s("c")}, {"widgetIdentifier", s("w")}},
         "", "", 0, false, {"c"}, "widget: w"},
        {"non-text container on single widget",
         {{"elementType", s("widget")}, {"containerBundleIdentifier", PlistValue::boolean(true)}},
         "", "", 0, false, {}, "widget: "},
    };
    // clang-format on
    for (const WidgetCase& c : cases) {
        // Tags any failing expectation with the row's name so the loop's failures can be told
        // apart.
        SCOPED_TRACE(c.name);
        const Widget widget{c.raw};
        EXPECT_EQ(widget.id(), c.id);
        EXPECT_EQ(widget.gridSize(), c.gridSize);
        EXPECT_EQ(widget.elements().size(), c.elementCount);
        EXPECT_EQ(widget.isStack(), c.isStack);
        EXPECT_EQ(widget.containerBundleIdentifiers(), c.containers);
        EXPECT_EQ(widget.elementSummary(), c.summary);
    }
}

// Non-dictionary items such as the integer 7 stay in elements(), in their stored order.
TEST(WidgetTest, ElementsAreReturnedInOrder) {
    const PlistArray elements{d({{"widgetIdentifier", s("first")}}), PlistValue::integer(7)};
    const Widget widget{{{"elements", a(elements)}}};
    EXPECT_EQ(widget.elements(), elements);
}

// An unrecognised key kept in extra takes part in equality, so one added key makes two otherwise
// identical layouts unequal.
TEST(LayoutEqualityTest, ExtraKeyMakesAppsUnequal) {
    App plain{"com.example.a", std::nullopt, std::string("A"), std::nullopt, std::nullopt, {}};
    App withExtra = plain;
    withExtra.extra["isHidden"] = PlistValue::boolean(false);
    const HomeScreenLayout a{Page{{LayoutEntry(plain)}}, {}};
    const HomeScreenLayout b{Page{{LayoutEntry(withExtra)}}, {}};
    EXPECT_FALSE(a == b);
    // Comparing against a copy confirms equality is by value.
    EXPECT_TRUE(a == HomeScreenLayout(a));
}

// iconModDate and bundleVersion still decide App equality, even though the change summary does not
// report them.
TEST(LayoutEqualityTest, DeviceOwnedFieldsStillCountForEquality) {
    App app{"com.example.a", std::nullopt, std::nullopt, std::string("1.0"), Date(10.0), {}};
    App otherDate = app;
    otherDate.iconModDate = Date(11.0);
    App otherVersion = app;
    otherVersion.bundleVersion = "1.1";
    EXPECT_NE(app, otherDate);
    EXPECT_NE(app, otherVersion);
}

// Built from the same raw dictionary, a widget entry and an unknown entry stay unequal because
// their kind() differs.
TEST(LayoutEqualityTest, EntryCasesNeverCompareEqualAcrossKinds) {
    const PlistDict raw{{"displayIdentifier", s("x")}};
    const LayoutEntry widget(Widget{raw});
    const LayoutEntry unknown = LayoutEntry::unknown(d(raw));
    EXPECT_NE(widget, unknown);
    EXPECT_EQ(widget.kind(), LayoutEntry::Kind::widget);
    EXPECT_EQ(unknown.kind(), LayoutEntry::Kind::unknown);
}

} // namespace
