// What the app says to a screen reader leaves the accessibility tree with the text it is
// about. Heard over the accessibility bus: without an assistive technology nothing is said.

#include "accessibility_events.h"
#include "app/core/bidi.h"
#include "app/views/ui/announcer.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// The one alert object of a window takes what is said; it leaves the tree when the widget that
// shows the text hides or goes, and a count going on changes its name without saying it again.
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

    ui::announce(status, "Waiting for " + isolated(QStringLiteral("Phone A")) + " 1");
    EXPECT_EQ(heard.announcements(), QStringList{"Waiting for Phone A 1"});
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Waiting for Phone A 1"});
    ui::keepAnnounced(status, "Waiting for Phone A 2");
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Waiting for Phone A 2"});
    // Only the widget the alert is about moves it.
    ui::keepAnnounced(other, "Other");
    other->hide();
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Waiting for Phone A 2"});
    EXPECT_EQ(heard.announcements(), QStringList{"Waiting for Phone A 1"});
    status->hide();
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
    EXPECT_EQ(ui::shownAlert(&window), nullptr);

    // Said again about another widget; deleting that one takes it away.
    other->show();
    ui::announce(other, "Done");
    EXPECT_EQ(heard.announcements(), (QStringList{"Waiting for Phone A 1", "Done"}));
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Done"});
    delete other;
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
    // The widget's window going hides the text: the alert goes with it.
    status->show();
    ui::announce(status, "Again");
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Again"});
    window.hide();
    window.show();
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
}

}  // namespace
}  // namespace quorvane
