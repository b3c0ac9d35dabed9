#pragma once

#include <chrono>
#include <compare>

namespace tessellon {

// A point in time as the device and the stored files carry it: seconds since
// 2001-01-01T00:00:00Z as a raw double. The double is kept bit-exact wherever a
// date passes through untouched, because fingerprints hash its bits.
struct Date {
    static constexpr double unixEpochOffset = 978307200.0;

    double secondsSinceReferenceDate = 0.0;

    constexpr Date() = default;
    constexpr explicit Date(double seconds) : secondsSinceReferenceDate(seconds) {}

    static Date now() {
        using namespace std::chrono;
        const double unix = duration<double>(system_clock::now().time_since_epoch()).count();
        return Date(unix - unixEpochOffset);
    }
    static constexpr Date fromUnixSeconds(double unix) { return Date(unix - unixEpochOffset); }
    constexpr double unixSeconds() const { return secondsSinceReferenceDate + unixEpochOffset; }

    friend constexpr bool operator==(Date a, Date b) {
        return a.secondsSinceReferenceDate == b.secondsSinceReferenceDate;
    }
    friend constexpr std::partial_ordering operator<=>(Date a, Date b) {
        return a.secondsSinceReferenceDate <=> b.secondsSinceReferenceDate;
    }
};

} // namespace tessellon
