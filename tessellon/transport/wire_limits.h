#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessellon {

// The largest message body we accept from a peer (usbmux reply, lockdown reply,
// service frame). Lengths are 32-bit on the wire; a broken or hostile peer must not
// make us allocate gigabytes.
inline constexpr std::uint64_t maxWireMessageBytes = 64ull * 1024 * 1024;

// A frame's 32-bit length prefix (big-endian) from its first four bytes.
inline std::uint32_t readBE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// A time-out in seconds as whole milliseconds, truncated toward zero and saturated.
std::int64_t timeoutMilliseconds(double seconds);
// Milliseconds as nanoseconds, saturated at the 64-bit limits.
std::int64_t millisecondsToNanoseconds(std::int64_t milliseconds);
// The seconds a time-out of that many milliseconds reports.
double timeoutSeconds(double seconds);

// Seconds as a whole number truncated toward zero ("20" for 20.5, "-2" for -2.9);
// values beyond the 64-bit range saturate, NaN reads "nan".
std::string wholeSecondsText(double seconds);

} // namespace tessellon
