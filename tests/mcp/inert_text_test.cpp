// What the agent server writes about a device whose every word is hostile: each value keeps its
// exact value for a program that parses the reply, each sentence for a person is shown inert,
// and no reply line holds a character that drives a terminal, breaks a line or reorders one.
#include "device_world.h"

#include "tessellon/text/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

using namespace quorvane::testing;

namespace {

const std::string evilUdid = "00008110-00000000000000E1";

struct Piece {
    const char* name;
    std::string text;
};

// What an attacker puts in a name.
const std::vector<Piece>& pieces() {
    static const std::vector<Piece> all = {
        {"colour", "\x1B[31m"},
        {"window title", "\x1B]0;title\x07"},
        {"link", "\x1B]8;;https://example.com/x\x1B\\link\x1B]8;;\x1B\\"},
        {"control sequence introducer", "\u009B"},
        {"application program command end", "\u009F"},
        {"next line", "\u0085"},
        {"right-to-left override", "\u202E"},
        {"isolates", "\u2066\u2067\u2068\u2069"},
        {"line separator", "\u2028"},
        {"paragraph separator", "\u2029"},
        {"delete", "\x7F"},
        {"backspace", "\b"},
        {"carriage return", "\r"},
    };
    return all;
}

// The characters those are made of: none may reach a reply line, or a sentence, as it is.
const std::vector<Piece>& characters() {
    static const std::vector<Piece> all = {
        {"escape", "\x1B"},   {"bell", "\x07"},     {"U+009B", "\u009B"},      {"U+009F", "\u009F"},
        {"U+0085", "\u0085"}, {"U+202E", "\u202E"}, {"U+2066", "\u2066"},      {"U+2067", "\u2067"},
        {"U+2068", "\u2068"}, {"U+2069", "\u2069"}, {"U+2028", "\u2028"},      {"U+2029", "\u2029"},
        {"delete", "\x7F"},   {"backspace", "\b"},  {"carriage return", "\r"},
    };
    return all;
}

std::string hostile(const std::string& word) {
    std::string text = word;
    for (const Piece& piece : pieces()) text += piece.text;
    return text + "!";
}

const std::string deviceName = hostile("Evil");
const std::string notesName = hostile("Notes");
const std::string folderName = hostile("Fold");

// The hostile characters the text holds as they are.
std::vector<std::string> held(const std::string& text) {
    std::vector<std::string> found;
    for (const Piece& c : characters())
        if (text.find(c.text) != std::string::npos) found.push_back(c.name);
    return found;
}

simdevice::DeviceScenario evilPhone() {
    simdevice::DeviceScenario device =
        phone(evilUdid,
              {{"com.apple.mobilesafari", "Safari"},
               {"com.apple.MobileSMS", "Messages"},
               {"com.apple.mobilenotes", notesName},
               {"com.apple.calculator", "Calculator"}},
              iconState({{appEntry("com.apple.mobilesafari", "Safari")},
                         {appEntry("com.apple.mobilenotes", notesName),
                          folderEntry(folderName, {appEntry("com.apple.calculator", "Calculator")}),
                          appEntry("com.apple.MobileSMS", "Messages")}}));
    device.name = deviceName;
    return device;
}

// One reply as the server wrote it, and what a host reads of it.
struct Reply {
    std::string line;
    Json response;
    Json body; // the tool's text item, parsed
};

Reply rawReply(McpServer& server) {
    Reply reply;
    const auto line = server.readLine(std::chrono::seconds(120));
    if (!line) {
        ADD_FAILURE() << "no reply";
        return reply;
    }
    reply.line = *line;
    reply.response = Json::parse(reply.line);
    if (const auto result = reply.response.find("result"); result != reply.response.end())
        reply.body = Json::parse(result->at("content").at(0).at("text").get<std::string>());
    return reply;
}

Reply rawCall(McpServer& server, const std::string& tool, const Json& arguments = Json::object()) {
    server.send(tool, arguments);
    return rawReply(server);
}

simdevice::Fault refusal(simdevice::Channel channel, const std::string& request, const std::string& text) {
    simdevice::Fault fault;
    fault.channel = channel;
    fault.request = request;
    fault.action = simdevice::Fault::Action::errorReply;
    fault.errorText = text;
    fault.times = -1;
    return fault;
}

} // namespace

