// The history windows as the running app presents them: the root view's write history sheet
// and the editor window's snapshots sheet, over the real models and the simulated device.

#include "app/editor/editor_model.h"
#include "app/views/editor/editor_toolbar.h"
#include "app/views/editor/editor_view.h"
#include "app/views/history/history_parts.h"
#include "app/views/history/snapshots_sheet.h"
#include "app/views/history/write_history_row.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/sheet_presenter.h"
#include "views/shell/shell_views_support.h"

#include "editor_test_access.h"

#include "history/history_test_support.h"
#include "tessellon/snapshots/snapshot_store.h"
#include <filesystem>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace quorvane::testing;
namespace fs = std::filesystem;

QString unavailableText(QWidget* area, const char* name) {
    auto* label = area->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

WriteHistorySheet* historySheet(MainWindow& window) {
    return qobject_cast<WriteHistorySheet*>(window.root()->sheets()->current());
}

TEST(HistoryWiringTest, TheRootViewPresentsAFreshHistoryWhileTheFlagIsSet) {
    WindowWorld w({simPhone("A")}, historyParts());
    w.window->show();
    const tessellon::SnapshotStore writer(w.model->snapshotsFolder());
    const auto saved = writer.save(history_test::iconState({{"d"}, {"one"}}), "B", std::nullopt,
                                   tessellon::Date(1'000'000), tessellon::SnapshotProvenance::app());

    w.model->setShowWriteHistory(true);
    auto* sheet = historySheet(*w.window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Under the app's own data root, with the app's retention.
    EXPECT_EQ(sheet->history()->store().root(), w.model->snapshotsFolder());
    EXPECT_EQ(sheet->history()->store().retention(), 20);
    ASSERT_TRUE(waitUntil([&] { return sheet->opened(); }));
    EXPECT_EQ(sheet->title()->text(), "What changed on \u2068B\u2069");
    ASSERT_EQ(sheet->rows().size(), 1);

    // Reveal goes to the shell's file revealer, with the snapshot file itself.
    sheet->rows()[0]->revealButton()->click();
    EXPECT_EQ(w.revealer.revealed, QStringList{QString::fromStdString(saved.url.string())});

    // Escape closes the sheet and clears the flag.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(w.model->showWriteHistory());
    ASSERT_TRUE(waitUntil([&] { return w.window->root()->sheets()->current() == nullptr; }));

    // A second presentation is a new window over a new model.
    QPointer<WriteHistorySheet> first(sheet);
    w.model->setShowWriteHistory(true);
    auto* second = historySheet(*w.window);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    ASSERT_TRUE(waitUntil([&] { return second->opened(); }));

    // Clearing the flag from elsewhere closes it too.
    w.model->setShowWriteHistory(false);
    ASSERT_TRUE(waitUntil([&] { return w.window->root()->sheets()->current() == nullptr; }));
}

TEST(HistoryWiringTest, TheHistoryFollowsTheConnectedEditor) {
    WindowWorld w({simPhone("A")}, historyParts());
    w.window->show();
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    EditorModel* editor = w.model->editor();
    ASSERT_NE(editor, nullptr);
    const tessellon::SnapshotStore writer(w.model->snapshotsFolder());
    writer.save(history_test::iconState({{"d"}, {"one"}}), "A", std::nullopt, tessellon::Date(1'000'000),
                tessellon::SnapshotProvenance::app());
    writer.save(history_test::iconState({{"d"}, {"one"}}), "Z", std::nullopt, tessellon::Date(1'000'000),
                tessellon::SnapshotProvenance::app());

    w.model->setShowWriteHistory(true);
    auto* sheet = historySheet(*w.window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->opened(); }));
    // The editor's device is preferred, named by its lockdown name, and its newest write was
    // measured against the device.
    EXPECT_EQ(sheet->history()->selectedUDID(), std::optional<std::string>("A"));
    EXPECT_EQ(sheet->title()->text(), "What changed on \u2068Phone A\u2069");
    ASSERT_TRUE(sheet->history()->current());
    EXPECT_TRUE(sheet->history()->current()->isFresh());
    ASSERT_EQ(sheet->rows().size(), 1);
    ASSERT_NE(sheet->rows()[0]->stageButton(), nullptr);
    EXPECT_TRUE(sheet->rows()[0]->stageButton()->isEnabled());

    // A write in flight disables Stage.
    EditorTestAccess::writeFlow(*editor).setWriteInFlight(true);
    ASSERT_TRUE(waitUntil([&] { return sheet->rows().size() == 1 && !sheet->rows()[0]->stageButton()->isEnabled(); }));
    EditorTestAccess::writeFlow(*editor).setWriteInFlight(false);
    ASSERT_TRUE(waitUntil([&] { return sheet->rows().size() == 1 && sheet->rows()[0]->stageButton()->isEnabled(); }));

    // Stage closes the window and leaves the editor loading the snapshot.
    sheet->rows()[0]->stageButton()->click();
    EXPECT_FALSE(w.model->showWriteHistory());
    EXPECT_TRUE(editor->writeFlow().busy());
    EXPECT_EQ(editor->writeFlow().busyMessage(), EditorModel::loadingSnapshotMessage);
    ASSERT_TRUE(waitUntil([&] { return !editor->writeFlow().busy(); }));
    EXPECT_EQ(editor->session().layout(), history_test::layoutOf(history_test::iconState({{"d"}, {"one"}})));

    // Disconnecting leaves a history without Stage.
    w.model->disconnect();
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() == nullptr; }));
    w.model->setShowWriteHistory(true);
    auto* later = historySheet(*w.window);
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(waitUntil([&] { return later->opened(); }));
    ASSERT_EQ(later->rows().size(), 1);
    EXPECT_EQ(later->rows()[0]->stageButton(), nullptr);
    EXPECT_EQ(later->title()->text(), "What changed on \u2068Phone A\u2069");
}

class SnapshotsWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<WindowWorld>(std::vector<DeviceScenario>{simPhone("A")}, historyParts());
        w->window->show();
        ASSERT_TRUE(SimWorld::connectAndWait(*w->model, "A"));
        view = qobject_cast<EditorView*>(w->window->root()->content());
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override { w.reset(); }

    EditorModel& editor() { return *w->model->editor(); }
    SnapshotsSheet* sheet() { return qobject_cast<SnapshotsSheet*>(view->currentSheet()); }

    std::unique_ptr<WindowWorld> w;
    EditorView* view = nullptr;
};

TEST_F(SnapshotsWiringTest, TheEditorWindowPresentsTheSheetWhileTheFlagIsSet) {
    const tessellon::SnapshotStore writer(w->model->snapshotsFolder());
    writer.save(history_test::iconState({{"d"}, {"one"}}), "A", std::string("before"), tessellon::Date(1'000'000),
                tessellon::SnapshotProvenance::app());

    view->snapshotsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr && sheet()->rows().size() == 1; }));
    EXPECT_TRUE(editor().staging().showSnapshots());
    EXPECT_EQ(sheet()->title()->text(), "Snapshots for \u2068Phone A\u2069");
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);

    // Close clears the flag and the window lets the sheet go.
    sheet()->findChild<QPushButton*>("closeButton")->click();
    EXPECT_FALSE(editor().staging().showSnapshots());
    ASSERT_TRUE(waitUntil([&] { return view->currentSheet() == nullptr; }));

    // "Saved Layouts…" closes this sheet, then asks for the library.
    EditorTestAccess::staging(editor()).setShowSnapshots(true);
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    sheet()->savedLayoutsButton()->click();
    EXPECT_FALSE(editor().staging().showSnapshots());
    EXPECT_TRUE(w->model->showSavedLayouts());
    w->model->setShowSavedLayouts(false);

    // Stage loads the snapshot and closes the sheet.
    EditorTestAccess::staging(editor()).setShowSnapshots(true);
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr && sheet()->rows().size() == 1; }));
    sheet()->rows()[0]->findChild<QPushButton*>("stage")->click();
    ASSERT_TRUE(waitUntil([&] { return !editor().writeFlow().busy() && view->currentSheet() == nullptr; }));
    EXPECT_FALSE(editor().staging().showSnapshots());
    EXPECT_EQ(editor().session().layout(), history_test::layoutOf(history_test::iconState({{"d"}, {"one"}})));
}

