/*
 * Checks DeviceMetrics, the home-screen grid numbers taken from a getHomeScreenIconMetrics reply.
 * The tests cover fromWire reading the seven integer keys and the MetricsError naming the first
 * key it cannot use. They also cover widget footprints and slot costs derived from the page's
 * columns, products that saturate at the int64 limits, and the toJson/fromJson record. fullReply
 * and iphone give the same numbers in wire and struct form, and each test changes a copy of them.
 */
#include "tessellon/model/device_metrics.h"

#include "model/plist_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

using namespace tessellon;
using namespace plist_builders;

namespace {

// The capacity products must stop at these bounds instead of wrapping.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

PlistDict fullReply() {
    return {
        {"homeScreenIconColumns", PlistValue::integer(4)},         {"homeScreenIconRows", PlistValue::integer(6)},
        {"homeScreenIconDockMaxCount", PlistValue::integer(4)},    {"homeScreenIconMaxPages", PlistValue::integer(15)},
        {"homeScreenIconFolderColumns", PlistValue::integer(3)},   {"homeScreenIconFolderRows", PlistValue::integer(3)},
        {"homeScreenIconFolderMaxPages", PlistValue::integer(15)},
    };
}

// The same numbers fullReply sends, so that fromWire's result can be compared whole.
DeviceMetrics iphone() { return DeviceMetrics{4, 6, 4, 15, 3, 3, 15}; }

TEST(DeviceMetricsTest, ReadsReplyAndIgnoresOtherKeys) {
    PlistDict reply = fullReply();
    reply["homeScreenIconWidth"] = PlistValue::real(60.0);
    reply["homeScreenWidth"] = PlistValue::integer(390);
    // The added real and integer keys are not among the seven, so they must neither change the
    // result nor raise an error.
    EXPECT_EQ(DeviceMetrics::fromWire(d(reply)), iphone());
}

TEST(DeviceMetricsTest, ZeroAndNegativeValuesAreTakenAsTheyAre) {
    PlistDict reply = fullReply();
    // fromWire checks the type but not the range, so zero pages and a negative row count come
    // through unchanged.
    reply["homeScreenIconMaxPages"] = PlistValue::integer(0);
    reply["homeScreenIconFolderRows"] = PlistValue::integer(-2);
    const DeviceMetrics metrics = DeviceMetrics::fromWire(d(reply));
    EXPECT_EQ(metrics.maxPages, 0);
    EXPECT_EQ(metrics.folderRows, -2);
}

struct ReplyFault {
    const char* name;
    PlistValue reply;
    std::string key;
};

// Overwrites key with value, or erases key when value is empty, so each case differs from a good
// reply in one key only.
PlistValue replyWith(const std::string& key, std::optional<PlistValue> value) {
    PlistDict reply = fullReply();
    if (value) {
        reply[key] = *value;
    } else {
        reply.erase(key);
    }
    return d(reply);
}

TEST(DeviceMetricsTest, ReplyFaultsNameTheFirstBadKey) {
    PlistDict twoMissing = fullReply();
    twoMissing.erase("homeScreenIconFolderRows");
    twoMissing.erase("homeScreenIconDockMaxCount");
    // Every fault is reported as missingKey, even a value of the wrong type and even a whole real
    // 6.0. Keys are checked in a fixed order with dock capacity before folder rows, so when both
    // are gone the dock key is named. A reply that is not a dictionary fails on the first key,
    // columns.
    const std::vector<ReplyFault> cases = {
        {"integral real where an int is required", replyWith("homeScreenIconRows", PlistValue::real(6.0)),
         "homeScreenIconRows"},
        {"missing last key", replyWith("homeScreenIconFolderMaxPages", std::nullopt), "homeScreenIconFolderMaxPages"},
        {"text value", replyWith("homeScreenIconColumns", PlistValue::string("4")), "homeScreenIconColumns"},
        {"bool value", replyWith("homeScreenIconMaxPages", PlistValue::boolean(true)), "homeScreenIconMaxPages"},
        {"two missing: first in table order", d(twoMissing), "homeScreenIconDockMaxCount"},
        {"reply is an array", a({PlistValue::integer(4)}), "homeScreenIconColumns"},
        {"reply is an int", PlistValue::integer(4), "homeScreenIconColumns"},
        {"empty dict", d({}), "homeScreenIconColumns"},
    };
    for (const ReplyFault& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DeviceMetrics::fromWire(c.reply);
            // ADD_FAILURE is not fatal, so the loop goes on to the remaining cases after one that
            // does not throw.
            ADD_FAILURE() << "expected MetricsError";
        } catch (const MetricsError& error) {
            EXPECT_EQ(error, MetricsError::missingKey(c.key));
            EXPECT_EQ(error.kind(), MetricsError::Kind::missingKey);
            EXPECT_EQ(std::string(error.what()), "getHomeScreenIconMetrics reply missing " + c.key);
        }
    }
}

