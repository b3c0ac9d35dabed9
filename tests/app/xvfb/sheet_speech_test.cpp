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
#include "app/views/ui/spoken_text.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <memory>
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
         {Case{disclosure, "Exact diff, 9 lines, expanded"}, Case{disclosure, "Exact diff, 9 lines, collapsed"},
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
    ASSERT_TRUE(afterAllWork(w.model->executors()));
    ASSERT_TRUE(waitUntil([] { return !ui::announcementsWaiting(); }, 5));
    EXPECT_EQ(said.filter("Saved as"), QStringList{"Saved as Evening"});
}

// Write History shown for the editor's phone "AAA", three writes recorded.
struct ThreeWritesHistory {
    test_support::TempFolder temp;
    std::shared_ptr<tessellon::SnapshotStore> store =
        std::make_shared<tessellon::SnapshotStore>(temp.path() / "Snapshots");
    history_view_test::FakeHistoryHost host;
    history_test::RecordingLoader loader;
    Executors executors;
    std::unique_ptr<WriteHistorySheet> sheet;

    ThreeWritesHistory() {
        history_test::saveThreeWrites(*store);
        host.editor = "AAA";
        sheet = std::make_unique<WriteHistorySheet>(&host, executors, store, history_view_test::dateTexts());
        sheet->history()->setEntriesLoader(loader.loader());
        sheet->show();
    }

    // The check of the newest write finds the phone as the newest write left it.
    bool checkAnswered() {
        host.reader.answer(CurrentLayout::fresh(history_test::layoutOf(history_test::stateC)));
        return waitUntil([&] { return sheet->opened(); }) && afterPostedEvents();
    }
};

// The newest write says it is checking the phone as it is now; what the check finds replaces
// that text in place, in the row that stays. With the focus on that row or elsewhere, the
// result is said once as it arrives (a screen reader reads the row with the focus again when
// it is renamed: a notification besides said it twice), the focus stays where it was, and a
// list read again that says the same is no news.
TEST(SheetSpeechTest, TheNewestWritesResultIsSaidOnceWhenItReplacesTheCheck) {
    using namespace history_test;
    using namespace history_view_test;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    for (const bool onTheRow : {true, false}) {
        SCOPED_TRACE(onTheRow ? "the focus on the newest row" : "the focus on Close");
        AccessibilityEvents heard;
        ThreeWritesHistory world;
        history_view_test::FakeHistoryHost& host = world.host;
        WriteHistorySheet& sheet = *world.sheet;
        ASSERT_TRUE(activateAndWait(&sheet));
        ASSERT_TRUE(waitUntil([&] { return host.reader.udids.size() == 1 && !sheet.rows().isEmpty(); }));
        QLabel* checking = sheet.rows()[0]->outcomeLabel();
        ASSERT_NE(checking, nullptr);
        ASSERT_TRUE(checking->text().startsWith("Checking: ")) << checking->text().toStdString();
        // The list, once shown, has the focus on its newest row.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sheet.rows()[0]; }, 5));
        if (!onTheRow) sheet.findChild<QPushButton*>("closeButton")->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(heard.settle());
        const std::size_t from = heard.events().size();
        ASSERT_TRUE(world.checkAnswered());
        ASSERT_TRUE(heard.settle());
        WriteHistoryRow* newest = sheet.rows()[0];
        const QString result = WriteHistorySheet::resultText(*newest);
        EXPECT_FALSE(result.isEmpty());
        EXPECT_FALSE(result.contains("Checking"));
        QStringList rowHeard;
        for (std::size_t i = from; i < heard.events().size(); ++i)
            if (heard.events()[i].kind == SpokenEvent::Kind::focus) rowHeard << heard.events()[i].name;
        const QString transcript = heard.transcript().mid(int(from)).join(" | ");
        if (onTheRow) {
            EXPECT_EQ(QApplication::focusWidget(), newest);
        }
        EXPECT_EQ(rowHeard, QStringList()) << transcript.toStdString();
        // Once: the row with the focus, told renamed, is read again with it; from elsewhere the
        // result alone is said.
        const QString once = onTheRow ? ui::spokenWords(newest->spokenSummary()) : ui::spokenWords(result);
        EXPECT_EQ(heard.said(from).join(" | ").toStdString(), once.toStdString()) << transcript.toStdString();
        // Read out later, the row says the result too.
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(newest)
                        ->text(QAccessible::Name)
                        .endsWith(ui::spokenWords(newest->changeLines().back()->sentence())));
        // Read again, the same list is no news, and the focus is where it was.
        QWidget* focus = QApplication::focusWidget();
        const int focusIndex = focus == newest ? 0 : -1;
        const std::size_t later = heard.events().size();
        emit host.changed();
        ASSERT_TRUE(afterPostedEvents());
        ASSERT_TRUE(heard.settle());
        EXPECT_EQ(heard.transcript().mid(int(later)), QStringList());
        if (focusIndex == 0) {
            EXPECT_EQ(QApplication::focusWidget(), sheet.rows()[0]);
        }
    }
}

