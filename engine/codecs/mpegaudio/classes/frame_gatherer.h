#pragma once
// The MPEG audio encoder classes' frame accumulation: samples gather into
// whole frames, each coded as it fills; leftovers wait for the next call.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class tFrameGatherer {
 public:
  explicit tFrameGatherer(uint32_t frameSamples = 0) { SetFrame(frameSamples); }
  void SetFrame(uint32_t frameSamples) {
    m_frame.assign(frameSamples, 0);
    m_held = 0;
  }
  void Drop() { m_held = 0; }
  // code(frame, out) codes one whole frame into out and returns its bytes;
  // the payload bytes of this call are returned.
  template <class Code>
  uint32_t Put(const int16_t* pcm, uint32_t samples, uint8_t* payload, Code code) {
    uint32_t written = 0;
    const uint32_t frameSamples = uint32_t(m_frame.size());
    while (samples > 0 && frameSamples > 0) {
      const uint32_t take = std::min(samples, frameSamples - m_held);
      std::memcpy(m_frame.data() + m_held, pcm, take * sizeof(int16_t));
      m_held += take;
      pcm += take;
      samples -= take;
      if (m_held < frameSamples) break;
      written += code(m_frame.data(), payload + written);
      m_held = 0;
    }
    return written;
  }

 private:
  std::vector<int16_t> m_frame;
  uint32_t m_held = 0;
};
