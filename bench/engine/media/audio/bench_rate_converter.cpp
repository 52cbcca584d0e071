// Rate conversion speed in multiples of real time, against a plain
// direct-form filter-and-decimate of the same length in the same run.

#include <benchmark/benchmark.h>

#include <math.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/media/audio/resample/rate_converter.h"
#include "engine/media/audio/resample/sample_rate_converter.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::vector<int16_t> Tone(size_t n, double f, double fs) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = int16_t(12000 * sin(2 * M_PI * f * double(i) / fs));
  return x;
}

// Baseline: a 248-tap windowed-sinc FIR (the same filter length as the
// converter's anti-alias and polyphase stages together) evaluated for every
// input sample, then every third sample kept.
struct tDirectDecimator {
  // The line is a ring of the last 248 samples; pos and phase carry over from one call to the
  // next.
  std::vector<float> taps, line;
  size_t pos = 0, phase = 0;
  tDirectDecimator() : taps(248), line(248, 0.0f) {
    for (size_t i = 0; i < taps.size(); ++i) {
      // With 248 taps the centre falls between two of them, so t is never 0 and the sinc needs no
      // special case. The cutoff is 24 kHz / 3.2 = 7.5 kHz, just under the 8 kHz limit of the 16
      // kHz output.
      double t = double(i) - 123.5, w = M_PI / 3.2;
      taps[i] = float(sin(w * t) / (w * t) / 3.2 * (0.54 - 0.46 * cos(2 * M_PI * double(i) / 247)));
    }
  }
  size_t Process(const int16_t* in, int16_t* out, size_t n) {
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
      line[pos] = in[i] / 32767.0f;
      pos = (pos + 1) % line.size();
      float y = 0;
      // After the step above pos is at the oldest sample, so k runs from oldest to newest. The
      // taps are symmetric, so the direction does not alter the sum.
      for (size_t k = 0; k < taps.size(); ++k) y += taps[k] * line[(pos + k) % line.size()];
      // A block of 480 samples gives 160 outputs, which fit the callers' 200.
      if (++phase == 3) {
        phase = 0;
        out[o++] = int16_t(y * 32767);
      }
    }
    return o;
  }
};

double BaselineRealtime() {
  static double cached = 0;
  if (cached > 0) return cached;
  tDirectDecimator d;
  std::vector<int16_t> in = Tone(480, 1000, 48000), out(200);
  int blocks = 0;
  auto t0 = clock_type::now();
  double s;
  do {
    for (int i = 0; i < 50; ++i, ++blocks) benchmark::DoNotOptimize(d.Process(in.data(), out.data(), 480));
    s = std::chrono::duration<double>(clock_type::now() - t0).count();
  } while (s < 0.3);
  cached = blocks * 0.01 / s;
  return cached;
}

void Report(benchmark::State& state, double audioSeconds, double seconds) {
  double rt = audioSeconds / seconds, base = BaselineRealtime();
  state.counters["x_realtime"] = rt;
  state.counters["baseline_x_realtime"] = base;
  state.counters["vs_baseline"] = rt / base;
}

void BM_RateConverter(benchmark::State& state) {
  // Both arguments are indexes into the rates table below, not rates in Hz; index 4 is 16000 and
  // index 9 is 48000.
  const uint32_t in = uint32_t(state.range(0)), out = uint32_t(state.range(1));
  tRateConverter rc;
  rc.SetRates(in, out);
  const double rates[] = {0, 5512.5, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
  // A 10 ms block, rounded down where the rate does not divide evenly: 441 samples at 44100, but
  // 110 at 11025.
  const size_t n = size_t(rates[in] / 100);
  // Room for a sixfold rise in rate and a little more. From 16 to 48 kHz, 160 samples become about
  // 480, in a buffer of 968.
  std::vector<int16_t> x = Tone(n, 1000, rates[in]), y(n * 6 + 8);
  auto t0 = clock_type::now();
  for (auto _ : state) benchmark::DoNotOptimize(rc.Process(x.data(), y.data(), uint32_t(n)));
  // The time is taken before Report, whose first call may spend 0.3 s or more measuring the
  // baseline.
  double s = std::chrono::duration<double>(clock_type::now() - t0).count();
  Report(state, double(state.iterations()) * 0.01, s);
}
// 48 -> 16 kHz, 16 -> 48 kHz, 44.1 -> 48 kHz, 48 -> 8 kHz (10 ms blocks).
BENCHMARK(BM_RateConverter)->Args({9, 4})->Args({4, 9})->Args({8, 9})->Args({9, 2});

// The baseline run as a benchmark of its own; its ratio should come out near 1, and its distance
// from 1 shows the noise of the machine.
void BM_DirectDecimatorBaseline(benchmark::State& state) {
  tDirectDecimator d;
  std::vector<int16_t> in = Tone(480, 1000, 48000), out(200);
  auto t0 = clock_type::now();
  for (auto _ : state) benchmark::DoNotOptimize(d.Process(in.data(), out.data(), 480));
  double s = std::chrono::duration<double>(clock_type::now() - t0).count();
  Report(state, double(state.iterations()) * 0.01, s);
}
BENCHMARK(BM_DirectDecimatorBaseline);

}  // namespace
