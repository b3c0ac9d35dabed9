// The review sheets as the real windows present them: the editor window shows the plan and
// the report while the session holds them, and the root view shows the library while the
// application model asks for it.

#include "review_fakes.h"
#include "views/shell/shell_views_support.h"

#include "app/editor/editor_model.h"
#include "app/views/editor/editor_view.h"
#include "app/views/review/plan_sheet.h"
#include "app/views/review/report_sheet.h"
#include "app/views/review/review_parts.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/sheet_presenter.h"
#include "editor_test_access.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace quorvane {
namespace {

using namespace quorvane::testing;

class ReviewWiringTest : public ::testing::Test {
protected:
    // The main window, shown and connected to device "A".
    void connect() {
        w.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
        ASSERT_TRUE(w.model->editor());
        ASSERT_TRUE(waitUntil([&] { return editorView() != nullptr && !editor().writeFlow().busy(); }));
    }

    EditorModel& editor() { return *w.model->editor(); }
    EditorView* editorView() { return dynamic_cast<EditorView*>(w.window->root()->content()); }
    QDialog* editorSheet() { return editorView() ? editorView()->currentSheet() : nullptr; }

    // Plans an edit through the window's Apply Changes and waits for the review.
    PlanSheet* review() {
        editor().edit(editor().session().undoStack(), swapFirstTwo);
        editorView()->applyButton()->click();
        if (!waitUntil([&] { return dynamic_cast<PlanSheet*>(editorSheet()) != nullptr; })) return nullptr;
        return dynamic_cast<PlanSheet*>(editorSheet());
    }

    WindowWorld w{{simPhone("A")}, reviewParts()};
};

TEST_F(ReviewWiringTest, PlanSheetFollowsThePlanAndEveryDismissalDropsIt) {
    connect();
    PlanSheet* sheet = review();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(editor().writeFlow().plan());
    EXPECT_EQ(sheet->plan().target, editor().writeFlow().plan()->target);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());

    // Escape cancels: the plan is gone, nothing was written, the sheet goes.
    const QPointer<QDialog> first = sheet;
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(editor().writeFlow().plan());
    EXPECT_TRUE(waitUntil([&] { return first.isNull() && editorSheet() == nullptr; }));
    EXPECT_EQ(w.world.sim.iconStateWrites("A"), 0);

    // A new plan gets a new sheet; clearing the plan elsewhere takes it away.
    editorView()->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<PlanSheet*>(editorSheet()) != nullptr; }));
    const QPointer<QDialog> second = editorSheet();
    editor().closePlan();
    EXPECT_TRUE(waitUntil([&] { return second.isNull() && editorSheet() == nullptr; }));
    EXPECT_EQ(w.world.sim.iconStateWrites("A"), 0);
}