// Names, folders and apps reach a program exactly as the device holds them, and no reply line
// holds them raw: JSON escapes every character that is not printable.
TEST(McpInertText, DataKeepsItsExactValueInInertLines) {
    DeviceWorld world({evilPhone()});
    auto server = world.startServer();
    struct Case {
        const char* tool;
        std::function<void(const Json& body)> check;
    };
    const std::vector<Case> cases = {
        {"list_devices", [](const Json& body) { EXPECT_EQ(body.at("devices").at(0).at("name"), deviceName); }},
        {"get_layout",
         [](const Json& body) {
             EXPECT_EQ(body.at("device").at("name"), deviceName);
             const Json& items = body.at("pages").at(0).at("items");
             EXPECT_EQ(items.at(0).at("name"), notesName);
             EXPECT_EQ(items.at(1).at("folder"), folderName);
         }},
        {"get_installed_apps",
         [](const Json& body) {
             bool found = false;
             for (const Json& app : body.at("apps"))
                 found = found || (app.at("bundleID") == "com.apple.mobilenotes" && app.at("name") == notesName);
             EXPECT_TRUE(found) << body.dump();
         }},
    };
    for (const Case& c : cases) {
        const Reply reply = rawCall(*server, c.tool);
        EXPECT_EQ(held(reply.line), std::vector<std::string>()) << c.tool << ": " << reply.line;
        c.check(reply.body);
    }
}

