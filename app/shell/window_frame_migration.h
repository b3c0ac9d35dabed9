#pragma once

#include <QString>

class QSettings;

namespace quorvane {

// The main window's frame is saved under "NSWindow Frame " + this name, as the text
// "x y w h sx sy sw sh".
inline constexpr const char* mainWindowAutosaveName = "QuorvaneMainWindow";
QString savedFrameKey();

// Removes, once, a saved main-window frame too short for a full page of the canvas, so the
// window opens at its default size. Runs before the main window exists.
class WindowFrameMigration {
public:
    static constexpr const char* doneKey = "WindowFrameMigration.shortFrame.didRun";
    static constexpr double minimumHeight = 767;

    struct Outcome {
        enum class Kind { cleared, leftAlone, unparseable, alreadyRan, noSavedFrame };
        Kind kind;
        double height = 0;  // cleared, leftAlone
        QString frame;      // unparseable
    };

    static Outcome run(QSettings& defaults);
};

}  // namespace quorvane
