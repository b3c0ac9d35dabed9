// The rows of Write History are made once for each write and kept while it is listed: a signal
// that changes nothing about a row leaves it, its controls and the objects a screen reader holds
// as they were; what changes replaces only its part; the focus stays on what the person chose.

#include "history_view_fakes.h"

#include "app/views/history/write_history_row.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/spoken_text.h"

#include "app_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace history_test;
using namespace history_view_test;
using quorvane::CurrentLayout;
using quorvane::Executors;
using quorvane::WriteHistoryRow;
using quorvane::WriteHistorySheet;
using quorvane::testing::afterPostedEvents;
using quorvane::testing::waitUntil;
using tessellon::Date;
using tessellon::SnapshotProvenance;
using tessellon::SnapshotStore;

namespace {

struct KeptFixture {
    KeptFixture() { host.reader.answer(CurrentLayout::notConnected()); }
    test_support::TempFolder temp;
    std::shared_ptr<SnapshotStore> store = std::make_shared<SnapshotStore>(temp.path() / "Snapshots");
    FakeHistoryHost host;
    RecordingLoader loader;
    Executors executors;
    std::unique_ptr<WriteHistorySheet> sheet;

    // `count` writes to device AAA, the editor's, and the sheet shown.
    bool showWrites(int count) {
        for (int i = 0; i < count; ++i)
            store->save(i % 2 ? stateA : stateB, "AAA", "gui-apply", Date(100 + i), SnapshotProvenance::app());
        host.editor = "AAA";
        return show();
    }
    bool show() {
        sheet = std::make_unique<WriteHistorySheet>(&host, executors, store, dateTexts());
        sheet->history()->setEntriesLoader(loader.loader());
        sheet->show();
        return waitUntil([&] { return sheet->opened(); });
    }
    // Reads the shown device's list again, as picking it does.
    bool reload() {
        const auto calls = loader.count();
        emit sheet->picker()->activated(sheet->picker()->currentIndex());
        return waitUntil([&] { return loader.count() > calls && !sheet->history()->loading(); }) &&
               waitUntil([&] { return sheet->history()->current().has_value(); });
    }
};

// Deleted widgets go with the next turn of the event loop.
void settle() { ASSERT_TRUE(afterPostedEvents()); }

// Every widget of a row, and the identity its accessible object has on the bus.
struct Held {
    QList<QPointer<QWidget>> widgets;
    QList<QAccessible::Id> ids;
};

Held holdAll(WriteHistoryRow* row) {
    Held held;
    held.widgets << row;
    for (auto* w : row->findChildren<QWidget*>()) held.widgets << w;
    for (const auto& w : held.widgets) held.ids << QAccessible::uniqueId(QAccessible::queryAccessibleInterface(w));
    return held;
}

// The widgets of `held` that are gone, or out of `row`, or answer as another object.
QStringList lost(const Held& held, WriteHistoryRow* row) {
    QStringList out;
    for (qsizetype i = 0; i < held.widgets.size(); ++i) {
        const QPointer<QWidget>& w = held.widgets[i];
        if (!w) {
            out << QStringLiteral("deleted #%1").arg(i);
        } else if (w != row && !row->isAncestorOf(w)) {
            out << QStringLiteral("moved out: ") + w->objectName();
        } else if (QAccessible::uniqueId(QAccessible::queryAccessibleInterface(w)) != held.ids[i]) {
            out << QStringLiteral("another accessible object: ") + w->objectName();
        }
    }
    return out;
}

}  // namespace

