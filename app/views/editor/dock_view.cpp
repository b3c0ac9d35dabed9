/*
 * Builds and lays out the edited layout's dock as one tile widget per dock entry, plus a painted
 * App Library tile in the device form. rebuild runs on construction and whenever the session's
 * layout or metrics change. It retires the old tiles, computes each tile's frame at zoom 1, and
 * creates new tiles. placeTiles then scales those frames by the zoom and remakes the background
 * drop target, and a zoom change goes only through placeTiles. During a drag, gapEdge finds the
 * tile edge for the pointer and showGap lights that tile's hover zone, while the drop target
 * decides whether the drop is taken.
 */
#include "app/views/editor/dock_view.h"

#include "app/editor/drop_rules.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/drag_loop.h"
#include "app/views/editor/editor_accessibility.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/ui/plain_text.h"

#include <QDragEnterEvent>
#include <QPainter>
#include <QUndoStack>

#include <cmath>

namespace quorvane {

namespace paint = editorpaint;
using tessellon::EntryLocation;

AppLibraryAffordance::AppLibraryAffordance(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through to the dock beneath, so this tile never catches clicks or drags;
    // its accessible name is all it offers a screen reader.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setAccessibleName(this, "App Library");
}

void AppLibraryAffordance::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // Radius and inset scale with the shorter side: at a 54-point box the radius is 12, and the
    // symbol keeps the middle 60 percent after 20 percent comes off each side.
    const double w = std::min(r.width(), r.height());
    p.fillPath(paint::roundedRect(r, w * 12 / 54), paint::thinMaterial());
    QColor white(Qt::white);
    white.setAlphaF(0.9f);
    paint::paintSymbol(p, r.adjusted(0.2 * w, 0.2 * w, -0.2 * w, -0.2 * w), "square.grid.2x2.fill", white);
}

DockView::DockView(EditorModel* editor, std::optional<DeviceCanvasGeometry> geometry, double scale, QUndoStack* undo,
                   QWidget* parent)
    : QWidget(parent), editor_(editor), geometry_(std::move(geometry)), scale_(scale), undo_(undo),
      pictures_(std::make_shared<TilePictures>()) {
    setAcceptDrops(true);
    markTileList(this, QStringLiteral("Dock"));
    // Both signals rebuild the whole dock: the layout gives the entries, and the metrics give the
    // capacity named in the tool tip.
    connect(&editor->session(), &EditorSession::layoutChanged, this, &DockView::rebuild);
    connect(&editor->session(), &EditorSession::metricsChanged, this, &DockView::rebuild);
    // Built here once so the dock has its tiles and size before it is first shown.
    rebuild();
}

void DockView::setZoom(double zoom) {
    if (zoom_ == zoom) return;
    zoom_ = zoom;
    // Only sizes change: the tiles stay, and so does the focus on one of them.
    placeTiles();
}

std::vector<EntryTileView*> DockView::tiles() const {
    std::vector<EntryTileView*> out;
    // tiles_ holds QPointers, so a tile deleted elsewhere reads as null and is left out.
    for (const auto& t : tiles_)
        if (t) out.push_back(t);
    return out;
}

QSize DockView::sizeHint() const {
    // Rounded up so a fractional zoomed size never clips the last tile: 300.2 logical pixels at
    // zoom 1 give 301.
    return QSize(int(std::ceil(logicalSize_.width() * zoom_)), int(std::ceil(logicalSize_.height() * zoom_)));
}

void DockView::rebuild() {
    if (!editor_) return;
    // The focused tile is noted before the old tiles are retired, and handed to placeHeldFocus
    // once the new ones exist.
    const auto focused = EntryTileView::holdFocus(tiles_);
    // The new tiles take the old ones' pictures where they look the same.
    pictures_->retire(tiles_);
    // The dragged tile may be among these: it outlives the drag.
    for (auto& t : tiles_) dragloop::retire(t);
    tiles_.clear();
    // frames_ is cleared with tiles_ so the two stay index-aligned; placeTiles reads frames_[i]
    // for tiles_[i].
    frames_.clear();
    const auto& entries = editor_->session().layout().dock.entries;
    const auto count = std::int64_t(entries.size());
    std::vector<QRectF> frames;
    QSizeF tileSize;
    TileStyle style;
    if (geometry_) {
        // Kept in deviceDock_ and not only copied into frames, because placeTiles also needs its
        // App Library rect and its excluded rects.
        deviceDock_ = layoutDeviceDock(geometry_->dock, geometry_->screen.width(), count, scale_);
        logicalSize_ = deviceDock_->size;
        frames = deviceDock_->tiles;
        // Device tiles are 64 by 54 points; a folder's 54 is stretched below for its name.
        tileSize = QSizeF(64, 54);
        style.deviceDockTiles = true;
        style.deviceAlignedTiles = true;
        // Made on the first device rebuild and reused after, so rebuilds never stack copies of it.
        if (!appLibrary_) appLibrary_ = new AppLibraryAffordance(this);
        appLibrary_->show();
    } else {
        deviceDock_.reset();
        const auto strip = layoutPlainDock(count);
        logicalSize_ = strip.size;
        frames = strip.tiles;
        tileSize = QSizeF(PlainDockStrip::tileWidth, PlainDockStrip::tileHeight);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QSizeF size = tileSize;
        // frames must hold a rect for every entry, since frames[i] is read without a check.
        QRectF f = frames[i];
        // Over the wallpaper a folder's name hangs below its 54-point box, on the dock itself.
        if (geometry_ && entries[i].isFolder()) {
            size.setHeight(76);
            // The frame grows in the same ratio as the tile: a frame 54 high becomes 76, one 108
            // high becomes 152.
            f.setHeight(f.height() * 76 / tileSize.height());
        }
        auto* tile =
            new EntryTileView(editor_, entries[i], EntryLocation::dock(std::int64_t(i)), size, undo_, style, this);
        tile->sharePictures(pictures_);
        tiles_.emplace_back(tile);
        frames_.push_back(f);
    }
    // Placed before they are shown, so no tile appears at its default geometry.
    placeTiles();
    for (const auto& tile : tiles_) tile->show();
    // Both get the live tiles only after all of them are placed and shown.
    EntryTileView::makeTabStop(tiles());
    EntryTileView::placeHeldFocus(focused, tiles());
    paint::setPlainToolTip(this,
                           "Dock: apps only, up to " + QString::number(editor_->session().metrics().dockCapacity));
}

