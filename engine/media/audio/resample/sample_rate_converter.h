#pragma once

// Mono sample-rate conversion: a 48-tap-per-phase windowed-sinc polyphase
// interpolator, behind a 200-tap anti-alias filter when the rate goes down.
// Prototype tables depend only on the reduced rate pair and are shared by
// every converter of the process.

#include <stddef.h>
#include <stdint.h>

struct tPolyphaseEntry;

class tSampleRateConverter {
 public:
  virtual ~tSampleRateConverter() {}
  // Both write at most ceil(count * outRate / inRate) samples.
  virtual uint32_t ProcessInt16(const int16_t* src, int16_t* dst, uint32_t count) = 0;
  virtual uint32_t ProcessFloat(const float* src, float* dst, uint32_t count) = 0;
  virtual void Reset() = 0;
  virtual void CopyState(const tSampleRateConverter* other) = 0;
};

// Rates in any common unit (Hz or tenths of Hz). Never null.
tSampleRateConverter* CreateSampleRateConverter(uint32_t inRate, uint32_t outRate);
// How far behind its input a converter's output lies, in microseconds:
// the filters' group delay and where the first output falls between two
// inputs. 0 for equal rates (a copy); inHz in Hz.
uint32_t SampleRateConverter_DelayUs(uint32_t inHz, uint32_t outHz);

// Delay line of 200 samples kept twice, newest first at cur[0].
struct tDelayLine {
  enum { kLength = 200 };
  float* base;
  float* cur;
  void* raw;
  bool Init();
  void Free();
  void Clear();
  void Push(float v) {
    --cur;
    cur[0] = v;
    cur[kLength] = v;
    if (cur <= base) cur = base + kLength;
  }
};

class tResampler {
 public:
  enum { kTapsPerPhase = 48, kHalfTaps = 24, kAntiAliasTaps = 200 };
  typedef float (*AntiAliasKernel)(const float* coeffs, const float* line);
  typedef float (*PolyKernel)(const float* table, int phase, int phases, const float* line);

  tResampler();
  ~tResampler();
  bool Init(int32_t inRate, int32_t outRate, const float* table);
  uint32_t ProcessInt16(const int16_t* src, int16_t* dst, uint32_t count);
  uint32_t ProcessFloat(const float* src, float* dst, uint32_t count);
  void Reset();
  void CopyState(const tResampler* other);

  int32_t InRate() const { return m_inRate; }
  int32_t OutRate() const { return m_outRate; }

 private:
  template <typename Load, typename StoreFn>
  uint32_t Run(uint32_t count, Load load, StoreFn store);

  int32_t m_inRate, m_outRate, m_larger, m_smaller;
  const float* m_table;
  float* m_coeffs;
  int32_t m_phase, m_step;
  tDelayLine m_poly, m_antiAlias;
  AntiAliasKernel m_antiAliasKernel;
  PolyKernel m_polyKernel;
  alignas(32) float m_coeffStore[kAntiAliasTaps];
};

// Filter designs. table gets 24 * outRate values (first half of the
// 48 * outRate-tap prototype, phase by phase).
void Resampler_DesignKaiserLowpass(float* table, int tapsPerPhase, int outRate, int inRate);
void Resampler_DesignAntiAliasFilter(float* coeffs, int taps, int smallerRate, int largerRate);
double Resampler_BesselI0(double y);

// Shared-table bookkeeping, for tests: entries alive in the cache.
int SampleRateConverter_CacheEntries();
