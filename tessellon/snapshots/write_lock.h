#pragma once

#include "tessellon/fileio/file_io.h"
#include "tessellon/model/date.h"
#include "tessellon/model/failure_kind.h"
#include "tessellon/snapshots/snapshot_provenance.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tessellon {

// Who holds a device's write lock: written into the lock file by the holder once it
// has the lock, emptied before it lets go. Only ever read to name a busy device.
struct WriteLockHolder {
    // Far more than any record written here takes: a longer one is read as no record.
    static constexpr std::uintmax_t maximumRecordBytes = 64 * 1024;

    std::int64_t processID = 0;
    SnapshotProvenance writer = SnapshotProvenance::unlabeled();
    Date since;

    // "the desktop app", "the agent server", "a restore", ...
    std::string writerText() const;
    // "the agent server, process 4242, since 14:03:21", the time in the local zone.
    std::string text() const;
    // One JSON object.
    std::string recordText() const;
    // When it took the device, "14:03:21" in the local zone; empty when it cannot be shown.
    std::string sinceText() const;
    // Nothing for an empty or malformed record, never throws.
    static std::optional<WriteLockHolder> parse(std::string_view text);

    friend bool operator==(const WriteLockHolder&, const WriteLockHolder&) = default;
};

// True while a process with this id exists.
bool processExists(std::int64_t processID);

// A writer gave up waiting for another write to the same device; nothing was read or
// written. The holder is the lock file's record when it names a living process.
class DeviceBusyError : public std::exception, public ClassifiedFailure {
public:
    DeviceBusyError(std::string udid, std::optional<WriteLockHolder> holder, double waitedSeconds);

    const std::string& udid() const { return udid_; }
    const std::optional<WriteLockHolder>& holder() const { return holder_; }
    double waitedSeconds() const { return waitedSeconds_; }

    // "another write to <device> has been in progress since 14:03:21 (the desktop app,
    // process 4242); nothing was written", the time in the local zone; without a holder,
    // that the lock's process has no record that can be read.
    std::string sentence(const std::string& device) const;
    // The sentence with the UDID as the device.
    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    FailureKind failureKind() const noexcept override { return FailureKind::deviceBusy; }

    friend bool operator==(const DeviceBusyError& a, const DeviceBusyError& b) {
        return a.udid_ == b.udid_ && a.holder_ == b.holder_;
    }

private:
    std::string udid_;
    std::optional<WriteLockHolder> holder_;
    double waitedSeconds_;
    std::string text_;
};

// The holder recorded in a lock file, while its process lives; nothing for a missing,
// unreadable or malformed record. Never throws.
std::optional<WriteLockHolder> recordedWriteLockHolder(const std::filesystem::path& file);

// Takes the exclusive flock on `file`, waiting at most `waitSeconds` (the kernel queues
// the waiter, so it gets the lock as soon as it is released), then records `holder` in
// it. `onWaiting` runs once, before the wait, when the lock is taken by someone else.
// Throws DeviceBusyError naming the recorded holder when the wait ends without the lock:
// its time ran out, or `stop` was asked for (a program told to end gives up at once).
// After a wait, the record's `since` is the moment the lock was taken, not `holder.since`.
fileio::FileLock lockForWriting(const std::filesystem::path& file, const std::string& udid,
                                const WriteLockHolder& holder, double waitSeconds,
                                const std::function<void()>& onWaiting = {}, std::stop_token stop = {});

} // namespace tessellon
