#include "tessellon/operations/drop_targeting.h"

#include <limits>

namespace tessellon {

DropTargeting::Zone DropTargeting::zone(double fraction, bool mergeable) {
    if (fraction < 0.3) return Zone::before;
    if (fraction > 0.7) return Zone::after;
    return mergeable ? Zone::center : Zone::before;
}

std::int64_t DropTargeting::visualIndex(std::int64_t tileIndex, Zone zone) {
    if (zone != Zone::after) return tileIndex;
    // Saturate rather than overflow on an absurd index.
    return tileIndex == std::numeric_limits<std::int64_t>::max() ? tileIndex : tileIndex + 1;
}

std::int64_t DropTargeting::finalIndex(std::int64_t visual, bool sameArray, std::int64_t sourceIndex) {
    // sourceIndex < visual, so visual - 1 cannot overflow.
    return sameArray && sourceIndex < visual ? visual - 1 : visual;
}

} // namespace tessellon
