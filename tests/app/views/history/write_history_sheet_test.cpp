/*
 * Tests for the Write History sheet, run against a snapshot store in a temporary folder, with a
 * fake host, device reader and entries loader. Each test fills the store, makes a sheet whose
 * history reads through the recording loader, and shows it. It waits for the opening load to
 * finish, then checks titles, notices, the device picker, Stage and Reveal, the footer, the log
 * line, focus and scroll position. Loader gates let a test stop a load partway and look at the
 * sheet while it waits. Re-arming the reader makes the device answer late.
 */
#include "history_view_fakes.h"

#include "app/views/history/write_history_row.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/spoken_text.h"

#include "app_test_support.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace history_test;
using namespace history_view_test;
using quorvane::CurrentLayout;
using quorvane::Executors;
using quorvane::WriteHistorySheet;
using quorvane::testing::afterPostedEvents;
using quorvane::testing::LogCapture;
using quorvane::testing::waitUntil;
using tessellon::Date;
using tessellon::SnapshotProvenance;
using tessellon::SnapshotStore;
namespace fs = std::filesystem;

namespace {

// Collects the text of every label anywhere under `widget` (findChildren searches recursively), so
// a test can tell whether a notice is shown without knowing its object name.
QStringList labelTexts(QWidget* widget) {
    QStringList out;
    for (auto* label : widget->findChildren<QLabel*>()) out << label->text();
    return out;
}

// Returns an empty string when no such label exists, so a failed comparison prints both texts
// instead of crashing on a null pointer.
QString unavailableTitle(QWidget* main) {
    auto* label = main->findChild<QLabel*>(QStringLiteral("unavailableTitle"));
    return label ? label->text() : QString();
}

QString unavailableDescription(QWidget* main) {
    auto* label = main->findChild<QLabel*>(QStringLiteral("unavailableDescription"));
    return label ? label->text() : QString();
}

// Members are built in declaration order: `root` needs `temp` to exist, and `store` needs `root`.
// The Snapshots folder itself is never created here, which is why the first test sees no folder at
// all.
struct SheetFixture {
    // The device answers at once unless a test arms the reader again.
    SheetFixture() { host.reader.answer(CurrentLayout::notConnected()); }
    test_support::TempFolder temp;
    fs::path root = temp.path() / "Snapshots";
    std::shared_ptr<SnapshotStore> store = std::make_shared<SnapshotStore>(root);
    FakeHistoryHost host;
    RecordingLoader loader;
    Executors executors;
    std::unique_ptr<WriteHistorySheet> sheet;

    // The loader has to be set before `show()`, so that the opening load goes through the
    // recording loader. Tests that hold a gate or resize the sheet call this first and then show
    // it.
    void makeSheet() {
        sheet = std::make_unique<WriteHistorySheet>(&host, executors, store, dateTexts());
        sheet->history()->setEntriesLoader(loader.loader());
    }
    // Shows the sheet and waits for its opening load.
    bool show() {
        // Keeps a sheet that was already made, so its gate, size or clock still applies.
        if (!sheet) makeSheet();
        sheet->show();
        return waitUntil([&] { return sheet->opened(); });
    }
    // The tests below show what this leaves: device AAA with two writes, one of them by an agent,
    // and device BBB with one.
    void fill() { saveThreeWrites(*store); }
};

}  // namespace

TEST(WriteHistorySheetTest, NoSnapshotFolderAtAll) {
    SheetFixture f;
    // Captured before showing, so the line logged at opening is recorded.
    LogCapture log;
    ASSERT_TRUE(f.show());
    EXPECT_EQ(f.sheet->title()->text(), "What changed on your devices");
    EXPECT_TRUE(f.sheet->picker()->parentWidget()->isHidden());
    EXPECT_EQ(unavailableTitle(f.sheet->mainArea()), "No writes recorded yet");
    EXPECT_EQ(unavailableDescription(f.sheet->mainArea()),
              "Nothing has been written to any device from this computer. A snapshot is taken before every write, by "
              "this app and by agents alike, under " +
                  QString::fromStdString(f.root.string()) + ".");
    EXPECT_EQ(f.sheet->footerHint()->text(),
              "To roll back, connect to the device: staging a snapshot goes through Apply Changes like any edit.");
    // Exactly one line is expected: the sheet logs once when it opens.
    EXPECT_EQ(log.texts("com.fennimoor.quorvane.history"),
              QStringList{"opened: 0 device folder(s), showing none: 0 write(s), 0 by agents; newest measured against "
                          "nothing yet (still reading)"});
}