void DockView::placeTiles() {
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const QRectF& f = frames_[i];
        // Frames stay at zoom 1 and are scaled here: (70, 8, 64, 54) at zoom 1.5 lands at (105,
        // 12, 96, 81).
        if (tiles_[i]) tiles_[i]->setGeometry(QRectF(f.topLeft() * zoom_, f.size() * zoom_).toRect());
    }
    if (deviceDock_) {
        const QRectF lib = deviceDock_->appLibrary;
        if (appLibrary_) appLibrary_->setGeometry(QRectF(lib.topLeft() * zoom_, lib.size() * zoom_).toRect());
        std::vector<QRectF> excluded;
        // Excluded rects are scaled like the tiles, as the drop target works in widget
        // coordinates.
        for (const auto& r : deviceDock_->excludedRects()) excluded.emplace_back(r.topLeft() * zoom_, r.size() * zoom_);
        // Remade on each placement; a drop on the background goes to the dock location at
        // drops::endIndex.
        target_ = BackgroundDropTarget(editor_, EntryLocation::dock(drops::endIndex), undo_, std::move(excluded));
    } else {
        target_ = BackgroundDropTarget(editor_, EntryLocation::dock(drops::endIndex), undo_, std::nullopt);
    }
    // Only the plain strip fixes its own size; the device form leaves sizing to its parent, which
    // gets the new hint through updateGeometry.
    if (!geometry_) setFixedSize(sizeHint());
    updateGeometry();
    update();
}

void DockView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn from the logical size rather than rect(), so a widget larger than the dock shows no
    // background beyond it.
    const QRectF r(0, 0, logicalSize_.width() * zoom_, logicalSize_.height() * zoom_);
    if (geometry_) {
        // A radius of half the height gives the device dock round ends; roundedRect clamps it to
        // half the shorter side in any case.
        p.fillPath(paint::roundedRect(r, r.height() / 2), paint::regularMaterial());
    } else {
        p.fillPath(paint::roundedRect(r, 16), paint::regularMaterial());
    }
}

std::optional<tessellon::DropTargeting::Edge> DockView::gapEdge(const QPointF& point) const {
    // A point that validateDrop rejects gets no gap at all.
    if (!target_.validateDrop(point)) return std::nullopt;
    std::vector<QRectF> frames;
    frames.reserve(tiles_.size());
    for (const auto& tile : tiles_) {
        // A tile deleted mid-drag leaves a null, and then no edge is offered, as edge indexes
        // would no longer match tiles_.
        if (!tile) return std::nullopt;
        frames.emplace_back(tile->geometry());
    }
    return nearerTileEdge(frames, point.x());
}

void DockView::showGap(const std::optional<tessellon::DropTargeting::Edge>& edge) {
    // edge->tile indexes tiles_, from which gapEdge built its frames in the same order.
    EntryTileView* tile = edge ? tiles_[std::size_t(edge->tile)].data() : nullptr;
    // The bar is cleared from the tile that had it only when another tile takes it; the same tile
    // just gets the new zone.
    if (gapTile_ && gapTile_ != tile) gapTile_->setHoverZone(std::nullopt);
    gapTile_ = tile;
    if (tile) tile->setHoverZone(edge->zone);
}

void DockView::dragEnterEvent(QDragEnterEvent* event) {
    target_.handleDragEnter(event);
    // Only a move shows the gap; any other drop action enters without an insertion bar.
    showGap(event->dropAction() == Qt::MoveAction ? gapEdge(event->position()) : std::nullopt);
}

void DockView::dragMoveEvent(QDragMoveEvent* event) {
    target_.handleDragMove(event);
    // The gap follows the target's verdict on this move: a refused position clears the bar.
    showGap(event->isAccepted() ? gapEdge(event->position()) : std::nullopt);
}

void DockView::dragLeaveEvent(QDragLeaveEvent*) { showGap(std::nullopt); }

void DockView::dropEvent(QDropEvent* event) {
    // The edge is read before showGap clears the bar, and passed on so the drop lands at the gap
    // that was shown.
    const auto edge = gapEdge(event->position());
    showGap(std::nullopt);
    target_.handleDrop(event, edge);
}

}  // namespace quorvane
