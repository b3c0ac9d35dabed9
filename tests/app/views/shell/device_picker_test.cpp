#include "app/views/editor/connection_badge.h"
#include "app/views/editor/editor_view.h"
#include "shell_views_support.h"

#include "app/views/shell/device_picker_view.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/plain_text.h"
#include "tessellon/model/device_identifier.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QtTest/QTest>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QWindow>
#include <QtTest/QTest>

#include <condition_variable>
#include <mutex>

namespace quorvane {
namespace {

using namespace quorvane::testing;

DevicePickerView* pickerOf(MainWindow& window) { return qobject_cast<DevicePickerView*>(window.root()->content()); }

// usbmuxd refuses to tell of devices coming and going: a row then stays until a listing drops
// it, as in the moment between a device leaving and the picker hearing of it.
void refuseEvents(SimWorld& world) {
    world.sim.addFault(simFault(Channel::usbmux, "Listen", Fault::Action::refuse, -1));
}

Fault slowInfo() {
    auto f = simFault(Channel::lockdown, "GetValue", Fault::Action::delayReply, -1);
    f.delay = std::chrono::milliseconds(400);
    return f;
}

TEST(DevicePickerTest, ListsBothLinksOfADeviceAndFillsInItsInformation) {
    WindowWorld w({simPhone("A", {Link::usb, Link::network})});
    w.world.sim.addFault(slowInfo());
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 2; }));
    auto rows = picker->rowViews();
    EXPECT_EQ(rows[0]->symbolName(), "cable.connector");
    EXPECT_EQ(rows[1]->symbolName(), "wifi");
    // Before the device has said who it is: its UDID and an ellipsis.
    EXPECT_EQ(rows[0]->nameText(), "A");
    EXPECT_EQ(rows[0]->detailParts(), (QStringList{"USB", "· …"}));
    EXPECT_EQ(rows[1]->detailParts(), (QStringList{"Wi-Fi", "· …"}));
    EXPECT_TRUE(picker->emptyState()->isHidden());
    // A Wi-Fi row is listed: the start screen does not say every device is attached over USB.
    EXPECT_EQ(picker->findChild<QLabel*>("intro")->text(), "Pick a device.");

    ASSERT_TRUE(waitUntil([&] { return rows[0]->nameText() == "Phone A"; }));
    EXPECT_EQ(rows[0]->detailParts(), (QStringList{"USB", "· iPhone14,2", "· iOS 17.4"}));
    EXPECT_EQ(rows[1]->nameText(), "Phone A");
    // Each row's Connect says whose and which link.
    auto connectName = [](QWidget* row) {
        return QAccessible::queryAccessibleInterface(row->findChild<QPushButton*>("connect"))->text(QAccessible::Name);
    };
    EXPECT_EQ(connectName(rows[0]), "Connect to Phone A over USB");
    EXPECT_EQ(connectName(rows[1]), "Connect to Phone A over Wi-Fi");

    // The new parts start where the name starts, with the one stretch after them.
    QCoreApplication::processEvents();
    for (auto* row : rows) {
        auto* details = row->findChild<QWidget*>("details");
        ASSERT_NE(details, nullptr);
        ASSERT_EQ(details->layout()->count(), 4);
        EXPECT_NE(details->layout()->itemAt(3)->spacerItem(), nullptr);
        EXPECT_EQ(details->layout()->itemAt(0)->widget()->x(), 0);
    }
}

