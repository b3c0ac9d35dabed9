/*
 * Builds WriteHistoryRow widgets from hand-made or store-derived WriteHistoryEntry values and
 * checks what each one shows. It covers change lines and count line, verification label and
 * colour, disclosure lines, actor badge, outcome box, accessible names, and keyboard focus.
 * `rowFor` and `handMade` give one fixed entry whose changes and provenance each test varies.
 * `historyOf` reads real entries from a SnapshotStore so that outcomes and verification come from
 * saved snapshots and reports. `ListWindow` stacks rows in a scroll area as the sheet does, for
 * the focus, selection and arrow-key tests.
 */
#include "history_view_fakes.h"

#include "app_test_support.h"
#include "xvfb/accessibility_events.h"

#include "app/review/change_sentences.h"
#include "app/views/history/write_history_row.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/tinted_box.h"

#include "tessellon/snapshots/write_history.h"
#include "tessellon/verification/write_report_record.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace history_test;
using namespace history_view_test;
using quorvane::WriteHistoryRow;
using quorvane::testing::waitUntil;
using tessellon::ChangeLocation;
using tessellon::ChangeSubject;
using tessellon::Date;
using tessellon::LayoutChange;
using tessellon::SnapshotProvenance;
using tessellon::SnapshotStore;
using tessellon::WriteHistoryEntry;
using Outcome = WriteHistoryEntry::Outcome;
using Comparand = WriteHistoryEntry::Comparand;

namespace {

// Passing no editor leaves the row without one; the tests show that this drops the Stage button
// and uses symbols instead of icons.
std::unique_ptr<WriteHistoryRow> rowFor(WriteHistoryEntry entry, quorvane::ReviewEditor* editor = nullptr) {
    WriteHistoryRow::Inputs inputs;
    inputs.entry = std::move(entry);
    inputs.deviceName = QStringLiteral("Kitchen iPhone");
    inputs.editor = editor;
    return std::make_unique<WriteHistoryRow>(std::move(inputs), dateTexts());
}

// Every hand-made entry has the same snapshot and an exact diff of 7 lines, measured against the
// next snapshot; that 7 is what count lines show.
WriteHistoryEntry handMade(std::vector<LayoutChange> changes,
                           SnapshotProvenance provenance = SnapshotProvenance::app()) {
    WriteHistoryEntry entry;
    entry.snapshot.url = "/data/Snapshots/AAA/20261213-110000.000-gui-apply.plist";
    entry.snapshot.udid = "AAA";
    entry.snapshot.date = Date::fromUnixSeconds(1797159600.0);
    entry.provenance = std::move(provenance);
    entry.outcome =
        Outcome::changes(std::move(changes), 7, Comparand::nextSnapshot(Date::fromUnixSeconds(1797160000.0)));
    return entry;
}

// Returns an empty string when no such label exists, so a test can check a label's absence by
// comparing with "".
QString labelNamed(QWidget* w, const char* name) {
    auto* label = w->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Every write in the store of one device, newest first, with the snapshots' own outcomes.
std::vector<WriteHistoryEntry> historyOf(const SnapshotStore& store) {
    // Newest first, so with two saves `[0]` is the later write and `[1]` the earlier one.
    return tessellon::WriteHistory::entries(store, "AAA", std::nullopt);
}

}  // namespace

TEST(WriteHistoryRowTest, ChangeLinesWithAndWithoutAnEditor) {
    tessellon::Widget widget;
    // One change per subject kind (app, widget, folder, unknown), so each symbol is checked once.
    const std::vector<LayoutChange> changes = {
        LayoutChange::added(ChangeSubject::app("com.example.notes", std::string("Notes")), ChangeLocation::page(0, 1)),
        LayoutChange::removed(ChangeSubject::widget(widget), ChangeLocation::page(0, 0)),
        LayoutChange::folderRenamed("Games", "Play", ChangeLocation::page(1, 0)),
        LayoutChange::removed(ChangeSubject::unknown(), ChangeLocation::dock(3)),
    };

    // Without an editor: symbols, the subjects' own labels, no Stage.
    auto bare = rowFor(handMade(changes));
    auto lines = bare->changeLines();
    ASSERT_EQ(lines.size(), 4);
    // In change order: app, widget grid, folder, and the dashed square for an unknown subject.
    const QStringList symbols = {"app", "square.grid.2x2", "folder", "questionmark.square.dashed"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i]->symbolName(), symbols[i]);
        // The review's sentence, in the subjects' own labels.
        EXPECT_EQ(lines[i]->sentence(),
                  quorvane::changeSentence(
                      changes[i], [](const ChangeSubject& subject) { return subject.label(); }, nullptr));
    }
    // Without an editor there is nothing to stage into, but the reveal button stays.
    EXPECT_EQ(bare->stageButton(), nullptr);
    ASSERT_NE(bare->revealButton(), nullptr);
    // U+00B7 is a middle dot; the 7 comes from `handMade`'s diff.
    EXPECT_EQ(labelNamed(bare.get(), "countLine"), QString::fromUtf8("4 changes \u00B7 exact diff 7 lines"));
    // A row with changes has no outcome label; that label appears only when the list of changes is
    // empty.
    EXPECT_EQ(bare->outcomeLabel(), nullptr);

    // With an editor: the editor names the subjects, icons come from it, and Stage is offered.
    FakeReviewEditor editor;
    auto named = rowFor(handMade(changes), &editor);
    lines = named->changeLines();
    ASSERT_EQ(lines.size(), 4);
    // An empty symbol name means the editor supplies the icon.
    EXPECT_EQ(lines[0]->symbolName(), QString());
    // The editor's naming wraps the subject in guillemets.
    EXPECT_TRUE(lines[0]->sentence().contains(QString::fromUtf8("«Notes»"))) << lines[0]->sentence().toStdString();
    ASSERT_NE(named->stageButton(), nullptr);
    EXPECT_EQ(named->stageButton()->text(), "Stage this snapshot");
}

