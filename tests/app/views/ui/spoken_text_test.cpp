#include "app/core/bidi.h"
#include "app/views/ui/alert.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/spoken_text.h"
#include "app/views/ui/wrapping_label.h"
#include "app_test_support.h"
#include "heard_announcements.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using namespace quorvane;

namespace {

using quorvane::testing::activateAndWait;
using quorvane::testing::afterPostedEvents;
using quorvane::testing::HeardAnnouncements;
using quorvane::testing::waitUntil;

QAccessibleInterface* spoken(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

bool hasMarks(const QString& text) { return text.contains(QChar(0x2068)) || text.contains(QChar(0x2069)); }

}  // namespace

TEST(SpokenTextTest, LabelsAndWindowsDrawTheMarksButDoNotSpeakThem) {
    ui::installSpokenText();
    const QString name = QStringLiteral("\u05D0\u05D1\u05D2 iPhone");
    QDialog window;
    window.setWindowTitle("Snapshots for " + isolated(name));
    auto* plain = new QLabel("Writes to " + isolated(name) + " are listed here", &window);
    auto* wrapping = new ui::WrappingLabel("To roll back " + isolated(name) + ", connect to it", &window);
    auto* field = new QLineEdit(&window);
    plain->setBuddy(field);

    EXPECT_TRUE(hasMarks(plain->text()));
    EXPECT_EQ(spoken(plain)->text(QAccessible::Name), "Writes to " + name + " are listed here");
    EXPECT_EQ(spoken(plain)->role(), QAccessible::StaticText);
    EXPECT_EQ(spoken(wrapping)->text(QAccessible::Name), "To roll back " + name + ", connect to it");
    EXPECT_EQ(spoken(&window)->text(QAccessible::Name), "Snapshots for " + name);
    EXPECT_EQ(spoken(&window)->role(), QAccessible::Dialog);
    // The label still names its field.
    const auto labelled = spoken(plain)->relations(QAccessible::Labelled);
    ASSERT_EQ(labelled.size(), 1);
    EXPECT_EQ(labelled.front().first->object(), field);
}

TEST(SpokenTextTest, AnAlertIsAnAlertWhoseBodyIsItsDescription) {
    const QString name = QStringLiteral("Demo \u05D0\u05D1 iPhone");
    std::unique_ptr<QMessageBox> box(ui::alert(nullptr, QMessageBox::Warning, "Write not verified",
                                               "Write not verified",
                                               "The snapshot of " + isolated(name) + " puts it back."));
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    QAccessibleInterface* a = spoken(box.get());
    EXPECT_EQ(a->role(), QAccessible::AlertMessage);
    EXPECT_EQ(a->text(QAccessible::Name), "Write not verified");
    // Read out when it opens: the body, not the title twice.
    EXPECT_EQ(a->text(QAccessible::Description), "The snapshot of " + name + " puts it back.");
    EXPECT_FALSE(hasMarks(a->text(QAccessible::Description)));
}

TEST(SpokenTextTest, ADisclosureIsAButtonThatExpands) {
    auto* content = new QLabel("9 lines");
    ui::Disclosure disclosure("Exact diff (9 lines)", content);
    QAccessibleInterface* a = spoken(disclosure.toggle());
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "Exact diff, 9 lines");
    EXPECT_TRUE(a->state().expandable);
    EXPECT_FALSE(a->state().expanded);
    EXPECT_FALSE(a->state().checkable);
    disclosure.toggle()->click();
    EXPECT_TRUE(a->state().expanded);
}

