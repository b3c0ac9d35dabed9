/*
 * Gives tests write access to the private parts of an EditorModel, and to parts a test builds on
 * its own. EditorTestAccess reads the model's members session_, canvas_, writeFlow_, staging_,
 * drag_, search_ and icons_. It wraps each part in a small writer that holds only a reference and
 * forwards every call unchanged to the part's method of the same name. A writer is made fresh on
 * each call and must not outlive its part. countWhenKnown runs the Qt event loop until the session
 * reports a change count.
 */
#pragma once

#include "app/editor/editor_model.h"
#include "app/editor/editor_session.h"

#include <QTest>

#include <optional>

#include <utility>

namespace quorvane {

// The session's change count once it is back from the store pool; nothing when it does not come.
inline std::optional<int> countWhenKnown(const EditorSession& session) {
    // qWaitFor processes events while it polls, for at most 5000 ms, so a result posted back to
    // the GUI thread can land. A timeout gives nullopt; on success the value is read again after
    // the wait.
    if (!QTest::qWaitFor([&] { return session.knownChangeCount().has_value(); }, 5000)) return std::nullopt;
    return session.knownChangeCount();
}

// The parts' setters, for tests that put a state in place which no command of the model
// reaches directly (a busy message, a failure to show, a dismissed drop-down), and for the
// parts' own tests; everything else goes through the model. Each writer reaches one part
// and calls the part's setter of the same name.
struct EditorTestAccess {
    // Holds the session by reference, so each setter changes the very part the model or test owns,
    // not a copy.
    class SessionWriter {
    public:
        explicit SessionWriter(EditorSession& part) : part_(part) {}
        void setMetrics(const tessellon::DeviceMetrics& metrics) { part_.setMetrics(metrics); }
        void setBaseline(const tessellon::HomeScreenLayout& layout) { part_.setBaseline(layout); }
        void setLayout(const tessellon::HomeScreenLayout& layout) { part_.setLayout(layout); }
        // The counter is moved into the part, so the caller's object is left moved-from.
        void setChangeCounter(EditorSession::ChangeCounter counter) { part_.setChangeCounter(std::move(counter)); }
        void setCurrentPage(int page) { part_.setCurrentPage(page); }
        void clampCurrentPage() { part_.clampCurrentPage(); }
        void setEditError(const std::optional<QString>& text) { part_.setEditError(text); }
        void setOpenFolder(const std::optional<tessellon::EntryLocation>& location) { part_.setOpenFolder(location); }

    private:
        // A reference member makes the writer non-assignable and ties its life to the session's.
        EditorSession& part_;
    };

    class CanvasWriter {
    public:
        explicit CanvasWriter(EditorCanvas& part) : part_(part) {}
        void setWallpaper(const QImage& image) { part_.setWallpaper(image); }
        void setPortraitGeometry(const std::optional<DeviceCanvasGeometry>& geometry) {
            part_.setPortraitGeometry(geometry);
        }
        void setOrientation(CanvasOrientation orientation) { part_.setOrientation(orientation); }

    private:
        EditorCanvas& part_;
    };

    class WriteFlowWriter {
    public:
        explicit WriteFlowWriter(WriteFlow& part) : part_(part) {}
        void setBusy(bool busy) { part_.setBusy(busy); }
        void setBusyMessage(const QString& message) { part_.setBusyMessage(message); }
        void setWriteInFlight(bool inFlight) { part_.setWriteInFlight(inFlight); }
        // The returned id is what endOperation takes, so a test that opens an operation must keep
        // it to close that same one.
        int beginOperation(const QString& message) { return part_.beginOperation(message); }
        void endOperation(int id) { part_.endOperation(id); }
        void setPlan(std::optional<tessellon::WritePlan> plan) { part_.setPlan(std::move(plan)); }
        void setDeviceChange(std::optional<WriteFlow::DeviceChange> change) {
            part_.setDeviceChange(std::move(change));
        }
        void setReport(std::optional<tessellon::WriteReport> report) { part_.setReport(std::move(report)); }
        void setWriteFailure(std::optional<tessellon::WriteFailure> failure) {
            part_.setWriteFailure(std::move(failure));
        }
        void setWriteRefusal(const std::optional<QString>& text) { part_.setWriteRefusal(text); }
        // The holder defaults to nullopt, so a step can be shown with no lock holder named.
        void showWriteStep(tessellon::WriteStep step, std::optional<tessellon::WriteLockHolder> holder = std::nullopt) {
            part_.showWriteStep(step, std::move(holder));
        }
        void endWriteSteps(const QString& message) { part_.endWriteSteps(message); }

    private:
        WriteFlow& part_;
    };

    class StagingWriter {
    public:
        explicit StagingWriter(EditorStaging& part) : part_(part) {}
        // Snapshots and the error are set in one call, so a test can give a list, an error, or
        // both together.
        void setSnapshots(std::vector<tessellon::Snapshot> snapshots, std::optional<QString> error) {
            part_.setSnapshots(std::move(snapshots), std::move(error));
        }
        void setShowSnapshots(bool show) { part_.setShowSnapshots(show); }

    private:
        EditorStaging& part_;
    };

    class DragWriter {
    public:
        explicit DragWriter(DragState& part) : part_(part) {}
        // The drag starts from a location within the given layout; end() takes nothing and closes
        // whatever drag is open.
        void begin(const tessellon::EntryLocation& source, const tessellon::HomeScreenLayout& layout) {
            part_.begin(source, layout);
        }
        void end() { part_.end(); }

    private:
        DragState& part_;
    };

    class SearchWriter {
    public:
        explicit SearchWriter(EditorSearch& part) : part_(part) {}
        void setQuery(const QString& query) { part_.setQuery(query); }
        void setSelectedHitIndex(int index) { part_.setSelectedHitIndex(index); }
        void moveHitSelection(int step, int limit) { part_.moveHitSelection(step, limit); }
        void setFocusedLocation(const std::optional<tessellon::EntryLocation>& location) {
            part_.setFocusedLocation(location);
        }
        void setDropdownDismissed(bool dismissed) { part_.setDropdownDismissed(dismissed); }
        void requestFocus() { part_.requestFocus(); }
        void refresh() { part_.refresh(); }

    private:
        EditorSearch& part_;
    };

    // A part made by a test on its own.
    static SessionWriter writer(EditorSession& part) { return SessionWriter(part); }
    // The overloads are chosen by the part's static type, so the same call name serves every part.
    static CanvasWriter writer(EditorCanvas& part) { return CanvasWriter(part); }
    static WriteFlowWriter writer(WriteFlow& part) { return WriteFlowWriter(part); }
    static StagingWriter writer(EditorStaging& part) { return StagingWriter(part); }
    static DragWriter writer(DragState& part) { return DragWriter(part); }
    static SearchWriter writer(EditorSearch& part) { return SearchWriter(part); }

    // The parts of a session.
    static SessionWriter session(EditorModel& model) { return writer(*model.session_); }
    static CanvasWriter canvas(EditorModel& model) { return writer(*model.canvas_); }
    static WriteFlowWriter writeFlow(EditorModel& model) { return writer(*model.writeFlow_); }
    static StagingWriter staging(EditorModel& model) { return writer(*model.staging_); }
    static DragWriter drag(EditorModel& model) { return writer(*model.drag_); }
    static SearchWriter search(EditorModel& model) { return writer(*model.search_); }
    // The icon store as the model holds it, loads and retries included.
    static IconStore& icons(EditorModel& model) { return *model.icons_; }
};

}  // namespace quorvane
