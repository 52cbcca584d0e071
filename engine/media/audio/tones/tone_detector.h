#pragma once

// Table-driven multi-frequency tone detection on 8000 Hz 16-bit samples in
// fixed point: Goertzel magnitudes over 100-sample blocks, per-tone patterns
// and a small state machine per pattern for durations and pauses.

#include <stddef.h>
#include <stdint.h>

struct ToneEvent {
  uint32_t code;   // the pattern's event code
  uint32_t flags;  // 0x1000 start, 0x4000 given up, 0x8000 end (+0x2000)
};

typedef void (*ToneEventCallback)(void* user, const ToneEvent* event);

// Program: word, minimum and maximum duration (units of 8 samples), then 20
// role codes of 4 bits, lowest nibble first.
struct ToneProgram {
  int16_t word;
  int16_t minDuration;
  int16_t maxDuration;
  uint16_t roles[5];
};

struct TonePattern {
  uint32_t codeWord;  // low 16 bits event code, high 16 bits program count
  const ToneProgram* programs;
};

enum tToneThreshold {
  kThrMinLevel = 0,
  kThrCeilingBase,
  kThrCeilingFactor,
  kThrLevelShare,
  kThrRepeatLimit,
  kThrFractionA,
  kThrFractionB,
  kThrFractionC,
  kThrFractionD,
  kThrFractionE,
  kThrTwist,
  kThrFractionF,
  kThrCount
};

struct ToneSetConfig {
  const int16_t* frequencies;
  int16_t step;
  int16_t thresholds[kThrCount];
  int16_t frequencyCount;
  int16_t patternCount;
  const TonePattern* patterns;
  const ToneProgram* pause;
};

struct ToneDetectorConfig {
  uint64_t size;
  void* user;
  ToneEventCallback callback;
  int16_t rate;
  int16_t levelScale;
  int32_t reserved;
  const ToneSetConfig* sets;
  int16_t setCount;
  int16_t history;
};

struct ToneDetector;

// The DTMF configuration (no callback set).
const ToneDetectorConfig* ToneDetector_DtmfConfig();

size_t ToneDetector_GetSize(const ToneDetectorConfig* config);
ToneDetector* ToneDetector_Init(void* memory, const ToneDetectorConfig* config);
void ToneDetector_Reset(ToneDetector* engine);
// With no callback configured, returns the oldest kept event (or null).
const ToneEvent* ToneDetector_Process(ToneDetector* engine, const int16_t* samples, size_t count);

// Introspection for tests: block length and the last block's magnitudes.
int ToneDetector_BlockLength(const ToneDetector* engine);
const int16_t* ToneDetector_LastMagnitudes(const ToneDetector* engine);