TEST(WriteHistorySheetTest, UnreadableRootShowsTheError) {
    SheetFixture f;
    test_support::TempFolder other;
    // A file sits where the root folder should be, so reading the root fails. The description then
    // shows the model's error text unchanged.
    writeFile(f.root, "a file, not a folder");
    ASSERT_TRUE(f.show());
    EXPECT_EQ(unavailableTitle(f.sheet->mainArea()), "History could not be read");
    ASSERT_TRUE(f.sheet->history()->loadError());
    EXPECT_EQ(unavailableDescription(f.sheet->mainArea()), QString::fromStdString(*f.sheet->history()->loadError()));
    // The error notice takes the place of the empty-store notice; the two are never shown
    // together.
    EXPECT_FALSE(labelTexts(f.sheet->mainArea()).contains("No writes recorded yet"));
}

TEST(WriteHistorySheetTest, EmptyDeviceFolderAndReadingState) {
    SheetFixture f;
    // A device folder that exists but holds no snapshots.
    fs::create_directories(f.root / "AAA");
    // Markup in the name must come out literally. The title is plain text, and the name is wrapped
    // in U+2068 and U+2069 isolates.
    f.host.names["AAA"] = QStringLiteral("Kitchen <b>iPad</b>");
    // Stops AAA's load at the gate, so the reading notice can be checked while the load waits on
    // it.
    const auto gate = f.loader.hold("AAA", false);
    f.makeSheet();
    f.sheet->show();
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    EXPECT_TRUE(labelTexts(f.sheet->mainArea()).contains(QString::fromUtf8("Reading snapshots\u2026")));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return f.sheet->opened(); }));
    EXPECT_EQ(f.sheet->title()->text(), "What changed on \u2068Kitchen <b>iPad</b>\u2069");
    EXPECT_EQ(f.sheet->title()->textFormat(), Qt::PlainText);
    EXPECT_EQ(unavailableTitle(f.sheet->mainArea()), "No writes recorded for \u2068Kitchen <b>iPad</b>\u2069");
    EXPECT_EQ(unavailableDescription(f.sheet->mainArea()),
              "Its snapshot folder is empty. A snapshot is taken before every write, by this app and by agents alike.");
}

TEST(WriteHistorySheetTest, ListWithPickerAndRetitle) {
    // Read as the app reads it from its start.
    quorvane::ui::installSpokenText();
    SheetFixture f;
    f.fill();
    f.host.names["BBB"] = QStringLiteral("Bedroom iPad");
    ASSERT_TRUE(f.show());
    // AAA has no name in the host, so it is shown by its identifier. BBB is shown by the name the
    // host gives it.
    EXPECT_EQ(f.sheet->history()->selectedUDID(), "AAA");
    EXPECT_EQ(f.sheet->title()->text(), "What changed on \u2068AAA\u2069");
    EXPECT_FALSE(f.sheet->picker()->parentWidget()->isHidden());
    ASSERT_EQ(f.sheet->picker()->count(), 2);
    EXPECT_EQ(f.sheet->picker()->itemText(0), "AAA");
    EXPECT_EQ(f.sheet->picker()->itemText(1), "Bedroom iPad");
    EXPECT_EQ(f.sheet->rows().size(), 2);
    // Only the opening load has run so far.
    EXPECT_EQ(f.loader.count(), 1u);
    // Named by its label; the device it shows is its value.
    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(f.sheet->picker());
    EXPECT_EQ(picker->text(QAccessible::Name), "Device");
    EXPECT_EQ(picker->text(QAccessible::Value), "AAA");

    // Tab goes round the sheet's controls, each named: the list
    // itself, which would be heard unnamed, is no stop of its own.
    ASSERT_TRUE(quorvane::testing::activateAndWait(f.sheet.get()));
    // The rows are laid out once the window is shown.
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = f.sheet->rows();
        return !rows.isEmpty() && rows.front()->isVisible();
    }));
    const auto stops = quorvane::testing::tabWalk(f.sheet->findChild<QPushButton*>(QStringLiteral("closeButton")));
    ASSERT_GE(stops.size(), 3u);
    for (QWidget* stop : stops)
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name).isEmpty())
            << stop->metaObject()->className() << " " << stop->objectName().toStdString();
    // The stop right after Close falls inside the newest row. The scroll area holding the rows
    // adds no unnamed stop of its own between them.
    EXPECT_TRUE(f.sheet->rows().front()->isAncestorOf(stops[1]))
        << stops[1]->metaObject()->className() << " " << stops[1]->objectName().toStdString();

    // The user's choice reloads and retitles.
    f.sheet->picker()->setCurrentIndex(1);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex. Only activated
    // reloads the list.
    EXPECT_EQ(f.loader.count(), 1u) << "setting the picker from code must not reload";
    emit f.sheet->picker()->activated(1);
    ASSERT_TRUE(waitUntil([&] { return f.sheet->history()->entriesUDID() == std::string("BBB"); }));
    EXPECT_EQ(f.sheet->title()->text(), "What changed on \u2068Bedroom iPad\u2069");
    EXPECT_EQ(f.sheet->rows().size(), 1);
}