// The first paint does not wait for the device: the list is asked for once the window is on
// screen, and the rows follow by themselves.
TEST(DevicePickerTest, AsksForTheListOnceTheWindowIsOnScreen) {
    WindowWorld w({simPhone("A")});
    auto slowList = simFault(Channel::usbmux, "ListDevices", Fault::Action::delayReply, -1);
    slowList.delay = std::chrono::milliseconds(1200);
    w.world.sim.addFault(slowList);
    w.window->show();
    ASSERT_FALSE(w.window->windowHandle()->isExposed());
    EXPECT_FALSE(w.model->deviceQueue().busy());
    auto* picker = pickerOf(*w.window);
    // Asked and not yet answered: no "No devices" for a device about to be listed.
    ASSERT_TRUE(waitUntil([&] { return w.world.count(Channel::usbmux, "ListDevices") == 1; }));
    EXPECT_FALSE(w.model->listed());
    EXPECT_TRUE(picker->emptyState()->isHidden());
    EXPECT_TRUE(picker->rowViews().empty());
    // Not shown at once: an answer that comes soon is not preceded by it.
    EXPECT_TRUE(picker->lookingLabel()->isHidden());
    // Said once the wait has lasted.
    ASSERT_TRUE(waitUntil([&] { return picker->lookingLabel()->isVisible() || w.model->listed(); }));
    EXPECT_TRUE(picker->lookingLabel()->isVisible());
    EXPECT_EQ(picker->lookingLabel()->text(), QStringLiteral("Looking for devices\u2026"));
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1; }));
    EXPECT_EQ(picker->rowViews()[0]->symbolName(), "cable.connector");
    EXPECT_TRUE(picker->emptyState()->isHidden());
    EXPECT_TRUE(picker->lookingLabel()->isHidden());
}

// A phone plugged in after the start is listed, and one unplugged goes, without Refresh; an
// empty answer after all says "No devices", not that devices are being looked for.
TEST(DevicePickerTest, RowsComeAndGoWithThePhones) {
    WindowWorld w({});
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return w.model->followingDevices(); }));
    EXPECT_FALSE(picker->emptyState()->isHidden());
    EXPECT_TRUE(picker->lookingLabel()->isHidden());

    w.world.sim.addDevice(simPhone("A"));
    ASSERT_TRUE(
        waitUntil([&] { return picker->rowViews().size() == 1 && picker->rowViews()[0]->nameText() == "Phone A"; }));
    EXPECT_TRUE(picker->emptyState()->isHidden());
    w.world.sim.addDevice(simPhone("B"));
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 2; }));
    w.world.sim.setListed("A", false);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1; }));
    EXPECT_EQ(picker->rowViews()[0]->row().udid, "B");
    w.world.sim.setListed("B", false);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().empty() && !picker->emptyState()->isHidden(); }));
    EXPECT_EQ(picker->emptyState()->label(), "No devices");
    EXPECT_EQ(w.world.count(Channel::usbmux, "Listen"), 1u);
}

// A refusal told beside a device's row leaves with the row: after a later good connect and
// usbmuxd stopping, the picker says only that usbmuxd is not running.
TEST(DevicePickerTest, AConnectErrorGoesWithItsDevice) {
    WindowWorld w({simPhone("A")});
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1 && !w.model->info().empty(); }));
    // usbmuxd has no pairing record for it yet.
    auto untrusted = simFault(Channel::usbmux, "ReadPairRecord", Fault::Action::refuse, -1);
    untrusted.resultCode = 2;
    w.world.sim.addFault(untrusted);
    picker->rowViews()[0]->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.model->connectError().has_value(); }));
    EXPECT_TRUE(picker->connectErrorLabel()->text().contains("has not trusted this computer yet"));

    // Unplugged: the row goes, and the sentence about it with it.
    w.world.sim.clearFaults();
    w.world.sim.setListed("A", false);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().empty(); }));
    EXPECT_FALSE(w.model->connectError());
    EXPECT_TRUE(picker->connectErrorLabel()->isHidden());
    // Plugged in and trusted: connected, then disconnected.
    w.world.sim.setListed("A", true);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1; }));
    picker->rowViews()[0]->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() != nullptr; }));
    w.model->disconnect();
    picker = pickerOf(*w.window);
    ASSERT_NE(picker, nullptr);
    w.world.sim.stop();
    picker->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.model->listError().has_value(); }));
    EXPECT_FALSE(picker->emptyState()->isHidden());
    EXPECT_TRUE(picker->connectErrorLabel()->isHidden());
}

