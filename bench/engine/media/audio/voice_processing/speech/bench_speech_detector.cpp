// Speech detector speed on 8 kHz speech-like input and on noise, in
// multiples of real time, against a 64-tap FIR over the same audio.

#include <benchmark/benchmark.h>

#include <math.h>

#include <chrono>
#include <random>
#include <vector>

#include "bench/engine/media/audio/realtime_counters.h"
#include "bench/engine/media/audio/voice_processing/baseline_fir.h"
#include "engine/media/audio/voice_processing/speech/speech_detector.h"

namespace {

std::vector<int16_t> Input(bool speech) {
  std::mt19937 rng(7);
  std::normal_distribution<double> g(0, 1);
  std::vector<int16_t> x(8000 * 10);
  double y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double v = 300 * g(rng);
    if (speech) {
      // A pulse each 57 samples is a pitch of about 140 Hz at 8 kHz.
      const double pulse = i % 57 == 0 ? 30000.0 : 0.0;
      // A two-pole resonance near 590 Hz; its pole radius is about 0.89, so each pulse rings and
      // dies away.
      const double y = 0.2 * pulse + 1.6 * y1 - 0.8 * y2;
      y2 = y1;
      y1 = y;
      // The level swings between 0 and 1 three times a second, about the pace of syllables.
      v += y * (0.5 + 0.5 * sin(2 * M_PI * 3 * double(i) / 8000));
    }
    x[i] = int16_t(fmax(-32767, fmin(32767, v)));
  }
  return x;
}

void BM_SpeechDetector(benchmark::State& state) {
  const std::vector<int16_t> x = Input(state.range(0) != 0);
  tSpeechDetectorEngine* d = tSpeechDetectorEngine::Make({400, 200});
  // Measured ahead of the start time, so that it does not count as detector time.
  const double base = BaselineFirRealtime(8000);
  size_t at = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {  // one iteration: 10 ms
    benchmark::DoNotOptimize(d->Process(x.data() + at, 80));
    // The 80000 samples are a whole number of 80-sample blocks, so the index comes back to exactly
    // 0 and no block runs past the end.
    at = (at + 80) % x.size();
  }
  SetRealtimeCounters(state, start, base);
  tSpeechDetector::Release(d);
}
BENCHMARK(BM_SpeechDetector)->Arg(1)->Arg(0)->ArgNames({"speech"});

}  // namespace
