/*
 * Checks how the measured iPad portrait geometry is recognised from a device reply, which grid,
 * icon origins and dock frames the portrait and landscape-preview geometries hold, and how the
 * dock frame, icon side and pitch change with the number of dock entries. Each test builds its
 * input from fixed metrics or entry counts, calls DeviceCanvasGeometry's static factories or the
 * dock's layout, and compares the result with numbers worked out by hand.
 */
#include "app/editor/canvas_geometry.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using tessellon::PlistDict;
using tessellon::PlistValue;

// The seven metric keys of the exact reply that is accepted. Each case changes its own copy, so
// every rejection comes from one altered key or from the product type alone.
PlistDict measuredMetrics() {
    return {{"homeScreenWidth", PlistValue::integer(744)},         {"homeScreenHeight", PlistValue::integer(1133)},
            {"homeScreenIconWidth", PlistValue::integer(68)},      {"homeScreenIconHeight", PlistValue::integer(68)},
            {"homeScreenIconColumns", PlistValue::integer(5)},     {"homeScreenIconRows", PlistValue::integer(6)},
            {"homeScreenIconDockMaxCount", PlistValue::integer(6)}};
}

TEST(MeasuredPortrait, AcceptsOnlyTheMeasuredDeviceWithItsExactMetrics) {
    struct Case {
        const char* name;
        std::optional<std::string> productType;
        std::function<void(PlistDict&)> change;
        bool expected;
    };
    // clang-format off
    const Case cases[] = {
        {"the measured reply", "iPad14,2", [](PlistDict&) {}, true},
        {"columns as the real 5.0", "iPad14,2", [](PlistDict& d) { d["homeScreenIconColumns"] = PlistValue::real(5.0); },
         true},
        {"6 columns", "iPad14,2", [](PlistDict& d) { d["homeScreenIconColumns"] = PlistValue::integer(6); }, false},
        {"the real 5.5 columns", "iPad14,2", [](PlistDict& d) { d["homeScreenIconColumns"] = PlistValue::real(5.5); },
         false},
        {"width missing", "iPad14,2", [](PlistDict& d) { d.erase("homeScreenWidth"); }, false},
        {"height as text", "iPad14,2", [](PlistDict& d) { d["homeScreenHeight"] = PlistValue::string("1133"); }, false},
        {"another product", "iPad13,1", [](PlistDict&) {}, false},
        {"no product type", std::nullopt, [](PlistDict&) {}, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlistDict metrics = measuredMetrics();
        c.change(metrics);
        // The metrics go in wrapped as a dict plist value. A match never yields a new geometry: it
        // is either empty or equal to measuredIPadPortrait(), which the check just below relies
        // on.
        const auto geometry = DeviceCanvasGeometry::measuredPortrait(c.productType, PlistValue::dict(metrics));
        EXPECT_EQ(geometry.has_value(), c.expected);
        if (geometry) {
            EXPECT_EQ(*geometry, DeviceCanvasGeometry::measuredIPadPortrait());
        }
    }
    // A plist that is not a dict is refused even with the accepted product type.
    EXPECT_FALSE(DeviceCanvasGeometry::measuredPortrait("iPad14,2", PlistValue::array({})));
}

TEST(MeasuredPortrait, HoldsTheMeasuredValues) {
    const auto& g = DeviceCanvasGeometry::measuredIPadPortrait();
    EXPECT_EQ(g.screen, QSizeF(744, 1133));
    EXPECT_EQ(g.columns, 5);
    EXPECT_EQ(g.rows, 6);
    EXPECT_EQ(g.iconOrigin(0, 0), QPointF(118, 122));
    // The origin steps by 110 per column and 139.5 per row, so column 4 of row 5 lands at (558,
    // 819.5).
    EXPECT_EQ(g.iconOrigin(4, 5), QPointF(118 + 4 * 110, 122 + 5 * 139.5));
    EXPECT_EQ(g.dock.measuredFrame, QRectF(143, 1011.5, 458.5, 114));
    const auto& l = DeviceCanvasGeometry::landscapePreview();
    EXPECT_EQ(l.screen, QSizeF(1133, 744));
    EXPECT_EQ(l.columns, 6);
    EXPECT_EQ(l.rows, 5);
    // The landscape grid has its own pitch of 140 across and 104 down, starting from (182.5, 68).
    EXPECT_EQ(l.iconOrigin(1, 1), QPointF(182.5 + 140, 68 + 104));
    EXPECT_EQ(l.dock.measuredFrame, QRectF(337.5, 628.5, 458.5, 107.5));
    EXPECT_FALSE(g == l);
}

TEST(DockLayout, FollowsTheWorkedValues) {
    const auto& dock = DeviceCanvasGeometry::measuredIPadPortrait().dock;
    struct Case {
        int entries;
        QRectF frame;
        double iconSide;
        double pitch;
        QPointF inset;
    };
    // For nine entries the icon side, the pitch and the vertical centring all shrink by this one
    // common factor.
    const double shrink = 664.0 / 856.0;
    // The frame grows by one pitch of 87.5 per entry from 196 for one entry: 458.5 for four and
    // 633.5 for six. It is centred in 744, so four entries give x = (744 - 458.5) / 2 = 142.75.
    // Zero entries lay out as one. Nine entries would overflow, so the frame is held to x 20 and
    // width 704. The icons shrink instead, and inset y gains half of the lost icon height.
    const Case cases[] = {
        {0, QRectF(274, 1011.5, 196, 114), 68, 87.5, QPointF(20, 25.5)},
        {1, QRectF(274, 1011.5, 196, 114), 68, 87.5, QPointF(20, 25.5)},
        {4, QRectF(142.75, 1011.5, 458.5, 114), 68, 87.5, QPointF(20, 25.5)},
        {6, QRectF((744 - 633.5) * 0.5, 1011.5, 633.5, 114), 68, 87.5, QPointF(20, 25.5)},
        {9, QRectF(20, 1011.5, 704, 114), 68 * shrink, 87.5 * shrink, QPointF(20, 25.5 + (68 - 68 * shrink) * 0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        // 744 is the screen width that the frame is centred in and held to.
        const auto out = dock.layout(c.entries, 744);
        EXPECT_DOUBLE_EQ(out.frame.x(), c.frame.x());
        EXPECT_DOUBLE_EQ(out.frame.y(), c.frame.y());
        EXPECT_DOUBLE_EQ(out.frame.width(), c.frame.width());
        EXPECT_DOUBLE_EQ(out.frame.height(), c.frame.height());
        EXPECT_DOUBLE_EQ(out.iconSide, c.iconSide);
        EXPECT_DOUBLE_EQ(out.pitch, c.pitch);
        EXPECT_DOUBLE_EQ(out.inset.x(), c.inset.x());
        EXPECT_DOUBLE_EQ(out.inset.y(), c.inset.y());
    }
}

}  // namespace
}  // namespace quorvane
