// The library window's view of a real editing session.

#include "app/review/app_saved_layouts_host.h"
#include "app/review/editor_review_adapter.h"
#include "app/review/saved_layouts_presentation.h"

#include "sim_world.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// A simulated world with one phone "A" and an AppModel over it; editor() dereferences the model's
// editor, which exists only after connect().
class EditorReviewAdapterTest : public ::testing::Test {
protected:
    void connect() {
        ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
        ASSERT_NE(model->editor(), nullptr);
        // Waits until the first read has finished, so each test starts from an idle write flow.
        ASSERT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }));
    }
    EditorModel& editor() { return *model->editor(); }

    // Keeps the session busy with a reload whose read answers late.
    void slowReload() {
        // Delays the reply to springboard's getIconState by 500 ms; the revert then stays busy
        // long enough to be observed.
        simdevice::Fault slow = simFault(Channel::springboard, "getIconState", Fault::Action::delayReply);
        slow.delay = std::chrono::milliseconds(500);
        world.sim.addFault(slow);
        editor().revert();
    }

    // The world is declared before the model, so it is built first and makeModel can use it.
    SimWorld world{{simPhone("A")}};
    std::unique_ptr<AppModel> model = world.makeModel();
};

TEST_F(EditorReviewAdapterTest, LibraryHostFollowsTheSession) {
    AppSavedLayoutsHost host(model.get());
    QSignalSpy changes(&host, &SavedLayoutsHost::changed);
    // Before connecting, the host reports no editor, no busy session and no edits.
    EXPECT_FALSE(host.hasEditor());
    EXPECT_FALSE(host.busy());
    EXPECT_FALSE(host.hasUnappliedEdits());

    connect();
    // Connecting emits changed at least once; the count is kept so that one edit can be shown to
    // add exactly one more.
    EXPECT_GE(changes.count(), 1);
    EXPECT_TRUE(host.hasEditor());
    EXPECT_EQ(host.udid(), "A");
    EXPECT_EQ(host.deviceName(), "Phone A");
    const int before = changes.count();
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    EXPECT_TRUE(host.hasUnappliedEdits());
    EXPECT_EQ(changes.count(), before + 1);

    // closeSavedLayouts clears the flag that was set on the model just before.
    model->setShowSavedLayouts(true);
    host.closeSavedLayouts();
    EXPECT_FALSE(model->showSavedLayouts());
}

TEST_F(EditorReviewAdapterTest, ASaveThatReachesABusySessionGivesItsBusyText) {
    connect();
    AppSavedLayoutsHost host(model.get());
    slowReload();
    ASSERT_TRUE(host.busy());
    // The coroutine catches the failed save and returns the exception, so it can be worded by the
    // same message function the library uses.
    auto failed = start([](AppSavedLayoutsHost& h) -> Task<std::exception_ptr> {
        std::exception_ptr error;
        try {
            co_await h.saveCurrentLayout("Busy");
        } catch (const std::exception&) {
            error = std::current_exception();
        }
        co_return error;
    }(host));
    ASSERT_TRUE(waitUntil([&] { return failed->done(); }));
    // Checks that the exception pointer is not null, that is, the busy save threw.
    ASSERT_TRUE(*failed->value);
    EXPECT_EQ(SavedLayoutsPresentation::message(*failed->value, nullptr, host.deviceName()),
              "Wait for the current operation to finish (Reloading from device…) before saving a layout.");
    // The reload must finish before the second save, which needs an idle session.
    ASSERT_TRUE(waitUntil([&] { return !host.busy(); }));

    // Idle: the device's layout is saved, not the edits.
    const auto onDevice = editor().session().baseline();
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    auto saved = start(host.saveCurrentLayout("Idle"));
    ASSERT_TRUE(waitUntil([&] { return saved->done(); }));
    EXPECT_EQ(saved->value->name, "Idle");
    EXPECT_EQ(saved->value->source.udid, "A");
    // The save is named Idle and comes from device A, while the session's layout still holds the
    // unsaved swap.
    EXPECT_NE(editor().session().layout(), onDevice);
}

TEST_F(EditorReviewAdapterTest, StagingAnotherDevicesRecordIsRefusedBySession) {
    connect();
    AppSavedLayoutsHost host(model.get());
    auto saved = start(host.saveCurrentLayout("Mine"));
    ASSERT_TRUE(waitUntil([&] { return saved->done(); }));
    tessellon::SavedLayout foreign = *saved->value;
    // Changing only the UDID makes the record look as if it came from another device.
    foreign.source.udid = "B";
    host.stageSavedLayout(foreign);
    ASSERT_TRUE(editor().session().editError());
    EXPECT_EQ(*editor().session().editError(),
              "\"\u2068Mine\u2069\" was captured on another device and cannot be edited here. Use Apply "
              "Anyway to plan it against this device.");

    // The session's own record is staged onto its undo stack.
    editor().dismissEditError();
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    const auto edited = editor().session().layout();
    // The session's own record is staged after an edit; once the write flow settles, the layout
    // equals the baseline the record was saved from.
    host.stageSavedLayout(*saved->value);
    ASSERT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }));
    EXPECT_EQ(editor().session().layout(), editor().session().baseline());
    // One undo brings back the edited layout, so staging was a single step on the undo stack.
    editor().session().undoStack()->undo();
    EXPECT_EQ(editor().session().layout(), edited);
}

}  // namespace
}  // namespace quorvane
