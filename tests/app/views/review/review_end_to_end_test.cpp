// Whole roads through the main window against simulated devices: edit, review, write,
// report; save a layout and apply it back; apply another device's layout after the warning.

#include "review_fakes.h"
#include "views/shell/shell_views_support.h"

#include "app/core/bidi.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_view.h"
#include "app/views/review/plan_sheet.h"
#include "app/views/review/report_sheet.h"
#include "app/views/review/review_parts.h"
#include "app/views/review/saved_layout_row_view.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/sheet_presenter.h"
#include "tessellon/codec/layout_codec.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// The log category the layout library writes under; the save test reads the last message in it to
// check the wording of a successful save.
const QString kLayouts = QStringLiteral("com.fennimoor.quorvane.layouts");

// A phone whose read-back after a write swaps the first two apps of its first page.
DeviceScenario unruly(const std::string& udid) {
    // Starts from the ordinary simulated phone, so apart from its udid only the write perturbation
    // sets it apart from simPhone devices.
    DeviceScenario d = simPhone(udid);
    simdevice::WritePerturbation::Swap swap;
    // List 1 is the same list withOwnApp extends as the first page. The unclean-write test expects
    // exactly one difference sentence from this swap, naming page 1.
    swap.list = 1;
    swap.first = 1;
    swap.second = 2;
    d.perturbation.swap = swap;
    return d;
}

// A phone with one app of its own on its first page.
DeviceScenario withOwnApp(const std::string& udid) {
    DeviceScenario d = simPhone(udid);
    // The app goes at the end of icon-state list 1. The cross-device test relies on that when it
    // removes it with pop_back from page 0 of the decoded layout.
    d.iconState.asArray()->at(1).asArray()->push_back(simApp("com.example.only", "Only Here"));
    // Also listed as installed on this phone only, so a plain second phone lacks it and a plan
    // that carries this layout over predicts it dropped.
    d.installedApps.push_back({"com.example.only", "Only Here", std::nullopt});
    return d;
}

