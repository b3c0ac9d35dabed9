/*
 * Checks the editor window over a connected simulated device: which toolbar actions are on or off,
 * the Apply badge, the page tabs and page field, the layout at different window sizes, the search
 * drop-down's fade, and the folder sheet and alerts. Tests change state through editor(), app, the
 * simulator's faults, the manual clock and EditorTestAccess setters. Many updates arrive queued,
 * so tests wait with waitUntil, qWaitFor or afterPostedEvents before checking.
 * EditorViewTest::show builds a fresh window at 1100 × 792 and records any path passed to its
 * reveal callback. failure() makes write failures whose error and snapshot path the expected
 * messages quote. EventCount counts chosen events across the whole application while it exists.
 */
#include "view_test_support.h"

#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/connection_badge.h"
#include "app/views/editor/discard_prompt.h"
#include "app/views/editor/dock_view.h"
#include "app/views/editor/editor_toolbar.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/page_grid_view.h"
#include "app/views/editor/search_views.h"
#include "app/views/shell/quit_guard.h"
#include "app/views/ui/alert.h"

#include "editor_test_access.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <memory>

#include <QAccessible>
#include <QAction>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <functional>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
using tessellon::EntryLocation;

namespace {

// Counts the events `counted` picks, sent to any object in the program.
class EventCount : public QObject {
public:
    // The filter is installed on the application, so it sees events for every object until it is
    // destroyed.
    explicit EventCount(std::function<bool(QObject*, QEvent*)> counted) : counted_(std::move(counted)) {
        qApp->installEventFilter(this);
    }
    // Removing the filter in the destructor limits counting to the object's scope, for example one
    // block of a test.
    ~EventCount() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (counted_(watched, event)) ++count;
        // Returning false passes every event on, so counting never changes what the widgets
        // receive.
        return false;
    }

private:
    std::function<bool(QObject*, QEvent*)> counted_;
};

// The page tabs made ready to be laid out or shown (polished).
bool tabPolished(QObject* watched, QEvent* event) {
    // Counts polish events on page tab buttons, so even a tab built and thrown away during layout
    // is noticed.
    return event->type() == QEvent::Polish && qobject_cast<PageTabButton*>(watched);
}

// The focus given to any widget.
bool focusGiven(QObject*, QEvent* event) { return event->type() == QEvent::FocusIn; }

class EditorViewTest : public ViewTest {
protected:
    // The reveal callback only stores the path in revealed, so tests can check Show Snapshot
    // without opening a file manager.
    std::unique_ptr<EditorView> show() {
        return shown(std::make_unique<EditorView>(
                         &editor(), app.get(), [this](const std::filesystem::path& p) { revealed.push_back(p); },
                         EditorSheetFactories{}),
                     QSize(1100, 792));
    }
    static QString tip(QAction* a) {
        // Prefers the plainToolTip property, which holds the text without markup, and falls back
        // to the action's toolTip.
        return a->property("plainToolTip").isValid() ? a->property("plainToolTip").toString() : a->toolTip();
    }

    // With hundreds of pages one line holds a page-number field in place of the tabs, built
    // without a tab for each page, and it goes to the page typed or stepped to.
    void checkManyPageTabs() {
        std::vector<std::vector<tessellon::LayoutEntry>> many;
        for (int i = 0; i < 384; ++i) many.push_back({an("com.p" + std::to_string(i))});
        // The 384 pages go in with a null undo stack, so the edit leaves no undo step.
        editor().edit(nullptr, [&](tessellon::HomeScreenLayout& l) { l = layout(dock{}, pages(many)); });
        // Not even for the first layout, before the page's width is known.
        EventCount made(tabPolished);
        auto view = show();
        // Deferred deletions also run, so a tab made and then scheduled for deletion cannot slip
        // past the polish count or the findChildren check below.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(made.count, 0);
        PageTabsView* row = view->pageTabs();
        ASSERT_TRUE(row->compact());
        EXPECT_TRUE(row->tabs().empty());
        EXPECT_TRUE(row->findChildren<PageTabButton*>().empty());
        QSpinBox* field = row->pageField();
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        EXPECT_EQ(field->accessibleName(), "Page number");
        // The field counts from 1, so page index 0 shows as "Page 1 of 384".
        EXPECT_EQ(field->text(), "Page 1 of 384");
        // One line, inside the window.
        const QRect inView(row->mapTo(view.get(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(view->rect().contains(inView)) << inView.x() << "," << inView.width();
        // At most as tall as the taller of the field and the add tab, which means everything is on
        // one line.
        EXPECT_LE(row->height(),
                  std::max(field->sizeHint().height(), row->addPageTab() ? row->addPageTab()->height() : 0));

        editor().setCurrentPage(200);
        // Page index 200 shows as 201.
        EXPECT_EQ(field->value(), 201);
        field->setFocus();
        // Up steps the field from 201 to 202, which is page index 201.
        QTest::keyClick(field, Qt::Key_Up);
        EXPECT_EQ(editor().session().currentPage(), 201);
        field->selectAll();
        QTest::keyClicks(field, "38");
        // Typing "38" passes through "3"; the page must not change until Return.
        EXPECT_EQ(editor().session().currentPage(), 201);  // not page 3 on the way
        QTest::keyClick(field, Qt::Key_Return);
        // Return commits 38, which is page index 37.
        EXPECT_EQ(editor().session().currentPage(), 37);
        EXPECT_EQ(field->text(), "Page 38 of 384");

        // The field follows the number of pages.
        editor().edit(nullptr, [](tessellon::HomeScreenLayout& l) { l.pages.pop_back(); });
        QCoreApplication::processEvents();
        EXPECT_EQ(field->text(), "Page 38 of 383");
        // The maximum follows the page count: 384 − 1 = 383.
        EXPECT_EQ(field->maximum(), 383);
    }

    std::vector<std::filesystem::path> revealed;
};

// Builds a failure with the given phase and delivery, an empty plan, a fixed snapshot path and the
// error "the link dropped" over USB. The message tests expect that error and path in their shared
// tail.
tessellon::WriteFailure failure(tessellon::WriteFailure::Phase phase, tessellon::WriteFailure::Delivery delivery =
                                                                          tessellon::WriteFailure::Delivery::unknown) {
    tessellon::Snapshot snapshot;
    snapshot.url = "/data/Quorvane/Snapshots/ABC/snap-1.plist";
    return tessellon::WriteFailure(phase, tessellon::WritePlan{}, snapshot,
                                   std::make_exception_ptr(std::runtime_error("the link dropped")),
                                   tessellon::TransportKind::usb, delivery);
}

}  // namespace

TEST_F(EditorViewTest, IdleEditedAndBusyToolbar) {
    start();
    auto view = show();
    const QString name = editor().deviceName();
    // Idle, nothing edited.
    EXPECT_TRUE(view->disconnectAction()->isEnabled());
    // The tip names the device and says what Disconnect does while nothing is running.
    EXPECT_EQ(tip(view->disconnectAction()), "Disconnect from " + name + " and return to the device list");
    // A screen reader gets the words, not the tooltip's markup.
    EXPECT_EQ(view->toolbar()->buttonFor(view->disconnectAction())->accessibleDescription(),
              "Disconnect from " + name + " and return to the device list");
    EXPECT_FALSE(view->revertAction()->isEnabled());
    EXPECT_FALSE(view->previewAction()->isEnabled());
    EXPECT_FALSE(view->applyButton()->isEnabled());
    EXPECT_EQ(view->applyButton()->badgeCount(), 0);
    EXPECT_EQ(plainTip(view->applyButton()), "No unapplied changes");
    EXPECT_EQ(view->subtitleLabel()->objectName(), "subtitle");
    // Plain metrics give the 4 × 6 grid in the subtitle.
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("4\u00D76 grid"));
    EXPECT_EQ(view->windowTitle(), name);
    EXPECT_TRUE(view->snapshotsAction()->isEnabled());
    EXPECT_TRUE(view->historyAction()->isEnabled());

    // An edit: two moves.
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    EXPECT_TRUE(view->revertAction()->isEnabled());
    EXPECT_TRUE(view->previewAction()->isEnabled());
    EXPECT_TRUE(view->applyButton()->isEnabled());
    // The count arrives after the edit, so the badge is waited for.
    EXPECT_TRUE(waitUntil([&] { return view->applyButton()->badgeCount() > 0; }));
    EXPECT_EQ(plainTip(view->applyButton()), "Review the exact diff, then apply to the device");
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("4\u00D76 grid \u00B7 edited, not applied"));

