#pragma once

// The Wexlana echo canceller's outer interface: a plain function set over an
// opaque instance, steered by numbered messages. The audio thread is its only
// client and serialises every call.

#include <stdint.h>

#include "engine/media/audio/voice_processing/echo/zeq_types.h"

extern "C" {

typedef struct {
  int32_t playbackRate;
  int32_t captureRate;
  int32_t mode;
  int32_t spare;
} ZEQ_tFormat;

typedef struct {
  void* user;
  uint16_t (*getMicGain)(void* user);
  uint16_t (*setMicGain)(void* user, uint16_t gain);
  int32_t (*micGainControlAvailable)(void* user);
  int32_t (*spkGainControlAvailable)(void* user);
  uint16_t (*getSpkGain)(void* user);
  uint16_t (*setSpkGain)(void* user, uint16_t gain);
} ZEQ_tGainAccess;

typedef struct {
  void* user;
  void (*write)(void* user, const char* text);
  int32_t level;
} ZEQ_tLogSink;

typedef struct {
  int32_t flags;
  void* user;
  void (*write)(void* user, const void* data, int32_t count, int32_t flag);
} ZEQ_tPcmTrace;

typedef struct {
  int16_t switches[6];
} ZEQ_tReinitSwitches;

typedef struct {
  int64_t reserved0;
  uint16_t micGainCap;
  int16_t reserved1;
  uint16_t spkGainCap;
  int16_t reserved2[3];
  int16_t customValue;
  int32_t micInputGain;  // fraction of 2147483647
  int32_t refInputGain;
  int16_t customValue2;
  int32_t responseLength;
  const int32_t* responseTable;
} ZEQ_tCustomMode;

typedef struct {
  const ZEQ_tAllocator* allocator;
  const ZEQ_tFormat* format;
  const ZEQ_tGainAccess* gainAccess;
  const ZEQ_tLogSink* logSink;
  const ZEQ_tLogSink* stateLogSink;
  const ZEQ_tPcmTrace* pcmTrace;
  const ZEQ_tReinitSwitches* reinitSwitches;
  const ZEQ_tCustomMode* customMode;
} ZEQ_tCreateParams;

enum {
  ZEQ_MSG_RE_SYNCH = 0,
  ZEQ_MSG_RESTART = 1,
  ZEQ_MSG_MIC_GAIN_CHANGED = 2,
  ZEQ_MSG_MODE_GET = 3,
  ZEQ_MSG_MODE_SET = 4,
  ZEQ_MSG_NS_GET = 5,
  ZEQ_MSG_NS_SET = 6,
  ZEQ_MSG_NLP_GET = 7,
  ZEQ_MSG_NLP_SET = 8,
  ZEQ_MSG_CNG_GET = 9,
  ZEQ_MSG_CNG_SET = 10,
  ZEQ_MSG_MIC_SAMPLING_RATE_GET = 11,
  ZEQ_MSG_MIC_SAMPLING_RATE_SET = 12,
  ZEQ_MSG_SPK_SAMPLING_RATE_GET = 13,
  ZEQ_MSG_SPK_SAMPLING_RATE_SET = 14,
  ZEQ_MSG_LOGGING_SET = 15,
  ZEQ_MSG_PCM_TRACING_GET = 16,
  ZEQ_MSG_PCM_TRACING_SET = 17,
  ZEQ_MSG_MODULE_ENABLE_GET = 18,
  ZEQ_MSG_MODULE_ENABLE_SET = 19,
  ZEQ_MSG_CHECK_MIC_GAIN = 20,
  ZEQ_MSG_CHECK_SPK_GAIN = 21,
  ZEQ_MSG_INPUT_DEVICE_MUTED = 22,
  ZEQ_MSG_OUTPUT_DEVICE_MUTED = 23,
  ZEQ_MSG_SETDELAY = 24,
};

// Argument of a MODE_SET message: the mode and, for mode 6, the custom record.
typedef struct {
  int32_t mode;
  const ZEQ_tCustomMode* custom;
} ZEQ_tModeSet;

// Arguments of MODULE_ENABLE_GET / _SET and LOGGING_SET.
typedef struct {
  int32_t module;
  uint8_t value;
} ZEQ_tModuleEnable;

// Output of query 7: peaks, the near-end speech flag and two echo ratios
// (residual / microphone, microphone / reference; 0 when undefined).
typedef struct {
  uint16_t micPeak;
  uint16_t spkPeak;
  int16_t residualAboveNoise;
  double residualToMic;
  double micToRef;
} ZEQ_tLevels;

// Output of query 5: the automatic mode unit's window statistics.
typedef struct {
  int32_t window;    // samples
  int32_t modeCode;  // modes 1, 2, 3 as 0, 1, 2; others 3
  int32_t total;     // samples of the current window
  int32_t blocks;    // counted blocks of the current window
  int32_t events[3];
  double stats[3];  // event counts per block of the last window
  double smoothed;
  int32_t answer;
} ZEQ_tAutoModeState;

// Query 4: the gain control's loudspeaker and microphone records of the
// current mode, each with its rate; the caller gives both records.
typedef struct {
  int16_t target, refLevel, clipLevel;
  int32_t windowMs;
  double maxGain, step;
  int32_t rate;
} ZEQ_tAgcLevelRecord;

typedef struct {
  int16_t target, lowLevel, refLevel, clipLevel;
  int32_t windowMs;
  uint16_t maxDeviceGain;
  double step;
  int32_t rate;
} ZEQ_tAgcMicRecord;

typedef struct {
  ZEQ_tAgcLevelRecord* speaker;
  ZEQ_tAgcMicRecord* mic;
} ZEQ_tAgcRecords;

// Query 0: each pointer is filled as by the query named (a null one is
// skipped and the query answers last error 2).
typedef struct {
  ZEQ_tFormat* format;           // query 1
  void* aecParams;               // query 3, the processor's 20-byte record
  ZEQ_tAutoModeState* autoMode;  // query 5
  int16_t* reinitSwitches;       // query 6, six values
  ZEQ_tLevels* levels;           // query 7
  int16_t* traceFlags;           // query 2
  ZEQ_tAgcRecords* agc;          // query 4
} ZEQ_tState;

typedef struct ZEQ_tInstance ZEQ_tInstance;

ZEQ_tInstance* ZEQ_Create(const ZEQ_tCreateParams* params);
void ZEQ_Destroy(ZEQ_tInstance* instance);
void ZEQ_ProcessCapture(ZEQ_tInstance* instance, int16_t* samples, int32_t count, int32_t delayMs, int32_t skew);
void ZEQ_PushPlayback(ZEQ_tInstance* instance, const int16_t* samples, int32_t count);
void ZEQ_SendMessage(ZEQ_tInstance* instance, int32_t message, void* argument);
void ZEQ_Query(ZEQ_tInstance* instance, int32_t query, void* out);
void ZEQ_GetPlaybackLevels(ZEQ_tInstance* instance, float* speech, float* noise);
// Samples by which the processed capture lags the capture handed in: none
// while starting up or muted, the delay line's block and, while the
// canceller runs, its overlap.
int32_t ZEQ_GetCaptureDelay(ZEQ_tInstance* instance);
void ZEQ_GetParams(ZEQ_tInstance* instance, int32_t module, void* record, int32_t size, int32_t modeIndex);
void ZEQ_SetParams(ZEQ_tInstance* instance, int32_t module, const void* record, int32_t size, int32_t modeIndex);
}