// Each test opens a WindowWorld of simulated devices and drives the real main window through its
// buttons. It then checks the sheets shown and the simulator's own count of icon-state writes.
class ReviewEndToEndTest : public ::testing::Test {
protected:
    // The window must be exposed before clicks and sheet lookups behave. A failed ASSERT inside
    // this helper returns only from the helper, so tests check the helpers' results themselves.
    void open(std::vector<DeviceScenario> devices) {
        w = std::make_unique<WindowWorld>(std::move(devices), reviewParts());
        w->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window.get()));
    }

    // Waits past the connection until the editor view is the root content and the write flow is
    // idle. Applying earlier would find the session still busy with its first read.
    void connect(const std::string& udid) {
        ASSERT_TRUE(SimWorld::connectAndWait(*w->model, udid));
        ASSERT_TRUE(w->model->editor());
        ASSERT_TRUE(waitUntil([&] { return editorView() != nullptr && !editor().writeFlow().busy(); }));
    }

    // Dereferences without a check, so it is only usable between connect and a disconnect; the
    // cross-device test connects again before using it.
    EditorModel& editor() { return *w->model->editor(); }
    // Null while the root shows anything other than the editor view, for example before a device
    // is connected.
    EditorView* editorView() { return dynamic_cast<EditorView*>(w->window->root()->content()); }
    template <class Sheet>
    Sheet* editorSheet() {
        // Sheets appear after asynchronous work, so this polls. It returns null if no sheet of
        // that type appears before waitUntil gives up, which is why callers ASSERT_NE on the
        // result.
        if (!waitUntil([&] { return editorView() && dynamic_cast<Sheet*>(editorView()->currentSheet()); }))
            return nullptr;
        return dynamic_cast<Sheet*>(editorView()->currentSheet());
    }
    tessellon::HomeScreenLayout onDevice(const std::string& udid) {
        // Decodes what the simulator holds now, so comparisons reflect the device rather than what
        // the session believes it wrote.
        return tessellon::LayoutCodec::decode(w->world.sim.iconState(udid));
    }

    // Edits, plans through Apply Changes, and waits for the review.
    PlanSheet* reviewAnEdit() {
        // Pushes one edit on the session's undo stack. Apply Changes then plans it, and the plan
        // is shown in the review sheet.
        editor().edit(editor().session().undoStack(), swapFirstTwo);
        editorView()->applyButton()->click();
        return editorSheet<PlanSheet>();
    }

    // "Apply to Device", then the report as the window shows it.
    ReportSheet* applyAndReport(PlanSheet* review) {
        // Apply on the review starts the write; the report sheet only appears once the write and
        // its read-back have finished.
        review->applyButton()->click();
        return editorSheet<ReportSheet>();
    }

    // Closes the report and waits for the reload that follows the write.
    void closeReport(ReportSheet* report) {
        // The report is cleared synchronously on close, but the reload after the write ends later,
        // so the wait covers both an idle flow and no sheet left.
        report->closeButton()->click();
        EXPECT_FALSE(editor().writeFlow().report());
        EXPECT_TRUE(waitUntil([&] { return !editor().writeFlow().busy() && editorView()->currentSheet() == nullptr; }));
    }

    SavedLayoutsSheet* openLibrary() {
        // The library is opened through a window action and shown by the root's sheet presenter,
        // not by the editor view.
        w->window->action("saved-layouts")->trigger();
        ui::SheetPresenter* sheets = w->window->root()->sheets();
        if (!waitUntil([&] { return sheets->currentName() == "saved-layouts"; })) return nullptr;
        auto* library = dynamic_cast<SavedLayoutsSheet*>(sheets->current());
        // Waits for the records to load, then gives queued events one more pass before callers
        // search the rows.
        if (!library || !waitUntil([&] { return !library->library().loading(); })) return nullptr;
        QCoreApplication::processEvents();
        return library;
    }

    // Matches by saved layout name among the rows visible in the library, skipping rows without a
    // layout. It returns the first match or null.
    static SavedLayoutRowView* row(SavedLayoutsSheet* library, const std::string& name) {
        for (auto* r : childrenOf<SavedLayoutRowView>(library))
            if (r->isVisibleTo(library) && r->row().layout() && r->row().layout()->name == name) return r;
        return nullptr;
    }

    // Saves the device's layout under `name` through the window's prompt.
    void saveThroughPrompt(SavedLayoutsSheet* library, const QString& name) {
        // The count before saving lets success show up as growth. A refused save leaves the count
        // unchanged and sets a notice instead; the wait accepts either outcome, and callers check
        // which one happened.
        const std::size_t before = library->library().records().size();
        library->saveButton()->click();
        ASSERT_NE(library->promptDialog(), nullptr);
        // The prompt's field and confirm button are found by object name.
        library->promptDialog()->findChild<QLineEdit*>("name")->setText(name);
        library->promptDialog()->findChild<QPushButton*>("confirm")->click();
        ASSERT_TRUE(waitUntil([&] {
            return (library->library().records().size() > before || library->library().notice()) &&
                   !library->library().loading();
        }));
        QCoreApplication::processEvents();
    }

    // Replaced by open() in each test and destroyed with the fixture.
    std::unique_ptr<WindowWorld> w;
};

// A clean write: the review writes nothing, Apply writes exactly once, the device then holds the
// plan's target, and closing the report makes that target both baseline and layout.
TEST_F(ReviewEndToEndTest, ACleanWriteFromReviewToReport) {
    open({simPhone("A")});
    connect("A");
    const tessellon::HomeScreenLayout before = editor().session().layout();
    PlanSheet* review = reviewAnEdit();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(showsText(review, "Review changes: nothing has been written yet"));
    EXPECT_TRUE(showsText(review, "Transport: USB"));
    EXPECT_TRUE(showsText(review, "1 change"));
    EXPECT_FALSE(childrenOf<ChangeRow>(review).isEmpty());
    const tessellon::HomeScreenLayout target = review->plan().target;
    EXPECT_NE(target, before);
    // The simulator counts icon-state writes, so zero here shows that planning and reviewing leave
    // the device untouched.
    EXPECT_EQ(w->world.sim.iconStateWrites("A"), 0);

    ReportSheet* report = applyAndReport(review);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(w->world.sim.iconStateWrites("A"), 1);
    EXPECT_EQ(onDevice("A"), target);
    EXPECT_TRUE(report->report().verifiedClean());
    EXPECT_EQ(report->headline().title, "Verified clean");
    EXPECT_TRUE(showsText(report, QString::fromStdString(report->report().snapshot.url.filename().string())));
    // A verified-clean report shows no advice block and no unexpected-difference block.
    EXPECT_EQ(report->findChild<QWidget*>("advice"), nullptr);
    EXPECT_EQ(report->findChild<QWidget*>("unexpected"), nullptr);
    // The pre-write snapshot holds the layout the write replaced.
    ASSERT_TRUE(std::filesystem::exists(report->report().snapshot.url));

    closeReport(report);
    EXPECT_EQ(editor().session().baseline(), target);
    EXPECT_EQ(editor().session().layout(), target);
}

