#pragma once

// Where everything on the editor canvas goes, as plain arithmetic: the views paint and
// hit-test from these numbers only, so what is drawn and what takes a drop cannot disagree.
// Lengths are canvas points unless a name says device points.

#include "app/editor/canvas_geometry.h"

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/drop_targeting.h"
#include "tessellon/operations/grid_placement.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane {

// The dock drawn inside the device picture, in the dock's own coordinates (origin at the
// top-left corner of its frame, canvas points before the page's zoom).
struct DeviceDockCanvas {
    DeviceDockGeometry::Layout device;  // frame, icon side, pitch and inset in device points
    double scale = 1;                   // canvas points per device point
    double tileFactor = 1;              // dock tiles are drawn at this multiple of a 54-point icon
    QSizeF size;                        // frame size × scale
    std::vector<QRectF> tiles;          // one 64 t × 54 t frame per dock entry
    QRectF appLibrary;                  // the square after the last entry
    // Tiles, then the App Library square: where the dock's background refuses drops.
    std::vector<QRectF> excludedRects() const;
};

// The free-standing dock strip used when no device geometry is known.
struct PlainDockStrip {
    static constexpr double tileWidth = 64;
    static constexpr double tileHeight = 76;
    static constexpr double spacing = 12;
    static constexpr double paddingX = 20;
    static constexpr double paddingY = 10;
    QSizeF size;
    std::vector<QRectF> tiles;
};

// One page of the grid: tile blocks, the dock and the drop-free areas.
struct PageCanvas {
    bool deviceMode = false;
    double scale = 1;  // s: canvas points per device point (1 in plain mode)
    double pitchX = 0;
    double pitchY = 0;
    double originX = 0;
    double originY = 0;
    std::int64_t columns = 0;
    std::int64_t rowsUsed = 0;
    QSizeF content;       // the tile layer before the fit factor
    QSizeF canvas;        // content (plain) or s × screen (device)
    double fit = 1;       // shrink of the tile layer when the page needs more rows than the device
    double zoom = 1;      // z: the whole canvas fitted into the offered area
    double marginX = 0;   // W: horizontal margin of the centred, zoomed canvas
    double paddingY = 0;  // 8 above and below in plain mode
    // Plain mode: the height a whole page of the grid takes at zoom 1, padding included; the
    // most room the page can use. 0 in device mode.
    double fullPageHeight = 0;
    std::vector<tessellon::PlacedEntry> placed;
    std::vector<QRectF> tileRects;  // per placed entry, in tile-layer coordinates
    std::optional<DeviceDockCanvas> dock;
    QPointF dockOffset;  // top-left of the dock inside the canvas (device mode)

    // Top-left of the shrunk tile layer inside the canvas.
    QPointF layerOffset() const;
    // Top-left of the canvas in the grid's own coordinates (the offered area).
    QPointF canvasOrigin() const;
    // Size the zoomed canvas takes, padding included (what a scroll area must hold).
    QSizeF occupiedSize() const;
    // A placed entry's block in the grid's own coordinates.
    QRectF tileViewRect(std::size_t i) const;
    // The dock frame in the grid's own coordinates (device mode).
    QRectF dockViewRect() const;
    // Device mode: every tile block, then the dock; plain mode: none (nothing excluded).
    std::optional<std::vector<QRectF>> excludedRects() const;
};

struct PageCanvasInput {
    std::vector<tessellon::LayoutEntry> entries;  // the page's entries (empty past the last page)
    tessellon::DeviceMetrics metrics;
    std::optional<DeviceCanvasGeometry> geometry;
    std::int64_t dockEntryCount = 0;
    double cellWidth = 76;
    double cellHeight = 76;
    double iconSide = 54;
    QSizeF offered;
    // Plain mode: the most the page is zoomed, the zoom it shares with the dock strip below it.
    double zoomLimit = 1;
};

PageCanvas layoutPageCanvas(const PageCanvasInput& input);
DeviceDockCanvas layoutDeviceDock(const DeviceDockGeometry& dock, double screenWidth, std::int64_t entryCount,
                                  double scale);
PlainDockStrip layoutPlainDock(std::int64_t entryCount);

// Plain mode: the one zoom of the page and the dock strip below it, which share `shared`
// points of height: a page of `fullPageHeight` (its `paddingY` above and below kept unzoomed)
// and a strip of `dockHeight`, both at zoom 1. 1 when both fit, or when there is no room at all.
double sharedPlainZoom(double shared, double fullPageHeight, double paddingY, double dockHeight);

// Pointer position across a tile: x ÷ width, or 0.5 for a width that is 0, negative or
// not a number. Not clamped.
double hoverFraction(double x, double width);

// The edge a drop at `x` between a row's tiles (their frames, in order) inserts at: the nearer
// one, so a drop in a gap lands where the insertion bar is shown, not at the row's end.
std::optional<tessellon::DropTargeting::Edge> nearerTileEdge(const std::vector<QRectF>& tiles, double x);

// Half-open containment: minX ≤ x < maxX and minY ≤ y < maxY.
bool containsPoint(const QRectF& rect, const QPointF& point);

// An arrow key's step between a page's placed entries.
enum class GridStep { left, right, up, down };

// Where `step` goes from `placed[from]`, as an index into `placed`; nothing past the page's
// edge. Left and Right follow reading order, each block read at its top-left cell (row by row,
// as the page is listed), so Right past a row's end goes on to the next row. Up and Down go to
// the nearest row above or below with a block wholly there, to the block nearest in column:
// one that shares a column with the block left, else the nearest, the left one of two.
std::optional<std::size_t> gridStep(const std::vector<tessellon::PlacedEntry>& placed, std::size_t from, GridStep step);

// Columns of a folder page: the device's count when it is 2 or more, else 1.
std::int64_t folderGridColumns(std::int64_t deviceFolderColumns);

}  // namespace quorvane
