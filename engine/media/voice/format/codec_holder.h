#pragma once

// Decoder and encoder holders: a codec chosen by compact descriptor, text,
// payload-map entry, static payload type or codec type, whose instance is
// made on first use. A holder is used by one thread at a time.

#include <stdint.h>

#include <vector>

#include "engine/media/audio/plc/g711_plc.h"
#include "engine/media/voice/format/codec_desc.h"

// Where holders find codec classes.
class tiCodecSource {
 public:
  virtual const tiAudioDecoderClass* GetDecoderClass(uint32_t codecType) = 0;
  virtual const tiAudioEncoderClass* GetEncoderClass(uint32_t codecType) = 0;

 protected:
  virtual ~tiCodecSource() = default;
};
// The built-in audio codec table.
tiCodecSource* CodecSource_Builtin();

// The codec choice both holders share.
class tCodecChoice {
 public:
  void Init(tiCodecSource* source) { source_ = source; }
  // Audio types only; false leaves the choice as it was.
  bool Choose(const tsCodecEntry* entry, bool* typeChanged, bool* paramsChanged);
  bool FromDesc(const tsCodecDesc* desc, tsCodecEntry* entry) const { return CodecDesc_Unpack(desc, entry); }
  bool FromText(const char* text, tsCodecEntry* entry) const { return CodecText_Parse(text, entry); }
  bool FromType(uint32_t codecType, tsCodecEntry* entry) const;
  bool FromPayloadType(uint32_t payloadType, tsCodecEntry* entry) const;
  const tsCodecEntry& Entry() const { return entry_; }
  uint32_t Frames() const;
  void Clear() { entry_ = tsCodecEntry{}; }
  tiCodecSource* Source() const { return source_; }

 private:
  tiCodecSource* source_ = nullptr;
  tsCodecEntry entry_ = {};
};

// The SetCodec forms both holders share; a changed choice reaches the
// holder's instance through the two hooks.
class tCodecHolder {
 public:
  void Init(tiCodecSource* source) { choice_.Init(source); }
  bool SetCodec(const tsCodecDesc* desc);
  bool SetCodec(const char* text);
  bool SetCodec(const tsCodecEntry* entry);
  bool SetCodecForPayloadType(uint32_t payloadType);
  bool SetCodecType(uint32_t codecType);
  uint32_t CodecType() const { return choice_.Entry().codecType; }

 protected:
  tCodecHolder() = default;
  virtual ~tCodecHolder() = default;
  bool Apply(const tsCodecEntry& entry);
  // Another type: the instance goes.
  virtual void OnTypeChanged() = 0;
  // Same type, other parameters: they go to a live instance.
  virtual void OnParamsChanged(const tsAudioCodecParams& params) = 0;

  tCodecChoice choice_;
};

class tDecoderHolder : public tCodecHolder {
 public:
  tDecoderHolder() = default;
  ~tDecoderHolder() override { Free(); }
  tDecoderHolder(const tDecoderHolder&) = delete;
  tDecoderHolder& operator=(const tDecoderHolder&) = delete;

  // PCM bytes written to pcm (at most capacity). A lost packet of `frames`
  // frames is concealed or played as silence.
  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool lost,
                  uint32_t frames);
  void Reset();
  // Forgets the codec and its instance.
  void Clear();
  // Releases the instance; the codec stays chosen.
  void Free();

  // The instance, made when needed; null when the codec has no class.
  tiAudioDecoder* Decoder();

 private:
  void OnTypeChanged() override { Free(); }
  void OnParamsChanged(const tsAudioCodecParams& params) override;

  tiAudioDecoder* decoder_ = nullptr;
  uint32_t plcRate_ = 0;  // rate code the concealment state is set up for
  G711Plc_State plc_;
};

class tEncoderHolder : public tCodecHolder {
 public:
  enum { kDefaultPayloadLimit = 1472 };

  tEncoderHolder() = default;
  ~tEncoderHolder() override { Free(); }
  tEncoderHolder(const tEncoderHolder&) = delete;
  tEncoderHolder& operator=(const tEncoderHolder&) = delete;

  void SetPayloadLimit(uint32_t bytes) { limit_ = bytes; }
  uint32_t PayloadLimit() const { return limit_; }

  // Takes input until a packet's PCM is buffered, then encodes it into out
  // (capacity bytes). Answers the payload size, 0 while collecting;
  // *consumed tells how much of the input was taken.
  uint32_t Encode(uint8_t* out, uint32_t capacity, const int16_t* pcm, uint32_t bytes, uint32_t* consumed);
  uint32_t GetSampleRateCode();
  uint32_t GetPcmSize(uint32_t frames);
  uint32_t GetPacketPcmSize();
  uint32_t GetPacketPayloadSize();
  uint32_t Buffered() const { return uint32_t(buffer_.size()); }
  void Reset();
  // A new instance with the same parameters.
  bool Recreate();
  // Parameters, buffered input and, where the codec allows, coding state.
  bool CopyFrom(tEncoderHolder* other);
  void Free();

  tiAudioEncoder* Encoder();

 private:
  void OnTypeChanged() override { Free(); }
  void OnParamsChanged(const tsAudioCodecParams& params) override;
  uint32_t PacketFrames();

  tiAudioEncoder* encoder_ = nullptr;
  uint32_t limit_ = kDefaultPayloadLimit;
  std::vector<uint8_t> buffer_;
};
