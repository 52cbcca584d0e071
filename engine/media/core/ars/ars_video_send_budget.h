#pragma once

// What the video stream puts on the wire beside the encoder's rate: the
// packet headers, resends and FEC, and how far the encoder runs over the
// rate it was asked for. Measured from the channel's send counts between
// decisions, so that a share the search decided holds all of it.

#include <stdint.h>

// The channel's send counts since it started (cumulative).
struct tsArsVideoSendCounts {
  uint64_t mediaPackets = 0;
  uint64_t mediaBytes = 0;    // RTP payload of the media packets
  uint64_t extraPackets = 0;  // resends and FEC
  uint64_t extraBytes = 0;    // their RTP packets
  uint32_t rtpHeader = 0;     // bytes of RTP header per media packet
  uint32_t wireHeader = 0;    // bytes of UDP and IP header per packet
};

class tArsVideoSendBudget {
 public:
  enum : uint32_t { kMinWindow = 1000, kMaxWindow = 10000 };
  // The encoder is asked for no less than this share of its rate.
  static constexpr double kMinCorrection = 0.5;

  // At each applied decision: the counts now and the payload rate the
  // encoder ran at since the last call.
  void Update(uint32_t tc, const tsArsVideoSendCounts& counts, uint32_t askedPayload);
  // The payload rate a share leaves to the encoder after the headers, after
  // `extra` (the larger of it and the measured resends and FEC) and after
  // the encoder's measured overrun; 0 when nothing is left.
  uint32_t Payload(uint32_t share, uint32_t extra) const;

  uint32_t HeaderRate() const { return uint32_t(m_header); }
  uint32_t ExtraRate() const { return uint32_t(m_extra); }
  double Correction() const { return m_correction; }

 private:
  bool m_started = false, m_sampled = false, m_rated = false;
  uint32_t m_lastTc = 0, m_sampleTc = 0;
  tsArsVideoSendCounts m_last;
  double m_asked = 0;                // bits the encoder was asked for since the sample
  double m_header = 0, m_extra = 0;  // bit/s, smoothed
  double m_ratio = 1.0;              // delivered / asked, smoothed
  double m_correction = 1.0;
};
