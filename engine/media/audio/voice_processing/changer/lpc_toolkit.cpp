/*
 * Derives prediction coefficients from a frame, converts them to line-spectral frequencies and
 * back, and runs the matching inverse and synthesis filters over 16-bit blocks. Nothing is
 * remembered here between calls: the past lives in history arrays owned by the caller, so blocks
 * must arrive in order. Both prediction filters choose coefficients through Lpc_SetOfSample, so
 * with equal block length, hop and first-block flag they switch sets at the same samples. Orders
 * above 16 would overrun the fixed work arrays of the analysis and conversions.
 */
#include "engine/media/audio/voice_processing/changer/lpc_toolkit.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxOrder = 16;
}  // namespace

int32_t VoiceChanger_BlockLength(int32_t rate) {
  switch (rate) {
    case 8000: return 240;
    case 10000: return 260;
    case 11000:
    case 11025: return 270;
    case 12000: return 280;
    case 16000: return 440;
    case 22000:
    case 22050: return 580;
    case 44000:
    case 44100: return 1080;
    default: return int32_t(double(rate) / 33.5);
  }
}

// NaN is the one value unequal to itself; it becomes 0 because converting it to an integer is
// undefined. -3.7 gives -3, and -32768 is never returned.
int16_t Lpc_ToInt16(double v) {
  if (v != v) return 0;
  if (v <= -32767.0) return -32767;
  if (v >= 32767.0) return 32767;
  return int16_t(v);
}

// The first 15% rises from 0 to 1 as half a Hann window, the last 15% falls to 0.08 as half a
// Hamming window. For n = 440 each ramp has 66 samples.
template <typename T>
void Window_Analysis(T* w, int n) {
  const int d = int(T(0.15) * T(n));
  for (int i = 0; i < n; ++i) w[i] = 1;
  for (int i = 0; i < d; ++i) {
    w[i] = T(0.5 - 0.5 * cos(kPi * i / double(d - 1)));
    w[n - 1 - i] = T(0.54 - 0.46 * cos(2 * kPi * i / double(2 * d - 1)));
  }
}
template void Window_Analysis<float>(float*, int);
template void Window_Analysis<double>(double*, int);

namespace {
// Levinson-Durbin recursion on the autocorrelation. The signs make A(z) = 1 + sum a[k] z^-k, so
// the prediction is the negated sum: r = {4, 2} gives a[1] = -0.5 and an error of 3.
template <typename T>
T Levinson(const T* x, int n, int p, T* a) {
  T r[kMaxOrder + 1] = {};
  for (int k = 0; k <= p; ++k) {
    T s = 0;
    for (int i = 0; i < n - k; ++i) s += x[i] * x[i + k];
    r[k] = s;
  }
  // A silent frame has zero energy; the floor keeps the divisions by r[0] and e finite.
  if (r[0] < 1) r[0] = 1;
  for (int i = 0; i <= p; ++i) a[i] = 0;
  a[1] = -r[1] / r[0];
  T e = r[0] + r[1] * a[1];
  for (int i = 2; i <= p; ++i) {
    T q = r[i];
    for (int j = 1; j < i; ++j) q += a[j] * r[i - j];
    const T k = -q / e;
    // Coefficients are updated in place as mirrored pairs from their old values; for even i the
    // middle one is its own mirror and must change only once.
    for (int j = 1; j <= i / 2; ++j) {
      const T lo = a[j], hi = a[i - j];
      a[j] = lo + k * hi;
      if (j != i - j) a[i - j] = hi + k * lo;
    }
    a[i] = k;
    e = e + q * k;
  }
  a[0] = 1;
  return e;
}
}  // namespace

float Lpc_Analyze(const float* x, int n, int p, float* a) { return Levinson(x, n, p, a); }
double Lpc_AnalyzeDouble(const double* x, int n, int p, double* a) { return Levinson(x, n, p, a); }

namespace {
// Evaluates a series in x = cos(2 pi v) by recurrence, where v is a fraction of the sampling rate.
// m must be at least 2.
float Chebyshev(const float* c, int m, double v) {
  const float x = float(cos(2 * kPi * v));
  float b[kMaxOrder];
  b[0] = 1;
  b[1] = 2 * x + c[0];
  for (int k = 2; k < m; ++k) b[k] = 2 * x * b[k - 1] - b[k - 2] + c[k - 1];
  return x * b[m - 1] - b[m - 2] + c[m - 1];
}
}  // namespace

