#pragma once

// Gain control of the echo canceller: the microphone's analogue (device)
// gain steered from level and clipping statistics over 200 ms windows, a
// digital pre-gain where the device gain cannot go lower, a digital output
// level control after the canceller and the level-normalising band filter.
// Each instance owns its configuration sets.

#include <stdint.h>

#include "engine/media/audio/voice_processing/detectors/level_vad.h"
#include "engine/media/audio/voice_processing/echo/zeq_types.h"
#include "engine/media/audio/voice_processing/gain/zeq_band_level.h"

namespace zeq {

class ZeqStateLog;
struct ZeqStateLogEntry;

struct ZeqGainSetup {
  void* user;
  uint16_t (*getMicGain)(void* user);
  uint16_t (*setMicGain)(void* user, uint16_t gain);
  int32_t (*micGainControlAvailable)(void* user);
};

struct ZeqMicRecord {
  int16_t target, lowLevel, refLevel, clipLevel;
  int32_t windowMs;
  uint16_t maxDeviceGain;
  double step;
};

struct ZeqOutputRecord {
  int16_t target, refLevel, clipLevel;
  int32_t windowMs;
  double maxGain;
  double step;
};

// Analogue gain analysis over windows of the microphone signal.
struct tZeqAnalogAgc {
  ZeqMicRecord rec;
  int32_t rate;
  int32_t windowSamples, samplesInWindow;
  float micPeak, refPeak, slowMic, slowRef, micFloor, refFloor, minMic, minRef;
  int32_t floorCount;
  int32_t nearHold, farHold, nearHoldLen, farHoldLen;
  int32_t active, clipped, counted, aboveTarget, aboveMid, aboveRef;
  bool stable;
  bool nearActive, farActive;
  double lastClipFraction;
  bool clipWindow;
  // Echo guard and target: peak trackers (Q16), latched levels, long-term
  // activity fractions, maxima during far-end activity.
  int32_t mode;
  int16_t target, mid;
  double nearTracker, echoTracker, refTracker, micTracker;
  double nearLevel, echoLevel;
  double nearFraction, farFraction;
  bool nearMostlySilent, nearWasHigh, farMostlySilent;
  float maxRefGain, maxMicPeak;
  bool farSeen;
  int32_t postClip, targetSamples;
  // Idle handling: pending decreases, countdown in windows, boost pacing.
  int32_t pending, idle, boostPacing;
  // Increases refused by the echo guard (1) or for a mostly silent near end (2).
  bool refused1, refused2;
};

// The microphone part of the gain control's status.
struct ZeqAgcMicStatus {
  uint16_t deviceGain;
  int64_t reserved;
  int32_t nearLevel, echoLevel;  // latched
  int16_t nearActive, farMostlySilent, nearMostlySilent;
  // 1 when the last chunk ended a window with clipping.
  int16_t clipped;
  // Of the last window with near-end activity.
  double clipFraction;
};

struct ZeqAgcStatus {
  ZeqAgcMicStatus mic;
  double preGain;
  double outputGain;
  int16_t outputSpeech;
  // The loudspeaker controller is never run: its gain stays 1.
  double speakerGain;
  int16_t speakerSpeech;
};

// Mode 1 counts every active chunk and keeps its target; the echo level
// survives a new configuration when keepEcho is given.
void ZeqAgc_AnalogInit(tZeqAnalogAgc* agc, const ZeqMicRecord& rec, int32_t rate, int32_t mode = 0,
                       const tZeqAnalogAgc* keepEcho = nullptr);
// A new configuration of the same unit that keeps the echo level.
void ZeqAgc_AnalogReinit(tZeqAnalogAgc* agc, const ZeqMicRecord& rec, int32_t rate, int32_t mode);
// Everything of the microphone status but the device gain.
void ZeqAgc_AnalogStatus(const tZeqAnalogAgc* agc, ZeqAgcMicStatus* out);
// Per chunk; returns the request in device gain steps (0 = keep).
// digitalGain: the pre-gain applied before the canceller.
int16_t ZeqAgc_AnalogAnalyse(tZeqAnalogAgc* agc, const int16_t* ref, const int16_t* mic, int count,
                             double digitalGain = 1.0);

// Digital level control after the canceller.
struct tZeqDigitalAgc {
  ZeqOutputRecord rec;
  int32_t rate, windowSamples, samplesInWindow;
  double gain;
  float peak, slowPeak, floorLevel, minPeak;
  int32_t floorCount, nearHold, nearHoldLen;
  int32_t active, clipped, counted, aboveTarget, aboveMid, aboveRef;
  bool stable;
  bool speech;  // the last chunk's
  LevelVad vad;
  Periodicity period;
};

// Digital pre-gain before the canceller, undone after it; used where the
// device gain cannot go lower (or higher).
struct tZeqPreGain {
  double gain = 1.0, inverse = 1.0;
  uint16_t minDeviceGain = 6553;
};

struct tZeqGainControl {
  static int SetIndex(int32_t mode) { return mode >= 2 && mode <= 6 ? mode : 0; }
  enum {
    kAnalogGain, kAnalogRequest, kSpeakerGain, kOutputGain, kInputGain, kEchoLevel, kNearLevel, kNearPeak,
    kClipRate, kGainAfterClip, kReset1, kReset2, kEntryCount
  };

