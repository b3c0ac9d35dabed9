// The whole job with the keyboard alone, in a real window under a window manager: connect,
// rearrange, make a folder, move an app into it and out again, undo, review, apply, read the
// history and put the layout from before the write back from its snapshot. Every step is a
// key sent to whatever has the focus, as a person without a pointer works, and what a screen
// reader would be told is recorded: each step's focus goes straight to its target, named, and
// the transcript is printed at the end.

#include "views/shell/shell_views_support.h"

#include "accessibility_events.h"
#include "app/core/bidi.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/connection_badge.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/search_views.h"
#include "app/views/history/snapshots_sheet.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/review/plan_sheet.h"
#include "app/views/review/report_sheet.h"
#include "app/views/shell/device_picker_view.h"
#include "app/views/ui/spoken_text.h"
#include "app_test_support.h"
#include "editor_test_access.h"
#include "window_manager_test.h"

#include "tessellon/operations/layout_editing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <chrono>
#include <functional>
#include <thread>

namespace quorvane {
namespace {

using namespace quorvane::testing;
using tessellon::EntryLocation;

class WholeJobByKeyboardTest : public WindowManagerTest {
protected:
    // The person here acts once the review has been read out: the moment it then takes to be
    // heard is the review's own test.
    WholeJobByKeyboardTest() { PlanSheet::setHearingSeconds(0); }
    ~WholeJobByKeyboardTest() override { PlanSheet::setHearingSeconds(PlanSheet::hearingSeconds); }

    AccessibilityEvents heard;

    static QWidget* focused() { return QApplication::focusWidget(); }