void Lpc_ToLsf(const float* a, int p, float* lsf) {
  const int m = p / 2;
  float cp[kMaxOrder] = {}, cq[kMaxOrder] = {};
  for (int i = 0; i < m; ++i) {
    const float s = -(a[i + 1] + a[p - i]);
    const float t = a[p - i] - a[i + 1];
    cp[i] = (i == 0 ? -1.0f : -cp[i - 1]) - s;
    cq[i] = (i == 0 ? 1.0f : cq[i - 1]) - t;
  }
  // The last coefficient is the constant term, which Chebyshev adds unscaled, so it enters at half
  // weight.
  cp[m - 1] *= 0.5f;
  cq[m - 1] *= 0.5f;
  static const double steps[4] = {0.00635, 0.003175, 0.0015875, 0.00079375};
  // Holds the last value of each polynomial. The huge start value only supplies a positive sign
  // for the first comparison.
  double remembered[2] = {1e37, 1e37};
  double v = 0;
  for (int i = 0; i < p; ++i) {
    const float* c = i % 2 == 0 ? cp : cq;
    double& last = remembered[i % 2];
    int level = 0;
    double firstChange = v;
    while (true) {
      const double value = Chebyshev(c, m, v);
      // A sign change steps back by half the step and searches again, down to 0.00079375, or 12.7
      // Hz at 16000 Hz. Reaching 0.5 counts as a change, so the search ends even without a root.
      if (v >= 0.5 || value * last <= 0) {
        if (level == 3) {
          lsf[i] = float(fabs(value) < fabs(last) ? v : v - steps[level]);
          // Beyond a root the polynomial has the opposite sign, so its next search starts from
          // that sign.
          last = last >= 0 ? -1e37 : 1e37;
          // Roots of the two polynomials alternate, so the other one resumes at the coarse point
          // where this change was first seen.
          v = firstChange;
          break;
        }
        if (level == 0) firstChange = v;
        ++level;
        v -= steps[level];
      } else {
        last = value;
        v += steps[level];
      }
    }
  }
  for (int i = 0; i < p; ++i) lsf[i] = float(lsf[i] * 2 * kPi);
}

void Lsf_ToLpc(const float* lsf, int p, float* a) {
  float v[kMaxOrder];
  for (int i = 0; i < p; ++i) v[i] = lsf[i] * 0.159154943f;
  bool replaced = false;
  if (v[0] <= 0) v[0] = 0.022f, replaced = true;
  if (v[p - 1] >= 0.5f) v[p - 1] = 0.499f, replaced = true;
  // One bad end discards all inner frequencies for even spacing: with both ends replaced and p =
  // 10 the step is 0.477 / 9 = 0.053.
  if (replaced) {
    const float step = (v[p - 1] - v[0]) / float(p - 1);
    float at = v[0];
    for (int i = 1; i < p - 1; ++i) v[i] = (at += step);
  }
  // P(z) = (1 + z^-1) prod over even i, Q(z) = (1 - z^-1) prod over odd i.
  float poly[2][kMaxOrder + 2];
  for (int w = 0; w < 2; ++w) {
    float* c = poly[w];
    for (int k = 0; k < p + 2; ++k) c[k] = 0;
    c[0] = 1;
    c[1] = w == 0 ? 1.0f : -1.0f;
    int degree = 1;
    for (int i = w; i < p; i += 2) {
      const float b = -2 * float(cos(2 * kPi * v[i]));
      // Runs downward so that c[k - 1] and c[k - 2] are still the values before this factor.
      for (int k = degree + 2; k >= 0; --k) {
        float s = c[k];
        if (k >= 1) s += b * c[k - 1];
        if (k >= 2) s += c[k - 2];
        c[k] = s;
      }
      degree += 2;
    }
  }
  a[0] = 1;
  for (int k = 1; k <= p; ++k) a[k] = 0.5f * (poly[0][k] + poly[1][k]);
}

// Scales a[i] by g^i; g below 1 pulls the poles toward the origin and widens the resonances, g = 1
// changes nothing.
template <typename T>
void Lpc_ExpandBandwidth(T* a, int p, T g) {
  T power = g;
  for (int i = 1; i <= p; ++i) {
    a[i] *= power;
    power *= g;
  }
}
template void Lpc_ExpandBandwidth<float>(float*, int, float);
template void Lpc_ExpandBandwidth<double>(double*, int, double);

