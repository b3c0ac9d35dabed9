#include "tessellon/fileio/file_io.h"
#include "tessellon/fileio/data_folder_error.h"
#include "tessellon/fileio/file_error.h"
#include "tessellon/fileio/on_failure.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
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
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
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

std::atomic<SyncStep> syncStep{nullptr};

constexpr mode_t privateFile = 0600;
constexpr mode_t privateFolder = 0700;
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int syncDescriptor(int fd) {
    const SyncStep step = syncStep.load();
    return step ? step(fd) : ::fsync(fd);
}

// How a folder is opened: as it is, for reading; made when missing, for a write about to
// begin; made private, for a write under way.
enum class Use { read, write, create };

[[noreturn]] void throwUnreachable(const fs::path& path, int error) {
    throw fs::filesystem_error("cannot reach", path, std::error_code(error, std::generic_category()));
}

// What stands under the name in the open folder, the link itself when it is one.
std::optional<struct stat> entryAt(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info;
}

// Whoever owns a folder or file of the data folder could have put anything there, so
// only this user's are used.
struct stat ownEntry(int fd, const fs::path& path, bool folder) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwErrno("stat", path);
    if (folder && !S_ISDIR(info.st_mode)) throw DataFolderError::notFolder(path);
    if (!folder && !S_ISREG(info.st_mode)) throw DataFolderError::notRegularFile(path);
    if (info.st_uid != ::geteuid()) throw DataFolderError::otherOwner(path);
    return info;
}

// The mode a folder or file of this user's is left at: group and other bits taken away,
// the owner's as the user set them.
mode_t tightened(mode_t mode) { return mode & 07700; }

// A folder just made is 0700 whatever the umask: one that left the owner without bits
// would make every later call fail.
void giveFolderItsMode(int parent, const char* name, const fs::path& path) {
    const auto info = entryAt(parent, name);
    if (info && S_ISDIR(info->st_mode) && (info->st_mode & 07777) == privateFolder) return;
    if (::fchmodat(parent, name, privateFolder, AT_SYMLINK_NOFOLLOW) != 0) throwUnreachable(path, errno);
}

// The folders of a path outside the data folder that are missing, made as the data
// folder's are.
void makeFoldersAbove(const fs::path& folder) {
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), privateFolder) == 0) giveFolderItsMode(AT_FDCWD, made.c_str(), made);
        else if (errno != EEXIST) throwUnreachable(made, errno);
    }
}

// The path's parts, "." and empty ones left out: "a/./b" and "a//b/" are "a/b" to the kernel.
std::vector<fs::path> partsOf(const fs::path& path) {
    std::vector<fs::path> parts;
    parts.reserve(static_cast<std::size_t>(std::distance(path.begin(), path.end())));
    // Compared as text: against "." as a path, each part made and parsed one more path.
    for (const fs::path& part : path)
        if (!part.empty() && part.native() != ".") parts.push_back(part);
    return parts;
}

fs::path joined(std::vector<fs::path>::const_iterator begin, std::vector<fs::path>::const_iterator end) {
    fs::path path;
    for (auto part = begin; part != end; ++part) path /= *part;
    return path;
}

// The kernel's limit on the links it follows in one path.
constexpr int linksFollowed = 40;

