/*
 * Converts between ticks, samples and bytes through the ratio rate x ticks / 80000, and maps rates
 * to and from a 1-based table index. Products are formed in 64 bits, so only the final result is
 * cut to 32 bits; divisions round down.
 */
#include "engine/base/sample_rate.h"

namespace {

const uint32_t kRates[13] = {55125,  80000,  110250, 160000,  220500,  240000, 320000,
                             441000, 480000, 882000, 960000, 1764000, 1920000};
// Must stay parallel to kRates, as both use the same index. The first rate is 5512.5 Hz, exact in
// tenths but cut to 5512 here.
const uint32_t kRatesHz[13] = {5512,  8000,  11025, 16000, 22050,  24000, 32000,
                               44100, 48000, 88200, 96000, 176400, 192000};
const uint64_t kTicksPerTenthHz = 80000;  // 8000 ticks/s in tenths of a hertz

}  // namespace

uint32_t SampleRate_FromIndex(uint32_t index) {
  return index >= 1 && index <= 13 ? kRates[index - 1] : 0;
}

uint32_t SampleRate_ToIndex(uint32_t rateHz) {
  for (uint32_t i = 0; i < 13; ++i) {
    if (kRatesHz[i] == rateHz) return i + 1;
  }
  return 0;
}

// Example: 441000 x 160 ticks / 80000 = 882 samples, which is 20 ms at 44.1 kHz.
uint32_t SampleRate_TicksToSamples(uint32_t rate, uint32_t ticks) {
  return static_cast<uint32_t>(static_cast<uint64_t>(rate) * ticks / kTicksPerTenthHz);
}

uint32_t SampleRate_TicksToBytes(uint32_t rate, uint32_t ticks) {
  return static_cast<uint32_t>(static_cast<uint64_t>(rate) * ticks * 2 / kTicksPerTenthHz);
}

namespace {

// count x 80000 / rate, the remainder to the optional out.
uint64_t ScaleToTicks(uint32_t rate, uint32_t count, uint32_t* remainder) {
  if (remainder) *remainder = 0;
  if (rate == 0) return 0;
  uint64_t product = static_cast<uint64_t>(count) * kTicksPerTenthHz;
  if (remainder) *remainder = static_cast<uint32_t>(product % rate);
  return product / rate;
}

}  // namespace

// Example: 100 samples at 441000 give 8000000 / 441000 = 18 ticks, remainder 62000.
uint32_t SampleRate_SamplesToTicks(uint32_t rate, uint32_t samples, uint32_t* remainder) {
  return static_cast<uint32_t>(ScaleToTicks(rate, samples, remainder));
}

uint32_t SampleRate_BytesToTicks(uint32_t rate, uint32_t bytes, uint32_t* remainder) {
  return static_cast<uint32_t>(ScaleToTicks(rate, bytes, remainder) / 2);
}
