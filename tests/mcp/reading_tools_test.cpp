// list_devices, get_layout, get_installed_apps and get_icon against a simulated device.
#include "device_world.h"

#include "tessellon/model/device_identifier.h"
#include "tessellon/transport/device_connection.h"

#include <gtest/gtest.h>

using namespace quorvane::testing;

namespace {

// The udid of standardPhone. Replies are compared against it, and tests that need a second device
// copy the scenario and replace the udid.
const std::string phoneUdid = "00008101-0000000000000001";

// Builds one simulated phone that both USB and the network can reach. It has five installed apps
// from the list, and a sixth with no name is added below. The first icon-state group is the dock,
// holding Safari. The two groups after it are pages, and the first page holds an app, a folder and
// a medium widget in that order. Tests that need a variant copy this scenario and change fields.
simdevice::DeviceScenario standardPhone() {
    auto device =
        phone(phoneUdid,
              {{"com.apple.mobilesafari", "Safari"},
               {"com.apple.MobileSMS", "Messages"},
               {"com.apple.mobilenotes", "Notes"},
               {"com.apple.calculator", "Calculator"},
               {"com.example.blank", ""}},
              iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                         {appEntry("com.apple.mobilenotes", "Notes"),
                          folderEntry("Utilities", {appEntry("com.apple.calculator", "Calculator")}),
                          widgetEntry("6A1E2B3C-0000-4000-8000-000000000001", "medium", "com.apple.mobilenotes")},
                         {appEntry("com.apple.MobileSMS", "Messages")}}));
    // With two links, the one device appears under two transports. list_devices must merge them
    // into one entry, whose "transport" is USB and whose "transports" lists both.
    device.links = {simdevice::Link::usb, simdevice::Link::network};
    device.productType = "iPhone15,2";
    device.productVersion = "17.5";
    // Name and second field are both nullopt. get_installed_apps must then leave out the "name"
    // key, unlike com.example.blank, whose empty name is kept.
    device.installedApps.push_back({"com.example.nameless", std::nullopt, std::nullopt});
    // Only Safari gets icon bytes. A get_icon call for any other installed app reaches a device
    // reply without pngData.
    device.iconPNGs["com.apple.mobilesafari"] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 0xFF};
    return device;
}

} // namespace

TEST(McpReadingTools, ListDevicesShowsBothLinksOfOneDevice) {
    DeviceWorld world({standardPhone()});
    auto server = world.startServer();
    // Called with no arguments, and the single device is still found. The expected body has count
    // 1 even though the device has two links.
    const ToolReply reply = server->call("list_devices");
    EXPECT_FALSE(reply.isError);
    // One device, as usbmuxd lists it twice: the link a call takes, and every link.
    const Json device = {{"udid", phoneUdid},    {"name", "Phone 0000"}, {"model", "iPhone15,2"},
                         {"iosVersion", "17.5"}, {"transport", "USB"},   {"transports", {"USB", "Wi-Fi"}}};
    EXPECT_EQ(reply.body, Json({{"count", 1}, {"devices", {device}}}));
}

