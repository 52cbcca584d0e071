#pragma once

// The speech codec class framework: static encoder and decoder classes that
// describe a codec and create instances, and the instances that code whole
// frames of 16-bit mono PCM. Classes are immutable; an instance is used by
// one thread at a time.

#include <stddef.h>
#include <stdint.h>

#include <new>

#include "engine/media/voice/format/media_format.h"

struct tsAudioCodecParams {
  uint32_t size;  // at least 20 on input; codecs write 20
  uint32_t flags;  // PARAM_BITRATE, PARAM_OPTIONS
  uint32_t bitrateIndex;
  uint32_t optionMask;
  uint32_t optionValues;
};
static_assert(sizeof(tsAudioCodecParams) == 20, "parameter record is 20 bytes");

enum { PARAM_BITRATE = 1, PARAM_OPTIONS = 2 };
// Option bits (codec-specific meanings share these numbers).
enum {
  OPT_ANNEX = 1,    // G.723.1 Annex A, G.729 Annex B, Speex voice activity detection
  OPT_DTX = 2,      // AMR and Speex discontinuous transmission
  OPT_HIGHPASS = 4, // G.723.1 input filter
  OPT_INBAND_FEC = 8, // Opus
};

struct tsAudioCodecInfo {
  const char* name;
  uint64_t bitrateCount;
  const uint32_t* bitrates;  // bit/s, ascending
  tsAudioCodecParams defaults;
  uint32_t framed;  // 1 for AMR, G.723.1, G.729 and Opus
  uint32_t maxFrames;
  uint32_t reserved[7];
};
static_assert(sizeof(tsAudioCodecInfo) == 80, "codec description is 80 bytes");

// Copies a description's default record; the shared body of both classes'
// GetDefaultParams.
uint32_t AudioCodecInfo_GetDefaultParams(const tsAudioCodecInfo* info, tsAudioCodecParams* params);

class tiAudioDecoder;
class tiAudioEncoder;

class tiAudioDecoderClass {
 public:
  virtual tiAudioDecoder* Create() const = 0;
  virtual const char* GetName() const = 0;
  virtual uint32_t GetDefaultParams(tsAudioCodecParams* params) const = 0;
  virtual bool HasLossConcealment() const = 0;
  virtual uint32_t GetMaxFramesPerPacket() const = 0;
  virtual ~tiAudioDecoderClass() = default;
};

class tiAudioEncoderClass {
 public:
  virtual tiAudioEncoder* Create() const = 0;
  virtual const char* GetName() const = 0;
  virtual uint32_t GetDefaultParams(tsAudioCodecParams* params) const = 0;
  virtual uint32_t GetMaxFramesPerPacket() const = 0;
  virtual uint32_t GetBitrateCount() const = 0;
  virtual uint32_t GetBitrates(uint32_t* rates, uint32_t capacity, uint32_t first) const = 0;
  virtual uint32_t Reserved1() const { return 0; }
  virtual uint32_t Reserved2() const { return 0; }
  virtual uint32_t Reserved3() const { return 0; }
  virtual uint32_t Reserved4() const { return 0; }
  virtual ~tiAudioEncoderClass() = default;
};

// The second interface of every instance: parameters and the codec's hooks.
class tiCodecParams {
 public:
  virtual ~tiCodecParams() = default;
  virtual bool SetParams(const tsAudioCodecParams* params) = 0;
  virtual uint32_t GetParams(tsAudioCodecParams* params) = 0;
  virtual bool OnParamsChanged(bool bitrateChanged, uint32_t changedOptions, uint32_t applied) = 0;
  virtual bool OnGetParams() = 0;
};

// Why a decoder refused a payload (or part of one).
enum teDropReason { DROP_EMPTY = 0, DROP_TRUNCATED, DROP_OVERLONG, DROP_MALFORMED, DROP_REASONS };

class tiAudioDecoder {
 public:
  virtual void Release() = 0;
  virtual const tiAudioDecoderClass* GetClass() const = 0;
  // Decodes the whole frames of a payload into at most pcmCapacity bytes;
  // answers the PCM bytes written, 0 on failure. A payload that would
  // decode beyond the capacity is dropped whole.
  virtual uint32_t Decode(int16_t* pcm, uint32_t pcmCapacity, const uint8_t* payload, uint32_t length,
                          bool conceal) = 0;
  virtual uint32_t DecodeFrom(int16_t* pcm, uint32_t pcmCapacity, const uint8_t* payload, uint32_t length,
                              bool conceal, uint32_t skipFrames) = 0;
  virtual void Reset() = 0;
  virtual uint32_t GetPcmSize(uint32_t frames) const = 0;
  virtual uint32_t GetDefaultFrames() const = 0;
  virtual uint32_t GetSampleRateCode() const = 0;
  virtual uint32_t GetParams(tsAudioCodecParams* params) = 0;
  virtual bool SetParams(const tsAudioCodecParams* params) = 0;
  virtual void* GetExtension() { return nullptr; }
  // Payloads refused for a reason (empty, truncated, over-long, malformed).
  virtual uint32_t GetDropCount(teDropReason reason) const = 0;

