#pragma once

#include "app/editor/canvas_geometry.h"

#include <QImage>
#include <QObject>

#include <optional>

namespace quorvane {

// How the device's screen is drawn: its wallpaper, its measured portrait geometry and the
// orientation shown. Nothing here touches the layout.
class EditorCanvas : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Null when there is none. Compared by image identity.
    const QImage& wallpaper() const { return wallpaper_; }
    void setWallpaper(const QImage& image);

    const std::optional<DeviceCanvasGeometry>& portraitGeometry() const { return portraitGeometry_; }
    void setPortraitGeometry(const std::optional<DeviceCanvasGeometry>& geometry);

    CanvasOrientation orientation() const { return orientation_; }
    void setOrientation(CanvasOrientation orientation);

    // The measured geometry for the current orientation, or nothing for the generic canvas.
    std::optional<DeviceCanvasGeometry> geometry() const;

signals:
    void wallpaperChanged();
    // The portrait geometry or the orientation, so possibly geometry().
    void geometryChanged();

private:
    QImage wallpaper_;
    std::optional<DeviceCanvasGeometry> portraitGeometry_;
    CanvasOrientation orientation_ = CanvasOrientation::portrait;
};

}  // namespace quorvane
