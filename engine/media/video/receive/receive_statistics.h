#pragma once

// What one remote video participant sends: packets, bytes, payload bytes,
// frames and key frames over a ring of short windows (for rates), running
// totals, the loss seen in sequence numbers and the transit jitter. Called
// under the owner's lock.

#include <stdint.h>

struct RTP_PacketDesc;

struct tReceiveStatisticsRecord {
  uint32_t packets;
  uint32_t lost;
  uint32_t bytes;
  uint32_t payloadBytes;
  uint32_t frames;
  uint32_t keyFrames;
  uint32_t payloadBytesPerSecond;
  uint32_t bytesPerSecond;
  uint32_t framesPer1000s;
  uint32_t packetsPer1000s;
  uint32_t jitterMs;
};

class tReceiveStatistics {
 public:
  // Fewer than 5 windows gives 4; windows last at least 10 ms.
  tReceiveStatistics(uint32_t windows, uint32_t windowLength);
  ~tReceiveStatistics();

  void Advance(uint32_t now);
  void AddPacket(uint32_t now, const RTP_PacketDesc* packet);
  void AddFrame(uint32_t now, bool keyFrame);
  void GetStatistics(tReceiveStatisticsRecord* out) const;
  void Reset();

  uint32_t WindowCount() const { return m_count; }
  uint32_t WindowLength() const { return m_length; }

  tReceiveStatistics(const tReceiveStatistics&) = delete;
  tReceiveStatistics& operator=(const tReceiveStatistics&) = delete;

 private:
  struct tWindow {
    bool valid;
    uint32_t start, packets, bytes, payloadBytes, frames;
  };
  tWindow* Covering(uint32_t now);
  void Jitter(uint32_t now, uint32_t ts);

  uint32_t m_index = 0;
  uint32_t m_count = 0;
  uint32_t m_length = 0;
  tWindow* m_windows = nullptr;
  uint32_t m_now = 0;
  uint32_t m_packets = 0, m_bytes = 0, m_mediaPackets = 0, m_payloadBytes = 0, m_frames = 0, m_keyFrames = 0;
  uint32_t m_baseSn = 0, m_highestSn = 0;
  uint32_t m_carried = 0;  // packets expected before the last jump
  uint32_t m_second = 0, m_secondTime = 0, m_largest = 0, m_largestTime = 0;
  uint32_t m_lastArrival = 0, m_lastTs = 0;
};
