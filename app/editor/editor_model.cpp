/*
 * Holds the editor model's local side: edits with undo, the names shown for apps and widgets, and
 * the forwarding of search, view, drag and icon commands to the model's parts. Every change goes
 * through edit(), which runs a transform on a copy of the session layout, refuses errors and dock
 * overflow, and hands the result to replaceLayout. replaceLayout wraps it in a LayoutCommand
 * pushed onto a QUndoStack, or applies it directly when there is no stack. Both directions of each
 * command end in applyLayout, which sets the layout, clamps the page and refreshes search. The
 * constructor derives the shown device name and the bundle-name map once, then builds the parts
 * with the model as their parent.
 */
#include "app/editor/editor_model.h"

#include "app/core/assign.h"
#include "app/core/failure_sentence.h"
#include "app/core/shown_text.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/operations/layout_editing.h"

#include <QLocale>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

namespace quorvane {

using tessellon::HomeScreenLayout;

namespace {

// Picks one of four fixed sentences by `unplugged` and whether the transport is wireless, and
// appends it to the device name. For example, a wired device that stayed unreachable gets the "not
// reachable over USB" text.
std::string lostText(const QString& deviceName, tessellon::TransportKind transport, bool unplugged) {
    // Said plainly: the device is not there, and nothing is being tried until it is.
    if (unplugged) {
        const QString sentence =
            transport.isWireless()
                ? QStringLiteral(" is not connected: it left the network. Quorvane reconnects as soon as it is back. "
                                 "Your edits are kept.")
                : QStringLiteral(" is not connected: it was unplugged. Plug it in; Quorvane reconnects as soon as it "
                                 "is attached. Your edits are kept.");
        return (deviceName + sentence).toStdString();
    }
    const QString sentence =
        transport.isWireless()
            ? QStringLiteral(
                  " is not reachable over Wi-Fi. Unlock it or plug it in; Quorvane keeps trying to reconnect. "
                  "Your edits are kept.")
            : QStringLiteral(
                  " is not reachable over USB. Check the cable; Quorvane keeps trying to reconnect. Your edits "
                  "are kept.");
    return (deviceName + sentence).toStdString();
}

// The last non-empty piece of a dotted identifier, or the identifier itself.
std::string lastPiece(const std::string& identifier) {
    std::string last;
    std::size_t start = 0;
    // `<=` lets a trailing dot yield one last empty piece, which is skipped. For example,
    // "x.y.Notes." gives the pieces "x", "y", "Notes" and "", so the result is "Notes".
    while (start <= identifier.size()) {
        auto dot = identifier.find('.', start);
        // Without a further dot the piece runs to the end of the identifier.
        auto piece = identifier.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) last = piece;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // `last` stays empty only when every piece is empty, as in "" or "...", and then the
    // identifier comes back as it is.
    return last.empty() ? identifier : last;
}

}  // namespace

// text_ is built from deviceName_ rather than the parameter, because the parameter has already
// been moved from. deviceName_ is declared before text_, so it is initialized first.
ConnectionLostError::ConnectionLostError(QString deviceName, tessellon::TransportKind transport, bool unplugged)
    : deviceName_(std::move(deviceName)), transport_(transport), text_(lostText(deviceName_, transport_, unplugged)) {}

const QString EditorModel::planningMessage = QStringLiteral("Planning (reading device state)…");
const QString EditorModel::applyingMessage = QStringLiteral("Applying (snapshot → write → settle → verify)…");
const QString EditorModel::reloadingMessage = QStringLiteral("Reloading from device…");
const QString EditorModel::loadingSnapshotMessage = QStringLiteral("Loading snapshot…");
const QString EditorModel::planningSavedLayoutMessage = QStringLiteral("Planning saved layout (reading device state)…");
const QString EditorModel::loadingSavedLayoutMessage = QStringLiteral("Loading saved layout…");
const QString EditorModel::staleMoveOutMessage =
    QStringLiteral("The app or destination is no longer available. Reopen the folder and try again.");

// One edit as an undo step: both directions put a whole layout in place. A step that takes
// on a newer read of the device puts the baseline back with the layout, so that steps before
// it run on the read they were recorded against.
class EditorModel::LayoutCommand : public QUndoCommand {
public:
    // The session baseline before and after the step. Undo puts the older device read back.
    struct Baselines {
        HomeScreenLayout before;
        HomeScreenLayout after;
    };

