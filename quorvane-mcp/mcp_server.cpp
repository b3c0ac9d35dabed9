#include "quorvane-mcp/mcp_server.h"

#include "quorvane-mcp/line_reader.h"
#include "tessellon/diagnostics/command_line.h"
#include "tessellon/model/json_input.h"
#include "tessellon/text/text.h"

#include <cerrno>
#include <unistd.h>

namespace quorvane::mcp {

using namespace tessellon;

namespace {

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // a closed output loses the reply; the loop goes on until end of input
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Length of a Zs character or tab at `pos`, 0 if there is none.
std::size_t spaceAt(const std::string& s, std::size_t pos) {
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (pos >= s.size()) return 0;
    if (s[pos] == ' ' || s[pos] == '\t') return 1;
    if (pos + 1 < s.size() && u(pos) == 0xC2 && u(pos + 1) == 0xA0) return 2; // U+00A0
    if (pos + 2 < s.size()) {
        const unsigned a = u(pos), b = u(pos + 1), c = u(pos + 2);
        if (a == 0xE1 && b == 0x9A && c == 0x80) return 3;              // U+1680
        if (a == 0xE2 && b == 0x80 && c >= 0x80 && c <= 0x8A) return 3; // U+2000..U+200A
        if (a == 0xE2 && b == 0x80 && c == 0xAF) return 3;              // U+202F
        if (a == 0xE2 && b == 0x81 && c == 0x9F) return 3;              // U+205F
        if (a == 0xE3 && b == 0x80 && c == 0x80) return 3;              // U+3000
    }
    return 0;
}

bool isRequestId(const Json& id) { return id.is_string() || id.is_number() || id.is_null(); }

std::size_t spaceEndingAt(const std::string& s, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len)
        if (spaceAt(s, end - len) == len) return len;
    return 0;
}

} // namespace

const std::string& instructionsText() {
    static const std::string text =
        "Quorvane edits an iPhone/iPad home screen layout over USB (usbmuxd on Linux lists USB devices only).\n"
        "Workflow: list_devices \u2192 get_layout (structure, widget UUIDs, grid metrics) \u2192 get_installed_apps "
        "(for planning) \u2192 preview_layout (dry-run: compile + validate + exact diff, device untouched) \u2192 "
        "apply_layout (snapshot \u2192 write \u2192 settle \u2192 read back \u2192 verify). Every write is snapshotted "
        "first; list_snapshots \u2192 preview_restore_snapshot \u2192 restore_snapshot roll back.\n"
        "Hard limits: wallpaper and icon appearance are out of reach; apps cannot be removed from the home screen "
        "(SpringBoard re-inserts them); widgets cannot be created, only moved/resized/removed. Preview before you "
        "apply.\n"
        "Saved layouts (a library on this computer; saving writes nothing to a device): save_layout captures the "
        "current "
        "screen under a name \u2192 list_saved_layouts \u2192 preview_saved_layout \u2192 apply_saved_layout "
        "re-applies one, bound to the record's revision and to the previewed device state. A layout saved from one "
        "device can be previewed and applied to another: real apps not installed here are warnings and predicted "
        "drops, never refusals and never invented identifiers. rename_saved_layout and delete_saved_layout are "
        "revision-guarded. Device errors carry a code: usbmuxd_unavailable, device_untrusted and trust_refused "
        "(the message says what the person must do), device_unavailable, link_lost, device_busy.";
    return text;
}