// Before, every one of these made every row again: thousands of objects a screen reader held
// went defunct on each opening, and reading the first row waited for them.
TEST(WriteHistoryRowsKeptTest, SignalsThatChangeNothingAboutARowLeaveItAsItWas) {
    struct Case {
        const char* name;
        std::function<void(KeptFixture&)> signal;
        // The rows from this one on read as before throughout.
        int unchangedFrom = 0;
    };
    const std::vector<Case> cases = {
        {"the host changed", [](KeptFixture& f) { emit f.host.changed(); }},
        {"entries changed", [](KeptFixture& f) { emit f.sheet->history()->entriesChanged(); }},
        {"entries' device changed", [](KeptFixture& f) { emit f.sheet->history()->entriesUDIDChanged(); }},
        {"loading changed", [](KeptFixture& f) { emit f.sheet->history()->loadingChanged(); }},
        {"load error changed", [](KeptFixture& f) { emit f.sheet->history()->loadErrorChanged(); }},
        {"current changed", [](KeptFixture& f) { emit f.sheet->history()->currentChanged(); }},
        {"selection changed", [](KeptFixture& f) { emit f.sheet->history()->selectedUDIDChanged(); }},
        {"devices changed", [](KeptFixture& f) { emit f.sheet->history()->deviceIdentifiersChanged(); }},
        // The newest says it checks the phone again meanwhile: only its outcome is made again.
        {"the list read again", [](KeptFixture& f) { ASSERT_TRUE(f.reload()); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeptFixture f;
        ASSERT_TRUE(f.showWrites(4));
        const auto rows = f.sheet->rows();
        ASSERT_EQ(rows.size(), 4);
        QWidget* focus = f.sheet->focusWidget();
        ASSERT_EQ(focus, rows[0]);
        std::vector<Held> held;
        for (auto* row : rows) held.push_back(holdAll(row));
        c.signal(f);
        settle();
        ASSERT_EQ(f.sheet->rows(), rows);
        for (qsizetype i = c.unchangedFrom; i < rows.size(); ++i)
            EXPECT_EQ(lost(held[std::size_t(i)], rows[i]), QStringList()) << "row " << i;
        EXPECT_EQ(f.sheet->focusWidget(), focus);
    }
}

// The phone read for the newest write: its outcome part is replaced, nothing else is.
TEST(WriteHistoryRowsKeptTest, TheNewestWritesResultReplacesOnlyItsOutcome) {
    KeptFixture f;
    saveThreeWrites(*f.store);
    f.host.editor = "AAA";
    f.host.reader.rearm();
    f.sheet = std::make_unique<WriteHistorySheet>(&f.host, f.executors, f.store, dateTexts());
    f.sheet->history()->setEntriesLoader(f.loader.loader());
    f.sheet->show();
    ASSERT_TRUE(waitUntil([&] { return f.host.reader.udids.size() == 1 && f.sheet->rows().size() == 2; }));
    const auto rows = f.sheet->rows();
    ASSERT_NE(rows[0]->outcomeLabel(), nullptr);
    ASSERT_TRUE(rows[0]->outcomeLabel()->text().startsWith("Checking: "));
    const Held older = holdAll(rows[1]);
    const QList<QPointer<QWidget>> controls = {rows[0], rows[0]->stageButton(), rows[0]->revealButton(),
                                               rows[0]->disclosure()->toggle(), rows[0]->relativeDateLabel()};
    QPointer<QLabel> checking = rows[0]->outcomeLabel();

    f.host.reader.answer(CurrentLayout::fresh(layoutOf(stateC)));
    ASSERT_TRUE(waitUntil([&] { return f.sheet->opened(); }));
    settle();
    ASSERT_EQ(f.sheet->rows(), rows);
    EXPECT_EQ(lost(older, rows[1]), QStringList());
    for (const auto& control : controls) {
        ASSERT_FALSE(control.isNull());
        EXPECT_TRUE(control == rows[0] || rows[0]->isAncestorOf(control)) << control->objectName().toStdString();
    }
    EXPECT_TRUE(checking.isNull()) << "the check's text stayed";
    EXPECT_FALSE(rows[0]->changeLines().isEmpty());
    EXPECT_FALSE(WriteHistorySheet::resultText(*rows[0]).contains("Checking"));
    EXPECT_EQ(f.sheet->focusWidget(), rows[0]);
}

// A write listed since comes first, on screen, for Up and Down and for Tab; the rows already
// shown stay.
TEST(WriteHistoryRowsKeptTest, AWriteListedSinceComesFirstAndTheOthersStay) {
    KeptFixture f;
    f.store->save(stateA, "AAA", "gui-apply", Date(100), SnapshotProvenance::app());
    f.store->save(stateB, "AAA", "gui-apply", Date(200), SnapshotProvenance::app());
    ASSERT_TRUE(f.show());
    ASSERT_TRUE(quorvane::testing::activateAndWait(f.sheet.get()));
    const auto before = f.sheet->rows();
    ASSERT_EQ(before.size(), 2);
    f.store->save(stateC, "AAA", "mcp-apply", Date(300), SnapshotProvenance::agent());
    ASSERT_TRUE(f.reload());
    settle();
    const auto rows = f.sheet->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->key(), f.sheet->history()->entries()[0].snapshot.filename());
    EXPECT_FALSE(before.contains(rows[0]));
    EXPECT_EQ(rows.mid(1), before);
    // Drawn in that order.
    ASSERT_TRUE(waitUntil([&] { return rows[2]->isVisible(); }));
    EXPECT_LT(rows[0]->y(), rows[1]->y());
    EXPECT_LT(rows[1]->y(), rows[2]->y());

    // Down goes down the list as drawn.
    rows[0]->setFocus(Qt::OtherFocusReason);
    for (int i = 1; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), rows[i]) << i;
    }
    // Tab from Close goes through the rows in that order.
    const auto stops = quorvane::testing::tabWalk(f.sheet->findChild<QPushButton*>(QStringLiteral("closeButton")));
    QList<WriteHistoryRow*> reached;
    for (QWidget* stop : stops)
        for (auto* row : rows)
            if ((row == stop || row->isAncestorOf(stop)) && (reached.isEmpty() || reached.back() != row))
                reached << row;
    EXPECT_EQ(reached, rows);
}