// A row kept while its write is listed shows what its inputs say now, part by part.
TEST(WriteHistoryRowTest, ARowShowsItsInputsAsTheyAreNow) {
    const std::vector<LayoutChange> changes = {
        LayoutChange::added(ChangeSubject::app("com.example.notes", std::string("Notes")), ChangeLocation::page(0, 1)),
        LayoutChange::folderRenamed("Games", "Play", ChangeLocation::page(1, 0)),
        LayoutChange::removed(ChangeSubject::unknown(), ChangeLocation::dock(3)),
    };
    FakeReviewEditor editor;
    const auto inputs = [](WriteHistoryEntry entry, quorvane::ReviewEditor* with) {
        WriteHistoryRow::Inputs given;
        given.entry = std::move(entry);
        given.deviceName = QStringLiteral("Kitchen iPhone");
        given.editor = with;
        return given;
    };
    auto row = rowFor(handMade(changes));
    EXPECT_EQ(labelNamed(row.get(), "countLine"), QString::fromUtf8("3 changes \u00B7 exact diff 7 lines"));

    // Read again with another count.
    row->setInputs(inputs(handMade({changes[0]}), nullptr), dateTexts());
    // The count line turns singular for one change.
    EXPECT_EQ(labelNamed(row.get(), "countLine"), QString::fromUtf8("1 change \u00B7 exact diff 7 lines"));
    ASSERT_EQ(row->changeLines().size(), 1);
    EXPECT_EQ(row->changeLines()[0]->symbolName(), "app");

    // The editor comes: its icons take the symbols' place; it goes: the symbols come back. A
    // folder renamed reads the same either way: only its icon tells.
    row->setInputs(inputs(handMade({changes[1]}), nullptr), dateTexts());
    ASSERT_EQ(row->changeLines().size(), 1);
    const QString sentence = row->changeLines()[0]->sentence();
    EXPECT_EQ(row->changeLines()[0]->symbolName(), "folder");
    // The editor is added with the change unchanged: the sentence must not change, only the symbol
    // gives way.
    row->setInputs(inputs(handMade({changes[1]}), &editor), dateTexts());
    ASSERT_EQ(row->changeLines().size(), 1);
    EXPECT_EQ(row->changeLines()[0]->sentence(), sentence);
    EXPECT_EQ(row->changeLines()[0]->symbolName(), QString());
    row->setInputs(inputs(handMade({changes[1]}), nullptr), dateTexts());
    ASSERT_EQ(row->changeLines().size(), 1);
    EXPECT_EQ(row->changeLines()[0]->symbolName(), "folder");

    // "How this was determined", opened, stays open when the write's record is rewritten.
    row->disclosure()->toggle()->click();
    ASSERT_TRUE(row->showDetail());
    // Only the provenance differs, so the detail lines change while the open state must stay.
    row->setInputs(inputs(handMade({changes[1]}, SnapshotProvenance::agent()), nullptr), dateTexts());
    EXPECT_TRUE(row->showDetail());
    EXPECT_TRUE(row->disclosure()->expanded());
}

