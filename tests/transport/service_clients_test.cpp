/*
 * Checks the SpringBoard and installation_proxy clients against FakeTransport, a scripted fake
 * that records each request it is handed and answers from a queue of prepared replies. Each test
 * queues replies with replyWith, replyBytes or failWith, calls the client, and then inspects the
 * recorded Sent entries. Each entry holds the request dict, the plist format, the time-out and
 * whether the raw path was used. When the queue runs dry the fake throws connectionClosed, so a
 * client that sends one request more than expected fails loudly. The closes counter shows whether
 * a client shut the channel after a time-out.
 */
#include "support/file_bytes.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/text/text.h"
#include "tessellon/transport/installation_proxy_client.h"
#include "tessellon/transport/springboard_client.h"

#include "transport/transport_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

using namespace tessellon;
using namespace transport_test;
using transport_test::transportErrorOf;

namespace {

// A scripted DeviceTransport: each call takes the next reply (bytes, or an error).
class FakeTransport : public DeviceTransport {
public:
    // One recorded call. raw is true for the requestRaw overloads, whose bytes the client reads
    // itself. timeout is nullopt for the overloads that take no bound, so tests can tell "no
    // bound" from any bound.
    struct Sent {
        PlistDict request;
        PlistFormat format;
        std::optional<double> timeout;
        bool raw;
    };

    // clang-format off
    void replyWith(const PlistValue& value) { replies_.push_back([value] { return value.plistData(PlistFormat::binary); }); }
    // Queues bytes as they are, so a test can hand back data that is no property list at all, as
    // the setIconState cases do.
    void replyBytes(Bytes bytes) { replies_.push_back([bytes] { return bytes; }); }
    // The stored closure rethrows only when its turn comes. The error therefore surfaces from
    // inside the client's transport call, in the same place a real channel failure would.
    void failWith(std::exception_ptr error) { replies_.push_back([error]() -> Bytes { std::rethrow_exception(error); }); }

    // The decoding overloads parse the queued bytes back into a PlistValue. The raw overloads
    // below return the bytes untouched.
    PlistValue request(const PlistDict& request, PlistFormat format) override {
        return PlistValue::fromPlistData(take(request, format, std::nullopt, false));
        // clang-format on
    }
    PlistValue request(const PlistDict& request, PlistFormat format, std::optional<double> timeout) override {
        return PlistValue::fromPlistData(take(request, format, timeout, false));
    }
    Bytes requestRaw(const PlistDict& request, PlistFormat format) override {
        return take(request, format, std::nullopt, true);
    }
    Bytes requestRaw(const PlistDict& request, PlistFormat format, std::optional<double> timeout) override {
        return take(request, format, timeout, true);
    }
    // Only counted. The fake keeps answering after a close, so tests read closes instead of
    // expecting later calls to fail.
    void close() override { ++closes; }

    // Every request in call order, including one that met an empty queue or a failing reply,
    // because take records before it answers.
    std::vector<Sent> sent;
    int closes = 0;

private:
    // Records the call first, then pops and runs one reply. With nothing queued it throws
    // connectionClosed, so an unexpected extra request shows up as that error.
    Bytes take(const PlistDict& request, PlistFormat format, std::optional<double> timeout, bool raw) {
        sent.push_back(Sent{request, format, timeout, raw});
        if (replies_.empty()) throw TransportError::connectionClosed();
        auto reply = std::move(replies_.front());
        replies_.pop_front();
        return reply();
    }
    // Closures rather than plain bytes, so a queued reply can either return data or rethrow a
    // stored exception at call time.
    std::deque<std::function<Bytes()>> replies_;
};

// A non-owning handle for a transport that lives on the stack.
std::shared_ptr<DeviceTransport> borrowedTransport(DeviceTransport& transport) {
    // The no-op deleter lets a client that holds a shared_ptr use a FakeTransport on the stack.
    // The transport must outlive every client built on it.
    return std::shared_ptr<DeviceTransport>(&transport, [](DeviceTransport*) {});
}
PlistValue str(const char* text) { return PlistValue::string(text); }

} // namespace

