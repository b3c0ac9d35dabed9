#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/operations/layout_change.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/validation/validation.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// What a caller already worked out for a target against the baseline it plans with
// (a compile does both), so that planning and reporting do not work it out again.
// The issues only count when they were found against the same metrics, installed apps
// and baseline, trusting nothing else.
struct KnownPlanParts {
    std::optional<std::vector<LayoutDifference>> changes; // baseline -> target, root "state"
    std::optional<std::vector<LayoutChange>> summary;
    std::optional<std::vector<ValidationIssue>> issues;
    // The context's installed identifiers, when the caller built them already.
    std::optional<AppIdentifierSet> installed;
};

// What would be written and what the device held when the plan was made.
// Derived values are computed afresh on every call, except a summary known at planning.
struct WritePlan {
    HomeScreenLayout target;
    HomeScreenLayout baseline;             // decoded from baselineWire
    PlistValue baselineWire;               // the icon state as read
    std::optional<Bytes> baselineWireData; // the reply that carried it, when kept (see DeviceContext)
    std::vector<ValidationIssue> issues;   // validator's order, errors and warnings
    std::vector<LayoutDifference> changes; // baseline -> target, root "state"
    TransportKind transport = TransportKind::unknown;
    std::optional<AppIdentifierSet> installedApps; // nothing: list unavailable
    std::optional<std::string> savedLayoutName;
    // The change summary when it was known at planning; summary() works it out otherwise.
    std::optional<std::vector<LayoutChange>> knownSummary;

    std::vector<ValidationIssue> errors() const;
    std::vector<ValidationIssue> warnings() const;
    bool canExecute() const;
    bool isWireless() const;
    // The change summary from baseline to target.
    std::vector<LayoutChange> summary() const;
    std::string baselineFingerprint() const;
    // The apps of target the device will drop, from target, baseline and installedApps.
    std::vector<App> predictedAppDrops() const;

    friend bool operator==(const WritePlan&, const WritePlan&) = default;
};

// The outcome of an execution that ran to the end.
struct WriteReport {
    WritePlan plan;
    Snapshot snapshot;                                    // taken just before the write
    std::vector<LayoutDifference> unexpectedDifferences;  // prediction -> read-back, identity forms
    std::vector<LayoutDifference> expectedNormalizations; // target -> prediction, identity forms
    TransportKind transport = TransportKind::unknown;     // as reported after the read-back
    std::vector<App> observedAppDrops;                    // predicted drops missing from the read-back
    // False for a plan that changes nothing: nothing was sent and no snapshot taken; `snapshot`
    // is then the device's newest existing one (empty when it has none).
    bool written = true;
    // The device did not acknowledge the write (this cause), so it was read afresh.
    std::optional<std::string> unacknowledged = std::nullopt;
    // Why the report could not be kept beside the snapshot, when it could not.
    std::optional<std::string> recordError = std::nullopt;
    // The layout read back, kept only when it is not the one predicted, so that a caller can
    // say in words how it differs. Not part of the stored record.
    std::optional<HomeScreenLayout> readBack = std::nullopt;

    bool verifiedClean() const { return unexpectedDifferences.empty(); }
    bool isWireless() const;
    std::string outcomeSummary() const;
    // What the caller should know beside the verdict: an unacknowledged write, an unsaved record.
    std::vector<std::string> notes() const;
    // Nothing when verifiedClean.
    std::optional<std::string> recoveryAdvice() const;

    friend bool operator==(const WriteReport&, const WriteReport&) = default;
};

// An execution that failed after its pre-write snapshot was saved.
// What a failure says of itself: what() for a standard error, words of its own for one of any
// other type, "no error recorded" for none.
std::string describeCause(const std::exception_ptr& cause);

class WriteFailure : public std::exception, public ClassifiedFailure {
public:
    enum class Phase { sending, readBack, decoding, recording };
    // What became of a write that failed in sending: nothing left this computer; it left
    // (or may have) and the device, read afresh, holds what it held before; or it may have
    // left and the device could not be read afresh.
    enum class Delivery { notSent, notTaken, unknown };

