#pragma once

#include <cstdint>

namespace tessellon {

// Turns a drag hovering over a tile into a drop decision and a move index.
class DropTargeting {
public:
    DropTargeting() = delete;

    enum class Zone { before, center, after };

    // Below 0.3 before, above 0.7 after; in between (bounds included) center when
    // the entries may merge, else before.
    static Zone zone(double fraction, bool mergeable);

    // The insertion index as seen on screen: the tile's index, plus 1 for `after`.
    static std::int64_t visualIndex(std::int64_t tileIndex, Zone zone);

    // The index for a move, which counts positions after the source has been taken
    // out of its container.
    static std::int64_t finalIndex(std::int64_t visual, bool sameArray, std::int64_t sourceIndex);
};

} // namespace tessellon
