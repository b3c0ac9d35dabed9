#pragma once

#include "tessellon/concurrency/executor.h"
#include "tessellon/model/date.h"
#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/model/timing.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/snapshots/snapshot_provenance.h"
#include "tessellon/state/device_context.h"
#include "tessellon/validation/validation.h"
#include "tessellon/verification/write_plan.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace tessellon {

class SpringBoardSession;
class InstalledAppsProvider;
class SnapshotStore;
class DeviceConnection;

// The steps of an execution, announced as each begins so a long write can show where
// it is. waitingForDevice comes only when another write holds the device.
enum class WriteStep { waitingForDevice, takingSnapshot, writing, settling, readingBack, comparing };
inline constexpr int writeStepCount = 5; // the steps after waitingForDevice
// "Taking a snapshot", "Writing", "Waiting for the device to settle", ...
std::string writeStepText(WriteStep step);
// Called on the writing thread; must not throw.
using WriteProgress = std::function<void(WriteStep)>;

// The only path by which a device's home screen is changed: plan (read, validate,
// diff), then execute (refuse errors, stale check, snapshot, send, settle, read
// back, verify, report). Holds no mutable state; every call blocks the caller.
// A writer keeps the session it was made with, so make a new one after a reconnect.
class VerifiedWriter {
public:
    using Sleeper = tessellon::Sleeper;
    using Clock = WallClock;

    static constexpr double defaultSettleSeconds = 3.0;
    // A write ends at its first unanswered request, so a stuck holder lets go within
    // one 60 s request bound plus the settle and a few quick requests; 90 s waits that
    // out and refuses only when the holder is wedged beyond its own bounds.
    static constexpr double defaultLockWaitSeconds = 90.0;
    // Blocks the calling thread for the given number of seconds.
    static void defaultSleeper(double seconds);

    // Installed apps asked afresh from the provider at every fresh-read plan. An empty
    // sleeper or clock stands for the default one.
    VerifiedWriter(std::shared_ptr<SpringBoardSession> session, std::shared_ptr<const SnapshotStore> snapshots,
                   std::string udid, std::shared_ptr<InstalledAppsProvider> installedAppsProvider, double settleSeconds,
                   Sleeper sleeper = defaultSleeper, Clock clock = Date::now);
    // The same installed apps for every plan; nothing means the list is unavailable.
    VerifiedWriter(std::shared_ptr<SpringBoardSession> session, std::shared_ptr<const SnapshotStore> snapshots,
                   std::string udid, std::optional<AppIdentifierSet> installedApps, double settleSeconds,
                   Sleeper sleeper = defaultSleeper, Clock clock = Date::now);

    const std::string& udid() const { return udid_; }
    double settleSeconds() const { return settleSeconds_; }
    // How long execute waits for another write to the same device before it refuses.
    double lockWaitSeconds() const { return lockWaitSeconds_; }
    void setLockWaitSeconds(double seconds) { lockWaitSeconds_ = seconds; }
    // The program's request to end. Asked for before a write's snapshot, execute refuses the
    // write (WriteStoppedError); during the wait for another write, it ends that wait at once as
    // if its time had run out. A write whose snapshot is taken runs on to its report.
    void setStop(std::stop_token stop) { stop_ = std::move(stop); }
    // A fresh session to the same device, made within its own bounds, for reading the device
    // after the link went down with a write's answer; throws when the device cannot be reached.
    using Reconnect = std::function<std::shared_ptr<SpringBoardSession>()>;
    void setReconnect(Reconnect reconnect) { reconnect_ = std::move(reconnect); }
    // The device's name as its connection gave it, kept in the records of the snapshots this
    // writer takes so the device can be named without it; nothing when not known.
    const std::optional<std::string>& deviceName() const { return deviceName_; }
    void setDeviceName(std::optional<std::string> name) { deviceName_ = std::move(name); }
    // Where execute works beside itself (the request, the expected read-back, the records),
    // waiting for all of it before it returns; by default the calling thread.
    void setExecutor(std::shared_ptr<Executor> executor) { executor_ = std::move(executor); }

    // Planning reads the device but never writes; the first failing step's error
    // reaches the caller unchanged.

