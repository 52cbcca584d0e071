#include "engine/media/audio/voice_processing/echo/zeq_aec.h"

// The per-bin loops are written for the vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include <math.h>
#include <string.h>

#include <new>

#include "engine/media/audio/voice_processing/echo/zeq_fft.h"
#include "engine/media/audio/voice_processing/echo/zeq_state_log.h"

namespace zeq {

namespace {

constexpr int kBlock = 32;
constexpr int kFrame = 128;
constexpr int kPad = 72;  // bins padded for vector loops
constexpr float kEmphasis = 16383.0f / 32768.0f;
constexpr float kTiny = 1e-12f;
// Over-estimation of the noise power in the suppression rule.
constexpr float kNoiseBias = 2.0f;
// Weight of the last block's clean estimate in the a-priori ratio.
constexpr float kDecisionWeight = 0.9f;
// Amplitude that gives random-phase comfort noise the power of the frames it
// imitates: a frame's energy spreads evenly instead of under the window
// (0.375 of it per sample), and four frames add incoherently under the
// synthesis window and gain (4/9 * 1.5), together 1/4 of the power.
constexpr float kCnOverlapGain = 2.0f;
// Half-duplex refinement: 16 values over time of each of the 8 lowest bins.
constexpr int kFineBins = 8;
constexpr int kFine = 16;
constexpr double kFineWindow[kFine] = {0.0329, 0.1273, 0.2703, 0.4427, 0.6212, 0.7816, 0.9023, 0.9671,
                                       0.9671, 0.9023, 0.7816, 0.6212, 0.4427, 0.2703, 0.1273, 0.0329};

typedef std::complex<float> cf;


ZeqAecModeParams DefaultRecord() {
  ZeqAecModeParams r;
  memset(&r, 0, sizeof(r));
  r.flags = 0x0032;
  r.echoTail = 32;
  r.gainRampShift = 9;
  r.gainFloor = 3276;
  r.nsOn = 1;
  r.nsFloor = 8191;
  r.dtThresholdFactor = 8;
  r.cngOn = 1;
  r.nlpMixLimit = 100;
  r.softStart = 1;
  r.dtFactors[0] = 0.6;
  r.dtFactors[1] = 2.0;
  r.state = kFullDuplex;
  r.suppressionGainsOn = 1;
  r.micGain = 1.0;
  r.refGain = 1.0;
  r.echoReturnRatio = 16383;
  r.responseParam = 2;
  return r;
}

inline int16_t Sat16(float v) {
  if (v >= 32767.0f) return 32767;
  if (v <= -32767.0f) return -32767;
  return int16_t(v);  // toward zero
}

}  // namespace

const char* EcStateName(int state) {
  static const char* const kNames[6] = {"FULL_DUPLEX",         "HALF_DUPLEX_FD", "HALF_DUPLEX_TD", "SPEAKER_MUTE",
                                        "HEADSET_TRANSPARENT", "HEADSET"};
  return state >= 0 && state < 6 ? kNames[state] : "UNKNOWN";
}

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
  int lastDelay = 0;
  bool delayChanged = true;
  int powerCount = 0;
  double refPower[kPad];
  float mu = 0.5f;

  // Per-block spectra.
  float mr[kPad], mi[kPad];
  float e1r[kPad], e1i[kPad], e2r[kPad], e2i[kPad];
  float y1r[kPad], y1i[kPad];
  float step[kPad];

  // Energies and their smoothed forms.
  float ee1s = 0, ee2s = 0, ems = 0;
  int convergeCount = 0;
  int shadowCopies = 0;

  // Coherence of the reference (0, 1, 2 blocks old) with the error.
  cf xhist[3][kBins];
  float sxx[3][kBins], see[kBins];
  cf sxe[3][kBins];
  float gk[kBins];
  // Half-duplex frequency routine.
  double hdA = 0, hdB = 0;

  // Noise suppression and comfort noise.
  float n1[kBins], n2[kBins], xi1[kBins], xi2[kBins], peakPi[kBins];
  float cnPower[kBins];
  int32_t noiseAbove[kBins];
  int noiseBlocks = 0;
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
  bool attenuate = false;

