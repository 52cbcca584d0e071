#pragma once

// The canceller's processor: eight mode records, the 32-sample block
// pipeline (128-point analysis with 4x overlap, 65 bins), the partitioned
// per-bin adaptive filter with a main and a shadow filter, the delay
// estimator, residual echo suppression, noise suppression, comfort noise and
// the per-sample output gain. Each processor owns its mode records.

#include <stdint.h>

#include <complex>

#include "engine/media/audio/voice_processing/detectors/level_vad.h"
#include "engine/media/audio/voice_processing/echo/zeq_delay.h"
#include "engine/media/audio/voice_processing/echo/zeq_types.h"

namespace zeq {

enum EcState {
  kFullDuplex = 0,
  kHalfDuplexFd = 1,
  kHalfDuplexTd = 2,
  kSpeakerMute = 3,
  kHeadsetTransparent = 4,
  kHeadset = 5,
};

const char* EcStateName(int state);

// Core flag bits.
enum {
  kFlagArmed = 1 << 0,
  kFlagAdapt = 1 << 1,
  kFlagReceive = 1 << 2,
  kFlagBelowHalf = 1 << 3,
  kFlagShadowAllowed = 1 << 4,
  kFlagNlp = 1 << 5,
  kFlagDoubleTalk = 1 << 6,
  kFlagConverged = 1 << 7,
};

struct ZeqAecModeParams {
  uint16_t flags;
  int16_t echoTail;  // units of 4 ms
  int16_t gainRampShift;
  int16_t gainFloor;  // Q15
  int16_t nsOn;
  int16_t nsFloor;  // Q15
  int16_t dtThresholdFactor;
  int16_t cngOn;
  int16_t nlpMixLimit;
  int16_t softStart;
  int16_t coreE;
  int16_t coreF;
  int16_t tonalThreshold;
  int16_t customPresent;
  int16_t customValue;
  double dtFactors[2];
  int16_t residualFactor;
  int16_t state;
  int16_t suppressionGainsOn;
  double micGain, refGain;
  const int16_t* weights;  // 65 entries, Q15, or null
  int16_t echoReturnRatio;
  int16_t tablePresent;
  int16_t responseParam;
  int16_t altSwitch;
};

struct ZeqAecParams {
  int32_t echoTail;
  int16_t nsOn;
  int16_t nlpOn;
  int16_t cngOn;
  int16_t suppressionGainsOn;
  int16_t coreE;
  int16_t customPresent;
  int16_t customValue;
};
static_assert(sizeof(ZeqAecParams) == 20, "parameter record is 20 bytes");

struct ZeqAecCustom {
  int16_t customValue;
  double micGain, refGain;
  int32_t responseLength;
  const int32_t* responseTable;
  int16_t responseParam;
};

struct ZeqAecStats {
  int32_t mode;
  int16_t flags;
  int16_t softStart;
  int16_t refPeak, micPeak, residualLevel;
  int16_t refAboveFloor, residualAboveNoise;
  int16_t nearSpeech;
  int16_t voiced, outputActive;
  int16_t residualAboveNoise2;
  int32_t echoRef, echoMic, echoResidual;
  int16_t nearNoiseThreshold;
  int32_t spare;
  int16_t converged;
  double meanXi;
  // Beyond the record: figures the tests and the controller read.
  int16_t farActive;
  int16_t delayBlocks;
};

struct ZeqAecCore;
class ZeqStateLog;
struct ZeqStateLogEntry;

struct ZeqAec {
  static int RecordIndex(int32_t mode) { return mode >= 1 && mode <= 7 && mode != 4 ? mode : 0; }
  int32_t CaptureRate() const { return captureRate_; }
  int32_t PlaybackRate() const { return playbackRate_; }
  int32_t Mode() const { return mode_; }
  bool Ns() const { return switches_[0]; }
  bool Nlp() const { return switches_[1]; }
  bool Cng() const { return switches_[2]; }
  const ZeqAecModeParams& Record(int32_t modeIndex) const { return records_[RecordIndex(modeIndex)]; }

  ZEQ_tAllocator alloc_;
  int32_t mode_ = 0;
  int32_t captureRate_ = 16000;
  int32_t playbackRate_ = 16000;
  int32_t partitions_ = 0;
  float* buffer_ = nullptr;
  int16_t* table_ = nullptr;
  bool switches_[3] = {true, true, true};
  uint32_t processed_ = 0;
  ZeqAecModeParams records_[8];
  ZeqAecCore* core_ = nullptr;
  ZeqStateLog* log_ = nullptr;
  ZeqStateLog* log2_ = nullptr;
  ZeqStateLogEntry* modeEntry_ = nullptr;
  ZeqStateLogEntry* stateEntry_ = nullptr;
  ZeqStateLogEntry* reinitEntry_ = nullptr;
  int loggedState_ = -1;
  uint16_t loggedFlags_ = 0;
};

ZeqAec* ZeqAec_Create(const ZEQ_tAllocator* allocator, const ZeqAecCustom* custom, int32_t mode, int32_t captureRate,
                      int32_t playbackRate);
void ZeqAec_Destroy(ZeqAec* aec);

// count: a multiple of 32. near is processed in place.
void ZeqAec_Process(ZeqAec* aec, const int16_t* far, int16_t* near, int count);
void ZeqAec_Reinit(ZeqAec* aec, int kind);
void ZeqAec_ResetAdaptation(ZeqAec* aec);
bool ZeqAec_SetMode(ZeqAec* aec, int32_t mode);
bool ZeqAec_SetCaptureRate(ZeqAec* aec, int32_t rate);
inline void ZeqAec_SetPlaybackRate(ZeqAec* aec, int32_t rate) { aec->playbackRate_ = rate; }
// Samples of the blocks the processor runs on.
int ZeqAec_CaptureBlock();
// Samples between a block going in and coming out of the overlap-add.
int ZeqAec_OverlapDelay();

bool ZeqAec_GetParams(const ZeqAec* aec, ZeqAecParams* out, int32_t modeIndex);
bool ZeqAec_SetParams(ZeqAec* aec, const ZeqAecParams* in, int32_t modeIndex);
void ZeqAec_GetCurrentParams(const ZeqAec* aec, ZeqAecParams* out);
bool ZeqAec_SetCustom(ZeqAec* aec, const ZeqAecCustom* custom);

void ZeqAec_SetNs(ZeqAec* aec, bool on);
void ZeqAec_SetNlp(ZeqAec* aec, bool on);
void ZeqAec_SetCng(ZeqAec* aec, bool on);
void ZeqAec_SetGainBelowUnity(ZeqAec* aec, bool below);
void ZeqAec_GetStats(const ZeqAec* aec, ZeqAecStats* stats);
// The half-duplex noise estimate of a bin (0-64), or with refined 0-15 one
// of the refined powers of bins 0-7; 0 for any other pair.
double ZeqAec_HalfDuplexNoise(const ZeqAec* aec, int bin, int refined = -1);
// Registers "Aec mode:" and "ec state:" in log and the reinit texts'
// entry in log2; both logs must outlive the processor.
void ZeqAec_SetStateLogs(ZeqAec* aec, ZeqStateLog* log, ZeqStateLog* log2);


}  // namespace zeq
