// The editing session's device operations: the busy wrapper, the connection gate, planning,
// applying, reloading, and the saved-layout and snapshot operations.
#include "app/editor/editor_model.h"

#include "app/core/failure_sentence.h"

#include "tessellon/actions/actions.h"

#include "tessellon/diagnostics/error_description.h"
#include "tessellon/diagnostics/failure_facts.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/operations/layout_rebase.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/verification/verified_writer.h"

#include <cmath>

#include <QUndoStack>

#include <stdexcept>

namespace quorvane {

using tessellon::HomeScreenLayout;
using tessellon::SavedLayout;

// ---- busy wrapper and gate

namespace {

// The app's writes as the actions record them: the app's, each snapshot labelled as its own.
tessellon::ActionContext appActions() {
    tessellon::ActionContext context;
    context.provenance = tessellon::SnapshotProvenance::app();
    context.restoreProvenance = tessellon::SnapshotProvenance::app();
    context.applyLabel = "gui-apply";
    context.savedLayoutLabel = "gui-apply";
    return context;
}

}  // namespace

Job EditorModel::run(QString message, Task<void> operation, std::optional<std::string> savedLayout) {
    const int id = writeFlow_->beginOperation(message);

    std::exception_ptr failure;
    try {
        co_await operation;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }

    if (failure) {
        const tessellon::FailureFacts facts = tessellon::factsOf(failure);
        const FailureSubject subject{deviceName_.toStdString(), std::move(savedLayout), std::nullopt};
        // A write that may have landed has its own alert; a write that waited for another in
        // vain is refused in the same alert; anything else is said under the editor.
        if (facts.writeFailure) writeFlow_->setWriteFailure(facts.writeFailure);
        else if (facts.kind == tessellon::FailureKind::deviceBusy)
            writeFlow_->setWriteRefusal(failureSentenceFor(failure, subject));
        else session_->setEditError(failureSentenceFor(failure, subject));
        // Only the app's current session may mark its connection lost: an old session's
        // failure says nothing about a newer connection.
        if (facts.connectionClosed && isCurrentSession()) {
            if (facts.unansweredSeconds) {
                const double silence = std::floor(*facts.unansweredSeconds);
                host_->noteConnectionLost(
                    deviceName_ + QStringLiteral(" did not answer within %1 s during: ").arg(silence) + message,
                    ConnectionState::Loss::unanswered);
            } else {
                host_->noteConnectionLost(deviceName_ + QStringLiteral(" closed the connection during: ") + message);
            }
        }
    }

    writeFlow_->endOperation(id);
}

Task<void> EditorModel::ensureConnected() {
    if (!host_) throw ConnectionLostError(deviceName_, transport_);
    if (connection_->isAlive() && host_->connectionState().isConnected()) co_return;
    QPointer<EditorModel> self(this);
    const QString name = deviceName_;
    const auto transport = transport_;
    const bool back = co_await host_->ensureConnected();
    if (!self) throw JobAbandoned{};
    // A reconnect's answer is about the app's connection; a session the app has left
    // takes none.
    if (!back || !isCurrentSession())
        throw ConnectionLostError(name, transport, host_ && host_->connectionState().isUnplugged());
}

Task<HomeScreenLayout> EditorModel::readDeviceLayout() {
    co_await ensureConnected();
    auto connection = connection_;
    auto readLayout = [connection] { return tessellon::LayoutCodec::decode(connection->session()->getIconState()); };
    auto read = co_await host_->executors().run(RunOn::deviceQueue, this, readLayout);
    co_return std::move(read).value();
}

std::shared_ptr<const tessellon::SnapshotStore> EditorModel::freshSnapshotStore() const {
    return std::make_shared<const tessellon::SnapshotStore>(snapshotStore_->root(), 20);
}

// ---- planning, applying, reloading

void EditorModel::makePlan(WriteFlow::PlanPurpose purpose) {
    if (writeFlow_->busy()) return;
    std::vector<HomeScreenLayout> trusted;
    if (staging_->stagedLayout()) trusted.push_back(*staging_->stagedLayout());
    staging_->setSavedLayoutBinding(std::nullopt);
    run(planningMessage, planOperation(session_->layout(), std::move(trusted), std::nullopt, purpose));
}

Task<void> EditorModel::planOperation(HomeScreenLayout layout, std::vector<HomeScreenLayout> trusted,
                                      std::optional<tessellon::Snapshot> restores, WriteFlow::PlanPurpose purpose) {
    co_await ensureConnected();
    auto connection = connection_;
    auto store = freshSnapshotStore();
    auto planWrite = [connection, store, layout, trusted] {
        return connection->writer(store).plan(layout, trusted, {});
    };
    auto planned = co_await host_->executors().run(RunOn::deviceQueue, this, planWrite);
    auto plan = std::move(planned).value();
    // Another writer changed the device since it was read: the plan would undo that without
    // a word, as if it were the person's edit. Say so first. A staged snapshot or saved
    // layout is meant to replace the layout in full, so it is planned as it is.
    const bool staged = !trusted.empty() && trusted.front() == layout;
    auto fromDevice = tessellon::LayoutChangeSummary::summarize(session_->baseline(), plan.baseline);
    if (!staged && !fromDevice.empty()) {
        auto rebased = tessellon::LayoutRebase::rebase(session_->baseline(), layout, plan.baseline);
        writeFlow_->setDeviceChange(
            WriteFlow::DeviceChange{std::move(fromDevice), std::move(plan), std::move(rebased), purpose});
        co_return;
    }
    writeFlow_->setPlan(std::move(plan), std::move(restores), purpose);
}

void EditorModel::keepDeviceChanges(QUndoStack* undo) {
    auto change = writeFlow_->deviceChange();
    if (!change || writeFlow_->busy()) return;
    writeFlow_->setDeviceChange(std::nullopt);
    if (!change->rebased) return;
    // Undone, the edits go back onto the read they were made on, where the check speaks again.
    rebaseLayout(change->plan.baseline, *change->rebased, undo);
    makePlan(change->purpose);
}

void EditorModel::undoDeviceChanges() {
    auto change = writeFlow_->deviceChange();
    if (!change || writeFlow_->busy()) return;
    writeFlow_->setDeviceChange(std::nullopt);
    session_->setBaseline(change->plan.baseline);
    writeFlow_->setPlan(std::move(change->plan), std::nullopt, change->purpose);
}

void EditorModel::execute(const tessellon::WritePlan& shown) {
    if (writeFlow_->busy()) return;
    // The review sheet may pass the very plan held here, which the next line clears.
    tessellon::WritePlan plan = shown;
    auto restores = writeFlow_->planRestores();
    writeFlow_->setPlan(std::nullopt);
    auto binding = staging_->savedLayoutBinding();
    staging_->setSavedLayoutBinding(std::nullopt);
    std::vector<HomeScreenLayout> trusted;
    if (staging_->stagedLayout()) trusted.push_back(*staging_->stagedLayout());
    writeFlow_->setWriteInFlight(true);
    std::optional<std::string> savedLayout;
    if (binding) savedLayout = binding->name;
    run(applyingMessage, executeOperation(std::move(plan), std::move(trusted), binding, std::move(restores)),
        std::move(savedLayout));
}

Task<void> EditorModel::executeOperation(tessellon::WritePlan plan, std::vector<HomeScreenLayout> trusted,
                                         std::optional<SavedLayoutBinding> binding,
                                         std::optional<tessellon::Snapshot> restores) {
    auto connection = connection_;
    auto store = freshSnapshotStore();
    auto library = savedLayoutStore_;
    QPointer<EditorModel> self(this);
    // Called on the device queue: the holder's record is read there, before the wait.
    tessellon::WriteProgress progress = [self, store, udid = udid_](tessellon::WriteStep step) {
        std::optional<tessellon::WriteLockHolder> holder;
        if (step == tessellon::WriteStep::waitingForDevice) {
            try {
                holder = store->writeLockHolder(udid);
            } catch (const std::exception&) {
                // The wait is shown without a name.
            }
        }
        postToGui(nullptr, [self, step, holder] {
            if (self) self->writeFlow_->showWriteStep(step, holder);
        });
    };
    // The write is of the device as it was when the plan was reviewed, or of nothing.
    tessellon::WriteOptions options;
    options.expectedBaseline = tessellon::BaselineFingerprint::of(plan.baselineWire);
    options.progress = std::move(progress);
    options.keepReport = true;
    auto write = [connection, store, library, target = std::move(plan.target), trusted = std::move(trusted), binding,
                  restores, options] {
        const tessellon::ActionContext context = appActions();
        const tessellon::VerifiedWriter writer = connection->writer(store);
        if (binding)
            return tessellon::applySavedLayout(context, *library, writer, binding->id, binding->revision,
                                               binding->payloadChecksum, options);
        if (restores) return tessellon::restoreSnapshot(context, store, writer, restores->filename(), options);
        return tessellon::applyLayout(target, trusted, writer, options, context);
    };
    auto written = co_await host_->executors().run(RunOn::deviceQueue, this, write);
    writeFlow_->endWriteSteps(applyingMessage);
    if (!written.ok()) {
        writeFlow_->setWriteInFlight(false);
        // The device may hold the write or not: the baseline is read again (the edits stay),
        // at once while the link holds, else once it is back, so that neither the change
        // count nor the next plan takes the app's own write for someone else's.
        const tessellon::FailureFacts facts = tessellon::factsOf(written.error());
        if (facts.connectionClosed) baselineStale_ = true;
        else if (facts.writeFailure) refreshBaselineAfterLoss();
        std::rethrow_exception(written.error());
    }
    tessellon::ActionResult result = std::move(written).value();
    if (result.failure) {
        writeFlow_->setWriteInFlight(false);
        throw ActionRefusal(std::move(*result.failure));
    }
    writeFlow_->setReport(std::move(result.report));
    writeFlow_->setWriteInFlight(false);
    co_await reload();
}

Task<void> EditorModel::reload() {
    co_await ensureConnected();
    auto connection = connection_;
    auto readContext = [connection] { return connection->deviceContext(); };
    auto read = co_await host_->executors().run(RunOn::deviceQueue, this, readContext);
    auto context = std::move(read).value();
    session_->setBaseline(context.baseline);
    session_->setLayout(context.baseline);
    // Every step was recorded against an older read: undone on this one, it would take back
    // whatever changed on the device since as if it were the person's edit.
    session_->undoStack()->clear();
    session_->setMetrics(context.metrics);
    staging_->setStagedLayout(std::nullopt);
    staging_->setSavedLayoutBinding(std::nullopt);
    session_->clampCurrentPage();
    search_->setFocusedLocation(std::nullopt);
    search_->refresh();
}

Job EditorModel::refreshBaselineAfterLoss() {
    baselineStale_ = false;
    auto connection = connection_;
    auto rereadBaseline = [connection] { return connection->deviceContext(); };
    auto read = co_await host_->executors().run(RunOn::deviceQueue, this, rereadBaseline);
    if (!read.ok()) {
        // Lost again: the next reconnect tries once more.
        baselineStale_ = true;
        co_return;
    }
    // A write or a reload that finished meanwhile already brought the baseline up to date.
    if (baselineStale_ || writeFlow_->writeInFlight()) co_return;
    session_->setBaseline(std::move(read).value().baseline);
}

void EditorModel::revert() {
    if (writeFlow_->busy()) return;
    run(reloadingMessage, reload());
}

// ---- saved layouts and snapshots

tessellon::SavedLayoutSource EditorModel::savedLayoutSource(const std::optional<std::string>& osVersion) const {
    tessellon::SavedLayoutSource source;
    source.udid = udid_;
    const tessellon::LockdownInfo* info = nullptr;
    if (host_) info = host_->deviceInfo(udid_);
    if (info && info->name) source.name = *info->name;
    else if (givenName_) source.name = *givenName_;
    if (info) source.model = info->productType;
    source.osVersion = osVersion;
    source.metrics = session_->metrics();
    return source;
}

Task<Outcome<SavedLayout>> EditorModel::saveCurrentLayout(QString name) {
    if (writeFlow_->busy())
        co_return Outcome<SavedLayout>::failure(
            std::make_exception_ptr(EditorBusyError(writeFlow_->busyMessage().toStdString())));
    std::exception_ptr away;
    try {
        co_await ensureConnected();
    } catch (const std::exception&) {
        away = std::current_exception();
    }
    if (away) co_return Outcome<SavedLayout>::failure(away);

    std::optional<std::string> osVersion;
    if (const tessellon::LockdownInfo* info = host_->deviceInfo(udid_)) osVersion = info->productVersion;
    auto source = savedLayoutSource(osVersion);
    auto connection = connection_;
    auto library = savedLayoutStore_;
    const Clock* clock = &host_->clock();
    auto readAndSave = [connection, library, source, clock, name = name.toStdString()] {
        auto state = connection->session()->getIconState();
        // The capture is as old as the read, however long the job waited in the queue.
        const auto now = tessellon::Date::fromTimePoint(clock->now());
        return library->save(state, name, source, now, now);
    };
    co_return co_await host_->executors().run(RunOn::deviceQueue, this, readAndSave);
}

Task<Outcome<SavedLayout>> EditorModel::saveSnapshotAsLayout(tessellon::Snapshot snapshot, QString name) {
    auto source = savedLayoutSource(std::nullopt);
    auto library = savedLayoutStore_;
    auto snapshots = snapshotStore_;
    const auto now = tessellon::Date::fromTimePoint(host_->clock().now());
    auto copySnapshot = [library, snapshots, snapshot, source, now, name = name.toStdString()] {
        return library->copy(snapshot, *snapshots, name, source, now);
    };
    co_return co_await host_->executors().run(RunOn::deviceQueue, this, copySnapshot);
}

void EditorModel::planSavedLayout(const SavedLayout& layout) {
    if (writeFlow_->busy()) return;
    staging_->setSavedLayoutBinding(std::nullopt);
    run(planningSavedLayoutMessage, planSavedLayoutOperation(layout), layout.name);
}

Task<void> EditorModel::planSavedLayoutOperation(SavedLayout layout) {
    co_await ensureConnected();
    auto library = savedLayoutStore_;
    const auto id = layout.id;
    const auto revision = layout.revision;
    auto loadRecord = [library, id, revision] { return library->load(id, revision); };
    auto loaded = co_await host_->executors().run(RunOn::deviceQueue, this, loadRecord);
    SavedLayout record = std::move(loaded).value();
    auto connection = connection_;
    auto store = freshSnapshotStore();
    auto planRecord = [connection, store, record] { return connection->writer(store).planSavedLayout(record); };
    auto planned = co_await host_->executors().run(RunOn::deviceQueue, this, planRecord);
    auto plan = std::move(planned).value();
    staging_->setSavedLayoutBinding(SavedLayoutBinding{record.id, record.revision, record.payloadChecksum, record.name,
                                                       tessellon::BaselineFingerprint::of(plan.baselineWire)});
    writeFlow_->setPlan(std::move(plan));
}

void EditorModel::stageSavedLayout(const SavedLayout& layout, QUndoStack* undo) {
    // A stage landing during a write would be replaced silently by the write's reload.
    if (writeFlow_->writeInFlight()) return;
    if (layout.source.udid != udid_) {
        session_->setEditError(QString::fromStdString(foreignStageText(layout.name)));
        return;
    }
    run(loadingSavedLayoutMessage, stageSavedLayoutOperation(layout, undo));
}

Task<void> EditorModel::stageSavedLayoutOperation(SavedLayout layout, QPointer<QUndoStack> undo) {
    auto staged = tessellon::LayoutCodec::decode(layout.wireState());
    const QString what = QStringLiteral("Saved layout \"") + QString::fromStdString(layout.name) + QStringLiteral("\"");
    staging_->setStagedLayout(staged);
    replaceLayout(staged, undo.data(), std::nullopt, what);
    emit staging_->layoutStaged(what);
    co_return;
}

void EditorModel::stageSnapshot(const tessellon::Snapshot& snapshot, QUndoStack* undo) {
    if (writeFlow_->writeInFlight()) return;
    run(loadingSnapshotMessage, stageSnapshotAndTell(snapshot, undo));
}

Task<void> EditorModel::stageSnapshotAndTell(tessellon::Snapshot snapshot, QPointer<QUndoStack> undo) {
    const QString what = stagedSnapshotText(snapshot);
    co_await stageSnapshotOperation(std::move(snapshot), std::move(undo));
    // A restore goes on to its review, which says enough: only a stage on its own is told.
    emit staging_->layoutStaged(what);
}

Task<void> EditorModel::stageSnapshotOperation(tessellon::Snapshot snapshot, QPointer<QUndoStack> undo) {
    auto readSnapshot = [snapshot] { return tessellon::SnapshotStore::readLayout(snapshot); };
    auto read = co_await host_->executors().run(RunOn::deviceQueue, this, readSnapshot);
    // The refusal names the file: the list may hold many snapshots of the same minute.
    if (!read.ok()) {
        const auto facts = tessellon::factsOf(read.error());
        const std::string why = facts.kind == tessellon::FailureKind::snapshotDamaged && facts.snapshot
                                    ? facts.snapshot->reason()
                                    : tessellon::failureOf(read.error()).message;
        throw std::runtime_error("The snapshot " + snapshot.filename() + " cannot be staged: " + why);
    }
    auto staged = std::move(read).value();
    staging_->setStagedLayout(staged);
    replaceLayout(staged, undo.data(), std::nullopt, stagedSnapshotText(snapshot));
    staging_->setShowSnapshots(false);
}

QString EditorModel::stagedSnapshotText(const tessellon::Snapshot& snapshot) const {
    // To the second, as the history lists it: the writes of one minute are told apart.
    return QStringLiteral("Snapshot of ") + shortLocalTime(snapshot.date, host_->clock(), true);
}

void EditorModel::restoreSnapshot(const tessellon::Snapshot& snapshot, QUndoStack* undo) {
    if (writeFlow_->busy()) return;
    run(loadingSnapshotMessage, restoreSnapshotOperation(snapshot, undo));
}

Task<void> EditorModel::restoreSnapshotOperation(tessellon::Snapshot snapshot, QPointer<QUndoStack> undo) {
    co_await stageSnapshotOperation(snapshot, undo);
    // Planned as a staged snapshot is planned from the toolbar: in full, trusted as its own source.
    std::vector<HomeScreenLayout> trusted{*staging_->stagedLayout()};
    staging_->setSavedLayoutBinding(std::nullopt);
    co_await planOperation(session_->layout(), std::move(trusted), std::move(snapshot));
}

void EditorModel::loadSnapshots() { runLoadSnapshots(); }

Job EditorModel::runLoadSnapshots() {
    if (!connection_->isAlive() && host_) {
        QPointer<EditorModel> self(this);
        co_await host_->ensureConnected();  // the list comes from disk, whatever the answer
        if (!self) co_return;
    }
    auto store = snapshotStore_;
    // The sheet marks damaged what a restore would refuse, so each snapshot is read; the records,
    // megabytes each on a large screen, stay unread.
    auto listSnapshots = [store, udid = udid_] { return store->checked(udid); };
    auto listed = co_await host_->executors().run(RunOn::deviceQueue, this, listSnapshots);
    if (listed.ok()) {
        staging_->setSnapshots(std::move(listed).value(), std::nullopt);
    } else {
        staging_->setSnapshots({}, failureSentence(listed.error(), deviceName_.toStdString()));
    }
}

}  // namespace quorvane
