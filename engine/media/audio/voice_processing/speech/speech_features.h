#pragma once

// The two features of the speech detector on high-passed 8 kHz blocks of
// 160 floats in 16-bit scale: a statistical-model speech likelihood from a
// 256-point spectrum with an adaptive noise estimate, and a periodicity
// measure from long-term prediction.

#include <stdint.h>

class tSpectralLikelihood {
 public:
  enum { kWindow = 160, kBins = 128 };
  tSpectralLikelihood();
  ~tSpectralLikelihood();
  tSpectralLikelihood(const tSpectralLikelihood&) = delete;
  tSpectralLikelihood& operator=(const tSpectralLikelihood&) = delete;

  // The likelihood sum L of one window.
  float Analyse(const float* window);
  // p = L'/(1 + L') with L' = max(0, L/128); 0 for the first three.
  float Likelihood(const float* window);
  void Reset();
  bool IsValid() const { return m_block != nullptr; }

 private:
  bool m_first = true;
  int32_t m_count = 0;
  int32_t m_warmUp = 0;
  float* m_block = nullptr;  // A, B, C, D, E, F: kBins each, 16-byte aligned
  float *m_a, *m_b, *m_c, *m_d, *m_e, *m_f;
};

class tPeriodicityMeter {
 public:
  enum { kHistory = 120, kBlock = 160, kSize = kHistory + kBlock };
  tPeriodicityMeter();
  ~tPeriodicityMeter();
  tPeriodicityMeter(const tPeriodicityMeter&) = delete;
  tPeriodicityMeter& operator=(const tPeriodicityMeter&) = delete;

  // 1 for a block its own past predicts perfectly, 0 for none at all.
  float Measure(const float* block);
  void Reset();
  bool IsValid() const { return m_memory != nullptr; }

 private:
  int OpenLoopPitch(const float* s) const;
  int RefineLag(const float* xs, float* ys, int guess, int previous, bool follow) const;

  float* m_memory = nullptr;
  float* m_x = nullptr;
  float* m_y = nullptr;
};
