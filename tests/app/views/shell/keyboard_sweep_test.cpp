// The app by keys alone, swept: Tab through every control of each sheet, and each shortcut the
// app lists pressed where a person would press it. After each key the focus is on what the
// person chose or on the object of the deed, the stop says something and says it in words, and
// the deed is said once. A new sheet or shortcut is one row of a table.

#include "shell_views_support.h"

#include "app/editor/drag_token.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/discard_prompt.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/history/snapshots_sheet.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/review/plan_sheet.h"
#include "app/views/shell/mcp_setup_sheet.h"
#include "app/views/ui/spoken_text.h"
#include "app_test_support.h"
#include "editor_test_access.h"
#include "heard_announcements.h"

#include "tessellon/operations/layout_editing.h"
#include "tessellon/validation/layout_validator.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <functional>
#include <optional>

namespace quorvane {
namespace {

using namespace quorvane::testing;
using tessellon::EntryLocation;

RootViewParts everyPart() {
    return {writeHistorySheetFactory(),
            savedLayoutsSheetFactory(),
            {planSheetFactory(), reportSheetFactory(), snapshotsSheetFactory()}};
}

// The main window with the editor of a connected phone, active, every sheet it has.
struct SweepWorld : WindowWorld {
    SweepWorld() : WindowWorld({simPhone("A")}, everyPart()) {
        window->show();
        activateAndWait(window.get());
        if (SimWorld::connectAndWait(*model, "A")) editor = model->editor();
        QCoreApplication::processEvents();
    }

    EntryTileView* tileAt(const EntryLocation& at) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (auto* tile : top->findChildren<EntryTileView*>())
                if (tile->isVisible() && tile->location() == at) return tile;
        }
        return nullptr;
    }
    void focusTile(const EntryLocation& at) const {
        if (EntryTileView* tile = tileAt(at)) QTest::mouseClick(tile, Qt::LeftButton);
    }
    void edit(const std::function<void(tessellon::HomeScreenLayout&)>& change) const {
        editor->edit(editor->session().undoStack(), change);
        countWhenKnown(editor->session());
    }
    // Plans the edits and writes them, as Apply Changes and Apply to Device would; true once
    // the write is verified, its result shown or, with `closeResult`, closed.
    bool write(bool closeResult = true) const {
        editor->makePlan();
        if (!waitUntil([&] { return !editor->writeFlow().busy() && editor->writeFlow().plan(); }, 10)) return false;
        editor->execute(*editor->writeFlow().plan());
        if (!waitUntil([&] { return !editor->writeFlow().busy() && editor->writeFlow().report(); }, 10)) return false;
        const bool clean = editor->writeFlow().report()->verifiedClean();
        if (!closeResult) return clean;
        editor->closeReport();
        activateAndWait(window.get());
        return clean;
    }
    // The toolbar's button for the command named `text`.
    QAbstractButton* toolbarButton(const QString& text) const {
        for (auto* button : window->findChildren<QToolButton*>())
            if (button->isVisible() && button->defaultAction() && button->defaultAction()->text() == text)
                return button;
        return nullptr;
    }
    // A folder of the first two apps of the first page, at its first place.
    void makeFolder() const {
        edit([](tessellon::HomeScreenLayout& l) {
            tessellon::LayoutEdits::makeFolder(l, "Utilities", EntryLocation::page(0, 1), EntryLocation::page(0, 0));
        });
        QCoreApplication::processEvents();
    }

    EditorModel* editor = nullptr;
};

QWidget* focused() { return QApplication::focusWidget(); }

QDialog* openSheet() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? qobject_cast<QDialog*>(modal) : nullptr;
}

void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = focused() ? focused() : QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no window is active";
    QTest::keyClick(target, key, mods);
    ASSERT_TRUE(afterPostedEvents());
}

QString spokenName(QWidget* w) {
    QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return a ? a->text(QAccessible::Name) : QString();
}

// Why the focus stop `w` would be heard badly, or empty: nothing said at all, a stop that names
// only what it is (a pane called "Details") and none of what it holds, or a symbol a screen
// reader would name.
QString stopFault(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a) return "no accessible interface";
    const QString name = a->text(QAccessible::Name), description = a->text(QAccessible::Description);
    if (name.trimmed().isEmpty()) return "unnamed " + QString::fromLatin1(w->metaObject()->className());
    switch (a->role()) {
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::Client:
    case QAccessible::Section:
        if (description.trimmed().isEmpty()) return "a silent stop: " + name;
        break;
    default: break;
    }
    if (ui::spokenWords(name) != name) return "symbols in the name: " + name;
    if (ui::spokenWords(description) != description) return "symbols in the description of " + name;
    return QString();
}

// ---- sheets

struct SheetRow {
    const char* sheet;
    std::function<void(SweepWorld&)> open;
};