// The text of a sheet's body is read once when it opens, as the dialog's description: its
// labels are related to the dialog, so a screen reader does not read them again as loose
// labels. A label outside the body stays on its own.
TEST(SpokenTextTest, ASheetBodysLabelsBelongToTheDialogTheyDescribe) {
    QDialog sheet;
    sheet.setWindowTitle("Verified clean");
    auto* body = new QWidget(&sheet);
    ui::markSheetBody(body);
    auto* summary = new QLabel("Applied the requested layout.", body);
    auto* field = new QLabel("Snapshot", body);
    auto* value = new QLabel("Dec 16, 2026, 9:39 PM", body);
    field->setBuddy(value);
    auto* outside = new QLabel("Nothing was written.", &sheet);
    EXPECT_EQ(spoken(&sheet)->text(QAccessible::Description),
              "Applied the requested layout.\nSnapshot: Dec 16, 2026, 9:39 PM");
    for (QLabel* label : {summary, field, value}) {
        const auto related = spoken(label)->relations(QAccessible::Label);
        EXPECT_TRUE(std::any_of(related.begin(), related.end(), [&](const auto& r) {
            return r.first->object() == &sheet;
        })) << label->text().toStdString();
    }
    EXPECT_TRUE(spoken(outside)->relations(QAccessible::Label).isEmpty());

    // An alert's text is its description too.
    std::unique_ptr<QMessageBox> box(ui::alert(nullptr, QMessageBox::Warning, "Unapplied changes",
                                               "Replace the unapplied changes?", "Undo brings them back."));
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    for (QLabel* label : {ui::alertTextLabel(box.get()), ui::alertInformativeLabel(box.get())}) {
        ASSERT_NE(label, nullptr);
        const auto related = spoken(label)->relations(QAccessible::Label);
        EXPECT_TRUE(std::any_of(related.begin(), related.end(), [&](const auto& r) {
            return r.first->object() == box.get();
        })) << label->text().toStdString();
    }
}

// A label that shows what was announced (a notice after a save) is part of its window: when the
// focus comes back to the window, it is not read again as a loose label.
TEST(SpokenTextTest, AnAnnouncedLabelIsPartOfItsWindow) {
    ui::installSpokenText();
    QDialog sheet;
    auto* notice = new QLabel("Saved as \u201CBefore\u201D.", &sheet);
    auto* loose = new QLabel("Nothing was written.", &sheet);
    EXPECT_TRUE(spoken(notice)->relations(QAccessible::Label).isEmpty());
    ui::markAnnounced(notice);
    const auto related = spoken(notice)->relations(QAccessible::Label);
    EXPECT_TRUE(
        std::any_of(related.begin(), related.end(), [&](const auto& r) { return r.first->object() == &sheet; }));
    EXPECT_TRUE(spoken(loose)->relations(QAccessible::Label).isEmpty());
}

// A pick-one box is named by its label, as shown beside it, and reads its choice as its value.
TEST(SpokenTextTest, AComboBoxIsNamedByItsLabel) {
    ui::installSpokenText();
    QWidget window;
    auto* label = new QLabel("Move out", &window);
    auto* byBuddy = new QComboBox(&window);
    byBuddy->addItems({"Page 1", "Page 2"});
    label->setBuddy(byBuddy);
    auto* byName = new QComboBox(&window);
    byName->addItems({"End of page"});
    byName->setAccessibleName("Position");
    QAccessibleInterface* a = spoken(byBuddy);
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    EXPECT_EQ(a->text(QAccessible::Name), "Move out");
    EXPECT_EQ(a->text(QAccessible::Value), "Page 1");
    byBuddy->setCurrentIndex(1);
    EXPECT_EQ(a->text(QAccessible::Value), "Page 2");
    EXPECT_EQ(spoken(byName)->text(QAccessible::Name), "Position");
    EXPECT_EQ(spoken(byName)->text(QAccessible::Value), "End of page");
    ASSERT_EQ(a->childCount(), 1);
    EXPECT_EQ(a->child(0)->object(), byBuddy->view());
}

