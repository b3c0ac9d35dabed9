/*
 * Turns grid and dock geometry into rectangles for the page editor's view. layoutPageCanvas places
 * entries with tessellon::GridPlacement. It then either scales a matched device's measured
 * geometry (device mode) or spaces cells by fixed gaps (plain mode), and sets zoom, fit and
 * margins. PageCanvas's methods map content rectangles through the layer offset, fit, zoom and
 * margins, in that order. The remaining functions serve hit testing, drop targeting and keyboard
 * stepping between placed blocks.
 */
#include "app/editor/canvas_layout.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {
// Dock tiles are drawn at these sizes and scaled by tileFactor so that their icon matches the
// device icon; for example, a 68-point icon at scale 1 gives a factor of about 1.26.
constexpr double dockTileIconSide = 54;
constexpr double dockTileWidth = 64;
constexpr double dockTileHeight = 54;
constexpr double dockTileIconShift = 5;  // the tile is 10 wider than its icon
}  // namespace

std::vector<QRectF> DeviceDockCanvas::excludedRects() const {
    // The slot after the last tile is excluded as well.
    auto rects = tiles;
    rects.push_back(appLibrary);
    return rects;
}

DeviceDockCanvas layoutDeviceDock(const DeviceDockGeometry& dock, double screenWidth, std::int64_t entryCount,
                                  double scale) {
    DeviceDockCanvas out;
    // The count is clamped so the int conversion cannot overflow, and layout() treats 0 as one
    // entry; the tiles below use the count floored at 0.
    out.device = dock.layout(int(std::clamp<std::int64_t>(entryCount, 0, 1 << 20)), screenWidth);
    out.scale = scale;
    const auto& l = out.device;
    const double t = l.iconSide * scale / dockTileIconSide;
    out.tileFactor = t;
    out.size = QSizeF(l.frame.width() * scale, l.frame.height() * scale);
    const auto n = std::max<std::int64_t>(entryCount, 0);
    for (std::int64_t i = 0; i < n; ++i) {
        // Each tile starts dockTileIconShift scaled units left of its icon, so the wider tile
        // stays centred on it.
        out.tiles.emplace_back((l.inset.x() + double(i) * l.pitch) * scale - dockTileIconShift * t, l.inset.y() * scale,
                               dockTileWidth * t, dockTileHeight * t);
    }
    // The slot follows the last tile at the same pitch and is sized as one device icon.
    out.appLibrary = QRectF((l.inset.x() + double(n) * l.pitch) * scale, l.inset.y() * scale, l.iconSide * scale,
                            l.iconSide * scale);
    return out;
}

PlainDockStrip layoutPlainDock(std::int64_t entryCount) {
    PlainDockStrip out;
    const auto n = std::max<std::int64_t>(entryCount, 0);
    for (std::int64_t i = 0; i < n; ++i) {
        out.tiles.emplace_back(PlainDockStrip::paddingX +
                                   double(i) * (PlainDockStrip::tileWidth + PlainDockStrip::spacing),
                               PlainDockStrip::paddingY, PlainDockStrip::tileWidth, PlainDockStrip::tileHeight);
    }
    // n tiles plus n - 1 gaps; for example, 3 entries give 3 tile widths and 2 spacings, and
    // padding is then added on both sides.
    const double rowWidth =
        n == 0 ? 0 : double(n) * PlainDockStrip::tileWidth + double(n - 1) * PlainDockStrip::spacing;
    const double rowHeight = n == 0 ? 0 : PlainDockStrip::tileHeight;
    out.size = QSizeF(rowWidth + 2 * PlainDockStrip::paddingX, rowHeight + 2 * PlainDockStrip::paddingY);
    return out;
}

// Zoom for a plain page and its dock strip sharing one height. The result is 1 when they fit or
// when an input is degenerate (NaN fails both tests); otherwise it is the room, less one point,
// divided by the height needed. For example, shared 400, padding 8, page 500 and dock 60 give room
// 384, needed 544 and zoom 383 / 544 ≈ 0.704.
double sharedPlainZoom(double shared, double fullPageHeight, double paddingY, double dockHeight) {
    const double room = shared - 2 * paddingY;
    const double needed = fullPageHeight - 2 * paddingY + dockHeight;
    if (!(room > 1) || !(needed > 0) || room >= needed) return 1;
    // The strip's height is rounded up to a whole point, which the page must not lose: one
    // point is kept for it.
    return (room - 1) / needed;
}

