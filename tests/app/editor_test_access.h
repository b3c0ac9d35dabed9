#pragma once

#include "app/editor/editor_model.h"

namespace quorvane {

// The parts of a session with their setters, for tests that put a state in place which no
// command of the model reaches directly (a busy message, a failure to show, a dismissed
// drop-down); everything else goes through the model.
struct EditorTestAccess {
    static EditorSession& session(EditorModel& model) { return *model.session_; }
    static EditorCanvas& canvas(EditorModel& model) { return *model.canvas_; }
    static WriteFlow& writeFlow(EditorModel& model) { return *model.writeFlow_; }
    static EditorStaging& staging(EditorModel& model) { return *model.staging_; }
    static DragState& drag(EditorModel& model) { return *model.drag_; }
    static EditorSearch& search(EditorModel& model) { return *model.search_; }
};

}  // namespace quorvane