// Hamming-windowed sinc passing f2 to f1, so f1 is the upper edge. The centre tap uses the limit
// at t = 0: rate 16000, f1 4000 and f2 0 give 0.5.
void Fir_DesignBand(double rate, double f1, double f2, double* taps) {
  for (int i = 0; i < kBandTaps; ++i) {
    const double w = 0.54 - 0.46 * cos(2 * kPi * i / 100.0);
    const int t = i - 50;
    const double g = t == 0 ? 2 * (f1 - f2) / rate
                            : (sin(2 * kPi * f1 * t / rate) - sin(2 * kPi * f2 * t / rate)) / (kPi * t);
    taps[i] = w * g;
  }
}

// x and y must be separate arrays, since later outputs still read earlier inputs.
void Fir_Run(const double* taps, const int16_t* history, const int16_t* x, int16_t* y, int n) {
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int k = 0; k < kBandTaps; ++k) {
      const int j = i - k;
      s += taps[k] * double(j >= 0 ? x[j] : history[-j - 1]);
    }
    y[i] = Lpc_ToInt16(s);
  }
}

namespace {
// History is newest first; this takes the last p values of a block (the
// older history moves back when the block is shorter).
void KeepLast(int16_t* history, int p, const int16_t* x, int n) {
  const int fresh = std::min(n, p);
  if (fresh < p) memmove(history + fresh, history, size_t(p - fresh) * sizeof(int16_t));
  for (int k = 0; k < fresh; ++k) history[k] = x[n - 1 - k];
}
}  // namespace

void Fir_Keep(int16_t* history, const int16_t* x, int n) { KeepLast(history, kBandHistory, x, n); }

// The first block uses only sets 0 and 1: with 440 samples and a hop of 110 the change comes at
// 330. Later blocks move on every 110 samples up to set 3.
int Lpc_SetOfSample(int n, int blockLength, double hop, bool firstBlock) {
  int j;
  if (firstBlock) j = std::max(0, int(double(n - blockLength / 2) / hop));
  else j = int(floor((double(n) + blockLength / 2.0 - double(blockLength / 2)) / hop));
  return std::min(std::max(j, 0), firstBlock ? 1 : 3);
}


template <typename T>
void Lpc_InverseFilter(T* const* sets, int p, int16_t* history, const int16_t* x, int16_t* e, int n, double hop,
                       bool firstBlock) {
  for (int i = 0; i < n; ++i) {
    const T* a = sets[Lpc_SetOfSample(i, n, hop, firstBlock)];
    double s = x[i];
    for (int k = 1; k <= p; ++k) s += double(a[k]) * double(i - k >= 0 ? x[i - k] : history[k - i - 1]);
    e[i] = Lpc_ToInt16(s);
  }
  KeepLast(history, p, x, n);
}

// u and y may be the same array, because u[i] is last read before y[i] is written.
template <typename T>
void Lpc_Synthesize(T* const* sets, int p, int16_t* history, const int16_t* u, int16_t* y, int n, double hop,
                    bool firstBlock) {
  for (int i = 0; i < n; ++i) {
    T* a = sets[Lpc_SetOfSample(i, n, hop, firstBlock)];
    double g = 1.0;
    double v = 0;
    for (int retry = 0;; ++retry) {
      v = u[i];
      for (int k = 1; k <= p; ++k) v -= double(a[k]) * double(i - k >= 0 ? y[i - k] : history[k - i - 1]);
      const double t = trunc(v);
      if (t >= -24999 && t <= 24999) break;
      if (retry == 20) {  // g has reached 0: only the excitation is left
        v = t > 0 ? 24999 : -24999;
        break;
      }
      // Shrinking works on the already shrunk coefficients: after two retries a[1] has been scaled
      // by 0.95 * 0.90 = 0.855. g starts at 1 again for the next sample.
      g -= 0.05;
      T power = T(g);
      for (int k = 1; k <= p; ++k) {
        a[k] *= power;
        power *= T(g);
      }
    }
    y[i] = Lpc_ToInt16(v);
  }
  KeepLast(history, p, y, n);
}

template void Lpc_InverseFilter<float>(float* const*, int, int16_t*, const int16_t*, int16_t*, int, double, bool);
template void Lpc_InverseFilter<double>(double* const*, int, int16_t*, const int16_t*, int16_t*, int, double, bool);
template void Lpc_Synthesize<float>(float* const*, int, int16_t*, const int16_t*, int16_t*, int, double, bool);
template void Lpc_Synthesize<double>(double* const*, int, int16_t*, const int16_t*, int16_t*, int, double, bool);
