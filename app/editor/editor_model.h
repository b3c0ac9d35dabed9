#pragma once

#include "app/core/job.h"
#include "app/editor/draft_keeper.h"
#include "app/editor/drag_state.h"
#include "app/editor/editor_canvas.h"
#include "app/editor/editor_connection.h"
#include "app/editor/editor_host.h"
#include "app/editor/editor_search.h"
#include "app/editor/editor_session.h"
#include "app/editor/editor_staging.h"
#include "app/editor/icon_store.h"
#include "app/editor/saved_layout_binding.h"
#include "app/editor/write_flow.h"

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/failure_kind.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/drop_targeting.h"
#include "tessellon/operations/entry_location.h"
#include "tessellon/operations/layout_change.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/state/device_context.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QUndoCommand;
class QUndoStack;

namespace tessellon {
class SnapshotStore;
class SavedLayoutStore;
}  // namespace tessellon

namespace quorvane {

// The connection gate's failure: the device stayed unreachable after a reconnect, or it is
// `unplugged` (usbmuxd said it left) and none was tried.
class ConnectionLostError : public std::exception, public tessellon::ClassifiedFailure {
public:
    ConnectionLostError(QString deviceName, tessellon::TransportKind transport, bool unplugged = false);

    const QString& deviceName() const { return deviceName_; }
    tessellon::TransportKind transport() const { return transport_; }
    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // The gate fails before any operation reaches the device: it is not there to be reached.
    tessellon::FailureKind failureKind() const noexcept override { return tessellon::FailureKind::deviceUnavailable; }

private:
    QString deviceName_;
    tessellon::TransportKind transport_;
    std::string text_;
};

// The editing session of the one connected device: the layout as last read from the device
// (`baseline`) and the layout being edited (`layout`), edits with undo, drops and keyboard
// moves, and the device operations (planning and applying through the verified writer,
// reloading, staging snapshots and saved layouts). Its state lives in parts with signals of
// their own: `session()`, `writeFlow()`, `staging()`, `search()`, `drag()` and `canvas()`.
// Everyone reads them; their setters are private to the model (and the tests' access), so
// views act through its commands.
// Lives on the GUI thread; owned by its EditorHost, which it must not outlive. Every observed
// property signals only on a real change.
class EditorModel : public QObject {
    Q_OBJECT

public:
    // The transformation of one edit; may throw (EditError and the like).
    using Transform = std::function<void(tessellon::HomeScreenLayout&)>;

    struct WidgetLabel {
        QString title;
        std::optional<QString> detail;

        friend bool operator==(const WidgetLabel&, const WidgetLabel&) = default;
    };

    // Busy messages of the wrapped operations; also the words of a connection-loss reason.
    static const QString planningMessage;
    static const QString applyingMessage;
    static const QString reloadingMessage;
    static const QString loadingSnapshotMessage;
    static const QString planningSavedLayoutMessage;
    static const QString loadingSavedLayoutMessage;
    // Shown when a move out of a folder no longer fits the layout.
    static const QString staleMoveOutMessage;
    // Why an edit that would give the dock more apps than the device holds is refused.
    static QString dockFullMessage(std::int64_t capacity, const QString& deviceName);

    EditorModel(EditorHost* host, std::shared_ptr<EditorConnection> connection, tessellon::DeviceContext context,
                std::shared_ptr<tessellon::SnapshotStore> snapshots,
                std::shared_ptr<tessellon::SavedLayoutStore> savedLayouts, QObject* parent = nullptr);
    ~EditorModel() override;

    // ---- fixed
    const std::string& udid() const { return udid_; }
    tessellon::TransportKind transport() const { return transport_; }
    // The device's name as shown (inert, shownText), or its identifier when it gave none.
    const QString& deviceName() const { return deviceName_; }
    // The installed apps' names, as read when the session began.
    const std::map<std::string, std::string>& namesByBundleID() const { return namesByBundleID_; }
    // The icons as loaded so far; `icon` asks for one.
    const IconStore& icons() const { return *icons_; }

    // ---- the parts, read-only: the model is the one that changes them
    // The layouts, the metrics, the undo stack, the page shown, the open folder and the last
    // refused edit.
    const EditorSession& session() const { return *session_; }
    // How the device's screen is drawn: wallpaper, geometry, orientation.
    const EditorCanvas& canvas() const { return *canvas_; }
    // Where planning and writing stand: busy state, plan, report, failure.
    const WriteFlow& writeFlow() const { return *writeFlow_; }
    // The snapshots and saved layouts the session stages from.
    const EditorStaging& staging() const { return *staging_; }
    // The drag under way.
    const DragState& drag() const { return *drag_; }
    // The search over the edited layout.
    const EditorSearch& search() const { return *search_; }

