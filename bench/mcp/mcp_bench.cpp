// Time and peak memory of get_layout, preview_layout and apply_layout against a simulated
// phone with a large home screen. The simulator runs as its own process, so this process
// holds only what the server holds. Each tool is measured three ways: the device I/O the
// tool does (connect, reads, close), the server's own work on data already read (decode,
// compile, render, fingerprint, serialise), and the whole handler.
#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/json_output.h"
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/dsl/layout_compiler.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/transport/device_connection.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessellon;
namespace mcp = quorvane::mcp;
using Json = nlohmann::json;

namespace {

// What the tools reach; the fixtures point it at their simulator.
const std::shared_ptr<mcp::ServerContext>& benchContext() {
    // Built once and shared by every benchmark below; the fixture's constructor sets its link's
    // socket path, so each tool call through it reaches the one simulator.
    static const auto context = std::make_shared<mcp::ServerContext>();
    return context;
}

// With 15 pages of 24, the phone lists 15 × 24 + 4 dock apps = 364 installed apps.
constexpr int pageCount = 15;
constexpr int appsPerPage = 24;

// bundle(3, 0) gives "com.bench.app3x0"; the prefix is 13 characters, so app() takes substr(13) =
// "3x0" and names it "App 3x0".
std::string bundle(int page, int slot) { return "com.bench.app" + std::to_string(page) + "x" + std::to_string(slot); }

// Every app carries the same fixed modification date, so the bytes written for a given layout are
// the same on every run.
PlistValue app(const std::string& id) {
    return PlistValue::dict({{"displayIdentifier", PlistValue::string(id)},
                             {"bundleIdentifier", PlistValue::string(id)},
                             {"displayName", PlistValue::string("App " + id.substr(13))},
                             {"bundleVersion", PlistValue::string("1.0")},
                             {"iconModDate", PlistValue::date(Date(760000000.0))}});
}

// A full phone: a dock of 4 and 15 pages of 24 slots, every fourth page with a folder of 9.
struct Fixture {
    // A temporary folder holding the icon state, the scenario, the simulator's socket and, through
    // XDG_DATA_HOME, the apply benchmark's snapshots; the destructor removes it all.
    std::filesystem::path folder;
    std::string socket;
    // Stays -1 until the fork, so the destructor signals only a child that was really started.
    pid_t simulator = -1;