    // Busy.
    EditorTestAccess::writeFlow(editor()).setBusy(true);
    EditorTestAccess::writeFlow(editor()).setBusyMessage("Planning (reading device state)\u2026");
    EXPECT_FALSE(view->disconnectAction()->isEnabled());
    EXPECT_EQ(tip(view->disconnectAction()), "Wait for " + name + " to finish before disconnecting");
    EXPECT_FALSE(view->revertAction()->isEnabled());
    EXPECT_FALSE(view->previewAction()->isEnabled());
    EXPECT_FALSE(view->applyButton()->isEnabled());
    EXPECT_TRUE(view->snapshotsAction()->isEnabled());
    EXPECT_TRUE(view->historyAction()->isEnabled());
    EXPECT_TRUE(view->busyBox()->isVisible());
    EXPECT_EQ(view->busyLabel()->text(), QStringLiteral("Planning (reading device state)\u2026"));
    // Clearing busy hides the busy box again.
    EditorTestAccess::writeFlow(editor()).setBusy(false);
    EXPECT_FALSE(view->busyBox()->isVisible());
}

TEST_F(EditorViewTest, IconEventsNeitherSummariseNorRecountTheBadge) {
    start();
    // Counted on the store pool, so the counter owns it.
    auto counted = std::make_shared<std::atomic<std::size_t>>(0);
    std::atomic<std::size_t>& summaries = *counted;
    EditorTestAccess::session(editor()).setChangeCounter(
        [counted](const tessellon::HomeScreenLayout& baseline, const tessellon::HomeScreenLayout& layout) {
            ++*counted;
            // Adding 40 to the real count makes any badge above 40 proof that this counter
            // produced it.
            return tessellon::LayoutChangeSummary::summarize(baseline, layout).size() + 40;
        });
    auto view = show();
    // Showing the view without an edit must not call the counter.
    EXPECT_EQ(summaries, 0u);  // nothing edited: nothing to count
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    // The badge shows the model's count once made, counted once for the edit.
    ASSERT_TRUE(waitUntil([&] { return view->applyButton()->badgeCount() > 40; }));
    EXPECT_EQ(summaries, 1u);

    // Icon events of every kind: a real load from the disk cache, then each signal by hand.
    IconStore& icons = EditorTestAccess::icons(editor());
    // A 3 × 3 PNG written to com.cached's cache file lets the icon store load a real icon from
    // disk.
    const tessellon::Bytes png = simdevice::makePNG(3, 3, 0x12345678);
    std::ofstream(icons.cacheFile("com.cached"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    icons.icon("com.cached");
    // The first icon() call starts the load; the loop waits until the icon is served.
    ASSERT_TRUE(waitUntil([&] { return icons.icon("com.cached").has_value(); }));
    emit icons.trackerChanged();
    emit icons.memoryChanged();
    emit icons.iconChanged("com.a");
    // Each icon signal is emitted by hand and handled. The counter must still have run only once
    // and the badge must keep its number.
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
    ASSERT_TRUE(waitUntil([&] { return view->applyButton()->badgeCount() > 40; }));
    EXPECT_EQ(summaries, 2u);
}

TEST_F(EditorViewTest, HundredsOfPagesShowAPageFieldInPlainMode) {
    start();
    checkManyPageTabs();
}

TEST_F(EditorViewTest, HundredsOfPagesShowAPageFieldInDeviceMode) {
    start(measuredIPad());
    // Device mode waits for the measured canvas so the field appears in the device layout.
    ASSERT_TRUE(waitUntil([&] { return editor().canvas().geometry().has_value(); }));
    checkManyPageTabs();
}

TEST_F(EditorViewTest, AnEditWithoutASummarisedChangeEnablesApplyWithoutBadge) {
    start();
    auto view = show();
    // A device-owned key differs: the layouts differ, the change list is empty.
    editor().edit(undo(), [](tessellon::HomeScreenLayout& l) { l.pages[0].entries[0].app()->bundleVersion = "9.9"; });
    ASSERT_FALSE(editor().session().layout() == editor().session().baseline());
    EXPECT_TRUE(view->applyButton()->isEnabled());
    EXPECT_TRUE(view->previewAction()->isEnabled());
    EXPECT_TRUE(view->revertAction()->isEnabled());
    EXPECT_EQ(view->applyButton()->badgeCount(), 0);
    EXPECT_TRUE(view->subtitleLabel()->text().endsWith("edited, not applied"));
}

TEST_F(EditorViewTest, RotateOnlyWithAMeasuredScreen) {
    start();
    auto view = show();
    // Without a measured screen there is nothing to rotate; the plain page keeps its dock strip
    // and screen outline.
    EXPECT_FALSE(view->rotateAction()->isVisible());
    EXPECT_TRUE(view->dockStrip()->isVisible());
    EXPECT_FALSE(view->screenOutline().isEmpty());
}

// Tiles are see-through, so the canvas under them is repainted piece by piece: each piece,
// inside the screen, across its outline or at a corner, has the pixels of a whole repaint.
TEST_F(EditorViewTest, PiecesOfTheCanvasPaintAsTheWholeDoes) {
    start();
    auto view = show();
    QCoreApplication::processEvents();
    // The page arrows' parent is the canvas area, which is rendered here.
    QWidget* area = view->previousArrow()->parentWidget();
    const QRectF outline = view->screenOutline();
    ASSERT_FALSE(outline.isEmpty());
    // The screen outline is moved from window coordinates into the area's coordinates.
    const QRect screen = QRectF(area->mapFrom(view.get(), outline.topLeft().toPoint()), outline.size()).toRect();
    const auto render = [&](double ratio, const QRegion& region) {
        QImage image((QSizeF(area->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        // Rendering at the region's own top-left puts each piece at the same pixels as in the
        // whole render, so the two images can be compared directly.
        area->render(&image, region.boundingRect().topLeft(), region, {});
        return image;
    };
    const struct {
        const char* where;
        QRect piece;
    } pieces[] = {
        {"inside", QRect(screen.center() - QPoint(20, 20), QSize(40, 40))},
        {"along the top edge", QRect(screen.left() + 30, screen.top(), 50, 6)},
        {"across the left edge", QRect(screen.left() - 3, screen.center().y(), 8, 30)},
        {"at a corner", QRect(screen.topLeft() + QPoint(2, 2), QSize(14, 14))},
        {"outside", QRect(screen.right() + 2, screen.top(), 10, 10)},
    };
    for (const double ratio : {1.0, 2.0}) {
        const QImage whole = render(ratio, QRegion(area->rect()));
        for (const auto& [where, piece] : pieces) {
            const QImage part = render(ratio, QRegion(piece));
            // At ratio 2, the 40 × 40 inside piece covers 80 × 80 image pixels.
            const QRect pixels(piece.topLeft() * ratio, piece.size() * ratio);
            EXPECT_EQ(part.copy(pixels), whole.copy(pixels)) << where << " at ratio " << ratio;
        }
    }
}

TEST_F(EditorViewTest, RotateFlipsTheMeasuredPreview) {
    start(measuredIPad());
    auto view = show();
    ASSERT_TRUE(view->rotateAction()->isVisible());
    auto* button = view->toolbar()->findChild<QWidget*>("rotate-preview");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Rotate preview");
    // The measured screen has 5 columns and 6 rows; rotating to landscape swaps them to 6 × 5.
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("5\u00D76 grid"));
    EXPECT_FALSE(view->dockStrip()->isVisible());
    // In device mode the dock is drawn on the canvas, so the window has no dock strip and no plain
    // outline.
    EXPECT_TRUE(view->screenOutline().isEmpty());
    view->rotateAction()->trigger();
    EXPECT_EQ(editor().canvas().orientation(), CanvasOrientation::landscape);
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("6\u00D75 grid"));
    // Busy also turns Rotate off.
    EditorTestAccess::writeFlow(editor()).setBusy(true);
    EXPECT_FALSE(view->rotateAction()->isEnabled());
}

TEST_F(EditorViewTest, CtrlFAddsOneFocusRequestAndFocusesTheField) {
    start();
    auto view = show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Focus starts on the grid so that Ctrl+F has somewhere to move it from.
    view->pageGrid()->setFocus();
    const int before = editor().search().focusRequests();
    QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(editor().search().focusRequests(), before + 1);
    EXPECT_TRUE(view->searchBar()->field()->hasFocus());
    // Ctrl+F while the field already has focus still counts one more request.
    QTest::keyClick(view->searchBar()->field(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(editor().search().focusRequests(), before + 2);
}

TEST_F(EditorViewTest, PageArrowsFollowTheCurrentPage) {
    start();
    setLayout(layout(dock{}, pages{{an("com.a")}, {an("com.b")}, {an("com.c")}}));
    auto view = show();
    EXPECT_FALSE(view->previousArrow()->isEnabled());
    EXPECT_TRUE(view->nextArrow()->isEnabled());
    EXPECT_EQ(plainTip(view->previousArrow()), "Previous page");
    // Two clicks move from page 0 to page 2, the last page, which turns the next arrow off.
    view->nextArrow()->click();
    view->nextArrow()->click();
    EXPECT_EQ(editor().session().currentPage(), 2);
    EXPECT_TRUE(view->previousArrow()->isEnabled());
    EXPECT_FALSE(view->nextArrow()->isEnabled());
    EXPECT_EQ(view->pageGrid()->pageIndex(), 2);
    // With a single page, both arrows are off.
    setLayout(layout(dock{}, pages{{an("com.a")}}));
    EXPECT_FALSE(view->previousArrow()->isEnabled());
    EXPECT_FALSE(view->nextArrow()->isEnabled());
}

TEST_F(EditorViewTest, SearchDropDownFollowsTheSession) {
    start();
    auto view = show();
    EXPECT_FALSE(view->searchOverlay()->isVisible());
    auto* overlay = view->searchOverlay();
    editor().searchFor("com");
    // It appears at once, from clear, and fades in.
    EXPECT_TRUE(overlay->isVisible());
    // Right after the query, the overlay is visible but has only started to fade in.
    EXPECT_LT(overlay->fade(), 0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->fade() == 1.0; }, 5000));
    // Tall enough for its rows.
    EXPECT_GE(overlay->height(), 40 * int(overlay->rows().size()));
    // Dismissed, it fades out and only then goes away.
    EditorTestAccess::search(editor()).setDropdownDismissed(true);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, 5000));
    EXPECT_EQ(overlay->fade(), 0.0);
    // Brought back halfway through fading out, it turns round and stays. The fade is held
    // halfway, where a slow machine might have skipped past it.
    EditorTestAccess::search(editor()).setDropdownDismissed(false);
    // The drop-down must settle fully before it is dismissed again, so the fade-out starts from 1.
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->settled(); }, 5000));
    EditorTestAccess::search(editor()).setDropdownDismissed(true);
    // The fade is found as the overlay's direct child animation.
    auto* fading = overlay->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(fading, nullptr);
    ASSERT_EQ(fading->state(), QAbstractAnimation::Running);
    fading->pause();
    fading->setCurrentTime(SearchResultsOverlay::fadeMilliseconds / 2);
    ASSERT_GT(overlay->fade(), 0.0);
    ASSERT_LT(overlay->fade(), 1.0);
    // Undismissed mid-fade, the overlay turns back to full and stays visible.
    EditorTestAccess::search(editor()).setDropdownDismissed(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->settled(); }, 5000));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->fade(), 1.0);
}