// The focus on a control inside a row stays on that control of that row when what is around it
// is made again: the row's record rewritten, the editor gone (Stage with it), another device.
TEST(WriteHistoryRowsKeptTest, TheFocusInsideARowStaysOnItsControlWhenTheRowChanges) {
    enum class Focus { reveal, stage, toggle };
    struct Case {
        const char* name;
        int row;
        Focus on;
        std::function<void(KeptFixture&)> change;
        // The control expected to hold the focus after the change, in the row of the same index.
        std::function<QWidget*(WriteHistoryRow*)> after;
        bool replaced;
        // Where the write's row is after the change, when another is listed before it.
        int rowAfter = -1;
    };
    auto reveal = [](WriteHistoryRow* r) -> QWidget* { return r->revealButton(); };
    const std::vector<Case> cases = {
        {"the row's record rewritten", 1, Focus::reveal,
         [](KeptFixture& f) {
             saveReport(*f.store, f.sheet->history()->entries()[1].snapshot, stateA, stateB);
             ASSERT_TRUE(f.reload());
         },
         reveal, true},
        {"the row's record rewritten as a newer write is listed", 1, Focus::reveal,
         [](KeptFixture& f) {
             saveReport(*f.store, f.sheet->history()->entries()[1].snapshot, stateA, stateB);
             f.store->save(stateC, "AAA", "mcp-apply", Date(400), SnapshotProvenance::agent());
             ASSERT_TRUE(f.reload());
         },
         reveal, true, 2},
        {"the editor gone", 1, Focus::stage, [](KeptFixture& f) { f.host.setEditor(std::nullopt); }, reveal, true},
        {"another device picked", 0, Focus::toggle,
         [](KeptFixture& f) {
             emit f.sheet->picker()->activated(1);
             ASSERT_TRUE(waitUntil([&] { return f.sheet->history()->entriesUDID() == std::string("BBB"); }));
         },
         [](WriteHistoryRow* r) -> QWidget* { return r->disclosure()->toggle(); }, true},
        {"nothing about it", 1, Focus::stage, [](KeptFixture& f) { emit f.host.changed(); },
         [](WriteHistoryRow* r) -> QWidget* { return r->stageButton(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeptFixture f;
        saveThreeWrites(*f.store);
        f.host.editor = "AAA";
        ASSERT_TRUE(f.show());
        ASSERT_TRUE(quorvane::testing::activateAndWait(f.sheet.get()));
        WriteHistoryRow* row = f.sheet->rows()[c.row];
        QWidget* control = c.on == Focus::reveal  ? static_cast<QWidget*>(row->revealButton())
                           : c.on == Focus::stage ? static_cast<QWidget*>(row->stageButton())
                                                  : row->disclosure()->toggle();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        const QPointer<QWidget> was = control;
        c.change(f);
        settle();
        const int at = c.rowAfter >= 0 ? c.rowAfter : c.row;
        ASSERT_GT(f.sheet->rows().size(), at);
        QWidget* expected = c.after(f.sheet->rows()[at]);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        EXPECT_EQ(was.isNull() || was != expected, c.replaced);
    }
}

// An unattached device is named as its records name it, not by its identifier.
TEST(WriteHistoryRowsKeptTest, AnUnattachedDeviceIsNamedByItsRecords) {
    KeptFixture f;
    f.store->save(stateA, "00008110-00DE0A0C0FFEE001", "gui-apply", Date(100), SnapshotProvenance::app(),
                  std::string("Demo iPhone"));
    f.store->save(stateB, "00008110-00DE0A0C0FFEE002", "gui-apply", Date(100), SnapshotProvenance::app());
    ASSERT_TRUE(f.show());
    EXPECT_EQ(f.sheet->title()->text(), "What changed on \u2068Demo iPhone\u2069");
    ASSERT_EQ(f.sheet->picker()->count(), 2);
    EXPECT_EQ(f.sheet->picker()->itemText(0), "Demo iPhone");
    // No record names the other: its identifier is all there is.
    EXPECT_EQ(f.sheet->picker()->itemText(1), "00008110-00DE0A0C0FFEE002");
    // The name the device gives itself, once it is read, comes before its records'.
    f.host.names["00008110-00DE0A0C0FFEE001"] = QStringLiteral("Renamed iPhone");
    emit f.host.changed();
    EXPECT_EQ(f.sheet->title()->text(), "What changed on \u2068Renamed iPhone\u2069");
}

namespace {

// Every object a screen reader reaches going down from `iface`, each checked against the parent
// it reports; what does not agree is in `mismatched`.
void walk(QAccessibleInterface* iface, QList<QObject*>& reached, QStringList& mismatched) {
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child) {
            mismatched << QStringLiteral("no child at %1").arg(i);
            continue;
        }
        if (!child->parent() || child->parent()->object() != iface->object() || iface->indexOfChild(child) != i)
            mismatched << child->object()->objectName() + QStringLiteral(" under ") + iface->object()->objectName();
        reached << child->object();
        walk(child, reached, mismatched);
    }
}

}  // namespace

// A screen reader walks a dialog's objects when it opens and again for the row it reads: with
// every label of every row among them, it took seconds before the first row was heard. A row
// shows it its controls, and what holds them, and reads as its name what its labels say.
TEST(WriteHistoryRowsKeptTest, AScreenReaderIsShownARowsControlsNotItsTexts) {
    KeptFixture f;
    ASSERT_TRUE(f.showWrites(3));
    const auto rows = f.sheet->rows();
    ASSERT_EQ(rows.size(), 3);
    for (auto* row : rows) {
        QList<QObject*> reached;
        QStringList mismatched;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row);
        walk(iface, reached, mismatched);
        EXPECT_EQ(mismatched, QStringList());
        for (QObject* o : reached) {
            auto* w = qobject_cast<QWidget*>(o);
            ASSERT_NE(w, nullptr);
            const auto inner = w->findChildren<QWidget*>();
            const bool control = (w->focusPolicy() & Qt::TabFocus) ||
                                 std::any_of(inner.begin(), inner.end(),
                                             [](const QWidget* c) { return c->focusPolicy() & Qt::TabFocus; });
            EXPECT_TRUE(control) << "a text among the row's objects: " << w->metaObject()->className();
            EXPECT_TRUE(quorvane::ui::toldToScreenReader(w));
        }
        // Every control Tab stops at is there.
        for (QWidget* stop : {static_cast<QWidget*>(row->stageButton()), static_cast<QWidget*>(row->revealButton()),
                              static_cast<QWidget*>(row->disclosure()->toggle())}) {
            ASSERT_NE(stop, nullptr);
            EXPECT_TRUE(reached.contains(stop)) << stop->objectName().toStdString();
        }
        // Its texts are not, and nothing that happens to them is told: the row's name says them.
        for (QLabel* text : {row->verificationLabel(), row->relativeDateLabel()}) {
            ASSERT_NE(text, nullptr);
            EXPECT_FALSE(reached.contains(text));
            EXPECT_FALSE(quorvane::ui::toldToScreenReader(text));
            EXPECT_TRUE(iface->text(QAccessible::Name).contains(text->text()));
        }
        EXPECT_TRUE(quorvane::ui::toldToScreenReader(row));
    }
    // The list is its rows: the lines between them are not told either.
    const auto lines = rows[0]->parentWidget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(lines.isEmpty());
    for (QFrame* line : lines) {
        if (!qobject_cast<WriteHistoryRow*>(line)) {
            EXPECT_FALSE(quorvane::ui::toldToScreenReader(line));
        }
    }
}