 protected:
  virtual ~tiAudioDecoder() = default;
};

class tiCodecControl;

class tiAudioEncoder {
 public:
  virtual void Release() = 0;
  virtual const tiAudioEncoderClass* GetClass() const = 0;
  // Encodes the smaller of the whole frames in the PCM and maxFrames.
  // activity is the caller's voice-activity value (0: no speech).
  virtual uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                          uint32_t activity = 1) = 0;
  virtual void Reset() = 0;
  virtual uint32_t GetPcmSize(uint32_t frames) const = 0;
  virtual uint32_t GetPayloadSize(uint32_t frames) const = 0;
  virtual uint32_t GetSampleRateCode() const = 0;
  virtual uint32_t GetParams(tsAudioCodecParams* params) = 0;
  virtual bool SetParams(const tsAudioCodecParams* params) = 0;
  virtual bool CanCopyState() const { return false; }
  virtual bool CopyStateFrom(tiAudioEncoder* /*other*/) { return false; }
  virtual tiCodecControl* GetControl(uint32_t /*which*/ = 0) { return nullptr; }

 protected:
  virtual ~tiAudioEncoder() = default;
};

// Control interface of encoders that take channel feedback (Opus).
struct tsCodecControl {
  uint32_t Flags;  // CTRL_BITRATE, CTRL_LOSS, CTRL_LEVEL
  int32_t Bitrate;
  int32_t LossPercent;
  int32_t Level;
};
enum { CTRL_BITRATE = 1, CTRL_LOSS = 2, CTRL_LEVEL = 4 };

class tiCodecControl {
 public:
  virtual bool Set(const tsCodecControl* control) = 0;
  virtual bool Get(tsCodecControl* control) = 0;

 protected:
  virtual ~tiCodecControl() = default;
};

// Frames one packet of the encoder may carry under a payload byte limit
// (0 or above 1373: 1374).
uint32_t AudioEncoder_GetMaxFramesPerPacket(tiAudioEncoder* encoder, uint32_t payloadLimit);

// ---- Shared implementation -------------------------------------------------

// Parameter handling common to every instance.
class tCodecParamsState {
 public:
  explicit tCodecParamsState(const tsAudioCodecInfo* info);
  const tsAudioCodecInfo* Info() const { return m_info; }
  const tsAudioCodecParams& Current() const { return m_params; }
  uint32_t BitrateIndex() const { return m_params.bitrateIndex; }
  uint32_t Options() const { return m_params.optionValues; }
  uint32_t Bitrate() const { return uint32_t(m_info->bitrates[m_params.bitrateIndex]); }
  void SetBitrateIndex(uint32_t index) { m_params.bitrateIndex = index; }

  uint32_t Get(tiCodecParams* hooks, tsAudioCodecParams* params) const;
  bool Set(tiCodecParams* hooks, const tsAudioCodecParams* params);

 private:
  const tsAudioCodecInfo* m_info;
  tsAudioCodecParams m_params;
};

// Base of every decoder instance: the primary interface, the parameter
// interface, the description and the current parameters.
class tAudioDecoderBase : public tiAudioDecoder, public tiCodecParams {
 public:
  tAudioDecoderBase(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info, uint32_t rateCode,
                    uint32_t defaultFrames);

  void Release() override { delete this; }
  const tiAudioDecoderClass* GetClass() const override { return m_class; }
  uint32_t DecodeFrom(int16_t* pcm, uint32_t pcmCapacity, const uint8_t* payload, uint32_t length, bool conceal,
                      uint32_t /*skipFrames*/) override {
    return Decode(pcm, pcmCapacity, payload, length, conceal);
  }
  void Reset() override {}
  uint32_t GetDefaultFrames() const override { return m_defaultFrames; }
  uint32_t GetSampleRateCode() const override { return m_rateCode; }
  uint32_t GetParams(tsAudioCodecParams* params) override { return m_params.Get(this, params); }
  bool SetParams(const tsAudioCodecParams* params) override { return m_params.Set(this, params); }
  bool OnParamsChanged(bool, uint32_t, uint32_t) override { return true; }
  bool OnGetParams() override { return true; }
  uint32_t GetDropCount(teDropReason reason) const override {
    return reason < DROP_REASONS ? m_drops[reason] : 0;
  }
  bool Ready() const { return true; }

