/*
 * Computes a spectral speech likelihood and a periodicity value from filtered samples. Analyse
 * windows and transforms 160 samples, updates a noise estimate per bin and sums a log likelihood
 * ratio, which Likelihood maps to 0..1. Measure predicts each 40-sample part of a block from its
 * own past and compares the error with the block's energy. Both classes keep state between calls,
 * so input must come in time order. Their buffers are allocated in the constructors, and IsValid
 * must hold before anything is measured.
 */
#include "engine/media/audio/voice_processing/speech/speech_features.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

constexpr int kFrame = 256;
constexpr double kPi = 3.14159265358979323846;

// Window and FFT tables shared by every analyser; read-only once built.
struct tTables {
  float window[tSpectralLikelihood::kWindow];
  float cosTable[kFrame / 2];
  float sinTable[kFrame / 2];
  uint8_t reverse[kFrame];
  tTables() {
    const float step = float(2 * kPi / 161.0);
    for (int i = 0; i < tSpectralLikelihood::kWindow; ++i) {
      // Gives sin² of pi*(i+1)/161, a symmetric window whose zero end points fall just outside the
      // 160 samples.
      float s = sinf(float(i + 1) * step * 0.5f);
      window[i] = s * s;
    }
    for (int k = 0; k < kFrame / 2; ++k) {
      cosTable[k] = float(cos(2 * kPi * k / kFrame));
      sinTable[k] = float(-sin(2 * kPi * k / kFrame));
    }
    for (int i = 0; i < kFrame; ++i) {
      int r = 0;
      // Mirrors the eight index bits, so 1 becomes 128 and 6 becomes 96.
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 1 << (7 - b);
      reverse[i] = uint8_t(r);
    }
  }
};

const tTables& Tables() {
  static const tTables tables;
  return tables;
}

// Unscaled forward DFT of 256 real points: X[k] = sum x[n] e^(-2 pi i k n / 256).
void RealFft256(const float* in, float* re, float* im) {
  const tTables& t = Tables();
  for (int i = 0; i < kFrame; ++i) {
    // Storing the input in bit-reversed order lets the butterflies below work in place and leave
    // the bins in natural order.
    re[t.reverse[i]] = in[i];
    im[i] = 0;
  }
  for (int len = 2; len <= kFrame; len <<= 1) {
    // The stride picks this stage's angles from the one table: for len 8 it is 32, an eighth of a
    // turn per j.
    const int half = len / 2, stride = kFrame / len;
    for (int i = 0; i < kFrame; i += len) {
      for (int j = 0; j < half; ++j) {
        const float wr = t.cosTable[j * stride], wi = t.sinTable[j * stride];
        const int a = i + j, b = a + half;
        const float vr = re[b] * wr - im[b] * wi, vi = re[b] * wi + im[b] * wr;
        re[b] = re[a] - vr;
        im[b] = im[a] - vi;
        re[a] += vr;
        im[a] += vi;
      }
    }
  }
}

// p and s must be different arrays, because p[k - 1] is read after s[k - 1] has been written.
void SmoothAcross(const float* p, float* s) {
  const int n = tSpectralLikelihood::kBins;
  s[0] = p[0] + 0.08f * (p[1] - p[0]);
  for (int k = 1; k < n - 1; ++k) s[k] = 0.25f * (p[k - 1] + 2 * p[k] + p[k + 1]);
  s[n - 1] = p[n - 1] + 0.08f * (p[n - 2] - p[n - 1]);
}

float* AlignedFloats(size_t count) {
  void* p = nullptr;
  if (posix_memalign(&p, 16, count * sizeof(float)) != 0) return nullptr;
  memset(p, 0, count * sizeof(float));
  return static_cast<float*>(p);
}

