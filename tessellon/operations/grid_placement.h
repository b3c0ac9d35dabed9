#pragma once

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessellon {

// One entry's block on the icon grid; every number counts from 0.
struct PlacedEntry {
    std::int64_t index = 0; // position in the page's entry list
    std::int64_t column = 0;
    std::int64_t row = 0;
    std::int64_t columnSpan = 1;
    std::int64_t rowSpan = 1;

    friend bool operator==(const PlacedEntry&, const PlacedEntry&) = default;
};

// Lays a page out the way the device fills it: each entry in order takes the first
// free block big enough for it, scanning rows from the top left.
namespace GridPlacement {

// One record per entry, in entry order. The grid is `columns` wide (at least 1)
// and grows downward without limit. Widgets take the block of their "gridSize"
// ("small" when the size is unknown); everything else one cell.
std::vector<PlacedEntry> place(const std::vector<LayoutEntry>& entries, const DeviceMetrics& metrics);

// The largest row + rowSpan, or 0 for no records.
std::int64_t rowCount(const std::vector<PlacedEntry>& placed);

// Where the entry at `location` stands, in words read aloud, counting from 1: "Page 1, row 2,
// column 3", "Dock, position 2", or in a folder its own page and grid, "Page 1, row 1,
// column 2, in folder Work". Empty when the location does not resolve.
std::string spokenPosition(const HomeScreenLayout& layout, const DeviceMetrics& metrics, const EntryLocation& location);

} // namespace GridPlacement

} // namespace tessellon
