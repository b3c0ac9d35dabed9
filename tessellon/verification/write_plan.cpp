/*
 * Builds the derived values and the readable texts for write plans, reports, failures and errors.
 * WritePlan works out its errors, warnings, summary, fingerprint and predicted drops from its
 * fields on each call; WriteReport composes its outcome from the plan's target, predicted against
 * observed app drops and the remaining differences, then appends its notes. WriteFailure and
 * WriteError build their description once, in the constructor, so what() can hand out a pointer
 * into a stored string. Texts that take in device data, paths or foreign errors pass through
 * wellFormed before they are kept or returned.
 */
#include "tessellon/verification/write_plan.h"

#include "tessellon/operations/change_summary.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/text/text.h"
#include "tessellon/validation/app_drop_prediction.h"

namespace tessellon {

namespace {

// Starts with " and can be pushed back" because it is always appended straight after a snapshot
// path, finishing the sentence "A pre-write snapshot exists at <path> ...".
const char* const resetRoute =
    " and can be pushed back. The ultimate rollback is on the device: Settings → General → Transfer or Reset "
    "iPhone → Reset → Reset Home Screen Layout.";

// Texts built from device data, file paths and foreign errors must stay storable as JSON.
std::string wellFormed(std::string text) {
    // Valid text is returned unchanged; only text that fails the check is repaired.
    if (text::isValidUtf8(text)) return text;
    return text::repairUtf8(text);
}

std::string snapshotPath(const Snapshot& snapshot) { return snapshot.url.string(); }

// Joins the descriptions of at most `limit` items, with the separator between them and never
// before the first; an empty list gives an empty string.
template <class Item>
std::string joinedDescriptions(const std::vector<Item>& items, std::size_t limit, const std::string& separator) {
    std::string result;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i > 0) result += separator;
        result += items[i].description();
    }
    return result;
}

} // namespace

// Rethrows the stored exception only so it can be caught by type; a null pointer gives fixed text
// instead.
std::string describeCause(const std::exception_ptr& cause) {
    if (!cause) return "no error recorded";
    try {
        std::rethrow_exception(cause);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        // A cause may be of any type, a foreign one too; the write's failure still says something.
        return "an error of an unknown kind";
    }
}

// MARK: WritePlan

std::vector<ValidationIssue> WritePlan::errors() const { return tessellon::errors(issues); }
std::vector<ValidationIssue> WritePlan::warnings() const { return tessellon::warnings(issues); }

// An empty issue list can execute; one error is enough to block, while warnings never do.
bool WritePlan::canExecute() const {
    for (const auto& issue : issues) {
        if (issue.severity() == ValidationSeverity::error) return false;
    }
    return true;
}

bool WritePlan::isWireless() const { return transport == TransportKind::network; }

std::vector<LayoutChange> WritePlan::summary() const {
    // A summary known at planning is returned as is; otherwise it is recomputed from baseline to
    // target on every call.
    return knownSummary ? *knownSummary : LayoutChangeSummary::summarize(baseline, target);
}

std::string WritePlan::baselineFingerprint() const { return BaselineFingerprint::of(baselineWire); }

std::vector<App> WritePlan::predictedAppDrops() const {
    return AppDropPrediction::missing(target, &baseline, installedApps);
}

// MARK: WriteReport

bool WriteReport::isWireless() const { return transport == TransportKind::network; }