    // Where the transcript stands before a step.
    std::size_t mark() const { return heard.events().size(); }
    // Waits until the last focus stop heard since `from` is on `object` (on what has the focus
    // when null): the focus has arrived and been heard. What follows checks what was heard.
    bool heardLastOn(std::size_t from, const QObject* object = nullptr) const {
        return waitUntil(
            [&] {
                const QObject* on = object ? object : focused();
                for (std::size_t i = heard.events().size(); i > from; --i)
                    if (heard.events()[i - 1].kind == SpokenEvent::Kind::focus)
                        return on && heard.events()[i - 1].object.data() == on;
                return false;
            },
            5);
    }
    // The focus stops since `from`: each named and free of isolation marks, the last on what
    // has the focus now, and none before it but a menu's items and the tile the menu was
    // opened from (Qt hands the focus back to it before the command runs).
    void expectStraight(const char* step, std::size_t from, const QString& menuFrom = QString()) {
        heardLastOn(from);
        std::vector<SpokenEvent> stops;
        for (std::size_t i = from; i < heard.events().size(); ++i)
            if (heard.events()[i].kind == SpokenEvent::Kind::focus) stops.push_back(heard.events()[i]);
        ASSERT_FALSE(stops.empty()) << step << ": no focus event";
        QStringList said;
        for (const auto& e : stops) said << e.spoken();
        const QString transcript = said.join(" | ");
        for (std::size_t i = 0; i < stops.size(); ++i) {
            const auto& e = stops[i];
            EXPECT_FALSE(e.name.isEmpty()) << step << ": an unnamed stop (" << e.className.toStdString() << ")";
            EXPECT_FALSE(AccessibilityEvents::marked(e.name) || AccessibilityEvents::marked(e.description))
                << step << ": " << e.spoken().toStdString();
            if (i + 1 == stops.size()) {
                EXPECT_EQ(e.object.data(), static_cast<QObject*>(focused()))
                    << step << ": the last stop is not the focus: " << transcript.toStdString();
                continue;
            }
            const bool menuItem = e.role == QAccessible::MenuItem || e.role == QAccessible::PopupMenu;
            EXPECT_TRUE(menuItem || (!menuFrom.isEmpty() && e.name == menuFrom))
                << step << ": a stop on the way: " << e.spoken().toStdString() << " in " << transcript.toStdString();
        }
        if (QWidget* window = QApplication::activeWindow()) {
            EXPECT_EQ(AccessibilityEvents::confusingNames(window), QStringList()) << step;
        }
    }
    // As expectStraight, and what had the focus did not go with it: a screen reader then reads
    // the window again, a sheet with its whole description, before the new focus.
    void expectKept(const char* step, std::size_t from, const QString& menuFrom = QString()) {
        expectStraight(step, from, menuFrom);
        for (std::size_t i = from; i < heard.events().size(); ++i) {
            const SpokenEvent& e = heard.events()[i];
            EXPECT_NE(e.kind, SpokenEvent::Kind::focusLost)
                << step << ": the focus went with " << e.spoken().toStdString() << " [" << e.className.toStdString()
                << "]";
        }
    }
    static QString focusedName() {
        QAccessibleInterface* a = focused() ? QAccessible::queryAccessibleInterface(focused()) : nullptr;
        return a ? a->text(QAccessible::Name) : QString();
    }
    // One key to whatever has the focus, or to the active window when nothing in it has.
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = focused() ? focused() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr) << "no window is active";
        QTest::keyClick(target, key, mods);
    }
    // Tab until the focus is on what `wanted` accepts.
    static bool tabTo(const std::function<bool(QWidget*)>& wanted) {
        for (int i = 0; i < 80; ++i) {
            if (focused() && wanted(focused())) return true;
            // A dialog just opened takes keys once the window manager has activated it; until
            // then they would go to the window it blocks, and be lost.
            if (QWidget* modal = QApplication::activeModalWidget();
                modal && !waitUntil([modal] { return modal->isActiveWindow(); }, 5))
                return false;
            QWidget* target = focused() ? focused() : QApplication::activeWindow();
            if (!target) {
                // Keys sent by the test reach the window manager as no input of its own, and
                // openbox has been seen to leave no window active once the editor replaced the
                // picker: the main window is asked again, as a person's click would.
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && qobject_cast<QMainWindow*>(top)) top->activateWindow();
                QTest::qWait(20);
                continue;
            }
            QTest::keyClick(target, Qt::Key_Tab);
            // What a key shows (a view built on a queued call) arrives before the next key.
            afterPostedEvents();
        }
        return focused() && wanted(focused());
    }
    static std::function<bool(QWidget*)> button(const QString& text) {
        return [text](QWidget* w) {
            auto* b = qobject_cast<QAbstractButton*>(w);
            return b && b->text().remove('&') == text;
        };
    }
    // Shows the window, active, once the picker lists its devices.
    static void showWithDevices(WindowWorld& w) {
        w.window->show();
        // The manager may take over the display only after the window was mapped.
        ASSERT_TRUE(waitUntil(
            [&] {
                w.window->activateWindow();
                return QTest::qWaitForWindowActive(w.window.get(), 500);
            },
            15));
        ASSERT_TRUE(waitUntil([&] { return !w.model->rows().empty() && !w.model->info().empty(); }, 10));
    }
    static EntryTileView* focusedTile() { return qobject_cast<EntryTileView*>(focused()); }
    // Picks `path` in the open menu: Down to each item, Right into a submenu, Return on the last.
    static void choose(const QStringList& path) {
        for (int level = 0; level < path.size(); ++level) {
            QMenu* menu = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5))
                << path[level].toStdString();
            for (int i = 0; i < 30 && (!menu->activeAction() || menu->activeAction()->text() != path[level]); ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            ASSERT_NE(menu->activeAction(), nullptr);
            ASSERT_EQ(menu->activeAction()->text(), path[level]);
            QTest::keyClick(menu, level + 1 < path.size() ? Qt::Key_Right : Qt::Key_Return);
        }
    }
    static std::vector<std::string> ids(const tessellon::HomeScreenLayout& l, std::size_t page) {
        std::vector<std::string> out;
        for (const auto& e : l.pages.at(page).entries)
            out.push_back(e.app()      ? e.app()->displayIdentifier
                          : e.folder() ? "folder:" + e.folder()->displayName
                                       : "?");
        return out;
    }
    template <class Sheet>
    static Sheet* activeSheet() {
        return dynamic_cast<Sheet*>(QApplication::activeWindow());
    }
    // A sheet opens on the button a person acts on, says its title once and reads its body:
    // nothing in it is named like the sheet, and its description holds `bodyText`.
    static void expectOpensReadable(const char* step, QDialog* sheet, const QString& focusedButton,
                                    const QString& bodyText) {
        ASSERT_NE(sheet, nullptr) << step;
        EXPECT_TRUE(button(focusedButton)(sheet->focusWidget()))
            << step << ": opened on "
            << (sheet->focusWidget() ? sheet->focusWidget()->metaObject()->className() : "nothing");
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(sheet);
        const QString title = a->text(QAccessible::Name);
        for (auto* w : sheet->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus)) continue;
            EXPECT_NE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name), title)
                << step << ": " << w->metaObject()->className();
        }
        const QString body = a->text(QAccessible::Description);
        // As read: the drawn text's symbols in words.
        EXPECT_TRUE(!bodyText.isEmpty() && body.contains(ui::spokenWords(bodyText)))
            << step << ": " << body.toStdString() << " lacks " << bodyText.toStdString();
        // The body is read once, as the description.
        EXPECT_EQ(AccessibilityEvents::looseLabels(sheet).join(" | ").toStdString(), "") << step;
        EXPECT_EQ(AccessibilityEvents::misnamed(sheet), QStringList()) << step;
    }

    // The write's phases said since event `writing`: in the order shown, each once, exactly
    // `slowPhases` when given, and nothing from event `verdict` on.
    void expectPhasesHeard(std::size_t writing, std::size_t verdict, const QStringList& shownPhases,
                           const QStringList& shownSlowPhases) const {
        // Said in words, as shown but for its symbols.
        QStringList phases, slowPhases;
        for (const QString& phase : shownPhases) phases << ui::spokenWords(phase);
        for (const QString& phase : shownSlowPhases) slowPhases << ui::spokenWords(phase);
        const QStringList said = heard.announcements(writing);
        const std::string transcript = heard.transcript().mid(int(writing)).join(" | ").toStdString();
        EXPECT_TRUE(phases.contains("Writing\u2026")) << phases.join(" | ").toStdString();
        QStringList saidPhases;
        for (const QString& text : said)
            if (phases.contains(text)) saidPhases << text;
        if (!slowPhases.isEmpty()) {
            EXPECT_EQ(saidPhases, slowPhases) << transcript;
            for (std::size_t i = writing; i < heard.events().size(); ++i)
                EXPECT_FALSE(heard.events()[i].lost) << transcript;
        }
        QStringList rest = phases;
        for (const QString& text : saidPhases) {
            const auto at = rest.indexOf(text);
            EXPECT_GE(at, 0) << text.toStdString() << " out of order or twice: " << transcript;
            rest = rest.mid(at + 1);
        }
        EXPECT_NE(verdict, 0u);
        EXPECT_EQ(heard.announcements(verdict), QStringList()) << transcript;
        // The seconds counting up are not said.
        for (const QString& text : said)
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\d s$")))) << text.toStdString();
    }

    // Reviews and applies what is edited: Apply Changes, the review's Apply to Device, the
    // report's Close. Each phase of the write that held is said once, in order; on a slow phone
    // that is `slowPhases` exactly. Once the verdict opens nothing more is said and no notification of
    // the write is left in the tree.
    void reviewAndApply(EditorModel* editor, const QStringList& slowPhases = {}) {
        // The tile the last edit left the focus on, if it is there: the verdict gives it back.
        std::optional<tessellon::LayoutEntry> moved;
        if (focusedTile()) moved = focusedTile()->entry();
        ASSERT_TRUE(tabTo(button("Apply Changes")));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([] { return activeSheet<PlanSheet>() != nullptr; }, 20)) << "no review";
        {
            auto* plan = activeSheet<PlanSheet>();
            // Read as a screen reader reads it when it opens: Apply to Device then takes the focus.
            AccessibilityEvents::looseLabels(plan);
            ASSERT_TRUE(waitUntil([plan] { return plan->focusWidget() == plan->applyButton(); }, 5));
            // ChangeRow has no meta-object of its own: found by its type, not by qobject_cast.
            const ChangeRow* row = nullptr;
            for (QObject* o : plan->findChildren<QObject*>())
                if (!row) row = dynamic_cast<const ChangeRow*>(o);
            ASSERT_NE(row, nullptr);
            expectOpensReadable("the review", plan, "Apply to Device", withoutIsolation(row->sentence()));
        }
        ASSERT_TRUE(tabTo(button("Apply to Device")));
        // The phases the write shows, as they begin.
        QStringList phases, unfocused, alertsAtVerdict, focusNames;
        std::size_t verdict = 0;
        QMetaObject::Connection watching = QObject::connect(
            &editor->writeFlow(), &WriteFlow::busyMessageChanged, [&phases, &unfocused, &focusNames, editor] {
                const QString phase = EditorView::busyPhase(editor->writeFlow().busyMessage());
                if (!phase.isEmpty() && (phases.isEmpty() || phases.back() != phase)) phases << phase;
                // Once the review has gone, something in the main window has the focus that a
                // screen reader presents: on, and named, by one name all through.
                QWidget* main = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && qobject_cast<QMainWindow*>(top)) main = top;
                if (phase.isEmpty() || !main || activeSheet<PlanSheet>() || activeSheet<ReportSheet>()) return;
                QWidget* focus = main->focusWidget();
                if (!focus || !focus->isEnabled() || !focus->isVisible()) {
                    unfocused << phase;
                    return;
                }
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focus);
                QString name = a->text(QAccessible::Name);
                // A value outside its range is read by no screen reader: Orca fails on it.
                if (QAccessibleValueInterface* value = a->valueInterface()) {
                    const double at = value->currentValue().toDouble();
                    if (at < value->minimumValue().toDouble() || at > value->maximumValue().toDouble())
                        name += " (value out of range)";
                }
                if (!focusNames.contains(name)) focusNames << name;
            });
        QMetaObject::Connection verdictWatch =
            QObject::connect(&editor->writeFlow(), &WriteFlow::reportChanged, [&, editor] {
                if (!editor->writeFlow().report()) return;
                verdict = mark();
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && qobject_cast<QMainWindow*>(top))
                        alertsAtVerdict << AccessibilityEvents::announcersInTree(top)
                                        << AccessibilityEvents::alertsInTree(top);
            });
        const std::size_t writing = mark();
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([] { return activeSheet<ReportSheet>() != nullptr; }, 30)) << "no report";
        ASSERT_TRUE(waitUntil([&] { return !editor->writeFlow().busy(); }, 30));
        QObject::disconnect(watching);
        QObject::disconnect(verdictWatch);
        ASSERT_TRUE(heard.settle());
        expectPhasesHeard(writing, verdict, phases, slowPhases);
        EXPECT_EQ(alertsAtVerdict, QStringList());
        EXPECT_EQ(unfocused.join(" | ").toStdString(), "");
        EXPECT_LE(focusNames.size(), 1) << focusNames.join(" | ").toStdString();
        for (const QString& name : focusNames) {
            EXPECT_FALSE(name.isEmpty());
            EXPECT_FALSE(name.endsWith("(value out of range)")) << name.toStdString();
        }
        {
            auto* report = activeSheet<ReportSheet>();
            auto* summary = report->findChild<QLabel*>("summary");
            ASSERT_NE(summary, nullptr);
            expectOpensReadable("the verdict", report, "Close", withoutIsolation(summary->text()));
        }
        ASSERT_TRUE(tabTo(button("Close")));
        const std::size_t from = mark();
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([] { return activeSheet<ReportSheet>() == nullptr; }, 5));
        // Apply Changes has nothing left to apply: the focus is back on the tile the person
        // had, not in the search field where Ctrl+Z would edit text.
        ASSERT_TRUE(waitUntil([] { return QApplication::activeWindow() && !activeSheet<ReportSheet>(); }, 15));
        ASSERT_TRUE(waitUntil([] { return focusedTile() != nullptr; }, 5))
            << (focused() ? focused()->metaObject()->className() : "no focus");
        if (moved) {
            EXPECT_EQ(focusedTile()->entry(), *moved) << focusedName().toStdString();
        }
        expectStraight("Close on the report", from);
        // The write's notifications left with the busy box, and no alert is counted as a dialog.
        EXPECT_EQ(AccessibilityEvents::announcersInTree(QApplication::activeWindow()), QStringList());
        EXPECT_EQ(AccessibilityEvents::alertsInTree(QApplication::activeWindow()), QStringList());
    }

    // Ctrl+F, a query, Down and Up through the hits, a query with none, Escape: each result is
    // a list a screen reader can read (each hit named, a list item, in its place), the
    // selection is followed, and the number of matches or "No matches" is said.
    void searchByKeyboard(WindowWorld& w, EditorModel* editor) {
        auto* view = w.window->findChild<EditorView*>();
        ASSERT_NE(view, nullptr);
        std::size_t from = mark();
        press(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([] { return qobject_cast<QLineEdit*>(focused()) != nullptr; }, 5));
        // Typed quickly: a text with no match, taken back, then one with several. Only the
        // count of the last is said, once, and then the hit it selected, as Down would say it.
        QTest::keyClick(focused(), Qt::Key_Z);
        QTest::keyClick(focused(), Qt::Key_Backspace);
        QTest::keyClicks(focused(), "a");
        ASSERT_TRUE(waitUntil([&] { return view->searchOverlay()->isVisible(); }, 5));
        ASSERT_TRUE(heard.settle());
        const auto& result = editor->search().result();
        ASSERT_GE(result.hits.size(), 2u) << "the test wants two hits for \"a\"";
        const QString count = QString::number(result.hitCount) + " matches";
        EXPECT_EQ(heard.announcements(from).filter(" match"), QStringList{count})
            << heard.transcript().mid(int(from)).join(" | ").toStdString();
        {
            std::size_t countAt = 0, hitAt = 0;
            for (std::size_t i = from; i < heard.events().size(); ++i) {
                const auto& e = heard.events()[i];
                if (e.kind == SpokenEvent::Kind::announcement && e.name == count) countAt = i;
                if (e.kind == SpokenEvent::Kind::focus && e.object == view->searchOverlay()->rows().front()) hitAt = i;
            }
            EXPECT_GT(hitAt, countAt) << "the selected hit is not heard after the count: "
                                      << heard.transcript().mid(int(from)).join(" | ").toStdString();
            EXPECT_EQ(heard.events()[hitAt].name, withoutIsolation(QString::fromStdString(result.hits.front().name())));
        }
        EXPECT_EQ(AccessibilityEvents::misnamed(w.window.get()), QStringList());

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->searchOverlay());
        ASSERT_EQ(list->role(), QAccessible::List);
        EXPECT_FALSE(list->text(QAccessible::Name).isEmpty());
        const auto rows = view->searchOverlay()->rows();
        ASSERT_EQ(rows.size(), std::min<std::size_t>(result.hits.size(), SearchBar::rowLimit));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(rows[i]);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->text(QAccessible::Name), withoutIsolation(QString::fromStdString(result.hits[i].name())));
            EXPECT_FALSE(item->text(QAccessible::Description).isEmpty());
            EXPECT_EQ(list->indexOfChild(item), int(i));
            EXPECT_EQ(item->parent()->object(), view->searchOverlay());
        }

        // Down and Up: the row reached is heard, selected, by its name.
        for (const auto& [key, index] : {std::pair{Qt::Key_Down, 1}, std::pair{Qt::Key_Up, 0}}) {
            from = mark();
            press(key);
            heardLastOn(from, rows[std::size_t(index)]);
            const auto stops = heard.focusStops();
            ASSERT_FALSE(stops.empty());
            const auto& last = stops.back();
            EXPECT_EQ(last.object.data(), static_cast<QObject*>(rows[std::size_t(index)]))
                << last.spoken().toStdString();
            EXPECT_EQ(last.role, QAccessible::ListItem);
            EXPECT_EQ(last.name, withoutIsolation(QString::fromStdString(result.hits[std::size_t(index)].name())));
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(rows[std::size_t(index)])->state().selected);
            EXPECT_GT(heard.events().size(), from);
        }

        searchWithTheSameOrNoHits(w, editor, view);
    }

    // The search goes on in the field: a query with the same hits (its case changed), where Up
    // and Down still say the row reached; one with none; then, in a field just emptied, one that
    // finds nothing from its first letters. "No matches" is said each time.
    void searchWithTheSameOrNoHits(WindowWorld& w, EditorModel* editor, EditorView* view) {
        const auto rows = view->searchOverlay()->rows();
        ASSERT_GE(rows.size(), 2u);
        std::size_t from = mark();
        // The same hits for another query (the case changed): Up and Down still say the row reached.
        const auto sameHits = editor->search().result();
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused(), "A");
        ASSERT_TRUE(heard.settle());
        ASSERT_EQ(editor->search().query(), "A");
        ASSERT_TRUE(editor->search().result() == sameHits);
        const std::size_t down = mark();
        press(Qt::Key_Down);
        heardLastOn(down, rows[1]);
        {
            const auto stops = heard.focusStops();
            ASSERT_FALSE(stops.empty());
            EXPECT_EQ(stops.back().object.data(), static_cast<QObject*>(rows[1]))
                << heard.transcript().mid(int(from)).join(" | ").toStdString();
        }

        from = mark();
        QTest::keyClicks(focused(), "zzz");
        ASSERT_TRUE(heard.settle());
        EXPECT_EQ(heard.announcements(from), QStringList{"No matches"});
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return view->searchOverlay()->isHidden(); }, 5));
        EXPECT_EQ(AccessibilityEvents::announcersInTree(w.window.get()), QStringList());

        // Nothing found from the first letters, in a field just emptied: said all the same.
        from = mark();
        press(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([] { return qobject_cast<QLineEdit*>(focused()) != nullptr; }, 5));
        ASSERT_TRUE(qobject_cast<QLineEdit*>(focused())->text().isEmpty());
        QTest::keyClicks(focused(), "zzq");
        ASSERT_TRUE(heard.settle());
        EXPECT_EQ(heard.announcements(from), QStringList{"No matches"})
            << heard.transcript().mid(int(from)).join(" | ").toStdString();
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return view->searchOverlay()->isHidden(); }, 5));
    }

    // Once a sheet has closed, the manager gives the focus back to the main window; under
    // load it may take a moment, and a window it has not activated yet is asked again.
    static bool backToTheMainWindow(WindowWorld& w) {
        return waitUntil(
            [&] {
                if (QApplication::activeWindow() == w.window.get()) return true;
                w.window->activateWindow();
                return false;
            },
            15);
    }
};

