#pragma once

// Engine video codec types and their descriptions: every user of a video
// codec object owns a manager that starts with the built-in ten rows and
// takes further registrations; it makes the codec objects of each type.

#include <stdint.h>

#include <list>
#include <map>
#include <mutex>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/vcodec/codec/vc_types.h"

class tElapsedTimer;
class tLog;
class tiVideoEncoder;
class tiVideoDecoder;
struct tVideoCodecInfo;


// Codec-object kinds: the payload format and codec of an encoder or decoder.
enum : uint32_t {
  kVideoKindH263Plus = 1,
  kVideoKindH263Rfc2190 = 0x2001,
  kVideoKindVP8 = 5,
  kVideoKindH264 = 6,
  kVideoKindLayeredH264 = 0x2004,
  kVideoKindLayeredVP8 = 0x2005,
};

typedef bool (*tVideoEncoderFactory)(tiVideoEncoder** object, const tVideoCodecInfo* info,
                                     tElapsedTimer* clock, tLog* log);
typedef bool (*tVideoDecoderFactory)(tiVideoDecoder** object, const tVideoCodecInfo* info,
                                     tElapsedTimer* clock, tLog* log);

struct tVideoCodecInfo {
  uint32_t codecType;
  uint32_t payloadType;
  const char* name;
  tVideoEncoderFactory encoderFactory;
  tVideoDecoderFactory decoderFactory;
  const void* application;  // an application codec's registration record; null for built-in rows
};

class tiVideoCodecManager {
 public:
  virtual ~tiVideoCodecManager() = default;
  virtual void Destroy() = 0;
  // False for null or a type that has a description.
  virtual bool Register(const tVideoCodecInfo* info) = 0;
  virtual void Unregister(uint32_t type) = 0;
  virtual uint32_t GetCount() = 0;
  // In ascending type order; 0 past the end.
  virtual uint32_t GetByIndex(uint32_t index, tVideoCodecInfo* out) = 0;
  // The first type whose name equals the text, case ignored; 0 when none.
  virtual uint32_t FindByName(const char* name, tVideoCodecInfo* out) = 0;
  virtual bool CreateEncoder(uint32_t type, tElapsedTimer* clock, tLog* log,
                             tiVideoEncoder** object) = 0;
  virtual bool CreateDecoder(uint32_t type, tElapsedTimer* clock, tLog* log,
                             tiVideoDecoder** object) = 0;
  virtual bool GetByType(uint32_t type, tVideoCodecInfo* out) = 0;
};

tiVideoCodecManager* CreateVideoCodecManager();

// The built-in rows, in registration order.
const tVideoCodecInfo* VideoCodec_BuiltInRows(uint32_t* count);
// The codec library's descriptors of a codec-object kind; null for others.
const NORVAN_VC_SCodecDescriptor* GetVideoEncoderDescriptor(uint32_t kind);
const NORVAN_VC_SCodecDescriptor* GetVideoDecoderDescriptor(uint32_t kind);
// The row a codec object of that kind reports when it was given none.
const tVideoCodecInfo* GetDefaultVideoCodecInfo(uint32_t kind);
// "CT_..." names of the engine's codec types, as log lines show them.
const char* VideoCodec_TypeName(uint32_t type);
