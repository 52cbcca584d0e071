#pragma once

// Codec types, the static media format records and the RTP payload maps
// built from them. Records and names are constant and need no lock.

#include <stdint.h>

#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

// Codec types the RTP layer does not name itself.
enum : uint64_t {
  CT_G711WB_ALAW = 0x30002,
  CT_G711WB_ULAW = 0x30004,
  CT_GSM_FR = 0x3000f,
  CT_SILK_NB = 0x3001b,
  CT_SILK_WB = 0x3001c,
  CT_G722_1_24 = 0x3001e,
  CT_G722_1_32 = 0x3001f,
  CT_WMA = 0x30023,
  CT_USER = 0x30400,
};

// Kind of a codec type (bits 16-23).
enum { CT_KIND_STAT = 1, CT_KIND_FEC = 2, CT_KIND_AUDIO = 3, CT_KIND_VIDEO = 4, CT_KIND_APPDATA = 5 };
inline uint32_t CodecType_Kind(uint32_t type) { return (type >> 16) & 0xff; }

// The engine's log name of a type; "CT_INVALID" for any unknown one.
const char* CodecType_GetName(uint32_t type);

// Flags of a media format and of a payload-map entry.
enum {
  MF_FLAG_UNUSED = 1,    // free payload-map entry
  MF_FLAG_NO_FRAMES = 2, // events, redundancy, comfort noise, rate-search messages
  MF_FLAG_FEC = 4,
};

// Rate codes 1-9 (5512.5 ... 48000 Hz); 0: not audio.
enum { RATE_CODE_NONE = 0, RATE_CODE_8000 = 2, RATE_CODE_16000 = 4, RATE_CODE_22050 = 5, RATE_CODE_48000 = 9 };
// Bytes per second of 16-bit mono PCM at a rate code; 0 outside 1..9.
uint32_t RateCode_BytesPerSecond(uint32_t rateCode);
// The rate in whole hertz (5512 for code 1); 0 outside 1..9.
uint32_t RateCode_Hz(uint32_t rateCode);

struct tsAudioCodecInfo;

struct tsMediaFormatDesc {
  uint32_t codecType;
  uint32_t payloadType;
  const char* encodingName;
  uint32_t rateCode;
  uint32_t frameBytes;
  uint32_t defaultFrames;
  uint32_t maxFrames;
  uint32_t rtpClock;
  uint32_t mediaClock;
  uint32_t flags;
  uint32_t reserved;
  const tsAudioCodecInfo* codecInfo;
};
static_assert(sizeof(tsMediaFormatDesc) == 56, "media format record is 56 bytes");

// The list of records in search order, ended by a null entry.
const tsMediaFormatDesc* const* MediaFormat_List();
enum { MEDIA_FORMAT_COUNT = 42 };

const tsMediaFormatDesc* MediaFormat_Find(uint32_t codecType);
bool MediaFormat_GetClockParams(uint32_t codecType, uint32_t* rtpClock, uint32_t* mediaClock, uint32_t* flags);
// 255 when the type has no record.
uint8_t MediaFormat_GetDefaultPayloadType(uint32_t codecType);
bool MediaFormat_FindTypeByEncodingName(const char* name, uint32_t* codecType);
// Packet time of frames in ms and the reverse; 0 for types without frames.
uint32_t MediaFormat_FramesToMs(uint32_t codecType, uint32_t frames);
uint32_t MediaFormat_MsToFrames(uint32_t codecType, uint32_t ms);

// The 128-entry payload map is the RTP layer's own entry array.
typedef RTP_PayloadMapEntry tsRtpMapEntry;
enum { RTP_MAP_SIZE = 128 };
void RTPMap_Clear(tsRtpMapEntry* map);
// Payload types above 127 are ignored.
void RTPMap_ClearEntry(tsRtpMapEntry* map, uint32_t payloadType);
void RTPMap_SetDefaults(tsRtpMapEntry* map, bool audio, bool video);
// First payload type carrying the type; 255 when none.
uint8_t RTPMap_FindPayloadType(const tsRtpMapEntry* map, uint32_t codecType);
