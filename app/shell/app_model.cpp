/*
 * Runs the main window's device side on the GUI thread. It lists devices through usbmuxd, follows
 * attach and detach events, connects to one device and builds its editor, and keeps that
 * connection through reconnects and a repeating probe. Every blocking library call goes to the
 * device queue or store pool through executors_, and each coroutine resumes on the GUI thread.
 * There it checks a counter or id (connectCounter_, watchCounter_, the reconnect's id) to drop
 * answers that a later request has overtaken. Events that disagree with the listed rows start a
 * new listing, an event for the connected device marks it unplugged or reconnects it, and a lost
 * state starts the probe until a reconnect succeeds.
 */
#include "app/shell/app_model.h"

#include "app/core/assign.h"
#include "app/core/bidi.h"
#include "app/core/bundle.h"
#include "app/core/logging.h"
#include "app/editor/editor_connection.h"
#include "app/editor/editor_model.h"
#include "app/shell/failure_text.h"

#include "tessellon/diagnostics/error_description.h"
#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/drafts/draft_store.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <algorithm>
#include <coroutine>
#include <set>
#include <utility>

namespace quorvane {

namespace fs = std::filesystem;
using tessellon::DeviceConnection;

namespace {

QString transportText(tessellon::TransportKind kind) { return QString::fromStdString(kind.rawValue()); }

QString udidText(const std::string& udid) { return QString::fromStdString(udid); }

// One decimal place: for example, 2.345 gives "2.3".
QString seconds(double value) { return QString::asprintf("%.1f", value); }

// The texts are built in full; a device name is never a format string.
void logInfo(const QString& text) { qCInfo(lcConnection, "%s", qUtf8Printable(text)); }
void logError(const QString& text) { qCCritical(lcConnection, "%s", qUtf8Printable(text)); }

}  // namespace

// The probe's handle: cancelling it cuts its sleep short.
struct AppModel::Probe {
    // The id comes from probeCounter_, cancelled is read at each step of runProbe, timerId names
    // the pending clock timer, and sleeping holds the resumption while the probe waits.
    int id = 0;
    bool cancelled = false;
    int timerId = 0;
    std::optional<Resumption> sleeping;

    void cancel(Clock& clock) {
        cancelled = true;
        // Taking sleeping out with exchange means whichever of cancel and the timer comes first
        // resumes the coroutine, and the other finds it empty. The timer is cancelled too, and the
        // resume is posted instead of run inside this call.
        if (auto back = std::exchange(sleeping, std::nullopt)) {
            clock.cancel(timerId);
            postToGui(nullptr, [back = *back] { back.resume(); });
        }
    }
};

struct AppModel::ProbeSleep : JobStep {
    Clock& clock;
    std::shared_ptr<Probe> probe;
    double seconds;