TEST(KeyboardSweepTest, TabVisitsEveryControlOfEachSheetAndEachStopIsHeardInWords) {
    const SheetRow rows[] = {
        {"folder",
         [](SweepWorld& w) {
             w.makeFolder();
             w.focusTile(EntryLocation::page(0, 0));
             press(Qt::Key_Return);
         }},
        {"review",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             w.editor->makePlan();
         }},
        {"review opened by Preview",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             w.editor->makePlan(WriteFlow::PlanPurpose::preview);
         }},
        {"the write's result",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             EXPECT_TRUE(w.write(false));
         }},
        {"Write History",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             EXPECT_TRUE(w.write());
             w.edit(swapFirstTwo);
             EXPECT_TRUE(w.write());
             press(Qt::Key_Y, Qt::ControlModifier);
             // Swept once the newest write's check is over and the focus is on its row.
             waitUntil(
                 [] {
                     auto* sheet = qobject_cast<WriteHistorySheet*>(openSheet());
                     return sheet && !sheet->rows().isEmpty() && focused() == sheet->rows().front() &&
                            !spokenName(focused()).contains("Checking");
                 },
                 5);
         }},
        {"the quit prompt",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             press(Qt::Key_Q, Qt::ControlModifier);
         }},
        {"set up the agent server", [](SweepWorld& w) { w.model->setShowMCPSetup(true); }},
        {"saved layouts", [](SweepWorld&) { press(Qt::Key_L, Qt::ControlModifier); }},
        {"snapshots", [](SweepWorld& w) { w.editor->showSnapshots(); }},
        {"settings", [](SweepWorld&) { press(Qt::Key_Comma, Qt::ControlModifier); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sheet);
        SweepWorld w;
        ASSERT_NE(w.editor, nullptr);
        HeardAnnouncements heard;
        row.open(w);
        // A sheet over the window, or a window of its own (settings).
        auto shown = [&]() -> QWidget* {
            if (QDialog* modal = openSheet()) return modal;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != w.window.get() && top->isVisible() && qobject_cast<QDialog*>(top)) return top;
            return nullptr;
        };
        ASSERT_TRUE(waitUntil([&] { return shown() != nullptr; }, 5)) << "no sheet opened";
        QWidget* sheet = shown();
        ASSERT_TRUE(activateAndWait(sheet));
        ASSERT_TRUE(waitUntil([&] { return focused() && sheet->isAncestorOf(focused()); }, 5))
            << "the focus is not in the sheet";
        heard.take();
        QWidget* first = focused();
        QStringList stops;
        for (int i = 0; i < 60; ++i) {
            QWidget* now = focused();
            ASSERT_NE(now, nullptr) << "the focus fell to nothing after " << stops.join(" | ").toStdString();
            EXPECT_TRUE(sheet->isAncestorOf(now)) << "the focus left the sheet for " << spokenName(now).toStdString();
            EXPECT_TRUE(now->isVisible() && now->isEnabled()) << spokenName(now).toStdString();
            const QString fault = stopFault(now);
            EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
            stops << spokenName(now);
            // Tab moves and says nothing else.
            EXPECT_EQ(heard.take(), QStringList()) << "on " << spokenName(now).toStdString();
            press(Qt::Key_Tab);
            if (focused() == first) break;
        }
        EXPECT_EQ(focused(), first) << "Tab did not come round: " << stops.join(" | ").toStdString();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != w.window.get() && top->isVisible() && qobject_cast<QDialog*>(top)) top->close();
        QCoreApplication::processEvents();
    }
}

// ---- shortcuts

struct KeyRow {
    const char* deed;
    // Puts the person where the key is pressed; what it returns is the object of the deed.
    std::function<std::optional<tessellon::LayoutEntry>(SweepWorld&)> setUp;
    QList<QKeyCombination> keys;
    // Empty when the focus is where it should be after the keys, else where it is.
    std::function<QString(SweepWorld&, const std::optional<tessellon::LayoutEntry>&)> focusFault;
    QStringList said;
};

std::optional<tessellon::LayoutEntry> onTile(SweepWorld& w, const EntryLocation& at) {
    w.focusTile(at);
    auto* tile = qobject_cast<EntryTileView*>(focused());
    return tile ? std::optional(tile->entry()) : std::nullopt;
}

// The focus is on the tile of `entry`.
QString onEntry(SweepWorld&, const std::optional<tessellon::LayoutEntry>& entry) {
    auto* tile = qobject_cast<EntryTileView*>(focused());
    if (!tile) return "not on a tile but on " + spokenName(focused());
    if (!entry || tile->entry() != *entry) return "on another tile: " + spokenName(tile);
    return QString();
}

// An alert asks before `deed` with its name, the focus on Cancel.
std::function<QString(SweepWorld&, const std::optional<tessellon::LayoutEntry>&)> asksFirst(const QString& deed) {
    return [deed](SweepWorld&, const std::optional<tessellon::LayoutEntry>&) -> QString {
        auto* box = qobject_cast<QMessageBox*>(openSheet());
        if (!box) return "no question asked";
        if (!box->text().startsWith(deed + " and discard"))
            return "the question does not name the deed: " + box->text();
        auto* button = qobject_cast<QPushButton*>(focused());
        if (!button || button != box->defaultButton() || button->text() != "Cancel")
            return "the focus is on " + spokenName(focused());
        return QString();
    };
}

