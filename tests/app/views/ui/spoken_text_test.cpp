#include "app/core/bidi.h"
#include "app/views/ui/alert.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/spoken_text.h"
#include "app/views/ui/wrapping_label.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>
#include <memory>

using namespace quorvane;

namespace {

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
    EXPECT_EQ(a->text(QAccessible::Name), "Exact diff (9 lines)");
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
         "Applying (snapshot, then write, then settle, then verify)\u2026"},
        {"com.two \u2192 com.one", "com.two to com.one"},
        {"Would undo:\n\n\u2022 Notes moved\n\u2022 Maps removed", "Would undo:\n\nNotes moved\nMaps removed"},
        {"6\u00D74 grid \u00B7 edited, not applied", "6 by 4 grid, edited, not applied"},
        {"Pages 3\u201315 are empty", "Pages 3 to 15 are empty"},
        {"Snapshots for " + isolated(QStringLiteral("Demo")) + " \u2014 two", "Snapshots for Demo, two"},
        {"Plain words, unchanged.", "Plain words, unchanged."},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::spokenWords(c.drawn), c.spoken) << c.drawn.toStdString();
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