// The folder the kernel reaches by the parts: links followed, ".." taken from where the
// link led rather than from its name. Folders missing at the end count as made, as
// makeFolders would make them. Nothing when it cannot be reached: a file on the way, a
// folder that cannot be searched, a loop of links.
std::optional<fs::path> reachedFolder(const std::vector<fs::path>& parts) {
    std::deque<fs::path> left(parts.begin(), parts.end());
    fs::path at;
    if (left.empty() || left.front() != "/") {
        const std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
        if (!here) return std::nullopt;
        at = here.get();
    }
    std::size_t missing = 0; // of the last parts of `at`, how many do not exist
    int links = 0;
    while (!left.empty()) {
        const fs::path part = std::move(left.front());
        left.pop_front();
        if (part == "/") {
            at = part;
            missing = 0;
        } else if (part == "..") {
            at = at.parent_path(); // `at` holds no link, so its parent is the kernel's
            if (missing > 0) --missing;
        } else if (missing > 0) {
            at /= part;
            ++missing;
        } else {
            fs::path next = at / part;
            struct stat info {};
            if (::lstat(next.c_str(), &info) != 0) {
                if (errno != ENOENT) return std::nullopt;
                at = std::move(next);
                missing = 1;
            } else if (S_ISLNK(info.st_mode)) {
                std::error_code error;
                const fs::path target = fs::read_symlink(next, error);
                if (error || ++links > linksFollowed) return std::nullopt;
                const std::vector<fs::path> more = partsOf(target);
                left.insert(left.begin(), more.begin(), more.end());
            } else if (S_ISDIR(info.st_mode)) {
                at = std::move(next);
            } else {
                return std::nullopt;
            }
        }
    }
    return at;
}

struct GuardedFolders {
    std::mutex mutex;
    std::vector<std::vector<fs::path>> folders; // each as its parts, under `mutex`
};

GuardedFolders& guardedFolders() {
    static GuardedFolders guarded;
    return guarded;
}

// Where the data folder the path is in stands among its parts; parts.size() when it is in
// none. A path spelled as the guard's folder is in it part by part; one spelled otherwise
// when the folders above its name are the one the kernel reaches above the guard's. So no
// name in the path moves the anchor, nor a ".." after a link, which the kernel takes from
// where the link leads.
std::size_t dataFolderIndex(const std::vector<fs::path>& parts) {
    std::size_t index = parts.size();
    std::vector<std::vector<fs::path>> namesakes; // spelled otherwise, named as a part before `index`
    {
        GuardedFolders& guarded = guardedFolders();
        const std::lock_guard guard(guarded.mutex);
        for (const std::vector<fs::path>& folder : guarded.folders) {
            if (folder.size() > parts.size() || !std::equal(folder.begin(), folder.end(), parts.begin())) continue;
            index = std::min(index, folder.size() - 1);
        }
        for (const std::vector<fs::path>& folder : guarded.folders)
            if (std::find(parts.begin(), parts.begin() + std::ptrdiff_t(index), folder.back()) !=
                parts.begin() + std::ptrdiff_t(index))
                namesakes.push_back(folder);
    }
    for (std::size_t at = 0; at < index && !namesakes.empty(); ++at) {
        std::optional<std::optional<fs::path>> above; // reached once, when a namesake needs it
        for (const std::vector<fs::path>& folder : namesakes) {
            if (parts[at] != folder.back()) continue;
            if (!above) above.emplace(reachedFolder({parts.begin(), parts.begin() + std::ptrdiff_t(at)}));
            if (*above && *above == reachedFolder({folder.begin(), folder.end() - 1})) return at;
        }
    }
    return index;
}

