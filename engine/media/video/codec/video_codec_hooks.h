#pragma once

// Codec objects of an application's own video codec: the encoder hands each
// picture to the application's encode callback and sends the payloads it
// pushes back; the decoder hands each packet to the decode callback and
// returns the picture that callback described.

#include <stdint.h>

#include "engine/media/core/hx.h"
#include "engine/media/video/codec/video_encoder_object.h"
#include "engine/media/video/decoder/video_decoder_object.h"

// The row of a registered codec: its type, the record's payload type and
// name, the hook factories, and the record (kept alive by the caller while
// the row is registered).
tVideoCodecInfo VideoCodecHooks_MakeInfo(uint32_t type, const _HXVideo_tCodecRegistration* registration);
// That row registered with a manager (null: false).
bool VideoCodecHooks_Register(tiVideoCodecManager* codecs, uint32_t type,
                              const _HXVideo_tCodecRegistration* registration);

// The factories of that row; a null address makes nothing and answers true.
bool VideoSendHook_Create(tiVideoEncoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock, tLog* log);
bool VideoRecvHook_Create(tiVideoDecoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock, tLog* log);

// The description and registration both objects share; the close callback
// runs when the object goes (0 encoder, 1 decoder).
class tVideoHookBase {
 protected:
  tVideoHookBase(const tVideoCodecInfo& info, uint32_t side);
  ~tVideoHookBase();
  bool CopyInfo(tVideoCodecInfo* out) const;

  tVideoCodecInfo m_info;
  // A copy: the object may outlive the channel's row.
  _HXVideo_tCodecRegistration m_registration;
  uint32_t m_side;
};

class tVideoSendHook final : public tiVideoEncoder, private tVideoHookBase {
 public:
  explicit tVideoSendHook(const tVideoCodecInfo& info);

  void Destroy() override { delete this; }
  void Reset() override;
  bool GetCodecInfo(tVideoCodecInfo* out) override { return CopyInfo(out); }
  bool GetParams(tVideoEncoderParams* params) override;
  bool SetParams(const tVideoEncoderParams* params) override;
  bool EncodeRTP(const tPicture* picture, uint32_t timeMs, tiVideoPacketSink* sink, bool forceKeyFrame) override;
  bool GetStats(tVideoEncoderStats* out) override;
  void SetMotionHint(uint8_t) override {}

  static uint32_t PushPacket(void* context, const uint8_t* payload, uint32_t length, uint8_t marker);

 private:
  ~tVideoSendHook() override = default;

  _HXVideo_tCodecEncodeData m_data;
  _HX_tImage m_source;
  _HXVideo_tEncoderParams m_params;
  tiVideoPacketSink* m_sink = nullptr;
  uint32_t m_timeMs = 0;
};

class tVideoRecvHook final : public tiVideoDecoder, private tVideoHookBase {
 public:
  explicit tVideoRecvHook(const tVideoCodecInfo& info);

  void Destroy() override { delete this; }
  bool GetCodecInfo(tVideoCodecInfo* out) override { return CopyInfo(out); }
  bool OnPacketLost() override { return true; }
  bool NeedsKeyFrame() override { return false; }
  bool IsKeyFrame(const RTP_PacketDesc*) override { return false; }
  void DropCurrentFrame() override {}
  void Reset() override;
  bool GetParams(tVideoDecoderParams* params) override;
  bool SetParams(const tVideoDecoderParams* params) override;
  bool DecodeRTP(RTP_PacketDesc* packet) override;
  bool RetrieveFrame(tVideoDecoderFrame* frame, bool* keyFrame) override;
  bool GetFrameState(tVideoDecoderFrameState* out) override;

 private:
  ~tVideoRecvHook() override = default;

  _HXVideo_tCodecDecodeData m_data;
  _HX_tImage m_template;
  uint32_t m_timestamp = 0;
};
