/*
 * Converts time-outs between seconds, milliseconds and nanoseconds, truncating toward zero and
 * clamping to the 64-bit range at each step, so no value overflows; NaN becomes 0 as a number and
 * "nan" as text.
 */
#include "tessellon/transport/wire_limits.h"

#include <cmath>
#include <limits>

namespace tessellon {

namespace {

std::int64_t truncateSaturating(double value) {
    constexpr auto maxValue = std::numeric_limits<std::int64_t>::max();
    constexpr auto minValue = std::numeric_limits<std::int64_t>::min();
    // Checked first because NaN fails both comparisons below.
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (value >= 9223372036854775808.0) return maxValue;
    if (value < -9223372036854775808.0) return minValue;
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace

std::int64_t timeoutMilliseconds(double seconds) { return truncateSaturating(seconds * 1000.0); }

std::int64_t millisecondsToNanoseconds(std::int64_t milliseconds) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(milliseconds, std::int64_t{1000000}, &result)) {
        // The input's sign picks the limit; for example, 9223372036855 ms overflows and gives the
        // maximum.
        return milliseconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

double timeoutSeconds(double seconds) {
    // Reports only what whole milliseconds keep: 2.5009 s becomes 2500 ms, then 2500000000 ns,
    // then 2.5 s.
    return static_cast<double>(millisecondsToNanoseconds(timeoutMilliseconds(seconds))) / 1e9;
}

std::string wholeSecondsText(double seconds) {
    if (std::isnan(seconds)) return "nan";
    return std::to_string(truncateSaturating(seconds));
}

} // namespace tessellon
