#include "history_view_fakes.h"

#include "app/views/history/snapshots_sheet.h"
#include "app/views/ui/name_prompt.h"

#include "app_test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace history_test;
using namespace history_view_test;
using quorvane::SnapshotsSheet;
using quorvane::testing::waitUntil;
using quorvane::ui::NamePrompt;
using tessellon::Date;
using tessellon::SnapshotProvenance;

namespace {

const PlistValue twoApps = iconState({{"d"}, {"one", "two"}});

QString text(QWidget* root, const QString& name) {
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

struct SnapshotsFixture {
    test_support::TempFolder temp;
    FakeSnapshotsHost host{temp.path()};
    std::unique_ptr<SnapshotsSheet> sheet;
    tessellon::Snapshot labelled, plain;

    void fill() {
        // 2026-12-13 10:11:12.5 UTC and a later one without a label.
        labelled = host.store->save(twoApps, "AAA", "gui-apply", Date::fromUnixSeconds(1797156672.5),
                                    SnapshotProvenance::app());
        plain = host.store->save(twoApps, "AAA", std::nullopt, Date::fromUnixSeconds(1797160000),
                                 SnapshotProvenance::app());
    }
    void show() {
        sheet = std::make_unique<SnapshotsSheet>(&host, dateTexts());
        sheet->show();
    }
    QPushButton* button(int row, const QString& name) { return sheet->rows()[row]->findChild<QPushButton*>(name); }
    NamePrompt* openPrompt(int row) {
        QTest::mouseClick(button(row, "saveAsLayout"), Qt::LeftButton);
        return sheet->prompt();
    }
};

}  // namespace

TEST(SnapshotsSheetTest, EmptyAndUnreadableStates) {
    SnapshotsFixture f;
    f.show();
    EXPECT_EQ(f.sheet->title()->text(), "Snapshots for \u2068Kitchen iPhone\u2069");
    EXPECT_EQ(text(f.sheet->mainArea(), "unavailableTitle"), "No snapshots yet");
    EXPECT_EQ(text(f.sheet->mainArea(), "unavailableDescription"),
              "A snapshot is taken automatically before every write.");
    EXPECT_TRUE(f.sheet->rows().isEmpty());

    // A listing that failed says so, with the folder, instead of claiming there is nothing.
    f.host.error = QStringLiteral("Not a directory");
    f.host.changedNow();
    EXPECT_EQ(text(f.sheet->mainArea(), "unavailableTitle"), "Snapshots could not be read");
    const QString description = text(f.sheet->mainArea(), "unavailableDescription");
    EXPECT_TRUE(description.contains("Not a directory")) << description.toStdString();
    EXPECT_TRUE(description.contains(QString::fromStdString(f.host.snapshotFolder().string())));
}

TEST(SnapshotsSheetTest, RowsShowSecondsAndLabelsOnlyWhenPresent) {
    SnapshotsFixture f;
    f.fill();
    f.show();
    ASSERT_EQ(f.sheet->rows().size(), 2);
    // Newest first.
    QWidget* newest = f.sheet->rows()[0];
    QWidget* older = f.sheet->rows()[1];
    EXPECT_EQ(text(newest, "fileName"), QString::fromStdString(f.plain.filename()));
    EXPECT_EQ(newest->findChild<QLabel*>("label"), nullptr);
    EXPECT_EQ(text(older, "label"), "gui-apply");
    EXPECT_EQ(text(older, "date"), dateTexts().abbreviatedDateStandardTime(f.labelled.date));
    EXPECT_TRUE(text(older, "date").contains("10:11:12")) << text(older, "date").toStdString();
    // Every row has the same buttons: screen readers hear which snapshot each one acts on.
    const QString when = text(older, "date");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.button(1, "stage"))->text(QAccessible::Name),
              "Stage snapshot of " + when);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.button(1, "saveAsLayout"))->text(QAccessible::Name),
              "Save as Layout\u2026 snapshot of " + when);
    EXPECT_NE(QAccessible::queryAccessibleInterface(f.button(0, "stage"))->text(QAccessible::Name),
              QAccessible::queryAccessibleInterface(f.button(1, "stage"))->text(QAccessible::Name));
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(f.button(1, "stage"))->text(QAccessible::Description).contains('<'));

    auto* prompt = f.openPrompt(1);
    ASSERT_NE(prompt, nullptr);
    const QString message = prompt->message()->text();
    EXPECT_EQ(message, "Copies the layout as it was before the write of " +
                           dateTexts().abbreviatedDateShortTime(f.labelled.date) +
                           " into the library under this name. Names are unique per device.");
    EXPECT_FALSE(message.contains("10:11:12"));
    EXPECT_TRUE(message.contains("10:11"));
}

