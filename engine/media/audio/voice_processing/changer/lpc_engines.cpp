/*
 * Changes a voice by splitting each block into linear prediction filters and a residual, altering
 * one or both, and synthesizing again. tLpcShifter shifts the residual and the spectral envelope
 * separately, can mix in a shifted low band, and ends with a shift of the whole output. tLpcFolder
 * keeps the filters and wraps the residual around instead. Both need Init first and then blocks in
 * order, with counter 0 marking the first, because filter histories carry over from block to
 * block.
 */
#include "engine/media/audio/voice_processing/changer/lpc_engines.h"

#include <math.h>
#include <string.h>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

tLpcShifter::tLpcShifter() { memset(m_sets, 0, sizeof(m_sets)); }

bool tLpcShifter::Init(int32_t rate, int32_t* blockLength, double* hop) {
  const int32_t n = VoiceChanger_BlockLength(rate);
  if (n < 8 || n > tSpliceResampler::kMaxInput) return false;
  m_rate = rate;
  m_n = m_na = m_nb = m_nc = n;
  m_hop = n / 4.0;
  for (tSpliceShifter* s : {&m_residualShifter, &m_envelopeShifter, &m_lowShifter, &m_outputShifter}) {
    // Equal lengths mean no shift until SetRatios is called.
    s->Reset();
    s->Configure(n, n);
  }
  memset(m_sets, 0, sizeof(m_sets));
  m_residual.assign(n, 0);
  m_shiftedResidual.assign(n, 0);
  memset(m_synthesisHistory, 0, sizeof(m_synthesisHistory));
  memset(m_inverseHistory, 0, sizeof(m_inverseHistory));
  m_work.assign(n, 0.0f);
  m_window.assign(n, 0.0f);
  m_lowInput.assign(n, 0);
  m_lowShifted.assign(n, 0);
  memset(m_lowHistory, 0, sizeof(m_lowHistory));
  memset(m_envelopeHistory, 0, sizeof(m_envelopeHistory));
  m_shiftedFrame.assign(n, 0);
  m_envelope.assign(n, 0);
  m_envelopePair.assign(2 * n, 0);
  memset(m_lsfHistory, 0, sizeof(m_lsfHistory));
  Window_Analysis(m_window.data(), n);
  Fir_DesignBand(rate, 60, 500, m_lowTaps);
  Fir_DesignBand(rate, 350, rate / 2.0, m_envelopeTaps);
  m_preEmphasis = 0.9375f;
  m_lowBand = true;
  *blockLength = n;
  *hop = m_hop;
  return true;
}

// Ratios become whole output lengths, truncated: 320 samples at 1.25 give 400. r1 drives the
// residual and low band, r2 the envelope and r3 the final output.
void tLpcShifter::SetRatios(bool lowBand, double r1, double r2, double r3) {
  m_na = int32_t(m_n * r1);
  m_residualShifter.Configure(m_n, m_na);
  m_lowShifter.Configure(m_n, m_na);
  m_nb = int32_t(m_n * r2);
  m_envelopeShifter.Configure(m_n, m_nb);
  m_nc = int32_t(m_n * r3);
  m_outputShifter.Configure(m_n, m_nc);
  // Applied to the synthesis filters in the second smoothing pass; 1.0 belongs to an unshifted
  // envelope.
  m_bandwidth = m_nb == m_n ? 1.0 : (m_nb < m_n ? 0.99 : 0.975);
  m_lowBand = lowBand;
  m_preEmphasis = 0.9375f;
}

void tLpcShifter::Analyse(const int16_t* frame, float* set) {
  float* w = m_work.data();
  // Pre-emphasis starts from 0 in every frame, so overlapping frames are analysed independently of
  // each other.
  float previous = 0;
  for (int i = 0; i < m_n; ++i) {
    const float x = float(frame[i]);
    w[i] = (x - m_preEmphasis * previous) * m_window[i];
    previous = x;
  }
  Lpc_Analyze(w, m_n, kOrder, set);
}

// One pass of line-spectral smoothing over the sets, in Hz, with its history.
void tLpcShifter::SmoothSets(int sets, bool firstBlock, float history[2][kOrder], bool smooth, bool threeTap,
                             bool expand) {
  for (int j = 0; j < sets; ++j) {
    float lsf[kOrder];
    Lpc_ToLsf(m_sets[j], kOrder, lsf);
    for (int i = 0; i < kOrder; ++i) lsf[i] = float(lsf[i] * m_rate / (2 * kPi));
    // The first block has no history to blend with, so its two sets pass unsmoothed and only seed
    // it.
    if (smooth && !(firstBlock && j < 2)) {
      for (int i = 0; i < kOrder; ++i)
        lsf[i] = threeTap ? 0.4f * lsf[i] + 0.3f * history[0][i] + 0.3f * history[1][i]
                          : 0.5f * lsf[i] + 0.5f * history[0][i];
    }
    // Stores the smoothed values, so smoothing is recursive: 500 Hz after a history of 400 gives
    // 450, and another 500 then gives 475. The history moves on even with smoothing off, so it is
    // current when smoothing resumes.
    memcpy(history[1], history[0], sizeof(float) * kOrder);
    memcpy(history[0], lsf, sizeof(float) * kOrder);
    for (int i = 0; i < kOrder; ++i) lsf[i] = float(lsf[i] * 2 * kPi / m_rate);
    Lsf_ToLpc(lsf, kOrder, m_sets[j]);
    if (expand) Lpc_ExpandBandwidth(m_sets[j], kOrder, float(m_bandwidth));
  }
}