// Until the opening has read the records, the sheet says it reads them: it showed, and told,
// that there were none, then that the device had none, before the list came.
TEST(WriteHistoryRowsKeptTest, TheSheetReadsUntilItKnowsWhatThereIs) {
    KeptFixture f;
    saveThreeWrites(*f.store);
    f.host.editor = "AAA";
    f.sheet = std::make_unique<WriteHistorySheet>(&f.host, f.executors, f.store, dateTexts());
    f.sheet->history()->setEntriesLoader(f.loader.loader());
    QStringList seen;
    const auto look = [&] {
        for (const char* notice : {"nothingRecorded", "emptyDevice"})
            if (f.sheet->mainArea()->findChild<QWidget*>(QLatin1String(notice))) seen << QLatin1String(notice);
    };
    look();
    EXPECT_NE(f.sheet->mainArea()->findChild<QWidget*>(QStringLiteral("reading")), nullptr);
    auto* history = f.sheet->history();
    for (auto signal :
         {&quorvane::WriteHistoryModel::entriesChanged, &quorvane::WriteHistoryModel::loadingChanged,
          &quorvane::WriteHistoryModel::selectedUDIDChanged, &quorvane::WriteHistoryModel::deviceIdentifiersChanged,
          &quorvane::WriteHistoryModel::currentChanged})
        QObject::connect(history, signal, f.sheet.get(), look);
    f.sheet->show();
    ASSERT_TRUE(waitUntil([&] { return f.sheet->opened(); }));
    EXPECT_EQ(seen, QStringList());
    EXPECT_FALSE(f.sheet->rows().isEmpty());
}
