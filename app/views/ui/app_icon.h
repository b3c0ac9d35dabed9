#pragma once

#include <QIcon>
#include <QString>

namespace quorvane::ui {

// The application's own icon and the id its desktop entry, icon files and metadata share.
class AppIcon {
public:
    // "com.fennimoor.quorvane": the desktop entry is <id>.desktop, the icon theme name is <id>.
    static QString desktopFileId();
    // Every PNG rendering of the icon, built into the program.
    static QIcon icon();
};

}  // namespace quorvane::ui
