#pragma once

// The contract between the encoder stage and its codec objects: the
// encoder-object interface, its parameter and statistics records and the
// packet sink that takes every RTP packet a codec object makes.

#include <stdint.h>

#include "engine/media/vcodec/colour/picture.h"
#include "engine/media/video/codec/video_codec_manager.h"

struct RTP_PacketDesc;

// Mask bits of tVideoEncoderParams.
enum : uint32_t {
  kVEP_Flags = 0x1,
  kVEP_FrameRate = 0x2,
  kVEP_BitRate = 0x4,  // also the still-scene flag (read only)
  kVEP_KeyFrameInterval = 0x8,  // also the time of the last key frame (read only)
  kVEP_Size = 0x10,
  kVEP_PayloadSize = 0x20,
  kVEP_SourceFormat = 0x40,
  kVEP_IntraBlockIntensity = 0x80,
  kVEP_IntraInterRatio = 0x100,
  kVEP_RateControl = 0x200,
  kVEP_Tuning = 0x400,
  kVEP_VEQFactor = 0x800,
  kVEP_LayerCount = 0x1000,
  kVEP_LayerMask = 0x2000,
  kVEP_BaseLayerBitRate = 0x4000,
  kVEP_AMMProfile = 0x8000,
  kVEP_ScaleLimit = 0x10000,
  kVEP_VEQProfile = 0x20000,
  kVEP_CodedSize = 0x40000,
};

// Option bits of the flags word.
enum : uint32_t {
  kVEF_SliceGroups = 0x1E,
  kVEF_MotionProfile1 = 0x40,
  kVEF_MotionProfile2 = 0x80,
  kVEF_SingleNal = 0x100,
  kVEF_Rcs = 0x200,
  kVEF_AP = 0x400,
  kVEF_AIC = 0x800,
  kVEF_DF = 0x1000,
  kVEF_MQ = 0x2000,
};

struct tVideoEncoderParams {
  uint32_t mask;
  uint32_t flags;
  uint32_t flagMask;
  uint32_t frameRateNum, frameRateDen;
  uint32_t keyFrameInterval;
  uint32_t bitRate;
  uint32_t width, height;
  uint32_t codedWidth, codedHeight;
  uint32_t maxPayloadSize;
  tPictureFormat sourceFormat;
  uint32_t intraBlockIntensity;
  uint32_t intraInterRatio;
  uint32_t rateControlType;
  uint32_t tuning;
  uint32_t veqFactor;
  uint32_t lastKeyFrameTime;
  uint32_t layerCount;
  uint32_t layerMask;
  uint32_t baseLayerBitRate;
  uint32_t ammProfile;
  uint32_t stillScene;
  uint32_t scale;
  uint32_t limit;
  uint32_t veqProfile;
};

struct tVideoEncoderStats {
  uint32_t flags;  // bit 0: valid
  uint32_t lastKeyFrame;  // changes with every key frame
  double encodeSeconds;  // CPU time of the last picture
};

// Bytes of a packet descriptor's userData that codec objects fill: the
// key-frame flag and the frame type (1 key, 2 other, 6 not referred to).
enum : uint32_t { kVideoPacketKeyFrame = 0, kVideoPacketFrameType = 1 };

// Takes each packet during EncodeRTP; 0 when taken. The payload lives in the
// codec object's buffer for the call only.
class tiVideoPacketSink {
 public:
  virtual int OnPacket(RTP_PacketDesc* packet, uintptr_t extra) = 0;

 protected:
  ~tiVideoPacketSink() = default;
};

class tiVideoEncoder {
 public:
  virtual void Destroy() = 0;
  virtual void Reset() = 0;
  virtual bool GetCodecInfo(tVideoCodecInfo* out) = 0;
  virtual bool GetParams(tVideoEncoderParams* params) = 0;
  virtual bool SetParams(const tVideoEncoderParams* params) = 0;
  virtual bool EncodeRTP(const tPicture* picture, uint32_t timeMs, tiVideoPacketSink* sink, bool forceKeyFrame) = 0;
  virtual bool GetStats(tVideoEncoderStats* out) = 0;
  virtual void SetMotionHint(uint8_t motion) = 0;
  virtual void SetLayerContext(void*) {}
  virtual void SetCodecInfo(const tVideoCodecInfo*) {}

 protected:
  virtual ~tiVideoEncoder() = default;
};

// The nearest size a codec type takes (standard sizes for H.263 over RFC
// 2190, bounds and alignment by type, rounded up); true when the size was
// taken unchanged.
bool FitFrameSizeToCodec(uint32_t codecType, uint32_t width, uint32_t height, uint32_t* outWidth,
                         uint32_t* outHeight);
