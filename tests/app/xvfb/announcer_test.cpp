// What the app says to a screen reader is a notification of the main window that leaves the
// accessibility tree with the text it is about. Heard over the accessibility bus: without an
// assistive technology nothing is said.

#include "accessibility_events.h"
#include "app/core/bidi.h"
#include "app/views/ui/announcer.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// The one notification object of a window takes what is said once it has held; it leaves the tree
// when the widget that shows the text hides or goes, or when the task ends, and a count going
// on changes its name without saying it again. Each is read as a screen reader reads it, when
// it gets to the event.
TEST(AnnouncerTest, AnAlertLeavesWithItsTextAndKeepsUpSilently) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    QWidget window;
    auto* status = new QLabel("Waiting 1", &window);
    auto* other = new QLabel("Other", &window);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Shown a moment only, a text is not said: the one after it is.
    ui::announce(status, "Connecting");
    ui::announce(status, "Waiting for " + isolated(QStringLiteral("Phone A")) + " 1");
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList());
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(), QStringList{"Waiting for Phone A 1"})
        << heard.transcript().join(" | ").toStdString();
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{"Waiting for Phone A 1"});
    // Orca reads out a notification that appears; an alert it would count as a dialog.
    ASSERT_NE(ui::shownAlert(&window), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ui::shownAlert(&window))->role(), QAccessible::Notification);
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
    ui::keepAnnounced(status, "Waiting for Phone A 2");
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{"Waiting for Phone A 2"});
    // Only the widget the notification is about moves it.
    ui::keepAnnounced(other, "Other");
    other->hide();
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{"Waiting for Phone A 2"});
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(), QStringList{"Waiting for Phone A 1"});
    const QPointer<QWidget> left = ui::shownAlert(&window);
    status->hide();
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList());
    EXPECT_EQ(ui::shownAlert(&window), nullptr);
    // A screen reader behind on its events still gets the words of one that has left the tree.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(left.isNull());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(left)->text(QAccessible::Name), "Waiting for Phone A 2");

    // Said again about another widget; deleting that one takes it away.
    other->show();
    ui::announce(other, "Done");
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(), (QStringList{"Waiting for Phone A 1", "Done"}));
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{"Done"});
    delete other;
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList());
    // The widget's window going hides the text: the notification goes with it.
    status->show();
    ui::announce(status, "Again");
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{"Again"});
    window.hide();
    window.show();
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList());

    // A screen reader behind on its events reads each one's object as it is when it gets
    // there: each text has an object of its own, which keeps it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ui::announce(status, "Taking a snapshot");
    ASSERT_TRUE(heard.settle());
    const QPointer<QWidget> first = ui::shownAlert(&window);
    ui::announce(status, "Writing the layout");
    ASSERT_TRUE(heard.settle());
    ASSERT_FALSE(first.isNull());
    EXPECT_NE(ui::shownAlert(&window), first.data());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name), "Taking a snapshot");
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{"Writing the layout"});

    // The task ends: what waited is not said, and what was said leaves the tree.
    const std::size_t from = heard.events().size();
    ui::announce(status, "Writing");
    ASSERT_TRUE(heard.settle());
    ui::announce(status, "Applying");
    ui::endAnnouncements(status);
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList());
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(from), QStringList{"Writing"});
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList());
}

// What a sheet shows is said from its owner's window, also from a sheet of a sheet: a
// notification inside a dialog makes Orca read the whole dialog again before it. It leaves
// when the sheet closes.
TEST(AnnouncerTest, ASheetsStatusIsSaidFromTheMainWindow) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sheet = new QDialog(&window);
    auto* inner = new QDialog(sheet);
    auto* notice = new QLabel("Saved", sheet);
    auto* innerNotice = new QLabel("Checked", inner);
    sheet->show();
    inner->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inner));

    for (auto [label, text] : {std::pair{notice, QStringLiteral("Saved as \"Morning\"")},
                               std::pair{innerNotice, QStringLiteral("Checked")}}) {
        const std::size_t from = heard.events().size();
        ui::announce(label, text);
        ASSERT_TRUE(heard.settle());
        // Said in words: the quotes drawn are not read.
        EXPECT_EQ(heard.announcements(from), QStringList{QString(text).remove('"')});
        EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{QString(text).remove('"')});
        EXPECT_EQ(AccessibilityEvents::announcersInTree(sheet), QStringList());
        EXPECT_EQ(AccessibilityEvents::announcersInTree(inner), QStringList());
        ASSERT_NE(ui::shownAlert(&window), nullptr);
        EXPECT_EQ(ui::shownAlert(&window)->parentWidget(), &window);
    }
    inner->hide();
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList());
    ui::announce(notice, "Saved again");
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{"Saved again"});
    sheet->hide();
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList());
    EXPECT_EQ(ui::shownAlert(&window), nullptr);
}

}  // namespace
}  // namespace quorvane
