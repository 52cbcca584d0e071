// Reed-Solomon block encoding and erasure decoding throughput (data bytes),
// on the fastest path and, as baselines in the same run, on each path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/media/rtp/fec/reed_solomon.h"

namespace {

const char* PathName(tRSPath p) {
    return p == tRSPath::Avx2 ? "AVX2" : p == tRSPath::Ssse3 ? "SSSE3" : "scalar";
}

void Encode(benchmark::State& state, tRSPath path) {
    const uint32_t k = static_cast<uint32_t>(state.range(0)), m = static_cast<uint32_t>(state.range(1)), L = 1200;
    auto enc = std::make_unique<tRSBlockEncoder>();
    enc->Init(k + m, m, L);
    if (!enc->SetPath(path)) {
        state.SkipWithError("path not available");
        return;
    }
    std::vector<uint8_t> rows(k * L), parity(m * L);
    std::mt19937 rng(1);
    for (auto& b : rows) b = static_cast<uint8_t>(rng());
    uint32_t len;
    for (auto _ : state) {
        for (uint32_t r = 0; r < k; ++r) enc->PushRow(&rows[r * L], parity.data(), &len);
        benchmark::DoNotOptimize(parity.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k * L);
}

void Decode(benchmark::State& state, tRSPath path) {
    const uint32_t k = static_cast<uint32_t>(state.range(0)), m = static_cast<uint32_t>(state.range(1)), L = 1200;
    auto enc = std::make_unique<tRSBlockEncoder>();
    auto dec = std::make_unique<tRSBlockDecoder>();
    enc->Init(k + m, m, L);
    dec->Init(k + m, m, L);
    if (!dec->SetPath(path)) {
        state.SkipWithError("path not available");
        return;
    }
    std::vector<uint8_t> rows((k + m) * L);
    std::mt19937 rng(1);
    for (uint32_t i = 0; i < k * L; ++i) rows[i] = static_cast<uint8_t>(rng());
    uint32_t len;
    for (uint32_t r = 0; r < k; ++r) enc->PushRow(&rows[r * L], &rows[k * L], &len);
    std::vector<uint8_t> zero(L, 0);
    uint32_t flags[23];
    const uint8_t* data;
    for (auto _ : state) {
        // The first m data rows are missing: the worst case.
        for (uint32_t r = 0; r < k + m; ++r) {
            bool lost = r < m;
            dec->PushRow(lost ? zero.data() : &rows[r * L], lost, flags, &data);
        }
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k * L);
}

void BM_RsEncode(benchmark::State& state) { Encode(state, RS_BestPath()); }
void BM_RsDecode(benchmark::State& state) { Decode(state, RS_BestPath()); }
void BM_RsEncodeScalar(benchmark::State& state) { Encode(state, tRSPath::Scalar); }
void BM_RsDecodeScalar(benchmark::State& state) { Decode(state, tRSPath::Scalar); }
void BM_RsEncodeSsse3(benchmark::State& state) { Encode(state, tRSPath::Ssse3); }
void BM_RsDecodeSsse3(benchmark::State& state) { Decode(state, tRSPath::Ssse3); }

}  // namespace

BENCHMARK(BM_RsEncode)->Args({4, 1})->Args({4, 2})->Args({15, 8});
BENCHMARK(BM_RsDecode)->Args({4, 1})->Args({4, 2})->Args({15, 8});
BENCHMARK(BM_RsEncodeScalar)->Args({15, 8});
BENCHMARK(BM_RsDecodeScalar)->Args({15, 8});
BENCHMARK(BM_RsEncodeSsse3)->Args({15, 8});
BENCHMARK(BM_RsDecodeSsse3)->Args({15, 8});

int main(int argc, char** argv) {
    return RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
        auto& r = rates;
        for (const char* what : {"Encode", "Decode"}) {
            double best = r[std::string("BM_Rs") + what + "/15/8"], scalar = r[std::string("BM_Rs") + what + "Scalar/15/8"];
            if (best > 0 && scalar > 0)
                std::printf("RS 15+8 %s (%s%s): %.2f GB/s, %.1f x the scalar reference (%.3f GB/s)\n",
                            std::string(what) == "Encode" ? "encode" : "decode", PathName(RS_BestPath()),
                            std::string(what) == "Decode" ? ", 8 rows lost" : "", best / 1e9, best / scalar,
                            scalar / 1e9);
        }
    });
}