// What is spoken says in words what is drawn as a symbol; a screen reader would name the symbol.
TEST(SpokenTextTest, SymbolsAreSpokenInWords) {
    struct Case {
        QString drawn, spoken;
    };
    const Case cases[] = {
        {"page 1 \u00B7 folder, 1 matching app", "page 1, folder, 1 matching app"},
        {"3 apps \u00B7 1 page", "3 apps, 1 page"},
        {"\u00B7 iOS 17.5", "iOS 17.5"},
        {"Applying (snapshot \u2192 write \u2192 settle \u2192 verify)\u2026",
         "Applying, snapshot, then write, then settle, then verify\u2026"},
        // Two arrows are already a chain.
        {"connect \u2192 review \u2192 apply", "connect, then review, then apply"},
        {"com.two \u2192 com.one", "com.two to com.one"},
        {"Would undo:\n\n\u2022 Notes moved\n\u2022 Maps removed", "Would undo:\n\nNotes moved\nMaps removed"},
        {"6\u00D74 grid \u00B7 edited, not applied", "6 by 4 grid, edited, not applied"},
        {"Pages 3\u201315 are empty", "Pages 3 to 15 are empty"},
        {"Pages 3\u201415 are empty", "Pages 3 to 15 are empty"},
        {"Pages 3 \u2014 15 are empty", "Pages 3 to 15 are empty"},
        {"Snapshots for " + isolated(QStringLiteral("Demo")) + " \u2014 two", "Snapshots for Demo, two"},
        {"Plain words, unchanged.", "Plain words, unchanged."},
        // Brackets, quotes and the tilde, which Orca names at its default punctuation level.
        {"[error] dock: the dock has 5 entries", "error, dock: the dock has 5 entries"},
        {"\u201CUtilities\u201D is renamed \u201CTools\u201D at page 1.", "Utilities is renamed Tools at page 1."},
        {"Exact diff (12 lines)", "Exact diff, 12 lines"},
        {"the path (value): message", "the path, value: message"},
        {"then write, settle ~3 s, read back", "then write, settle about 3 seconds, read back"},
        {"wait ~1 s", "wait about 1 second"},
        {"\"Calendar\" -> \"Tools\"", "Calendar to Tools"},
        {"length 3 -> 4", "length 3 to 4"},
        {"iconLists[1][2].displayName", "iconLists 1 2.displayName"},
        {"removed (<entry com.apple.Maps>)", "removed, entry com.apple.Maps"},
        {"Saved as \"Before\"", "Saved as Before"},
        {"2 unexpected difference(s)", "2 unexpected differences"},
        {"Quorvane\u2019s list \u2018as is\u2019", "Quorvane\u2019s list as is"},
        {"first line (one)\n(second) line", "first line, one\nsecond, line"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::spokenWords(c.drawn), c.spoken) << c.drawn.toStdString();
        // Said again (a name set from a spoken text), it reads the same.
        EXPECT_EQ(ui::spokenWords(c.spoken), c.spoken) << c.drawn.toStdString();
    }
}

