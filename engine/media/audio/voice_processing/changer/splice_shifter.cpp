/*
 * Changes the pitch of fixed-length blocks by resampling them and splicing the result back to the
 * block length. Surplus samples wait as a carry behind the output in m_acc and open the next
 * block, so blocks of one signal must pass through the same object in order. Configure has to
 * precede Process, also after Reset, and n may not exceed kMaxInput. tSpliceShifter runs two such
 * passes through a middle buffer.
 */
#include "engine/media/audio/voice_processing/changer/splice_shifter.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "engine/media/audio/voice_processing/changer/lpc_toolkit.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// The first pass never goes below this ratio; the second makes up the rest.
constexpr double kFirstPassFloor = 0.634;
constexpr int kMaxLength = 4000;
}  // namespace

tSpliceResampler::tSpliceResampler()
    : m_input(kMaxInput, 0.0), m_resampled(kMaxLength, 0.0), m_acc(3 * kMaxLength, 0.0) {}

void tSpliceResampler::Reset() { m_configured = m_n = m_length = m_carry = 0; }

// The carry survives a new length but not a new n, because it is stored at m_acc[n]. Limits for n
// = 440 are 264 and 873; the lower one leaves Stretch enough material to fill a block with two
// copies.
void tSpliceResampler::Configure(int32_t n, int32_t length) {
  m_n = n;
  if (m_configured != n) m_carry = 0;
  m_configured = n;
  m_length = double(length) > 0.6 * n ? length : int32_t(0.6 * n);
  if (m_length >= 2 * n) m_length = int32_t(1.985 * n);
}

void tSpliceResampler::AppendAfterCarry(int32_t count) {
  // The carry sits behind the last output block; bring it to the front.
  if (m_carry > 0) memmove(&m_acc[0], &m_acc[m_n], size_t(m_carry) * sizeof(double));
  memcpy(&m_acc[m_carry], &m_resampled[0], size_t(count) * sizeof(double));
}

void tSpliceResampler::Stretch(const double* x) {
  const int32_t n = m_n, L = m_length, C = m_carry;
  const double* s = &m_resampled[0];
  const int32_t missing = n - C - L;
  if (missing <= 0) {
    AppendAfterCarry(L);
    m_carry = C + L - n;
    return;
  }
  if (C > 0) memmove(&m_acc[0], &m_acc[n], size_t(C) * sizeof(double));
  // The second copy starts at the lag where the block best matches itself, and no earlier than
  // needed to fill n. With n = 440, L = 264 and no carry, lags run from 176; lag 200 leaves a
  // carry of 24.
  int32_t lag = missing;
  double best = -INFINITY;
  for (int32_t t = missing; t <= L - 1; ++t) {
    double r = 0;
    for (int32_t h = 0; h <= L - 1 - t; ++h) r += s[t + h] * s[h];
    if (r > best) {
      best = r;
      lag = t;
    }
  }
  // Finds gain slopes that give the copies the summed magnitude of the input's first and last L
  // samples. Both ramps are 1 at the outer ends of the splice; silence gives slope 0.
  double headNum = 0, headDen = 0, tailNum = 0, tailDen = 0;
  for (int32_t k = 0; k < L; ++k) {
    const double a = fabs(s[k]);
    headNum += fabs(x[k]) - a;
    headDen += double(k) * a;
    tailNum += fabs(x[k + n - L]) - a;
    tailDen += double(L - 1 - k) * a;
  }
  const double head = headDen != 0 ? headNum / headDen : 0;
  const double tail = tailDen != 0 ? tailNum / tailDen : 0;
  double* acc = &m_acc[C];
  for (int32_t k = 0; k < lag; ++k) acc[k] = (1 + k * head) * s[k];
  for (int32_t k = 0; k < L; ++k) acc[lag + k] = (1 + (L - 1 - k) * tail) * s[k];
  const int32_t overlap = L - 1 - lag;
  // A single shared sample is averaged, since the fade would divide by zero.
  if (overlap == 0) {
    acc[lag] = (s[lag] + s[0]) / 2;
  } else {
    for (int32_t k = 0; k <= overlap; ++k) {
      const double w = (1 + cos(kPi * k / overlap)) / 2;
      acc[lag + k] = w * (1 + (lag + k) * head) * s[lag + k] + (1 - w) * (1 + (L - 1 - k) * tail) * s[k];
    }
  }
  m_carry = C + L - n + lag;
}

