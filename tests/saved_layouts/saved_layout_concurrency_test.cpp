// Several real processes sharing one library folder; flock is never mocked.
#include "snapshots/snapshot_test_support.h"

#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <gtest/gtest.h>

#include <map>

using namespace tessellon;
using namespace snapshot_test;
namespace fs = std::filesystem;

namespace {

// Only the device identifier can vary; the three optional descriptive fields are empty and the
// seven metrics fixed, so racing processes differ only in what each test passes.
SavedLayoutSource racingSource(const std::string& udid = "UDID-A") {
    return {udid, std::nullopt, std::nullopt, std::nullopt, {4, 6, 4, 15, 3, 3, 15}};
}

// Runs `operation` in several processes released together; each reports one
// word: "ok" or the SavedLayoutError kind's number, or "other: <text>".
std::vector<std::string> race(int processes, const std::function<void(int)>& operation) {
    // raceProcesses returns one string per process; exceptions become text here, so no child dies
    // on an uncaught exception and every outcome can be compared in the parent.
    return raceProcesses(processes, [&](int i) -> std::string {
        try {
            operation(i);
            return "ok";
        } catch (const SavedLayoutError& error) {
            // Must produce the same text as errorWord below, or no tally would ever match.
            return "error " + std::to_string(static_cast<int>(error.kind()));
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
    });
}

// Counting outcomes lets a test assert how many processes succeeded or failed in each way,
// whichever process it was.
std::map<std::string, int> tally(const std::vector<std::string>& outcomes) {
    std::map<std::string, int> counts;
    for (const auto& outcome : outcomes) ++counts[outcome];
    return counts;
}

std::string errorWord(SavedLayoutError::Kind kind) { return "error " + std::to_string(static_cast<int>(kind)); }

// Any file with another extension left in the library folder fails the test.
void expectOnlyRecordFiles(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".qvlayout") << entry.path();
}

TEST(SavedLayoutConcurrencyTest, SameNameFromSeveralProcessesSavesOnce) {
    TempFolder temp;
    const fs::path library = temp.path() / "Library";
    const std::vector<std::string> variants = {"Focus", "focus", "FOCUS", " Focus ", "Fo\u0063us", "fOcUs"};
    // Each process builds its own store on the shared folder, so only the on-disk lock can order
    // them. Every spelling folds to one uniqueness key (case, surrounding spaces), so exactly one
    // save succeeds and five get duplicateName, whatever the scheduling.
    const auto outcomes = race(static_cast<int>(variants.size()), [&](int i) {
        SavedLayoutStore(library).save(sampleState(), variants[static_cast<std::size_t>(i)], racingSource(), Date(1),
                                       Date(i));
    });
    EXPECT_EQ(tally(outcomes),
              (std::map<std::string, int>{{"ok", 1}, {errorWord(SavedLayoutError::Kind::duplicateName), 5}}));
    const auto entries = SavedLayoutStore(library).list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isAvailable());
    expectOnlyRecordFiles(library);
}

TEST(SavedLayoutConcurrencyTest, ComposedAndDecomposedNamesClashAcrossProcesses) {
    TempFolder temp;
    const fs::path library = temp.path() / "Library";
    // Composed é (U+00E9) and e followed by combining U+0301, in either case, must collide across
    // processes: one save, three duplicates.
    const std::vector<std::string> variants = {"Caf\u00E9", "Cafe\u0301", "CAF\u00C9", "cafe\u0301"};
    const auto outcomes = race(static_cast<int>(variants.size()), [&](int i) {
        SavedLayoutStore(library).save(sampleState(), variants[static_cast<std::size_t>(i)], racingSource(), Date(1),
                                       Date(i));
    });
    EXPECT_EQ(tally(outcomes),
              (std::map<std::string, int>{{"ok", 1}, {errorWord(SavedLayoutError::Kind::duplicateName), 3}}));
}

TEST(SavedLayoutConcurrencyTest, RenamesWithOneRevisionSucceedOnce) {
    TempFolder temp;
    const fs::path library = temp.path() / "Library";
    const SavedLayout saved = SavedLayoutStore(library).save(sampleState(), "Start", racingSource(), Date(1), Date(1));
    constexpr int processes = 6;
    // All six present the same starting revision; the first rename to commit replaces it, so the
    // other five see staleRevision.
    const auto outcomes = race(processes, [&](int i) {
        SavedLayoutStore(library).rename(saved.id, saved.revision, "Name " + std::to_string(i), Date(10 + i));
    });
    EXPECT_EQ(tally(outcomes),
              (std::map<std::string, int>{{"ok", 1}, {errorWord(SavedLayoutError::Kind::staleRevision), 5}}));
    const SavedLayout now = SavedLayoutStore(library).load(saved.id);
    EXPECT_NE(now.revision, saved.revision);
    // Which process won is unknown, so only the "Name " prefix is checked.
    EXPECT_EQ(now.name.rfind("Name ", 0), 0u);
    expectOnlyRecordFiles(library);
}

