#include "tessellon/fileio/file_io.h"
#include "tessellon/fileio/file_error.h"
#include "tessellon/fileio/on_failure.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessellon::fileio {

namespace fs = std::filesystem;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void writeAll(int fd, std::string_view data, const fs::path& path) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno("write", path);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

void throwErrno(const std::string& what, const fs::path& path) {
    const int code = errno != 0 ? errno : EIO;
    throw FileError(code, what, path);
}

bool isNoSuchFile(const std::system_error& error) { return error.code() == std::errc::no_such_file_or_directory; }

namespace {

// Into room sized from the file's length: a large file is neither regrown nor copied.
template <class Buffer>
Buffer readWhole(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("open", file);
    struct stat info {};
    const std::size_t expected = ::fstat(fd.get(), &info) == 0 && info.st_size > 0 ? std::size_t(info.st_size) : 0;
    Buffer data;
    data.resize(expected + 1); // the spare byte finds the end without growing
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(std::max<std::size_t>(2 * data.size(), 65536));
        const ssize_t got = ::read(fd.get(), data.data() + used, data.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("read", file);
        }
        if (got == 0) break;
        used += std::size_t(got);
    }
    data.resize(used);
    return data;
}

} // namespace

Bytes readFile(const fs::path& file) { return readWhole<Bytes>(file); }

std::string readText(const fs::path& file) { return readWhole<std::string>(file); }

bool holdsExactly(const fs::path& file, std::string_view data) {
    return holdsExactly(file, std::span<const std::string_view>(&data, 1));
}

bool holdsExactly(const fs::path& file, std::span<const std::string_view> pieces) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("open", file);
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    std::string read(std::min<std::size_t>(total + 1, 256 * 1024), '\0');
    std::size_t piece = 0; // the piece being compared, and how much of it already is
    std::size_t within = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), read.data(), read.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("read", file);
        }
        const auto skipWhole = [&] {
            while (piece < pieces.size() && within == pieces[piece].size()) {
                ++piece;
                within = 0;
            }
        };
        if (got == 0) {
            skipWhole();
            return piece == pieces.size();
        }
        std::string_view left(read.data(), std::size_t(got));
        while (!left.empty()) {
            skipWhole();
            if (piece == pieces.size()) return false; // longer than the data
            const std::size_t count = std::min(left.size(), pieces[piece].size() - within);
            if (pieces[piece].compare(within, count, left.data(), count) != 0) return false;
            within += count;
            left.remove_prefix(count);
        }
    }
}

void syncFolder(const fs::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("open", folder);
    if (::fsync(fd.get()) != 0) throwErrno("fsync", folder);
}

namespace {

constexpr std::string_view temporaryPrefix = ".tmp-";
constexpr std::string_view temporaryLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t temporarySuffixLength = 6;

bool isTemporaryName(std::string_view name) {
    if (name.size() != temporaryPrefix.size() + temporarySuffixLength ||
        name.substr(0, temporaryPrefix.size()) != temporaryPrefix)
        return false;
    return name.substr(temporaryPrefix.size()).find_first_not_of(temporaryLetters) == std::string_view::npos;
}

// A new hidden file with a random name. Created with 0644 so the umask applies,
// as it does for every other file the user's programs make.
int createTemporary(const fs::path& folder, fs::path& created) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, temporaryLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(temporaryPrefix);
        for (std::size_t i = 0; i < temporarySuffixLength; ++i) name += temporaryLetters[pick(random)];
        const fs::path path = folder / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            created = path;
            return fd;
        }
        if (errno != EEXIST) throwErrno("create", path);
    }
    errno = EEXIST;
    throwErrno("create", folder / ".tmp-XXXXXX");
}

} // namespace

void writeAtomically(const fs::path& file, std::string_view data) {
    writeAtomically(file, std::span<const std::string_view>(&data, 1));
}

void writeAtomically(const fs::path& file, std::span<const std::string_view> pieces) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    fs::path temporary;
    {
        Descriptor fd(createTemporary(folder, temporary));
        const OnFailure removeTemporary([&temporary]() noexcept { ::unlink(temporary.c_str()); });
        for (std::string_view piece : pieces) writeAll(fd.get(), piece, temporary);
        if (::fsync(fd.get()) != 0) throwErrno("fsync", temporary);
        if (::close(fd.release()) != 0) throwErrno("close", temporary);
        if (::rename(temporary.c_str(), file.c_str()) != 0) throwErrno("rename", file);
    }
    syncFolder(folder);
}

