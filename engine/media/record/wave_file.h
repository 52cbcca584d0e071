#pragma once

// WAVE files: the source plays integer PCM of 8, 16, 24 or 32 bits or 32-bit
// float with 1 to 16 channels as 16-bit mono; the sink records 16-bit mono
// PCM behind the canonical 44-byte header.

#include <stdint.h>

#include <vector>

enum : int { kWaveOk = 0, kWaveFileError = 11 };
enum : uint32_t { kWaveHeaderBytes = 44 };

// Header rate in Hz of a rate code 1..13; 0 outside.
uint32_t Wave_RateOfCode(uint32_t code);
// Rate code of a header rate (5512 and 5513 are code 1); 0 when not in the table.
uint32_t Wave_CodeOfRate(uint32_t hz);
// The 44-byte header of 16-bit mono PCM.
void Wave_BuildHeader(uint8_t* header, uint32_t rateCode, uint32_t dataBytes);

class tWaveSource {
 public:
  enum Format : uint8_t { kUnsigned8 = 1, kSigned16 = 2, kSigned24 = 3, kSigned32 = 4, kFloat32 = 5 };

  // Opens and checks the file. rateCode 0 takes the header's rate, which
  // must be in the table; another code stands as given. Answers the source,
  // or null with *error = kWaveFileError.
  static tWaveSource* Open(const char* path, uint32_t rateCode, int* error);
  // As Open over a descriptor that the source then owns (closed on failure).
  static tWaveSource* OpenDescriptor(int fd, uint32_t rateCode, int* error);
  ~tWaveSource();

  // Fills up to bytes / 2 mono samples; answers the bytes delivered, 0 at
  // the end. With loop set the data repeat until a pass delivers nothing.
  uint32_t Read(void* buffer, uint32_t bytes);

  uint32_t GetRateCode() const { return m_rateCode; }
  void SetRateCode(uint32_t code) { m_rateCode = code; }
  bool GetLoop() const { return m_loop; }
  void SetLoop(bool loop) { m_loop = loop; }
  uint32_t GetChannels() const { return m_channels; }
  Format GetFormat() const { return m_format; }
  // Samples of the data chunk, all channels counted.
  uint32_t GetSampleCount() const { return m_samples; }
  uint64_t GetDataStart() const { return m_dataStart; }

  tWaveSource(const tWaveSource&) = delete;
  tWaveSource& operator=(const tWaveSource&) = delete;

 private:
  tWaveSource() = default;
  bool Check(uint32_t rateCode);
  // Converts up to count samples at the read position; answers those read.
  uint32_t Convert(int16_t* out, uint32_t count);

  int m_fd = -1;
  uint64_t m_dataStart = 0;
  uint32_t m_samples = 0;
  uint32_t m_position = 0;
  uint32_t m_channels = 1;
  uint32_t m_bytesPerSample = 2;
  Format m_format = kSigned16;
  uint32_t m_rateCode = 4;
  bool m_loop = false;
  std::vector<int16_t> m_scratch;
};

class tWaveSink {
 public:
  // Creates the file (readable by the user only, no link followed) and
  // writes the header with no data. Null with *error = kWaveFileError.
  static tWaveSink* Create(const char* path, uint32_t rateCode, int* error);
  // Writes the final header and closes the file.
  ~tWaveSink();

  // Answers the samples written; fewer than count after a failed write.
  uint32_t Write(const int16_t* samples, uint32_t count);
  uint32_t GetRateCode() const { return m_rateCode; }
  uint64_t GetSamplesWritten() const { return m_written; }

  tWaveSink(const tWaveSink&) = delete;
  tWaveSink& operator=(const tWaveSink&) = delete;

 private:
  tWaveSink() = default;
  int m_fd = -1;
  uint32_t m_rateCode = 4;
  uint64_t m_written = 0;
};