TEST(McpEndToEnd, GetLayoutRendersLayoutMetricsFingerprintAndDevice) {
    REQUIRE_PRIVATE_RUN();
    DeviceWorld world({standardPhone()}, DeviceWorld::Servers::programs);
    auto server = world.startServer();
    const ToolReply reply = server->call("get_layout");
    ASSERT_FALSE(reply.isError) << reply.rawText;
    const Json& body = reply.body;
    // The dock is the first icon-state group. The item indexes checked below follow the order
    // given in standardPhone.
    EXPECT_EQ(body.at("dock"), Json::parse(R"([{"app":"com.apple.mobilesafari","name":"Safari"}])"));
    ASSERT_EQ(body.at("pages").size(), 2u);
    EXPECT_EQ(body.at("pages")[0].at("page"), 1);
    EXPECT_EQ(body.at("pages")[0].at("items")[1].at("folder"), "Utilities");
    EXPECT_EQ(body.at("pages")[0].at("items")[2].at("widget"), "6A1E2B3C-0000-4000-8000-000000000001");
    // pageSlotCapacity 24 is the 4 columns times 6 rows reported alongside it.
    EXPECT_EQ(body.at("metrics"), Json::parse(R"({"columns":4,"rows":6,"pageSlotCapacity":24,"dockCapacity":4,
        "maxPages":15,"folderPageCapacity":9,
        "widgetSlotCosts":{"small":4,"medium":8,"large":16,"extraLarge":32}})"));
    EXPECT_EQ(body.at("device"), Json({{"udid", phoneUdid},
                                       {"name", "Phone 0000"},
                                       {"model", "iPhone15,2"},
                                       {"iosVersion", "17.5"},
                                       {"transport", "USB"},
                                       {"transports", {"USB", "Wi-Fi"}}}));
    // Only the length is checked here. Its value is compared with the Wi-Fi read below.
    const std::string fingerprint = body.at("baselineFingerprint");
    EXPECT_EQ(fingerprint.size(), 64u);

    // The same state read over the Wi-Fi entry has the same fingerprint; a string "true" is not true.
    const ToolReply wifi = server->call("get_layout", {{"network", true}});
    EXPECT_EQ(wifi.body.at("device").at("transport"), "Wi-Fi");
    EXPECT_EQ(wifi.body.at("baselineFingerprint"), fingerprint);
    // The JSON string "true" leaves the transport on USB, while the number 1 selects Wi-Fi.
    // Strings are not taken as truth values, but numbers are.
    EXPECT_EQ(server->call("get_layout", {{"network", "true"}}).body.at("device").at("transport"), "USB");
    EXPECT_EQ(server->call("get_layout", {{"network", 1}}).body.at("device").at("transport"), "Wi-Fi");
    // A UDID that is not a string is refused, never taken for the first device; so is an unknown one.
    for (const Json& udid : {Json(5), Json(nullptr), Json::array({phoneUdid})}) {
        const ToolReply wrongType = server->call("get_layout", {{"udid", udid}});
        EXPECT_EQ(wrongType.body, Json({{"error", "invalid_argument"}, {"message", "`udid` must be a string"}}))
            << udid;
    }
    // An unknown udid is a device_unavailable error, not invalid_argument. The body lists the
    // devices that are attached.
    const ToolReply unknown = server->call("get_layout", {{"udid", "nope"}});
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.body.at("error"), "device_unavailable");
    EXPECT_EQ(unknown.body.at("message"),
              "no attached device is \"nope\" (those attached are listed); nothing was read or written");
    ASSERT_EQ(unknown.body.at("devices").size(), 1u);
    EXPECT_EQ(unknown.body.at("devices")[0].at("udid"), phoneUdid);
}

TEST(McpReadingTools, InstalledAppsKeepEmptyNamesAndOmitMissingOnes) {
    DeviceWorld world({standardPhone()});
    auto server = world.startServer();
    const ToolReply reply = server->call("get_installed_apps", {{"udid", phoneUdid}});
    ASSERT_FALSE(reply.isError) << reply.rawText;
    // Six apps: the five given to phone() plus com.example.nameless.
    EXPECT_EQ(reply.body.at("count"), 6);
    const Json& apps = reply.body.at("apps");
    ASSERT_EQ(apps.size(), 6u);
    // Ordered by bundle identifier.
    for (std::size_t i = 1; i < apps.size(); ++i)
        EXPECT_LT(apps[i - 1].at("bundleID").get<std::string>(), apps[i].at("bundleID").get<std::string>());
    // Returns a null Json when no app has the id, which makes the comparisons below fail.
    auto find = [&](const std::string& id) {
        for (const Json& app : apps)
            if (app.at("bundleID") == id) return app;
        return Json();
    };
    EXPECT_EQ(find("com.example.blank"), Json({{"bundleID", "com.example.blank"}, {"name", ""}}));
    EXPECT_EQ(find("com.example.nameless"), Json({{"bundleID", "com.example.nameless"}}));
    EXPECT_EQ(find("com.apple.mobilesafari"), Json({{"bundleID", "com.apple.mobilesafari"}, {"name", "Safari"}}));
}

TEST(McpReadingTools, GetIconReturnsTheDeviceBytesAsBase64) {
    DeviceWorld world({standardPhone()});
    auto server = world.startServer();
    // Both transports must return the same image content.
    for (bool network : {false, true}) {
        const ToolReply reply =
            server->call("get_icon", {{"bundle_id", "com.apple.mobilesafari"}, {"network", network}});
        EXPECT_FALSE(reply.isError);
        EXPECT_EQ(reply.content, Json::parse(R"([{"data":"iVBORwABAgP\/","mimeType":"image\/png","type":"image"}])"));
    }
    // No icon data in the reply: the device broke the protocol.
    const ToolReply missing = server->call("get_icon", {{"bundle_id", "com.example.blank"}});
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.body.at("error"), "link_lost");
    EXPECT_NE(missing.body.at("message").get<std::string>().find("pngData"), std::string::npos);
    // An app that is not installed would get SpringBoard's placeholder: refused, naming it.
    const ToolReply notInstalled = server->call("get_icon", {{"bundle_id", "com.example.none"}});
    EXPECT_EQ(notInstalled.body,
              Json({{"error", "invalid_argument"},
                    {"message", "`bundle_id` names no app installed on the device; get_installed_apps lists them"},
                    {"value", "com.example.none"},
                    {"device", server->call("get_installed_apps").body.at("device")}}));
    // The connection of the failed call was closed: the next call connects at once.
    EXPECT_FALSE(server->call("get_icon", {{"bundle_id", "com.apple.mobilesafari"}}).isError);
}

