// The device's write lock as a refused writer sees it: who holds it, read from the
// record its holder wrote, and a wait that ends. The holder is always another process.
#include "snapshot_test_support.h"

#include "tessellon/fileio/file_io.h"
#include "tessellon/snapshots/write_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stop_token>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace tessellon;
using snapshot_test::LockHolder;
using snapshot_test::spawn;
using snapshot_test::TempFolder;
using snapshot_test::waitExit;

// Times in these sentences read in UTC.
class WriteLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedZone_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (savedZone_) ::setenv("TZ", savedZone_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

    // 2026-12-14 14:03:21 UTC.
    static Date sinceTime() { return Date::fromUnixSeconds(1797257001.5); }

    TempFolder temp;
    std::filesystem::path lockFile = temp.path() / ".write-lock";

private:
    std::optional<std::string> savedZone_;
};

pid_t goneProcess() {
    const pid_t pid = spawn([] { return 0; });
    waitExit(pid);
    return pid;
}

TEST_F(WriteLockTest, TheRefusalNamesALivingHolderAndIgnoresAnythingElse) {
    const std::int64_t living = ::getpid();
    const WriteLockHolder app{living, SnapshotProvenance::app(), sinceTime()};
    struct Case {
        const char* name;
        std::string record;
        std::string sentence;
    };
    const std::string unnamed =
        "another write to iPad is in progress, by a process whose record cannot be read; nothing was written";
    const std::string named = "another write to iPad has been in progress since 14:03:21 (the desktop app, process " +
                              std::to_string(living) + "); nothing was written";
    // The record followed by spaces up to `past` bytes beyond the 64 KiB read of a record.
    const auto padded = [](std::string record, std::size_t past) {
        record.resize(64 * 1024 + past, ' ');
        return record;
    };
    const std::vector<Case> cases = {
        {"the desktop app", app.recordText(), named},
        {"the agent server", WriteLockHolder{living, SnapshotProvenance::agent(), sinceTime()}.recordText(),
         "another write to iPad has been in progress since 14:03:21 (the agent server, process " +
             std::to_string(living) + "); nothing was written"},
        {"a restore", WriteLockHolder{living, SnapshotProvenance::restore(), sinceTime()}.recordText(),
         "another write to iPad has been in progress since 14:03:21 (a restore, process " + std::to_string(living) +
             "); nothing was written"},
        {"empty record", "", unnamed},
        {"garbage", "\x01\xff{not json", unnamed},
        {"an object without the holder", R"({"since": 1})", unnamed},
        {"a process id of the wrong type", R"({"processID": "42", "writer": {"app": {}}, "since": 1})", unnamed},
        {"a process that is gone", WriteLockHolder{goneProcess(), SnapshotProvenance::app(), sinceTime()}.recordText(),
         unnamed},
        {"process id zero", WriteLockHolder{0, SnapshotProvenance::app(), sinceTime()}.recordText(), unnamed},
        {"a living holder's record, longer than any holder writes",
         app.recordText() + std::string(WriteLockHolder::maximumRecordBytes, ' '), unnamed},
        {"a living holder's record padded to 64 KiB", padded(app.recordText(), 0), named},
        {"a living holder's record a byte past 64 KiB", padded(app.recordText(), 1), unnamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fileio::writeAtomically(lockFile, c.record);
        LockHolder fileHolder(lockFile);
        bool waited = false;
        try {
            lockForWriting(lockFile, "UDID", app, 0.05, [&] { waited = true; });
            ADD_FAILURE() << "the lock was taken while held";
        } catch (const DeviceBusyError& error) {
            EXPECT_EQ(error.sentence("iPad"), c.sentence);
            EXPECT_EQ(error.udid(), "UDID");
            EXPECT_NE(error.description().find("another write to UDID "), std::string::npos);
        }
        EXPECT_TRUE(waited);
        EXPECT_EQ(fileHolder.release(), 0);
    }
}

TEST_F(WriteLockTest, TheHolderIsRecordedWhileHeldAndClearedOnRelease) {
    const WriteLockHolder me{::getpid(), SnapshotProvenance::agent(), sinceTime()};
    bool waited = false;
    {
        fileio::FileLock lock = lockForWriting(lockFile, "UDID", me, 0.05, [&] { waited = true; });
        EXPECT_FALSE(waited); // a free lock is taken without waiting
        EXPECT_EQ(WriteLockHolder::parse(fileio::readText(lockFile)), me);
    }
    EXPECT_EQ(fileio::readText(lockFile), "");
    EXPECT_EQ(WriteLockHolder::parse(""), std::nullopt);
}

// A record of a gigabyte (sparse) names no one, and is not read into memory to find that out.
TEST_F(WriteLockTest, ARecordLongerThanAnyHolderWritesIsNotRead) {
    const WriteLockHolder app{::getpid(), SnapshotProvenance::app(), sinceTime()};
    fileio::writeAtomically(lockFile, app.recordText());
    std::filesystem::resize_file(lockFile, std::uintmax_t{1} << 30);
    LockHolder fileHolder(lockFile);
    const pid_t child = spawn([&] {
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        try {
            lockForWriting(lockFile, "UDID", app, 0.0);
            return 2;
        } catch (const DeviceBusyError& error) {
            if (error.holder()) return 3;
        }
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        constexpr long megabytes = 1024; // ru_maxrss counts kilobytes
        return after.ru_maxrss - before.ru_maxrss < 64 * megabytes ? 0 : 4;
    });
    EXPECT_EQ(waitExit(child), 0) << "2: locked, 3: someone named, 4: the record was read into memory";
    EXPECT_EQ(fileHolder.release(), 0);
}

// A program that ends at once, without unwinding, empties the records of the locks it holds, as
// their release would have; a lock let go before, whose descriptor number another file now
// has, is not touched again.
TEST_F(WriteLockTest, AProgramThatEndsAtOnceLeavesNoRecordOfItself) {
    const std::filesystem::path secondLock = temp.path() / "second.write-lock";
    const std::filesystem::path other = temp.path() / "other";
    const pid_t child = spawn([&] {
        const WriteLockHolder me{::getpid(), SnapshotProvenance::cliWrite(), sinceTime()};
        int highest = 0;
        {
            fileio::FileLock released = lockForWriting(lockFile, "UDID", me, 0.0);
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
                highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        // Opened after the release under every free number up to the highest held with the
        // lock, so one of them is the released lock's.
        const int kept = ::open(other.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (kept < 0 || ::write(kept, "kept", 4) != 4) return 2;
        for (int again = kept; again <= highest; again = ::open(other.c_str(), O_RDWR | O_CLOEXEC))
            if (again < 0) return 3;
        fileio::FileLock first = lockForWriting(lockFile, "UDID", me, 0.0);
        fileio::FileLock second = lockForWriting(secondLock, "UDID", me, 0.0);
        fileio::exitEmptyingLockRecords(7);
    });
    EXPECT_EQ(waitExit(child), 7);
    EXPECT_EQ(fileio::readText(lockFile), "");
    EXPECT_EQ(fileio::readText(secondLock), "");
    EXPECT_EQ(fileio::readText(other), "kept");
    EXPECT_TRUE(fileio::FileLock::tryLock(lockFile).has_value());
}

// A waiter records when it took the device, not when it began to wait: a writer it refuses
// later is told how long it has really held the device.
TEST_F(WriteLockTest, AWaiterGetsTheLockAsSoonAsItIsReleased) {
    fileio::writeAtomically(lockFile, "");
    LockHolder holder(lockFile);
    bool waited = false;
    const auto started = std::chrono::steady_clock::now();
    const Date waitBegan = Date::now();
    // Released once the waiter is queued for it, however late the waiter gets there.
    std::thread release([&] {
        EXPECT_TRUE(snapshot_test::waitUntilBlockedOnFlock(::getpid(), snapshot_test::inodeOf(lockFile)));
        holder.release();
    });
    const WriteLockHolder me{::getpid(), SnapshotProvenance::app(), sinceTime()};
    fileio::FileLock lock = lockForWriting(lockFile, "UDID", me, 30.0, [&] { waited = true; });
    release.join();
    EXPECT_TRUE(waited);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const auto recorded = WriteLockHolder::parse(fileio::readText(lockFile));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->processID, me.processID);
    EXPECT_EQ(recorded->writer, me.writer);
    EXPECT_GE(recorded->since.secondsSinceReferenceDate, waitBegan.secondsSinceReferenceDate);
    EXPECT_EQ(recordedWriteLockHolder(lockFile), recorded);
}

// A program told to end gives up its wait at once, as a refusal that took nothing, whether
// it was told during the wait or before it; the abandoned waits let go of the lock when it comes.
TEST_F(WriteLockTest, AStopEndsTheWaitAtOnceAsARefusal) {
    fileio::writeAtomically(lockFile, "");
    LockHolder holder(lockFile);
    const WriteLockHolder me{::getpid(), SnapshotProvenance::cli("quorvane-cli"), sinceTime()};
    for (const bool during : {true, false}) {
        SCOPED_TRACE(during ? "during the wait" : "before it");
        std::stop_source stop;
        if (!during) stop.request_stop();
        std::thread asker([&] {
            if (!during) return;
            EXPECT_TRUE(snapshot_test::waitUntilBlockedOnFlock(::getpid(), snapshot_test::inodeOf(lockFile)));
            stop.request_stop();
        });
        bool waited = false;
        const auto onWaiting = [&] { waited = true; };
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(lockForWriting(lockFile, "UDID", me, 60.0, onWaiting, stop.get_token()), DeviceBusyError);
        asker.join();
        EXPECT_TRUE(waited);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    EXPECT_EQ(holder.release(), 0);
    bool free = false;
    for (int i = 0; i < 1000 && !free; ++i) {
        free = fileio::FileLock::tryLock(lockFile).has_value();
        if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(free);
}

// Nothing of a given-up wait is left behind: no thread still queued for the lock in the
// kernel, and the holder's release is not taken by a waiter that has gone.
TEST_F(WriteLockTest, AGivenUpWaitLeavesNothingQueuedForTheLock) {
    fileio::writeAtomically(lockFile, "");
    LockHolder holder(lockFile);
    std::stop_source stop;
    stop.request_stop();
    for (const auto& [name, seconds, token] : {std::tuple{"its time ran out", 0.05, std::stop_token()},
                                               std::tuple{"it was stopped", 60.0, stop.get_token()}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fileio::FileLock::lockWithin(lockFile, seconds, token));
        EXPECT_FALSE(snapshot_test::blockedOnFlock(::getpid(), snapshot_test::inodeOf(lockFile)));
    }
    EXPECT_EQ(holder.release(), 0);
    EXPECT_TRUE(fileio::FileLock::tryLock(lockFile).has_value());
}

} // namespace
