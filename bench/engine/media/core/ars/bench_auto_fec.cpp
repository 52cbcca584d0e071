// Auto-FEC: the cost of one appended history bit must not grow with the
// history length. The short (400-packet) estimator is the baseline of the
// long (1500-packet) one in the same run; the ratio should stay near 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/media/core/ars/auto_fec.h"

namespace {

std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> bits(1 << 16);
  std::mt19937 rng(5);
  for (auto& b : bits) b = std::uniform_real_distribution<double>(0, 1)(rng) > 0.05;
  return bits;
}

void Append(benchmark::State& state) {
  tLossPatternEstimator e(uint32_t(state.range(0)), 0.0025f, 0.45f);
  const std::vector<uint8_t> bits = Pattern();
  size_t i = 0;
  for (auto _ : state) {
    e.Append(bits[i++ & 0xFFFF] != 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(Append)->Arg(400)->Arg(1500);

void Decision(benchmark::State& state) {
  tAutoFec fec;
  const std::vector<uint8_t> bits = Pattern();
  uint32_t tc = 1000;
  fec.OnPacket(tc, false);
  fec.OnTick(tc);
  size_t i = 0;
  for (auto _ : state) {
    tc += 20;
    fec.OnPacket(tc, bits[i++ & 0xFFFF] == 0);
    fec.OnTick(tc);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(Decision);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
    auto s = rates.find("Append/400"), l = rates.find("Append/1500");
    if (s != rates.end() && l != rates.end() && l->second > 0)
      printf("append cost, 1500-packet history vs 400-packet baseline: %.2fx\n", s->second / l->second);
    auto d = rates.find("Decision");
    if (s != rates.end() && d != rates.end() && d->second > 0)
      printf("per-packet cost with decisions vs one append: %.2fx\n", s->second / d->second);
  });
}
