/*
 * Maps a Qt locale name to ICU, sending C, POSIX and C.* to en_US_POSIX.
 */
#include "app/core/icu_locale.h"

namespace quorvane {

icu::Locale icuLocaleFor(const std::string& name) {
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return icu::Locale("en_US_POSIX");
    return icu::Locale(name.c_str());
}

}  // namespace quorvane