TEST_F(WholeJobByKeyboardTest, ConnectEditApplyUndoReadTheHistoryAndRestoreASnapshot) {
    RootViewParts parts{writeHistorySheetFactory(),
                        savedLayoutsSheetFactory(),
                        {planSheetFactory(), reportSheetFactory(), snapshotsSheetFactory()}};
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")}, std::move(parts));
    ASSERT_NO_FATAL_FAILURE(showWithDevices(w));

    // Connect: the row's Connect button.
    ASSERT_TRUE(afterPostedEvents());
    ASSERT_TRUE(tabTo([](QWidget* f) { return f->objectName() == "connect"; }));
    std::size_t from = mark();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() != nullptr && !w.model->connectingUDID(); }, 20));
    // The focus goes to Cancel while it connects, then to the editor's first tile: nowhere else.
    ASSERT_TRUE(waitUntil([] { return focusedTile() != nullptr; }, 10));
    heardLastOn(from);
    for (std::size_t i = from; i < heard.events().size(); ++i) {
        const auto& e = heard.events()[i];
        if (e.kind != SpokenEvent::Kind::focus) continue;
        EXPECT_TRUE(e.name == "Cancel" || qobject_cast<EntryTileView*>(e.object.data()))
            << "a stop on the way to the editor: " << e.spoken().toStdString() << " [" << e.className.toStdString()
            << "]";
    }
    // The status that says what to do while it connects, when it held long enough to be read
    // out, is read without marks and not read twice.
    ASSERT_TRUE(heard.settle());
    {
        const QStringList said = heard.announcements(from);
        EXPECT_LE(said.filter("Connecting to Phone A").size(), 1) << said.join(" | ").toStdString();
        for (const auto& text : said) EXPECT_FALSE(AccessibilityEvents::marked(text)) << text.toStdString();
    }
    EditorModel* editor = w.model->editor();
    const auto original = editor->session().layout();
    // What was said while connecting is gone from the tree with its text.
    ASSERT_TRUE(waitUntil([&] { return AccessibilityEvents::announcersInTree(w.window.get()).isEmpty(); }, 5))
        << AccessibilityEvents::announcersInTree(w.window.get()).join(" | ").toStdString();
    ASSERT_EQ(ids(original, 0),
              (std::vector<std::string>{"com.apple.calculator", "com.apple.Maps", "com.apple.weather"}));

    // Rearrange: Calculator one slot on, once the editor shows it.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto* tile : w.window->findChildren<EntryTileView*>())
                if (tile->isVisible() && tile->location() == EntryLocation::page(0, 0)) return true;
            return false;
        },
        20));
    // The editor opens with the focus on its first tile, without a Tab.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* t = qobject_cast<EntryTileView*>(w.window->focusWidget());
            return t && t->location() == EntryLocation::page(0, 0);
        },
        5));
    ASSERT_TRUE(tabTo([](QWidget* f) {
        auto* t = qobject_cast<EntryTileView*>(f);
        return t && t->location() == EntryLocation::page(0, 0);
    })) << "focus: "
        << (focused() ? focused()->metaObject()->className() : "none") << " "
        << (focused() ? focused()->objectName().toStdString() : "") << ", active window: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    searchByKeyboard(w, editor);
    ASSERT_TRUE(tabTo([](QWidget* f) {
        auto* t = qobject_cast<EntryTileView*>(f);
        return t && t->location() == EntryLocation::page(0, 0);
    }));

    from = mark();
    press(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(ids(editor->session().layout(), 0),
              (std::vector<std::string>{"com.apple.Maps", "com.apple.calculator", "com.apple.weather"}));
    ASSERT_NE(focusedTile(), nullptr);
    EXPECT_EQ(focusedTile()->location(), EntryLocation::page(0, 1));
    expectStraight("Alt+Right", from);

    // Into the dock and out again: the focus goes with it both ways.
    from = mark();
    press(Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(focusedTile() && focusedTile()->location().isDock());
    expectStraight("Alt+D into the dock", from);
    from = mark();
    press(Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(focusedTile() && focusedTile()->location().isPage());
    expectStraight("Alt+D out of the dock", from);
    EXPECT_EQ(ids(editor->session().layout(), 0),
              (std::vector<std::string>{"com.apple.Maps", "com.apple.weather", "com.apple.calculator"}));
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_EQ(ids(editor->session().layout(), 0),
              (std::vector<std::string>{"com.apple.Maps", "com.apple.calculator", "com.apple.weather"}));

    // A folder of Calculator and the app after it. The menu opens on its first command.
    QString menuFrom = focusedName();
    from = mark();
    press(Qt::Key_F10, Qt::ShiftModifier);
    {
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5));
        ASSERT_NE(menu->activeAction(), nullptr) << "the tile's menu opened with no command focused";
        EXPECT_EQ(menu->activeAction()->text(), "Make Folder with Weather");
    }
    choose({"Make Folder with Weather"});
    expectStraight("Make Folder with Weather", from, menuFrom);
    EXPECT_EQ(ids(editor->session().layout(), 0), (std::vector<std::string>{"com.apple.Maps", "folder:New Folder"}));

    // Maps into it.
    ASSERT_NE(focusedTile(), nullptr);
    press(Qt::Key_Left);
    ASSERT_TRUE(focusedTile() && focusedTile()->location() == EntryLocation::page(0, 0));
    menuFrom = focusedName();
    from = mark();
    press(Qt::Key_F10, Qt::ShiftModifier);
    choose({"Move into Folder", "New Folder (Page 1)"});
    EXPECT_EQ(ids(editor->session().layout(), 0), (std::vector<std::string>{"folder:New Folder"}));
    expectStraight("Move into Folder", from, menuFrom);

    // And Calculator out of it again, from the folder's own window.
    ASSERT_TRUE(focusedTile() && focusedTile()->entry().isFolder());
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return activeSheet<FolderSheet>() != nullptr; }, 5));
    // Its pickers are named by their labels, not by the page and place they hold.
    EXPECT_EQ(AccessibilityEvents::misnamed(activeSheet<FolderSheet>()), QStringList());
    ASSERT_TRUE(tabTo([](QWidget* f) {
        auto* t = qobject_cast<EntryTileView*>(f);
        return t && t->location().isFolder() && t->location().index() == 0;
    }));
    // A tile moved in the folder, and its menu closed unused, keep the focus on it, heard as the
    // tile alone: not as the folder's window read again.
    const EntryLocation first = focusedTile()->location();
    const EntryLocation second = EntryLocation::folder(first.page(), first.entry(), first.folderPage(), 1);
    struct Move {
        const char* step;
        Qt::Key key;
        EntryLocation to;
    };
    for (const Move& move : {Move{"Alt+Right in the folder", Qt::Key_Right, second},
                             Move{"Alt+Left in the folder", Qt::Key_Left, first}}) {
        from = mark();
        press(move.key, Qt::AltModifier);
        ASSERT_TRUE(waitUntil([&] { return focusedTile() && focusedTile()->location() == move.to; }, 5)) << move.step;
        expectKept(move.step, from);
    }
    menuFrom = focusedName();
    from = mark();
    press(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 5));
    ASSERT_TRUE(focusedTile() && focusedTile()->location() == first);
    expectKept("Escape from a folder tile's menu", from, menuFrom);
    menuFrom = focusedName();
    from = mark();
    press(Qt::Key_F10, Qt::ShiftModifier);
    choose({"Remove from Folder"});
    ASSERT_TRUE(waitUntil([] { return activeSheet<FolderSheet>() == nullptr; }, 5));
    EXPECT_EQ(ids(editor->session().layout(), 0),
              (std::vector<std::string>{"folder:New Folder", "com.apple.calculator"}));
    ASSERT_TRUE(backToTheMainWindow(w));
    ASSERT_TRUE(focusedTile() && focusedTile()->location() == EntryLocation::page(0, 1));
    expectStraight("Remove from Folder", from, menuFrom);

    // Undo takes the last step back, redo brings it again.
    from = mark();
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ids(editor->session().layout(), 0), (std::vector<std::string>{"folder:New Folder"}));
    ASSERT_TRUE(focusedTile() && focusedTile()->entry().isFolder());
    expectStraight("Ctrl+Z", from);
    // The redo of moving Calculator out lands on Calculator, back on the page.
    from = mark();
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ids(editor->session().layout(), 0),
              (std::vector<std::string>{"folder:New Folder", "com.apple.calculator"}));
    ASSERT_TRUE(focusedTile() && focusedTile()->location() == EntryLocation::page(0, 1));
    expectStraight("Ctrl+Shift+Z", from);
    const auto edited = editor->session().layout();

    // Review and apply.
    reviewAndApply(editor);
    EXPECT_EQ(ids(editor->session().baseline(), 0), ids(edited, 0));
    EXPECT_FALSE(editor->session().edited());

    // The history lists the write.
    ASSERT_TRUE(backToTheMainWindow(w));
    press(Qt::Key_Y, Qt::ControlModifier);
    WriteHistorySheet* history = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (history = activeSheet<WriteHistorySheet>()) && history->opened(); }, 10));
    EXPECT_GE(history->rows().size(), 1);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return activeSheet<WriteHistorySheet>() == nullptr; }, 5));

    // The snapshot from before the write, staged and applied, puts the first layout back.
    ASSERT_TRUE(backToTheMainWindow(w));
    ASSERT_TRUE(tabTo(button("Snapshots")));
    from = mark();
    press(Qt::Key_Space);
    ASSERT_TRUE(
        waitUntil([] { return activeSheet<SnapshotsSheet>() && !activeSheet<SnapshotsSheet>()->rows().empty(); }, 10));
    // It opens on staging the newest snapshot, what a person comes for, and that is what is
    // heard last; no stop on the way is unnamed.
    ASSERT_TRUE(waitUntil(
        [] {
            auto* sheet = activeSheet<SnapshotsSheet>();
            return sheet && !sheet->rows().empty() &&
                   focused() == sheet->rows().front()->findChild<QPushButton*>(QStringLiteral("stage"));
        },
        5))
        << (focused() ? focusedName().toStdString() + " " + focused()->metaObject()->className() : "no focus");
    heardLastOn(from);
    {
        std::vector<SpokenEvent> stops;
        for (std::size_t i = from; i < heard.events().size(); ++i)
            if (heard.events()[i].kind == SpokenEvent::Kind::focus) stops.push_back(heard.events()[i]);
        ASSERT_FALSE(stops.empty());
        EXPECT_EQ(stops.back().object.data(), static_cast<QObject*>(focused()));
        EXPECT_TRUE(stops.back().name.startsWith("Stage snapshot of ")) << stops.back().spoken().toStdString();
        for (const auto& e : stops)
            EXPECT_FALSE(e.name.isEmpty()) << "an unnamed stop (" << e.className.toStdString() << ")";
    }
    EXPECT_EQ(AccessibilityEvents::misnamed(activeSheet<SnapshotsSheet>()), QStringList());
    from = mark();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return activeSheet<SnapshotsSheet>() == nullptr && editor->session().edited(); }, 10));
    EXPECT_EQ(editor->session().layout(), original);
    ASSERT_TRUE(backToTheMainWindow(w));
    // Back on Snapshots, where the person opened the sheet from.
    ASSERT_TRUE(waitUntil([] { return button("Snapshots")(focused()); }, 5));
    expectStraight("Stage", from);
    // The sheet closed: what it did is said once, with the count the Apply badge shows, once
    // the session knows it.
    const auto count = countWhenKnown(editor->session());
    ASSERT_TRUE(count.has_value());
    waitUntil([&] { return !heard.announcements(from).filter(" staged: ").isEmpty(); }, 10);
    ASSERT_TRUE(heard.settle());
    {
        const QStringList said = heard.announcements(from).filter(" staged: ");
        ASSERT_EQ(said.size(), 1) << heard.transcript().mid(int(from)).join(" | ").toStdString();
        EXPECT_TRUE(said.front().startsWith("Snapshot of ")) << said.front().toStdString();
        EXPECT_TRUE(
            said.front().endsWith(QStringLiteral(" staged: %1 change%2").arg(*count).arg(*count == 1 ? "" : "s")))
            << said.front().toStdString() << " with " << *count;
    }
    // The rows name their writes by the second: the second write comes a second later.
    QTest::qWait(1100);
    reviewAndApply(editor);
    EXPECT_EQ(ids(editor->session().baseline(), 0), ids(original, 0));
    EXPECT_FALSE(editor->session().edited());

    // Two writes now: each row's buttons say which write they act on.
    ASSERT_TRUE(backToTheMainWindow(w));
    press(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(
        waitUntil([&] { return (history = activeSheet<WriteHistorySheet>()) && history->rows().size() >= 2; }, 10));
    EXPECT_EQ(AccessibilityEvents::confusingNames(history), QStringList());
    EXPECT_EQ(AccessibilityEvents::misnamed(history), QStringList());
    {
        // Also the rows' buttons shown only with their row.
        QStringList names;
        for (auto* b : history->findChildren<QAbstractButton*>())
            names << QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(" | ").toStdString();
    }
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return activeSheet<WriteHistorySheet>() == nullptr; }, 5));

    // An edit, then Disconnect and Discard: the picker opens on the device's Connect.
    ASSERT_TRUE(backToTheMainWindow(w));
    ASSERT_TRUE(tabTo([](QWidget* f) { return qobject_cast<EntryTileView*>(f) != nullptr; }));
    press(Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(editor->session().edited());
    ASSERT_TRUE(tabTo(button("Disconnect")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5));
    ASSERT_TRUE(tabTo(button("Discard and Disconnect")));
    from = mark();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() == nullptr; }, 10));
    ASSERT_TRUE(backToTheMainWindow(w));
    ASSERT_TRUE(waitUntil([] { return focused() && focused()->objectName() == "connect"; }, 10))
        << (focused() ? focused()->objectName().toStdString() : "no focus");
    expectStraight("Discard", from);

    for (const auto& line : heard.transcript()) std::printf("%s\n", qPrintable(line));
}

