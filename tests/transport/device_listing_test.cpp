#include "transport/sim_support.h"

#include "tessellon/model/device_identifier.h"

using namespace tessellon;
using namespace sim_test;

namespace {

std::int64_t connectedDeviceID(const Simulator& sim, std::size_t index) {
    std::vector<std::int64_t> ids;
    for (const auto& r : sim.recordedRequests(Channel::usbmux)) {
        if (r.name == "Connect") ids.push_back(*r.body.find("DeviceID")->asInteger());
    }
    return index < ids.size() ? ids[index] : -1;
}

} // namespace

TEST(DeviceListing, RowsAndSummariesOverUsbWifiAndBoth) {
    DeviceScenario both = phone("UDID-BOTH", {Link::usb, Link::network});
    both.name = "Both";
    both.productType = "iPhone15,3";
    both.productVersion = "17.2";
    DeviceScenario wifi = phone("UDID-WIFI", {Link::network});
    wifi.name = "Air";
    DeviceScenario usb = phone("UDID-USB", {Link::usb});
    SimLink link({both, wifi, usb});

    const std::vector<DeviceRow> rows = DeviceConnection::listRows(link.options).rows;
    EXPECT_EQ(rows, (std::vector<DeviceRow>{{"UDID-BOTH", TransportKind::usb},
                                            {"UDID-BOTH", TransportKind::network},
                                            {"UDID-WIFI", TransportKind::network},
                                            {"UDID-USB", TransportKind::usb}}));

    link.sim->clearRecordedRequests();
    const std::vector<DeviceSummary> summaries = DeviceConnection::list(link.options);
    EXPECT_EQ(summaries,
              (std::vector<DeviceSummary>{{"UDID-BOTH", TransportKind::usb, "Both", "iPhone15,3", "17.2"},
                                          {"UDID-BOTH", TransportKind::network, "Both", "iPhone15,3", "17.2"},
                                          {"UDID-WIFI", TransportKind::network, "Air", "iPhone14,2", "17.4"},
                                          {"UDID-USB", TransportKind::usb, "Phone UDID-USB", "iPhone14,2", "17.4"}}));
    // Each device is asked once, without a session.
    EXPECT_EQ(link.count(Channel::lockdown, "GetValue"), 3u);
    EXPECT_EQ(link.count(Channel::lockdown, "StartSession"), 0u);
}

// One entry per device, however many links reach it.
TEST(DeviceListing, DevicesMergeTheLinksOfOneUdid) {
    using Row = DeviceSummary;
    const auto usb = TransportKind::usb;
    const auto wifi = TransportKind::network;
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<ListedDevice> devices;
        std::vector<TransportKind> preferred;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"none", {}, {}, {}},
        {"one link", {{"A", usb, "A", "iPhone14,2", "17.4"}}, {{"A", {usb}, "A", "iPhone14,2", "17.4"}}, {usb}},
        {"two links of one device",
         {{"A", wifi, "A", "iPhone14,2", "17.4"}, {"A", usb, "A", "iPhone14,2", "17.4"}},
         {{"A", {wifi, usb}, "A", "iPhone14,2", "17.4"}}, {usb}},
        {"Wi-Fi only", {{"A", wifi, std::nullopt, std::nullopt, std::nullopt}},
         {{"A", {wifi}, std::nullopt, std::nullopt, std::nullopt}}, {wifi}},
        {"kept in first appearance, interleaved",
         {{"B", usb, "B", {}, {}}, {"A", usb, "A", {}, {}}, {"B", wifi, "B", {}, {}}},
         {{"B", {usb, wifi}, "B", {}, {}}, {"A", {usb}, "A", {}, {}}}, {usb, usb}},
        {"a later row fills in facts", {{"A", usb, std::nullopt, {}, {}}, {"A", wifi, "A", "iPad13,1", "16.0"}},
         {{"A", {usb, wifi}, "A", "iPad13,1", "16.0"}}, {usb}},
        {"the same link twice counts once", {{"A", usb, "A", {}, {}}, {"A", usb, "A", {}, {}}},
         {{"A", {usb}, "A", {}, {}}}, {usb}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::vector<ListedDevice> devices = devicesOf(c.rows);
        EXPECT_EQ(devices, c.devices) << c.name;
        ASSERT_EQ(devices.size(), c.preferred.size()) << c.name;
        for (std::size_t i = 0; i < devices.size(); ++i)
            EXPECT_EQ(devices[i].preferredTransport(), c.preferred[i]) << c.name;
    }

    SimLink link({phone("UDID-BOTH", {Link::usb, Link::network}), phone("UDID-WIFI", {Link::network})});
    const AttachedDevices attached = DeviceConnection::devices(link.options);
    EXPECT_TRUE(attached.refused.empty());
    const std::vector<ListedDevice>& listed = attached.devices;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].udid, "UDID-BOTH");
    EXPECT_EQ(listed[0].transports, (std::vector<TransportKind>{usb, wifi}));
    EXPECT_EQ(listed[1].transports, (std::vector<TransportKind>{wifi}));
}