// What a person or a device named, set off by its isolates, is heard exactly as it is drawn; the
// app's words around it are still said in words.
TEST(SpokenTextTest, ANameIsHeardAsDrawnAndOnlyTheAppsWordsAreReworded) {
    const QString kitchen = QStringLiteral("Tom's \"Kitchen\" & Co");
    struct Case {
        QString drawn, spoken;
    };
    const Case cases[] = {
        {"\"" + isolated(kitchen) + "\" was captured on " + isolated(kitchen) + " (iPhone15,2, iOS 17.4).",
         kitchen + " was captured on " + kitchen + ", iPhone15,2, iOS 17.4."},
        {"The data folder cannot be used (" + isolated(QStringLiteral("/home/ann/data \"q\" & a/Quorvane")) +
             ": Permission denied); nothing was written.",
         "The data folder cannot be used, /home/ann/data \"q\" & a/Quorvane: Permission denied; nothing was "
         "written."},
        {"\u201C" + isolated(QStringLiteral("Maps (old) \u2192 new")) + "\u201D \u2192 \u201C" +
             isolated(QStringLiteral("[Tools] \u00B7 \u2022 ~5 s")) + "\u201D",
         "Maps (old) \u2192 new to [Tools] \u00B7 \u2022 ~5 s"},
        {"Saved as \"" + isolated(QStringLiteral("a->b <c>")) + "\" \u00B7 6\u00D74", "Saved as a->b <c>, 6 by 4"},
        // A chain counts the app's arrows only.
        {isolated(QStringLiteral("x \u2192 y \u2192 z")) + " \u2192 " + isolated(QStringLiteral("w")),
         "x \u2192 y \u2192 z to w"},
        // Controls stay replaced as drawn; an isolate inside a name is no mark of the app's.
        {"Rename " + isolated(QStringLiteral("A\x1B[31m\u2068(b)\u2069")) + "?", "Rename A\uFFFD[31m(b)?"},
        {"Snapshots for " + isolated(QString()) + " (none)", "Snapshots for , none"},
        // Marks that set off nothing are dropped, and what they hold is the app's.
        {"open \u2068(one) \u00B7 two", "open, one, two"},
        {"close (one)\u2069 \u00B7 two", "close, one, two"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::spokenWords(c.drawn), c.spoken) << c.drawn.toStdString();
}

// The texts a screen reader gets of the app's widgets keep a name's quotes and brackets.
TEST(SpokenTextTest, WidgetsGiveANameAsDrawn) {
    ui::installSpokenText();
    const QString name = isolated(QStringLiteral("Tom's \"Kitchen\" [Co] \u2192 Ann"));
    const QString exact = QStringLiteral("Tom's \"Kitchen\" [Co] \u2192 Ann");
    QDialog window;
    ui::setWindowTitle(&window, "Snapshots \u00B7 " + name);
    auto* label = ui::plainLabel("Captured on " + name + " (iPhone)", &window);
    auto* named = ui::plainLabel(QString(), &window);
    ui::setAccessibleName(named, "Connecting to " + name + "\u2026 (1 of 3)");
    // A tooltip's description is in words when given: a label does not say it again.
    auto* tipped = ui::plainLabel("Another device", &window);
    ui::setPlainToolTip(tipped, "Captured on " + name + " (iPhone).");
    auto* box = new QComboBox(&window);
    ui::addItem(box, "\u201C" + name + "\u201D \u00B7 2 apps");
    ui::setAccessibleName(box, "Device");
    ui::setPlainToolTip(box, "Writes to " + name + " (newest first)");
    std::unique_ptr<QMessageBox> alert(ui::alert(nullptr, QMessageBox::Warning, "Apply a layout from another device?",
                                                 "Apply a layout from another device?",
                                                 "\"" + name + "\" was captured on " + name + " (iPad)."));
    alert->setAttribute(Qt::WA_DeleteOnClose, false);
    struct Case {
        QObject* object;
        QAccessible::Text text;
        QString spoken;
    };
    const Case cases[] = {
        {&window, QAccessible::Name, "Snapshots, " + exact},
        {label, QAccessible::Name, "Captured on " + exact + ", iPhone"},
        {named, QAccessible::Name, "Connecting to " + exact + "\u2026, 1 of 3"},
        {tipped, QAccessible::Description, "Captured on " + exact + ", iPhone."},
        {box, QAccessible::Value, exact + ", 2 apps"},
        {box, QAccessible::Description, "Writes to " + exact + ", newest first"},
        {alert.get(), QAccessible::Description, exact + " was captured on " + exact + ", iPad."},
    };
    for (const auto& c : cases) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.object);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(c.text).toStdString(), c.spoken.toStdString())
            << c.object->metaObject()->className() << " " << int(c.text);
    }
}

namespace {

// What a text sets off by isolates, each stood for by one letter, as the rules see it.
std::pair<QString, QStringList> setAside(const QString& text) {
    QString words;
    QStringList names;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QChar(0x2068)) {
            // An isolate that no pop closes sets nothing off.
            int open = 0;
            qsizetype end = i;
            for (; end < text.size(); ++end) {
                if (text[end] == QChar(0x2068)) ++open;
                else if (text[end] == QChar(0x2069) && --open == 0) break;
            }
            if (end == text.size()) continue;
            if (depth++ == 0) start = i;
        } else if (text[i] == QChar(0x2069) && depth > 0) {
            if (--depth == 0) {
                names << withoutIsolation(text.mid(start + 1, i - start - 1));
                words += QChar(0xA000);
            }
        } else if (depth == 0) {
            words += text[i];
        }
    }
    return {withoutIsolation(words), names};
}

