#pragma once

#include "tessellon/model/plist_value.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>

namespace quorvane {

// Orientation of the canvas preview.
enum class CanvasOrientation { portrait, landscape };

// The dock of a measured screen, in device points (origin top left, y down).
struct DeviceDockGeometry {
    QRectF measuredFrame;
    // Top-left corner of the first dock icon, relative to the dock's top-left corner.
    QPointF firstIconInset;
    double iconSide = 0;
    double iconPitch = 0;
    // Dock entries the frame was measured with.
    int measuredEditableCount = 0;
    // Slots beyond the editable entries (the trailing App Library slot); layout() ignores it.
    int reservedSlots = 0;

    struct Layout {
        QRectF frame;
        double iconSide = 0;
        double pitch = 0;
        QPointF inset;
    };

    // The dock widened or narrowed to `entryCount` entries (at least 1), centred on a screen
    // `screenWidth` wide; icons shrink by one common factor only when the dock must narrow to fit.
    Layout layout(int entryCount, double screenWidth) const;

    friend bool operator==(const DeviceDockGeometry& a, const DeviceDockGeometry& b);
};

// Screen, icon grid and dock of one measured device, in device points.
struct DeviceCanvasGeometry {
    QSizeF screen;
    double iconSide = 0;
    int columns = 0;
    int rows = 0;
    QPointF firstIconOrigin;
    double columnPitch = 0;
    double rowPitch = 0;
    DeviceDockGeometry dock;

    // Top-left corner of the icon in `column`, `row`.
    QPointF iconOrigin(int column, int row) const {
        return {firstIconOrigin.x() + column * columnPitch, firstIconOrigin.y() + row * rowPitch};
    }

    // The measured portrait geometry when the product type and the icon-metrics reply are
    // exactly those of the measured device; nothing otherwise.
    static std::optional<DeviceCanvasGeometry> measuredPortrait(const std::optional<std::string>& productType,
                                                                const tessellon::PlistValue& wire);
    // The measured device's portrait screen.
    static const DeviceCanvasGeometry& measuredIPadPortrait();
    // The fixed landscape preview of the measured device.
    static const DeviceCanvasGeometry& landscapePreview();

    friend bool operator==(const DeviceCanvasGeometry& a, const DeviceCanvasGeometry& b);
};

}  // namespace quorvane