// Opens a folder. A data folder and everything below it are opened one step at a time
// from the folder above, never through a link, and only when they are this user's; above
// the data folder, or for a folder outside one, the path is the user's own and is
// followed as it is. For a write under way the folders of the data folder on the path
// are tightened, once the whole path is known to be usable, so that a refused call
// changes no mode.
int openFolder(const fs::path& folder, Use use) {
    const std::vector<fs::path> parts = partsOf(folder);
    const std::size_t own = dataFolderIndex(parts);
    fs::path shown;
    if (own == parts.size()) {
        shown = folder.empty() ? fs::path(".") : folder;
    } else {
        shown = joined(parts.begin(), parts.begin() + std::ptrdiff_t(own));
        if (shown.empty()) shown = ".";
    }
    Descriptor held(::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (held.get() < 0 && errno == ENOENT && use == Use::create) {
        makeFoldersAbove(shown);
        held.reset(::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (held.get() < 0) throwUnreachable(shown, errno);
    // The folders a write must tighten stay open until the whole walk has passed; usually
    // there are none, and each folder is closed once the next is open.
    struct Loose {
        int fd;
        mode_t mode;
        fs::path shown;
    };
    struct LooseFolders {
        std::vector<Loose> items;
        LooseFolders() = default;
        LooseFolders(const LooseFolders&) = delete;
        LooseFolders& operator=(const LooseFolders&) = delete;
        ~LooseFolders() {
            for (const Loose& item : items) ::close(item.fd);
        }
    } loose;
    for (std::size_t i = own; i < parts.size(); ++i) {
        const fs::path& name = parts[i];
        shown /= name;
        if (name == "..") throwUnreachable(shown, EINVAL); // never out of the data folder
        const int at = held.get();
        int next = ::openat(at, name.c_str(), folderFlags);
        if (next < 0 && errno == ENOENT && use == Use::create) {
            if (::mkdirat(at, name.c_str(), privateFolder) == 0) giveFolderItsMode(at, name.c_str(), shown);
            else if (errno != EEXIST) throwUnreachable(shown, errno);
            next = ::openat(at, name.c_str(), folderFlags);
        }
        if (next < 0) {
            const int error = errno;
            if (const auto info = entryAt(at, name.c_str())) {
                if (S_ISLNK(info->st_mode)) throw DataFolderError::symbolicLink(shown);
                if (!S_ISDIR(info->st_mode)) throw DataFolderError::notFolder(shown);
            }
            throwUnreachable(shown, error);
        }
        held.reset(next);
        const mode_t mode = ownEntry(next, shown, true).st_mode & 07777;
        if (use == Use::write && tightened(mode) != mode) {
            Descriptor kept(::fcntl(next, F_DUPFD_CLOEXEC, 0));
            if (kept.get() < 0) throwErrno("open", shown);
            loose.items.push_back({kept.get(), mode, shown});
            kept.release();
        }
    }
    for (const Loose& item : loose.items) {
        if (::fchmod(item.fd, tightened(item.mode)) != 0) throwErrno("protect", item.shown);
    }
    return held.release();
}

// Opens the file of that name in the open folder, never through a link, and only a
// regular file of this user's, reached by no other name when opened to be written. A file
// it creates is 0600 whatever the umask; one that was there loses its group and other bits
// when opened to be made. Opened without waiting, so a pipe in the file's place cannot hold
// the caller.
int openFileIn(int folder, const fs::path& file, int flags) {
    const std::string name = file.filename().string();
    const int common = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // Whether this call made the file decides its mode, so a name that may be there is
    // first taken as new.
    const bool mayExist = (flags & O_CREAT) != 0 && (flags & O_EXCL) == 0;
    int opened = ::openat(folder, name.c_str(), (mayExist ? flags | O_EXCL : flags) | common, privateFile);
    bool created = opened >= 0 && (flags & O_CREAT) != 0;
    if (opened < 0 && mayExist && errno == EEXIST) {
        opened = ::openat(folder, name.c_str(), (flags & ~O_CREAT) | common);
        created = false;
    }
    Descriptor fd(opened);
    if (fd.get() < 0) {
        const int error = errno;
        if (const auto info = entryAt(folder, name.c_str())) {
            if (S_ISLNK(info->st_mode)) throw DataFolderError::symbolicLink(file);
            if (!S_ISREG(info->st_mode)) throw DataFolderError::notRegularFile(file);
        }
        errno = error;
        throwErrno((flags & O_CREAT) != 0 ? "create" : "open", file);
    }
    const struct stat info = ownEntry(fd.get(), file, false);
    // Through a hard link a write (and the tightening before it) would change the other
    // name's file too.
    if (!created && (flags & O_ACCMODE) != O_RDONLY && info.st_nlink > 1) throw DataFolderError::multipleLinks(file);
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) throwErrno("open", file);
    const mode_t wanted = created ? privateFile : tightened(info.st_mode);
    if ((flags & O_CREAT) != 0 && (info.st_mode & 07777) != wanted && ::fchmod(fd.get(), wanted) != 0)
        throwErrno("protect", file);
    return fd.release();
}

fs::path folderOf(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

int openFile(const fs::path& file, int flags, Use use) {
    const Descriptor folder(openFolder(folderOf(file), use));
    return openFileIn(folder.get(), file, flags);
}

} // namespace

void replaceSyncStep(SyncStep step) { syncStep.store(step); }

void makeFolders(const fs::path& folder) { const Descriptor made(openFolder(folder, Use::create)); }

namespace {

// Into room sized from the file's length: a large file is neither regrown nor copied.
template <class Buffer>
Buffer readWhole(const fs::path& file, std::optional<std::uintmax_t> limit = std::nullopt) {
    const Descriptor fd(openFile(file, O_RDONLY, Use::read));
    struct stat info {};
    const std::size_t expected = ::fstat(fd.get(), &info) == 0 && info.st_size > 0 ? std::size_t(info.st_size) : 0;
    if (limit && expected > *limit) throw FileTooLargeError(expected, *limit);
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
        // Grown while being read: the limit holds for what is read too.
        if (limit && used > *limit) throw FileTooLargeError(used, *limit);
    }
    data.resize(used);
    return data;
}

// Up to data.size() bytes from `offset`, fewer at the end of the file.
void readAt(int fd, Bytes& data, std::uintmax_t offset, const fs::path& file) {
    std::size_t used = 0;
    while (used < data.size()) {
        const ssize_t got = ::pread(fd, data.data() + used, data.size() - used, static_cast<off_t>(offset + used));
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno("read", file);
        }
        if (got == 0) break;
        used += std::size_t(got);
    }
    data.resize(used);
}

} // namespace