// The widget sizes a four-column page knows, in the order they are offered, with the slots
// each covers.
TEST(DeviceMetricsTest, WidgetSizesOnAFourColumnPage) {
    struct Size {
        std::string name;
        WidgetFootprint footprint;
        std::int64_t cost;
    };
    // On four columns each cost is columns × rows, for example medium 4 × 2 = 8 and extraLarge 4 ×
    // 8 = 32.
    const std::vector<Size> expected = {
        {"small", {2, 2}, 4}, {"medium", {4, 2}, 8}, {"large", {4, 4}, 16}, {"extraLarge", {4, 8}, 32}};
    const std::vector<std::string> names = DeviceMetrics::widgetGridSizes();
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(names[i], expected[i].name);
        EXPECT_TRUE(DeviceMetrics::isKnownWidgetGridSize(names[i]));
        EXPECT_EQ(iphone().widgetFootprint(names[i]), expected[i].footprint);
        EXPECT_EQ(iphone().widgetSlotCost(names[i]), expected[i].cost);
    }
}

// On a narrower page a widget keeps its rows and is cut to the page's width; a wider page
// does not widen it.
TEST(DeviceMetricsTest, AWidgetIsNeverWiderThanThePage) {
    // With 3 columns, large {4, 4} becomes {3, 4} and costs 12. With 1 column, small {2, 2}
    // becomes {1, 2}. With 6 columns every size keeps its four-column width.
    for (const std::int64_t columns : {1, 3, 6}) {
        DeviceMetrics metrics = iphone();
        metrics.columns = columns;
        for (const std::string& size : DeviceMetrics::widgetGridSizes()) {
            SCOPED_TRACE(std::to_string(columns) + " columns, " + size);
            const auto onFour = iphone().widgetFootprint(size);
            const auto footprint = metrics.widgetFootprint(size);
            ASSERT_TRUE(onFour && footprint);
            EXPECT_LE(footprint->columns, columns);
            EXPECT_EQ(footprint->columns, std::min(onFour->columns, columns));
            EXPECT_EQ(footprint->rows, onFour->rows);
            EXPECT_EQ(metrics.widgetSlotCost(size), footprint->columns * footprint->rows);
        }
    }
}

// Sizes are matched exactly, as the device writes them.
TEST(DeviceMetricsTest, UnknownWidgetSizesHaveNoFootprint) {
    // Case, hyphens and a trailing space all count, so each of these misses every known size.
    for (const std::string size : {"Small", "LARGE", "extra-large", "", "small "}) {
        SCOPED_TRACE("'" + size + "'");
        EXPECT_FALSE(DeviceMetrics::isKnownWidgetGridSize(size));
        EXPECT_EQ(iphone().widgetFootprint(size), std::nullopt);
        EXPECT_EQ(iphone().widgetSlotCost(size), std::nullopt);
    }
}

struct ProductCase {
    std::int64_t a;
    std::int64_t b;
    std::int64_t product;
};