// Every rule applied to every text, as the words were worked out before rules were skipped for
// texts without their symbols.
QString everyRuleSpoken(const QString& given) {
    const auto [text, names] = setAside(given);
    const auto m = QRegularExpression::MultilineOption;
    // Pattern and replacement, in the order applied; "" replaces with nothing.
    static const std::vector<std::pair<QRegularExpression, QString>> rules{
        {QRegularExpression("^[ \\t]*[\u2022\u00B7][ \\t]*", m), ""},
        {QRegularExpression("[ \\t]*[\u00B7\u2022][ \\t]*"), ", "},
        {QRegularExpression("(\\d)[ \\t]*\u00D7[ \\t]*(\\d)"), "\\1 by \\2"},
        {QRegularExpression("(\\d)[ \\t]*[\u2013\u2014][ \\t]*(\\d)"), "\\1 to \\2"},
        {QRegularExpression("[ \\t]+\u2014[ \\t]+"), ", "},
        {QRegularExpression("[ \\t]*->[ \\t]*"), " \u2192 "},
        {QRegularExpression("[\"\u201C\u201D\u00AB\u00BB]|\u2018|(?<!\\w)\u2019|\u2019(?!\\w)"), ""},
        {QRegularExpression("~[ \\t]*(?=\\d)"), "about "},
        {QRegularExpression("\\b1 s\\b"), "1 second"},
        {QRegularExpression("(\\d) s\\b"), "\\1 seconds"},
        {QRegularExpression("(\\w)\\(s\\)"), "\\1s"},
    };
    static const QRegularExpression index("(\\w)\\[([^\\[\\]\\n]*)\\]");
    static const std::vector<std::pair<QRegularExpression, QString>> brackets{
        {QRegularExpression("[ \\t]*[\\(\\[\\{<][ \\t]*"), ", "},
        {QRegularExpression("[ \\t]*[\\)\\]\\}>][ \\t]*(?=\\w)"), ", "},
        {QRegularExpression("[ \\t]*[\\)\\]\\}>]"), ""},
        {QRegularExpression("^[ \\t]*,[ \\t]*", m), ""},
        {QRegularExpression(",[ \\t]*(?=[,:;.?!\u2026]|$)", m), ""},
    };
    static const QRegularExpression arrow("[ \\t]*\u2192[ \\t]*");
    static const QRegularExpression lineStartComma("^[ \\t]*,[ \\t]*");
    QString out = text;
    for (const auto& [pattern, replacement] : rules) out.replace(pattern, replacement);
    for (QString before; before != out;) {
        before = out;
        out.replace(index, "\\1 \\2");
    }
    for (const auto& [pattern, replacement] : brackets) out.replace(pattern, replacement);
    QStringList lines = out.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const bool chain = line.count(QChar(0x2192)) >= 2;
        line.replace(arrow, chain ? ", then " : " to ");
        line.replace(lineStartComma, QString());
    }
    out = lines.join(QLatin1Char('\n'));
    for (const QString& name : names) out.replace(out.indexOf(QChar(0xA000)), 1, name);
    return out;
}

}  // namespace

// A rule is skipped for a text without the symbols it looks for: texts made of every symbol
// and the words and spaces around them read as with every rule applied.
TEST(SpokenTextTest, SkippedRulesChangeNoWords) {
    const QStringList pieces{"\u2022", "\u00B7", "\u00D7", "\u2013", "\u2014", "->", "-",    ">", "\"",     "\u201C",
                             "\u201D", "\u00AB", "\u00BB", "\u2018", "\u2019", "~",  "1",    "7", " s",     "s",
                             "(s)",    "(",      ")",      "[",      "]",      "{",  "}",    "<", ",",      ".",
                             ":",      "\u2026", "\u2192", "\n",     " ",      "\t", "word", "x", "\u2068", "\u2069"};
    std::mt19937 random(20261217);
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int i = 0; i < 4000; ++i) {
        QString text;
        for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
        ASSERT_EQ(ui::spokenWords(text), everyRuleSpoken(text)) << text.toStdString();
    }
}

// Labels, dialogs, pick-one boxes and tooltips read their symbols in words; the screen shows
// them as drawn.
TEST(SpokenTextTest, WhatIsReadOfAWidgetUsesWords) {
    ui::installSpokenText();
    QDialog window;
    window.setWindowTitle("Snapshots \u00B7 Demo");
    auto* label = new QLabel("2 apps \u00B7 1 page", &window);
    auto* box = new QComboBox(&window);
    box->addItems({"Before 1 \u2192 Maps"});
    box->setAccessibleName("Position");
    EXPECT_EQ(label->text(), "2 apps \u00B7 1 page");
    EXPECT_EQ(spoken(label)->text(QAccessible::Name), "2 apps, 1 page");
    EXPECT_EQ(spoken(&window)->text(QAccessible::Name), "Snapshots, Demo");
    EXPECT_EQ(spoken(box)->text(QAccessible::Value), "Before 1 to Maps");
    // Read with the box as the focus arrives: Orca reads no value of a box named by its label.
    EXPECT_EQ(spoken(box)->text(QAccessible::Description), "Before 1 to Maps");
}