// The picker is filled again only when a device or its name changed: a list refilled is heard.
// A name is compared as the picker shows it, controls and all.
TEST(WriteHistorySheetTest, ThePickerIsRefilledOnlyWhenANameChanged) {
    SheetFixture f;
    f.fill();
    // The ESC control character must not reach the picker. It is shown as U+FFFD, as the next
    // assertion expects.
    f.host.names["BBB"] = QStringLiteral("Bedroom\x1B[31m iPad");
    ASSERT_TRUE(f.show());
    QComboBox* picker = f.sheet->picker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Bedroom\uFFFD[31m iPad"));
    int refilled = 0;
    // Refilling the picker removes its rows first, so counting rowsRemoved counts refills.
    QObject::connect(picker->model(), &QAbstractItemModel::rowsRemoved, picker, [&] { ++refilled; });
    // The names are unchanged, compared as the picker shows them, so nothing is refilled.
    emit f.host.changed();
    EXPECT_EQ(refilled, 0);
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Bedroom\uFFFD[31m iPad"));

    f.host.names["BBB"] = QStringLiteral("Bedroom iPad");
    emit f.host.changed();
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Bedroom iPad"));
    // The refill keeps the first device selected.
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST(WriteHistorySheetTest, OneFolderHasNoPicker) {
    SheetFixture f;
    f.store->save(stateA, "AAA", "gui-apply", Date(100), SnapshotProvenance::app());
    ASSERT_TRUE(f.show());
    EXPECT_TRUE(f.sheet->picker()->parentWidget()->isHidden());
    EXPECT_EQ(f.sheet->title()->text(), "What changed on \u2068AAA\u2069");
}

TEST(WriteHistorySheetTest, PruningNoteFromTheRetentionOn) {
    // One below the retention and exactly at it: 19 writes show no note, and 20 writes show the
    // pruning note.
    for (int count : {19, 20}) {
        SheetFixture f;
        for (int i = 0; i < count; ++i)
            f.store->save(i % 2 ? stateA : stateB, "AAA", "gui-apply", Date(100 + i), SnapshotProvenance::app());
        ASSERT_TRUE(f.show());
        ASSERT_EQ(f.sheet->rows().size(), count);
        auto* note = f.sheet->mainArea()->findChild<QLabel*>(QStringLiteral("prunedNote"));
        if (count == 20) {
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->text(), "Older writes were pruned: the store keeps the newest 20 snapshots per device, so "
                                    "this is the recent history, not all of it.");
        } else {
            EXPECT_EQ(note, nullptr);
        }
    }
}

TEST(WriteHistorySheetTest, StageOnlyForTheEditorsDeviceOnceItsListIsLoaded) {
    SheetFixture f;
    f.fill();
    f.host.editor = "AAA";
    LogCapture log;
    ASSERT_TRUE(f.show());
    EXPECT_EQ(f.sheet->history()->selectedUDID(), "AAA");
    ASSERT_EQ(f.sheet->rows().size(), 2);
    for (auto* row : f.sheet->rows()) EXPECT_NE(row->stageButton(), nullptr);
    EXPECT_EQ(f.sheet->footerHint()->text(),
              "Stage loads a snapshot into the editor; applying it goes through the same review gate as any edit.");
    // Exactly one line is logged. Of AAA's two writes, one was saved with agent provenance.
    EXPECT_EQ(log.texts("com.fennimoor.quorvane.history"),
              QStringList{"opened: 2 device folder(s), showing AAA: 2 write(s), 1 by agents; newest measured against "
                          "nothing (no editor for this device)"});

    emit f.sheet->picker()->activated(1);
    ASSERT_TRUE(waitUntil([&] { return f.sheet->history()->entriesUDID() == std::string("BBB"); }));
    // BBB is not the editor's device, so none of its rows offers Stage.
    for (auto* row : f.sheet->rows()) EXPECT_EQ(row->stageButton(), nullptr);

    // Back to the editor's device: while its list loads the other device's rows stay, without Stage.
    const auto gate = f.loader.hold("AAA", false);
    emit f.sheet->picker()->activated(0);
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    EXPECT_EQ(f.sheet->history()->selectedUDID(), "AAA");
    ASSERT_EQ(f.sheet->rows().size(), 1);
    EXPECT_EQ(f.sheet->rows()[0]->stageButton(), nullptr);
    // Asking to stage while the listed rows belong to another device stages nothing.
    f.sheet->stage(f.sheet->history()->entries()[0].snapshot);
    EXPECT_TRUE(f.host.staged.empty());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return f.sheet->history()->entriesUDID() == std::string("AAA"); }));
    ASSERT_EQ(f.sheet->rows().size(), 2);
    EXPECT_NE(f.sheet->rows()[0]->stageButton(), nullptr);
}