    // ---- what a person does to the session's view
    // Shows a page; never below 0.
    void setCurrentPage(int page);
    void showFolder(const tessellon::EntryLocation& folder);
    void closeFolder();
    void dismissEditError();
    // Turns the preview between portrait and landscape.
    void rotateCanvas();
    // The look of the device as read when connecting.
    void setDeviceLook(const QImage& wallpaper, const std::optional<DeviceCanvasGeometry>& portraitGeometry,
                       CanvasOrientation orientation);
    // Lists this device's snapshots afresh and shows their sheet.
    void showSnapshots();
    void closeSnapshots();
    void closePlan();
    void closeReport();
    void dismissDeviceChange();
    void dismissWriteFailure();
    void dismissWriteRefusal();
    // A tile starts dragging in the edited layout as it is now, and the drag ends, dropped or not.
    void beginDrag(const tessellon::EntryLocation& source);
    void endDrag();

    // ---- icons
    // The icon when it is in memory; the first ask for an identifier starts its load.
    std::optional<QImage> icon(const std::string& identifier);
    // Starts every given-up icon again, from its first attempt and the disk cache.
    void retryMissingIcons();
    // The connection is back: parked icon fetches go on where they stopped.
    void resumeIconFetches();

    // ---- search
    // A new query selects its first hit and shows the drop-down again.
    void searchFor(const QString& query);
    // Clears the query and the entry it showed, and hides the drop-down.
    void dismissSearch();
    void selectSearchHit(int index);
    // Moves the selection by `step` among the first `limit` hits, wrapping around.
    void moveSearchSelection(int step, int limit);
    // The Find command: the search field takes focus.
    void focusSearch();

    // ---- editing
    // The one edit primitive: runs `transform` on a copy of the layout; a refusal shows its
    // text in editError, an unchanged copy does nothing, a change is one undo step on `undo`
    // (none when it is null). `subject`: the entry the edit moves, which the step names. An
    // edit that would put more entries in the dock than the device holds is refused.
    void edit(QUndoStack* undo, const Transform& transform,
              std::optional<tessellon::LayoutEntry> subject = std::nullopt);
    // The entry an undo step of this model moved, when it names one.
    static std::optional<tessellon::LayoutEntry> subjectOf(const QUndoCommand* step);
    // Whether an undo step of this model is a stage, whose undo and redo the staging says.
    static bool isStage(const QUndoCommand* step);
    // Appends an empty page within the device's page limit and shows the last page.
    void addPage(QUndoStack* undo);

    QString displayName(const tessellon::App& app) const;
    WidgetLabel widgetLabel(const tessellon::Widget& widget) const;
    QString name(const tessellon::ChangeSubject& subject) const;

    // Shows a search hit (its page, its folder, the entry) and clears the query.
    void activate(const tessellon::SearchHit& hit);
    void activateSelectedHit();

    // ---- device operations
    // The gate before device reads: returns when the device may be used, waiting for the one
    // reconnect under way; throws ConnectionLostError when the device stays away.
    Task<void> ensureConnected();

    // The device's present layout, read afresh on the device queue behind the gate.
    // Nothing in the session changes; failures are thrown to the caller.
    Task<tessellon::HomeScreenLayout> readDeviceLayout();

    // Plans the edited layout against a fresh read of the device; the plan lands in `plan`,
    // asked for as `purpose` says.
    void makePlan(WriteFlow::PlanPurpose purpose = WriteFlow::PlanPurpose::apply);
    // Applies a reviewed plan: snapshot, write, settle, verify, report, then a reload.
    void execute(const tessellon::WritePlan& plan);
    // Discards the edits by reloading from the device.
    void revert();
    // The answers to a device changed since it was read (see WriteFlow::deviceChange): keep
    // its changes, carrying the edits over onto its layout (one undo step) and planning
    // again; or review the plan that undoes them. Either way the baseline becomes the
    // device's layout. Nothing without a change shown.
    void keepDeviceChanges(QUndoStack* undo);
    void undoDeviceChanges();

    // ---- saved layouts and snapshots
    // Saves the device's current layout (not the edits) into the library.
    Task<Outcome<tessellon::SavedLayout>> saveCurrentLayout(QString name);
    // Copies a snapshot into the library; touches no device.
    Task<Outcome<tessellon::SavedLayout>> saveSnapshotAsLayout(tessellon::Snapshot snapshot, QString name);
    // Plans a saved layout's stored layout against the device, bound to the record.
    void planSavedLayout(const tessellon::SavedLayout& layout);
    // Stages a saved layout of this device as edits (one undo step); nothing while a write
    // is in flight.
    void stageSavedLayout(const tessellon::SavedLayout& layout, QUndoStack* undo);
    // Stages a snapshot as edits (one undo step); nothing while a write is in flight.
    void stageSnapshot(const tessellon::Snapshot& snapshot, QUndoStack* undo);
    // Stages the snapshot and plans writing it back, so that its review asks before anything
    // is written. Does nothing while busy.
    void restoreSnapshot(const tessellon::Snapshot& snapshot, QUndoStack* undo);
    // Lists this device's snapshots from disk into `snapshots`.
    void loadSnapshots();

