/*
 * Builds the tables that pair each failure the library can raise, captured as an
 * `std::exception_ptr`, with the code, exit status and message the front ends must give for it.
 * `deviceFailureVerdicts` covers link, trust and reply failures, and every one of its rows exits
 * with 4. `failureVerdicts` starts from those rows and appends the data-folder, snapshot,
 * planning, saved-layout and catch-all rows, all exiting with 2 except the unverified write, which
 * exits with 1. Two helpers build errors that cannot be made in one expression: `readBackFailure`
 * and `unreadableAnswer`. Some rows take their message from the same error's `description()`, so
 * those rows follow the library's own wording.
 */
#pragma once
// Each kind of failure as the library raises it, with the one verdict every front end gives:
// the agent server's code and message, the command-line tool's exit status (before any write
// started) and --json code and message, and the app's sentence (the message as a sentence).

#include "tessellon/fileio/data_folder_error.h"
#include "tessellon/fileio/file_error.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::testing {

// One row of the table: a label for the case, the failure as it would be thrown, and the code,
// exit status and message expected back for it.
struct FailureVerdict {
    // Names the row in test output; no front end reads it.
    const char* name;
    // Holds the thrown object with its concrete type, so a front end that rethrows and catches by
    // type meets the same class the library would throw.
    std::exception_ptr error;
    // The code the agent server and the --json output report; several rows share one code, such as
    // "link_lost" or "data_folder_unavailable".
    const char* code;
    // 4 for device failures, 1 only for the write that went out but could not be verified, and 2
    // for every other row.
    int exitStatus;
    // A `std::string` rather than `const char*` so a row can take its text from a `description()`
    // call or from the shared `stale` text.
    std::string message;
};

// A failure raised after the write was sent, in the read-back phase, caused by the connection
// closing over USB. Its row expects "write_unverified" with exit status 1, the only row that does
// not exit with 2 or 4.
inline tessellon::WriteFailure readBackFailure() {
    // Only the URL and UDID are filled in; the plan stays default-built and empty.
    tessellon::Snapshot snapshot;
    snapshot.url = "/data/Quorvane/Snapshots/UDID/20260301-093000.000-apply.plist";
    snapshot.udid = "UDID";
    // The cause is wrapped as an exception_ptr, so the write failure carries the connection-closed
    // error inside it rather than replacing it.
    return tessellon::WriteFailure(tessellon::WriteFailure::Phase::readBack, tessellon::WritePlan{}, snapshot,
                                   std::make_exception_ptr(tessellon::TransportError::connectionClosed()),
                                   tessellon::TransportKind::usb);
}

// The failure a device's answer that cannot be read as what was asked for comes out as.
template <class Failure>
std::exception_ptr unreadableAnswer(const char* request, const Failure& failure) {
    // The callback always throws, so `readingAnswer` meets the failure while reading; whatever
    // escapes it is the error the library would actually raise for that request.
    try {
        // The rows built this way expect the escaping error to read "protocol error: <request>:
        // <inner message>", so `readingAnswer` must add both the prefix and the request name.
        tessellon::readingAnswer(request, [&]() -> int { throw failure; });
    } catch (...) {
        // Captured inside the catch block, where `std::current_exception` still refers to the
        // in-flight exception.
        return std::current_exception();
    }
    // Reached only if `readingAnswer` swallows the failure, and the row's error is then null.
    return nullptr;
}

// The device's failures: its link, its trust and its answers.
inline std::vector<FailureVerdict> deviceFailureVerdicts() {
    using namespace tessellon;
    // `make_exception_ptr` is handed the argument's deduced concrete type, so each error keeps its
    // own class instead of being sliced to a base.
    const auto error = [](const auto& e) { return std::make_exception_ptr(e); };
    // clang-format off
    return {
        {"usbmuxd not running", error(TransportError::posix("connect(/var/run/usbmuxd)", ENOENT)),
         "usbmuxd_unavailable", 4,
         "Quorvane reaches iPhones and iPads through usbmuxd, which is not running. Install the usbmuxd package (it "
         "starts when a device is plugged in), then plug the device in again."},
        {"no device", error(DeviceConnectionError::noDevices()), "device_unavailable", 4,
         DeviceConnectionError::noDevices().description()},
        {"not the device asked for", error(DeviceConnectionError::notFound("X")), "device_unavailable", 4,
         "no device with UDID X visible to usbmuxd"},
        {"untrusted", error(TransportError::muxError("ReadPairRecord", 2)), "device_untrusted", 4,
         "The device has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again."},
        {"trust refused", error(TransportError::lockdownError("StartSession", "InvalidHostID")), "trust_refused", 4,
         "The device no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust."},
        {"link closed", error(TransportError::connectionClosed()), "link_lost", 4,
         "connection closed by peer; nothing was written"},
        {"link silent", error(TransportError::unanswered("getIconState", 60)), "link_lost", 4,
         "The device did not answer within 60 s; nothing was written"},
        {"link reset", error(TransportError::posix("read", ECONNRESET)), "link_lost", 4,
         "read failed: Connection reset by peer (errno 104); nothing was written"},
        {"link out of protocol", error(TransportError::protocolError("bad frame")), "link_lost", 4,
         "protocol error: bad frame; nothing was written"},
        {"TLS broken", error(TlsError("TLS read failed")), "link_lost", 4,
         "TLS read failed; nothing was written"},
        {"metrics the device left out", error(MetricsError::missingKey("homeScreenIconColumns")), "link_lost", 4,
         "getHomeScreenIconMetrics reply missing homeScreenIconColumns; nothing was written"},
        {"an icon state the codec refuses",
         unreadableAnswer("getIconState", CodecError::malformedTopLevel("empty: no dock list")), "link_lost", 4,
         "protocol error: getIconState: malformed top level: empty: no dock list; nothing was written"},
        {"a reply that is no property list", unreadableAnswer("reply", PlistSerializationError("not a property list")),
         "link_lost", 4, "protocol error: reply: not a property list; nothing was written"},
    };
    // clang-format on
}

