#include "view_test_support.h"

#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/connection_badge.h"
#include "app/views/editor/dock_view.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/page_grid_view.h"
#include "app/views/editor/search_views.h"

#include "tessellon/operations/change_summary.h"
#include "tessellon/verification/write_plan.h"

#include <fstream>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolBar>
#include <QtTest/QTest>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
using tessellon::EntryLocation;

namespace {

class EditorViewTest : public ViewTest {
protected:
    std::unique_ptr<EditorView> show() {
        return shown(std::make_unique<EditorView>(&editor(), app.get(),
                                                  [this](const std::filesystem::path& p) { revealed.push_back(p); }),
                     QSize(1100, 792));
    }
    static QString tip(QAction* a) { return a->property("plainToolTip").isValid() ? a->property("plainToolTip").toString() : a->toolTip(); }

    // With hundreds of pages the tab strip keeps readable tabs inside the window, scrolls
    // sideways and keeps the current page's tab in view.
    void checkManyPageTabs() {
        std::vector<std::vector<tessellon::LayoutEntry>> many;
        for (int i = 0; i < 384; ++i) many.push_back({an("com.p" + std::to_string(i))});
        editor().edit(nullptr, [&](tessellon::HomeScreenLayout& l) { l = layout(dock{}, pages(many)); });
        auto view = show();
        QCoreApplication::processEvents();
        PageTabsView* strip = view->pageTabs();
        ASSERT_EQ(strip->tabs().size(), 384u);
        const QRect inView(strip->mapTo(view.get(), QPoint(0, 0)), strip->size());
        EXPECT_TRUE(view->rect().contains(inView)) << inView.x() << "," << inView.width();
        for (auto* tab : strip->tabs()) ASSERT_GE(tab->width(), 32);
        QScrollBar* bar = strip->strip()->horizontalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GE(strip->height(), strip->tabs().front()->height() + bar->height());

        auto visible = [&](PageTabButton* tab) {
            const QRect r(tab->mapTo(strip->strip()->viewport(), QPoint(0, 0)), tab->size());
            return strip->strip()->viewport()->rect().contains(r);
        };
        EXPECT_TRUE(visible(strip->tabs().front()));
        editor().setCurrentPage(383);
        EXPECT_TRUE(visible(strip->tabs().back()));
        EXPECT_FALSE(visible(strip->tabs().front()));
        editor().setCurrentPage(200);
        EXPECT_TRUE(visible(strip->tabs()[200]));
        // The wheel scrolls the strip sideways.
        const int at = bar->value();
        QWheelEvent wheel(QPointF(10, 10), QPointF(strip->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->strip()->viewport(), &wheel);
        EXPECT_GT(bar->value(), at);
        // A click on a tab still selects its page.
        strip->tabs()[201]->click();
        EXPECT_EQ(editor().currentPage(), 201);
    }

    std::vector<std::filesystem::path> revealed;
};

tessellon::WriteFailure failure(tessellon::WriteFailure::Phase phase) {
    tessellon::Snapshot snapshot;
    snapshot.url = "/data/Quorvane/Snapshots/ABC/snap-1.plist";
    return tessellon::WriteFailure(phase, tessellon::WritePlan{}, snapshot,
                                   std::make_exception_ptr(std::runtime_error("the link dropped")),
                                   tessellon::TransportKind::usb);
}

}  // namespace

TEST_F(EditorViewTest, IdleEditedAndBusyToolbar) {
    start();
    auto view = show();
    const QString name = editor().deviceName();
    // Idle, nothing edited.
    EXPECT_TRUE(view->disconnectAction()->isEnabled());
    EXPECT_EQ(tip(view->disconnectAction()), "Disconnect from " + name + " and return to the device list");
    EXPECT_FALSE(view->revertAction()->isEnabled());
    EXPECT_FALSE(view->previewAction()->isEnabled());
    EXPECT_FALSE(view->applyButton()->isEnabled());
    EXPECT_EQ(view->applyButton()->badgeCount(), 0);
    EXPECT_EQ(plainTip(view->applyButton()), "No unapplied changes");
    EXPECT_EQ(view->subtitleLabel()->objectName(), "subtitle");
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("4\u00D76 grid"));
    EXPECT_EQ(view->windowTitle(), name);
    EXPECT_TRUE(view->snapshotsAction()->isEnabled());
    EXPECT_TRUE(view->historyAction()->isEnabled());