std::string trimSpacesAndTabs(const std::string& line) {
    std::size_t begin = 0;
    while (std::size_t n = spaceAt(line, begin)) begin += n;
    std::size_t end = line.size();
    while (end > begin) {
        const std::size_t n = spaceEndingAt(line, end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return line.substr(begin, end - begin);
}

MCPServer::MCPServer(std::vector<MCPTool> tools, std::string instructions, int outputFd, int errorFd)
    : tools_(std::move(tools)), instructions_(std::move(instructions)), outputFd_(outputFd), errorFd_(errorFd) {}

int MCPServer::run(std::FILE* input) {
    const std::string banner = std::string("quorvane-mcp ") + tessellon::productVersion() + ": " +
                               std::to_string(tools_.size()) + " tools, stdio\n";
    writeAll(errorFd_, banner.data(), banner.size());

    LineReader reader(::fileno(input));
    std::string line;
    for (;;) {
        if (const int signal = endingSignal()) return 128 + signal;
        const LineReader::Status status = reader.next(line);
        if (status == LineReader::Status::end) return 0;
        if (status == LineReader::Status::tooLong) {
            write(errorResponse(nullptr, -32700, "parse error"));
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = trimSpacesAndTabs(line);
        if (!trimmed.empty()) handle(trimmed);
    }
}

Json MCPServer::errorResponse(const Json& id, int code, const std::string& message) {
    // It may quote the request (a method's name, a repeated key), as a person is shown it.
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", text::printable(message)}}}};
}

void MCPServer::handle(const std::string& line) {
    // Copying and writing a value recurse once per level; refuse deep nesting before
    // anything is built from the line.
    if (nestsDeeperThan(line, maximumNesting)) {
        write(errorResponse(nullptr, -32700, "parse error"));
        return;
    }
    Json message;
    try {
        message = parseJsonInput(line);
    } catch (const RepeatedJsonKeyError& error) {
        // Which of the two values counts is the reader's guess; the request is answered by neither,
        // but under its id when that came once: a host waits for the answer by its id.
        Json id = nullptr;
        if (const auto sole = soleTopLevelMember(line, "id"); sole && isRequestId(*sole)) id = *sole;
        write(errorResponse(id, -32600, "invalid request: " + error.description()));
        return;
    } catch (const Json::exception&) {
        write(errorResponse(nullptr, -32700, "parse error"));
        return;
    }
    // JSON, but not a request: a batch (which the protocol no longer has) or a bare value.
    if (!message.is_object()) {
        write(errorResponse(nullptr, -32600, "invalid request"));
        return;
    }
    auto idIt = message.find("id");
    if (idIt == message.end()) return;
    // The protocol's ids are strings, numbers and null; parameters, when given, are named.
    if (!isRequestId(*idIt)) {
        write(errorResponse(nullptr, -32600, "invalid request: the id must be a string, a number or null"));
        return;
    }
    const Json id = *idIt;
    Json params = Json::object();
    if (auto it = message.find("params"); it != message.end()) {
        if (!it->is_object()) {
            write(errorResponse(id, -32600, "invalid request: params must be an object"));
            return;
        }
        params = *it;
    }
    std::string method;
    if (auto it = message.find("method"); it != message.end() && it->is_string()) method = it->get<std::string>();

    Json result;
    if (method == "initialize") {
        Json version = defaultProtocolVersion;
        if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string())
            for (const char* supported : supportedProtocolVersions)
                if (*it == supported) version = *it;
        result = Json{{"protocolVersion", version},
                      {"capabilities", Json{{"tools", Json::object()}}},
                      {"serverInfo", Json{{"name", "quorvane"}, {"version", tessellon::productVersion()}}},
                      {"instructions", instructions_}};
    } else if (method == "ping") {
        result = Json::object();
    } else if (method == "tools/list") {
        Json list = Json::array();
        for (const MCPTool& tool : tools_)
            list.push_back(Json{{"name", tool.name},
                                {"title", tool.title},
                                {"description", tool.description},
                                {"inputSchema", tool.inputSchema},
                                {"annotations", tool.annotations}});
        result = Json{{"tools", std::move(list)}};
    } else if (method == "tools/call") {
        // Held until the answer is out, so that a request to end lets the change finish first.
        const bool changing = changesSomething(params);
        if (changing) setChangeUnderWay(true);
        writeLine(toolCallReply(id, callTool(params)));
        if (changing) setChangeUnderWay(false);
        return;
    } else {
        write(errorResponse(id, -32601, "method not found: " + method));
        return;
    }
    write(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

ToolResult MCPServer::callTool(const Json& params) {
    std::string name;
    bool named = false;
    if (auto it = params.find("name"); it != params.end() && it->is_string()) {
        name = it->get<std::string>();
        named = true;
    }
    const MCPTool* tool = nullptr;
    if (named)
        for (const MCPTool& candidate : tools_)
            if (candidate.name == name) {
                tool = &candidate;
                break;
            }
    ToolResult result;
    if (!tool) {
        result = ToolResult::json(
            Json{{"error", "unknown_tool"}, {"value", name}, {"message", "no such tool; see tools/list"}}, true);
    } else {
        Json arguments = Json::object();
        try {
            if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
                if (!it->is_object()) throw ToolArgumentError("invalid_argument", "`arguments` must be an object");
                arguments = *it;
            }
            result = tool->handler(arguments, progressFor(params));
        } catch (...) {
            // A tool's handler: every failure becomes the call's structured error, never the server's end.
            result = structuredError(std::current_exception());
        }
    }
    return result;
}

bool MCPServer::changesSomething(const Json& params) const {
    const auto name = params.find("name");
    if (name == params.end() || !name->is_string()) return false;
    for (const MCPTool& tool : tools_)
        if (tool.name == name->get_ref<const std::string&>()) return !tool.annotations.value("readOnlyHint", false);
    return false;
}

void MCPServer::setChangeUnderWay(bool underWay) {
    std::lock_guard guard(endLock_);
    changeUnderWay_ = underWay;
}

int MCPServer::endingSignal() {
    std::lock_guard guard(endLock_);
    return endingSignal_;
}

void MCPServer::requestEnd(int signal, const std::function<void()>& endNow) {
    std::lock_guard guard(endLock_);
    if (endingSignal_ == 0) endingSignal_ = signal;
    // Held while the program ends, so no change can begin in between.
    if (!changeUnderWay_) endNow();
}

WriteProgress MCPServer::progressFor(const Json& params) {
    const auto meta = params.find("_meta");
    if (meta == params.end() || !meta->is_object()) return {};
    const auto token = meta->find("progressToken");
    if (token == meta->end()) return {};
    return [this, token = *token](WriteStep step) {
        // Waiting for the device (0) comes first when it comes at all, so the count still rises.
        const int done = static_cast<int>(step);
        write(Json{{"jsonrpc", "2.0"},
                   {"method", "notifications/progress"},
                   {"params", Json{{"progressToken", token},
                                   {"progress", done},
                                   {"total", writeStepCount},
                                   {"message", writeStepText(step)}}}});
    };
}

namespace {

// A {"text": ..., "type": ...} item with the text escaped straight into the line; false
// (nothing appended) for any other shape or a text serialize() must clean up.
bool appendTextItem(std::string& out, const Json& item) {
    if (!item.is_object() || item.size() != 2) return false;
    const auto text = item.find("text");
    const auto type = item.find("type");
    if (text == item.end() || type == item.end() || !text->is_string() || !type->is_string()) return false;
    const std::size_t mark = out.size();
    out += R"({"text":")";
    if (!appendSerializedStringBody(out, text->get_ref<const std::string&>())) {
        out.resize(mark);
        return false;
    }
    out += R"(","type":)";
    out += serialize(*type);
    out += '}';
    return true;
}

} // namespace

std::optional<std::string> toolCallReply(const Json& id, const ToolResult& result) {
    // Written piece by piece in the order serialize() gives the whole response (keys
    // sorted), so the tool's text is escaped once rather than copied into a value and
    // written again.
    try {
        std::string out = R"({"id":)";
        out += serialize(id);
        out += R"(,"jsonrpc":"2.0","result":{"content":[)";
        bool first = true;
        for (const Json& item : result.content) {
            if (!first) out += ',';
            first = false;
            if (!appendTextItem(out, item)) out += serialize(item);
        }
        out += R"(],"isError":)";
        out += result.isError ? "true" : "false";
        out += "}}";
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void MCPServer::write(const Json& response) {
    std::optional<std::string> body;
    try {
        body = serialize(response);
    } catch (const std::exception&) {}
    writeLine(body);
}

void MCPServer::writeLine(const std::optional<std::string>& body) {
    if (!body) {
        static const char dropped[] = "quorvane-mcp: unserializable response dropped\n";
        writeAll(errorFd_, dropped, sizeof(dropped) - 1);
        return;
    }
    writeAll(outputFd_, body->data(), body->size());
    writeAll(outputFd_, "\n", 1);
}

} // namespace quorvane::mcp
