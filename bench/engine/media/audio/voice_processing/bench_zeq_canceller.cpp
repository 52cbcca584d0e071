// The full echo canceller (synchroniser, controller, gain control and every
// stage of the processor on) in multiples of real time on one core, at
// 16 kHz and at 48 kHz (rate conversion to 16 kHz and back around it),
// against a plain time-domain NLMS filter of the same length (128 ms).

#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "bench/engine/media/audio/realtime_counters.h"
#include "engine/media/audio/resample/sample_rate_converter.h"
#include "engine/media/audio/voice_processing/echo/zeq.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The memory is handed out zeroed, and the second argument is ignored.
void* Alloc(size_t n, int32_t) { return calloc(1, n); }
void Free(void* p) { free(p); }
// One gain behind both getter and setter pairs in the access table, so a value set through either
// is read back by both. It is global and keeps its value from one run to the next.
uint16_t gGain = 30000;
uint16_t GetGain(void*) { return gGain; }
uint16_t SetGain(void*, uint16_t g) { return gGain = g; }
int32_t Yes(void*) { return 1; }

// Far end: noise in bursts; microphone: its echo through a decaying room and
// a little near-end noise.
struct Signals {
  std::vector<int16_t> far, mic;
  Signals(int rate, double seconds) {
    const size_t n = size_t(rate * seconds);
    std::mt19937 gen(5);
    std::normal_distribution<double> g(0, 1);
    std::vector<double> x(n), h(size_t(rate * 0.1));
    // Quarter-second slots, three with noise and one silent: at 16 kHz samples 12000 to 15999 are
    // zero, then the pattern repeats. The random draw is made in the silent slot as well.
    for (size_t i = 0; i < n; ++i) x[i] = g(gen) * 3000 * (((i / (rate / 4)) % 4) != 3);
    // The decay reaches exp(-6.9), about 0.001 or -60 dB, at the end of the 0.1 s room.
    for (size_t i = 0; i < h.size(); ++i) h[i] = g(gen) * 0.05 * exp(-6.9 * double(i) / double(h.size()));
    far.resize(n);
    mic.resize(n);
    for (size_t i = 0; i < n; ++i) {
      double y = 3 * g(gen);
      // Only every third tap is used, 534 of 1600 at 16 kHz, so making the echo takes a third of
      // the work. The test k <= i keeps the index from going before the first sample.
      for (size_t k = 0; k < h.size() && k <= i; k += 3) y += h[k] * x[i - k];
      far[i] = int16_t(x[i]);
      mic[i] = int16_t(fmax(-32767, fmin(32767, y)));
    }
  }
};

struct Canceller {
  // Members are initialised in this order, and access and params hold the addresses of those above
  // them. The order must stay, and an object must not be copied or moved, or the pointers would
  // still lead to the old one.
  ZEQ_tAllocator alloc = {Alloc, Free};
  ZEQ_tFormat format = {16000, 16000, 0, 0};
  ZEQ_tGainAccess access = {&format, GetGain, SetGain, Yes, Yes, GetGain, SetGain};
  ZEQ_tReinitSwitches switches = {{1, 1, 1, 1, 1, 1}};
  ZEQ_tCreateParams params = {&alloc, &format, &access, nullptr, nullptr, nullptr, &switches, nullptr};
  ZEQ_tInstance* z;
  Canceller() { z = ZEQ_Create(&params); }
  // The instance is destroyed in the body, while the allocator and the tables it was given still
  // exist.
  ~Canceller() { ZEQ_Destroy(z); }
};

// Baseline: time-domain NLMS, 2048 taps (128 ms at 16 kHz).
struct Nlms {
  std::vector<float> w, x;
  size_t pos = 0;
  float power = 1;
  explicit Nlms(size_t taps) : w(taps, 0.0f), x(2 * taps, 0.0f) {}
  void Process(const int16_t* far, int16_t* mic, int n) {
    const size_t L = w.size();
    for (int i = 0; i < n; ++i) {
      pos = (pos + L - 1) % L;
      // Each sample is stored twice, one filter length apart, so the window at pos is always a
      // plain run of L samples, newest first, with no wrap in the inner loops.
      x[pos] = x[pos + L] = far[i];
      const float* h = &x[pos];
      power += float(far[i]) * far[i] - h[L - 1] * h[L - 1] * 0 - power * (1.0f / float(L));
      float y = 0;
      for (size_t k = 0; k < L; ++k) y += w[k] * h[k];
      const float e = float(mic[i]) - y;
      // The added constant keeps the divisor away from zero when the far end is silent.
      const float mu = 0.5f * e / (power * float(L) + 1e3f);
      for (size_t k = 0; k < L; ++k) w[k] += mu * h[k];
      // Clamped before the cast, because converting a float outside the range of int16_t is
      // undefined. The result replaces the microphone sample.
      mic[i] = int16_t(fmax(-32767, fmin(32767, e)));
    }
  }
};

