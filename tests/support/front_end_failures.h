#pragma once
// The failures every front end answers alike, as plain data: each row the situation set up
// against simulated devices, the code the agent server's error result and quorvane-cli's
// --json carry (the app's sentence is chosen by the same kind), the members that answer
// holds beside "error" and "message", and quorvane-cli's exit status. Each front end's tests
// set the situation up and call it in their own terms.

#include <vector>

namespace quorvane::testing {

enum class FailureSituation {
    noDevice,              // nothing attached; the layout is read
    unknownDevice,         // one device attached, another one named; the layout is read
    severalDevicesRead,    // two attached, none named; the layout is read
    severalDevicesPreview, // two attached, none named; a spec is previewed against the device
    severalDevicesWrite,   // two attached, none named; a spec is written
    staleExpectation,      // a write held to a fingerprint the device no longer has
    blankSavedLayoutName,  // the current layout saved under a name of spaces
    uncleanWrite,          // the device holds two apps swapped after the write
    noSnapshotToRestore,   // a restore on a device that has no snapshots
    restoreBreaksRules,    // a snapshot with a dock of five restored to a phone that holds four
    unrecordedSnapshots,   // snapshots listed of an identifier neither attached nor ever written
    malformedSnapshots,    // snapshots listed of an identifier no device has ("a/b")
    noRecordsSnapshots,    // snapshots listed with nothing attached and nothing recorded
    noRecordsHistory,      // history asked with nothing attached and nothing recorded
};

struct FrontEndFailure {
    const char* name;
    FailureSituation situation;
    const char* code;
    std::vector<const char*> keys;
    int exitStatus;
};

inline const std::vector<FrontEndFailure>& frontEndFailures() {
    using enum FailureSituation;
    // clang-format off
    static const std::vector<FrontEndFailure> rows = {
        {"no device attached", noDevice, "device_unavailable", {"devices"}, 4},
        {"a device named that is not attached", unknownDevice, "device_unavailable", {"devices"}, 4},
        {"two devices and a read names none", severalDevicesRead, "several_devices", {"devices"}, 2},
        {"two devices and a preview names none", severalDevicesPreview, "several_devices", {"devices"}, 2},
        {"two devices and a write names none", severalDevicesWrite, "several_devices", {"devices"}, 2},
        {"a stale expectation", staleExpectation, "stale_plan",
         {"applied", "expectedBaseline", "currentBaseline", "drift"}, 2},
        {"a blank saved-layout name", blankSavedLayoutName, "invalid_name", {}, 2},
        {"an unclean write", uncleanWrite, "write_unverified",
         {"verifiedClean", "snapshot", "unexpectedDifferences", "device"}, 1},
        {"no snapshot to restore", noSnapshotToRestore, "unknown_snapshot", {}, 2},
        {"a restore that breaks the device's rules", restoreBreaksRules, "validation_failed",
         {"errors", "warnings", "device"}, 2},
        {"snapshots of a device never seen", unrecordedSnapshots, "device_unavailable", {"devices"}, 4},
        {"snapshots of an identifier no device has", malformedSnapshots, "device_unavailable", {"devices"}, 4},
        {"snapshots with no device and no records", noRecordsSnapshots, "device_unavailable", {"devices"}, 4},
        {"history with no device and no records", noRecordsHistory, "device_unavailable", {"devices"}, 4},
    };
    // clang-format on
    return rows;
}

} // namespace quorvane::testing