// Drives each SpringBoard command once, then checks what reached the transport: the exact request
// dicts, the binary format for all of them, the raw write and the time-out each command used.
TEST(SpringBoardClient, RequestsAreBinaryWithTheDocumentedKeys) {
    auto transport = std::make_shared<FakeTransport>();
    SpringBoardClient client(transport, TransportKind::network);
    EXPECT_EQ(client.transport(), TransportKind(TransportKind::network));

    // Two icon lists, the first empty. getIconState must hand this value back unchanged.
    const PlistValue state =
        PlistValue::array({PlistValue::array(), PlistValue::array({dict({{"displayIdentifier", str("a")}})})});
    transport->replyWith(state);
    EXPECT_EQ(client.getIconState(), state);
    transport->replyWith(dict({}));
    client.setIconState(state);
    transport->replyWith(dict({{"homeScreenIconColumns", PlistValue::integer(4)}}));
    EXPECT_TRUE(client.getHomeScreenIconMetrics().isDict());
    transport->replyWith(dict({{"pngData", PlistValue::data({1, 2, 3})}}));
    // 20.0 is the caller's time-out. The request checked below carries only the bundle id, and
    // sent[3] shows the bound reached the transport as given.
    EXPECT_EQ(client.getIconPNGData("com.example.Notes", 20.0), (Bytes{1, 2, 3}));
    transport->replyWith(dict({{"pngData", PlistValue::data({9})}}));
    EXPECT_EQ(client.getHomeScreenWallpaperPNGData(), (Bytes{9}));
    transport->replyWith(dict({{"interfaceOrientation", PlistValue::integer(3)}}));
    EXPECT_EQ(client.getInterfaceOrientation(), 3);

    // Only getIconState adds a formatVersion key. The write sends the state as the iconState
    // value.
    const std::vector<PlistDict> expected = {
        {{"command", str("getIconState")}, {"formatVersion", str("2")}},
        {{"command", str("setIconState")}, {"iconState", state}},
        {{"command", str("getHomeScreenIconMetrics")}},
        {{"command", str("getIconPNGData")}, {"bundleId", str("com.example.Notes")}},
        {{"command", str("getHomeScreenWallpaperPNGData")}},
        {{"command", str("getInterfaceOrientation")}},
    };
    ASSERT_EQ(transport->sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(transport->sent[i].request, expected[i]) << i;
        EXPECT_EQ(transport->sent[i].format, PlistFormat::binary) << i;
    }
    EXPECT_TRUE(transport->sent[1].raw); // the write's reply is never decoded
    // The write path's requests are bounded; the image fetches keep the caller's bounds.
    for (std::size_t i : {0, 1, 2}) EXPECT_EQ(transport->sent[i].timeout, defaultDeviceRequestTimeout) << i;
    EXPECT_EQ(transport->sent[3].timeout, 20.0);
    // The wallpaper fetch was called with no bound, and none is added for it.
    EXPECT_EQ(transport->sent[4].timeout, std::nullopt);
    // No reply failed, so the client never closed the channel.
    EXPECT_EQ(transport->closes, 0);

    // The writer's view of the service fetches images without a time-out.
    SpringBoardSession& session = client;
    // Indices continue after the six earlier requests, so sent[expected.size()] is the first of
    // these two fetches.
    transport->replyWith(dict({{"pngData", PlistValue::data({4})}}));
    EXPECT_EQ(session.getIconPNGData("com.example.Maps"), (Bytes{4}));
    transport->replyWith(dict({{"pngData", PlistValue::data({5})}}));
    EXPECT_EQ(session.getHomeScreenWallpaperPNGData(), (Bytes{5}));
    ASSERT_EQ(transport->sent.size(), expected.size() + 2);
    EXPECT_EQ(transport->sent[expected.size()].request,
              (PlistDict{{"command", str("getIconPNGData")}, {"bundleId", str("com.example.Maps")}}));
    EXPECT_EQ(transport->sent[expected.size()].timeout, std::nullopt);
    EXPECT_EQ(transport->sent[expected.size() + 1].timeout, std::nullopt);
}

