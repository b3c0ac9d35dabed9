#pragma once

#include "tessellon/model/plist_value.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Small POSIX file helpers shared by the stores. Failures are thrown as
// std::system_error carrying errno (EIO when errno is not set); a folder that cannot be
// reached as std::filesystem::filesystem_error naming it.
//
// A data folder is the folder the program computed for its files (dataFolder(), or one given
// to guardDataFolder), never found by a name in a path: "Quorvane" may stand anywhere above
// it. It and everything below it are opened one step at a time from the folder above, never
// through a symbolic link, and only when they are this user's: anything else is refused with
// a DataFolderError naming it. Files are opened the same way anywhere, and what is done to a
// file is done by name in its folder's descriptor. Files and folders made here are 0600 and
// 0700 whatever the umask; a folder of the data folder made wider before loses its group and
// other bits when a write to it goes on, and never gains a bit. Above the data folder, and
// outside every one, the path is the user's own: followed as it is, never tightened.
namespace tessellon::fileio {

// A file longer than its reader takes; nothing of it was read.
class FileTooLargeError : public std::runtime_error {
public:
    FileTooLargeError(std::uintmax_t size, std::uintmax_t limit)
        : std::runtime_error("the file is " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                             " taken"),
          size_(size), limit_(limit) {}
    std::uintmax_t size() const { return size_; }
    std::uintmax_t limit() const { return limit_; }

private:
    std::uintmax_t size_;
    std::uintmax_t limit_;
};

inline constexpr std::string_view dataFolderName = "Quorvane";

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path);

// True when the error is the platform's "no such file".
bool isNoSuchFile(const std::system_error& error);

Bytes readFile(const std::filesystem::path& file);
// The same, refused with FileTooLargeError before a byte is read when the file is longer
// than `limit`.
Bytes readFile(const std::filesystem::path& file, std::uintmax_t limit);

// A file's length and up to `count` bytes from each of its ends (overlapping in a short file).
struct FileEnds {
    std::uintmax_t size = 0;
    Bytes head;
    Bytes tail;
};
FileEnds readEnds(const std::filesystem::path& file, std::size_t count);
std::string readText(const std::filesystem::path& file);
// The same, refused with FileTooLargeError as readFile(file, limit) is.
std::string readText(const std::filesystem::path& file, std::uintmax_t limit);
// Whether the file holds exactly `data`, read a piece at a time rather than copied whole.
bool holdsExactly(const std::filesystem::path& file, std::string_view data);
// The same for data given as pieces, one after another.
bool holdsExactly(const std::filesystem::path& file, std::span<const std::string_view> pieces);

