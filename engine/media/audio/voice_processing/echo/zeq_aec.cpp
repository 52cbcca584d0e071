/*
 * Cancels echo block by block in the frequency domain and shapes the result with a per-sample
 * output gain. Reference and microphone are pre-emphasised, windowed and transformed together, the
 * spectral stage turns them into a main and a second spectrum, and overlap-add brings both back
 * for the output stage. Levels and flags found there steer the gain. The outer object owns the
 * memory, eight mode records and three switches, and the core runs on a copy of the current
 * record. Changes of mode, rate or tail therefore rebuild the core from its record, with a kind
 * that says what survives.
 */
#include "engine/media/audio/voice_processing/echo/zeq_aec.h"

// The per-bin loops are written for the vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include <math.h>
#include <string.h>

#include <new>

#include "engine/media/audio/voice_processing/echo/zeq_aec_core.h"
#include "engine/media/audio/voice_processing/echo/zeq_fft.h"
#include "engine/media/audio/voice_processing/echo/zeq_state_log.h"

namespace zeq {

namespace {

// Baseline for all eight records. The zero fill leaves unnamed fields at zero, so weights is null
// and no bin weighting is applied. Gains and floors are fractions of 32768: 3276 is about 0.1 and
// 8191 about 0.25.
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

// The range is symmetric, so -32768 does not occur in the output.
inline int16_t Sat16(float v) {
  if (v >= 32767.0f) return 32767;
  if (v <= -32767.0f) return -32767;
  return int16_t(v);  // toward zero
}

}  // namespace

const char* EcStateName(int state) {
  // The order must match the numeric state values, which index this table directly.
  static const char* const kNames[6] = {"FULL_DUPLEX",         "HALF_DUPLEX_FD", "HALF_DUPLEX_TD", "SPEAKER_MUTE",
                                        "HEADSET_TRANSPARENT", "HEADSET"};
  return state >= 0 && state < 6 ? kNames[state] : "UNKNOWN";
}

namespace {

// The output and reference level detectors and the periodicity detector
// for a rate.
void ZeqAec_ReinitDetectors(ZeqAecCore* c, int32_t rate) {
  // The output detector is the stricter one: filtered power must be under 0.3 of the total,
  // against 0.7 for the reference. Both need a power above 20 * 20 = 400.
  LevelVad_Init(&c->outVad, rate, 0.3f, 20);
  LevelVad_Init(&c->refVad, rate, 0.7f, 20);
  Periodicity_Init(&c->period, rate, 500, 2.0f);
}

// historyMemory: the doubled reference history, real then imaginary parts;
// coefficientMemory: the main and the shadow filter, each real then
// imaginary parts.
void ZeqAec_Init(ZeqAecCore* c, float* historyMemory, float* coefficientMemory, const ZeqAecModeParams& rec, int kind,
                 int partitions, int32_t rate) {
  // Kind 0 clears everything, 2 keeps the filters and the reference history, and 3 clears those
  // but keeps the first noise estimate, ns1.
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
  // Read before the flags are replaced below, since kind 2 carries most of them over.
  const uint16_t oldFlags = c->flags;
  // These sizes must agree with the allocation and with the offset the caller computes for
  // coefficientMemory. The doubled history allows contiguous reads over its wrap.
  const size_t hist = size_t(2 * (partitions + tZeqDelayEstimator::kLags)) * kPad, filt = size_t(partitions) * kPad;
  c->xr = historyMemory;
  c->xi = historyMemory + hist;
  c->wr = coefficientMemory;
  c->wi = c->wr + filt;
  c->sr = c->wi + filt;
  c->si = c->sr + filt;
  // pos, zeroRun and lastDelay describe the contents of the history, so they are reset together
  // with it or not at all.
  if (!keepFilters) {
    memset(c->xr, 0, hist * sizeof(float));
    memset(c->xi, 0, hist * sizeof(float));
    memset(c->wr, 0, filt * sizeof(float));
    memset(c->wi, 0, filt * sizeof(float));
    memset(c->sr, 0, filt * sizeof(float));
    memset(c->si, 0, filt * sizeof(float));
    c->pos = 0;
    c->zeroRun = 0;
    c->lastDelay = 0;
  }
  c->delayChanged = true;
  // The microphone's framing (its pre-emphasis, the frame being filled and
  // the overlap being added) runs on through every reinitialisation: the
  // output carries on without a gap when a device start restarts the
  // canceller. A new record starts zero-filled.
  if (!keepNoise) c->ns1.Clear();
  c->ns2.Clear();
  c->prevRef = 0;
  memset(c->refBuf, 0, sizeof(c->refBuf));
  memset(c->acc2, 0, sizeof(c->acc2));
  c->prevOut2 = 0;
  memset(c->refPower, 0, sizeof(c->refPower));
  memset(c->refPowerHold, 0, sizeof(c->refPowerHold));
  memset(c->micPower, 0, sizeof(c->micPower));
  memset(c->xhist, 0, sizeof(c->xhist));
  memset(c->sxx, 0, sizeof(c->sxx));
  memset(c->see, 0, sizeof(c->see));
  memset(c->sxe, 0, sizeof(c->sxe));
  ZeqAec_ResetSuppressionGains(c);
  for (int k = 0; k < kPad; ++k) c->errRef[k] = 1e30f;
  c->hdA = c->hdB = 0;
  c->ee1s = c->ee2s = c->ems = 0;
  c->ee1Slow = c->emSlow = 0;
  c->convergeCount = 0;
  c->shadowAhead = 0;
  if (!keepFilters) c->filterChosen = false;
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
  c->farHang = c->refAboveHang = c->residualHang = c->residualEchoHang = 0;
  c->dtHang = c->dtBlocks = c->quietBlocks = 0;
  c->nearSpeech = false;
  c->flags = rec.flags;
  if (rec.state == kSpeakerMute) c->flags = uint16_t(c->flags & ~kFlagAdapt);
  // Keeping the filters means keeping what was learned about them, such as convergence. Double
  // talk belongs to the moment and is dropped.
  if (kind == 2) c->flags = uint16_t((oldFlags & ~kFlagDoubleTalk) | (rec.flags & kFlagNlp));
  // Soft start opens from -50 dB on a new record; a full reinitialisation
  // of a running one (a device start) goes on from the gain it had, which
  // the half-duplex gain lowers again where there is echo.
  c->g = (kind == 0 && rec.softStart) ? (c->g > 0 ? c->g : 103.0f / 32768.0f) : 1.0f;
  c->gFloor = float(rec.gainFloor) / 32768.0f;
  // Step: 0.9 / 2^s per partition, the smallest 2^s (s at most 7) covering
  // the partitions; the filter's norm sums all partitions, hence the factor.
  int s = 1;
  while ((1 << s) < partitions && s < 7) ++s;
  // With 64 partitions 2^s is 64 and mu is 0.9; with 48 it is still 64 and mu is 0.675. From 128
  // partitions on, s stays at 7.
  c->mu = 0.9f * float(partitions) / float(1 << s);
  c->refGain = rec.refGain;
  c->micGain = rec.micGain;
  // Undoes the microphone gain at the output, so the caller gets its own level back. The small
  // term keeps a zero gain from dividing by zero.
  c->outGain = 1.0 / (rec.micGain + 1e-9);
  ZeqDelay_Init(&c->delay);
  ZeqAec_ReinitDetectors(c, rate);
  Limiter_Init(&c->limiter, {rate, 30000, 1000, 1.0f, 40.0f, 2.0f, 1.0f});
}

// The per-sample gain routines; g moves by g / 2^shift a sample.
typedef void (*GainFn)(ZeqAecCore* c, float shift);

// The shift argument is already the reciprocal 1 / 2^n. Growth is proportional, so g must start
// above zero; at 1/512 a sample, going from 0.1 to 1 takes about 1180 samples, or 74 ms at 16000.
void ZeqAec_GainRampUp(ZeqAecCore* c, float shift) { c->g = fminf(1.0f, c->g + c->g * shift); }

// At unity the sample passes unchanged.
void ZeqAec_GainPass(ZeqAecCore*, float) {}

// The output residual low against the microphone peak, or not above its
// slow level, lets the gain fall while the far end talks.
void ZeqAec_GainFullDuplex(ZeqAecCore* c, float shift) {
  const bool down = c->FarActive() && (c->residualTracker < c->micPeak / 4 || c->residualTracker <= c->slowOut);
  // Double talk stops the fall even when the residual is low, so near speech is not turned down.
  // The fall ends at gFloor, not at zero, which leaves the ramp something to grow from.
  if (down && !c->DoubleTalk()) c->g = fmaxf(c->gFloor, c->g - c->g * shift);
  else ZeqAec_GainRampUp(c, shift);
}

// Send or receive by the held peaks of the reference and the residual.
// Sending turns to receive only once the reference passes the residual by a
// margin: held peaks that ripple about each other (two tones at about the
// switching ratio, a little noise on each) would otherwise switch the
// direction within every period, and the gain would carry the far end's
// waveform onto the near end, sending the far end its own tone back.
void ZeqAec_GainHalfDuplex(ZeqAecCore* c, float) {
  constexpr float kReceiveMargin = 1.25f;
  const int sh = c->Converged() ? 5 : 1;
  // The reference is scaled down by the echo loss expected of the canceller, 32 once converged and
  // 2 before. Unconverged, a refHold of 4000 counts as 2000: with a residualHold of 1700 sending
  // continues, since 2000 is below 2125, but a gain already receiving stays there, since 2000 is
  // above 1700.
  const float ref = c->refHold / float(1 << sh);
  const float margin = (c->flags & kFlagReceive) ? 1.0f : kReceiveMargin;
  const bool send = ref < margin * c->residualHold || !c->FarActive();
  if (send) {
    // Before convergence the gain opens four times as fast as it closes, so the start of near
    // speech is cut less.
    c->g = fminf(1.0f, c->g + c->g * (c->Converged() ? 1.0f / 256 : 1.0f / 32));
    c->flags = uint16_t(c->flags & ~kFlagReceive);
  } else {
    c->g = fmaxf(103.0f / 32768.0f, c->g - c->g * (c->Converged() ? 1.0f / 256 : 1.0f / 128));
    c->flags |= kFlagReceive;
  }
}

// The routine of the state and flags; none of them changes within a block.
GainFn ZeqAec_SelectOutputGain(const ZeqAecCore* c) {
  // Soft start holds the canceller in half duplex until it is armed, which hides echo the filters
  // cannot yet remove. The order of these tests is the priority: this one wins over full duplex
  // suppression.
  if (c->state == kHalfDuplexTd ||
      (!(c->flags & kFlagArmed) && c->rec.softStart && c->state != kHalfDuplexFd && c->state != kSpeakerMute))
    return ZeqAec_GainHalfDuplex;
  if ((c->flags & kFlagNlp) && c->Converged() && c->state != kHalfDuplexFd) return ZeqAec_GainFullDuplex;
  return c->g >= 1.0f ? ZeqAec_GainPass : ZeqAec_GainRampUp;
}

// Finishes the first kBlock samples of the accumulators, to which no later frame will add. It
// updates the levels, applies the gain and writes the output, then judges that output for near
// speech.
void ZeqAec_OutputStage(ZeqAecCore* c, const float* micRaw, const float* refRaw, int16_t* outSamples) {
  const float decay = 32701.0f / 32768.0f;
  const float hold = 16379.0f / 16384.0f;
  const GainFn gain = ZeqAec_SelectOutputGain(c);
  const float shift = 1.0f / float(1 << c->rec.gainRampShift);
  for (int n = 0; n < kBlock; ++n) {
    // Reverses the pre-emphasis applied on the way in, so both must use kEmphasis. Tiny values are
    // flushed to zero because the recursion would otherwise linger in slow denormal numbers.
    float y = c->acc1[n] + kEmphasis * c->prevOut;
    if (fabsf(y) < 1e-20f) y = 0;
    c->prevOut = y;
    float y2 = c->acc2[n] + kEmphasis * c->prevOut2;
    if (fabsf(y2) < 1e-20f) y2 = 0;
    c->prevOut2 = y2;

    // Levels are taken before the gain is applied; otherwise the gain would react to its own
    // effect.
    const float s = fabsf(y);
    c->residualTracker = fmaxf(s, c->residualTracker * 0.998f);
    c->residualHold = fmaxf(s, c->residualHold * hold);
    c->micPeak = fmaxf(fabsf(micRaw[n]), c->micPeak * decay);
    c->refPeak = fmaxf(fabsf(refRaw[n]), c->refPeak * decay);
    c->refHold = fmaxf(fabsf(refRaw[n]), c->refHold * hold);
    // Double talk would count near speech as echo, so the slow levels and echo measures stand
    // still during it.
    if (!c->DoubleTalk()) {
      c->slowOut -= (c->slowOut - c->residualTracker) * 0.019f;
      c->slowMic -= (c->slowMic - c->micPeak) * 0.005f;
      c->slowRef -= (c->slowRef - c->refPeak) * 0.005f;
      // Echo is measured where the reference is clearly present and the residual well below it:
      // with refFloor at 250, refPeak must exceed 750, and at 800 the residual must be under 100.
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
    gain(c, shift);
    float out = y * c->g;
    // Noise fills in the power the gain removes: at g = 0.6 it is added at 0.8, as 0.36 + 0.64 =
    // 1. The second signal is not always noise, hence the flag.
    if (c->cng && c->g < 1.0f && c->secondIsNoise) out += y2 * sqrtf(fmaxf(0.0f, 1.0f - c->g * c->g));
    // Before convergence the transparent headset plays the microphone as
    // passed through.
    if (c->state == kHeadsetTransparent && !c->Converged()) out = y2;
    outSamples[n] = Sat16(float(out * c->outGain));
  }

  // The detectors hear the output brought to a steady level by the limiter;
  // the limited copy goes nowhere else.
  int16_t copy[kBlock];
  Limiter_Process(&c->limiter, outSamples, copy, kBlock);
  const bool active = LevelVad_Process(&c->outVad, copy, kBlock) != 0;
  Periodicity_Process(&c->period, copy, kBlock);
  // Both loudness and periodicity are required, so steady noise or a click alone does not count.
  // The flag is set after the spectral stage and describes the block just output.
  c->nearSpeech = active && c->period.voiced;

  // Every 32 blocks the noise floors move toward the minimum seen in that window, downward faster
  // than upward, so speech hardly lifts them. From 250 with a minimum of 90, nearFloor goes to
  // 240.
  if (++c->blockCount >= 32) {
    c->blockCount = 0;
    // Echo left in the residual would raise the near floor, so it is updated while the far end is
    // quiet.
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

// The reference under its input gain into the processing buffer (and a
// 16-bit copy for the level detector); the far-end peak follows it.
void ZeqAec_TrackFarPeak(ZeqAecCore* c, const int16_t* far, float* ref, int16_t* copy, int count) {
  for (int n = 0; n < count; ++n) {
    ref[n] = float(far[n] * c->refGain);
    if (ref[n] > 32767) ref[n] = 32767;
    if (ref[n] < -32767) ref[n] = -32767;
    copy[n] = int16_t(ref[n]);
    c->farPeak = fmaxf(c->farPeak * (65516.0f / 65536.0f), fabsf(ref[n]));
  }
}

// Runs one block in place: near holds the microphone on entry and the cleaned signal on return. It
// is copied to mic first because the output stage still needs the raw levels while it overwrites
// near.
void ZeqAec_ProcessBlock(ZeqAecCore* c, const int16_t* far, int16_t* near) {
  float ref[kBlock], mic[kBlock];
  int16_t refInt[kBlock];
  ZeqAec_TrackFarPeak(c, far, ref, refInt, kBlock);
  for (int n = 0; n < kBlock; ++n) {
    mic[n] = float(near[n] * c->micGain);
    if (mic[n] > 32767) mic[n] = 32767;
    if (mic[n] < -32767) mic[n] = -32767;
  }
  c->refSpeech = LevelVad_Process(&c->refVad, refInt, kBlock) != 0;

  // The frame slides by one block, and pre-emphasis continues from the last sample of the previous
  // block so that no step appears at the seam.
  memmove(c->refBuf, c->refBuf + kBlock, sizeof(float) * (kFrame - kBlock));
  memmove(c->micBuf, c->micBuf + kBlock, sizeof(float) * (kFrame - kBlock));
  for (int n = 0; n < kBlock; ++n) {
    c->refBuf[kFrame - kBlock + n] = ref[n] - kEmphasis * c->prevRef;
    c->micBuf[kFrame - kBlock + n] = mic[n] - kEmphasis * c->prevMic;
    c->prevRef = ref[n];
    c->prevMic = mic[n];
  }

  cf z[kFrame];
  // Two real signals share one complex transform, the reference as real part and the microphone as
  // imaginary part.
  for (int n = 0; n < kFrame; ++n) z[n] = cf(c->refBuf[n] * c->window[n], c->micBuf[n] * c->window[n]);
  c->fft.Forward(z);
  cf R[kBins], M[kBins];
  for (int k = 0; k < kBins; ++k) {
    // Symmetry separates them: the half sum of a bin and its conjugated mirror is the reference,
    // and the half difference divided by i is the microphone. The modulo makes bin 0 its own
    // mirror.
    const cf a = z[k], b = std::conj(z[(kFrame - k) % kFrame]);
    R[k] = (a + b) * 0.5f;
    M[k] = (a - b) * cf(0, -0.5f);
  }
  cf delayed[kBins];
  // The delay estimator works on its own copy, taken before the weights below change R.
  memcpy(delayed, R, sizeof(R));
  ZeqDelay_Process(&c->delay, M, delayed);
  // Weights are fractions of 32768, so 16384 halves a bin.
  if (c->rec.weights)
    for (int k = 0; k < kBins; ++k) R[k] *= float(c->rec.weights[k]) / 32768.0f;
  for (int k = 0; k < kBins; ++k) {
    c->mr[k] = M[k].real();
    c->mi[k] = M[k].imag();
  }
  // Fills the padding so that loops running to kPad do not pick up stale values.
  for (int k = kBins; k < kPad; ++k) c->mr[k] = c->mi[k] = 0;

  cf out[kBins], second[kBins];
  float micBlockPeak = 0;
  for (int n = 0; n < kBlock; ++n) micBlockPeak = fmaxf(micBlockPeak, fabsf(mic[n]));
  ZeqAec_SpectralStage(c, R, out, second, micBlockPeak);

  // Synthesis: main in the real part, second in the imaginary part.
  out[0] = cf(out[0].real(), 0);
  // The first and last bins of a real signal's spectrum are real. An imaginary part left here
  // would leak from one output into the other, as they share the inverse transform.
  out[kBins - 1] = cf(out[kBins - 1].real(), 0);
  second[0] = cf(second[0].real(), 0);
  second[kBins - 1] = cf(second[kBins - 1].real(), 0);
  for (int k = 0; k < kBins; ++k) z[k] = out[k] + cf(0, 1) * second[k];
  // The upper half is rebuilt from conjugates of each spectrum separately; conjugating the packed
  // sum would swap the sign of the second signal.
  for (int k = kBins; k < kFrame; ++k) z[k] = std::conj(out[kFrame - k]) + cf(0, 1) * std::conj(second[kFrame - k]);
  c->fft.Inverse(z);
  // The squared sine is applied before and after the transform. Its square averages 3/8, so with a
  // hop of a quarter frame the overlaps add up to 1.5, which 2/3 cancels; the division by kFrame
  // normalises the inverse transform.
  const float scale = (2.0f / 3.0f) / float(kFrame);
  for (int n = 0; n < kFrame; ++n) {
    c->acc1[n] += z[n].real() * scale * c->window[n];
    c->acc2[n] += z[n].imag() * scale * c->window[n];
  }
  ZeqAec_OutputStage(c, mic, ref, near);
  // Has to follow the output stage, which reads the block shifted out here. The cleared tail is
  // where the next frame begins to add.
  memmove(c->acc1, c->acc1 + kBlock, sizeof(float) * (kFrame - kBlock));
  memmove(c->acc2, c->acc2 + kBlock, sizeof(float) * (kFrame - kBlock));
  memset(c->acc1 + kFrame - kBlock, 0, sizeof(float) * kBlock);
  memset(c->acc2 + kFrame - kBlock, 0, sizeof(float) * kBlock);
}

}  // namespace

static bool ZeqAec_AllocateBuffers(ZeqAec* aec, int32_t tail, int32_t rate);
static void ZeqAec_InitFromRecord(ZeqAec* aec, int kind);
static void ZeqAec_SetSwitch(ZeqAec* aec, int which, bool on);
// Switch 0 is noise suppression, 1 the nonlinear stage and 2 comfort noise. Mode 5 permits just
// the first.
static bool ZeqAec_Allowed(int32_t mode, int which) { return !(mode == 5 && which != 0); }

ZeqAec* ZeqAec_Create(const ZEQ_tAllocator* allocator, const ZeqAecCustom* custom, int32_t mode, int32_t captureRate,
                       int32_t playbackRate) {
  if (!allocator || !allocator->alloc || !allocator->free) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  void* mem = allocator->alloc(sizeof(ZeqAec), 0);
  // The second allocation is attempted only if the first succeeded, so one test on coreMem covers
  // both failures.
  void* coreMem = mem ? allocator->alloc(sizeof(ZeqAecCore), 0) : nullptr;
  if (!coreMem) {
    if (mem) allocator->free(mem);
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  ZeqAec* aec = new (mem) ZeqAec();
  aec->alloc_ = *allocator;
  aec->core_ = new (coreMem) ZeqAecCore();
  // The records start alike, and the lines below list where a mode departs from the default.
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
  if (!ZeqAec_AllocateBuffers(aec, aec->Record(mode).echoTail, captureRate)) {
    // Saved because the caller's free function runs during the teardown. Destroy copes with a
    // partly built object by testing its pointers.
    const int32_t err = ZEQ_GetLastError();
    ZeqAec_Destroy(aec);
    ZEQ_SetLastError(err);
    return nullptr;
  }
  // A rejected custom table does not stop creation, and the canceller then runs without weights.
  // Running out of memory does.
  if (mode == 6 && custom && !ZeqAec_SetCustom(aec, custom) && ZEQ_GetLastError() == ZEQ_ERR_NO_MEMORY) {
    ZeqAec_Destroy(aec);
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  // The switches must be set before the initialisation, which combines them with the record.
  for (int i = 0; i < 3; ++i) aec->switches_[i] = ZeqAec_Allowed(mode, i);
  ZeqAec_InitFromRecord(aec, 0);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return aec;
}

void ZeqAec_Destroy(ZeqAec* aec) {
  if (!aec) return;
  // Copied because the original is destroyed along with the object. Both objects were built by
  // placement new, so their destructors are called by hand before the memory is returned.
  const ZEQ_tAllocator a = aec->alloc_;
  if (aec->log_) {
    ZeqStateLog_RemoveEntry(aec->log_, aec->modeEntry_);
    ZeqStateLog_RemoveEntry(aec->log_, aec->stateEntry_);
  }
  if (aec->log2_) ZeqStateLog_RemoveEntry(aec->log2_, aec->reinitEntry_);
  if (aec->table_) a.free(aec->table_);
  if (aec->buffer_) a.free(aec->buffer_);
  if (aec->core_) {
    aec->core_->~ZeqAecCore();
    a.free(aec->core_);
  }
  aec->~ZeqAec();
  a.free(aec);
}

// Sizes the shared buffer for a tail in units of 4 ms. An unchanged size returns early and leaves
// the contents alone. After a real reallocation the memory is uninitialised and the core still
// points into the freed block, so the caller must follow with an initialisation that clears the
// filters.
static bool ZeqAec_AllocateBuffers(ZeqAec* aec, int32_t tail, int32_t rate) {
  if (rate != 8000 && rate != 16000) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  if (tail < 1) tail = 1;
  if (tail > 64) tail = 64;
  // A tail of 32 gives 64 partitions at 16000 and 32 at 8000.
  const int32_t partitions = rate * tail / 8000;
  if (aec->buffer_ && partitions == aec->partitions_ && rate == aec->captureRate_) return true;
  // History (doubled) + main + shadow, real and imaginary parts.
  const size_t floats = size_t(kPad) * (size_t(partitions + tZeqDelayEstimator::kLags) * 4 + size_t(partitions) * 4);
  // The new buffer is obtained before the old one is freed, so a failure leaves the canceller
  // running on what it had.
  float* fresh = static_cast<float*>(aec->alloc_.alloc(floats * sizeof(float), 0));
  if (!fresh) {
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return false;
  }
  if (aec->buffer_) aec->alloc_.free(aec->buffer_);
  aec->buffer_ = fresh;
  aec->partitions_ = partitions;
  aec->captureRate_ = rate;
  return true;
}

// Rebuilds the core from the current mode's record. A feature runs when both its switch and its
// record allow it, and this has to be worked out after ZeqAec_Init has set the flags.
static void ZeqAec_InitFromRecord(ZeqAec* aec, int kind) {
  ZeqAecModeParams rec = aec->Record(aec->mode_);
  // The history (real, then imaginary parts) comes first in the buffer.
  const size_t hist = size_t(2 * (aec->partitions_ + tZeqDelayEstimator::kLags)) * kPad;
  ZeqAec_Init(aec->core_, aec->buffer_, aec->buffer_ + 2 * hist, rec, kind, aec->partitions_, aec->captureRate_);
  aec->core_->ns = aec->switches_[0] && rec.nsOn;
  aec->core_->cng = aec->switches_[2] && rec.cngOn;
  aec->core_->suppression = rec.suppressionGainsOn != 0;
  if (!(aec->switches_[1] && (rec.flags & kFlagNlp))) aec->core_->flags = uint16_t(aec->core_->flags & ~kFlagNlp);
}

int ZeqAec_CaptureBlock() { return kBlock; }

// An output sample is complete once the last frame covering it has been added, and this is the
// wait that causes.
int ZeqAec_OverlapDelay() { return kFrame - kBlock; }

void ZeqAec_Process(ZeqAec* aec, const int16_t* far, int16_t* near, int count) {
  if (!far || !near || count < 0) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  aec->processed_ += uint32_t(count);
  // The state is logged when it changes and again when the sample total reaches a multiple of
  // 32768.
  if ((aec->processed_ & 0x7FFF) == 0 || aec->core_->state != aec->loggedState_) {
    aec->loggedState_ = aec->core_->state;
    ZeqStateLog_WriteText(aec->log_, aec->modeEntry_, EcStateName(aec->core_->state));
  }
  // Mode 4 passes the microphone through untouched, yet a length that is not whole blocks is still
  // reported.
  if (aec->mode_ == 4) {
    ZEQ_SetLastError(count % kBlock == 0 ? ZEQ_ERR_NONE : ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  for (int i = 0; i + kBlock <= count; i += kBlock) {
    ZeqAec_ProcessBlock(aec->core_, far + i, near + i);
    // Flags that differ from those last logged mark the transitions, so a steady state writes
    // nothing.
    const uint16_t changed = uint16_t(aec->core_->flags ^ aec->loggedFlags_);
    if (changed & kFlagConverged)
      ZeqStateLog_WriteText(aec->log_, aec->stateEntry_, aec->core_->Converged() ? "EC Converged" : "EC Diverged");
    if (changed & kFlagDoubleTalk)
      ZeqStateLog_WriteText(aec->log_, aec->stateEntry_, aec->core_->DoubleTalk() ? "DT Start" : "DT End");
    aec->loggedFlags_ = aec->core_->flags;
  }
  // A tail shorter than a block stays as it came.
  ZEQ_SetLastError(count % kBlock == 0 ? ZEQ_ERR_NONE : ZEQ_ERR_BAD_ARGUMENT);
}

// Makes the canceller learn again without clearing its filters, which remain the starting point.
// Dropping the armed flag also returns a soft-start record to half duplex until it is armed again.
void ZeqAec_ResetAdaptation(ZeqAec* aec) {
  ZeqAecCore* c = aec->core_;
  c->flags = uint16_t((c->flags & ~(kFlagArmed | kFlagBelowHalf | kFlagDoubleTalk | kFlagConverged)) | kFlagAdapt);
  if (c->state == kSpeakerMute) c->flags = uint16_t(c->flags & ~kFlagAdapt);
  c->convergeCount = 0;
  c->dtHang = 0;
  c->shadowAhead = 0;
  for (int k = 0; k < kPad; ++k) c->errRef[k] = 1e30f;
  c->slowOut = c->slowMic = 350;
  c->slowRef = c->micPeak = c->residualTracker = 0;
}

// Processing writes through these entries and Destroy removes them, so the logs have to outlive
// the canceller.
void ZeqAec_SetStateLogs(ZeqAec* aec, ZeqStateLog* log, ZeqStateLog* log2) {
  aec->log_ = log;
  aec->log2_ = log2;
  if (log) {
    aec->modeEntry_ = ZeqStateLog_AddEntry(log, ZEQ_MODULE_AEC, kStateLogLevel, "Aec mode:", kStateText);
    aec->stateEntry_ = ZeqStateLog_AddEntry(log, ZEQ_MODULE_AEC, kStateLogLevel, "ec state:", kStateText);
  }
  if (log2) aec->reinitEntry_ = ZeqStateLog_AddEntry(log2, 8, kStateLogLevel, "", kStateText);
}

void ZeqAec_Reinit(ZeqAec* aec, int kind) {
  static const char* const kNames[4] = {";0;ZEQ_AEC_REINIT_FULL\n", ";3;ZEQ_AEC_REINIT_RESET\n",
                                        ";1;ZEQ_AEC_REINIT_CHANGE_MODE\n", ";2;ZEQ_AEC_REINIT_SILENCE\n"};
  if (kind >= 0 && kind < 4) ZeqStateLog_WriteText(aec->log2_, aec->reinitEntry_, kNames[kind]);
  // These kinds are numbered differently from those of the initialisation: 2 clears the filters
  // but keeps the noise estimate, and 3 keeps the filters. An unknown kind does nothing and still
  // reports no error.
  switch (kind) {
    case 0: ZeqAec_InitFromRecord(aec, 0); break;
    case 1: ZeqAec_ResetAdaptation(aec); break;
    case 2: ZeqAec_InitFromRecord(aec, 3); break;
    case 3: ZeqAec_InitFromRecord(aec, 2); break;
    default: break;
  }
  ZEQ_SetLastError(ZEQ_ERR_NONE);
}

bool ZeqAec_SetMode(ZeqAec* aec, int32_t mode) {
  aec->mode_ = mode;
  if (!ZeqAec_AllocateBuffers(aec, aec->Record(mode).echoTail, aec->captureRate_)) return false;
  // Kind 3 clears the filters, as a new buffer would require, but keeps the noise estimate, since
  // the microphone has not changed.
  ZeqAec_InitFromRecord(aec, 3);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

bool ZeqAec_SetCaptureRate(ZeqAec* aec, int32_t rate) {
  if (rate != 8000 && rate != 16000) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  if (!ZeqAec_AllocateBuffers(aec, aec->Record(aec->mode_).echoTail, rate)) return false;
  // At another rate a bin covers a different frequency range, so nothing learned per bin can be
  // kept.
  ZeqAec_InitFromRecord(aec, 0);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

// Reads the stored record of a mode, which need not be the running one; ZeqAec_GetCurrentParams
// reports what the core is doing.
bool ZeqAec_GetParams(const ZeqAec* aec, ZeqAecParams* out, int32_t modeIndex) {
  if (!out) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  const ZeqAecModeParams& r = aec->Record(modeIndex);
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

// Stores a record and, if it belongs to the current mode, applies it to the running core as well.
// Records are compared by index, not by mode number.
bool ZeqAec_SetParams(ZeqAec* aec, const ZeqAecParams* in, int32_t modeIndex) {
  if (!in) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  ZeqAecModeParams& r = aec->records_[ZeqAec::RecordIndex(modeIndex)];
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
  if (ZeqAec::RecordIndex(modeIndex) == ZeqAec::RecordIndex(aec->mode_)) {
    aec->core_->rec = r;
    aec->core_->ns = aec->switches_[0] && r.nsOn;
    aec->core_->cng = aec->switches_[2] && r.cngOn;
    aec->core_->suppression = r.suppressionGainsOn != 0;
    if (r.flags & kFlagNlp && aec->switches_[1]) aec->core_->flags |= kFlagNlp;
    else aec->core_->flags = uint16_t(aec->core_->flags & ~kFlagNlp);
    // A change of tail needs new buffers and a full restart: going from 32 to 16 at 16000 cuts 64
    // partitions to 32. Other settings take effect without losing the filters.
    if (oldTail != r.echoTail && aec->captureRate_ * r.echoTail / 8000 != aec->partitions_) {
      if (!ZeqAec_AllocateBuffers(aec, r.echoTail, aec->captureRate_)) return false;
      ZeqAec_InitFromRecord(aec, 0);
    }
  }
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

// These are the values in force, so a feature reads as off when its switch is off even if the
// record allows it.
void ZeqAec_GetCurrentParams(const ZeqAec* aec, ZeqAecParams* out) {
  if (!out) return;
  out->echoTail = aec->partitions_;
  out->nsOn = aec->core_->ns;
  out->nlpOn = (aec->core_->flags & kFlagNlp) ? 1 : 0;
  out->cngOn = aec->core_->cng;
  out->suppressionGainsOn = aec->core_->suppression;
  out->coreE = aec->core_->rec.coreE;
  out->customPresent = aec->core_->rec.customPresent;
  out->customValue = aec->core_->rec.customValue;
}

// Fills record 6, whatever the current mode. Gains and values are stored even if the table is
// refused, and the return value then tells of the refusal.
bool ZeqAec_SetCustom(ZeqAec* aec, const ZeqAecCustom* custom) {
  if (!custom) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  ZeqAecModeParams& r = aec->records_[6];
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
    } else if (!aec->table_) {
      // 130 bytes hold the 65 weights at 16 bits each; the low half of each table entry is kept.
      aec->table_ = static_cast<int16_t*>(aec->alloc_.alloc(130, 0));
      if (!aec->table_) {
        ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
        ok = false;
      } else {
        for (int k = 0; k < 65; ++k) aec->table_[k] = int16_t(custom->responseTable[k] & 0xffff);
        r.weights = aec->table_;
      }
    }
  }
  if (aec->mode_ == 6) {
    // The error is held over the reinitialisation so that a refused table is still what the caller
    // sees.
    const int32_t err = ZEQ_GetLastError();
    ZeqAec_InitFromRecord(aec, 0);
    if (!ok) ZEQ_SetLastError(err);
  }
  if (ok) ZEQ_SetLastError(ZEQ_ERR_NONE);
  return ok;
}

static void ZeqAec_SetSwitch(ZeqAec* aec, int which, bool on) {
  // Set first because ZeqAec_SetParams reads the switch when it updates the running core.
  aec->switches_[which] = on;
  for (int m = 0; m < 8; ++m) {
    ZeqAecParams p;
    ZeqAec_GetParams(aec, &p, m);
    // Turning switch 1 on gives every mode the feature except 5, which is written as off. The
    // tails are written back unchanged, so the loop does not restart the canceller.
    const int16_t v = (ZeqAec_Allowed(m, which) && on) ? 1 : 0;
    if (which == 0) p.nsOn = v;
    else if (which == 1) p.nlpOn = v;
    else p.cngOn = v;
    ZeqAec_SetParams(aec, &p, m);
  }
}

void ZeqAec_SetNs(ZeqAec* aec, bool on) { ZeqAec_SetSwitch(aec, 0, on); }
void ZeqAec_SetNlp(ZeqAec* aec, bool on) { ZeqAec_SetSwitch(aec, 1, on); }
void ZeqAec_SetCng(ZeqAec* aec, bool on) { ZeqAec_SetSwitch(aec, 2, on); }

// Writes to the core, not to the records, and ZeqAec_Init itself does not set these fields again.
// The suppression floor is about 0.125 when below is true and about 0.25 otherwise.
void ZeqAec_SetGainBelowUnity(ZeqAec* aec, bool below) {
  aec->core_->dtFactors[0] = below ? 0.05 : 0.6;
  aec->core_->dtFactors[1] = below ? 4.0 : 2.5;
  aec->core_->nsFloor = below ? 4095.0f / 32768.0f : 8191.0f / 32768.0f;
}

void ZeqAec_GetStats(const ZeqAec* aec, ZeqAecStats* s) {
  if (!s) return;
  memset(s, 0, sizeof(*s));
  const ZeqAecCore* c = aec->core_;
  s->mode = aec->mode_;
  s->flags = int16_t(c->flags);
  s->softStart = c->rec.softStart;
  // Levels are capped before the cast, as they are floats that may exceed the 16-bit range.
  s->refPeak = int16_t(fminf(c->refPeak, 32767));
  s->micPeak = int16_t(fminf(c->micPeak, 32767));
  s->residualLevel = int16_t(fminf(c->residualTracker, 32767));
  s->refAboveFloor = c->refAboveHang > 0;
  s->residualAboveNoise = c->residualHang > 0;
  s->nearSpeech = c->nearSpeech;
  s->voiced = c->period.voiced;
  s->outputActive = c->outVad.active;
  s->residualAboveNoise2 = s->residualAboveNoise;
  // Echo levels are given with 16 fractional bits, so 1000 reads as 65536000.
  s->echoRef = int32_t(c->echoRef * 65536.0f);
  s->echoMic = int32_t(c->echoMic * 65536.0f);
  s->echoResidual = int32_t(c->echoResidual * 65536.0f);
  s->nearNoiseThreshold = int16_t(fminf(c->nearFloor, 32767));
  s->converged = c->Converged() ? 1 : 0;
  double xi = 0;
  for (int k = 0; k < kBins; ++k) xi += c->ns1.xi2[k];
  s->meanXi = xi / kBins;
  s->farActive = c->FarActive();
  s->delayBlocks = c->delay.delay;
}

double ZeqAec_HalfDuplexNoise(const ZeqAec* aec, int bin, int refined) {
  // A negative refined index selects the coarse value of the bin; indices out of range give 0.
  if (refined < 0) return bin >= 0 && bin < kBins ? aec->core_->hdNoise[bin] : 0.0;
  return bin >= 0 && bin < kFineBins && refined < kFine ? aec->core_->hdFine[bin][refined] : 0.0;
}

}  // namespace zeq
