#include "app/editor/editor_model.h"
#include "app/editor/editor_session.h"
#include "app_test_support.h"
#include "support/layout_builder.h"

#include "editor_test_access.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/operations/layout_editing.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUndoStack>

#include <atomic>
#include <future>
#include <random>
#include <utility>

namespace quorvane {
namespace {

using namespace quorvane::testing;
namespace b = tessellon::build;
using tessellon::EntryLocation;
using tessellon::HomeScreenLayout;

// Dock: a; page 0: b, c; page 1: d.
HomeScreenLayout twoPages() {
    return b::layout(b::dock{b::app("com.a")}, b::pages{{b::app("com.b"), b::app("com.c")}, {b::app("com.d")}});
}

tessellon::DeviceMetrics phoneMetrics() { return tessellon::DeviceMetrics{4, 6, 4, 15, 3, 3, 15}; }

HomeScreenLayout withExtraApp(HomeScreenLayout l) {
    l.pages[1].entries.push_back(b::app("com.e"));
    return l;
}

TEST(EditorSessionTest, StartsUneditedOnTheBaselineWithAnEmptyUndoStack) {
    Executors executors;
    EditorSession session(executors, phoneMetrics(), twoPages());
    EXPECT_EQ(session.layout(), twoPages());
    EXPECT_EQ(session.baseline(), twoPages());
    EXPECT_EQ(session.metrics(), phoneMetrics());
    EXPECT_FALSE(session.edited());
    EXPECT_EQ(countWhenKnown(session), 0);
    ASSERT_NE(session.undoStack(), nullptr);
    EXPECT_EQ(session.undoStack()->count(), 0);
    EXPECT_EQ(session.currentPage(), 0);
}

// Edited, and the badge's count, follow whichever of the two layouts changed last.
TEST(EditorSessionTest, TheEditedStateAndCountFollowBothLayouts) {
    Executors executors;
    EditorSession session(executors, phoneMetrics(), twoPages());
    auto write = EditorTestAccess::writer(session);
    write.setLayout(withExtraApp(twoPages()));
    EXPECT_TRUE(session.edited());
    EXPECT_EQ(countWhenKnown(session), 1);  // com.e added

    write.setBaseline(withExtraApp(twoPages()));  // the device now holds the edit
    EXPECT_FALSE(session.edited());
    EXPECT_EQ(countWhenKnown(session), 0);

    write.setLayout(twoPages());
    EXPECT_TRUE(session.edited());
    EXPECT_EQ(countWhenKnown(session), 1);  // com.e removed
}

// An edit of one page is counted as it is made, once the store pool is done with the state
// the count goes on from; the count is the summary's, undo and redo included.
TEST(EditorSessionTest, AnEditOfOnePageIsCountedAtOnce) {
    Executors executors;
    EditorSession session(executors, phoneMetrics(), twoPages());
    auto write = EditorTestAccess::writer(session);
    QSignalSpy counted(&session, &EditorSession::changeCountChanged);
    write.setLayout(withExtraApp(twoPages()));
    ASSERT_TRUE(counted.count() > 0 || counted.wait(5000));
    const HomeScreenLayout added = session.layout();
    HomeScreenLayout swapped = added;
    std::swap(swapped.pages[0].entries[0], swapped.pages[0].entries[1]);
    const std::vector<HomeScreenLayout> steps{swapped, added, swapped};  // an edit, undone, redone
    for (const auto& layout : steps) {
        const int heard = int(counted.count());
        write.setLayout(layout);
        ASSERT_TRUE(session.knownChangeCount().has_value());
        EXPECT_EQ(*session.knownChangeCount(),
                  int(tessellon::LayoutChangeSummary::summarize(session.baseline(), layout).size()));
        EXPECT_EQ(counted.count(), heard + 1);
    }
}

// The count is worked out once per change of either layout, by the counter given.
TEST(EditorSessionTest, TheCountIsWorkedOutOncePerChange) {
    Executors executors;
    EditorSession session(executors, phoneMetrics(), twoPages());
    auto write = EditorTestAccess::writer(session);
    // The counter owns what it counts with: it runs on the store pool.
    auto calls = std::make_shared<std::atomic<int>>(0);
    write.setChangeCounter([calls](const HomeScreenLayout&, const HomeScreenLayout&) {
        ++*calls;
        return std::size_t{7};
    });
    EXPECT_EQ(countWhenKnown(session), 0);
    EXPECT_EQ(*calls, 0);  // unedited: nothing to count
    write.setLayout(withExtraApp(twoPages()));
    EXPECT_EQ(countWhenKnown(session), 7);
    EXPECT_EQ(countWhenKnown(session), 7);
    EXPECT_EQ(*calls, 1);
    auto again = withExtraApp(twoPages());
    again.pages[0].entries.pop_back();
    write.setLayout(again);
    EXPECT_EQ(countWhenKnown(session), 7);
    EXPECT_EQ(*calls, 2);
    write.setChangeCounter([](const HomeScreenLayout&, const HomeScreenLayout&) { return std::size_t{3}; });
    EXPECT_EQ(countWhenKnown(session), 3);  // a new counter is asked afresh
}

// Random moves of apps, folders and folder members, and now and then the device taking the
// edit: the count made off the GUI thread is the change summary's length at every step, and
// the count made known by the signal is the one of the layouts as they then stand.
TEST(EditorSessionTest, TheCountFollowsRandomEditsAsTheSummaryCountsThem) {
    std::mt19937 random(20261215);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<std::vector<tessellon::LayoutEntry>> pages;
    for (int p = 0; p < 4; ++p) {
        std::vector<tessellon::LayoutEntry> entries;
        for (int k = 0; k < 6; ++k) entries.emplace_back(b::app("com.p" + std::to_string(p) + "." + std::to_string(k)));
        entries.emplace_back(b::folder(p % 2 ? "Games" : "Tools", {{b::app("com.f" + std::to_string(p) + ".a"),
                                                                    b::app("com.f" + std::to_string(p) + ".b")}}));
        pages.push_back(std::move(entries));
    }
    const HomeScreenLayout start = b::layout(b::dock{b::app("com.dock")}, b::pages{std::move(pages)});
    Executors executors;
    EditorSession session(executors, phoneMetrics(), start);
    auto write = EditorTestAccess::writer(session);
    QSignalSpy known(&session, &EditorSession::changeCountChanged);
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        HomeScreenLayout next = session.layout();
        const auto page = static_cast<std::int64_t>(pick(next.pages.size()));
        const auto& entries = std::as_const(next.pages)[static_cast<std::size_t>(page)].entries;
        const auto slot = static_cast<std::int64_t>(pick(entries.size()));
        const auto to = static_cast<std::int64_t>(pick(next.pages.size() + 1));
        const EntryLocation from = pick(4) == 0 && entries[static_cast<std::size_t>(slot)].isFolder()
                                       ? EntryLocation::folder(page, slot, 0, 0)
                                       : EntryLocation::page(page, slot);
        try {
            tessellon::LayoutEdits::move(next, from, EntryLocation::page(to, static_cast<std::int64_t>(pick(8))));
        } catch (const tessellon::EditError&) {
            continue;
        }
        write.setLayout(next);
        if (pick(10) == 0) write.setBaseline(next);
        const auto expected = static_cast<int>(
            session.edited() ? tessellon::LayoutChangeSummary::summarize(session.baseline(), session.layout()).size()
                             : 0);
        if (pick(2) == 0) {
            EXPECT_EQ(countWhenKnown(session), expected);
        } else {
            if (!session.knownChangeCount()) {
                ASSERT_TRUE(known.wait(5000));
            }
            EXPECT_EQ(session.knownChangeCount(), expected);
        }
    }
}

// Until the count is made the badge's count is unknown; a count overtaken by another edit is
// never made known, and the one that is belongs to the layouts as they stand.
TEST(EditorSessionTest, OnlyTheCountOfTheCurrentLayoutsIsMadeKnown) {
    Executors executors;
    EditorSession session(executors, phoneMetrics(), twoPages());
    auto write = EditorTestAccess::writer(session);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Owned by the counter: an overtaken count may still run after the test.
    auto calls = std::make_shared<std::atomic<int>>(0);
    write.setChangeCounter([released, calls](const HomeScreenLayout&, const HomeScreenLayout& layout) {
        released.wait();
        ++*calls;
        return layout.pages[1].entries.size();
    });
    QSignalSpy known(&session, &EditorSession::changeCountChanged);
    write.setLayout(withExtraApp(twoPages()));
    EXPECT_EQ(session.knownChangeCount(), std::nullopt);
    auto more = withExtraApp(withExtraApp(twoPages()));
    write.setLayout(more);
    EXPECT_EQ(session.knownChangeCount(), std::nullopt);
    release.set_value();
    ASSERT_TRUE(known.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(known.count(), 1);
    EXPECT_EQ(session.knownChangeCount(), 3);
    EXPECT_EQ(countWhenKnown(session), 3);
    EXPECT_LE(*calls, 2);
}

// Each setter signals once on a change and not at all when given the value it holds.
TEST(EditorSessionTest, SettersSignalOnlyOnARealChange) {
    Executors executors;
    EditorSession session(executors, phoneMetrics(), twoPages());
    auto write = EditorTestAccess::writer(session);
    tessellon::DeviceMetrics morePages = phoneMetrics();
    morePages.maxPages += 1;
    struct Case {
        const char* name;
        void (EditorSession::*signal)();
        std::function<void()> change;
    };
    const Case cases[] = {
        {"metrics", &EditorSession::metricsChanged, [&] { write.setMetrics(morePages); }},
        {"baseline", &EditorSession::baselineChanged, [&] { write.setBaseline(withExtraApp(twoPages())); }},
        {"layout", &EditorSession::layoutChanged, [&] { write.setLayout(withExtraApp(twoPages())); }},
        {"page", &EditorSession::currentPageChanged, [&] { write.setCurrentPage(1); }},
        {"edit error", &EditorSession::editErrorChanged, [&] { write.setEditError(QStringLiteral("refused")); }},
        {"open folder", &EditorSession::openFolderChanged, [&] { write.setOpenFolder(EntryLocation::page(0, 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(&session, c.signal);
        c.change();
        c.change();
        EXPECT_EQ(spy.count(), 1);
    }
    // Setting the layout does not touch the baseline, nor the baseline the layout.
    EXPECT_EQ(session.layout(), withExtraApp(twoPages()));
    EXPECT_EQ(session.baseline(), withExtraApp(twoPages()));
    EXPECT_FALSE(session.edited());
}

TEST(EditorSessionTest, ThePageStaysWithinThePages) {
    struct Case {
        const char* what;
        HomeScreenLayout layout;
        int asked;
        int set;      // after setCurrentPage
        int clamped;  // after clampCurrentPage
    };
    const Case cases[] = {
        {"a page that exists", twoPages(), 1, 1, 1},
        {"past the last page", twoPages(), 5, 5, 1},
        {"below zero", twoPages(), -3, 0, 0},
        {"no pages at all", b::layout(b::dock{b::app("com.a")}), 2, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Executors executors;
        EditorSession session(executors, phoneMetrics(), c.layout);
        auto write = EditorTestAccess::writer(session);
        write.setCurrentPage(c.asked);
        EXPECT_EQ(session.currentPage(), c.set);
        write.clampCurrentPage();
        EXPECT_EQ(session.currentPage(), c.clamped);
    }
}

TEST(ConnectionLostErrorTest, NamesTheTransport) {
    struct Case {
        tessellon::TransportKind transport;
        const char* expected;
    };
    const Case cases[] = {
        {tessellon::TransportKind::network,
         "Kitchen iPad is not reachable over Wi-Fi. Unlock it or plug it in; Quorvane keeps trying to reconnect. Your "
         "edits are kept."},
        {tessellon::TransportKind::usb,
         "Kitchen iPad is not reachable over USB. Check the cable; Quorvane keeps trying to reconnect. Your edits are "
         "kept."},
        {tessellon::TransportKind::unknown,
         "Kitchen iPad is not reachable over USB. Check the cable; Quorvane keeps trying to reconnect. Your edits are "
         "kept."},
    };
    for (const auto& c : cases) {
        const ConnectionLostError error(QStringLiteral("Kitchen iPad"), c.transport);
        EXPECT_EQ(error.description(), c.expected);
        EXPECT_STREQ(error.what(), c.expected);
    }
}

}  // namespace
}  // namespace quorvane