TEST_F(EditorViewTest, TheDropDownLooksTheSameWithItsShadowKeptBetweenKeys) {
    start();
    // Enough matches for a full list with its note at every key, so the drop-down keeps its size.
    std::vector<std::vector<tessellon::LayoutEntry>> apps(10);
    // Twenty apps on each of ten pages, com.example.n100 to n299. "n1" and "n2" each match 100 of
    // them, so each query fills the list with its note.
    for (int i = 0; i < 200; ++i) apps[std::size_t(i / 20)].push_back(an("com.example.n" + std::to_string(100 + i)));
    editor().edit(nullptr, [&](tessellon::HomeScreenLayout& l) { l = layout(dock{}, pages(apps)); });
    auto picture = [](EditorView* view) {
        // Each picture is taken only after the fade has settled and posted events have run, so no
        // frame is caught mid-update.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->searchOverlay()->settled(); }, 5000));
        EXPECT_TRUE(afterPostedEvents());
        return view->grab().toImage();
    };
    auto typed = show();
    auto* overlay = typed->searchOverlay();
    editor().searchFor("n1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->fade() == 1.0; }, 5000));
    const QImage first = picture(typed.get());
    const QSize size = overlay->size();
    // Another query changes every row but not the size: the shadow made for the first is kept.
    editor().searchFor("n2");
    const QImage kept = picture(typed.get());
    EXPECT_EQ(overlay->size(), size);
    // The rows differ between the queries even though the size and shadow stay the same.
    EXPECT_NE(kept, first);
    // The first window is destroyed before a fresh one is shown for the query that is still set,
    // "n2".
    typed.reset();
    // A drop-down shown afresh for the same query makes its shadow anew.
    auto fresh = show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fresh->searchOverlay()->fade() == 1.0; }, 5000));
    // A shadow made anew must draw the same pixels as the kept one.
    EXPECT_EQ(picture(fresh.get()), kept);
}

TEST_F(EditorViewTest, PageTabsKeepToOneLineInsideTheScreenOutline) {
    start();
    // Three tabs fit under the page; twelve would not, and the page-number field stands in.
    for (const int count : {3, 12}) {
        SCOPED_TRACE(count);
        std::vector<tessellon::Page> many;
        for (int i = 0; i < count; ++i) many.push_back(tessellon::Page{{an("com.page" + std::to_string(i))}});
        // Pages are set directly without an undo step.
        editor().edit(nullptr, [&](tessellon::HomeScreenLayout& l) { l.pages = many; });
        auto view = show();
        QCoreApplication::processEvents();
        const QRectF outline = view->screenOutline();
        ASSERT_FALSE(outline.isEmpty());
        auto* row = view->pageTabs();
        EXPECT_EQ(row->compact(), count == 12);
        std::vector<QWidget*> all;
        for (auto* tab : row->tabs()) all.push_back(tab);
        EXPECT_EQ(all.size(), count == 12 ? 0u : std::size_t(count));
        if (row->compact()) all.push_back(row->pageField());
        ASSERT_NE(row->addPageTab(), nullptr);
        all.push_back(row->addPageTab());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const QRectF at(all[i]->mapTo(view.get(), QPoint(0, 0)), QSizeF(all[i]->size()));
            EXPECT_TRUE(outline.contains(at))
                << i << ": " << at.x() << "+" << at.width() << " outside " << outline.x() << "+" << outline.width();
            // One line, in page order.
            if (i == 0) continue;
            const QRect a = all[i - 1]->geometry(), b = all[i]->geometry();
            // Same vertical centre and increasing x mean one line in page order.
            EXPECT_EQ(a.center().y(), b.center().y()) << i;
            EXPECT_GT(b.x(), a.right()) << i;
        }
    }
}

// In a plain page's window the outline holds the page, tabs and dock whatever the window's
// height: a tall window leaves room around it, a short one shrinks the page whole.
TEST_F(EditorViewTest, ThePlainPageKeepsItsOutlineAndIsNeverCut) {
    start();
    std::vector<tessellon::LayoutEntry> full;
    for (int i = 0; i < 24; ++i) full.push_back(an("com.full" + std::to_string(i)));
    setLayout(layout(dock{}, pages{full}));
    // 24 apps fill the six rows of the plain grid.
    ASSERT_EQ(editor().session().metrics().rows, 6);
    auto view = show();
    QCoreApplication::processEvents();
    // Each size is handled by the event loop before the outline is read.
    auto outlineAt = [&](int height) {
        view->resize(1100, height);
        QCoreApplication::processEvents();
        return view->screenOutline();
    };
    const QRectF normal = outlineAt(792);
    ASSERT_FALSE(normal.isEmpty());
    const QRectF tall = outlineAt(1400);
    // A taller window keeps the outline's size and moves it down, leaving room above and below.
    EXPECT_EQ(tall.size(), normal.size());
    EXPECT_GT(tall.top(), normal.top());  // the room left is above as well as below

    outlineAt(480);
    PageGridView* grid = view->pageGrid();
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
    const auto tiles = grid->tiles();
    ASSERT_EQ(tiles.size(), 24u);
    const QRect room = grid->viewport()->rect();
    for (auto* tile : tiles) {
        const QRect at(tile->mapTo(grid->viewport(), QPoint(0, 0)), tile->size());
        // At 480 high every tile is still inside the viewport, with no scroll bar.
        EXPECT_TRUE(room.contains(at)) << tile->location().index();
    }
}

