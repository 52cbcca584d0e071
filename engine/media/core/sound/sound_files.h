#pragma once

// Sound sources and sinks of 16-bit mono PCM: raw PCM files, PCM fed by or
// to the application, and WAVE files. The engine's "bin" container of
// encoded audio is not read or written here (refused with 3).

#include <stdint.h>
#include <stdio.h>

#include "engine/media/core/hx.h"

enum : uint32_t { kSoundPcmFile = 0, kSoundPcmMemory = 1, kSoundBinFile = 0x10000, kSoundBinMemory = 0x10001,
                  kSoundWaveFile = 0x20000 };

// The header of a WAVE file: 16-bit PCM, one channel; false otherwise.
// dataOffset and dataBytes locate the samples.
bool Wave_ParseHeader(const uint8_t* bytes, uint32_t count, uint32_t* rateHz, uint32_t* dataOffset,
                      uint32_t* dataBytes);

class tSoundSource {
 public:
  // error: 3 bad parameters, 6 cannot be opened.
  static tSoundSource* Create(const tsPlaySoundParams* params, int* error);
  static void Release(tSoundSource* source, bool notify);
  uint32_t GetRateCode() const { return m_rate; }
  // Bytes of 16-bit PCM read; 0 at the end.
  uint32_t Read(void* buffer, uint32_t bytes);
  void SetLoop(bool loop) { m_loop = loop; }

 private:
  tSoundSource() = default;
  ~tSoundSource();
  uint32_t m_type = 0;
  uint32_t m_rate = 4;
  FILE* m_file = nullptr;
  long m_dataStart = 0;
  uint32_t m_dataBytes = 0xFFFFFFFFu, m_dataRead = 0;
  bool m_loop = false;
  void* m_user = nullptr;
  HX_SoundDoneFunction m_done = nullptr;
  HX_SoundReadFunction m_read = nullptr;
};

class tSoundSink {
 public:
  static tSoundSink* Create(const tsRecordSoundParams* params, int* error);
  static void Release(tSoundSink* sink, bool notify);
  uint32_t GetRateCode() const { return m_rate; }
  bool Write(const int16_t* samples, uint32_t count);

 private:
  tSoundSink() = default;
  ~tSoundSink();
  void FinishWave();
  uint32_t m_type = 0;
  uint32_t m_rate = 4;
  FILE* m_file = nullptr;
  uint64_t m_written = 0;
  void* m_user = nullptr;
  HX_SoundDoneFunction m_done = nullptr;
  HX_SoundWriteFunction m_write = nullptr;
};