// With the editor of the device, a change's places are the review's: row and column on a page,
// as the editor draws them, never the library's slot numbers.
TEST(WriteHistoryRowTest, ChangesAreToldInTheReviewsPlaces) {
    test_support::TempFolder temp;
    SnapshotStore store(temp.path() / "Snapshots");
    // Six names on one page; the second save moves "one" from first to last.
    store.save(iconState({{"d"}, {"one", "two", "three", "four", "five", "six"}}), "AAA", "gui-apply", Date(100),
               SnapshotProvenance::app());
    store.save(iconState({{"d"}, {"two", "three", "four", "five", "six", "one"}}), "AAA", "gui-apply", Date(200),
               SnapshotProvenance::app());
    const auto entries = historyOf(store);
    ASSERT_EQ(entries.size(), 2u);
    FakeReviewEditor editor;
    // The older entry holds the move, since its outcome is measured against the next snapshot.
    auto row = rowFor(entries[1], &editor);
    QStringList sentences;
    for (auto* line : row->changeLines()) sentences << line->sentence();
    // In the editor's grid, position 1 is row 1, column 1 and position 6 is row 2, column 2.
    EXPECT_TRUE(sentences.contains(
        QString::fromUtf8("\u2068\u00ABone\u00BB\u2069 moves from row 1, column 1 to row 2, column 2 on page 1.")))
        << sentences.join(" | ").toStdString();
    for (const QString& sentence : sentences) EXPECT_FALSE(sentence.contains("slot")) << sentence.toStdString();

    // Without it the grid is not known: the review's words, each place its position.
    auto bare = rowFor(entries[1]);
    QStringList plain;
    for (auto* line : bare->changeLines()) plain << line->sentence();
    // Without an editor the same move reads as positions counted from 1.
    EXPECT_TRUE(plain.contains(QString::fromUtf8("\u2068one\u2069 moves from position 1 to position 6 on page 1.")))
        << plain.join(" | ").toStdString();
    for (const QString& sentence : plain) EXPECT_FALSE(sentence.contains("slot")) << sentence.toStdString();
}

TEST(WriteHistoryRowTest, FiftyChangesAreFiftyLinesInOrder) {
    std::vector<LayoutChange> changes;
    for (int i = 0; i < 50; ++i)
        changes.push_back(LayoutChange::moved(ChangeSubject::app("com.example.app" + std::to_string(i), std::nullopt),
                                              ChangeLocation::page(0, i), ChangeLocation::page(1, i)));
    auto row = rowFor(handMade(changes));
    const auto lines = row->changeLines();
    ASSERT_EQ(lines.size(), 50);
    // In order: each line the sentence of its own change.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines[i]->sentence(),
                  quorvane::changeSentence(
                      changes[i], [](const ChangeSubject& subject) { return subject.label(); }, nullptr));
}

