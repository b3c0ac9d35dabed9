// The JSON-RPC surface of the real quorvane-mcp binary, driven over pipes.
#include "child_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using quorvane::testing::ChildProcess;
using Json = nlohmann::json;

namespace {

// The server under test is the built binary, found under a directory that the build defines.
const std::string serverExecutable = std::string(QUORVANE_BINARY_DIR) + "/bin/quorvane-mcp";

// Each test starts its own server process. Extra environment entries from the caller are passed
// through to it.
struct Server {
    explicit Server(std::vector<std::string> env = {}) : process(start(dataHome, std::move(env))) {}

    // dataHome is declared before process, so it is built first and can be handed to start in the
    // constructor. Destruction runs in reverse, so process goes before the folder. Each server
    // writes its data under a fresh folder, which keeps saved state from leaking between tests.
    test_support::TempFolder dataHome{"qmcp-data"};
    ChildProcess process;

    // XDG_DATA_HOME is appended to the caller's entries, so every server gets it whatever else it
    // is given.
    static ChildProcess start(const test_support::TempFolder& dataHome, std::vector<std::string> env) {
        env.push_back("XDG_DATA_HOME=" + dataHome.path().string());
        return ChildProcess({serverExecutable}, env);
    }

    // A request writes one line and parses the next output line. With no reply the test is marked
    // failed and a null Json comes back, so later at() lookups throw instead of reading an absent
    // value.
    Json request(const std::string& line) {
        process.writeLine(line);
        auto reply = process.readLine();
        EXPECT_TRUE(reply.has_value()) << "no reply to " << line;
        return reply ? Json::parse(*reply) : Json();
    }
};

// A tool result must hold exactly one text item, and that text is itself JSON. It is parsed a
// second time so that bodies compare as values rather than as bytes.
Json toolText(const Json& response) {
    const Json& content = response.at("result").at("content");
    EXPECT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].at("type"), "text");
    return Json::parse(content[0].at("text").get<std::string>());
}

// The environment under which a server's peak memory is its own. AddressSanitizer keeps
// freed blocks in a quarantine that would count towards the peak; it is turned off there.
#if defined(__SANITIZE_ADDRESS__) // g++
#define WITH_ADDRESS_SANITIZER 1
#elif defined(__has_feature) // clang
#if __has_feature(address_sanitizer)
#define WITH_ADDRESS_SANITIZER 1
#endif
#endif
// Any ASAN_OPTIONS already set are kept and extended with ':'. For example, "detect_leaks=0"
// becomes "detect_leaks=0:quarantine_size_mb=0". Without the sanitizer no entry is added.
std::vector<std::string> ownMemoryOnly() {
#if defined(WITH_ADDRESS_SANITIZER)
    const char* options = std::getenv("ASAN_OPTIONS");
    return {std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") + "quarantine_size_mb=0"};
#else
    return {};
#endif
}

} // namespace

// The banner is on standard error, which leaves standard output holding only replies. After input
// is closed, the server must print nothing more and exit with status 0.
TEST(McpProtocol, BannerOnStandardErrorAndCleanExitAtEndOfInput) {
    Server server;
    auto banner = server.process.readErrorLine();
    ASSERT_TRUE(banner);
    EXPECT_EQ(*banner, "quorvane-mcp 0.1.5: 16 tools, stdio");
    server.process.closeInput();
    EXPECT_EQ(server.process.readRemainingOutput(), "");
    EXPECT_EQ(server.process.wait(), 0);
}

