#pragma once

// The canceller's per-processor signal state, shared by the block pipeline
// and the spectral stage.

#include <stdint.h>

#include <complex>

#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "engine/media/audio/voice_processing/echo/zeq_fft.h"

namespace zeq {

constexpr int kBlock = 32;
constexpr int kFrame = 128;
constexpr int kPad = 72;  // bins padded for vector loops
constexpr float kEmphasis = 16383.0f / 32768.0f;
// Half-duplex refinement: 16 values over time of each of the 8 lowest bins.
constexpr int kFineBins = 8;
constexpr int kFine = 16;

typedef std::complex<float> cf;

// Per-bin noise suppression records: short-term power, noise power, their
// smoothed a-posteriori ratios and the peak of the first.
struct ZeqNsRecords {
  float n1[kBins], n2[kBins], xi1[kBins], xi2[kBins], peakPi[kBins];
  float n1Square[kBins];  // the squared power at N1's rate, while the noise is seeded
  bool atNoise[kBins];    // the bin's power near its noise power this block
  int seedBlocks;
  void Clear() {
    for (int k = 0; k < kBins; ++k)
      n1[k] = n2[k] = xi1[k] = xi2[k] = peakPi[k] = n1Square[k] = 0, atNoise[k] = false;
    seedBlocks = 0;
  }
};

// Signal-processing state of one processor.
struct ZeqAecCore {
  ZeqFft128 fft;
  float window[kFrame];
  int partitions = 0;
  int32_t rate = 16000;

  // Record values in force.
  ZeqAecModeParams rec;
  int state = 0;
  uint16_t flags = 0;
  bool ns = true, cng = true, suppression = true;
  double refGain = 1, micGain = 1, outGain = 1;
  double dtFactors[2] = {0.6, 2.5};
  float nsFloor = 0.25f;

  // Time signals.
  float prevRef = 0, prevMic = 0;
  float refBuf[kFrame], micBuf[kFrame];
  float acc1[kFrame], acc2[kFrame];
  float prevOut = 0, prevOut2 = 0;

  // Filters: [partition][bin], history [2P][bin] with the newest at pos.
  float *xr = nullptr, *xi = nullptr;
  float *wr = nullptr, *wi = nullptr, *sr = nullptr, *si = nullptr;
  int pos = 0;
  int zeroRun = 0;  // newest history blocks that are all zero
  int lastDelay = 0;
  bool delayChanged = true;
  int powerCount = 0;
  double refPower[kPad];
  double refPowerHold[kPad];  // slowly falling peak of refPower
  float micPower[kBins];      // microphone power per block over the window
  float mu = 0.9f;

  // Per-block spectra.
  float mr[kPad], mi[kPad];
  float e1r[kPad], e1i[kPad], e2r[kPad], e2i[kPad];
  float y1r[kPad], y1i[kPad];
  float step[kPad];
  float errRef[kPad];  // recent error power of the main filter's updates

  // Energies and their smoothed forms.
  float ee1s = 0, ee2s = 0, ems = 0;
  float ee1Slow = 0, emSlow = 0;  // the filter choice's slower ones
  int convergeCount = 0;
  int shadowCopies = 0;
  int shadowAhead = 0;  // blocks of double talk with the shadow far ahead
  bool filterChosen = false;  // the main filter's output is subtracted

  // Coherence of the reference (0, 1, 2 blocks old) with the error.
  cf xhist[3][kBins];
  float sxx[3][kBins], see[kBins];
  cf sxe[3][kBins];
  float gk[kBins];
  // Half-duplex frequency routine.
  double hdA = 0, hdB = 0;

  // Noise suppression and comfort noise.
  // ns1 serves the error bins; ns2 the microphone bins passed through
  // while the filter is not in use, and starts afresh at every
  // initialisation.
  ZeqNsRecords ns1, ns2;
  float cnPower[kBins];
  bool secondIsNoise = false;  // the second spectrum of the block is comfort noise
  int residualEchoHang = 0;
  uint32_t rng = 0x12345678u;

  // Half-duplex noise estimate: bins 0-7 coarse and 8-64, the refined powers
  // of the eight lowest bins from their last 16 values, the overlap buffers
  // of the refined comfort noise. Kept from creation on.
  double hdNoise[kBins] = {};
  double hdFine[kFineBins][kFine] = {};
  cf hdHist[kFineBins][kFine] = {};
  cf hdCnBuf[kFineBins][kFine] = {};
  int hdHistPos = 0, hdBlocks = 0, hdCnRead = 0;
  bool hdRefine = false;
  double hdC = 0;  // 1 / (1 + sum of the smoothed ratios)
  // Level-jump watch of the microphone energy: slow and fast tracker.
  double jumpSlow = 0, jumpFast = 0;
  int fastCount = 0;

  // Levels (16-bit sample scale).
  float refPeak = 0, micPeak = 0, residualTracker = 0, slowOut = 0, slowMic = 0, slowRef = 0;
  float refHold = 0, residualHold = 0;
  float nearFloor = 250, refFloor = 250;
  float minResidual = 1e30f, minRef = 1e30f;
  int blockCount = 0;
  float echoRef = 0, echoMic = 0, echoResidual = 0;
  float farPeak = 0;

  // Activity, double talk.
  bool farInstant = false;
  int farHang = 0, refAboveHang = 0, residualHang = 0;
  int dtHang = 0, dtBlocks = 0, quietBlocks = 0;
  bool nearSpeech = false;

  // Per-sample gain.
  float g = 1.0f;
  float gFloor = 0.1f;

  tZeqDelayEstimator delay;
  LevelVad refVad, outVad;
  Periodicity period;
  Limiter limiter;
  bool refSpeech = false;

  bool Converged() const { return (flags & kFlagConverged) != 0; }
  bool DoubleTalk() const { return (flags & kFlagDoubleTalk) != 0; }
  bool FarActive() const { return farHang > 0; }
  uint32_t Rand() {
    const int32_t x = int32_t(rng);
    const int32_t h = x >> 16;
    rng = 26125u * uint32_t(h) + 65536u * (25u * uint32_t(h) + 26125u * uint32_t(x));
    return rng;
  }
  float RandUnit() { return float(int32_t(Rand())) * (1.0f / 2147483648.0f); }
};

// All residual echo suppression gains 1.
void ZeqAec_ResetSuppressionGains(ZeqAecCore* c);

// Filter, adaptation control, suppression, noise and comfort noise of one block.
// micBlockPeak: the block's microphone peak, before the level rings see it.
void ZeqAec_SpectralStage(ZeqAecCore* c, cf* ref, cf* out, cf* second, float micBlockPeak);

}  // namespace zeq