void tSpliceResampler::Compress() {
  const int32_t n = m_n, L = m_length, C = m_carry;
  const double* s = &m_resampled[0];
  // Joining everything would leave a carry above n, so samples are skipped. With n = 440 and L =
  // 660 the carry grows 0, 220, 440; the third block then splices, and offset 100 leaves 120.
  if (2 * n < L + C) {
    int32_t offset = 0;
    if (C > 0) {
      double best = -INFINITY;
      for (int32_t c = 0; c <= L - n - 1; ++c) {
        double r = 0;
        for (int32_t k = 0; k < C; ++k) r += m_acc[n + k] * s[c + k];
        if (r > best) {
          best = r;
          offset = c;
        }
      }
    }
    for (int32_t k = 0; k < C; ++k) {
      const double f = C == 1 ? 0.5 : (1 + cos(kPi * k / (C - 1))) / 2;
      m_acc[k] = f * m_acc[n + k] + (1 - f) * s[offset + k];
    }
    const int32_t rest = L - offset - C;
    memcpy(&m_acc[C], s + offset + C, size_t(rest) * sizeof(double));
    m_carry = L - offset - n;
    return;
  }
  AppendAfterCarry(L);
  m_carry = C + L - n;
}

void tSpliceResampler::Process(const int16_t* in, int16_t* out) {
  const int32_t n = m_n, L = m_length;
  double* x = &m_input[0];
  for (int32_t i = 0; i < n; ++i) x[i] = in[i];
  double* s = &m_resampled[0];
  s[0] = x[0];
  for (int32_t i = 1; i <= L - 2; ++i) {
    // Integer positions keep the fraction free of drift; for n = 440 and L = 264, i = 1 falls
    // 176/263 of the way from x[1] to x[2].
    const int64_t pos = int64_t(i) * (n - 1);
    const int64_t k = pos / (L - 1);
    const double f = double(pos % (L - 1)) / double(L - 1);
    s[i] = (1 - f) * x[k] + f * x[k + 1];
  }
  s[L - 1] = x[n - 1];

  // Without a carry the block passes unchanged; with one, the output stays delayed by that many
  // samples.
  if (L == n) {
    if (m_carry == 0) {
      if (out != in) memcpy(out, in, size_t(n) * sizeof(int16_t));
      return;
    }
    AppendAfterCarry(L);
  } else if (L < n) {
    Stretch(x);
  } else {
    Compress();
  }
  for (int32_t i = 0; i < n; ++i) out[i] = Lpc_ToInt16(m_acc[i]);
}

tSpliceShifter::tSpliceShifter() : m_middle(kMaxLength, 0) {}

void tSpliceShifter::Reset() {
  m_first.Reset();
  m_second.Reset();
}

// m = n / 2 asks for q = 0.5: the ratios become 0.634 and 0.789, and n = 440 gives lengths 278 and
// 347.
void tSpliceShifter::Configure(int32_t n, int32_t m) {
  m_n = n;
  const double q = double(m) / double(n);
  // Below the first pass's floor the second pass takes the remaining factor,
  // so that the two lengths multiply to q.
  m_r1 = std::max(kFirstPassFloor, q);
  m_r2 = q < kFirstPassFloor ? q / kFirstPassFloor : 1.0;
  m_l1 = int32_t(m_r1 * n);
  m_l2 = int32_t(m_r2 * n);
  m_first.Configure(n, m_l1);
  m_second.Configure(n, m_l2);
}

void tSpliceShifter::Process(const int16_t* source, int16_t* destination) {
  m_first.Process(source, &m_middle[0]);
  m_second.Process(&m_middle[0], destination);
}
