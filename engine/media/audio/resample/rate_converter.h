#pragma once

// Conversion between two rate indices: a sample-rate converter while they
// differ, a plain copy while they are equal.

#include <stdint.h>

class tSampleRateConverter;

class tRateConverter {
 public:
  tRateConverter() = default;
  ~tRateConverter();
  tRateConverter(const tRateConverter&) = delete;
  tRateConverter& operator=(const tRateConverter&) = delete;

  // False when a needed converter cannot be made; the old set-up stays.
  bool SetRates(uint32_t inRate, uint32_t outRate);
  // The destination holds ceil(count * outRate / inRate) samples.
  uint32_t Process(const int16_t* src, int16_t* dst, uint32_t count);
  uint32_t ProcessFloat(const float* src, float* dst, uint32_t count);
  void Reset();
  void CopyFrom(const tRateConverter* other);

  // How far behind its input the output lies (0 for a copy).
  uint32_t DelayUs() const { return m_delayUs; }
  float Ratio() const { return m_ratio; }
  uint32_t InRate() const { return m_inRate; }
  uint32_t OutRate() const { return m_outRate; }
  bool IsFresh() const { return m_fresh; }
  const tSampleRateConverter* Resampler() const { return m_resampler; }

 private:
  bool Rebuild(uint32_t inRate, uint32_t outRate);

  float m_ratio = 1.0f;
  uint32_t m_outRate = 0;
  uint32_t m_inRate = 0;
  tSampleRateConverter* m_resampler = nullptr;
  uint32_t m_delayUs = 0;
  bool m_fresh = true;
};
