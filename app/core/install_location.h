#pragma once

#include "app/core/bundle.h"

#include <QString>

namespace quorvane {

// The id the desktop entry, the icon files and the metadata are installed under.
inline constexpr std::string_view desktopFileId = bundle::identifier;

// True when the program in `programFolder` runs from an installation (its bin folder sits beside
// share/applications holding Quorvane's desktop entry), false when it runs from a build folder.
bool isInstalledCopy(const QString& programFolder);

}  // namespace quorvane
