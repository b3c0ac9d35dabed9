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

// The one alert object of a window takes what is said once it has held; it leaves the tree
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
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(), QStringList{"Waiting for Phone A 1"})
        << heard.transcript().join(" | ").toStdString();
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Waiting for Phone A 1"});
    ui::keepAnnounced(status, "Waiting for Phone A 2");
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Waiting for Phone A 2"});
    // Only the widget the alert is about moves it.
    ui::keepAnnounced(other, "Other");
    other->hide();
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Waiting for Phone A 2"});
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(), QStringList{"Waiting for Phone A 1"});
    status->hide();
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
    EXPECT_EQ(ui::shownAlert(&window), nullptr);

    // Said again about another widget; deleting that one takes it away.
    other->show();
    ui::announce(other, "Done");
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(), (QStringList{"Waiting for Phone A 1", "Done"}));
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Done"});
    delete other;
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
    // The widget's window going hides the text: the alert goes with it.
    status->show();
    ui::announce(status, "Again");
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList{"Again"});
    window.hide();
    window.show();
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());

    // The task ends: what waited is not said, and what was said leaves the tree.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::size_t from = heard.events().size();
    ui::announce(status, "Writing");
    ASSERT_TRUE(heard.settle());
    ui::announce(status, "Applying");
    ui::endAnnouncements(status);
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(from), QStringList{"Writing"});
    EXPECT_EQ(AccessibilityEvents::alertsInTree(&window), QStringList());
}

}  // namespace
}  // namespace quorvane