  ZeqDelayEstimator delay;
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

namespace {

void InitCore(ZeqAecCore* c, const ZeqAecModeParams& rec, int kind, int partitions, int32_t rate) {
  const bool keepFilters = kind == 2;
  const bool keepNoise = kind != 0;
  c->rec = rec;
  c->state = rec.state;
  c->partitions = partitions;
  c->rate = rate;
  for (int n = 0; n < kFrame; ++n) {
    const double s = sin(M_PI * (n + 0.5) / kFrame);
    c->window[n] = float(s * s);
  }
  const uint16_t oldFlags = c->flags;
  if (!keepFilters) {
    const size_t hist = size_t(2 * (partitions + ZeqDelayEstimator::kLags)) * kPad, filt = size_t(partitions) * kPad;
    memset(c->xr, 0, hist * sizeof(float));
    memset(c->xi, 0, hist * sizeof(float));
    memset(c->wr, 0, filt * sizeof(float));
    memset(c->wi, 0, filt * sizeof(float));
    memset(c->sr, 0, filt * sizeof(float));
    memset(c->si, 0, filt * sizeof(float));
    c->pos = 0;
    c->lastDelay = 0;
  }
  c->delayChanged = true;
  if (!keepNoise) {
    memset(c->n1, 0, sizeof(c->n1));
    memset(c->n2, 0, sizeof(c->n2));
    memset(c->xi1, 0, sizeof(c->xi1));
    memset(c->xi2, 0, sizeof(c->xi2));
    memset(c->peakPi, 0, sizeof(c->peakPi));
    memset(c->noiseAbove, 0, sizeof(c->noiseAbove));
    c->noiseBlocks = 0;
    c->prevMic = 0;
    memset(c->micBuf, 0, sizeof(c->micBuf));
    memset(c->acc1, 0, sizeof(c->acc1));
  }
  c->prevRef = 0;
  memset(c->refBuf, 0, sizeof(c->refBuf));
  memset(c->acc2, 0, sizeof(c->acc2));
  c->prevOut2 = 0;
  memset(c->refPower, 0, sizeof(c->refPower));
  memset(c->xhist, 0, sizeof(c->xhist));
  memset(c->sxx, 0, sizeof(c->sxx));
  memset(c->see, 0, sizeof(c->see));
  memset(c->sxe, 0, sizeof(c->sxe));
  for (int k = 0; k < kBins; ++k) c->gk[k] = 1.0f;
  c->hdA = c->hdB = 0;
  c->ee1s = c->ee2s = c->ems = 0;
  c->convergeCount = 0;
  memset(c->cnPower, 0, sizeof(c->cnPower));
  c->rng = 0x12345678u;
  c->refPeak = c->micPeak = c->residualTracker = c->slowOut = c->slowMic = c->slowRef = 0;
  c->refHold = c->residualHold = 0;
  c->nearFloor = c->refFloor = 250;
  c->minResidual = c->minRef = 1e30f;
  c->blockCount = 0;
  c->echoRef = c->echoMic = c->echoResidual = 0;
  c->farPeak = 0;
  c->farInstant = false;
  c->farHang = c->refAboveHang = c->residualHang = 0;
  c->dtHang = c->dtBlocks = c->quietBlocks = 0;
  c->nearSpeech = false;
  c->attenuate = false;
  c->flags = rec.flags;
  if (rec.state == kSpeakerMute) c->flags = uint16_t(c->flags & ~kFlagAdapt);
  if (kind == 2) c->flags = uint16_t((oldFlags & ~kFlagDoubleTalk) | (rec.flags & kFlagNlp));
  c->g = (kind == 0 && rec.softStart) ? 103.0f / 32768.0f : 1.0f;
  c->gFloor = float(rec.gainFloor) / 32768.0f;
  // Step: 0.9 scaled down by the partition count, as the filter length grows.
  int s = 1;
  while ((1 << s) < partitions && s < 7) ++s;
  c->mu = 0.5f;
  c->refGain = rec.refGain;
  c->micGain = rec.micGain;
  c->outGain = 1.0 / (rec.micGain + 1e-9);
  ZeqDelay_Init(&c->delay);
  LevelVad_Init(&c->refVad, rate, 0.7f, 20);
  LevelVad_Init(&c->outVad, rate, 0.3f, 20);
  Periodicity_Init(&c->period, rate, 500, 2.0f);
  Limiter_Init(&c->limiter, {rate, 30000, 1000, 1.0f, 40.0f, 2.0f, 1.0f});
}

// 16-point DFT, sign -1 forward and +1 backward, unscaled.
void Dft16(const std::complex<double>* in, std::complex<double>* out, int sign) {
  struct Twiddles {
    std::complex<double> w[kFine];
    Twiddles() {
      for (int n = 0; n < kFine; ++n) w[n] = std::polar(1.0, -2.0 * M_PI * n / kFine);
    }
  };
  static const Twiddles t;
  for (int j = 0; j < kFine; ++j) {
    std::complex<double> a = 0;
    for (int n = 0; n < kFine; ++n) {
      const std::complex<double> w = t.w[(j * n) % kFine];
      a += in[n] * (sign < 0 ? w : std::conj(w));
    }
    out[j] = a;
  }
}

double FineWindowPower() {
  double p = 0;
  for (double w : kFineWindow) p += w * w;
  return p;
}

// Level-jump watch on the block's microphone energy: a sudden rise sets the
// half-duplex estimator's fast mode for 20 blocks.
void WatchLevelJump(ZeqAecCore* c, double em) {
  c->jumpSlow += (em - c->jumpSlow) * (em > c->jumpSlow ? 0.001 * c->hdC : 0.5);
  c->jumpFast += (em - c->jumpFast) * (em > c->jumpFast ? 0.1 : 0.5);
  if (3.0 * c->jumpSlow < c->jumpFast) c->fastCount = 20;
  else if (c->fastCount > 0) --c->fastCount;
}

// One noise power follows P: quickly down, slowly up; in fast mode only down.
inline void FollowNoise(double& n, double p, double weight, bool fast) {
  if (fast) {
    if (n > p) n -= (n - p) * 0.2 * weight;
  } else {
    n -= (n - p) * (p < n ? 0.2 : 0.0003) * weight;
  }
}

// Half-duplex noise estimate of the noise-suppressed bins, weighted by the
// previous block's suppression gains; every eighth block the eight lowest
// bins are refined from their last 16 values.
void EstimateNoiseHalfDuplex(ZeqAecCore* c, const cf* spec) {
  double sum = 0;
  for (int k = 0; k < kBins; ++k) sum += c->xi2[k];
  c->hdC = 1.0 / (1.0 + sum);
  const bool fast = c->fastCount > 0;
  for (int k = 0; k < kBins; ++k) FollowNoise(c->hdNoise[k], std::norm(spec[k]), c->gk[k] * c->hdC, fast);
  for (int k = 0; k < kFineBins; ++k) c->hdHist[k][c->hdHistPos] = spec[k];
  c->hdHistPos = (c->hdHistPos + 1) % kFine;
  c->hdRefine = ++c->hdBlocks >= 8;
  if (!c->hdRefine) return;
  c->hdBlocks = 0;
  static const double norm = 1.0 / FineWindowPower();
  std::complex<double> x[kFine], X[kFine];
  for (int k = 0; k < kFineBins; ++k) {
    for (int n = 0; n < kFine; ++n) {
      const cf v = c->hdHist[k][(c->hdHistPos + n) % kFine];  // oldest first
      x[n] = std::complex<double>(v.real(), v.imag()) * kFineWindow[n];
    }
    Dft16(x, X, -1);
    for (int j = 0; j < kFine; ++j) FollowNoise(c->hdFine[k][j], std::norm(X[j]) * norm, c->gk[k] * c->hdC, fast);
  }
}

// Half-duplex comfort noise into the suppressed share (1 - G_k) of each bin:
// random components of the estimated level, and for the eight lowest bins
// also noise shaped by their refined powers, overlap-added over time.
void ComfortNoiseHalfDuplex(ZeqAecCore* c, cf* out) {
  // Random components up to 8 times the estimated amplitude: the estimate
  // follows the noise's minima, well below its mean.
  const double amp = 8.0;
  auto add = [&](int k) {
    const double a = sqrt(c->hdNoise[k]) * (1.0 - c->gk[k]) * amp;
    const double re = c->RandUnit() * a;
    const double im = c->RandUnit() * a;
    out[k] += cf(float(re), float(im));
  };
  for (int k = 0; k < kFineBins; ++k) add(k);
  if (c->hdRefine) {
    // Keeps the power of the refined estimate through the synthesis window
    // and the overlap of two frames 8 blocks apart.
    static const double scale = amp * sqrt(0.5 / FineWindowPower());
    std::complex<double> y[kFine], x[kFine];
    for (int k = 0; k < kFineBins; ++k) {
      for (int j = 0; j < kFine; ++j) {
        const double r1 = c->RandUnit(), r2 = c->RandUnit();
        y[j] = std::complex<double>(r1, r2) * sqrt(c->hdFine[k][j]);
      }
      Dft16(y, x, 1);
      cf* buf = c->hdCnBuf[k];
      memmove(buf, buf + kFine / 2, sizeof(cf) * (kFine / 2));
      for (int n = kFine / 2; n < kFine; ++n) buf[n] = 0;
      for (int n = 0; n < kFine; ++n) {
        const std::complex<double> v = x[n] * (kFineWindow[n] * scale);
        buf[n] += cf(float(v.real()), float(v.imag()));
      }
    }
    c->hdCnRead = 0;
  }
  if (c->hdCnRead < kFine / 2) {
    for (int k = 0; k < kFineBins; ++k) out[k] += c->hdCnBuf[k][c->hdCnRead] * float(1.0 - c->gk[k]);
    ++c->hdCnRead;
  }
  for (int k = kFineBins; k < kBins; ++k) add(k);
}

// Spectral stage: filter, adaptation control, suppression, noise and
// comfort noise. Writes the output bins (main) and the second spectrum.
void SpectralStage(ZeqAecCore* c, cf* ref, cf* out, cf* second, float micBlockPeak) {
  const int P = c->partitions;
  const bool mute = c->state == kSpeakerMute;

  // Newest reference into the doubled history; the filter reads it from
  // the estimated delay on.
  const int H = P + ZeqDelayEstimator::kLags;
  c->pos = (c->pos - 1 + H) % H;
  float* hr0 = c->xr + size_t(c->pos) * kPad;
  float* hi0 = c->xi + size_t(c->pos) * kPad;
  float* hr1 = c->xr + size_t(c->pos + H) * kPad;
  float* hi1 = c->xi + size_t(c->pos + H) * kPad;
  for (int k = 0; k < kBins; ++k) {
    hr0[k] = hr1[k] = ref[k].real();
    hi0[k] = hi1[k] = ref[k].imag();
  }
  const int D = ZeqDelay_HandedBack(&c->delay);
  if (D != c->lastDelay) {
    // Keep the echo path model: move the partitions by the change.
    const int shift = D - c->lastDelay;
    const size_t row = kPad * sizeof(float);
    float* sets[4] = {c->wr, c->wi, c->sr, c->si};
    for (float* w : sets) {
      if (shift > 0) {
        if (shift < P) memmove(w, w + size_t(shift) * kPad, size_t(P - shift) * row);
        memset(w + size_t(P - (shift < P ? shift : P)) * kPad, 0, size_t(shift < P ? shift : P) * row);
      } else {
        const int s = -shift;
        if (s < P) memmove(w + size_t(s) * kPad, w, size_t(P - s) * row);
        memset(w, 0, size_t(s < P ? s : P) * row);
      }
    }
    c->lastDelay = D;
    c->delayChanged = true;
  }
  const int base = c->pos + D;
  // Reference power inside the filter's window, per bin (exact NLMS norm):
  // a running sum, recounted after a delay change and now and then.
  float ex = 0;
  if (c->delayChanged || ++c->powerCount >= 256) {
    c->powerCount = 0;
    c->delayChanged = false;
    memset(c->refPower, 0, sizeof(c->refPower));
    for (int p = 0; p < P; ++p) {
      const float* __restrict xr = c->xr + size_t(base + p) * kPad;
      const float* __restrict xi = c->xi + size_t(base + p) * kPad;
      for (int k = 0; k < kPad; ++k) c->refPower[k] += double(xr[k] * xr[k] + xi[k] * xi[k]);
    }
  } else {
    const float* __restrict nr = c->xr + size_t(base) * kPad;
    const float* __restrict ni = c->xi + size_t(base) * kPad;
    const float* __restrict orr = c->xr + size_t(base + P) * kPad;
    const float* __restrict oi = c->xi + size_t(base + P) * kPad;
    for (int k = 0; k < kPad; ++k) {
      const double v = c->refPower[k] + double(nr[k] * nr[k] + ni[k] * ni[k]) - double(orr[k] * orr[k] + oi[k] * oi[k]);
      c->refPower[k] = v > 0 ? v : 0;
    }
  }
  for (int k = 0; k < kBins; ++k) {
    ref[k] = cf(c->xr[size_t(base) * kPad + k], c->xi[size_t(base) * kPad + k]);
    ex += std::norm(ref[k]);
  }

  // Filter outputs of the main and the shadow filter.
  float y2r[kPad], y2i[kPad];
  memset(c->y1r, 0, sizeof(c->y1r));
  memset(c->y1i, 0, sizeof(c->y1i));
  memset(y2r, 0, sizeof(y2r));
  memset(y2i, 0, sizeof(y2i));
  for (int p = 0; p < P; ++p) {
    const float* __restrict xr = c->xr + size_t(base + p) * kPad;
    const float* __restrict xi = c->xi + size_t(base + p) * kPad;
    const float* __restrict wr = c->wr + size_t(p) * kPad;
    const float* __restrict wi = c->wi + size_t(p) * kPad;
    const float* __restrict sr = c->sr + size_t(p) * kPad;
    const float* __restrict si = c->si + size_t(p) * kPad;
    float* __restrict ar = c->y1r;
    float* __restrict ai = c->y1i;
    for (int k = 0; k < kPad; ++k) {
      ar[k] += wr[k] * xr[k] - wi[k] * xi[k];
      ai[k] += wr[k] * xi[k] + wi[k] * xr[k];
      y2r[k] += sr[k] * xr[k] - si[k] * xi[k];
      y2i[k] += sr[k] * xi[k] + si[k] * xr[k];
    }
  }
  float em = 0, ee1 = 0, ee2 = 0, ey = 0;
  for (int k = 0; k < kBins; ++k) {
    if (mute) {
      c->e1r[k] = c->e2r[k] = c->mr[k];
      c->e1i[k] = c->e2i[k] = c->mi[k];
    } else {
      c->e1r[k] = c->mr[k] - c->y1r[k];
      c->e1i[k] = c->mi[k] - c->y1i[k];
      c->e2r[k] = c->mr[k] - y2r[k];
      c->e2i[k] = c->mi[k] - y2i[k];
    }
    em += c->mr[k] * c->mr[k] + c->mi[k] * c->mi[k];
    ee1 += c->e1r[k] * c->e1r[k] + c->e1i[k] * c->e1i[k];
    ee2 += c->e2r[k] * c->e2r[k] + c->e2i[k] * c->e2i[k];
    ey += c->y1r[k] * c->y1r[k] + c->y1i[k] * c->y1i[k];
  }

  // Far-end activity from the reference peak against its floor.
  c->farInstant = c->refPeak > (c->Converged() ? 2.0f : 1.0f) * c->refFloor && ex > 0;
  if (c->farInstant) c->farHang = 120;
  else if (c->farHang > 0) --c->farHang;
  if (c->refPeak > 2.0f * c->refFloor && c->refSpeech) c->refAboveHang = 30;
  else if (c->refAboveHang > 0) --c->refAboveHang;
  if (c->residualTracker > 1.5f * c->nearFloor) c->residualHang = 30;
  else if (c->residualHang > 0) --c->residualHang;

  // Main and shadow: the shadow adapts always, the main filter only outside
  // double talk; the better one wins.
  const float kSmooth = 0.25f;
  c->ee1s += (ee1 - c->ee1s) * kSmooth;
  c->ee2s += (ee2 - c->ee2s) * kSmooth;
  c->ems += (em - c->ems) * kSmooth;
  const bool adapt = (c->flags & kFlagAdapt) && !mute && c->farInstant;
  if (adapt && c->ee2s < 0.5f * c->ee1s && (c->flags & kFlagShadowAllowed)) {
    const size_t bytes = size_t(P) * kPad * sizeof(float);
    memcpy(c->wr, c->sr, bytes);
    memcpy(c->wi, c->si, bytes);
    memcpy(c->e1r, c->e2r, sizeof(c->e1r));
    memcpy(c->e1i, c->e2i, sizeof(c->e1i));
    memcpy(c->y1r, y2r, sizeof(y2r));
    memcpy(c->y1i, y2i, sizeof(y2i));
    ee1 = ee2;
    c->ee1s = c->ee2s;
    ++c->shadowCopies;
  } else if (adapt && c->ee2s > 8.0f * c->ee1s + kTiny) {
    const size_t bytes = size_t(P) * kPad * sizeof(float);
    memcpy(c->sr, c->wr, bytes);
    memcpy(c->si, c->wi, bytes);
    c->ee2s = c->ee1s;
  }

  // Double talk: with the filter converged and the far end active, an error
  // well above the expected residual means near-end speech.
  // The residual must also stand well above the near-end noise floor.
  const bool armed = (c->flags & kFlagArmed) != 0;
  const float dtThreshold = float(c->rec.dtThresholdFactor) * 0.5f * c->nearFloor *
                            float(c->DoubleTalk() ? 1.0 : c->dtFactors[1]);
  if (armed && c->FarActive() && ey < em * (10.0f / 17.0f) && ee1 > em * (1.0f / 8.0f) &&
      c->residualTracker > dtThreshold) {
    c->dtHang = c->dtBlocks > 500 ? 312 : 156;
    ++c->dtBlocks;
    c->quietBlocks = 0;
    c->flags |= kFlagDoubleTalk;
  } else {
    ++c->quietBlocks;
    if (c->dtHang > 0 && --c->dtHang == 0) {
      c->dtBlocks = 0;
      c->flags = uint16_t(c->flags & ~kFlagDoubleTalk);
    }
  }

  // NLMS updates.
  if (adapt) {
    const float delta = 1e3f;
    for (int k = 0; k < kPad; ++k) c->step[k] = k < kBins ? float(c->mu / (c->refPower[k] + delta)) : 0.0f;
    const bool main = !c->DoubleTalk();
    float e1r[kPad], e1i[kPad], e2r[kPad], e2i[kPad];
    for (int k = 0; k < kPad; ++k) {
      e1r[k] = c->e1r[k] * c->step[k];
      e1i[k] = c->e1i[k] * c->step[k];
      e2r[k] = c->e2r[k] * c->step[k];
      e2i[k] = c->e2i[k] * c->step[k];
    }
    for (int p = 0; p < P; ++p) {
      const float* __restrict xr = c->xr + size_t(base + p) * kPad;
      const float* __restrict xi = c->xi + size_t(base + p) * kPad;
      float* __restrict sr = c->sr + size_t(p) * kPad;
      float* __restrict si = c->si + size_t(p) * kPad;
      for (int k = 0; k < kPad; ++k) {
        sr[k] += e2r[k] * xr[k] + e2i[k] * xi[k];
        si[k] += e2i[k] * xr[k] - e2r[k] * xi[k];
      }
      if (main) {
        float* __restrict wr = c->wr + size_t(p) * kPad;
        float* __restrict wi = c->wi + size_t(p) * kPad;
        for (int k = 0; k < kPad; ++k) {
          wr[k] += e1r[k] * xr[k] + e1i[k] * xi[k];
          wi[k] += e1i[k] * xr[k] - e1r[k] * xi[k];
        }
      }
    }
  }

  // Convergence: a clear drop of the error under the far end alone.
  if (c->farInstant && !c->DoubleTalk()) {
    if (!armed && c->ee1s < c->ems * 0.125f && c->ems > 0) {
      if (++c->convergeCount > 25) c->flags |= kFlagArmed | kFlagConverged | kFlagBelowHalf;
    } else if (armed && c->ee1s > 2.0f * c->ems && c->ems > 0) {
      c->flags = uint16_t(c->flags & ~(kFlagArmed | kFlagConverged | kFlagDoubleTalk));
      c->convergeCount = 0;
    } else if (!armed) {
      c->convergeCount = 0;
    }
  }

  // Filter choice: a filter worse than none is not used.
  float sy = em, su = ee1;
  const bool useFilter = !(sy < su);
  cf e1[kBins];
  for (int k = 0; k < kBins; ++k) e1[k] = useFilter ? cf(c->e1r[k], c->e1i[k]) : cf(c->mr[k], c->mi[k]);

  // Coherence of the reference with the error.
  float gamma[kBins];
  memmove(&c->xhist[1][0], &c->xhist[0][0], sizeof(c->xhist[0]) * 2);
  for (int k = 0; k < kBins; ++k) {
    c->xhist[0][k] = ref[k];
    const cf e = e1[k];
    c->see[k] = 0.95f * c->see[k] + 0.05f * std::norm(e) + kTiny;
    float best = 0;
    for (int j = 0; j < 3; ++j) {
      const cf x = c->xhist[j][k];
      c->sxx[j][k] = 0.95f * c->sxx[j][k] + 0.05f * std::norm(x) + kTiny;
      c->sxe[j][k] = 0.95f * c->sxe[j][k] + 0.05f * (x * std::conj(e));
      const float gj = std::norm(c->sxe[j][k]) / (c->sxx[j][k] * c->see[k] + 1e-6f);
      if (gj > best) best = gj;
    }
    gamma[k] = best > 1.0f ? 1.0f : best;
  }

  // Noise suppression per bin.
  const bool mayUpdateNoise = !c->farInstant && !c->DoubleTalk();
  float secondGain[kBins];
  for (int k = 0; k < kBins; ++k) {
    const float p = std::norm(e1[k]) + kTiny;
    c->n1[k] += (p - c->n1[k]) * 0.3f;
    if (c->n2[k] <= 0) {
      c->n2[k] = c->n1[k];
    } else if (mayUpdateNoise || c->noiseBlocks < 50) {
      // Falls fast, rises slowly and only on noise-like power.
      if (c->noiseBlocks < 50) c->n2[k] += (c->n1[k] - c->n2[k]) * 0.1f;
      else if (c->n1[k] < c->n2[k]) c->n2[k] += (c->n1[k] - c->n2[k]) * 0.05f;
      else if (c->n1[k] < 2.0f * c->n2[k]) c->n2[k] += (c->n1[k] - c->n2[k]) * 0.02f;
      else if (++c->noiseAbove[k] > 1000) c->n2[k] += (c->n1[k] - c->n2[k]) * 0.02f;  // louder noise for 2 s
      if (c->n1[k] < 2.0f * c->n2[k]) c->noiseAbove[k] = 0;
    }
    // Decision-directed a-priori ratio from the last block's clean estimate.
    const float noiseK = c->n2[k] * kNoiseBias + kTiny;
    float post = p / noiseK - 1.0f;
    if (post < 0) post = 0;
    float xi = kDecisionWeight * c->xi1[k] / noiseK + (1.0f - kDecisionWeight) * post;
    if (xi > 1000) xi = 1000;
    c->xi2[k] = xi;
    const float floorK = k <= 3 ? 0.1f : c->nsFloor;
    float gain = c->xi2[k] / (c->xi2[k] + 1.0f);
    if (gain < floorK) gain = floorK;
    c->peakPi[k] = fmaxf(0.9987f * c->peakPi[k], c->xi2[k]);
    secondGain[k] = gain;
    c->xi1[k] = gain * gain * p;  // clean power estimate of this block
    out[k] = c->ns ? e1[k] * gain : e1[k];
  }
  if (c->noiseBlocks < 50) ++c->noiseBlocks;

  WatchLevelJump(c, em);
  const bool halfDuplexNoise = c->state == kHalfDuplexFd && c->cng;
  if (halfDuplexNoise) EstimateNoiseHalfDuplex(c, out);

  // Residual echo suppression gains.
  if (c->suppression && !mute) {
    if (c->state == kHalfDuplexFd) {
      double S = ex;
      if (!c->refAboveHang) c->hdA += (S - c->hdA) * (S > c->hdA ? 0.003 : 0.01);
      double x = S / (c->hdA + 1.0) - 1.0;
      if (x > 30) x = 30;
      c->hdB += (x - c->hdB) * (c->rec.altSwitch ? 0.02 : 0.003);
      const double b = (c->hdB > 0 ? c->hdB : 0) / 4.0;
      double d = b * b * b * b / (1.0 + b * b * b * b);
      if (d < 0.1 && !c->rec.altSwitch) d = 0;
      for (int k = 0; k < kBins; ++k) {
        const float pe = std::norm(e1[k]) + 1e-3f;
        const float py = gamma[k] * std::norm(cf(c->mr[k], c->mi[k]));
        float gt = pe / (float(d) * py * 4.0f + pe);
        if (gt > 1) gt = 1;
        c->gk[k] += (gt - c->gk[k]) * (gt <= c->gk[k] ? 0.2f : 0.005f);
      }
    } else {
      for (int k = 0; k < kBins; ++k) {
        const float pe = std::norm(e1[k]) + 1e-3f;
        const float py = gamma[k] * gamma[k] * std::norm(cf(c->mr[k], c->mi[k]));
        float gt = pe / (py + pe);
        if (gt > 1) gt = 1;
        c->gk[k] += (gt - c->gk[k]) * (gt <= c->gk[k] ? 0.2f : 0.05f);
      }
    }
    const bool apply = c->state == kHalfDuplexFd || c->FarActive();
    if (apply)
      for (int k = 0; k < kBins; ++k) out[k] *= c->gk[k];
  } else {
    for (int k = 0; k < kBins; ++k) c->gk[k] = 1.0f;
  }

  // Comfort noise: the suppressed share of each bin is filled with noise of
  // the level the noise suppressor leaves; the second spectrum carries the
  // same noise at its full level for the per-sample gain stage.
  for (int k = 0; k < kBins; ++k) second[k] = 0;
  if (mayUpdateNoise) {
    for (int k = 0; k < kBins; ++k)
      if (c->xi2[k] < 0.5f || c->cnPower[k] == 0) c->cnPower[k] += (std::norm(out[k]) - c->cnPower[k]) * 0.02f;
  }
  // The half-duplex frequency mode fills the suppressed bins directly.
  if (halfDuplexNoise) {
    ComfortNoiseHalfDuplex(c, out);
  } else if (c->cng) {
    for (int k = 1; k < kBins; ++k) {
      const float amp = sqrtf(c->cnPower[k]) * kCnOverlapGain;
      const float a = c->RandUnit() * 3.14159265f;
      const cf noise(amp * cosf(a), amp * sinf(a));
      const float share = 1.0f - c->gk[k] * c->gk[k];
      if (share > 0.001f && c->FarActive()) out[k] += noise * sqrtf(share);
      second[k] = noise;
    }
  }
  (void)micBlockPeak;
  (void)secondGain;
}

void OutputStage(ZeqAecCore* c, const float* micRaw, const float* refRaw, int16_t* outSamples) {
  const float decay = 32701.0f / 32768.0f;
  const float hold = 16379.0f / 16384.0f;
  // Block decision of the per-sample gain.
  const bool nlp = (c->flags & kFlagNlp) != 0;
  float outEnergy = 0, micEnergy = 0;
  for (int n = 0; n < kBlock; ++n) micEnergy += micRaw[n] * micRaw[n];
  for (int n = 0; n < kBlock; ++n) {
    float y = c->acc1[n] + kEmphasis * c->prevOut;
    if (fabsf(y) < 1e-20f) y = 0;
    c->prevOut = y;
    float y2 = c->acc2[n] + kEmphasis * c->prevOut2;
    if (fabsf(y2) < 1e-20f) y2 = 0;
    c->prevOut2 = y2;
    outEnergy += y * y;

    const float s = fabsf(y);
    c->residualTracker = fmaxf(s, c->residualTracker * 0.998f);
    c->residualHold = fmaxf(s, c->residualHold * hold);
    c->micPeak = fmaxf(fabsf(micRaw[n]), c->micPeak * decay);
    c->refPeak = fmaxf(fabsf(refRaw[n]), c->refPeak * decay);
    c->refHold = fmaxf(fabsf(refRaw[n]), c->refHold * hold);
    if (!c->DoubleTalk()) {
      c->slowOut -= (c->slowOut - c->residualTracker) * 0.019f;
      c->slowMic -= (c->slowMic - c->micPeak) * 0.005f;
      c->slowRef -= (c->slowRef - c->refPeak) * 0.005f;
      if (c->refPeak / 8 > c->residualTracker && c->refPeak > 3 * c->refFloor) {
        const float d = c->Converged() ? 0.99998f : 0.9999f;
        c->echoRef = fmaxf(c->refPeak, c->echoRef * d);
        c->echoMic = fmaxf(c->micPeak, c->echoMic * d);
        c->echoResidual = fmaxf(c->residualTracker, c->echoResidual * d);
      }
    }
    c->minResidual = fminf(c->minResidual, fmaxf(c->residualTracker, 20.0f / 65536));
    c->minRef = fminf(c->minRef, fmaxf(c->refPeak, 20.0f / 65536));

    // Per-sample gain.
    const float shift = 1.0f / float(1 << c->rec.gainRampShift);
    float out = y;
    if (c->state == kHalfDuplexTd || (!(c->flags & kFlagArmed) && c->rec.softStart && c->state != kHalfDuplexFd &&
                                      c->state != kSpeakerMute)) {
      const int sh = c->Converged() ? 5 : 1;
      const bool send = (c->refHold / float(1 << sh) < c->residualHold) || !c->FarActive();
      if (send) {
        c->g = fminf(1.0f, c->g + c->g * (c->Converged() ? 1.0f / 256 : 1.0f / 32));
        c->flags = uint16_t(c->flags & ~kFlagReceive);
      } else {
        c->g = fmaxf(103.0f / 32768.0f, c->g - c->g * (c->Converged() ? 1.0f / 256 : 1.0f / 128));
        c->flags |= kFlagReceive;
      }
    } else if (nlp && c->Converged() && c->state != kHalfDuplexFd) {
      if (c->attenuate && !c->DoubleTalk()) c->g = fmaxf(c->gFloor, c->g - c->g * shift);
      else c->g = fminf(1.0f, c->g + c->g * shift);
    } else {
      c->g = fminf(1.0f, c->g + c->g * shift);
    }
    out = y * c->g;
    if (c->cng && c->g < 1.0f) out += y2 * sqrtf(fmaxf(0.0f, 1.0f - c->g * c->g));
    outSamples[n] = Sat16(float(out * c->outGain));
  }
  // Echo-dominated output (far end alone) lets the gain fall next block.
  c->attenuate = c->FarActive() && outEnergy * 16.0f < micEnergy;

  // The detectors hear the output brought to a steady level by the limiter;
  // the limited copy goes nowhere else.
  int16_t copy[kBlock];
  Limiter_Process(&c->limiter, outSamples, copy, kBlock);
  const bool active = LevelVad_Process(&c->outVad, copy, kBlock) != 0;
  Periodicity_Process(&c->period, copy, kBlock);
  c->nearSpeech = active && c->period.voiced;

  if (++c->blockCount >= 32) {
    c->blockCount = 0;
    if (!c->FarActive()) {
      const float target = c->minResidual;
      const float rate = target < c->nearFloor ? 1.0f / 16 : 1.0f / 128;
      c->nearFloor += (target - c->nearFloor) * rate;
    }
    c->refFloor += (c->minRef - c->refFloor) * (c->minRef < c->refFloor ? 1.0f / 8 : 1.0f / 128);
    if (c->nearFloor < 40) c->nearFloor = 40;
    if (c->refFloor < 40) c->refFloor = 40;
    c->minResidual = c->minRef = 1e30f;
  }
}

void ProcessBlock(ZeqAecCore* c, const int16_t* far, int16_t* near) {
  float ref[kBlock], mic[kBlock];
  int16_t refInt[kBlock];
  for (int n = 0; n < kBlock; ++n) {
    ref[n] = float(far[n] * c->refGain);
    mic[n] = float(near[n] * c->micGain);
    if (ref[n] > 32767) ref[n] = 32767;
    if (ref[n] < -32767) ref[n] = -32767;
    if (mic[n] > 32767) mic[n] = 32767;
    if (mic[n] < -32767) mic[n] = -32767;
    refInt[n] = int16_t(ref[n]);
    c->farPeak = fmaxf(c->farPeak * (65516.0f / 65536.0f), fabsf(ref[n]));
  }
  c->refSpeech = LevelVad_Process(&c->refVad, refInt, kBlock) != 0;

  memmove(c->refBuf, c->refBuf + kBlock, sizeof(float) * (kFrame - kBlock));
  memmove(c->micBuf, c->micBuf + kBlock, sizeof(float) * (kFrame - kBlock));
  for (int n = 0; n < kBlock; ++n) {
    c->refBuf[kFrame - kBlock + n] = ref[n] - kEmphasis * c->prevRef;
    c->micBuf[kFrame - kBlock + n] = mic[n] - kEmphasis * c->prevMic;
    c->prevRef = ref[n];
    c->prevMic = mic[n];
  }

  cf z[kFrame];
  for (int n = 0; n < kFrame; ++n) z[n] = cf(c->refBuf[n] * c->window[n], c->micBuf[n] * c->window[n]);
  c->fft.Forward(z);
  cf R[kBins], M[kBins];
  for (int k = 0; k < kBins; ++k) {
    const cf a = z[k], b = std::conj(z[(kFrame - k) % kFrame]);
    R[k] = (a + b) * 0.5f;
    M[k] = (a - b) * cf(0, -0.5f);
  }
  cf delayed[kBins];
  memcpy(delayed, R, sizeof(R));
  ZeqDelay_Process(&c->delay, M, delayed);
  if (c->rec.weights)
    for (int k = 0; k < kBins; ++k) R[k] *= float(c->rec.weights[k]) / 32768.0f;
  for (int k = 0; k < kBins; ++k) {
    c->mr[k] = M[k].real();
    c->mi[k] = M[k].imag();
  }
  for (int k = kBins; k < kPad; ++k) c->mr[k] = c->mi[k] = 0;

  cf out[kBins], second[kBins];
  SpectralStage(c, R, out, second, 0);

  // Synthesis: main in the real part, second in the imaginary part.
  out[0] = cf(out[0].real(), 0);
  out[kBins - 1] = cf(out[kBins - 1].real(), 0);
  second[0] = cf(second[0].real(), 0);
  second[kBins - 1] = cf(second[kBins - 1].real(), 0);
  for (int k = 0; k < kBins; ++k) z[k] = out[k] + cf(0, 1) * second[k];
  for (int k = kBins; k < kFrame; ++k) z[k] = std::conj(out[kFrame - k]) + cf(0, 1) * std::conj(second[kFrame - k]);
  c->fft.Inverse(z);
  const float scale = (2.0f / 3.0f) / float(kFrame);
  for (int n = 0; n < kFrame; ++n) {
    c->acc1[n] += z[n].real() * scale * c->window[n];
    c->acc2[n] += z[n].imag() * scale * c->window[n];
  }
  OutputStage(c, mic, ref, near);
  memmove(c->acc1, c->acc1 + kBlock, sizeof(float) * (kFrame - kBlock));
  memmove(c->acc2, c->acc2 + kBlock, sizeof(float) * (kFrame - kBlock));
  memset(c->acc1 + kFrame - kBlock, 0, sizeof(float) * kBlock);
  memset(c->acc2 + kFrame - kBlock, 0, sizeof(float) * kBlock);
}

}  // namespace

ZeqAec* ZeqAec::Create(const ZEQ_tAllocator* allocator, const ZeqAecCustom* custom, int32_t mode, int32_t captureRate,
                       int32_t playbackRate) {
  if (!allocator || !allocator->alloc || !allocator->free) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  void* mem = allocator->alloc(sizeof(ZeqAec), 0);
  void* coreMem = mem ? allocator->alloc(sizeof(ZeqAecCore), 0) : nullptr;
  if (!coreMem) {
    if (mem) allocator->free(mem);
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  ZeqAec* aec = new (mem) ZeqAec();
  aec->alloc_ = *allocator;
  aec->core_ = new (coreMem) ZeqAecCore();
  for (int i = 0; i < 8; ++i) aec->records_[i] = DefaultRecord();
  ZeqAecModeParams* r = aec->records_;
  r[1].gainFloor = 8191;
  r[1].nsFloor = 10813;
  r[1].softStart = 0;
  r[1].state = kHeadset;
  r[2].state = kHalfDuplexTd;
  r[3].state = kHalfDuplexFd;
  r[5].cngOn = 0;
  r[5].softStart = 0;
  r[5].state = kSpeakerMute;
  r[5].suppressionGainsOn = 0;
  r[7].state = kHalfDuplexFd;
  r[7].altSwitch = 1;
  aec->mode_ = mode;
  aec->playbackRate_ = playbackRate;
  if (!aec->AllocateBuffers(aec->Record(mode).echoTail, captureRate)) {
    const int32_t err = ZEQ_GetLastError();
    Destroy(aec);
    ZEQ_SetLastError(err);
    return nullptr;
  }
  if (mode == 6 && custom && !aec->SetCustom(custom) && ZEQ_GetLastError() == ZEQ_ERR_NO_MEMORY) {
    Destroy(aec);
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  for (int i = 0; i < 3; ++i) aec->switches_[i] = Allowed(mode, i);
  aec->Init(0);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return aec;
}

void ZeqAec::Destroy(ZeqAec* aec) {
  if (!aec) return;
  const ZEQ_tAllocator a = aec->alloc_;
  if (aec->log_) {
    aec->log_->RemoveEntry(aec->modeEntry_);
    aec->log_->RemoveEntry(aec->stateEntry_);
  }
  if (aec->log2_) aec->log2_->RemoveEntry(aec->reinitEntry_);
  if (aec->table_) a.free(aec->table_);
  if (aec->buffer_) a.free(aec->buffer_);
  if (aec->core_) {
    aec->core_->~ZeqAecCore();
    a.free(aec->core_);
  }
  aec->~ZeqAec();
  a.free(aec);
}

bool ZeqAec::AllocateBuffers(int32_t tail, int32_t rate) {
  if (rate != 8000 && rate != 16000) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  if (tail < 1) tail = 1;
  if (tail > 64) tail = 64;
  const int32_t partitions = rate * tail / 8000;
  if (buffer_ && partitions == partitions_ && rate == captureRate_) return true;
  // History (doubled) + main + shadow, real and imaginary parts.
  const size_t floats = size_t(kPad) * (size_t(partitions + ZeqDelayEstimator::kLags) * 4 + size_t(partitions) * 4);
  float* fresh = static_cast<float*>(alloc_.alloc(floats * sizeof(float), 0));
  if (!fresh) {
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return false;
  }
  if (buffer_) alloc_.free(buffer_);
  buffer_ = fresh;
  partitions_ = partitions;
  captureRate_ = rate;
  const size_t hist = size_t(2 * (partitions + ZeqDelayEstimator::kLags)) * kPad, filt = size_t(partitions) * kPad;
  core_->xr = fresh;
  core_->xi = fresh + hist;
  core_->wr = fresh + 2 * hist;
  core_->wi = core_->wr + filt;
  core_->sr = core_->wi + filt;
  core_->si = core_->sr + filt;
  return true;
}

void ZeqAec::Init(int kind) {
  ZeqAecModeParams rec = Record(mode_);
  InitCore(core_, rec, kind, partitions_, captureRate_);
  core_->ns = switches_[0] && rec.nsOn;
  core_->cng = switches_[2] && rec.cngOn;
  core_->suppression = rec.suppressionGainsOn != 0;
  if (!(switches_[1] && (rec.flags & kFlagNlp))) core_->flags = uint16_t(core_->flags & ~kFlagNlp);
}

void ZeqAec::Process(const int16_t* far, int16_t* near, int count) {
  if (!far || !near || count < 0) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  processed_ += uint32_t(count);
  if ((processed_ & 0x7FFF) == 0 || core_->state != loggedState_) {
    loggedState_ = core_->state;
    ZeqStateLog::WriteText(log_, modeEntry_, EcStateName(core_->state));
  }
  if (mode_ == 4) {
    ZEQ_SetLastError(count % kBlock == 0 ? ZEQ_ERR_NONE : ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  for (int i = 0; i + kBlock <= count; i += kBlock) {
    ProcessBlock(core_, far + i, near + i);
    const uint16_t changed = uint16_t(core_->flags ^ loggedFlags_);
    if (changed & kFlagConverged)
      ZeqStateLog::WriteText(log_, stateEntry_, core_->Converged() ? "EC Converged" : "EC Diverged");
    if (changed & kFlagDoubleTalk)
      ZeqStateLog::WriteText(log_, stateEntry_, core_->DoubleTalk() ? "DT Start" : "DT End");
    loggedFlags_ = core_->flags;
  }
  // A tail shorter than a block stays as it came.
  ZEQ_SetLastError(count % kBlock == 0 ? ZEQ_ERR_NONE : ZEQ_ERR_BAD_ARGUMENT);
}

void ZeqAec::ResetAdaptation() {
  ZeqAecCore* c = core_;
  c->flags = uint16_t((c->flags & ~(kFlagArmed | kFlagBelowHalf | kFlagDoubleTalk | kFlagConverged)) | kFlagAdapt);
  if (c->state == kSpeakerMute) c->flags = uint16_t(c->flags & ~kFlagAdapt);
  c->convergeCount = 0;
  c->dtHang = 0;
  c->slowOut = c->slowMic = 350;
  c->slowRef = c->micPeak = c->residualTracker = 0;
}

void ZeqAec::SetStateLogs(ZeqStateLog* log, ZeqStateLog* log2) {
  log_ = log;
  log2_ = log2;
  if (log) {
    modeEntry_ = log->AddEntry(ZEQ_MODULE_AEC, kStateLogLevel, "Aec mode:", kStateText);
    stateEntry_ = log->AddEntry(ZEQ_MODULE_AEC, kStateLogLevel, "ec state:", kStateText);
  }
  if (log2) reinitEntry_ = log2->AddEntry(8, kStateLogLevel, "", kStateText);
}

void ZeqAec::Reinit(int kind) {
  static const char* const kNames[4] = {";0;ZEQ_AEC_REINIT_FULL\n", ";3;ZEQ_AEC_REINIT_RESET\n",
                                        ";1;ZEQ_AEC_REINIT_CHANGE_MODE\n", ";2;ZEQ_AEC_REINIT_SILENCE\n"};
  if (kind >= 0 && kind < 4) ZeqStateLog::WriteText(log2_, reinitEntry_, kNames[kind]);
  switch (kind) {
    case 0: Init(0); break;
    case 1: ResetAdaptation(); break;
    case 2: Init(3); break;
    case 3: Init(2); break;
    default: break;
  }
  ZEQ_SetLastError(ZEQ_ERR_NONE);
}

bool ZeqAec::SetMode(int32_t mode) {
  mode_ = mode;
  if (!AllocateBuffers(Record(mode).echoTail, captureRate_)) return false;
  Init(3);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

bool ZeqAec::SetCaptureRate(int32_t rate) {
  if (rate != 8000 && rate != 16000) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  if (!AllocateBuffers(Record(mode_).echoTail, rate)) return false;
  Init(0);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

bool ZeqAec::GetParams(ZeqAecParams* out, int32_t modeIndex) const {
  if (!out) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  const ZeqAecModeParams& r = Record(modeIndex);
  out->echoTail = r.echoTail;
  out->nsOn = r.nsOn;
  out->nlpOn = (r.flags & kFlagNlp) ? 1 : 0;
  out->cngOn = r.cngOn;
  out->suppressionGainsOn = r.suppressionGainsOn;
  out->coreE = r.coreE;
  out->customPresent = r.customPresent;
  out->customValue = r.customValue;
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

bool ZeqAec::SetParams(const ZeqAecParams* in, int32_t modeIndex) {
  if (!in) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  ZeqAecModeParams& r = records_[RecordIndex(modeIndex)];
  // Tails beyond 256 ms are limited to it.
  int32_t tail = in->echoTail < 1 ? 1 : (in->echoTail > 64 ? 64 : in->echoTail);
  const int16_t oldTail = r.echoTail;
  r.echoTail = int16_t(tail);
  r.nsOn = in->nsOn ? 1 : 0;
  r.flags = uint16_t(in->nlpOn ? (r.flags | kFlagNlp) : (r.flags & ~kFlagNlp));
  r.cngOn = in->cngOn ? 1 : 0;
  r.suppressionGainsOn = in->suppressionGainsOn ? 1 : 0;
  r.coreE = in->coreE;
  r.customPresent = in->customPresent;
  r.customValue = in->customValue;
  if (RecordIndex(modeIndex) == RecordIndex(mode_)) {
    core_->rec = r;
    core_->ns = switches_[0] && r.nsOn;
    core_->cng = switches_[2] && r.cngOn;
    core_->suppression = r.suppressionGainsOn != 0;
    if (r.flags & kFlagNlp && switches_[1]) core_->flags |= kFlagNlp;
    else core_->flags = uint16_t(core_->flags & ~kFlagNlp);
    if (oldTail != r.echoTail && captureRate_ * r.echoTail / 8000 != partitions_) {
      if (!AllocateBuffers(r.echoTail, captureRate_)) return false;
      Init(0);
    }
  }
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

void ZeqAec::GetCurrentParams(ZeqAecParams* out) const {
  if (!out) return;
  out->echoTail = partitions_;
  out->nsOn = core_->ns;
  out->nlpOn = (core_->flags & kFlagNlp) ? 1 : 0;
  out->cngOn = core_->cng;
  out->suppressionGainsOn = core_->suppression;
  out->coreE = core_->rec.coreE;
  out->customPresent = core_->rec.customPresent;
  out->customValue = core_->rec.customValue;
}

bool ZeqAec::SetCustom(const ZeqAecCustom* custom) {
  if (!custom) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  ZeqAecModeParams& r = records_[6];
  r.micGain = custom->micGain;
  r.refGain = custom->refGain;
  r.customPresent = 1;
  r.customValue = custom->customValue;
  r.responseParam = custom->responseParam;
  if (custom->responseParam > 0) r.tablePresent = 1;
  bool ok = true;
  if (custom->responseTable) {
    if (custom->responseLength != 65) {
      ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
      ok = false;
    } else if (!table_) {
      table_ = static_cast<int16_t*>(alloc_.alloc(130, 0));
      if (!table_) {
        ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
        ok = false;
      } else {
        for (int k = 0; k < 65; ++k) table_[k] = int16_t(custom->responseTable[k] & 0xffff);
        r.weights = table_;
      }
    }
  }
  if (mode_ == 6) {
    const int32_t err = ZEQ_GetLastError();
    Init(0);
    if (!ok) ZEQ_SetLastError(err);
  }
  if (ok) ZEQ_SetLastError(ZEQ_ERR_NONE);
  return ok;
}

void ZeqAec::SetSwitch(int which, bool on) {
  switches_[which] = on;
  for (int m = 0; m < 8; ++m) {
    ZeqAecParams p;
    GetParams(&p, m);
    const int16_t v = (Allowed(m, which) && on) ? 1 : 0;
    if (which == 0) p.nsOn = v;
    else if (which == 1) p.nlpOn = v;
    else p.cngOn = v;
    SetParams(&p, m);
  }
}

void ZeqAec::SetGainBelowUnity(bool below) {
  core_->dtFactors[0] = below ? 0.05 : 0.6;
  core_->dtFactors[1] = below ? 4.0 : 2.5;
  core_->nsFloor = below ? 4095.0f / 32768.0f : 8191.0f / 32768.0f;
}

void ZeqAec::GetStats(ZeqAecStats* s) const {
  if (!s) return;
  memset(s, 0, sizeof(*s));
  const ZeqAecCore* c = core_;
  s->mode = mode_;
  s->flags = int16_t(c->flags);
  s->softStart = c->rec.softStart;
  s->refPeak = int16_t(fminf(c->refPeak, 32767));
  s->micPeak = int16_t(fminf(c->micPeak, 32767));
  s->residualLevel = int16_t(fminf(c->residualTracker, 32767));
  s->refAboveFloor = c->refAboveHang > 0;
  s->residualAboveNoise = c->residualHang > 0;
  s->nearSpeech = c->nearSpeech;
  s->voiced = c->period.voiced;
  s->outputActive = c->outVad.active;
  s->residualAboveNoise2 = s->residualAboveNoise;
  s->echoRef = int32_t(c->echoRef * 65536.0f);
  s->echoMic = int32_t(c->echoMic * 65536.0f);
  s->echoResidual = int32_t(c->echoResidual * 65536.0f);
  s->nearNoiseThreshold = int16_t(fminf(c->nearFloor, 32767));
  s->converged = c->Converged() ? 1 : 0;
  double xi = 0;
  for (int k = 0; k < kBins; ++k) xi += c->xi2[k];
  s->meanXi = xi / kBins;
  s->farActive = c->FarActive();
  s->delayBlocks = c->delay.delay;
}

double ZeqAec::HalfDuplexNoise(int bin, int refined) const {
  if (refined < 0) return bin >= 0 && bin < kBins ? core_->hdNoise[bin] : 0.0;
  return bin >= 0 && bin < kFineBins && refined < kFine ? core_->hdFine[bin][refined] : 0.0;
}

}  // namespace zeq