// The links' tooltips are made when first asked for, with the same text as ever.
TEST(DevicePickerTest, LinkTooltipsAreMadeWhenAskedFor) {
    WindowWorld w({});
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_NE(picker, nullptr);
    const std::pair<QPushButton*, QString> links[] = {
        {picker->mcpLink(), "Copy the registration for the quorvane-mcp bundled in this app"},
        {picker->historyLink(),
         "Every write to every device from this computer, by the app or by an agent, read from the snapshot folder"}};
    for (const auto& [link, text] : links) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(link->accessibleDescription(), text);
        QHelpEvent ask(QEvent::ToolTip, QPoint(2, 2), link->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(link, &ask);
        EXPECT_EQ(link->toolTip(), ui::toolTipMarkup(text));
        // Asked again, it is the same.
        QCoreApplication::sendEvent(link, &ask);
        EXPECT_EQ(link->toolTip(), ui::toolTipMarkup(text));
        QToolTip::hideText();
    }
}

TEST(DevicePickerTest, InformationWithOnlyANameShowsOnlyTheTransport) {
    WindowWorld w({simPhone("A")});
    auto only = simFault(Channel::lockdown, "GetValue", Fault::Action::replaceReply, -1);
    only.reply =
        PlistValue::dict({{"Request", PlistValue::string("GetValue")},
                          {"Value", PlistValue::dict({{"DeviceName", PlistValue::string("<b>Kitchen</b>\niPad")}})}});
    w.world.sim.addFault(only);
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return !picker->rowViews().empty() && picker->rowViews()[0]->nameText() != "A"; }));
    auto* row = picker->rowViews()[0];
    // Markup shown literally, the line break inert.
    EXPECT_EQ(row->nameText(), QString::fromUtf8("<b>Kitchen</b>\uFFFDiPad"));
    EXPECT_EQ(row->findChild<QLabel*>("name")->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->detailParts(), QStringList{"USB"});
}

TEST(DevicePickerTest, WhileConnectingBothTwinsShowProgressAndEveryOtherConnectWaits) {
    WindowWorld w({simPhone("A", {Link::usb, Link::network}), simPhone("B")});
    auto slow = simFault(Channel::lockdown, "StartSession", Fault::Action::delayReply);
    slow.delay = std::chrono::milliseconds(500);
    w.world.sim.addFault(slow);
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 3 && w.model->info().size() == 2; }));
    auto rows = picker->rowViews();
    rows[1]->connectButton()->click();  // the Wi-Fi link
    EXPECT_EQ(w.model->connectingUDID(), std::optional<std::string>("A"));
    EXPECT_FALSE(rows[0]->progress()->isHidden());
    EXPECT_FALSE(rows[1]->progress()->isHidden());
    EXPECT_TRUE(rows[0]->connectButton()->isHidden());
    EXPECT_TRUE(rows[2]->progress()->isHidden());
    EXPECT_FALSE(rows[2]->connectButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return w.model->editor() != nullptr; }));
    EXPECT_EQ(w.model->connection()->kind(), tessellon::TransportKind::network);
}