TEST(KeyboardSweepTest, EachShortcutLeavesTheFocusOnTheDeedAndSaysItOnce) {
    const KeyRow rows[] = {
        {"Alt+Right on a page's app",
         [](SweepWorld& w) { return onTile(w, EntryLocation::page(0, 0)); },
         {Qt::ALT | Qt::Key_Right},
         onEntry,
         {}},
        {"Alt+Left on a page's app",
         [](SweepWorld& w) { return onTile(w, EntryLocation::page(0, 1)); },
         {Qt::ALT | Qt::Key_Left},
         onEntry,
         {}},
        {"Alt+D on a page's app",
         [](SweepWorld& w) { return onTile(w, EntryLocation::page(0, 2)); },
         {Qt::ALT | Qt::Key_D},
         onEntry,
         {}},
        {"Ctrl+Z on the app it moved",
         [](SweepWorld& w) {
             auto entry = onTile(w, EntryLocation::page(0, 0));
             press(Qt::Key_Right, Qt::AltModifier);
             return entry;
         },
         {Qt::CTRL | Qt::Key_Z},
         onEntry,
         {}},
        {"Alt+Right in a folder",
         [](SweepWorld& w) -> std::optional<tessellon::LayoutEntry> {
             w.makeFolder();
             w.focusTile(EntryLocation::page(0, 0));
             press(Qt::Key_Return);
             auto* sheet = qobject_cast<FolderSheet*>(openSheet());
             if (!sheet || sheet->tiles().empty()) return std::nullopt;
             EntryTileView* first = sheet->tiles().front();
             w.window->setProperty("sweepList", QVariant::fromValue<QObject*>(first->parentWidget()));
             return first->entry();
         },
         {Qt::ALT | Qt::Key_Right},
         [](SweepWorld& w, const std::optional<tessellon::LayoutEntry>& entry) {
             QString fault = onEntry(w, entry);
             // Still an item of the same list: a list made anew would have its sheet read again.
             if (fault.isEmpty() && focused()->parentWidget() != w.window->property("sweepList").value<QObject*>())
                 fault = "the app's list was made anew";
             return fault;
         },
         {}},
        {"Ctrl+F, then Escape",
         [](SweepWorld& w) { return onTile(w, EntryLocation::page(0, 2)); },
         {Qt::CTRL | Qt::Key_F, QKeyCombination(Qt::Key_Escape)},
         onEntry,
         {}},
        {"Shift+F10 on an app",
         [](SweepWorld& w) { return onTile(w, EntryLocation::page(0, 1)); },
         {Qt::SHIFT | Qt::Key_F10},
         [](SweepWorld&, const std::optional<tessellon::LayoutEntry>&) -> QString {
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             if (!menu) return "no menu";
             if (!menu->activeAction() || menu->activeAction() != menu->actions().front())
                 return "the menu is not on its first command";
             return QString();
         },
         {}},
        {"Ctrl+Q with unapplied changes",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             return onTile(w, EntryLocation::page(0, 0));
         },
         {Qt::CTRL | Qt::Key_Q},
         asksFirst("Quit"),
         {}},
        {"Disconnect with unapplied changes",
         [](SweepWorld& w) -> std::optional<tessellon::LayoutEntry> {
             w.edit(swapFirstTwo);
             if (QAbstractButton* button = w.toolbarButton("Disconnect")) button->setFocus(Qt::TabFocusReason);
             return std::nullopt;
         },
         {QKeyCombination(Qt::Key_Space)},
         asksFirst("Disconnect"),
         {}},
        {"Revert with unapplied changes",
         [](SweepWorld& w) -> std::optional<tessellon::LayoutEntry> {
             w.edit(swapFirstTwo);
             if (QAbstractButton* button = w.toolbarButton("Revert")) button->setFocus(Qt::TabFocusReason);
             return std::nullopt;
         },
         {QKeyCombination(Qt::Key_Space)},
         asksFirst("Revert"),
         {}},
        {"Space on a Copy button",
         [](SweepWorld& w) -> std::optional<tessellon::LayoutEntry> {
             // The server beside the app, as installed: the sheet then offers its snippets.
             QFile server(w.programFolder + "/quorvane-mcp");
             if (server.open(QIODevice::WriteOnly)) server.close();
             server.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
             w.model->setShowMCPSetup(true);
             waitUntil([] { return qobject_cast<MCPSetupSheet*>(openSheet()) != nullptr; }, 5);
             auto* sheet = qobject_cast<MCPSetupSheet*>(openSheet());
             if (sheet && sheet->copyButton(MCPSetupSheet::Field::path)) {
                 activateAndWait(sheet);
                 sheet->copyButton(MCPSetupSheet::Field::path)->setFocus(Qt::TabFocusReason);
             }
             return std::nullopt;
         },
         {QKeyCombination(Qt::Key_Space)},
         [](SweepWorld&, const std::optional<tessellon::LayoutEntry>&) -> QString {
             auto* sheet = qobject_cast<MCPSetupSheet*>(openSheet());
             if (!sheet) return "the sheet closed";
             return focused() == sheet->copyButton(MCPSetupSheet::Field::path)
                        ? QString()
                        : "the focus is on " + spokenName(focused());
         },
         {"Copied Path to the clipboard"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.deed);
        SweepWorld w;
        ASSERT_NE(w.editor, nullptr);
        HeardAnnouncements heard;
        const auto object = row.setUp(w);
        heard.take();
        for (const QKeyCombination& key : row.keys) press(key.key(), key.keyboardModifiers());
        // A deed said late, or twice, is heard once the work it started has ended.
        ASSERT_TRUE(afterAllWork(w.model->executors()));
        EXPECT_EQ(row.focusFault(w, object), QString());
        EXPECT_EQ(heard.take(), row.said);
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        while (QDialog* sheet = openSheet()) {
            sheet->reject();
            QCoreApplication::processEvents();
        }
    }
}