// The lines sent include a request that has no id, a tools/call. It is handled as a notification,
// so it gets no reply even though it names a tool.
TEST(McpProtocol, LinesThatProduceNoOutput) {
    Server server;
    // Blank lines, spaces and tabs, a notification and a request without id produce nothing;
    // the ping that follows proves the server read past them.
    for (const char* line : {"", "   ", "\t \t", "\xC2\xA0\xE3\x80\x80", R"({"jsonrpc":"2.0","method":"ping"})",
                             R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                             R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_devices"}})"})
        server.process.writeLine(line);
    // If any earlier line had produced output, the first line read back would not be this ping's
    // reply.
    server.process.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    auto reply = server.process.readLine();
    ASSERT_TRUE(reply);
    // Keys come out in alphabetical order. Every exact-bytes expectation in this file relies on
    // that order.
    EXPECT_EQ(*reply, R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

// All cases run in order against one server, so each case also shows that the server keeps
// answering after the previous one. -32700 marks text that is not JSON, and -32600 marks JSON that
// is not a single request object; a batch array counts as the latter. -32601 marks an unknown
// method, matched case-sensitively, and a missing method is reported with an empty name. Slashes
// come back escaped as "\/", and the large integer id keeps every digit.
TEST(McpProtocol, ResponseTable) {
    struct Case {
        const char* request;
        const char* reply; // exact bytes
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"a/b","method":"ping"})", R"({"id":"a\/b","jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
         R"({"id":9007199254740993,"jsonrpc":"2.0","result":{}})"},
        // JSON that is no request, a batch among them: invalid, not unreadable.
        {R"([1,2])", R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {R"("ping")", R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {R"(42)", R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":1,)", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
         R"({"error":{"code":-32601,"message":"method not found: resources\/list"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":8})",
         R"({"error":{"code":-32601,"message":"method not found: "},"id":8,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":9,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"method not found: Ping"},"id":9,"jsonrpc":"2.0"})"},
        // Ids are strings, numbers or null; parameters are named or absent.
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
         R"({"error":{"code":-32600,"message":"invalid request: the id must be a string, a number or null"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
         R"({"error":{"code":-32600,"message":"invalid request: the id must be a string, a number or null"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"invalid request: the id must be a string, a number or null"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":[1]})",
         R"({"error":{"code":-32600,"message":"invalid request: params must be an object"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":["get_layout"]})",
         R"({"error":{"code":-32600,"message":"invalid request: params must be an object"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"ping","params":null})",
         R"({"error":{"code":-32600,"message":"invalid request: params must be an object"},"id":4,"jsonrpc":"2.0"})"},
        // A key that comes twice, wherever it stands, is refused before anything is done:
        // a reviewer reading the first "name" would approve another call than the last one.
        // The answer keeps the id when it came once at the top level, before the repeat or after.
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_layout","name":"apply_layout"}})",
         R"({"error":{"code":-32600,"message":"invalid request: the key \"name\" comes twice in $.params"},"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":6,"id":7,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"invalid request: the key \"id\" comes twice in $"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"apply_layout","arguments":{"spec":{"dock":[]},"spec":{"dock":["a"]}}}})",
         R"({"error":{"code":-32600,"message":"invalid request: the key \"spec\" comes twice in $.params.arguments"},"id":8,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"ping","method":"tools/list","id":"a"})",
         R"({"error":{"code":-32600,"message":"invalid request: the key \"method\" comes twice in $"},"id":"a","jsonrpc":"2.0"})"},
        {R"({"params":{"id":1,"id":2},"jsonrpc":"2.0","id":10,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"invalid request: the key \"id\" comes twice in $.params"},"id":10,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":11,"method":"ping","id":null})",
         R"({"error":{"code":-32600,"message":"invalid request: the key \"id\" comes twice in $"},"id":null,"jsonrpc":"2.0"})"},
        // An id no answer can carry: the repeat inside it, or the id an object.
        {R"({"jsonrpc":"2.0","id":{"a":1,"a":2},"method":"ping"})",
         R"({"error":{"code":-32600,"message":"invalid request: the key \"a\" comes twice in $.id"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":[3],"method":"ping","method":"ping"})",
         R"({"error":{"code":-32600,"message":"invalid request: the key \"method\" comes twice in $"},"id":null,"jsonrpc":"2.0"})"},
    };
    // When a key is repeated, the reply keeps the id only if "id" appeared once at the top level
    // and is a valid id. Otherwise the id is null.
    Server server;
    for (const Case& c : cases) {
        server.process.writeLine(c.request);
        auto reply = server.process.readLine();
        // ASSERT stops at the first missing reply, because every later reply would otherwise be
        // checked against the wrong request.
        ASSERT_TRUE(reply) << c.request;
        EXPECT_EQ(*reply, c.reply) << c.request;
    }
}

