/*
 * Exercises the simulated device's springboard and installation proxy services end to end.
 * servicesScenario builds one device with five installed apps and a three-list icon state,
 * startedServices starts a Simulator on it, and service opens a framed connection to a named
 * service. app, folder and widget build icon-state entries. shape reduces a state to lists of
 * strings so layouts can be compared readably. Tests check replies, the recorded request log, how
 * a write merges with installed apps and the previous state, reply reuse after changes, and
 * scripted faults, each on its own Simulator.
 */
#include "raw_peer.h"

#include <gtest/gtest.h>

#include <functional>

namespace simdevice::testing {
namespace {

// The only udid used in this file; every service and lockdown lookup passes it.
const std::string servicesUdid = "00008120-0A0B0C0D0E0F1011";
const char* const springboard = "com.apple.springboardservices";
const char* const installationProxy = "com.apple.mobile.installation_proxy";

// displayName is the part after the last dot, so "com.apple.Maps" gives "Maps". An id with no dot
// gives itself, because npos plus one wraps to 0. Tests pass a date only when they need one that
// differs from the default.
PlistValue app(const std::string& id, double modDate = 700000000.0) {
    return dict({{"displayIdentifier", str(id)},
                 {"bundleIdentifier", str(id)},
                 {"displayName", str(id.substr(id.rfind('.') + 1))},
                 {"bundleVersion", str("1.0")},
                 {"iconModDate", PlistValue::date(tessellon::Date(modDate))}});
}

// A folder holding a single page, so its apps sit at iconLists[0].
PlistValue folder(const std::string& name, tessellon::PlistArray apps) {
    return dict({{"listType", str("folder")},
                 {"displayName", str(name)},
                 {"iconLists", PlistValue::array({PlistValue::array(std::move(apps))})}});
}

// Has elementType and no listType, which is how shape tells it apart from folders and apps.
PlistValue widget() {
    return dict({{"elementType", str("widget")},
                 {"displayIdentifier", str("com.apple.weather.widget")},
                 {"gridSize", str("small")},
                 {"iconType", str("custom")}});
}

// The app identifiers of each list, folders shown as "name[...]", widgets as "widget".
std::vector<std::vector<std::string>> shape(const PlistValue& state) {
    std::vector<std::vector<std::string>> lists;
    for (const PlistValue& list : *state.asArray()) {
        std::vector<std::string> ids;
        for (const PlistValue& e : *list.asArray()) {
            // The listType check comes first. An entry with neither key is treated as an app and
            // must carry a displayIdentifier.
            if (e.find("listType")) {
                // Every app on every page of the folder is followed by a space. Calculator alone
                // reads "Tools[com.apple.calculator ]" and an empty folder reads "Tools[]".
                std::string text = *e.find("displayName")->asString() + "[";
                for (const PlistValue& page : *e.find("iconLists")->asArray())
                    for (const PlistValue& a : *page.asArray()) text += *a.find("displayIdentifier")->asString() + " ";
                ids.push_back(text + "]");
            } else if (e.find("elementType")) {
                ids.push_back("widget");
            } else {
                ids.push_back(*e.find("displayIdentifier")->asString());
            }
        }
        lists.push_back(ids);
    }
    return lists;
}

// The shared device: Safari alone in list 0; Notes, a Tools folder holding Calculator, and a
// widget in list 1; Maps alone in list 2.
DeviceScenario servicesScenario() {
    DeviceScenario d;
    d.udid = servicesUdid;
    for (const char* id : {"com.apple.mobilesafari", "com.apple.mobilenotes", "com.apple.calculator", "com.apple.Maps"})
        d.installedApps.push_back({id, std::string(id).substr(10), std::nullopt});
    // The opposite case: a bundle name but no display name, which Lookup reports without a
    // CFBundleDisplayName.
    d.installedApps.push_back({"com.example.nameless", std::nullopt, std::string("Nameless")});
    d.iconState = PlistValue::array({
        PlistValue::array({app("com.apple.mobilesafari")}),
        PlistValue::array({app("com.apple.mobilenotes"), folder("Tools", {app("com.apple.calculator")}), widget()}),
        PlistValue::array({app("com.apple.Maps")}),
    });
    // Only Safari has its own icon. Any other bundle id is answered with defaultIconPNG.
    d.iconPNGs["com.apple.mobilesafari"] = makePNG(4, 4, 0x3366FFFF);
    d.defaultIconPNG = makePNG(2, 2, 0x999999FF);
    d.wallpaperPNG = makePNG(6, 3, 0x000000FF);
    // getInterfaceOrientation answers with this value as the number 3.
    d.orientation = 3;
    return d;
}

// The default argument is evaluated on each call, so every test gets a fresh copy of the shared
// device.
std::unique_ptr<Simulator> startedServices(DeviceScenario d = servicesScenario()) {
    auto sim = std::make_unique<Simulator>(std::vector<DeviceScenario>{std::move(d)});
    sim->start();
    return sim;
}

// The name is written last, so it replaces any "command" key passed in extra.
PlistValue command(const std::string& name, PlistDict extra = {}) {
    extra["command"] = str(name);
    return PlistValue::dict(std::move(extra));
}

// Sends a binary request and returns the decoded reply.
PlistValue getIconState(RawPeer& peer) {
    return peer.frameRequest(command("getIconState", {{"formatVersion", str("2")}}), PlistFormat::binary);
}

PlistValue setIconState(RawPeer& peer, PlistValue state) {
    return peer.frameRequest(command("setIconState", {{"iconState", std::move(state)}}), PlistFormat::binary);
}

// Scripts the icon state to become `state` once the next `request` has its reply.
void changeStateAfterReplyTo(Simulator& sim, const std::string& request, const PlistValue& state) {
    // The fault matches by request name on the springboard channel. Its reply field carries the
    // new state, not a reply to send.
    Fault f;
    f.channel = Channel::springboard;
    f.request = request;
    f.action = Fault::Action::changeIconStateAfterReply;
    f.reply = state;
    sim.addFault(f);
}

TEST(SpringBoard, ServesTheIconStateAndRecordsTheRequestAsSent) {
    auto sim = startedServices();
    auto sb = service(*sim, servicesUdid, springboard);
    // The log holds one entry per request, with the name, encoding, body and udid as the client
    // sent them.
    EXPECT_EQ(getIconState(*sb), servicesScenario().iconState);
    const auto recorded = sim->recordedRequests(Channel::springboard);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].name, "getIconState");
    EXPECT_EQ(recorded[0].format, PlistFormat::binary);
    EXPECT_EQ(*recorded[0].body.find("formatVersion"), str("2"));
    EXPECT_EQ(recorded[0].udid, servicesUdid);
}

