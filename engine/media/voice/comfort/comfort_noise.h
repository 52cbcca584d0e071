#pragma once

// Discontinuous transmission for codecs without silence coding of their own:
// the sender's silence descriptions (comfort-noise payloads) and the
// receiver's comfort-noise playout. The detection, description and noise
// synthesis are G.729 Annex B's, through bcg729, on 10 ms blocks at 8000 Hz.

#include <stdint.h>

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;
class tSampleRateConverter;

struct tsSilenceDescription {
  uint32_t length;
  uint8_t bytes[128];
};

class tSidGenerator {
 public:
  tSidGenerator();
  ~tSidGenerator();
  bool Init() { return Reset(); }
  bool Reset();
  // True while the caller must send speech.
  bool Process(const int16_t* pcm, uint32_t samples);
  bool TakeSid(tsSilenceDescription* out);

  tSidGenerator(const tSidGenerator&) = delete;
  tSidGenerator& operator=(const tSidGenerator&) = delete;

 private:
  uint32_t m_calls = 0, m_blocks = 0, m_speechBlocks = 0, m_samplesSince = 0, m_silentBlocks = 0;
  uint32_t m_sent = 0, m_pending = 0, m_storedLength = 0;
  uint8_t m_stored = 0;
  bcg729EncoderChannelContextStruct_struct* m_detector = nullptr;
};

class tComfortNoiseGenerator {
 public:
  enum { kModeInitial = 0, kModeNoise = 1, kModeSpeech = 2 };
  tComfortNoiseGenerator();
  ~tComfortNoiseGenerator();
  bool Init() { return Reset(); }
  bool Reset();
  void Free();
  bool SetSid(const uint8_t* payload, uint32_t length);
  bool SetRate(uint32_t rateCode);
  uint32_t Generate(int16_t* out, uint32_t samples, uint32_t rateCode);
  bool Play(int16_t* pcm, uint32_t samples, bool speech, uint32_t rateCode);
  int Mode() const { return m_mode; }

  tComfortNoiseGenerator(const tComfortNoiseGenerator&) = delete;
  tComfortNoiseGenerator& operator=(const tComfortNoiseGenerator&) = delete;

 private:
  enum { kBlock = 80, kHeldMax = 80 * 6 + 16 };
  // One block of white noise at -level dBov.
  void WhiteNoise(int16_t* block, uint8_t level);
  int m_mode = kModeInitial;
  uint32_t m_rateCode = 0;
  tSampleRateConverter* m_resampler = nullptr;
  int16_t m_held[kHeldMax];
  uint32_t m_heldCount = 0, m_heldAt = 0;
  uint32_t m_framesSince = 0;
  uint32_t m_seed = 1;
  tsSilenceDescription m_sid = {};
  bcg729DecoderChannelContextStruct_struct* m_generator = nullptr;
};