TEST(WriteHistorySheetTest, StageClosesTheWindowAndIsHeldDuringAWrite) {
    SheetFixture f;
    f.fill();
    f.host.editor = "AAA";
    // A write is in progress on the host, so Stage is disabled and calling stage() directly is
    // ignored.
    f.host.inFlight = true;
    ASSERT_TRUE(f.show());
    auto* stage = f.sheet->rows()[1]->stageButton();
    ASSERT_NE(stage, nullptr);
    EXPECT_FALSE(stage->isEnabled());
    f.sheet->stage(f.sheet->history()->entries()[1].snapshot);
    EXPECT_TRUE(f.host.staged.empty());
    EXPECT_TRUE(f.sheet->isVisible());

    f.host.inFlight = false;
    emit f.host.changed();
    // The button is looked up again after the host's signal, before it is clicked.
    stage = f.sheet->rows()[1]->stageButton();
    ASSERT_TRUE(stage->isEnabled());
    QTest::mouseClick(stage, Qt::LeftButton);
    ASSERT_EQ(f.host.staged.size(), 1u);
    EXPECT_EQ(f.host.staged[0], f.sheet->history()->entries()[1].snapshot);
    // Staging closes the sheet once through the host and hides it.
    EXPECT_EQ(f.host.closed, 1);
    EXPECT_FALSE(f.sheet->isVisible());
}