    ProbeSleep(QObject* context, Clock& c, std::shared_ptr<Probe> p, double s)
        : JobStep(context), clock(c), probe(std::move(p)), seconds(s) {}
    void await_suspend(std::coroutine_handle<> h) {
        // The handle goes to the probe so cancel can resume it early; the timer's callback resumes
        // only if the handle is still there.
        probe->sleeping = resumption(h);
        probe->timerId = clock.after(seconds, nullptr, [p = probe] {
            if (auto back = std::exchange(p->sleeping, std::nullopt)) back->resume();
        });
    }
    // A wake-up after the job was abandoned unwinds instead of going on.
    void await_resume() const { unwindIfAbandoned(); }
};

// dataFolder_ is derived from dataRoot. An executor the caller already set in the options is kept.
AppModel::AppModel(tessellon::DeviceLinkOptions options, fs::path dataRoot, Clock& clock, QObject* parent)
    : EditorHost(parent), options_(std::move(options)), dataFolder_(tessellon::fileio::dataFolder(dataRoot)),
      clock_(clock), executors_(bundle::deviceQueueLabel()) {
    // Connections and their writers work beside themselves on the app's pools.
    if (!options_.executor) options_.executor = executors_.library();
}

AppModel::AppModel(Clock& clock, QObject* parent)
    : AppModel(tessellon::DeviceLinkOptions{}, tessellon::fileio::applicationSupportFolder(), clock, parent) {}

AppModel::~AppModel() {
    // A probe still sleeping is woken through a posted resume and stops on its cancelled flag.
    if (probe_) probe_->cancel(clock_);
    // The editor is a child; the connection must not be closed here on the GUI thread by
    // dropping the last reference while it is open.
    if (connection_) closeOnQueue(std::exchange(connection_, nullptr));
}

// ---- data

void AppModel::setShowMCPSetup(bool show) {
    // These setters emit only on a real change through assignIfChanged; setConnection and
    // setEditor, by contrast, always emit.
    if (assignIfChanged(showMCPSetup_, show)) emit showMCPSetupChanged();
}

void AppModel::setShowWriteHistory(bool show) {
    if (assignIfChanged(showWriteHistory_, show)) emit showWriteHistoryChanged();
}

void AppModel::setShowSavedLayouts(bool show) {
    if (assignIfChanged(showSavedLayouts_, show)) emit showSavedLayoutsChanged();
}

void AppModel::setRows(std::vector<tessellon::DeviceRow> rows) {
    if (assignIfChanged(rows_, std::move(rows))) emit rowsChanged();
}

void AppModel::setRefused(std::vector<tessellon::RefusedDevice> refused) {
    if (assignIfChanged(refused_, std::move(refused))) emit refusedChanged();
}

// A row is refused only when both UDID and transport match a refused device; the same device over
// another link is not.
bool AppModel::isRefused(const tessellon::DeviceRow& row) const {
    return std::ranges::any_of(refused_, [&](const tessellon::RefusedDevice& device) {
        return device.udid == row.udid && device.transport == row.transport;
    });
}

// Equal info is dropped without a signal, so a listing that learns nothing new raises no
// infoChanged.
void AppModel::storeInfo(const std::string& udid, tessellon::LockdownInfo info) {
    auto it = info_.find(udid);
    if (it != info_.end() && it->second == info) return;
    info_[udid] = std::move(info);
    emit infoChanged();
}

void AppModel::setListError(std::optional<QString> text) {
    if (assignIfChanged(listError_, std::move(text))) emit listErrorChanged();
}

void AppModel::setListed() {
    // listed_ only ever goes from false to true, and the signal fires that first time only.
    if (!std::exchange(listed_, true)) emit listedChanged();
}

void AppModel::setConnectingUDID(std::optional<std::string> udid) {
    if (assignIfChanged(connectingUDID_, std::move(udid))) emit connectingUDIDChanged();
}

void AppModel::setConnectError(std::optional<QString> text) {
    if (assignIfChanged(connectError_, std::move(text))) emit connectErrorChanged();
}

void AppModel::setConnection(std::shared_ptr<DeviceConnection> connection) {
    connection_ = std::move(connection);
    emit connectionChanged();
}

// The old editor is disconnected so its last signals no longer reach this model, and it is deleted
// later rather than now. Passing the editor already held keeps it.
void AppModel::setEditor(EditorModel* editor) {
    EditorModel* old = editor_;
    editor_ = editor;
    emit editorChanged();
    if (old && old != editor) {
        QObject::disconnect(old, nullptr, this, nullptr);
        // views may still be inside a signal of the old session
        old->deleteLater();
    }
}

void AppModel::setConnectionState(ConnectionState state) {
    if (assignIfChanged(connectionState_, std::move(state))) emit connectionStateChanged();
}

std::optional<QString> AppModel::writeInFlight() const {
    // A write counts as in flight only when there is an editor whose write flow says so. The
    // sentence is the refusal that disconnect and quit use.
    if (!editor_ || !editor_->writeFlow().writeInFlight()) return std::nullopt;
    return QStringLiteral("Quorvane has sent a home screen layout to ") + isolated(editor_->deviceName()) +
           QStringLiteral(" and is waiting to confirm it worked.");
}

bool AppModel::holdsUnfinishedWork() const {
    // Unfinished work is either a write awaiting confirmation or edits in the session.
    return writeInFlight().has_value() || (editor_ && editor_->session().edited());
}

std::optional<QString> AppModel::saveDraft() {
    if (!editor_) return std::nullopt;
    return editor_->saveDraftNow();
}

const tessellon::LockdownInfo* AppModel::deviceInfo(const std::string& udid) const {
    auto it = info_.find(udid);
    return it != info_.end() ? &it->second : nullptr;
}

fs::path AppModel::snapshotsFolder() const { return dataFolder_ / "Snapshots"; }
fs::path AppModel::savedLayoutsFolder() const { return dataFolder_ / "SavedLayouts"; }
fs::path AppModel::iconCacheFolder(const std::string& udid) const {
    // Named as the snapshot folders are: the identifier itself, refused when it is not one.
    return tessellon::SnapshotStore(dataFolder_ / "IconCache").deviceFolder(udid);
}

// Each call makes a new store object over the same Snapshots folder.
std::shared_ptr<tessellon::SnapshotStore> AppModel::makeSnapshotStore() const {
    return std::make_shared<tessellon::SnapshotStore>(snapshotsFolder(), 20);
}

std::shared_ptr<tessellon::SavedLayoutStore> AppModel::makeSavedLayoutStore() const {
    return std::make_shared<tessellon::SavedLayoutStore>(savedLayoutsFolder());
}

std::shared_ptr<const tessellon::DraftStore> AppModel::makeDraftStore() const {
    return std::make_shared<const tessellon::DraftStore>(dataFolder_ / "Drafts");
}

Job AppModel::closeOnQueue(std::shared_ptr<DeviceConnection> connection) {
    // Closing blocks (it joins the connection's event loop): never on the GUI thread.
    auto close = [connection = std::move(connection)] { connection->close(); };
    // The connection is moved into the closure, so it lives until the queue has closed it.
    co_await executors_.run(RunOn::deviceQueue, this, close);
}

bool AppModel::isIPad(const std::string& udid) const {
    auto it = info_.find(udid);
    // An iPad is recognised by the productType prefix in lockdown info; a device with no info yet
    // counts as not an iPad.
    return it != info_.end() && it->second.productType && it->second.productType->starts_with("iPad");
}

// ---- device list

void AppModel::refreshDevices() { runRefresh(); }

Job AppModel::runRefresh() {
    // The options are copied into the closure, so the queue never reads the model's own members.
    const auto options = options_;
    auto list = [options] { return DeviceConnection::listRows(options); };
    // listingsRunning_ counts listings in flight, so events heard meanwhile set heardWhileListing_
    // instead of starting another listing.
    ++listingsRunning_;
    auto listed = co_await executors_.run(RunOn::deviceQueue, this, list);
    --listingsRunning_;
    if (!listed) {
        // The error first: what hears the rows go knows they went with usbmuxd, not unplugged.
        setListError(setupFailureText(listed.error(), {}));
        setRows({});
        setRefused({});
        dropStaleConnectError();
        setListed();
        // On failure, the socket's folder is watched so that the socket appearing again starts a
        // new listing.
        watchForSocket(true);
        // A daemon that comes back may well take the request it refused.
        if (!watch_) watchRefused_ = false;
        co_return;
    }
    auto [rows, refused] = std::move(listed).value();
    setRows(rows);
    setRefused(std::move(refused));
    dropStaleConnectError();
    setListError(std::nullopt);
    setListed();
    // On success the socket watcher is no longer needed.
    watchForSocket(false);
    // Started after the first answer, so it costs the start nothing.
    if (!watch_ && !watchRefused_) startDeviceWatch();
    // An event heard while this listing was under way may be newer than its answer.
    if (listingsRunning_ == 0 && std::exchange(heardWhileListing_, false) && rowsDisagreeWithEvents()) relist();

    // Each UDID is taken once, in row order, even when it is listed over two links. Lockdown info
    // is asked for only when it is not yet known, one device at a time. A failed or empty answer
    // leaves it unknown, so a later listing asks again.
    std::vector<std::string> udids;
    std::set<std::string> seen;
    for (const auto& row : rows)
        if (seen.insert(row.udid).second) udids.push_back(row.udid);
    for (const auto& udid : udids) {
        if (info_.contains(udid)) continue;
        auto ask = [udid, options] { return DeviceConnection::lockdownInfo(udid, options); };
        auto answer = co_await executors_.run(RunOn::deviceQueue, this, ask);
        if (answer.ok() && answer.value()) storeInfo(udid, *answer.value());
    }
}

void AppModel::dropStaleConnectError() {
    // A connect error is kept only while its device is still listed; when the row goes, the error
    // goes too. An error with no recorded UDID stays.
    if (!connectError_ || !connectErrorUDID_) return;
    const std::string& udid = *connectErrorUDID_;
    if (std::ranges::any_of(rows_, [&](const tessellon::DeviceRow& row) { return row.udid == udid; })) return;
    setConnectError(std::nullopt);
}

void AppModel::relist() {
    // While a listing runs, the request is only noted; the listing that ends last with no other
    // running checks it against its answer.
    if (listingsRunning_ > 0) heardWhileListing_ = true;
    else runRefresh();
}

void AppModel::startDeviceWatch() {
    // Each watch gets a new id, which its handlers carry, so callbacks from a watch already
    // replaced are ignored. The heard lists start empty for each new watch.
    const int id = ++watchCounter_;
    heardAttached_.clear();
    heardDetached_.clear();
    heardRefused_.clear();
    heardRefusedGone_.clear();
    DeviceWatch::Handlers handlers{
        .listening =
            [this, id] {
                // Only the first listening report of the current watch sets the flag and emits.
                if (id != watchCounter_ || watchListening_) return;
                watchListening_ = true;
                emit followingDevicesChanged();
            },
        .event = [this, id](const tessellon::USBMuxEvent& event) { heardDevice(id, event); },
        .ended = [this, id](std::exception_ptr error) { deviceWatchEnded(id, std::move(error)); },
    };
    watch_ = std::make_unique<DeviceWatch>(options_.socketPath, this, std::move(handlers));
}

void AppModel::heardDevice(int watch, const tessellon::USBMuxEvent& event) {
    if (watch != watchCounter_) return;
    const tessellon::DeviceRow row{event.device.udid,
                                   tessellon::TransportKind::fromConnectionType(event.device.connectionType)};
    const bool attached = event.kind == tessellon::USBMuxEvent::Kind::attached;
    // Each row stays in at most one of the four heard lists, the one its latest event picks. For
    // example, a device attached and then detached ends up in heardDetached_ only.
    for (auto* heard : {&heardAttached_, &heardDetached_, &heardRefused_, &heardRefusedGone_}) std::erase(*heard, row);
    if (event.refusal) (attached ? heardRefused_ : heardRefusedGone_).push_back(row);
    else (attached ? heardAttached_ : heardDetached_).push_back(row);
    // Matched exactly: another device, or another link of this one, says nothing of it; nor
    // does a device refused that gives its identifier too.
    if (!event.refusal && connection_ && row.udid == connection_->udid() && row.transport == connection_->kind())
        heardConnectedDevice(attached);
    // During a listing, the event is left for the end of the listing to weigh against its answer.
    if (listingsRunning_ > 0) {
        heardWhileListing_ = true;
        return;
    }
    // The daemon first tells of the devices it has: those the list shows change nothing.
    if (!rowsDisagreeWithEvents()) return;
    logInfo(QStringLiteral("%1 %2 over %3; listing devices again")
                .arg(udidText(tessellon::shownDeviceIdentifier(row.udid)),
                     attached ? QStringLiteral("attached") : QStringLiteral("detached"), transportText(row.transport)));
    relist();
}

bool AppModel::rowsDisagreeWithEvents() const {
    auto listed = [this](const tessellon::DeviceRow& row) { return std::ranges::find(rows_, row) != rows_.end(); };
    auto refused = [this](const tessellon::DeviceRow& row) { return isRefused(row); };
    // A device taken when heard may be refused by the list, when another gives its identifier.
    auto either = [&](const tessellon::DeviceRow& row) { return listed(row) || refused(row); };
    // The rows disagree when an attached device is neither listed nor refused, a detached one is
    // still listed, a refused one is missing from the refused list, or one whose refusal ended is
    // still in it.
    return !std::ranges::all_of(heardAttached_, either) || std::ranges::any_of(heardDetached_, listed) ||
           !std::ranges::all_of(heardRefused_, refused) || std::ranges::any_of(heardRefusedGone_, refused);
}

void AppModel::deviceWatchEnded(int watch, std::exception_ptr error) {
    // A watch that never reported listening was refused or unreachable, and no new watch starts
    // while watchRefused_ is set; a failed listing with no watch running clears it. A watch that
    // was listening ended with the daemon: devices are listed again, and a successful listing
    // starts a new watch.
    if (watch != watchCounter_) return;
    const bool wasListening = std::exchange(watchListening_, false);
    // The thread has ended or is about to: joining it is immediate.
    watch_.reset();
    if (wasListening) emit followingDevicesChanged();
    const QString reason = QString::fromStdString(tessellon::describe(error));
    if (!wasListening) {
        // Refused or unreachable: relisting would only ask again. Refresh stays the way.
        watchRefused_ = true;
        logError(QStringLiteral("attach and detach events are not followed: ") + reason);
        return;
    }
    // usbmuxd stopped or restarted: the list says which, and a good one follows it again.
    logInfo(QStringLiteral("usbmuxd's event connection ended (%1); listing devices again").arg(reason));
    relist();
}

void AppModel::watchForSocket(bool watch) {
    // false drops the watcher; true sets one on the socket's parent folder, with at most one at a
    // time. A change in that folder starts a listing only once the socket path exists.
    if (!watch) {
        delete std::exchange(socketWatcher_, nullptr);
        return;
    }
    if (socketWatcher_) return;
    const fs::path socket(options_.socketPath);
    const QString folder = QString::fromStdString(socket.parent_path().string());
    socketWatcher_ = new QFileSystemWatcher(this);
    if (!socketWatcher_->addPath(folder)) {
        // No folder to watch (or no watches left): Refresh stays the way.
        delete std::exchange(socketWatcher_, nullptr);
        return;
    }
    QObject::connect(socketWatcher_, &QFileSystemWatcher::directoryChanged, this, [this, socket] {
        std::error_code error;
        if (!fs::exists(socket, error)) return;
        logInfo(QStringLiteral("%1 appeared; listing devices again").arg(QString::fromStdString(socket.string())));
        refreshDevices();
    });
}

// ---- connect and disconnect

void AppModel::connect(const std::string& udid, bool preferNetwork) {
    // Only one connect at a time: while a UDID is connecting, further requests are ignored.
    if (connectingUDID_) return;
    setConnectingUDID(udid);
    setConnectError(std::nullopt);
    // Each attempt gets a fresh flag, shared with the job and its retry callback, and the counter
    // gives the job its id.
    connectCancelled_ = std::make_shared<std::atomic<bool>>(false);
    runConnect(udid, preferNetwork, ++connectCounter_, connectCancelled_);
}

void AppModel::cancelConnect() {
    if (!connectingUDID_ || !connectCancelled_) return;
    logInfo(QStringLiteral("connecting to %1 cancelled").arg(udidText(*connectingUDID_)));
    // Setting the shared flag makes the connect's retry callback return false, so no further
    // attempts are made.
    connectCancelled_->store(true);
    connectCancelled_.reset();
    ++connectCounter_;  // whatever the job brings back is dropped
    connectAttempt_ = 0;
    emit connectAttemptChanged();
    setConnectingUDID(std::nullopt);
}

Task<QImage> AppModel::wallpaperFor(std::string udid, bool preferNetwork) {
    // Each UDID is fetched at most once per model: a later call returns the cached image, or an
    // empty one if the first attempt failed.
    if (wallpapers_.attempted.contains(udid)) {
        auto it = wallpapers_.images.find(udid);
        co_return it != wallpapers_.images.end() ? it->second : QImage();
    }
    wallpapers_.attempted.insert(udid);
    const auto options = options_;
    const double timeout = wallpaperTimeout_;
    // A short connection of its own; every failure here is silent.
    auto fetch = [udid, preferNetwork, options, timeout] {
        auto shortLink = DeviceConnection::connect(udid, preferNetwork, 1, 1.0, options);
        // The Closer closes the short link on every way out of the closure, a thrown error
        // included.
        struct Closer {
            DeviceConnection& link;
            ~Closer() { link.close(); }
        } closer{*shortLink};
        auto bytes = shortLink->session()->getHomeScreenWallpaperPNGData(timeout);
        // Qt's default allocation limit stays: the bytes come from the device.
        return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    };
    auto fetched = co_await executors_.run(RunOn::deviceQueue, this, fetch);
    // A null image, such as from bytes Qt cannot decode, counts as a failure and is not cached,
    // though the UDID stays marked as attempted.
    if (!fetched.ok() || fetched.value().isNull()) co_return QImage();
    wallpapers_.images[udid] = fetched.value();
    co_return fetched.value();
}

void AppModel::reportConnectAttempt(int id, int attempt) {
    // Reports from a superseded or cancelled connect are dropped, and a repeat of the current
    // attempt number does not emit.
    if (id != connectCounter_ || connectAttempt_ == attempt) return;
    connectAttempt_ = attempt;
    emit connectAttemptChanged();
}

EditorModel* AppModel::makeEditor(const std::shared_ptr<DeviceConnection>& connection, tessellon::DeviceContext context,
                                  const QImage& wallpaper, const std::optional<tessellon::PlistValue>& metrics,
                                  std::optional<std::int64_t> orientation, FoundDraft draft) {
    // The device name comes from lockdown info when it is known. A canvas geometry is measured
    // only when icon metrics came back, using the product type if known. An orientation of 3 or 4
    // gives the landscape canvas; any other value, or none, gives portrait.
    const auto listed = info_.find(connection->udid());
    std::optional<std::string> name = listed != info_.end() ? listed->second.name : std::nullopt;
    auto* editor =
        new EditorModel(this, std::make_shared<DeviceEditorConnection>(connection, writerSleeper_, std::move(name)),
                        std::move(context), makeSnapshotStore(), makeSavedLayoutStore(), this);
    editor->keepDrafts(makeDraftStore(), std::move(draft.draft), std::move(draft.unreadable));
    std::optional<DeviceCanvasGeometry> geometry;
    if (metrics) {
        auto it = info_.find(connection->udid());
        std::optional<std::string> productType = it != info_.end() ? it->second.productType : std::nullopt;
        geometry = DeviceCanvasGeometry::measuredPortrait(productType, *metrics);
    }
    editor->setDeviceLook(wallpaper, geometry,
                          orientation && (*orientation == 3 || *orientation == 4) ? CanvasOrientation::landscape
                                                                                  : CanvasOrientation::portrait);
    return editor;
}

Job AppModel::runConnect(std::string udid, bool preferNetwork, int id, std::shared_ptr<std::atomic<bool>> cancelled) {
    const auto options = options_;
    // A cancelled connect's job runs on to its next step and stops there, closing what it opened.
    auto current = [this, id] { return id == connectCounter_; };

    // Lockdown info is fetched first when it is missing, since isIPad reads it to decide on the
    // wallpaper and the metrics.
    if (!info_.contains(udid)) {
        auto ask = [udid, options] { return DeviceConnection::lockdownInfo(udid, options); };
        auto answer = co_await executors_.run(RunOn::deviceQueue, this, ask);
        if (answer.ok() && answer.value()) storeInfo(udid, *answer.value());
    }

    QImage wallpaper;
    if (isIPad(udid)) wallpaper = co_await wallpaperFor(udid, preferNetwork);

    // The first staleness check comes before anything is opened, so a stale job here has nothing
    // to close.
    if (!current()) co_return;
    QPointer<AppModel> self(this);
    // The report closure holds a QPointer, because the connect thread posts it back and the model
    // may be gone by then.
    auto report = [self, id](int attempt) {
        if (self) self->reportConnectAttempt(id, attempt);
    };
    report(1);
    // Before each retry the callback is asked: a set cancelled flag stops the retries, and
    // otherwise the attempt number is posted to the GUI thread.
    auto open = [udid, preferNetwork, options, cancelled, report] {
        return DeviceConnection::connect(udid, preferNetwork, connectAttempts, 1.0, options,
                                         [cancelled, report](int attempt) {
                                             if (cancelled->load()) return false;
                                             postToGui(nullptr, [report, attempt] { report(attempt); });
                                             return true;
                                         });
    };
    auto opened = co_await executors_.run(RunOn::deviceQueue, this, open);
    // A stale job still owns what it opened, and closes it on the queue.
    if (!current()) {
        if (opened) closeOnQueue(std::move(opened).value());
        co_return;
    }
    // Attempt 0 clears the count shown while connecting, on success or failure.
    reportConnectAttempt(id, 0);
    if (!opened) {
        // Named as its row names it.
        const auto known = info_.find(udid);
        setConnectError(
            setupFailureText(opened.error(), known != info_.end() && known->second.name ? *known->second.name : udid));
        // The UDID is kept with the error so that dropStaleConnectError can clear it when that
        // device leaves the list.
        connectErrorUDID_ = udid;
        setConnectingUDID(std::nullopt);
        co_return;
    }
    auto connection = std::move(opened).value();

    auto read = [connection] { return connection->deviceContext(tessellon::DeviceConnection::ContextWire::omitted); };
    auto context = co_await executors_.run(RunOn::deviceQueue, this, read);
    // A failed read or a stale job closes the connection; only a job that is still current reports
    // the error.
    if (!context || !current()) {
        closeOnQueue(std::move(connection));
        if (!current()) co_return;
        setConnectError(failureText(context.error()));
        connectErrorUDID_ = udid;
        setConnectingUDID(std::nullopt);
        co_return;
    }

    std::optional<tessellon::PlistValue> metrics;
    std::optional<std::int64_t> orientation;
    // On an iPad the metrics and orientation are asked for, and a failed ask leaves that value
    // unset for makeEditor.
    if (isIPad(udid)) {
        auto ask = [connection] { return connection->session()->getHomeScreenIconMetrics(); };
        auto reply = co_await executors_.run(RunOn::deviceQueue, this, ask);
        if (reply.ok()) metrics = std::move(reply).value();
        auto askOrientation = [connection] { return connection->session()->getInterfaceOrientation(); };
        auto turned = co_await executors_.run(RunOn::deviceQueue, this, askOrientation);
        if (turned.ok()) orientation = turned.value();
    }

    auto draft = co_await draftFor(udid);

    // Checked again after the last awaited step, just before the connection is taken.
    if (!current()) {
        closeOnQueue(std::move(connection));
        co_return;
    }
    // A different connection already held is closed off the GUI thread before it is replaced.
    if (connection_ && connection_ != connection) closeOnQueue(connection_);
    setConnection(connection);
    setConnectionState(ConnectionState::connected());

    setEditor(makeEditor(connection, std::move(context).value(), wallpaper, metrics, orientation, std::move(draft)));
    setConnectingUDID(std::nullopt);
}

Task<AppModel::FoundDraft> AppModel::draftFor(std::string udid) {
    auto drafts = makeDraftStore();
    // A file that stands where the draft belongs but cannot be read is the person's to set
    // aside or discard: nothing else may replace or remove it.
    auto lookForDraft = [drafts, udid]() -> std::pair<std::optional<tessellon::Draft>, std::optional<std::string>> {
        try {
            return {drafts->load(udid), std::nullopt};
        } catch (const std::exception& failure) {
            // Only a failure where the draft file exists becomes the unreadable case. Without a
            // file the error is rethrown and logged below.
            if (!tessellon::fileio::entryExists(drafts->file(udid))) throw;
            return {std::nullopt, failure.what()};
        }
    };
    // Drafts are read on the store pool, not the device queue.
    auto found = co_await executors_.run(RunOn::storePool, this, lookForDraft);
    if (found.ok()) {
        auto [draft, unreadable] = std::move(found).value();
        if (unreadable) co_return FoundDraft{std::nullopt, QString::fromStdString(*unreadable)};
        co_return FoundDraft{std::move(draft), std::nullopt};
    }
    // No draft can be kept there either: the session's first draft tells the person so.
    logError(QStringLiteral("the draft of %1 is not offered: %2")
                 .arg(udidText(udid), QString::fromStdString(tessellon::describe(found.error()))));
    co_return FoundDraft{};
}

void AppModel::disconnect() {
    // A write awaiting confirmation blocks disconnecting altogether; the refusal is only logged.
    if (auto refusal = writeInFlight()) {
        logError(QStringLiteral("disconnect refused: ") + *refusal);
        return;
    }
    // The connection is taken out before the editor is dropped and is closed last, on the queue.
    // The probe is cancelled, and the state goes back to connected, the state a new connection
    // starts in.
    auto old = std::exchange(connection_, nullptr);
    emit connectionChanged();
    setEditor(nullptr);
    cancelProbe();
    reconnect_.reset();  // the reconnect runs on; its result is ignored
    setConnectionState(ConnectionState::connected());
    if (old) closeOnQueue(std::move(old));
}

// ---- reconnection

Task<bool> AppModel::ensureConnected() {
    // No connection answers false. A live connection in the connected state answers true at once;
    // otherwise every caller waits on the one shared reconnect result.
    if (!connection_) co_return false;
    if (connection_->isAlive() && connectionState_.isConnected()) co_return true;
    // usbmuxd said the device went: it is not polled for; its attach reconnects.
    if (connectionState_.isUnplugged()) co_return false;
    if (!reconnect_) startReconnect();
    auto wait = reconnect_->result.wait(this);
    co_return co_await wait;
}

void AppModel::startReconnect() {
    // Each reconnect gets an id, a shared result that every waiter sees, and a stop flag that the
    // unplug handler can set.
    const int id = ++reconnectCounter_;
    reconnect_ = Reconnect{id, SharedResult<bool>{}, std::make_shared<std::atomic<bool>>(false)};
    runReconnect(connection_, id, reconnect_->result, reconnect_->stop);
}

void AppModel::heardConnectedDevice(bool attached) {
    const QString udid = udidText(connection_->udid());
    const QString transport = transportText(connection_->kind());
    // On detach, a running reconnect is told to stop and not to repeat. The state becomes lost as
    // unplugged, with a reason worded by link kind, and the probe starts.
    if (!attached) {
        if (connectionState_.isUnplugged()) return;
        if (reconnect_) {
            reconnect_->stop->store(true);
            reconnect_->again = false;
        }
        const QString name = editor_ ? editor_->deviceName() : udid;
        const QString reason = connection_->kind().isWireless()
                                   ? name + QStringLiteral(" left the network; your edits are kept")
                                   : name + QStringLiteral(" was unplugged; your edits are kept");
        logError(QStringLiteral("%1 detached over %2: connection lost").arg(udid, transport));
        setConnectionState(ConnectionState::lost(reason, ConnectionState::Loss::unplugged));
        // Should the events stop (usbmuxd restarting), the probe still finds it.
        startProbe();
        return;
    }
    // The daemon's first word on a device already connected, or a reconnect already trying.
    if (connectionState_.isConnected()) return;
    // While reconnecting, an attach is ignored unless that reconnect was stopped by an unplug; in
    // that case the next attempt is queued through again.
    if (connectionState_.isReconnecting() && !(reconnect_ && reconnect_->stop->load())) return;
    logInfo(QStringLiteral("%1 attached over %2; reconnecting now").arg(udid, transport));
    if (!reconnect_) {
        startReconnect();
        return;
    }
    // The reconnect stopped by the unplugging has not ended yet: the next follows it.
    reconnect_->again = true;
    setConnectionState(ConnectionState::reconnecting(1));
}

void AppModel::reportAttempt(int attempt) {
    // A late report must not undo a result.
    if (connectionState_.isReconnecting()) setConnectionState(ConnectionState::reconnecting(attempt));
}

Job AppModel::runReconnect(std::shared_ptr<DeviceConnection> connection, int id, SharedResult<bool> result,
                           std::shared_ptr<std::atomic<bool>> stop) {
    // The reconnect runs on the queue, posts each attempt number back to update the state, and
    // asks the stop flag whether to go on.
    setConnectionState(ConnectionState::reconnecting(1));
    logInfo(QStringLiteral("reconnecting to %1 over %2")
                .arg(udidText(connection->udid()), transportText(connection->kind())));
    const double start = clock_.monotonicSeconds();
    QPointer<AppModel> self(this);
    auto reconnect = [connection, self, id, stop] {
        connection->reconnect(
            30, 1.0,
            [self, id](int attempt) {
                postToGui(nullptr, [self, id, attempt] {
                    if (self && self->reconnect_ && self->reconnect_->id == id) self->reportAttempt(attempt);
                });
            },
            [stop] { return !stop->load(); });
    };
    auto outcome = co_await executors_.run(RunOn::deviceQueue, this, reconnect);
    const double elapsed = clock_.monotonicSeconds() - start;

    bool answer = false;
    // again is read before the outcome is handled, because the reset below clears reconnect_.
    const bool again = reconnect_ && reconnect_->id == id && reconnect_->again;
    // A connection replaced or dropped meanwhile leaves the state alone, and the waiters get
    // false.
    if (connection_ == connection) {
        if (!outcome && connectionState_.isUnplugged()) {
            // Stopped by the unplugging, which the state says already.
            logInfo(QStringLiteral("reconnect to %1 stopped after %2 s: it was detached")
                        .arg(udidText(connection->udid()), seconds(elapsed)));
        } else if (!outcome && again) {
            // Plugged in again meanwhile: the reconnect that follows tells.
        } else if (outcome) {
            setConnectionState(ConnectionState::connected());
            cancelProbe();
            logInfo(QStringLiteral("reconnected to %1 after %2 s").arg(udidText(connection->udid()), seconds(elapsed)));
            if (editor_) editor_->resumeIconFetches();
            answer = true;
        } else {
            // A refusal is said as the person can mend it, naming the device as its row does.
            const bool refused = tessellon::factsOf(outcome.error()).kind == tessellon::FailureKind::trustRefused;
            const auto known = info_.find(connection->udid());
            const QString reason =
                refused
                    ? setupFailureText(outcome.error(), known != info_.end() && known->second.name ? *known->second.name
                                                                                                   : connection->udid())
                    : failureText(outcome.error());
            logError(QStringLiteral("reconnect failed after %1 s: %2").arg(seconds(elapsed), reason));
            setConnectionState(ConnectionState::lost(reason, refused ? ConnectionState::Loss::refused
                                                                     : ConnectionState::Loss::closed));
            startProbe();
        }
    }
    // The slot is cleared before the result is finished, so reconnect_ does not name an attempt
    // that is over.
    if (reconnect_ && reconnect_->id == id) reconnect_.reset();
    result.finish(answer);
    // An attach heard during a stopped reconnect starts the next reconnect here, unless something
    // else has already started one.
    if (!answer && again && connection_ == connection && !reconnect_) startReconnect();
}

void AppModel::noteConnectionLost(const QString& reason, ConnectionState::Loss loss) {
    // An unplugged device is the reason already, and the better one to tell.
    if (!connection_ || reconnect_ || connectionState_.isUnplugged()) return;
    logError(QStringLiteral("connection lost: ") + reason);
    setConnectionState(ConnectionState::lost(reason, loss));
    startProbe();
}

void AppModel::startProbe() {
    // At most one probe runs at a time.
    if (probe_) return;
    probe_ = std::make_shared<Probe>();
    probe_->id = ++probeCounter_;
    runProbe(probe_);
}

void AppModel::cancelProbe() {
    if (!probe_) return;
    std::exchange(probe_, nullptr)->cancel(clock_);
}

Job AppModel::runProbe(std::shared_ptr<Probe> probe) {
    QPointer<AppModel> self(this);
    Clock& clock = clock_;
    // Each loop sleeps probeInterval, then stops if the model is gone, the probe is cancelled, or
    // the connection is no longer lost. A failed listing just loops again. Once the device is
    // listed, the probe starts or joins a reconnect and ends when that succeeds.
    for (;;) {
        if (probe->cancelled) break;
        ProbeSleep sleep(this, clock, probe, probeInterval);  // named: see JobStep in core/job.h
        co_await sleep;
        if (!self || probe->cancelled || !connection_ || !connectionState_.isLost()) break;
        const std::string udid = connection_->udid();
        const auto kind = connection_->kind();
        const auto options = options_;
        auto look = [udid, kind, options] { return DeviceConnection::listedDevice(udid, kind, options).has_value(); };
        auto listed = co_await executors_.run(RunOn::deviceQueue, this, look);
        if (probe->cancelled) break;
        if (!listed.ok() || !listed.value()) continue;
        logInfo(
            QStringLiteral("probe: %1 listed over %2 \u2014 reconnecting").arg(udidText(udid), transportText(kind)));
        // Listed, an unplugged device is back, whether or not its attach was heard.
        if (!reconnect_ && connectionState_.isLost()) startReconnect();
        const bool back = co_await ensureConnected();
        if (back || probe->cancelled) break;
    }
    // Only the probe still held is cleared, so a newer probe started after a cancel is left
    // running.
    if (self && probe_ == probe) probe_.reset();
}

// ---- readers for other windows

TerminationAnswer AppModel::askToTerminate() {
    // Quitting is refused, as disconnecting is, only while a write awaits confirmation; unsaved
    // edits do not refuse it here.
    if (auto refusal = writeInFlight()) {
        logError(QStringLiteral("quit refused: ") + *refusal);
        return TerminationAnswer::refuse(*refusal);
    }
    return TerminationAnswer::allow();
}

Task<CurrentLayout> AppModel::currentLayout(std::string udid) {
    // Another device, or none, answers notConnected; a busy write flow answers with its message
    // instead of reading.
    if (!editor_ || editor_->udid() != udid) co_return CurrentLayout::notConnected();
    if (editor_->writeFlow().busy()) co_return CurrentLayout::editorBusy(editor_->writeFlow().busyMessage());

    QPointer<AppModel> self(this);
    QPointer<EditorModel> editor(editor_);
    const QString deviceName = editor->deviceName();
    std::optional<tessellon::HomeScreenLayout> layout;
    std::exception_ptr failure;
    bool sessionGone = false;
    // The editor may be deleted while it reads. A JobAbandoned while the model is alive means the
    // session closed, and the answer is notConnected; with the model gone, it propagates.
    try {
        layout = co_await editor->readDeviceLayout();
    } catch (const JobAbandoned&) {
        if (!self) throw;
        sessionGone = true;  // the session was closed while it read
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!self) throw JobAbandoned{};
    if (sessionGone) co_return CurrentLayout::notConnected();
    if (layout) co_return CurrentLayout::fresh(std::move(*layout));
    // Only a closed connection is noted as a lost connection; any other failure is just reported.
    if (isClosedConnection(failure))
        noteConnectionLost(deviceName + QStringLiteral(" closed the connection during: reading for Write History"));
    co_return CurrentLayout::readFailed(failureText(failure));
}

}  // namespace quorvane
