#pragma once

// The dock of the edited layout: a free-standing strip when no device geometry is known,
// or the device's own dock inside the screen picture, ending in the App Library tile.

#include <QObject>  // moc reads Qt's headers first or it trips over the standard library's

#include "app/editor/canvas_geometry.h"
#include "app/editor/canvas_layout.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/background_drop_target.h"

#include <QPointer>
#include <QUndoStack>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QUndoStack;

namespace quorvane {

class EditorModel;
class EntryTileView;
class TilePictures;

// The decorative App Library tile; takes no clicks, hovers or drops.
class AppLibraryAffordance : public QWidget {
    Q_OBJECT
public:
    explicit AppLibraryAffordance(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DockView : public QWidget {
    Q_OBJECT

public:
    // Without a geometry: the plain strip (scale 1). With one: the device dock at scale s;
    // the page grid also hands it its zoom.
    DockView(EditorModel* editor, std::optional<DeviceCanvasGeometry> geometry, double scale, QUndoStack* undo,
             QWidget* parent = nullptr);

    void setZoom(double zoom);
    // The dock's size at zoom 1.
    QSizeF naturalSize() const { return logicalSize_; }
    double zoom() const { return zoom_; }
    const std::optional<DeviceCanvasGeometry>& geometry() const { return geometry_; }

    std::vector<EntryTileView*> tiles() const;
    AppLibraryAffordance* appLibrary() const { return appLibrary_; }
    BackgroundDropTarget& backgroundTarget() { return target_; }
    // The device dock's arithmetic (device form only).
    const std::optional<DeviceDockCanvas>& deviceDock() const { return deviceDock_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    // The tiles, the App Library tile and the drop target placed at the zoom.
    void placeTiles();
    // The tile edge a drop at `point`, in a gap between the tiles, goes to; nothing where the
    // dock takes no drop.
    std::optional<tessellon::DropTargeting::Edge> gapEdge(const QPointF& point) const;
    // The insertion bar of that edge, or none.
    void showGap(const std::optional<tessellon::DropTargeting::Edge>& edge);

    QPointer<EditorModel> editor_;
    std::optional<DeviceCanvasGeometry> geometry_;
    double scale_;
    double zoom_ = 1;
    QPointer<QUndoStack> undo_;
    std::vector<QPointer<EntryTileView>> tiles_;
    std::vector<QRectF> frames_;  // each tile's frame at zoom 1
    std::shared_ptr<TilePictures> pictures_;
    AppLibraryAffordance* appLibrary_ = nullptr;
    std::optional<DeviceDockCanvas> deviceDock_;
    QSizeF logicalSize_;
    BackgroundDropTarget target_;
    QPointer<EntryTileView> gapTile_;
};

}  // namespace quorvane