TEST(WriteHistoryRowTest, DisclosureOfAnUncleanAndOfAnUnverifiedWrite) {
    test_support::TempFolder temp;
    const SnapshotStore store(temp.path() / "Snapshots");
    const PlistValue a = iconState({{"d"}, {"one", "two"}});
    const PlistValue b = iconState({{"d"}, {"two", "one"}});
    const auto older =
        store.save(a, "AAA", std::string("gui-apply"), Date::fromUnixSeconds(1797150000.0), SnapshotProvenance::app());
    // Three unexpected differences in the older write's report, which the verification label
    // counts.
    saveReport(store, older, a, b,
               {{"pages[0][0]", "expected one"}, {"pages[0][1]", "expected two"}, {"dock[0]", "missing"}});
    // No sidecar at all for the newer one.
    const auto newer =
        store.save(b, "AAA", std::string("gui-apply"), Date::fromUnixSeconds(1797155000.0), std::nullopt);
    const auto entries = historyOf(store);
    ASSERT_EQ(entries.size(), 2u);

    auto unclean = rowFor(entries[1]);
    EXPECT_EQ(unclean->verificationLabel()->text(), "Unclean: 3 unexpected difference(s)");
    // Orange made readable against the row's window colour, checked to reach text contrast below.
    EXPECT_EQ(unclean->verificationColor(),
              quorvane::ui::readable(quorvane::ui::orange(), unclean->palette().color(QPalette::Window)));
    EXPECT_GE(quorvane::ui::contrastRatio(unclean->verificationColor(), unclean->palette().color(QPalette::Window)),
              quorvane::ui::textContrast);
    const QStringList lines = unclean->detailLines();
    // Seven lines: provenance detail, the read-back note, three differences, the comparison note
    // and the file name.
    ASSERT_EQ(lines.size(), 7) << lines.join("\n").toStdString();
    EXPECT_EQ(lines[0], QString::fromStdString(SnapshotProvenance::app().detail()));
    EXPECT_EQ(lines[1], "Verification records the device read-back immediately after this write, separately from the "
                        "later comparison below.");
    EXPECT_EQ(lines.mid(2, 3),
              (QStringList{"pages[0][0]: expected one", "pages[0][1]: expected two", "dock[0]: missing"}));
    EXPECT_EQ(lines[5],
              QString::fromUtf8("Measured against the next snapshot, taken Dec 13, 2026, 9:43\u202FAM before the "
                                "following write. Anything rearranged by hand on the phone in between is "
                                "included."));
    // The file name closes the disclosure, exactly as on disk and selectable.
    EXPECT_EQ(lines.last(), QString::fromStdString(older.filename()));
    EXPECT_TRUE(unclean->fileNameLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The disclosure starts closed.
    EXPECT_FALSE(unclean->showDetail());

    auto unknown = rowFor(entries[0]);
    EXPECT_EQ(unknown->verificationLabel()->text(), "Verification unknown");
    EXPECT_GE(quorvane::ui::contrastRatio(unknown->verificationColor(), unknown->palette().color(QPalette::Window)),
              quorvane::ui::textContrast);
    // The reason comes from the entry itself, so the check follows whatever the library says.
    const auto reason = entries[0].verification().reason();
    ASSERT_FALSE(reason.empty());
    const QStringList unknownLines = unknown->detailLines();
    ASSERT_GE(unknownLines.size(), 3);
    EXPECT_EQ(unknownLines[1], QString::fromStdString(reason));
    // The read-back note appears only when a read-back is recorded.
    EXPECT_FALSE(unknownLines.contains("Verification records the device read-back immediately after this write, "
                                       "separately from the later comparison below."));
    EXPECT_EQ(unknownLines.last(), QString::fromStdString(newer.filename()));
}

// A write whose writer ended before sending it says so, with the reason in its disclosure.
TEST(WriteHistoryRowTest, AWriteThatWasNotSent) {
    test_support::TempFolder temp;
    const SnapshotStore store(temp.path() / "Snapshots");
    // Saved with app provenance but no report. Unlike the save with no provenance above, which
    // reads as unknown, this one reads as not sent.
    const auto saved = store.save(iconState({{"d"}, {"one"}}), "AAA", std::string("gui-apply"),
                                  Date::fromUnixSeconds(1797150000.0), SnapshotProvenance::app());
    const auto entries = historyOf(store);
    ASSERT_EQ(entries.size(), 1u);
    auto row = rowFor(entries[0]);
    EXPECT_EQ(row->verificationLabel()->text(), "Not sent");
    EXPECT_GE(quorvane::ui::contrastRatio(row->verificationColor(), row->palette().color(QPalette::Window)),
              quorvane::ui::textContrast);
    const QStringList lines = row->detailLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], QString::fromStdString(tessellon::WriteVerification::notSent().reason()));
    EXPECT_EQ(lines.last(), QString::fromStdString(saved.filename()));
}