Bytes readFile(const fs::path& file) { return readWhole<Bytes>(file); }

Bytes readFile(const fs::path& file, std::uintmax_t limit) { return readWhole<Bytes>(file, limit); }

FileEnds readEnds(const fs::path& file, std::size_t count) {
    const Descriptor fd(openFile(file, O_RDONLY, Use::read));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwErrno("read", file);
    FileEnds ends;
    ends.size = info.st_size > 0 ? std::uintmax_t(info.st_size) : 0;
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uintmax_t>(count, ends.size));
    ends.head.resize(taken);
    readAt(fd.get(), ends.head, 0, file);
    ends.tail.resize(taken);
    readAt(fd.get(), ends.tail, ends.size - taken, file);
    return ends;
}

std::string readText(const fs::path& file) { return readWhole<std::string>(file); }

std::string readText(const fs::path& file, std::uintmax_t limit) { return readWhole<std::string>(file, limit); }

bool holdsExactly(const fs::path& file, std::string_view data) {
    return holdsExactly(file, std::span<const std::string_view>(&data, 1));
}

bool holdsExactly(const fs::path& file, std::span<const std::string_view> pieces) {
    const Descriptor fd(openFile(file, O_RDONLY, Use::read));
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
    const Descriptor fd(openFolder(folder, Use::read));
    if (syncDescriptor(fd.get()) != 0) throwErrno("fsync", folder);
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

// A new hidden file with a random name in the open folder; a name taken by anything,
// a link included, is passed over.
int createTemporary(int folderFd, const fs::path& folder, fs::path& created) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, temporaryLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(temporaryPrefix);
        for (std::size_t i = 0; i < temporarySuffixLength; ++i) name += temporaryLetters[pick(random)];
        const fs::path path = folder / name;
        if (entryAt(folderFd, name.c_str())) continue;
        try {
            const int fd = openFileIn(folderFd, path, O_WRONLY | O_CREAT | O_EXCL);
            created = path;
            return fd;
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists) throw;
        }
    }
    errno = EEXIST;
    throwErrno("create", folder / ".tmp-XXXXXX");
}

} // namespace