// ---- walks: keys pressed one after another, each followed by where the focus is and what was said

// The control shown in a window of the app that a screen reader calls `name`.
QWidget* controlNamed(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (auto* w : top->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && spokenName(w) == name) return w;
    }
    return nullptr;
}

// Where the focus should be after a step: empty when it is, else where it is.
using FocusCheck = std::function<QString(SweepWorld&)>;

QString unlessOn(const QString& name) {
    QWidget* now = focused();
    if (now && now->isVisible() && spokenName(now) == name) return QString();
    return "the focus is on " + (now ? spokenName(now) : QStringLiteral("nothing"));
}

FocusCheck onControl(const QString& name) {
    return [name](SweepWorld&) { return unlessOn(name); };
}

// On the tile of the app or folder called `name`, at `at`.
FocusCheck onTileOf(const QString& name, const EntryLocation& at) {
    return [name, at](SweepWorld&) -> QString {
        auto* tile = qobject_cast<EntryTileView*>(focused());
        if (!tile) return "not on a tile but on " + spokenName(focused());
        if (spokenName(tile) != name) return "on another tile: " + spokenName(tile);
        if (tile->location() != at) return "on " + name + " elsewhere than where it should be";
        return QString();
    };
}

// An alert over the window saying `text`, the focus on its button `button`.
FocusCheck onAlert(const QString& text, const QString& button) {
    return [text, button](SweepWorld&) -> QString {
        auto* box = qobject_cast<QMessageBox*>(openSheet());
        if (!box) return "no alert";
        if (box->text() != text && box->informativeText() != text) return "the alert says " + box->text();
        return unlessOn(button);
    };
}

FocusCheck both(FocusCheck a, FocusCheck b) {
    return [a, b](SweepWorld& w) {
        const QString fault = a(w);
        return fault.isEmpty() ? b(w) : fault;
    };
}

template <class Sheet>
FocusCheck inSheet(FocusCheck check) {
    return [check](SweepWorld& w) -> QString {
        if (!dynamic_cast<Sheet*>(openSheet())) return "not in the sheet";
        return check(w);
    };
}

QString onApplyChanges(SweepWorld& w) {
    return focused() == w.window->findChild<ApplyChangesButton*>() ? QString()
                                                                   : "the focus is on " + spokenName(focused());
}

QString onDockFull(SweepWorld& w) {
    return onAlert(EditorModel::dockFullMessage(w.editor->session().metrics().dockCapacity, "Phone A"), "OK")(w);
}

// The refused app stays where it was and the layout may still be written.
QString dockUnmoved(SweepWorld& w) {
    const auto& layout = w.editor->session().layout();
    if (std::int64_t(layout.dock.entries.size()) != w.editor->session().metrics().dockCapacity)
        return "the dock holds " + QString::number(layout.dock.entries.size());
    const tessellon::ValidationContext context(w.editor->session().metrics(), std::nullopt,
                                               w.editor->session().baseline(), {}, {});
    for (const auto& issue : tessellon::errors(tessellon::LayoutValidator::validate(layout, context)))
        return QString::fromStdString(issue.description());
    return QString();
}

// The focused tile says where it now is.
QString placeSaid(SweepWorld&) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focused());
    return a && !a->text(QAccessible::Description).isEmpty() ? QString() : "its place is not said";
}

QString onStageNewest(SweepWorld&) {
    auto* sheet = qobject_cast<SnapshotsSheet*>(openSheet());
    if (!sheet) return "Snapshots is not open";
    return spokenName(focused()).startsWith("Stage snapshot of ") ? QString()
                                                                  : "the focus is on " + spokenName(focused());
}