// F10, then Left and Right from menu to menu: each step is heard as the menu it opens, by its
// title, never as the control the menus were opened from; Escape goes back to that control.
TEST_F(WholeJobByKeyboardTest, MovingBetweenMenusIsHeardAsTheMenusAndEscapeGoesBack) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")});
    ASSERT_NO_FATAL_FAILURE(showWithDevices(w));
    ASSERT_TRUE(tabTo([](QWidget* f) { return f->objectName() == "connect"; }));
    QWidget* connect = focused();
    const auto menus = w.window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    press(Qt::Key_F10);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == menus[0]->menu(); }, 5));
    struct Step {
        Qt::Key key;
        int menu;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 0}, {Qt::Key_Left, 2}};
    for (const auto& step : steps) {
        const QString title = menus[step.menu]->text().remove('&');
        SCOPED_TRACE(title.toStdString());
        const std::size_t from = mark();
        QTest::keyClick(QApplication::activePopupWidget(), step.key);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == menus[step.menu]->menu(); }, 5));
        // Not a wait for a state: the X server's focus events for each menu's grab come while the
        // menus are open, as a person's pace lets them; run together they arrive after Escape
        // and are heard as the window's focus again and again. Nothing in process tells when
        // they have all come.
        QTest::qWait(30);
        waitUntil(
            [&] {
                const auto stops = heard.focusStops();
                return heard.events().size() > from && !stops.empty() && stops.back().name == title;
            },
            5);
        std::vector<SpokenEvent> stops;
        for (std::size_t i = from; i < heard.events().size(); ++i)
            if (heard.events()[i].kind == SpokenEvent::Kind::focus) stops.push_back(heard.events()[i]);
        ASSERT_FALSE(stops.empty()) << "nothing heard";
        for (const auto& e : stops)
            EXPECT_TRUE(e.role == QAccessible::MenuItem || e.role == QAccessible::PopupMenu)
                << "left the menus for " << e.spoken().toStdString();
        EXPECT_EQ(stops.back().name.toStdString(), title.toStdString());
    }
    const std::size_t from = mark();
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 5));
    ASSERT_TRUE(waitUntil([&] { return focused() == connect; }, 5));
    expectStraight("Escape", from);
}