TEST(SnapshotsSheetTest, SaveAsLayoutNoticesAndPrompt) {
    SnapshotsFixture f;
    f.fill();
    f.show();
    auto* prompt = f.openPrompt(0);
    EXPECT_TRUE(prompt->nameField()->text().isEmpty());
    // No name, or a blank one, is refused in the prompt: Save waits for a name, and Return
    // neither closes the prompt nor asks the library.
    EXPECT_FALSE(prompt->confirmButton()->isEnabled());
    QTest::keyClicks(prompt->nameField(), "   ");
    EXPECT_FALSE(prompt->confirmButton()->isEnabled());
    QTest::keyClick(prompt->nameField(), Qt::Key_Return);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_FALSE(f.sheet->notice().has_value());
    prompt->nameField()->clear();
    QTest::keyClicks(prompt->nameField(), "Before cleanup");
    QTest::mouseClick(prompt->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.sheet->notice().has_value(); }));
    EXPECT_EQ(*f.sheet->notice(), "Saved as \"\u2068Before cleanup\u2069\". Find it under Saved Layouts.");
    EXPECT_EQ(f.host.library.list("AAA").size(), 1u);
    EXPECT_EQ(f.sheet->rows().size(), 2);

    // Cancel saves nothing and keeps the notice; the next prompt starts empty again.
    prompt = f.openPrompt(1);
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->nameField()->text().isEmpty());
    QTest::keyClicks(prompt->nameField(), "Something");
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(f.sheet->promoting());
    EXPECT_EQ(*f.sheet->notice(), "Saved as \"\u2068Before cleanup\u2069\". Find it under Saved Layouts.");
    EXPECT_EQ(f.host.library.list("AAA").size(), 1u);

    // The same name again is refused by the library, worded for this device.
    prompt = f.openPrompt(1);
    EXPECT_TRUE(prompt->nameField()->text().isEmpty());
    QTest::keyClicks(prompt->nameField(), "Before cleanup");
    QTest::keyClick(prompt->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return f.sheet->notice() && f.sheet->notice()->contains("already exists"); }));
    EXPECT_TRUE(
        f.sheet->notice()->endsWith("already exists on \u2068Kitchen iPhone\u2069. Names only need to be unique per "
                                    "device, so pick another name for this one."))
        << f.sheet->notice()->toStdString();
    EXPECT_EQ(f.host.library.list("AAA").size(), 1u);
    EXPECT_TRUE(f.sheet->noticeLabel()->isVisible());

    // After the refusal, the next prompt starts empty too.
    prompt = f.openPrompt(0);
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->nameField()->text().isEmpty());
}