double BaselineRealtime() {
  static double cached = 0;
  if (cached > 0) return cached;
  Signals s(16000, 1.0);
  Nlms nlms(2048);
  std::vector<int16_t> out = s.mic;
  int blocks = 0;
  const auto t0 = clock_type::now();
  double sec;
  do {
    for (size_t i = 0; i + 160 <= s.far.size(); i += 160, ++blocks) nlms.Process(&s.far[i], &out[i], 160);
    sec = std::chrono::duration<double>(clock_type::now() - t0).count();
  } while (sec < 0.5);
  cached = blocks * 0.01 / sec;
  return cached;
}

// Runs `step` on successive 10 ms blocks of 16 kHz signals.
template <typename Step>
void Run16k(benchmark::State& state, const Signals& s, Step step) {
  std::vector<int16_t> block(160);
  size_t at = 0;
  // The baseline is measured before the start time is read, so its half second or more is not
  // charged to the loop.
  const double base = BaselineRealtime();
  const auto t0 = clock_type::now();
  for (auto _ : state) {
    if (at + 160 > s.far.size()) at = 0;
    // The step overwrites its microphone block, so it works on a copy and later passes over the
    // signal meet the same echo again.
    for (int i = 0; i < 160; ++i) block[i] = s.mic[at + i];
    step(&s.far[at], block.data());
    benchmark::DoNotOptimize(block.data());
    at += 160;
  }
  SetRealtimeCounters(state, t0, base);
}

void BM_Canceller16k(benchmark::State& state) {
  Signals s(16000, 10.0);
  Canceller c;
  Run16k(state, s, [&](const int16_t* far, int16_t* mic) {
    // The far end goes in before the microphone block that holds its echo.
    ZEQ_PushPlayback(c.z, far, 160);
    ZEQ_ProcessCapture(c.z, mic, 160, 20, 0);
  });
}
BENCHMARK(BM_Canceller16k)->MinTime(2.0);

void BM_Canceller48k(benchmark::State& state) {
  Signals s(48000, 4.0);
  Canceller c;
  // Each stream has its own converter, so the far end and the microphone do not share one filter
  // history.
  std::unique_ptr<tSampleRateConverter> farDown(CreateSampleRateConverter(48000, 16000));
  std::unique_ptr<tSampleRateConverter> micDown(CreateSampleRateConverter(48000, 16000));
  std::unique_ptr<tSampleRateConverter> up(CreateSampleRateConverter(16000, 48000));
  std::vector<int16_t> far16(200), mic16(200), out48(600);
  size_t at = 0;
  const double base = BaselineRealtime();
  const auto t0 = clock_type::now();
  for (auto _ : state) {
    if (at + 480 > s.far.size()) at = 0;
    const uint32_t nf = farDown->ProcessInt16(&s.far[at], far16.data(), 480);
    const uint32_t nm = micDown->ProcessInt16(&s.mic[at], mic16.data(), 480);
    // The canceller is fed only whole 10 ms blocks. 480 samples at 48 kHz make 160 at 16 kHz, and
    // a block of another length is not passed to it.
    if (nf == 160) ZEQ_PushPlayback(c.z, far16.data(), 160);
    if (nm == 160) ZEQ_ProcessCapture(c.z, mic16.data(), 160, 20, 0);
    // Goes back up from mic16, which the canceller has processed in place.
    benchmark::DoNotOptimize(up->ProcessInt16(mic16.data(), out48.data(), nm));
    at += 480;
  }
  SetRealtimeCounters(state, t0, base);
}
BENCHMARK(BM_Canceller48k)->MinTime(2.0);

void BM_NlmsBaseline(benchmark::State& state) {
  Signals s(16000, 2.0);
  Nlms nlms(2048);
  // The plain filter goes through the same loop as the canceller, so its ratio should lie near 1.
  Run16k(state, s, [&](const int16_t* far, int16_t* mic) { nlms.Process(far, mic, 160); });
}
BENCHMARK(BM_NlmsBaseline);

}  // namespace
