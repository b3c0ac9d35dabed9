#pragma once

// One home-screen page of the session: tiles on the device's icon grid, plainly or as a
// picture of the measured device's screen (wallpaper, dock and rounded outline), scaled to
// the space offered. The empty parts of the page take dropped entries.

#include <QObject>  // moc reads Qt's headers first or it trips over the standard library's

#include "app/editor/canvas_layout.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/background_drop_target.h"

#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QUndoStack>

#include <memory>
#include <optional>
#include <vector>

class QUndoStack;

namespace quorvane {

class DockView;
class EditorModel;
class EntryTileView;
class TilePictures;

// The wallpaper backdrop of the device picture: the neutral backdrop and, over it, the
// wallpaper scaled to fill and cut to the rectangle.
void paintEditorBackground(QPainter& painter, const QRectF& rect, const QImage& wallpaper);
// The screen outline: clip to a rounded rectangle and stroke it with a one-pixel hairline.
struct DeviceScreenBoundary {
    bool enabled = false;
    static constexpr double cornerRadius = 12;
    // Line width for a display of `displayScale` pixels per point.
    static double lineWidth(double displayScale) { return displayScale > 0 ? 1.0 / displayScale : 1.0; }
    void paintOutline(QPainter& painter, const QRectF& rect, double displayScale) const;
};

class PageGridView : public QScrollArea {
    Q_OBJECT

public:
    PageGridView(EditorModel* editor, QUndoStack* undo, double cellWidth = 76, double cellHeight = 76,
                 double iconSide = 54, QWidget* parent = nullptr);

    // The page shown; follows the session's current page unless set explicitly.
    int pageIndex() const { return pageIndex_; }
    void setPageIndex(int index);

    const PageCanvas& canvasLayout() const { return canvas_; }
    std::vector<EntryTileView*> tiles() const;
    DockView* dockView() const { return dock_; }
    // The widget that paints the page and carries its background target.
    QWidget* canvasWidget() const { return widget(); }
    BackgroundDropTarget& backgroundTarget() { return target_; }
    // The tile layer's rectangle in this view's coordinates (the "grid" bound).
    QRectF gridBounds() const;

    // Recomputes everything from the session (called on every observed change).
    void relayout();
    // Plain mode: the most the page is zoomed, the zoom it shares with the dock strip.
    void setZoomLimit(double zoom);

signals:
    // The tile layer moved or changed size.
    void gridBoundsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void retireDock();
    // Lays the page out again for a new size or zoom: the tiles are only moved, and keep the
    // focus, unless what they show changed too.
    void refit();
    void layOut(bool rebuild);
    // The page's tiles made anew from the laid-out canvas, the focus kept on its entry.
    void rebuildTiles(const std::vector<tessellon::LayoutEntry>& entries);
    class Canvas;
    friend class Canvas;

    QPointer<EditorModel> editor_;
    QPointer<QUndoStack> undo_;
    double cellWidth_;
    double cellHeight_;
    double iconSide_;
    int pageIndex_ = 0;
    PageCanvas canvas_;
    std::vector<QPointer<EntryTileView>> tiles_;
    std::shared_ptr<TilePictures> pictures_;
    DockView* dock_ = nullptr;
    std::optional<DeviceCanvasGeometry> dockGeometry_;
    BackgroundDropTarget target_;
    bool relayingOut_ = false;
    double zoomLimit_ = 1;
};

}  // namespace quorvane
