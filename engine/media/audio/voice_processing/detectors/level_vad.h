#pragma once

// Small detectors shared by the echo canceller and its gain control: a level
// detector that flags activity not dominated by low-frequency rumble, and a
// periodicity detector that flags voiced signal.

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
