#pragma once

// Echo delay estimator: compares a one-bit-per-band shape of the microphone
// spectrum with the shapes of the last 150 reference spectra, votes for the
// best lag and hands back the reference spectrum of that many blocks ago
// (less a margin of a few blocks).

#include <stdint.h>

#include <complex>

namespace zeq {

constexpr int kBins = 65;

struct tZeqDelayEstimator {
  // kMargin: blocks handed back less than the estimate, so that estimates a
  // few blocks late do not cut the direct path off the filter.
  enum { kLags = 150, kBestHistory = 128, kMargin = 6 };

  std::complex<float> spectra[kLags][kBins];
  int writeIndex;
  uint32_t shapes[kLags];  // newest first
  uint16_t mismatch[kLags];
  int warmup1, warmup2;
  int32_t averaged;
  int32_t best[kBestHistory];
  int bestCount;
  uint16_t votes[kLags];
  int32_t threshold;
  int16_t delay;
  bool valid;
  int16_t logFloor, logPeak, range;
  int32_t activity;
  int32_t sinceLowered;
  bool active;
  int32_t blocks;
  bool resetRequest;
};

void ZeqDelay_Init(tZeqDelayEstimator* d);
// Spectra: 65 bins each. On return `ref` holds the delayed reference.
void ZeqDelay_Process(tZeqDelayEstimator* d, const std::complex<float>* mic, std::complex<float>* ref);
// Blocks between the newest reference and the one handed back.
int ZeqDelay_HandedBack(const tZeqDelayEstimator* d);

}  // namespace zeq
