#pragma once

#include "tessellon/model/date.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/model/failure_kind.h"
#include "tessellon/snapshots/snapshot_record.h"
#include "tessellon/text/text.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tessellon {

// One pre-write snapshot file of a device as the store sees it.
struct Snapshot {
    std::filesystem::path url;
    std::string udid; // as the caller gave it, which is its folder's name
    Date date;
    std::optional<std::string> label;
    std::int64_t sequence = 0;
    std::optional<SnapshotRecord> record;
    std::optional<std::string> recordError;
    // Why the file cannot be a snapshot, as a look at its size and ends found (see
    // SnapshotStore::checked); absent when none was taken or it found nothing wrong. Only a
    // whole read tells that the rest of the file holds.
    std::optional<std::string> damage;

    // The file's last path component, which is the snapshot's identity.
    std::string filename() const { return url.filename().string(); }
    // The record sidecar: the whole file name followed by ".report.json".
    std::filesystem::path reportURL() const {
        std::filesystem::path result = url;
        result += ".report.json";
        return result;
    }

    // Splits a trailing collision counter off the label part of a file name.
    static std::pair<std::optional<std::string>, std::int64_t> splitUniquifier(
        const std::optional<std::string>& labelPart);

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class SnapshotError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind { noSnapshots, missingAfterSave, invalidRecord, invalidDeviceIdentifier, damaged };

    static SnapshotError noSnapshots(std::string udid) {
        return SnapshotError(Kind::noSnapshots, std::move(udid), "no snapshots for ");
    }
    static SnapshotError missingAfterSave(const std::filesystem::path& url) {
        return SnapshotError(Kind::missingAfterSave, url.string(),
                             "snapshot " + url.filename().string() +
                                 " is not on disk after being saved; refusing to proceed without a rollback point",
                             0);
    }
    static SnapshotError invalidRecord(std::string reason) {
        return SnapshotError(Kind::invalidRecord, std::move(reason), "snapshot report could not be used: ");
    }
    // A device identifier not in the form real devices give (deviceIdentifierProblem says why).
    static SnapshotError invalidDeviceIdentifier(const std::string& udid) {
        std::string text = "device identifier \"" + shownDeviceIdentifier(udid) + "\" cannot name a folder";
        if (const auto problem = deviceIdentifierProblem(udid)) text += ": " + *problem;
        return SnapshotError(Kind::invalidDeviceIdentifier, text::repairUtf8(udid), std::move(text), 0);
    }

    // A snapshot file that cannot be read as one: empty, cut short, not a property list,
    // larger than any snapshot, or not an icon state.
    static SnapshotError damaged(const std::filesystem::path& url, const std::string& reason) {
        SnapshotError error(Kind::damaged, url.string(),
                            "snapshot " + url.filename().string() + " cannot be read: " + reason, 0);
        error.reason_ = reason;
        return error;
    }

    Kind kind() const { return kind_; }
    // The UDID, the file path or the reason, depending on the kind.
    const std::string& payload() const { return payload_; }
    // damaged: why the file cannot be read as a snapshot.
    const std::string& reason() const { return reason_; }

    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // A device with no snapshots or a name that cannot be one is the caller's to fix; a
    // snapshot or report that does not hold on disk is the data folder's.
    FailureKind failureKind() const noexcept override {
        switch (kind_) {
        case Kind::noSnapshots:
        case Kind::invalidDeviceIdentifier: return FailureKind::invalidArgument;
        case Kind::damaged: return FailureKind::snapshotDamaged;
        case Kind::missingAfterSave:
        case Kind::invalidRecord: break;
        }
        return FailureKind::dataFolderUnavailable;
    }

    friend bool operator==(const SnapshotError& a, const SnapshotError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_ && a.text_ == b.text_;
    }

private:
    SnapshotError(Kind kind, std::string payload, const std::string& lead)
        : kind_(kind), payload_(std::move(payload)), text_(lead + payload_) {}
    SnapshotError(Kind kind, std::string payload, std::string text, int)
        : kind_(kind), payload_(std::move(payload)), text_(std::move(text)) {}

    Kind kind_;
    std::string payload_;
    std::string text_;
    std::string reason_;
};

} // namespace tessellon