// The requested version is echoed only when the server supports it. An unknown version, an empty
// one or a number all get the same default as a request without params.
TEST(McpProtocol, InitializeEchoesASupportedVersionAndDefaultsOtherwise) {
    struct Case {
        const char* params;
        const char* version;
    };
    const Case cases[] = {
        {"", "2025-06-18"},
        {R"(,"params":{"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"(,"params":{"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"(,"params":{"protocolVersion":"2025-06-18"})", "2025-06-18"},
        // A version the server does not speak gets one it does, for the client to accept or leave.
        {R"(,"params":{"protocolVersion":"2099-01-01"})", "2025-06-18"},
        {R"(,"params":{"protocolVersion":""})", "2025-06-18"},
        {R"(,"params":{"protocolVersion":3})", "2025-06-18"},
    };
    Server server;
    for (const Case& c : cases) {
        const Json reply =
            server.request(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize")") + c.params + "}");
        const Json& result = reply.at("result");
        EXPECT_EQ(result.at("protocolVersion"), c.version);
        EXPECT_EQ(result.at("capabilities"), Json({{"tools", Json::object()}}));
        EXPECT_EQ(result.at("serverInfo"), Json({{"name", "quorvane"}, {"version", "0.1.5"}}));
        const std::string instructions = result.at("instructions");
        // The instructions hold exactly three line feeds.
        EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 3);
        // What holds on Linux: USB only, a library on this computer, and the device errors' codes.
        EXPECT_EQ(instructions.rfind("Quorvane edits an iPhone/iPad home screen layout over USB (usbmuxd on Linux "
                                     "lists USB devices only).\n",
                                     0),
                  0u)
            << instructions;
        // Names of other connection kinds and hosts must be absent, while the phrase about a local
        // library and each listed error code must be present.
        EXPECT_EQ(instructions.find("Wi-Fi"), std::string::npos);
        EXPECT_EQ(instructions.find("Mac"), std::string::npos);
        EXPECT_NE(instructions.find("a library on this computer"), std::string::npos);
        for (const char* code : {"usbmuxd_unavailable", "device_untrusted", "trust_refused"})
            EXPECT_NE(instructions.find(code), std::string::npos) << code;
    }
}

TEST(McpProtocol, OutputEscapesSlashesAndKeepsUnicodeRaw) {
    Server server;
    server.process.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
    auto raw = server.process.readLine();
    ASSERT_TRUE(raw);
    EXPECT_NE(raw->find(R"(iPhone\/iPad)"), std::string::npos);
    EXPECT_NE(raw->find("list_devices \xE2\x86\x92 get_layout"), std::string::npos) << "arrows are raw UTF-8";
    EXPECT_EQ(raw->find("\\u2192"), std::string::npos);
}

// An unknown tool is reported as a tool result with isError true, not as a JSON-RPC error. value
// echoes the name when it is a string, and is empty when the name is absent or not a string, as
// with 5.
TEST(McpProtocol, UnknownToolIsAToolResultNotAnRpcError) {
    Server server;
    struct Case {
        const char* params;
        const char* value;
    };
    const Case cases[] = {
        {R"({"name":"format_disk"})", "format_disk"},
        {R"({})", ""},
        {R"({"name":5})", ""},
    };
    for (const Case& c : cases) {
        const Json reply =
            server.request(std::string(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":)") + c.params + "}");
        EXPECT_EQ(reply.at("result").at("isError"), true);
        const Json body = toolText(reply);
        EXPECT_EQ(body,
                  Json({{"error", "unknown_tool"}, {"message", "no such tool; see tools/list"}, {"value", c.value}}));
    }
    // The text item itself carries an escaped slash, which the response escapes again.
    server.process.writeLine(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"nope"}})");
    auto raw = server.process.readLine();
    ASSERT_TRUE(raw);
    // The text item holds `tools\/list`. Serializing it again turns the backslash into `\\` and
    // the slash into `\/`, which gives the `tools\\\/list` searched for here.
    EXPECT_NE(raw->find(R"(no such tool; see tools\\\/list)"), std::string::npos) << *raw;
}

