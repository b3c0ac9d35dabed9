#pragma once

#include "tessellon/text/text.h"

#include <QString>

#include <string_view>

namespace quorvane {

// What a device, a file or an agent says, as the app shows it and a screen reader hears it:
// inert, as the command-line tool prints it (tessellon::text::printable).
inline QString shownText(std::string_view text) { return QString::fromStdString(tessellon::text::printable(text)); }

// A text the app put together, as it is shown: whatever it holds from outside inert as
// shownText shows it, the app's own line breaks ("\n") and the names it set off (`isolated`:
// an isolate and the pop that closes it) kept. The widget kit's setters and the log show every
// text through this, so words that reached them by a path nobody cleaned are inert too.
QString shownWords(const QString& text);
// A name on one line: the same, line breaks shown as U+FFFD too.
QString shownName(const QString& name);

}  // namespace quorvane
