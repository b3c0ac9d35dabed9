#include "shell_views_support.h"

#include "app/editor/editor_model.h"
#include "app/shell/window_frame_migration.h"
#include "app/views/shell/root_view.h"
#include "app/views/shell/settings_window.h"
#include "app/views/ui/sheet_presenter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QUndoStack>

namespace quorvane {
namespace {

using namespace quorvane::testing;

const QString appLog = QStringLiteral("com.fennimoor.quorvane.app");

TEST(MainWindowTest, SizesAndMenusWithExplicitShortcuts) {
    WindowWorld w({});
    EXPECT_EQ(w.window->minimumSize(), QSize(1100, 560));
    EXPECT_EQ(w.window->size(), QSize(1100, 792));
    struct Case {
        const char* name;
        const char* text;
        QKeySequence shortcut;
    };
    const Case cases[] = {
        {"check-for-updates", "Check for Updates…", QKeySequence()},
        {"settings", "Settings…", QKeySequence()},
        {"quit", "Quit Quorvane", QKeySequence("Ctrl+Q")},
        {"undo", "Undo", QKeySequence("Ctrl+Z")},
        {"redo", "Redo", QKeySequence("Ctrl+Shift+Z")},
        {"set-up-mcp", "Set Up MCP Server…", QKeySequence()},
        {"write-history", "Write History…", QKeySequence("Ctrl+Y")},
        {"saved-layouts", "Saved Layouts…", QKeySequence("Ctrl+L")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* action = w.window->action(c.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(action->shortcuts(), c.shortcut.isEmpty() ? QList<QKeySequence>{} : QList<QKeySequence>{c.shortcut});
    }
}

TEST(MainWindowTest, MenuCommandsSetTheirFlagsWithOrWithoutADevice) {
    WindowWorld w({simPhone("A")});
    w.window->show();
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        if (connected) {
            ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
        }
        EXPECT_TRUE(w.window->action("write-history")->isEnabled());
        EXPECT_TRUE(w.window->action("saved-layouts")->isEnabled());
        w.window->action("write-history")->trigger();
        EXPECT_TRUE(w.model->showWriteHistory());
        w.window->action("saved-layouts")->trigger();
        EXPECT_TRUE(w.model->showSavedLayouts());
        w.model->setShowWriteHistory(false);
        w.model->setShowSavedLayouts(false);
        w.window->action("set-up-mcp")->trigger();
        EXPECT_TRUE(w.model->showMCPSetup());
        ASSERT_TRUE(waitUntil([&] { return w.window->root()->sheets()->currentName() == "mcp-setup"; }));
        w.window->root()->sheets()->current()->reject();
        EXPECT_FALSE(w.model->showMCPSetup());
        QTest::qWait(10);
    }
}

TEST(MainWindowTest, UndoAndRedoAreDisabledWithoutSteps) {
    WindowWorld w({});
    EXPECT_FALSE(w.window->action("undo")->isEnabled());
    EXPECT_FALSE(w.window->action("redo")->isEnabled());
}

// The editor's views push onto the session's own stack; the menu must act on that stack.
TEST(MainWindowTest, UndoAndRedoActOnTheConnectedSessionsEdits) {
    WindowWorld w({simPhone("A"), simPhone("B")});
    w.window->show();
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    EditorModel* first = w.model->editor();
    ASSERT_NE(first, nullptr);
    const auto pages = first->layout().pages.size();
    first->addPage(first->undoStack());
    ASSERT_EQ(first->layout().pages.size(), pages + 1);
    QAction* undo = w.window->action("undo");
    QAction* redo = w.window->action("redo");
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(first->layout().pages.size(), pages);
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(first->layout().pages.size(), pages + 1);

    // Another session starts with nothing to undo; the first session's steps went with it.
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "B"));
    ASSERT_NE(w.model->editor(), first);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
}

TEST(MainWindowTest, CheckForUpdatesFollowsTheUpdater) {
    WindowWorld w({});
    ASSERT_NE(w.backend, nullptr);
    QAction* check = w.window->action("check-for-updates");
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_EQ(w.backend->checks, 1);
    w.backend->canCheck = false;
    emit w.backend->canCheckForUpdatesChanged(false);
    EXPECT_FALSE(check->isEnabled());
}

TEST(MainWindowTest, TheUpdatesTabBindsTheToggleBothWays) {
    WindowWorld w({});
    w.window->show();
    w.window->openSettings();
    auto* settings = w.window->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), "Settings");
    EXPECT_EQ(settings->tabs()->count(), 1);
    EXPECT_EQ(settings->tabs()->tabText(0), "Updates");
    EXPECT_EQ(settings->updates()->width(), 440);
    EXPECT_EQ(settings->updates()->caption()->text(),
              "Turn this off to stop automatic update checks. You can still check manually from the Quorvane menu.");
    QCheckBox* toggle = settings->updates()->toggle();
    EXPECT_EQ(toggle->text(), "Automatically check for updates");
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(w.backend->automatic);
    w.backend->setAutomaticallyChecksForUpdates(true);  // the framework changes it
    EXPECT_TRUE(toggle->isChecked());
}

TEST(MainWindowTest, TheFrameIsSavedInTheTextForm) {
    WindowWorld w({});
    w.window->show();
    w.window->resize(1200, 800);
    const QStringList pieces = w.settings.value(savedFrameKey()).toString().split(' ');
    ASSERT_EQ(pieces.size(), 8);
    EXPECT_EQ(pieces[2], "1200");
    EXPECT_EQ(pieces[3], "800");
}

// ---- quit guard

