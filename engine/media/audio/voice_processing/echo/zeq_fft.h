#pragma once

// 128-point complex FFT of the canceller's block pipeline.

#include <complex>

namespace zeq {

class ZeqFft128 {
 public:
  enum { kSize = 128 };
  ZeqFft128();
  // In place; inverse is unscaled (the caller divides by 128).
  void Forward(std::complex<float>* a) const { Run(a, false); }
  void Inverse(std::complex<float>* a) const { Run(a, true); }

 private:
  void Run(std::complex<float>* a, bool inverse) const;
  std::complex<float> twiddle_[kSize / 2];
  unsigned char reverse_[kSize];
};

}  // namespace zeq
