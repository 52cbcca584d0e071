#pragma once

// A speech codec that the application brings to one audio channel: its C
// function table turned into the engine's codec classes and instances,
// with a codec type number of its own on the channel's two sides.

#include <stdint.h>

#include <string>

#include "engine/media/core/hx.h"
#include "engine/media/voice/codecs/audio_codec.h"

// Where a channel keeps its codec classes by type.
class tiDecoderSide {
 public:
  virtual bool Knows(uint32_t codecType) = 0;
  virtual bool Add(uint32_t codecType, const tiAudioDecoderClass* codecClass) = 0;
  virtual void Remove(uint32_t codecType) = 0;

 protected:
  ~tiDecoderSide() = default;
};

class tiEncoderSide {
 public:
  virtual bool Knows(uint32_t codecType) = 0;
  virtual bool Add(uint32_t codecType, const tiAudioEncoderClass* codecClass) = 0;
  virtual void Remove(uint32_t codecType) = 0;

 protected:
  ~tiEncoderSide() = default;
};

// The C records the table's functions exchange (offsets fixed).
struct tsExtCodecInfo {
  uint32_t kind;          // 0: 1 name, 2 flags, 4 durations, 8 bit rates
  uint32_t pad0;
  const char* name;       // 8
  uint32_t flags;         // 16: bit 0 the decoder conceals
  uint32_t frameTicks;    // 20
  uint32_t packetTicks;   // 24
  uint32_t bitrateCount;  // 28
  const uint32_t* bitrates;  // 32
};
struct tsExtCodecParams {
  uint32_t mask;          // 0
  uint32_t pad[4];
  uint32_t rateCode;      // 20 (0x4)
  uint32_t packetTicks;   // 24 (0x8)
  uint32_t bitrateIndex;  // 28 (0x10)
  uint32_t pad1;
  uint32_t options;       // 36 (0x200)
  uint32_t optionMask;    // 40
};
struct tsExtEncodeRecord {
  const int16_t* pcm;     // 0
  uint32_t samples;       // 8
  uint32_t pad;
  const uint8_t* payload;  // 16
  uint32_t length;        // 24
};
struct tsExtDecodeRecord {
  const uint8_t* payload;  // 0
  uint32_t length;        // 8
  uint32_t pad;
  const int16_t* pcm;     // 16
  uint32_t samples;       // 24
  uint32_t rateCode;      // 28
};

class tExternalCodecAdapter {
 public:
  enum : uint32_t { kMaxDecodedSamples = 7680 };
  static tExternalCodecAdapter* Create(const tsExternalCodec* description, void* user);
  // Gives the codec a type number on the sides present; false when neither
  // pairing exists, no number is free, or a side refuses.
  static bool Attach(tExternalCodecAdapter* adapter, uint32_t* lastType, tiDecoderSide* decoders,
                     tiEncoderSide* encoders);
  static void Detach(tExternalCodecAdapter* adapter, tiDecoderSide* decoders, tiEncoderSide* encoders);
  static void Destroy(tExternalCodecAdapter* adapter, bool release);

  uint32_t GetType() const { return m_type; }
  const char* GetName() const { return m_name.c_str(); }
  const tiAudioDecoderClass* GetDecoderClass() const;
  const tiAudioEncoderClass* GetEncoderClass() const;
  const tsExternalCodec* GetDescription() const { return &m_description; }
  void* GetUser() const { return m_user; }

  // The answers of the description's functions.
  bool Info(uint32_t kind, tsExtCodecInfo* info) const;

 private:
  class tDecoderClass;
  class tEncoderClass;
  tExternalCodecAdapter() = default;
  ~tExternalCodecAdapter();

  tsExternalCodec m_description = {};
  void* m_user = nullptr;
  std::string m_name;
  uint32_t m_type = 0;
  tDecoderClass* m_decoder = nullptr;
  tEncoderClass* m_encoder = nullptr;
};
