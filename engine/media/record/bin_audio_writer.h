#pragma once

// The writer of the encoded-audio container: 16-bit mono PCM at 16 kHz in,
// the header and one record per QX-TR frame out.

#include <stdint.h>

#include <vector>

class tiAudioEncoder;

// Where the container's bytes go (a container sink's raw output).
class tiBinAudioOutput {
 public:
  virtual void WriteRaw(const void* data, uint32_t bytes) = 0;

 protected:
  ~tiBinAudioOutput() = default;
};

class tBinAudioWriter {
 public:
  // Makes the encoder at rate index mode and writes the 8-byte header;
  // null when the encoder cannot be made.
  static tBinAudioWriter* Create(tiBinAudioOutput* output, uint32_t mode);
  // PCM short of a frame is dropped.
  ~tBinAudioWriter();

  // Takes the whole piece, of any size, and encodes every frame it
  // completes, one record each; answers the encoded bytes written (0 when no
  // frame was completed or the encoder gave nothing).
  uint32_t Write(const void* pcm, uint32_t bytes);
  uint32_t GetFrameBytes() const { return m_frameBytes; }

  tBinAudioWriter(const tBinAudioWriter&) = delete;
  tBinAudioWriter& operator=(const tBinAudioWriter&) = delete;

 private:
  tBinAudioWriter() = default;
  uint32_t EncodeFrame(const uint8_t* pcm);

  tiBinAudioOutput* m_output = nullptr;
  tiAudioEncoder* m_encoder = nullptr;
  uint32_t m_frameBytes = 640;
  std::vector<uint8_t> m_pending;   // less than a frame
  std::vector<int16_t> m_frame;
  std::vector<uint8_t> m_record;
};
