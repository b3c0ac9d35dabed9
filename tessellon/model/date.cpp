/*
 * Converts between Unix seconds and proleptic Gregorian UTC civil time by way of day counts from
 * 1970-01-01, and formats or parses the fixed 20-character "yyyy-MM-ddTHH:mm:ssZ" form.
 * civilFromUnixSeconds splits seconds into a floored day count and a second of the day, then
 * civilFromDays turns the days into a date; unixSecondsFromCivil reverses this through
 * daysFromCivil. parseIsoText checks separators, digits and field ranges before converting, and
 * isoDateText floors a Date's double and checks its range before formatting.
 */
#include "tessellon/model/date.h"

#include <cmath>

namespace tessellon::calendar {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Two decimal digits of 0...99.
void writeTwo(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

} // namespace

// For example "07" gives 7; a sign, space or any other non-digit gives nullopt.
std::optional<unsigned> fixedDigits(std::string_view text, std::size_t at, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// 1900 is not a leap year, 2000 is.
bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; isValid checks that before it calls this.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Era-based arithmetic: exact for every representable year, negative ones included.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so Jan and Feb belong to the previous year and the leap day
    // falls last.
    year -= month <= 2;
    // Floor division, so that negative years map to the era below.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // March is month index 0. For 1970-01-01: the year becomes 1969, era 4, yearOfEra 369,
    // dayOfYear 306, dayOfEra 135080, and 4 × 146097 + 135080 − 719468 = 0.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 Gregorian years; 719468 moves the count from 0000-03-01
    // to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    // Floors negative day counts into the era below, as in daysFromCivil.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // mp 10 and 11 are Jan and Feb, which belong to the following civil year.
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

CivilTime civilFromUnixSeconds(std::int64_t unixSeconds) {
    std::int64_t days = unixSeconds / secondsPerDay;
    std::int64_t rest = unixSeconds % secondsPerDay;
    // Makes the split floor: −1 gives day −1 and second 86399, that is 1969-12-31T23:59:59.
    if (rest < 0) {
        rest += secondsPerDay;
        --days;
    }
    CivilTime time;
    civilFromDays(days, time.year, time.month, time.day);
    time.hour = static_cast<unsigned>(rest / 3600);
    time.minute = static_cast<unsigned>(rest / 60 % 60);
    time.second = static_cast<unsigned>(rest % 60);
    return time;
}

std::int64_t unixSecondsFromCivil(const CivilTime& time) {
    return daysFromCivil(time.year, time.month, time.day) * secondsPerDay + std::int64_t(time.hour) * 3600 +
           std::int64_t(time.minute) * 60 + std::int64_t(time.second);
}

bool isValid(const CivilTime& time) {
    return time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= daysInMonth(time.year, time.month) &&
           time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

void writeIsoText(std::int64_t unixSeconds, char* out) {
    const CivilTime time = civilFromUnixSeconds(unixSeconds);
    // Correct only for years 0 to 9999; isoDateText checks that range before it calls this.
    const auto year = static_cast<unsigned>(time.year);
    writeTwo(out, year / 100);
    writeTwo(out + 2, year % 100);
    out[4] = '-';
    writeTwo(out + 5, time.month);
    out[7] = '-';
    writeTwo(out + 8, time.day);
    out[10] = 'T';
    writeTwo(out + 11, time.hour);
    out[13] = ':';
    writeTwo(out + 14, time.minute);
    out[16] = ':';
    writeTwo(out + 17, time.second);
    out[19] = 'Z';
}

std::string isoText(std::int64_t unixSeconds) {
    std::string text(isoTextLength, '\0');
    writeIsoText(unixSeconds, text.data());
    return text;
}

std::optional<std::int64_t> parseIsoText(std::string_view text) {
    // The length is checked first, so every index below lies inside text.
    if (text.size() != isoTextLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto year = fixedDigits(text, 0, 4), month = fixedDigits(text, 5, 2), day = fixedDigits(text, 8, 2);
    const auto hour = fixedDigits(text, 11, 2), minute = fixedDigits(text, 14, 2), second = fixedDigits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const CivilTime time{*year, *month, *day, *hour, *minute, *second};
    // Refuses a date such as 2023-02-29 or an hour of 24.
    if (!isValid(time)) return std::nullopt;
    return unixSecondsFromCivil(time);
}

} // namespace tessellon::calendar

namespace tessellon {

std::string isoDateText(Date date) {
    // Flooring rounds toward the past: −0.5 becomes −1. A NaN fails both comparisons below and
    // yields "".
    const double seconds = std::floor(date.unixSeconds());
    if (!(seconds >= static_cast<double>(calendar::firstFourDigitYearSecond) &&
          seconds <= static_cast<double>(calendar::lastFourDigitYearSecond)))
        return "";
    return calendar::isoText(static_cast<std::int64_t>(seconds));
}

} // namespace tessellon