// The folder sheet tells its keys as it opens.
QString sheetSaysItsKeys(SweepWorld&) {
    QDialog* sheet = openSheet();
    if (!sheet) return "no sheet";
    for (auto* label : sheet->findChildren<QLabel*>())
        if (label->isVisible() && spokenName(label).contains("Alt+D")) return QString();
    return "its keys are not said";
}

QString onQuitQuestion(SweepWorld& w) { return onAlert(discardQuestion(*w.editor, DiscardDeed::quit), "Cancel")(w); }

// The editor's busy box, which says the phases of work with the device.
bool saysWorkPhase(const QWidget* by) {
    return by && by->parentWidget() &&
           by->parentWidget()->findChild<QWidget*>("busy-progress", Qt::FindDirectChildrenOnly);
}

// On the `index`th row of Write History.
FocusCheck onHistoryRow(qsizetype index) {
    return [index](SweepWorld&) -> QString {
        auto* sheet = qobject_cast<WriteHistorySheet*>(openSheet());
        if (!sheet) return "Write History is not open";
        const auto rows = sheet->rows();
        if (rows.size() <= index) return "Write History has " + QString::number(rows.size()) + " rows";
        return focused() == rows[index] ? QString() : "the focus is on " + spokenName(focused());
    };
}

struct Step {
    const char* does;
    std::function<void(SweepWorld&)> act;
    FocusCheck focusFault;
    // Each matched whole, as a regular expression.
    QStringList said;
    // The device is worked on (a plan, a write, a snapshot loaded): its phases, each said at
    // most once if it lasts, are left out of `said`.
    bool works = false;
};

std::function<void(SweepWorld&)> keys(QList<QKeyCombination> combos) {
    return [combos](SweepWorld&) {
        for (const QKeyCombination& key : combos) press(key.key(), key.keyboardModifiers());
    };
}

// Shift+F10 on the focused tile, then the command at `path` (a submenu's title first) chosen:
// the menu closes, then the command runs, as a menu does it.
std::function<void(SweepWorld&)> tileCommand(QStringList path) {
    return [path](SweepWorld&) {
        press(Qt::Key_F10, Qt::ShiftModifier);
        auto* top = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QMenu* menu = top;
        QAction* chosen = nullptr;
        for (const QString& step : path) {
            chosen = nullptr;
            for (QAction* action : menu ? menu->actions() : QList<QAction*>())
                if (action->text() == step) chosen = action;
            if (!chosen) break;
            if (chosen->menu()) menu = chosen->menu();
        }
        ASSERT_NE(chosen, nullptr) << "no command " << path.join(" > ").toStdString();
        // The menu goes once closed: the command runs before that.
        top->close();
        chosen->trigger();
    };
}

// On the tile of the widget at `at`, whatever its size.
FocusCheck onWidgetAt(const EntryLocation& at) {
    return [at](SweepWorld&) -> QString {
        auto* tile = qobject_cast<EntryTileView*>(focused());
        if (!tile) return "not on a tile but on " + spokenName(focused());
        if (!tile->entry().isWidget() || tile->location() != at) return "on another tile: " + spokenName(tile);
        return QString();
    };
}

QString onATile(SweepWorld&) {
    return qobject_cast<EntryTileView*>(focused()) ? QString() : "not on a tile but on " + spokenName(focused());
}

struct Walk {
    const char* walk;
    std::function<void(SweepWorld&)> setUp;
    std::vector<Step> steps;
};

