// The steps that make a write last: the file's sync before its name is given, the
// folder's after, and the record's read-back, each seen through the sync seam.
#include "snapshots/snapshot_test_support.h"

#include "tessellon/fileio/file_io.h"
#include "tessellon/snapshots/snapshot_record.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tessellon;
namespace fs = std::filesystem;
using snapshot_test::TempFolder;

struct Sync {
    bool folder = false;
    std::string fileThen; // what the watched file held when it was made
};

// What the seam saw, and what it does: fail one sync, or add a byte to a file before
// syncing it, as a disk that loses or garbles a write would leave it.
struct SyncLog {
    explicit SyncLog(fs::path watchedFile = {}, int failingSync = -1)
        : watched(std::move(watchedFile)), failing(failingSync) {}

    fs::path watched;
    int failing = -1;
    bool garble = false;
    std::vector<Sync> syncs;
};

SyncLog* logInUse = nullptr;

int loggingSync(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    const bool folder = S_ISDIR(info.st_mode);
    logInUse->syncs.push_back(
        {folder, fs::exists(logInUse->watched) ? snapshot_test::readFile(logInUse->watched) : ""});
    if (!folder && logInUse->garble && ::pwrite(fd, "!", 1, info.st_size) != 1) return -1;
    if (static_cast<int>(logInUse->syncs.size()) - 1 == logInUse->failing) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

// Puts the logging step in place of fsync for the life of the object.
class LoggedSyncs {
public:
    explicit LoggedSyncs(SyncLog& log) {
        logInUse = &log;
        fileio::replaceSyncStep(loggingSync);
    }
    ~LoggedSyncs() {
        fileio::replaceSyncStep(nullptr);
        logInUse = nullptr;
    }
    LoggedSyncs(const LoggedSyncs&) = delete;
    LoggedSyncs& operator=(const LoggedSyncs&) = delete;
};

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicWriteTest, TheFileIsSyncedBeforeItTakesTheNameAndTheFolderAfter) {
    TempFolder temp;
    const fs::path file = temp.path() / "record.json";
    fileio::writeAtomically(file, "first");
    SyncLog log(file);
    {
        const LoggedSyncs seam(log);
        fileio::writeAtomically(file, "second");
    }
    ASSERT_EQ(log.syncs.size(), 2u);
    EXPECT_FALSE(log.syncs[0].folder);
    EXPECT_EQ(log.syncs[0].fileThen, "first");
    EXPECT_TRUE(log.syncs[1].folder);
    EXPECT_EQ(log.syncs[1].fileThen, "second");
}

TEST(AtomicWriteTest, AFailedSyncFailsTheWrite) {
    struct Case {
        const char* name;
        int failing;
        std::string left; // what the file holds after the failure
    };
    const Case cases[] = {
        {"the file's sync", 0, "first"},
        // Renamed already: the name may or may not last, and the caller is told.
        {"the folder's sync", 1, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path file = temp.path() / "record.json";
        fileio::writeAtomically(file, "first");
        SyncLog log(file, c.failing);
        try {
            const LoggedSyncs seam(log);
            fileio::writeAtomically(file, "second");
            ADD_FAILURE() << "the write succeeded";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::io_error);
        }
        EXPECT_EQ(snapshot_test::readFile(file), c.left);
        EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"record.json"});
    }
}

TEST(AtomicWriteTest, ANewFileIsSyncedAndAFailedSyncFailsIt) {
    TempFolder temp;
    SyncLog log(temp.path() / "new");
    {
        const LoggedSyncs seam(log);
        fileio::writeNewFile(temp.path() / "new", Bytes{1, 2, 3});
    }
    ASSERT_EQ(log.syncs.size(), 1u);
    EXPECT_FALSE(log.syncs[0].folder);
    SyncLog failing(temp.path() / "other", 0);
    const LoggedSyncs seam(failing);
    EXPECT_THROW(fileio::writeNewFile(temp.path() / "other", Bytes{1}), std::system_error);
}

// A record whose bytes on disk are not the bytes written is refused, and a snapshot
// whose record is refused is not kept.
TEST(SnapshotDurabilityTest, ARecordThatDoesNotReadBackAsWrittenIsRefused) {
    TempFolder temp;
    const SnapshotStore store(temp.path());
    const Snapshot saved =
        store.save(snapshot_test::sampleState(), "U", std::string("x"), Date(1), SnapshotProvenance::app());
    const std::string recordBefore = snapshot_test::readFile(saved.reportURL());
    const SnapshotError expected = SnapshotError::invalidRecord("saved data did not read back identically");

    SyncLog log;
    log.garble = true;
    const LoggedSyncs seam(log);
    try {
        store.saveReport(saved, PersistedWriteReport{});
        ADD_FAILURE() << "a garbled report was kept";
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error, expected) << error.description();
    }
    try {
        store.save(snapshot_test::sampleState(), "U", std::string("y"), Date(2), SnapshotProvenance::app());
        ADD_FAILURE() << "a snapshot with a garbled record was kept";
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error, expected) << error.description();
    }
    EXPECT_EQ(store.listed("U").size(), 1u);
}

} // namespace
