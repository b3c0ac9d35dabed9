/*
 * Holds the fixed geometry measured on one device and decides when a connected device matches it.
 * measuredPortrait accepts only the measured product type whose icon-metrics reply gives exactly
 * the six measured numbers, and then returns the same static portrait geometry. Dock layout
 * reshapes the measured dock for another entry count and screen width. Equality compares every
 * field exactly.
 */
#include "app/editor/canvas_geometry.h"

#include <algorithm>
#include <utility>

namespace quorvane {

namespace {

// Exact comparisons: these are measured constants, not computed values.
bool same(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }
bool same(const QSizeF& a, const QSizeF& b) { return a.width() == b.width() && a.height() == b.height(); }
bool same(const QRectF& a, const QRectF& b) { return same(a.topLeft(), b.topLeft()) && same(a.size(), b.size()); }

// Compared exactly with the product type the device reports; any other type gets no measured
// geometry.
const char* const measuredProductType = "iPad14,2";

}  // namespace

bool operator==(const DeviceDockGeometry& a, const DeviceDockGeometry& b) {
    return same(a.measuredFrame, b.measuredFrame) && same(a.firstIconInset, b.firstIconInset) &&
           a.iconSide == b.iconSide && a.iconPitch == b.iconPitch &&
           a.measuredEditableCount == b.measuredEditableCount && a.reservedSlots == b.reservedSlots;
}

bool operator==(const DeviceCanvasGeometry& a, const DeviceCanvasGeometry& b) {
    return same(a.screen, b.screen) && a.iconSide == b.iconSide && a.columns == b.columns && a.rows == b.rows &&
           same(a.firstIconOrigin, b.firstIconOrigin) && a.columnPitch == b.columnPitch && a.rowPitch == b.rowPitch &&
           a.dock == b.dock;
}

DeviceDockGeometry::Layout DeviceDockGeometry::layout(int entryCount, double screenWidth) const {
    const int n = std::max(entryCount, 1);
    // The measured frame grows or shrinks by one pitch per entry, and the width is capped so the
    // dock keeps one inset from each screen edge. For example, with the portrait dock and a
    // 744-wide screen, 6 entries give natural 458.5 + 2 * 87.5 = 633.5, which fits, so the scale
    // is 1. With 10 entries, natural is 983.5 and width is capped at 704, so the scale is (704 -
    // 40) / (983.5 - 40) ≈ 0.704.
    const double natural = measuredFrame.width() + (n - measuredEditableCount) * iconPitch;
    const double width = std::min(natural, screenWidth - 2 * firstIconInset.x());
    Layout out;
    out.frame = QRectF((screenWidth - width) * 0.5, measuredFrame.top(), width, measuredFrame.height());
    const double scale = std::min((width - 2 * firstIconInset.x()) / (natural - 2 * firstIconInset.x()), 1.0);
    out.iconSide = scale * iconSide;
    out.pitch = scale * iconPitch;
    // Shrunk icons stay vertically centred where the full-size icon was: in the 10-entry case, an
    // icon of about 47.9 moves down by about 10.1.
    out.inset = QPointF(firstIconInset.x(), firstIconInset.y() + (iconSide - out.iconSide) * 0.5);
    return out;
}

// Built on the first call and returned by reference. The values follow the field order: screen,
// icon side, columns, rows, first icon origin, column pitch, row pitch, then the dock.
const DeviceCanvasGeometry& DeviceCanvasGeometry::measuredIPadPortrait() {
    static const DeviceCanvasGeometry g{
        // clang-format off
        QSizeF(744, 1133), 68, 5, 6, QPointF(118, 122), 110, 139.5,
        DeviceDockGeometry{QRectF(143, 1011.5, 458.5, 114), QPointF(20, 25.5), 68, 87.5, 4, 1}};
    // clang-format on
    return g;
}

// The screen is swapped to landscape, with 6 columns and 5 rows and its own origin, pitches and
// dock frame.
const DeviceCanvasGeometry& DeviceCanvasGeometry::landscapePreview() {
    static const DeviceCanvasGeometry g{
        // clang-format off
        QSizeF(1133, 744), 68, 6, 5, QPointF(182.5, 68), 140, 104,
        DeviceDockGeometry{QRectF(337.5, 628.5, 458.5, 107.5), QPointF(20, 19.5), 68, 87.5, 4, 1}};
    // clang-format on
    return g;
}

std::optional<DeviceCanvasGeometry> DeviceCanvasGeometry::measuredPortrait(
    const std::optional<std::string>& productType, const tessellon::PlistValue& wire) {
    if (!productType || *productType != measuredProductType) return std::nullopt;
    static const std::pair<const char*, double> expected[] = {
        {"homeScreenWidth", 744},     {"homeScreenHeight", 1133},   {"homeScreenIconWidth", 68},
        {"homeScreenIconHeight", 68}, {"homeScreenIconColumns", 5}, {"homeScreenIconRows", 6},
    };
    // Every key must be present and numeric, as an integer or a real, and equal its measured value
    // exactly; a missing, non-numeric or different value gives no geometry.
    for (const auto& [key, want] : expected) {
        auto value = wire[key];
        if (!value) return std::nullopt;
        double number;
        if (auto i = value->asInteger()) {
            number = static_cast<double>(*i);
        } else if (auto r = value->asReal()) {
            number = *r;
        } else {
            return std::nullopt;
        }
        if (number != want) return std::nullopt;
    }
    return measuredIPadPortrait();
}

}  // namespace quorvane
