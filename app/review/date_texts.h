#pragma once

#include "app/core/clock.h"
#include "tessellon/model/date.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorvane {

// Dates as the user reads them: in one locale and one time zone, relative to one "now".
// All three are injected so texts are stable in tests and screenshots. Copies share their
// formatters; every call may come from any thread.
class DateTexts {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // `locale` is an ICU locale name ("en_US"), `timeZone` an Olson id ("UTC",
    // "Europe/Paris"); an unknown zone formats in GMT.
    DateTexts(const std::string& locale, const std::string& timeZone, Now now);
    // The user's locale (Qt's default locale) and the system's time zone, "now" from `clock`,
    // which must outlive this object and its copies.
    static DateTexts system(const Clock& clock);

    // "Dec 7, 2026, 1:24 PM": abbreviated date with hours and minutes.
    QString abbreviatedDateShortTime(tessellon::Date date) const;
    // "Dec 7, 2026, 1:24:05 PM": abbreviated date with the standard time, seconds included.
    QString abbreviatedDateStandardTime(tessellon::Date date) const;
    // "yesterday", "3 hours ago", "in 2 weeks", "now": the date relative to now in the
    // largest calendar unit that is not zero, named where the language has a name for it.
    QString relativeToNow(tessellon::Date date) const;

    tessellon::Date now() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace quorvane