// Each call fails on its arguments before any device is looked for, so no device is needed. An
// empty bundle_id is treated like a missing one. A layout passed as a JSON string is an
// invalid_spec. A malformed string id is echoed in value, while 5 and null are not.
TEST(McpProtocol, ArgumentErrorsAreRefusedBeforeAnyDevice) {
    struct Case {
        const char* call;
        Json expected;
    };
    // clang-format off
    const Case cases[] = {
        {R"({"name":"get_icon"})",
         {{"error", "invalid_argument"}, {"message", "`bundle_id` (string) is required"}}},
        {R"({"name":"get_icon","arguments":{"bundle_id":""}})",
         {{"error", "invalid_argument"}, {"message", "`bundle_id` (string) is required"}}},
        {R"({"name":"get_icon","arguments":{"bundle_id":7}})",
         {{"error", "invalid_argument"}, {"message", "`bundle_id` (string) is required"}}},
        {R"({"name":"validate_layout","arguments":{"layout":"{\"version\":1}"}})",
         {{"error", "invalid_spec"},
          {"message", "the `layout` argument must be a layout-spec JSON object; see the tool description for the grammar"}}},
        {R"({"name":"preview_layout","arguments":[]})",
         {{"error", "invalid_argument"}, {"message", "`arguments` must be an object"}}},
        {R"({"name":"get_layout","arguments":"str"})",
         {{"error", "invalid_argument"}, {"message", "`arguments` must be an object"}}},
        {R"({"name":"save_layout","arguments":{"name":"   "}})",
         {{"error", "invalid_name"},
          {"message", "Layout names must contain 1 to 200 characters and no control characters."}}},
        {R"({"name":"rename_saved_layout","arguments":{"id":"nope","revision":"x","name":"n"}})",
         {{"error", "invalid_argument"},
          {"message", "`id` must be a UUID string as reported by list_saved_layouts"},
          {"value", "nope"}}},
        {R"({"name":"delete_saved_layout","arguments":{"id":5}})",
         {{"error", "invalid_argument"}, {"message", "`id` must be a UUID string as reported by list_saved_layouts"}}},
        {R"({"name":"delete_saved_layout","arguments":{"id":null}})",
         {{"error", "invalid_argument"}, {"message", "`id` must be a UUID string as reported by list_saved_layouts"}}},
        {R"({"name":"apply_saved_layout","arguments":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"}})",
         {{"error", "invalid_argument"}, {"message", "`revision` (a UUID string from list_saved_layouts) is required"}}},
    };
    // clang-format on
    Server server;
    // Every case uses the same request id. Each one is answered before the next is sent, so
    // replies cannot be confused.
    for (const Case& c : cases) {
        const Json reply =
            server.request(std::string(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":)") + c.call + "}");
        EXPECT_EQ(reply.at("result").at("isError"), true) << c.call;
        EXPECT_EQ(toolText(reply), c.expected) << c.call;
    }
}

