// Speed of the icon-state round trip on a large, realistic home screen
// (tests/data/iconstate/large.bplist) and on generated screens at 1x, 4x, 16x and 64x
// (scripts/gen-bench-screen.py), next to libplist 2.2 on the same bytes.
// On a loaded machine compare within one run, e.g. with --benchmark_filter=RoundTrip
// --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true, and read
// the "min" rows. Alternating the two libraries call by call is no
// fairer: glibc then charges each one's first large allocation with merging
// the small blocks the other just freed.

#include "tessellon/codec/layout_codec.h"
#include "tessellon/state/baseline_fingerprint.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <unistd.h>
#include <vector>

using namespace tessellon;

namespace {

const Bytes& fixture() {
    static const Bytes bytes = [] {
        std::ifstream in(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist", std::ios::binary);
        if (!in) {
            std::cerr << "missing fixture large.bplist\n";
            std::exit(1);
        }
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The generated screen's icon state at a scale, made once per process.
const Bytes& generated(int scale) {
    static std::map<int, Bytes> made;
    auto it = made.find(scale);
    if (it != made.end()) return it->second;
    char pattern[] = "/tmp/qcodec-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::string command = "python3 '" QUORVANE_SOURCE_DIR "/scripts/gen-bench-screen.py' " +
                                std::to_string(scale) + " '" + folder.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::cerr << "the screen generator failed\n";
        std::exit(1);
    }
    Bytes bytes = readBytes(folder / "home.bplist");
    std::filesystem::remove_all(folder);
    return made.emplace(scale, std::move(bytes)).first->second;
}

// Read before any benchmark runs, so that no benchmark's figure has the file's reading in it.
[[maybe_unused]] const Bytes& fixtureRead = fixture();

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fixture().size()));
}

// Bytes -> PlistValue (the property-list reader alone).
void BM_ParseBinary(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PlistValue::fromPlistData(fixture()));
    setBytes(state);
}

// Bytes -> HomeScreenLayout.
void BM_DecodeLayout(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LayoutCodec::decodePlistData(fixture()));
    setBytes(state);
}

// HomeScreenLayout -> PlistValue.
void BM_EncodeLayout(benchmark::State& state) {
    const HomeScreenLayout layout = LayoutCodec::decodePlistData(fixture());
    for (auto _ : state) benchmark::DoNotOptimize(LayoutCodec::encode(layout));
}

// PlistValue -> binary bytes (the property-list writer alone).
void BM_SerializeBinary(benchmark::State& state) {
    const PlistValue value = PlistValue::fromPlistData(fixture());
    for (auto _ : state) benchmark::DoNotOptimize(value.plistData(PlistFormat::binary));
    setBytes(state);
}

// Bytes -> HomeScreenLayout -> bytes: what a read-modify-write costs us.
void BM_RoundTripOurs(benchmark::State& state) {
    for (auto _ : state) {
        const HomeScreenLayout layout = LayoutCodec::decodePlistData(fixture());
        benchmark::DoNotOptimize(LayoutCodec::encodeData(layout, PlistFormat::binary));
    }
    setBytes(state);
}

// The same, handing the decoded layout to the encoder to consume (no copies).
void BM_RoundTripOursMove(benchmark::State& state) {
    for (auto _ : state) {
        HomeScreenLayout layout = LayoutCodec::decodePlistData(fixture());
        benchmark::DoNotOptimize(LayoutCodec::encodeData(std::move(layout), PlistFormat::binary));
    }
    setBytes(state);
}

// The same bytes through libplist: plist_from_bin + plist_to_bin.
void BM_RoundTripLibplist(benchmark::State& state) {
    const Bytes& bytes = fixture();
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
        if (!root) {
            state.SkipWithError("libplist could not read the fixture");
            break;
        }
        char* out = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &out, &length);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(length);
        free(out);
        plist_free(root);
    }
    setBytes(state);
}

// The round trip on generated screens, ours and libplist's, at the benchmark's scale.
void BM_ScaledRoundTripOurs(benchmark::State& state) {
    const Bytes& bytes = generated(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const HomeScreenLayout layout = LayoutCodec::decodePlistData(bytes);
        benchmark::DoNotOptimize(LayoutCodec::encodeData(layout, PlistFormat::binary));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ScaledRoundTripLibplist(benchmark::State& state) {
    const Bytes& bytes = generated(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
        if (!root) {
            state.SkipWithError("libplist could not read the screen");
            break;
        }
        char* out = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &out, &length);
        benchmark::DoNotOptimize(out);
        free(out);
        plist_free(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The fingerprint of the same state, which every plan and stale check computes.
void BM_Fingerprint(benchmark::State& state) {
    const PlistValue value = PlistValue::fromPlistData(fixture());
    for (auto _ : state) benchmark::DoNotOptimize(BaselineFingerprint::of(value));
}

// With QUORVANE_BENCH_ITERATIONS set, a round trip runs exactly that many times, so that
// callgrind --toggle-collect='*BM_RoundTripOurs(*' gives the instructions of one.
void fixedIterations(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("QUORVANE_BENCH_ITERATIONS")) b->Iterations(std::atoi(n));
}

} // namespace

BENCHMARK(BM_ParseBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeBinary)->Unit(benchmark::kMicrosecond);
// On a busy machine the fastest repetition is the most telling figure.
const auto minimum = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
BENCHMARK(BM_RoundTripOurs)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum)->Apply(fixedIterations);
BENCHMARK(BM_RoundTripOursMove)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);
BENCHMARK(BM_RoundTripLibplist)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum)
    ->Apply(fixedIterations);
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMicrosecond);
// clang-format off
BENCHMARK(BM_ScaledRoundTripOurs)->ArgName("scale")->Arg(1)->Arg(4)->Arg(16)->Arg(64)
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);
BENCHMARK(BM_ScaledRoundTripLibplist)->ArgName("scale")->Arg(1)->Arg(4)->Arg(16)->Arg(64)
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);
// clang-format on

BENCHMARK_MAIN();