TEST(SnapshotsSheetTest, StageSavedLayoutsAndClose) {
    SnapshotsFixture f;
    f.fill();
    f.host.inFlight = true;
    f.show();
    EXPECT_FALSE(f.button(1, "stage")->isEnabled());
    f.host.inFlight = false;
    f.host.changedNow();
    ASSERT_TRUE(f.button(1, "stage")->isEnabled());
    QTest::mouseClick(f.button(1, "stage"), Qt::LeftButton);
    ASSERT_EQ(f.host.staged.size(), 1u);
    EXPECT_EQ(f.host.staged[0], f.labelled);

    QTest::mouseClick(f.sheet->savedLayoutsButton(), Qt::LeftButton);
    EXPECT_EQ(f.host.calls, (std::vector<std::string>{"close", "savedLayouts"}));
    EXPECT_FALSE(f.sheet->isVisible());

    f.show();
    EXPECT_FALSE(f.sheet->notice());
    QTest::keyClick(f.sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(f.host.calls.back(), "close");
}

// A snapshot whose file cannot be one says so on its row, and offers nothing that would be refused.
TEST(SnapshotsSheetTest, ADamagedSnapshotSaysSoAndCannotBeStagedOrSaved) {
    SnapshotsFixture f;
    f.fill();
    { std::ofstream(f.plain.url, std::ios::binary | std::ios::trunc) << "\x01\x02 garbled"; }
    f.show();
    ASSERT_EQ(f.sheet->rows().size(), 2);
    EXPECT_EQ(text(f.sheet->rows()[0], "damage"),
              "Damaged: the file is not a property list. It cannot be staged or saved.");
    EXPECT_FALSE(f.button(0, "stage")->isEnabled());
    EXPECT_FALSE(f.button(0, "saveAsLayout")->isEnabled());
    EXPECT_EQ(f.sheet->rows()[1]->findChild<QLabel*>("damage"), nullptr);
    EXPECT_TRUE(f.button(1, "stage")->isEnabled());
    EXPECT_TRUE(f.button(1, "saveAsLayout")->isEnabled());
}

// The list comes while the sheet is on screen and the window system activates it before the
// event loop's next pass: the focus is on staging the newest snapshot all the same, not on
// whatever the window found first while the rows were not shown yet. A later rebuild moves
// it once, to the new row's button, with no stop on the way.
TEST(SnapshotsSheetTest, OpensOnTheNewestStageWhenTheListComesAsTheSheetIsActivated) {
    SnapshotsFixture f;
    f.show();
    f.fill();
    f.host.changedNow();
    QApplication::setActiveWindow(f.sheet.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.sheet.get()));
    auto name = [](QWidget* w) {
        return w ? QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) : QStringLiteral("no focus");
    };
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, f.button(0, "stage")) << name(focus).toStdString();

    QStringList stops;
    const QMetaObject::Connection following = QObject::connect(qApp, &QApplication::focusChanged, f.sheet.get(),
                                                               [&](QWidget*, QWidget* now) { stops << name(now); });
    f.host.changedNow();
    // Before the sheet goes, which moves the focus too.
    QObject::disconnect(following);
    EXPECT_EQ(QApplication::focusWidget(), f.button(0, "stage"));
    EXPECT_EQ(stops.join(" | ").toStdString(), name(f.button(0, "stage")).toStdString());
}

// Tab goes through what a person acts on, each named: the list itself is no stop of its own.
TEST(SnapshotsSheetTest, EveryTabStopIsNamed) {
    SnapshotsFixture f;
    f.fill();
    f.show();
    f.sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.sheet.get()));
    ASSERT_EQ(QApplication::focusWidget(), f.button(0, "stage"));
    QStringList stops;
    for (int i = 0; i < 8; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        stops << QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    const QString newest = text(f.sheet->rows()[0], "date"), older = text(f.sheet->rows()[1], "date");
    const QStringList expected{"Stage snapshot of " + newest,
                               "Save as Layout\u2026 snapshot of " + older,
                               "Stage snapshot of " + older,
                               "Saved Layouts\u2026",
                               "Close",
                               "Save as Layout\u2026 snapshot of " + newest,
                               "Stage snapshot of " + newest,
                               "Save as Layout\u2026 snapshot of " + older};
    EXPECT_EQ(stops.join(" | ").toStdString(), expected.join(" | ").toStdString());
}
