#pragma once

// Float accumulator with a soft limiter: small sums pass almost unchanged,
// loud ones are compressed smoothly below full scale.

#include <stddef.h>
#include <stdint.h>

class tSoftLimitMixer {
 public:
  explicit tSoftLimitMixer(float limit);
  virtual ~tSoftLimitMixer() {}
  virtual void Clear(float* acc, size_t n);
  virtual void AddInt16(float* acc, const int16_t* src, size_t n);
  virtual void AddFloat(float* acc, const float* src, size_t n);
  // y = min(32767, sqrt(L^2 x^2 / (x^2 + L^2))), sign of x.
  virtual void ToInt16(int16_t* dst, const float* acc, size_t n);
  // y = min(1, sqrt(c x^2 / (x^2 + c))), c = (L / 32767)^2, sign of x.
  virtual void ToFloat(float* dst, const float* acc, size_t n);

 private:
  float m_limitSq;
  float m_floatLimitSq;
};

tSoftLimitMixer* CreateSoftLimitMixer(float limit);