TEST(WriteHistoryRowTest, OtherWritersAreShownLiterally) {
    struct Case {
        SnapshotProvenance provenance;
        QString badge;
        bool dashed;
    };
    // Markup in the names must stay as literal text; only agent restore is drawn without a dashed
    // outline, and restore and unlabeled writes share the UNKNOWN badge.
    const Case cases[] = {
        {SnapshotProvenance::cli("ladder <b>tool</b>"), "CLI", true},
        {SnapshotProvenance::unrecognized("<i>sync</i>-bot"), "UNKNOWN", true},
        {SnapshotProvenance::agentRestore(), "AGENT", false},
        {SnapshotProvenance::restore(), "UNKNOWN", true},
        {SnapshotProvenance::unlabeled(), "UNKNOWN", true},
    };
    for (const Case& c : cases) {
        auto row = rowFor(handMade({}, c.provenance));
        EXPECT_EQ(row->actorBadge()->badge().text, c.badge);
        EXPECT_EQ(row->actorBadge()->dashedOutline(), c.dashed);
        auto* headline = row->findChild<QLabel*>(QStringLiteral("headline"));
        ASSERT_NE(headline, nullptr);
        EXPECT_EQ(headline->text(), QString::fromStdString(c.provenance.headline()));
        // Plain text format keeps the tags in the names from being rendered as markup.
        EXPECT_EQ(headline->textFormat(), Qt::PlainText);
        EXPECT_EQ(row->detailLines().first(), QString::fromStdString(c.provenance.detail()));
        // No layout change: the explanatory text instead of lines, and no count.
        ASSERT_NE(row->outcomeLabel(), nullptr);
        EXPECT_TRUE(row->changeLines().isEmpty());
        // `labelNamed` gives "" here because the row has no count line at all.
        EXPECT_EQ(labelNamed(row.get(), "countLine"), QString());
    }
}

TEST(WriteHistoryRowTest, OutcomeBoxAndDisclosureTitleDrawInTheirFaintStyles) {
    auto entry = handMade({});
    auto row = rowFor(entry);
    ASSERT_NE(row->outcomeLabel(), nullptr);
    // The outcome label's parent is the tinted box whose colour is checked.
    auto* box = dynamic_cast<quorvane::ui::TintedBox*>(row->outcomeLabel()->parentWidget());
    ASSERT_NE(box, nullptr);
    // The quaternary style keeps its own faintness and is then drawn at 40 %.
    const QColor quaternary = quorvane::ui::quaternary(row->palette());
    ASSERT_LT(quaternary.alphaF(), 1.0);
    // For example, a quaternary alpha of 0.2 gives a tint alpha of 0.08, under the 0.1 bound
    // checked below.
    EXPECT_NEAR(box->tint().alphaF(), quaternary.alphaF() * 0.4, 0.01);
    EXPECT_EQ(box->tint().rgb(), quaternary.rgb());
    EXPECT_LT(box->tint().alphaF(), 0.1);

    const auto* toggle = row->disclosure()->toggle();
    EXPECT_EQ(toggle->text(), "How this was determined");
    // The toggle's text is drawn in the secondary colour of the row's palette.
    EXPECT_EQ(toggle->palette().color(QPalette::ButtonText), quorvane::ui::secondary(row->palette()));
}

// The newest write, offline: the changes its report recorded, in its order, under the note
// that says where they come from; a write without a report keeps the words that say none is kept.
TEST(WriteHistoryRowTest, OfflineTheNewestWriteListsTheChangesItsReportRecorded) {
    tessellon::PersistedWriteReport report;
    report.verifiedClean = true;
    // Worded with the library's slots, which the row must reword.
    report.summary = {"Notes is moved from page 1 slot 2 to dock slot 1", "Games is renamed to Play"};
    auto rowOf = [](std::optional<tessellon::PersistedWriteReport> kept) {
        WriteHistoryEntry entry = handMade({});
        // No recorded outcome, together with a device that is not connected, sends the row to the
        // report's kept summary.
        entry.outcome = Outcome::notRecorded();
        entry.snapshot.record =
            tessellon::SnapshotRecord{1, entry.snapshot.filename(), "AAA", SnapshotProvenance::app(), std::move(kept)};
        WriteHistoryRow::Inputs inputs;
        inputs.entry = std::move(entry);
        inputs.deviceName = QStringLiteral("Kitchen iPhone");
        // Offline, which together with the not-recorded outcome leads the row to the kept summary.
        inputs.current = quorvane::CurrentLayout::notConnected();
        return std::make_unique<WriteHistoryRow>(std::move(inputs), dateTexts());
    };

    auto row = rowOf(report);
    ASSERT_NE(row->outcomeLabel(), nullptr);
    EXPECT_TRUE(row->outcomeLabel()->text().startsWith("As this write's report recorded them"))
        << row->outcomeLabel()->text().toStdString();
    QStringList lines;
    // One label per summary line, found by the object name "recordedChange".
    for (auto* line : row->findChildren<QLabel*>(QStringLiteral("recordedChange"))) lines << line->text();
    // In the words the places have everywhere else, not the library's slots.
    EXPECT_EQ(lines,
              QStringList({QString::fromUtf8("\u2022 Notes is moved from page 1, position 2 to the dock, position 1"),
                           QString::fromUtf8("\u2022 Games is renamed to Play")}));

    // Without a kept report there are no change lines, only the sentence saying nothing is on
    // disk.
    auto bare = rowOf(std::nullopt);
    ASSERT_NE(bare->outcomeLabel(), nullptr);
    EXPECT_TRUE(bare->outcomeLabel()->text().startsWith("What this write did is not on disk"));
    EXPECT_TRUE(bare->findChildren<QLabel*>(QStringLiteral("recordedChange")).isEmpty());
}

