#pragma once

// AVI files (RIFF "AVI "): written with one video and one audio stream, a
// "movi" list at 2036 and an "idx1" index; read frame by frame, looping on
// request, from files of the common layouts (OpenDML's "AVIX" parts after
// the first RIFF included).

#include <stdint.h>

#include <vector>

#include "engine/base/system/lock_object.h"

// The sequential byte writer an AVI file is written through; it starts at
// position 0.
class tiByteWriter {
 public:
  virtual int Write(const void* data, uint32_t length, uint32_t* written) = 0;
  virtual int Seek(uint64_t position) = 0;
  virtual uint64_t Tell() = 0;

 protected:
  ~tiByteWriter() = default;
};

#pragma pack(push, 1)
struct tAviMainHeader {
  uint32_t microSecPerFrame, maxBytesPerSec, paddingGranularity, flags, totalFrames, initialFrames, streams,
      suggestedBufferSize, width, height, reserved[4];
};
struct tAviStreamHeader {
  char fccType[4], fccHandler[4];
  uint32_t flags;
  uint16_t priority, language;
  uint32_t initialFrames, scale, rate, start, length, suggestedBufferSize, quality, sampleSize;
  int16_t left, top, right, bottom;
};
struct tBitmapInfoHeader {
  uint32_t size;
  int32_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression, sizeImage;
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t clrUsed, clrImportant;
};
struct tWaveFormatEx {
  uint16_t formatTag, channels;
  uint32_t samplesPerSec, avgBytesPerSec;
  uint16_t blockAlign, bitsPerSample, cbSize;
};
#pragma pack(pop)
static_assert(sizeof(tAviMainHeader) == 56 && sizeof(tAviStreamHeader) == 56, "AVI headers are 56 bytes");
static_assert(sizeof(tBitmapInfoHeader) == 40 && sizeof(tWaveFormatEx) == 18, "format records");

enum : uint32_t { kAviMoviOffset = 2036, kAviFirstChunkOffset = 2048, kAviMaxHeaderList = 2008 };
enum : uint32_t { kAviIndexKeyFrame = 0x10, kAviMustUseIndex = 0x20 };
enum : int { kAviOk = 0, kAviError = -1, kAviEnd = -2 };

class tAviFile {
 public:
  tAviFile() = default;
  ~tAviFile();

  // Writing. The configuration (of length bytes) goes into the video strf
  // for "M4S2" and into a "strd" chunk for other handlers.
  int AddVideoStream(const tAviStreamHeader& stream, const tBitmapInfoHeader& picture, const uint8_t* config,
                     uint32_t length);
  int AddAudioStream(const tAviStreamHeader& stream, const tWaveFormatEx& format);
  // Everything up to the "movi" identifier; -1 (nothing written) when the
  // header list would pass 2008 bytes.
  int BeginWrite(tiByteWriter* writer);
  void SetKeyFrameInterval(uint32_t interval) { m_keyInterval = interval ? interval : 1; }
  // key < 0: by the key-frame interval; else the frame is a key frame when 1.
  int WriteVideoFrame(const void* data, uint32_t size, int key = -1);
  // dwLength of the audio stream counts blocks when its sample size is set
  // (bytes / block align), else chunks.
  int WriteAudioFrame(const void* data, uint32_t size);

  // Reading: stream 1 video, 0 audio.
  int OpenRead(int stream, const char* path, bool loop);
  // As OpenRead over a descriptor that the reader then owns (closed on failure).
  int OpenReadDescriptor(int stream, int fd, bool loop);
  int GetVideoFormat(tAviStreamHeader* stream, tBitmapInfoHeader* picture, uint8_t* config64, uint32_t* length);
  int GetAudioFormat(tWaveFormatEx* format);
  // The video strf's bytes after its 40-byte header (at most 255).
  const std::vector<uint8_t>& GetVideoCodecBytes() const { return m_codecBytes; }
  // 0 with *size the frame's bytes; -1 (size 0) for a frame larger than
  // *size, which is passed over, or when not reading that stream; -2 (size
  // 0) at the end of the data, and with loop on when a whole pass found no
  // frame.
  int ReadVideoFrame(void* buffer, uint32_t* size);
  int ReadAudioFrame(void* buffer, uint32_t* size);
  void SetLoop(bool on);
  bool HasVideo() const { return m_hasVideo; }
  bool HasAudio() const { return m_hasAudio; }
  const tAviMainHeader& GetMainHeader() const { return m_main; }
  uint32_t GetFramesRead() const { return m_framesRead; }

  // Finishes a file being written or closes one being read; clears all.
  int Close();

  tAviFile(const tAviFile&) = delete;
  tAviFile& operator=(const tAviFile&) = delete;

 private:
  struct tIndexEntry {
    uint32_t id, flags, offset, size;
  };
  bool ParseHeaders();
  bool ParseStreamList(uint64_t at, uint64_t end, uint32_t number);
  bool ParseSubChunks(uint64_t at, uint64_t end, std::vector<uint8_t>* config, char* name);
  int ReadFrame(bool video, void* buffer, uint32_t* size);
  // Moves the read position into the next "AVIX" movi list; false when none follows.
  bool NextMovi();
  size_t ReadAt(void* out, size_t n, uint64_t at) const;
  void Put(const void* data, uint32_t n);
  // Id, size, data and a pad byte after an odd size; one index entry.
  void WriteChunk(uint32_t id, const void* data, uint32_t size, uint32_t flags);
  void PatchAt(uint64_t at, uint32_t value);
  void Finish();
  void Clear();

  tCriticalSection m_lock;
  int m_mode = 0;  // 0 closed, 1 reading, 2 writing
  tAviStreamHeader m_videoStream = {}, m_audioStream = {};
  tBitmapInfoHeader m_picture = {};
  tWaveFormatEx m_audioFormat = {};
  bool m_hasVideo = false, m_hasAudio = false;
  tAviMainHeader m_main = {};

  // reader
  int m_fd = -1;
  uint64_t m_fileEnd = 0;
  int m_stream = 1;
  bool m_loop = false;
  std::vector<uint8_t> m_codecBytes;  // first 255 bytes after the 40-byte picture header
  std::vector<uint8_t> m_videoConfig, m_audioConfig;  // at most 64 each
  char m_videoName[33] = {}, m_audioName[33] = {};
  uint32_t m_videoNumber = 0, m_audioNumber = 0;
  uint64_t m_firstChunk = 0, m_moviEnd = 0, m_readAt = 0;
  uint64_t m_firstMoviEnd = 0, m_riffEnd = 0, m_firstRiffEnd = 0;  // m_riffEnd: the RIFF being read
  uint32_t m_framesRead = 0;

  // writer
  tiByteWriter* m_writer = nullptr;
  bool m_headersWritten = false;
  uint32_t m_videoId = 0, m_audioId = 0;
  uint32_t m_keyInterval = 1;
  std::vector<uint8_t> m_writeConfig;
  uint64_t m_riffSizeAt = 0, m_moviSizeAt = 0, m_totalFramesAt = 0, m_videoLengthAt = 0, m_audioLengthAt = 0;
  uint64_t m_moviAt = 0;
  uint32_t m_videoFrames = 0, m_audioChunks = 0;
  uint64_t m_audioBytes = 0;
  std::vector<tIndexEntry> m_index;
};