TEST(SpringBoard, ReplyFormatFollowsTheScenarioAndRequestsMayBeXML) {
    // Each format gets its own Simulator. The request is always XML, which shows the reply
    // encoding follows the scenario while the log keeps the request's own format.
    for (ReplyFormat format : {ReplyFormat::xml, ReplyFormat::binary}) {
        DeviceScenario d = servicesScenario();
        d.replyFormat = format;
        auto sim = startedServices(d);
        auto sb = service(*sim, servicesUdid, springboard);
        sb->sendFrame(command("getInterfaceOrientation"), PlistFormat::xml);
        const Bytes reply = *sb->readFrameBytes();
        // The size check keeps the eight-byte comparison within the reply.
        const bool binary = reply.size() > 8 && std::string(reply.begin(), reply.begin() + 8) == "bplist00";
        EXPECT_EQ(binary, format == ReplyFormat::binary);
        EXPECT_EQ(*PlistValue::fromPlistData(reply).find("interfaceOrientation"), num(3));
        EXPECT_EQ(sim->recordedRequests(Channel::springboard)[0].format, PlistFormat::xml);
    }
}

TEST(SpringBoard, AnswersMetricsImagesAndOrientation) {
    auto sim = startedServices();
    auto sb = service(*sim, servicesUdid, springboard);
    const PlistValue metrics = sb->frameRequest(command("getHomeScreenIconMetrics"), PlistFormat::binary);
    EXPECT_EQ(metrics, PlistValue::dict(defaultMetrics()));
    const PlistValue safari =
        sb->frameRequest(command("getIconPNGData", {{"bundleId", str("com.apple.mobilesafari")}}), PlistFormat::binary);
    EXPECT_EQ(*safari.find("pngData"), PlistValue::data(makePNG(4, 4, 0x3366FFFF)));
    const PlistValue other =
        sb->frameRequest(command("getIconPNGData", {{"bundleId", str("com.apple.Maps")}}), PlistFormat::binary);
    // Maps has no icon of its own, so the default image comes back.
    EXPECT_EQ(*other.find("pngData"), PlistValue::data(makePNG(2, 2, 0x999999FF)));
    const PlistValue wallpaper = sb->frameRequest(command("getHomeScreenWallpaperPNGData"), PlistFormat::binary);
    EXPECT_EQ(*wallpaper.find("pngData"), PlistValue::data(makePNG(6, 3, 0x000000FF)));
    const PlistValue orientation = sb->frameRequest(command("getInterfaceOrientation"), PlistFormat::binary);
    EXPECT_EQ(*orientation.find("interfaceOrientation"), num(3));
}