TEST(WriteHistorySheetTest, EscapeAndCloseClose) {
    SheetFixture f;
    ASSERT_TRUE(f.show());
    QTest::keyClick(f.sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(f.host.closed, 1);
    EXPECT_FALSE(f.sheet->isVisible());
}

TEST(WriteHistorySheetTest, LogNamesABusyEditor) {
    SheetFixture f;
    f.fill();
    f.host.editor = "BBB";
    // Re-arming stops the reader from answering at once, as the fixture set it to. The busy answer
    // given next is the one the newest row reads.
    f.host.reader.rearm();
    f.host.reader.answer(CurrentLayout::editorBusy(QString::fromUtf8("Applying (snapshot \u2192 write \u2192 settle "
                                                                     "\u2192 verify)\u2026")));
    LogCapture log;
    ASSERT_TRUE(f.show());
    EXPECT_EQ(log.texts("com.fennimoor.quorvane.history"),
              QStringList{QString::fromUtf8("opened: 2 device folder(s), showing BBB: 1 write(s), 0 by agents; newest "
                                            "measured against nothing (editor busy: Applying (snapshot \u2192 write "
                                            "\u2192 settle \u2192 verify)\u2026)")});
    // BBB is the editor's device, so it is shown first, under the name the host gives the editor's
    // device.
    EXPECT_EQ(f.sheet->title()->text(), "What changed on \u2068Editor iPhone\u2069");
    auto* outcome = f.sheet->rows()[0]->outcomeLabel();
    ASSERT_NE(outcome, nullptr);
    EXPECT_TRUE(outcome->text().startsWith("Not checked: Quorvane was busy with \u2068Editor iPhone\u2069 (Applying"));
}

TEST(WriteHistorySheetTest, DisclosureStaysOpenThroughTheSecondPhase) {
    SheetFixture f;
    f.fill();
    f.host.editor = "AAA";
    // The device answers late, so the first phase lists the rows before the newest one is measured
    // against the device.
    f.host.reader.rearm();
    // Holds the second-phase load, the one made after the device has answered.
    const auto second = f.loader.hold("AAA", true);
    f.makeSheet();
    f.sheet->show();
    ASSERT_TRUE(waitUntil([&] { return f.host.reader.udids.size() == 1; }));
    ASSERT_EQ(f.sheet->rows().size(), 2);
    // The older row is opened during the first phase. It must still be open once the second phase
    // has rebuilt the outcome.
    f.sheet->rows()[1]->disclosure()->toggle()->click();
    f.host.reader.answer(CurrentLayout::fresh(layoutOf(stateC)));
    ASSERT_TRUE(waitUntil([&] { return second->waiting() == 1; }));
    second->open();
    ASSERT_TRUE(waitUntil([&] { return f.sheet->opened(); }));
    ASSERT_EQ(f.sheet->rows().size(), 2);
    EXPECT_FALSE(f.sheet->rows()[0]->showDetail());
    EXPECT_TRUE(f.sheet->rows()[1]->showDetail());
    // The newest is now measured against the device.
    EXPECT_TRUE(f.sheet->rows()[0]->detailLines().contains(
        "Measured against the device as it was read when this list was loaded, not against the editor's copy. "
        "Anything rearranged by hand on the phone since the write is included."));
}

TEST(WriteHistorySheetTest, RevealGoesToTheSnapshotFile) {
    SheetFixture f;
    f.fill();
    ASSERT_TRUE(f.show());
    QTest::mouseClick(f.sheet->rows()[0]->revealButton(), Qt::LeftButton);
    ASSERT_EQ(f.host.revealed.size(), 1u);
    // The host is given the URL of the snapshot file behind that row.
    EXPECT_EQ(f.host.revealed[0], f.sheet->history()->entries()[0].snapshot.url);
    EXPECT_EQ(f.sheet->rows()[0]->revealButton()->text(), "Show in File Manager");
}

TEST(WriteHistorySheetTest, ARebuildKeepsTheListsScrollPositionForTheSameDevice) {
    SheetFixture f;
    // Twelve writes per device, with the sheet sized to 780 by 560, so the list scrolls. The wait
    // below needs a scroll range above 100.
    for (int i = 0; i < 12; ++i)
        f.store->save(i % 2 ? stateA : stateB, "AAA", "gui-apply", Date(100 + i), SnapshotProvenance::app());
    for (int i = 0; i < 12; ++i)
        f.store->save(i % 2 ? stateA : stateB, "BBB", "gui-apply", Date(200 + i), SnapshotProvenance::app());
    f.makeSheet();
    f.sheet->resize(780, 560);
    ASSERT_TRUE(f.show());
    // Looked up again on each call, because a rebuild could replace the scroll area. Null until
    // the list exists.
    auto bar = [&] {
        auto* list = f.sheet->mainArea()->findChild<QScrollArea*>(QStringLiteral("list"));
        return list ? list->verticalScrollBar() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return bar() && bar()->maximum() > 100; }));
    const int kept = bar()->maximum() / 2;
    bar()->setValue(kept);

    // A name or icon change keeps the list; the reader stays where they were.
    QScrollBar* before = bar();
    emit f.host.changed();
    ASSERT_TRUE(afterPostedEvents());
    // The same scroll bar object means the list was kept, not made again.
    EXPECT_EQ(bar(), before);
    EXPECT_EQ(bar()->value(), kept);
    EXPECT_EQ(f.sheet->rows().size(), 12);

    // Another device's list starts at its top.
    emit f.sheet->picker()->activated(1);
    // Waits until BBB's entries are listed and a scroll bar exists before reading its position.
    ASSERT_TRUE(waitUntil([&] { return f.sheet->history()->entriesUDID() == std::string("BBB") && bar(); }));
    ASSERT_TRUE(afterPostedEvents());
    EXPECT_EQ(bar()->value(), 0);
}

