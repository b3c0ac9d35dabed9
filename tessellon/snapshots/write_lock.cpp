/*
 * Records who holds a device's write lock and takes that lock: once the lock is won the holder is
 * written as a small JSON object into the lock file, and read back for a refused writer, which
 * gets a DeviceBusyError naming the writer, its process and the local time it took the device. A
 * record that cannot be read or parsed, or whose process no longer exists, names no one.
 * lockForWriting tries the lock at once and only then waits, so onWaiting runs only when another
 * holder already has it.
 */
#include "tessellon/snapshots/write_lock.h"

#include "tessellon/model/json_input.h"
#include "tessellon/model/json_output.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <signal.h>

namespace tessellon {

// Unlabeled and unrecognized provenances, like any value outside the enum, fall back to "another
// program".
std::string WriteLockHolder::writerText() const {
    using Kind = SnapshotProvenance::Kind;
    switch (writer.kind()) {
    case Kind::app: return "the desktop app";
    case Kind::agent: return "the agent server";
    case Kind::agentRestore: return "a restore by the agent server";
    case Kind::restore: return "a restore";
    case Kind::cli: return "the quorvane CLI";
    case Kind::unlabeled:
    case Kind::unrecognized: break;
    }
    return "another program";
}

// Since is stored as seconds since the reference date, the number parse reads back into a Date.
std::string WriteLockHolder::recordText() const {
    const nlohmann::json object = {
        {"processID", processID}, {"writer", writer.toJson()}, {"since", since.secondsSinceReferenceDate}};
    return jsonText(object);
}

// A missing key, a wrong type, a nonpositive process ID or a non-finite time gives nothing; any
// exception, including one from the writer's fromJson, is caught and gives nothing as well.
std::optional<WriteLockHolder> WriteLockHolder::parse(std::string_view text) {
    try {
        const nlohmann::json object = parseJsonInput(text);
        if (!object.is_object()) return std::nullopt;
        const auto pid = object.find("processID");
        const auto since = object.find("since");
        const auto writer = object.find("writer");
        if (pid == object.end() || !pid->is_number_integer() || since == object.end() || !since->is_number() ||
            writer == object.end())
            return std::nullopt;
        WriteLockHolder holder;
        holder.processID = pid->get<std::int64_t>();
        holder.since = Date(since->get<double>());
        holder.writer = SnapshotProvenance::fromJson(*writer, "writer");
        if (holder.processID <= 0 || !std::isfinite(holder.since.secondsSinceReferenceDate)) return std::nullopt;
        return holder;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Signal 0 only checks the process: success or EPERM means it exists; IDs outside 1 to INT32_MAX
// are refused before the cast to pid_t.
bool processExists(std::int64_t processID) {
    if (processID <= 0 || processID > INT32_MAX) return false;
    // EPERM: it exists, under another user.
    return ::kill(static_cast<pid_t>(processID), 0) == 0 || errno == EPERM;
}

namespace {

// "14:03:21" in the local zone; empty when the date cannot be shown.
std::string localClockText(Date date) {
    // Floored to whole seconds and limited to plus or minus 1e12 so the cast to time_t stays in
    // range; 1.9 seconds shows the time of second 1.
    const double unix = std::floor(date.unixSeconds());
    if (!std::isfinite(unix) || unix < -1e12 || unix > 1e12) return {};
    const std::time_t seconds = static_cast<std::time_t>(unix);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return {};
    // 16 bytes hold "HH:MM:SS" and its terminator; strftime returns 0 when the text does not fit.
    char text[16];
    if (std::strftime(text, sizeof text, "%H:%M:%S", &local) == 0) return {};
    return text;
}

} // namespace

std::string WriteLockHolder::sinceText() const { return localClockText(since); }

std::optional<WriteLockHolder> recordedWriteLockHolder(const std::filesystem::path& file) {
    std::optional<WriteLockHolder> recorded;
    try {
        // The read is bounded by maximumRecordBytes, so a large file in the lock's place is
        // refused rather than read whole.
        recorded = WriteLockHolder::parse(fileio::readText(file, WriteLockHolder::maximumRecordBytes));
    } catch (const std::exception&) {
        // An unreadable record, or one longer than any holder writes, names no one.
    }
    // A record left by a process that is gone says nothing about who holds the lock.
    if (recorded && !processExists(recorded->processID)) recorded.reset();
    return recorded;
}

// The message is built once at construction, from the udid and holder the error keeps.
DeviceBusyError::DeviceBusyError(std::string udid, std::optional<WriteLockHolder> holder, double waitedSeconds)
    : udid_(std::move(udid)), holder_(std::move(holder)), waitedSeconds_(waitedSeconds), text_(sentence(udid_)) {}

std::string DeviceBusyError::sentence(const std::string& device) const {
    // The lock is held all the same: by a process that wrote no record, or one this user cannot read.
    if (!holder_)
        return "another write to " + device +
               " is in progress, by a process whose record cannot be read; nothing "
               "was written";
    // A time that cannot be shown drops the holder's other details too, giving the short sentence.
    const std::string clock = localClockText(holder_->since);
    if (clock.empty()) return "another write to " + device + " is in progress; nothing was written";
    return "another write to " + device + " has been in progress since " + clock + " (" + holder_->writerText() +
           ", process " + std::to_string(holder_->processID) + "); nothing was written";
}

// For example "the desktop app, process 812, since 14:03:21"; the since part is left out when the
// time cannot be shown.
std::string WriteLockHolder::text() const {
    std::string result = writerText() + ", process " + std::to_string(processID);
    if (const std::string clock = sinceText(); !clock.empty()) result += ", since " + clock;
    return result;
}

fileio::FileLock lockForWriting(const std::filesystem::path& file, const std::string& udid,
                                const WriteLockHolder& holder, double waitSeconds,
                                const std::function<void()>& onWaiting, std::stop_token stop) {
    // Set only when the first try fails, so the record's time is moved forward only for a writer
    // that had to wait.
    bool waited = false;
    const auto start = std::chrono::steady_clock::now();
    std::optional<fileio::FileLock> lock = [&] {
        // Trying without waiting first means onWaiting runs only when another holder already has
        // the lock.
        std::optional<fileio::FileLock> free = fileio::FileLock::tryLock(file);
        if (free) return free;
        waited = true;
        if (onWaiting) onWaiting();
        return fileio::FileLock::lockWithin(file, waitSeconds, stop);
    }();
    if (!lock) {
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Reports the seconds actually spent when stopped early, else the full wait asked for; the
        // holder is read from the file as it stands when the wait ends.
        throw DeviceBusyError(udid, recordedWriteLockHolder(file), stop.stop_requested() ? spent : waitSeconds);
    }
    // A refused writer is told when this one took the device, not when it began to wait.
    WriteLockHolder taken = holder;
    if (waited) taken.since = Date::now();
    try {
        lock->record(taken.recordText());
    } catch (const std::exception&) {
        // The record only names the holder to a refused writer; the lock is what counts.
    }
    // The lock moves out of the optional to the caller, who holds the device until the returned
    // lock is released.
    return std::move(*lock);
}

} // namespace tessellon