TEST(DeviceListing, LockdownInfoPrefersUsbAndIsAbsentForUnlistedDevices) {
    SimLink link({phone("A", {Link::network, Link::usb}), phone("B", {Link::network})});
    ASSERT_TRUE(DeviceConnection::lockdownInfo("A", link.options));
    EXPECT_EQ(connectedDeviceID(*link.sim, 0), link.sim->deviceIDs("A")[1]); // the USB entry
    ASSERT_TRUE(DeviceConnection::lockdownInfo("B", link.options));
    EXPECT_EQ(connectedDeviceID(*link.sim, 1), link.sim->deviceIDs("B")[0]);
    EXPECT_EQ(DeviceConnection::lockdownInfo("NOPE", link.options), std::nullopt);
}

TEST(DeviceListing, LockdownInfoFieldsFromTheValueDictionary) {
    struct Case {
        const char* name;
        std::optional<PlistValue> reply; // the GetValue reply
        std::optional<LockdownInfo> expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"all text", std::nullopt, LockdownInfo{"Phone A", "iPhone14,2", "17.4"}},
        {"name not text",
         PlistValue::dict({{"Value", PlistValue::dict({{"DeviceName", PlistValue::integer(5)},
                                                        {"ProductType", str("iPad13,1")},
                                                        {"ProductVersion", str("16.0")}})}}),
         LockdownInfo{std::nullopt, "iPad13,1", "16.0"}},
        {"value not a dict", PlistValue::dict({{"Value", str("x")}}), LockdownInfo{}},
        {"refused", PlistValue::dict({{"Error", str("MissingValue")}}), LockdownInfo{}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SimLink link({phone("A")});
        if (c.reply) link.sim->addFault(replacing(Channel::lockdown, "GetValue", *c.reply));
        EXPECT_EQ(DeviceConnection::lockdownInfo("A", link.options), c.expected) << c.name;
    }
}

// A reply whose text refers to U+0000 is refused whole: the device is not named by the part
// before it ("Ph" for "Ph&#0;one", "17" for "17&#0;5").
TEST(DeviceListing, LockdownInfoOfAReplyReferringToNulIsRefused) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "<key>Request</key><string>GetValue</string>\n<key>Value</key>\n<dict>\n";
    const std::vector<std::pair<const char*, std::string>> replies = {
        {"in a name", "<key>DeviceName</key><string>Ph&#0;one</string>\n"
                      "<key>ProductVersion</key><string>17.4</string>\n"},
        {"in a version", "<key>DeviceName</key><string>Phone</string>\n"
                         "<key>ProductVersion</key><string>17&#x0;5</string>\n"},
        {"in a key", "<key>DeviceName</key><string>Phone</string>\n<key>Device&#0;Name</key><string>P</string>\n"},
    };
    for (const auto& [name, values] : replies) {
        SimLink link({phone("A")});
        Fault raw = fault(Channel::lockdown, "GetValue", Fault::Action::replaceReplyText);
        raw.replyText = head + values + "</dict>\n</dict>\n</plist>\n";
        link.sim->addFault(raw);
        EXPECT_EQ(DeviceConnection::lockdownInfo("A", link.options), LockdownInfo{}) << name;
    }
}