void writeAtomically(const fs::path& file, std::string_view data) {
    writeAtomically(file, std::span<const std::string_view>(&data, 1));
}

void writeAtomically(const fs::path& file, std::span<const std::string_view> pieces) {
    const fs::path folder = folderOf(file);
    const Descriptor folderFd(openFolder(folder, Use::write));
    fs::path temporary;
    {
        Descriptor fd(createTemporary(folderFd.get(), folder, temporary));
        const std::string temporaryName = temporary.filename().string();
        const OnFailure removeTemporary([&]() noexcept { ::unlinkat(folderFd.get(), temporaryName.c_str(), 0); });
        for (std::string_view piece : pieces) writeAll(fd.get(), piece, temporary);
        if (syncDescriptor(fd.get()) != 0) throwErrno("fsync", temporary);
        if (::close(fd.release()) != 0) throwErrno("close", temporary);
        // A link in the file's place is replaced, never followed.
        if (::renameat(folderFd.get(), temporaryName.c_str(), folderFd.get(), file.filename().c_str()) != 0)
            throwErrno("rename", file);
    }
    if (syncDescriptor(folderFd.get()) != 0) throwErrno("fsync", folder);
}

void removeStaleTemporaries(const fs::path& folder, std::chrono::seconds olderThan) {
    removeStaleTemporaries(folder, olderThan, isTemporaryName);
}

void removeStaleTemporaries(const fs::path& folder, std::chrono::seconds olderThan,
                            const std::function<bool(std::string_view name)>& isTemporary) {
    std::vector<std::string> names;
    std::optional<Descriptor> folderFd;
    try {
        names = listNames(folder);
        folderFd.emplace(openFolder(folder, Use::read));
    } catch (const std::exception&) {
        return; // tidying up never fails a write
    }
    const auto limit = std::chrono::system_clock::now() - olderThan;
    for (const std::string& name : names) {
        if (!isTemporary(name)) continue;
        const auto info = entryAt(folderFd->get(), name.c_str());
        if (!info || !S_ISREG(info->st_mode)) continue;
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info->st_mtim.tv_sec) + std::chrono::nanoseconds(info->st_mtim.tv_nsec)));
        if (modified < limit) ::unlinkat(folderFd->get(), name.c_str(), 0);
    }
}

void writeFile(const fs::path& file, const Bytes& data) {
    // Emptied only once what was opened is known to be this user's file and no other's.
    Descriptor fd(openFile(file, O_WRONLY | O_CREAT, Use::write));
    if (::ftruncate(fd.get(), 0) != 0) throwErrno("truncate", file);
    writeAll(fd.get(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), file);
    if (::close(fd.release()) != 0) throwErrno("close", file);
}

void writeNewFile(const fs::path& file, const Bytes& data) {
    Descriptor fd(openFile(file, O_WRONLY | O_CREAT | O_EXCL, Use::write));
    writeAll(fd.get(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), file);
    if (syncDescriptor(fd.get()) != 0) throwErrno("fsync", file);
    if (::close(fd.release()) != 0) throwErrno("close", file);
}

