/*
 * Defines the contract between the encoder and decoder handles and the codecs behind them. A codec
 * is a descriptor whose tables of function pointers act on an opaque instance; the handle
 * allocates that instance, passes it as the first argument and frees it after Close. Pictures,
 * settings and parameters cross over as plain C records. Handle calls answer with NORVAN_VC_
 * codes, whereas Open, Close and SetParams in the tables answer zero for failure.
 */
#pragma once

// The codec library's C-style interface: result codes, records, operation
// tables and codec descriptors.

#include <stddef.h>
#include <stdint.h>

extern "C" {

enum : uint32_t {
  NORVAN_VC_OK = 0,
  NORVAN_VC_ERR_FAIL = 1,
  NORVAN_VC_ERR_MEMORY = 2,
  NORVAN_VC_ERR_HANDLE = 3,
  NORVAN_VC_ERR_ARGUMENT = 4,
  NORVAN_VC_ERR_PARAM = 5,
  NORVAN_VC_ERR_FORMAT = 6,
  NORVAN_VC_ERR_NO_CODEC = 7,
  // Also the normal answer while a frame is incomplete or the codec gives no picture, so callers
  // go on feeding input.
  NORVAN_VC_ERR_NEED_DATA = 8,
  NORVAN_VC_ERR_STATE = 9,
};

enum : int32_t {
  NORVAN_VC_CODEC_H263 = 1,
  NORVAN_VC_CODEC_H264 = 2,
  NORVAN_VC_CODEC_VP8 = 5,
};

enum NORVAN_VC_EImageFormat : uint32_t {
  NORVAN_VC_IMG_I420 = 0,
  NORVAN_VC_IMG_YUV422P = 1,
  NORVAN_VC_IMG_YUV444P = 2,
  NORVAN_VC_IMG_YUV410P = 3,
  NORVAN_VC_IMG_YUV411P = 4,
  NORVAN_VC_IMG_BGR24 = 5,
  NORVAN_VC_IMG_RGB24 = 6,
  NORVAN_VC_IMG_RGB32 = 7,
  NORVAN_VC_IMG_BGR32 = 8,
  NORVAN_VC_IMG_RGB565 = 9,
  NORVAN_VC_IMG_RGB555 = 10,
  NORVAN_VC_IMG_GRAY8 = 11,
  NORVAN_VC_IMG_YUYV = 12,
  NORVAN_VC_IMG_UYVY = 13,
  NORVAN_VC_IMG_UYYVYY = 14,
  NORVAN_VC_IMG_NV12 = 15,
  NORVAN_VC_IMG_NV21 = 16,
};

struct NORVAN_VC_SImageFormat {
  uint32_t Format;
  uint32_t Width;
  uint32_t Height;
  uint32_t Reserved[2];
};

// Holds pointers and pitches only: copying the record shares the pixels.
struct NORVAN_VC_SPicture {
  uint8_t* Plane[4];
  int32_t Pitch[4];
};

struct NORVAN_VC_SStatistics {
  uint32_t FrameRate;
  uint32_t FrameRateBase;
  uint32_t BitRate;
  uint32_t KeyFrameInfo;
  uint32_t Reserved0;
  uint32_t LastKeyFrameTimestamp;
  uint64_t Reserved1;
  // Unit of the CPU times below. The encoder sets 1000000, so a CpuTimeTotal of 2500000 is 2.5
  // seconds.
  uint64_t CpuTimeUnitsPerSecond;
  uint64_t CpuTimeTotal;
  uint64_t CpuTimeLast;
};

// (packet, length, timestamp, sequence number, marker, context)
typedef void (*NORVAN_VC_PacketCallback)(const uint8_t* data, uint32_t length, uint32_t timestamp,
                                         uint32_t sequence, uint32_t marker, void* context);

struct NORVAN_VC_SCpuMeter {
  uint64_t UnitsPerSecond;
  uint32_t Word;
};

struct NORVAN_VC_SPacketizerOps;

struct NORVAN_VC_SOpenContext {
  NORVAN_VC_SCpuMeter* Meter;
  const NORVAN_VC_SPacketizerOps* Packetizer;
  uint32_t CpuFeatures;
};

struct NORVAN_VC_SFrameRecord {
  NORVAN_VC_SPicture Picture;
  int32_t FrameType;  // out: 1 key, 4 dropped or not referenced, 0 other
  uint32_t Timestamp;
};

struct NORVAN_VC_SFrameControl {
  int32_t FrameTypeRequest;
  int32_t ReferenceControl;
  // Out: the encoder handle zeroes it before Encode and adds what the codec leaves here to the
  // calling thread's own time.
  uint64_t WorkerCpuTime;
};

struct NORVAN_VC_SVideoEncoderSettings {
  uint32_t OptionFlags;
  int32_t FrameWidth;
  int32_t FrameHeight;
  int32_t Reserved;
  NORVAN_VC_PacketCallback PacketCallback;
  void* CallbackContext;
  // Ceiling for RTPPacketSizeBytes in the parameters. Settings cannot change while the encoder is
  // open, parameters can.
  int32_t RTPPacketMaxSizeBytes;
  int32_t MaxThreadNumber;
  int32_t MaxLongTermReferenceFrames;
};

struct NORVAN_VC_SVideoEncoderParam {
  uint32_t FrameRate;
  uint32_t FrameRateBase;
  uint32_t BitRate;
  uint32_t BitrateTolerance;
  uint32_t QuantMin;
  uint32_t QuantMax;
  uint32_t GOPSize;
  uint32_t RTPPacketSizeBytes;
  uint32_t IntraBlockIntensity;
  uint32_t IntraInterRatio;
  uint32_t eProfile;
  uint32_t eRC_Type;
  uint32_t eRC_Flags;
  uint32_t eRC_BufferSizeInBits;
  uint32_t eRC_MaxFrameIntervalInMsec;
  // Points at ParamsSize bytes whose layout belongs to the codec; the handle keeps its own copy.
  void* pCodecSpecificParams;
};

// What a decoder operation table fills; Plane[0] null means no picture.
struct NORVAN_VC_SDecoderOutput {
  NORVAN_VC_SPicture Picture;
  int32_t KeyFrame;
  uint32_t Timestamp;
  uint32_t InputFlags;
  int32_t Width;
  int32_t Height;
};

struct NORVAN_VC_SPostfilterSettings {
  // Bits 0 to 2 reach the codec as input flag 0x10; bit 3 is colour, bit 4 flip and bit 5 mirror.
  uint32_t Flags;
  int32_t Brightness;
  int32_t Contrast;
  int32_t Saturation;
};

struct NORVAN_VC_SVideoEncoderOps {
  // Size of the codec's parameter block, which is placed behind the encoder handle; 0 means the
  // codec has none.
  uint32_t ParamsSize;
  uint32_t DefaultOptionFlags;
  void (*InitParams)(void* block);
  // Returns the instance size in bytes for these settings; zero or less refuses them.
  int32_t (*CheckSettings)(uint32_t cpuFeatures, const NORVAN_VC_SVideoEncoderSettings* settings);
  int32_t (*Open)(void* instance, const NORVAN_VC_SOpenContext* context,
                  const NORVAN_VC_SVideoEncoderSettings* settings);
  int32_t (*SetParams)(void* instance, const NORVAN_VC_SVideoEncoderParam* params, uint32_t optionFlags);
  int32_t (*Close)(void* instance);
  // Returns the bytes written, negative on failure. The frame is null when the caller gave no
  // picture.
  int32_t (*Encode)(void* instance, NORVAN_VC_SFrameRecord* frame, uint8_t* output, uint32_t capacity,
                    NORVAN_VC_SFrameControl* control);
  int32_t (*UpdateSourceFormat)(void* instance, int32_t chroma);
};

struct NORVAN_VC_SVideoDecoderOps {
  uint32_t InstanceSize;
  int32_t (*Open)(void* instance, uint32_t cpuFeatures, uint32_t reserved, uint32_t* optionFlags);
  int32_t (*Close)(void* instance);
  // Returns how many bytes it took; with a depacketizer it is called again for the rest of the
  // same frame.
  uint32_t (*Decode)(void* instance, NORVAN_VC_SDecoderOutput* output, const uint8_t* data, uint32_t length);
  // Optional, and answers with a result code; when null the decoder is closed and opened again.
  uint32_t (*Reset)(void* instance);
  // Optional: a reference on the picture the last Decode gave, valid until
  // ReleasePicture whatever the codec decodes meanwhile; null when it has none.
  void* (*HoldPicture)(void* instance);
  void (*ReleasePicture)(void* held);
};

struct NORVAN_VC_SPacketizerOps {
  void* (*Create)(NORVAN_VC_PacketCallback callback, void* context, uint32_t maxSize, uint32_t optionFlags);
  void (*Destroy)(void* instance);
  int32_t (*SetMaxSize)(void* instance, uint32_t size);
  int32_t (*Packetize)(void* instance, const uint8_t* data, uint32_t length, uint32_t timestamp, uint32_t keyFrame);
  // Non-zero when the codec sends its packets itself; the encoder handle then does not call
  // Packetize.
  int32_t CodecPacketizes;
};

struct NORVAN_VC_SDepacketizerOps {
  void* (*Create)();
  void (*Destroy)(void* instance);
  // Room to reserve for this payload before Depacketize writes it; 0 skips the payload.
  uint32_t (*GetOutputSize)(void* instance, const uint8_t* payload, uint32_t length, uint32_t marker);
  // Returns 0 error, 1 frame continues, 2 frame complete.
  int32_t (*Depacketize)(void* instance, uint8_t* output, const uint8_t* payload, uint32_t* written,
                         uint32_t length, uint32_t marker);
};

// A null operation table means the codec lacks that part: without EncoderOps no encoder can be
// created. Handles keep the pointers, so the tables must outlive them.
struct NORVAN_VC_SCodecDescriptor {
  const char* Name;
  int32_t Id;
  const NORVAN_VC_SVideoEncoderOps* EncoderOps;
  const NORVAN_VC_SVideoDecoderOps* DecoderOps;
  const NORVAN_VC_SPacketizerOps* PacketizerOps;
  const NORVAN_VC_SDepacketizerOps* DepacketizerOps;
};

uint32_t NORVAN_VC_GetStandardPictureSize(uint32_t* width, uint32_t* height, uint32_t index);

const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH264DecoderDescriptor();
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH263Rfc2190DecoderDescriptor();
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH263PlusDecoderDescriptor();
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH263Rfc2190EncoderDescriptor();
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH263PlusEncoderDescriptor();
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetH264EncoderDescriptor();
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetVP8DecoderDescriptor();
const NORVAN_VC_SCodecDescriptor* NORVAN_VC_GetVP8EncoderDescriptor();

}  // extern "C"
