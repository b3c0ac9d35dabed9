// How the agent server's cost grows with the home screen: generated screens at 1x, 4x,
// 16x and 64x (scripts/gen-bench-screen.py, fixed seed), served by the simulated device
// running as its own process. CPU time is this process's, every thread included, so the
// TLS work on the event loop counts and the simulator's does not. Instruction counts of
// the same calls come from scripts/measure-instructions.
#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/mcp_server.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/dsl/layout_compiler.h"
#include "tessellon/snapshots/snapshot_record.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/write_report_record.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessellon;
namespace mcp = quorvane::mcp;
using Json = nlohmann::json;

namespace {

// What the tools reach; the fixtures point it at their simulator.
const std::shared_ptr<mcp::ServerContext>& benchContext() {
    static const auto context = std::make_shared<mcp::ServerContext>();
    return context;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One generated phone and a simulator serving it. The device link options are global
// to the tools, so one phone is served at a time.
struct Phone {
    std::filesystem::path folder;
    pid_t simulator = -1;
    std::vector<std::string> requests; // initialize, get_layout, validate_layout, preview_layout
    std::string spec;
    std::optional<DeviceContext> context;

    explicit Phone(int scale) {
        char pattern[] = "/tmp/qscale-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        const std::string generate = "python3 '" QUORVANE_SOURCE_DIR "/scripts/gen-bench-screen.py' " +
                                     std::to_string(scale) + " '" + folder.string() + "'";
        if (std::system(generate.c_str()) != 0) {
            std::cerr << "the screen generator failed\n";
            std::exit(1);
        }
        std::istringstream lines(readText(folder / "requests.jsonl"));
        for (std::string line; std::getline(lines, line);) requests.push_back(line);
        spec = Json::parse(readText(folder / "spec.json")).dump();

        const std::string socket = (folder / "usbmuxd").string();
        const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tests/simdevice/quorvane-simdevice";
        simulator = ::fork();
        if (simulator == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(program.c_str(), program.c_str(), socket.c_str(), (folder / "scenario.json").c_str(), nullptr);
            std::_Exit(127);
        }
        for (int i = 0; i < 2000 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        benchContext()->link.socketPath = socket;
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        auto device = DeviceConnection::connect(std::nullopt, false, 1, 1.0, benchContext()->link);
        context = device->deviceContext();
        device->close();
    }

    ~Phone() {
        if (simulator > 0) {
            ::kill(simulator, SIGTERM);
            ::waitpid(simulator, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Phone& phone(int scale) {
    static std::unique_ptr<Phone> current;
    static int currentScale = 0;
    if (currentScale != scale) {
        current.reset();
        current = std::make_unique<Phone>(scale);
        currentScale = scale;
    }
    return *current;
}

// The server as the program runs it, writing its replies to /dev/null.
mcp::MCPServer& server() {
    static const int null = ::open("/dev/null", O_WRONLY);
    static mcp::MCPServer instance(mcp::makeTools(benchContext()), mcp::instructionsText(), null, null);
    return instance;
}

void serverCall(benchmark::State& state, std::size_t request) {
    Phone& p = phone(static_cast<int>(state.range(0)));
    const std::string line = p.requests.at(request);
    for (auto _ : state) server().handle(line);
}

// The whole call as the server handles one request line: device link (TLS included),
// the tool's work and the reply.
void BM_Call_GetLayout(benchmark::State& state) { serverCall(state, 1); }
void BM_Call_ValidateLayout(benchmark::State& state) { serverCall(state, 2); }
void BM_Call_PreviewLayout(benchmark::State& state) { serverCall(state, 3); }

// The tools' own work on a device state already read; no device I/O.
void BM_Work_ValidateLayout(benchmark::State& state) {
    Phone& p = phone(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const mcp::ToolResult result = mcp::runValidateLayout(p.spec, *p.context);
        if (result.isError) state.SkipWithError("the spec did not validate");
        benchmark::DoNotOptimize(result);
    }
}

void BM_Work_PreviewLayout(benchmark::State& state) {
    Phone& p = phone(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const mcp::ToolResult result = mcp::runPreviewLayout(p.spec, *p.context, TransportKind::usb);
        if (result.isError) state.SkipWithError("the preview failed");
        benchmark::DoNotOptimize(result);
    }
}

// An apply's stored record, from its report to the record's text: the report's
// persisted form (both wires, differences, summary, installed apps) and its encoding.
void BM_Work_ApplyRecord(benchmark::State& state) {
    Phone& p = phone(static_cast<int>(state.range(0)));
    CompileResult compiled = LayoutCompiler::compileJson(std::string_view(p.spec), *p.context);
    if (!compiled.layout) {
        state.SkipWithError("the spec did not compile");
        return;
    }
    WriteReport report;
    report.plan.target = std::move(*compiled.layout);
    report.plan.baseline = p.context->baseline;
    report.plan.baselineWire = p.context->wire();
    report.plan.changes = std::move(compiled.report.diff);
    report.plan.knownSummary = std::move(compiled.report.summary);
    report.plan.installedApps = p.context->installedIdentifiers();
    report.snapshot.url = "/s/20250304-050607.089-mcp-apply.plist";
    report.snapshot.udid = "00008101-000A";
    for (auto _ : state) {
        SnapshotRecord record;
        record.snapshotFilename = report.snapshot.filename();
        record.udid = report.snapshot.udid;
        record.provenance = SnapshotProvenance::agent();
        record.report = persistedWriteReport(report);
        benchmark::DoNotOptimize(record.encode());
    }
}

// A tool result's object to the reply line the server writes.
void BM_Reply_PreviewLayout(benchmark::State& state) {
    Phone& p = phone(static_cast<int>(state.range(0)));
    const mcp::ToolResult result = mcp::runPreviewLayout(p.spec, *p.context, TransportKind::usb);
    for (auto _ : state) benchmark::DoNotOptimize(mcp::toolCallReply(Json(7), result));
}

// Spawn, answer initialize, exit at end of input.
void BM_Startup(benchmark::State& state) {
    const std::string program = std::string(QUORVANE_BINARY_DIR) + "/bin/quorvane-mcp";
    const std::string request =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n";
    for (auto _ : state) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(program.c_str(), program.c_str(), nullptr);
            std::_Exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        if (::write(in[1], request.data(), request.size()) < 0) state.SkipWithError("write");
        ::close(in[1]);
        char buffer[4096];
        std::size_t total = 0;
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (total == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("no reply");
    }
}

void scales(benchmark::internal::Benchmark* b) {
    for (int scale : {1, 4, 16, 64}) b->Arg(scale);
    b->ArgName("scale")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

} // namespace

// A phone is generated and served afresh whenever the scale changes.
BENCHMARK(BM_Call_GetLayout)->Apply(scales);
BENCHMARK(BM_Call_ValidateLayout)->Apply(scales);
BENCHMARK(BM_Call_PreviewLayout)->Apply(scales);
BENCHMARK(BM_Work_ValidateLayout)->Apply(scales);
BENCHMARK(BM_Work_PreviewLayout)->Apply(scales);
BENCHMARK(BM_Reply_PreviewLayout)->Apply(scales);
BENCHMARK(BM_Work_ApplyRecord)->Apply(scales);
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