TEST(SpringBoard, NoImageMeansNoPngData) {
    DeviceScenario d = servicesScenario();
    d.defaultIconPNG.clear();
    d.wallpaperPNG.clear();
    auto sim = startedServices(d);
    auto sb = service(*sim, servicesUdid, springboard);
    // With empty image bytes the reply is an empty dict, with no pngData key at all.
    EXPECT_EQ(sb->frameRequest(command("getIconPNGData", {{"bundleId", str("com.apple.Maps")}}), PlistFormat::binary),
              PlistValue::dict());
    EXPECT_EQ(sb->frameRequest(command("getHomeScreenWallpaperPNGData"), PlistFormat::binary), PlistValue::dict());
}

TEST(SpringBoard, ServiceTLSUsesThePairingIdentity) {
    DeviceScenario d = servicesScenario();
    d.serviceTLS = true;
    auto sim = startedServices(d);
    auto sb = service(*sim, servicesUdid, springboard);
    EXPECT_TRUE(sb->overTLS());
    EXPECT_EQ(getIconState(*sb), servicesScenario().iconState);
    // The log records that the request arrived over TLS.
    EXPECT_TRUE(sim->recordedRequests(Channel::springboard)[0].overTLS);
}

TEST(SpringBoard, ServiceHandshakeFaultFailsTheTLSStart) {
    DeviceScenario d = servicesScenario();
    d.serviceTLS = true;
    auto sim = startedServices(d);
    Fault f;
    f.channel = Channel::springboard;
    f.action = Fault::Action::failTLSHandshake;
    sim->addFault(f);
    // This fault has no request name and spoils the next TLS handshake on the channel. The second
    // connection then succeeds.
    EXPECT_THROW(service(*sim, servicesUdid, springboard), std::runtime_error);
    // Only the one handshake was spoiled.
    EXPECT_NO_THROW(service(*sim, servicesUdid, springboard));
}

TEST(SpringBoard, ServicePortTakesOneConnection) {
    auto sim = startedServices();
    auto lockdown = lockdownSession(*sim, servicesUdid);
    const PlistValue reply = lockdown->frameRequest(lockdownRequest("StartService", {{"Service", str(springboard)}}));
    // The port comes from lockdown's StartService reply. The first tunnel claims it, and a second
    // tunnel to the same port throws.
    const auto port = static_cast<std::uint16_t>(*reply.find("Port")->asInteger());
    auto first = tunnel(sim->socketPath(), sim->deviceIDs(servicesUdid)[0], port);
    EXPECT_THROW(tunnel(sim->socketPath(), sim->deviceIDs(servicesUdid)[0], port), std::runtime_error);
}

TEST(SpringBoard, WriteKeepsInstalledAppsDropsOthersAndPutsBackOmittedOnes) {
    auto sim = startedServices();
    auto sb = service(*sim, servicesUdid, springboard);
    // Maps moves into the dock, Notes is left out, a stranger app is added.
    const PlistValue sent = PlistValue::array({
        PlistValue::array({app("com.apple.mobilesafari"), app("com.apple.Maps")}),
        PlistValue::array({folder("Tools", {app("com.apple.calculator"), app("com.example.notinstalled")}), widget(),
                           app("com.example.stranger")}),
    });
    // A successful write replies with an empty dict and counts as one write.
    EXPECT_EQ(setIconState(*sb, sent), PlistValue::dict());
    EXPECT_EQ(sim->iconStateWrites(servicesUdid), 1);
    // Maps stays where it was sent. com.example.notinstalled and com.example.stranger are dropped
    // as not installed. Notes, left out, goes back to the end of list 1 where it used to be. No
    // third list appears.
    const std::vector<std::vector<std::string>> expected{
        {"com.apple.mobilesafari", "com.apple.Maps"},
        {"Tools[com.apple.calculator ]", "widget", "com.apple.mobilenotes"},
    };
    EXPECT_EQ(shape(getIconState(*sb)), expected);
    EXPECT_EQ(shape(sim->iconState(servicesUdid)), expected);
}

