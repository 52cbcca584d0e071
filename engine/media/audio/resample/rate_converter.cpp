/*
 * Runs a converter while the two rates differ and falls back to memmove, which allows overlapping
 * buffers, while they are equal. Rate changes from SetRates and CopyFrom both pass through
 * Rebuild, which sets converter, ratio, delay and rate indices together so that they agree with
 * each other.
 */
#include "engine/media/audio/resample/rate_converter.h"

#include <string.h>

#include "engine/base/sample_rate.h"
#include "engine/media/audio/resample/sample_rate_converter.h"

tRateConverter::~tRateConverter() { delete m_resampler; }

bool tRateConverter::Rebuild(uint32_t inRate, uint32_t outRate) {
  uint32_t a = SampleRate_FromIndex(inRate), b = SampleRate_FromIndex(outRate);
  tSampleRateConverter* next = nullptr;
  if (a != b) {
    next = CreateSampleRateConverter(a, b);
    if (!next) return false;
  }
  // Creation comes before this delete, so a failed one returns with converter, ratio, delay and
  // rates as they were.
  delete m_resampler;
  m_resampler = next;
  m_ratio = (a && b) ? float(a) / float(b) : 1.0f;
  // SampleRate_FromIndex gives tenths of hertz and the delay function divides by hertz, hence a /
  // 10 and b / 10.
  m_delayUs = next ? SampleRateConverter_DelayUs(a / 10, b / 10) : 0;
  m_inRate = inRate;
  m_outRate = outRate;
  return true;
}

bool tRateConverter::SetRates(uint32_t inRate, uint32_t outRate) {
  if (inRate != m_inRate || outRate != m_outRate) {
    if (!Rebuild(inRate, outRate)) return false;
  }
  m_fresh = true;
  return true;
}

uint32_t tRateConverter::Process(const int16_t* src, int16_t* dst, uint32_t count) {
  if (m_resampler) {
    m_fresh = false;
    return m_resampler->ProcessInt16(src, dst, count);
  }
  if (count) memmove(dst, src, count * sizeof(int16_t));
  return count;
}

uint32_t tRateConverter::ProcessFloat(const float* src, float* dst, uint32_t count) {
  if (m_resampler) return m_resampler->ProcessFloat(src, dst, count);
  if (count) memmove(dst, src, count * sizeof(float));
  return count;
}

void tRateConverter::Reset() {
  if (m_fresh) return;
  if (m_resampler) m_resampler->Reset();
  m_fresh = true;
}

void tRateConverter::CopyFrom(const tRateConverter* other) {
  if (other == this) return;
  if (other && other->m_resampler) {
    if (other->m_inRate != m_inRate || other->m_outRate != m_outRate) {
      Rebuild(other->m_inRate, other->m_outRate);
      m_fresh = true;
    }
    m_fresh = other->m_fresh;
    if (m_resampler) m_resampler->CopyState(other->m_resampler);
    return;
  }
  if (m_inRate != 0 || m_outRate != 0) Rebuild(0, 0);
  m_fresh = true;
  m_ratio = 1.0f;
}
