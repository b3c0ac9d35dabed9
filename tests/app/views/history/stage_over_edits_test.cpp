// Staging over unapplied edits asks first, in the same words, from every sheet that stages a
// snapshot; with nothing edited it stages at once.

#include "history_view_fakes.h"

#include "app/views/history/snapshots_sheet.h"
#include "app/views/history/write_history_row.h"
#include "app/views/history/write_history_sheet.h"

#include "app_test_support.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace history_test;
using namespace history_view_test;
using quorvane::Executors;
using quorvane::SnapshotsSheet;
using quorvane::WriteHistorySheet;
using quorvane::testing::waitUntil;
using tessellon::Date;
using tessellon::SnapshotProvenance;

namespace {

const PlistValue stagedState = iconState({{"d"}, {"one", "two"}});

// One stage from one sheet: what it staged, and the sheet's question while it is open.
struct Stager {
    // Opens a sheet from scratch. It fills the store, sets whether the host reports unapplied
    // edits, then builds and shows a fresh sheet in place of any earlier one.
    std::function<void(bool edited)> open;
    std::function<void()> pressStage;
    // Counts every stage the host has taken. The host is shared by all cases of a sheet, so this
    // count carries over from case to case.
    std::function<std::size_t()> staged;
    // The open confirmation box, or null while none is open.
    std::function<QMessageBox*()> question;
    std::function<bool()> sheetShown;
};

// `temp` is declared before `host` because the host is built from `temp.path()`, and members are
// built in declaration order.
struct SnapshotsStager {
    test_support::TempFolder temp;
    FakeSnapshotsHost host{temp.path()};
    std::unique_ptr<SnapshotsSheet> sheet;
    Stager stager() {
        return {[this](bool edited) {
                    // Saves another snapshot into the same store on each open, so later cases list
                    // more rows.
                    host.store->save(stagedState, "AAA", "gui-apply", Date::fromUnixSeconds(1797156672.5),
                                     SnapshotProvenance::app());
                    host.edited = edited;
                    // Built only after `host.edited` is set, so the sheet sees the edited state
                    // from its start.
                    sheet = std::make_unique<SnapshotsSheet>(&host, dateTexts());
                    sheet->show();
                },
                [this] {
                    // Clicks the button named "stage" inside the first listed row; the test only
                    // ever stages that row.
                    QTest::mouseClick(sheet->rows()[0]->findChild<QPushButton*>(QStringLiteral("stage")),
                                      Qt::LeftButton);
                },
                [this] { return host.staged.size(); }, [this] { return sheet->replaceEditsAlert(); },
                [this] { return sheet->isVisible(); }};
    }
};

struct HistoryStager {
    // Gives the host's reader its not-connected answer before any sheet opens.
    HistoryStager() { host.reader.answer(quorvane::CurrentLayout::notConnected()); }
    test_support::TempFolder temp;
    // Relies on `temp` being declared above, so the folder exists before the store is made in it.
    std::shared_ptr<tessellon::SnapshotStore> store =
        std::make_shared<tessellon::SnapshotStore>(temp.path() / "Snapshots");
    FakeHistoryHost host;
    RecordingLoader loader;
    Executors executors;
    std::unique_ptr<WriteHistorySheet> sheet;
    Stager stager() {
        return {[this](bool edited) {
                    // Each open adds three more writes to the same store.
                    saveThreeWrites(*store);
                    host.editor = "AAA";
                    // The device name that the question at the check of `text()` must show.
                    host.editorName = QStringLiteral("Kitchen iPhone");
                    host.edited = edited;
                    sheet = std::make_unique<WriteHistorySheet>(&host, executors, store, dateTexts());
                    // The loader is set before `show()`, so the first load goes through it.
                    sheet->history()->setEntriesLoader(loader.loader());
                    sheet->show();
                    // Waits until the sheet has opened and listed rows, so `pressStage` always
                    // finds a first row to click.
                    ASSERT_TRUE(waitUntil([&] { return sheet->opened() && !sheet->rows().empty(); }));
                },
                [this] { QTest::mouseClick(sheet->rows()[0]->stageButton(), Qt::LeftButton); },
                [this] { return host.staged.size(); },
                [this] { return sheet->findChild<QMessageBox*>(QStringLiteral("replaceEditsAlert")); },
                [this] { return sheet->isVisible(); }};
    }
};

}  // namespace

TEST(StageOverEditsTest, EverySheetThatStagesAsksBeforeReplacingEditsInTheSameWords) {
    struct Case {
        const char* sheet;
        std::function<Stager()> make;
    };
    // Both stagers are built once and live through all cases, so their stores and staged counts
    // accumulate.
    SnapshotsStager snapshots;
    HistoryStager history;
    QStringList informatives;
    for (const Case& c : {Case{"Snapshots", [&] { return snapshots.stager(); }},
                          Case{"Write History", [&] { return history.stager(); }}}) {
        SCOPED_TRACE(c.sheet);
        {
            SCOPED_TRACE("nothing edited: staged at once");
            // The lambdas capture the stager object, not `s`, so a fresh `Stager` shares the
            // earlier host and store.
            Stager s = c.make();
            s.open(false);
            s.pressStage();
            EXPECT_EQ(s.staged(), 1u);
            // With nothing edited, pressing Stage stages at once and no question is shown.
            EXPECT_EQ(s.question(), nullptr);
        }
        for (const bool confirmed : {false, true}) {
            SCOPED_TRACE(confirmed ? "edited, Stage chosen" : "edited, Cancel chosen");
            Stager s = c.make();
            // Read before opening, because the count carries over from earlier cases.
            const std::size_t before = s.staged();
            s.open(true);
            s.pressStage();
            // QPointer turns null if the box is deleted once answered; the wait below relies on
            // that.
            QPointer<QMessageBox> question = s.question();
            ASSERT_TRUE(question);
            // Pressing Stage over edits only asks; nothing is staged until the question is
            // answered.
            EXPECT_EQ(s.staged(), before);
            // U+2068 and U+2069 isolate the device name's text direction from the sentence around
            // it.
            EXPECT_EQ(question->text(), "Replace the unapplied changes to \u2068Kitchen iPhone\u2069?");
            informatives << question->informativeText();
            // Escape and the default are Cancel: staging over edits is chosen, never fallen into.
            EXPECT_EQ(question->defaultButton(), question->escapeButton());
            auto* button = question->findChild<QPushButton*>(confirmed ? "stage" : "cancel");
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !question || !question->isVisible(); }));
            // Cancel leaves the count at `before`; Stage raises it by exactly one.
            EXPECT_EQ(s.staged(), before + (confirmed ? 1 : 0));
        }
    }
    // Two sheets times two answers give four questions.
    ASSERT_EQ(informatives.size(), 4);
    for (const QString& informative : informatives) {
        // The snapshot named as its row names it, by its date and time to the second.
        EXPECT_TRUE(
            QRegularExpression("^Staging the snapshot of [A-Z][a-z]{2} \\d+, \\d{4}, \\d+:\\d\\d:\\d\\d\u202F[AP]M ")
                .match(informative)
                .hasMatch())
            << informative.toStdString();
        EXPECT_TRUE(informative.endsWith(" puts it in the editor in place of your edits, which are only in Quorvane, "
                                         "not on the device. Undo brings them back."))
            << informative.toStdString();
    }
}