// The review asked for by Preview is only to look: it opens on Cancel and a Return writes
// nothing. Asked for by Apply Changes it opens on Apply to Device.
TEST_F(ReviewWiringTest, PreviewOpensTheReviewToLookAndApplyChangesToApply) {
    connect();
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    struct Case {
        const char* what;
        std::function<void()> ask;
        const char* focused;
        int writes;
    };
    const Case cases[] = {
        {"Preview", [&] { editorView()->previewAction()->trigger(); }, "cancel", 0},
        {"Apply Changes", [&] { editorView()->applyButton()->click(); }, "apply", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.ask();
        ASSERT_TRUE(waitUntil([&] { return dynamic_cast<PlanSheet*>(editorSheet()) != nullptr; }));
        auto* sheet = dynamic_cast<PlanSheet*>(editorSheet());
        ASSERT_NE(sheet->focusWidget(), nullptr);
        EXPECT_EQ(sheet->focusWidget()->objectName(), c.focused);
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(
            waitUntil([&] { return !dynamic_cast<PlanSheet*>(editorSheet()) && !editor().writeFlow().busy(); }));
        EXPECT_EQ(w.world.sim.iconStateWrites("A"), c.writes);
    }
}

TEST_F(ReviewWiringTest, ApplyHandsThePlanToTheWriteAndTheReportSheetFollows) {
    connect();
    PlanSheet* sheet = review();
    ASSERT_NE(sheet, nullptr);
    const QPointer<QDialog> planSheet = sheet;
    sheet->applyButton()->click();
    EXPECT_FALSE(editor().writeFlow().plan());
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<ReportSheet*>(editorSheet()) != nullptr; }));
    EXPECT_TRUE(planSheet.isNull());
    auto* report = dynamic_cast<ReportSheet*>(editorSheet());
    ASSERT_TRUE(editor().writeFlow().report());
    EXPECT_EQ(report->report().snapshot.url, editor().writeFlow().report()->snapshot.url);
    EXPECT_EQ(w.world.sim.iconStateWrites("A"), 1);

    // Return closes it and clears the report.
    const QPointer<QDialog> reportSheet = report;
    QTest::keyClick(report, Qt::Key_Return);
    EXPECT_FALSE(editor().writeFlow().report());
    EXPECT_TRUE(waitUntil([&] { return reportSheet.isNull() && editorSheet() == nullptr; }));

    // A report cleared by the session takes its sheet away as well.
    ASSERT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }));
    EditorTestAccess::writeFlow(editor()).setReport(tessellon::WriteReport{});
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<ReportSheet*>(editorSheet()) != nullptr; }));
    const QPointer<QDialog> third = editorSheet();
    editor().closeReport();
    EXPECT_TRUE(waitUntil([&] { return third.isNull() && editorSheet() == nullptr; }));
}

TEST_F(ReviewWiringTest, RootViewPresentsTheLibraryWhileAskedAndAFreshOneEachTime) {
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    ui::SheetPresenter* sheets = w.window->root()->sheets();
    w.window->action("saved-layouts")->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheets->currentName() == "saved-layouts"; }));
    auto* library = dynamic_cast<SavedLayoutsSheet*>(sheets->current());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->windowModality(), Qt::WindowModal);
    // The library of the application's data root, over no device.
    EXPECT_EQ(library->library().store().root(), w.model->savedLayoutsFolder());
    ASSERT_TRUE(waitUntil([&] { return !library->library().loading(); }));
    EXPECT_TRUE(showsText(library, "Connect to a device to save its layout or apply one."));

    // Close clears the flag.
    const QPointer<QDialog> first = library;
    library->closeButton()->click();
    EXPECT_FALSE(w.model->showSavedLayouts());
    EXPECT_TRUE(waitUntil([&] { return first.isNull() && sheets->current() == nullptr; }));

    // Opened again: a new window; clearing the flag elsewhere closes it.
    w.model->setShowSavedLayouts(true);
    ASSERT_TRUE(waitUntil([&] { return sheets->currentName() == "saved-layouts"; }));
    const QPointer<QDialog> second = sheets->current();
    EXPECT_NE(second, nullptr);
    w.model->setShowSavedLayouts(false);
    EXPECT_TRUE(waitUntil([&] { return second.isNull() && sheets->current() == nullptr; }));
}

TEST_F(ReviewWiringTest, LibraryFollowsTheConnectedSession) {
    connect();
    ui::SheetPresenter* sheets = w.window->root()->sheets();
    w.model->setShowSavedLayouts(true);
    ASSERT_TRUE(waitUntil([&] { return sheets->currentName() == "saved-layouts"; }));
    auto* library = dynamic_cast<SavedLayoutsSheet*>(sheets->current());
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->saveButton(), nullptr);
    EXPECT_TRUE(library->saveButton()->isEnabled());
    EXPECT_EQ(shownToolTip(library->saveButton()),
              ui::toolTipMarkup("Capture \u2068Phone A\u2069 as it is right now, under a name"));
    // Edits that are not on the device bring the footer's note.
    EXPECT_FALSE(showsText(library, "Unapplied edits are not on the phone and are not captured. Apply them first if "
                                    "you want them in the layout."));
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    EXPECT_TRUE(waitUntil([&] {
        return showsText(library, "Unapplied edits are not on the phone and are not captured. Apply them first if "
                                  "you want them in the layout.");
    }));
}

}  // namespace
}  // namespace quorvane