    // The icon state is an array whose first element is the dock and whose next 15 elements are
    // the pages in order.
    Fixture() {
        char pattern[] = "/tmp/qmcp-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        socket = (folder / "usbmuxd").string();
        PlistArray state;
        PlistArray dock;
        Json installed = Json::array();
        for (int i = 0; i < 4; ++i) {
            dock.push_back(app(bundle(0, i)));
            installed.push_back(
                {{"bundleIdentifier", bundle(0, i)}, {"displayName", "App " + bundle(0, i).substr(13)}});
        }
        state.push_back(PlistValue::array(dock));
        for (int p = 1; p <= pageCount; ++p) {
            PlistArray page;
            for (int s = 0; s < appsPerPage; ++s) {
                installed.push_back(
                    {{"bundleIdentifier", bundle(p, s)}, {"displayName", "App " + bundle(p, s).substr(13)}});
                // On pages 4, 8 and 12 slots 15 to 23 are kept off the page but stay in the
                // installed list, so those pages hold 15 apps and a folder as their last entry.
                if (p % 4 == 0 && s >= appsPerPage - 9) continue; // these go into the folder
                page.push_back(app(bundle(p, s)));
            }
            if (p % 4 == 0) {
                PlistArray inside;
                for (int s = appsPerPage - 9; s < appsPerPage; ++s) inside.push_back(app(bundle(p, s)));
                page.push_back(PlistValue::dict({{"listType", PlistValue::string("folder")},
                                                 {"displayName", PlistValue::string("Folder " + std::to_string(p))},
                                                 {"iconLists", PlistValue::array({PlistValue::array(inside)})}}));
            }
            state.push_back(PlistValue::array(page));
        }
        // The scenario names this file relatively, as "home.bplist", so it must sit beside
        // scenario.json in the same folder.
        const Bytes bytes = PlistValue::array(state).plistData(PlistFormat::binary);
        std::ofstream(folder / "home.bplist", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const Json scenario = {{"devices",
                                {{{"udid", "00008120-0000BE0C0000BE0C"},
                                  {"installedApps", installed},
                                  {"iconState", "home.bplist"},
                                  {"replyFormat", "binary"}}}}};
        std::ofstream(folder / "scenario.json") << scenario.dump();

        const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tests/simdevice/quorvane-simdevice";
        // The child execs the simulator with the socket path and the scenario; _Exit(127) ends it
        // without running this process's exit handlers if exec fails.
        simulator = ::fork();
        if (simulator == 0) {
            ::execl(program.c_str(), program.c_str(), socket.c_str(), (folder / "scenario.json").c_str(), nullptr);
            std::_Exit(127);
        }
        // Polls up to 2000 × 5 ms = 10 s for the simulator to create its socket, then carries on
        // whether or not it appeared.
        for (int i = 0; i < 2000 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        benchContext()->link.socketPath = socket;
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1); // snapshots of the apply benchmark
    }

    // SIGTERM and then waitpid, so the simulator is reaped; the error_code form of remove_all
    // keeps the destructor from throwing.
    ~Fixture() {
        if (simulator > 0) {
            ::kill(simulator, SIGTERM);
            ::waitpid(simulator, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// A function-local static: the first benchmark to call it pays for generation and start-up outside
// its timed loop, and the simulator then serves every later benchmark until the process exits.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Moves the first two apps of page 3 to the front of page 1.
const std::string spec = [] {
    // The two page-3 apps lead, then page 1's slots 0 to 21, so page 1 still has 24 items; its
    // slots 22 and 23 are left out of the spec.
    Json items = Json::array({bundle(3, 0), bundle(3, 1)});
    for (int s = 0; s < appsPerPage - 2; ++s) items.push_back(bundle(1, s));
    return Json{{"version", 1}, {"pages", {{{"page", 1}, {"items", items}}}}}.dump();
}();

// On Linux ru_maxrss is in kilobytes, hence / 1024 for MB; it is the process's high-water mark so
// far, so a benchmark's figure is never below that of one run before it.
void reportPeakMemory(benchmark::State& state) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The response line the server would write for a tool result.
std::size_t respond(const mcp::ToolResult& result) {
    // Wraps the result in the JSON-RPC envelope with a fixed id and counts the serialised bytes,
    // so the serialisation cost is inside each measurement.
    const mcp::Json response = {
        {"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"content", result.content}, {"isError", result.isError}}}};
    return mcp::serialize(response).size();
}

// Each iteration opens its own connection and closes it, so connection set-up counts alongside the
// two reads.
void BM_GetLayout_DeviceIO(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        auto device = DeviceConnection::connect(std::nullopt, false, 1, 1.0, benchContext()->link);
        benchmark::DoNotOptimize(device->session()->getIconState());
        benchmark::DoNotOptimize(device->session()->getHomeScreenIconMetrics());
        device->close();
    }
    reportPeakMemory(state);
}

// The device is read once before the loop; the loop times only decoding, metrics, fingerprint,
// result building and serialisation on those replies.
void BM_GetLayout_ServerWork(benchmark::State& state) {
    fixture();
    auto device = DeviceConnection::connect(std::nullopt, false, 1, 1.0, benchContext()->link);
    const PlistValue iconState = device->session()->getIconState();
    const PlistValue metricsReply = device->session()->getHomeScreenIconMetrics();
    device->close();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const HomeScreenLayout layout = LayoutCodec::decode(iconState);
        const DeviceMetrics metrics = DeviceMetrics::fromWire(metricsReply);
        const mcp::Json object = mcp::layoutObject(
            layout, BaselineFingerprint::of(iconState), metrics,
            mcp::Json{{"udid", "00008120-0000BE0C0000BE0C"}, {"transport", "USB"}, {"transports", {"USB"}}});
        bytes = respond(mcp::ToolResult::json(object));
    }
    // Holds the size from the last iteration only; every iteration works on the same replies.
    state.counters["response_bytes"] = static_cast<double>(bytes);
    reportPeakMemory(state);
}

void BM_GetLayout_Whole(benchmark::State& state) {
    fixture();
    // An empty argument object, as a client would send to get_layout with no options.
    for (auto _ : state) benchmark::DoNotOptimize(respond(mcp::getLayout(*benchContext(), mcp::Json::object())));
    reportPeakMemory(state);
}

void BM_PreviewLayout_DeviceIO(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        auto device = DeviceConnection::connect(std::nullopt, false, 1, 1.0, benchContext()->link);
        benchmark::DoNotOptimize(device->deviceContext());
        device->close();
    }
    reportPeakMemory(state);
}

void BM_PreviewLayout_ServerWork(benchmark::State& state) {
    fixture();
    auto device = DeviceConnection::connect(std::nullopt, false, 1, 1.0, benchContext()->link);
    // The context is read once and reused, so the loop repeats no device I/O.
    const DeviceContext context = device->deviceContext();
    device->close();
    // Reflects only the last iteration's result, and the skip is reported after timing ends.
    bool ok = false;
    for (auto _ : state) {
        const mcp::ToolResult result = mcp::runPreviewLayout(spec, context, TransportKind::usb);
        ok = !result.isError;
        benchmark::DoNotOptimize(respond(result));
    }
    if (!ok) state.SkipWithError("the preview failed");
    reportPeakMemory(state);
}

// The spec compiler's share of the preview's own work.
void BM_PreviewLayout_CompileOnly(benchmark::State& state) {
    fixture();
    auto device = DeviceConnection::connect(std::nullopt, false, 1, 1.0, benchContext()->link);
    const DeviceContext context = device->deviceContext();
    device->close();
    for (auto _ : state) benchmark::DoNotOptimize(LayoutCompiler::compileJson(std::string_view(spec), context));
    reportPeakMemory(state);
}

void BM_PreviewLayout_Whole(benchmark::State& state) {
    fixture();
    // Parsed once outside the loop, so JSON parsing of the spec is not counted.
    const mcp::Json arguments = {{"layout", mcp::Json::parse(spec)}};
    for (auto _ : state) benchmark::DoNotOptimize(respond(mcp::previewLayout(*benchContext(), arguments)));
    reportPeakMemory(state);
}

// Includes the 3.0 s settle; the target is settle + 0.5 s.
void BM_ApplyLayout_Whole(benchmark::State& state) {
    fixture();
    const mcp::Json arguments = {{"layout", mcp::Json::parse(spec)}};
    // Every iteration goes through the handler's full path, device link included.
    for (auto _ : state) {
        const mcp::ToolResult result = mcp::applyLayout(*benchContext(), arguments);
        if (result.isError) state.SkipWithError("the apply failed");
        benchmark::DoNotOptimize(respond(result));
    }
    reportPeakMemory(state);
}

} // namespace

// Registration order is run order, so BM_GetLayout_DeviceIO is the one that starts the simulator
// for all the rest.
BENCHMARK(BM_GetLayout_DeviceIO)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLayout_ServerWork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLayout_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLayout_DeviceIO)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLayout_ServerWork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLayout_CompileOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLayout_Whole)->Unit(benchmark::kMillisecond);
// Fixed at two iterations, since each one is a full apply against the simulated device.
BENCHMARK(BM_ApplyLayout_Whole)->Unit(benchmark::kMillisecond)->Iterations(2);

// The fixture's static instance is destroyed after main returns, which stops the simulator and
// removes its folder.
BENCHMARK_MAIN();