// The device's reply to a write is read for a refusal only, which is thrown with the device's
// words: whatever else it holds, the state was sent once.
TEST(SpringBoardClient, SetIconStateSendsTheStateAndRefusesOnlyOnAnErrorReply) {
    const PlistValue state = PlistValue::array({PlistValue::array({dict({{"displayIdentifier", str("a")}})})});
    // refusal holds the exact expected description, or nullopt when the call must succeed.
    struct Case {
        const char* name;
        Bytes reply;
        std::optional<std::string> refusal;
    };
    // Only a dict whose Error value is a string counts as a refusal. Unparseable bytes, an empty
    // reply, an empty dict and a non-text Error all let the write succeed.
    const Case cases[] = {
        {"not a plist", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"an empty dict", dict({}).plistData(PlistFormat::binary), std::nullopt},
        {"an error that is no text", dict({{"Error", PlistValue::integer(3)}}).plistData(PlistFormat::binary),
         std::nullopt},
        {"an error reply", dict({{"Error", str("InvalidIconState")}}).plistData(PlistFormat::binary),
         "protocol error: the device refused setIconState: InvalidIconState"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh transport and client per case, so sent holds only this case's one request.
        auto transport = std::make_shared<FakeTransport>();
        SpringBoardClient client(transport, TransportKind::usb);
        transport->replyBytes(c.reply);
        if (c.refusal) {
            try {
                client.setIconState(state);
                ADD_FAILURE() << "the refusal was dropped";
            } catch (const TransportError& error) {
                EXPECT_EQ(error.kind(), TransportError::Kind::protocolError);
                EXPECT_EQ(error.description(), *c.refusal);
            }
        } else {
            EXPECT_NO_THROW(client.setIconState(state));
        }
        // Checked after both branches: refused or not, exactly one raw binary request went out and
        // nothing was retried.
        ASSERT_EQ(transport->sent.size(), 1u);
        EXPECT_EQ(transport->sent[0].request, (PlistDict{{"command", str("setIconState")}, {"iconState", state}}));
        EXPECT_EQ(transport->sent[0].format, PlistFormat::binary);
        EXPECT_TRUE(transport->sent[0].raw);
    }
}

// The writer builds the request on another thread while the connection is busy.
TEST(SpringBoardClient, AWriteBuiltAheadSendsTheSameRequest) {
    auto transport = std::make_shared<FakeTransport>();
    SpringBoardClient client(transport, TransportKind::usb);
    const PlistValue state = PlistValue::array({PlistValue::array({dict({{"displayIdentifier", str("a")}})})});

    // prepareIconState encodes the layout without touching the transport, so it can run while
    // another request holds the connection.
    IconStateRequest prepared = client.prepareIconState(LayoutCodec::decode(state));
    EXPECT_TRUE(transport->sent.empty());
    // framed must be present before its fields are read.
    ASSERT_TRUE(prepared.framed);
    EXPECT_EQ(prepared.framed->command, "setIconState");
    const Bytes& frame = prepared.framed->frame;
    ASSERT_GT(frame.size(), 4u);
    // The first four bytes give the length of the plist that follows, big-endian. For example,
    // bytes 00 00 01 2C give 300, and the whole frame is then 304 bytes.
    const std::size_t length = (std::size_t{frame[0]} << 24) | (std::size_t{frame[1]} << 16) |
                               (std::size_t{frame[2]} << 8) | std::size_t{frame[3]};
    EXPECT_EQ(length, frame.size() - 4);
    const PlistDict expected = {{"command", str("setIconState")}, {"iconState", state}};
    // Decoding the payload after the header must yield the same dict that a plain setIconState
    // sends.
    EXPECT_EQ(PlistValue::fromPlistData(frame.data() + 4, length), PlistValue::dict(expected));

    transport->replyWith(dict({}));
    // Sending the prepared request records that same dict, raw and under the default bound, so the
    // two write paths cannot be told apart at the transport.
    client.sendIconState(std::move(prepared));
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].request, expected);
    EXPECT_EQ(transport->sent[0].format, PlistFormat::binary);
    EXPECT_TRUE(transport->sent[0].raw);
    EXPECT_EQ(transport->sent[0].timeout, defaultDeviceRequestTimeout);
}