// A slow phone: each step of the write takes a while, so each phase is heard once, in order,
// and read as it was told (the snapshot and the comparison of a fast step are not); nothing is
// said after the verdict opens.
TEST_F(WholeJobByKeyboardTest, EachPhaseOfAWriteToASlowPhoneIsHeardOnce) {
    RootViewParts parts{writeHistorySheetFactory(),
                        savedLayoutsSheetFactory(),
                        {planSheetFactory(), reportSheetFactory(), snapshotsSheetFactory()}};
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")}, std::move(parts));
    // Each read, write and settle lasts a few holds.
    const auto slow = std::chrono::milliseconds(int(AccessibilityEvents::holdSeconds * 3000));
    for (const char* request : {"getIconState", "setIconState"}) {
        auto delayed = simFault(Channel::springboard, request, Fault::Action::delayReply, -1);
        delayed.delay = slow;
        w.world.sim.addFault(delayed);
    }
    w.model->setWriterSleeper([slow](double) { std::this_thread::sleep_for(slow); });
    ASSERT_NO_FATAL_FAILURE(showWithDevices(w));
    ASSERT_TRUE(tabTo([](QWidget* f) { return f->objectName() == "connect"; }));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() != nullptr && !w.model->connectingUDID(); }, 20));
    EditorModel* editor = w.model->editor();
    ASSERT_TRUE(waitUntil([] { return focusedTile() != nullptr; }, 10));
    press(Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(editor->session().edited());
    // The write first reads the phone again to check it is as reviewed: on a slow phone that
    // holds long enough to be said.
    reviewAndApply(editor, {EditorModel::applyingMessage, "Taking a snapshot\u2026", "Writing\u2026",
                            "Waiting for the device to settle\u2026", "Reading back\u2026"});
}

