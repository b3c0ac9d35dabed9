// What the device picker says to a screen reader at the start, heard over the accessibility bus.

#include "views/shell/shell_views_support.h"

#include "accessibility_events.h"
#include "app/views/shell/device_picker_view.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <chrono>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// usbmuxd slow to give its first list: that devices are being looked for is said once, and
// its alert leaves with the text when the list comes.
TEST(DevicePickerSpeechTest, LookingForDevicesIsSaidOnceUntilTheListComes) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")});
    auto slowList = simFault(Channel::usbmux, "ListDevices", Fault::Action::delayReply, -1);
    slowList.delay = std::chrono::milliseconds(1500);
    w.world.sim.addFault(slowList);
    w.window->show();
    auto* picker = qobject_cast<DevicePickerView*>(w.window->root()->content());
    ASSERT_NE(picker, nullptr);
    const QString looking = QStringLiteral("Looking for devices\u2026");

    ASSERT_TRUE(waitUntil([&] { return heard.announcements().contains(looking); }, 5))
        << heard.transcript().join(" | ").toStdString();
    EXPECT_FALSE(w.model->listed());
    EXPECT_TRUE(picker->lookingLabel()->isVisible());
    EXPECT_EQ(AccessibilityEvents::alertsInTree(w.window.get()), QStringList{looking});

    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1; }, 10));
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements().filter("Looking"), QStringList{looking});
    EXPECT_EQ(AccessibilityEvents::alertsInTree(w.window.get()), QStringList());
}

}  // namespace
}  // namespace quorvane