// The unruly phone swaps two apps on read-back, so verification fails. Restoring then goes through
// a new review that stages the snapshot without writing it.
TEST_F(ReviewEndToEndTest, AnUncleanWriteIsToldInWordsAndItsSnapshotRestoredThroughItsReview) {
    open({unruly("U")});
    connect("U");
    const tessellon::HomeScreenLayout before = editor().session().layout();
    PlanSheet* review = reviewAnEdit();
    ASSERT_NE(review, nullptr);
    ReportSheet* report = applyAndReport(review);
    ASSERT_NE(report, nullptr);
    const auto outcome = report->report();
    ASSERT_FALSE(outcome.verifiedClean());
    EXPECT_EQ(report->headline().tone, WriteOutcomePresentation::Tone::bad);
    EXPECT_EQ(report->headline().title, "The device differs from what was written");
    // The device swapped two apps of page 1 back: one sentence, by name.
    const auto words = report->findChildren<QLabel*>("unexpectedDifference");
    ASSERT_EQ(words.size(), 1);
    const QString said = withoutIsolation(words[0]->text());
    // The difference must be told in words ending with the page, and must not expose a raw state
    // path such as "state[".
    EXPECT_TRUE(said.endsWith(" are swapped on page 1.")) << said.toStdString();
    EXPECT_FALSE(said.contains("state[")) << said.toStdString();
    auto* advice = report->findChild<QWidget*>("advice");
    ASSERT_NE(advice, nullptr);
    // The advice must not spell out the snapshot's full path.
    EXPECT_FALSE(shownTexts(advice).join(' ').contains(QString::fromStdString(outcome.snapshot.url.string())));

    // Restore Snapshot… waits for the reload after the write, then hands over to the review
    // of writing the snapshot back: nothing is written before its Apply.
    ASSERT_NE(report->restoreButton(), nullptr);
    // Restore is enabled only once the reload after the write is done, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return report->restoreButton()->isEnabled(); }));
    // Kept to show that clicking Restore stages a plan but adds no write.
    const int writes = w->world.sim.iconStateWrites("U");
    const auto* snapshotLabel = report->findChild<QLabel*>("snapshot");
    ASSERT_NE(snapshotLabel, nullptr);
    const QString snapshotName = snapshotLabel->text();
    ASSERT_FALSE(snapshotName.isEmpty());
    report->restoreButton()->click();
    EXPECT_FALSE(editor().writeFlow().report());
    PlanSheet* restoring = editorSheet<PlanSheet>();
    ASSERT_NE(restoring, nullptr);
    // The restore plan targets the layout from before the unclean write, the one the snapshot
    // kept.
    EXPECT_EQ(restoring->plan().target, before);
    // Titled with the snapshot it puts back, named as the report named it.
    EXPECT_EQ(restoring->windowTitle(),
              "Review restoring the snapshot of " + snapshotName + ": nothing has been written yet");
    // The snapshot is already staged into the session's layout, and staging leaves an undo step.
    EXPECT_EQ(editor().session().layout(), before);
    EXPECT_EQ(w->world.sim.iconStateWrites("U"), writes);
    // Undo takes the staged snapshot back off the editor.
    EXPECT_TRUE(editor().session().undoStack()->canUndo());
}

