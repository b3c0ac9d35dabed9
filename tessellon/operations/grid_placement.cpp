/*
 * Lays the entries of a page onto a grid the device's column count wide, each one taking the first
 * free block, scanning rows top to bottom and columns left to right. Widgets take their footprint
 * from the device metrics, and every other entry takes one cell. rowCount reads the grid's height
 * off the placement, and spokenPosition turns an entry's location into one-based text, rerunning
 * the placement for home-page entries.
 */
#include "tessellon/operations/grid_placement.h"

#include "tessellon/operations/layout_editing.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

namespace tessellon {
namespace {

struct Cell {
    std::int64_t row;
    std::int64_t column;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Cells are kept as (row, column) pairs rather than row × width + column, so a
// hand-edited huge column count cannot overflow the cell number.
struct CellHash {
    std::size_t operator()(const Cell& cell) const {
        const std::size_t h = std::hash<std::int64_t>{}(cell.row);
        // Combines the two coordinate hashes so that cells with swapped row and column usually
        // hash apart.
        return h ^ (std::hash<std::int64_t>{}(cell.column) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

} // namespace

std::vector<PlacedEntry> GridPlacement::place(const std::vector<LayoutEntry>& entries, const DeviceMetrics& metrics) {
    // A device reporting zero or negative columns still gets a grid one column wide.
    const std::int64_t width = std::max<std::int64_t>(1, metrics.columns);
    std::unordered_set<Cell, CellHash> occupied;
    std::vector<PlacedEntry> placed;
    placed.reserve(entries.size());

    for (std::size_t index = 0; index < entries.size(); ++index) {
        std::int64_t w = 1;
        std::int64_t h = 1;
        if (const Widget* widget = entries[index].widget()) {
            auto footprint = metrics.widgetFootprint(widget->gridSize());
            // An unknown grid size falls back to the small footprint; if that is missing as well,
            // the widget stays one cell.
            if (!footprint) footprint = metrics.widgetFootprint("small");
            if (footprint) {
                w = footprint->columns;
                h = footprint->rows;
            }
        }
        // A device reporting no columns still gets blocks of at least one cell that
        // fit the grid, so the scan always ends.
        w = std::clamp<std::int64_t>(w, 1, width);
        h = std::max<std::int64_t>(h, 1);

        auto isFree = [&](std::int64_t r, std::int64_t c) {
            for (std::int64_t dr = 0; dr < h; ++dr) {
                for (std::int64_t dc = 0; dc < w; ++dc) {
                    if (occupied.count(Cell{r + dr, c + dc})) return false;
                }
            }
            return true;
        };

        bool done = false;
        // Unbounded on purpose: w never exceeds width, so lastColumn is at least 0, and some row
        // below all occupied cells is always free. Example, width 4: a 2×2 widget takes rows 0–1,
        // columns 0–1; the next three apps land at row 0 column 2, row 0 column 3 and row 1 column
        // 2.
        for (std::int64_t r = 0; !done; ++r) {
            const std::int64_t lastColumn = width - w;
            for (std::int64_t c = 0; c <= lastColumn && !done; ++c) {
                if (!isFree(r, c)) continue;
                for (std::int64_t dr = 0; dr < h; ++dr) {
                    for (std::int64_t dc = 0; dc < w; ++dc) occupied.insert(Cell{r + dr, c + dc});
                }
                placed.push_back(PlacedEntry{static_cast<std::int64_t>(index), c, r, w, h});
                done = true;
            }
        }
    }
    return placed;
}

std::int64_t GridPlacement::rowCount(const std::vector<PlacedEntry>& placed) {
    std::int64_t rows = 0;
    bool first = true;
    for (const auto& entry : placed) {
        std::int64_t bottom = 0;
        // A bottom past the 64-bit range saturates instead of wrapping. Example: row 3 with span 2
        // gives 5.
        if (__builtin_add_overflow(entry.row, entry.rowSpan, &bottom)) {
            bottom =
                entry.rowSpan > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        }
        // The first entry sets rows directly, so an empty placement gives 0 and otherwise the
        // result is the largest bottom.
        rows = first ? bottom : std::max(rows, bottom);
        first = false;
    }
    return rows;
}

std::string GridPlacement::spokenPosition(const HomeScreenLayout& layout, const DeviceMetrics& metrics,
                                          const EntryLocation& location) {
    // An empty string means the location addresses no entry.
    if (!LayoutEdits::entry(layout, location)) return {};
    auto cell = [](std::int64_t row, std::int64_t column) {
        return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1);
    };
    switch (location.kind()) {
    case EntryLocation::Kind::dock: return "Dock, position " + std::to_string(location.index() + 1);
    case EntryLocation::Kind::page: {
        const auto& entries = layout.pages[static_cast<std::size_t>(location.page())].entries;
        // The whole page is placed because an entry's cell depends on every entry before it.
        const auto placed = place(entries, metrics)[static_cast<std::size_t>(location.index())];
        return "Page " + std::to_string(location.page() + 1) + ", " + cell(placed.row, placed.column);
    }
    case EntryLocation::Kind::folder: break;
    }
    const auto folder = LayoutEdits::entry(layout, EntryLocation::page(location.page(), location.entry()));
    // Folder interiors fill row by row, folderColumns wide. Example: index 5 with 3 columns reads
    // as row 2, column 3, and the page named is the folder's interior page.
    const std::int64_t columns = std::max<std::int64_t>(1, metrics.folderColumns);
    return "Page " + std::to_string(location.folderPage() + 1) + ", " +
           cell(location.index() / columns, location.index() % columns) + ", in folder " +
           folder->folder()->displayName;
}

} // namespace tessellon