// A device that refused this computer: the one sentence that says what to do is read out at
// once, after the first try, with no count of tries that waiting would not change, and the
// focus is on the Connect it asks to press again.
TEST_F(WholeJobByKeyboardTest, ARefusedTrustIsReadOutAtOnce) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")});
    auto refused = simFault(Channel::lockdown, "StartSession", Fault::Action::errorReply, -1);
    refused.errorText = "InvalidHostID";
    w.world.sim.addFault(refused);
    ASSERT_NO_FATAL_FAILURE(showWithDevices(w));
    // The picker opens on the first Connect, without a Tab.
    EXPECT_TRUE(waitUntil([] { return focused() && focused()->objectName() == "connect"; }, 5))
        << (focused() ? focused()->objectName().toStdString() : "no focus");
    ASSERT_TRUE(tabTo([](QWidget* f) { return f->objectName() == "connect"; }));
    const std::size_t from = mark();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model->connectError().has_value(); }, 10));
    ASSERT_TRUE(heard.settle());
    // The failure asks to press Connect again: that is where the focus is, by no other stop.
    EXPECT_EQ(focused() ? focused()->objectName() : QString(), "connect");
    for (std::size_t i = from; i < heard.events().size(); ++i) {
        const auto& e = heard.events()[i];
        if (e.kind != SpokenEvent::Kind::focus) continue;
        EXPECT_TRUE(e.name == "Cancel" || e.name == "Connect to Phone A over USB") << e.spoken().toStdString();
    }
    const QStringList said = heard.announcements(from);
    EXPECT_EQ(said.filter("no longer trusts this computer"),
              QStringList{"Phone A no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust."})
        << said.join(" | ").toStdString();
    EXPECT_EQ(said.filter("Attempt").size(), said.filter("Attempt 1 of 30").size()) << said.join(" | ").toStdString();
    EXPECT_EQ(w.world.count(Channel::lockdown, "StartSession"), 1u);
}