TEST(DevicePickerTest, ListAndConnectFailuresShowTheirTexts) {
    WindowWorld w({simPhone("A")});
    refuseEvents(w.world);
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1 && !w.model->info().empty(); }));
    EXPECT_TRUE(picker->connectErrorLabel()->isHidden());

    // The device goes away between listing and connecting.
    w.world.sim.setListed("A", false);
    picker->rowViews()[0]->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.model->connectError().has_value(); }));
    EXPECT_FALSE(picker->connectErrorLabel()->isHidden());
    EXPECT_EQ(
        picker->connectErrorLabel()->text().toStdString(),
        "No devices visible to usbmuxd. Is the device attached by USB? (usbmuxd on Linux lists no Wi-Fi devices).");
    // Red, dark enough to read on the picker's backdrop down to its darkest shade.
    const QColor error = picker->connectErrorLabel()->palette().color(QPalette::WindowText);
    EXPECT_EQ(error, ui::readable(ui::red(), ui::backdropShade(picker->palette())));
    EXPECT_GE(ui::contrastRatio(error, ui::backdropShade(picker->palette())), ui::textContrast);

    w.world.sim.addFault(simFault(Channel::usbmux, "ListDevices", Fault::Action::closeBeforeReply));
    picker->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.model->listError().has_value(); }));
    EXPECT_TRUE(picker->rowViews().empty());
    EXPECT_FALSE(picker->emptyState()->isHidden());
    EXPECT_EQ(picker->emptyState()->label(), "No devices");
    EXPECT_EQ(picker->emptyState()->description(), *w.model->listError());
}

TEST(DevicePickerTest, FirstRunStatesTellWhatToDo) {
    // B was never trusted (usbmuxd has no pairing record); C refuses the record it was given.
    WindowWorld w({simPhone("B"), simPhone("C")});
    auto untrusted = simFault(Channel::usbmux, "ReadPairRecord", Fault::Action::refuse, -1);
    untrusted.udid = "B";
    untrusted.resultCode = 2;
    w.world.sim.addFault(untrusted);
    auto refused = simFault(Channel::lockdown, "StartSession", Fault::Action::errorReply, -1);
    refused.udid = "C";
    refused.errorText = "InvalidHostID";
    w.world.sim.addFault(refused);
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 2 && w.model->info().size() == 2; }));

    const struct {
        const char* udid;
        const char* sentence;
    } cases[] = {
        {"B", "Phone B has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again."},
        {"C", "Phone C no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.udid);
        for (auto* row : picker->rowViews())
            if (row->row().udid == c.udid) row->connectButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !w.model->connectingUDID(); }));
        EXPECT_EQ(picker->connectErrorLabel()->text().toStdString(), c.sentence);
        EXPECT_FALSE(picker->connectErrorLabel()->isHidden());
        // Every wrapped line of the sentence shows.
        w.window->layout()->activate();
        picker->layout()->activate();
        EXPECT_GE(picker->connectErrorLabel()->height(),
                  picker->connectErrorLabel()->heightForWidth(picker->connectErrorLabel()->width()));
        // The device stays listed, with Refresh at hand.
        EXPECT_EQ(picker->rowViews().size(), 2u);
        EXPECT_TRUE(picker->refreshButton()->isVisibleTo(picker));
        EXPECT_EQ(w.model->editor(), nullptr);
    }

    // usbmuxd goes away: its socket is gone.
    w.world.sim.stop();
    picker->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.model->listError().has_value(); }));
    EXPECT_TRUE(picker->rowViews().empty());
    EXPECT_EQ(picker->emptyState()->description(),
              "Quorvane reaches iPhones and iPads through usbmuxd, which is not running. Install the usbmuxd package "
              "(it starts when a device is plugged in), then plug the device in again.");
    picker->layout()->activate();
    EXPECT_GE(picker->emptyState()->height(), picker->emptyState()->heightForWidth(picker->emptyState()->width()));
}

