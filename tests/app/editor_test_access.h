#pragma once

#include "app/editor/editor_model.h"
#include "app/editor/editor_session.h"

#include <QTest>

#include <optional>

namespace quorvane {

// The session's change count once it is back from the store pool; nothing when it does not come.
inline std::optional<int> countWhenKnown(const EditorSession& session) {
    if (!QTest::qWaitFor([&] { return session.knownChangeCount().has_value(); }, 5000)) return std::nullopt;
    return session.knownChangeCount();
}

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
