#pragma once

namespace tessellon {

// What kind of failure an error is, decided where it is raised. The agent server's error code,
// the command-line tool's exit status and the app's sentence are each one switch over it.
enum class FailureKind {
    usbmuxdUnavailable,    // the multiplexer's socket is missing or nobody listens on it
    deviceUnavailable,     // no device, or not the one asked for
    deviceUntrusted,       // the device has not trusted this computer yet
    trustRefused,          // the device no longer trusts this computer
    linkLost,              // the device link closed, went silent or broke its protocol
    deviceBusy,            // another write to the device holds its lock
    dataFolderUnavailable, // the data folder cannot be read or written
    invalidSpec,           // the layout spec does not compile
    validationFailed,      // the plan breaks a rule the device enforces
    invalidArgument,       // an argument the caller gave is refused
    stalePlan,             // the device changed since the plan was made
    ending,                // the program was told to end before the write began
    writeUnverified,     // a write not verified clean: failed after its snapshot (its phase says how far) or read back
                         // otherwise
    duplicateName,       // a saved layout of that name exists for the device
    savedLayoutNotFound, // no saved layout with that id
    staleRevision,       // the saved layout changed since it was read
    savedLayoutUnavailable, // a saved layout's record cannot be used
    invalidName,            // a saved layout's name is refused
    snapshotDamaged,        // a stored snapshot file cannot be read as one
    internal                // a fault of the program
};

// The wire code of each kind, as the agent server's error results and the command-line tool's
// --json name it: snake_case, "internal_error" for a fault of the program.
inline const char* failureCode(FailureKind kind) noexcept {
    switch (kind) {
    case FailureKind::usbmuxdUnavailable: return "usbmuxd_unavailable";
    case FailureKind::deviceUnavailable: return "device_unavailable";
    case FailureKind::deviceUntrusted: return "device_untrusted";
    case FailureKind::trustRefused: return "trust_refused";
    case FailureKind::linkLost: return "link_lost";
    case FailureKind::deviceBusy: return "device_busy";
    case FailureKind::dataFolderUnavailable: return "data_folder_unavailable";
    case FailureKind::invalidSpec: return "invalid_spec";
    case FailureKind::validationFailed: return "validation_failed";
    case FailureKind::invalidArgument: return "invalid_argument";
    case FailureKind::stalePlan: return "stale_plan";
    case FailureKind::ending: return "ending";
    case FailureKind::writeUnverified: return "write_unverified";
    case FailureKind::duplicateName: return "duplicate_name";
    case FailureKind::savedLayoutNotFound: return "saved_layout_not_found";
    case FailureKind::staleRevision: return "stale_revision";
    case FailureKind::savedLayoutUnavailable: return "saved_layout_unavailable";
    case FailureKind::invalidName: return "invalid_name";
    case FailureKind::snapshotDamaged: return "snapshot_damaged";
    case FailureKind::internal: break;
    }
    return "internal_error";
}

// The device could not be reached: no link to it, or none it allows. The command-line tool's
// exit status 4, and where a read of this computer's records may answer instead.
inline bool deviceUnreachable(FailureKind kind) noexcept {
    switch (kind) {
    case FailureKind::usbmuxdUnavailable:
    case FailureKind::deviceUnavailable:
    case FailureKind::deviceUntrusted:
    case FailureKind::trustRefused:
    case FailureKind::linkLost: return true;
    case FailureKind::deviceBusy:
    case FailureKind::dataFolderUnavailable:
    case FailureKind::invalidSpec:
    case FailureKind::validationFailed:
    case FailureKind::invalidArgument:
    case FailureKind::stalePlan:
    case FailureKind::ending:
    case FailureKind::writeUnverified:
    case FailureKind::duplicateName:
    case FailureKind::savedLayoutNotFound:
    case FailureKind::staleRevision:
    case FailureKind::savedLayoutUnavailable:
    case FailureKind::invalidName:
    case FailureKind::snapshotDamaged:
    case FailureKind::internal: break;
    }
    return false;
}

// Mixed into the library's error types: each knows its own kind.
class ClassifiedFailure {
public:
    virtual FailureKind failureKind() const noexcept = 0;

protected:
    ClassifiedFailure() = default;
    ClassifiedFailure(const ClassifiedFailure&) = default;
    ClassifiedFailure& operator=(const ClassifiedFailure&) = default;
    ~ClassifiedFailure() = default;
};

} // namespace tessellon