// While the newest write is checked, its row is about to read otherwise: the focus put back in
// it, when what it was on goes (Stage, with the editor), is not heard, and the result alone is
// said when it comes.
TEST(SheetSpeechTest, TheFocusPutBackDuringTheCheckIsNotHeard) {
    using namespace history_test;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    AccessibilityEvents heard;
    ThreeWritesHistory world;
    history_view_test::FakeHistoryHost& host = world.host;
    WriteHistorySheet& sheet = *world.sheet;
    ASSERT_TRUE(activateAndWait(&sheet));
    ASSERT_TRUE(waitUntil([&] { return host.reader.udids.size() == 1 && !sheet.rows().isEmpty(); }));
    WriteHistoryRow* newest = sheet.rows()[0];
    ASSERT_TRUE(newest->outcomeLabel() && newest->outcomeLabel()->text().startsWith("Checking: "));
    ASSERT_NE(newest->stageButton(), nullptr);
    newest->stageButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(heard.settle());
    const std::size_t from = heard.events().size();
    host.setEditor(std::nullopt);
    const auto staged = [&] {
        const auto rows = sheet.rows();
        return !rows.isEmpty() && rows[0]->stageButton() && !rows[0]->stageButton()->isHidden();
    };
    ASSERT_TRUE(waitUntil([&] { return !staged(); }));
    ASSERT_TRUE(heard.settle());
    ASSERT_FALSE(sheet.rows().isEmpty());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && sheet.rows()[0]->isAncestorOf(focus));
    QStringList stops;
    for (std::size_t i = from; i < heard.events().size(); ++i)
        if (heard.events()[i].kind == SpokenEvent::Kind::focus) stops << heard.events()[i].spoken();
    EXPECT_EQ(stops, QStringList()) << heard.transcript().mid(int(from)).join(" | ").toStdString();
    EXPECT_EQ(heard.said(from), QStringList());

    // The check's answer ends the wait (a read left pending would keep its work alive).
    const std::size_t later = heard.events().size();
    ASSERT_TRUE(world.checkAnswered());
    ASSERT_TRUE(heard.settle());
    WriteHistoryRow* row = sheet.rows()[0];
    const QString result = WriteHistorySheet::resultText(*row);
    ASSERT_FALSE(result.isEmpty());
    const QString once =
        QApplication::focusWidget() == row ? ui::spokenWords(row->spokenSummary()) : ui::spokenWords(result);
    EXPECT_EQ(heard.said(later).join(" | ").toStdString(), once.toStdString())
        << heard.transcript().mid(int(later)).join(" | ").toStdString();
}