TEST(DeviceMetricsTest, CapacitiesSaturateInsteadOfOverflowing) {
    // clang-format off
    const std::vector<ProductCase> cases = {
        {4, 6, 24},          {0, 6, 0},          {-2, 3, -6},         {kMax, 2, kMax},    {kMax, -2, kMin},
        {kMin, -1, kMax},    {kMin, 2, kMin},    {kMin, kMin, kMax},  {1LL << 32, 1LL << 31, kMax},
        {kMax, 1, kMax},     {kMin, 1, kMin},    {-(1LL << 32), 1LL << 32, kMin},
    };
    // clang-format on
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " x " + std::to_string(c.b));
        // The page and the folder grid both get a × b. The other fields are zero because they take
        // no part in the products.
        DeviceMetrics metrics{c.a, c.b, 0, 0, c.a, c.b, 0};
        EXPECT_EQ(metrics.pageCapacity(), c.product);
        EXPECT_EQ(metrics.folderPageCapacity(), c.product);
        EXPECT_EQ((WidgetFootprint{c.a, c.b}.slotCost()), c.product);
    }
}

TEST(DeviceMetricsTest, JsonRecordKeepsKeyOrderAndRoundTrips) {
    const DeviceMetrics metrics{4, 6, 4, 15, 3, 3, 15};
    const nlohmann::ordered_json record = metrics.toJson();
    // toJson returns an ordered_json, so the dump keeps field order instead of sorting keys.
    EXPECT_EQ(record.dump(), R"({"columns":4,"rows":6,"dockCapacity":4,"maxPages":15,"folderColumns":3,)"
                             R"("folderRows":3,"folderMaxPages":15})");
    EXPECT_EQ(DeviceMetrics::fromJson(record), metrics);
    EXPECT_EQ(DeviceMetrics::fromJson(nlohmann::ordered_json::parse(record.dump())), metrics);

    // The int64 extremes must survive a trip through text, and negative values are not refused.
    const DeviceMetrics extreme{kMin, kMax, 0, -1, 1, 2, 3};
    EXPECT_EQ(DeviceMetrics::fromJson(nlohmann::ordered_json::parse(extreme.toJson().dump())), extreme);

    // Both JSON flavours work through the ADL hooks.
    nlohmann::json plain = metrics;
    EXPECT_EQ(plain.get<DeviceMetrics>(), metrics);
    nlohmann::ordered_json ordered = metrics;
    EXPECT_EQ(ordered.get<DeviceMetrics>(), metrics);
}

TEST(DeviceMetricsTest, JsonDecodingIsStrict) {
    const std::string good = R"({"columns":4,"rows":6,"dockCapacity":4,"maxPages":15,"folderColumns":3,)"
                             R"("folderRows":3,"folderMaxPages":15})";
    struct Bad {
        const char* name;
        std::string from;
        std::string to;
    };
    // Each case makes the good text bad with one replacement. A whole real, null, and
    // 9223372036854775808 (one past kMax) are all refused. The missing-key case removes the comma
    // along with the key, so the text still parses.
    const std::vector<Bad> cases = {
        {"integral real", R"("rows":6)", R"("rows":6.0)"},
        {"fractional real", R"("rows":6)", R"("rows":6.5)"},
        {"bool", R"("rows":6)", R"("rows":true)"},
        {"string", R"("rows":6)", R"("rows":"6")"},
        {"null", R"("rows":6)", R"("rows":null)"},
        {"missing key", R"("rows":6,)", ""},
        {"misspelt key", R"("folderMaxPages")", R"("folderMaxPage")"},
        {"beyond int64", R"("rows":6)", R"("rows":9223372036854775808)"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = good;
        const auto at = text.find(c.from);
        // Stops the case if from is absent, so that no case runs on text other than the one
        // intended.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        EXPECT_THROW(DeviceMetrics::fromJson(nlohmann::ordered_json::parse(text)), RecordDecodingError);
        EXPECT_THROW(DeviceMetrics::fromJson(nlohmann::json::parse(text)), RecordDecodingError);
    }
    // An array is not a keyed record, so it is refused too.
    EXPECT_THROW(DeviceMetrics::fromJson(nlohmann::ordered_json::array()), RecordDecodingError);
    // Extra keys are ignored, as with any keyed record.
    auto withExtra = nlohmann::ordered_json::parse(good);
    withExtra["iconSize"] = 60;
    EXPECT_EQ(DeviceMetrics::fromJson(withExtra), iphone());
}

} // namespace
