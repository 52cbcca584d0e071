#include "engine/media/audio/voice_processing/echo/zeq_aec_core.h"

// The per-bin loops are written for the vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include <math.h>

#include <algorithm>
#include <string.h>

namespace zeq {

namespace {

constexpr float kTiny = 1e-12f;
// Rate of the energies the filter choice takes the filter back by.
constexpr float kChoiceRate = 1.0f / 16;
// Before convergence the filter is taken once its error over those energies
// is at most this share of the microphone's: half until an echo path has
// been found, a tenth off while it learns a changed one.
constexpr float kFirstChoice = 0.5f;
constexpr float kRelearnChoice = 0.9f;
// Main filter updates: an error bin above 4 times its recent power (the
// onset of near-end speech before double talk is flagged) is limited to it;
// the recent power follows the limited errors at this rate.
constexpr float kRobustLimit = 4.0f;
constexpr float kRobustRate = 0.1f;
// Double talk turns out to be a new echo path when, for more than
// kPathChangeBlocks blocks, the shadow filter's error stays below
// kPathChangeRatio of the main filter's and kPathChangeMic of the
// microphone's: near-end speech would leave it near the microphone's.
constexpr float kPathChangeRatio = 0.25f;
constexpr float kPathChangeMic = 0.125f;
constexpr int kPathChangeBlocks = 5;
// Before the double-talk detector is armed, a microphone this many times
// louder than the loudspeaker's recent peak carries near-end sound, not echo.
constexpr float kNearOverFar = 4.0f;
// Noise suppression: rates per block of the short-term power and the
// ratios, of the noise power (divided by 1 + the smoothed ratio), the
// largest a-posteriori ratio, and a power below which a bin counts as
// silent (a component of about one sample step).
constexpr float kNsShortRate = 0.03f;
constexpr float kNsNoiseRate = 0.002f;
constexpr float kNsMaxRatio = 131040.0f / 4096.0f;
constexpr float kNsRegular = 128.0f;
constexpr int kNsSeedBlocks = 150;
constexpr int kNsSeedSpread = 4;
// A bin's power holds steady while its mean square stays under this many
// times its squared mean (noise's power varies as much as its mean: 2).
constexpr float kNsSteadySquare = 1.25f;
// A bin teaches the comfort-noise level only while its power stays within
// this ratio of the noise power: a talker starting while the far end is
// silent would otherwise be learnt as background.
constexpr float kCnNoiseRatio = 4.0f;
// Amplitude that gives random-phase comfort noise the power of the frames it
// imitates: a frame's energy spreads evenly instead of under the window
// (0.375 of it per sample), and four frames add incoherently under the
// synthesis window and gain (4/9 * 1.5), together 1/4 of the power.
constexpr float kCnOverlapGain = 2.0f;
constexpr double kFineWindow[kFine] = {0.0329, 0.1273, 0.2703, 0.4427, 0.6212, 0.7816, 0.9023, 0.9671,
                                       0.9671, 0.9023, 0.7816, 0.6212, 0.4427, 0.2703, 0.1273, 0.0329};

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
void ZeqAec_EstimateNoiseHalfDuplex(ZeqAecCore* c, const cf* spec) {
  double sum = 0;
  for (int k = 0; k < kBins; ++k) sum += c->ns1.xi2[k];
  c->hdC = 1.0 / (1.0 + (sum > 0 ? sum : 0));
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
void ZeqAec_ComfortNoiseHalfDuplex(ZeqAecCore* c, cf* out) {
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

// The history's write position one row back, wrapping.
void ZeqAec_AdvanceHistory(ZeqAecCore* c) {
  const int H = c->partitions + tZeqDelayEstimator::kLags;
  c->pos = (c->pos - 1 + H) % H;
}

// Newest reference into the doubled history; the filter reads it from the
// estimated delay on. Returns the history row of the delayed reference.
int PushReference(ZeqAecCore* c, const cf* ref) {
  const int P = c->partitions;
  const int H = P + tZeqDelayEstimator::kLags;
  ZeqAec_AdvanceHistory(c);
  float* hr0 = c->xr + size_t(c->pos) * kPad;
  float* hi0 = c->xi + size_t(c->pos) * kPad;
  float* hr1 = c->xr + size_t(c->pos + H) * kPad;
  float* hi1 = c->xi + size_t(c->pos + H) * kPad;
  bool zero = true;
  for (int k = 0; k < kBins; ++k) {
    hr0[k] = hr1[k] = ref[k].real();
    hi0[k] = hi1[k] = ref[k].imag();
    zero = zero && ref[k].real() == 0 && ref[k].imag() == 0;
  }
  c->zeroRun = zero ? (c->zeroRun < H ? c->zeroRun + 1 : H) : 0;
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
  return c->pos + D;
}

// Reference power inside the filter's window, per bin (exact NLMS norm):
// a running sum, recounted after a delay change and now and then. Puts the
// delayed reference into ref and returns its energy.
float TrackReferencePower(ZeqAecCore* c, int base, cf* ref) {
  const int P = c->partitions;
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
  return ex;
}

// Block energies of the microphone, both errors and the main filter output.
struct BlockEnergies {
  float em = 0, ee1 = 0, ee2 = 0, ey = 0;
};

// Filter outputs of the main (into the core) and the shadow filter (y2) and
// their errors.
BlockEnergies FilterAndErrors(ZeqAecCore* c, int base, float* y2r, float* y2i) {
  const int P = c->partitions;
  const bool mute = c->state == kSpeakerMute;
  memset(c->y1r, 0, sizeof(c->y1r));
  memset(c->y1i, 0, sizeof(c->y1i));
  memset(y2r, 0, sizeof(float) * kPad);
  memset(y2i, 0, sizeof(float) * kPad);
  // A window of silent reference gives both filters' outputs zero.
  const bool silent = c->zeroRun >= c->lastDelay + P;
  for (int p = 0; p < P && !silent; ++p) {
    const float* __restrict xr = c->xr + size_t(base + p) * kPad;
    const float* __restrict xi = c->xi + size_t(base + p) * kPad;
    const float* __restrict wr = c->wr + size_t(p) * kPad;
    const float* __restrict wi = c->wi + size_t(p) * kPad;
    const float* __restrict sr = c->sr + size_t(p) * kPad;
    const float* __restrict si = c->si + size_t(p) * kPad;
    float* __restrict ar = c->y1r;
    float* __restrict ai = c->y1i;
    float* __restrict br = y2r;
    float* __restrict bi = y2i;
    for (int k = 0; k < kPad; ++k) {
      ar[k] += wr[k] * xr[k] - wi[k] * xi[k];
      ai[k] += wr[k] * xi[k] + wi[k] * xr[k];
      br[k] += sr[k] * xr[k] - si[k] * xi[k];
      bi[k] += sr[k] * xi[k] + si[k] * xr[k];
    }
  }
  BlockEnergies e;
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
    e.em += c->mr[k] * c->mr[k] + c->mi[k] * c->mi[k];
    e.ee1 += c->e1r[k] * c->e1r[k] + c->e1i[k] * c->e1i[k];
    e.ee2 += c->e2r[k] * c->e2r[k] + c->e2i[k] * c->e2i[k];
    e.ey += c->y1r[k] * c->y1r[k] + c->y1i[k] * c->y1i[k];
  }
  return e;
}

// The microphone's power per bin, averaged over the filter's window.
void TrackMicPower(ZeqAecCore* c) {
  const float rate = 1.0f / float(c->partitions);
  for (int k = 0; k < kBins; ++k) c->micPower[k] += (c->mr[k] * c->mr[k] + c->mi[k] * c->mi[k] - c->micPower[k]) * rate;
}

// Far-end activity from the reference peak against its floor.
void TrackFarActivity(ZeqAecCore* c, float ex) {
  c->farInstant = c->refPeak > (c->Converged() ? 2.0f : 1.0f) * c->refFloor && ex > 0;
  if (c->farInstant) c->farHang = 120;
  else if (c->farHang > 0) --c->farHang;
  if (c->refPeak > 2.0f * c->refFloor && c->refSpeech) c->refAboveHang = 30;
  else if (c->refAboveHang > 0) --c->refAboveHang;
  if (c->residualTracker > 1.5f * c->nearFloor) c->residualHang = 30;
  else if (c->residualHang > 0) --c->residualHang;
}

// The shadow filter removes most of the microphone signal and far more than
// the main filter: an echo path the main filter has not learnt yet, not
// near-end speech, which neither filter removes.
bool ShadowFarAhead(const ZeqAecCore* c) {
  return c->ee2s < kPathChangeRatio * c->ee1s && c->ee2s < kPathChangeMic * c->ems;
}

// Main and shadow: the shadow adapts always, the main filter only outside
// double talk; the better one wins.
void ChooseMainOrShadow(ZeqAecCore* c, bool adapt, bool mainMay, const float* y2r, const float* y2i,
                        BlockEnergies* e) {
  const int P = c->partitions;
  // During double talk the shadow may have fitted near-end speech: no copy,
  // unless it stays far better than the main filter, as only a new echo
  // path lets it.
  if (ShadowFarAhead(c) && c->DoubleTalk()) ++c->shadowAhead;
  else c->shadowAhead = 0;
  if (c->shadowAhead > kPathChangeBlocks) {
    // A new path: the main filter takes the shadow's below.
    c->shadowAhead = 0;
    c->flags = uint16_t(c->flags & ~kFlagDoubleTalk);
    c->dtHang = 0;
    c->dtBlocks = 0;
  }
  if (adapt && mainMay && !c->DoubleTalk() && c->ee2s < 0.5f * c->ee1s && (c->flags & kFlagShadowAllowed)) {
    const size_t bytes = size_t(P) * kPad * sizeof(float);
    memcpy(c->wr, c->sr, bytes);
    memcpy(c->wi, c->si, bytes);
    memcpy(c->e1r, c->e2r, sizeof(c->e1r));
    memcpy(c->e1i, c->e2i, sizeof(c->e1i));
    memcpy(c->y1r, y2r, sizeof(float) * kPad);
    memcpy(c->y1i, y2i, sizeof(float) * kPad);
    e->ee1 = e->ee2;
    c->ee1s = c->ee2s;
    ++c->shadowCopies;
  } else if (adapt && c->ee2s > 8.0f * c->ee1s + kTiny) {
    const size_t bytes = size_t(P) * kPad * sizeof(float);
    memcpy(c->sr, c->wr, bytes);
    memcpy(c->si, c->wi, bytes);
    c->ee2s = c->ee1s;
  }
}

// Double talk, once the detector is armed: the echo estimate well below the
// microphone energy with a residual above the near-end noise threshold (and,
// with the far end active, above a third of its peak or soon after the
// last double talk).
void ZeqAec_DoubleTalkDetector(ZeqAecCore* c, bool armed, const BlockEnergies& e) {
  if (!armed) return;
  const bool far = c->FarActive();
  double factor = 1.0;
  if (!far) factor = c->dtFactors[0];
  else if (!c->DoubleTalk()) factor = c->dtFactors[1];
  else if (c->dtBlocks > 500) factor = 0.5;
  const float threshold = float(c->rec.dtThresholdFactor * c->nearFloor / 2 * factor);
  const bool near = e.ey < e.em * (10.0f / 17.0f) && threshold < c->residualTracker && !ShadowFarAhead(c) &&
                    (!far || c->residualTracker > c->farPeak / 3 || c->quietBlocks < 125);
  if (near) {
    c->dtHang = c->dtBlocks > 500 ? 312 : (far && !c->DoubleTalk() ? 78 : 156);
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
}

// No echo path is far louder than the loudspeaker: a bin whose response
// (power gain over the partitions) passes kNearOverFar squared fits near-end
// sound the reference happens to share, and is scaled back to it.
// Partition by partition, each bin summed in the same order as bin by bin.
void LimitPathGain(float* wr, float* wi, int P) {
  const float limit = kNearOverFar * kNearOverFar;
  float g[kPad] = {};
  for (int p = 0; p < P; ++p) {
    const float* __restrict r = wr + size_t(p) * kPad;
    const float* __restrict i = wi + size_t(p) * kPad;
    for (int k = 0; k < kPad; ++k) g[k] += r[k] * r[k] + i[k] * i[k];
  }
  float scale[kPad];
  bool any = false;
  for (int k = 0; k < kPad; ++k) {
    scale[k] = 1.0f;
    if (k < kBins && g[k] > limit) {
      scale[k] = sqrtf(limit / g[k]);
      any = true;
    }
  }
  if (!any) return;
  for (int p = 0; p < P; ++p) {
    float* __restrict r = wr + size_t(p) * kPad;
    float* __restrict i = wi + size_t(p) * kPad;
    for (int k = 0; k < kBins; ++k) {
      r[k] *= scale[k];
      i[k] *= scale[k];
    }
  }
}

// One partition's coefficients learn from the step-scaled error through
// the history row at the same partition.
void ZeqAec_UpdateCoefficients(const float* __restrict xr, const float* __restrict xi, float* __restrict wr,
                               float* __restrict wi, const float* er, const float* ei) {
  for (int k = 0; k < kPad; ++k) {
    wr[k] += er[k] * xr[k] + ei[k] * xi[k];
    wi[k] += ei[k] * xr[k] - er[k] * xi[k];
  }
}

void ZeqAec_AdaptMain(ZeqAecCore* c, int base, const float* er, const float* ei) {
  for (int p = 0; p < c->partitions; ++p)
    ZeqAec_UpdateCoefficients(c->xr + size_t(base + p) * kPad, c->xi + size_t(base + p) * kPad,
                              c->wr + size_t(p) * kPad, c->wi + size_t(p) * kPad, er, ei);
}

void ZeqAec_AdaptShadow(ZeqAecCore* c, int base, const float* er, const float* ei) {
  for (int p = 0; p < c->partitions; ++p)
    ZeqAec_UpdateCoefficients(c->xr + size_t(base + p) * kPad, c->xi + size_t(base + p) * kPad,
                              c->sr + size_t(p) * kPad, c->si + size_t(p) * kPad, er, ei);
}

// The shadow filter learns on every adapting block; the main one only when
// it may and no double talk is flagged.
bool ZeqAec_SelectUpdate(const ZeqAecCore* c, bool mainMay) { return mainMay && !c->DoubleTalk(); }

// NLMS updates.
void AdaptFilters(ZeqAecCore* c, int base, bool mainMay) {
  const int P = c->partitions;
  const float delta = 1e3f;
  // The held peak keeps the step small while the reference comes back after a
  // pause: near-end speech then cannot blow the coefficients up.
  for (int k = 0; k < kPad; ++k) {
    c->refPowerHold[k] = c->refPower[k] > c->refPowerHold[k] ? c->refPower[k] : c->refPowerHold[k] * (1.0 - 1.0 / 1024);
    c->step[k] = k < kBins ? float(c->mu / (c->refPower[k] + 0.25 * c->refPowerHold[k] + delta)) : 0.0f;
  }
  const bool main = ZeqAec_SelectUpdate(c, mainMay);
  float e1r[kPad], e1i[kPad], e2r[kPad], e2i[kPad];
  for (int k = 0; k < kPad; ++k) {
    float clip = 1.0f;
    if (main && k < kBins) {
      const float p = c->e1r[k] * c->e1r[k] + c->e1i[k] * c->e1i[k];
      const float lim = kRobustLimit * c->errRef[k];
      if (p > lim) clip = sqrtf(lim / p);
      c->errRef[k] += ((p < lim ? p : lim) - c->errRef[k]) * kRobustRate;
    }
    // A bin far louder at the microphone than in the reference, both over
    // the filter's window, holds near-end sound: neither filter learns from
    // it.
    const bool near = k < kBins && c->micPower[k] > kNearOverFar * kNearOverFar * float(c->refPower[k] / P + delta);
    const float step = near ? 0.0f : c->step[k];
    e1r[k] = c->e1r[k] * step * clip;
    e1i[k] = c->e1i[k] * step * clip;
    e2r[k] = c->e2r[k] * step;
    e2i[k] = c->e2i[k] * step;
  }
  ZeqAec_AdaptShadow(c, base, e2r, e2i);
  if (main) ZeqAec_AdaptMain(c, base, e1r, e1i);
}

// Convergence: a clear drop of the error under the far end alone.
void ZeqAec_CheckConvergence(ZeqAecCore* c, bool armed) {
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
}

// Coherence of the reference with the error, per bin.
void EstimateCoherence(ZeqAecCore* c, const cf* ref, const cf* e1, float* gamma) {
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
}

// Noise suppression per bin: a short-term power N1 (every block) and a noise
// power N2 (only while neither the far end nor, once converged, double talk
// is there; before convergence only while no residual echo is flagged),
// each with its a-posteriori ratio smoothed into xi, and a gain xi/(xi + 1)
// from each. The first gain, which follows changes only, serves while the
// filter holds the echo and the output is mostly quiet; the second one
// otherwise. `second` gets the bins under the first gain.
// One bin of the noise suppressor: its powers and ratios move, and the
// main and second outputs take the error under their gains.
void ZeqAec_NoiseSuppressBin(const ZeqAecCore* c, ZeqNsRecords* r, int k, cf e, bool seeding, bool updateNoise,
                             bool useFirst, cf* second, cf* main) {
  const float p = 2.0f * std::norm(e);
  r->atNoise[k] = p < kCnNoiseRatio * (r->n2[k] + kNsRegular);
  r->n1[k] += (p - r->n1[k]) * kNsShortRate;
  if (seeding) r->n1Square[k] += (p * p - r->n1Square[k]) * kNsShortRate;
  const float r1 = fminf(p / (r->n1[k] + kNsRegular), kNsMaxRatio);
  const float r2 = fminf(p / (r->n2[k] + kNsRegular), kNsMaxRatio);
  r->xi1[k] += ((r1 - 1.0f) - r->xi1[k]) * kNsShortRate;
  r->xi2[k] += ((r2 - 1.0f) - r->xi2[k]) * kNsShortRate;
  const float floorK = k <= 3 ? 0.1f : c->nsFloor;
  const float gA = r->xi1[k] > 0 ? fmaxf(r->xi1[k] / (r->xi1[k] + 1.0f), floorK) : floorK;
  const float gB = r->xi2[k] > 0 ? fmaxf(r->xi2[k] / (r->xi2[k] + 1.0f), floorK) : floorK;
  r->peakPi[k] = fmaxf(0.9987f * r->peakPi[k], r->xi1[k]);
  if (!seeding && updateNoise) {
    // Slower while the bin stands above the noise; a falling noise is
    // followed at most at the short-term rate.
    const float rate = fminf(kNsNoiseRate / (1.0f + r->xi2[k]), kNsShortRate);
    r->n2[k] += (p - r->n2[k]) * (rate > 0 ? rate : kNsShortRate);
  }
  const float g = useFirst ? gA : gB;
  *main = c->ns ? e * g : e;
  *second = c->ns ? e * gA : e;
}

void SuppressNoise(ZeqAecCore* c, ZeqNsRecords* r, const cf* e1, cf* out, cf* second) {
  const bool converged = c->Converged(), doubleTalk = c->DoubleTalk();
  const bool updateNoise = !c->farInstant && (converged ? !doubleTalk : c->residualEchoHang == 0);
  const bool headset = c->state == kHeadsetTransparent || c->state == kHeadset;
  const bool useFirst = converged && !doubleTalk && !headset && !(c->residualTracker > 0.25f * c->micPeak);
  // The noise power starts from the short-term power of the first 150 blocks
  // that carry sound: grown from zero at its own rate it would take minutes.
  const bool seeding = r->seedBlocks < kNsSeedBlocks;
  if (seeding) {
    float sum = 0;
    for (int k = 0; k < kBins; ++k) sum += std::norm(e1[k]);
    if (sum > kNsRegular * kBins) ++r->seedBlocks;
  }
  for (int k = 0; k < kBins; ++k)
    ZeqAec_NoiseSuppressBin(c, r, k, e1[k], seeding, updateNoise, useFirst, &second[k], &out[k]);
  // The seed is the median of the neighbouring bins: stationary noise
  // spreads over them, a tone or a voice's harmonic stands above them. The
  // edge bins, without neighbours on both sides, take their own power when
  // it varies as noise does (a rumble rising toward the lowest bins), and
  // the median of the nearest bins when it holds steady: a steady tone
  // there is no background.
  if (seeding)
    for (int k = 0; k < kBins; ++k) {
      constexpr int width = 2 * kNsSeedSpread + 1;
      const bool edge = k < kNsSeedSpread || k + kNsSeedSpread >= kBins;
      if (edge && r->n1Square[k] > kNsSteadySquare * r->n1[k] * r->n1[k]) {
        r->n2[k] = r->n1[k];
        continue;
      }
      const int first = std::min(std::max(k - kNsSeedSpread, 0), kBins - width);
      float near[width];
      for (int j = 0; j < width; ++j) near[j] = r->n1[first + j];
      std::nth_element(near, near + width / 2, near + width);
      r->n2[k] = near[width / 2];
    }
}

// Residual echo above the noise, held 250 blocks: the noise estimate waits
// for it before the filter has converged.
void FlagResidualEcho(ZeqAecCore* c) {
  float peak = 0;
  for (int k = 0; k < kBins; ++k) peak = fmaxf(peak, c->ns1.peakPi[k]);
  const bool above = c->residualHang > 0 &&
                     (peak > 1.0f || !c->ns || c->residualTracker > 3.5f * floorf(c->nearFloor));
  if (above) {
    c->residualEchoHang = 250;
  } else if (c->residualEchoHang > 0) {
    --c->residualEchoHang;
  }
}

// Residual echo suppression gains of the half-duplex frequency mode: one
// level of the whole block's echo against its long-term floor.
void ZeqAec_SuppressionGainB(ZeqAecCore* c, float ex, const cf* e1, const float* gamma) {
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
}

// Residual echo suppression gains per bin from the coherence of the
// reference with the error.
void ZeqAec_SuppressionGainA(ZeqAecCore* c, float, const cf* e1, const float* gamma) {
  for (int k = 0; k < kBins; ++k) {
    const float pe = std::norm(e1[k]) + 1e-3f;
    const float py = gamma[k] * gamma[k] * std::norm(cf(c->mr[k], c->mi[k]));
    float gt = pe / (py + pe);
    if (gt > 1) gt = 1;
    c->gk[k] += (gt - c->gk[k]) * (gt <= c->gk[k] ? 0.2f : 0.05f);
  }
}

void ResetGains(ZeqAecCore* c, float, const cf*, const float*) { ZeqAec_ResetSuppressionGains(c); }

typedef void (*SuppressionGainFn)(ZeqAecCore* c, float ex, const cf* e1, const float* gamma);

// Before the filter holds an echo path the coherence only shows what the
// two ends share, not echo: the gains stay at 1 until it is armed.
SuppressionGainFn ZeqAec_SelectSuppressionGain(const ZeqAecCore* c) {
  if (!c->suppression || c->state == kSpeakerMute) return ResetGains;
  if (c->state == kHalfDuplexFd) return ZeqAec_SuppressionGainB;
  if (c->flags & kFlagArmed) return ZeqAec_SuppressionGainA;
  return ResetGains;
}

// Residual echo suppression gains.
void SuppressResidualEcho(ZeqAecCore* c, float ex, const cf* e1, const float* gamma, cf* out) {
  ZeqAec_SelectSuppressionGain(c)(c, ex, e1, gamma);
  const bool apply = c->suppression && c->state != kSpeakerMute && (c->state == kHalfDuplexFd || c->FarActive());
  if (apply)
    for (int k = 0; k < kBins; ++k) out[k] *= c->gk[k];
}

// The second spectrum and comfort noise. The second spectrum is the
// microphone passed through (noise-suppressed with the second records)
// while the filter is not in use, the error under the first noise gain in
// double talk with noise suppression on, and otherwise comfort noise of the
// level the noise suppressor leaves, which also fills the suppressed share
// of each bin while the far end talks.
void AssembleSecond(ZeqAecCore* c, bool mayUpdateNoise, bool halfDuplexNoise, const cf* nsSecond,
                    const cf* passed, cf* out, cf* second) {
  for (int k = 0; k < kBins; ++k) second[k] = 0;
  // The level follows the first noise-suppressed output in bins without a
  // recent rise above it.
  if (mayUpdateNoise) {
    for (int k = 0; k < kBins; ++k)
      if ((c->ns1.peakPi[k] < 1.0f || c->cnPower[k] == 0) && c->ns1.atNoise[k])
        c->cnPower[k] += (std::norm(nsSecond[k]) - c->cnPower[k]) * 0.02f;
  }
  c->secondIsNoise = false;
  if (passed) {
    for (int k = 0; k < kBins; ++k) second[k] = passed[k];
  } else if (c->DoubleTalk() && c->ns) {
    for (int k = 2; k < kBins; ++k) second[k] = nsSecond[k];
  } else if (halfDuplexNoise) {
    // The half-duplex frequency mode fills the suppressed bins directly.
    ZeqAec_ComfortNoiseHalfDuplex(c, out);
  } else if (c->cng) {
    c->secondIsNoise = true;
    for (int k = 1; k < kBins; ++k) {
      const float amp = sqrtf(c->cnPower[k]) * kCnOverlapGain;
      const float a = c->RandUnit() * 3.14159265f;
      const cf noise(amp * cosf(a), amp * sinf(a));
      const float share = 1.0f - c->gk[k] * c->gk[k];
      if (share > 0.001f && c->FarActive()) out[k] += noise * sqrtf(share);
      second[k] = noise;
    }
  }
}

}  // namespace

void ZeqAec_ResetSuppressionGains(ZeqAecCore* c) {
  for (int k = 0; k < kBins; ++k) c->gk[k] = 1.0f;
}

// Spectral stage: filter, adaptation control, suppression, noise and
// comfort noise. Writes the output bins (main) and the second spectrum.
void ZeqAec_SpectralStage(ZeqAecCore* c, cf* ref, cf* out, cf* second, float micBlockPeak) {
  const bool mute = c->state == kSpeakerMute;
  const int base = PushReference(c, ref);
  const float ex = TrackReferencePower(c, base, ref);
  float y2r[kPad], y2i[kPad];
  BlockEnergies e = FilterAndErrors(c, base, y2r, y2i);
  TrackMicPower(c);
  TrackFarActivity(c, ex);

  const float kSmooth = 0.25f;
  c->ee1s += (e.ee1 - c->ee1s) * kSmooth;
  c->ee2s += (e.ee2 - c->ee2s) * kSmooth;
  c->ems += (e.em - c->ems) * kSmooth;
  const bool adapt = (c->flags & kFlagAdapt) && !mute && c->farInstant;
  const bool armed = (c->flags & kFlagArmed) != 0;
  // Unarmed, the main filter would learn near-end sound the reference
  // happens to share (a steady tone the far end sends back), and remove it.
  const bool mainMay = armed || fmaxf(c->micPeak, micBlockPeak) <= kNearOverFar * c->farPeak;
  ChooseMainOrShadow(c, adapt, mainMay, y2r, y2i, &e);

  ZeqAec_DoubleTalkDetector(c, armed, e);
  if (adapt) AdaptFilters(c, base, mainMay);
  ZeqAec_CheckConvergence(c, armed);
  if (adapt) {
    LimitPathGain(c->wr, c->wi, c->partitions);
    LimitPathGain(c->sr, c->si, c->partitions);
  }

  // Filter choice. Once converged on an echo path, a filter worse than
  // none in the block is not used. Before that its output may be the
  // reference fitted to near-end sound, which, subtracted in the blocks
  // where it happens to fit, sends the far end its own signal back: the
  // filter is taken only once it has taken half the microphone's energy
  // off over the last 16 or so blocks (a tenth once an echo path was
  // found), and dropped when worse than none in the block and over the last
  // few. (A near-end tone fitted with a far-end tone whose blocks jump in
  // phase, as a late renderer makes them, takes up to a fifth off.)
  const float sy = e.em, su = e.ee1;
  c->ee1Slow += (su - c->ee1Slow) * kChoiceRate;
  c->emSlow += (sy - c->emSlow) * kChoiceRate;
  if (armed) {
    c->filterChosen = !(sy < su);
  } else {
    if (su > sy && c->ee1s > c->ems)
      c->filterChosen = false;
    else if (c->ee1Slow <= ((c->flags & kFlagBelowHalf) ? kRelearnChoice : kFirstChoice) * c->emSlow)
      c->filterChosen = true;
  }
  const bool useFilter = c->filterChosen;
  cf e1[kBins];
  for (int k = 0; k < kBins; ++k) e1[k] = useFilter ? cf(c->e1r[k], c->e1i[k]) : cf(c->mr[k], c->mi[k]);
  float gamma[kBins];
  EstimateCoherence(c, ref, e1, gamma);

  // The comfort-noise level learns while the far end and its echo tail
  // (the activity hangover) are away: once converged without double talk,
  // before that only while the microphone stays near the noise floor.
  const bool mayUpdateNoise = !c->FarActive() && (c->Converged() ? !c->DoubleTalk()
                                                                 : fmaxf(c->micPeak, micBlockPeak) < 2.0f * c->nearFloor);
  cf nsSecond[kBins];
  SuppressNoise(c, &c->ns1, e1, out, nsSecond);
  // Without the filter in use the microphone passes through to the second
  // output, noise-suppressed with records of its own.
  const bool passThrough = mute || (c->state == kHeadsetTransparent && !c->Converged());
  cf passed[kBins];
  if (passThrough) {
    cf mic[kBins], unused[kBins];
    for (int k = 0; k < kBins; ++k) mic[k] = cf(c->mr[k], c->mi[k]);
    SuppressNoise(c, &c->ns2, mic, passed, unused);
  }
  WatchLevelJump(c, e.em);
  const bool halfDuplexNoise = c->state == kHalfDuplexFd && c->cng;
  if (halfDuplexNoise) ZeqAec_EstimateNoiseHalfDuplex(c, out);
  SuppressResidualEcho(c, ex, e1, gamma, out);
  if (passThrough && c->suppression && !mute && c->FarActive())
    for (int k = 0; k < kBins; ++k) passed[k] *= c->gk[k] * c->gk[k];
  FlagResidualEcho(c);
  AssembleSecond(c, mayUpdateNoise, halfDuplexNoise, nsSecond, passThrough ? passed : nullptr, out, second);
}

}  // namespace zeq
