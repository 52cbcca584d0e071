#pragma once

// The media-container interface of recording conversions (the AVI container
// and the MP4 writer), the byte stream they write to, and their settings.

#include <stdint.h>

enum : uint32_t { kContainerVideoI420 = 0, kContainerVideoH263 = 1, kContainerVideoMpeg4 = 2, kContainerVideoH264 = 3,
                  kContainerVideoVP8 = 4 };
// Audio codec codes: 0 16-bit PCM, 1 G.711 A-law, 2 G.711 µ-law, 4 G.728,
// 5 G.726, 6 MPEG layer II, 7 MP3, 8 AMR-NB, 9 AMR-WB, 10 G.722, 11 G.729,
// 12 AAC, 13 Opus, 14 G.723.1, 15 Speex.
enum : uint32_t { kContainerAudioPcm = 0, kContainerAudioAlaw = 1, kContainerAudioUlaw = 2, kContainerAudioG726 = 5,
                  kContainerAudioAmrNb = 8, kContainerAudioAmrWb = 9, kContainerAudioG722 = 10,
                  kContainerAudioG729 = 11, kContainerAudioAac = 12 };

struct tContainerSettings {
  uint32_t videoCodec;
  uint32_t audioCodec;
  uint32_t frameRate;      // frames per second × 10000
  uint32_t frameRateBase;  // 10000
  uint32_t videoBitRate;
  uint32_t width, height;
  uint32_t samplingRate;   // Hz; 0: no audio stream
  uint32_t channels;
  uint32_t audioBitRate;
  uint32_t videoConfigLength;
  uint8_t videoConfig[128];
  uint32_t audioConfigLength;
  uint8_t audioConfig[128];
  uint32_t keyFrameInterval;
  uint32_t audioFrameSamples;  // samples in each coded audio chunk; 0: one a chunk
};

class tiOutputStream {
 public:
  virtual ~tiOutputStream() = default;
  virtual int Read(void* /*data*/, uint32_t /*length*/, uint32_t* /*read*/) { return -1; }
  // 0, or -1 when not all was written.
  virtual int Write(const void* data, uint32_t length, uint32_t* written) = 0;
  // origin: SEEK_SET, SEEK_CUR or SEEK_END.
  virtual int Seek(int64_t offset, int origin, uint64_t* position) = 0;
  virtual int Truncate() { return -1; }
  virtual uint64_t Tell() = 0;
};

class tiMediaContainer {
 public:
  virtual ~tiMediaContainer() = default;
  virtual int Init(tiOutputStream* stream, const tContainerSettings& settings) = 0;
  // key: the encoder made a key frame.
  virtual int PutVideoFrame(const void* data, uint32_t size, double seconds, bool key) = 0;
  virtual int PutAudioFrame(const void* data, uint32_t size, double seconds) = 0;
  virtual void Close() = 0;
};

// A file the container writes: created for the user only, no link followed.
class tFileOutputStream : public tiOutputStream {
 public:
  // Null when the file cannot be made.
  static tFileOutputStream* Create(const char* path);
  ~tFileOutputStream() override;
  int Write(const void* data, uint32_t length, uint32_t* written) override;
  int Seek(int64_t offset, int origin, uint64_t* position) override;
  uint64_t Tell() override { return m_position; }

 private:
  explicit tFileOutputStream(int fd) : m_fd(fd) {}
  int m_fd;
  uint64_t m_position = 0;
};
