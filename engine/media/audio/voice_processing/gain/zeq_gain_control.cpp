/*
 * Keeps the microphone level in range with two feedback loops, one on each side of the echo
 * canceller. ProcessCaptureIn measures the raw microphone and loudspeaker chunks and, at the end
 * of a window, moves the device gain through the setup's callbacks, or the digital pre-gain
 * instead. ProcessCaptureOut must follow for the same chunk, because it undoes that pre-gain
 * before applying and adapting the output gain. Both loops count chunks above a few levels and
 * turn the shares into a step. Configure rebuilds their state from the stored records, so a change
 * of mode or rate discards the window in progress.
 */
#include "engine/media/audio/voice_processing/gain/zeq_gain_control.h"

#include "engine/media/audio/voice_processing/echo/zeq_alloc.h"
#include "engine/media/audio/voice_processing/echo/zeq_state_log.h"

#include <math.h>
#include <string.h>

#include <new>

namespace zeq {

namespace {

// Both factors act per sample, so their times double at 8000 Hz. kPeakDecay halves a level in
// about 340 samples; kSlowDecay, despite its name, needs only about 115.
constexpr float kPeakDecay = 32701.0f / 32768.0f;
constexpr float kSlowDecay = 16285.0f / 16384.0f;
constexpr uint16_t kEnabledGain = 54998;

// Floors fall by 1/32 of the difference but rise by 1/256, so that speech
// without pauses is not taken for the floor.
inline float FloorStep(float floorLevel, float minimum) {
  // A floor of 100 falls to 98 for a minimum of 36, but climbs only to 101 for a minimum of 356.
  return floorLevel + (minimum - floorLevel) / (minimum < floorLevel ? 32.0f : 256.0f);
}

inline float Mag(int16_t v) { return v == -32768 ? 32767.0f : float(v < 0 ? -v : v); }

inline int16_t ScaleSample(int16_t x, double g) {
  const double v = x * g;
  if (v >= 32767) return 32767;
  if (v <= -32767) return -32768;
  return int16_t(v);
}

// Stable-state rule of both controls: a stable level stays while `keep`
// holds; an unstable one settles when about half the counted chunks lie above
// the mid level. Answers whether a step is to be computed.
bool NeedsStep(bool* stable, bool keep, double aboveMid) {
  // Leaving the stable state asks for a step at once, whereas an unstable level with a mid share
  // between 0.2 and 0.8 settles without one. This gives hysteresis: the wide band ends a
  // correction, and only a broken keep condition starts the next.
  if (*stable) {
    if (keep) return false;
    *stable = false;
    return true;
  }
  if (fabs(aboveMid - 0.5) < 0.3) {
    *stable = true;
    return false;
  }
  return true;
}

constexpr int32_t kIdleWindows = 39;
constexpr int32_t kPostClipHold = 16000;
// A tracker takes about 99000 samples to halve, some six seconds at 16000 Hz, so it bridges the
// pauses between words.
constexpr double kTrackerDecay = 2147468614.0 / 2147483648.0;

inline double Track(double tracker, float magnitude) { return fmax(tracker * kTrackerDecay, magnitude * 65536.0); }

// How much louder than the talker the echo may be before counting changes.
inline double EchoFactor(const tZeqAnalogAgc* a) { return a->echoLevel >= 5000 ? 1.2 : 0.8; }

// Window decision of the analogue control; +-steps in device gain units of
// the record's step factor.
int16_t AnalogDecision(tZeqAnalogAgc* a) {
  int16_t step = 0;
  if (a->counted > 0) {
    const double pT = double(a->aboveTarget) / a->counted;
    const double pM = double(a->aboveMid) / a->counted;
    const double pR = double(a->aboveRef) / a->counted;
    // Stable means at most 40 % of the counted chunks above the target and at least 90 % above
    // refLevel. With 100 counted, 50 above target, 60 above mid and 95 above refLevel, a stable
    // level is lost and the step is -3; the same counts in the next window settle it again,
    // because 0.6 is near one half.
    if (NeedsStep(&a->stable, pT <= 0.4 && 0.1 >= 1 - pR, pM)) {
      if (pR < 0.05) step = 3;
      else if (pT > 0.05) step = -3;
      else if (pM < 0.1) step = 2;
      else if (pM > 0.3) step = -1;
    }
  }
  a->clipWindow = false;
  if (a->active > 0) {
    const double c = double(a->clipped) / a->active;
    a->lastClipFraction = c;
    // Clipping overrides the level decision, except that a share of at most 0.05 leaves the step
    // found above in place. Clearing stable makes the next window judge the level afresh after the
    // cut.
    if (c > 0) {
      a->clipWindow = true;
      a->stable = false;
      if (c > 0.9) step = -100;
      else if (c > 0.8) step = -50;
      else if (c > 0.6) step = -38;
      else if (c > 0.4) step = -25;
      else if (c > 0.2) step = -15;
      else if (c > 0.05) step = -8;
    }
  }
  // Echo guard: no increase while the talker is quieter than the echo and
  // the echo could be what was measured; none for a mostly silent near end.
  if (step > 0) {
    // With an echo level of 6000 the talker counts as quieter below 7200, with 4000 below 3200.
    const bool quieter = a->nearLevel < EchoFactor(a) * a->echoLevel;
    if (a->mode != 1 && quieter && (a->maxRefGain < a->maxMicPeak || !a->farSeen || a->refPeak <= 2999)) {
      a->refused1 = true;
      step = 0;
    } else if (a->nearMostlySilent && !a->clipWindow) {
      a->refused2 = true;
      step = 0;
    }
  }
  // Only strong clipping cuts, -25 and beyond, are booked for later return. If idle has already
  // run down to 20, the earlier cuts belong to a past episode and are dropped first. An increase
  // cancels the debt, since the level has then been corrected upward by measurement.
  if (step <= -21) {
    if (a->idle <= 20) a->pending = 0;
    a->pending += -step;
  } else if (step > 0) {
    a->pending = 0;
  }
  if (step != 0 || a->nearActive) a->idle = kIdleWindows;
  // Idle: give pending decreases back, or lift a very quiet microphone.
  if (step == 0 && !a->nearActive) {
    // The wait is 39 windows, 7.8 s at 200 ms. A debt of 50 then shrinks to 47, 44, 42 and so on,
    // by three from 46 up, by two above 30 and by one below. Because this comes after the two
    // checks above, a returned step neither cancels the remaining debt nor restarts the wait.
    // Without debt, a peak from 100 to 200 earns one step in every sixth such window.
    if (a->idle > 0) --a->idle;
    if (a->idle == 0) {
      if (a->pending > 0) {
        step = a->pending >= 46 ? 3 : (a->pending > 30 ? 2 : 1);
        a->pending -= step;
      } else if (a->micPeak >= 1 && a->micPeak <= 200) {
        if (a->micPeak < 40) step = 5;
        else if (a->micPeak < 60) step = 3;
        else if (a->micPeak < 80) step = 2;
        else if (a->micPeak < 100) step = 1;
        else if (++a->boostPacing >= 6) {
          a->boostPacing = 0;
          step = 1;
        }
      }
    }
  }
  return step;
}

void DigitalInit(tZeqDigitalAgc* d, const ZeqOutputRecord& rec, int32_t rate) {
  // The wipe must come first: the detectors set up below live inside this record.
  memset(static_cast<void*>(d), 0, sizeof(*d));
  d->rec = rec;
  d->rate = rate;
  d->windowSamples = rec.windowMs * rate / 1000;
  d->gain = 1.0;
  d->floorLevel = 20;
  d->minPeak = 32767;
  d->nearHoldLen = int32_t(0.005 * rate);
  LevelVad_Init(&d->vad, rate, 0.3f, 20);
  Periodicity_Init(&d->period, rate, 500, 1.0f);
}

int16_t DigitalAnalyse(tZeqDigitalAgc* d, const int16_t* s, int count) {
  for (int n = 0; n < count; ++n) {
    const float m = Mag(s[n]);
    // Rounding down makes a decaying peak lose at least one per sample, so it reaches zero instead
    // of lingering at a small fraction.
    d->peak = fmaxf(m, floorf(d->peak * kPeakDecay));
    d->slowPeak = fmaxf(m, floorf(d->slowPeak * kSlowDecay));
    d->minPeak = fmaxf(20.0f, fminf(d->minPeak, d->slowPeak));
    if (++d->floorCount >= 1024) {
      d->floorLevel = FloorStep(d->floorLevel, d->minPeak);
      d->floorCount = 0;
      d->minPeak = 32767;
    }
  }
  // The hold is 80 samples at 16000 Hz. With chunks of 32 it runs 80, 48, 16, -16, so the near end
  // stays active for two chunks after the last loud one.
  if (d->peak > 6 * d->floorLevel) d->nearHold = d->nearHoldLen;
  else d->nearHold -= count;
  const bool near = d->nearHold > 0;
  if (near) {
    ++d->active;
    if (d->peak > d->rec.clipLevel) ++d->clipped;
  }
  // The periodicity detector runs only on chunks the level detector accepts, so its history skips
  // the others. Its voiced flag must be read after that call.
  const bool speech = (LevelVad_Process(&d->vad, s, count) != 0) && Periodicity_Process(&d->period, s, count) &&
                      d->period.voiced;
  d->speech = speech;
  if (speech) {
    ++d->counted;
    if (d->peak > d->rec.target) ++d->aboveTarget;
    if (d->peak > (d->rec.target + d->rec.refLevel) / 2) ++d->aboveMid;
    if (d->peak > d->rec.refLevel) ++d->aboveRef;
  }
  d->samplesInWindow += count;
  if (d->samplesInWindow < d->windowSamples) return 0;
  int16_t step = 0;
  if (d->counted > 0) {
    const double l = double(d->aboveTarget) / d->counted;
    const double h = double(d->aboveMid) / d->counted;
    const double m = double(d->aboveRef) / d->counted;
    if (NeedsStep(&d->stable, l <= 0.1 && 1 - m <= 0.4, h)) {
      if (m < 0.05) step = 30;
      else if (l > 0.05) step = -90;
      else if (h < 0.1) step = 20;
      else if (h > 0.3) step = -10;
    }
  }
  if (d->active > 0 && d->clipped > 0) {
    const double c = double(d->clipped) / d->active;
    // Clipping replaces the level step whatever its sign, even for a single clipped chunk in the
    // window.
    step = c > 0.5 ? -150 : (c > 0.3 ? -100 : -50);
  }
  d->samplesInWindow = 0;
  d->active = d->clipped = d->counted = d->aboveTarget = d->aboveMid = d->aboveRef = 0;
  return step;
}

}  // namespace

void ZeqAgc_AnalogInit(tZeqAnalogAgc* a, const ZeqMicRecord& rec, int32_t rate, int32_t mode, const tZeqAnalogAgc* keepEcho) {
  // Read before the wipe, so keepEcho may point at the record being initialised.
  const double echo = keepEcho ? keepEcho->echoLevel : 0.0;
  memset(static_cast<void*>(a), 0, sizeof(*a));
  a->rec = rec;
  a->rate = rate;
  a->mode = mode;
  a->windowSamples = rec.windowMs * rate / 1000;
  a->micFloor = a->refFloor = 20;
  a->minMic = a->minRef = 32767;
  a->nearHoldLen = int32_t(0.005 * rate);
  a->farHoldLen = int32_t(0.25 * rate);
  a->target = rec.target;
  a->mid = int16_t((rec.target + rec.refLevel) / 2);
  a->farMostlySilent = true;
  a->idle = kIdleWindows;
  a->echoLevel = echo;
}

void ZeqAgc_AnalogReinit(tZeqAnalogAgc* a, const ZeqMicRecord& rec, int32_t rate, int32_t mode) {
  const tZeqAnalogAgc previous = *a;
  ZeqAgc_AnalogInit(a, rec, rate, mode, &previous);
}

void ZeqAgc_AnalogStatus(const tZeqAnalogAgc* a, ZeqAgcMicStatus* out) {
  out->deviceGain = 0;
  out->reserved = 0;
  out->nearLevel = int32_t(a->nearLevel);
  out->echoLevel = int32_t(a->echoLevel);
  out->nearActive = a->nearActive;
  out->farMostlySilent = a->farMostlySilent;
  out->nearMostlySilent = a->nearMostlySilent;
  out->clipped = a->clipWindow && a->lastClipFraction > 0;
  out->clipFraction = a->lastClipFraction;
}

int16_t ZeqAgc_AnalogAnalyse(tZeqAnalogAgc* a, const int16_t* ref, const int16_t* mic, int count, double digitalGain) {
  // nearActive and farActive still describe the previous chunk inside this loop; they are renewed
  // after it from the peaks gathered here. A null ref counts as silence, so it cannot make the far
  // end active.
  for (int n = 0; n < count; ++n) {
    const float m = Mag(mic[n]);
    const float r = ref ? Mag(ref[n]) : 0.0f;
    a->micPeak = fmaxf(floorf(a->micPeak * kPeakDecay), m);
    a->refPeak = fmaxf(floorf(a->refPeak * kPeakDecay), r);
    a->slowMic = fmaxf(m, floorf(a->slowMic * kSlowDecay));
    a->slowRef = fmaxf(r, floorf(a->slowRef * kSlowDecay));
    a->minMic = fmaxf(20.0f, fminf(a->minMic, a->slowMic));
    a->minRef = fmaxf(20.0f, fminf(a->minRef, a->slowRef));
    if (++a->floorCount >= 1024) {
      a->micFloor = fmaxf(20.0f, FloorStep(a->micFloor, a->minMic));
      a->refFloor = fmaxf(20.0f, FloorStep(a->refFloor, a->minRef));
      a->floorCount = 0;
      a->minMic = a->minRef = 32767;
    }
    if (a->farActive) a->refTracker = Track(a->refTracker, r);
    if (a->nearActive) a->micTracker = Track(a->micTracker, m);
    // After a peak at the clip level, the near tracker follows the microphone regardless of
    // activity for the next 16000 samples, while the echo tracker stands still. Outside that time
    // each learns only when its own source is likely alone or dominant.
    if (a->micPeak >= a->rec.clipLevel) {
      a->postClip = kPostClipHold;
    } else if (a->postClip > 0) {
      --a->postClip;
      a->nearTracker = Track(a->nearTracker, m);
    } else {
      if (a->farActive && a->farMostlySilent) a->echoTracker = Track(a->echoTracker, m);
      if (a->nearActive && !a->farActive && !a->nearMostlySilent) a->nearTracker = Track(a->nearTracker, m);
    }
  }
  if (a->micPeak > 6 * a->micFloor) a->nearHold = a->nearHoldLen;
  else a->nearHold -= count;
  const float k = digitalGain < 1.0 ? 7.0f : 6.0f;
  const bool wasFar = a->farActive;
  if (a->refPeak >= 1000 && a->refPeak > k * a->refFloor) a->farHold = a->farHoldLen;
  else a->farHold -= count;
  a->nearActive = a->nearHold > 0;
  a->farActive = a->farHold > 0;
  if (a->farActive) {
    // The two maxima are compared with each other, so both restart together with a new stretch of
    // far-end activity.
    if (!wasFar) a->maxRefGain = a->maxMicPeak = 0;
    a->maxRefGain = fmaxf(a->maxRefGain, float(a->refPeak * digitalGain));
    a->maxMicPeak = fmaxf(a->maxMicPeak, a->micPeak);
    a->farSeen = true;
  }
  if (a->nearActive) {
    ++a->active;
    if (a->micPeak > a->rec.clipLevel) ++a->clipped;
    // Echo is not the talker's level: where the talker is quieter than the
    // echo only chunks with far end count, else only those without.
    const bool quieter = a->nearLevel < EchoFactor(a) * a->echoLevel;
    if (a->mode == 1 || (quieter ? a->farActive : !a->farActive)) {
      ++a->counted;
      if (a->micPeak > a->target) ++a->aboveTarget;
      if (a->micPeak > a->mid) ++a->aboveMid;
      if (a->micPeak > a->rec.refLevel) ++a->aboveRef;
    }
  }
  // Long-term activity of both ends.
  const double b = count;
  // Leaky averages that rise faster than they fall: time constants of 2 s and 5 s at 16000 Hz.
  // Steady activity lifts a fraction from 0 to 0.33 in about 0.8 s; silence takes it from there to
  // 0.24 in about 1.6 s.
  a->nearFraction += a->nearActive ? (1 - a->nearFraction) * b / 32000 : -a->nearFraction * b / 80000;
  a->farFraction += a->farActive ? (1 - a->farFraction) * b / 32000 : -a->farFraction * b / 80000;
  if (a->nearFraction > 0.33) {
    a->nearWasHigh = true;
    // nearWasHigh keeps a stream that has not yet had speech from being reported as mostly silent.
    // The gap between 0.33 and 0.24 stops the flag from flickering.
    a->nearMostlySilent = false;
  } else if (a->nearWasHigh && a->nearFraction < 0.24) {
    a->nearMostlySilent = true;
  }
  if (a->farMostlySilent && a->farFraction > 0.75) a->farMostlySilent = false;
  else if (!a->farMostlySilent && a->farFraction < 0.7) a->farMostlySilent = true;
  if (a->nearFraction > 0.4) a->nearLevel = a->nearTracker / 65536.0;
  // Constant far-end activity leaves no usable echo measurement, so the level is dropped. Between
  // 0.6 and 0.9 the last latched value stands.
  if (a->farFraction > 0.9) a->echoLevel = 0;
  else if (a->farFraction < 0.6) a->echoLevel = a->echoTracker / 65536.0;
  // The target follows the loudspeaker's level every 3 s.
  a->targetSamples += count;
  if (a->targetSamples >= 3 * a->rate) {
    a->targetSamples = 0;
    if (a->mode != 1) {
      // With the default record, a loudspeaker level of 8000 gives 8000 + 2000 = 10000 in mode 0,
      // inside 5000 to 18000, and a mid level of 10000. The halving follows the clamp, so it can
      // take the target below lowLevel.
      double t = floor(a->refTracker / 65536.0);
      if (a->mode != 2 && a->mode != 3) t += floor(t / 4);
      t = fmin(fmax(t, a->rec.lowLevel), a->rec.target);
      if (digitalGain < 1.0 && a->maxMicPeak > a->maxRefGain) t = floor(t / 2);
      a->target = int16_t(t);
      a->mid = int16_t((a->target + a->rec.refLevel) / 2);
    }
  }
  a->samplesInWindow += count;
  if (a->samplesInWindow < a->windowSamples) return 0;
  const int16_t step = AnalogDecision(a);
  a->samplesInWindow = 0;
  a->active = a->clipped = a->counted = a->aboveTarget = a->aboveMid = a->aboveRef = 0;
  // Far-end activity that is still running must count for the next window as well, hence not
  // simply false.
  a->farSeen = a->farActive;
  return step;
}

// Applies the records of the current mode and rate.
static void ZeqAgc_Configure(tZeqGainControl* agc);

tZeqGainControl* ZeqAgc_Create(const ZEQ_tAllocator* allocator, int32_t micRate, int32_t speakerRate, int32_t mode,
                                       const ZeqGainSetup& setup) {
  if (!setup.getMicGain || !setup.setMicGain || !setup.micGainControlAvailable) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  tZeqGainControl* g = ZeqNew<tZeqGainControl>(allocator);
  if (!g) return nullptr;
  // Kept by value because Destroy frees the object through it.
  g->alloc_ = *allocator;
  g->setup_ = setup;
  g->micRate_ = micRate;
  g->speakerRate_ = speakerRate;
  g->mode_ = mode;
  const ZeqMicRecord base = {18000, 5000, 10000, 27000, 200, 65535, 124.0};
  for (int i = 0; i < 7; ++i) g->mic_[i] = base;
  g->mic_[2].lowLevel = g->mic_[3].lowLevel = g->mic_[6].lowLevel = 3000;
  // lowLevel equal to the target of 18000 pins the clamp in the target update, so these sets do
  // not follow the loudspeaker.
  g->mic_[4].lowLevel = g->mic_[5].lowLevel = 18000;
  g->outputRec_ = {16000, 10000, 27000, 50, 2.5, 1.0};
  g->speakerRec_ = {16000, 10000, 27000, 100, 2.0, 1.0};
  ZeqAgc_Configure(g);
  // Read before this unit writes any gain; Enable and Destroy put it back.
  g->foundGain_ = setup.getMicGain(setup.user);
  ZeqBandLevel_Init(&g->band_, micRate * 10);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return g;
}

void ZeqAgc_Destroy(tZeqGainControl* g) {
  if (!g) return;
  if (g->enabled_) g->setup_.setMicGain(g->setup_.user, g->foundGain_);
  // The entries are removed through the log, so the log must still exist here.
  if (g->log_)
    for (ZeqStateLogEntry* e : g->entries_) ZeqStateLog_RemoveEntry(g->log_, e);
  ZeqDelete(g, g->alloc_);
}

void ZeqAgc_Configure(tZeqGainControl* agc) {
  // Window counters, peaks and floors start over, and the output gain returns to one. The pre-gain
  // is not touched, so an attenuation in force carries on.
  ZeqAgc_AnalogReinit(&agc->analog_, agc->mic_[tZeqGainControl::SetIndex(agc->mode_)], agc->micRate_, agc->mode_);
  DigitalInit(&agc->output_, agc->outputRec_, agc->micRate_);
  agc->pre_.minDeviceGain = agc->setup_.micGainControlAvailable(agc->setup_.user) ? 6553 : 32767;
}

void ZeqAgc_Enable(tZeqGainControl* agc, bool on) {
  if (on == agc->enabled_) return;
  agc->enabled_ = on;
  // The starting gain must respect the cap of the current mode's set. The callbacks are called on
  // a change of state only, so enabling twice does not overwrite a gain adapted since.
  const uint16_t max = agc->mic_[tZeqGainControl::SetIndex(agc->mode_)].maxDeviceGain;
  agc->setup_.setMicGain(agc->setup_.user, on ? (max < kEnabledGain ? max : kEnabledGain) : agc->foundGain_);
}

void ZeqAgc_GetStatus(const tZeqGainControl* agc, ZeqAgcStatus* s) {
  ZeqAgc_AnalogStatus(&agc->analog_, &s->mic);
  // Must follow AnalogStatus, which writes zero into this field.
  s->mic.deviceGain = agc->setup_.getMicGain(agc->setup_.user);
  s->preGain = agc->pre_.gain;
  s->outputGain = agc->output_.gain;
  s->outputSpeech = agc->output_.speech;
  s->speakerGain = 1.0;
  s->speakerSpeech = 0;
}

void ZeqAgc_ProcessCaptureIn(tZeqGainControl* agc, const int16_t* far, int16_t* near, int count) {
  // Analysis sees the samples before the pre-gain is applied at the end of this function, so its
  // levels reflect the device alone.
  int16_t r = ZeqAgc_AnalogAnalyse(&agc->analog_, far, near, count, agc->pre_.gain);
  ZeqStateLog_Write(agc->log_, agc->entries_[tZeqGainControl::kEchoLevel], int32_t(agc->analog_.echoLevel));
  ZeqStateLog_Write(agc->log_, agc->entries_[tZeqGainControl::kNearLevel], int32_t(agc->analog_.nearLevel));
  ZeqStateLog_Write(agc->log_, agc->entries_[tZeqGainControl::kNearPeak], int32_t(agc->analog_.nearTracker / 65536.0));
  if (agc->analog_.refused1) ZeqStateLog_Write(agc->log_, agc->entries_[tZeqGainControl::kReset1], 1);
  if (agc->analog_.refused2) ZeqStateLog_Write(agc->log_, agc->entries_[tZeqGainControl::kReset2], 1);
  agc->analog_.refused1 = agc->analog_.refused2 = false;
  if (r != 0) {
    ZeqStateLog_Write(agc->log_, agc->entries_[tZeqGainControl::kAnalogRequest], r);
    if (agc->analog_.clipWindow) ZeqStateLog_WriteFloat(agc->log_, agc->entries_[tZeqGainControl::kClipRate], agc->analog_.lastClipFraction);
    const uint16_t g = agc->setup_.getMicGain(agc->setup_.user);
    // The pre-gain takes over at the ends of the device's range.
    const double want = agc->pre_.gain + 0.02 * r;
    if (g >= 65535) {
      agc->pre_.gain = fmax(1.0, fmin(1.0, want));
      agc->pre_.inverse = 1.0;
    } else if (g <= 100) {
      // A request of -8 at a pre-gain of 1 gives 0.84, and a following +3 gives 0.90. The lower
      // bound of 0.2 limits the inverse to 5.
      agc->pre_.gain = fmin(1.0, fmax(0.2, want));
      agc->pre_.inverse = 1.0 / agc->pre_.gain;
    }
    ZeqStateLog_WriteFloat(agc->log_, agc->entries_[tZeqGainControl::kInputGain], agc->pre_.gain);
    // While the pre-gain is below one it absorbs the request and the device stays put. Once it is
    // back at one, the same request goes on to raise the device gain.
    if (agc->pre_.gain != 1.0) r = 0;
    if (r != 0) {
      // The record's step converts the request to device units: with 124, a request of -8 moves
      // 30000 to 29008.
      int32_t next = int32_t(g) + int32_t(floor(r * agc->mic_[tZeqGainControl::SetIndex(agc->mode_)].step));
      const int32_t max = agc->mic_[tZeqGainControl::SetIndex(agc->mode_)].maxDeviceGain;
      if (next > max) next = max;
      if (next > 65535) next = 65535;
      if (next < agc->pre_.minDeviceGain) next = agc->pre_.minDeviceGain;
      if (next < 0) next = 0;
      if (next != g) {
        agc->setup_.setMicGain(agc->setup_.user, uint16_t(next));
        ZeqStateLog_Write(agc->log_, agc->entries_[tZeqGainControl::kAnalogGain], next);
        if (agc->analog_.clipWindow) ZeqStateLog_Write(agc->log_, agc->entries_[tZeqGainControl::kGainAfterClip], next);
      }
    }
  }
  if (agc->pre_.gain != 1.0)
    for (int n = 0; n < count; ++n) near[n] = ScaleSample(near[n], agc->pre_.gain);
}

void ZeqAgc_ProcessCaptureOut(tZeqGainControl* agc, int16_t* near, int count) {
  // Undone first, so the output control below works on the level the microphone delivered. Its
  // analysis then sees samples that already carry the output gain, which closes the loop; a new
  // gain applies from the next chunk.
  if (agc->pre_.inverse != 1.0)
    for (int n = 0; n < count; ++n) near[n] = ScaleSample(near[n], agc->pre_.inverse);
  if (agc->output_.gain > agc->output_.rec.maxGain) agc->output_.gain = agc->output_.rec.maxGain;
  if (agc->output_.gain != 1.0)
    for (int n = 0; n < count; ++n) near[n] = ScaleSample(near[n], agc->output_.gain);
  const int16_t s = DigitalAnalyse(&agc->output_, near, count);
  if (s != 0) {
    // With a record step of 1.0, a request of -50 changes a gain of 1 to about 0.9985. The
    // absolute value keeps the gain from turning negative and inverting the signal.
    agc->output_.gain = fmin(agc->output_.rec.maxGain, fabs(agc->output_.gain + double(int(s * agc->output_.rec.step)) / 32767.0));
    ZeqStateLog_WriteFloat(agc->log_, agc->entries_[tZeqGainControl::kOutputGain], agc->output_.gain);
  }
}

void ZeqAgc_SetStateLog(tZeqGainControl* agc, ZeqStateLog* log) {
  // Rows are matched to the entry enum by position, so both must keep the same order.
  static const struct {
    const char* name;
    int32_t kind, level;
  } kEntries[tZeqGainControl::kEntryCount] = {
      {"Analog AGC Gain", kStateInt, kStateLogLevel},   {"Analog AGC ret value", kStateInt, kStateLogLevel},
      {"Speaker AGC Gain", kStateFloat, kStateLogLevel}, {"Output AGC Gain", kStateFloat, kStateLogLevel},
      {"Input AGC Gain", kStateFloat, kStateLogLevel},  {"lNeFeSTA", kStateInt, kStateLogLevel + 1},
      {"lNeSTA", kStateInt, kStateLogLevel + 1},        {"lPreNeSTA", kStateInt, kStateLogLevel + 1},
      {"Clipping rate", kStateFloat, kStateLogLevel},   {"Gain after clipping ", kStateInt, kStateLogLevel},
      {"GainInc Reset1", kStateInt, kStateLogLevel},    {"GainInc Reset2", kStateInt, kStateLogLevel}};
  agc->log_ = log;
  if (!log) return;
  for (int i = 0; i < tZeqGainControl::kEntryCount; ++i)
    agc->entries_[i] = ZeqStateLog_AddEntry(log, ZEQ_MODULE_AGC, kEntries[i].level, kEntries[i].name, kEntries[i].kind);
}

void ZeqAgc_NormaliseLevel(tZeqGainControl* agc, int16_t* near, int count) { ZeqBandLevel_Process16(&agc->band_, near, near, count); }

void ZeqAgc_Reset(tZeqGainControl* agc) {
  // Configure sets the output gain to one; carrying it across avoids a jump in loudness. SetMode
  // and SetMicRate do not do this.
  const double g = agc->output_.gain;
  ZeqAgc_Configure(agc);
  agc->output_.gain = g;
}

void ZeqAgc_SetMode(tZeqGainControl* agc, int32_t mode) {
  agc->mode_ = mode;
  ZeqAgc_Configure(agc);
}

bool ZeqAgc_SetMicRate(tZeqGainControl* agc, int32_t rate) {
  if (rate != 8000 && rate != 16000) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  agc->micRate_ = rate;
  ZeqAgc_Configure(agc);
  // The filter coefficients belong to one rate, so the band filter restarts with the new set and
  // an empty history.
  ZeqBandLevel_Init(&agc->band_, rate * 10);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

bool ZeqAgc_SetSpeakerRate(tZeqGainControl* agc, int32_t rate) {
  if (rate != 8000 && rate != 16000) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  agc->speakerRate_ = rate;
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

bool ZeqAgc_SetParams(tZeqGainControl* agc, const ZeqOutputRecord& speaker, const ZeqMicRecord& mic, int32_t mode) {
  // Windows are counted in samples of a 32-bit word.
  const int32_t kMaxWindowMs = 60000;
  // Everything is checked before anything is stored, so a refused call leaves the records as they
  // were. At 16000 Hz the longest window gives windowMs * rate = 960000000, which still fits 32
  // bits.
  const bool ok = speaker.windowMs > 0 && speaker.windowMs <= kMaxWindowMs && speaker.maxGain > 0 &&
                  speaker.target > 0 && mic.windowMs > 0 && mic.windowMs <= kMaxWindowMs && mic.maxDeviceGain > 0 &&
                  mic.target > 0;
  if (!ok) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return false;
  }
  agc->speakerRec_ = speaker;
  agc->mic_[tZeqGainControl::SetIndex(mode)] = mic;
  // Modes 0 and 1 share a set, so the set indices are compared instead of the modes.
  if (tZeqGainControl::SetIndex(mode) == tZeqGainControl::SetIndex(agc->mode_)) ZeqAgc_Reset(agc);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return true;
}

void ZeqAgc_GetParams(const tZeqGainControl* agc, int32_t mode, ZeqOutputRecord* speaker, ZeqMicRecord* mic) {
  *speaker = agc->speakerRec_;
  *mic = agc->mic_[tZeqGainControl::SetIndex(mode)];
}

void ZeqAgc_SetCustomMaxGain(tZeqGainControl* agc, uint16_t value) {
  agc->mic_[6].maxDeviceGain = value;
  // In mode 6 this restarts the analysis and returns the output gain to one; in other modes the
  // cap waits until mode 6 is chosen.
  if (agc->mode_ == 6) ZeqAgc_Configure(agc);
}

}  // namespace zeq
