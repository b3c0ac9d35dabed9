#pragma once

#include "app/editor/editor_host.h"

#include "tessellon/snapshots/write_lock.h"
#include "tessellon/verification/verified_writer.h"
#include "tessellon/verification/write_plan.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// Where the session's device operations stand: busy while any runs (showing the message of
// the newest), the write in flight with the step it is in, and the plan, report, failure or
// refusal waiting to be shown. `planChanged`, `reportChanged` and `failureChanged` signal on
// every set; the rest only on a real change.
class WriteFlow : public QObject {
    Q_OBJECT

public:
    WriteFlow(EditorHost* host, QString deviceName, QObject* parent = nullptr);

    // True while at least one wrapped device operation runs; the message is that of the
    // most recently started one still running (empty when idle).
    bool busy() const { return busy_; }
    const QString& busyMessage() const { return busyMessage_; }
    // From the start of an apply until its report is stored or it fails.
    bool writeInFlight() const { return writeInFlight_; }

    const std::optional<tessellon::WritePlan>& plan() const { return plan_; }
    // What the review of the plan was asked for: to apply it (Apply Changes), or only to look
    // at it (Preview), where no key pressed by habit may write.
    enum class PlanPurpose { apply, preview };
    PlanPurpose planPurpose() const { return planPurpose_; }
    // The snapshot the plan puts back, when it was made by Restore Snapshot…; the review is
    // titled with its name.
    const std::optional<tessellon::Snapshot>& planRestores() const { return planRestores_; }

    // The device changed since the session read it: what changed there (which the plan would
    // undo), the plan as made, and the edits carried over onto the device's layout where
    // they touch other pages (nothing where they clash). Shown before the review.
    struct DeviceChange {
        std::vector<tessellon::LayoutChange> changes;
        tessellon::WritePlan plan;
        std::optional<tessellon::HomeScreenLayout> rebased;
        // The review's purpose, kept for the plan made after the answer.
        PlanPurpose purpose = PlanPurpose::apply;
    };
    const std::optional<DeviceChange>& deviceChange() const { return deviceChange_; }
    const std::optional<tessellon::WriteReport>& report() const { return report_; }
    const std::optional<tessellon::WriteFailure>& writeFailure() const { return writeFailure_; }
    // Why a write was refused before it began, with nothing written: another write held the
    // device for too long. Shown by the write-failure alert; cleared by it.
    const std::optional<QString>& writeRefusal() const { return writeRefusal_; }

    // The step the running write is in, while it runs; its busy text counts the seconds
    // the step has taken so far.
    const std::optional<tessellon::WriteStep>& writeStep() const { return writeStep_; }
    // "Waiting for the device to settle… 2 s"; the wait for another writer names the device
    // and, on a second line, the holder and when it took the device.
    static QString writeStepMessage(tessellon::WriteStep step, const QString& deviceName, int seconds,
                                    const std::optional<tessellon::WriteLockHolder>& holder = std::nullopt);

signals:
    void busyChanged();
    void busyMessageChanged();
    void writeInFlightChanged();
    void planChanged();
    void deviceChangeChanged();
    void reportChanged();
    // The failure or the refusal.
    void failureChanged();

private:
    // The session's model is the one writer; tests put states in place through their access.
    friend class EditorModel;
    friend struct EditorTestAccess;

    void setBusy(bool busy);
    void setBusyMessage(const QString& message);
    void setWriteInFlight(bool inFlight);
    // One wrapped operation starts (returning its id) or ends.
    int beginOperation(const QString& message);
    void endOperation(int id);
    void setPlan(std::optional<tessellon::WritePlan> plan, std::optional<tessellon::Snapshot> restores = std::nullopt,
                 PlanPurpose purpose = PlanPurpose::apply);
    void setDeviceChange(std::optional<DeviceChange> change);
    void setReport(std::optional<tessellon::WriteReport> report);
    void setWriteFailure(std::optional<tessellon::WriteFailure> failure);
    void setWriteRefusal(const std::optional<QString>& text);
    // `holder`: who holds the device while the write waits for it, when its record says.
    void showWriteStep(tessellon::WriteStep step, std::optional<tessellon::WriteLockHolder> holder = std::nullopt);
    // The write's steps are over: the busy text goes back to `message`.
    void endWriteSteps(const QString& message);
    void showWriteStepTime();

    QPointer<EditorHost> host_;
    QString deviceName_;
    bool busy_ = false;
    QString busyMessage_;
    bool writeInFlight_ = false;
    // Running wrapped operations, oldest first: (id, busy message).
    std::vector<std::pair<int, QString>> running_;
    int nextOperation_ = 0;
    std::optional<tessellon::WritePlan> plan_;
    std::optional<tessellon::Snapshot> planRestores_;
    PlanPurpose planPurpose_ = PlanPurpose::apply;
    std::optional<DeviceChange> deviceChange_;
    std::optional<tessellon::WriteReport> report_;
    std::optional<tessellon::WriteFailure> writeFailure_;
    std::optional<QString> writeRefusal_;
    std::optional<tessellon::WriteStep> writeStep_;
    std::optional<tessellon::WriteLockHolder> writeStepHolder_;
    double writeStepStarted_ = 0;
    std::optional<int> writeStepTick_;
};

}  // namespace quorvane