    // Against a fresh read of the device.
    WritePlan plan(const HomeScreenLayout& target, const std::vector<HomeScreenLayout>& trusting,
                   const std::vector<HomeScreenLayout>& trustingAppsFromOtherDevices) const;
    // Against a context already read from this device; the session is asked only
    // for its transport (and the provider only when the context has no installed list).
    // `known` must have been worked out for this target against this context. The plan
    // takes the context's state: pass it as an rvalue when the caller needs it no more.
    WritePlan plan(HomeScreenLayout target, DeviceContext context, const std::vector<HomeScreenLayout>& trusting,
                   const std::vector<HomeScreenLayout>& trustingAppsFromOtherDevices, KnownPlanParts known = {}) const;
    // A saved layout's payload (a property list holding an icon state): trusted as a
    // source when it was captured from this device, otherwise only its apps are.
    WritePlan planSavedLayout(const Bytes& payload, const std::string& sourceUdid, const std::string& name) const;
    // For a SavedLayout record (reads `payload`, `source.udid` and `name`).
    template <class SavedLayoutRecord>
    WritePlan planSavedLayout(const SavedLayoutRecord& savedLayout) const {
        return planSavedLayout(savedLayout.payload, savedLayout.source.udid, savedLayout.name);
    }
    // The snapshot file's state, read directly, trusted as its own source.
    WritePlan restorePlan(const Snapshot& snapshot) const;

    // Holds the device's write lock (SnapshotStore::lockDeviceForWriting) from the
    // stale check through the read-back, recorded as held by this process for the
    // provenance's writer. Throws WriteError, DeviceBusyError (nothing read or written)
    // when the lock stays taken past lockWaitSeconds, WriteStoppedError (nothing saved or
    // sent) when the stop was asked for before the snapshot, the re-read's error or the
    // snapshot store's error. `progress` hears each step as it begins. The report
    // keeps the plan: pass it as an rvalue when the caller needs it no more.
    // A plan that changes nothing is answered at once: nothing read, sent or saved.
    // A send that fails once its request may have left is followed by the settle and a
    // read of the device (over a fresh session when the link went with it), whose verdict
    // is reported; the device read as it was before is the sending failure, notTaken.
    // A verdict whose record cannot be saved is still returned, with the reason.
    WriteReport execute(WritePlan plan, const std::optional<std::string>& label, const SnapshotProvenance& provenance,
                        const WriteProgress& progress = {}) const;
    // plan(target, trusting, {}) then execute.
    WriteReport write(const HomeScreenLayout& target, const std::optional<std::string>& label,
                      const std::vector<HomeScreenLayout>& trusting, const SnapshotProvenance& provenance) const;
    // restorePlan then execute with label "pre-restore" and provenance restore.
    WriteReport restore(const Snapshot& snapshot) const;

private:
    using InstalledAppsSource = std::variant<std::optional<AppIdentifierSet>, std::shared_ptr<InstalledAppsProvider>>;

    void fillDefaults();
    // Throws WriteStoppedError once the stop has been asked for.
    void refuseIfStopped() const;
    // The report of a plan that changes nothing, naming the device's last snapshot.
    WriteReport unwritten(WritePlan plan) const;
    // Refuses a plan the device has moved on from (WriteError::stalePlan), else saves the
    // state as read; gives the bytes saved when they are the plan's baseline wire.
    Snapshot snapshotIfUnchanged(const WritePlan& plan, const std::optional<std::string>& label,
                                 const SnapshotProvenance& provenance, std::optional<Bytes>& baselineWireData) const;
    std::optional<AppIdentifierSet> installedIdentifiers() const;
    WritePlan makePlan(HomeScreenLayout target, HomeScreenLayout baseline, PlistValue baselineWire,
                       const DeviceMetrics& metrics, std::optional<AppIdentifierSet> installed,
                       const std::vector<HomeScreenLayout>& trusting,
                       const std::vector<HomeScreenLayout>& trustingAppsFromOtherDevices,
                       KnownPlanParts known = {}) const;

    std::shared_ptr<SpringBoardSession> session_;
    std::shared_ptr<const SnapshotStore> snapshots_;
    std::string udid_;
    std::optional<std::string> deviceName_;
    InstalledAppsSource installedApps_;
    double settleSeconds_;
    double lockWaitSeconds_ = defaultLockWaitSeconds;
    std::stop_token stop_;
    Reconnect reconnect_;
    std::shared_ptr<Executor> executor_ = std::shared_ptr<Executor>(std::shared_ptr<Executor>(), &inlineExecutor());
    Sleeper sleeper_;
    Clock clock_;
};

// A writer bound to the connection's current SpringBoard client, with the connection as
// its installed-apps source, the 3.0 s settle, the connection's sleeper (a real sleep
// when the connection has none), its write-lock wait, its stop and its executor; its snapshots are dated by the clock.
// It reconnects the connection (three attempts a second apart, through its sleeper) to read
// a device whose link was lost with a write's answer.
// A given session (one that wraps the connection's client) is used instead of the client.
VerifiedWriter writerFor(const std::shared_ptr<DeviceConnection>& connection,
                         std::shared_ptr<const SnapshotStore> snapshots, VerifiedWriter::Clock clock = Date::now,
                         std::shared_ptr<SpringBoardSession> session = nullptr);

} // namespace tessellon
