#pragma once

// A negotiated codec in three forms: MIME-style text ("audio/AMR;
// octet-align=1; ptime=40"), the unpacked payload-map entry and the 12-byte
// compact descriptor; and a payload map of compact descriptors with a small
// cache of recent matches.

#include <stddef.h>
#include <stdint.h>

#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/format/media_format.h"

// Unpacked codec entry.
struct tsCodecEntry {
  uint32_t codecType;
  uint32_t frames;     // 0: the format's default
  uint32_t maxFrames;  // 0: the format's maximum
  tsAudioCodecParams params;
};
static_assert(sizeof(tsCodecEntry) == 32, "unpacked codec entry is 32 bytes");

// Compact descriptor: value bits and which of them are meaningful.
struct tsCodecDesc {
  uint32_t codecType;
  uint32_t value;
  uint32_t mask;
};
static_assert(sizeof(tsCodecDesc) == 12, "compact codec descriptor is 12 bytes");

enum { CODEC_DESC_FRAMES_UNSET = 63, CODEC_DESC_BITRATE_UNSET = 63 };
// Option bit 7: the rate-search statistics option of NRV_STAT.
enum { OPT_STAT = 0x80 };

// ---- Text form --------------------------------------------------------------

struct tsCodecTextPair {
  char* key;
  char* value;  // null: no "="
};
struct tsCodecTextRecord {
  char* type;
  char* subtype;
  uint32_t capacity;  // pairs the record can hold
  uint32_t count;     // pairs filled
  tsCodecTextPair* pairs;
};

// Splits in place; answers the pairs found. With no record: the number of
// "=" signs.
uint32_t CodecText_Split(char* text, tsCodecTextRecord* record);
// type/subtype; key=value; ...  Truncated to capacity; the result counts the
// terminating zero.
uint32_t CodecText_Format(char* out, uint32_t capacity, const tsCodecTextRecord* record);
// The text of a codec; 0 for a type without text form.
uint32_t CodecText_Build(char* out, uint32_t capacity, const tsCodecEntry* entry, bool video);
uint32_t CodecText_FromCompact(const tsCodecDesc* desc, char* out, uint32_t capacity, bool video);
// True when the text names a known format and every parameter was understood.
bool CodecText_Parse(const char* text, tsCodecEntry* entry);
bool CodecText_ToCompact(const char* text, tsCodecDesc* desc);

// ---- Compact form -----------------------------------------------------------

bool CodecDesc_Pack(const tsCodecEntry* entry, tsCodecDesc* desc);
bool CodecDesc_Unpack(const tsCodecDesc* desc, tsCodecEntry* entry);
tsCodecDesc CodecDesc_DefaultForType(uint32_t codecType);
// Type 0 when no format has the static payload type.
tsCodecDesc CodecDesc_DefaultForPayloadType(uint32_t payloadType);
bool CodecDesc_Equal(const tsCodecDesc* a, const tsCodecDesc* b);
enum { CODEC_DESC_NO_MATCH = 0, CODEC_DESC_USABLE = 1, CODEC_DESC_IDENTICAL = 2 };
int CodecDesc_Compare(const tsCodecDesc* a, const tsCodecDesc* b);

// ---- Other lookups ----------------------------------------------------------

// 0 when no record has exactly that name and clock.
uint32_t MediaFormat_FindTypeByNameAndClock(const char* name, uint32_t rtpClock);
bool MediaFormat_GetClockParamsForPayloadType(uint32_t payloadType, uint32_t* rtpClock, uint32_t* mediaClock,
                                              uint32_t* flags);

// ---- Compact payload map ----------------------------------------------------

enum { COMPACT_MAP_CACHE = 4, COMPACT_MAP_NONE = 0xFF };
struct tsCompactMap {
  tsCodecDesc entries[RTP_MAP_SIZE];  // type 0: empty
  tsCodecDesc cached[COMPACT_MAP_CACHE];
  uint8_t cachedPt[COMPACT_MAP_CACHE];
  uint8_t next[COMPACT_MAP_CACHE];
  uint8_t head;
};

void CompactMap_Init(tsCompactMap* map);
void CompactMap_ClearCache(tsCompactMap* map);
void CompactMap_Copy(tsCompactMap* to, const tsCompactMap* from);
// Null for an empty entry or a payload type above 127.
const tsCodecDesc* CompactMap_Get(const tsCompactMap* map, uint32_t payloadType);
bool CompactMap_Has(const tsCompactMap* map, uint32_t payloadType);
bool CompactMap_Set(tsCompactMap* map, uint32_t payloadType, const tsCodecDesc* desc);
void CompactMap_Clear(tsCompactMap* map, uint32_t payloadType);
// Audio: the defaults of every format but video; else of every format but audio.
void CompactMap_SetDefaults(tsCompactMap* map, bool audio);
// The payload type of the best match, 255 when none.
uint8_t CompactMap_Find(tsCompactMap* map, const tsCodecDesc* desc);
uint8_t CompactMap_Find2(tsCompactMap* map, tsCompactMap* second, const tsCodecDesc* desc);