// A short window shrinks the plain page and the dock strip by one zoom: their icons stay one
// size and both fit. A tall window gives both their full size again, however often it changes.
TEST_F(EditorViewTest, AShortWindowShrinksThePageAndTheDockTogether) {
    start();
    std::vector<tessellon::LayoutEntry> full;
    for (int i = 0; i < 24; ++i) full.push_back(an("com.full" + std::to_string(i)));
    setLayout(layout(dock{an("com.d0"), an("com.d1"), an("com.d2")}, pages{full}));
    auto view = show();
    PageGridView* grid = view->pageGrid();
    DockView* strip = view->dockStrip();
    struct Sizes {
        int page;
        int dock;
        bool operator==(const Sizes&) const = default;
    };
    const auto sizesAt = [&](int height) {
        view->resize(1100, height);
        // The resize, then the column laid out again for the dock strip's new size.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const auto pageTiles = grid->tiles();
        const auto dockTiles = strip->tiles();
        EXPECT_EQ(pageTiles.size(), 24u);
        EXPECT_EQ(dockTiles.size(), 3u);
        // Empty Sizes let the test go on after a failed expectation, and the size check then fails
        // too.
        if (pageTiles.empty() || dockTiles.empty()) return Sizes{};
        EXPECT_EQ(grid->canvasLayout().zoom, strip->zoom()) << height;
        // Both whole in the window, the page without a scroll bar.
        EXPECT_FALSE(grid->verticalScrollBar()->isVisible()) << height;
        const QRect dockAt(strip->mapTo(view.get(), QPoint(0, 0)), strip->size());
        EXPECT_TRUE(view->rect().contains(dockAt)) << height;
        return Sizes{pageTiles.front()->width(), dockTiles.front()->width()};
    };
    const Sizes tall = sizesAt(1000);
    // At full size, page tiles are 76 wide and dock tiles 64.
    EXPECT_EQ(tall, (Sizes{76, 64}));

    const Sizes small = sizesAt(480);
    EXPECT_LT(small.page, tall.page);
    EXPECT_LT(small.dock, tall.dock);
    // One zoom: the dock's 64-point tiles beside the page's 76-point ones, rounded to pixels.
    EXPECT_NEAR(small.dock / 64.0, small.page / 76.0, 1.0 / 64) << small.page << " " << small.dock;
    // Shrunk, the strip is shorter than its natural height.
    EXPECT_LT(strip->height(), int(strip->naturalSize().height()));

    // Back at 1000 everything returns to full size. Shrinking again gives the same sizes, so
    // repeated resizes do not drift.
    EXPECT_EQ(sizesAt(1000), tall);
    EXPECT_EQ(strip->height(), int(strip->naturalSize().height()));
    EXPECT_EQ(sizesAt(480), small);
}

// A resize only changes sizes: the page's and the dock's tiles stay, and the focus stays put
// on its tile without being given again, which a screen reader would announce.
TEST_F(EditorViewTest, AResizeKeepsTheTilesAndTheFocus) {
    start();
    const std::vector<tessellon::LayoutEntry> apps{an("com.a"), an("com.b"), an("com.c")};
    setLayout(layout(dock{an("com.d0"), an("com.d1")}, pages{apps}));
    auto view = show();
    QCoreApplication::processEvents();
    for (const bool inDock : {false, true}) {
        SCOPED_TRACE(inDock ? "dock" : "page");
        // Each pass starts at the normal size, so before is the full tile size.
        view->resize(1100, 792);
        QCoreApplication::processEvents();
        const auto pageTiles = view->pageGrid()->tiles();
        const auto dockTiles = view->dockStrip()->tiles();
        auto* tile = inDock ? tileAt(dockTiles, EntryLocation::dock(0)) : tileAt(pageTiles, EntryLocation::page(0, 1));
        ASSERT_NE(tile, nullptr);
        tile->setFocus();
        QCoreApplication::processEvents();
        const QSize before = tile->size();
        // Counting starts after the focus is set, so only a focus given again during the resizes
        // adds to the count.
        EventCount given(focusGiven);
        for (const QSize size : {QSize(1300, 792), QSize(1300, 420), QSize(1100, 792)}) {
            view->resize(size);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            // The same widget pointers: the resizes moved and sized the tiles without building new
            // ones.
            EXPECT_EQ(view->pageGrid()->tiles(), pageTiles);
            EXPECT_EQ(view->dockStrip()->tiles(), dockTiles);
            EXPECT_EQ(view->focusWidget(), tile);
            // Only the 420-high window shrinks the tile; the wider one keeps its size.
            if (size.height() == 420) EXPECT_LT(tile->width(), before.width());
            else EXPECT_EQ(tile->size(), before);
        }
        EXPECT_EQ(given.count, 0);
    }
}

TEST_F(EditorViewTest, TheApplyButtonReadsWhenDisabledToo) {
    // WCAG relative luminance and contrast of the lightest and darkest pixels drawn.
    auto luminance = [](QColor c) {
        // The standard linearisation of each colour channel before they are weighted into
        // luminance.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    auto contrast = [&](ApplyChangesButton& button) {
        const QImage picture = button.grab().toImage();
        // The fill, away from the centred text, against the pixel that differs most from it.
        const QColor fill = picture.pixelColor(picture.width() / 12, picture.height() / 2);
        const double a = luminance(fill);
        // The search starts at 1, the ratio of a colour to itself. White on black would give (1 +
        // 0.05) / (0 + 0.05) = 21.
        double best = 1;
        // A three-pixel border is skipped so the button's frame does not count as text.
        for (int y = 3; y < picture.height() - 3; ++y)
            for (int x = 3; x < picture.width() - 3; ++x) {
                const double b = luminance(picture.pixelColor(x, y));
                best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
            }
        return best;
    };
    ApplyChangesButton button;
    button.resize(button.sizeHint());
    button.setEnabled(true);
    EXPECT_GE(contrast(button), 3.0);
    button.setEnabled(false);
    EXPECT_GE(contrast(button), 3.0);
}

TEST_F(EditorViewTest, TheSearchFieldIsCentredAndStaysPutWhenTheSubtitleChanges) {
    start();
    auto view = show();
    // Wide enough that the leading items leave room on both sides.
    view->resize(1500, view->height());
    QCoreApplication::processEvents();
    auto centre = [&] {
        const QWidget* bar = view->searchBar();
        return bar->mapTo(view.get(), QPoint(0, 0)).x() + bar->width() / 2;
    };
    ASSERT_TRUE(view->searchBar()->isVisible());
    // The search bar must be centred within two pixels.
    EXPECT_NEAR(centre(), view->width() / 2, 2);
    const int before = centre();
    // A longer subtitle must not push the centred field.
    view->subtitleLabel()->setText(QStringLiteral("4\u00D76 grid \u00B7 edited, not applied \u00B7 12 changes"));
    QCoreApplication::processEvents();
    EXPECT_EQ(centre(), before);
}