TEST(DevicePickerTest, AnEmptyListShowsTheAttachHintAndShowingRefreshes) {
    WindowWorld w({});
    EXPECT_EQ(w.world.count(Channel::usbmux, "ListDevices"), 0u);
    w.window->show();
    auto* picker = pickerOf(*w.window);
    // Shown once the listing has answered, not before.
    ASSERT_TRUE(waitUntil([&] { return w.model->listed(); }));
    EXPECT_EQ(w.world.count(Channel::usbmux, "ListDevices"), 1u);
    EXPECT_FALSE(picker->emptyState()->isHidden());
    EXPECT_EQ(picker->emptyState()->description(),
              "Attach a device over USB and unlock it. It is listed here as soon as usbmuxd sees it.");
    // Devices are listed over USB only here: no text speaks of Wi-Fi.
    auto* intro = picker->findChild<QLabel*>("intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->text(), "Pick a device attached over USB.");
    for (auto* label : picker->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("Wi-Fi"));
    picker->mcpLink()->click();
    EXPECT_TRUE(w.model->showMCPSetup());
}

TEST(RootViewTest, FollowsTheEditor) {
    WindowWorld w({simPhone("A")});
    w.window->show();
    ASSERT_TRUE(pickerOf(*w.window));
    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    auto* editor = w.window->root()->content();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "editor");
    EXPECT_EQ(w.window->windowTitle(), "Phone A");
    auto* view = qobject_cast<EditorView*>(editor);
    ASSERT_NE(view, nullptr);
    view->disconnectAction()->trigger();
    EXPECT_EQ(w.model->editor(), nullptr);
    EXPECT_TRUE(pickerOf(*w.window));
    // Nothing is connected any more, so the title no longer names the device.
    EXPECT_TRUE(waitUntil([&] { return w.window->windowTitle() == "Quorvane"; }, 5))
        << w.window->windowTitle().toStdString();
}

// What a device says of itself is data: its bidi override and line break show as U+FFFD, as
// the command-line tool prints them, in its row, the row's Connect button as a screen reader
// hears it, the details, and once connected in the window's title and the editor's words.
TEST(DevicePickerTest, WhatADeviceSaysIsShownInert) {
    auto device = simPhone("A");
    device.name = "Evil\u202Egnp.exe\nSecond <b>line</b> \"q\" (a)";
    device.productType = "iPhone14,2\u2066";
    device.productVersion = "17.4\x1B[2J";
    WindowWorld w({device});
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1 && !w.model->info().empty(); }));
    QCoreApplication::processEvents();
    const QString shown = QString::fromUtf8("Evil\uFFFDgnp.exe\uFFFDSecond <b>line</b> \"q\" (a)");
    DeviceRowView* row = picker->rowViews()[0];
    EXPECT_EQ(row->nameText(), shown);
    EXPECT_EQ(row->detailParts(),
              (QStringList{"USB", QString::fromUtf8("· iPhone14,2\uFFFD"), QString::fromUtf8("· iOS 17.4\uFFFD[2J")}));
    QAccessibleInterface* connect = QAccessible::queryAccessibleInterface(row->connectButton());
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->text(QAccessible::Name), "Connect to " + shown + " over USB");
    // The name as it is drawn, its markup and brackets not read as the app's own words.
    QAccessibleInterface* name = QAccessible::queryAccessibleInterface(row->findChild<QLabel*>("name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(QAccessible::Name).toStdString(), shown.toStdString());

    ASSERT_TRUE(SimWorld::connectAndWait(*w.model, "A"));
    auto* view = qobject_cast<EditorView*>(w.window->root()->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(w.window->windowTitle(), shown);
    EXPECT_EQ(view->disconnectAction()->property("plainToolTip").toString(),
              "Disconnect from " + shown + " and return to the device list");
    w.model->noteConnectionLost(QStringLiteral("closed"), ConnectionState::Loss::closed);
    // Lost, or already reconnecting: either way the badge's help names the device.
    const QString help = view->badge()->helpText();
    EXPECT_TRUE(help.contains(shown)) << help.toStdString();
    EXPECT_FALSE(help.contains(QChar(0x202E))) << help.toStdString();
    // What the device said is kept as it said it: a layout saved from it names it so.
    EXPECT_EQ(w.model->info().at("A").name, device.name);
}

// Long names pushed the Connect buttons out of the list.
TEST(DevicePickerTest, HostileNamesKeepTheConnectButtonsInView) {
    for (const auto& [label, name] : hostileNames()) {
        SCOPED_TRACE(label);
        auto device = simPhone("A");
        device.name = name.toStdString();
        WindowWorld w({device});
        w.window->show();
        auto* picker = pickerOf(*w.window);
        ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1 && !w.model->info().empty(); }));
        QCoreApplication::processEvents();
        // As the device link reads it: a name longer than a real device gives is cut.
        EXPECT_EQ(picker->rowViews()[0]->nameText(), QString::fromStdString(tessellon::boundedDeviceText(
                                                         name.toStdString(), tessellon::maximumDeviceNameLength)));
        EXPECT_TRUE(picker->rowViews()[0]->connectButton()->isVisible());
        EXPECT_EQ(unusableReason(w.window.get()), "");
    }
}