// Apply pressed while a reload is running must keep the plan and the review on screen and write
// nothing. Once the flow is idle, the same review applies with one write.
TEST_F(ReviewEndToEndTest, ApplyWhileTheSessionIsBusyKeepsTheReview) {
    open({simPhone("A")});
    connect("A");
    PlanSheet* review = reviewAnEdit();
    ASSERT_NE(review, nullptr);
    // A slow read keeps the session busy with a reload.
    simdevice::Fault slow = simFault(Channel::springboard, "getIconState", Fault::Action::delayReply);
    slow.delay = std::chrono::milliseconds(800);
    w->world.sim.addFault(slow);
    // Revert starts a device read, and the fault above holds its reply for 800 ms, which keeps the
    // flow busy.
    editor().revert();
    ASSERT_TRUE(editor().writeFlow().busy());
    review->applyButton()->click();
    EXPECT_TRUE(editor().writeFlow().plan());
    EXPECT_TRUE(review->isVisible());
    EXPECT_EQ(editorView()->currentSheet(), review);

    ASSERT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }));
    EXPECT_EQ(w->world.sim.iconStateWrites("A"), 0);
    ReportSheet* report = applyAndReport(review);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(w->world.sim.iconStateWrites("A"), 1);
}

// Saves the device's layout, is refused a duplicate name, moves the device on with an edit, then
// applies the saved layout back and verifies the device returns to it.
TEST_F(ReviewEndToEndTest, SaveTheLayoutThenApplyItBackAfterAnEdit) {
    open({simPhone("A")});
    connect("A");
    const tessellon::HomeScreenLayout original = editor().session().layout();
    LogCapture log;
    SavedLayoutsSheet* library = openLibrary();
    ASSERT_NE(library, nullptr);
    saveThroughPrompt(library, "Home");
    ASSERT_EQ(library->library().records().size(), 1u);
    EXPECT_FALSE(library->library().notice());
    // back() is the latest message in the layout category, the one from this save.
    EXPECT_EQ(log.texts(kLayouts).back(), "saved \"Home\" for A");
    SavedLayoutRowView* home = row(library, "Home");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->row().kind(), SavedLayoutRow::Kind::thisDevice);

    // The same name again is refused on this device and the notice names it.
    saveThroughPrompt(library, "Home");
    ASSERT_TRUE(library->library().notice());
    // The layout and device names are wrapped in Unicode first-strong isolate and pop directional
    // isolate characters (U+2068, U+2069), both in the notice and in the review title below.
    EXPECT_EQ(*library->library().notice(),
              "A layout named \"\u2068Home\u2069\" already exists on \u2068Phone A\u2069. Names only need to be "
              "unique per device, so pick another name for this one.");
    EXPECT_EQ(library->library().records().size(), 1u);
    library->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w->window->root()->sheets()->current() == nullptr; }));

    // The device moves on.
    ReportSheet* first = applyAndReport(reviewAnEdit());
    ASSERT_NE(first, nullptr);
    closeReport(first);
    ASSERT_NE(onDevice("A"), original);

    // Apply the saved layout: the window closes, the session plans it, the review names it.
    library = openLibrary();
    ASSERT_NE(library, nullptr);
    // QPointer becomes null when the dialog is destroyed, which lets the test see that applying
    // closed the library.
    const QPointer<QDialog> closing = library;
    row(library, "Home")->findChild<QPushButton*>("apply")->click();
    // The click hides the library at once, while planning continues asynchronously under the busy
    // message checked next.
    EXPECT_FALSE(w->model->showSavedLayouts());
    EXPECT_TRUE(editor().writeFlow().busy());
    EXPECT_EQ(editor().writeFlow().busyMessage(), "Planning saved layout (reading device state)…");
    PlanSheet* review = editorSheet<PlanSheet>();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(closing.isNull());
    EXPECT_TRUE(showsText(review, "Review saved layout \"\u2068Home\u2069\": nothing has been written yet"));
    EXPECT_EQ(review->plan().target, original);
    ReportSheet* report = applyAndReport(review);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->report().verifiedClean());
    EXPECT_TRUE(QString::fromStdString(report->report().outcomeSummary()).contains("Home"));
    closeReport(report);
    EXPECT_EQ(onDevice("A"), original);
    EXPECT_EQ(editor().session().baseline(), original);
}