TEST_F(EditorViewTest, FolderSheetOpensWithTheValueAndClearsItOnClose) {
    start();
    auto view = show();
    // Opening a folder shows the window-modal folder sheet.
    editor().showFolder(EntryLocation::page(0, 2));
    auto* sheet = qobject_cast<FolderSheet*>(view->currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Escape closes the sheet and clears the session's open folder.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(editor().session().openFolder().has_value());
    EXPECT_TRUE(waitUntil([&] { return view->currentSheet() == nullptr; }, 2));
    // Cleared by the session: the sheet goes too.
    editor().showFolder(EntryLocation::page(0, 2));
    ASSERT_NE(view->currentSheet(), nullptr);
    // Closing from the session side must remove the sheet as well.
    editor().closeFolder();
    EXPECT_TRUE(waitUntil([&] { return view->currentSheet() == nullptr; }, 2));
}

// Refusals quote device data ("com.apple.mobilenotes" -> …); they were shown as &quot;… -&gt;.
TEST_F(EditorViewTest, EditRefusedAlertShowsTheTextAsItIsAndClears) {
    start();
    auto view = show();
    // Shown literally, as a sentence: the library's refusals start in lower case.
    const std::pair<QString, QString> texts[] = {
        {R"(state[1][0].bundleIdentifier: "com.apple.mobilenotes" -> "com.apple.reminders")",
         R"(State[1][0].bundleIdentifier: "com.apple.mobilenotes" -> "com.apple.reminders".)"},
        {"<b>no entry at pages[9][0]</b>", "<b>no entry at pages[9][0]</b>."},
        {"no entry at pages[9][0]", "No entry at pages[9][0]."},
        {"Tom & Jerry &amp; &lt;co&gt;", "Tom & Jerry &amp; &lt;co&gt;."},
        {"Already a sentence.", "Already a sentence."},
        {QString::fromUtf8("\u05d1\u05d9\u05ea \"\u05e9\u05dc\u05d5\u05dd\" is not a folder\nsecond line"),
         QString::fromUtf8("\u05d1\u05d9\u05ea \"\u05e9\u05dc\u05d5\u05dd\" is not a folder\nsecond line.")},
    };
    // Each case becomes a sentence: the first letter is capitalised and a full stop is added
    // unless one ends it already. Markup and entities appear as typed.
    for (const auto& [text, shownText] : texts) {
        SCOPED_TRACE(text.toStdString());
        EditorTestAccess::session(editor()).setEditError(text);
        ASSERT_TRUE(waitUntil([&] { return view->editAlert() != nullptr; }, 2));
        auto* box = view->editAlert();
        EXPECT_EQ(box->windowTitle(), "Edit refused");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        // The alert's main text is its title. The refusal itself is the informative text.
        EXPECT_EQ(displayedText(ui::alertTextLabel(box)), "Edit refused");
        EXPECT_EQ(displayedText(ui::alertInformativeLabel(box)), shownText);
        // Wide enough that a window manager keeps the title whole.
        EXPECT_GE(box->width(), 360);
        // OK clears the session's error, and the alert goes after it.
        box->button(QMessageBox::Ok)->click();
        EXPECT_FALSE(editor().session().editError().has_value());
        ASSERT_TRUE(waitUntil([&] { return view->editAlert() == nullptr; }, 5));
    }
}

TEST_F(EditorViewTest, WriteNotVerifiedTextForEachPhase) {
    using Phase = tessellon::WriteFailure::Phase;
    // Every phase ends with the same tail: the error, the snapshot path and how to roll back.
    const QString tail = QStringLiteral(
        "\n\nError: the link dropped\n\nPre-write snapshot: /data/Quorvane/Snapshots/ABC/snap-1.plist\n\nRevert "
        "re-reads the device and drops your edits; the snapshot can be staged and applied from Snapshots. The "
        "ultimate rollback is on the device: Settings \u2192 General \u2192 Transfer or Reset iPhone \u2192 Reset "
        "\u2192 Reset "
        "Home Screen Layout.");
    struct Case {
        Phase phase;
        QString first;
    } cases[] = {
        {Phase::sending,
         "The device did not confirm the write, so it is not known yet whether it took the change. Quorvane reads "
         "the device again once it is connected: the changes Apply Changes still counts then are the ones not on "
         "the device."},
        {Phase::readBack, "The write was sent and acknowledged, but the device could not be read back to verify it."},
        {Phase::decoding, "The write was sent and acknowledged, but the read-back could not be decoded to verify it."},
        {Phase::recording,
         "The device was read back, but its verification report could not be saved. Write History will show "
         "verification as unknown."},
    };
    // Each phase's first sentence comes before the shared tail.
    for (const auto& c : cases) EXPECT_EQ(EditorView::writeFailureMessage(failure(c.phase)), c.first + tail);
    // What the device showed when read again after a send that failed is said as it is.
    using Delivery = tessellon::WriteFailure::Delivery;
    // When the delivery is known, the outcome summary replaces the sending sentence.
    for (Delivery delivery : {Delivery::notSent, Delivery::notTaken}) {
        const tessellon::WriteFailure known = failure(Phase::sending, delivery);
        EXPECT_EQ(EditorView::writeFailureMessage(known), QString::fromStdString(known.outcomeSummary()) + tail);
    }
}

// A device another write holds: the sentence, escaped (device names may look like markup),
// in the write-failure alert, which clears the refusal when closed.
TEST_F(EditorViewTest, ARefusedWriteShowsItsSentenceUntilClosed) {
    start();
    auto view = show();
    const QString sentence =
        "another write to <b>Kitchen</b> iPad has been in progress since 14:03:21 (the desktop app, process 4242); "
        "nothing was written";
    // Setting the refusal shows its alert at once, so the alert is read without waiting.
    EditorTestAccess::writeFlow(editor()).setWriteRefusal(sentence);
    auto* box = view->writeRefusalAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Write not started");
    // The sentence is HTML-escaped so "<b>Kitchen</b>" shows as written, and the advice follows
    // after a blank line.
    EXPECT_EQ(box->informativeText(),
              sentence.toHtmlEscaped() + "<br><br>Apply again once the other write has finished.");
    EXPECT_EQ(view->writeFailureAlert(), nullptr);
    // The single button closes the alert and clears the refusal.
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons().front()->click();
    EXPECT_FALSE(editor().writeFlow().writeRefusal().has_value());
}

// A device that stops answering: the alert gives the bound as the error and names the
// snapshot taken before the write.
TEST_F(EditorViewTest, AnUnansweredWriteNamesTheBoundAndTheSnapshot) {
    tessellon::Snapshot snapshot;
    snapshot.url = "/data/Quorvane/Snapshots/ABC/snap-1.plist";
    // An unanswered error for setIconState after 60 seconds becomes "did not answer within 60 s"
    // in the message.
    const tessellon::WriteFailure unanswered(
        tessellon::WriteFailure::Phase::sending, tessellon::WritePlan{}, snapshot,
        std::make_exception_ptr(tessellon::TransportError::unanswered("setIconState", 60.0)),
        tessellon::TransportKind::usb);
    const QString text = EditorView::writeFailureMessage(unanswered);
    EXPECT_TRUE(text.startsWith("The device did not confirm the write, so it is not known yet whether it took the "
                                "change. Quorvane reads the device again once it is connected: the changes Apply "
                                "Changes still counts then are the ones not on the device.\n\n"
                                "Error: The device did not answer within 60 s\n\n"
                                "Pre-write snapshot: /data/Quorvane/Snapshots/ABC/snap-1.plist\n\n"))
        << text.toStdString();
}

// A write the device never answers, as the person sees it: the step it hangs in with its
// seconds, Disconnect and quitting held back while it runs; then, within the bound, the
// not-verified alert with the snapshot, the link shown lost with Reconnect, and Disconnect
// and quitting free again.
// Revert drops the edits as Disconnect does, so it asks the same question first; Cancel keeps
// them and reads nothing.
// The question does not wait for the count of a large screen: asked before it is back, the
// box says the changes without a number, and takes the number when it comes.
TEST_F(EditorViewTest, TheDiscardQuestionTakesTheCountWhenItComes) {
    start();
    auto view = show();
    std::promise<void> release;
    EditorTestAccess::session(editor()).setChangeCounter(
        [released = release.get_future().share()](const tessellon::HomeScreenLayout&,
                                                  const tessellon::HomeScreenLayout&) {
            // The counter blocks on the shared future, so the count stays unknown until the test
            // releases it.
            released.wait();
            return std::size_t{3};
        });
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    // The count is still unknown when the prompt is asked for.
    ASSERT_EQ(editor().session().knownChangeCount(), std::nullopt);
    view->revertAction()->trigger();
    QPointer<QMessageBox> prompt = view->discardPrompt();
    ASSERT_TRUE(prompt);
    const QString device = editor().deviceName();
    EXPECT_EQ(prompt->text(),
              QStringLiteral("Revert and discard the unapplied changes to \u2068%1\u2069?").arg(device));
    // Releasing lets the counter return 3, and the open prompt takes the number.
    release.set_value();
    EXPECT_TRUE(waitUntil([&] {
        return prompt->text() ==
               QStringLiteral("Revert and discard 3 unapplied changes to \u2068%1\u2069?").arg(device);
    }));
    QTest::keyClick(prompt, Qt::Key_Escape);
    // The QPointer becomes null once the prompt is deleted.
    EXPECT_TRUE(waitUntil([&] { return !prompt; }));
}

TEST_F(EditorViewTest, RevertAsksBeforeItDropsTheEdits) {
    start();
    auto view = show();
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    const auto edited = editor().session().layout();
    view->revertAction()->trigger();
    QPointer<QMessageBox> prompt = view->discardPrompt();
    ASSERT_TRUE(prompt);
    // The prompt text is the same one the discard question builds for revert.
    EXPECT_EQ(prompt->text(), discardQuestion(editor(), DiscardDeed::revert));
    EXPECT_EQ(prompt->defaultButton(), prompt->findChild<QPushButton*>("cancel"));
    QTest::keyClick(prompt, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !prompt; }));
    // Posted events are run so that a revert could not still be on its way.
    ASSERT_TRUE(afterPostedEvents());
    EXPECT_FALSE(editor().writeFlow().busy());
    EXPECT_EQ(editor().session().layout(), edited);

    view->revertAction()->trigger();
    prompt = view->discardPrompt();
    ASSERT_TRUE(prompt);
    // Discard reverts: the layout becomes the device's and is no longer edited.
    prompt->findChild<QPushButton*>("discard")->click();
    EXPECT_TRUE(waitUntil([&] { return !editor().session().edited() && !editor().writeFlow().busy(); }));
    EXPECT_EQ(editor().session().layout(), deviceLayout());
}