// Closed without a stage, by Escape or by its Close, the sheet gives the focus back to
// Snapshots, where the person opened it from, and not to a tile.
TEST_F(SnapshotsWiringTest, ClosingTheSheetGivesTheFocusBackToSnapshots) {
    const tessellon::SnapshotStore writer(w->model->snapshotsFolder());
    writer.save(history_test::iconState({{"d"}, {"one"}}), "A", std::nullopt, tessellon::Date(1'000'000),
                tessellon::SnapshotProvenance::app());
    w->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->window.get()));
    QToolButton* snapshots = view->toolbar()->buttonFor(view->snapshotsAction());
    ASSERT_NE(snapshots, nullptr);
    for (const bool escape : {true, false}) {
        snapshots->setFocus(Qt::TabFocusReason);
        QTest::keyClick(snapshots, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr && sheet()->rows().size() == 1; }));
        sheet()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet()));
        if (escape) QTest::keyClick(sheet(), Qt::Key_Escape);
        else QTest::keyClick(sheet()->findChild<QPushButton*>("closeButton"), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return view->currentSheet() == nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return w->window->focusWidget() == snapshots; }, 5))
            << (escape ? "Escape: " : "Close: ")
            << (w->window->focusWidget() ? w->window->focusWidget()->metaObject()->className() : "no focus");
    }
}

TEST_F(SnapshotsWiringTest, AFailedStageLeavesTheSheetOpenAndTheLayoutAsItWas) {
    const tessellon::SnapshotStore writer(w->model->snapshotsFolder());
    const auto saved = writer.save(history_test::iconState({{"d"}, {"one"}}), "A", std::nullopt,
                                   tessellon::Date(1'000'000), tessellon::SnapshotProvenance::app());
    const auto before = editor().session().layout();

    view->snapshotsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr && sheet()->rows().size() == 1; }));
    // Whole when listed, gone when staged.
    std::filesystem::remove(saved.url);
    sheet()->rows()[0]->findChild<QPushButton*>("stage")->click();
    ASSERT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }));
    EXPECT_TRUE(editor().session().editError().has_value());
    EXPECT_TRUE(editor().staging().showSnapshots());
    EXPECT_NE(sheet(), nullptr);
    EXPECT_EQ(editor().session().layout(), before);
}

// A property list that holds no icon state is read whole when listed: its row says it is
// damaged and offers no stage the editor would refuse.
TEST_F(SnapshotsWiringTest, ASnapshotHoldingNoIconStateIsListedDamaged) {
    const tessellon::SnapshotStore writer(w->model->snapshotsFolder());
    const auto saved = writer.save(history_test::iconState({{"d"}, {"one"}}), "A", std::nullopt,
                                   tessellon::Date(1'000'000), tessellon::SnapshotProvenance::app());
    const auto notIconState = tessellon::PlistValue::string("x").plistData(tessellon::PlistFormat::binary);
    history_test::writeFile(saved.url, std::string(notIconState.begin(), notIconState.end()));

    view->snapshotsAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr && sheet()->rows().size() == 1; }));
    EXPECT_NE(sheet()->rows()[0]->findChild<QLabel*>("damage"), nullptr);
    EXPECT_FALSE(sheet()->rows()[0]->findChild<QPushButton*>("stage")->isEnabled());
}

TEST_F(SnapshotsWiringTest, AListingFailureIsShownWithTheFolder) {
    // A regular file where the device's snapshot folder belongs.
    const fs::path folder = editor().snapshotStore()->deviceFolder("A");
    fs::create_directories(folder.parent_path());
    history_test::writeFile(folder, "not a folder");

    editor().loadSnapshots();
    ASSERT_TRUE(waitUntil([&] { return editor().staging().snapshotsError().has_value(); }));
    EditorTestAccess::staging(editor()).setShowSnapshots(true);
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    EXPECT_EQ(unavailableText(sheet()->mainArea(), "unavailableTitle"), "Snapshots could not be read");
    const QString description = unavailableText(sheet()->mainArea(), "unavailableDescription");
    EXPECT_TRUE(description.startsWith(*editor().staging().snapshotsError())) << description.toStdString();
    EXPECT_TRUE(description.endsWith(QString::fromStdString(folder.string()))) << description.toStdString();

    // A listing that works again replaces the failure with the list (here: empty).
    fs::remove(folder);
    editor().loadSnapshots();
    ASSERT_TRUE(waitUntil([&] { return !editor().staging().snapshotsError().has_value(); }));
    EXPECT_EQ(unavailableText(sheet()->mainArea(), "unavailableTitle"), "No snapshots yet");
}

}  // namespace
}  // namespace quorvane