namespace {

// What stands under the path's name, the link itself when it is one, its folder reached as
// every folder is; nothing when neither it nor a folder on the way exists. A name that
// cannot be reached (a file where one of its folders belongs) is the name's failure.
std::optional<struct stat> entryOf(const fs::path& path) {
    std::optional<Descriptor> folder;
    try {
        folder.emplace(openFolder(folderOf(path), Use::read));
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throwUnreachable(path, error.code().value());
    } catch (const DataFolderError& error) {
        if (error.kind() == DataFolderError::Kind::notFolder) throwUnreachable(path, ENOTDIR);
        throw;
    }
    struct stat info {};
    if (::fstatat(folder->get(), path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info;
    if (errno == ENOENT) return std::nullopt;
    throwUnreachable(path, errno);
}

std::atomic<TimeStep> timeStep{nullptr};

} // namespace

bool entryExists(const fs::path& path) {
    try {
        return entryOf(path).has_value();
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

bool entryMissing(const fs::path& path) { return !entryOf(path); }

bool entryIsFolder(const fs::path& path) {
    try {
        const auto info = entryOf(path);
        return info && S_ISDIR(info->st_mode);
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void removeFile(const fs::path& path) {
    const Descriptor folder(openFolder(folderOf(path), Use::write));
    if (::unlinkat(folder.get(), path.filename().c_str(), 0) != 0) throwErrno("remove", path);
}

void renameFile(const fs::path& from, const fs::path& to) {
    const Descriptor folder(openFolder(folderOf(to), Use::write));
    if (::renameat(folder.get(), from.filename().c_str(), folder.get(), to.filename().c_str()) != 0)
        throwErrno("rename", to);
}

std::optional<std::int64_t> modifiedSecond(const fs::path& file) {
    try {
        const auto info = entryOf(file);
        if (!info) return std::nullopt;
        return static_cast<std::int64_t>(info->st_mtim.tv_sec);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool setModifiedSecond(const fs::path& file, std::int64_t second) {
    try {
        const Descriptor folder(openFolder(folderOf(file), Use::write));
        const std::string name = file.filename().string();
        if (const TimeStep step = timeStep.load()) return step(folder.get(), name.c_str(), second) == 0;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(second), 0}};
        return ::utimensat(folder.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

void replaceTimeStep(TimeStep step) { timeStep.store(step); }

std::vector<std::string> listNames(const fs::path& folder) {
    Descriptor fd(openFolder(folder, Use::read));
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) throwErrno("list", folder);
    fd.release(); // closed with the listing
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

bool waitForLock(int descriptor, const fs::path& file, double seconds, const std::stop_token& stop);

// The lock file when it is this user's own, private, and reached by no other name; nothing
// when it is missing or must be replaced. A hard link is refused: the lock is written and
// emptied, which would write and empty the other name's file too.
std::optional<int> openOwnLock(int folder, const fs::path& file) {
    const std::string name = file.filename().string();
    const auto check = [&](const struct stat& info) {
        if (S_ISLNK(info.st_mode)) throw DataFolderError::symbolicLink(file);
        if (!S_ISREG(info.st_mode)) throw DataFolderError::notRegularFile(file);
        if (info.st_nlink > 1) throw DataFolderError::multipleLinks(file);
        // Replacing it would let its owner's writer, which may still hold it, and this one
        // write at once.
        if (info.st_uid != ::geteuid()) throw DataFolderError::otherOwner(file);
        return (info.st_mode & 07777) == privateFile;
    };
    const auto before = entryAt(folder, name.c_str());
    if (!before || !check(*before)) return std::nullopt;
    Descriptor fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        const int error = errno;
        if (const auto now = entryAt(folder, name.c_str())) check(*now);
        errno = error;
        throwErrno("open", file);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwErrno("stat", file);
    if (!check(info)) return std::nullopt;
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) throwErrno("open", file);
    return fd.release();
}

// A lock file: this user's own private file. One that is missing, or that another user
// could open, is made anew and renamed into place before it is taken, so that no
// descriptor of the old one, opened while it was wider, can hold writes out; one that
// another user owns is refused.
// `atOnce`: -1 when another holds the folder's lock; otherwise it is waited for until `stop`.
int openLockFile(const fs::path& file, const std::stop_token& stop = {}, bool atOnce = false) {
    const fs::path folderPath = folderOf(file);
    const Descriptor folder(openFolder(folderPath, Use::read));
    if (const auto own = openOwnLock(folder.get(), file)) return *own;
    // Under the folder's lock (let go with the folder's descriptor), so that two writers
    // never each put a file of their own in place.
    if (atOnce) {
        while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return -1;
            if (errno != EINTR) throwErrno("flock", folderPath);
        }
    } else if (stop.stop_possible()) {
        while (!waitForLock(folder.get(), folderPath, std::numeric_limits<double>::infinity(), stop))
            if (stop.stop_requested()) throw LockWaitStopped(folderPath);
    }
    while (::flock(folder.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throwErrno("flock", folderPath);
    }
    if (const auto own = openOwnLock(folder.get(), file)) return *own;
    fs::path temporary;
    Descriptor fd(createTemporary(folder.get(), folderPath, temporary));
    const std::string temporaryName = temporary.filename().string();
    const OnFailure removeTemporary([&]() noexcept { ::unlinkat(folder.get(), temporaryName.c_str(), 0); });
    if (::renameat(folder.get(), temporaryName.c_str(), folder.get(), file.filename().c_str()) != 0)
        throwErrno("rename", file);
    return fd.release();
}

// Opens the folder or the lock file and waits for an exclusive lock on it; the
// descriptor is closed again if the lock cannot be had.
int openLocked(const fs::path& path, bool folder) {
    errno = 0;
    Descriptor fd(folder ? openFolder(path, Use::read) : openLockFile(path));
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

FolderLock::~FolderLock() { unlockAndClose(fd_); }

FileLock::FileLock(const fs::path& file) : fd_(openLocked(file, false)) {}

std::optional<FileLock> FileLock::tryLock(const fs::path& file) {
    errno = 0;
    const int opened = openLockFile(file, {}, true);
    if (opened < 0) return std::nullopt;
    Descriptor fd(opened);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::nullopt;
        throwErrno("flock", file);
    }
    return FileLock(fd.release());
}

namespace {

// The signal that breaks a lock wait given up on out of its flock. It does nothing when
// handled, and is installed without SA_RESTART, so the blocked call returns EINTR.
int waitInterruptSignal() {
    static const int signal = [] {
        const int chosen = SIGRTMIN + 4;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(chosen, &action, nullptr);
        return chosen;
    }();
    return signal;
}

// Waits at most `seconds` for the lock on `descriptor`, or until `stop`; false when it was given up.
bool waitForLock(int descriptor, const fs::path& file, double seconds, const std::stop_token& stop) {
    // Given up before it began: not a moment in the kernel's queue, where the holder would see it.
    if (stop.stop_requested()) return false;
    struct Wait {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::atomic<bool> abandoned = false;
        bool finished = false;
        bool locked = false;
        std::exception_ptr error;
    };
    const int interrupt = waitInterruptSignal();
    Wait wait;
    // A blocking flock cannot be given a deadline nor a stop, so it waits on a thread of its
    // own, which a given-up wait interrupts and joins before it returns. Not an executor's:
    // the signal that breaks the flock must reach this thread and no work of another's.
    std::thread waiter([&wait, &file, descriptor, interrupt] {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, interrupt);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        bool locked = false;
        std::exception_ptr error;
        try {
            while (!locked && !wait.abandoned.load()) {
                if (::flock(descriptor, LOCK_EX) == 0) locked = true;
                else if (errno != EINTR) throwErrno("flock", file);
            }
        } catch (...) {
            // The waiting thread's end: the failure goes to the caller that waits for it.
            error = std::current_exception();
        }
        std::lock_guard guard(wait.mutex);
        wait.locked = locked;
        wait.error = error;
        wait.finished = true;
        wait.changed.notify_all();
    });

    std::unique_lock guard(wait.mutex);
    // Beyond a year is as good as forever, and keeps the deadline arithmetic finite.
    const double bounded = std::isnan(seconds) || seconds < 0 ? 0.0 : std::min(seconds, 365.0 * 86400.0);
    const auto limit = std::chrono::duration<double>(bounded);
    const bool finished = wait.changed.wait_for(guard, stop, limit, [&] { return wait.finished; });
    if (!finished) {
        wait.abandoned = true;
        // Again until it is out: a signal that comes just before the flock begins is missed.
        while (!wait.finished) {
            ::pthread_kill(waiter.native_handle(), interrupt);
            wait.changed.wait_for(guard, std::chrono::milliseconds(1), [&] { return wait.finished; });
        }
    }
    guard.unlock();
    waiter.join();
    // A lock had too late is let go with the descriptor.
    if (!finished) return false;
    if (wait.error) std::rethrow_exception(wait.error);
    return true;
}

} // namespace

LockWaitStopped::LockWaitStopped(const fs::path& path)
    : std::runtime_error("the wait for the lock on " + path.string() + " was given up") {}

FolderLock::FolderLock(const fs::path& folder, std::stop_token stop) {
    if (!stop.stop_possible()) {
        fd_ = openLocked(folder, true);
        return;
    }
    errno = 0;
    Descriptor fd(openFolder(folder, Use::read));
    // Mostly free: no thread for the wait unless another holds it.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) throwErrno("flock", folder);
        while (!waitForLock(fd.get(), folder, std::numeric_limits<double>::infinity(), stop))
            if (stop.stop_requested()) throw LockWaitStopped(folder);
        break;
    }
    fd_ = fd.release();
}

std::optional<FileLock> FileLock::lockWithin(const fs::path& file, double seconds, std::stop_token stop) {
    std::optional<Descriptor> opened;
    try {
        opened.emplace(openLockFile(file, stop));
    } catch (const LockWaitStopped&) {
        return std::nullopt;
    }
    Descriptor& fd = *opened;
    if (!waitForLock(fd.get(), file, seconds, stop)) return std::nullopt;
    return FileLock(fd.release());
}

namespace {

// The locks whose files hold a record now, for a program that ends without unwinding.
struct RecordedLocks {
    std::mutex mutex;
    std::set<int> descriptors; // under `mutex`
};

RecordedLocks& recordedLocks() {
    static RecordedLocks locks;
    return locks;
}

} // namespace

void FileLock::record(std::string_view text) {
    RecordedLocks& locks = recordedLocks();
    const std::lock_guard guard(locks.mutex);
    if (::ftruncate(fd_, 0) != 0) throwErrno("truncate", "lock file");
    recorded_ = true;
    locks.descriptors.insert(fd_);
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
        RecordedLocks& locks = recordedLocks();
        const std::lock_guard guard(locks.mutex);
        [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0); // a destructor has no one to tell
        locks.descriptors.erase(fd_);
    }
    unlockAndClose(fd_);
}

void exitEmptyingLockRecords(int status) {
    RecordedLocks& locks = recordedLocks();
    // Kept locked: a record written after this one was emptied would outlive the process.
    locks.mutex.lock();
    for (const int fd : locks.descriptors) {
        [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
    }
    ::_exit(status);
}

void guardDataFolder(const fs::path& folder) {
    std::vector<fs::path> parts = partsOf(folder);
    // The walk opens the folder by its name from the one above it, so a root or a ".." has no place here.
    if (parts.empty() || parts.back() == ".." || parts.back() == "/")
        throw std::invalid_argument("not a data folder: " + folder.string());
    GuardedFolders& guarded = guardedFolders();
    const std::lock_guard guard(guarded.mutex);
    if (std::find(guarded.folders.begin(), guarded.folders.end(), parts) == guarded.folders.end())
        guarded.folders.push_back(std::move(parts));
}

fs::path dataFolder() { return dataFolder(applicationSupportFolder()); }

fs::path dataFolder(const fs::path& dataHome) {
    fs::path folder = dataHome / dataFolderName;
    guardDataFolder(folder);
    return folder;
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
