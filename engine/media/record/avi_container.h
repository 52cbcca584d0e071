#pragma once

// The AVI implementation of the media container: one video stream and an
// optional audio stream written through the container's output stream.

#include <vector>

#include "engine/media/record/media_container.h"
#include "engine/media/video/avi/avi_file.h"

class tAviContainer : public tiMediaContainer, private tiByteWriter {
 public:
  tAviContainer() = default;
  ~tAviContainer() override;
  // -1 for a video codec without an AVI handler, a stream that cannot be
  // added or headers that do not fit.
  int Init(tiOutputStream* stream, const tContainerSettings& settings) override;
  int PutVideoFrame(const void* data, uint32_t size, double seconds, bool key) override;
  int PutAudioFrame(const void* data, uint32_t size, double seconds) override;
  // Finishes the file.
  void Close() override;

  // The headers Init makes of the settings (false: a codec without a handler).
  static bool MakeHeaders(const tContainerSettings& settings, tAviStreamHeader* video, tBitmapInfoHeader* picture,
                          tAviStreamHeader* audio, tWaveFormatEx* format);

 private:
  int Write(const void* data, uint32_t length, uint32_t* written) override;
  int Seek(uint64_t position) override;
  uint64_t Tell() override;

  tiOutputStream* m_stream = nullptr;
  tAviFile* m_file = nullptr;
  uint32_t m_codeBits = 0;  // G.726: bits a code, repacked for players
  std::vector<uint8_t> m_packed;
};