// A draft found on connecting is offered over the editor: Restore (the default) puts its edits
// back; Escape chooses nothing, so the draft is not lost by a stray key.
TEST_F(EditorViewTest, ADraftFoundOnConnectingIsOfferedBack) {
    start();
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    const auto edited = editor().session().layout();
    // The draft is saved before disconnecting, so reconnecting finds it.
    editor().saveDraftNow();
    app->disconnect();
    ASSERT_TRUE(waitUntil([&] { return app->editor() == nullptr; }));
    app->connect(kUdid, false);
    // The reconnect is complete once the editor exists and no connect is running.
    ASSERT_TRUE(waitUntil([&] { return app->editor() != nullptr && !app->connectingUDID(); }));

    auto view = show();
    QPointer<QMessageBox> offer = view->draftOffer();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->text(), editor().drafts()->offerQuestion());
    EXPECT_TRUE(offer->text().startsWith("Restore ")) << offer->text().toStdString();
    auto* restore = offer->findChild<QPushButton*>("restore");
    ASSERT_TRUE(restore && offer->findChild<QPushButton*>("discard"));
    EXPECT_EQ(offer->defaultButton(), restore);
    QTest::keyClick(offer, Qt::Key_Escape);
    // Posted events have run, so Escape has had all its effects; the offer must still be open.
    ASSERT_TRUE(afterPostedEvents());
    ASSERT_TRUE(offer);
    EXPECT_TRUE(editor().drafts()->offer());

    restore->click();
    EXPECT_TRUE(waitUntil([&] { return !offer; }));
    EXPECT_FALSE(view->draftOffer());
    EXPECT_EQ(editor().session().layout(), edited);
    EXPECT_TRUE(editor().session().edited());
}

TEST_F(EditorViewTest, AStuckWriteShowsItsStepThenEndsAndFreesDisconnectAndQuit) {
    // A 2-second request bound lets the unanswered write end quickly.
    requestTimeout = 2.0;
    start();
    auto view = show();
    QuitGuard guard(clock);
    guard.setModel(app.get());
    int quits = 0;
    // Quits are counted and exit does nothing, so the guard's decisions can be checked without
    // ending the test.
    guard.quitHook = [&] { ++quits; };
    guard.exitHook = [] {};

    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    editor().makePlan();
    // The plan is made before the fault is added, so planning reads the device normally.
    ASSERT_TRUE(waitUntil([&] { return editor().writeFlow().plan().has_value() && !editor().writeFlow().busy(); }));
    const auto plan = *editor().writeFlow().plan();
    simdevice::Fault withhold;
    withhold.channel = simdevice::Channel::springboard;
    withhold.request = "setIconState";
    // The simulator never replies to setIconState, so the write hangs until the bound.
    withhold.action = simdevice::Fault::Action::withholdReply;
    sim.addFault(withhold);
    editor().execute(plan);

    ASSERT_TRUE(waitUntil([&] { return view->busyLabel()->text() == QStringLiteral("Writing\u2026 0 s"); }));
    EXPECT_TRUE(view->busyBox()->isVisible());
    // The busy label's seconds follow the manual clock: one second on gives "1 s".
    clock.advance(1.0);
    EXPECT_EQ(view->busyLabel()->text(), QStringLiteral("Writing\u2026 1 s"));
    EXPECT_FALSE(view->disconnectAction()->isEnabled());
    // Quitting during the write is held, and an alert says why instead of quitting.
    guard.quit("test");
    EXPECT_EQ(quits, 0);
    ASSERT_NE(guard.holdAlert(), nullptr);
    guard.holdAlert()->close();

    // Up to 10 seconds are allowed for the 2-second bound to run out and the alert to appear.
    ASSERT_TRUE(waitUntil([&] { return view->writeFailureAlert() != nullptr; }, 10.0));
    const QString shown = view->writeFailureAlert()->informativeText();
    EXPECT_TRUE(shown.contains("Error: The device did not answer within 2 s")) << shown.toStdString();
    const auto snapshots = editor().snapshotStore()->snapshots(kUdid);
    // Exactly one snapshot exists: the one taken before this write.
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_TRUE(shown.contains(QString::fromStdString("Pre-write snapshot: " + snapshots.front().url.string())))
        << shown.toStdString();
    EXPECT_FALSE(view->busyBox()->isVisible());
    // The link counts as lost, as silent rather than dropped; the app's reconnection may already
    // have taken over.
    if (app->connectionState().isLost()) {
        EXPECT_EQ(app->connectionState().loss(), ConnectionState::Loss::unanswered);
        EXPECT_TRUE(view->badge()->helpText().contains("stopped answering")) << view->badge()->helpText().toStdString();
    }
    const QString badge = view->badge()->title();
    EXPECT_TRUE(badge == "Lost" || badge == QString::fromUtf8("Reconnecting\u2026")) << badge.toStdString();
    EXPECT_TRUE(view->disconnectAction()->isEnabled());
    // The edit may not be on the device: quitting and Disconnect ask before it goes.
    guard.quit("test");
    // Whether the edit is still counted depends on the device's state when it is read again, so
    // the prompt is answered only if it appears.
    if (editor().session().edited()) {
        ASSERT_TRUE(guard.discardPrompt());
        guard.discardPrompt()->findChild<QPushButton*>("discard")->click();
    }
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));

    view->disconnectAction()->trigger();
    // Disconnect may also ask, for the same reason.
    if (view->discardPrompt()) view->discardPrompt()->findChild<QPushButton*>("discard")->click();
    EXPECT_TRUE(waitUntil([&] { return app->editor() == nullptr; }));
}

TEST_F(EditorViewTest, WriteNotVerifiedRevealsTheSnapshotOrOnlyCloses) {
    start();
    auto view = show();
    EditorTestAccess::writeFlow(editor()).setWriteFailure(failure(tessellon::WriteFailure::Phase::readBack));
    auto* box = view->writeFailureAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Write not verified");
    // Its lines are kept as lines, its path as it is.
    EXPECT_EQ(displayedText(ui::alertInformativeLabel(box)),
              EditorView::writeFailureMessage(failure(tessellon::WriteFailure::Phase::readBack)));
    QPushButton* reveal = nullptr;
    QPushButton* ok = nullptr;
    for (auto* b : box->buttons()) {
        auto* push = qobject_cast<QPushButton*>(b);
        if (b->text() == "Show Snapshot in File Manager") reveal = push;
        if (b->text() == "OK") ok = push;
    }
    ASSERT_TRUE(reveal && ok);
    // Return answers OK; the file manager opens only from its own button.
    EXPECT_EQ(box->defaultButton(), ok);
    // Return answers OK: the failure clears and nothing is revealed.
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor().writeFlow().writeFailure().has_value());
    EXPECT_TRUE(revealed.empty());

    EditorTestAccess::writeFlow(editor()).setWriteFailure(failure(tessellon::WriteFailure::Phase::sending));
    ASSERT_TRUE(waitUntil([&] { return view->writeFailureAlert() != nullptr; }, 2));
    for (auto* b : view->writeFailureAlert()->buttons())
        if (b->text() == "Show Snapshot in File Manager") qobject_cast<QPushButton*>(b)->click();
    // The reveal button passes the snapshot path to the callback once and clears the failure.
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], std::filesystem::path("/data/Quorvane/Snapshots/ABC/snap-1.plist"));
    EXPECT_FALSE(editor().writeFlow().writeFailure().has_value());
}

