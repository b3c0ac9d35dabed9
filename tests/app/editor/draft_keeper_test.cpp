// The draft keeper's disk work: on the executor handed in, and done here when that executor
// takes nothing (it is going), so no draft asked for is left unwritten.
#include "app/core/clock.h"
#include "app/core/executors.h"
#include "app/editor/draft_keeper.h"
#include "app/editor/editor_session.h"
#include "app_test_support.h"
#include "editor_test_access.h"
#include "support/layout_builder.h"

#include "tessellon/concurrency/work_pool.h"
#include "tessellon/fileio/file_io.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace quorvane {
namespace {

namespace b = tessellon::build;
namespace fs = std::filesystem;
using tessellon::HomeScreenLayout;
using testing::waitUntil;

const std::string udid = "00008110-000A1B2C3D4E5F60";

HomeScreenLayout twoApps() { return b::layout(b::dock{}, b::pages{{b::app("com.a"), b::app("com.b")}}); }

HomeScreenLayout swapped() { return b::layout(b::dock{}, b::pages{{b::app("com.b"), b::app("com.a")}}); }

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

int fullDisk(int) {
    errno = ENOSPC;
    return -1;
}

// Runs work on a pool of one and notes the threads it ran on; or, dropping, takes nothing.
class NotingExecutor final : public tessellon::Executor {
public:
    explicit NotingExecutor(bool dropping) : dropping_(dropping) {}
    void post(std::function<void()> work) override {
        ++posted;
        if (dropping_) return;
        pool_.post([this, work = std::move(work)] {
            {
                std::lock_guard lock(mutex_);
                threads_.insert(std::this_thread::get_id());
            }
            work();
        });
    }
    std::set<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::atomic<int> posted = 0;

private:
    bool dropping_;
    mutable std::mutex mutex_;
    std::set<std::thread::id> threads_;
    tessellon::WorkPool pool_{1};
};

class DraftKeeperTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    Executors executors;
    ManualClock clock;
    EditorSession session{executors, tessellon::DeviceMetrics{4, 6, 4, 15, 3, 3, 15}, twoApps()};
    std::shared_ptr<const tessellon::DraftStore> store =
        std::make_shared<const tessellon::DraftStore>(std::filesystem::path(folder.path().toStdString()) / "Drafts");

    std::optional<tessellon::Draft> draft() const { return store->load(udid); }
};

TEST_F(DraftKeeperTest, TheDiskWorkRunsOnTheExecutorHandedIn) {
    auto executor = std::make_shared<NotingExecutor>(false);
    {
        DraftKeeper keeper(session, udid, store, clock, executor, std::nullopt);
        EditorTestAccess::SessionWriter(session).setLayout(swapped());
        clock.advance(DraftKeeper::delay);
        ASSERT_TRUE(waitUntil([&] { return draft().has_value(); }));
        EXPECT_EQ(draft()->layout, swapped());
        EXPECT_GE(executor->posted.load(), 1);
        ASSERT_FALSE(executor->threads().empty());
        EXPECT_FALSE(executor->threads().contains(std::this_thread::get_id()));
    }
}

TEST_F(DraftKeeperTest, WorkAnExecutorDoesNotTakeIsDoneHere) {
    auto executor = std::make_shared<NotingExecutor>(true);
    {
        DraftKeeper keeper(session, udid, store, clock, executor, std::nullopt);
        EditorTestAccess::SessionWriter(session).setLayout(swapped());
        clock.advance(DraftKeeper::delay);
        EXPECT_GE(executor->posted.load(), 1);
        EXPECT_FALSE(draft());
        keeper.saveNow();
        ASSERT_TRUE(draft());
        EXPECT_EQ(draft()->layout, swapped());
        // Undone: the removal is asked for, and done as the keeper goes.
        EditorTestAccess::SessionWriter(session).setLayout(twoApps());
        clock.advance(DraftKeeper::delay);
        EXPECT_TRUE(draft());
    }
    EXPECT_FALSE(draft());
}