// Tools are compared by index with the catalogue file, so their order matters as well as their
// content. Every property schema must carry exactly two keys, type and description.
TEST(McpProtocol, ToolsListMatchesTheCatalogue) {
    std::ifstream file(std::string(QUORVANE_TEST_DATA_DIR) + "/mcp/tool_descriptions.json");
    const Json expected = Json::parse(file);
    Server server;
    const Json reply = server.request(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    const Json& tools = reply.at("result").at("tools");
    // The sizes must match before indexing, or expected[i] could run past the catalogue's end.
    ASSERT_EQ(tools.size(), expected.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i].at("name"), expected[i].at("name"));
        EXPECT_EQ(tools[i].at("description"), expected[i].at("description")) << expected[i].at("name");
        EXPECT_EQ(tools[i].at("inputSchema").at("type"), "object");
        // The size check only counts keys. The next line is needed to show that the two keys are
        // type and description.
        for (const auto& [key, property] : tools[i].at("inputSchema").at("properties").items()) {
            EXPECT_EQ(property.size(), 2u) << key;
            EXPECT_TRUE(property.contains("type") && property.contains("description")) << key;
        }
    }

    // Properties are listed sorted because nlohmann::json keeps object keys in sorted order, so
    // items() yields them alphabetically. required is compared in the order the server sends it.
    // For a tool with nothing required, the key must be absent altogether.
    struct SchemaCase {
        const char* tool;
        std::vector<std::string> properties; // sorted
        std::optional<std::vector<std::string>> required;
    };
    // clang-format off
    const SchemaCase schemas[] = {
        {"list_devices", {}, std::nullopt},
        // `network` is still read from a call, but not offered: Linux lists no Wi-Fi entries.
        {"get_layout", {"udid"}, std::nullopt},
        {"apply_layout", {"expectedBaseline", "layout", "udid"}, std::vector<std::string>{"layout"}},
        {"get_icon", {"bundle_id", "udid"}, std::vector<std::string>{"bundle_id"}},
        {"list_saved_layouts", {"udid"}, std::nullopt},
        {"apply_saved_layout", {"expectedBaseline", "expectedChecksum", "id", "revision", "udid"},
         std::vector<std::string>{"id", "revision"}},
        {"rename_saved_layout", {"id", "name", "revision"}, std::vector<std::string>{"id", "revision", "name"}},
    };
    // clang-format on
    for (const SchemaCase& s : schemas) {
        auto it = std::find_if(tools.begin(), tools.end(), [&](const Json& t) { return t.at("name") == s.tool; });
        ASSERT_NE(it, tools.end());
        std::vector<std::string> names;
        for (const auto& [key, _] : it->at("inputSchema").at("properties").items()) names.push_back(key);
        EXPECT_EQ(names, s.properties) << s.tool;
        // A tool with no required list must not carry an empty one either.
        if (s.required) EXPECT_EQ(it->at("inputSchema").at("required"), Json(*s.required)) << s.tool;
        else EXPECT_FALSE(it->at("inputSchema").contains("required")) << s.tool;
    }
    // Descriptions must avoid the host and connection phrases excluded here as well.
    for (const Json& tool : tools) {
        const std::string description = tool.at("description");
        EXPECT_EQ(description.find("Wi-Fi"), std::string::npos) << tool.at("name");
        EXPECT_EQ(description.find("this Mac"), std::string::npos) << tool.at("name");
    }
}

// Reading tools carry only readOnlyHint true. Writing tools carry all three hints, so a client can
// tell a destructive or repeatable write apart. Cases follow the tools/list order, and their count
// matches the 16 tools in the banner.
TEST(McpProtocol, EveryToolHasATitleAndTheHintsClientsApproveBy) {
    struct Case {
        const char* tool;
        const char* title;
        Json annotations;
    };
    const Json reader = {{"readOnlyHint", true}};
    const auto writer = [](bool destructive, bool idempotent) {
        return Json{{"readOnlyHint", false}, {"destructiveHint", destructive}, {"idempotentHint", idempotent}};
    };
    // clang-format off
    const Case cases[] = {
        {"list_devices", "List devices", reader},
        {"get_layout", "Read the home screen", reader},
        {"get_installed_apps", "List installed apps", reader},
        {"validate_layout", "Validate a layout spec", reader},
        {"preview_layout", "Preview a layout", reader},
        {"apply_layout", "Write a layout to the device", writer(true, false)},
        {"list_snapshots", "List snapshots", reader},
        {"preview_restore_snapshot", "Preview a snapshot restore", reader},
        {"restore_snapshot", "Restore a snapshot to the device", writer(true, false)},
        {"get_icon", "Get an app icon", reader},
        {"list_saved_layouts", "List saved layouts", reader},
        {"save_layout", "Save the home screen as a layout", writer(false, false)},
        {"preview_saved_layout", "Preview a saved layout", reader},
        {"apply_saved_layout", "Write a saved layout to the device", writer(true, false)},
        {"rename_saved_layout", "Rename a saved layout", writer(true, true)},
        {"delete_saved_layout", "Delete a saved layout", writer(true, true)},
    };
    // clang-format on
    Server server;
    const Json tools = server.request(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})").at("result").at("tools");
    ASSERT_EQ(tools.size(), std::size(cases));
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i].at("name"), cases[i].tool);
        // value() returns the default when the key is missing, so a missing title or annotations
        // fails by mismatch rather than by a throw.
        EXPECT_EQ(tools[i].value("title", ""), cases[i].title) << cases[i].tool;
        EXPECT_EQ(tools[i].value("annotations", Json()), cases[i].annotations) << cases[i].tool;
    }
}