// A phone that has not trusted this computer yet keeps the tries going: the wait is said once
// when it begins, not at every try, and its notification keeps up with the count on screen. When
// the wait fails, that is said; when a later connect succeeds, neither is left behind.
TEST_F(WholeJobByKeyboardTest, AWaitForTrustIsSaidOnceAndLeavesWithItsText) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")});
    auto untrusted = simFault(Channel::usbmux, "ReadPairRecord", Fault::Action::refuse, AppModel::connectAttempts);
    untrusted.udid = "A";
    untrusted.resultCode = 2;
    w.world.sim.addFault(untrusted);
    ASSERT_NO_FATAL_FAILURE(showWithDevices(w));
    auto* picker = w.window->findChild<DevicePickerView*>();
    ASSERT_NE(picker, nullptr);
    // The notification in the tree, once the wait has held long enough to be said, reads what the
    // status shows, at every try.
    QStringList mismatches;
    int tries = 0;
    QObject::connect(w.model.get(), &AppModel::connectAttemptChanged, picker, [&] {
        if (w.model->connectAttempt() <= 0) return;
        ++tries;
        const QStringList alerts = AccessibilityEvents::announcersInTree(w.window.get());
        const QString shown = withoutIsolation(picker->connectStatusLabel()->text());
        if (!alerts.isEmpty() && alerts != QStringList{shown})
            mismatches << alerts.join(" + ") + " while showing " + shown;
    });

    ASSERT_TRUE(tabTo([](QWidget* f) { return f->objectName() == "connect"; }));
    std::size_t from = mark();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model->connectError().has_value(); }, 20));
    ASSERT_TRUE(heard.settle());
    QStringList said = heard.announcements(from);
    EXPECT_GE(tries, 2);
    EXPECT_EQ(mismatches, QStringList());
    const QRegularExpression waiting(
        QStringLiteral("^Connecting to Phone A\u2026 Unlock it and tap Trust if it asks. Attempt \\d+ of 30.$"));
    EXPECT_LE(said.filter("Attempt").size(), 1) << said.join(" | ").toStdString();
    EXPECT_EQ(said.filter("Attempt"), said.filter(waiting)) << said.join(" | ").toStdString();
    EXPECT_EQ(said.filter("has not trusted this computer yet").size(), 1) << said.join(" | ").toStdString();
    EXPECT_EQ(focused() ? focused()->objectName() : QString(), "connect");
    // The failure is on screen, and so is its notification; the wait's is gone.
    EXPECT_EQ(AccessibilityEvents::announcersInTree(w.window.get()),
              QStringList{withoutIsolation(picker->connectErrorLabel()->text())});

    // Trusted now: the next connect succeeds, and nothing said before stays.
    ASSERT_TRUE(tabTo([](QWidget* f) { return f->objectName() == "connect"; }));
    from = mark();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() != nullptr && !w.model->connectingUDID(); }, 20));
    ASSERT_TRUE(heard.settle());
    said = heard.announcements(from);
    EXPECT_LE(said.filter("Attempt").size(), 1) << said.join(" | ").toStdString();
    EXPECT_EQ(said.filter("Attempt"), said.filter(waiting)) << said.join(" | ").toStdString();
    EXPECT_EQ(AccessibilityEvents::announcersInTree(w.window.get()), QStringList());
}

