#pragma once

// The reader of play-sound sources: decodes the encoded-audio container of
// the container kinds into 16-bit mono PCM and passes the PCM kinds through.

#include <stdint.h>

#include <memory>

namespace record {
class tSoundSource;
}

class tBinAudioReader {
 public:
  // Never fails; a container source is read up to its first header.
  static tBinAudioReader* Create(record::tSoundSource* source);
  ~tBinAudioReader();

  // Bytes of 16-bit mono PCM in host order; fewer than asked only at the end
  // of the sound (or of a damaged stretch of the stream).
  uint32_t Read(void* buffer, uint32_t bytes);
  // The rate the PCM plays at: 16 kHz (code 4) for QX-TR, else the source's.
  uint32_t GetRateCode() const;

  class tStage;

  tBinAudioReader(const tBinAudioReader&) = delete;
  tBinAudioReader& operator=(const tBinAudioReader&) = delete;

 private:
  explicit tBinAudioReader(record::tSoundSource* source);
  // Bytes of the source through a read-ahead buffer.
  uint32_t Take(uint8_t* out, uint32_t n);
  bool TakeByte(uint8_t* byte) { return Take(byte, 1) == 1; }
  // After a 0xFF byte: reads the rest of the header and sets the stage.
  void ReadHeader();

  record::tSoundSource* m_source;  // not owned
  std::unique_ptr<tStage> m_stage;
  uint8_t m_input[4096];
  uint32_t m_inputAt = 0, m_inputHeld = 0;
  uint64_t m_consumed = 0;  // source bytes taken
};