float Dot(const float* a, const float* b, int n) {
  float s = 0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

tSpectralLikelihood::tSpectralLikelihood() {
  Tables();
  m_block = AlignedFloats(6 * kBins);
  // The six array pointers stay unset when the allocation fails, and IsValid reports it through
  // m_block.
  if (!m_block) return;
  m_a = m_block;
  m_b = m_a + kBins;
  m_c = m_b + kBins;
  m_d = m_c + kBins;
  m_e = m_d + kBins;
  m_f = m_e + kBins;
}

tSpectralLikelihood::~tSpectralLikelihood() { free(m_block); }

void tSpectralLikelihood::Reset() {
  // Raising the flag is enough: the next Analyse clears all six arrays.
  m_first = true;
  m_count = 0;
  m_warmUp = 0;
}

float tSpectralLikelihood::Analyse(const float* window) {
  const tTables& t = Tables();
  float frame[kFrame], re[kFrame], im[kFrame];
  memset(frame, 0, sizeof(frame));
  // Centres the window in the frame, with 48 zeros on either side.
  for (int i = 0; i < kWindow; ++i) frame[48 + i] = window[i] * t.window[i];
  RealFft256(frame, re, im);

  float p[kBins], s[kBins], gamma[kBins], smooth[kBins];
  for (int k = 0; k < kBins; ++k) p[k] = (re[k] * re[k] + im[k] * im[k]) * (1.0f / 16384.0f);
  // Bins are 31.25 Hz apart, so this removes or strongly weakens what lies below about 100 Hz.
  p[0] = 0;
  p[1] = 0;
  p[2] *= 1e-4f;
  p[3] *= 0.01f;
  SmoothAcross(p, s);

  bool windowSwitch = false;
  if (m_first) {
    SmoothAcross(s, smooth);
    SmoothAcross(smooth, s);
    memset(m_block, 0, 6 * kBins * sizeof(float));
    m_first = false;
    m_count = 1;
  } else {
    ++m_count;
    // True on calls 4, 68, 132 and so on, when a new minimum search begins.
    windowSwitch = m_count % 64 == 4;
  }

  for (int k = 0; k < kBins; ++k) {
    m_a[k] = 0.75f * m_a[k] + 0.25f * s[k];
    if (windowSwitch) {
      // m_b takes over the minimum gathered in m_c, which starts afresh. The minimum thus covers
      // at least one full 64-call period once running, yet can rise again when the noise grows.
      m_b[k] = std::min(m_a[k], m_c[k]);
      m_c[k] = m_a[k];
    } else {
      m_b[k] = std::min(m_b[k], m_a[k]);
      m_c[k] = std::min(m_c[k], m_a[k]);
    }
    m_d[k] = 0.25f * m_d[k] + (m_a[k] >= 2.25f * (m_b[k] + 1) ? 0.75f : 0.0f);
    // Where m_d says speech is present, alpha nears 1 and the noise estimate m_e freezes. With m_d
    // at 0 it takes in 5% of the new power, with 0.75 only 1.25%.
    const float alpha = 0.95f + 0.05f * m_d[k];
    m_e[k] = std::max(1e-30f, (1 - alpha) * p[k] + alpha * m_e[k]);
    gamma[k] = p[k] / m_e[k];
    // m_f still holds the previous window's cleaned power; dividing by the new noise makes it a
    // ratio, to be used before the loop below overwrites it.
    m_f[k] = m_f[k] / m_e[k];
  }
  SmoothAcross(gamma, smooth);

  // The logarithms are summed as the logarithm of a product, exponents split off.
  float sum = 0;
  double product = 1;
  int exponent = 0;
  for (int k = 0; k < kBins; ++k) {
    const float g = smooth[k];
    // Leans 98% on the previous window's ratio, so a single noisy bin cannot jump to speech.
    const float xi = 0.02f * std::max(g - 1, 0.0f) + 0.98f * m_f[k];
    const float u = xi / (1 + xi);
    const float c = std::max(0.02f, std::min(1.0f, u));
    m_f[k] = c * c * p[k];
    sum += u * g;
    product *= 1.0 + double(xi);
    if (product > 1e100 || product < 1e-100) {
      int e = 0;
      product = frexp(product, &e);
      exponent += e;
    }
  }
  return float(double(sum) - (log(product) + exponent * 0.69314718055994530942));
}

float tSpectralLikelihood::Likelihood(const float* window) {
  // Analyse runs during the warm-up as well, so the noise estimate is already learning. A sum of
  // 64 gives l = 0.5 and p = 0.33.
  const float l = std::max(0.0f, Analyse(window) / 128.0f);
  float p = l / (1 + l);
  if (m_warmUp < 3) {
    ++m_warmUp;
    p = 0;
  }
  return p;
}

tPeriodicityMeter::tPeriodicityMeter() {
  // x and y each start on a 16-byte boundary.
  m_memory = AlignedFloats(2 * kSize);
  if (!m_memory) return;
  m_x = m_memory;
  m_y = m_memory + kSize;
}

tPeriodicityMeter::~tPeriodicityMeter() { free(m_memory); }

void tPeriodicityMeter::Reset() {
  // The detector's constructor calls this before validity is checked, so the pointer may be null.
  if (m_memory) memset(m_memory, 0, 2 * kSize * sizeof(float));
}

// Picks the delay, 30 to 120 samples, that best matches the next 80 samples. Reads up to 120
// samples before s.
int tPeriodicityMeter::OpenLoopPitch(const float* s) const {
  auto energy = [s](int t) { return Dot(s - t, s - t, 80); };
  int best = 120;
  float en = energy(120);
  float c = en > 0 ? Dot(s, s - 120, 80) / sqrtf(en) : 0;
  const int ranges[2][2] = {{119, 60}, {59, 30}};
  for (const auto& range : ranges) {
    int bestT = range[0];
    float bestR = -INFINITY;
    for (int t = range[0]; t >= range[1]; --t) {
      const float r = Dot(s, s - t, 80);
      if (r >= bestR) {
        bestR = r;
        bestT = t;
      }
    }
    en = energy(bestT);
    if (en > 0) {
      const float v = bestR / sqrtf(en);
      // A shorter range wins with just over 85% of the current score, which avoids multiples of
      // the true period: 90 at lag 40 beats 100 at lag 80.
      if (v > 0.85f * c) {
        best = bestT;
        c = v;
      }
    }
  }
  return best;
}

int tPeriodicityMeter::RefineLag(const float* xs, float* ys, int guess, int previous, bool follow) const {
  int lo, hi;
  // Searches 7 lags around the guess, or 13 around the previous lag. The span slides to stay
  // within 30..120: a guess of 119 gives 114..120.
  if (!follow) {
    lo = std::max(guess - 3, 30);
    hi = lo + 6;
    if (hi > 120) lo = 114, hi = 120;
  } else {
    lo = std::max(previous - 6, 30);
    hi = lo + 12;
    if (hi > 120) lo = 108, hi = 120;
  }
  int lag = lo;
  float best = -INFINITY;
  for (int l = lo; l <= hi; ++l) {
    const float r = Dot(xs, ys - l, 40);
    const float en = Dot(ys - l, ys - l, 40);
    const float score = fabsf(en) < 1e-5f ? r : r / sqrtf(en);
    if (score >= best) {
      best = score;
      lag = l;
    }
  }
  // Ascending order matters for lags below 40: at lag 30, ys[30] repeats the ys[0] just predicted.
  for (int n = 0; n < 40; ++n) ys[n] = ys[n - lag];
  // A negative correlation gives a gain of zero, so the prediction becomes silence rather than
  // inverted signal.
  const float g = sqrtf(std::max(0.0f, Dot(xs, ys, 40) / (Dot(ys, ys, 40) + 0.01f)));
  for (int n = 0; n < 40; ++n) ys[n] *= g;
  return lag;
}

float tPeriodicityMeter::Measure(const float* block) {
  memmove(m_x, m_x + kBlock, kHistory * sizeof(float));
  memcpy(m_x + kHistory, block, kBlock * sizeof(float));
  memmove(m_y, m_y + kBlock, kHistory * sizeof(float));
  float* x = m_x + kHistory;
  float* y = m_y + kHistory;

  const int t1 = OpenLoopPitch(x), t2 = OpenLoopPitch(x + 80);
  const int guesses[4] = {t1, t1, t2, t2};
  float residual = 0;
  int chosen = 0;
  for (int s = 0; s < 4; ++s) {
    float* xs = x + 40 * s;
    float* ys = y + 40 * s;
    // Lags under 40 reach into the current part, so ys must hold real samples during the search.
    memcpy(ys, xs, 40 * sizeof(float));
    chosen = RefineLag(xs, ys, guesses[s], chosen, s % 2 == 1);
    for (int n = 0; n < 40; ++n) {
      const float r = ys[n] - xs[n];
      residual += r * r;
    }
    // Puts the real samples back, so the next part is predicted from the signal and not from a
    // prediction.
    memcpy(ys, xs, 40 * sizeof(float));
  }
  const float ex = Dot(x, x, kBlock);
  // At a mean square of 4 or less per sample the block counts as not periodic at all.
  const float ratio = ex > 640 ? residual / ex : 1.0f;
  return std::min(1.0f, std::max(0.0f, 1 - ratio));
}
