// The noise-to-mask figure of the MPEG audio tests.
#include "tests/engine/codecs/mpegaudio/mpa_test_support.h"

#include <algorithm>
#include <complex>

namespace mpa_test {
namespace {

// Compares the spectrum of the coding error with that of the reference, in half-overlapping
// windowed frames. NoiseToMask sends both through Fft, an in-place radix-2 transform that needs a
// power of two as length, then groups the lines into bands with Bark and averages the error's
// level over each band's mask.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> x = 1;
      for (size_t k = 0; k < len / 2; ++k, x *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * x;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

double Bark(double hz) { return 13 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500) * (hz / 7500)); }

}  // namespace

double NoiseToMask(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels, int lag,
                   int rate) {
  const size_t n = 1024;
  // The subtraction is unsigned, so lag must not exceed the number of decoded frames.
  const size_t frames = std::min(reference.size() / channels, decoded.size() / channels - lag);
  std::vector<double> window(n);
  for (size_t i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
  double total = 0, weights = 0;
  for (int ch = 0; ch < channels; ++ch)
    for (size_t start = 0; start + n <= frames; start += n / 2) {
      std::vector<std::complex<double>> s(n), e(n);
      for (size_t i = 0; i < n; ++i) {
        const double r = reference[(start + i) * channels + ch];
        const double d = decoded[(start + i + lag) * channels + ch];
        s[i] = r * window[i];
        e[i] = (d - r) * window[i];
      }
      Fft(s);
      Fft(e);
      double signalFrame = 0;
      for (size_t k = 0; k < n / 2; ++k) signalFrame += std::norm(s[k]);
      if (signalFrame < 1e6 * n) continue;  // silence
      // Bands one Bark wide.
      size_t k = 1;
      while (k < n / 2) {
        const double b0 = Bark(k * rate / double(n));
        double sig = 0, noise = 0;
        size_t end = k;
        while (end < n / 2 && Bark(end * rate / double(n)) < std::floor(b0) + 1) {
          sig += std::norm(s[end]);
          noise += std::norm(e[end]);
          ++end;
        }
        if (end == k) ++end;
        const double width = Bark(end * rate / double(n)) - b0;
        const double mask = sig * std::pow(10.0, -(14.5 + b0) / 10) + 1e-3 * (end - k) * n;
        // The small addend keeps the logarithm finite when there is no noise at all; such a band
        // counts as -40 dB.
        total += width * std::min(60.0, std::max(-40.0, 10 * std::log10((noise + 1e-9) / mask)));
        weights += width;
        k = end;
      }
    }
  return weights > 0 ? total / weights : 0;
}

}  // namespace mpa_test
