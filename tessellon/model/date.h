#pragma once

#include <bit>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessellon {

// A point in time as the device and the stored files carry it: seconds since
// 2001-01-01T00:00:00Z as a raw double. The double is kept bit-exact wherever a
// date passes through untouched, because fingerprints hash its bits.
// Equal when numerically equal (so +0 and -0 alike), or when both are NaN with the
// same bits: a value read from a device must equal itself, or every later compare
// against that state fails.
constexpr bool sameDouble(double a, double b) {
    return a == b || (a != a && b != b && std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b));
}

struct Date {
    // 2001-01-01T00:00:00Z in Unix seconds.
    static constexpr std::int64_t referenceUnixSeconds = 978307200;
    static constexpr double unixEpochOffset = static_cast<double>(referenceUnixSeconds);

    double secondsSinceReferenceDate = 0.0;

    constexpr Date() = default;
    constexpr explicit Date(double seconds) : secondsSinceReferenceDate(seconds) {}

    static Date now() { return fromTimePoint(std::chrono::system_clock::now()); }
    static constexpr Date fromUnixSeconds(double unix) { return Date(unix - unixEpochOffset); }
    static Date fromTimePoint(std::chrono::system_clock::time_point when) {
        return fromUnixSeconds(std::chrono::duration<double>(when.time_since_epoch()).count());
    }
    constexpr double unixSeconds() const { return secondsSinceReferenceDate + unixEpochOffset; }

    friend constexpr bool operator==(Date a, Date b) {
        return sameDouble(a.secondsSinceReferenceDate, b.secondsSinceReferenceDate);
    }
    friend constexpr std::partial_ordering operator<=>(Date a, Date b) {
        return a.secondsSinceReferenceDate <=> b.secondsSinceReferenceDate;
    }
};

// Proleptic Gregorian calendar in UTC, shared by every date text the system reads or writes.
namespace calendar {

struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1; // 1...12
    unsigned day = 1;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

bool isLeapYear(std::int64_t year);
unsigned daysInMonth(std::int64_t year, unsigned month);

// Days since 1970-01-01, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

// Whole Unix seconds to the civil time, and back (the fields are not checked).
CivilTime civilFromUnixSeconds(std::int64_t unixSeconds);
std::int64_t unixSecondsFromCivil(const CivilTime& time);

// True when every field is in range: the day within its month, at most 23:59:59.
bool isValid(const CivilTime& time);

// A fixed-width field of ASCII digits at text[at...at+count), which must lie inside text.
std::optional<unsigned> fixedDigits(std::string_view text, std::size_t at, std::size_t count);

// "yyyy-MM-ddTHH:mm:ssZ". Formatting needs a year from 0 to 9999.
inline constexpr std::size_t isoTextLength = 20;
void writeIsoText(std::int64_t unixSeconds, char* out); // writes isoTextLength characters
std::string isoText(std::int64_t unixSeconds);
// Exactly that form, no surrounding space; nullopt when malformed or out of range.
std::optional<std::int64_t> parseIsoText(std::string_view text);

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z in Unix seconds: the instants written
// with a four-digit year.
inline constexpr std::int64_t firstFourDigitYearSecond = -62167219200;
inline constexpr std::int64_t lastFourDigitYearSecond = 253402300799;

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z as seconds since the 2001 reference: the
// dates a property list's text form carries, which has no year 0 (a leap year).
inline constexpr double earliestIsoSeconds =
    static_cast<double>(firstFourDigitYearSecond + 366 * 86400 - Date::referenceUnixSeconds);
inline constexpr double latestIsoSeconds = static_cast<double>(lastFourDigitYearSecond - Date::referenceUnixSeconds);

} // namespace calendar

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, rounded down to the second; empty for a date outside
// the years 0000 to 9999 or NaN.
std::string isoDateText(Date date);

} // namespace tessellon
