#pragma once

// Controller of the echo canceller: owns the processor, the gain control and
// the reinit monitor, runs the capture chain on aligned blocks, tracks peaks
// and the playback levels, detects microphone activity and answers messages.

#include <stdint.h>

#include "engine/media/audio/voice_processing/echo/zeq.h"
#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "engine/media/audio/voice_processing/echo/zeq_auto_mode.h"
#include "engine/media/audio/voice_processing/echo/zeq_state_log.h"
#include "engine/media/audio/voice_processing/gain/zeq_gain_control.h"

namespace zeq {

struct ZeqMicActivity {
  int32_t rate;
  bool active;
  float fastPeak, slowPeak;
  int32_t level, level2;
  double level16, level2_16;
  int32_t hold, holdLength;
  int32_t samples;
  float runningMin;
};

struct ZeqPlaybackLevels {
  uint16_t blocks;
  int32_t noiseBlocks;
  int32_t stored;
  float noise, speech, threshold;
};

// Reinit monitor; the elapsed samples of each step drive the far-end pause rule.
struct ZeqReinitInput {
  bool farMostlySilent;
  uint16_t newGain;
  bool converged, gainChanged, resync;
  int16_t micPeak, residual;
  int32_t elapsed;
};
struct ZeqReinitOutput {
  int32_t kind;
  bool resetGain, reinitProcessor;
};
struct ZeqReinit {
  int32_t pause;
  ZEQ_tAllocator alloc;
  bool counting;
  int32_t lastGain;
  int16_t switches[6];
  // "ReInit ZEQ" of the controller's state log; none writes nothing.
  ZeqStateLog* log;
  ZeqStateLogEntry* entry;
};
struct ZeqReinitSetup {
  const ZEQ_tAllocator* allocator;
  const int16_t* switches;  // six
  ZeqStateLog* log;         // may be null
  uint16_t micGain;
};
// Null setup, allocator or switches: last error 2; no memory: 1.
ZeqReinit* ZeqReinit_Create(const ZeqReinitSetup* setup);
void ZeqReinit_Destroy(ZeqReinit* monitor);
// Null arguments: last error 2.
void ZeqReinit_Check(ZeqReinit* monitor, const ZeqReinitInput* in, ZeqReinitOutput* out);
void ZeqReinit_GetSwitches(const ZeqReinit* monitor, int16_t* out);

struct ZeqCtl {
  int32_t Mode() const { return mode_; }
  ZeqAec* Processor() { return aec_; }
  tZeqGainControl* GainControl() { return agc_; }
  const ZeqMicActivity& MicActivity() const { return activity_; }
  tZeqAutoMode* AutoMode() { return auto_; }
  uint16_t MicPeak() const { return micPeak_; }
  uint16_t SpeakerPeak() const { return spkPeak_; }
  static int32_t ProcessedSamples(void* self) { return static_cast<ZeqCtl*>(self)->processed_; }

  ZEQ_tAllocator alloc_;
  ZEQ_tGainAccess access_;
  ZEQ_tPcmTrace trace_ = {0, nullptr, nullptr};
  ZEQ_tFormat format_;
  int32_t mode_ = 0;
  ZeqAec* aec_ = nullptr;
  tZeqGainControl* agc_ = nullptr;
  tZeqAutoMode* auto_ = nullptr;
  ZeqStateLog* log_ = nullptr;
  ZeqStateLog* log2_ = nullptr;
  ZeqStateLogEntry* modeEntry_ = nullptr;
  ZeqStateLogEntry* msgEntry_ = nullptr;
  ZeqStateLogEntry* enableEntry_ = nullptr;
  ZeqReinit* reinit_ = nullptr;
  ZeqMicActivity activity_;
  ZeqPlaybackLevels levels_;
  bool generalFlag_ = true, tracingFlag_ = true, reinitFlag_ = true;
  bool aecActive_ = true, agcActive_ = true, autoActive_ = true;
  bool aecAllowed_ = true, agcAllowed_ = true, autoAllowed_ = true;
  bool gainChanged_ = false, resync_ = false;
  uint16_t newGain_ = 0;
  uint16_t micPeak_ = 0, spkPeak_ = 0;
  uint16_t micCap_ = 65535, spkCap_ = 65535;
  int32_t processed_ = 0;
};

ZeqCtl* ZeqCtl_Create(const ZEQ_tCreateParams* params);
void ZeqCtl_Destroy(ZeqCtl* ctl);

// count: a multiple of 32; near in place, far aligned with it.
void ZeqCtl_ProcessCapture(ZeqCtl* ctl, int16_t* near, const int16_t* far, int count);
void ZeqCtl_Dispatch(ZeqCtl* ctl, int32_t message, void* argument);
void ZeqCtl_Query(ZeqCtl* ctl, int32_t number, void* out);
void ZeqCtl_GetParams(ZeqCtl* ctl, int32_t module, void* record, int32_t size, int32_t modeIndex);
void ZeqCtl_SetParams(ZeqCtl* ctl, int32_t module, const void* record, int32_t size, int32_t modeIndex);
void ZeqCtl_TrackPeak(ZeqCtl* ctl, const int16_t* samples, int count, bool microphone);
void ZeqCtl_EstimatePlaybackLevels(ZeqCtl* ctl, const int16_t* samples, int count);
inline void ZeqCtl_PlaybackLevels(const ZeqCtl* ctl, float* speech, float* noise) {
  *speech = ctl->levels_.speech;
  *noise = ctl->levels_.noise;
}
inline int ZeqCtl_CaptureBlock() { return ZeqAec_CaptureBlock(); }
// Samples the processor's overlap-add holds back while it runs.
int ZeqCtl_CaptureDelay(const ZeqCtl* ctl);


}  // namespace zeq
