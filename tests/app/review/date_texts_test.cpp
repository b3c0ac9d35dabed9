/*
 * Checks DateTexts, which formats tessellon dates for a locale and a time zone and words them
 * relative to a now that comes from a callable or a clock. The helpers pin now to one instant so
 * every output is fixed: fixed builds texts with their own locale and zone, while
 * DateTexts::system follows Qt's default locale and a ManualClock. The tests that use system
 * change QLocale's default and put it back, because that default is global and later tests would
 * see it.
 */
#include "app/review/date_texts.h"

#include "app/core/clock.h"
#include "app/editor/draft_keeper.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <chrono>

namespace quorvane {
namespace {

using std::chrono::system_clock;

// 2026-12-07T13:24:05Z
constexpr double kAfternoonUnix = 1796649845.0;

// Keeps fractions of a second down to the system clock's tick; duration_cast drops anything finer,
// rounding toward zero, so -0.4 becomes -400 ms.
system_clock::time_point atUnix(double seconds) {
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::duration<double>(seconds)));
}

// The lambda captures nowUnix by value, so these texts, and every copy of them, see the same now
// on every call.
DateTexts fixed(const std::string& locale, const std::string& zone, double nowUnix = kAfternoonUnix) {
    return DateTexts(locale, zone, [nowUnix] { return atUnix(nowUnix); });
}

TEST(DateTextsTest, AbbreviatedDateWithShortTimeInUsEnglish) {
    const QString text =
        fixed("en_US", "UTC").abbreviatedDateShortTime(tessellon::Date::fromUnixSeconds(kAfternoonUnix));
    // Month abbreviation, day and year in US order, then a 12-hour time ending in PM.
    EXPECT_TRUE(text.startsWith("Dec 7, 2026")) << text.toStdString();
    EXPECT_TRUE(text.contains("1:24")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("PM")) << text.toStdString();
    EXPECT_FALSE(text.contains("1:24:05")) << "the short time has no seconds: " << text.toStdString();
}

TEST(DateTextsTest, StandardTimeCarriesSeconds) {
    const QString text =
        fixed("en_US", "UTC").abbreviatedDateStandardTime(tessellon::Date::fromUnixSeconds(kAfternoonUnix));
    EXPECT_TRUE(text.startsWith("Dec 7, 2026")) << text.toStdString();
    EXPECT_TRUE(text.contains("1:24:05")) << text.toStdString();
}

TEST(DateTextsTest, TimeZoneMovesTheCalendarDay) {
    // 20:30 UTC on the 7th is already the morning of the 8th in Tokyo.
    const auto evening = tessellon::Date::fromUnixSeconds(kAfternoonUnix + 7 * 3600 + 6 * 60);
    // One instant, 20:30 UTC on the 7th: UTC shows 8:30 that day, while Tokyo, nine hours ahead,
    // shows 5:30 on the 8th.
    const QString utc = fixed("en_US", "UTC").abbreviatedDateShortTime(evening);
    const QString tokyo = fixed("en_US", "Asia/Tokyo").abbreviatedDateShortTime(evening);
    EXPECT_TRUE(utc.startsWith("Dec 7, 2026")) << utc.toStdString();
    EXPECT_TRUE(utc.contains("8:30")) << utc.toStdString();
    EXPECT_TRUE(tokyo.startsWith("Dec 8, 2026")) << tokyo.toStdString();
    EXPECT_TRUE(tokyo.contains("5:30")) << tokyo.toStdString();
}

TEST(DateTextsTest, LocaleChoosesTheWording) {
    const auto date = tessellon::Date::fromUnixSeconds(kAfternoonUnix);
    const QString german = fixed("de_DE", "UTC").abbreviatedDateStandardTime(date);
    // German order and punctuation, with a 24-hour clock.
    EXPECT_TRUE(german.contains("07.12.2026")) << german.toStdString();
    EXPECT_TRUE(german.contains("13:24:05")) << german.toStdString();
    // A full day back from now is worded "gestern" in German.
    EXPECT_EQ(fixed("de_DE", "UTC").relativeToNow(tessellon::Date::fromUnixSeconds(kAfternoonUnix - 86400)), "gestern");
}

TEST(DateTextsTest, TheCLocaleSpeaksEnglishWithItsPlurals) {
    struct Case {
        double offsetSeconds;
        const char* expected;
    };
    const Case cases[] = {
        {-60, "1 minute ago"}, {-120, "2 minutes ago"},    {3600, "in 1 hour"},
        {-86400, "yesterday"}, {-3 * 86400, "3 days ago"},
    };
    // A manual clock pinned to the same instant as fixed, so the system texts share its now.
    ManualClock clock(atUnix(kAfternoonUnix));
    const QLocale pinned;
    // The default locale is C only while DateTexts::system is built and is put back at once, so no
    // later test inherits it.
    QLocale::setDefault(QLocale::c());
    const DateTexts system = DateTexts::system(clock);
    QLocale::setDefault(pinned);
    // The C and POSIX names given to fixed, and the system texts built under C, must all give the
    // same English, singular for 1 and plural above.
    for (const DateTexts& texts : {fixed("C", "UTC"), fixed("POSIX", "UTC"), system}) {
        for (const auto& c : cases) {
            EXPECT_EQ(
                texts.relativeToNow(tessellon::Date::fromUnixSeconds(kAfternoonUnix + c.offsetSeconds)).toStdString(),
                c.expected)
                << "offset " << c.offsetSeconds;
        }
    }
}

