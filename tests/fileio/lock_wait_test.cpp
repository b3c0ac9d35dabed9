// A lock wait given up before it begins: the waiter takes nothing and never stands in the
// kernel's queue, where the holder would see it, nor takes a free lock for a moment.
#include "snapshots/snapshot_test_support.h"

#include "tessellon/fileio/file_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <stop_token>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace tessellon;
namespace fs = std::filesystem;
using snapshot_test::LockHolder;
using snapshot_test::TempFolder;

// Deliveries of the signal that breaks a begun wait out of the kernel's queue.
std::atomic<int> interruptions{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Counts the breaking signal in place of the library's handler for the life of the object;
// as that one does, it is installed without SA_RESTART, so a broken flock still returns.
class CountedInterruptions {
public:
    CountedInterruptions() {
        struct sigaction counting {};
        counting.sa_handler = [](int) { interruptions.fetch_add(1); };
        sigemptyset(&counting.sa_mask);
        ::sigaction(SIGRTMIN + 4, &counting, &previous_);
        interruptions = 0;
    }
    ~CountedInterruptions() { ::sigaction(SIGRTMIN + 4, &previous_, nullptr); }
    CountedInterruptions(const CountedInterruptions&) = delete;
    CountedInterruptions& operator=(const CountedInterruptions&) = delete;

private:
    struct sigaction previous_ {};
};

// Whether a lock on the file or folder can be had at once.
bool freeNow(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
}

TEST(LockWaitTest, AWaitStoppedBeforeItBeginsTakesNothingAndNeverWaits) {
    struct Case {
        const char* name;
        const char* held; // what another process holds: "lock", "folder" or nothing
        bool lockFileMade;
        // Tries for the lock with the stop already asked for; whether it was had.
        std::function<bool(const fs::path& folder, const fs::path& lock, std::stop_token)> attempt;
    };
    const auto lockFile = [](const fs::path&, const fs::path& lock, std::stop_token stop) {
        return fileio::FileLock::lockWithin(lock, 60.0, stop).has_value();
    };
    const auto folderLock = [](const fs::path& folder, const fs::path&, std::stop_token stop) {
        try {
            const fileio::FolderLock lock(folder, stop);
            return true;
        } catch (const fileio::LockWaitStopped&) {
            return false;
        }
    };
    const Case cases[] = {
        {"a lock file another holds", "lock", true, lockFile},
        {"a free lock file", nullptr, true, lockFile},
        {"a lock file to be made in a folder another holds", "folder", false, lockFile},
        {"a folder another holds", "folder", true, folderLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path lock = temp.path() / ".write-lock";
        if (c.lockFileMade) fileio::writeAtomically(lock, "");
        {
            // A wait given up when its time is out puts the library's handler in place first,
            // so that the one counting here is not replaced by it.
            fileio::writeAtomically(temp.path() / "other", "");
            const LockHolder other(temp.path() / "other");
            ASSERT_FALSE(fileio::FileLock::lockWithin(temp.path() / "other", 0.0));
        }
        std::optional<LockHolder> holder;
        if (c.held) holder.emplace(std::string(c.held) == "lock" ? lock : temp.path());
        std::stop_source stop;
        stop.request_stop();
        {
            const CountedInterruptions counted;
            EXPECT_FALSE(c.attempt(temp.path(), lock, stop.get_token()));
            EXPECT_EQ(interruptions.load(), 0) << "a wait was begun and had to be broken off";
        }
        EXPECT_EQ(fs::exists(lock), c.lockFileMade);
        if (holder) {
            EXPECT_EQ(holder->release(), 0);
        }
        for (const fs::path& path : {lock, temp.path()}) {
            if (fs::exists(path)) {
                EXPECT_TRUE(freeNow(path)) << path;
            }
        }
    }
}

} // namespace