PageCanvas layoutPageCanvas(const PageCanvasInput& in) {
    PageCanvas c;
    // A geometry selects device mode, and its columns and rows override the metrics before
    // placement.
    c.deviceMode = in.geometry.has_value();
    auto metrics = in.metrics;
    if (c.deviceMode) {
        metrics.columns = in.geometry->columns;
        metrics.rows = in.geometry->rows;
    }
    c.placed = tessellon::GridPlacement::place(in.entries, metrics);
    c.rowsUsed = tessellon::GridPlacement::rowCount(c.placed);
    c.columns = metrics.columns;

    if (c.deviceMode) {
        const auto& g = *in.geometry;
        // scale maps device points to view points: an icon side of 54 against the device's 68
        // gives about 0.794.
        c.scale = in.iconSide / g.iconSide;
        c.pitchX = c.scale * g.columnPitch;
        c.pitchY = c.scale * g.rowPitch;
        // The tile is wider than its icon: its left edge sits half the difference further left.
        c.originX = c.scale * g.firstIconOrigin.x() - (in.cellWidth - in.iconSide) / 2;
        c.originY = c.scale * g.firstIconOrigin.y();
    } else {
        // Plain mode spaces cells by fixed gaps of 10 and 14.
        c.pitchX = in.cellWidth + 10;
        c.pitchY = in.cellHeight + 14;
    }

    const double columnsShown = double(std::max<std::int64_t>(c.columns, 1));
    const double rowsShown = double(std::max<std::int64_t>(c.rowsUsed, 1));
    // At least one column and one row are measured, so an empty page still has one cell's size.
    c.content = QSizeF(in.cellWidth + c.pitchX * (columnsShown - 1), in.cellHeight + c.pitchY * (rowsShown - 1));

    for (const auto& p : c.placed) {
        // Content coordinates, with the origin at the first cell; a block spanning 2 columns is
        // one pitch plus one cell wide.
        c.tileRects.emplace_back(double(p.column) * c.pitchX, double(p.row) * c.pitchY,
                                 double(p.columnSpan - 1) * c.pitchX + in.cellWidth,
                                 double(p.rowSpan - 1) * c.pitchY + in.cellHeight);
    }

    if (c.deviceMode) {
        const auto& g = *in.geometry;
        c.canvas = QSizeF(c.scale * g.screen.width(), c.scale * g.screen.height());
        const double deviceGridHeight = in.cellHeight + c.pitchY * (double(g.rows) - 1);
        // More rows used than the device grid holds shrink the content to the grid's height; a
        // non-finite or negative result becomes 0.
        c.fit = std::min(1.0, deviceGridHeight / c.content.height());
        if (!std::isfinite(c.fit) || c.fit < 0) c.fit = 0;
        // The ratio fits the whole device screen into the offered size; it is divided by scale
        // because the canvas is already scale times the screen.
        double ratio = std::min(in.offered.width() / g.screen.width(), in.offered.height() / g.screen.height());
        if (!(ratio > 0)) ratio = 0;  // negative, zero or not a number
        c.zoom = ratio / c.scale;
        if (!std::isfinite(c.zoom) || c.zoom < 0) c.zoom = 0;
        c.paddingY = 0;
        auto dock = layoutDeviceDock(g.dock, g.screen.width(), in.dockEntryCount, c.scale);
        // The dock's device frame position, in canvas coordinates.
        c.dockOffset = QPointF(dock.device.frame.x() * c.scale, dock.device.frame.y() * c.scale);
        c.dock = std::move(dock);
    } else {
        c.canvas = c.content;
        c.fit = 1;
        c.paddingY = 8;
        // Too little room shrinks the page rather than hide its last rows; measured on a whole
        // page, so that every page of the grid shows at one size.
        const double pageRows = std::max(double(std::max<std::int64_t>(metrics.rows, 1)), rowsShown);
        // For example, a page of 6 rows with only 2 used is still measured as 6 rows, while more
        // used rows than that are measured as used.
        c.fullPageHeight = in.cellHeight + c.pitchY * (pageRows - 1) + 2 * c.paddingY;
        const double room = in.offered.height() - 2 * c.paddingY;
        const double needed = c.fullPageHeight - 2 * c.paddingY;
        // Below 1 only when the room is positive but short; a positive zoomLimit caps it further.
        c.zoom = room > 0 && room < needed ? room / needed : 1;
        if (in.zoomLimit > 0) c.zoom = std::min(c.zoom, in.zoomLimit);
    }
    // Centres the zoomed canvas horizontally; the margin is negative when the canvas is wider than
    // the offered width.
    c.marginX = (in.offered.width() - c.canvas.width() * c.zoom) / 2;
    return c;
}

// The fit-scaled content stays horizontally centred within its unscaled width, after the device
// origin.
QPointF PageCanvas::layerOffset() const { return QPointF(originX + content.width() * (1 - fit) / 2, originY); }

QPointF PageCanvas::canvasOrigin() const { return QPointF(marginX, paddingY); }

QSizeF PageCanvas::occupiedSize() const { return QSizeF(canvas.width() * zoom, canvas.height() * zoom + 2 * paddingY); }