// Written from the layout itself, the frame is byte for byte the one framing its tree makes.
TEST(SpringBoardClient, AWriteBuiltAheadIsFramedAsTheTreeIs) {
    auto transport = std::make_shared<FakeTransport>();
    const SpringBoardClient client(transport, TransportKind::usb);
    // Loads a large recorded icon state from the test data directory that the build passes in
    // through the macro.
    const Bytes fixture = test_support::fileBytes(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist");
    HomeScreenLayout shared;
    App app;
    app.displayIdentifier = "setIconState"; // the command's own text, and a key as a value
    app.displayName = "iconState";
    shared.pages.push_back(Page{{LayoutEntry(app)}});
    // Three layouts: the recorded fixture, the one-app layout whose texts match the request's own
    // keys, and an empty layout. Each must frame byte for byte as the generic frameRequest does
    // over its encoded tree.
    for (const HomeScreenLayout& layout : {LayoutCodec::decodePlistData(fixture), shared, HomeScreenLayout{}}) {
        const FramedRequest tree = frameRequest(
            {{"command", str("setIconState")}, {"iconState", LayoutCodec::encode(layout)}}, PlistFormat::binary);
        const IconStateRequest prepared = client.prepareIconState(layout);
        ASSERT_TRUE(prepared.framed);
        EXPECT_EQ(prepared.framed->frame, tree.frame);
        EXPECT_EQ(prepared.framed->command, tree.command);
        EXPECT_EQ(prepared.framed->format, tree.format);
    }
    // Preparing never sends, across all three layouts.
    EXPECT_TRUE(transport->sent.empty());
}

TEST(SpringBoardClient, ReplyChecks) {
    struct Case {
        const char* name;
        PlistValue reply;
        std::function<void(SpringBoardClient&)> call;
        TransportError error;
    };
    // Each case queues one malformed reply and names the exact error. The missingReplyField texts
    // embed shape() of the reply, which is where "an empty dict" and "a int" come from.
    const std::vector<Case> cases = {
        {"icon state as dict", dict({}), [](SpringBoardClient& c) { c.getIconState(); },
         TransportError::protocolError("getIconState: expected array of icon lists, got dict")},
        {"metrics as array", PlistValue::array(), [](SpringBoardClient& c) { c.getHomeScreenIconMetrics(); },
         TransportError::protocolError("getHomeScreenIconMetrics: expected dict, got array")},
        {"icon reply empty", dict({}), [](SpringBoardClient& c) { c.getIconPNGData("com.example.Notes"); },
         TransportError::missingReplyField("getIconPNGData(com.example.Notes)", "pngData", "an empty dict")},
        {"icon pngData as text", dict({{"pngData", str("abc")}}), [](SpringBoardClient& c) { c.getIconPNGData("x"); },
         TransportError::missingReplyField("getIconPNGData(x)", "pngData", "a dict {pngData: \"abc\"}")},
        {"icon reply not a dict", PlistValue::integer(7), [](SpringBoardClient& c) { c.getIconPNGData("x"); },
         TransportError::missingReplyField("getIconPNGData(x)", "pngData", "a int")},
        {"wallpaper without png", dict({{"status", str("Failed")}}),
         [](SpringBoardClient& c) { c.getHomeScreenWallpaperPNGData(); },
         TransportError::protocolError("getHomeScreenWallpaperPNGData: no pngData in reply")},
        {"orientation as real", dict({{"interfaceOrientation", PlistValue::real(1.0)}}),
         [](SpringBoardClient& c) { c.getInterfaceOrientation(); },
         TransportError::protocolError("getInterfaceOrientation: no interfaceOrientation in reply")},
    };
    for (const Case& c : cases) {
        auto transport = std::make_shared<FakeTransport>();
        SpringBoardClient client(transport, TransportKind::usb);
        transport->replyWith(c.reply);
        // transportErrorOf runs the call and yields the TransportError it threw. That error is
        // compared with the expected one, and TransportError equality checks each field.
        EXPECT_EQ(transportErrorOf([&] { c.call(client); }), c.error) << c.name;
    }
}

// An icon state the device sends that is no property list, or no icon state, broke the protocol.
TEST(SpringBoardClient, AnUnreadableIconStateIsAProtocolError) {
    // Bytes that are no plist, and an empty top-level array, each fail with a protocolError
    // prefixed by the command name rather than a raw codec error.
    const std::string garbled = "\x01\x02 garbled";
    EXPECT_EQ(transportErrorOf([&] { SpringBoardClient::iconStateFromData(Bytes(garbled.begin(), garbled.end())); }),
              TransportError::protocolError("getIconState: not a property list"));
    EXPECT_EQ(transportErrorOf([] { SpringBoardClient::layoutFromIconState(PlistValue::array()); }),
              TransportError::protocolError("getIconState: malformed top level: empty: no dock list"));
}

// A TransportError or a CodecError raised by the transport reaches the caller as thrown, without
// being rewrapped.
TEST(SpringBoardClient, ChannelErrorsPassThroughUnchanged) {
    auto transport = std::make_shared<FakeTransport>();
    SpringBoardClient client(transport, TransportKind::usb);
    transport->failWith(std::make_exception_ptr(TransportError::timeout("getIconPNGData", 20)));
    EXPECT_EQ(transportErrorOf([&] { client.getIconPNGData("a", 20.0); }),
              TransportError::timeout("getIconPNGData", 20));
    // EXPECT_THROW on CodecError checks that the codec failure still surfaces as its own type.
    transport->failWith(std::make_exception_ptr(CodecError::unsupportedType("UID")));
    EXPECT_THROW(client.getIconState(), CodecError);
}

// A write-path request that times out closes its channel, so the late reply can never
// be read as the answer to a later request, and says the device did not answer.
TEST(BoundedRequests, ATimeOutClosesTheChannelAndNamesTheBound) {
    // command is the name the client must use both in the timeout it meets and in the unanswered
    // error it throws.
    struct Case {
        const char* name;
        std::function<void(DeviceTransport&)> call;
        const char* command;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"icon state", [](DeviceTransport& t) { SpringBoardClient(borrowedTransport(t), TransportKind::usb, 2.5).getIconState(); },
         "getIconState"},
        {"write", [](DeviceTransport& t) { SpringBoardClient(borrowedTransport(t), TransportKind::usb, 2.5).setIconState(PlistValue::array()); },
         "setIconState"},
        {"metrics",
         [](DeviceTransport& t) { SpringBoardClient(borrowedTransport(t), TransportKind::usb, 2.5).getHomeScreenIconMetrics(); },
         "getHomeScreenIconMetrics"},
        {"installed apps", [](DeviceTransport& t) { InstallationProxyClient(borrowedTransport(t), 2.5).installedApps(); }, "Lookup"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A stack transport per case, lent to a client that is destroyed within the call.
        FakeTransport transport;
        // The fake raises a plain timeout. The client must turn it into unanswered with the same
        // command and bound.
        transport.failWith(std::make_exception_ptr(TransportError::timeout(c.command, 2.5)));
        EXPECT_EQ(transportErrorOf([&] { c.call(transport); }), TransportError::unanswered(c.command, 2.5)) << c.name;
        ASSERT_EQ(transport.sent.size(), 1u) << c.name;
        // 2.5 is the bound given to each client's constructor. It reaches the transport unchanged.
        EXPECT_EQ(transport.sent[0].timeout, 2.5) << c.name;
        // Exactly one close for each timed-out request.
        EXPECT_EQ(transport.closes, 1) << c.name;
    }

    // Any other failure leaves the channel to its owner.
    FakeTransport transport;
    // connectionClosed is rethrown as it is, and the channel is left open.
    transport.failWith(std::make_exception_ptr(TransportError::connectionClosed()));
    EXPECT_EQ(
        transportErrorOf([&] { SpringBoardClient(borrowedTransport(transport), TransportKind::usb).getIconState(); }),
        TransportError::connectionClosed());
    EXPECT_EQ(transport.closes, 0);
}

// shape() summarises a value for error texts. Arrays show their count, and dicts list their keys
// sorted, with scalars shown and nested values as placeholders. Other top-level values show only
// their kind, so {b, a} prints a first.
TEST(SpringBoardClient, Shape) {
    struct Case {
        PlistValue value;
        std::string text;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {PlistValue::array({PlistValue::integer(1), PlistValue::integer(2), PlistValue::integer(3), PlistValue::integer(4),
                            PlistValue::integer(5)}),
         "an array of 5"},
        {dict({}), "an empty dict"},
        {dict({{"status", str("Failed")}, {"code", PlistValue::integer(2)}}), "a dict {code: 2, status: \"Failed\"}"},
        {dict({{"b", PlistValue::boolean(true)}, {"a", PlistValue::boolean(false)}}), "a dict {a: false, b: true}"},
        {dict({{"d", PlistValue::data({1, 2})}, {"n", dict({{"x", PlistValue::integer(1)}})}, {"r", PlistValue::real(1.5)},
               {"t", PlistValue::date(Date(0))}, {"v", PlistValue::array()}}),
         "a dict {d: <2 bytes>, n: <dict>, r: <real>, t: <date>, v: <array>}"},
        {PlistValue::integer(3), "a int"},
        {str("x"), "a string"},
        {PlistValue::array(), "an array of 0"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(SpringBoardClient::shape(c.value), c.text);
}

// The shape of a reply goes into an error text: however many entries the device sends, and
// however long their keys and texts, it is cut as a device's name is.
TEST(SpringBoardClient, ShapeOfALargeReplyIsCut) {
    // 2000 entries, and separately keys and texts of 3000 characters, all far past the cap.
    PlistDict many;
    for (int i = 0; i < 2000; ++i) many.insert_or_assign("key" + std::to_string(i), str("value"));
    const PlistValue longTexts = dict(
        {{std::string(3000, 'k'), str("v")}, {"w", PlistValue::string(std::string(3000, 'x'))}, {"z", str("end")}});
    for (const PlistValue& reply : {PlistValue::dict(std::move(many)), longTexts}) {
        const std::string shape = SpringBoardClient::shape(reply);
        // The length is counted in graphemes, not bytes. The + 1 leaves room for the ellipsis
        // checked below.
        EXPECT_LE(text::graphemeCount(shape), maximumDeviceNameLength + 1) << shape.size();
        EXPECT_TRUE(shape.starts_with("a dict {")) << shape.substr(0, 40);
        EXPECT_TRUE(shape.ends_with("\u2026")) << shape.substr(shape.size() - 40);
    }
}

// A display name comes from CFBundleDisplayName when that is a string, otherwise from
// CFBundleName. An empty display name is kept. An entry with neither, or one that is no dict, gets
// no name. Results are sorted by identifier.
TEST(InstallationProxyClient, LookupRequestsAndDisplayNames) {
    auto transport = std::make_shared<FakeTransport>();
    InstallationProxyClient client(transport);
    transport->replyWith(
        dict({{"Status", str("Complete")},
              {"LookupResult",
               dict({{"com.b", dict({{"CFBundleDisplayName", str("Notes")}, {"CFBundleName", str("MobileNotes")}})},
                     {"com.a", dict({{"CFBundleName", str("OnlyName")}})},
                     {"com.c", dict({})},
                     {"com.d", dict({{"CFBundleDisplayName", str("")}, {"CFBundleName", str("Fallback")}})},
                     {"com.e", dict({{"CFBundleDisplayName", PlistValue::integer(5)}, {"CFBundleName", str("Named")}})},
                     {"com.f", PlistValue::array()}})}}));
    const std::vector<InstalledApp> expected = {
        {"com.a", "OnlyName"}, {"com.b", "Notes"}, {"com.c", std::nullopt},
        {"com.d", ""},         {"com.e", "Named"}, {"com.f", std::nullopt},
    };
    EXPECT_EQ(client.installedApps(), expected);

    // A decomposed é sorts by its composed form (after "com.f"), not by its bytes.
    transport->replyWith(
        dict({{"LookupResult", dict({{"com.e\xCC\x81", dict({})}, {"com.f", dict({})}, {"com.a", dict({})}})}}));
    EXPECT_EQ(
        client.installedApps(),
        (std::vector<InstalledApp>{{"com.a", std::nullopt}, {"com.f", std::nullopt}, {"com.e\xCC\x81", std::nullopt}}));

    // installedAppIdentifiers asks only for CFBundleIdentifier and returns a set, so order and
    // duplicates do not matter.
    transport->replyWith(dict({{"LookupResult", dict({{"com.z", dict({})}, {"com.y", dict({})}})}}));
    EXPECT_EQ(client.installedAppIdentifiers(), (std::set<std::string>{"com.y", "com.z"}));

    // Builds the Lookup request for a list of ReturnAttributes, in the order given.
    auto options = [](std::vector<const char*> attributes) {
        PlistArray list;
        for (const char* a : attributes) list.push_back(PlistValue::string(a));
        return PlistDict{{"Command", PlistValue::string("Lookup")},
                         {"ClientOptions", PlistValue::dict({{"ReturnAttributes", PlistValue::array(list)}})}};
    };
    // Three lookups ran. sent[2] is the identifiers-only one.
    ASSERT_EQ(transport->sent.size(), 3u);
    EXPECT_EQ(transport->sent[0].request, options({"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName"}));
    EXPECT_EQ(transport->sent[2].request, options({"CFBundleIdentifier"}));
    EXPECT_EQ(transport->sent[0].format, PlistFormat::binary);
    EXPECT_EQ(transport->closes, 0);
}

TEST(InstallationProxyClient, MissingLookupResult) {
    // A missing LookupResult, one that is an array, or a reply that is no dict all give the same
    // protocol error.
    for (const PlistValue& reply : {dict({}), dict({{"LookupResult", PlistValue::array()}}), PlistValue::array()}) {
        auto transport = std::make_shared<FakeTransport>();
        InstallationProxyClient client(transport);
        transport->replyWith(reply);
        EXPECT_EQ(transportErrorOf([&] { client.installedApps(); }),
                  TransportError::protocolError("installation_proxy Lookup: no LookupResult in reply"));
    }
    auto transport = std::make_shared<FakeTransport>();
    InstallationProxyClient client(transport);
    transport->replyWith(dict({{"LookupResult", dict({})}}));
    // An empty LookupResult dict is no error and yields no apps.
    EXPECT_TRUE(client.installedApps().empty());
}