// The phone is unplugged while the person edits (the simulator's SIGUSR1: unlisted, its links
// dropped) and plugged in again (SIGUSR2). Each is said once as it happens, the focus stays on
// the tile, the edit is kept, and Apply in between says at once that the phone is not there.
TEST_F(WholeJobByKeyboardTest, AnUnplugWhileEditingIsSaidAndThePlugInReconnects) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")});
    ASSERT_NO_FATAL_FAILURE(showWithDevices(w));
    ASSERT_TRUE(waitUntil([&] { return w.model->followingDevices(); }, 10));
    ASSERT_TRUE(tabTo([](QWidget* f) { return f->objectName() == "connect"; }));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() != nullptr && !w.model->connectingUDID(); }, 20));
    EditorModel* editor = w.model->editor();
    ASSERT_TRUE(waitUntil([] { return focusedTile() != nullptr; }, 10));
    press(Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(editor->session().edited());
    EntryTileView* tile = focusedTile();
    ASSERT_NE(tile, nullptr);
    auto* view = w.window->findChild<EditorView*>();
    ASSERT_NE(view, nullptr);

    std::size_t from = mark();
    w.world.sim.setListed("A", false);
    for (auto channel : {Channel::lockdown, Channel::springboard, Channel::installationProxy})
        w.world.sim.closeConnections(channel, "A");
    const QString unplugged = QStringLiteral("Phone A was unplugged; your edits are kept");
    ASSERT_TRUE(waitUntil([&] { return heard.announcements(from).contains(unplugged); }, 10))
        << heard.transcript().join(" | ").toStdString();
    ASSERT_TRUE(afterPostedEvents());
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(view->badge()->title(), "Unplugged");
    EXPECT_EQ(heard.announcements(from).filter("unplugged"), QStringList{unplugged});
    EXPECT_EQ(focused(), tile);
    for (std::size_t i = from; i < heard.events().size(); ++i)
        EXPECT_NE(heard.events()[i].kind, SpokenEvent::Kind::focus)
            << "the focus moved to " << heard.events()[i].spoken().toStdString();

    // Apply: at once, a plain word that the phone is not there, and no polling for it.
    ASSERT_TRUE(tabTo(button("Apply Changes")));
    from = mark();
    press(Qt::Key_Return);
    QMessageBox* refused = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (refused = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }, 5));
    EXPECT_TRUE(refused->informativeText().contains("Phone A is not connected: it was unplugged.") ||
                refused->text().contains("Phone A is not connected: it was unplugged."))
        << refused->text().toStdString() << " / " << refused->informativeText().toStdString();
    EXPECT_FALSE(w.model->reconnectPending());
    EXPECT_EQ(heard.announcements(from).filter("Reconnecting"), QStringList());
    ASSERT_TRUE(waitUntil(
        [&] {
            if (QApplication::activeWindow() == refused) return true;
            refused->activateWindow();
            return false;
        },
        15));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }, 5));
    ASSERT_TRUE(backToTheMainWindow(w));
    ASSERT_TRUE(waitUntil([] { return focused() != nullptr; }, 5));
    EXPECT_TRUE(focused()->isEnabled()) << focused()->metaObject()->className();
    EXPECT_TRUE(button("Apply Changes")(focused())) << focusedName().toStdString();

    // Plugged in again: reconnected at once, and said; the edit is still there.
    from = mark();
    w.world.sim.setListed("A", true);
    const QString back = QStringLiteral("Reconnected to Phone A over USB");
    ASSERT_TRUE(waitUntil([&] { return heard.announcements(from).contains(back); }, 10))
        << heard.transcript().join(" | ").toStdString();
    EXPECT_EQ(view->badge()->title(), "USB");
    EXPECT_TRUE(w.model->connection()->isAlive());
    EXPECT_TRUE(editor->session().edited());
    EXPECT_FALSE(w.model->probeRunning());
    // Each said once, in order, with no try heard in between.
    const QStringList said = heard.announcements();
    EXPECT_EQ(said.filter(QRegularExpression(QStringLiteral("unplugged|Reconnect"))), (QStringList{unplugged, back}))
        << said.join(" | ").toStdString();
    for (const auto& line : heard.transcript()) std::printf("%s\n", qPrintable(line));
}

}  // namespace
}  // namespace quorvane