TEST(ConnectionBadgeLook, ThreeStatesAndBothTransports) {
    using tessellon::TransportKind;
    const QString name = "Kitchen iPad";
    auto usb = ConnectionBadge::look(ConnectionState::connected(), TransportKind::usb, name);
    EXPECT_EQ(usb.title, "USB");
    EXPECT_EQ(usb.symbol, "cable.connector");
    EXPECT_EQ(usb.help, "Connected over USB");
    EXPECT_FALSE(usb.reconnect);
    // An unknown transport shows as "unknown" but keeps the USB symbol and help text.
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
    // Reconnecting names the transport and the poll number.
    EXPECT_EQ(again.help, "Reconnecting to Kitchen iPad over USB (poll 3); your edits are kept");

    auto lostUnknown = ConnectionBadge::look(ConnectionState::lost(""), TransportKind::unknown, name);
    EXPECT_EQ(lostUnknown.title, "Lost");
    EXPECT_EQ(lostUnknown.symbol, "cable.connector");
    // An empty loss detail still leaves the blank line before it.
    EXPECT_EQ(lostUnknown.help,
              "Kitchen iPad dropped the USB connection. Check the cable; Quorvane reconnects automatically\n\n");
    EXPECT_TRUE(lostUnknown.reconnect);
    // A device that went silent is told apart from a dropped cable.
    auto silent =
        ConnectionBadge::look(ConnectionState::lost("Kitchen iPad did not answer within 60 s during: Writing\u2026",
                                                    ConnectionState::Loss::unanswered),
                              TransportKind::usb, name);
    EXPECT_EQ(silent.help,
              "Kitchen iPad stopped answering; the connection was closed. Unlock it and keep it awake; Quorvane "
              "reconnects automatically\n\nKitchen iPad did not answer within 60 s during: Writing\u2026");
    EXPECT_FALSE(silent.help.contains("cable"));
    // A device that refuses this computer's pairing says so in the status itself.
    auto refused = ConnectionBadge::look(
        ConnectionState::lost(
            "Kitchen iPad no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust.",
            ConnectionState::Loss::refused),
        TransportKind::usb, name);
    EXPECT_EQ(refused.title, "Not trusted");
    EXPECT_EQ(refused.help,
              "Kitchen iPad no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust; Quorvane "
              "reconnects automatically");
    EXPECT_TRUE(refused.reconnect);
    // A lost Wi-Fi link explains sleep and appends the detail "it slept".
    auto lostWifi = ConnectionBadge::look(ConnectionState::lost("it slept"), TransportKind::network, name);
    EXPECT_EQ(lostWifi.symbol, "wifi.slash");
    EXPECT_EQ(lostWifi.help,
              "Kitchen iPad went to sleep and dropped Wi-Fi. Unlock it or plug it in; Quorvane reconnects "
              "automatically\n\nit slept");
}

// Unplugged, there is nothing to try: the badge says so and how it comes back.
TEST(ConnectionBadgeLook, UnpluggedOverEitherTransport) {
    using tessellon::TransportKind;
    const QString name = "Kitchen iPad";
    auto usb = ConnectionBadge::look(
        ConnectionState::lost("Kitchen iPad was unplugged; your edits are kept", ConnectionState::Loss::unplugged),
        TransportKind::usb, name);
    EXPECT_EQ(usb.title, "Unplugged");
    EXPECT_EQ(usb.symbol, "cable.connector");
    EXPECT_EQ(usb.help, "Kitchen iPad was unplugged; your edits are kept. Plug it in; Quorvane reconnects as soon as "
                        "it is attached");
    // Unplugged offers no Reconnect, since there is nothing to try; over Wi-Fi the title is Lost
    // rather than Unplugged.
    EXPECT_FALSE(usb.reconnect);
    auto wifi = ConnectionBadge::look(
        ConnectionState::lost("Kitchen iPad left the network; your edits are kept", ConnectionState::Loss::unplugged),
        TransportKind::network, name);
    EXPECT_EQ(wifi.title, "Lost");
    EXPECT_EQ(wifi.symbol, "wifi.slash");
    EXPECT_EQ(wifi.help,
              "Kitchen iPad left the network; your edits are kept. Quorvane reconnects as soon as it is back");
    EXPECT_FALSE(wifi.reconnect);
}

// A loss is told once, as it comes, and so is the reconnection that ends it; a reconnect
// trying is not told, nor one that ends a loss never told.
TEST(ConnectionBadgeAnnouncement, ALossAndItsEndAreToldOnce) {
    using tessellon::TransportKind;
    // announcement compares the state already told with the current one and returns an empty
    // string when there is nothing new to say.
    const auto connected = ConnectionState::connected();
    const auto unplugged =
        ConnectionState::lost("Kitchen iPad was unplugged; your edits are kept", ConnectionState::Loss::unplugged);
    const auto closed = ConnectionState::lost("Kitchen iPad closed the connection during: Reloading");
    struct Case {
        const char* what;
        ConnectionState told, now;
        TransportKind transport;
        QString said;
    };
    const Case cases[] = {
        {"unchanged", connected, connected, TransportKind::usb, ""},
        {"a quiet reconnect", connected, ConnectionState::reconnecting(1), TransportKind::usb, ""},
        {"its quiet end", connected, connected, TransportKind::usb, ""},
        {"unplugged", connected, unplugged, TransportKind::usb, "Kitchen iPad was unplugged; your edits are kept"},
        {"still unplugged", unplugged, unplugged, TransportKind::usb, ""},
        {"plugged in, trying", unplugged, ConnectionState::reconnecting(2), TransportKind::usb, ""},
        {"back", unplugged, connected, TransportKind::usb, "Reconnected to Kitchen iPad over USB"},
        {"back over Wi-Fi", closed, connected, TransportKind::network, "Reconnected to Kitchen iPad over Wi-Fi"},
        {"closed", connected, closed, TransportKind::usb,
         "Kitchen iPad dropped the USB connection. Check the cable; Quorvane reconnects automatically"},
        {"unplugged after a loss told", closed, unplugged, TransportKind::usb,
         "Kitchen iPad was unplugged; your edits are kept"},
        {"lost again for another reason", closed,
         ConnectionState::lost("Kitchen iPad did not answer within 60 s", ConnectionState::Loss::unanswered),
         TransportKind::usb,
         "Kitchen iPad stopped answering; the connection was closed. Unlock it and keep it awake; Quorvane reconnects "
         "automatically"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionBadge::announcement(c.told, c.now, c.transport, "Kitchen iPad"), c.said) << c.what;
}

TEST_F(EditorViewTest, BadgeFollowsTheAppsConnectionState) {
    start();
    auto view = show();
    auto* badge = view->badge();
    EXPECT_EQ(badge->title(), "USB");
    EXPECT_TRUE(badge->reconnectButton()->isHidden());
    // A loss given by hand turns the badge to Lost and shows Reconnect, with the loss text last in
    // the help.
    app->noteConnectionLost("cable pulled");
    EXPECT_EQ(badge->title(), "Lost");
    EXPECT_TRUE(badge->helpText().endsWith("\n\ncable pulled"));
    EXPECT_FALSE(badge->reconnectButton()->isHidden());
    EXPECT_EQ(plainTip(badge->reconnectButton()), "Try now instead of waiting for the next probe");
    // Trying now reconnects to the simulator, which is still there.
    badge->reconnectButton()->click();
    // The simulator is still running, so reconnecting can succeed; 20 seconds are allowed.
    EXPECT_TRUE(waitUntil([&] { return app->connectionState().isConnected(); }, 20));
    EXPECT_EQ(badge->title(), "USB");
}

namespace {

// The widget that carries a toolbar action (a tool button whose default action it is).
QWidget* carrierOf(QWidget* view, QAction* action) {
    // Returns null when no tool button carries the action, which atHand reports as no widget.
    for (auto* b : view->findChildren<QToolButton*>())
        if (b->defaultAction() == action) return b;
    return nullptr;
}

// On screen, inside the window, and the widget a click at its centre reaches.
::testing::AssertionResult atHand(QWidget* view, QWidget* w, const char* what) {
    if (!w) return ::testing::AssertionFailure() << what << ": no widget";
    if (!w->isVisible()) return ::testing::AssertionFailure() << what << ": hidden";
    const QRect r(w->mapTo(view, QPoint(0, 0)), w->size());
    // A width under 8 pixels counts as squeezed out, as does any part outside the window.
    if (r.width() < 8 || !view->rect().contains(r))
        return ::testing::AssertionFailure()
               << what << ": outside the window at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    QWidget* hit = view->childAt(r.center());
    // A click at the centre must land on the widget or one of its children; otherwise something
    // covers it.
    if (hit != w && !w->isAncestorOf(hit)) return ::testing::AssertionFailure() << what << ": covered";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(EditorViewTest, EveryToolbarItemStaysAtHandAtTheMinimumSize) {
    iconSettings.requestTimeout = 0.05;
    auto d = measuredIPad();
    // With no default icon every fetch fails, and the short timeout makes the misses come fast.
    d.defaultIconPNG = {};  // every icon fetch fails: "Retry Icons (n)"
    start(d);
    auto view = show();
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each poll moves the manual clock a minute so timed icon retries come due.
            clock.advance(60);
            return editor().icons().tracker().missCount() >= 1;
        },
        30));
    // The lost link adds Reconnect to the toolbar, and the dismissed search keeps the overlay off
    // it.
    app->noteConnectionLost("cable pulled");
    editor().searchFor("com");
    EditorTestAccess::search(editor()).setDropdownDismissed(true);
    // The main window's minimum size.
    EXPECT_LE(view->minimumSizeHint().width(), 1100);
    view->resize(1100, 560);
    // The misses show in the toolbar once its queued update has run, and are laid out after it.
    waitUntil([&] { return view->retryButton()->isVisible(); }, 5);
    ASSERT_TRUE(afterPostedEvents());
    ASSERT_EQ(view->size(), QSize(1100, 560));

    auto* reconnect = view->badge()->findChild<QPushButton*>();
    ASSERT_NE(reconnect, nullptr);
    EXPECT_EQ(reconnect->text(), "Reconnect");
    EXPECT_TRUE(atHand(view.get(), reconnect, "Reconnect"));
    EXPECT_TRUE(atHand(view.get(), view->subtitleLabel(), "subtitle"));
    EXPECT_TRUE(atHand(view.get(), view->searchBar()->field(), "search"));
    const std::pair<QAction*, const char*> actions[] = {
        {view->disconnectAction(), "Disconnect"}, {view->rotateAction(), "Rotate"},
        {view->snapshotsAction(), "Snapshots"},   {view->historyAction(), "History"},
        {view->revertAction(), "Revert"},         {view->previewAction(), "Preview"}};
    for (const auto& [action, name] : actions) EXPECT_TRUE(atHand(view.get(), carrierOf(view.get(), action), name));
    EXPECT_TRUE(atHand(view.get(), view->retryButton(), "Retry Icons"));
    EXPECT_TRUE(atHand(view.get(), view->applyButton(), "Apply Changes"));
    EXPECT_EQ(view->applyButton()->text(), "Apply Changes");

    // The primary action works from where it is.
    QTest::mouseClick(view->applyButton(), Qt::LeftButton);
    // The click starts planning: straight afterwards the flow is either busy or already has a
    // plan.
    EXPECT_TRUE(editor().writeFlow().busy() || editor().writeFlow().plan().has_value());
    EXPECT_TRUE(waitUntil([&] { return !editor().writeFlow().busy(); }, 10));
}