std::string WriteReport::outcomeSummary() const {
    // A plan that changed nothing gets this fixed text, whatever the other fields hold.
    if (!written)
        return "No changes: the device already has this layout. Nothing was written and no snapshot was taken.";
    // Any remaining unexpected difference turns the verb from "Applied" to "Sent" and selects the
    // "Unclean" verdict below.
    const bool unclean = !unexpectedDifferences.empty();
    const std::string name =
        plan.savedLayoutName ? "saved layout \"" + *plan.savedLayoutName + "\"" : std::string("the requested layout");
    // Example: counted(1, "page", "pages") gives "1 page"; counted(3, ...) gives "3 pages".
    const auto counted = [](std::size_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    // Example: two pages, four dock entries, no saved name: "Applied the requested layout (2 pages
    // and 4 dock entries requested)."
    std::string text = std::string(unclean ? "Sent" : "Applied") + " " + name + " (" +
                       counted(plan.target.pages.size(), "page", "pages") + " and " +
                       counted(plan.target.dock.entries.size(), "dock entry", "dock entries") + " requested).";

    const auto predicted = plan.predictedAppDrops();
    if (!predicted.empty()) {
        const std::size_t p = predicted.size();
        const std::size_t o = observedAppDrops.size();
        // Only the counts are compared. Example: 3 predicted and 1 observed gives "1 of 3
        // predicted app drops was observed."
        if (o == p) {
            text += " " + std::to_string(p) + " " + (p == 1 ? "app dropped" : "apps dropped") +
                    " as predicted: " + AppDropPrediction::names(observedAppDrops) + ".";
        } else {
            text += " " + std::to_string(o) + " of " + std::to_string(p) + " predicted app drops " +
                    (o == 1 ? "was" : "were") + " observed.";
        }
    }

    if (unclean) {
        // Every unexpected difference is listed, one per line, since the limit is the list's own
        // size.
        text += " Unclean: " + std::to_string(unexpectedDifferences.size()) +
                " unexpected difference(s) remain beyond the predicted normalizations:\n" +
                joinedDescriptions(unexpectedDifferences, unexpectedDifferences.size(), "\n");
    } else if (!expectedNormalizations.empty()) {
        text += " No differences beyond the predicted normalizations. The result differs from the requested layout "
                "as listed in expected normalizations.";
    } else {
        text += " Verified clean: read-back matches the requested layout.";
    }
    // Notes follow the verdict, and the whole text is repaired once at the end.
    for (const std::string& note : notes()) text += " " + note;
    return wellFormed(std::move(text));
}

std::vector<std::string> WriteReport::notes() const {
    std::vector<std::string> result;
    // Order of notes: the unacknowledged write first, then the unsaved record.
    if (unacknowledged)
        result.push_back(wellFormed("The device did not acknowledge the write (" + *unacknowledged +
                                    "), so it was read afresh to verify it."));
    if (recordError)
        result.push_back(wellFormed("This verdict could not be saved beside the snapshot (" + *recordError +
                                    "): Write History will show this write's verification as unknown."));
    return result;
}

std::optional<std::string> WriteReport::recoveryAdvice() const {
    // A clean read-back needs no advice.
    if (unexpectedDifferences.empty()) return std::nullopt;
    return wellFormed(
        "The device state does not match what was written (" + std::to_string(unexpectedDifferences.size()) +
        " unexpected difference(s)). A pre-write snapshot exists at " + snapshotPath(snapshot) + resetRoute);
}

// MARK: WriteFailure

std::string WriteFailure::rawValue(Phase phase) {
    // These strings are what phaseFromRawValue matches, so changing one breaks reading back texts
    // already stored.
    switch (phase) {
    case Phase::sending: return "sending";
    case Phase::readBack: return "readBack";
    case Phase::decoding: return "decoding";
    case Phase::recording: return "recording";
    }
    // Reached only for a value outside the four phases.
    return "sending";
}

std::optional<WriteFailure::Phase> WriteFailure::phaseFromRawValue(std::string_view text) {
    // Exact, case-sensitive comparison against each phase's raw value.
    for (Phase phase : {Phase::sending, Phase::readBack, Phase::decoding, Phase::recording}) {
        if (text == rawValue(phase)) return phase;
    }
    return std::nullopt;
}

// Ignores delivery; the member writeWasSent also treats a sending failure as sent unless it is
// notSent.
bool WriteFailure::writeWasSent(Phase phase) { return phase != Phase::sending; }

// causeDescription_ is worked out from cause_ after the move, which holds only because cause_ is
// declared before causeDescription_.
WriteFailure::WriteFailure(Phase phase, WritePlan plan, Snapshot snapshot, std::exception_ptr cause,
                           TransportKind transport, Delivery delivery)
    // NOLINTNEXTLINE(bugprone-throw-keyword-missing): keeps the cause, creates no exception
    : phase_(phase), plan_(std::move(plan)), snapshot_(std::move(snapshot)), cause_(std::move(cause)),
      transport_(transport), delivery_(delivery), causeDescription_(wellFormed(describeCause(cause_))) {
    // recoveryAdvice reads phase_, delivery_ and snapshot_, all of which are set before the body
    // runs.
    description_ =
        wellFormed("write failed during " + rawValue(phase_) + " (" + causeDescription_ + "). " + recoveryAdvice());
}

bool WriteFailure::isWireless() const { return transport_ == TransportKind::network; }

std::string WriteFailure::outcomeSummary() const {
    switch (phase_) {
    case Phase::sending:
        // Delivery decides the text only in the sending phase.
        switch (delivery_) {
        case Delivery::notSent: return "The write could not be sent; nothing of it reached the device.";
        case Delivery::notTaken:
            return "The write was sent, but the device did not take it: read afresh, it holds the layout it had "
                   "before.";
        case Delivery::unknown: break;
        }
        return "The write was sent, but the device's answer was lost and the device could not be read afresh; it "
               "may or may not have taken the write.";
    case Phase::readBack:
        return "The write was sent and acknowledged, but the device could not be read back to verify it.";
    case Phase::decoding:
        return "The write was sent and acknowledged, but the read-back could not be decoded to verify it.";
    case Phase::recording:
        return "The device was read back, but its verification report could not be saved. Write History will show "
               "verification as unknown.";
    }
    // Reached only for a phase value outside the enumeration.
    return {};
}

std::string WriteFailure::recoveryAdvice() const {
    return wellFormed(outcomeSummary() +
                      " Re-plan to read the device's current state before deciding anything. A pre-write snapshot "
                      "exists at " +
                      snapshotPath(snapshot_) + resetRoute);
}

// MARK: WriteError

WriteError::WriteError(Kind kind, std::vector<ValidationIssue> issues, std::vector<LayoutDifference> differences,
                       std::optional<WriteFailure> failure)
    : kind_(kind), issues_(std::move(issues)), differences_(std::move(differences)), failure_(std::move(failure)) {
    switch (kind_) {
    case Kind::validationFailed:
        // The limit is the count of all issues, which is never below the count of errors, so every
        // error is listed.
        description_ = "validation failed; nothing was written:\n  " +
                       joinedDescriptions(tessellon::errors(issues_), issues_.size(), "\n  ");
        break;
    case Kind::stalePlan: {
        const std::size_t n = differences_.size();
        description_ = "the device changed since this plan was made (" + std::to_string(n) +
                       " difference(s)). Nothing was written; re-plan against the current state:\n  " +
                       joinedDescriptions(differences_, 10, "\n  ");
        if (n > 10) description_ += "\n  … and " + std::to_string(n - 10) + " more";
        break;
    }
    // Only the failed factory builds this kind, and it always passes a failure, so the dereference
    // has a value.
    case Kind::failed: description_ = failure_->description(); break;
    }
    description_ = wellFormed(std::move(description_));
}

WriteError WriteError::validationFailed(std::vector<ValidationIssue> issues) {
    return WriteError(Kind::validationFailed, std::move(issues), {}, std::nullopt);
}

WriteError WriteError::stalePlan(std::vector<LayoutDifference> differences) {
    return WriteError(Kind::stalePlan, {}, std::move(differences), std::nullopt);
}

FailureKind WriteError::failureKind() const noexcept {
    switch (kind_) {
    case Kind::validationFailed: return FailureKind::validationFailed;
    case Kind::stalePlan: return FailureKind::stalePlan;
    case Kind::failed: break;
    }
    // A failed write reports the same kind as the WriteFailure it carries.
    return FailureKind::writeUnverified;
}

WriteError WriteError::failed(WriteFailure failure) { return WriteError(Kind::failed, {}, {}, std::move(failure)); }

} // namespace tessellon