// Write History is a list whose rows take the focus: the sheet opens described by its
// introduction and footer, not by every row; each row is an item heard by its summary, Up and
// Down go from row to row, and no control in it goes unnamed.
TEST(SheetSpeechTest, TheHistoryIsAListReadRowByRow) {
    using namespace history_test;
    using namespace history_view_test;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    AccessibilityEvents heard;
    ThreeWritesHistory world;
    history_view_test::FakeHistoryHost& host = world.host;
    WriteHistorySheet& sheet = *world.sheet;
    ASSERT_TRUE(activateAndWait(&sheet));
    ASSERT_TRUE(waitUntil([&] { return host.reader.udids.size() == 1 && sheet.rows().size() == 2; }));
    ASSERT_TRUE(world.checkAnswered());
    ASSERT_TRUE(heard.settle());
    const auto rows = sheet.rows();
    ASSERT_EQ(rows.size(), 2);

    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(&sheet);
    const QString description = dialog->text(QAccessible::Description);
    EXPECT_TRUE(description.startsWith("Every write is preceded by a snapshot")) << description.toStdString();
    EXPECT_TRUE(description.endsWith(sheet.footerHint()->text())) << description.toStdString();
    for (auto* row : rows) {
        EXPECT_FALSE(description.contains(row->findChild<QLabel*>("headline")->text())) << description.toStdString();
    }
    // Opened, Orca reads the dialog's loose labels too: only the title is one.
    EXPECT_EQ(AccessibilityEvents::looseLabels(&sheet), QStringList{withoutIsolation(sheet.title()->text())});
    EXPECT_EQ(AccessibilityEvents::misnamed(&sheet), QStringList());
    EXPECT_EQ(AccessibilityEvents::confusingNames(&sheet), QStringList());

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows[0])->parent();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Writes to " + sheet.name("AAA"));
    ASSERT_EQ(list->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* item = list->child(i);
        EXPECT_EQ(item->object(), rows[i]);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(list->indexOfChild(item), i);
        // When, who, the verdict and what it changed, in words.
        const QString name = item->text(QAccessible::Name);
        EXPECT_TRUE(name.contains(rows[i]->relativeDateLabel()->text())) << name.toStdString();
        EXPECT_TRUE(name.contains(rows[i]->verificationLabel()->text())) << name.toStdString();
        EXPECT_FALSE(name.contains(QChar(0x00B7)) || name.contains(QChar(0x2022))) << name.toStdString();
    }

    EXPECT_EQ(QApplication::focusWidget(), rows[0]);
    // Down, Down at the last row (which stays, unheard), Up.
    struct Step {
        Qt::Key key;
        int row;
        bool heard;
    };
    for (const Step& step : {Step{Qt::Key_Down, 1, true}, Step{Qt::Key_Down, 1, false}, Step{Qt::Key_Up, 0, true}}) {
        const std::size_t from = heard.events().size();
        QTest::keyClick(QApplication::focusWidget(), step.key);
        ASSERT_TRUE(afterPostedEvents());
        EXPECT_EQ(QApplication::focusWidget(), rows[step.row]);
        std::vector<SpokenEvent> stops;
        for (std::size_t i = from; i < heard.events().size(); ++i)
            if (heard.events()[i].kind == SpokenEvent::Kind::focus) stops.push_back(heard.events()[i]);
        if (!step.heard) {
            EXPECT_TRUE(stops.empty());
            continue;
        }
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops.back().object.data(), rows[step.row]);
        EXPECT_EQ(stops.back().name, ui::spokenWords(rows[step.row]->spokenSummary()));
    }
    // Tab goes on through the row's controls.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(rows[0]->isAncestorOf(QApplication::focusWidget()));
}

// A pick-one box said only by its name when Down changes it would move apps to a place never
// heard: the choice Down makes is said, once; the choice it holds is read with it when the
// focus arrives; a list refilled by the program is no choice of the person's.
TEST(SheetSpeechTest, APickOneBoxSaysTheChoiceAKeyMakes) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    AccessibilityEvents heard;
    QWidget window;
    auto* label = new QLabel("Move out", &window);
    auto* box = new QComboBox(&window);
    box->addItems({"Page 1", "Page 2", "Page 3"});
    label->setBuddy(box);
    ui::sayChoiceChanges(box);
    auto* other = new QPushButton("Close", &window);
    ui::row(&window, {label, box, other});
    window.show();
    ASSERT_TRUE(activateAndWait(&window));
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == box; }, 5));
    ASSERT_FALSE(heard.focusStops().empty());
    EXPECT_EQ(heard.focusStops().back().spoken(), "Move out, Page 1");

    std::size_t from = heard.events().size();
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_TRUE(afterPostedEvents());
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(box->currentText(), "Page 2");
    EXPECT_EQ(heard.announcements(from), QStringList{"Page 2"}) << heard.transcript().join(" | ").toStdString();

    from = heard.events().size();
    box->clear();
    box->addItems({"Page 1", "Page 2"});
    box->setCurrentIndex(1);
    ASSERT_TRUE(afterPostedEvents());
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(from), QStringList()) << heard.transcript().join(" | ").toStdString();
}

// Leaving a field whose text is selected, the selection is cleared as before, but not told
// ahead of the focus's arrival elsewhere: Orca, still on the field, would say "Text unselected".
TEST(SheetSpeechTest, LeavingAFieldSaysNothingOfItsSelection) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    ui::installSpokenText();
    QWidget window;
    auto* field = new QLineEdit("Utilities", &window);
    auto* next = new QPushButton("Rename", &window);
    ui::row(&window, {field, next});
    window.show();
    ASSERT_TRUE(activateAndWait(&window));
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }, 5));
    ASSERT_TRUE(afterPostedEvents());
    ASSERT_TRUE(field->hasSelectedText());
    std::vector<QAccessible::Event> handed;
    {
        HandedOver seen([&](QAccessibleEvent* e) {
            if (e->object() == field) handed.push_back(e->type());
        });
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == next; }, 5));
        ASSERT_TRUE(afterPostedEvents());
    }
    EXPECT_EQ(QApplication::focusWidget(), next);
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_EQ(std::count(handed.begin(), handed.end(), QAccessible::TextSelectionChanged), 0);
}

}  // namespace
}  // namespace quorvane