struct WritingWorld : WindowWorld {
    WritingWorld() : WindowWorld({simPhone("A")}) {
        window->show();
        QApplication::setActiveWindow(window.get());
        if (SimWorld::connectAndWait(*model, "A") && model->editor()) model->editor()->setWriteInFlight(true);
    }
    QString refusal() const {
        return "Quorvane has sent a home screen layout to Phone A and is waiting to confirm it worked.";
    }
};

TEST(QuitGuardTest, QuittingBeforeTheWindowWasShownIsAllowed) {
    WindowWorld w({});
    EXPECT_EQ(w.guard->model(), nullptr);
    EXPECT_TRUE(w.guard->applicationShouldTerminate());
    w.guard->quit("Quit menu item");
    EXPECT_EQ(w.quits, 1);
    w.window->show();
    EXPECT_EQ(w.guard->model(), w.model.get());
}

TEST(QuitGuardTest, ARefusedQuitShowsOneAlertAndLogsEachTry) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    LogCapture log;
    w.guard->quit("Quit menu item");
    EXPECT_EQ(w.quits, 0);
    QPointer<QMessageBox> alert = w.guard->holdAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Phone A is still being written to");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_TRUE(alert->informativeText().startsWith(w.refusal() + " The result appears as soon as the write is confirmed"));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    w.guard->quit("⌘Q key monitor");
    EXPECT_EQ(w.guard->holdAlert(), alert.data());
    EXPECT_EQ(log.texts(appLog), (QStringList{"quit via Quit menu item refused: " + w.refusal(),
                                              "quit via ⌘Q key monitor refused: " + w.refusal()}));
    alert->reject();
    EXPECT_TRUE(waitUntil([&] { return !w.guard->holdAlert(); }));
}

TEST(QuitGuardTest, ClosingTheWindowDuringAWriteIsRefused) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    LogCapture log;
    EXPECT_FALSE(w.window->close());
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(w.guard->vetoed());
    EXPECT_TRUE(w.guard->holdAlert());
    EXPECT_EQ(log.texts(appLog), QStringList{"quit via applicationShouldTerminate refused: " + w.refusal()});
    w.guard->holdAlert()->reject();
    QTest::qWait(10);
}

TEST(QuitGuardTest, PlainCtrlQGoesThroughTheGuardAndOtherModifiersPass) {
    WindowWorld w({});
    w.window->show();
    QApplication::setActiveWindow(w.window.get());
    qApp->installEventFilter(w.guard.get());
    LogCapture log;
    QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.quits, 0);
    QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(w.quits, 1);
    qApp->removeEventFilter(w.guard.get());
    ASSERT_EQ(log.texts(appLog).size(), 1);
    EXPECT_TRUE(log.texts(appLog)[0].startsWith("quit requested via ⌘Q key monitor; modalWindow=none keyWindow="));
}

TEST(QuitGuardTest, AQuitClosesAnOpenSheetFirstAndTheFallbackExits) {
    WindowWorld w({});
    w.window->show();
    QPointer<QDialog> sheet = new QDialog(w.window.get());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    LogCapture log;
    w.guard->quit("Quit menu item");
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_EQ(w.quits, 1);
    ASSERT_EQ(log.texts(appLog).size(), 1);
    EXPECT_TRUE(log.texts(appLog)[0].startsWith("quit requested via Quit menu item; modalWindow=QDialog keyWindow="));
    // The quit hook did not end anything: after half a second the fallback exits.
    w.world.clock.advance(0.49);
    EXPECT_EQ(w.exits, 0);
    w.world.clock.advance(0.01);
    EXPECT_EQ(w.exits, 1);
    EXPECT_EQ(log.texts(appLog).last(), "terminate(nil) returned without quitting; exiting directly");
}

TEST(QuitGuardTest, TheFallbackStaysQuietWhenTheGuardRefused) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    w.model->editor()->setWriteInFlight(false);
    // The quit goes ahead, but the window refuses to close because a write began meanwhile.
    w.guard->quitHook = [&] {
        w.model->editor()->setWriteInFlight(true);
        w.window->close();
    };
    w.guard->quit("Quit menu item");
    EXPECT_TRUE(w.guard->vetoed());
    w.world.clock.advance(1.0);
    EXPECT_EQ(w.exits, 0);
    if (w.guard->holdAlert()) w.guard->holdAlert()->reject();
    QTest::qWait(10);
}

TEST(QuitGuardTest, ALogOutDuringAWriteIsRefusedLikeAQuit) {
    WritingWorld w;
    ASSERT_TRUE(w.model->editor());
    LogCapture log;
    EXPECT_TRUE(w.guard->refuseSessionEnd(true));
    EXPECT_TRUE(w.guard->vetoed());
    QPointer<QMessageBox> alert = w.guard->holdAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Phone A is still being written to");
    EXPECT_TRUE(alert->informativeText().startsWith(w.refusal() + " The result appears as soon as the write is confirmed"));
    EXPECT_EQ(log.texts(appLog), QStringList{"quit via session log-out refused: " + w.refusal()});
    alert->reject();
    EXPECT_TRUE(waitUntil([&] { return !w.guard->holdAlert(); }));

    // A session that allows no questions cannot be stopped: it is logged, and nothing is shown.
    EXPECT_FALSE(w.guard->refuseSessionEnd(false));
    EXPECT_FALSE(w.guard->holdAlert());
    ASSERT_EQ(log.texts(appLog).size(), 2);
    EXPECT_EQ(log.texts(appLog)[1], "session log-out during a write, not refusable: " + w.refusal());

    // With the write confirmed the session may end.
    w.model->editor()->setWriteInFlight(false);
    EXPECT_FALSE(w.guard->refuseSessionEnd(true));
    EXPECT_FALSE(w.guard->holdAlert());
}

}  // namespace
}  // namespace quorvane