  double PreGain() const { return pre_.gain; }
  double OutputGain() const { return output_.gain; }
  bool FarMostlySilent() const { return analog_.farMostlySilent; }
  bool NearMostlySilent() const { return analog_.nearMostlySilent; }
  const tZeqAnalogAgc& Analog() const { return analog_; }
  bool LastWindowClipped() const { return analog_.clipWindow; }
  int32_t Mode() const { return mode_; }
  int32_t MicRate() const { return micRate_; }
  int32_t SpeakerRate() const { return speakerRate_; }

  ZEQ_tAllocator alloc_;
  ZeqGainSetup setup_;
  int32_t micRate_ = 16000, speakerRate_ = 16000, mode_ = 0;
  ZeqMicRecord mic_[7];
  ZeqOutputRecord outputRec_;
  // The loudspeaker record, one for all modes; no step of the canceller runs
  // that controller.
  ZeqOutputRecord speakerRec_;
  tZeqAnalogAgc analog_ = {};
  ZeqStateLog* log_ = nullptr;
  ZeqStateLogEntry* entries_[kEntryCount] = {};
  tZeqDigitalAgc output_;
  ZeqBandLevel band_;
  tZeqPreGain pre_;
  uint16_t foundGain_ = 0;
  bool enabled_ = false;
};

tZeqGainControl* ZeqAgc_Create(const ZEQ_tAllocator* allocator, int32_t micRate, int32_t speakerRate, int32_t mode,
                               const ZeqGainSetup& setup);
void ZeqAgc_Destroy(tZeqGainControl* agc);

// Samples of the capture chunks the unit takes.
inline int ZeqAgc_GetCaptureChunk() { return 32; }
void ZeqAgc_Enable(tZeqGainControl* agc, bool on);
// The device gain is read through the setup's callback.
void ZeqAgc_GetStatus(const tZeqGainControl* agc, ZeqAgcStatus* status);
void ZeqAgc_ProcessCaptureIn(tZeqGainControl* agc, const int16_t* far, int16_t* near, int count);
void ZeqAgc_ProcessCaptureOut(tZeqGainControl* agc, int16_t* near, int count);
void ZeqAgc_NormaliseLevel(tZeqGainControl* agc, int16_t* near, int count);
void ZeqAgc_Reset(tZeqGainControl* agc);
void ZeqAgc_SetMode(tZeqGainControl* agc, int32_t mode);
bool ZeqAgc_SetMicRate(tZeqGainControl* agc, int32_t rate);
bool ZeqAgc_SetSpeakerRate(tZeqGainControl* agc, int32_t rate);
inline bool ZeqAgc_IsGainBelowUnity(const tZeqGainControl* agc) { return agc->pre_.gain < 1.0; }
// Registers the unit's entries; the log must outlive the unit. Per-chunk
// levels are written one level above the others.
void ZeqAgc_SetStateLog(tZeqGainControl* agc, ZeqStateLog* log);
// Mode 6 gets the custom cap; the other sets are left as they are.
void ZeqAgc_SetCustomMaxGain(tZeqGainControl* agc, uint16_t value);
// The loudspeaker record and the microphone record of a mode's set.
void ZeqAgc_GetParams(const tZeqGainControl* agc, int32_t mode, ZeqOutputRecord* speaker, ZeqMicRecord* mic);
// Replaces the microphone record of a mode's set and the loudspeaker
// record; a record of the current mode takes effect at once. False (last
// error 2) for a target, gain or window that is not positive, or a window
// over 60 s.
bool ZeqAgc_SetParams(tZeqGainControl* agc, const ZeqOutputRecord& speaker, const ZeqMicRecord& mic, int32_t mode);


}  // namespace zeq
