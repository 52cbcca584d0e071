#pragma once

// Auto-FEC: chooses the channel's FEC group (data and parity packets) from
// the pattern in which the remote side lost recent packets.

#include <stdint.h>

#include <vector>

#include "engine/media/core/ars/ars_trace.h"

class tLossPatternEstimator {
 public:
  enum { kWindows = 8, kMinWindow = 5, kMaxWindow = 12, kBins = 13, kLag = 15 };

  tLossPatternEstimator(uint32_t historyLength, float targetResidual, float maxParityRatio);

  void Append(bool received);
  // Recomputes the proposal (only with a full history).
  void Propose();
  // Clears the proposal and computes it again at once.
  void SetMaxDataCount(uint32_t n);
  void SetMaxParityRatio(float ratio);

  uint32_t GetDataCount() const { return m_data; }
  uint32_t GetParityCount() const { return m_parity; }
  float GetResidual() const { return m_residual; }
  float GetMaxParityRatio() const { return m_maxRatio; }
  uint32_t GetMaxDataCount() const { return m_maxData; }
  uint32_t GetSize() const { return m_size; }
  uint32_t GetFilled() const { return m_filled; }
  uint32_t GetHistogram(uint32_t table, uint32_t bin) const { return m_hist[table][bin]; }
  uint32_t GetWindowCount(uint32_t table) const;

 private:
  uint32_t CountLosses(uint32_t first, uint32_t length) const;
  void ResetProposal();

  const uint32_t m_size;
  std::vector<uint8_t> m_bits;
  uint32_t m_filled;
  uint32_t m_write = 0;
  uint32_t m_hist[kWindows][kBins];
  uint32_t m_sinceChange = 0;
  uint32_t m_data = 0, m_parity = 0;
  float m_residual = 0;
  const float m_target;
  float m_maxRatio;
  uint32_t m_maxData = 5;
};

class tTraceFileManager;

class tAutoFec {
 public:
  tAutoFec();

  bool OnPacket(uint32_t tc, bool lost);
  bool OnTick(uint32_t tc);
  void SetMaxDataCount(uint32_t n);
  void SetMaxParityRatio(float quota);
  // Opens the files not yet open, or closes both when a path is missing.
  void OpenTraces(tTraceFileManager* logObjects, const char* procPath, const char* afecPath);
  void CloseTraces(bool wait = false);

  uint32_t GetDataCount() const { return m_data; }
  uint32_t GetParityCount() const { return m_parity; }
  uint32_t GetMode() const { return m_mode; }
  uint64_t GetPacketCount() const { return m_packets; }
  uint64_t GetLossCount() const { return m_losses; }
  const tLossPatternEstimator& GetLong() const { return m_long; }
  const tLossPatternEstimator& GetShort() const { return m_short; }

 private:
  tLossPatternEstimator m_long;
  tLossPatternEstimator m_short;
  uint8_t m_data = 0, m_parity = 0;
  uint64_t m_packets = 0, m_losses = 0;
  uint32_t m_periodLosses = 0, m_periodPackets = 0;
  uint32_t m_lastDecision = 0;
  bool m_decided = false;
  uint32_t m_mode = 0;
  tArsTrace m_procTrace;
  tArsTrace m_afecTrace;
};
