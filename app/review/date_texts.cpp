/*
 * Formats dates with ICU for one locale and one time zone, both fixed at construction. The
 * constructor builds two formatters with a medium date that differ in time style, a long-style
 * relative formatter, and a calendar in the zone. It drops any of these that ICU fails to create.
 * Impl is shared, so copies reuse the same objects, and a mutex serializes every formatting call.
 * relativeToNow reads "now" outside the lock, then walks the calendar from years down to seconds
 * to pick the largest unit that is not zero.
 */
#include "app/review/date_texts.h"

#include "app/core/icu_locale.h"

#include <QLocale>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <mutex>

namespace quorvane {

namespace {

QString toQString(const icu::UnicodeString& text) {
    // QString copies the UTF-16 buffer, so the UnicodeString may be destroyed afterwards.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU's UDate counts milliseconds since the epoch, so seconds are scaled by 1000.
UDate toUDate(tessellon::Date date) { return date.unixSeconds() * 1000.0; }

std::unique_ptr<icu::DateFormat> dateTimeFormat(icu::DateFormat::EStyle timeStyle, const icu::Locale& locale,
                                                const icu::TimeZone& zone) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, timeStyle, locale));
    // A formatter ICU could not create stays null, and the callers then return empty text.
    if (format) format->setTimeZone(zone);
    return format;
}

}  // namespace

struct DateTexts::Impl {
    Now now;
    // ICU formatters and calendars are not safe to share between threads without a lock.
    std::mutex mutex;
    std::unique_ptr<icu::DateFormat> shortTime;
    std::unique_ptr<icu::DateFormat> standardTime;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    std::unique_ptr<icu::Calendar> calendar;
};

DateTexts::DateTexts(const std::string& locale, const std::string& timeZone, Now now)
    : impl_(std::make_shared<Impl>()) {
    impl_->now = std::move(now);
    const icu::Locale icuLocale = icuLocaleFor(locale);
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    impl_->shortTime = dateTimeFormat(icu::DateFormat::kShort, icuLocale, *zone);
    impl_->standardTime = dateTimeFormat(icu::DateFormat::kMedium, icuLocale, *zone);
    UErrorCode status = U_ZERO_ERROR;
    impl_->relative = std::make_unique<icu::RelativeDateTimeFormatter>(icuLocale, nullptr, UDAT_STYLE_LONG,
                                                                       UDISPCTX_CAPITALIZATION_NONE, status);
    // Without a relative formatter, relativeToNow returns an empty string.
    if (U_FAILURE(status)) impl_->relative.reset();
    status = U_ZERO_ERROR;
    // createInstance takes ownership of the zone it is given, so it gets a clone; the local zone
    // is freed when the constructor ends.
    impl_->calendar.reset(icu::Calendar::createInstance(zone->clone(), icuLocale, status));
    if (U_FAILURE(status)) impl_->calendar.reset();
}

DateTexts DateTexts::system(const Clock& clock) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string zoneId;
    id.toUTF8String(zoneId);
    // The lambda captures clock by reference, which is why the clock must outlive every copy.
    return DateTexts(QLocale().name().toStdString(), zoneId, [&clock] { return clock.now(); });
}

QString DateTexts::abbreviatedDateShortTime(tessellon::Date date) const {
    std::lock_guard lock(impl_->mutex);
    icu::UnicodeString out;
    if (impl_->shortTime) impl_->shortTime->format(toUDate(date), out);
    return toQString(out);
}

QString DateTexts::abbreviatedDateStandardTime(tessellon::Date date) const {
    std::lock_guard lock(impl_->mutex);
    icu::UnicodeString out;
    if (impl_->standardTime) impl_->standardTime->format(toUDate(date), out);
    return toQString(out);
}

tessellon::Date DateTexts::now() const { return tessellon::Date::fromTimePoint(impl_->now()); }

QString DateTexts::relativeToNow(tessellon::Date date) const {
    // The injected clock is read before the lock is taken, so it never runs while the mutex is
    // held.
    const UDate reference = toUDate(now());
    std::lock_guard lock(impl_->mutex);
    if (!impl_->relative || !impl_->calendar) return {};

    struct Unit {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar& calendar = *impl_->calendar;
    calendar.setTime(reference, status);
    // Each difference advances the calendar by the whole units counted, so the next field
    // counts only the remainder.
    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& candidate : units) {
        // fieldDifference moves the calendar forward by the whole units it counts. With now at Jan
        // 1 10:00 and the date at Jan 3 13:00, years, months and weeks give 0 and days give 2, so
        // the result is "in 2 days".
        const int32_t difference = calendar.fieldDifference(toUDate(date), candidate.field, status);
        if (U_FAILURE(status)) return {};
        // If every field is zero, amount stays 0 in seconds, which ICU formats as its own text for
        // zero seconds.
        if (difference != 0) {
            amount = difference;
            unit = candidate.unit;
            break;
        }
    }
    icu::UnicodeString out;
    impl_->relative->format(static_cast<double>(amount), unit, out, status);
    if (U_FAILURE(status)) return {};
    return toQString(out);
}

}  // namespace quorvane