    // ---- drafts: the unapplied edits kept on disk (see DraftKeeper)
    // Keeps this session's unapplied edits in `store` from now on; `found` is the device's draft
    // found when the session began, offered back first; `unreadable` why the draft found there
    // cannot be read, offered to be set aside or discarded.
    void keepDrafts(std::shared_ptr<const tessellon::DraftStore> store, std::optional<tessellon::Draft> found,
                    std::optional<QString> unreadable = std::nullopt);
    // Null while no drafts are kept.
    const DraftKeeper* drafts() const { return drafts_; }
    // The answers to the offer: the draft's edits on the layout they were made on, so that
    // planning them names any change made on the device since; or the draft goes.
    void restoreDraft();
    void discardDraft();
    // The answers to the offer of a draft that cannot be read.
    void setAsideUnreadableDraft();
    void discardUnreadableDraft();
    // The window has told that the edits are not kept as a draft.
    void dismissDraftFailure();
    // Before the program ends: the draft is on disk when this returns. Returns why the
    // unapplied edits are not kept as the draft; nothing when they are or there are none.
    std::optional<QString> saveDraftNow();
    // The person chose to discard the unapplied edits: their draft goes too.
    void forgetDraft();

    // ---- drag and drop
    // Where a drop at `fraction` across the tile at `destination` would land.
    std::optional<tessellon::DropTargeting::Zone> dropZone(double fraction,
                                                           const tessellon::EntryLocation& destination) const;
    bool handleTileDrop(const tessellon::EntryLocation& destination, double fraction, QUndoStack* undo);
    bool handleDrop(const QString& token, const tessellon::EntryLocation& destination, QUndoStack* undo);
    bool moveOutOfFolder(const tessellon::EntryLocation& from, const tessellon::EntryLocation& to, QUndoStack* undo);
    bool handleFolderDrop(const QString& token, const tessellon::EntryLocation& from,
                          const tessellon::EntryLocation& to, QUndoStack* undo);

    // ---- keyboard moves: the drops a person makes without a mouse
    enum class KeyMove {
        previousSlot,  // one slot back in its page, dock or folder page
        nextSlot,
        previousPage,  // to the end of the page before (out of its folder if it is in one)
        nextPage,      // to the end of the page after; past the last page, onto a new one
        dockToggle,    // page entry into the dock, dock app onto the shown page, folder app out
    };
    // Performs the move as the matching drop would (one undo step) and returns where the
    // entry is afterwards; nothing when the move does not apply or is refused. A folder app
    // leaving by `dockToggle` goes to `moveOutTo` when given (the folder sheet's choice).
    std::optional<tessellon::EntryLocation> keyboardMove(
        const tessellon::EntryLocation& from, KeyMove move, QUndoStack* undo,
        std::optional<tessellon::EntryLocation> moveOutTo = std::nullopt);
    // ---- tile commands: the menu's stand-ins for drops, each the edit of its drop
    // Drops the next app of the page onto the app at `at`: a new folder in its place.
    std::optional<tessellon::EntryLocation> makeFolderWithNext(const tessellon::EntryLocation& at, QUndoStack* undo);
    // Drops the app at `from` onto the folder at `folder`: the end of its last page.
    std::optional<tessellon::EntryLocation> moveIntoFolder(const tessellon::EntryLocation& from,
                                                           const tessellon::EntryLocation& folder, QUndoStack* undo);
    // Drops the entry on page `page`'s tab: the end of that page; one past the last is a new
    // page. Shows the page it lands on.
    std::optional<tessellon::EntryLocation> moveToPage(const tessellon::EntryLocation& from, std::int64_t page,
                                                       QUndoStack* undo);
    // Where an entry equal to `entry` sits in the edited layout (pages, dock, folders).
    std::optional<tessellon::EntryLocation> locate(const tessellon::LayoutEntry& entry) const;

    EditorHost* host() const;
    const std::shared_ptr<EditorConnection>& connection() const { return connection_; }
    const std::shared_ptr<tessellon::SnapshotStore>& snapshotStore() const { return snapshotStore_; }
    const std::shared_ptr<tessellon::SavedLayoutStore>& savedLayoutStore() const { return savedLayoutStore_; }