// Every sentence a person may be shown (an error's message, a refusal of an argument, a plan's
// summary, its errors and warnings, a refused write's cause, a lockdown error, an icon's
// failure) is shown inert as the command-line tool prints it, while the values beside it stay
// exact; the device's own error texts are cut as its name is.
TEST(McpInertText, SentencesAreShownInertAndDeviceErrorsCut) {
    const std::string typedKey = hostile("ud") + "id";
    const std::string unknownApp = hostile("Nope");
    const std::string unknownKey = hostile("colour");
    const std::string refusedWrite = hostile("Refused") + std::string(3000, 'x');
    const std::string lockdownError = hostile("Lockdown") + std::string(3000, 'y');
    // Notes moved to the end of its page, past the folder the device holds.
    const Json folder = {{"folder", folderName}, {"items", Json::array({"com.apple.calculator"})}};
    const Json moveNotes = {
        {"version", 1},
        {"pages",
         Json::array(
             {Json{{"page", 1}, {"items", Json::array({folder, "com.apple.MobileSMS", "com.apple.mobilenotes"})}}})}};
    Json typos = moveNotes;
    typos["dock"] = Json::array({"com.apple.mobilesafari", unknownApp});
    typos[unknownKey] = true;
    using tessellon::text::printable;
    using tessellon::text::shortened;

    struct Case {
        const char* name;
        std::function<void(DeviceWorld&)> arm;
        const char* tool;
        Json arguments;
        // The sentences the answer shows, and a value it keeps exact.
        std::function<std::vector<std::string>(const Json&)> sentences;
        std::string shown;
        std::function<void(const Json&)> exact;
    };
    const auto noFault = [](DeviceWorld&) {};
    const auto message = [](const Json& body) { return std::vector<std::string>{body.at("message")}; };
    const std::vector<Case> cases = {
        {"a device named where its identifier goes",
         noFault,
         "get_layout",
         {{"udid", deviceName}},
         message,
         "\"" + printable(deviceName) + "\" is the name of an attached device",
         [](const Json& body) { EXPECT_EQ(body.at("devices").at(0).at("name"), deviceName); }},
        {"an argument name the agent mistyped",
         noFault,
         "get_layout",
         {{typedKey, "x"}},
         message,
         "`" + printable(typedKey) + "` is not an argument of get_layout",
         [&](const Json& body) { EXPECT_EQ(body.at("value"), typedKey); }},
        {"a plan's summary",
         noFault,
         "preview_layout",
         {{"layout", moveNotes}},
         [](const Json& body) { return body.at("summary").get<std::vector<std::string>>(); },
         printable(notesName),
         [](const Json& body) { EXPECT_EQ(body.at("device").at("name"), deviceName); }},
        {"an error and a warning of a spec",
         noFault,
         "preview_layout",
         {{"layout", typos}},
         [](const Json& body) {
             return std::vector<std::string>{body.at("errors").at(0).at("message"),
                                             body.at("warnings").at(0).at("message")};
         },
         printable(unknownApp),
         [&](const Json& body) {
             EXPECT_EQ(body.at("errors").at(0).at("value"), unknownApp);
             EXPECT_EQ(body.at("warnings").at(0).at("value"), unknownKey);
         }},
        {"a refused write's cause",
         [&](DeviceWorld& world) {
             world.simulator().addFault(refusal(simdevice::Channel::springboard, "setIconState", refusedWrite));
         },
         "apply_layout",
         {{"layout", moveNotes}},
         [](const Json& body) { return std::vector<std::string>{body.at("cause")}; },
         "the device refused setIconState: " + printable(shortened(refusedWrite, 255)),
         [](const Json& body) { EXPECT_EQ(body.at("writeSent"), true); }},
        {"a lockdown error",
         [&](DeviceWorld& world) {
             world.simulator().addFault(refusal(simdevice::Channel::lockdown, "StartSession", lockdownError));
         },
         "get_layout", Json::object(), message,
         "lockdown StartSession failed: " + printable(shortened(lockdownError, 255)), nullptr},
        {"an icon the device would not give",
         [&](DeviceWorld& world) {
             simdevice::Fault fault = refusal(simdevice::Channel::springboard, "getIconPNGData", "");
             fault.action = simdevice::Fault::Action::replaceReply;
             fault.reply = tessellon::PlistValue::dict({{"Error", tessellon::PlistValue::string(lockdownError)}});
             world.simulator().addFault(fault);
         },
         "get_icon",
         {{"bundle_id", "com.apple.mobilenotes"}},
         message,
         // The reply's shape is cut whole as a name is: its start, then what fits of the text.
         "reply was a dict {Error: \"" +
             printable(shortened(lockdownError, 255 - std::string_view("a dict {Error: \"").size())),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceWorld world({evilPhone()});
        c.arm(world);
        auto server = world.startServer();
        const Reply reply = rawCall(*server, c.tool, c.arguments);
        EXPECT_EQ(held(reply.line), std::vector<std::string>()) << reply.line;
        bool shown = false;
        for (const std::string& sentence : c.sentences(reply.body)) {
            EXPECT_EQ(held(sentence), std::vector<std::string>()) << sentence;
            shown = shown || sentence.find(c.shown) != std::string::npos;
        }
        EXPECT_TRUE(shown) << c.shown << "\nin: " << reply.body.dump();
        if (c.exact) c.exact(reply.body);
    }
}

// The protocol's own errors quote the request as a person is shown it.
TEST(McpInertText, AProtocolErrorQuotesTheRequestInert) {
    DeviceWorld world({evilPhone()});
    auto server = world.startServer();
    const std::string method = hostile("tools/");
    server->writeLine(Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}}.dump());
    const Reply reply = rawReply(*server);
    EXPECT_EQ(held(reply.line), std::vector<std::string>()) << reply.line;
    const std::string message = reply.response.at("error").at("message");
    EXPECT_EQ(message, "method not found: " + tessellon::text::printable(method));
}