    static std::string rawValue(Phase phase);
    // Nothing for any other text (compared exactly).
    static std::optional<Phase> phaseFromRawValue(std::string_view text);
    // False only for sending: the device may or may not have taken the write.
    static bool writeWasSent(Phase phase);

    WriteFailure(Phase phase, WritePlan plan, Snapshot snapshot, std::exception_ptr cause, TransportKind transport,
                 Delivery delivery = Delivery::unknown);

    Phase phase() const { return phase_; }
    // Meaningful for sending only.
    Delivery delivery() const { return delivery_; }
    const WritePlan& plan() const { return plan_; }
    const Snapshot& snapshot() const { return snapshot_; }
    // The failed step's error, unchanged.
    std::exception_ptr cause() const { return cause_; }
    // The cause as text: its own description where it has one.
    const std::string& causeDescription() const { return causeDescription_; }
    TransportKind transport() const { return transport_; }

    // False only when nothing of the write left this computer.
    bool writeWasSent() const { return phase_ != Phase::sending || delivery_ != Delivery::notSent; }
    bool isWireless() const;
    std::string outcomeSummary() const;
    std::string recoveryAdvice() const;
    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    FailureKind failureKind() const noexcept override { return FailureKind::writeUnverified; }

    friend bool operator==(const WriteFailure& a, const WriteFailure& b) {
        return a.phase_ == b.phase_ && a.plan_ == b.plan_ && a.snapshot_ == b.snapshot_ && a.cause_ == b.cause_ &&
               a.transport_ == b.transport_ && a.delivery_ == b.delivery_;
    }

private:
    Phase phase_;
    WritePlan plan_;
    Snapshot snapshot_;
    std::exception_ptr cause_;
    TransportKind transport_;
    Delivery delivery_;
    std::string causeDescription_;
    std::string description_;
};

// Why an execution stopped: refused for validation errors, refused as stale, or
// failed from the sending phase on.
class WriteError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind { validationFailed, stalePlan, failed };

    // Carries all of the plan's issues; the text lists the errors only.
    static WriteError validationFailed(std::vector<ValidationIssue> issues);
    // Carries every difference between the plan's baseline and the device.
    static WriteError stalePlan(std::vector<LayoutDifference> differences);
    static WriteError failed(WriteFailure failure);

    Kind kind() const { return kind_; }
    // validationFailed only; empty otherwise.
    const std::vector<ValidationIssue>& issues() const { return issues_; }
    // stalePlan only; empty otherwise.
    const std::vector<LayoutDifference>& differences() const { return differences_; }
    // failed only; null otherwise.
    const WriteFailure* failure() const { return failure_ ? &*failure_ : nullptr; }
    // The failure's cause for failed; null for the other cases.
    std::exception_ptr underlyingError() const { return failure_ ? failure_->cause() : nullptr; }

    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    FailureKind failureKind() const noexcept override;

    friend bool operator==(const WriteError& a, const WriteError& b) {
        return a.kind_ == b.kind_ && a.issues_ == b.issues_ && a.differences_ == b.differences_ &&
               a.failure_ == b.failure_;
    }

private:
    WriteError(Kind kind, std::vector<ValidationIssue> issues, std::vector<LayoutDifference> differences,
               std::optional<WriteFailure> failure);

    Kind kind_;
    std::vector<ValidationIssue> issues_;
    std::vector<LayoutDifference> differences_;
    std::optional<WriteFailure> failure_;
    std::string description_;
};

// A write refused because the program was told to end before it began: no snapshot was
// taken and nothing was sent.
class WriteStoppedError : public std::exception, public ClassifiedFailure {
public:
    std::string description() const { return what(); }
    const char* what() const noexcept override {
        return "the program was told to end before the write began; nothing was written and no snapshot was taken";
    }
    FailureKind failureKind() const noexcept override { return FailureKind::ending; }

    friend bool operator==(const WriteStoppedError&, const WriteStoppedError&) { return true; }
};

} // namespace tessellon