// A last request without a line feed is still answered once input closes, and the server then
// exits with status 0.
TEST(McpProtocol, PartialLastLineIsHandledThenExitZero) {
    Server server;
    server.process.write(R"({"jsonrpc":"2.0","id":11,"method":"ping"})");
    server.process.closeInput();
    auto reply = server.process.readLine();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, R"({"id":11,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(server.process.wait(), 0);
}

// A request ending in "\r\n" is still answered. A string with the bytes sent here gets a -32700
// reply. A 4 MiB id (4 << 20) is echoed at full length; it spans many reads but stays under the 64
// MiB line cap.
TEST(McpProtocol, CrLfInvalidUtf8AndLongLinesDoNotBreakTheLoop) {
    Server server;
    server.process.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n");
    EXPECT_EQ(server.process.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    server.process.writeLine("{\"jsonrpc\":\"2.0\",\"id\":\"\xff\xfe\",\"method\":\"ping\"}");
    auto bad = server.process.readLine();
    ASSERT_TRUE(bad);
    EXPECT_EQ(Json::parse(*bad).at("error").at("code"), -32700);
    std::string longId(4 << 20, 'x');
    server.process.writeLine(R"({"jsonrpc":"2.0","id":")" + longId + R"(","method":"ping"})");
    auto echoed = server.process.readLine();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(Json::parse(*echoed).at("id").get<std::string>().size(), longId.size());
    server.process.closeInput();
    EXPECT_EQ(server.process.wait(), 0);
}

// bash passes serverExecutable as $0. The first command runs the server with standard output
// closed. The second pipes it into a reader that exits at once, and pipefail makes a failing
// server fail the pipeline too. Fifty tools/list requests make the server write to the dead output
// again and again, and it must still exit with status 0.
TEST(McpProtocol, ClosedStandardOutputDoesNotKillTheServer) {
    const test_support::TempFolder dataHome("qmcp-data");
    // Standard output closed outright, and a pipe whose reader has gone (EPIPE, not SIGPIPE).
    const std::vector<std::string> commands = {"exec \"$0\" >&-", "set -o pipefail; \"$0\" | true"};
    for (const std::string& command : commands) {
        ChildProcess process({"bash", "-c", command, serverExecutable}, {"XDG_DATA_HOME=" + dataHome.path().string()});
        for (int i = 0; i < 50; ++i) process.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
        process.closeInput();
        EXPECT_EQ(process.wait(), 0) << command;
    }
}

namespace {

// This is the reply both to unreadable JSON and to lines refused for depth or length.
const char parseError[] = R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})";

// nestedArrays(3) gives "[[[]]]".
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// nestedObjects(2) gives {"a":{"a":1}}: each level adds one object.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
}

// Peak resident memory of a process in KiB, from /proc.
long peakResidentKiB(int pid) {
    // A status line reads like "VmHWM:   1234 kB". substr(6) keeps "   1234 kB", and stol skips
    // the spaces and stops at " kB", which yields 1234. The result is -1 when no such line is
    // found.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace

// The limit is 512 levels, counting the message object. An id of 512 arrays makes 513 levels and
// is refused, while params of 511 objects make exactly 512 and pass. A notification nested too
// deeply still gets a parse error, with a null id. After each case, a ping with id 2 confirms that
// the server carries on.
TEST(McpProtocol, DeeplyNestedLinesAreParseErrorsAndTheServerGoesOn) {
    struct Case {
        std::string line;
        std::string reply; // exact bytes
    };
    // The message object is one level; 511 levels inside it reach the limit of 512.
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":)" + nestedArrays(52000) + R"(,"method":"ping"})", parseError},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + nestedObjects(58000) + "}", parseError},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized","params":)" + nestedObjects(58000) + "}", parseError},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_devices","arguments":{"x":)" +
             nestedArrays(100000) + "}}}",
         parseError},
        {R"({"jsonrpc":"2.0","id":)" + nestedArrays(512) + R"(,"method":"ping"})", parseError},
        {R"({"jsonrpc":"2.0","id":3,"method":"ping","params":)" + nestedObjects(511) + "}",
         R"({"id":3,"jsonrpc":"2.0","result":{}})"},
        // Brackets inside strings are text, not nesting.
        {R"({"jsonrpc":"2.0","id":")" + std::string(100000, '[') + R"(\"{","method":"ping"})",
         R"({"id":")" + std::string(100000, '[') + R"(\"{","jsonrpc":"2.0","result":{}})"},
    };
    Server server;
    for (const Case& c : cases) {
        server.process.writeLine(c.line);
        auto reply = server.process.readLine();
        // Only the first 80 bytes go into a failure message, because the lines run to hundreds of
        // kilobytes.
        ASSERT_TRUE(reply) << c.line.substr(0, 80);
        EXPECT_EQ(*reply, c.reply) << c.line.substr(0, 80);
        EXPECT_EQ(server.request(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"),
                  Json::parse(R"({"id":2,"jsonrpc":"2.0","result":{}})"));
    }
    server.process.closeInput();
    EXPECT_EQ(server.process.wait(), 0);
}

