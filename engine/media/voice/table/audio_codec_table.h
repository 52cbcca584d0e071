#pragma once

// The built-in list of speech codecs: decoder and encoder class by codec type.
// Read-only after load; no lock.

#include <stdint.h>

#include "engine/media/voice/codecs/audio_codec.h"

struct tsAudioCodecEntry {
  uint32_t codecType;
  const tiAudioDecoderClass* decoderClass;
  const tiAudioEncoderClass* encoderClass;
};

enum { AUDIO_CODEC_TABLE_SIZE = 27 };  // 26 codecs and the zero terminator

// The table, ended by an all-zero entry.
const tsAudioCodecEntry* AudioCodec_GetTable();
const tiAudioEncoderClass* AudioCodec_GetEncoderClass(uint32_t codecType);
const tiAudioDecoderClass* AudioCodec_GetDecoderClass(uint32_t codecType);
// The codec type whose encoder class has the name (any case); false when none.
bool AudioCodec_FindTypeByName(const char* name, uint32_t* type);
// With a null array: the number of codecs; else copies up to capacity types
// after skipping `first` entries and answers how many.
uint32_t AudioCodec_ListTypes(uint32_t* types, uint32_t capacity, uint32_t first);
// Static RTP payload type numbers that carry the type (or their count).
uint32_t AudioCodec_GetPayloadTypes(uint32_t codecType, uint8_t* payloadTypes, uint32_t capacity);