TEST(DeviceListing, LockdownInfoIsAbsentWhenLockdownCannotBeReached) {
    SimLink link({phone("A")});
    Fault refuse = fault(Channel::usbmux, "Connect", Fault::Action::refuse);
    refuse.resultCode = 3;
    link.sim->addFault(refuse);
    EXPECT_EQ(DeviceConnection::lockdownInfo("A", link.options), std::nullopt);
    // list() still lists the device, with absent facts.
    link.sim->addFault(refuse);
    EXPECT_EQ(DeviceConnection::list(link.options),
              (std::vector<DeviceSummary>{{"A", TransportKind::usb, std::nullopt, std::nullopt, std::nullopt}}));
}

TEST(DeviceListing, ListedDeviceMatchesUdidAndKind) {
    SimLink link({phone("A", {Link::usb}), phone("B", {Link::usb, Link::network})});
    EXPECT_EQ(DeviceConnection::listedDevice("A", TransportKind::network, link.options), std::nullopt);
    const auto usbA = DeviceConnection::listedDevice("A", TransportKind::usb, link.options);
    ASSERT_TRUE(usbA);
    EXPECT_EQ(usbA->deviceID, link.sim->deviceIDs("A")[0]);
    const auto wifiB = DeviceConnection::listedDevice("B", TransportKind::network, link.options);
    ASSERT_TRUE(wifiB);
    EXPECT_EQ(*wifiB, (USBMuxDevice{link.sim->deviceIDs("B")[1], "B", "Network"}));
    EXPECT_EQ(DeviceConnection::listedDevice("C", TransportKind::usb, link.options), std::nullopt);
}

TEST(DeviceListing, EmptyListIsNoError) {
    SimLink link({phone("A")});
    link.sim->setListNothing(true);
    EXPECT_EQ(DeviceConnection::listRows(link.options), DeviceRows{});
    EXPECT_TRUE(DeviceConnection::list(link.options).empty());
}

TEST(DeviceListing, WaitForListingPollsOnAnInjectedClock) {
    SimLink link({phone("A")});
    link.sim->setListed("A", false);
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    link.options.clock = [now] { return *now; };
    auto sleeps = std::make_shared<std::vector<double>>();
    auto appearAfter = std::make_shared<std::size_t>(0); // 0: never
    Simulator* sim = link.sim.get();
    link.options.sleeper = [now, sleeps, appearAfter, sim](double seconds) {
        sleeps->push_back(seconds);
        *now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        if (sleeps->size() == *appearAfter) sim->setListed("A", true);
    };

    // Time runs out: slept 3 then the 2 that were left, looked three times.
    EXPECT_EQ(DeviceConnection::waitForListing("A", TransportKind::usb, 5.0, 3.0, link.options), std::nullopt);
    EXPECT_EQ(*sleeps, (std::vector<double>{3.0, 2.0}));
    EXPECT_EQ(link.count(Channel::usbmux, "ListDevices"), 3u);

    // It appears after the second sleep.
    sleeps->clear();
    *appearAfter = 2;
    const auto found = DeviceConnection::waitForListing("A", TransportKind::usb, 60.0, 3.0, link.options);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->udid, "A");
    EXPECT_EQ(*sleeps, (std::vector<double>{3.0, 3.0}));

    // A zero time-out looks exactly once.
    link.sim->clearRecordedRequests();
    sleeps->clear();
    *appearAfter = 0;
    link.sim->setListed("A", false);
    EXPECT_EQ(DeviceConnection::waitForListing("A", TransportKind::usb, 0.0, 1.0, link.options), std::nullopt);
    EXPECT_EQ(link.count(Channel::usbmux, "ListDevices"), 1u);
    EXPECT_TRUE(sleeps->empty());
}

