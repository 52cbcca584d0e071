// Voice changer speed per mode at 16 and 44.1 kHz, in multiples of real
// time, against a 64-tap FIR over the same audio. The input ends in a long
// fade to digital silence, so a denormal stall would show as a drop.

#include <benchmark/benchmark.h>

#include <math.h>

#include <chrono>
#include <random>
#include <vector>

#include "bench/engine/media/audio/realtime_counters.h"
#include "bench/engine/media/audio/voice_processing/baseline_fir.h"
#include "engine/media/audio/voice_processing/changer/voice_changer.h"

namespace {

std::vector<int16_t> Input(int rate, bool fade) {
  std::mt19937 rng(3);
  std::normal_distribution<double> g(0, 1);
  std::vector<int16_t> x(size_t(rate) * 4);
  double y1 = 0, y2 = 0;
  const int period = rate / 140;
  for (size_t i = 0; i < x.size(); ++i) {
    const double pulse = i % size_t(period) == 0 ? 20000.0 : 0.0;
    const double y = 0.2 * pulse + 1.6 * y1 - 0.8 * y2 + 50 * g(rng);
    y2 = y1;
    y1 = y;
    const double level = fade ? exp(-8.0 * double(i) / double(x.size())) * (i > x.size() / 2 ? 0 : 1) : 1.0;
    x[i] = int16_t(fmax(-32767, fmin(32767, y * level)));
  }
  return x;
}

void BM_VoiceChanger(benchmark::State& state) {
  const int mode = int(state.range(0)), rate = int(state.range(1));
  const bool fade = state.range(2) != 0;
  const std::vector<int16_t> x = Input(rate, fade);
  tVoiceChanger* v = tVoiceChanger::Create(true);
  v->SetSamplingRate(rate);
  v->SetShifterParams(-40, 30, 20, true);
  v->SetFolderParams(20, 30);
  v->SetMode(mode);
  const double base = BaselineFirRealtime(rate);
  const size_t block = size_t(rate / 100);
  std::vector<int16_t> out(4096);
  size_t at = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {  // one iteration: 10 ms
    const uint64_t taken = v->Push(x.data() + at, block);
    benchmark::DoNotOptimize(v->Pull(out.data(), out.size()));
    if (taken < block) v->Push(x.data() + at + taken, block - taken);
    at += block;
    if (at + block > x.size()) at = 0;
  }
  SetRealtimeCounters(state, start, base);
  v->Release();
}
BENCHMARK(BM_VoiceChanger)
    ->ArgsProduct({{1, 2, 3, 4}, {16000, 44100}, {0}})
    ->Args({3, 16000, 1})
    ->ArgNames({"mode", "rate", "fade"});

}  // namespace