// A device refused is told by its sentence beside the phone's row, which stays usable; once it
// is unplugged the sentence goes, with no Refresh. A name of a megabyte shows cut.
TEST(DevicePickerTest, ARefusedDeviceIsToldBesideThePhoneAndGoesWhenUnplugged) {
    auto huge = simPhone("A");
    huge.name = std::string(std::size_t(1) << 20, 'n');
    const std::string odd = "../odd";
    WindowWorld w({huge, simPhone(odd)});
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] {
        return picker->rowViews().size() == 1 && !w.model->info().empty() && picker->refusedLabel()->isVisible();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->rowViews()[0]->nameText(),
              QString(tessellon::maximumDeviceNameLength, QLatin1Char('n')) + QChar(0x2026));
    EXPECT_TRUE(picker->rowViews()[0]->connectButton()->isVisible());
    const QString sentence = picker->refusedLabel()->text();
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("An attached device gives \"../odd\" as its identifier")))
        << sentence.toStdString();
    EXPECT_EQ(sentence, DevicePickerView::refusedText(w.model->refused()));
    EXPECT_GE(picker->refusedLabel()->height(),
              picker->refusedLabel()->heightForWidth(picker->refusedLabel()->width()));
    EXPECT_EQ(unusableReason(w.window.get()), "");

    w.world.sim.setListed(odd, false);
    ASSERT_TRUE(waitUntil([&] { return picker->refusedLabel()->isHidden(); }));
    EXPECT_EQ(picker->refusedLabel()->text(), "");
    EXPECT_EQ(picker->rowViews().size(), 1u);
    EXPECT_TRUE(w.model->followingDevices());
}

// Word-wrapped labels of fixed width were given one line of height and cut top and bottom.
TEST(DevicePickerTest, WrappedSentencesGetTheHeightOfAllTheirLines) {
    WindowWorld w({simPhone("A")});
    refuseEvents(w.world);
    w.window->show();
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1 && !w.model->info().empty(); }));
    w.world.sim.setListed("A", false);
    picker->rowViews()[0]->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.model->connectError().has_value(); }));
    QCoreApplication::processEvents();
    auto* intro = picker->findChild<QLabel*>("intro");
    ASSERT_NE(intro, nullptr);
    for (QLabel* label : {intro, picker->connectErrorLabel()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        ASSERT_TRUE(label->isVisible());
        const int lines = label->heightForWidth(label->width());
        // The error's sentence runs over more than one line; the intro's fits on one.
        if (label != intro) {
            EXPECT_GT(lines, label->fontMetrics().height() * 3 / 2);
        }
        EXPECT_GE(label->height(), lines);
    }
}