TEST(McpReadingTools, NoDeviceAttached) {
    // An empty scenario list, so usbmuxd lists no devices.
    DeviceWorld world({});
    auto server = world.startServer();
    const ToolReply list = server->call("list_devices");
    EXPECT_FALSE(list.isError);
    EXPECT_EQ(list.body, Json({{"count", 0}, {"devices", Json::array()}}));
    const Json unavailable = {
        {"error", "device_unavailable"},
        {"message", "no device: usbmuxd lists none (on Linux it lists no Wi-Fi devices). Plug the iPhone or iPad in "
                    "by USB and unlock it; nothing was read or written"},
        {"devices", Json::array()}};
    // Each device tool must give the identical unavailable body. save_layout is given a name
    // argument, and the other tools get an empty object.
    for (const char* tool :
         {"get_layout", "get_installed_apps", "list_snapshots", "preview_restore_snapshot", "save_layout"}) {
        const Json arguments = std::string(tool) == "save_layout" ? Json{{"name", "Work"}} : Json::object();
        const ToolReply reply = server->call(tool, arguments);
        EXPECT_TRUE(reply.isError) << tool;
        EXPECT_EQ(reply.body, unavailable) << tool;
    }
}

TEST(McpReadingTools, FirstRunFailuresKeepTheirCodeAndSayWhatToDo) {
    // The first phone was never trusted; the second refuses the pairing record it was given.
    const std::string refusingUdid = "00008101-0000000000000002";
    // A copy of the phone with a new udid and name that is reachable over USB only.
    auto refusing = standardPhone();
    refusing.udid = refusingUdid;
    refusing.name = "Kitchen iPhone";
    refusing.links = {simdevice::Link::usb};
    DeviceWorld world({standardPhone(), refusing});
    // Every ReadPairRecord request to usbmux for the first phone is refused with result code 2.
    // The expected code for this is device_untrusted.
    simdevice::Fault untrusted;
    untrusted.channel = simdevice::Channel::usbmux;
    untrusted.request = "ReadPairRecord";
    untrusted.action = simdevice::Fault::Action::refuse;
    untrusted.resultCode = 2;
    untrusted.udid = phoneUdid;
    untrusted.times = -1;
    world.simulator().addFault(untrusted);
    // Every lockdown StartSession for the second phone is answered with the error InvalidHostID.
    // The expected code for this is trust_refused.
    simdevice::Fault refused;
    refused.channel = simdevice::Channel::lockdown;
    refused.request = "StartSession";
    refused.action = simdevice::Fault::Action::errorReply;
    refused.errorText = "InvalidHostID";
    refused.udid = refusingUdid;
    refused.times = -1;
    world.simulator().addFault(refused);
    auto server = world.startServer();

    // Each case names one device by udid and gives the error code and message that get_layout must
    // return for it.
    const struct {
        Json arguments;
        std::string code;
        std::string message;
        // clang-format off
    } cases[] = {
        {{{"udid", phoneUdid}}, "device_untrusted",
         "Phone 0000 has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again."},
        {{{"udid", refusingUdid}}, "trust_refused",
         "Kitchen iPhone no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust."},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Failures inside the loop are labelled with the arguments of the case.
        SCOPED_TRACE(c.arguments.dump());
        const ToolReply reply = server->call("get_layout", c.arguments);
        EXPECT_TRUE(reply.isError);
        EXPECT_EQ(reply.body.at("error"), c.code) << reply.rawText;
        EXPECT_EQ(reply.body.at("message"), c.message);
        // The device was chosen before it refused: the answer names it.
        EXPECT_EQ(reply.body.at("device").at("udid"), c.arguments.at("udid")) << reply.rawText;
    }
    // Neither is picked when none is named, whatever the state of each.
    EXPECT_EQ(server->call("get_layout").body.at("error"), "several_devices");

    // After the simulator stops, list_devices fails as well, with the same usbmuxd_unavailable
    // body as get_layout.
    world.simulator().stop(); // usbmuxd is gone with its socket
    const std::string notRunning =
        "Quorvane reaches iPhones and iPads through usbmuxd, which is not running. Install the usbmuxd package (it "
        "starts when a device is plugged in), then plug the device in again.";
    for (const char* tool : {"list_devices", "get_layout"}) {
        const ToolReply reply = server->call(tool);
        EXPECT_TRUE(reply.isError) << tool;
        EXPECT_EQ(reply.body, Json({{"error", "usbmuxd_unavailable"}, {"message", notRunning}})) << tool;
    }
}

