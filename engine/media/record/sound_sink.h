#pragma once

// Sinks of record-sound requests: raw PCM files, PCM handed to the caller's
// write callback, the encoded-audio container in a file or through the
// callback, and WAVE files.

#include <stdint.h>

#include "engine/media/core/hx.h"
#include "engine/media/record/sound_source.h"

namespace record {

class tSoundSink {
 public:
  // Null with *error 3 (bad request), 6 or 11 (no path, or the file not made).
  static tSoundSink* Create(const tsRecordSoundParams* params, int* error);
  // Deletes the sink (finishing its file), then calls the completion
  // callback when notify is set.
  static void Release(tSoundSink* sink, bool notify);

  virtual ~tSoundSink() = default;
  // Sink kind, rate code and callbacks; the flags word comes back as the
  // set filled. Answers 0.
  virtual int GetParams(tsRecordSoundParams* params) const;
  // Applies nothing: the flags word comes back 0. Answers 0.
  virtual int SetParams(tsRecordSoundParams* params);
  // 16-bit mono samples in host order; answers the samples taken.
  virtual uint32_t Write(const int16_t* samples, uint32_t count) = 0;
  // raw: the bytes as they are; else 16-bit samples written little-endian.
  virtual void WriteBytes(const void* data, uint32_t bytes, bool raw) = 0;
  void WriteRaw(const void* data, uint32_t bytes) { WriteBytes(data, bytes, true); }

  uint32_t GetKind() const { return m_kind; }
  uint32_t GetRateCode() const { return m_rateCode; }

  tSoundSink(const tSoundSink&) = delete;
  tSoundSink& operator=(const tSoundSink&) = delete;

 protected:
  tSoundSink() = default;
  virtual HX_SoundWriteFunction GetWriter() const { return nullptr; }

  uint32_t m_kind = 0;
  uint32_t m_rateCode = 4;
  void* m_user = nullptr;
  HX_SoundDoneFunction m_done = nullptr;
};

}  // namespace record