// What came and what went, a device at a time and by its USB link when one of those moved.
TEST(DevicePickerNews, DevicesThatCameAndWentBetweenTwoListings) {
    using tessellon::DeviceRow;
    using tessellon::TransportKind;
    using News = DevicePickerView::DeviceNews;
    const DeviceRow aUSB{"A", TransportKind::usb}, aWiFi{"A", TransportKind::network}, bUSB{"B", TransportKind::usb},
        cWiFi{"C", TransportKind::network};
    struct Case {
        const char* what;
        std::vector<DeviceRow> before, after;
        std::vector<News> news;
    };
    const Case cases[] = {
        {"nothing moved", {aUSB, bUSB}, {bUSB, aUSB}, {}},
        {"one came", {aUSB}, {aUSB, bUSB}, {{"B", TransportKind::usb, true}}},
        {"one went", {aUSB, bUSB}, {bUSB}, {{"A", TransportKind::usb, false}}},
        {"both links went: told once, by USB", {aWiFi, aUSB}, {}, {{"A", TransportKind::usb, false}}},
        {"only its Wi-Fi link went", {aUSB, aWiFi}, {aUSB}, {{"A", TransportKind::network, false}}},
        {"the gone first, then the come",
         {aUSB},
         {cWiFi, bUSB},
         {{"A", TransportKind::usb, false}, {"C", TransportKind::network, true}, {"B", TransportKind::usb, true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(DevicePickerView::newsOf(c.before, c.after), c.news) << c.what;

    EXPECT_EQ(DevicePickerView::newsText({"A", TransportKind::usb, true}, "Phone A"), "Phone A was plugged in");
    EXPECT_EQ(DevicePickerView::newsText({"A", TransportKind::usb, false}, "Phone A"), "Phone A was unplugged");
    EXPECT_EQ(DevicePickerView::newsText({"A", TransportKind::network, true}, "Phone A"),
              "Phone A is available over Wi-Fi");
    EXPECT_EQ(DevicePickerView::newsText({"A", TransportKind::network, false}, "Phone A"),
              "Phone A is no longer available over Wi-Fi");
}

// The focus stays on a row still listed, which keeps its controls; when the focused row goes,
// the focus moves to the row in its place, then the one before it, then Refresh.
TEST(DevicePickerTest, TheFocusLeavesARowThatGoesForOneThatStays) {
    WindowWorld w({simPhone("A"), simPhone("B"), simPhone("C")});
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    auto* picker = pickerOf(*w.window);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 3 && w.model->followingDevices(); }));
    auto connectOf = [&](const std::string& udid) -> QWidget* {
        for (auto* row : picker->rowViews())
            if (row->row().udid == udid) return row->connectButton();
        return nullptr;
    };
    QWidget* b = connectOf("B");
    QWidget* c = connectOf("C");
    b->setFocus(Qt::TabFocusReason);

    // Another row goes: the focused one keeps its very button.
    w.world.sim.setListed("A", false);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 2; }));
    EXPECT_EQ(connectOf("B"), b);
    EXPECT_EQ(QApplication::focusWidget(), b);
    // The focused row goes: the row in its place takes the focus.
    w.world.sim.setListed("B", false);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1; }));
    EXPECT_EQ(connectOf("C"), c);
    EXPECT_EQ(QApplication::focusWidget(), c);
    // A row comes before it, and the focused last row goes: the one before it takes the focus.
    w.world.sim.setListed("A", true);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 2; }));
    EXPECT_EQ(QApplication::focusWidget(), c);
    w.world.sim.setListed("C", false);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 1; }));
    EXPECT_EQ(QApplication::focusWidget(), connectOf("A"));
    // The last row goes: Refresh.
    w.world.sim.setListed("A", false);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().empty(); }));
    EXPECT_EQ(QApplication::focusWidget(), picker->refreshButton());
}

