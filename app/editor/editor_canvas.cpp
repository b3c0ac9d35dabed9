/*
 * Holds the canvas's wallpaper, its measured portrait geometry and its orientation, and signals
 * only on a real change. geometry() derives the shown geometry from the last two.
 */
#include "app/editor/editor_canvas.h"

#include "app/core/assign.h"

namespace quorvane {

void EditorCanvas::setWallpaper(const QImage& image) {
    // identity, not pixels: the same decoded image object
    if (image.cacheKey() == wallpaper_.cacheKey()) return;
    wallpaper_ = image;
    emit wallpaperChanged();
}

void EditorCanvas::setPortraitGeometry(const std::optional<DeviceCanvasGeometry>& geometry) {
    if (assignIfChanged(portraitGeometry_, geometry)) emit geometryChanged();
}

void EditorCanvas::setOrientation(CanvasOrientation orientation) {
    if (assignIfChanged(orientation_, orientation)) emit geometryChanged();
}

std::optional<DeviceCanvasGeometry> EditorCanvas::geometry() const {
    if (!portraitGeometry_) return std::nullopt;
    if (orientation_ == CanvasOrientation::portrait) return portraitGeometry_;
    // Landscape uses the fixed preview geometry, but only after a portrait geometry has been
    // measured.
    return DeviceCanvasGeometry::landscapePreview();
}

}  // namespace quorvane