void removeStaleTemporaries(const fs::path& folder, std::chrono::seconds olderThan) {
    std::vector<std::string> names;
    try {
        names = listNames(folder);
    } catch (const std::system_error&) {
        return; // tidying up never fails a write
    }
    const auto limit = std::chrono::system_clock::now() - olderThan;
    for (const std::string& name : names) {
        if (!isTemporaryName(name)) continue;
        const fs::path path = folder / name;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (modified < limit) ::unlink(path.c_str());
    }
}

void writeNewFile(const fs::path& file, const Bytes& data) {
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) throwErrno("create", file);
    writeAll(fd.get(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), file);
    if (::fsync(fd.get()) != 0) throwErrno("fsync", file);
    if (::close(fd.release()) != 0) throwErrno("close", file);
}

bool entryExists(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool entryMissing(const fs::path& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) return false;
    if (errno == ENOENT) return true;
    throw fs::filesystem_error("cannot reach", path, std::error_code(errno, std::generic_category()));
}

void removeFile(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) throwErrno("remove", path);
}

std::vector<std::string> listNames(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throwErrno("list", folder);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        throwErrno("list", folder);
    }
    return names;
}

std::string pathExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

std::string deletingPathExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

namespace {

// Opens path and waits for an exclusive lock on it; the descriptor is closed
// again if the lock cannot be had.
int openLocked(const fs::path& path, int flags, mode_t mode = 0) {
    errno = 0;
    Descriptor fd(::open(path.c_str(), flags, mode));
    if (fd.get() < 0) throwErrno("open", path);
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        throwErrno("flock", path);
    }
    return fd.release();
}

void unlockAndClose(int fd) {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

} // namespace

FolderLock::FolderLock(const fs::path& folder) : fd_(openLocked(folder, O_RDONLY | O_CLOEXEC)) {}

FolderLock::~FolderLock() { unlockAndClose(fd_); }

FileLock::FileLock(const fs::path& file) : fd_(openLocked(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}

std::optional<FileLock> FileLock::tryLock(const fs::path& file) {
    errno = 0;
    Descriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) throwErrno("open", file);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::nullopt;
        throwErrno("flock", file);
    }
    return FileLock(fd.release());
}

std::optional<FileLock> FileLock::lockWithin(const fs::path& file, double seconds) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
        bool abandoned = false;
        int fd = -1;
        std::exception_ptr error;
    };
    auto wait = std::make_shared<Wait>();
    // A blocking flock cannot be given a deadline, so it waits on a thread that can be
    // left behind; a stuck holder then costs one parked thread, not a stuck caller.
    std::thread([wait, file] {
        int fd = -1;
        std::exception_ptr error;
        try {
            fd = openLocked(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        } catch (...) {
            // The waiting thread's end: the failure goes to the caller that waits for it.
            error = std::current_exception();
        }
        std::lock_guard guard(wait->mutex);
        if (wait->abandoned) {
            unlockAndClose(fd);
            return;
        }
        wait->fd = fd;
        wait->error = error;
        wait->finished = true;
        wait->changed.notify_all();
    }).detach();

    std::unique_lock guard(wait->mutex);
    // Beyond a year is as good as forever, and keeps the deadline arithmetic finite.
    const double bounded = std::isnan(seconds) || seconds < 0 ? 0.0 : std::min(seconds, 365.0 * 86400.0);
    const auto limit = std::chrono::duration<double>(bounded);
    if (!wait->changed.wait_for(guard, limit, [&] { return wait->finished; })) {
        wait->abandoned = true;
        return std::nullopt;
    }
    if (wait->error) std::rethrow_exception(wait->error);
    return FileLock(wait->fd);
}

void FileLock::record(std::string_view text) {
    if (::ftruncate(fd_, 0) != 0) throwErrno("truncate", "lock file");
    recorded_ = true;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("write", "lock file");
        }
        done += static_cast<std::size_t>(n);
    }
}

FileLock::~FileLock() {
    // The record names this holder only while it holds the lock.
    if (fd_ >= 0 && recorded_) {
        [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0); // a destructor has no one to tell
    }
    unlockAndClose(fd_);
}

fs::path applicationSupportFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return fs::path(xdg);
    fs::path home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
        home = env;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    } else {
        home = "/";
    }
    return home / ".local" / "share";
}

} // namespace tessellon::fileio
