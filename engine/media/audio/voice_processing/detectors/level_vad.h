#pragma once

// Small detectors shared by the echo canceller and its gain control: a level
// detector that flags activity not dominated by low-frequency rumble, a
// periodicity detector that flags voiced signal, and an output gain with
// limiter that brings a copy of a signal to a steady level below a ceiling.

#include <stdint.h>

struct LevelVad {
  int32_t hangover, remaining;
  float alpha, ratio, minPower;
  float power, filteredPower;
  double a[5], b[5];
  double x[5], y[5];
  bool active;
};

void LevelVad_Init(LevelVad* vad, int32_t rate, float ratio, float minimumLevel);
int LevelVad_Process(LevelVad* vad, const int16_t* samples, int count);

struct Periodicity {
  enum { kLine = 400, kMaxLags = 80 };
  int firstLag, lags;
  float corrRate, floorRate, maxLevel, factor;
  float line[2 * kLine];  // kept twice for contiguous reads
  int pos, fill;
  float corr[kMaxLags];
  float e0, e1, peak, voicedFraction;
  bool voiced;
};

void Periodicity_Init(Periodicity* p, int32_t rate, float maxLevel, float factor);
bool Periodicity_Process(Periodicity* p, const int16_t* samples, int count);

struct LimiterConfig {
  int32_t rate;
  int16_t ceiling, threshold;
  float initialGain, maxGain, riseTime, fallTime;
};

struct Limiter {
  enum { kTaps = 15 };
  LimiterConfig config;
  float gain, ceiling, target;
  float riseRate, fallRate;
  float slowDecay, fastDecay;
  float targetScale, levelScale;
  float outPeak, filteredPeak, inPeak;
  float background, backgroundRise, backgroundFall;
  float slowLevel;
  float line[2 * kTaps];  // kept twice for contiguous reads
  int pos;
  bool transient;
  int32_t hangover, hangoverCount;
  float bound;
  int32_t countdown, reload;
};

void Limiter_Init(Limiter* limiter, const LimiterConfig& config);
void Limiter_Process(Limiter* limiter, const int16_t* in, int16_t* out, int count);
