/*
 * Holds the editor's device-operation state and tells Qt listeners when it moves. Running
 * operations are kept as (id, message) pairs: beginOperation appends one and shows its message,
 * and endOperation removes it by id and falls back to the newest one still running, so busy holds
 * until every started operation has ended. During a write, showWriteStep records the step and its
 * start on the host's clock. showWriteStepTime then reschedules itself at each whole-second
 * boundary to refresh the count. endWriteSteps cancels that tick and puts back a given message.
 */
#include "app/editor/write_flow.h"

#include "app/core/assign.h"
#include "app/core/shown_text.h"

#include <cmath>

namespace quorvane {

WriteFlow::WriteFlow(EditorHost* host, QString deviceName, QObject* parent)
    : QObject(parent), host_(host), deviceName_(std::move(deviceName)) {}

void WriteFlow::setBusy(bool busy) {
    if (assignIfChanged(busy_, busy)) emit busyChanged();
}

void WriteFlow::setBusyMessage(const QString& message) {
    if (assignIfChanged(busyMessage_, message)) emit busyMessageChanged();
}

void WriteFlow::setWriteInFlight(bool inFlight) {
    if (assignIfChanged(writeInFlight_, inFlight)) emit writeInFlightChanged();
}

int WriteFlow::beginOperation(const QString& message) {
    // Ids start at 1 and only grow, so an id that was never begun, or has already ended, matches
    // nothing in endOperation.
    const int id = ++nextOperation_;
    running_.emplace_back(id, message);
    setBusy(true);
    setBusyMessage(message);
    return id;
}

// Operations may end out of order: with ids 1 and 2 running, ending 2 shows 1's message again,
// while ending 1 first keeps 2's message.
void WriteFlow::endOperation(int id) {
    std::erase_if(running_, [id](const auto& op) { return op.first == id; });
    setBusy(!running_.empty());
    setBusyMessage(running_.empty() ? QString() : running_.back().second);
}

void WriteFlow::setPlan(std::optional<tessellon::WritePlan> plan, std::optional<tessellon::Snapshot> restores,
                        PlanPurpose purpose) {
    // The restored snapshot and the purpose only mean something alongside a plan; clearing the
    // plan resets them to none and apply.
    planRestores_ = plan ? std::move(restores) : std::nullopt;
    planPurpose_ = plan ? purpose : PlanPurpose::apply;
    // The plan is moved last because the two lines above still test it.
    plan_ = std::move(plan);
    emit planChanged();
}

void WriteFlow::setDeviceChange(std::optional<DeviceChange> change) {
    // Clearing an already empty change emits nothing; any other call signals, even with an equal
    // value.
    if (!change && !deviceChange_) return;
    deviceChange_ = std::move(change);
    emit deviceChangeChanged();
}

void WriteFlow::setReport(std::optional<tessellon::WriteReport> report) {
    report_ = std::move(report);
    emit reportChanged();
}

void WriteFlow::setWriteFailure(std::optional<tessellon::WriteFailure> failure) {
    writeFailure_ = std::move(failure);
    emit failureChanged();
}

void WriteFlow::setWriteRefusal(const std::optional<QString>& text) {
    if (assignIfChanged(writeRefusal_, text)) emit failureChanged();
}

QString WriteFlow::writeStepMessage(tessellon::WriteStep step, const QString& deviceName, int seconds,
                                    const std::optional<tessellon::WriteLockHolder>& holder) {
    if (step == tessellon::WriteStep::waitingForDevice) {
        QString text =
            QStringLiteral("Waiting for another write to %1 to finish\u2026 %2 s").arg(deviceName).arg(seconds);
        if (holder) {
            const QString since = shownText(holder->sinceText());
            QString who = shownText(holder->writerText());
            // Capitalises the first character so the writer text can open the second line.
            who[0] = who[0].toUpper();
            text += QStringLiteral("\n%1 (process %2)").arg(who).arg(holder->processID);
            // Without a known start time the line ends with "holds it".
            text += since.isEmpty() ? QStringLiteral(" holds it") : QStringLiteral(" has held it since ") + since;
        }
        return text;
    }
    // Every other step uses the library's step text, e.g. its text followed by "… 3 s".
    return QString::fromStdString(tessellon::writeStepText(step)) + QStringLiteral("\u2026 %1 s").arg(seconds);
}

void WriteFlow::showWriteStep(tessellon::WriteStep step, std::optional<tessellon::WriteLockHolder> holder) {
    // A step posted by a write that has already ended is old news.
    if (!writeInFlight_ || !host_) return;
    writeStep_ = step;
    writeStepHolder_ = std::move(holder);
    // Timing restarts at each new step, so the count is seconds spent in this step, not in the
    // whole write.
    writeStepStarted_ = host_->clock().monotonicSeconds();
    showWriteStepTime();
}

void WriteFlow::showWriteStepTime() {
    if (!writeStep_ || !host_) return;
    Clock& clock = host_->clock();
    // Cancelling the pending tick first keeps at most one timer alive when a new step arrives
    // mid-second.
    if (writeStepTick_) clock.cancel(*writeStepTick_);
    const double elapsed = clock.monotonicSeconds() - writeStepStarted_;
    setBusyMessage(writeStepMessage(*writeStep_, deviceName_, static_cast<int>(std::floor(elapsed)), writeStepHolder_));
    // Next when the count of whole seconds goes up.
    const double untilNext = std::floor(elapsed) + 1.0 - elapsed;
    writeStepTick_ = clock.after(untilNext, this, [this] {
        // The tick has fired, so its id is dropped before the call that schedules the next one.
        writeStepTick_.reset();
        showWriteStepTime();
    });
}

void WriteFlow::endWriteSteps(const QString& message) {
    if (writeStepTick_ && host_) host_->clock().cancel(*writeStepTick_);
    writeStepTick_.reset();
    // The timer is cancelled regardless, but the busy text is replaced only if a step was being
    // shown; otherwise the current message stays.
    if (!writeStep_) return;
    writeStep_.reset();
    writeStepHolder_.reset();
    setBusyMessage(message);
}

}  // namespace quorvane
