#pragma once

#include "app/core/clock.h"
#include "app/core/executors.h"
#include "app/core/job.h"
#include "app/editor/connection_state.h"
#include "app/editor/editor_host.h"
#include "app/editor/editor_model.h"
#include "app/editor/icon_store.h"
#include "app/shell/current_layout.h"
#include "app/shell/device_watch.h"
#include "app/shell/termination_answer.h"
#include "app/shell/wallpaper_store.h"

#include "tessellon/transport/device_connection.h"
#include "tessellon/transport/device_listing.h"
#include "tessellon/verification/verified_writer.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {
class DraftStore;
class SnapshotStore;
class SavedLayoutStore;
}  // namespace tessellon

namespace quorvane {

class EditorModel;

// The application's root model: the device list, the one connected device with its editing
// session, the connection state with single-flight reconnection and the probe, the sheet
// flags, and the executors its blocking work runs on (see `RunOn`). GUI thread only.
// UDIDs are the library's std::string; texts shown to the user are QString. The editing
// session sees it as its EditorHost.
class AppModel : public EditorHost {
    Q_OBJECT

public:
    // The data folder is "Quorvane" in `dataRoot`, holding "Snapshots", "SavedLayouts", "Drafts" and "IconCache".
    AppModel(tessellon::DeviceLinkOptions options, std::filesystem::path dataRoot, Clock& clock,
             QObject* parent = nullptr);
    // The program's model: the default device link under the user's data folder.
    explicit AppModel(Clock& clock, QObject* parent = nullptr);
    ~AppModel() override;

    // --- observed data
    const std::vector<tessellon::DeviceRow>& rows() const { return rows_; }
    // Devices usbmuxd lists that are never used (an identifier no real device has); the others
    // are listed in `rows` beside them.
    const std::vector<tessellon::RefusedDevice>& refused() const { return refused_; }
    const std::map<std::string, tessellon::LockdownInfo>& info() const { return info_; }
    const std::optional<QString>& listError() const { return listError_; }
    // True once a listing has answered, with devices, none or an error; until then `rows`
    // being empty says nothing.
    bool listed() const { return listed_; }
    // True while usbmuxd's attach and detach events are followed: the rows then change as
    // devices come and go, without a Refresh, and so does the connected device's state: its
    // detach marks the connection lost at once (ConnectionState::Loss::unplugged), and its
    // attach reconnects at once.
    bool followingDevices() const { return watchListening_; }
    // A watch of those events is held: following them, or waiting for the daemon to answer.
    bool deviceWatchHeld() const { return watch_ != nullptr; }
    const std::optional<std::string>& connectingUDID() const { return connectingUDID_; }
    const std::optional<QString>& connectError() const { return connectError_; }
    // The try the connection under way is at (from 1), of connectAttempts; 0 when none.
    int connectAttempt() const { return connectAttempt_; }
    static constexpr int connectAttempts = 30;

    bool showMCPSetup() const { return showMCPSetup_; }
    bool showWriteHistory() const { return showWriteHistory_; }
    bool showSavedLayouts() const { return showSavedLayouts_; }
    void setShowMCPSetup(bool show);
    void setShowWriteHistory(bool show);
    void setShowSavedLayouts(bool show);

    const std::shared_ptr<tessellon::DeviceConnection>& connection() const override { return connection_; }
    EditorModel* editor() const override { return editor_; }
    const ConnectionState& connectionState() const override { return connectionState_; }
    const WallpaperStore& wallpapers() const { return wallpapers_; }

    // The refusal text while the editor waits to confirm a write; nothing otherwise.
    std::optional<QString> writeInFlight() const;
    // True while a write waits to be confirmed or the editor holds unapplied edits: what the
    // end of the desktop session must not drop without a word.
    bool holdsUnfinishedWork() const;
    // Writes the editor's unapplied edits to its draft now, before the program ends. Returns
    // why they are not kept as the draft; nothing when they are or there are none.
    std::optional<QString> saveDraft();

    // --- operations (each returns at once; the work runs as a main-thread job)
    void refreshDevices();
    void connect(const std::string& udid, bool preferNetwork);
    // Stops the connection under way: no more tries, and what the current one brings is closed.
    void cancelConnect();
    void disconnect();

