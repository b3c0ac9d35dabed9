// The review sheets' view of an editing session, over the device in memory.

#include "app/review/editor_review_adapter.h"

#include "editor/editor_kit_support.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

using ReviewAdapterTest = EditorTest;

// Swaps the first two entries of page 1; at() throws if the page or the entries are missing,
// instead of reading past the end.
void swapFirstTwo(tessellon::HomeScreenLayout& layout) {
    auto& entries = layout.pages.at(0).entries;
    std::swap(entries.at(0), entries.at(1));
}

TEST_F(ReviewAdapterTest, ReviewSheetsSeeTheSessionsNamesPlanAndReport) {
    start();
    EditorReviewAdapter adapter(&editor());
    EXPECT_EQ(adapter.deviceName(), "Test Phone");
    const auto safari = tessellon::ChangeSubject::app("com.apple.mobilesafari", std::nullopt);
    // The adapter's name equals the editor's name converted to std::string.
    EXPECT_EQ(adapter.name(safari), editor().name(safari).toStdString());
    EXPECT_EQ(adapter.name(safari), "Name of com.apple.mobilesafari");
    tessellon::App plain;
    plain.displayIdentifier = "com.example.plain";
    EXPECT_EQ(adapter.displayName(plain), editor().displayName(plain));

    // The spies count each signal, so every step can be matched to exactly one emission.
    QSignalSpy plans(&adapter, &ReviewEditor::planChanged);
    QSignalSpy reports(&adapter, &ReviewEditor::reportChanged);
    QSignalSpy changes(&adapter, &ReviewEditor::changed);
    EXPECT_FALSE(adapter.hasPlan());
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    editor().makePlan();
    // The busy flag redraws the sheets, once per flip.
    EXPECT_TRUE(adapter.busy());
    // One changed signal for the busy flag turning on.
    EXPECT_EQ(changes.count(), 1);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(adapter.busy());
    ASSERT_TRUE(adapter.hasPlan());
    EXPECT_EQ(plans.count(), 1);

    // Executing the plan sends to the in-memory device once and produces a report.
    adapter.execute(*editor().writeFlow().plan());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(adapter.hasReport());
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(device().sends(), 1);
    // Clearing the report through the adapter empties the write flow's report and emits
    // reportChanged a second time.
    adapter.clearReport();
    EXPECT_FALSE(editor().writeFlow().report());
    EXPECT_EQ(reports.count(), 2);

    editor().makePlan();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(adapter.hasPlan());
    // clearPlan goes through to the write flow as well.
    adapter.clearPlan();
    EXPECT_FALSE(editor().writeFlow().plan());

    // A session that went away leaves harmless answers.
    host().close();
    EXPECT_FALSE(adapter.busy());
    EXPECT_FALSE(adapter.hasPlan());
    EXPECT_FALSE(adapter.hasReport());
    EXPECT_EQ(adapter.name(safari), safari.label());
}

}  // namespace
}  // namespace quorvane::testing
