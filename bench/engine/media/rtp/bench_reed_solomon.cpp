// Reed-Solomon block encoding and erasure decoding throughput (data bytes).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/media/rtp/reed_solomon.h"

static void BM_RsEncode(benchmark::State& state) {
    const uint32_t k = static_cast<uint32_t>(state.range(0)), m = static_cast<uint32_t>(state.range(1)), L = 1200;
    auto enc = std::make_unique<tRSBlockEncoder>();
    enc->Init(k + m, m, L);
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
BENCHMARK(BM_RsEncode)->Args({4, 1})->Args({4, 2})->Args({15, 8});

static void BM_RsDecode(benchmark::State& state) {
    const uint32_t k = static_cast<uint32_t>(state.range(0)), m = static_cast<uint32_t>(state.range(1)), L = 1200;
    auto enc = std::make_unique<tRSBlockEncoder>();
    auto dec = std::make_unique<tRSBlockDecoder>();
    enc->Init(k + m, m, L);
    dec->Init(k + m, m, L);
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
BENCHMARK(BM_RsDecode)->Args({4, 1})->Args({4, 2})->Args({15, 8});
