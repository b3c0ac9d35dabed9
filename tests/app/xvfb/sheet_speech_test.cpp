// What the sheets tell a screen reader beyond their focus: a disclosure that opens, a saved
// layout once its row is listed, the result of a check that replaces "Checking…". Heard over
// the accessibility bus, where the app's events are sent at all.

#include "views/history/history_view_fakes.h"
#include "views/shell/shell_views_support.h"

#include "accessibility_events.h"
#include "app/core/bidi.h"
#include "app/views/history/write_history_row.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/review/saved_layout_row_view.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/disclosure.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// Every event the app hands the bridge, as it hands it: a test looks at the window at that
// moment. What is announced is said as soon as it is made, with no hold.
class HandedOver {
public:
    explicit HandedOver(std::function<void(QAccessibleEvent*)> seen) {
        current() = std::move(seen);
        previous_ = QAccessible::installUpdateHandler(&HandedOver::handle);
        ui::setAnnouncementTiming(nullptr, 0);
    }
    ~HandedOver() {
        ui::setAnnouncementTiming(nullptr, ui::announcementHoldSeconds);
        QAccessible::installUpdateHandler(previous_);
        current() = nullptr;
    }
    HandedOver(const HandedOver&) = delete;
    HandedOver& operator=(const HandedOver&) = delete;

private:
    static std::function<void(QAccessibleEvent*)>& current() {
        static std::function<void(QAccessibleEvent*)> seen;
        return seen;
    }
    static void handle(QAccessibleEvent* event) {
        if (current()) current()(event);
    }
    QAccessible::UpdateHandler previous_ = nullptr;
};

// Qt 6.4 tells a screen reader only that a disclosure's check changed, which Orca does not say
// of an expandable button: opening or closing it from the keyboard says its new state, by the
// button's name. Opened by the program (a row rebuilt as it was), it says nothing.
TEST(SheetSpeechTest, ADisclosureSaysThatItExpandedOrCollapsed) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    AccessibilityEvents heard;
    QWidget window;
    auto* disclosure = new ui::Disclosure("Exact diff (9 lines)", new QLabel("9 lines"), &window);
    auto* named = new ui::Disclosure("How this was determined", new QLabel("Measured"), &window);
    named->toggle()->setAccessibleName("How this was determined for the write of 10:02");
    ui::column(&window, {disclosure, named});
    window.show();
    ASSERT_TRUE(activateAndWait(&window));
    struct Case {
        ui::Disclosure* disclosure;
        QString said;
    };
    for (const Case& c :
         {Case{disclosure, "Exact diff (9 lines) expanded"}, Case{disclosure, "Exact diff (9 lines) collapsed"},
          Case{named, "How this was determined for the write of 10:02 expanded"}}) {
        c.disclosure->toggle()->setFocus(Qt::TabFocusReason);
        const std::size_t from = heard.events().size();
        QTest::keyClick(c.disclosure->toggle(), Qt::Key_Space);
        ASSERT_TRUE(heard.settle());
        EXPECT_EQ(heard.announcements(from).join(" | ").toStdString(), c.said.toStdString());
    }
    const std::size_t from = heard.events().size();
    window.setFocus();
    disclosure->toggle()->setChecked(true);
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(from).join(" | ").toStdString(), "");
}

// A save is said once the list shows its row, where a screen reader's user goes to find it,
// not before it is there.
TEST(SheetSpeechTest, SavedAsIsSaidOnceTheNewRowIsListed) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")}, reviewParts());
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    ASSERT_TRUE(waitUntil([&] { return !w.model->rows().empty(); }, 10));
    w.model->connect("A", false);
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() != nullptr && !w.model->connectingUDID(); }, 20));
    w.model->setShowSavedLayouts(true);
    SavedLayoutsSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            sheet = w.window->findChild<SavedLayoutsSheet*>();
            return sheet && sheet->isVisible() && sheet->saveButton() && !sheet->library().loading();
        },
        10));
    auto listed = [&] {
        // The row has no meta-object of its own: found by its type.
        for (QWidget* widget : sheet->findChildren<QWidget*>()) {
            auto* row = dynamic_cast<SavedLayoutRowView*>(widget);
            if (row && row->isVisible() && row->row().layout() && row->row().layout()->name == "Evening") return true;
        }
        return false;
    };
    QStringList said;
    bool listedWhenSaid = false;
    // An announcement is told as an alert, or as a notification that shows.
    HandedOver heard([&](QAccessibleEvent* event) {
        if (event->type() != QAccessible::Alert && event->type() != QAccessible::ObjectShow) return;
        QAccessibleInterface* a = event->accessibleInterface();
        if (!a || (a->role() != QAccessible::AlertMessage && a->role() != QAccessible::Notification)) return;
        const QString text = a->text(QAccessible::Name);
        // Its showing and its alert are one saying.
        if (!said.isEmpty() && said.back() == text) return;
        said << text;
        if (text.startsWith("Saved as")) listedWhenSaid = listed();
    });
    sheet->saveButton()->click();
    ASSERT_NE(sheet->promptDialog(), nullptr);
    auto* field = sheet->promptDialog()->findChild<QLineEdit*>("name");
    QTest::keyClicks(field, "Evening");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !said.filter("Saved as").isEmpty(); }, 10));
    EXPECT_TRUE(listedWhenSaid);
    QTest::qWait(30);
    EXPECT_EQ(said.filter("Saved as"), QStringList{"Saved as \"Evening\""});
}

// The newest write says it is checking the phone as it is now; what the check finds replaces
// that text in place, where a screen reader's user does not look again: it is said.
TEST(SheetSpeechTest, TheNewestWritesResultIsSaidWhenItReplacesTheCheck) {
    using namespace history_test;
    using namespace history_view_test;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    AccessibilityEvents heard;
    test_support::TempFolder temp;
    auto store = std::make_shared<tessellon::SnapshotStore>(temp.path() / "Snapshots");
    saveThreeWrites(*store);
    FakeHistoryHost host;
    host.editor = "AAA";
    RecordingLoader loader;
    Executors executors;
    WriteHistorySheet sheet(&host, executors, store, dateTexts());
    sheet.history()->setEntriesLoader(loader.loader());
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return host.reader.udids.size() == 1 && !sheet.rows().isEmpty(); }));
    QLabel* checking = sheet.rows()[0]->outcomeLabel();
    ASSERT_NE(checking, nullptr);
    ASSERT_TRUE(checking->text().startsWith("Checking: ")) << checking->text().toStdString();
    ASSERT_TRUE(heard.settle());
    const std::size_t from = heard.events().size();
    host.reader.answer(CurrentLayout::fresh(layoutOf(stateC)));
    ASSERT_TRUE(waitUntil([&] { return sheet.opened(); }));
    ASSERT_TRUE(heard.settle());
    const QString result = WriteHistorySheet::resultText(*sheet.rows()[0]);
    EXPECT_FALSE(result.isEmpty());
    EXPECT_FALSE(result.contains("Checking"));
    EXPECT_EQ(heard.announcements(from).join(" | ").toStdString(), withoutIsolation(result).toStdString())
        << heard.transcript().join(" | ").toStdString();
    // Read again, the same list is no news.
    const std::size_t later = heard.events().size();
    emit host.changed();
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(later).join(" | ").toStdString(), "");
}

}  // namespace
}  // namespace quorvane
