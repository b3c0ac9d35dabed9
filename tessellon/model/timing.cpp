/*
 * Falls back to the real sleep and the steady clock whenever the given Sleeper or MonotonicClock
 * is empty, so callers may pass neither.
 */
#include "tessellon/model/timing.h"

#include <thread>

namespace tessellon {

void sleepFor(double seconds) {
    // Any comparison with NaN is false, so this one test skips NaN as well as zero and negatives.
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void sleepWith(const Sleeper& sleeper, double seconds) {
    if (sleeper) {
        sleeper(seconds);
    } else {
        sleepFor(seconds);
    }
}

std::chrono::steady_clock::time_point readClock(const MonotonicClock& clock) {
    return clock ? clock() : std::chrono::steady_clock::now();
}

} // namespace tessellon