// A moment reads alike in a sentence ("Snapshot of 1:24:05 PM staged") and in the sheets that
// list it ("Dec 7, 2026, 1:24:05 PM"), whatever the locale: never "13:24:05" in one and the
// 12-hour form in the other.
TEST(DateTextsTest, ASentencesTimeIsTheSheetsTime) {
    struct Case {
        const char* locale;
        double nowUnix;
        bool seconds;
        const char* said;
    };
    const Case cases[] = {
        {"C", kAfternoonUnix + 60, true, "1:24:05\u202FPM"},
        {"en_US", kAfternoonUnix + 60, true, "1:24:05\u202FPM"},
        {"C", kAfternoonUnix + 60, false, "1:24\u202FPM"},
        // Another day is named as the sheets name it.
        {"C", kAfternoonUnix + 2 * 86400, true, "Dec 7, 2026, 1:24:05\u202FPM"},
        {"en_US", kAfternoonUnix + 2 * 86400, false, "Dec 7, 2026, 1:24\u202FPM"},
    };
    // Saves the default locale so the loop can switch it for each case and restore it at the end.
    const QLocale pinned;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + (c.seconds ? " with seconds" : ""));
        // "C" maps to QLocale::c(); any other name constructs a locale from that name.
        QLocale::setDefault(QString::fromLatin1(c.locale) == "C" ? QLocale::c()
                                                                 : QLocale(QString::fromLatin1(c.locale)));
        // Now is one minute after the moment for the same-day cases and two days after for the
        // rest; only the later cases give the date before the time.
        ManualClock clock(atUnix(c.nowUnix));
        const tessellon::Date moment = tessellon::Date::fromUnixSeconds(kAfternoonUnix);
        const QString said = shortLocalTime(moment, clock, c.seconds);
        EXPECT_EQ(said.toStdString(), QString::fromUtf8(c.said).toStdString());
        // The sheets are built from the same clock under the locale the case just set as default.
        const DateTexts sheets = DateTexts::system(clock);
        const QString listed =
            c.seconds ? sheets.abbreviatedDateStandardTime(moment) : sheets.abbreviatedDateShortTime(moment);
        // The sheet's text must end with the sentence's, so the time form, the seconds and the
        // narrow no-break space before PM all match.
        EXPECT_TRUE(listed.endsWith(said)) << listed.toStdString() << " beside " << said.toStdString();
    }
    // Reached even when an expectation above fails, because EXPECT does not end the test.
    QLocale::setDefault(pinned);
}

TEST(DateTextsTest, RelativeDateUsesTheLargestUnitThatIsNotZero) {
    struct Case {
        double offsetSeconds;
        const char* expected;
    };
    // The largest unit that is not zero is counted and truncated, not rounded: 3 h 59 min back
    // reads "3 hours ago", and -0.4 s reads "now". One day back, and 29 h back, both read
    // "yesterday". 14 days reads as weeks, and 40 days as "last month".
    const Case cases[] = {
        {0, "now"},
        {-0.4, "now"},
        {-45, "45 seconds ago"},
        {-60, "1 minute ago"},
        {180, "in 3 minutes"},
        {-3 * 3600, "3 hours ago"},
        {-3 * 3600 - 59 * 60, "3 hours ago"},
        {-86400, "yesterday"},
        {-86400 - 5 * 3600, "yesterday"},
        {86400, "tomorrow"},
        {-2 * 86400, "2 days ago"},
        {-14 * 86400, "2 weeks ago"},
        {-40 * 86400, "last month"},
        {-3 * 31 * 86400, "3 months ago"},
        {-366 * 86400, "last year"},
        {2 * 366 * 86400, "in 2 years"},
    };
    const DateTexts texts = fixed("en_US", "UTC");
    for (const auto& c : cases) {
        EXPECT_EQ(texts.relativeToNow(tessellon::Date::fromUnixSeconds(kAfternoonUnix + c.offsetSeconds)).toStdString(),
                  c.expected)
            << "offset " << c.offsetSeconds;
    }
}

TEST(DateTextsTest, NowComesFromTheInjectedClock) {
    ManualClock clock(atUnix(kAfternoonUnix));
    const DateTexts texts = DateTexts::system(clock);
    const auto date = tessellon::Date::fromUnixSeconds(kAfternoonUnix);
    // now() gives the clock's instant as a Date.
    EXPECT_EQ(texts.now(), date);
    EXPECT_EQ(texts.relativeToNow(date), "now");
    // Advancing the clock by 7200 s changes the wording without rebuilding the texts, so now is
    // read from the clock on each call.
    clock.advance(2 * 3600);
    EXPECT_EQ(texts.relativeToNow(date), "2 hours ago");
    // The app's tests pin en_US and UTC, which the system formatter follows.
    EXPECT_TRUE(texts.abbreviatedDateShortTime(date).startsWith("Dec 7, 2026"));
}

TEST(DateTextsTest, CopiesShareOneFormatterSafely) {
    const DateTexts texts = fixed("en_US", "UTC");
    // A copy made after construction must give the same date text and the same relative word as
    // the original.
    const DateTexts copy = texts;
    const auto date = tessellon::Date::fromUnixSeconds(kAfternoonUnix - 86400);
    EXPECT_EQ(copy.abbreviatedDateShortTime(date), texts.abbreviatedDateShortTime(date));
    // One day back from the fixed now is "yesterday".
    EXPECT_EQ(copy.relativeToNow(date), "yesterday");
}

}  // namespace
}  // namespace quorvane