// Collapsed to their icons, Snapshots and History look alike: their tooltips say which is which.
TEST_F(EditorViewTest, CollapsedToolbarButtonsNameThemselvesInTheirTooltips) {
    start();
    auto view = show();
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
    auto* snapshots = view->toolbar()->buttonFor(view->snapshotsAction());
    auto* history = view->toolbar()->buttonFor(view->historyAction());
    ASSERT_TRUE(snapshots && history);
    const QString snapshotsHelp = "Pre-write snapshots for this device; stage one to roll back";
    const QString historyHelp = "What changed on this device, when, and who did it: the app or an agent";
    auto shownTip = [](QToolButton* button) {
        // A tooltip event at (4, 4) makes the button show its tip; the text is read and the tip
        // hidden again.
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(button, &help);
        const QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    };
    // With its label shown, the help text alone.
    view->resize(1800, 792);
    ASSERT_TRUE(waitUntil([&] { return snapshots->toolButtonStyle() == Qt::ToolButtonTextBesideIcon; }, 5));
    EXPECT_EQ(shownTip(snapshots), snapshotsHelp);
    // A narrower window, once edited, collapses them.
    view->resize(860, 792);
    ASSERT_TRUE(waitUntil([&] { return snapshots->toolButtonStyle() == Qt::ToolButtonIconOnly; }, 5));
    ASSERT_EQ(history->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(shownTip(snapshots), "Snapshots: " + snapshotsHelp);
    EXPECT_EQ(shownTip(history), "History: " + historyHelp);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(history)->text(QAccessible::Name), "History");
}

// Disconnect with unapplied edits asks first; Cancel (the default, and Escape) keeps the
// session and its edits, Discard disconnects.
TEST_F(EditorViewTest, DisconnectAsksBeforeUnappliedEditsGo) {
    start();
    auto view = show();
    // With no edits, Disconnect asks nothing and ends the session at once.
    view->disconnectAction()->trigger();
    EXPECT_EQ(view->discardPrompt(), nullptr);
    ASSERT_EQ(app->editor(), nullptr);

    app->connect(kUdid, false);
    ASSERT_TRUE(waitUntil([&] { return app->editor() != nullptr; }));
    // A new window is built over the new editor after reconnecting.
    view = show();
    EditorModel* session = app->editor();
    ASSERT_NE(session, nullptr);
    editor().edit(undo(), [](tessellon::HomeScreenLayout& l) { std::swap(l.dock.entries[0], l.dock.entries[1]); });
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { std::swap(l.pages[1].entries[0], l.pages[1].entries[1]); });
    // Two edits, in the dock and on page 2, give a count above 1 for the question to quote.
    const int count = countWhenKnown(editor().session()).value_or(-1);
    ASSERT_GT(count, 1);
    view->disconnectAction()->trigger();
    QPointer<QMessageBox> prompt = view->discardPrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text(), QStringLiteral("Disconnect and discard %1 unapplied changes to \u2068%2\u2069?")
                                  .arg(count)
                                  .arg(editor().deviceName()));
    auto* cancel = prompt->findChild<QPushButton*>("cancel");
    EXPECT_EQ(prompt->defaultButton(), cancel);
    QTest::keyClick(prompt, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !prompt; }));
    // Cancel keeps the same editor object and its edits.
    EXPECT_EQ(app->editor(), session);
    EXPECT_TRUE(editor().session().edited());

    view->disconnectAction()->trigger();
    prompt = view->discardPrompt();
    ASSERT_TRUE(prompt);
    prompt->findChild<QPushButton*>("discard")->click();
    EXPECT_TRUE(waitUntil([&] { return app->editor() == nullptr; }));
}

// The device changed since it was read: before any review, the alert names what changed
// there; Keep Their Changes (the default) carries the edits over and reviews that.
TEST_F(EditorViewTest, AnotherWritersChangeIsAskedAboutBeforeTheReview) {
    start();
    auto view = show();
    editor().edit(undo(), [](tessellon::HomeScreenLayout& l) { std::swap(l.dock.entries[0], l.dock.entries[1]); });
    auto reversed = deviceLayout();
    std::swap(reversed.pages[1].entries[0], reversed.pages[1].entries[1]);
    // The device's layout changes behind the editor: the first two entries of page 2 are swapped.
    sim.setIconState(kUdid, tessellon::LayoutCodec::encode(reversed));
    editor().makePlan();
    ASSERT_TRUE(waitUntil([&] { return view->deviceChangeAlert() != nullptr; }));
    QPointer<QMessageBox> box = view->deviceChangeAlert();
    EXPECT_EQ(box->text(), QStringLiteral("\u2068Test Phone\u2069 changed since Quorvane read it"));
    const QString message = EditorView::deviceChangeMessage(*editor().writeFlow().deviceChange());
    EXPECT_EQ(box->informativeText(), message);
    EXPECT_TRUE(message.contains("would undo:\n\n\u2022 ")) << message.toStdString();
    EXPECT_TRUE(message.contains("Keep Their Changes puts your edits on top of them")) << message.toStdString();
    auto* keep = box->findChild<QPushButton*>("keep");
    ASSERT_NE(keep, nullptr);
    ASSERT_NE(box->findChild<QPushButton*>("undo-theirs"), nullptr);
    EXPECT_EQ(box->defaultButton(), keep);
    EXPECT_EQ(box->escapeButton(), box->findChild<QPushButton*>("cancel"));
    // No plan exists until the question is answered.
    EXPECT_FALSE(editor().writeFlow().plan());
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor().writeFlow().plan().has_value() && !editor().writeFlow().busy(); }));
    auto expected = reversed;
    std::swap(expected.dock.entries[0], expected.dock.entries[1]);
    // Keep Their Changes puts the dock swap on top of the device's new layout.
    EXPECT_EQ(editor().writeFlow().plan()->target, expected);
    EXPECT_FALSE(box);
}