// Scales by fit, shifts by the layer offset, scales by zoom, then adds the margins; at() throws
// for an index out of range.
QRectF PageCanvas::tileViewRect(std::size_t i) const {
    const QRectF& r = tileRects.at(i);
    const QPointF layer = layerOffset();
    return QRectF((r.x() * fit + layer.x()) * zoom + marginX, (r.y() * fit + layer.y()) * zoom + paddingY,
                  r.width() * fit * zoom, r.height() * fit * zoom);
}

QRectF PageCanvas::dockViewRect() const {
    // An empty rect in plain mode, where no dock is laid out.
    if (!dock) return {};
    return QRectF(marginX + dockOffset.x() * zoom, paddingY + dockOffset.y() * zoom, dock->size.width() * zoom,
                  dock->size.height() * zoom);
}

std::optional<std::vector<QRectF>> PageCanvas::excludedRects() const {
    // nullopt in plain mode; in device mode, every tile's view rect plus the dock's.
    if (!deviceMode) return std::nullopt;
    std::vector<QRectF> rects;
    for (std::size_t i = 0; i < tileRects.size(); ++i) rects.push_back(tileViewRect(i));
    rects.push_back(dockViewRect());
    return rects;
}

// A zero, negative or non-finite width gives the middle; otherwise x / width, unclamped.
double hoverFraction(double x, double width) {
    if (!(width > 0) || !std::isfinite(width)) return 0.5;
    return x / width;
}

// Each tile's horizontal extent goes to DropTargeting::nearerEdge in tile order, and that function
// makes the choice.
std::optional<tessellon::DropTargeting::Edge> nearerTileEdge(const std::vector<QRectF>& tiles, double x) {
    std::vector<tessellon::DropTargeting::Span> spans;
    spans.reserve(tiles.size());
    for (const auto& tile : tiles) spans.push_back({tile.left(), tile.right()});
    return tessellon::DropTargeting::nearerEdge(spans, x);
}

// Half-open: left and top edges inside, right and bottom outside, so adjacent rects never both
// contain a point.
bool containsPoint(const QRectF& rect, const QPointF& point) {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() && point.y() < rect.bottom();
}

namespace {

// Row-major reading order.
bool readsBefore(const tessellon::PlacedEntry& a, const tessellon::PlacedEntry& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// Columns between two blocks' column ranges; 0 when they share one.
std::int64_t columnGap(const tessellon::PlacedEntry& a, const tessellon::PlacedEntry& b) {
    // For example, a at columns 0–1 (span 2) and b at column 3 give 3 - 2 + 1 = 2; adjacent blocks
    // give 1.
    if (b.column >= a.column + a.columnSpan) return b.column - (a.column + a.columnSpan) + 1;
    if (a.column >= b.column + b.columnSpan) return a.column - (b.column + b.columnSpan) + 1;
    return 0;
}

}  // namespace

// Right and left go to the next or previous block in reading order. Down and up go to the nearest
// block lying wholly below or above, preferring the nearest row, then the smallest column gap from
// the current block, then the leftmost. An out-of-range start or no candidate gives nullopt.
std::optional<std::size_t> gridStep(const std::vector<tessellon::PlacedEntry>& placed, std::size_t from,
                                    GridStep step) {
    if (from >= placed.size()) return std::nullopt;
    const auto& here = placed[from];
    std::optional<std::size_t> best;
    auto better = [&](std::size_t i) {
        const auto& t = placed[i];
        if (!best) return true;
        const auto& b = placed[*best];
        switch (step) {
        case GridStep::right: return readsBefore(t, b);
        case GridStep::left: return readsBefore(b, t);
        case GridStep::down:
        case GridStep::up: {
            // Negating the bottom edge makes the nearest block above the smallest key, so one
            // comparison serves both directions.
            const std::int64_t tRow = step == GridStep::down ? t.row : -(t.row + t.rowSpan);
            const std::int64_t bRow = step == GridStep::down ? b.row : -(b.row + b.rowSpan);
            if (tRow != bRow) return tRow < bRow;
            if (columnGap(here, t) != columnGap(here, b)) return columnGap(here, t) < columnGap(here, b);
            return t.column < b.column;
        }
        }
        return false;
    };
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (i == from) continue;
        const auto& t = placed[i];
        bool candidate = false;
        switch (step) {
        case GridStep::right: candidate = readsBefore(here, t); break;
        case GridStep::left: candidate = readsBefore(t, here); break;
        case GridStep::down: candidate = t.row >= here.row + here.rowSpan; break;
        case GridStep::up: candidate = t.row + t.rowSpan <= here.row; break;
        }
        if (candidate && better(i)) best = i;
    }
    return best;
}

// Fewer than 2 device folder columns, including 0 and negative counts, fall back to one column.
std::int64_t folderGridColumns(std::int64_t deviceFolderColumns) {
    return deviceFolderColumns >= 2 ? deviceFolderColumns : 1;
}

}  // namespace quorvane
