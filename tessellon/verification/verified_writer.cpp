#include "tessellon/verification/verified_writer.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/concurrency/executor.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/model/plist_binary.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/transport/installation_proxy_client.h"
#include "tessellon/transport/springboard_client.h"
#include "tessellon/validation/app_drop_prediction.h"
#include "tessellon/validation/layout_validator.h"
#include "tessellon/verification/springboard_normalization.h"
#include "tessellon/verification/write_report_record.h"

#include <unordered_set>
#include <variant>

#include <unistd.h>

namespace tessellon {

namespace {

// The device's write lock. A writer told to end while it waits is answered as before its write,
// not as one kept out by a busy device.
fileio::FileLock lockDevice(const SnapshotStore& snapshots, const std::string& udid, const WriteLockHolder& holder,
                            double waitSeconds, const std::function<void()>& onWaiting, const std::stop_token& stop) {
    try {
        return snapshots.lockDeviceForWriting(udid, holder, waitSeconds, onWaiting, stop);
    } catch (const DeviceBusyError&) {
        if (stop.stop_requested()) throw WriteStoppedError();
        throw;
    }
}

// The snapshot before the write. A writer told to end while another holds the snapshot
// folder's lock is answered as before its write: nothing is saved or sent.
template <class Save>
Snapshot savedUnlessStopped(const Save& save) {
    try {
        return save();
    } catch (const fileio::LockWaitStopped&) {
        throw WriteStoppedError();
    }
}

// What the write should read back as, and the record's share of the plan.
struct Expectation {
    HomeScreenLayout predicted;
    PlistValue predictedForm;
    std::vector<LayoutDifference> normalizations;
    std::vector<App> drops;
    std::optional<PersistedWriteReport> record;
    std::optional<std::string> recordPlanPart; // the record's text for those members
    std::exception_ptr recordError;            // a failure to record, reported as such after the read-back
};

Expectation expect(const WritePlan& plan, std::optional<Bytes> baselineWireData) {
    Expectation result;
    result.predicted = SpringBoardNormalization::predictedReadBack(plan.target, plan.baseline, plan.installedApps);
    const HomeScreenLayout& predicted = result.predicted;
    result.predictedForm = SpringBoardNormalization::identityForm(predicted);
    // A device predicted to keep the target as sent normalizes nothing; the prediction then
    // shares the target's pages, so this costs a pointer per page.
    if (!(predicted == plan.target))
        result.normalizations =
            LayoutDiff::diff(SpringBoardNormalization::identityForm(plan.target), result.predictedForm, "state");
    result.drops = plan.predictedAppDrops();
    try {
        result.record = persistedPlan(plan, result.normalizations, std::move(baselineWireData));
        result.recordPlanPart = SnapshotRecord::renderPlanPart(*result.record);
    } catch (...) {
        // Worked out beside the settle: the failure is kept for after the read-back.
        result.recordError = std::current_exception();
    }
    return result;
}

// The read-back: a layout when the reply's bytes read straight into one; otherwise the
// reply as a device connection's getIconState reads it, decoded afterwards.
using ReadBack = std::variant<HomeScreenLayout, PlistValue>;
ReadBack readBackReply(SpringBoardSession& session) {
    if (std::optional<Bytes> data = session.getIconStateData()) {
        if (std::optional<HomeScreenLayout> layout = plist::readLayoutBinary(data->data(), data->size()))
            return std::move(*layout);
        return SpringBoardClient::iconStateFromData(*data);
    }
    return session.getIconState();
}

std::vector<LayoutDifference> unexpectedDifferences(const Expectation& expected, const HomeScreenLayout& readBack) {
    // A read-back equal to the prediction has the same identity form: nothing to walk.
    if (readBack == expected.predicted) return {};
    return LayoutDiff::diff(expected.predictedForm, SpringBoardNormalization::identityForm(readBack), "state");
}

// A read-back that is the baseline, where the write would have changed it: the device did not take it.
bool isUntaken(const Expectation& expected, const WritePlan& plan, const HomeScreenLayout& readBack) {
    const PlistValue before = SpringBoardNormalization::identityForm(plan.baseline);
    return !(expected.predictedForm == before) && SpringBoardNormalization::identityForm(readBack) == before;
}

// The request built beside the snapshot; a failure to build it is a failure to send, before
// any of it left.
template <class Fail>
IconStateRequest preparedRequest(Pending<IconStateRequest>& preparing, const Fail& fail) {
    try {
        return preparing.get();
    } catch (...) {
        // Whatever its type, the cause is kept.
        throw fail(WriteFailure::Phase::sending, std::current_exception(), WriteFailure::Delivery::notSent);
    }
}

// The send's failure, when it failed. Whatever its type, the device may hold the write then.
std::exception_ptr sendFailure(SpringBoardSession& session, IconStateRequest request) {
    try {
        session.sendIconState(std::move(request));
    } catch (...) {
        // Kept for the caller, which reads the device to tell what became of the write.
        return std::current_exception();
    }
    return nullptr;
}

// The read-back through `reader`. After an unacknowledged send whose link went down with the
// answer, once more over a fresh session, which `reader` then is; when that fails too, what
// the write did stays unknown. `fail` makes the phase's error from its cause.
template <class Fail>
ReadBack readAfterSend(std::shared_ptr<SpringBoardSession>& reader, const std::exception_ptr& unacknowledged,
                       const VerifiedWriter::Reconnect& reconnect, const Fail& fail) {
    try {
        return readBackReply(*reader);
    } catch (...) {
        if (!unacknowledged) throw fail(WriteFailure::Phase::readBack, std::current_exception());
    }
    try {
        if (!reconnect) throw TransportError::connectionClosed();
        reader = reconnect();
        return readBackReply(*reader);
    } catch (...) {
        // Whatever its type, the device could not be read.
        throw fail(WriteFailure::Phase::sending, unacknowledged);
    }
}

// Keeps the report beside its snapshot once the record of the send is written; the verdict
// stands on the read-back, so a failure to keep it only becomes the report's recordError.
void keepVerdict(const SnapshotStore& snapshots, WriteReport& report, Expectation& expected,
                 Pending<void>& markingSent) {
    if (markingSent.valid()) {
        try {
            markingSent.get();
        } catch (...) {
            // The record says the write was being sent, which the report below replaces.
        }
    }
    try {
        if (expected.recordError) std::rethrow_exception(expected.recordError);
        addReadBack(*expected.record, report);
        snapshots.saveReport(report.snapshot, std::move(*expected.record), expected.recordPlanPart);
    } catch (...) {
        // Whatever its type, the failure is said in the report.
        report.recordError = describeCause(std::current_exception());
    }
}

// The read-back stays with the report only when it is not the one predicted. At scale the rest
// takes milliseconds to free, which the caller need not wait for.
void keepOrFreeAside(Executor& executor, WriteReport& report, Expectation expected, HomeScreenLayout readBack) {
    if (report.unexpectedDifferences.empty()) {
        freeAside(executor, std::move(expected), std::move(readBack));
        return;
    }
    report.readBack = std::move(readBack);
    freeAside(executor, std::move(expected));
}

// The predicted drops that the read-back is missing.
std::vector<App> observedAppDrops(std::vector<App> predicted, const HomeScreenLayout& readBack) {
    std::vector<App> observed;
    if (predicted.empty()) return observed;
    std::unordered_set<std::string_view> readBackIDs;
    AppDropPrediction::forEachApp(readBack, [&](const App& app) { readBackIDs.insert(app.displayIdentifier); });
    for (App& app : predicted)
        if (!readBackIDs.count(app.displayIdentifier)) observed.push_back(std::move(app));
    return observed;
}

} // namespace

void VerifiedWriter::defaultSleeper(double seconds) { sleepFor(seconds); }

VerifiedWriter::VerifiedWriter(std::shared_ptr<SpringBoardSession> session,
                               std::shared_ptr<const SnapshotStore> snapshots, std::string udid,
                               std::shared_ptr<InstalledAppsProvider> installedAppsProvider, double settleSeconds,
                               Sleeper sleeper, Clock clock)
    : session_(std::move(session)), snapshots_(std::move(snapshots)), udid_(std::move(udid)),
      installedApps_(std::move(installedAppsProvider)), settleSeconds_(settleSeconds), sleeper_(std::move(sleeper)),
      clock_(std::move(clock)) {
    fillDefaults();
}

VerifiedWriter::VerifiedWriter(std::shared_ptr<SpringBoardSession> session,
                               std::shared_ptr<const SnapshotStore> snapshots, std::string udid,
                               std::optional<AppIdentifierSet> installedApps, double settleSeconds, Sleeper sleeper,
                               Clock clock)
    : session_(std::move(session)), snapshots_(std::move(snapshots)), udid_(std::move(udid)),
      installedApps_(std::move(installedApps)), settleSeconds_(settleSeconds), sleeper_(std::move(sleeper)),
      clock_(std::move(clock)) {
    fillDefaults();
}

// An empty function would only fail in the middle of a write, after the send.
void VerifiedWriter::fillDefaults() {
    if (!sleeper_) sleeper_ = defaultSleeper;
    if (!clock_) clock_ = Date::now;
}

std::optional<AppIdentifierSet> VerifiedWriter::installedIdentifiers() const {
    if (const auto* provider = std::get_if<std::shared_ptr<InstalledAppsProvider>>(&installedApps_)) {
        auto identifiers = (*provider)->installedAppIdentifiers();
        return AppIdentifierSet(identifiers.begin(), identifiers.end());
    }
    return std::get<std::optional<AppIdentifierSet>>(installedApps_);
}

WritePlan VerifiedWriter::makePlan(HomeScreenLayout target, HomeScreenLayout baseline, PlistValue baselineWire,
                                   const DeviceMetrics& metrics, std::optional<AppIdentifierSet> installed,
                                   const std::vector<HomeScreenLayout>& trusting,
                                   const std::vector<HomeScreenLayout>& trustingAppsFromOtherDevices,
                                   KnownPlanParts known) const {
    WritePlan plan;
    if (known.issues) {
        plan.issues = std::move(*known.issues);
    } else {
        const ValidationContext context(metrics, installed, baseline, trusting, trustingAppsFromOtherDevices);
        plan.issues = LayoutValidator::validate(target, context);
    }
    plan.changes = known.changes ? std::move(*known.changes) : LayoutDiff::diff(baseline, target);
    plan.knownSummary = std::move(known.summary);
    plan.transport = session_->transport();
    plan.target = std::move(target);
    plan.baseline = std::move(baseline);
    plan.baselineWire = std::move(baselineWire);
    plan.installedApps = std::move(installed);
    return plan;
}

WritePlan VerifiedWriter::plan(const HomeScreenLayout& target, const std::vector<HomeScreenLayout>& trusting,
                               const std::vector<HomeScreenLayout>& trustingAppsFromOtherDevices) const {
    auto installed = installedIdentifiers();
    PlistValue wire = session_->getIconState();
    HomeScreenLayout baseline = SpringBoardClient::layoutFromIconState(wire);
    DeviceMetrics metrics = DeviceMetrics::fromWire(session_->getHomeScreenIconMetrics());
    return makePlan(target, std::move(baseline), std::move(wire), metrics, std::move(installed), trusting,
                    trustingAppsFromOtherDevices);
}

WritePlan VerifiedWriter::plan(HomeScreenLayout target, DeviceContext context,
                               const std::vector<HomeScreenLayout>& trusting,
                               const std::vector<HomeScreenLayout>& trustingAppsFromOtherDevices,
                               KnownPlanParts known) const {
    std::optional<AppIdentifierSet> installed;
    if (context.installedApps)
        installed = known.installed ? std::move(known.installed) : context.installedIdentifiers();
    else installed = installedIdentifiers();
    // Without the context's list the provider answers, perhaps differently from what was known.
    if (!context.installedApps || !trusting.empty() || !trustingAppsFromOtherDevices.empty()) known.issues.reset();
    PlistValue wire = context.takeWire();
    WritePlan result = makePlan(std::move(target), std::move(context.baseline), std::move(wire), context.metrics,
                                std::move(installed), trusting, trustingAppsFromOtherDevices, std::move(known));
    result.baselineWireData = std::move(context.baselineWireData);
    return result;
}

WritePlan VerifiedWriter::planSavedLayout(const Bytes& payload, const std::string& sourceUdid,
                                          const std::string& name) const {
    HomeScreenLayout layout = LayoutCodec::decode(PlistValue::fromPlistData(payload));
    WritePlan result = sourceUdid == udid_ ? plan(layout, {layout}, {}) : plan(layout, {}, {layout});
    result.savedLayoutName = name;
    return result;
}

WritePlan VerifiedWriter::restorePlan(const Snapshot& snapshot) const {
    HomeScreenLayout layout = SnapshotStore::readLayout(snapshot);
    return plan(layout, {layout}, {});
}

std::string writeStepText(WriteStep step) {
    switch (step) {
    case WriteStep::waitingForDevice: return "Waiting for another write to finish";
    case WriteStep::takingSnapshot: return "Taking a snapshot";
    case WriteStep::writing: return "Writing";
    case WriteStep::settling: return "Waiting for the device to settle";
    case WriteStep::readingBack: return "Reading back";
    case WriteStep::comparing: return "Comparing";
    }
    return {};
}

WriteReport VerifiedWriter::execute(WritePlan plan, const std::optional<std::string>& label,
                                    const SnapshotProvenance& provenance, const WriteProgress& progress) const {
    if (!plan.canExecute()) throw WriteError::validationFailed(plan.issues);
    // Nothing to send: a snapshot would only push a real rollback point out.
    if (plan.changes.empty()) return unwritten(std::move(plan));
    auto step = [&](WriteStep next) {
        if (progress) progress(next);
    };

    // A program told to end while it read the device begins no write.
    refuseIfStopped();
    // A second writer to this device waits here, then finds its plan stale, or gives up
    // with the holder named when the first does not finish in time.
    // Stamped with the real time: it is read by people, unlike the snapshot's date.
    const WriteLockHolder holder{static_cast<std::int64_t>(::getpid()), provenance, Date::now()};
    std::optional<fileio::FileLock> writeLock(lockDevice(
        *snapshots_, udid_, holder, lockWaitSeconds_, [&] { step(WriteStep::waitingForDevice); }, stop_));

    step(WriteStep::takingSnapshot);
    WriteReport report{std::move(plan), {}, {}, {}, TransportKind::unknown, {}};
    const WritePlan& planned = report.plan;
    // Built beside the stale check and the snapshot. A failure to build it is a failure to send.
    Pending<IconStateRequest> preparing =
        startBeside(*executor_, [&] { return session_->prepareIconState(planned.target); });
    std::optional<Bytes> baselineWireData; // the snapshot's bytes, when they are the plan's baseline
    report.snapshot = snapshotIfUnchanged(planned, label, provenance, baselineWireData);

    auto fail = [&](WriteFailure::Phase phase, std::exception_ptr cause,
                    WriteFailure::Delivery delivery = WriteFailure::Delivery::unknown) {
        return WriteError::failed(
            WriteFailure(phase, planned, report.snapshot, std::move(cause), session_->transport(), delivery));
    };

    IconStateRequest request = preparedRequest(preparing, fail);
    // From here a writer that ends may have changed the device; before, it cannot have.
    snapshots_->saveSendState(report.snapshot, SendState::sending);

    step(WriteStep::writing);
    // Once the request may have left, the device is read whatever the send's fate.
    const std::exception_ptr unacknowledged = sendFailure(*session_, std::move(request));

    step(WriteStep::settling);
    Pending<void> markingSent;
    if (!unacknowledged)
        markingSent = startBeside(*executor_, [&] { snapshots_->saveSendState(report.snapshot, SendState::sent); });
    // Nothing of it needs the device, so it is worked out while the device settles.
    Pending<Expectation> expecting =
        startBeside(*executor_, [&] { return expect(planned, std::move(baselineWireData)); });
    sleeper_(settleSeconds_);

    step(WriteStep::readingBack);
    std::shared_ptr<SpringBoardSession> reader = session_;
    ReadBack reply = readAfterSend(reader, unacknowledged, reconnect_, fail);
    writeLock.reset();

    step(WriteStep::comparing);
    HomeScreenLayout readBack;
    try {
        if (HomeScreenLayout* direct = std::get_if<HomeScreenLayout>(&reply)) readBack = std::move(*direct);
        else readBack = LayoutCodec::decode(std::move(std::get<PlistValue>(reply)));
    } catch (...) {
        // Whatever its type, a failure here is the write's in this phase, its cause kept.
        if (unacknowledged) throw fail(WriteFailure::Phase::sending, unacknowledged);
        throw fail(WriteFailure::Phase::decoding, std::current_exception());
    }

    Expectation expected = expecting.get();
    if (unacknowledged && isUntaken(expected, planned, readBack))
        throw fail(WriteFailure::Phase::sending, unacknowledged, WriteFailure::Delivery::notTaken);
    report.unexpectedDifferences = unexpectedDifferences(expected, readBack);
    report.expectedNormalizations = std::move(expected.normalizations);
    report.transport = reader->transport();
    report.observedAppDrops = observedAppDrops(std::move(expected.drops), readBack);
    if (unacknowledged) report.unacknowledged = describeCause(unacknowledged);
    keepVerdict(*snapshots_, report, expected, markingSent);
    keepOrFreeAside(*executor_, report, std::move(expected), std::move(readBack));
    return report;
}

void VerifiedWriter::refuseIfStopped() const {
    if (stop_.stop_requested()) throw WriteStoppedError();
}

WriteReport VerifiedWriter::unwritten(WritePlan plan) const {
    WriteReport report;
    report.transport = plan.transport;
    report.plan = std::move(plan);
    // No snapshot: naming an earlier write's would have a caller undo that write for this one.
    report.written = false;
    return report;
}

Snapshot VerifiedWriter::snapshotIfUnchanged(const WritePlan& plan, const std::optional<std::string>& label,
                                             const SnapshotProvenance& provenance,
                                             std::optional<Bytes>& baselineWireData) const {
    std::optional<Bytes> data;
    Pending<Bytes> baselineBytes;
    if (plan.baselineWireData) {
        // The re-read is usually the plan's reply again: the snapshot's bytes are written
        // while the device answers it.
        baselineBytes = startBeside(*executor_, [&plan] { return plist::writeBinary(plan.baseline); });
        data = session_->getIconStateData();
    }
    // The same reply again: nothing has changed, and nothing needs decoding. The record
    // keeps the same bytes as the snapshot, written once. The baseline was decoded from
    // the wire, and the codec encodes what it decoded as it was, so the layout writes the
    // bytes of the wire's tree without that tree.
    if (data && *data == *plan.baselineWireData) {
        baselineWireData = baselineBytes.get();
        // The last moment a request to end stops the write: past the snapshot it is finished.
        refuseIfStopped();
        return savedUnlessStopped([&] {
            return snapshots_->saveEncoded(*baselineWireData, udid_, label, clock_(), provenance, deviceName_, stop_);
        });
    }
    // The re-read is let go once saved: at scale it is as large as all the rest.
    const PlistValue current = data ? SpringBoardClient::iconStateFromData(*data) : session_->getIconState();
    auto drift = LayoutDiff::diff(plan.baselineWire, current, "state");
    if (!drift.empty()) throw WriteError::stalePlan(std::move(drift));
    refuseIfStopped();
    return savedUnlessStopped(
        [&] { return snapshots_->save(current, udid_, label, clock_(), provenance, deviceName_, stop_); });
}

WriteReport VerifiedWriter::write(const HomeScreenLayout& target, const std::optional<std::string>& label,
                                  const std::vector<HomeScreenLayout>& trusting,
                                  const SnapshotProvenance& provenance) const {
    return execute(plan(target, trusting, {}), label, provenance);
}

WriteReport VerifiedWriter::restore(const Snapshot& snapshot) const {
    return execute(restorePlan(snapshot), std::string("pre-restore"), SnapshotProvenance::restore());
}

} // namespace tessellon
