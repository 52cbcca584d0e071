// One quantum's mix, four inputs and two outputs, in multiples of real time,
// against a plain float sum of the same inputs in the same run.

#include <benchmark/benchmark.h>

#include <math.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/engine/media/audio/realtime_counters.h"
#include "engine/base/containers/memory_pool.h"
#include "engine/media/audio/alloc/scratch_stack.h"
#include "engine/media/audio/mixer/mix_core.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A sine source whose phase runs on from one quantum to the next, so the tone has no jumps at the
// borders. The caller must pass a rate index and a sampling rate that belong together, such as 4
// with 16000 or 9 with 48000, as nothing here checks them.
class tToneInput : public tiMixInput {
 public:
  tToneInput(uint32_t rate, double hz, double fs) : m_rate(rate), m_step(2 * M_PI * hz / fs) {}
  bool GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) override {
    // The allocation sets the slot and gives back its sample memory. The loop takes its length
    // from the new quantum, and a null result is passed on as false.
    int16_t* s = AudioQuantum_Alloc(slot, ctx, m_rate, duration);
    if (!s) return false;
    for (uint64_t i = 0; i < (*slot)->count; ++i) s[i] = int16_t(8000 * sin(m_phase += m_step));
    return true;
  }
  uint64_t GetType() override { return 0; }
  bool IsActive() override { return true; }
  bool GetContext(uint64_t*) override { return false; }

 private:
  uint32_t m_rate;
  double m_step, m_phase = 0;
};

class tSinkOutput : public tiMixOutput {
 public:
  explicit tSinkOutput(uint32_t rate) : m_rate(rate) {}
  uint64_t GetType() override { return 0; }
  bool IsActive() override { return true; }
  uint32_t GetRate() override { return m_rate; }
  void Deliver(const tsMixContext*, AudioQuantum** slot, const uint64_t*, uint32_t) override {
    // Marks the mixed samples as used; otherwise this sink drops them.
    benchmark::DoNotOptimize((*slot)->floatSamples);
  }

 private:
  uint32_t m_rate;
};

// Baseline: the same four 16-bit tones turned to float, summed and clipped
// for each of the two outputs, 16 kHz output from 16 kHz inputs only.
double BaselineRealtime() {
  // Measured once per process, as the library may call a benchmark several times while it settles
  // the iteration count.
  static double cached = 0;
  if (cached > 0) return cached;
  std::vector<std::vector<int16_t>> in(4, std::vector<int16_t>(160));
  for (auto& v : in)
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(8000 * sin(0.1 * double(i)));
  std::vector<float> out(160);
  int windows = 0;
  auto t0 = clock_type::now();
  double s;
  do {
    for (int w = 0; w < 1000; ++w, ++windows) {
      for (int o = 0; o < 2; ++o) {
        for (size_t i = 0; i < 160; ++i) {
          float acc = 0;
          // Four tones of 8000 reach at most 32000 / 32767, about 0.98, so the clip is paid for
          // but does not change a value.
          for (auto& v : in) acc += v[i] / 32767.0f;
          out[i] = acc > 1 ? 1 : (acc < -1 ? -1 : acc);
        }
        benchmark::DoNotOptimize(out.data());
      }
    }
    s = std::chrono::duration<double>(clock_type::now() - t0).count();
  } while (s < 0.3);
  // A window is 10 ms, so 300000 windows in 0.3 s would be 3000 s of audio, or 10000 times real
  // time.
  cached = windows * 0.01 / s;
  return cached;
}

struct tStackDeleter {
  // The stack comes from CreateScratchStack and is given back through Destroy, not delete.
  void operator()(tScratchStack* s) const { s->Destroy(); }
};

// Inputs at 16, 16, 48 and 8 kHz; outputs at 16 and 48 kHz with different
// gains so that neither shares the other's mix.
void BM_MixQuantum4In2Out(benchmark::State& state) {
  tSizeClassAllocator allocator(nullptr, 65536);
  std::unique_ptr<tScratchStack, tStackDeleter> stack(CreateScratchStack(65536, 0));
  tAudioMixCore core(nullptr, 80);
  tToneInput a(4, 300, 16000), b(4, 500, 16000), c(9, 700, 48000), d(2, 900, 8000);
  tSinkOutput x(4), y(9);
  for (tiMixInput* in : {static_cast<tiMixInput*>(&a), static_cast<tiMixInput*>(&b), static_cast<tiMixInput*>(&c),
                         static_cast<tiMixInput*>(&d)}) {
    core.AddInput(in);
  }
  core.AddOutput(&x);
  core.AddOutput(&y);
  tsMixLinkParams quiet = {kMixLinkGain, 0, 0.7f};
  for (tiMixInput* in : {static_cast<tiMixInput*>(&a), static_cast<tiMixInput*>(&b), static_cast<tiMixInput*>(&c),
                         static_cast<tiMixInput*>(&d)}) {
    core.SetLink(in, &x, nullptr);
    core.SetLink(in, &y, &quiet);
  }
  uint64_t t = 0;
  tsMixContext ctx = {t, &allocator, stack.get(), 0};
  // One quantum is mixed before the clock starts, so work done only on the first push stays out of
  // the measured loop.
  core.PushQuantum(&ctx);
  auto t0 = clock_type::now();
  for (auto _ : state) {
    // Time must move on by one quantum for each push: 80 units, the same figure the core was built
    // with, for 10 ms.
    ctx.time = (t += 80);
    benchmark::DoNotOptimize(core.PushQuantum(&ctx));
  }
  SetRealtimeCounters(state, t0, BaselineRealtime());
}
BENCHMARK(BM_MixQuantum4In2Out);

}  // namespace