 protected:
  ~tAudioDecoderBase() override = default;
  // Counts a refused payload and answers 0 (the bytes decoded).
  uint32_t Drop(teDropReason reason) {
    ++m_drops[reason];
    return 0;
  }
  tCodecParamsState m_params;

 private:
  const tiAudioDecoderClass* m_class;
  uint32_t m_rateCode, m_defaultFrames;
  uint32_t m_drops[DROP_REASONS] = {};
};

class tAudioEncoderBase : public tiAudioEncoder, public tiCodecParams {
 public:
  tAudioEncoderBase(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info, uint32_t rateCode);

  void Release() override { delete this; }
  const tiAudioEncoderClass* GetClass() const override { return m_class; }
  void Reset() override {}
  uint32_t GetSampleRateCode() const override { return m_rateCode; }
  uint32_t GetParams(tsAudioCodecParams* params) override { return m_params.Get(this, params); }
  bool SetParams(const tsAudioCodecParams* params) override { return m_params.Set(this, params); }
  bool OnParamsChanged(bool, uint32_t, uint32_t) override { return true; }
  bool OnGetParams() override { return true; }
  bool Ready() const { return true; }

 protected:
  ~tAudioEncoderBase() override = default;
  // Whole frames of frameBytes in the PCM, at most maxFrames.
  static uint32_t FramesIn(uint32_t pcmBytes, uint32_t frameBytes, uint32_t maxFrames) {
    uint32_t whole = frameBytes ? pcmBytes / frameBytes : 0;
    return whole < maxFrames ? whole : maxFrames;
  }
  tCodecParamsState m_params;

 private:
  const tiAudioEncoderClass* m_class;
  uint32_t m_rateCode;
};

// Classes answering from a description. Create is the codec's.
class tAudioDecoderClassBase : public tiAudioDecoderClass {
 public:
  constexpr tAudioDecoderClassBase(const tsAudioCodecInfo* info, bool concealment)
      : m_info(info), m_concealment(concealment) {}
  const char* GetName() const override { return m_info->name; }
  uint32_t GetDefaultParams(tsAudioCodecParams* params) const override {
    return AudioCodecInfo_GetDefaultParams(m_info, params);
  }
  bool HasLossConcealment() const override { return m_concealment; }
  uint32_t GetMaxFramesPerPacket() const override { return m_info->maxFrames; }
  const tsAudioCodecInfo* Info() const { return m_info; }

 private:
  const tsAudioCodecInfo* m_info;
  bool m_concealment;
};

class tAudioEncoderClassBase : public tiAudioEncoderClass {
 public:
  constexpr explicit tAudioEncoderClassBase(const tsAudioCodecInfo* info) : m_info(info) {}
  const char* GetName() const override { return m_info->name; }
  uint32_t GetDefaultParams(tsAudioCodecParams* params) const override {
    return AudioCodecInfo_GetDefaultParams(m_info, params);
  }
  uint32_t GetMaxFramesPerPacket() const override { return m_info->maxFrames; }
  uint32_t GetBitrateCount() const override { return uint32_t(m_info->bitrateCount); }
  uint32_t GetBitrates(uint32_t* rates, uint32_t capacity, uint32_t first) const override;
  const tsAudioCodecInfo* Info() const { return m_info; }

 private:
  const tsAudioCodecInfo* m_info;
};

// Class pairs for one codec whose instances are T (decoder) and U (encoder);
// both take (class, info) in their constructors. Allocation does not throw.
template <class T>
class tDecoderClassOf : public tAudioDecoderClassBase {
 public:
  constexpr tDecoderClassOf(const tsAudioCodecInfo* info, bool concealment)
      : tAudioDecoderClassBase(info, concealment) {}
  tiAudioDecoder* Create() const override;
};
template <class T>
class tEncoderClassOf : public tAudioEncoderClassBase {
 public:
  constexpr explicit tEncoderClassOf(const tsAudioCodecInfo* info) : tAudioEncoderClassBase(info) {}
  tiAudioEncoder* Create() const override;
};

// Where the codecs write their log lines (set-up failures, codecs that are
// not available); none by default.
class tLog;
void VoiceCodec_SetLog(tLog* log);
void VoiceCodec_Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Instances whose library state could not be had are not handed out
// (Ready() false), except by codecs that keep such instances.
template <class T, class Class>
T* AudioCodec_CreateReady(const Class* cls, const tsAudioCodecInfo* info) {
  T* instance = new (std::nothrow) T(cls, info);
  if (instance && !instance->Ready()) {
    instance->Release();
    return nullptr;
  }
  return instance;
}
template <class T>
tiAudioDecoder* tDecoderClassOf<T>::Create() const {
  return AudioCodec_CreateReady<T>(this, Info());
}
template <class T>
tiAudioEncoder* tEncoderClassOf<T>::Create() const {
  return AudioCodec_CreateReady<T>(this, Info());
}
