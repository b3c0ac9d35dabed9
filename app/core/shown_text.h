#pragma once

#include "tessellon/text/text.h"

#include <QString>

#include <string_view>

namespace quorvane {

// What a device, a file or an agent says, as the app shows it and a screen reader hears it:
// inert, as the command-line tool prints it (tessellon::text::printable).
inline QString shownText(std::string_view text) { return QString::fromStdString(tessellon::text::printable(text)); }

}  // namespace quorvane
