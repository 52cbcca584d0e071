/*
 * Keeps rings of received and lost marks and derives from them how many parity packets should go
 * with how many data packets. Append slides a ring by one mark and maintains histograms of the
 * losses seen in windows of 5 to 12 marks; Propose tests group sizes against those histograms.
 * tAutoFec feeds a long and a short estimator from OnPacket, while OnTick grades the period's loss
 * rate, renews both proposals and adopts one. New limits reach the estimators at once, but the
 * adopted group only at a later due OnTick.
 */
#include "engine/media/core/ars/auto_fec.h"

#include <string.h>

#include <algorithm>

tLossPatternEstimator::tLossPatternEstimator(uint32_t historyLength, float targetResidual, float maxParityRatio)
    : m_size(historyLength + 28), m_bits(historyLength + 28, 1), m_filled(historyLength + 28),
      m_target(targetResidual), m_maxRatio(maxParityRatio) {
  memset(m_hist, 0, sizeof m_hist);
  // The ring starts full of received marks, so bin 0 gets the window count of a full ring, m_size
  // - 14 - l for length l, as the newest 15 marks stay out. A history of 1500 gives 1528 marks,
  // thus 1509 windows of length 5.
  for (uint32_t i = 0; i < kWindows; ++i) m_hist[i][0] = m_size - 19 - i;
}

uint32_t tLossPatternEstimator::GetWindowCount(uint32_t table) const {
  uint32_t d = 0;
  for (uint32_t b = 0; b < kBins; ++b) d += m_hist[table][b];
  return d;
}

uint32_t tLossPatternEstimator::CountLosses(uint32_t first, uint32_t length) const {
  uint32_t losses = 0;
  for (uint32_t k = 0; k < length; ++k) losses += m_bits[(first + k) % m_size] ? 0 : 1;
  return losses;
}

void tLossPatternEstimator::Append(bool received) {
  if (m_filled == m_size) {
    // Windows starting at the oldest mark must leave before it is overwritten below; counted
    // later, they could come out of the wrong bin.
    for (uint32_t l = kMinWindow; l <= kMaxWindow; ++l) {
      uint32_t& bin = m_hist[l - kMinWindow][CountLosses(m_write, l)];
      if (bin) --bin;
    }
  }
  m_bits[m_write] = received ? 1 : 0;
  if (received) ++m_sinceChange;
  m_write = (m_write + 1) % m_size;
  if (m_filled < m_size) ++m_filled;
  if (m_filled < 20) return;
  const uint32_t newest = (m_write + m_size - 1) % m_size;
  // Indices are unsigned, so m_size is added before subtracting to keep them from wrapping below
  // zero.
  const uint32_t e = (newest + m_size - kLag) % m_size;
  for (uint32_t l = kMinWindow; l <= kMaxWindow; ++l) {
    if (m_filled < l + kLag) break;
    m_hist[l - kMinWindow][CountLosses((e + m_size + 1 - l) % m_size, l)]++;
  }
}

void tLossPatternEstimator::Propose() {
  if (m_filled != m_size) return;
  bool haveBest = false;
  uint32_t bn = 0, bk = 0;
  double br = 1.0;
  for (uint32_t l = kMinWindow; l <= kMaxWindow; ++l) {
    const uint32_t* h = m_hist[l - kMinWindow];
    uint64_t d = 0;
    for (uint32_t b = 0; b <= l; ++b) d += h[b];
    if (d == 0) continue;
    bool have = false;
    uint32_t cj = 0;
    double cp = 0;
    // Takes the smallest parity count that meets the target, or else the last one tried. With at
    // most 5 data packets and a ratio of 0.376, length 8 can reach 5+3, while length 9 also stops
    // at j = 3, would need 6 data packets and yields no candidate.
    for (uint32_t j = 0; j <= l * m_maxRatio && j < l; ++j) {
      if (l - j > m_maxData) continue;
      uint64_t delivered = 0;
      // Up to j losses count as repaired: for l = 6 and j = 1, one loss scores 6 and two losses
      // score 4.
      for (uint32_t b = 0; b <= l; ++b) delivered += uint64_t(b <= j ? l : l - b) * h[b];
      const double p = double(delivered) / (double(d) * l);
      have = true;
      cj = j;
      cp = p;
      if (p >= 1.0 - m_target) break;
    }
    if (!have) continue;
    const uint32_t n = l - cj, k = cj;
    const double r = 1.0 - cp;
    if (n == m_data && k == m_parity) m_residual = float(r);
    const double ratio = double(k) / n;
    bool take = false;
    if (!haveBest) {
      take = true;
    } else {
      const double bratio = double(bk) / bn;
      // Meeting the target comes first, then the lower parity ratio, then on a tie the larger
      // group. If neither meets it, a candidate with a higher residual is not taken.
      const bool meets = r <= m_target, bmeets = br <= m_target;
      if (meets && !bmeets)
        take = true;
      else if (meets && bmeets)
        take = ratio < bratio || (ratio == bratio && k > bk);
      else if (!meets && !bmeets && r <= br)
        take = ratio < bratio || r < br || (ratio == bratio && k > bk);
    }
    if (take) {
      haveBest = true;
      bn = n;
      bk = k;
      br = r;
    }
  }
  // The pair is held until 20 received marks have followed the last change; lost marks do not
  // count.
  if (haveBest && (bn != m_data || bk != m_parity) && m_sinceChange >= 20) {
    m_data = bn;
    m_parity = bk;
    m_residual = float(br);
    m_sinceChange = 0;
  }
}