void tLpcShifter::ProcessBlock(int32_t counter, const int16_t* const frames[4], int16_t* out) {
  const int32_t n = m_n;
  const bool first = counter == 0;
  const int sets = first ? 2 : 4;
  float* setPointers[4] = {m_sets[0], m_sets[1], m_sets[2], m_sets[3]};

  // The first block has only frames 2 and 3 to analyse; later blocks use all four.
  for (int j = 0; j < sets; ++j) Analyse(frames[first ? j + 2 : j], m_sets[j]);
  SmoothSets(sets, first, m_lsfHistory[0], true, m_na > n, false);

  // Must run before the sets are replaced below: the residual is taken with the filters of the
  // original voice, while synthesis may use those of the shifted one.
  Lpc_InverseFilter(setPointers, kOrder, m_inverseHistory, frames[2], m_residual.data(), n, m_hop, first);

  m_residualShifter.Process(m_residual.data(), m_shiftedResidual.data());
  m_envelopeShifter.Process(frames[3], m_shiftedFrame.data());
  Fir_Run(m_envelopeTaps, m_envelopeHistory, m_shiftedFrame.data(), m_envelope.data(), n);

  if (!first && m_nb != n) {
    memcpy(&m_envelopePair[n], m_envelope.data(), size_t(n) * sizeof(int16_t));
    // The pair holds the previous and current envelope blocks. With 320 samples the frames start
    // at 80, 160, 240 and 320, and the last ends exactly at the end of the buffer. The first block
    // skips this, having no previous half.
    for (int k = 1; k <= 4; ++k) Analyse(&m_envelopePair[size_t(k * m_hop)], m_sets[k - 1]);
  }
  memcpy(&m_envelopePair[0], m_envelope.data(), size_t(n) * sizeof(int16_t));
  Fir_Keep(m_envelopeHistory, m_shiftedFrame.data(), n);

  // If the envelope is not shifted, this pass works on the sets already smoothed above.
  SmoothSets(sets, first, m_lsfHistory[1], m_nb != n || m_na != n, m_nb > n, true);

  Lpc_Synthesize(setPointers, kOrder, m_synthesisHistory, m_shiftedResidual.data(), out, n, m_hop, first);

  if (m_lowBand) {
    Fir_Run(m_lowTaps, m_lowHistory, frames[2], m_lowInput.data(), n);
    Fir_Keep(m_lowHistory, frames[2], n);
    m_lowShifter.Process(m_lowInput.data(), m_lowShifted.data());
    // The low band is shifted even when it is not mixed in, so its history stays continuous if the
    // ratios change.
    if (m_nb != n || m_na != n) {
      for (int32_t i = 0; i < n; ++i) {
        const int32_t sum = int32_t(out[i]) + int32_t(trunc(0.4 * m_lowShifted[i]));
        out[i] = int16_t(sum > 32767 ? 32767 : (sum < -32767 ? -32767 : sum));
      }
    }
  }
  m_outputShifter.Process(out, out);
}

// Scales, wraps to 16 bits and scales back, so only large values change. With r = 2, 10000 returns
// as 10000, but 20000 becomes 40000, wraps to -25536 and returns as -12768. r must not be 0.
int16_t tLpcFolder::Fold(int16_t e, double r) {
  const int64_t wide = int64_t(double(e) * r);
  const int16_t wrapped = int16_t(uint16_t(uint64_t(wide) & 0xFFFF));
  return Lpc_ToInt16(double(wrapped) / r);
}

bool tLpcFolder::Init(int32_t rate, int32_t* blockLength, double* hop) {
  const int32_t n = VoiceChanger_BlockLength(rate);
  if (n < 8) return false;
  m_n = n;
  m_hop = n * 0.25;
  memset(m_sets, 0, sizeof(m_sets));
  m_residual.assign(n, 0);
  m_work.assign(n, 0.0);
  m_window.assign(n, 0.0);
  Window_Analysis(m_window.data(), n);
  memset(m_synthesisHistory, 0, sizeof(m_synthesisHistory));
  memset(m_inverseHistory, 0, sizeof(m_inverseHistory));
  *blockLength = n;
  *hop = m_hop;
  return true;
}

void tLpcFolder::ProcessBlock(int32_t counter, const int16_t* const frames[4], double fold, double gain, int16_t* out) {
  const int32_t n = m_n;
  const bool first = counter == 0;
  const int sets = first ? 2 : 4;
  for (int j = 0; j < sets; ++j) {
    const int16_t* f = frames[first ? j + 2 : j];
    for (int i = 0; i < n; ++i) m_work[i] = double(f[i]) * m_window[i];
    Lpc_AnalyzeDouble(m_work.data(), n, kOrder, m_sets[j]);
  }
  double* setPointers[4] = {m_sets[0], m_sets[1], m_sets[2], m_sets[3]};
  Lpc_InverseFilter(setPointers, kOrder, m_inverseHistory, frames[2], m_residual.data(), n, m_hop, first);
  // The same filters are used before and after this step, so the folding alone alters the voice's
  // character.
  for (int32_t i = 0; i < n; ++i) m_residual[i] = Fold(m_residual[i], fold);
  Lpc_Synthesize(setPointers, kOrder, m_synthesisHistory, m_residual.data(), out, n, m_hop, first);
  for (int32_t i = 0; i < n; ++i) {
    const double v = trunc(double(out[i]) * gain);
    // Limited before the cast, since converting an out-of-range double to int16_t is undefined:
    // 20000 at gain 2 gives 32767.
    out[i] = int16_t(v > 32767 ? 32767 : (v < -32767 ? -32767 : v));
  }
}
