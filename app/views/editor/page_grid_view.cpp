#include "app/views/editor/page_grid_view.h"

#include "app/editor/drop_rules.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/dock_view.h"
#include "app/views/editor/drag_loop.h"
#include "app/views/editor/editor_accessibility.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/entry_tile_view.h"

#include <QDragEnterEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane {

namespace paint = editorpaint;
using tessellon::EntryLocation;

void paintEditorBackground(QPainter& p, const QRectF& rect, const QImage& wallpaper) {
    p.save();
    // Intersect: a caller's clip (the rounded screen outline) must stay in force.
    p.setClipRect(rect, Qt::IntersectClip);
    paint::paintNeutralBackground(p, rect);
    if (!wallpaper.isNull() && wallpaper.width() > 0 && wallpaper.height() > 0) {
        // Fill: keep proportions and let one side overflow, then cut.
        const double sx = rect.width() / wallpaper.width();
        const double sy = rect.height() / wallpaper.height();
        const double s = std::max(sx, sy);
        const QSizeF drawn(wallpaper.width() * s, wallpaper.height() * s);
        const QRectF target(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, wallpaper);
    }
    p.restore();
}

void DeviceScreenBoundary::paintOutline(QPainter& p, const QRectF& rect, double displayScale) const {
    if (!enabled) return;
    QColor c = paint::primary();
    c.setAlphaF(0.22f);
    const double w = lineWidth(displayScale);
    QPen pen(c, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(paint::roundedRect(rect.adjusted(w / 2, w / 2, -w / 2, -w / 2), cornerRadius - w / 2));
    p.restore();
}

// The painted page: background, wallpaper and outline; tiles and the dock are children.
class PageGridView::Canvas : public QWidget {
public:
    explicit Canvas(PageGridView* grid) : QWidget(nullptr), grid_(grid) { setAcceptDrops(true); }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& c = grid_->canvas_;
        if (!c.deviceMode || c.zoom <= 0 || !grid_->editor_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF screen(c.canvasOrigin(), QSizeF(c.canvas.width() * c.zoom, c.canvas.height() * c.zoom));
        p.save();
        p.setClipPath(paint::roundedRect(screen, DeviceScreenBoundary::cornerRadius));
        paintEditorBackground(p, screen, grid_->editor_->canvas().wallpaper());
        p.restore();
        DeviceScreenBoundary{true}.paintOutline(p, screen, devicePixelRatioF());
    }
    void dragEnterEvent(QDragEnterEvent* e) override { grid_->target_.handleDragEnter(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { grid_->target_.handleDragMove(e); }
    void dropEvent(QDropEvent* e) override { grid_->target_.handleDrop(e); }

private:
    PageGridView* grid_;
};

PageGridView::PageGridView(EditorModel* editor, QUndoStack* undo, double cellWidth, double cellHeight, double iconSide,
                           QWidget* parent)
    : QScrollArea(parent), editor_(editor), undo_(undo), cellWidth_(cellWidth), cellHeight_(cellHeight),
      iconSide_(iconSide), pictures_(std::make_shared<TilePictures>()) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    // Not a Tab stop of its own: its first tile is, and the arrows go on from there.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    auto* canvas = new Canvas(this);
    setWidget(canvas);
    // setWidget turns the fill on; the page is painted by the canvas itself.
    canvas->setAutoFillBackground(false);
    pageIndex_ = editor->session().currentPage();
    auto relay = [this] { relayout(); };
    connect(&editor->session(), &EditorSession::layoutChanged, this, relay);
    connect(&editor->session(), &EditorSession::metricsChanged, this, relay);
    connect(&editor->canvas(), &EditorCanvas::geometryChanged, this, relay);
    connect(&editor->canvas(), &EditorCanvas::wallpaperChanged, this, [this] { widget()->update(); });
    connect(&editor->session(), &EditorSession::currentPageChanged, this, [this] {
        if (editor_) setPageIndex(editor_->session().currentPage());
    });
    relayout();
}

void PageGridView::setPageIndex(int index) {
    if (pageIndex_ == index) return;
    pageIndex_ = index;
    relayout();
    // Every page is shown from its top.
    verticalScrollBar()->setValue(0);
}

std::vector<EntryTileView*> PageGridView::tiles() const {
    std::vector<EntryTileView*> out;
    for (const auto& t : tiles_)
        if (t) out.push_back(t);
    return out;
}

QRectF PageGridView::gridBounds() const {
    const auto& c = canvas_;
    const QPointF layer = c.layerOffset();
    const QRectF inCanvas((layer.x()) * c.zoom + c.marginX, layer.y() * c.zoom + c.paddingY,
                          c.content.width() * c.fit * c.zoom, c.content.height() * c.fit * c.zoom);
    return inCanvas.translated(widget()->pos() + viewport()->pos());
}

void PageGridView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    refit();
}

void PageGridView::setZoomLimit(double zoom) {
    if (zoomLimit_ == zoom) return;
    zoomLimit_ = zoom;
    refit();
}

void PageGridView::retireDock() {
    // The dock's tiles may hold the running drag.
    if (dragloop::running()) dragloop::retire(dock_);
    else delete dock_;
}

void PageGridView::rebuildTiles(const std::vector<tessellon::LayoutEntry>& entries) {
    // An edit rebuilds the tiles: the focus goes from the old tile to the new one, not by way
    // of the toolbar.
    const auto focused = EntryTileView::holdFocus(tiles_);
    // The new tiles take the old ones' pictures where they look the same.
    pictures_->retire(tiles_);
    // The dragged tile may be among these: it outlives the drag.
    for (auto& t : tiles_) dragloop::retire(t);
    tiles_.clear();
    TileStyle style;
    style.deviceAlignedTiles = canvas_.deviceMode;
    // Made in reading order, row by row, which is the order a screen reader lists them in; a
    // widget later in the layout may stand on an earlier row than an app before it.
    std::vector<std::size_t> reading(canvas_.placed.size());
    for (std::size_t i = 0; i < reading.size(); ++i) reading[i] = i;
    std::stable_sort(reading.begin(), reading.end(), [this](std::size_t a, std::size_t b) {
        const QRectF ra = canvas_.tileViewRect(a), rb = canvas_.tileViewRect(b);
        if (std::abs(ra.top() - rb.top()) > 0.5) return ra.top() < rb.top();
        return ra.left() < rb.left();
    });
    tiles_.resize(canvas_.placed.size());
    for (const std::size_t i : reading) {
        const auto& placed = canvas_.placed[i];
        auto* tile = new EntryTileView(editor_, entries[std::size_t(placed.index)],
                                       EntryLocation::page(pageIndex_, placed.index), canvas_.tileRects[i].size(),
                                       undo_, style, widget());
        tile->sharePictures(pictures_);
        tile->setGridCell(placed);
        tile->setGeometry(canvas_.tileViewRect(i).toRect());
        tile->show();
        tiles_[i] = tile;
    }
    EntryTileView::makeTabStop(tiles());
    EntryTileView::placeHeldFocus(focused, tiles());
}

void PageGridView::relayout() { layOut(true); }

void PageGridView::refit() { layOut(false); }

void PageGridView::layOut(bool rebuild) {
    if (!editor_ || relayingOut_) return;
    relayingOut_ = true;
    PageCanvasInput in;
    const auto& pages = editor_->session().layout().pages;
    if (pageIndex_ >= 0 && std::size_t(pageIndex_) < pages.size()) in.entries = pages[std::size_t(pageIndex_)].entries;
    in.metrics = editor_->session().metrics();
    in.geometry = editor_->canvas().geometry();
    in.dockEntryCount = std::int64_t(editor_->session().layout().dock.entries.size());
    in.cellWidth = cellWidth_;
    in.cellHeight = cellHeight_;
    in.iconSide = iconSide_;
    in.zoomLimit = zoomLimit_;
    const QSize viewportSize = viewport()->size();
    in.offered = QSizeF(viewportSize);
    const auto before = std::exchange(canvas_, layoutPageCanvas(in));
    if (!canvas_.deviceMode && canvas_.marginX < 0) {
        // Narrower than the page: keep the page's left edge in view instead of cutting it.
        in.offered.setWidth(canvas_.canvas.width());
        canvas_ = layoutPageCanvas(in);
    }
    const QSizeF occupied = canvas_.occupiedSize();
    widget()->resize(std::max(viewportSize.width(), int(std::ceil(occupied.width()))),
                     std::max(viewportSize.height(), int(std::ceil(occupied.height()))));

    // Tiles whose blocks keep their places on the grid only change size.
    const bool kept = !rebuild && tiles_.size() == canvas_.placed.size() && canvas_.tileRects == before.tileRects &&
                      canvas_.deviceMode == before.deviceMode &&
                      std::all_of(tiles_.begin(), tiles_.end(), [](const auto& t) { return !t.isNull(); });
    if (!kept) {
        rebuildTiles(in.entries);
        markTileList(widget(), "Page " + QString::number(pageIndex_ + 1));
    } else {
        for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i]->setGeometry(canvas_.tileViewRect(i).toRect());
    }

    const auto geometry = editor_->canvas().geometry();
    if (canvas_.deviceMode) {
        if (!dock_ || dockGeometry_ != geometry) {
            retireDock();
            dock_ = new DockView(editor_, geometry, canvas_.scale, undo_, widget());
            dockGeometry_ = geometry;
        }
        dock_->setZoom(canvas_.zoom);
        dock_->setGeometry(canvas_.dockViewRect().toRect());
        dock_->show();
        dock_->raise();
    } else if (dock_) {
        retireDock();
        dock_ = nullptr;
        dockGeometry_.reset();
    }
    target_ =
        BackgroundDropTarget(editor_, EntryLocation::page(pageIndex_, drops::endIndex), undo_, canvas_.excludedRects());
    widget()->update();
    relayingOut_ = false;
    // The plain page takes no more height than a whole page, so the outline around it and the
    // dock keeps to the tiles in a tall window; the room left goes around them.
    const int most = canvas_.deviceMode ? QWIDGETSIZE_MAX : int(std::ceil(canvas_.fullPageHeight));
    if (maximumHeight() != most) setMaximumHeight(most);
    emit gridBoundsChanged();
}

}  // namespace quorvane