void tLossPatternEstimator::ResetProposal() {
  m_data = m_parity = 0;
  m_residual = 0;
  // Satisfies the wait in Propose, so the new limit takes effect in this very call.
  m_sinceChange = 20;
  Propose();
}

void tLossPatternEstimator::SetMaxDataCount(uint32_t n) {
  m_maxData = n;
  ResetProposal();
}

void tLossPatternEstimator::SetMaxParityRatio(float ratio) {
  m_maxRatio = ratio;
  ResetProposal();
}

tAutoFec::tAutoFec() : m_long(1500, 0.00125f, 0.376f), m_short(400, 0.0025f, 0.45f) {}

void tAutoFec::SetMaxDataCount(uint32_t n) {
  m_long.SetMaxDataCount(n);
  m_short.SetMaxDataCount(n);
}

void tAutoFec::SetMaxParityRatio(float quota) {
  m_long.SetMaxParityRatio(std::min(quota, 0.376f));
  m_short.SetMaxParityRatio(std::min(quota, 0.45f));
}

bool tAutoFec::OnPacket(uint32_t tc, bool lost) {
  if (lost) {
    // Before the first counted packet, a call with a loss is dropped whole; later it adds a lost
    // mark and then a received one.
    if (m_packets == 0) return false;
    m_long.Append(false);
    m_short.Append(false);
    ++m_losses;
    ++m_periodLosses;
  }
  m_long.Append(true);
  m_short.Append(true);
  ++m_packets;
  ++m_periodPackets;
  m_procTrace.Printf("%d;%d;%d;%d;%d;%d\r\n", int(tc), int(m_packets), lost ? 1 : 0, int(m_data), int(m_parity),
                     int(m_mode));
  return true;
}

bool tAutoFec::OnTick(uint32_t tc) {
  if (!m_decided) {
    m_decided = true;
    m_lastDecision = tc;
    m_periodLosses = m_periodPackets = 0;
    return false;
  }
  const uint32_t due = m_mode == 0 ? 1000 : 3000;
  if (tc - m_lastDecision < due) return false;
  if (m_periodPackets == 0) {
    m_mode = 2;
  } else {
    // One loss to 5000 packets is 0.02 and gives mode 0; 200 to 1000 is 20 and gives mode 1, the
    // only mode that leads to a group.
    const double p = double(m_periodLosses) * 100.0 / m_periodPackets;
    m_mode = p <= 0.02 ? 0 : p >= 50 ? 2 : 1;
  }
  m_afecTrace.Printf("%d;%d;%d;%d\r\n", int(tc), int(m_periodLosses), int(m_periodPackets), int(m_mode));
  m_periodLosses = m_periodPackets = 0;
  m_lastDecision = tc;
  m_long.Propose();
  m_short.Propose();
  uint32_t n = 0, k = 0;
  if (m_mode == 1) {
    const uint32_t ln = m_long.GetDataCount(), lk = m_long.GetParityCount();
    const uint32_t sn = m_short.GetDataCount(), sk = m_short.GetParityCount();
    // The zero checks also guard the divisions below. The higher parity ratio wins, so a short 5+2
    // beats a long 5+1, and a tie goes to the long history.
    if (ln == 0 && sn != 0) {
      n = sn;
      k = sk;
    } else if (sn == 0 || ln == 0) {
      n = ln;
      k = lk;
    } else if (double(sk) / sn > double(lk) / ln) {
      n = sn;
      k = sk;
    } else {
      n = ln;
      k = lk;
    }
    if (n == 0 || k == 0) n = k = 0;
  }
  if (n == m_data && k == m_parity) return false;
  m_data = uint8_t(n);
  m_parity = uint8_t(k);
  return true;
}

void tAutoFec::OpenTraces(tTraceFileManager* logObjects, const char* procPath, const char* afecPath) {
  if (!procPath || !*procPath || !afecPath || !*afecPath) {
    CloseTraces();
    return;
  }
  // A trace already open keeps its file, even if the path differs now.
  if (!m_procTrace.IsOpen()) m_procTrace.Open(logObjects, procPath, nullptr);
  if (!m_afecTrace.IsOpen()) m_afecTrace.Open(logObjects, afecPath, nullptr);
}

void tAutoFec::CloseTraces(bool wait) {
  m_procTrace.Close(wait);
  m_afecTrace.Close(wait);
}