    Task<bool> ensureConnected() override;
    using EditorHost::noteConnectionLost;
    void noteConnectionLost(const QString& reason, ConnectionState::Loss loss) override;
    // An attempt number reported by the reconnect under way; ignored unless reconnecting.
    void reportAttempt(int attempt);
    TerminationAnswer askToTerminate();
    // The device's present layout for the write history; never throws.
    Task<CurrentLayout> currentLayout(std::string udid);

    // A reconnect job is held / a probe job is held.
    bool reconnectPending() const { return reconnect_.has_value(); }
    bool probeRunning() const { return probe_ != nullptr; }

    // --- services for the sessions and windows
    Executors& executors() override { return executors_; }
    Clock& clock() const override { return clock_; }
    const tessellon::LockdownInfo* deviceInfo(const std::string& udid) const override;
    const tessellon::DeviceLinkOptions& linkOptions() const { return options_; }
    const std::filesystem::path& dataFolder() const { return dataFolder_; }
    std::filesystem::path snapshotsFolder() const;
    std::filesystem::path savedLayoutsFolder() const;
    std::filesystem::path iconCacheFolder(const std::string& udid) const override;
    // A snapshot store (retention 20) and a saved-layout store under the data root.
    std::shared_ptr<tessellon::SnapshotStore> makeSnapshotStore() const;
    std::shared_ptr<tessellon::SavedLayoutStore> makeSavedLayoutStore() const;
    // The editing sessions' drafts: "Quorvane/Drafts" under the data root.
    std::shared_ptr<const tessellon::DraftStore> makeDraftStore() const;

    // Waits that tests shorten; the program keeps the defaults.
    void setWallpaperTimeout(double seconds) { wallpaperTimeout_ = seconds; }
    // The settle sleeper of the editing sessions' writers (empty: the real 3.0 s).
    void setWriterSleeper(tessellon::VerifiedWriter::Sleeper sleeper) { writerSleeper_ = std::move(sleeper); }
    // The icon stores' request time-out and built-in placeholder fingerprints.
    void setIconSettings(IconStore::Settings settings) { iconSettings_ = std::move(settings); }
    const IconStore::Settings& iconSettings() const override { return iconSettings_; }

    static constexpr double probeInterval = 30.0;

signals:
    void rowsChanged();
    void refusedChanged();
    void infoChanged();
    void listErrorChanged();
    void listedChanged();
    void followingDevicesChanged();
    void connectingUDIDChanged();
    void connectErrorChanged();
    void connectAttemptChanged();
    void showMCPSetupChanged();
    void showWriteHistoryChanged();
    void showSavedLayoutsChanged();
    // Emitted on every assignment.
    void connectionChanged();
    void editorChanged();

private:
    struct Reconnect {
        int id;
        SharedResult<bool> result;
        // Set when the device is unplugged: the tries stop after the one under way.
        std::shared_ptr<std::atomic<bool>> stop;
        // Plugged in again while the stopped reconnect was ending: another follows it.
        bool again = false;
    };
    struct Probe;
    struct ProbeSleep;

    Job runRefresh();
    Job runConnect(std::string udid, bool preferNetwork, int id, std::shared_ptr<std::atomic<bool>> cancelled);
    // An iPad's wallpaper, fetched once per run on a short connection of its own; null
    // when it cannot be had.
    Task<QImage> wallpaperFor(std::string udid, bool preferNetwork);
    // The try connect `id` is at; 0 when it ended. Ignored for a connect no longer current.
    void reportConnectAttempt(int id, int attempt);
    // The device's draft as found when a session begins: the draft, or why the file there
    // cannot be read; neither when there is none, or its folder cannot be reached.
    struct FoundDraft {
        std::optional<tessellon::Draft> draft;
        std::optional<QString> unreadable;
    };
    // The editing session of a connection just opened, its canvas set up as the device says.
    EditorModel* makeEditor(const std::shared_ptr<tessellon::DeviceConnection>& connection,
                            tessellon::DeviceContext context, const QImage& wallpaper,
                            const std::optional<tessellon::PlistValue>& metrics,
                            std::optional<std::int64_t> orientation, FoundDraft draft);
    // The device's draft, read off the GUI thread; see FoundDraft.
    Task<FoundDraft> draftFor(std::string udid);
    void startReconnect();
    Job runReconnect(std::shared_ptr<tessellon::DeviceConnection> connection, int id, SharedResult<bool> result,
                     std::shared_ptr<std::atomic<bool>> stop);
    // An attach or detach event of the connected device's own link.
    void heardConnectedDevice(bool attached);
    Job runProbe(std::shared_ptr<Probe> probe);
    void startProbe();
    void cancelProbe();
    bool isIPad(const std::string& udid) const;
    Job closeOnQueue(std::shared_ptr<tessellon::DeviceConnection> connection);

