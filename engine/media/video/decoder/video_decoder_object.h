#pragma once

// The contract between the participant's decoding and its decoder objects:
// the decoder-object interface, its parameter record and the picture record
// a decoder fills.

#include <stdint.h>

#include "engine/media/vcodec/codec/video_codec.h"
#include "engine/media/vcodec/colour/picture.h"
#include "engine/media/video/codec/video_codec_manager.h"

struct RTP_PacketDesc;

// Mask bits of tVideoDecoderParams.
enum : uint32_t {
  kVDP_DestFormat = 0x1,
  kVDP_Options = 0x2,
  kVDP_LayerCount = 0x4,
  kVDP_ActiveLayer = 0x8,
};

// Decoder option bits (those of the decode settings).
enum : uint32_t {
  kVDO_Deblocking = 0x1,
  kVDO_Deringing = 0x2,
  kVDO_SkipToKeyFrames = 0x4,
  kVDO_NoFreeze = 0x8,
};

struct tVideoDecoderParams {
  uint32_t mask;
  tPictureFormat destFormat;
  uint32_t options;
  uint32_t optionMask;
  uint32_t layerCount;
  uint32_t activeLayer;
};

// A decoded picture, its decoder time stamp and the packet's RTP timestamp.
struct tVideoDecoderFrame {
  tPicture picture;
  uint32_t decoderTimestamp;
  uint32_t rtpTimestamp;
};

struct tVideoDecoderFrameState {
  uint32_t valid;
  uint8_t keyFrame;
};

// A decoder's picture kept past its next call: release(held) ends it.
using tHeldPicture = NORVAN_VC_SHeldPicture;

class tiVideoDecoder {
 public:
  virtual void Destroy() = 0;
  virtual bool GetCodecInfo(tVideoCodecInfo* out) = 0;
  // True asks the caller for a key frame.
  virtual bool OnPacketLost() = 0;
  // Polled after every packet; true makes the caller ask for a key frame.
  virtual bool NeedsKeyFrame() = 0;
  virtual bool IsKeyFrame(const RTP_PacketDesc* packet) = 0;
  virtual void DropCurrentFrame() = 0;
  virtual void Reset() = 0;
  virtual bool GetParams(tVideoDecoderParams* params) = 0;
  virtual bool SetParams(const tVideoDecoderParams* params) = 0;
  // Takes one packet; it stays the caller's until the next call.
  virtual bool DecodeRTP(RTP_PacketDesc* packet) = 0;
  // True when a picture is ready.
  virtual bool RetrieveFrame(tVideoDecoderFrame* frame, bool* keyFrame) = 0;
  virtual bool GetFrameState(tVideoDecoderFrameState* out) = 0;
  virtual void SetCodecInfo(const tVideoCodecInfo*) {}
  // A hold on the planes of `picture`, the last RetrieveFrame gave, so that
  // a sink keeps it without a copy; empty when the decoder cannot.
  virtual tHeldPicture HoldPicture(const tPicture&) { return {}; }

 protected:
  virtual ~tiVideoDecoder() = default;
};