// pingOfLength returns exactly length bytes: head, then spaces, then "}". So pingOfLength(cap)
// sits at the cap and pingOfLength(cap + 1) is one byte over it.
TEST(McpProtocol, LinesOverTheCapAreDiscardedAndTheNextLineIsServed) {
    const std::size_t cap = std::size_t(64) << 20;
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping")";
    // Valid JSON at every length, so only the cap can refuse it.
    auto pingOfLength = [&](std::size_t length) { return head + std::string(length - head.size() - 1, ' ') + "}"; };
    {
        // A far longer line is never held whole: what a fresh server takes beyond its
        // start-up memory (which a sanitizer build inflates) stays well below the line's size.
        Server fresh(ownMemoryOnly());
        // The first ping brings the server through start-up, so the baseline below already
        // includes that memory.
        EXPECT_EQ(fresh.request(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"),
                  Json::parse(R"({"id":2,"jsonrpc":"2.0","result":{}})"));
        const long startPeak = peakResidentKiB(fresh.process.pid());
        ASSERT_GT(startPeak, 0);
        // The line reaches 320 MiB, sent in 1 MiB blocks after head. The server's peak may grow by
        // less than 160 MiB, half the line's size, so the line cannot have been held whole.
        const std::size_t huge = std::size_t(320) << 20;
        const std::string block(std::size_t(1) << 20, ' ');
        fresh.process.write(head);
        // sent starts at head's size and stops at or just past huge, so the line ends a little
        // over 320 MiB.
        for (std::size_t sent = head.size(); sent < huge; sent += block.size()) fresh.process.write(block);
        fresh.process.writeLine("}");
        EXPECT_EQ(fresh.process.readLine(), parseError);
        const long peak = peakResidentKiB(fresh.process.pid());
        // VmHWM is a peak. Anything held at any moment while the line was read counts, even if it
        // was freed before this check.
        EXPECT_LT(peak - startPeak, 160L * 1024) << "KiB more after a line of " << (huge >> 20) << " MiB";
    }

    Server server;
    // A line exactly at the cap is parsed and answered normally.
    server.process.writeLine(pingOfLength(cap));
    EXPECT_EQ(server.process.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    server.process.writeLine(pingOfLength(cap + 1));
    // One byte over the cap gets the same reply as unreadable JSON. The ping after it shows that
    // the rest of the long line was skipped, not read as a new request.
    EXPECT_EQ(server.process.readLine(), parseError);
    EXPECT_EQ(server.request(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"),
              Json::parse(R"({"id":2,"jsonrpc":"2.0","result":{}})"));

    // An over-long last line without a line feed is answered too, then the server ends.
    server.process.write(pingOfLength(cap + 1));
    server.process.closeInput();
    // Here the over-long line has no feed and input is closed; it is still answered, and then the
    // server exits with status 0.
    EXPECT_EQ(server.process.readLine(), parseError);
    EXPECT_EQ(server.process.wait(), 0);
}

// A value that chooses the device, the snapshot or whether the stale guard runs is
// refused unless it is a string; nothing is read or written first.
TEST(McpProtocol, WritingToolsRefuseNonStringSteeringArguments) {
    // Each tool comes with the arguments it needs to get past its other checks, plus the keys that
    // must be strings.
    struct Tool {
        const char* name;
        Json required; // the other arguments the tool needs
        std::vector<const char*> keys;
    };
    const Json layout = {{"layout", {{"version", 1}}}};
    const Json saved = {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                        {"revision", "7c9e6679-7425-40de-944b-e07fc1f90ae7"}};
    const Tool tools[] = {
        {"apply_layout", layout, {"udid", "expectedBaseline"}},
        {"preview_layout", layout, {"udid"}},
        {"restore_snapshot", Json::object(), {"udid", "snapshot", "expectedBaseline"}},
        {"preview_restore_snapshot", Json::object(), {"udid", "snapshot"}},
        {"apply_saved_layout", saved, {"udid", "expectedBaseline"}},
        {"preview_saved_layout", {{"id", saved.at("id")}}, {"udid"}},
    };
    // Every JSON kind except string and null is tried here: an array, two numbers including zero,
    // an object, a boolean and a fraction.
    const Json badValues[] = {
        Json::array({"00008110-00000000000000A1"}), 3, 0, Json::object({{"udid", "x"}}), false, 1.5};
    Server server;
    int id = 1;
    // Each call gets a new id and changes exactly one key, so an error can be traced to that key
    // alone.
    for (const Tool& tool : tools) {
        for (const char* key : tool.keys) {
            for (const Json& bad : badValues) {
                // The arguments are copied each time, so one bad value never carries over into the
                // next call.
                Json arguments = tool.required;
                arguments[key] = bad;
                const Json call = {{"jsonrpc", "2.0"},
                                   {"id", id++},
                                   {"method", "tools/call"},
                                   {"params", {{"name", tool.name}, {"arguments", arguments}}}};
                // request parses the single reply line. isError true with invalid_argument shows
                // the refusal came before any device work.
                const Json reply = server.request(call.dump());
                const std::string context = std::string(tool.name) + " " + key + "=" + bad.dump();
                EXPECT_EQ(reply.at("result").at("isError"), true) << context;
                EXPECT_EQ(toolText(reply), Json({{"error", "invalid_argument"},
                                                 {"message", std::string("`") + key + "` must be a string"}}))
                    << context;
            }
        }
    }
    // Null is absence for the snapshot and the expected baseline: neither is refused as an
    // argument, so the call goes on to look for the (missing) device.
    const char* passing[] = {
        R"({"name":"apply_layout","arguments":{"layout":{"version":1},"expectedBaseline":null}})",
        R"({"name":"restore_snapshot","arguments":{"snapshot":null}})",
    };
    // Here only the absence of invalid_argument is checked. The call fails later, for lack of a
    // device.
    for (const char* call : passing) {
        const Json reply =
            server.request(std::string(R"({"jsonrpc":"2.0","id":99,"method":"tools/call","params":)") + call + "}");
        EXPECT_NE(toolText(reply).value("error", ""), "invalid_argument") << call;
    }
    // A device named by anything but a string is refused by every tool, the reading ones too,
    // null included: taking the first device in its stead may read or write another phone.
    const char* refused[] = {
        R"({"name":"apply_layout","arguments":{"layout":{"version":1},"udid":null}})",
        R"({"name":"get_layout","arguments":{"udid":3}})",
        R"({"name":"get_installed_apps","arguments":{"udid":null}})",
        R"({"name":"list_snapshots","arguments":{"udid":["x"]}})",
        R"({"name":"list_saved_layouts","arguments":{"udid":5}})",
    };
    // udid is refused as null or as any other non-string, even by tools that only read, rather
    // than falling back to some other device.
    for (const char* call : refused) {
        const Json reply =
            server.request(std::string(R"({"jsonrpc":"2.0","id":99,"method":"tools/call","params":)") + call + "}");
        EXPECT_EQ(toolText(reply), Json({{"error", "invalid_argument"}, {"message", "`udid` must be a string"}}))
            << call;
    }
}
