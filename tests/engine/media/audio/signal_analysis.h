#pragma once

// Measuring helpers for audio tests: test signals, an FFT with a window,
// and a Goertzel magnitude that does not share code with the engine.

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <complex>
#include <vector>

namespace audio_test {

constexpr double kPi = 3.14159265358979323846;

inline std::vector<float> Sine(double freq, double rate, size_t n, double amplitude = 0.5, double phase = 0) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = float(amplitude * sin(2 * kPi * freq * double(i) / rate + phase));
  return out;
}

inline std::vector<int16_t> SineInt16(double freq, double rate, size_t n, double amplitude) {
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = int16_t(lrint(amplitude * sin(2 * kPi * freq * double(i) / rate)));
  return out;
}

inline void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double ang = -2 * kPi / double(len);
    std::complex<double> wl(cos(ang), sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t j = 0; j < len / 2; ++j) {
        std::complex<double> u = a[i + j], v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

// Power spectrum (bins 0..n/2) of n samples from start, under a
// 7-term Blackman-Harris window (sidelobes far below -100 dB).
inline std::vector<double> PowerSpectrum(const float* x, size_t n) {
  static const double c[7] = {0.27105140069342, -0.43329793923448, 0.21812299954311, -0.06592544638803,
                              0.01081174209837, -0.00077658482522, 0.00001388721735};
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    double w = 0;
    for (int k = 0; k < 7; ++k) w += c[k] * cos(2 * kPi * k * double(i) / double(n));
    a[i] = x[i] * w;
  }
  Fft(a);
  std::vector<double> p(n / 2 + 1);
  for (size_t i = 0; i <= n / 2; ++i) p[i] = std::norm(a[i]);
  return p;
}

// Ratio in dB of the power within +-halfWidth bins of bin k to the power
// of every other bin in [lo, hi).
inline double ToneToRestDb(const std::vector<double>& p, size_t k, size_t halfWidth, size_t lo, size_t hi) {
  double tone = 0, rest = 0;
  for (size_t i = lo; i < hi && i < p.size(); ++i) {
    if (i + halfWidth >= k && i <= k + halfWidth) tone += p[i];
    else rest += p[i];
  }
  return 10 * log10(tone / (rest > 1e-300 ? rest : 1e-300));
}

// Amplitude of frequency f in x (rate fs), by a plain Goertzel recursion.
template <typename T>
double GoertzelAmplitude(const T* x, size_t n, double f, double fs) {
  double w = 2 * kPi * f / fs, c = 2 * cos(w), s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    double s = double(x[i]) + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 2 * sqrt(power > 0 ? power : 0) / double(n);
}

// Complex amplitude of frequency f in x (rate fs), its phase that of a
// cosine at the first sample.
template <typename T>
std::complex<double> ToneAt(const T* x, size_t n, double f, double fs) {
  std::complex<double> acc = 0;
  for (size_t i = 0; i < n; ++i)
    acc += double(x[i]) * std::polar(1.0, -2 * kPi * f * double(i) / fs);
  return n ? acc * (2.0 / double(n)) : acc;
}

// Amplitude of frequency f in x (rate fs) under the 7-term Blackman-Harris
// window: a strong tone a few main-lobe widths away leaks in far below
// -100 dB, where the plain recursion above lets a few percent through.
template <typename T>
double WindowedAmplitude(const T* x, size_t n, double f, double fs) {
  static const double c[7] = {0.27105140069342, -0.43329793923448, 0.21812299954311, -0.06592544638803,
                              0.01081174209837, -0.00077658482522, 0.00001388721735};
  double w = 2 * kPi * f / fs, cw = 2 * cos(w), s1 = 0, s2 = 0, gain = 0;
  for (size_t i = 0; i < n; ++i) {
    double win = 0;
    for (int k = 0; k < 7; ++k) win += c[k] * cos(2 * kPi * k * double(i) / double(n));
    gain += win;
    double s = double(x[i]) * win + cw * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  double power = s1 * s1 + s2 * s2 - cw * s1 * s2;
  return gain > 0 ? 2 * sqrt(power > 0 ? power : 0) / gain : 0;
}

// The median of f's amplitude over consecutive windows of `window` samples:
// a capture block dropped under load shifts the tone's phase, which one long
// window would count as lost level.
template <typename T>
double MedianGoertzelAmplitude(const T* x, size_t n, size_t window, double f, double fs) {
  std::vector<double> a;
  for (size_t at = 0; window > 0 && at + window <= n; at += window) a.push_back(GoertzelAmplitude(x + at, window, f, fs));
  if (a.empty()) return 0;
  std::nth_element(a.begin(), a.begin() + long(a.size() / 2), a.end());
  return a[a.size() / 2];
}

template <typename T>
double Rms(const T* x, size_t n) {
  double acc = 0;
  for (size_t i = 0; i < n; ++i) acc += double(x[i]) * double(x[i]);
  return n ? sqrt(acc / double(n)) : 0;
}

}  // namespace audio_test
