#pragma once

#include <QIcon>
#include <QString>

#include <array>

namespace quorvane::ui {

// The application's own icon and the id its desktop entry, icon files and metadata share.
class AppIcon {
public:
    // "com.fennimoor.quorvane": the desktop entry is <id>.desktop, the icon theme name is <id>.
    static QString desktopFileId();
    // The renderings built into the program that a window manager draws: a window icon hands
    // the window manager every size it has, decoded, and none draws one larger than 128 pixels
    // (64 on a doubled screen); the larger ones are for the installed icon theme.
    static constexpr int windowIconLargestSide = 128;
    static constexpr std::array<int, 6> windowIconSides{16, 24, 32, 48, 64, windowIconLargestSide};
    static QIcon icon();
};

}  // namespace quorvane::ui
