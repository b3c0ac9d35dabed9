#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace quorvane {

class EditorModel;

// Builds a window-modal dialog for the session, or null when there is nothing to show.
using EditorSheetFactory = std::function<QDialog*(EditorModel& editor, QWidget* parent)>;

// The editor window's sheets that other parts of the app provide. An empty one is never shown.
struct EditorSheetFactories {
    EditorSheetFactory plan;
    EditorSheetFactory report;
    EditorSheetFactory snapshots;
};

}  // namespace quorvane
