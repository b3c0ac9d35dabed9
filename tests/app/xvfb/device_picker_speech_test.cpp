// What the device picker says to a screen reader at the start, heard over the accessibility bus.

#include "views/shell/shell_views_support.h"

#include "accessibility_events.h"
#include "app/core/bidi.h"
#include "app/views/shell/device_picker_view.h"
#include "app/views/ui/spoken_text.h"
#include "app_test_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QtTest/QTest>

#include <chrono>
#include <filesystem>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// The window shown and active, its picker listing PHONES with the model following them; null
// when it never gets there.
DevicePickerView* pickerListing(WindowWorld& w, std::size_t phones) {
    w.window->show();
    if (!activateAndWait(w.window.get())) return nullptr;
    auto* picker = qobject_cast<DevicePickerView*>(w.window->root()->content());
    if (picker == nullptr) return nullptr;
    const bool listed = waitUntil(
        [&] {
            return picker->rowViews().size() == phones && w.model->followingDevices() &&
                   w.model->info().size() == phones;
        },
        10);
    return listed ? picker : nullptr;
}

// usbmuxd slow to give its first list: that devices are being looked for is said once, and
// its notification leaves with the text when the list comes.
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
    EXPECT_EQ(AccessibilityEvents::announcersInTree(w.window.get()), QStringList{looking});
    // Held from the focus until the list would come at once, Refresh and the links are Tab
    // stops again while it is slow.
    for (QWidget* control : {static_cast<QWidget*>(picker->refreshButton()), static_cast<QWidget*>(picker->mcpLink()),
                             static_cast<QWidget*>(picker->historyLink())})
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->objectName().toStdString();

    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1; }, 10));
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements().filter("Looking"), QStringList{looking});
    EXPECT_EQ(AccessibilityEvents::announcersInTree(w.window.get()), QStringList());
}

// Phones plugged in and unplugged while the picker shows: each is said by its name, once; the
// focus on a row that goes moves to the row that stays, and is heard there.
TEST(DevicePickerSpeechTest, APhoneComingOrGoingIsSaidAndTheFocusStaysOnAControl) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A"), simPhone("B")});
    DevicePickerView* picker = pickerListing(w, 2);
    ASSERT_NE(picker, nullptr);
    picker->rowViews()[1]->connectButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == picker->rowViews()[1]->connectButton(); }, 5));

    std::size_t from = heard.events().size();
    w.world.sim.setListed("B", false);
    ASSERT_TRUE(waitUntil([&] { return heard.announcements(from).contains("Phone B was unplugged"); }, 10))
        << heard.transcript().join(" | ").toStdString();
    ASSERT_EQ(picker->rowViews().size(), 1u);
    QWidget* a = picker->rowViews()[0]->connectButton();
    EXPECT_EQ(QApplication::focusWidget(), a);
    const auto stops = heard.focusStops();
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().object.data(), a);
    EXPECT_EQ(stops.back().name, "Connect to Phone A over USB");

    from = heard.events().size();
    w.world.sim.setListed("B", true);
    ASSERT_TRUE(waitUntil([&] { return heard.announcements(from).contains("Phone B was plugged in"); }, 10))
        << heard.transcript().join(" | ").toStdString();
    // A phone never seen before is said by its name, once it is known.
    w.world.sim.addDevice(simPhone("C"));
    ASSERT_TRUE(waitUntil([&] { return heard.announcements(from).contains("Phone C was plugged in"); }, 10))
        << heard.transcript().join(" | ").toStdString();
    ASSERT_TRUE(afterDeviceQueue(w.model->executors()));
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(from), (QStringList{"Phone B was plugged in", "Phone C was plugged in"}));
    EXPECT_EQ(QApplication::focusWidget(), a);
}

// The only phone unplugged with the focus on its Connect: the focus goes to Refresh, which
// says that no device is listed and why as it arrives; the notice is not said a second time
// before the unplug is.
TEST(DevicePickerSpeechTest, TheLastPhoneUnpluggedIsSaidOnceWithTheNoticeOnRefresh) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")});
    DevicePickerView* picker = pickerListing(w, 1);
    ASSERT_NE(picker, nullptr);
    picker->rowViews()[0]->connectButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == picker->rowViews()[0]->connectButton(); }, 5));

    const std::size_t from = heard.events().size();
    w.world.sim.setListed("A", false);
    ASSERT_TRUE(waitUntil([&] { return heard.announcements(from).contains("Phone A was unplugged"); }, 10))
        << heard.transcript().join(" | ").toStdString();
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(from), QStringList{"Phone A was unplugged"})
        << heard.transcript().join(" | ").toStdString();
    EXPECT_EQ(QApplication::focusWidget(), picker->refreshButton());
    const auto stops = heard.focusStops();
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().object.data(), picker->refreshButton());
    EXPECT_TRUE(stops.back().spoken().startsWith("Refresh, No devices. "))
        << heard.transcript().mid(int(from)).join(" | ").toStdString();
}

// The window opens with the focus straight on the first Connect: Refresh, the first control
// while the list is on its way, is not heard first.
TEST(DevicePickerSpeechTest, TheFirstFocusIsTheFirstConnect) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    WindowWorld w({simPhone("A")});
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    ASSERT_TRUE(waitUntil(
        [] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "connect"; }, 10));
    ASSERT_TRUE(afterDeviceQueue(w.model->executors()));
    auto* picker = qobject_cast<DevicePickerView*>(w.window->root()->content());
    ASSERT_NE(picker, nullptr);
    ASSERT_FALSE(picker->rowViews().empty());
    const auto stops = heard.focusStops();
    ASSERT_FALSE(stops.empty());
    for (const auto& stop : stops)
        EXPECT_EQ(stop.object.data(), picker->rowViews().front()->connectButton())
            << heard.transcript().join(" | ").toStdString();
}

// usbmuxd not running at the start: the focus rests on Refresh, which says why no device is
// listed; once usbmuxd answers, the devices it lists are said, and Refresh no longer says it.
TEST(DevicePickerSpeechTest, WithoutUsbmuxdRefreshSaysWhyAndTheDevicesItThenListsAreSaid) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    test_support::TempFolder run{"quorvane-run"};
    const auto socket = run.path() / "usbmuxd";
    WindowWorld w({simPhone("A")}, {}, socket.string());
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    auto* picker = qobject_cast<DevicePickerView*>(w.window->root()->content());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w.model->listError().has_value(); }, 10));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == picker->refreshButton(); }, 5));
    ASSERT_TRUE(afterDeviceQueue(w.model->executors()));
    const auto stops = heard.focusStops();
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().object.data(), picker->refreshButton());
    EXPECT_EQ(stops.back().spoken(), "Refresh, No devices. " + ui::spokenWords(*w.model->listError()));
    for (const auto& stop : stops)
        EXPECT_EQ(stop.object.data(), picker->refreshButton()) << stop.spoken().toStdString();

    const std::size_t from = heard.events().size();
    std::filesystem::create_symlink(w.world.sim.socketPath(), socket);
    ASSERT_TRUE(waitUntil([&] { return heard.announcements(from).contains("Phone A is available over USB"); }, 10))
        << heard.transcript().join(" | ").toStdString();
    ASSERT_TRUE(afterDeviceQueue(w.model->executors()));
    ASSERT_TRUE(heard.settle());
    EXPECT_EQ(heard.announcements(from), QStringList{"Phone A is available over USB"});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picker->refreshButton())->text(QAccessible::Description), "");
}

}  // namespace
}  // namespace quorvane