    LayoutCommand(EditorModel* model, HomeScreenLayout before, HomeScreenLayout after,
                  std::optional<Baselines> baselines = std::nullopt,
                  std::optional<tessellon::LayoutEntry> subject = std::nullopt, QString staged = QString())
        : model_(model), before_(std::move(before)), after_(std::move(after)), baselines_(std::move(baselines)),
          subject_(std::move(subject)), staged_(std::move(staged)) {}
    const std::optional<tessellon::LayoutEntry>& subject() const { return subject_; }
    // Only a stage carries a non-empty staged text.
    bool isStage() const { return !staged_.isEmpty(); }
    void redo() override {
        // model_ is a QPointer, so a step left on a stack after the model is destroyed does
        // nothing.
        if (!model_) return;
        // When the step has baselines, the newer one is set before the after layout is applied.
        if (baselines_) model_->session_->setBaseline(baselines_->after);
        model_->applyLayout(after_);
        // The first run is the stage itself, which its operation tells; a redo is told here.
        if (!staged_.isEmpty() && std::exchange(done_, true)) emit model_->staging_->layoutStaged(staged_);
    }
    void undo() override {
        if (!model_) return;
        if (baselines_) model_->session_->setBaseline(baselines_->before);
        model_->applyLayout(before_);
        // Every undo of a stage is told, the first one included.
        if (!staged_.isEmpty()) emit model_->staging_->stageUndone(staged_);
    }

private:
    QPointer<EditorModel> model_;
    HomeScreenLayout before_;
    HomeScreenLayout after_;
    std::optional<Baselines> baselines_;
    std::optional<tessellon::LayoutEntry> subject_;
    // What a stage put in place ("Snapshot of …"); empty for an edit.
    QString staged_;
    // False until the first redo. std::exchange returns the old value, so the redo that push()
    // runs emits nothing, and each later redo emits layoutStaged.
    bool done_ = false;
};

EditorModel::EditorModel(EditorHost* host, std::shared_ptr<EditorConnection> connection,
                         tessellon::DeviceContext context, std::shared_ptr<tessellon::SnapshotStore> snapshots,
                         std::shared_ptr<tessellon::SavedLayoutStore> savedLayouts, QObject* parent)
    : QObject(parent), udid_(connection->udid()), transport_(connection->kind()), host_(host),
      connection_(std::move(connection)), snapshotStore_(std::move(snapshots)),
      savedLayoutStore_(std::move(savedLayouts)) {
    // Falls back to the UDID. The host's device info replaces it when it has a name, and
    // givenName_ keeps that name unformatted.
    deviceName_ = shownText(udid_);
    if (host) {
        const tessellon::LockdownInfo* info = host->deviceInfo(udid_);
        if (info && info->name) {
            givenName_ = *info->name;
            deviceName_ = shownText(*info->name);
        }
    }
    if (context.installedApps) {
        for (const auto& installed : *context.installedApps) {
            // try_emplace keeps the first name for a bundle ID listed twice. Apps without a
            // display name are left out, so lastPiece names them later.
            if (installed.displayName) namesByBundleID_.try_emplace(installed.bundleID, *installed.displayName);
        }
    }
    // session_ is made before search_, which is built over session_->layout(). writeFlow_ gets
    // deviceName_ after it is settled.
    session_ = new EditorSession(host->executors(), context.metrics, context.baseline, this);
    writeFlow_ = new WriteFlow(host, deviceName_, this);
    staging_ = new EditorStaging(this);
    canvas_ = new EditorCanvas(this);
    // The gate holds a QPointer, so it answers false once the model is gone or is no longer the
    // current session.
    icons_ = new IconStore(
        host, connection_, [self = QPointer<EditorModel>(this)] { return self && self->isCurrentSession(); },
        host ? host->iconSettings() : IconStore::Settings{}, this);
    search_ = new EditorSearch(
        session_->layout(), [this](const tessellon::App& app) { return plainDisplayName(app); }, this);
    drag_ = new DragState(this);
    if (host)
        connect(host, &EditorHost::connectionStateChanged, this, [this] {
            if (baselineStale_ && host_ && host_->connectionState().isConnected() && isCurrentSession())
                refreshBaselineAfterLoss();
        });
}

EditorModel::~EditorModel() = default;

EditorHost* EditorModel::host() const { return host_.data(); }

bool EditorModel::isCurrentSession() const {
    // All three must hold: the host is alive, its editor is this model, and its connection's
    // identity is this session's connection.
    return host_ && host_->editor() == this && host_->connection().get() == connection_->identity();
}

// ---- edits

void EditorModel::edit(QUndoStack* undo, const Transform& transform, std::optional<tessellon::LayoutEntry> subject) {
    // The transform works on a copy, so a throw leaves the session layout as it was.
    HomeScreenLayout copy = session_->layout();
    try {
        transform(copy);
    } catch (const std::exception&) {
        // A refusal pushes no step. Its sentence names the device.
        session_->setEditError(failureSentence(std::current_exception(), deviceName_.toStdString()));
        return;
    }
    // An unchanged copy pushes no step and leaves any shown error in place.
    if (copy == session_->layout()) return;
    // Whichever way an entry comes to the dock (a key, a drop, a menu), the device's limit is
    // met here, before the layout takes it. A dock read over the limit may still shrink.
    const auto capacity = session_->metrics().dockCapacity;
    const auto docked = std::int64_t(copy.dock.entries.size());
    // The dock is refused only when it is both over capacity and growing. With capacity 4, a dock
    // of 5 read from the device may stay at 5 or shrink, but 6 is refused. From 3, a result of 5
    // is refused.
    if (docked > capacity && docked > std::int64_t(session_->layout().dock.entries.size())) {
        session_->setEditError(dockFullMessage(capacity, deviceName_));
        return;
    }
    replaceLayout(copy, undo, std::move(subject));
}

QString EditorModel::dockFullMessage(std::int64_t capacity, const QString& deviceName) {
    // The capacity is written in the current locale's number format.
    return QStringLiteral("The dock of %1 holds at most %2 apps: move one out of the dock first.")
        .arg(deviceName, QLocale().toString(qlonglong(capacity)));
}

std::optional<tessellon::LayoutEntry> EditorModel::subjectOf(const QUndoCommand* step) {
    // dynamic_cast gives null for steps this model did not push, so they give nullopt here and
    // false in isStage.
    const auto* command = dynamic_cast<const LayoutCommand*>(step);
    return command ? command->subject() : std::nullopt;
}

bool EditorModel::isStage(const QUndoCommand* step) {
    const auto* command = dynamic_cast<const LayoutCommand*>(step);
    return command && command->isStage();
}

void EditorModel::rebaseLayout(const HomeScreenLayout& baseline, const HomeScreenLayout& layout, QUndoStack* undo) {
    // With a stack, the step records the current layout and baseline as its "before". Without one,
    // both are set directly and cannot be undone.
    if (undo) {
        undo->push(new LayoutCommand(this, session_->layout(), layout,
                                     LayoutCommand::Baselines{session_->baseline(), baseline}));
    } else {
        session_->setBaseline(baseline);
        applyLayout(layout);
    }
}

void EditorModel::replaceLayout(const HomeScreenLayout& layout, QUndoStack* undo,
                                std::optional<tessellon::LayoutEntry> subject, const QString& staged) {
    if (undo) {
        // push() runs redo(), which puts the new layout in place.
        undo->push(new LayoutCommand(this, session_->layout(), layout, std::nullopt, std::move(subject), staged));
    } else {
        // Without a stack no step exists, so `subject` and `staged` are dropped and no staging
        // signal is sent.
        applyLayout(layout);
    }
}

// The page is clamped after the layout is set, because the new layout may have fewer pages. The
// focused location is cleared before search results are recomputed against the new layout.
void EditorModel::applyLayout(const HomeScreenLayout& layout) {
    session_->setLayout(layout);
    session_->clampCurrentPage();
    search_->setFocusedLocation(std::nullopt);
    search_->refresh();
}

void EditorModel::addPage(QUndoStack* undo) {
    const std::int64_t limit = session_->metrics().maxPages;
    // The limit is captured by value. With maxPages 3 and three pages, the transform throws "page
    // 4: this device allows at most 3 pages", which edit() shows.
    edit(undo, [limit](HomeScreenLayout& layout) {
        if (static_cast<std::int64_t>(layout.pages.size()) >= limit) {
            throw tessellon::EditError::invalidLocation("page " + std::to_string(limit + 1) +
                                                        ": this device allows at most " + std::to_string(limit) +
                                                        " pages");
        }
        layout.pages.push_back(tessellon::Page{});
    });
    // Also after a refusal: the last page is shown (page 0 when there is none).
    setCurrentPage(static_cast<int>(session_->layout().pages.size()) - 1);
}

// ---- names

std::string EditorModel::plainDisplayName(const tessellon::App& app) const {
    // Lookup order: the app's own name, then the installed-app name for its display identifier,
    // then the last dotted piece. "x.y.Notes" with neither name gives "Notes".
    if (app.displayName) return *app.displayName;
    if (auto it = namesByBundleID_.find(app.displayIdentifier); it != namesByBundleID_.end()) return it->second;
    return lastPiece(app.displayIdentifier);
}

QString EditorModel::displayName(const tessellon::App& app) const { return shownText(plainDisplayName(app)); }

EditorModel::WidgetLabel EditorModel::widgetLabel(const tessellon::Widget& widget) const {
    QStringList names;
    // Each container identifier becomes its installed name or its last dotted piece.
    for (const auto& identifier : widget.containerBundleIdentifiers()) {
        auto it = namesByBundleID_.find(identifier);
        names << shownText(it != namesByBundleID_.end() ? it->second : lastPiece(identifier));
    }
    if (widget.isStack()) {
        // A stack's title is fixed, and its names, when there are any, become the detail joined by
        // " · ". Any other widget is titled by its first name, or "Widget" when it has none.
        return {QStringLiteral("Smart Stack"),
                names.isEmpty() ? std::nullopt : std::optional<QString>(names.join(QStringLiteral(" · ")))};
    }
    return {names.isEmpty() ? QStringLiteral("Widget") : names.front(), std::nullopt};
}

QString EditorModel::name(const tessellon::ChangeSubject& subject) const {
    using Kind = tessellon::ChangeSubject::Kind;
    switch (subject.kind()) {
    case Kind::app: {
        // A temporary App sends the subject through the same name fallback as a tile.
        tessellon::App app;
        app.displayIdentifier = subject.displayIdentifier();
        app.displayName = subject.name();
        return displayName(app);
    }
    case Kind::widget: {
        if (!subject.widget()) return QStringLiteral("Widget");
        auto label = widgetLabel(*subject.widget());
        // For example, a stack of two apps reads "Smart Stack (Notes · Mail)".
        return label.detail ? label.title + QStringLiteral(" (") + *label.detail + QStringLiteral(")") : label.title;
    }
    case Kind::folder: return QStringLiteral("folder “") + shownText(subject.folderName()) + QStringLiteral("”");
    case Kind::unknown: break;
    }
    // Reached by the unknown kind.
    return QStringLiteral("unrecognized entry");
}

// ---- search

void EditorModel::activate(const tessellon::SearchHit& hit) {
    using Kind = tessellon::SearchHit::Target::Kind;
    switch (hit.target.kind()) {
    case Kind::app:
        // An app hit opens the folder holding it, which may be none, and focuses the app itself.
        if (hit.pageIndex) setCurrentPage(static_cast<int>(*hit.pageIndex));
        session_->setOpenFolder(hit.folderLocation);
        search_->setFocusedLocation(hit.target.location());
        break;
    case Kind::folder:
        if (hit.pageIndex) setCurrentPage(static_cast<int>(*hit.pageIndex));
        // A folder hit opens that folder and focuses it.
        session_->setOpenFolder(hit.target.location());
        search_->setFocusedLocation(hit.target.location());
        break;
    case Kind::page:
        // A page hit closes any folder and clears the focus.
        setCurrentPage(static_cast<int>(hit.target.index()));
        session_->setOpenFolder(std::nullopt);
        search_->setFocusedLocation(std::nullopt);
        break;
    }
    // Every kind ends by clearing the query.
    search_->setQuery(QString());
}

void EditorModel::activateSelectedHit() {
    if (auto hit = search_->selectedHit()) activate(*hit);
}

void EditorModel::searchFor(const QString& query) { search_->setQuery(query); }

void EditorModel::dismissSearch() {
    search_->setQuery(QString());
    search_->setFocusedLocation(std::nullopt);
    // Unlike activate, it also clears the focus and hides the drop-down.
    search_->setDropdownDismissed(true);
}

void EditorModel::selectSearchHit(int index) { search_->setSelectedHitIndex(index); }

void EditorModel::moveSearchSelection(int step, int limit) { search_->moveHitSelection(step, limit); }

void EditorModel::focusSearch() { search_->requestFocus(); }

// ---- the session's view

void EditorModel::setCurrentPage(int page) { session_->setCurrentPage(page); }

void EditorModel::showFolder(const tessellon::EntryLocation& folder) { session_->setOpenFolder(folder); }

void EditorModel::closeFolder() { session_->setOpenFolder(std::nullopt); }

void EditorModel::dismissEditError() { session_->setEditError(std::nullopt); }

void EditorModel::rotateCanvas() {
    // Each call flips between the two orientations.
    canvas_->setOrientation(canvas_->orientation() == CanvasOrientation::portrait ? CanvasOrientation::landscape
                                                                                  : CanvasOrientation::portrait);
}

void EditorModel::setDeviceLook(const QImage& wallpaper, const std::optional<DeviceCanvasGeometry>& portraitGeometry,
                                CanvasOrientation orientation) {
    canvas_->setOrientation(orientation);
    canvas_->setWallpaper(wallpaper);
    canvas_->setPortraitGeometry(portraitGeometry);
}

void EditorModel::showSnapshots() {
    // Snapshots are listed afresh before the sheet is shown.
    loadSnapshots();
    staging_->setShowSnapshots(true);
}

void EditorModel::closeSnapshots() { staging_->setShowSnapshots(false); }

void EditorModel::closePlan() {
    // Only a plan that is there is cleared.
    if (writeFlow_->plan()) writeFlow_->setPlan(std::nullopt);
}

void EditorModel::closeReport() {
    if (writeFlow_->report()) writeFlow_->setReport(std::nullopt);
}

void EditorModel::dismissDeviceChange() { writeFlow_->setDeviceChange(std::nullopt); }

void EditorModel::dismissWriteFailure() { writeFlow_->setWriteFailure(std::nullopt); }

void EditorModel::dismissWriteRefusal() { writeFlow_->setWriteRefusal(std::nullopt); }

// The drag starts from the edited layout as it is now.
void EditorModel::beginDrag(const tessellon::EntryLocation& source) { drag_->begin(source, session_->layout()); }

void EditorModel::endDrag() { drag_->end(); }

// ---- icons

std::optional<QImage> EditorModel::icon(const std::string& identifier) { return icons_->icon(identifier); }

void EditorModel::retryMissingIcons() { icons_->retryMisses(); }

void EditorModel::resumeIconFetches() { icons_->resumeParked(); }

}  // namespace quorvane