    // An edit: two moves.
    editor().edit(undo(), [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    EXPECT_TRUE(view->revertAction()->isEnabled());
    EXPECT_TRUE(view->previewAction()->isEnabled());
    EXPECT_TRUE(view->applyButton()->isEnabled());
    EXPECT_GT(view->applyButton()->badgeCount(), 0);
    EXPECT_EQ(plainTip(view->applyButton()), "Review the exact diff, then apply to the device");
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("4\u00D76 grid \u00B7 edited, not applied"));

    // Busy.
    editor().setBusy(true);
    editor().setBusyMessage("Planning (reading device state)\u2026");
    EXPECT_FALSE(view->disconnectAction()->isEnabled());
    EXPECT_EQ(tip(view->disconnectAction()), "Wait for " + name + " to finish before disconnecting");
    EXPECT_FALSE(view->revertAction()->isEnabled());
    EXPECT_FALSE(view->previewAction()->isEnabled());
    EXPECT_FALSE(view->applyButton()->isEnabled());
    EXPECT_TRUE(view->snapshotsAction()->isEnabled());
    EXPECT_TRUE(view->historyAction()->isEnabled());
    EXPECT_TRUE(view->busyBox()->isVisible());
    EXPECT_EQ(view->busyLabel()->text(), QStringLiteral("Planning (reading device state)\u2026"));
    editor().setBusy(false);
    EXPECT_FALSE(view->busyBox()->isVisible());
}

TEST_F(EditorViewTest, IconEventsNeitherSummariseNorRecountTheBadge) {
    start();
    std::size_t summaries = 0;
    editor().setChangeCounter([&](const tessellon::HomeScreenLayout& baseline, const tessellon::HomeScreenLayout& layout) {
        ++summaries;
        return tessellon::LayoutChangeSummary::summarize(baseline, layout).size() + 40;
    });
    auto view = show();
    EXPECT_EQ(summaries, 0u);  // nothing edited: nothing to count
    editor().edit(undo(), [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    // The badge shows the model's count, counted once for the edit.
    EXPECT_GT(view->applyButton()->badgeCount(), 40);
    EXPECT_EQ(summaries, 1u);

    // Icon events of every kind: a real load from the disk cache, then each signal by hand.
    IconStore& icons = editor().icons();
    const tessellon::Bytes png = simdevice::makePNG(3, 3, 0x12345678);
    std::ofstream(icons.cacheFile("com.cached"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    icons.icon("com.cached");
    ASSERT_TRUE(waitUntil([&] { return icons.icon("com.cached").has_value(); }));
    emit icons.trackerChanged();
    emit icons.memoryChanged();
    emit icons.iconChanged("com.a");
    QCoreApplication::processEvents();
    EXPECT_EQ(summaries, 1u);
    EXPECT_GT(view->applyButton()->badgeCount(), 40);

    // Undone: not edited, a zero badge without a summary.
    undo()->undo();
    EXPECT_EQ(view->applyButton()->badgeCount(), 0);
    EXPECT_FALSE(view->applyButton()->isEnabled());
    EXPECT_EQ(summaries, 1u);
    // Redone: a new layout value, counted anew.
    undo()->redo();
    EXPECT_GT(view->applyButton()->badgeCount(), 40);
    EXPECT_EQ(summaries, 2u);
}

TEST_F(EditorViewTest, HundredsOfPageTabsScrollInPlainMode) {
    start();
    checkManyPageTabs();
}

TEST_F(EditorViewTest, HundredsOfPageTabsScrollInDeviceMode) {
    start(measuredIPad());
    ASSERT_TRUE(waitUntil([&] { return editor().canvasGeometry().has_value(); }));
    checkManyPageTabs();
}

TEST_F(EditorViewTest, AnEditWithoutASummarisedChangeEnablesApplyWithoutBadge) {
    start();
    auto view = show();
    // A device-owned key differs: the layouts differ, the change list is empty.
    editor().edit(undo(), [](tessellon::HomeScreenLayout& l) { l.pages[0].entries[0].app()->bundleVersion = "9.9"; });
    ASSERT_FALSE(editor().layout() == editor().baseline());
    EXPECT_TRUE(view->applyButton()->isEnabled());
    EXPECT_TRUE(view->previewAction()->isEnabled());
    EXPECT_TRUE(view->revertAction()->isEnabled());
    EXPECT_EQ(view->applyButton()->badgeCount(), 0);
    EXPECT_TRUE(view->subtitleLabel()->text().endsWith("edited, not applied"));
}

TEST_F(EditorViewTest, RotateOnlyWithAMeasuredScreen) {
    start();
    auto view = show();
    EXPECT_FALSE(view->rotateAction()->isVisible());
    EXPECT_TRUE(view->dockStrip()->isVisible());
    EXPECT_FALSE(view->screenOutline().isEmpty());
}

TEST_F(EditorViewTest, RotateFlipsTheMeasuredPreview) {
    start(measuredIPad());
    auto view = show();
    ASSERT_TRUE(view->rotateAction()->isVisible());
    auto* button = view->toolbar()->findChild<QWidget*>("rotate-preview");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Rotate preview");
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("5\u00D76 grid"));
    EXPECT_FALSE(view->dockStrip()->isVisible());
    EXPECT_TRUE(view->screenOutline().isEmpty());
    view->rotateAction()->trigger();
    EXPECT_EQ(editor().canvasOrientation(), CanvasOrientation::landscape);
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("6\u00D75 grid"));
    editor().setBusy(true);
    EXPECT_FALSE(view->rotateAction()->isEnabled());
}

TEST_F(EditorViewTest, CtrlFAddsOneFocusRequestAndFocusesTheField) {
    start();
    auto view = show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->pageGrid()->setFocus();
    const int before = editor().searchFocusRequests();
    QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(editor().searchFocusRequests(), before + 1);
    EXPECT_TRUE(view->searchBar()->field()->hasFocus());
    QTest::keyClick(view->searchBar()->field(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(editor().searchFocusRequests(), before + 2);
}

TEST_F(EditorViewTest, PageArrowsFollowTheCurrentPage) {
    start();
    setLayout(layout(dock{}, pages{{an("com.a")}, {an("com.b")}, {an("com.c")}}));
    auto view = show();
    EXPECT_FALSE(view->previousArrow()->isEnabled());
    EXPECT_TRUE(view->nextArrow()->isEnabled());
    EXPECT_EQ(plainTip(view->previousArrow()), "Previous page");
    view->nextArrow()->click();
    view->nextArrow()->click();
    EXPECT_EQ(editor().currentPage(), 2);
    EXPECT_TRUE(view->previousArrow()->isEnabled());
    EXPECT_FALSE(view->nextArrow()->isEnabled());
    EXPECT_EQ(view->pageGrid()->pageIndex(), 2);
    setLayout(layout(dock{}, pages{{an("com.a")}}));
    EXPECT_FALSE(view->previousArrow()->isEnabled());
    EXPECT_FALSE(view->nextArrow()->isEnabled());
}

TEST_F(EditorViewTest, SearchDropDownFollowsTheSession) {
    start();
    auto view = show();
    EXPECT_FALSE(view->searchOverlay()->isVisible());
    editor().setSearchQuery("com");
    EXPECT_TRUE(view->searchOverlay()->isVisible());
    // Tall enough for its rows.
    EXPECT_GE(view->searchOverlay()->height(), 40 * int(view->searchOverlay()->rows().size()));
    editor().setSearchDropdownDismissed(true);
    EXPECT_FALSE(view->searchOverlay()->isVisible());
}

TEST_F(EditorViewTest, FolderSheetOpensWithTheValueAndClearsItOnClose) {
    start();
    auto view = show();
    editor().setOpenFolder(EntryLocation::page(0, 2));
    auto* sheet = qobject_cast<FolderSheet*>(view->currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(editor().openFolder().has_value());
    EXPECT_TRUE(waitUntil([&] { return view->currentSheet() == nullptr; }, 2));
    // Cleared by the session: the sheet goes too.
    editor().setOpenFolder(EntryLocation::page(0, 2));
    ASSERT_NE(view->currentSheet(), nullptr);
    editor().setOpenFolder(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return view->currentSheet() == nullptr; }, 2));
}

TEST_F(EditorViewTest, EditRefusedAlertShowsTheTextAndClears) {
    start();
    auto view = show();
    editor().setEditError(QString("<b>no entry at pages[9][0]</b>"));
    auto* box = view->editAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Edit refused");
    EXPECT_EQ(box->informativeText(), QString("<b>no entry at pages[9][0]</b>").toHtmlEscaped());
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(editor().editError().has_value());
}

TEST_F(EditorViewTest, WriteNotVerifiedTextForEachPhase) {
    using Phase = tessellon::WriteFailure::Phase;
    const QString tail = QStringLiteral(
        "\n\nError: the link dropped\n\nPre-write snapshot: /data/Quorvane/Snapshots/ABC/snap-1.plist\n\nReload from the "
        "device before deciding anything; the snapshot can be staged and applied from the Snapshots sheet. The ultimate "
        "rollback is on the device: Settings \u2192 General \u2192 Transfer or Reset iPhone \u2192 Reset \u2192 Reset "
        "Home Screen Layout.");
    struct Case {
        Phase phase;
        QString first;
    } cases[] = {
        {Phase::sending, "The write could not be sent; the device may or may not have received it."},
        {Phase::readBack, "The write was sent and acknowledged, but the device could not be read back to verify it."},
        {Phase::decoding, "The write was sent and acknowledged, but the read-back could not be decoded to verify it."},
        {Phase::recording,
         "The device was read back, but its verification report could not be saved. Write History will show "
         "verification as unknown."},
    };
    for (const auto& c : cases) EXPECT_EQ(EditorView::writeFailureMessage(failure(c.phase)), c.first + tail);
}

TEST_F(EditorViewTest, WriteNotVerifiedRevealsTheSnapshotOrOnlyCloses) {
    start();
    auto view = show();
    editor().setWriteFailure(failure(tessellon::WriteFailure::Phase::readBack));
    auto* box = view->writeFailureAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Write not verified");
    QPushButton* reveal = nullptr;
    QPushButton* ok = nullptr;
    for (auto* b : box->buttons()) {
        auto* push = qobject_cast<QPushButton*>(b);
        if (b->text() == "Show Snapshot in File Manager") reveal = push;
        if (b->text() == "OK") ok = push;
    }
    ASSERT_TRUE(reveal && ok);
    ok->click();
    EXPECT_FALSE(editor().writeFailure().has_value());
    EXPECT_TRUE(revealed.empty());

    editor().setWriteFailure(failure(tessellon::WriteFailure::Phase::sending));
    ASSERT_TRUE(waitUntil([&] { return view->writeFailureAlert() != nullptr; }, 2));
    for (auto* b : view->writeFailureAlert()->buttons())
        if (b->text() == "Show Snapshot in File Manager") qobject_cast<QPushButton*>(b)->click();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], std::filesystem::path("/data/Quorvane/Snapshots/ABC/snap-1.plist"));
    EXPECT_FALSE(editor().writeFailure().has_value());
}

TEST(ConnectionBadgeLook, ThreeStatesAndBothTransports) {
    using tessellon::TransportKind;
    const QString name = "Kitchen iPad";
    auto usb = ConnectionBadge::look(ConnectionState::connected(), TransportKind::usb, name);
    EXPECT_EQ(usb.title, "USB");
    EXPECT_EQ(usb.symbol, "cable.connector");
    EXPECT_EQ(usb.help, "Connected over USB");
    EXPECT_FALSE(usb.reconnect);
    auto unknownKind = ConnectionBadge::look(ConnectionState::connected(), TransportKind::unknown, name);
    EXPECT_EQ(unknownKind.title, "unknown");
    EXPECT_EQ(unknownKind.symbol, "cable.connector");
    EXPECT_EQ(unknownKind.help, "Connected over USB");
    auto wifi = ConnectionBadge::look(ConnectionState::connected(), TransportKind::network, name);
    EXPECT_EQ(wifi.title, "Wi-Fi");
    EXPECT_EQ(wifi.symbol, "wifi");
    EXPECT_EQ(wifi.help, "Connected over Wi-Fi; writes go over the air");

    auto again = ConnectionBadge::look(ConnectionState::reconnecting(3), TransportKind::usb, name);
    EXPECT_EQ(again.title, QStringLiteral("Reconnecting\u2026"));
    EXPECT_EQ(again.symbol, "wifi.exclamationmark");
    EXPECT_EQ(again.help, "Reconnecting to Kitchen iPad over USB (poll 3); your edits are kept");

    auto lostUnknown = ConnectionBadge::look(ConnectionState::lost(""), TransportKind::unknown, name);
    EXPECT_EQ(lostUnknown.title, "Lost");
    EXPECT_EQ(lostUnknown.symbol, "cable.connector");
    EXPECT_EQ(lostUnknown.help,
              "Kitchen iPad dropped the USB connection. Check the cable; Quorvane reconnects automatically\n\n");
    EXPECT_TRUE(lostUnknown.reconnect);
    auto lostWifi = ConnectionBadge::look(ConnectionState::lost("it slept"), TransportKind::network, name);
    EXPECT_EQ(lostWifi.symbol, "wifi.slash");
    EXPECT_EQ(lostWifi.help,
              "Kitchen iPad went to sleep and dropped Wi-Fi. Unlock it or plug it in; Quorvane reconnects "
              "automatically\n\nit slept");
}

TEST_F(EditorViewTest, BadgeFollowsTheAppsConnectionState) {
    start();
    auto view = show();
    auto* badge = view->badge();
    EXPECT_EQ(badge->title(), "USB");
    EXPECT_TRUE(badge->reconnectButton()->isHidden());
    app->noteConnectionLost("cable pulled");
    EXPECT_EQ(badge->title(), "Lost");
    EXPECT_TRUE(badge->helpText().endsWith("\n\ncable pulled"));
    EXPECT_FALSE(badge->reconnectButton()->isHidden());
    EXPECT_EQ(plainTip(badge->reconnectButton()), "Try now instead of waiting for the next probe");
    // Trying now reconnects to the simulator, which is still there.
    badge->reconnectButton()->click();
    EXPECT_TRUE(waitUntil([&] { return app->connectionState().isConnected(); }, 20));
    EXPECT_EQ(badge->title(), "USB");
}