// Metrics without a key the device always sends: the device broke the protocol, not the program.
TEST(McpReadingTools, UndecodableMetricsAreALostLinkAndTheConnectionIsClosed) {
    auto device = standardPhone();
    // Starts from the default metrics so that exactly one key is missing.
    device.metrics = simdevice::defaultMetrics();
    device.metrics.erase("homeScreenIconRows");
    DeviceWorld world({device});
    auto server = world.startServer();
    // The second call must fail the same way. That shows the first failed call left no broken
    // connection behind.
    for (int i = 0; i < 2; ++i) {
        const ToolReply reply = server->call("get_layout");
        EXPECT_TRUE(reply.isError);
        EXPECT_EQ(reply.body.at("error"), "link_lost");
        EXPECT_NE(reply.body.at("message").get<std::string>().find("homeScreenIconRows"), std::string::npos)
            << reply.rawText;
    }
    // get_installed_apps does not need the metrics and succeeds on the same server after the two
    // failures.
    EXPECT_FALSE(server->call("get_installed_apps").isError);
}

TEST(McpReadingTools, TheDemoScenarioServesALayout) {
    // The path is resolved from the test data directory. loadScenario's result is passed straight
    // to DeviceWorld.
    const std::string file = std::string(QUORVANE_TEST_DATA_DIR) + "/../../scripts/demo/phone.json";
    DeviceWorld world(simdevice::loadScenario(file));
    auto server = world.startServer();
    const ToolReply layout = server->call("get_layout");
    ASSERT_FALSE(layout.isError) << layout.rawText;
    EXPECT_EQ(layout.body.at("device").at("udid"), "00008110-00DE0A0C0FFEE001");
    EXPECT_EQ(layout.body.at("pages").size(), 2u);
    // The preview layout has version 1 and one page, numbered 2, that names two apps by display
    // name.
    const ToolReply preview =
        server->call("preview_layout",
                     {{"layout", Json::parse(R"({"version":1,"pages":[{"page":2,"items":["Freeform","Maps"]}]})")}});
    EXPECT_FALSE(preview.isError) << preview.rawText;
}

// A device refused is listed apart by its sentence, the phone beside it as ever, and a name of
// a megabyte as one a real device could have; the device tools take the phone by its udid.
TEST(McpReadingTools, ListDevicesKeepsTheOthersBesideARefusedDeviceAndCutsAHugeName) {
    simdevice::DeviceScenario huge = standardPhone();
    // 1 << 20 is 1048576 characters, for both the name and productType.
    huge.name = std::string(std::size_t(1) << 20, 'n');
    huge.productType = std::string(std::size_t(1) << 20, 't');
    simdevice::DeviceScenario odd = standardPhone();
    // The slash makes this udid a refused identifier. The device is then listed under "refused"
    // and not counted.
    odd.udid = "00008101/0000000000000002";
    odd.links = {simdevice::Link::usb};
    DeviceWorld world({huge, odd});
    auto server = world.startServer();
    const ToolReply reply = server->call("list_devices");
    ASSERT_FALSE(reply.isError) << reply.body.dump();
    // U+2026 is appended after each cut field. The name is cut to maximumDeviceNameLength and the
    // model to maximumDeviceFactLength.
    const std::string ellipsis = "\u2026";
    const Json device = {{"udid", phoneUdid},
                         {"name", std::string(tessellon::maximumDeviceNameLength, 'n') + ellipsis},
                         {"model", std::string(tessellon::maximumDeviceFactLength, 't') + ellipsis},
                         {"iosVersion", "17.5"},
                         {"transport", "USB"},
                         {"transports", {"USB", "Wi-Fi"}}};
    const Json refused = {{"udid", odd.udid},
                          {"transport", "USB"},
                          {"message", tessellon::DeviceConnectionError::refusedIdentifier(odd.udid).description()}};
    EXPECT_EQ(reply.body, Json({{"count", 1}, {"devices", {device}}, {"refused", {refused}}}));
    // The whole reply must stay under 4096 bytes despite the two inputs of a megabyte each.
    EXPECT_LT(reply.body.dump().size(), 4096u);

    // The count is 1, yet with no udid get_layout still reports several_devices, so the refused
    // device also prevents a default choice.
    const ToolReply unnamed = server->call("get_layout");
    EXPECT_TRUE(unnamed.isError);
    EXPECT_EQ(unnamed.body.at("error"), "several_devices");
    // Naming the refused device gives the same sentence that list_devices showed for it.
    const ToolReply named = server->call("get_layout", {{"udid", odd.udid}});
    EXPECT_EQ(named.body.at("error"), "device_unavailable");
    EXPECT_EQ(named.body.at("message"), refused.at("message"));
    const ToolReply layout = server->call("get_layout", {{"udid", phoneUdid}});
    EXPECT_FALSE(layout.isError) << layout.body.dump();
    EXPECT_EQ(layout.body.at("device").at("udid"), phoneUdid);
}
