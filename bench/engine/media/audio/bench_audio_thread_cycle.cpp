// One 10 ms cycle of the audio thread's block paths at 48 kHz devices and
// a 16 kHz engine rate (capture block, capture read, render block), in
// multiples of real time, against a plain copy and conversion of the same
// blocks in the same run.

#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "bench/engine/media/audio/realtime_counters.h"
#include "engine/media/audio/convert/sample_kernels.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "platform/coreaudio/virtual_audio_hardware.h"

namespace {

using clock_type = std::chrono::steady_clock;

class tToneMixer : public tiAudioRenderMixer {
 public:
  void SetRenderRate(uint32_t index) override { m_rate = index; }
  uint32_t GetRenderRate() override { return m_rate; }
  uint32_t PullRender(float* s, uint32_t n) override {
    for (uint32_t i = 0; i < n; ++i) s[i] = 0.25f * float(sin(m_phase += 0.13));
    return n;
  }

 private:
  uint32_t m_rate = 0;
  double m_phase = 0;
};

std::vector<int16_t> Tone480() {
  std::vector<int16_t> v(480);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(8000 * sin(0.13 * double(i)));
  return v;
}

// Baseline: the capture block copied out and the render block converted
// from float, with no filtering or rate change.
double BaselineRealtime() {
  static double cached = 0;
  if (cached > 0) return cached;
  std::vector<int16_t> in = Tone480(), copy(480), out(480);
  std::vector<float> f(480);
  int cycles = 0;
  auto t0 = clock_type::now();
  double s;
  do {
    for (int w = 0; w < 1000; ++w, ++cycles) {
      memcpy(copy.data(), in.data(), 960);
      Samples_Int16ToFloat(copy.data(), f.data(), 480);
      Samples_FloatToInt16(f.data(), out.data(), 480);
      benchmark::DoNotOptimize(out.data());
    }
    s = std::chrono::duration<double>(clock_type::now() - t0).count();
  } while (s < 0.3);
  cached = cycles * 0.01 / s;
  return cached;
}

void BM_AudioThreadCycle(benchmark::State& state) {
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = AudioHardware_SetBackend(&hw);
  for (bool input : {true, false}) {
    tVirtualAudioHardware::tDeviceSpec spec;
    spec.name = input ? "Bench Microphone" : "Bench Speaker";
    spec.input = input;
    hw.AddDevice(spec);
  }
  tElapsedTimer clock;
  tToneMixer mixer;
  {
    tAudioThread thread(&clock, nullptr, nullptr);
    thread.SetRenderMixer(&mixer);
    if (thread.Start() != 0) state.SkipWithError("the audio thread did not start");
    std::vector<int16_t> in = Tone480(), out(480), read(320);
    auto t0 = clock_type::now();
    for (auto _ : state) {
      thread.OnCaptureData(in.data(), 480, 100, 0);
      benchmark::DoNotOptimize(thread.ReadCapture(read.data(), 640));
      thread.OnRenderData(out.data(), 480);
      benchmark::DoNotOptimize(out.data());
    }
    SetRealtimeCounters(state, t0, BaselineRealtime());
  }
  AudioHardware_SetBackend(previous);
}
BENCHMARK(BM_AudioThreadCycle);

}  // namespace