// Connected to a device with no writes yet, the footer told the person to connect.
TEST(WriteHistorySheetTest, TheFooterNeverAsksToConnectWhileConnected) {
    // The device name in the footer is wrapped in these isolates, as in the title.
    const QChar lri(0x2068), pdi(0x2069);
    {
        // The editor's device, CCC, has no writes and the store has no folders at all. The footer
        // names the device instead of asking to connect.
        SheetFixture f;
        f.host.editor = "CCC";
        ASSERT_TRUE(f.show());
        EXPECT_EQ(f.sheet->footerHint()->text(),
                  "Writes to " + QString(lri) + "Editor iPhone" + pdi +
                      " will be listed here; staging a snapshot goes through Apply Changes like any edit.");
    }
    {
        // AAA and BBB have writes, but the editor is on CCC. AAA is shown, and the footer says to
        // connect to AAA by its name.
        SheetFixture f;
        f.fill();
        f.host.editor = "CCC";
        f.host.names["AAA"] = "Phone A";
        ASSERT_TRUE(f.show());
        ASSERT_EQ(f.sheet->history()->selectedUDID(), "AAA");
        EXPECT_EQ(f.sheet->footerHint()->text(),
                  "To roll back " + QString(lri) + "Phone A" + pdi +
                      ", connect to it: staging a snapshot goes through Apply Changes like any edit.");
    }
}

// "47 seconds ago" stayed so for as long as the sheet was open.
TEST(WriteHistorySheetTest, HowLongAgoIsMeasuredAgainWhileTheSheetIsOpen) {
    using namespace std::chrono_literals;
    SheetFixture f;
    // A shared clock that the sheet's date texts read through the lambda. Moving it forward
    // changes "now" without waiting in real time.
    auto now = std::make_shared<std::chrono::system_clock::time_point>(fixedNow());
    f.store->save(stateA, "AAA", "gui-apply", Date::fromTimePoint(fixedNow() - 47s), SnapshotProvenance::app());
    f.sheet = std::make_unique<WriteHistorySheet>(&f.host, f.executors, f.store,
                                                  quorvane::DateTexts("en_US", "UTC", [now] { return *now; }));
    f.sheet->history()->setEntriesLoader(f.loader.loader());
    // A short refresh interval, so the relative date is recomputed within the wait below.
    f.sheet->setRelativeDateInterval(10ms);
    ASSERT_TRUE(f.show());
    ASSERT_EQ(f.sheet->rows().size(), 1);
    EXPECT_EQ(f.sheet->rows()[0]->relativeDateLabel()->text(), "47 seconds ago");
    *now += 2min;
    // 47 seconds plus the 2 minutes added is read as "2 minutes ago".
    EXPECT_TRUE(waitUntil([&] { return f.sheet->rows()[0]->relativeDateLabel()->text() == "2 minutes ago"; }, 5))
        << f.sheet->rows()[0]->relativeDateLabel()->text().toStdString();
}

// The first list shown takes the focus on its newest row, also when the sheet is not active
// yet: the row is its focus to give when it is, shown at once, and keeps it when a name
// arrives; its rows stay items of one list.
TEST(WriteHistorySheetTest, TheFirstListTakesTheFocusOnItsNewestRowAndKeepsItThroughARebuild) {
    SheetFixture f;
    f.fill();
    f.host.editor = "AAA";
    ASSERT_TRUE(f.show());
    ASSERT_TRUE(waitUntil([&] { return f.sheet->rows().size() == 2; }));
    // The first pass checks the focus at opening. The second pass checks it again after the host's
    // signal, which must keep the same row objects.
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        if (rebuild == 1) {
            auto* before = f.sheet->rows()[0];
            emit f.host.changed();
            ASSERT_TRUE(afterPostedEvents());
            ASSERT_EQ(f.sheet->rows().size(), 2);
            // The newest row is the same widget, not a new one, so the focus held by the earlier
            // row is still on it.
            EXPECT_EQ(f.sheet->rows()[0], before);
        }
        quorvane::WriteHistoryRow* newest = f.sheet->rows()[0];
        EXPECT_EQ(f.sheet->focusWidget(), newest) << rebuild;
        EXPECT_TRUE(newest->isVisible()) << rebuild;
        EXPECT_TRUE(newest->focusPolicy() & Qt::TabFocus);
        // Each row's parent is the one list, and that list holds the same rows in the same order
        // as the sheet.
        EXPECT_EQ(qobject_cast<quorvane::WriteHistoryList*>(newest->parentWidget())->rows(), f.sheet->rows());
    }
}
