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

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace quorvane {
namespace {

namespace b = tessellon::build;
using tessellon::HomeScreenLayout;
using testing::waitUntil;

const std::string udid = "00008110-000A1B2C3D4E5F60";

HomeScreenLayout twoApps() { return b::layout(b::dock{}, b::pages{{b::app("com.a"), b::app("com.b")}}); }

HomeScreenLayout swapped() { return b::layout(b::dock{}, b::pages{{b::app("com.b"), b::app("com.a")}}); }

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

}  // namespace
}  // namespace quorvane
