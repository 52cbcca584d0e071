#pragma once

// Pitch shifting that keeps the block length: each block is resampled to
// another length by linear interpolation, and the result is spliced back to
// the block length (a repeated stretch when shorter, a dropped one when
// longer, each joint crossfaded). Two passes in series make strong upward
// shifts.

#include <stdint.h>

#include <vector>

class tSpliceResampler {
 public:
  enum { kMaxInput = 2000 };
  tSpliceResampler();
  void Reset();
  // Input length n, wanted output length (before its limits).
  void Configure(int32_t n, int32_t length);
  void Process(const int16_t* x, int16_t* out);
  int32_t OutputLength() const { return m_length; }
  int32_t Carry() const { return m_carry; }

 private:
  void Stretch(const double* x);
  void Compress();
  void AppendAfterCarry(int32_t count);

  int32_t m_configured = 0;
  int32_t m_n = 0;
  int32_t m_length = 0;
  int32_t m_carry = 0;
  std::vector<double> m_input, m_resampled, m_acc;
};

class tSpliceShifter {
 public:
  tSpliceShifter();
  void Reset();
  // Each block of n samples comes out with its pitch scaled by n/m.
  void Configure(int32_t n, int32_t m);
  // Source and destination of n samples; they may be the same array.
  void Process(const int16_t* source, int16_t* destination);
  double FirstRatio() const { return m_r1; }
  double SecondRatio() const { return m_r2; }

 private:
  int32_t m_n = 0;
  int32_t m_l1 = 0, m_l2 = 0;
  double m_r1 = 1, m_r2 = 1;
  std::vector<int16_t> m_middle;
  tSpliceResampler m_first, m_second;
};
