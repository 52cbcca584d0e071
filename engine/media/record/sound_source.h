#pragma once

// Sources of play-sound requests: raw PCM files, PCM from the caller's read
// callback, files or callback streams of the encoded-audio container (their
// bytes handed on as they are), and WAVE files.

#include <stdint.h>

#include "engine/media/core/hx.h"

namespace record {

enum : uint32_t { kSoundPcmFile = 0, kSoundPcmMemory = 1, kSoundBinFile = 0x10000, kSoundBinMemory = 0x10001,
                  kSoundWaveFile = 0x20000 };
enum : int { kSoundOk = 0, kSoundBadRequest = 3, kSoundNotMade = 6, kSoundFileError = 11 };

class tSoundSource {
 public:
  // Null with *error 3 (bad request), 6 or 11 (file not opened or refused).
  static tSoundSource* Create(const tsPlaySoundParams* params, int* error);
  // Calls the completion callback when notify is set, then deletes.
  static void Release(tSoundSource* source, bool notify);

  // Bytes delivered, 0 at the end: whole 16-bit samples for the PCM kinds,
  // raw container bytes for the container kinds.
  virtual uint32_t Read(void* buffer, uint32_t bytes) = 0;
  virtual bool IsPcm() const = 0;
  virtual ~tSoundSource() = default;
  // Fill / apply the fields flagged on entry that this source answers; the
  // flags word comes back as the set handled. Both answer 0.
  virtual int GetParams(tsPlaySoundParams* params) const;
  virtual int SetParams(tsPlaySoundParams* params);

  uint32_t GetKind() const { return m_kind; }
  uint32_t GetRateCode() const { return m_rateCode; }

  tSoundSource(const tSoundSource&) = delete;
  tSoundSource& operator=(const tSoundSource&) = delete;

 protected:
  tSoundSource() = default;
  virtual bool HasLoop() const { return false; }
  virtual bool GetLoop() const { return false; }
  virtual void SetLoop(bool) {}
  virtual HX_SoundReadFunction GetReader() const { return nullptr; }

  uint32_t m_kind = 0;
  uint32_t m_rateCode = 4;
  void* m_user = nullptr;
  HX_SoundDoneFunction m_done = nullptr;
};

}  // namespace record