    // True while the app still holds this session and its connection: only then may the
    // session report to the app or act on its answers.
    bool isCurrentSession() const;

private:
    class LayoutCommand;
    // Tests set the parts' states that no command reaches directly.
    friend struct EditorTestAccess;

    // Sets the layout as one undo step on `undo` (none when null). A stage names what it put in
    // place (`staged`), which its undo and redo tell.
    void replaceLayout(const tessellon::HomeScreenLayout& layout, QUndoStack* undo,
                       std::optional<tessellon::LayoutEntry> subject = std::nullopt, const QString& staged = QString());
    // The same with a newer read of the device as the baseline; undone, the older read comes back.
    void rebaseLayout(const tessellon::HomeScreenLayout& baseline, const tessellon::HomeScreenLayout& layout,
                      QUndoStack* undo);
    // What both directions of an undo step do.
    void applyLayout(const tessellon::HomeScreenLayout& layout);
    std::string plainDisplayName(const tessellon::App& app) const;
    std::optional<std::function<void(tessellon::HomeScreenLayout&)>> mergeAction(
        const tessellon::EntryLocation& source, const tessellon::EntryLocation& destination) const;
    void moveEntry(const tessellon::EntryLocation& from, const tessellon::EntryLocation& to, QUndoStack* undo);
    // Moves `from` to `to` as a drop there would (out of a folder onto a page by the move-out
    // rules) and returns where the entry is after, showing its page.
    std::optional<tessellon::EntryLocation> moveAndLocate(const tessellon::EntryLocation& from,
                                                          const tessellon::EntryLocation& to, QUndoStack* undo);

    // The busy wrapper: runs one device operation as a main-thread job and routes its failure.
    // `savedLayout`: the saved layout the operation plans or writes, which its failures name.
    Job run(QString message, Task<void> operation, std::optional<std::string> savedLayout = std::nullopt);
    // `restores`: the snapshot being put back, which names the review.
    Task<void> planOperation(tessellon::HomeScreenLayout layout, std::vector<tessellon::HomeScreenLayout> trusted,
                             std::optional<tessellon::Snapshot> restores = std::nullopt,
                             WriteFlow::PlanPurpose purpose = WriteFlow::PlanPurpose::apply);
    // Through the library's write of the layout, the snapshot or the saved layout that was planned.
    Task<void> executeOperation(tessellon::WritePlan plan, std::vector<tessellon::HomeScreenLayout> trusted,
                                std::optional<SavedLayoutBinding> binding, std::optional<tessellon::Snapshot> restores);
    Task<void> reload();
    Task<void> planSavedLayoutOperation(tessellon::SavedLayout layout);
    Task<void> stageSavedLayoutOperation(tessellon::SavedLayout layout, QPointer<QUndoStack> undo);
    Task<void> stageSnapshotOperation(tessellon::Snapshot snapshot, QPointer<QUndoStack> undo);
    // "Snapshot of 5:48:24 PM": how a stage names the snapshot it put in place.
    QString stagedSnapshotText(const tessellon::Snapshot& snapshot) const;
    Task<void> stageSnapshotAndTell(tessellon::Snapshot snapshot, QPointer<QUndoStack> undo);
    Task<void> restoreSnapshotOperation(tessellon::Snapshot snapshot, QPointer<QUndoStack> undo);
    Job runLoadSnapshots();
    // After a write whose connection closed, the device may hold the write or not: once the
    // connection is back the baseline is read again (the edits stay), so "edited" and the
    // change count compare with what the device really holds.
    Job refreshBaselineAfterLoss();
    tessellon::SavedLayoutSource savedLayoutSource(const std::optional<std::string>& osVersion) const;
    // A fresh store for one plan or write, over the session's snapshot folder.
    std::shared_ptr<const tessellon::SnapshotStore> freshSnapshotStore() const;

    std::string udid_;
    tessellon::TransportKind transport_;
    QString deviceName_;
    // The name as the device gave it, which records keep.
    std::optional<std::string> givenName_;
    std::map<std::string, std::string> namesByBundleID_;
    IconStore* icons_ = nullptr;
    bool baselineStale_ = false;
    EditorSession* session_ = nullptr;
    EditorCanvas* canvas_ = nullptr;
    EditorSearch* search_ = nullptr;
    DragState* drag_ = nullptr;
    WriteFlow* writeFlow_ = nullptr;
    EditorStaging* staging_ = nullptr;
    DraftKeeper* drafts_ = nullptr;

    QPointer<EditorHost> host_;
    std::shared_ptr<EditorConnection> connection_;
    std::shared_ptr<tessellon::SnapshotStore> snapshotStore_;
    std::shared_ptr<tessellon::SavedLayoutStore> savedLayoutStore_;
};

}  // namespace quorvane