// Staging a saved layout over an unsaved edit asks first, replaces the layout without writing, and
// a single undo returns the edited layout.
TEST_F(ReviewEndToEndTest, StagingASavedLayoutIsOneUndoableEdit) {
    open({simPhone("A")});
    connect("A");
    const tessellon::HomeScreenLayout original = editor().session().layout();
    // Saves through the editor directly, so the library opens with one record already present.
    auto saved = start(editor().saveCurrentLayout("Home"));
    ASSERT_TRUE(waitUntil([&] { return saved->done(); }));
    ASSERT_TRUE(saved->value->ok());
    editor().edit(editor().session().undoStack(), swapFirstTwo);
    const tessellon::HomeScreenLayout edited = editor().session().layout();

    SavedLayoutsSheet* library = openLibrary();
    ASSERT_NE(library, nullptr);
    const QPointer<QDialog> closing = library;
    row(library, "Home")->findChild<QPushButton*>("stage")->click();
    // The edit would be replaced: asked first.
    ASSERT_NE(library->replaceEditsAlert(), nullptr);
    library->replaceEditsAlert()->findChild<QPushButton*>("stage")->click();
    EXPECT_TRUE(waitUntil([&] { return closing.isNull() && !editor().writeFlow().busy(); }));
    EXPECT_EQ(editor().session().layout(), original);
    EXPECT_EQ(w->world.sim.iconStateWrites("A"), 0);
    // One undo lands on the edited layout rather than the original, so staging was pushed as a
    // single step.
    editor().session().undoStack()->undo();
    EXPECT_EQ(editor().session().layout(), edited);
}

// A layout saved on A, which has an extra app, is applied to B. Other-device rows only offer
// applyAnyway, and a warning comes first.
TEST_F(ReviewEndToEndTest, AnotherDevicesLayoutIsAppliedAfterTheWarning) {
    open({withOwnApp("A"), simPhone("B")});
    connect("A");
    const tessellon::HomeScreenLayout fromA = editor().session().layout();
    auto saved = start(editor().saveCurrentLayout("From A"));
    ASSERT_TRUE(waitUntil([&] { return saved->done(); }));
    ASSERT_TRUE(saved->value->ok());
    // Waits for the editor to be gone before connecting B, so that connect() sees B's editor.
    w->model->disconnect();
    ASSERT_TRUE(waitUntil([&] { return w->model->editor() == nullptr; }));
    connect("B");

    SavedLayoutsSheet* library = openLibrary();
    ASSERT_NE(library, nullptr);
    SavedLayoutRowView* theirs = row(library, "From A");
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->row().kind(), SavedLayoutRow::Kind::otherDevice);
    // Rows from another device have no stage button.
    EXPECT_EQ(theirs->findChild<QPushButton*>("stage"), nullptr);

    // Cancel leaves the window open with nothing planned.
    theirs->findChild<QPushButton*>("applyAnyway")->click();
    ASSERT_NE(library->crossDeviceAlert(), nullptr);
    EXPECT_EQ(library->crossDeviceAlert()->text(), "Apply a layout from another device?");
    // Cancel must leave the library open, the flow idle and no plan made.
    library->crossDeviceAlert()->findChild<QPushButton*>("cancel")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(library->isVisible());
    EXPECT_FALSE(editor().writeFlow().busy());
    EXPECT_FALSE(editor().writeFlow().plan());

    row(library, "From A")->findChild<QPushButton*>("applyAnyway")->click();
    library->crossDeviceAlert()->findChild<QPushButton*>("showPlan")->click();
    PlanSheet* review = editorSheet<PlanSheet>();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(SavedLayoutsPresentation::isCrossDevice(review->plan()));
    EXPECT_NE(childOf<CrossDeviceNotice>(review), nullptr);
    auto* drops = childOf<PredictedDropsList>(review);
    ASSERT_NE(drops, nullptr);
    // The only app A has that B lacks is predicted as dropped, named by its identifier.
    EXPECT_TRUE(showsText(drops, "The phone is expected to drop 1 app that is not installed on \u2068Phone B\u2069:"));
    EXPECT_TRUE(showsText(drops, "com.example.only"));
    EXPECT_EQ(childrenOf<PredictedDropsList>(review).size(), 1);
    EXPECT_NE(review->findChild<QWidget*>("warnings"), nullptr);
    ASSERT_TRUE(review->applyButton()->isEnabled());

    ReportSheet* report = applyAndReport(review);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->report().verifiedClean()) << report->report().outcomeSummary();
    closeReport(report);
    // B holds A's layout less the app it does not have.
    tessellon::HomeScreenLayout expected = fromA;
    // Removes the app withOwnApp appended last, giving what B should hold after the write.
    auto& page = expected.pages.at(0).entries;
    page.pop_back();
    EXPECT_EQ(onDevice("B"), expected);
}

}  // namespace
}  // namespace quorvane