TEST(SavedLayoutConcurrencyTest, DeleteRacingRenameHasOneConsistentOutcome) {
    // Repeated for eight rounds because which of the two processes takes the lock first varies,
    // and both orders must end with exactly one ok.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        TempFolder temp;
        const fs::path library = temp.path() / "Library";
        const SavedLayout saved =
            SavedLayoutStore(library).save(sampleState(), "Target", racingSource(), Date(1), Date(1));
        const auto outcomes = race(2, [&](int i) {
            SavedLayoutStore store(library);
            if (i == 0) store.remove(saved.id, saved.revision);
            else store.rename(saved.id, saved.revision, "Renamed", Date(2));
        });
        ASSERT_EQ(outcomes.size(), 2u);
        const auto entries = SavedLayoutStore(library).list();
        const auto counts = tally(outcomes);
        // counts.at would throw if no process succeeded, so a missing "ok" key is read as zero.
        ASSERT_EQ(counts.count("ok") ? counts.at("ok") : 0, 1) << outcomes[0] << " / " << outcomes[1];
        if (entries.empty()) {
            // The delete went first; the rename then found nothing.
            EXPECT_EQ(counts.count(errorWord(SavedLayoutError::Kind::notFound)), 1u);
        } else {
            // The rename went first; the delete then held an old revision.
            ASSERT_EQ(entries.size(), 1u);
            ASSERT_TRUE(entries[0].isAvailable());
            EXPECT_EQ(entries[0].layout()->name, "Renamed");
            EXPECT_EQ(counts.count(errorWord(SavedLayoutError::Kind::staleRevision)), 1u);
        }
        expectOnlyRecordFiles(library);
    }
}

TEST(SavedLayoutConcurrencyTest, EveryOperationWaitsForTheFolderLock) {
    TempFolder temp;
    const fs::path library = temp.path() / "Library";
    SnapshotStore snapshots(temp.path() / "Snapshots");
    // The snapshot gives the copy operation a source; it lives in its own Snapshots folder,
    // outside the library whose lock is held.
    const Snapshot snapshot = snapshots.save(sampleState(), "UDID-A", "gui-apply", Date(5), SnapshotProvenance::app());
    SavedLayoutStore store(library);
    const SavedLayout renameMe = store.save(sampleState(), "Rename me", racingSource(), Date(1), Date(1));
    const SavedLayout deleteMe = store.save(sampleState(), "Delete me", racingSource(), Date(1), Date(2));
    // Read before any child starts, to prove later that the blocked rename wrote nothing.
    const std::string before = readFile(library / renameMe.filename());

    struct Operation {
        std::string name;
        std::function<void()> run;
    };
    const std::vector<Operation> operations = {
        {"list", [&] { SavedLayoutStore(library).list(); }},
        // No revision: the rename below may run first once the lock is free.
        {"load", [&] { SavedLayoutStore(library).load(renameMe.id); }},
        {"save", [&] { SavedLayoutStore(library).save(sampleState(), "New", racingSource(), Date(1), Date(3)); }},
        {"copy", [&] { SavedLayoutStore(library).copy(snapshot, snapshots, "Copied", racingSource(), Date(4)); }},
        {"rename", [&] { SavedLayoutStore(library).rename(renameMe.id, renameMe.revision, "Renamed", Date(5)); }},
        {"delete", [&] { SavedLayoutStore(library).remove(deleteMe.id, deleteMe.revision); }},
    };

    // The parent holds the library folder's lock through the whole first phase, so every child
    // must block.
    LockHolder holder(library);
    std::vector<pid_t> children;
    std::vector<std::unique_ptr<Pipe>> done;
    for (const Operation& operation : operations) {
        done.push_back(std::make_unique<Pipe>());
        Pipe& pipe = *done.back();
        // The child closes its read end and reports through the pipe only after its operation
        // returns, so a readable pipe while the lock is held would mean an operation ran unlocked.
        children.push_back(spawn([&]() {
            pipe.closeRead();
            operation.run();
            pipe.send("done");
            return 0;
        }));
        // The parent drops its write end so readAll sees end of file once the child has exited.
        pipe.closeWrite();
    }
    for (std::size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(operations[i].name);
        // Waits until each child is seen blocked in flock on the library folder's inode, so the
        // checks below run while all six are waiting.
        EXPECT_TRUE(waitUntilBlockedOnFlock(children[i], inodeOf(library)));
    }
    for (std::size_t i = 0; i < operations.size(); ++i) EXPECT_FALSE(done[i]->readable()) << operations[i].name;
    EXPECT_EQ(readFile(library / renameMe.filename()), before);
    EXPECT_TRUE(fs::exists(library / deleteMe.filename()));
    // Two entries, the records saved above: nothing was added, removed or left behind while the
    // lock was held.
    EXPECT_EQ(std::distance(fs::directory_iterator(library), fs::directory_iterator()), 2);

    // Releasing lets the children proceed in any order; each must exit with 0 after sending its
    // word.
    EXPECT_EQ(holder.release(), 0);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(operations[i].name);
        EXPECT_EQ(waitExit(children[i]), 0);
        EXPECT_EQ(done[i]->readAll(), "done\n");
    }
    std::vector<std::string> names;
    for (const auto& entry : SavedLayoutStore(library).list()) names.push_back(entry.layout()->name);
    std::sort(names.begin(), names.end());
    // With "Delete me" removed and "Rename me" renamed, exactly these three names remain once all
    // six have finished.
    EXPECT_EQ(names, (std::vector<std::string>{"Copied", "New", "Renamed"}));
}

} // namespace
