// Speed of the icon-state round trip on a large, realistic home screen
// (tests/data/iconstate/large.bplist), next to libplist 2.2 on the same bytes.

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/baseline_fingerprint.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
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

// Ours and libplist's round trips alternately on the same bytes, so that both
// see the same machine load; reports the fastest of each and their ratio.
void BM_RoundTripSideBySide(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Bytes& bytes = fixture();
    double oursBest = 1e300, libplistBest = 1e300;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            const HomeScreenLayout layout = LayoutCodec::decodePlistData(bytes);
            benchmark::DoNotOptimize(LayoutCodec::encodeData(layout, PlistFormat::binary));
        }
        const auto t1 = Clock::now();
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
        free(out);
        plist_free(root);
        const auto t2 = Clock::now();
        oursBest = std::min(oursBest, std::chrono::duration<double, std::micro>(t1 - t0).count());
        libplistBest = std::min(libplistBest, std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    state.counters["ours_min_us"] = oursBest;
    state.counters["libplist_min_us"] = libplistBest;
    state.counters["speedup"] = libplistBest / oursBest;
}

// The fingerprint of the same state, which every plan and stale check computes.
void BM_Fingerprint(benchmark::State& state) {
    const PlistValue value = PlistValue::fromPlistData(fixture());
    for (auto _ : state) benchmark::DoNotOptimize(BaselineFingerprint::of(value));
}

} // namespace

BENCHMARK(BM_ParseBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeBinary)->Unit(benchmark::kMicrosecond);
// On a busy machine the fastest repetition is the most telling figure.
const auto minimum = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
BENCHMARK(BM_RoundTripOurs)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);
BENCHMARK(BM_RoundTripOursMove)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);
BENCHMARK(BM_RoundTripLibplist)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);
BENCHMARK(BM_RoundTripSideBySide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
