#pragma once

#include "tessellon/model/date.h"

#include <chrono>
#include <functional>

namespace tessellon {

// Blocks the calling thread for the given seconds. The programs sleep for real; tests
// record the waits or move a clock instead, so settles and retries cost no time.
using Sleeper = std::function<void(double seconds)>;

// A monotonic clock for deadlines and elapsed time; tests move it by hand.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The date stamped on new records; Date::now in the programs.
using WallClock = std::function<Date()>;

// The real sleep; nothing for zero, negative or NaN seconds.
void sleepFor(double seconds);

// The sleeper's wait, or the real sleep when it is empty.
void sleepWith(const Sleeper& sleeper, double seconds);
// The clock's reading, or the steady clock's when it is empty.
std::chrono::steady_clock::time_point readClock(const MonotonicClock& clock);

} // namespace tessellon