    void setRows(std::vector<tessellon::DeviceRow> rows);
    void setRefused(std::vector<tessellon::RefusedDevice> refused);
    bool isRefused(const tessellon::DeviceRow& row) const;
    void storeInfo(const std::string& udid, tessellon::LockdownInfo info);
    void setListError(std::optional<QString> text);
    void setListed();
    // While the list cannot be read, the multiplexer's socket folder is watched: once the
    // socket appears (usbmuxd started), the list is read again without a Refresh.
    void watchForSocket(bool watch);
    // Once a listing answered, the multiplexer's attach and detach events are followed: a
    // device that comes or goes has the list read again.
    void startDeviceWatch();
    void heardDevice(int watch, const tessellon::USBMuxEvent& event);
    void deviceWatchEnded(int watch, std::exception_ptr error);
    // True when the events heard say otherwise than `rows`.
    bool rowsDisagreeWithEvents() const;
    // Reads the list again now, or once the listing under way has answered.
    void relist();
    // A connect's failure is told beside its device's row: once the row is gone (unplugged,
    // usbmuxd stopped) the text is old news and goes with it.
    void dropStaleConnectError();
    void setConnectingUDID(std::optional<std::string> udid);
    void setConnectError(std::optional<QString> text);
    void setConnection(std::shared_ptr<tessellon::DeviceConnection> connection);
    void setEditor(EditorModel* editor);
    void setConnectionState(ConnectionState state);

    tessellon::DeviceLinkOptions options_;
    std::filesystem::path dataFolder_;
    Clock& clock_;

    std::vector<tessellon::DeviceRow> rows_;
    std::vector<tessellon::RefusedDevice> refused_;
    std::map<std::string, tessellon::LockdownInfo> info_;
    std::optional<QString> listError_;
    bool listed_ = false;
    QFileSystemWatcher* socketWatcher_ = nullptr;
    // Listings under way; events heard meanwhile are checked against the answer.
    int listingsRunning_ = 0;
    bool heardWhileListing_ = false;
    std::unique_ptr<DeviceWatch> watch_;
    int watchCounter_ = 0;
    bool watchListening_ = false;
    // The multiplexer refused to tell of its devices: Refresh stays the way for this run.
    bool watchRefused_ = false;
    // Rows the events said are attached, and rows they said are gone; those of devices refused
    // apart, as the list keeps them.
    std::vector<tessellon::DeviceRow> heardAttached_;
    std::vector<tessellon::DeviceRow> heardDetached_;
    std::vector<tessellon::DeviceRow> heardRefused_;
    std::vector<tessellon::DeviceRow> heardRefusedGone_;
    std::optional<std::string> connectingUDID_;
    std::optional<QString> connectError_;
    // The device whose connect failed with `connectError`.
    std::optional<std::string> connectErrorUDID_;
    int connectAttempt_ = 0;
    int connectCounter_ = 0;
    std::shared_ptr<std::atomic<bool>> connectCancelled_;
    bool showMCPSetup_ = false;
    bool showWriteHistory_ = false;
    bool showSavedLayouts_ = false;
    std::shared_ptr<tessellon::DeviceConnection> connection_;
    QPointer<EditorModel> editor_;
    WallpaperStore wallpapers_;
    ConnectionState connectionState_;
    std::optional<Reconnect> reconnect_;
    int reconnectCounter_ = 0;
    std::shared_ptr<Probe> probe_;
    int probeCounter_ = 0;

    double wallpaperTimeout_ = 15.0;
    tessellon::VerifiedWriter::Sleeper writerSleeper_;
    IconStore::Settings iconSettings_;

    // Last member: destroyed first, so no queued job outlives what it was given.
    Executors executors_;
};

}  // namespace quorvane
