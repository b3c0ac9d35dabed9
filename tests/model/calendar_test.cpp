/*
 * Checks the calendar helpers that convert between civil dates, days counted from 1970-01-01 and
 * whole Unix seconds, and the ISO text they write and read with a trailing Z. It also checks Date,
 * whose value counts seconds from the reference instant that prints as 2001-01-01T00:00:00Z. Day
 * counts and ISO text are each checked both ways against one table, so every row proves the round
 * trip as well as each direction.
 */
#include "tessellon/model/date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

using namespace tessellon;

namespace {

TEST(Calendar, LeapYearsAndMonthLengths) {
    // Years are plain signed integers with no gap at zero: 0 is a multiple of 400 and -4 of 4,
    // while 1900 and 2100 are centuries not divisible by 400.
    for (std::int64_t year : {2000, 2024, 1600, 0, -4}) EXPECT_TRUE(calendar::isLeapYear(year)) << year;
    for (std::int64_t year : {1900, 2023, 2100, -1}) EXPECT_FALSE(calendar::isLeapYear(year)) << year;
    EXPECT_EQ(calendar::daysInMonth(2024, 2), 29u);
    EXPECT_EQ(calendar::daysInMonth(1900, 2), 28u);
    EXPECT_EQ(calendar::daysInMonth(2023, 4), 30u);
    EXPECT_EQ(calendar::daysInMonth(2023, 12), 31u);
}

// Day 0 is 1970-01-01. For 2000-02-29, 1970 through 1999 give 30 × 365 + 7 leap days = 10957, and
// the 31 January days and 28 February days before the 29th bring it to 11016. The 307 days left in
// 2000 then reach 11323 for 2001-01-01.
TEST(Calendar, DaysAndCivilDatesRoundTrip) {
    struct Case {
        std::int64_t year;
        unsigned month, day;
        std::int64_t days;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {1970, 1, 1, 0},          {1969, 12, 31, -1},       {2000, 2, 29, 11016},
        {2001, 1, 1, 11323},      {0, 1, 1, -719528},       {9999, 12, 31, 2932896},
        {-1, 12, 31, -719529},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(calendar::daysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
        std::int64_t year;
        unsigned month, day;
        calendar::civilFromDays(c.days, year, month, day);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
}

TEST(Calendar, IsoTextWritesAndReadsWholeSeconds) {
    struct Case {
        std::int64_t unix;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {978307200, "2001-01-01T00:00:00Z"},
        {1709251199, "2024-02-29T23:59:59Z"},
        {-62135596800, "0001-01-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calendar::isoText(c.unix), c.text);
        EXPECT_EQ(calendar::parseIsoText(c.text), c.unix) << c.text;
    }
    // The table shows that 978307200 is written as 2001-01-01T00:00:00Z, so earliestIsoSeconds and
    // latestIsoSeconds count from that instant, and adding it must give the same two four-digit
    // ends as the table.
    EXPECT_EQ(calendar::isoText(static_cast<std::int64_t>(calendar::earliestIsoSeconds) + 978307200),
              "0001-01-01T00:00:00Z");
    EXPECT_EQ(calendar::isoText(static_cast<std::int64_t>(calendar::latestIsoSeconds) + 978307200),
              "9999-12-31T23:59:59Z");
}

TEST(Calendar, DateTextRoundsDownAndKeepsToFourDigitYears) {
    struct Case {
        double unix;
        const char* text;
    };
    // Fractions are floored, so -0.5 becomes -1 and 253402300799.999 stays in 9999. Year 0 starts
    // at -719528 days × 86400 = -62167219200. Half a second earlier, 253402300800 (2932897 days,
    // year 10000), NaN and infinity all give empty text.
    const std::vector<Case> cases = {
        {978307200.0, "2001-01-01T00:00:00Z"},
        {1740821400.75, "2025-03-01T09:30:00Z"},
        {-0.5, "1969-12-31T23:59:59Z"},
        {-62167219200.0, "0000-01-01T00:00:00Z"},
        {-62167219200.5, ""},
        {253402300799.999, "9999-12-31T23:59:59Z"},
        {253402300800.0, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(isoDateText(Date::fromUnixSeconds(c.unix)), c.text) << c.unix;
    // The constructor takes seconds from the reference instant rather than from 1970, so zero
    // prints as 2001.
    EXPECT_EQ(isoDateText(Date(0.0)), "2001-01-01T00:00:00Z");
}

TEST(Calendar, ClockTimesCountFromTheReferenceDate) {
    using namespace std::chrono;
    const system_clock::time_point reference{seconds(Date::referenceUnixSeconds)};
    EXPECT_EQ(Date::fromTimePoint(reference), Date(0.0));
    EXPECT_EQ(Date::fromTimePoint(reference + milliseconds(1500)), Date(1.5));
    // A default time point is the clock's epoch, 1970, which lands at minus the reference seconds.
    EXPECT_EQ(Date::fromTimePoint(system_clock::time_point{}), Date(-static_cast<double>(Date::referenceUnixSeconds)));
    // 2001 is not a leap year, so 365 days from the reference is exactly 2002-01-01.
    EXPECT_EQ(isoDateText(Date::fromTimePoint(reference + hours(24 * 365))), "2002-01-01T00:00:00Z");
}

TEST(Calendar, IsoTextRejectsMalformedOrImpossibleTimes) {
    // Each text breaks one rule: the trailing Z, no surrounding space, T as the separator, a day
    // the month lacks that year, months and days counted from 1, an hour below 24, a minute and
    // second below 60, a two-digit month, and an unsigned four-digit year.
    for (const char* text :
         {"", "2024-02-29T23:59:59", " 2024-02-29T23:59:59Z", "2024-02-29 23:59:59Z", "2023-02-29T00:00:00Z",
          "2024-13-01T00:00:00Z", "2024-00-10T00:00:00Z", "2024-01-00T00:00:00Z", "2024-01-01T24:00:00Z",
          "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z", "2024-1-01T00:00:00Z", "+024-01-01T00:00:00Z"}) {
        EXPECT_EQ(calendar::parseIsoText(text), std::nullopt) << text;
    }
}

} // namespace
