// Several real processes against one snapshot folder: flock is never mocked.
#include "snapshot_test_support.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/verification/write_plan.h"
#include "tessellon/verification/write_report_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <stop_token>
#include <system_error>
#include <thread>

using namespace tessellon;
using namespace snapshot_test;
namespace fs = std::filesystem;

namespace {

// Tests the snapshot store's locking with real child processes and threads. A held folder flock
// makes a save or a report write wait, while other processes go on listing and loading. A lock on
// one device folder leaves other folders free, and saves racing at one instant get distinct
// numbered names with none lost. A writer whose stop is already requested gives up lock waits
// without joining the kernel's queue, and readers never see a partial file while writers prune.
// Children are started with spawn, report over Pipe and are reaped with waitExit, and waiting is
// checked through the kernel's flock state rather than through timing.
const Date fixedDate = Date::fromUnixSeconds(1741064767.089);

// Keeps only names whose extension is .plist, so report files ending in .plist.report.json are
// left out; a folder that does not exist gives an empty list instead of letting directory_iterator
// throw.
std::vector<std::string> plistNames(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".plist") names.push_back(entry.path().filename().string());
    return names;
}

TEST(SnapshotConcurrencyTest, SaveWaitsForTheFolderLockAndReadersDoNot) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    // The seed save creates the device folder, so the holder has a folder to lock and the later
    // listing has exactly one file to expect.
    const auto first = store.save(sampleState(), "DEV", "seed", fixedDate, SnapshotProvenance::app());
    const fs::path folder = temp.path() / "DEV";

    LockHolder holder(folder);

    Pipe saverDone;
    // The saver runs in its own process, so the flock check below can look for that pid waiting on
    // the folder's inode.
    const pid_t saver = spawn([&]() {
        saverDone.closeRead();
        SnapshotStore(temp.path()).save(sampleState(), "DEV", "blocked", fixedDate, SnapshotProvenance::agent());
        saverDone.send("saved");
        return 0;
    });
    saverDone.closeWrite();

    // The kernel shows the saver queued behind the holder's flock on this folder.
    ASSERT_TRUE(waitUntilBlockedOnFlock(saver, inodeOf(folder)));
    // No message and still only the seed plist: the blocked save has written nothing while the
    // lock is held.
    EXPECT_FALSE(saverDone.readable());
    EXPECT_EQ(plistNames(folder), std::vector<std::string>{first.filename()});

    // Readers in another process finish while the lock is held.
    Pipe readerOut;
    const pid_t reader = spawn([&]() {
        readerOut.closeRead();
        SnapshotStore readerStore(temp.path());
        const auto listed = readerStore.snapshots("DEV");
        // Each failed check has its own exit code (3, 4, 5), so a nonzero waitExit tells which
        // read went wrong.
        if (listed.size() != 1 || !readerStore.latest("DEV")) return 3;
        if (readerStore.load(listed[0]) != sampleState()) return 4;
        if (readerStore.deviceIdentifiers() != std::vector<std::string>{"DEV"}) return 5;
        readerOut.send("read");
        return 0;
    });
    readerOut.closeWrite();
    EXPECT_EQ(waitExit(reader), 0);
    EXPECT_EQ(readerOut.readAll(), "read\n");
    // The saver is still waiting after the reader has exited, so the reads did not need the folder
    // lock.
    EXPECT_FALSE(saverDone.readable());

    // Release must come before waiting on the saver; in the other order waitExit would never
    // return.
    EXPECT_EQ(holder.release(), 0);
    EXPECT_EQ(waitExit(saver), 0);
    EXPECT_EQ(saverDone.readAll(), "saved\n");
    const auto listed = store.snapshots("DEV");
    ASSERT_EQ(listed.size(), 2u);
    // Both saves use fixedDate, so their names differ only in the label, with the seed listed
    // first.
    EXPECT_EQ(listed[0].filename(), "20250304-050607.089-seed.plist");
    EXPECT_EQ(listed[1].filename(), "20250304-050607.089-blocked.plist");
    EXPECT_TRUE(listed[1].record);
}