TEST(DevicePickerTest, TabVisitsEveryControlInReadingOrderAndLinksActOnReturnAndSpace) {
    WindowWorld w({simPhone("A", {Link::usb, Link::network})});
    w.window->show();
    ASSERT_TRUE(activateAndWait(w.window.get()));
    auto* picker = pickerOf(*w.window);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker->rowViews().size() == 2; }));
    auto rows = picker->rowViews();
    const std::vector<QWidget*> order{rows[0]->connectButton(), rows[1]->connectButton(), picker->refreshButton(),
                                      picker->mcpLink(), picker->historyLink()};
    EXPECT_EQ(tabWalk(order.front()), order);
    const auto back = tabWalk(order.back(), false);
    EXPECT_EQ(back, std::vector<QWidget*>(order.rbegin(), order.rend()));

    // A focused link looks focused.
    QWidget* link = picker->mcpLink();
    picker->refreshButton()->setFocus(Qt::TabFocusReason);
    const QImage plain = link->grab().toImage();
    link->setFocus(Qt::TabFocusReason);
    EXPECT_NE(link->grab().toImage(), plain);

    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_TRUE(w.model->showMCPSetup());
    w.model->setShowMCPSetup(false);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 5));
    w.window->activateWindow();
    picker->historyLink()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker->historyLink(), Qt::Key_Space);
    EXPECT_TRUE(w.model->showWriteHistory());
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// Between two tries the connect waits here until the test lets it go on.
struct TryGate {
    std::mutex mutex;
    std::condition_variable changed;
    int released = 0;
    int waiting = 0;

    void sleep() {
        std::unique_lock lock(mutex);
        const int mine = ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return released >= mine; });
    }
    void release(int n) {
        std::lock_guard lock(mutex);
        released += n;
        changed.notify_all();
    }
    int waiters() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// A phone that has not trusted this computer: the picker says at once what it waits for and
// counts the tries; Cancel ends the wait, with no error and no further tries, and so does
// Escape, as in every sheet.
void waitForTrustThenCancel(bool byEscape) {
    SimWorld world({simPhone("A")});
    auto untrusted = simFault(Channel::usbmux, "ReadPairRecord", Fault::Action::refuse, -1);
    untrusted.resultCode = 2;
    world.sim.addFault(untrusted);
    auto gate = std::make_shared<TryGate>();
    world.options.sleeper = [gate](double) { gate->sleep(); };
    auto model = world.makeModel();
    DevicePickerView picker(model.get());
    picker.resize(800, 700);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return picker.rowViews().size() == 1 && !model->info().empty(); }));
    EXPECT_TRUE(picker.connectStatusLabel()->isHidden());
    EXPECT_TRUE(picker.cancelConnectButton()->isHidden());

    picker.rowViews()[0]->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gate->waiters() == 1; }));
    EXPECT_FALSE(picker.connectStatusLabel()->isHidden());
    EXPECT_FALSE(picker.cancelConnectButton()->isHidden());
    EXPECT_EQ(picker.connectStatusLabel()->text(),
              "Connecting to \u2068Phone A\u2069\u2026 Unlock it and tap Trust if it asks. Attempt 1 of 30.");
    gate->release(1);
    ASSERT_TRUE(waitUntil([&] { return model->connectAttempt() == 2; }));
    EXPECT_EQ(picker.connectStatusLabel()->text(), DevicePickerView::connectStatusText("Phone A", 2, 30));

    ASSERT_TRUE(waitUntil([&] { return gate->waiters() == 2; }));
    if (byEscape) QTest::keyClick(picker.cancelConnectButton(), Qt::Key_Escape);
    else picker.cancelConnectButton()->click();
    EXPECT_FALSE(model->connectingUDID());
    EXPECT_TRUE(picker.connectStatusLabel()->isHidden());
    gate->release(100);
    // The job stops before its next try and leaves no error and no session behind; a list
    // asked for now runs on the device queue after it.
    const auto lists = world.count(Channel::usbmux, "ListDevices");
    model->refreshDevices();
    ASSERT_TRUE(waitUntil([&] { return world.count(Channel::usbmux, "ListDevices") > lists; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->connectError());
    EXPECT_EQ(model->editor(), nullptr);
    EXPECT_EQ(world.count(Channel::usbmux, "ReadPairRecord"), 2u);
    EXPECT_TRUE(picker.rowViews()[0]->connectButton()->isEnabled());
}

TEST(DevicePickerTest, AWaitForTrustSaysWhatItWaitsForCountsTheTriesAndCancels) {
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        waitForTrustThenCancel(byEscape);
    }
}

}  // namespace
}  // namespace quorvane