// Qt keeps a field's selection when a popup takes the focus (a menu, a completer) or the window
// goes inactive: so does the quiet clearing. Leaving for another control clears it.
TEST(SpokenTextTest, LeavingAFieldClearsItsSelectionButAPopupKeepsIt) {
    ui::installSpokenText();
    struct Case {
        Qt::FocusReason reason;
        bool kept;
    };
    const Case cases[] = {
        {Qt::PopupFocusReason, true},
        {Qt::ActiveWindowFocusReason, true},
        {Qt::TabFocusReason, false},
        {Qt::MouseFocusReason, false},
    };
    for (const auto& c : cases) {
        QLineEdit field("Utilities");
        field.selectAll();
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(&field, &out);
        EXPECT_EQ(field.hasSelectedText(), c.kept) << c.reason;
    }
}

// A key that leaves the choice where it was says nothing; one that changes it says the choice.
TEST(SpokenTextTest, APickOneBoxSaysAChoiceOnlyWhenAKeyChangesIt) {
    ui::installSpokenText();
    HeardAnnouncements heard;
    QWidget window;
    auto* label = new QLabel("Move out", &window);
    auto* box = new QComboBox(&window);
    box->addItems({"Page 1", "Page 2"});
    label->setBuddy(box);
    ui::sayChoiceChanges(box);
    new QVBoxLayout(&window);
    window.layout()->addWidget(label);
    window.layout()->addWidget(box);
    window.show();
    ASSERT_TRUE(activateAndWait(&window));
    box->setFocus();
    ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }, 5));
    struct Step {
        Qt::Key key;
        QStringList said;
    };
    const Step steps[] = {
        {Qt::Key_Up, {}}, {Qt::Key_Down, {"Page 2"}}, {Qt::Key_Down, {}}, {Qt::Key_Up, {"Page 1"}}, {Qt::Key_Home, {}},
    };
    for (const auto& step : steps) {
        QTest::keyClick(box, step.key);
        // A text said on a queued call is waiting to be said by now; take() waits out the hold.
        ASSERT_TRUE(afterPostedEvents());
        EXPECT_EQ(heard.take(), step.said) << step.key << " at " << box->currentIndex();
    }
}

// A read-only text (an exact diff) is read line by line in words, and the caret keeps its line:
// the second drawn line is the second spoken one.
TEST(SpokenTextTest, AReadOnlyTextIsReadInWordsLineByLine) {
    ui::installSpokenText();
    QTextEdit text;
    text.setReadOnly(true);
    text.setPlainText("iconLists[0][1].displayName\n\"Calendar\" -> \"Tools\"\nlength 3 -> 4");
    QAccessibleTextInterface* read = spoken(&text)->textInterface();
    ASSERT_NE(read, nullptr);
    const QString heard = "iconLists 0 1.displayName\nCalendar to Tools\nlength 3 to 4";
    EXPECT_EQ(read->text(0, read->characterCount()), heard);
    struct Case {
        int drawnLine, drawnColumn;
        QString line;
    };
    const Case cases[] = {
        {0, 0, "iconLists 0 1.displayName"},
        {1, 0, "Calendar to Tools"},
        // Past the spoken line's end, the caret stays on its line.
        {1, 20, "Calendar to Tools"},
        {2, 3, "length 3 to 4"},
    };
    for (const auto& c : cases) {
        QTextCursor cursor(text.document()->findBlockByNumber(c.drawnLine));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, c.drawnColumn);
        text.setTextCursor(cursor);
        int start = 0, end = 0;
        const QString line = read->textAtOffset(read->cursorPosition(), QAccessible::LineBoundary, &start, &end);
        EXPECT_EQ(line.trimmed(), c.line) << c.drawnLine << ":" << c.drawnColumn;
        // Set back from the spoken offset, the caret lands on the same drawn line.
        read->setCursorPosition(read->cursorPosition());
        EXPECT_EQ(text.textCursor().blockNumber(), c.drawnLine);
    }
}