TEST(SnapshotConcurrencyTest, SaveReportWaitsForTheFolderLock) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(sampleState(), "DEV", "x", fixedDate, SnapshotProvenance::app());
    // Captured so the test can show the report file is untouched while the writer waits.
    const std::string before = readFile(saved.reportURL());
    WriteReport report;
    report.plan.baselineWire = sampleState();
    report.plan.baseline = LayoutCodec::decode(sampleState());
    // The target equals the baseline, so the plan changes nothing; the check at the end expects
    // verifiedClean to be set for it.
    report.plan.target = report.plan.baseline;
    report.snapshot = saved;

    // The lock is taken on the snapshot's parent, which is the device folder the report is written
    // into.
    LockHolder holder(saved.url.parent_path());
    Pipe done;
    const pid_t writer = spawn([&]() {
        done.closeRead();
        saveReport(SnapshotStore(temp.path()), report);
        done.send("reported");
        return 0;
    });
    done.closeWrite();
    ASSERT_TRUE(waitUntilBlockedOnFlock(writer, inodeOf(saved.url.parent_path())));
    EXPECT_FALSE(done.readable());
    EXPECT_EQ(readFile(saved.reportURL()), before);
    EXPECT_EQ(holder.release(), 0);
    EXPECT_EQ(waitExit(writer), 0);
    EXPECT_EQ(done.readAll(), "reported\n");
    const auto listed = store.latest("DEV");
    ASSERT_TRUE(listed && listed->record && listed->record->report);
    EXPECT_TRUE(listed->record->report->verifiedClean);
}

TEST(SnapshotConcurrencyTest, LockOfOneDeviceFolderDoesNotHoldUpAnother) {
    // A second writer on another device folder is not held up by this folder's lock.
    TempFolder temp;
    SnapshotStore store(temp.path());
    // This seed passes no provenance; the save is there only so that folder A exists and can be
    // locked.
    store.save(sampleState(), "A", "x", fixedDate, std::nullopt);
    LockHolder holder(temp.path() / "A");
    Pipe done;
    const pid_t other = spawn([&]() {
        done.closeRead();
        SnapshotStore(temp.path()).save(sampleState(), "B", "x", fixedDate, SnapshotProvenance::app());
        done.send("ok");
        return 0;
    });
    done.closeWrite();
    // The child exits while A is still held, so B's save never waited on A; if it had, this wait
    // would hang, because the release comes after it.
    EXPECT_EQ(waitExit(other), 0);
    EXPECT_EQ(done.readAll(), "ok\n");
    EXPECT_EQ(holder.release(), 0);
}

TEST(SnapshotConcurrencyTest, SimultaneousSavesGetDistinctNamesAndNoneIsLost) {
    TempFolder temp;
    constexpr int processes = 8;
    // Each racing process returns the filename of its save, and those names come back as the
    // lines.
    const std::vector<std::string> lines = raceProcesses(processes, [&](int) {
        return SnapshotStore(temp.path())
            .save(sampleState(), "RACE", "mcp-apply", fixedDate, SnapshotProvenance::agent())
            .filename();
    });
    // Put into a set, so a duplicate name would shrink it and fail the comparison below.
    const std::set<std::string> reported(lines.begin(), lines.end());

    // With 8 processes, n runs from 1 to 7, so the set holds the plain name plus seven numbered
    // ones.
    std::set<std::string> expected = {"20250304-050607.089-mcp-apply.plist"};
    for (int n = 1; n < processes; ++n)
        expected.insert("20250304-050607.089-mcp-apply-" + std::to_string(n) + ".plist");
    EXPECT_EQ(reported, expected);

    const auto listed = SnapshotStore(temp.path()).snapshots("RACE");
    // All 8 files are listed, so no save overwrote another's file.
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(processes));
    for (const auto& snapshot : listed) {
        // On failure, the message shows the record error for the file that has no record.
        ASSERT_TRUE(snapshot.record) << snapshot.filename() << ": " << snapshot.recordError.value_or("");
        EXPECT_EQ(snapshot.record->snapshotFilename, snapshot.filename());
        EXPECT_EQ(snapshot.record->provenance, SnapshotProvenance::agent());
    }
}