// All verdicts, device rows first, then the rest in table order.
inline std::vector<FailureVerdict> failureVerdicts() {
    using namespace tessellon;
    const auto error = [](const auto& e) { return std::make_exception_ptr(e); };
    // A single error-severity dock issue, so the validation failure carries a non-empty list.
    const ValidationIssue issue(ValidationSeverity::error, ValidationRule::dockCapacity, "dock", "too many");
    // Kept apart because the stale-plan message is long and spans two source lines.
    const std::string stale = "the device changed since the layout was planned; nothing was written and no snapshot "
                              "was taken. Run the write again: it plans against the current state";
    // Starts from the device rows, so both tables check the same device cases.
    std::vector<FailureVerdict> verdicts = deviceFailureVerdicts();
    // clang-format off
    std::vector<FailureVerdict> others = {
        {"device busy", error(DeviceBusyError("UDID", std::nullopt, 90)), "device_busy", 2,
         "another write to UDID is in progress, by a process whose record cannot be read; nothing was written"},
        {"read-only data folder", error(fileio::FileError(EROFS, "create", "/data/Quorvane/Snapshots/UDID/.tmp-XXXXXX")),
         "data_folder_unavailable", 2,
         "the data folder cannot be used (/data/Quorvane/Snapshots/UDID/.tmp-XXXXXX: Read-only file system); nothing "
         "was written"},
        {"full disk", error(fileio::FileError(ENOSPC, "write", "/data/Quorvane/Snapshots/UDID/.tmp-abc123")),
         "data_folder_unavailable", 2,
         "the data folder cannot be used (/data/Quorvane/Snapshots/UDID/.tmp-abc123: No space left on device); "
         "nothing was written"},
        {"a folder as the write lock", error(fileio::FileError(EISDIR, "open", "/data/Quorvane/Snapshots/UDID/.write-lock")),
         "data_folder_unavailable", 2,
         "the data folder cannot be used (/data/Quorvane/Snapshots/UDID/.write-lock: Is a directory); nothing was "
         "written"},
        {"a link where a file of the data folder belongs",
         error(DataFolderError::symbolicLink("/data/Quorvane/Snapshots/UDID/.write-lock")), "data_folder_unavailable", 2,
         "the data folder cannot be used (/data/Quorvane/Snapshots/UDID/.write-lock is a symbolic link); nothing was "
         "written"},
        {"a file as the data folder",
         error(std::filesystem::filesystem_error("create_directories", "/data/Quorvane/Snapshots",
                                                 std::make_error_code(std::errc::not_a_directory))),
         "data_folder_unavailable", 2,
         "the data folder cannot be used (/data/Quorvane/Snapshots: Not a directory); nothing was written"},
        {"snapshot gone after saving", error(SnapshotError::missingAfterSave("/data/Quorvane/Snapshots/UDID/s.plist")),
         "data_folder_unavailable", 2,
         "the data folder cannot be used (snapshot s.plist is not on disk after being saved; refusing to proceed "
         "without a rollback point); nothing was written"},
        {"a damaged snapshot",
         error(SnapshotError::damaged("/data/Quorvane/Snapshots/UDID/20260301-093000.000-apply.plist",
                                      "not a property list")),
         "snapshot_damaged", 2,
         "snapshot 20260301-093000.000-apply.plist cannot be read: not a property list; nothing was written"},
        {"a device name that names no folder", error(SnapshotError::invalidDeviceIdentifier("..")),
         "invalid_argument", 2,
         "device identifier \"..\" cannot name a folder: it holds a character other than ASCII letters, digits and "
         "\"-\""},
        {"validation", error(WriteError::validationFailed({issue})), "validation_failed", 2,
         "validation found errors; nothing was written"},
        {"stale plan", error(WriteError::stalePlan({})), "stale_plan", 2, stale},
        {"told to end before the write", error(WriteStoppedError()), "ending", 2,
         "the program was told to end before the write began; nothing was written and no snapshot was taken"},
        {"write failed", error(WriteError::failed(readBackFailure())), "write_unverified", 1,
         "The write was sent and acknowledged, but the device could not be read back to verify it."},
        {"duplicate name", error(SavedLayoutError::duplicateName("Work")), "duplicate_name", 2,
         SavedLayoutError::duplicateName("Work").description()},
        {"saved layout gone", error(SavedLayoutError::notFound(Uuid())), "saved_layout_not_found", 2,
         SavedLayoutError::notFound(Uuid()).description()},
        {"saved layout changed", error(SavedLayoutError::staleRevision(Uuid())), "stale_revision", 2,
         SavedLayoutError::staleRevision(Uuid()).description()},
        {"saved layout unreadable", error(SavedLayoutError::invalidRecord("bad checksum")), "saved_layout_unavailable",
         2, "Saved layout is unavailable: bad checksum"},
        {"saved layout name", error(SavedLayoutError::invalidName()), "invalid_name", 2,
         SavedLayoutError::invalidName().description()},
        {"a fault of the program", error(std::logic_error("index out of range")), "internal_error", 2,
         "index out of range"},
        {"a foreign failure", std::make_exception_ptr(42), "internal_error", 2, "unknown error"},
    };
    // clang-format on
    verdicts.insert(verdicts.end(), others.begin(), others.end());
    // The combined list, so a front end's test can run over every row from one call.
    return verdicts;
}

} // namespace quorvane::testing