TEST(DeviceListing, DaemonNotRunning) {
    transport_test::TempDir dir;
    DeviceLinkOptions options;
    options.socketPath = (dir.path / "no-daemon").string();
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    options.clock = [now] { return *now; };
    options.sleeper = [now](double seconds) {
        *now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    };
    const std::string refused = TransportError::posix("connect(" + options.socketPath + ")", ENOENT).description();
    EXPECT_EQ(errorText([&] { DeviceConnection::listRows(options); }), refused);
    EXPECT_EQ(errorText([&] { DeviceConnection::list(options); }), refused);
    EXPECT_EQ(DeviceConnection::lockdownInfo("A", options), std::nullopt);
    EXPECT_EQ(DeviceConnection::listedDevice("A", TransportKind::usb, options), std::nullopt);
    EXPECT_EQ(DeviceConnection::waitForListing("A", TransportKind::usb, 2.0, 0.5, options), std::nullopt);
}

// A device's identifier becomes folder names: one that no real device has is refused where
// usbmuxd's list is read, by every door a program lists or picks devices through, with a
// sentence that names it safely, and nothing is asked of it; the device beside it is listed
// and used as ever.
TEST(DeviceListing, AnIdentifierNoRealDeviceHasIsRefusedByNameAndTheOthersStay) {
    const std::string good = "00008110-001A2B3C4D5E801E";
    const std::vector<std::string> hostile = {
        "",
        "..",
        "/home/someone/.config/autostart",
        "00008110/AAAA",
        "00008110:AAAA",
        "A\x1b[2JB",
        "A\nB",
        std::string(maximumDeviceIdentifierLength + 1, 'A'),
    };
    for (const std::string& udid : hostile) {
        SCOPED_TRACE(::testing::PrintToString(udid));
        SimLink link({phone(good), phone(udid)});
        const RefusedDevice refused{udid, TransportKind::usb, *deviceIdentifierProblem(udid)};
        const DeviceConnectionError expected = DeviceConnectionError::refusedIdentifier(udid);
        EXPECT_EQ(DeviceConnectionError::refused(refused), expected);

        EXPECT_EQ(DeviceConnection::listRows(link.options), (DeviceRows{{{good, TransportKind::usb}}, {refused}}));
        const AttachedDevices attached = DeviceConnection::devices(link.options);
        ASSERT_EQ(attached.devices.size(), 1u);
        EXPECT_EQ(attached.devices[0].udid, good);
        EXPECT_EQ(attached.devices[0].name, "Phone " + good);
        EXPECT_EQ(attached.refused, std::vector<RefusedDevice>{refused});
        ASSERT_EQ(DeviceConnection::list(link.options).size(), 1u);
        EXPECT_EQ(USBMuxClient(link.options.socketPath).listDevices(),
                  (std::vector<USBMuxDevice>{{link.sim->deviceIDs(good)[0], good, "USB"}}));
        EXPECT_EQ(DeviceConnection::lockdownInfo(udid, link.options), std::nullopt);
        EXPECT_EQ(DeviceConnection::listedDevice(udid, TransportKind::usb, link.options), std::nullopt);
        // Only the device beside it was asked its name, and it can be opened.
        EXPECT_EQ(link.count(Channel::lockdown, "GetValue"), 2u);
        auto opened = DeviceConnection::connect(good, false, 1, 0.0, link.options);
        EXPECT_TRUE(opened->isAlive());
        opened->close();
        link.sim->clearRecordedRequests();

        // Named, or with none named while it is attached, it is refused by its sentence.
        const std::vector<std::function<void()>> doors = {
            [&] { DeviceConnection::connect(udid, false, 1, 0.0, link.options); },
            [&] { DeviceConnection::connect(std::nullopt, false, 1, 0.0, link.options); },
        };
        for (const auto& door : doors) {
            try {
                door();
                ADD_FAILURE() << "not refused";
            } catch (const DeviceConnectionError& error) {
                EXPECT_EQ(error, expected);
                EXPECT_EQ(error.failureKind(), FailureKind::deviceUnavailable);
                const std::string sentence = error.what();
                EXPECT_NE(sentence.find(shownDeviceIdentifier(udid)), std::string::npos) << sentence;
                EXPECT_NE(sentence.find(*deviceIdentifierProblem(udid)), std::string::npos) << sentence;
                EXPECT_EQ(sentence.find_first_of("\n\x1b"), std::string::npos) << sentence;
            }
        }
        EXPECT_EQ(link.count(Channel::usbmux, "Connect"), 0u);
    }
    // Identifiers as real devices give them, old and new, are listed as they are.
    const std::string older = "0123456789abcdef0123456789abcdef01234567";
    SimLink link({phone(good), phone(older)});
    EXPECT_EQ(DeviceConnection::listRows(link.options),
              (DeviceRows{{{good, TransportKind::usb}, {older, TransportKind::usb}}, {}}));
}

