#include "app/editor/editor_session.h"
#include "sim_world.h"
#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUndoStack>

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
    EditorSession session(phoneMetrics(), twoPages());
    EXPECT_EQ(session.layout(), twoPages());
    EXPECT_EQ(session.baseline(), twoPages());
    EXPECT_EQ(session.metrics(), phoneMetrics());
    EXPECT_FALSE(session.edited());
    EXPECT_EQ(session.changeCount(), 0);
    ASSERT_NE(session.undoStack(), nullptr);
    EXPECT_EQ(session.undoStack()->count(), 0);
    EXPECT_EQ(session.currentPage(), 0);
}

// Edited, and the badge's count, follow whichever of the two layouts changed last.
TEST(EditorSessionTest, TheEditedStateAndCountFollowBothLayouts) {
    EditorSession session(phoneMetrics(), twoPages());
    session.setLayout(withExtraApp(twoPages()));
    EXPECT_TRUE(session.edited());
    EXPECT_EQ(session.changeCount(), 1);  // com.e added

    session.setBaseline(withExtraApp(twoPages()));  // the device now holds the edit
    EXPECT_FALSE(session.edited());
    EXPECT_EQ(session.changeCount(), 0);

    session.setLayout(twoPages());
    EXPECT_TRUE(session.edited());
    EXPECT_EQ(session.changeCount(), 1);  // com.e removed
}

// The count is worked out once per change of either layout, by the counter given.
TEST(EditorSessionTest, TheCountIsWorkedOutOncePerChange) {
    EditorSession session(phoneMetrics(), twoPages());
    int calls = 0;
    session.setChangeCounter([&](const HomeScreenLayout&, const HomeScreenLayout&) {
        ++calls;
        return std::size_t{7};
    });
    EXPECT_EQ(session.changeCount(), 0);
    EXPECT_EQ(calls, 0);  // unedited: nothing to count
    session.setLayout(withExtraApp(twoPages()));
    EXPECT_EQ(session.changeCount(), 7);
    EXPECT_EQ(session.changeCount(), 7);
    EXPECT_EQ(calls, 1);
    auto again = withExtraApp(twoPages());
    again.pages[0].entries.pop_back();
    session.setLayout(again);
    EXPECT_EQ(session.changeCount(), 7);
    EXPECT_EQ(calls, 2);
    session.setChangeCounter([](const HomeScreenLayout&, const HomeScreenLayout&) { return std::size_t{3}; });
    EXPECT_EQ(session.changeCount(), 3);  // a new counter is asked afresh
}

// Each setter signals once on a change and not at all when given the value it holds.
TEST(EditorSessionTest, SettersSignalOnlyOnARealChange) {
    EditorSession session(phoneMetrics(), twoPages());
    tessellon::DeviceMetrics morePages = phoneMetrics();
    morePages.maxPages += 1;
    struct Case {
        const char* name;
        void (EditorSession::*signal)();
        std::function<void()> change;
    };
    const Case cases[] = {
        {"metrics", &EditorSession::metricsChanged, [&] { session.setMetrics(morePages); }},
        {"baseline", &EditorSession::baselineChanged, [&] { session.setBaseline(withExtraApp(twoPages())); }},
        {"layout", &EditorSession::layoutChanged, [&] { session.setLayout(withExtraApp(twoPages())); }},
        {"page", &EditorSession::currentPageChanged, [&] { session.setCurrentPage(1); }},
        {"edit error", &EditorSession::editErrorChanged, [&] { session.setEditError(QStringLiteral("refused")); }},
        {"open folder", &EditorSession::openFolderChanged, [&] { session.setOpenFolder(EntryLocation::page(0, 1)); }},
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
        EditorSession session(phoneMetrics(), c.layout);
        session.setCurrentPage(c.asked);
        EXPECT_EQ(session.currentPage(), c.set);
        session.clampCurrentPage();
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

TEST(EditorSessionSlice, CanvasGeometryFollowsTheOrientation) {
    SimWorld world({simIPad("P")});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
    auto* editor = model->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->canvas().geometry(), DeviceCanvasGeometry::measuredIPadPortrait());
    int changes = 0;
    QObject::connect(&editor->canvas(), &EditorCanvas::geometryChanged, [&] { ++changes; });
    editor->canvas().setOrientation(CanvasOrientation::landscape);
    editor->canvas().setOrientation(CanvasOrientation::landscape);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(editor->canvas().geometry(), DeviceCanvasGeometry::landscapePreview());
    editor->canvas().setPortraitGeometry(std::nullopt);
    EXPECT_FALSE(editor->canvas().geometry());  // never the landscape preview for an unmeasured device
}

TEST(EditorSessionSlice, AnUnnamedDeviceIsCalledByItsUdidAndIdentityMatchesTheApp) {
    auto phone = simPhone("A");
    SimWorld world({phone});
    world.sim.addFault(simFault(Channel::lockdown, "GetValue", Fault::Action::errorReply, -1));
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    ASSERT_NE(model->editor(), nullptr);
    EXPECT_EQ(model->editor()->deviceName(), QStringLiteral("A"));
    EXPECT_EQ(model->editor()->connection()->identity(), model->connection().get());
}

}  // namespace
}  // namespace quorvane
