/*
 * Precomputes twiddle factors and a bit-reversal table once, then runs an in-place radix-2
 * transform that only reads them. Both directions share one routine.
 */
#include "engine/media/audio/voice_processing/echo/zeq_fft.h"

#include <math.h>

#include <utility>

namespace zeq {

ZeqFft128::ZeqFft128() {
  for (int k = 0; k < kSize / 2; ++k) {
    const double a = -2.0 * M_PI * k / kSize;
    twiddle_[k] = std::complex<float>(float(cos(a)), float(sin(a)));
  }
  for (int i = 0; i < kSize; ++i) {
    int r = 0;
    for (int b = 0; b < 7; ++b)
      if (i & (1 << b)) r |= 1 << (6 - b);
    // Seven bits are mirrored, so index 1 maps to 64.
    reverse_[i] = (unsigned char)r;
  }
}

void ZeqFft128::Run(std::complex<float>* a, bool inverse) const {
  // The comparison swaps each pair once; without it the second visit would undo the first.
  for (int i = 0; i < kSize; ++i)
    if (i < reverse_[i]) std::swap(a[i], a[reverse_[i]]);
  // step is the stride through the twiddle table, 64 for length 2 down to 1 for length 128.
  for (int len = 2, step = kSize / 2; len <= kSize; len <<= 1, step >>= 1) {
    const int half = len / 2;
    for (int i = 0; i < kSize; i += len) {
      for (int j = 0; j < half; ++j) {
        std::complex<float> w = twiddle_[j * step];
        if (inverse) w = std::conj(w);
        const std::complex<float> u = a[i + j];
        const std::complex<float> t = a[i + j + half];
        const std::complex<float> v(t.real() * w.real() - t.imag() * w.imag(), t.real() * w.imag() + t.imag() * w.real());
        a[i + j] = u + v;
        a[i + j + half] = u - v;
      }
    }
  }
}

}  // namespace zeq