TEST(SpringBoard, PutBackFollowsThePreviousPlace) {
    auto sim = startedServices();
    auto sb = service(*sim, servicesUdid, springboard);
    // Case 1: Safari was in list 0 and returns there even though list 0 arrives empty. Case 2:
    // Maps was in list 2; with two lists sent, it goes to the end of the last one. Case 3:
    // Calculator returns into the sent folder named Tools. Case 4: with only list 0 sent, Notes,
    // Maps and Calculator fill a new list in that order.
    struct Case {
        const char* what;
        PlistValue sent;
        std::vector<std::vector<std::string>> expected;
        // clang-format off
    } cases[] = {
        {"dock app returns to the dock",
         PlistValue::array({PlistValue::array(),
                            PlistValue::array({app("com.apple.mobilenotes"),
                                               folder("Tools", {app("com.apple.calculator")}), widget()}),
                            PlistValue::array({app("com.apple.Maps")})}),
         {{"com.apple.mobilesafari"},
          {"com.apple.mobilenotes", "Tools[com.apple.calculator ]", "widget"},
          {"com.apple.Maps"}}},
        {"page-2 app lands on the last page when fewer pages are sent",
         PlistValue::array({PlistValue::array({app("com.apple.mobilesafari")}),
                            PlistValue::array({app("com.apple.mobilenotes"),
                                               folder("Tools", {app("com.apple.calculator")})})}),
         {{"com.apple.mobilesafari"}, {"com.apple.mobilenotes", "Tools[com.apple.calculator ]", "com.apple.Maps"}}},
        {"folder app goes back into a folder of that name",
         PlistValue::array({PlistValue::array({app("com.apple.mobilesafari")}),
                            PlistValue::array({folder("Tools", {}), app("com.apple.mobilenotes")}),
                            PlistValue::array({app("com.apple.Maps")})}),
         {{"com.apple.mobilesafari"}, {"Tools[com.apple.calculator ]", "com.apple.mobilenotes"}, {"com.apple.Maps"}}},
        {"with no pages at all, a new page holds the put-back apps",
         PlistValue::array({PlistValue::array({app("com.apple.mobilesafari")})}),
         {{"com.apple.mobilesafari"}, {"com.apple.mobilenotes", "com.apple.Maps", "com.apple.calculator"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Resets to the scenario's state first, because where an app is put back depends on the
        // state before the write.
        sim->setIconState(servicesUdid, servicesScenario().iconState);
        setIconState(*sb, c.sent);
        EXPECT_EQ(shape(sim->iconState(servicesUdid)), c.expected) << c.what;
    }
}

TEST(SpringBoard, DeviceOwnedKeysAreTheDevicesOwn) {
    auto sim = startedServices();
    auto sb = service(*sim, servicesUdid, springboard);
    // bundleVersion and iconModDate belong to the device. The write's 9.9 and date 1.0 are
    // replaced by the stored values, so the read matches the scenario.
    PlistValue sent = servicesScenario().iconState;
    PlistValue& safari = (*sent.asArray())[0].asArray()->front();
    (*safari.asDict())["bundleVersion"] = str("9.9");
    (*safari.asDict())["iconModDate"] = PlistValue::date(tessellon::Date(1.0));
    setIconState(*sb, sent);
    EXPECT_EQ(getIconState(*sb), servicesScenario().iconState);
}

TEST(SpringBoard, AStateSetFromOutsideBringsItsOwnDeviceKeys) {
    auto sim = startedServices();
    auto sb = service(*sim, servicesUdid, springboard);
    const PlistValue newer = PlistValue::array({PlistValue::array({app("com.apple.mobilesafari", 710000000.0)})});
    // The state set from outside carries a later iconModDate. After the scenario's older entry is
    // written, Safari keeps 710000000.0, so device keys come from the state in place, not from the
    // write or the scenario.
    sim->setIconState(servicesUdid, newer);
    setIconState(*sb, servicesScenario().iconState);
    const PlistValue after = sim->iconState(servicesUdid);
    const PlistValue& safari = (*after.asArray())[0].asArray()->front();
    EXPECT_EQ(*safari.find("iconModDate"), PlistValue::date(tessellon::Date(710000000.0)));
}

TEST(SpringBoard, WriteOverAStateThatIsNoListKeepsWhatWasSent) {
    auto sim = startedServices();
    auto sb = service(*sim, servicesUdid, springboard);
    // When the stored state is not an array there is nothing to merge with. The write is stored
    // exactly as sent, and Safari and Notes are not put back.
    sim->setIconState(servicesUdid, dict({{"odd", str("shape")}}));
    EXPECT_EQ(getIconState(*sb), dict({{"odd", str("shape")}}));
    const PlistValue sent = PlistValue::array({PlistValue::array({app("com.apple.Maps")})});
    setIconState(*sb, sent);
    EXPECT_EQ(sim->iconState(servicesUdid), sent);
}

TEST(SpringBoard, IconModDateChangesBetweenReadsWhenConfigured) {
    DeviceScenario d = servicesScenario();
    d.changeIconModDateOnRead = true;
    auto sim = startedServices(d);
    auto sb = service(*sim, servicesUdid, springboard);
    const PlistValue first = getIconState(*sb);
    const PlistValue second = getIconState(*sb);
    // With changeIconModDateOnRead, two reads differ even though the layout is the same. The first
    // entry's iconModDate and bundleVersion both change.
    EXPECT_NE(first, second);
    EXPECT_EQ(shape(first), shape(second));
    const PlistValue& a = (*first.asArray())[0].asArray()->front();
    const PlistValue& b = (*second.asArray())[0].asArray()->front();
    EXPECT_NE(*a.find("iconModDate"), *b.find("iconModDate"));
    EXPECT_NE(*a.find("bundleVersion"), *b.find("bundleVersion"));
}

TEST(SpringBoard, PerturbationMakesTheWriteReadBackUnclean) {
    WritePerturbation swap;
    // On list 1 (Notes, Tools, widget), this swap exchanges the first two entries, giving Tools,
    // Notes, widget.
    swap.swap = WritePerturbation::Swap{1, 0, 1};
    WritePerturbation drop;
    // Dropping Calculator empties the Tools folder, which shape shows as "Tools[]".
    drop.dropApp = "com.apple.calculator";
    struct Case {
        const char* what;
        const WritePerturbation* perturbation;
        std::vector<std::vector<std::string>> expected;
        // clang-format off
    } cases[] = {
        {"swap", &swap,
         {{"com.apple.mobilesafari"}, {"Tools[com.apple.calculator ]", "com.apple.mobilenotes", "widget"},
          {"com.apple.Maps"}}},
        {"drop", &drop,
         {{"com.apple.mobilesafari"}, {"com.apple.mobilenotes", "Tools[]", "widget"}, {"com.apple.Maps"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        DeviceScenario d = servicesScenario();
        d.perturbation = *c.perturbation;
        auto sim = startedServices(d);
        auto sb = service(*sim, servicesUdid, springboard);
        // The scenario's own state is written unchanged, so the perturbation is the only source of
        // difference.
        setIconState(*sb, servicesScenario().iconState);
        EXPECT_EQ(shape(getIconState(*sb)), c.expected) << c.what;
    }
}

TEST(SpringBoard, MalformedWriteIsRefusedAndChangesNothing) {
    auto sim = startedServices();
    auto sb = service(*sim, servicesUdid, springboard);
    // A dict where an array belongs is refused with an Error key. The state and write count stay
    // untouched, yet the request is still logged as sent.
    const PlistValue reply = setIconState(*sb, dict({{"not", str("an array")}}));
    EXPECT_TRUE(reply.find("Error"));
    EXPECT_EQ(sim->iconState(servicesUdid), servicesScenario().iconState);
    EXPECT_EQ(sim->iconStateWrites(servicesUdid), 0);
    const auto recorded = sim->recordedRequests(Channel::springboard);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].body, command("setIconState", {{"iconState", dict({{"not", str("an array")}})}}));
    EXPECT_EQ(recorded[0].format, PlistFormat::binary);
}

TEST(SpringBoard, IconStateChangesAfterAReadWhenScripted) {
    auto sim = startedServices();
    const PlistValue changed = PlistValue::array({PlistValue::array({app("com.apple.Maps")})});
    // Armed before connecting. The first read still returns the old state, and the change shows
    // only in the next read.
    changeStateAfterReplyTo(*sim, "getIconState", changed);
    auto sb = service(*sim, servicesUdid, springboard);
    EXPECT_EQ(getIconState(*sb), servicesScenario().iconState);
    EXPECT_EQ(getIconState(*sb), changed);
}

// A read's reply is kept while the state stands still, so every way the state can change
// must show in the next read, byte for byte as the new state encodes.
TEST(SpringBoard, AReadAfterAnyChangeShowsTheNewState) {
    // In the write case the device drops com.example.stranger and fills back the omitted apps, so
    // the stored state differs from sent. That is why reads are checked against the simulator's
    // state.
    const PlistValue sent = PlistValue::array({
        PlistValue::array({app("com.apple.Maps")}),
        PlistValue::array({app("com.apple.mobilenotes"), app("com.example.stranger")}),
    });
    const PlistValue changed = PlistValue::array({PlistValue::array({app("com.apple.calculator")})});
    struct Case {
        const char* what;
        std::function<void(Simulator&, RawPeer&)> change;
    } cases[] = {
        {"a write",
         [&](Simulator& sim, RawPeer& sb) {
             EXPECT_EQ(setIconState(sb, sent), PlistValue::dict());
             // The log keeps the write as sent, not as the device kept it.
             EXPECT_EQ(*sim.recordedRequests(Channel::springboard).back().body.find("iconState"), sent);
         }},
        {"a state set from outside", [&](Simulator& sim, RawPeer&) { sim.setIconState(servicesUdid, changed); }},
        // A write's read is made ready once its reply is out, which must not outlive a
        // change that comes right after.
        {"a write, then a state set from outside",
         [&](Simulator& sim, RawPeer& sb) {
             EXPECT_EQ(setIconState(sb, sent), PlistValue::dict());
             sim.setIconState(servicesUdid, changed);
         }},
        {"a write with a scripted change after its reply",
         [&](Simulator& sim, RawPeer& sb) {
             changeStateAfterReplyTo(sim, "setIconState", changed);
             EXPECT_EQ(setIconState(sb, sent), PlistValue::dict());
             EXPECT_EQ(sim.iconState(servicesUdid), changed);
         }},
        {"a scripted change after a read",
         [&](Simulator& sim, RawPeer& sb) {
             changeStateAfterReplyTo(sim, "getIconState", changed);
             EXPECT_EQ(getIconState(sb), servicesScenario().iconState);
         }},
    };
    // Run once per reply encoding, because the reads below are compared byte for byte.
    for (ReplyFormat format : {ReplyFormat::xml, ReplyFormat::binary}) {
        const PlistFormat encoding = format == ReplyFormat::binary ? PlistFormat::binary : PlistFormat::xml;
        for (const Case& c : cases) {
            DeviceScenario d = servicesScenario();
            d.replyFormat = format;
            auto sim = startedServices(d);
            auto sb = service(*sim, servicesUdid, springboard);
            // Requests go out binary. The reply must equal the expected state encoded in the
            // scenario's format, so a stale kept reply fails even when its layout looks the same.
            auto expectRead = [&](const PlistValue& expected, const std::string& what) {
                sb->sendFrame(command("getIconState", {{"formatVersion", str("2")}}), PlistFormat::binary);
                // value_or turns a closed connection into an empty reply, which the next assertion
                // reports instead of dereferencing an empty optional.
                const Bytes reply = sb->readFrameBytes().value_or(Bytes{});
                ASSERT_FALSE(reply.empty()) << what;
                // The shapes first, for a failure one can read.
                EXPECT_EQ(shape(PlistValue::fromPlistData(reply)), shape(expected)) << what;
                EXPECT_TRUE(reply == expected.plistData(encoding)) << what;
            };
            expectRead(servicesScenario().iconState, std::string(c.what) + ": before");
            c.change(*sim, *sb);
            const PlistValue now = sim->iconState(servicesUdid);
            // Guards against a change that leaves the layout as it was, which would let a stale
            // reply pass.
            EXPECT_NE(shape(now), shape(servicesScenario().iconState)) << c.what;
            expectRead(now, std::string(c.what) + ": after");
            // A second read checks that the reply kept for the new state is correct too.
            expectRead(now, std::string(c.what) + ": read again");
        }
    }
}

// A write's read is encoded once the write's reply is out. A state set meanwhile must win
// over that encoding; a large state keeps the encoding busy long enough to meet it.
TEST(SpringBoard, AStateSetWhileAWritesReadIsEncodedWins) {
    DeviceScenario d = servicesScenario();
    tessellon::PlistArray page;
    // 4000 extra installed apps on a fourth list. Being installed, they survive writes, and they
    // make every encoding of the state large.
    for (int i = 0; i < 4000; ++i) {
        const std::string id = "com.example.app" + std::to_string(i);
        d.installedApps.push_back({id, id, std::nullopt});
        page.push_back(app(id));
    }
    d.iconState.asArray()->push_back(PlistValue::array(std::move(page)));
    const PlistValue large = d.iconState;
    const PlistValue changed = PlistValue::array({PlistValue::array({app("com.apple.calculator")})});
    auto sim = startedServices(d);
    auto sb = service(*sim, servicesUdid, springboard);
    // Three rounds give the overlap more than one chance to occur.
    for (int round = 0; round < 3; ++round) {
        sim->setIconState(servicesUdid, large);
        // Everything left out comes back, so the device keeps a state as large as before.
        EXPECT_EQ(setIconState(*sb, PlistValue::array({PlistValue::array()})), PlistValue::dict());
        // Set right after the write's reply, while that write's read may still be encoding.
        sim->setIconState(servicesUdid, changed);
        EXPECT_EQ(getIconState(*sb), changed) << "round " << round;
    }
}

TEST(SpringBoard, WrongShapedAndDelayedRepliesAndFrameFaults) {
    auto sim = startedServices();
    Fault wrongShape;
    wrongShape.channel = Channel::springboard;
    wrongShape.request = "getIconState";
    wrongShape.action = Fault::Action::replaceReply;
    // replaceReply substitutes this whole dict for the getIconState reply.
    wrongShape.reply = dict({{"status", str("Failed")}});
    sim->addFault(wrongShape);
    Fault split;
    split.channel = Channel::springboard;
    split.request = "getHomeScreenIconMetrics";
    // The reply still decodes to the full metrics, so the split affects only how the bytes arrive.
    split.action = Fault::Action::splitReply;
    sim->addFault(split);
    auto sb = service(*sim, servicesUdid, springboard);
    EXPECT_EQ(getIconState(*sb), dict({{"status", str("Failed")}}));
    EXPECT_EQ(sb->frameRequest(command("getHomeScreenIconMetrics"), PlistFormat::binary),
              PlistValue::dict(defaultMetrics()));

    Fault midFrame;
    midFrame.channel = Channel::springboard;
    // With no request name, this fault hits the next springboard request. The connection closes
    // partway through the reply, and readFrameBytes yields an empty optional.
    midFrame.action = Fault::Action::closeMidFrame;
    sim->addFault(midFrame);
    sb->sendFrame(command("getInterfaceOrientation"), PlistFormat::binary);
    EXPECT_FALSE(sb->readFrameBytes());
}

TEST(InstallationProxy, LookupReturnsTheAskedAttributes) {
    auto sim = startedServices();
    auto proxy = service(*sim, servicesUdid, installationProxy);
    const PlistValue full = proxy->frameRequest(
        dict({{"Command", str("Lookup")},
              {"ClientOptions",
               dict({{"ReturnAttributes", PlistValue::array({str("CFBundleIdentifier"), str("CFBundleDisplayName"),
                                                             str("CFBundleName")})}})}}),
        PlistFormat::binary);
    // All five installed apps appear, keyed by bundle id. Attributes an app lacks are left out, so
    // the nameless app has no CFBundleDisplayName.
    const PlistValue& result = *full.find("LookupResult");
    ASSERT_EQ(result.asDict()->size(), 5u);
    EXPECT_EQ(*result.find("com.apple.mobilesafari")->find("CFBundleDisplayName"), str("mobilesafari"));
    EXPECT_EQ(*result.find("com.example.nameless"),
              dict({{"CFBundleIdentifier", str("com.example.nameless")}, {"CFBundleName", str("Nameless")}}));
    EXPECT_EQ(*full.find("Status"), str("Complete"));

    // A second connection shows the log spans connections on the same channel: two Lookups in
    // total.
    auto again = service(*sim, servicesUdid, installationProxy);
    const PlistValue ids = again->frameRequest(
        dict({{"Command", str("Lookup")},
              {"ClientOptions", dict({{"ReturnAttributes", PlistValue::array({str("CFBundleIdentifier")})}})}}),
        PlistFormat::binary);
    EXPECT_EQ(*ids.find("LookupResult")->find("com.apple.Maps"), dict({{"CFBundleIdentifier", str("com.apple.Maps")}}));
    const auto recorded = sim->recordedRequests(Channel::installationProxy);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].name, "Lookup");
}

TEST(InstallationProxy, InstalledAppsCanChange) {
    auto sim = startedServices();
    sim->setInstalledApps(servicesUdid, {{"com.example.only", std::string("Only"), std::nullopt}});
    auto proxy = service(*sim, servicesUdid, installationProxy);
    // A Lookup without ClientOptions still lists, for each app, only the attributes it has, as the
    // check after the change shows.
    const PlistValue reply = proxy->frameRequest(dict({{"Command", str("Lookup")}}), PlistFormat::binary);
    EXPECT_EQ(reply.find("LookupResult")->asDict()->size(), 1u);

    // Asked again after a change, the same question gets the new apps, not a kept reply.
    sim->setInstalledApps(servicesUdid, {{"com.example.one", std::nullopt, std::nullopt},
                                         {"com.example.two", std::nullopt, std::string("Two")}});
    const PlistValue changed = proxy->frameRequest(dict({{"Command", str("Lookup")}}), PlistFormat::binary);
    EXPECT_EQ(*changed.find("LookupResult"),
              dict({{"com.example.one", dict({{"CFBundleIdentifier", str("com.example.one")}})},
                    {"com.example.two",
                     dict({{"CFBundleIdentifier", str("com.example.two")}, {"CFBundleName", str("Two")}})}}));
}

// The PNG layout: eight signature bytes, then a 25-byte IHDR chunk (length, type, 13 data bytes,
// CRC), hence more than 33 bytes. Width and height are the big-endian words at offsets 16 and 20,
// and the file ends with the IEND type and its CRC.
TEST(Png, IsAWellFormedImage) {
    const Bytes png = makePNG(3, 2, 0x11223344);
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(png.size(), 33u);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(png.data() + 16), 3u);
    EXPECT_EQ(be32(png.data() + 20), 2u);
    EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
    // Changing the colour argument must change the bytes, so the pixel data really depends on it.
    EXPECT_NE(makePNG(3, 2, 0x11223344), makePNG(3, 2, 0x11223345));
}

} // namespace
} // namespace simdevice::testing

namespace simdevice::testing {
namespace {

// Closing with a udid drops only that device's springboard connection. Lockdown keeps answering
// until its own channel is closed, here without naming a udid.
TEST(Connections, DeviceSideCloseDropsOnlyTheNamedChannel) {
    auto sim = startedServices();
    auto lockdown = lockdownSession(*sim, servicesUdid);
    auto sb = service(*sim, servicesUdid, springboard);
    sim->closeConnections(Channel::springboard, servicesUdid);
    std::uint8_t byte;
    // readExact returns false once the peer sees the connection end.
    EXPECT_FALSE(sb->readExact(&byte, 1));
    EXPECT_EQ(*lockdown->frameRequest(lockdownRequest("QueryType")).find("Type"), str("com.apple.mobile.lockdown"));
    sim->closeConnections(Channel::lockdown);
    EXPECT_FALSE(lockdown->readExact(&byte, 1));
}

} // namespace
} // namespace simdevice::testing