// Long names once cut the outcome sentence and widened the history window past the screen.
TEST(WriteHistoryRowTest, HostileNamesKeepTheRowWithinItsWindow) {
    for (const auto& [label, name] : quorvane::testing::hostileNames()) {
        SCOPED_TRACE(label);
        // The hostile name is both the CLI writer's name and the device name, so it reaches the
        // headline and the outcome sentence.
        WriteHistoryEntry entry = handMade({}, SnapshotProvenance::cli(name.toStdString()));
        entry.outcome = Outcome::notRecorded();
        WriteHistoryRow::Inputs inputs;
        inputs.entry = std::move(entry);
        inputs.deviceName = name;
        inputs.current = quorvane::CurrentLayout::notConnected();
        QWidget window;
        window.setObjectName("historyWindow");
        // Parented to the stack window, which deletes it at the end of each pass.
        auto* row = new WriteHistoryRow(std::move(inputs), dateTexts(), &window);
        quorvane::ui::column(&window, {row});
        window.resize(700, 500);
        window.show();
        QCoreApplication::processEvents();
        // The window must fit in 700 wide, whatever the name's length.
        EXPECT_LE(window.minimumSizeHint().width(), 700);
        EXPECT_EQ(quorvane::testing::unusableReason(&window), "");
        ASSERT_NE(row->outcomeLabel(), nullptr);
        EXPECT_TRUE(
            row->outcomeLabel()->text().endsWith("Connect to " + quorvane::testing::isolatedName(name) +
                                                 " and open History again to compare with the phone as it is now."));
        // The label is at least as tall as its text needs at its width, so no line is cut.
        EXPECT_GE(row->outcomeLabel()->height(), row->outcomeLabel()->heightForWidth(row->outcomeLabel()->width()));
    }
}

// Every row has the same buttons: each name begins with the words shown, which voice control
// says, and goes on to say which write it is about.
TEST(WriteHistoryRowTest, ButtonsAreNamedByTheirWordsThenByTheirWrite) {
    FakeReviewEditor editor;
    auto row = rowFor(handMade({}), &editor);
    row->show();
    // No button's accessible name departs from its shown words.
    EXPECT_EQ(quorvane::testing::AccessibilityEvents::misnamed(row.get()), QStringList());
    // The same date as the row's snapshot, since `handMade` always sets it.
    const QString when = dateTexts().abbreviatedDateStandardTime(handMade({}).snapshot.date);
    QStringList names;
    for (auto* button : row->findChildren<QAbstractButton*>())
        names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains("How this was determined for the write of " + when)) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("Stage this snapshot of " + when)) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("Show in File Manager the snapshot of " + when)) << names.join(" | ").toStdString();
}

namespace {

// `count` rows in a list inside a scroll area, in a window `height` high, as the sheet lays
// them out; the newest first, a minute apart.
struct ListWindow {
    // `window` is declared first so it exists before `scroll`, which it then owns together with
    // the list.
    QWidget window;
    QScrollArea* scroll = new QScrollArea(&window);
    // Parented to the scroll area at first, then handed over by `setWidget`.
    quorvane::WriteHistoryList* list = new quorvane::WriteHistoryList(scroll);
    QList<WriteHistoryRow*> rows;

    ListWindow(int count, int height) {
        auto* column = quorvane::ui::column(list, {});
        for (int i = 0; i < count; ++i) {
            WriteHistoryRow::Inputs inputs;
            inputs.entry = handMade({});
            // Each row gets its own file name.
            inputs.entry.snapshot.url = "/data/Snapshots/AAA/20261213-11" + std::to_string(10 + i) + "00.000.plist";
            // Each row is one minute older than the one above, so the list runs newest first.
            inputs.entry.snapshot.date = Date::fromUnixSeconds(1797159600.0 - 60.0 * i);
            inputs.deviceName = QStringLiteral("Kitchen iPhone");
            rows << new WriteHistoryRow(std::move(inputs), dateTexts(), list);
            column->addWidget(rows.back());
        }
        // Lets the list follow the viewport's width, as the sheet lays it out.
        scroll->setWidgetResizable(true);
        scroll->setWidget(list);
        quorvane::ui::column(&window, {scroll});
        window.resize(640, height);
        window.show();
    }
};

}  // namespace