// Two devices that give one identifier over one link cannot both be it: which one a call
// reached would be chance, and they would share its folders. Every link giving it is refused by
// name (which device the other link reaches cannot be told); one device over USB and Wi-Fi is
// one device.
TEST(DeviceListing, TwoDevicesGivingOneIdentifierOverOneLinkAreRefused) {
    const std::string shared = "00008110-001A2B3C4D5E801E";
    SimLink link({phone("OTHER"), phone(shared, {Link::usb, Link::network, Link::usb}),
                  phone("BOTH", {Link::usb, Link::network})});
    const std::string problem = "another device attached over USB gives it too";
    const RefusedDevice overUsb{shared, TransportKind::usb, problem};
    const RefusedDevice overWifi{shared, TransportKind::network, problem};

    EXPECT_EQ(
        DeviceConnection::listRows(link.options),
        (DeviceRows{{{"OTHER", TransportKind::usb}, {"BOTH", TransportKind::usb}, {"BOTH", TransportKind::network}},
                    {overUsb, overWifi}}));
    const AttachedDevices attached = DeviceConnection::devices(link.options);
    ASSERT_EQ(attached.devices.size(), 2u);
    EXPECT_EQ(attached.devices[0].udid, "OTHER");
    EXPECT_EQ(attached.devices[1].transports, (std::vector<TransportKind>{TransportKind::usb, TransportKind::network}));
    EXPECT_EQ(attached.refused, (std::vector<RefusedDevice>{overUsb, overWifi}));

    const std::string sentence = DeviceConnectionError::refused(overUsb).description();
    EXPECT_NE(sentence.find("\"" + shared + "\""), std::string::npos) << sentence;
    EXPECT_NE(sentence.find(problem), std::string::npos) << sentence;
    EXPECT_EQ(DeviceConnection::lockdownInfo(shared, link.options), std::nullopt);
    for (const TransportKind kind : {TransportKind::usb, TransportKind::network})
        EXPECT_EQ(DeviceConnection::listedDevice(shared, kind, link.options), std::nullopt);
    for (const bool wifi : {false, true})
        EXPECT_EQ(errorText([&] { DeviceConnection::connect(shared, wifi, 1, 0.0, link.options); }), sentence);
    // Only the other two devices were asked anything.
    EXPECT_EQ(link.count(Channel::lockdown, "GetValue"), 2u);
    EXPECT_EQ(link.count(Channel::usbmux, "Connect"), 2u);
}

// What a device says of itself is cut where it is read, however much it says: a name of ten
// megabytes lists as one a real device could have, ending in "…".
TEST(DeviceListing, WhatADeviceSaysOfItselfIsCutWhereItIsRead) {
    DeviceScenario huge = phone("HUGE");
    huge.name = std::string(10u << 20, 'n');
    huge.productType = std::string(1u << 20, 't');
    huge.productVersion = std::string(maximumDeviceFactLength + 1, '7');
    DeviceScenario plain = phone("PLAIN");
    plain.name = std::string(maximumDeviceNameLength, 'p');
    SimLink link({huge, plain});

    const LockdownInfo cut{std::string(maximumDeviceNameLength, 'n') + "\u2026",
                           std::string(maximumDeviceFactLength, 't') + "\u2026",
                           std::string(maximumDeviceFactLength, '7') + "\u2026"};
    EXPECT_EQ(DeviceConnection::lockdownInfo("HUGE", link.options), cut);
    const std::vector<ListedDevice> devices = DeviceConnection::devices(link.options).devices;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, cut.name);
    EXPECT_EQ(devices[0].productType, cut.productType);
    EXPECT_EQ(devices[0].productVersion, cut.productVersion);
    EXPECT_EQ(devices[1].name, plain.name);
    EXPECT_EQ(devices[1].productType, plain.productType);
}