// The ways a draft cannot be kept while a person edits: its folder is a file, or a link (which
// the data folder refuses), or the disk is full. Each is told at once and given as the reason
// the edits are not kept; none is ever taken as kept, and keeping resumes once it can.
TEST_F(DraftKeeperTest, EditsThatCannotBeKeptAreToldAndNeverTakenAsKept) {
    const fs::path data = fs::path(folder.path().toStdString()) / "Quorvane";
    tessellon::fileio::guardDataFolder(data);  // as the app guards its own
    const fs::path drafts = data / "Drafts";
    const fs::path elsewhere = fs::path(folder.path().toStdString()) / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
    } cases[] = {
        {"Drafts is a file",
         [&] {
             fs::remove_all(drafts);
             writeText(drafts, "not a folder");
         },
         [&] { fs::remove(drafts); }},
        {"Drafts is a link",
         [&] {
             fs::remove_all(drafts);
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, drafts);
         },
         [&] { fs::remove(drafts); }},
        {"the disk is full", [] { tessellon::fileio::replaceSyncStep(&fullDisk); },
         [] { tessellon::fileio::replaceSyncStep(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(data);
        auto guarded = std::make_shared<const tessellon::DraftStore>(drafts);
        EditorSession edited{executors, tessellon::DeviceMetrics{4, 6, 4, 15, 3, 3, 15}, twoApps()};
        DraftKeeper keeper(edited, udid, guarded, clock, executors.library(), std::nullopt);
        c.spoil();
        EditorTestAccess::SessionWriter(edited).setLayout(swapped());
        clock.advance(DraftKeeper::delay);
        // Told without waiting for the program's end.
        ASSERT_TRUE(waitUntil([&] { return keeper.keepFailureUntold(); }));
        ASSERT_TRUE(keeper.keepFailure() && !keeper.keepFailure()->isEmpty());
        // In the words the other front ends give, not the standard library's.
        EXPECT_TRUE(keeper.keepFailure()->startsWith("the data folder cannot be used ("))
            << keeper.keepFailure()->toStdString();
        // The reason may name the write's own temporary file: each try gives its own.
        auto notKept = keeper.saveNow();
        ASSERT_TRUE(notKept);
        EXPECT_EQ(notKept, keeper.keepFailure());
        EXPECT_FALSE(fs::exists(elsewhere / (udid + ".plist")));
        keeper.dismissKeepFailure();
        EXPECT_FALSE(keeper.keepFailureUntold());
        notKept = keeper.saveNow();  // still not kept, and not told again
        ASSERT_TRUE(notKept);
        EXPECT_EQ(notKept, keeper.keepFailure());
        EXPECT_FALSE(keeper.keepFailureUntold());

        c.mend();
        EXPECT_EQ(keeper.saveNow(), std::nullopt);
        EXPECT_FALSE(keeper.keepFailure());
        ASSERT_TRUE(guarded->load(udid));
        EXPECT_EQ(guarded->load(udid)->layout, swapped());
        // A failure after a write that worked is told again.
        c.spoil();
        EXPECT_TRUE(keeper.saveNow());
        EXPECT_TRUE(keeper.keepFailureUntold());
        c.mend();
        fs::remove_all(data);
    }
}

// A draft found that cannot be read stays as it is until the person answers: no edit replaces
// it, no discard of the edits removes it, and a keeper that goes unanswered leaves it. Set
// aside, it keeps its bytes under another name; discarded, it goes; either way the session's
// edits are kept from then on.
TEST_F(DraftKeeperTest, ADraftThatCannotBeReadStaysUntilThePersonSaysWhatBecomesOfIt) {
    const fs::path file = store->file(udid);
    const std::string damaged = "bplist00 damaged";
    const QString why = QStringLiteral("the draft cannot be read: an unknown version");
    for (const bool keepAside : {true, false}) {
        SCOPED_TRACE(keepAside ? "kept aside" : "discarded");
        fs::create_directories(store->root());
        writeText(file, damaged);
        EditorSession edited{executors, tessellon::DeviceMetrics{4, 6, 4, 15, 3, 3, 15}, twoApps()};
        {
            DraftKeeper unanswered(edited, udid, store, clock, executors.library(), std::nullopt, why);
            EXPECT_EQ(unanswered.unreadableOffer(), why);
            EXPECT_FALSE(unanswered.offer());
            EXPECT_EQ(unanswered.saveNow(), std::nullopt);  // nothing edited: nothing removed
            EditorTestAccess::SessionWriter(edited).setLayout(swapped());
            clock.advance(DraftKeeper::delay);
            EXPECT_TRUE(unanswered.saveNow());  // edits not kept: the found file waits
            unanswered.discard();
        }
        EXPECT_EQ(tessellon::fileio::readText(file), damaged);

        DraftKeeper keeper(edited, udid, store, clock, executors.library(), std::nullopt, why);
        QSignalSpy offers(&keeper, &DraftKeeper::offerChanged);
        if (keepAside) keeper.setAsideUnreadable();
        else keeper.discardUnreadable();
        EXPECT_FALSE(keeper.unreadableOffer());
        EXPECT_EQ(offers.count(), 1);
        if (keepAside) EXPECT_EQ(tessellon::fileio::readText(file.string() + ".unreadable"), damaged);
        else EXPECT_FALSE(fs::exists(file.string() + ".unreadable"));
        EXPECT_EQ(keeper.saveNow(), std::nullopt);
        ASSERT_TRUE(draft());
        EXPECT_EQ(draft()->layout, swapped());
        EditorTestAccess::SessionWriter(edited).setLayout(twoApps());
        fs::remove_all(store->root());
    }
}

// The folder swapped for a link after the offer: the file cannot be set aside, so it stays
// where it was, and the edits are told not kept rather than written over it.
TEST_F(DraftKeeperTest, ADraftThatCannotBeSetAsideStaysAndTheEditsAreToldNotKept) {
    const fs::path data = fs::path(folder.path().toStdString()) / "Quorvane";
    tessellon::fileio::guardDataFolder(data);  // as the app guards its own
    auto guarded = std::make_shared<const tessellon::DraftStore>(data / "Drafts");
    const fs::path moved = data / "Drafts-moved";
    fs::create_directories(moved);
    writeText(moved / guarded->file(udid).filename(), "damaged");
    fs::create_directory_symlink(moved, guarded->root());
    DraftKeeper keeper(session, udid, guarded, clock, executors.library(), std::nullopt,
                       QStringLiteral("the draft cannot be read: not a dictionary"));
    keeper.setAsideUnreadable();
    EXPECT_FALSE(keeper.unreadableOffer());
    ASSERT_TRUE(keeper.keepFailure());
    EXPECT_TRUE(keeper.keepFailure()->startsWith("the draft that could not be read could not be set aside: "))
        << keeper.keepFailure()->toStdString();
    EXPECT_TRUE(keeper.keepFailureUntold());
    EditorTestAccess::SessionWriter(session).setLayout(swapped());
    clock.advance(DraftKeeper::delay);
    EXPECT_EQ(keeper.saveNow(), keeper.keepFailure());
    EXPECT_EQ(tessellon::fileio::listNames(moved), std::vector<std::string>{guarded->file(udid).filename().string()});
    EXPECT_EQ(tessellon::fileio::readText(moved / guarded->file(udid).filename()), "damaged");
}

}  // namespace
}  // namespace quorvane