// A screen reader hears "selected" of the row with the focus, and of no other.
TEST(WriteHistoryRowTest, OnlyTheRowWithTheFocusIsSelected) {
    ListWindow w(3, 900);
    // The window must be active for focus to move and for the checks against `focusWidget()` to
    // hold.
    ASSERT_TRUE(quorvane::testing::activateAndWait(&w.window));
    for (int focused = 0; focused < 3; ++focused) {
        w.rows[focused]->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), w.rows[focused]);
        for (int i = 0; i < 3; ++i) {
            const QAccessible::State state = QAccessible::queryAccessibleInterface(w.rows[i])->state();
            EXPECT_TRUE(state.selectable) << i;
            // Selection follows focus alone: the focused row is selected and the two others are
            // not.
            EXPECT_EQ(bool(state.selected), i == focused) << "row " << i << " with the focus on " << focused;
        }
    }
}

// Up and Down go from row to row; with Ctrl, Shift, Alt or Meta they ask for something else and
// the focus stays. An arrow of the keypad is an arrow.
TEST(WriteHistoryRowTest, ArrowsGoFromRowToRowOnlyUnmodified) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int reached;
    };
    // From the middle row, Down reaches 2 and Up reaches 0, plain or with only the keypad flag;
    // any other modifier leaves the focus on 1.
    const std::vector<Case> cases = {
        {Qt::Key_Down, Qt::NoModifier, 2},      {Qt::Key_Up, Qt::NoModifier, 0},
        {Qt::Key_Down, Qt::KeypadModifier, 2},  {Qt::Key_Up, Qt::KeypadModifier, 0},
        {Qt::Key_Down, Qt::ControlModifier, 1}, {Qt::Key_Up, Qt::ControlModifier, 1},
        {Qt::Key_Down, Qt::ShiftModifier, 1},   {Qt::Key_Up, Qt::ShiftModifier, 1},
        {Qt::Key_Down, Qt::AltModifier, 1},     {Qt::Key_Up, Qt::AltModifier, 1},
        {Qt::Key_Down, Qt::MetaModifier, 1},    {Qt::Key_Down, Qt::ControlModifier | Qt::KeypadModifier, 1},
    };
    ListWindow w(3, 900);
    ASSERT_TRUE(quorvane::testing::activateAndWait(&w.window));
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(int(c.modifiers.toInt()) | c.key).toString().toStdString());
        // Focus is put back on the middle row before each key, so every case starts from the same
        // place.
        w.rows[1]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.rows[1], c.key, c.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), w.rows[c.reached]);
    }
}

// Down to a row below the list's edge scrolls it into sight, and Up back to the first.
TEST(WriteHistoryRowTest, TheRowAnArrowReachesIsScrolledIntoSight) {
    // Eight rows in a window 320 high, so the list overflows and must scroll.
    ListWindow w(8, 320);
    ASSERT_TRUE(quorvane::testing::activateAndWait(&w.window));
    // Confirms that the overflow exists before testing any scroll.
    ASSERT_TRUE(waitUntil([&] { return w.scroll->verticalScrollBar()->maximum() > 0; }));
    auto inSight = [&](WriteHistoryRow* row) {
        // The row's rectangle in viewport coordinates.
        const QRect shown(row->mapTo(w.scroll->viewport(), QPoint(0, 0)), row->size());
        // Its top at least, which is what a taller row shows first.
        return w.scroll->viewport()->rect().contains(shown.topLeft()) || w.scroll->viewport()->rect().contains(shown);
    };
    w.rows[0]->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        ASSERT_EQ(QApplication::focusWidget(), w.rows[i]);
        EXPECT_TRUE(inSight(w.rows[i])) << "row " << i << " at " << w.rows[i]->y() << ", scrolled to "
                                        << w.scroll->verticalScrollBar()->value();
    }
    // Back up from the last row to the first, each one checked to be in sight as it is reached.
    for (int i = 6; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_TRUE(inSight(w.rows[i])) << "row " << i;
    }
}