TEST(KeyboardSweepTest, EachKeyOfAWalkLeavesTheFocusOnTheChoiceOrTheDeedAndSaysItOnce) {
    const Walk walks[] = {
        {"Preview looks and Apply Changes applies",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             w.focusTile(EntryLocation::page(0, 0));
             controlNamed("Preview")->setFocus(Qt::TabFocusReason);
         },
         {
             {"Space on Preview", keys({QKeyCombination(Qt::Key_Space)}), inSheet<PlanSheet>(onControl("Cancel")), {},
              true},
             {"Escape", keys({QKeyCombination(Qt::Key_Escape)}), onControl("Preview"), {}},
             {"Space on Apply Changes",
              [](SweepWorld& w) {
                  w.window->findChild<ApplyChangesButton*>()->setFocus(Qt::TabFocusReason);
                  press(Qt::Key_Space);
              },
              inSheet<PlanSheet>(onControl("Apply to Device")),
              {},
              true},
             {"Escape", keys({QKeyCombination(Qt::Key_Escape)}), onApplyChanges, {}},
         }},
        {"The dock's limit, by key, by menu and by drop",
         [](SweepWorld& w) {
             // Two apps of the page join the two of the dock: the dock is full.
             w.edit([](tessellon::HomeScreenLayout& l) {
                 tessellon::LayoutEdits::move(l, EntryLocation::page(0, 0), EntryLocation::dock(2));
                 tessellon::LayoutEdits::move(l, EntryLocation::page(0, 0), EntryLocation::dock(3));
             });
             w.focusTile(EntryLocation::page(0, 0));
         },
         {
             {"Alt+D on a fifth app", keys({Qt::ALT | Qt::Key_D}), onDockFull, {}},
             {"Return",
              keys({QKeyCombination(Qt::Key_Return)}),
              both(onTileOf("Weather", EntryLocation::page(0, 0)), dockUnmoved),
              {}},
             {"Move to Dock from its menu",
              [](SweepWorld&) {
                  press(Qt::Key_F10, Qt::ShiftModifier);
                  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                  if (!menu) return;
                  for (QAction* action : menu->actions())
                      if (action->text() == "Move to Dock") menu->setActiveAction(action);
                  press(Qt::Key_Return);
              },
              onDockFull,
              {}},
             {"Return",
              keys({QKeyCombination(Qt::Key_Return)}),
              both(onTileOf("Weather", EntryLocation::page(0, 0)), dockUnmoved),
              {}},
             {"A drop on the dock",
              [](SweepWorld& w) {
                  const auto token = QString::fromStdString(DragToken::encode(EntryLocation::page(0, 0)));
                  w.editor->handleDrop(token, EntryLocation::dock(4), w.editor->session().undoStack());
              },
              onDockFull,
              {}},
             {"Return",
              keys({QKeyCombination(Qt::Key_Return)}),
              both(onTileOf("Weather", EntryLocation::page(0, 0)), dockUnmoved),
              {}},
         }},
        {"Undo and Redo away from the tiles",
         [](SweepWorld& w) {
             w.focusTile(EntryLocation::page(0, 1));
             press(Qt::Key_Right, Qt::AltModifier);
         },
         {
             {"Ctrl+Z on Snapshots",
              [](SweepWorld&) {
                  controlNamed("Snapshots")->setFocus(Qt::TabFocusReason);
                  press(Qt::Key_Z, Qt::ControlModifier);
              },
              both(onTileOf("Maps", EntryLocation::page(0, 1)), placeSaid),
              {}},
             {"Ctrl+Shift+Z on History",
              [](SweepWorld&) {
                  controlNamed("History")->setFocus(Qt::TabFocusReason);
                  press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
              },
              both(onTileOf("Maps", EntryLocation::page(0, 2)), placeSaid),
              {}},
             // Apply Changes turns off under the focus as the only change goes.
             {"Ctrl+Z on Apply Changes",
              [](SweepWorld& w) {
                  w.window->findChild<ApplyChangesButton*>()->setFocus(Qt::TabFocusReason);
                  press(Qt::Key_Z, Qt::ControlModifier);
              },
              both(onTileOf("Maps", EntryLocation::page(0, 1)), placeSaid),
              {}},
         }},
        {"Write History",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             EXPECT_TRUE(w.write());
             w.edit(swapFirstTwo);
             EXPECT_TRUE(w.write());
             w.focusTile(EntryLocation::page(0, 2));
         },
         {
             // The newest write's check arrives after its row is read. The row holds the focus, so
             // its result is heard as the row's new name and not announced besides (the
             // accessibility-bus suite hears it said once).
             {"Ctrl+Y", keys({Qt::CTRL | Qt::Key_Y}), onHistoryRow(0), {}},
             {"Down", keys({QKeyCombination(Qt::Key_Down)}), onHistoryRow(1), {}},
             {"Down on the last", keys({QKeyCombination(Qt::Key_Down)}), onHistoryRow(1), {}},
             {"Up", keys({QKeyCombination(Qt::Key_Up)}), onHistoryRow(0), {}},
             {"Escape", keys({QKeyCombination(Qt::Key_Escape)}), onTileOf("Weather", EntryLocation::page(0, 2)), {}},
         }},
        {"Snapshots",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             EXPECT_TRUE(w.write());
             w.focusTile(EntryLocation::page(0, 2));
             controlNamed("Snapshots")->setFocus(Qt::TabFocusReason);
         },
         {
             {"Space on Snapshots", keys({QKeyCombination(Qt::Key_Space)}), onStageNewest, {}},
             {"Space", keys({QKeyCombination(Qt::Key_Space)}), onControl("Snapshots"),
              {"Snapshot of .+ staged: 1 change"}, true},
         }},
        // A widget's steps land on the widget, wherever the focus was; one that goes is said.
        {"A widget resized and removed by its menu, then Undo and Redo",
         [](SweepWorld& w) {
             w.edit([](tessellon::HomeScreenLayout& l) {
                 tessellon::Widget notes;
                 notes.raw["gridSize"] = PlistValue::string("medium");
                 notes.raw["displayIdentifier"] = PlistValue::string("w.notes");
                 notes.raw["widgetIdentifier"] = PlistValue::string("w.notes");
                 notes.raw["elementType"] = PlistValue::string("widget");
                 notes.raw["iconType"] = PlistValue::string("custom");
                 notes.raw["containerBundleIdentifier"] = PlistValue::string("com.apple.mobilenotes");
                 l.pages.at(0).entries.insert(l.pages.at(0).entries.begin(), tessellon::LayoutEntry(notes));
             });
             w.focusTile(EntryLocation::page(0, 0));
         },
         {
             {"Resize, large", tileCommand({"Resize", "large"}), onWidgetAt(EntryLocation::page(0, 0)), {}},
             {"Ctrl+Z on another tile",
              [](SweepWorld& w) {
                  w.focusTile(EntryLocation::page(0, 1));
                  press(Qt::Key_Z, Qt::ControlModifier);
              },
              onWidgetAt(EntryLocation::page(0, 0)),
              {}},
             {"Remove Widget", tileCommand({"Remove Widget"}), onATile, {"Notes widget removed"}},
             {"Ctrl+Z", keys({Qt::CTRL | Qt::Key_Z}), onWidgetAt(EntryLocation::page(0, 0)), {}},
             {"Ctrl+Shift+Z", keys({Qt::CTRL | Qt::SHIFT | Qt::Key_Z}), onATile, {"Notes widget removed"}},
         }},
        // Over edits a stage asks first; its undo says what came back, its redo the stage again,
        // each once: the page the edits added, which goes and comes back with them, is not said
        // besides.
        {"Staging over edits, then Undo and Redo",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             EXPECT_TRUE(w.write());
             w.edit([](tessellon::HomeScreenLayout& l) {
                 tessellon::LayoutEdits::move(l, EntryLocation::page(0, 2), EntryLocation::page(0, 0));
                 l.pages.push_back(tessellon::Page{});
             });
             w.focusTile(EntryLocation::page(0, 2));
             controlNamed("Snapshots")->setFocus(Qt::TabFocusReason);
         },
         {
             {"Space on Snapshots", keys({QKeyCombination(Qt::Key_Space)}), onStageNewest, {}},
             {"Space", keys({QKeyCombination(Qt::Key_Space)}), inSheet<QMessageBox>(onControl("Cancel")), {}},
             {"Escape", keys({QKeyCombination(Qt::Key_Escape)}), onStageNewest, {}},
             {"Space, Tab, Space",
              keys({QKeyCombination(Qt::Key_Space), QKeyCombination(Qt::Key_Tab), QKeyCombination(Qt::Key_Space)}),
              onControl("Snapshots"),
              {"Snapshot of .+ staged: \\d+ changes?"},
              true},
             {"Ctrl+Z", keys({Qt::CTRL | Qt::Key_Z}), onControl("Snapshots"),
              {"Snapshot of .+ undone, your edits are back: 1 change"}},
             {"Ctrl+Shift+Z", keys({Qt::CTRL | Qt::SHIFT | Qt::Key_Z}), onControl("Snapshots"),
              {"Snapshot of .+ staged: \\d+ changes?"}},
         }},
        {"Saved layouts",
         [](SweepWorld& w) { w.focusTile(EntryLocation::page(0, 2)); },
         {
             {"Ctrl+L", keys({Qt::CTRL | Qt::Key_L}), onControl("Save Current Layout\u2026"), {}},
             {"Space", keys({QKeyCombination(Qt::Key_Space)}), onControl("Name"), {}},
             {"Before, Return",
              [](SweepWorld&) {
                  QTest::keyClicks(focused(), "Before");
                  press(Qt::Key_Return);
              },
              onControl("Save Current Layout\u2026"),
              {"Saved as Before"}},
             {"Escape", keys({QKeyCombination(Qt::Key_Escape)}), onTileOf("Weather", EntryLocation::page(0, 2)), {}},
         }},
        {"A folder",
         [](SweepWorld& w) {
             w.makeFolder();
             w.focusTile(EntryLocation::page(0, 0));
         },
         {
             {"Return", keys({QKeyCombination(Qt::Key_Return)}),
              both(onTileOf("Calculator", EntryLocation::folder(0, 0, 0, 0)), sheetSaysItsKeys), {}},
             {"Alt+Right", keys({Qt::ALT | Qt::Key_Right}), onTileOf("Calculator", EntryLocation::folder(0, 0, 0, 1)), {}},
             // Return in the name field leaves the focus there: the rename is said.
             {"Work, Return in the name field",
              [](SweepWorld&) {
                  auto* field = openSheet() ? openSheet()->findChild<QLineEdit*>() : nullptr;
                  ASSERT_NE(field, nullptr);
                  field->setFocus(Qt::TabFocusReason);
                  field->selectAll();
                  QTest::keyClicks(field, "Work");
                  press(Qt::Key_Return);
              },
              onControl("Folder name"),
              {"Folder renamed to Work"}},
             {"Escape", keys({QKeyCombination(Qt::Key_Escape)}), onTileOf("Folder Work, 2 apps", EntryLocation::page(0, 0)), {}},
             {"Return, then Alt+D", keys({QKeyCombination(Qt::Key_Return), Qt::ALT | Qt::Key_D}),
              onTileOf("Maps", EntryLocation::page(0, 2)), {}},
         }},
        {"Quit, then quit choosing to apply first",
         [](SweepWorld& w) {
             w.edit(swapFirstTwo);
             w.focusTile(EntryLocation::page(0, 2));
         },
         {
             {"Alt+F4", [](SweepWorld& w) { w.window->close(); }, onQuitQuestion, {}},
             {"Escape", keys({QKeyCombination(Qt::Key_Escape)}), onTileOf("Weather", EntryLocation::page(0, 2)), {}},
             {"Ctrl+Q", keys({Qt::CTRL | Qt::Key_Q}), onQuitQuestion, {}},
             {"Tab", keys({QKeyCombination(Qt::Key_Tab)}), onControl("Apply Changes\u2026"), {}},
             {"Space", keys({QKeyCombination(Qt::Key_Space)}), inSheet<PlanSheet>(onControl("Apply to Device")), {},
              true},
             // The result is said as it comes, with its sheet.
             {"Return", keys({QKeyCombination(Qt::Key_Return)}), onControl("Close"),
              {"Quorvane stays open; quit again when you are ready."}, true},
             {"Return on Close", keys({QKeyCombination(Qt::Key_Return)}), onTileOf("Weather", EntryLocation::page(0, 2)), {}},
         }},
        {"The page tabs",
         [](SweepWorld& w) {
             // A page made while the editor is shown: its tab comes after Add a page was made.
             w.edit([](tessellon::HomeScreenLayout& l) {
                 tessellon::LayoutEdits::move(l, EntryLocation::page(0, 2), EntryLocation::page(1, 0));
             });
             controlNamed("Page 1")->setFocus(Qt::TabFocusReason);
         },
         {
             {"Tab", keys({QKeyCombination(Qt::Key_Tab)}), onControl("Page 2"), {}},
             {"Tab", keys({QKeyCombination(Qt::Key_Tab)}), onControl("Add a page"), {}},
             {"Shift+Tab", keys({Qt::SHIFT | Qt::Key_Backtab}), onControl("Page 2"), {}},
             {"Space on Page 2", keys({QKeyCombination(Qt::Key_Space)}), onControl("Page 2"), {"Page 2 of 2"}},
             {"Space on Page 2 again", keys({QKeyCombination(Qt::Key_Space)}), onControl("Page 2"), {"Page 2 of 2"}},
             {"Tab, Space on Add a page",
              keys({QKeyCombination(Qt::Key_Tab), QKeyCombination(Qt::Key_Space)}),
              onControl("Add a page"),
              {"Page 3 added"}},
             {"Shift+Tab", keys({Qt::SHIFT | Qt::Key_Backtab}), onControl("Page 3"), {}},
             // No app to land on: the page that went, or came back, is said.
             {"Ctrl+Z", keys({Qt::CTRL | Qt::Key_Z}), onControl("Page 2"), {"Page 3 removed"}},
             {"Ctrl+Shift+Z", keys({Qt::CTRL | Qt::SHIFT | Qt::Key_Z}), onControl("Page 2"), {"Page 3 added"}},
         }},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.walk);
        SweepWorld w;
        ASSERT_NE(w.editor, nullptr);
        HeardAnnouncements heard;
        walk.setUp(w);
        heard.take();
        for (const Step& step : walk.steps) {
            SCOPED_TRACE(step.does);
            step.act(w);
            // A sheet or a plan may come from the device's worker: waited for, within bounds.
            // A window manager activates the sheet shown, and the window again when it goes.
            waitUntil(
                [&] {
                    QWidget* top = openSheet() ? static_cast<QWidget*>(openSheet()) : w.window.get();
                    if (!top->isActiveWindow()) activateAndWait(top);
                    return !w.editor->writeFlow().busy() && step.focusFault(w).isEmpty();
                },
                5);
            // A deed said late, or twice, is heard once the work it started has ended.
            ASSERT_TRUE(afterAllWork(w.model->executors()));
            EXPECT_EQ(step.focusFault(w).toStdString(), "");
            QStringList said;
            QStringList phases;
            for (const auto& [text, by] : heard.takeWithSayers())
                (step.works && saysWorkPhase(by) ? phases : said) << text;
            EXPECT_EQ(phases.removeDuplicates(), 0) << phases.join(" | ").toStdString();
            bool same = said.size() == step.said.size();
            for (qsizetype i = 0; same && i < said.size(); ++i)
                same = QRegularExpression(QRegularExpression::anchoredPattern(step.said[i])).match(said[i]).hasMatch();
            EXPECT_TRUE(same) << "said: " << said.join(" | ").toStdString()
                              << "\nnot: " << step.said.join(" | ").toStdString();
        }
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        while (QDialog* sheet = openSheet()) {
            sheet->reject();
            QCoreApplication::processEvents();
        }
    }
}

}  // namespace
}  // namespace quorvane