// Writes to a hidden temporary name in the same folder (".tmp-XXXXXX", never a
// name a reader lists), syncs it, renames it over `file` and syncs the folder.
void writeAtomically(const std::filesystem::path& file, std::string_view data);
// The same for data given as pieces, written one after another rather than joined first.
void writeAtomically(const std::filesystem::path& file, std::span<const std::string_view> pieces);
inline void writeAtomically(const std::filesystem::path& file, const Bytes& data) {
    writeAtomically(file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Removes the hidden temporary files writeAtomically leaves when a writer is killed,
// those last modified longer ago than `olderThan`. Call it under the folder's lock;
// failures are ignored.
void removeStaleTemporaries(const std::filesystem::path& folder, std::chrono::seconds olderThan);
// The same for the regular files whose names `isTemporary` accepts.
void removeStaleTemporaries(const std::filesystem::path& folder, std::chrono::seconds olderThan,
                            const std::function<bool(std::string_view name)>& isTemporary);

// Replaces the file's bytes in place, neither atomically nor synced: for a cache. A file
// reached by another name too (a hard link) is refused with a DataFolderError.
void writeFile(const std::filesystem::path& file, const Bytes& data);

// Creates a new file (failing when the name exists) with the bytes, synced.
void writeNewFile(const std::filesystem::path& file, const Bytes& data);

void syncFolder(const std::filesystem::path& folder);

// Makes the folder and those missing above it.
void makeFolders(const std::filesystem::path& folder);

// Every fsync made here goes through the step, so that tests can count the syncs or fail
// one (the descriptor is of a file or of its folder); nullptr puts fsync itself back.
using SyncStep = int (*)(int fd);
void replaceSyncStep(SyncStep step);

// True when an entry of any kind exists under the name (symbolic links not followed).
bool entryExists(const std::filesystem::path& path);
// True when a folder itself stands under the name, not a link to one.
bool entryIsFolder(const std::filesystem::path& path);
// True when nothing exists under the name, so it may be created; throws a filesystem error
// when the name cannot be reached (a file stands where one of its folders belongs, or a
// folder on the way cannot be searched).
bool entryMissing(const std::filesystem::path& path);
// Removes a file; throws on failure.
void removeFile(const std::filesystem::path& path);
// Gives a file of a folder another name in the same folder, replacing what has that name;
// throws on failure.
void renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole second of the entry's last change, the link itself when it is one; nothing
// when it cannot be read.
std::optional<std::int64_t> modifiedSecond(const std::filesystem::path& file);
// Sets it, the link itself when it is one; false when it could not be set.
bool setModifiedSecond(const std::filesystem::path& file, std::int64_t second);
// Every change of a file's time made here goes through the step (the file's folder, its
// name, the second), so that tests can fail one; nullptr puts utimensat back.
using TimeStep = int (*)(int folder, const char* name, std::int64_t second);
void replaceTimeStep(TimeStep step);

// The names of a folder's entries, hidden ones included, "." and ".." left out.
std::vector<std::string> listNames(const std::filesystem::path& folder);

// The extension as the platform's path rules give it: the text after the last
// "." of the name, or nothing when the only "." leads the name.
std::string pathExtension(std::string_view name);
// The name without its last extension and its ".".
std::string deletingPathExtension(std::string_view name);

// A lock wait given up because `stop` was asked for: nothing was locked.
class LockWaitStopped : public std::runtime_error {
public:
    explicit LockWaitStopped(const std::filesystem::path& path);
};

// Exclusive flock on a read-only descriptor of the folder itself, waiting without
// limit, or until `stop` is asked for (LockWaitStopped); released (unlock, then close)
// when the object goes.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder, std::stop_token stop = {});
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Exclusive flock on a lock file of its own, created (empty) when missing, waiting without limit; released (unlock,
// then close) when the object goes. Movable, so it can be handed out. A lock file with more than one link, or of
// another user, is refused; one that is not 0600 is replaced by a new one before it is taken.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file);
    // The lock when no one else holds it, nothing at once otherwise (also while the folder's
    // lock, under which a missing lock file is made, is held).
    static std::optional<FileLock> tryLock(const std::filesystem::path& file);
    // Waits at most `seconds` in the kernel's queue for the lock; nothing when they pass,
    // or at once when `stop` is asked for. The wait runs on a thread of its own, which a
    // real-time signal (SIGRTMIN + 4, handled by doing nothing) breaks out of the kernel's
    // queue when the wait is given up; the thread is joined before the call returns. A lock
    // file to be made waits for the folder's lock first, without limit but until `stop`.
    static std::optional<FileLock> lockWithin(const std::filesystem::path& file, double seconds,
                                              std::stop_token stop = {});
    ~FileLock();
    FileLock(FileLock&& other) noexcept : fd_(other.fd_), recorded_(other.recorded_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Replaces the lock file's contents, for others to read while the lock is held;
    // emptied again before the lock is released. Throws on failure.
    void record(std::string_view text);

private:
    explicit FileLock(int fd) : fd_(fd) {}

    int fd_ = -1;
    bool recorded_ = false;
};

// Ends the process at once (_exit) with the status, each held lock's record emptied first, as
// its FileLock would empty it on release: for a program that ends without unwinding, so that
// no record names a process that is gone. A record being written waits for the end.
[[noreturn]] void exitEmptyingLockRecords(int status);

// $XDG_DATA_HOME when absolute, else the home folder's ".local/share".
std::filesystem::path applicationSupportFolder();

// "Quorvane" in applicationSupportFolder(), guarded from now on.
std::filesystem::path dataFolder();
// "Quorvane" in the data home, guarded from now on: how every program names its data folder.
std::filesystem::path dataFolder(const std::filesystem::path& dataHome);
// Guards the folder as a data folder from now on, for the whole process: a path is in it
// when the path's parts ("./" and empty ones left out) begin with the folder's, or when
// its part of the folder's name follows folders the kernel reaches as the same folder as
// those above the guarded one ("a/link/../b" is where the link leads, not "a/b"). Where one
// data folder holds another, the outer one is the anchor.
void guardDataFolder(const std::filesystem::path& folder);

} // namespace tessellon::fileio
