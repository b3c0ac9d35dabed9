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
    const std::optional<DeviceCanvasGeometry>& portraitGeometry() const { return portraitGeometry_; }
    CanvasOrientation orientation() const { return orientation_; }

    // The measured geometry for the current orientation, or nothing for the generic canvas.
    std::optional<DeviceCanvasGeometry> geometry() const;

signals:
    void wallpaperChanged();
    // The portrait geometry or the orientation, so possibly geometry().
    void geometryChanged();

private:
    // The session's model is the one writer; tests put states in place through their access.
    friend class EditorModel;
    friend struct EditorTestAccess;

    void setWallpaper(const QImage& image);
    void setPortraitGeometry(const std::optional<DeviceCanvasGeometry>& geometry);
    void setOrientation(CanvasOrientation orientation);

    QImage wallpaper_;
    std::optional<DeviceCanvasGeometry> portraitGeometry_;
    CanvasOrientation orientation_ = CanvasOrientation::portrait;
};

}  // namespace quorvane
