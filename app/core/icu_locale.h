#pragma once

#include <unicode/locid.h>

#include <string>

namespace quorvane {

// The ICU locale for a Qt locale name ("en_US"). The C (POSIX) locale, which Qt names "C", is
// English as the platform formats it; ICU would otherwise take "C" for an unknown language and
// lose the English plural rules ("1 minutes ago"). Every date and time the app shows is
// formatted in it, so one moment reads alike everywhere.
icu::Locale icuLocaleFor(const std::string& name);

}  // namespace quorvane