TEST(SnapshotConcurrencyTest, ThreadsOfOneProcessExcludeEachOtherToo) {
    TempFolder temp;
    // save is called through a const reference, so these threads share no store state that they
    // change.
    const SnapshotStore store(temp.path()); // one immutable store shared by all threads
    constexpr int threads = 8;
    std::vector<std::thread> workers;
    std::vector<std::string> names(threads);
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            names[static_cast<std::size_t>(i)] =
                store.save(sampleState(), "T", "gui-apply", fixedDate, SnapshotProvenance::app()).filename();
        });
    for (auto& worker : workers) worker.join();
    // A set size of 8 means no two threads got the same name.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), static_cast<std::size_t>(threads));
    EXPECT_EQ(store.snapshots("T").size(), static_cast<std::size_t>(threads));
}

// A writer told to end gives up at once a wait for the device folder or for its write lock,
// having taken nothing: it never joins the kernel's queue behind the holder. One deaf to the
// stop queues there until the holder lets go, which the kernel shows; it is then let through,
// to fail below.
TEST(SnapshotConcurrencyTest, AWriterToldToEndGivesUpEveryWaitAtOnce) {
    // The identity written into the write lock, under this process's own pid.
    const WriteLockHolder me{::getpid(), SnapshotProvenance::app(), fixedDate};
    // An infinite timeout, so only the stop request can end the wait early.
    const double forever = std::numeric_limits<double>::infinity();
    // What the call came to.
    const auto outcome = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const fileio::LockWaitStopped&) {
            return "given up";
        } catch (const DeviceBusyError&) {
            return "busy";
        } catch (const std::exception& error) {
            return std::string("another failure: ") + error.what();
        }
        return "taken";
    };
    struct Case {
        const char* name;
        bool folderHeld; // else another writer holds the write lock
        // When false, the lock file has to be created inside the folder that the reader holds.
        bool lockFileMade;
        std::function<void(const SnapshotStore&, std::stop_token)> call;
        const char* outcome;
    };
    const auto save = [](const SnapshotStore& store, std::stop_token stop) {
        store.save(sampleState(), "DEV", "x", fixedDate, SnapshotProvenance::app(), std::nullopt, std::move(stop));
    };
    const auto lock = [&](const SnapshotStore& store, std::stop_token stop) {
        store.lockDeviceForWriting("DEV", me, forever, {}, std::move(stop));
    };
    // Only the wait for the folder is reported as "given up"; the two write-lock waits surface as
    // "busy".
    const Case cases[] = {
        {"the snapshot, while a reader holds the folder", true, true, save, "given up"},
        {"the write lock, while another writer holds it", false, true, lock, "busy"},
        {"the write lock's file to be made, while a reader holds the folder", true, false, lock, "busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const SnapshotStore store(temp.path());
        const fs::path folder = store.deviceFolder("DEV");
        fs::create_directories(folder);
        if (c.lockFileMade) writeLockFile(folder / ".write-lock");
        std::optional<fileio::FolderLock> reader;
        std::optional<fileio::FileLock> writer;
        if (c.folderHeld) reader.emplace(folder);
        else writer.emplace(store.lockDeviceForWriting("DEV", me, 0.0));
        // The inode a deaf caller would queue on: the folder when a reader holds it, otherwise the
        // lock file.
        const ino_t held = inodeOf(c.folderHeld ? folder : folder / ".write-lock");

        std::stop_source ending;
        // The stop is requested before the call starts, so any wait inside it sees the request at
        // once.
        ending.request_stop();
        std::atomic<bool> ended = false;
        std::string came;
        std::thread caller([&] {
            came = outcome([&] { c.call(store, ending.get_token()); });
            ended = true;
        });
        // One of the two comes; the bound only keeps a broken run from hanging.
        bool queued = false;
        // 60000 tries of about 1 ms each caps a broken run at roughly a minute.
        for (int attempt = 0; !ended && !queued && attempt < 60000; ++attempt) {
            queued = blockedOnFlock(::getpid(), held);
            if (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Releasing both holders lets a caller that ignored the stop get through, so join does not
        // hang.
        reader.reset();
        writer.reset();
        caller.join();
        EXPECT_FALSE(queued) << "the stop went unheard";
        EXPECT_EQ(came, c.outcome);
        // No case may leave a snapshot behind.
        EXPECT_TRUE(store.snapshots("DEV").empty());
    }
}

TEST(SnapshotConcurrencyTest, ReadersOnlySeeWholeFilesWhileWritersPrune) {
    TempFolder temp;
    constexpr int writers = 3;
    // Each writer saves 15 times, and 3 × 15 = 45 exceeds the retention of 20 named here, so
    // pruning has to run.
    constexpr int savesPerWriter = 15; // 45 saves against a retention of 20
    Pipe stopReader;
    Pipe readerReport;

    const pid_t reader = spawn([&]() {
        stopReader.closeWrite();
        readerReport.closeRead();
        SnapshotStore store(temp.path());
        long loads = 0;
        long vanished = 0;
        for (;;) {
            // The flag is read before the pass, so the pass that starts after the stop message
            // still covers the final state.
            const bool last = stopReader.readable(); // one more full pass after the writers finish
            std::vector<Snapshot> listed;
            try {
                listed = store.snapshots("STRESS");
            } catch (const std::exception& error) {
                readerReport.send(std::string("listing failed: ") + error.what());
                return 3;
            }
            for (const Snapshot& snapshot : listed) {
                if (snapshot.recordError) {
                    readerReport.send("record error: " + *snapshot.recordError);
                    return 4;
                }
                try {
                    if (store.load(snapshot) != sampleState()) {
                        readerReport.send("wrong content " + snapshot.filename());
                        return 5;
                    }
                    ++loads;
                } catch (const std::system_error& error) {
                    // Only a file that has disappeared is tolerated; any other system error fails
                    // the reader.
                    if (error.code() != std::errc::no_such_file_or_directory) {
                        readerReport.send(std::string("load failed: ") + error.what());
                        return 6;
                    }
                    ++vanished; // pruned between listing and load
                } catch (const std::exception& error) {
                    readerReport.send(std::string("partial file: ") + error.what());
                    return 7;
                }
            }
            if (last) break;
        }
        readerReport.send("loads " + std::to_string(loads) + " vanished " + std::to_string(vanished));
        // Exit code 8 when no load ever succeeded, so the test cannot pass without real reads.
        return loads > 0 ? 0 : 8;
    });
    stopReader.closeRead();
    readerReport.closeWrite();

    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        children.push_back(spawn([&, w]() {
            SnapshotStore store(temp.path());
            for (int i = 0; i < savesPerWriter; ++i)
                store.save(sampleState(), "STRESS", "w" + std::to_string(w), Date(1000.0 + i),
                           SnapshotProvenance::app());
            return 0;
        }));
    }
    // All writers are reaped before the stop message, so the reader's last pass sees the finished
    // folder.
    for (pid_t child : children) EXPECT_EQ(waitExit(child), 0);
    stopReader.send("stop");
    // The reader's report is printed only if its exit code is not 0.
    EXPECT_EQ(waitExit(reader), 0) << readerReport.readAll();

    const auto remaining = SnapshotStore(temp.path()).snapshots("STRESS");
    EXPECT_GE(remaining.size(), 20u);
    EXPECT_LE(remaining.size(), 20u + writers); // a past-dated save keeps its own file
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(temp.path() / "STRESS")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.ends_with(".plist") || name.ends_with(".plist.report.json")) << name;
    }
}

} // namespace
