/*
 * Puts one encoder of the codec library behind the tiVideoEncoder interface, so a caller drives
 * every supported codec with the same calls. The kind is fixed at construction, so another codec
 * type needs another object. The sink is handed over with each EncodeRTP call, while the clock,
 * the log and the codec info are held as plain pointers and must stay valid as long as they are
 * used here.
 */
#pragma once

// The encoder object for H.263, VP8 and H.264 over one encoder handle of the
// codec library: maps the parameter record onto the library's settings,
// parameters and codec block, decides what needs a reopen or a restart,
// schedules key frames and turns the library's RTP payloads into packet
// descriptors.

#include <stdint.h>

#include "engine/media/vcodec/codec/video_codec.h"
#include "engine/media/video/codec/video_encoder_object.h"

class tElapsedTimer;
class tLog;

class tNvVEnc : public tiVideoEncoder {
 public:
  tNvVEnc(uint32_t kind, tElapsedTimer* clock, tLog* log);

  // The destructor is protected, so outside code ends the object through this call. It runs
  // delete, so the object must have come from new.
  void Destroy() override { delete this; }
  void Reset() override;
  bool GetCodecInfo(tVideoCodecInfo* out) override;
  bool GetParams(tVideoEncoderParams* params) override;
  bool SetParams(const tVideoEncoderParams* params) override;
  bool EncodeRTP(const tPicture* picture, uint32_t timeMs, tiVideoPacketSink* sink, bool forceKeyFrame) override;
  bool GetStats(tVideoEncoderStats* out) override;
  // The flag keeps a given hint of 0 apart from no hint at all.
  void SetMotionHint(uint8_t motion) override {
    m_motionHint = motion;
    m_motionHintGiven = true;
  }
  // Keeps the pointer and copies nothing, so the record must outlive its use here.
  void SetCodecInfo(const tVideoCodecInfo* info) override { m_info = info; }

  // For tests and benchmarks.
  NORVAN_VC_HVideoEncoder Handle() const { return m_handle; }
  uint32_t LastResult() const { return m_result; }
  uint32_t EffectivePayloadSize() const { return m_payloadSize; }
  bool IsOpen() const { return m_open; }

 protected:
  ~tNvVEnc() override;

 private:
  static void PacketCallback(const uint8_t* data, uint32_t length, uint32_t timestamp, uint32_t sequence,
                             uint32_t marker, void* context);
  void OnPayload(const uint8_t* data, uint32_t length, uint32_t timestamp, uint32_t marker);
  bool IsH264() const { return m_kind == kVideoKindH264; }
  bool IsVP8() const { return m_kind == kVideoKindVP8; }
  bool IsH263() const { return m_kind == kVideoKindH263Plus || m_kind == kVideoKindH263Rfc2190; }
  uint32_t OptionFlags() const;
  bool PrepareSettings(NORVAN_VC_SVideoEncoderSettings* s);
  void PrepareParams(NORVAN_VC_SVideoEncoderParam* p);
  bool ApplyParams(NORVAN_VC_SVideoEncoderParam* p);
  void DumpParams(const NORVAN_VC_SVideoEncoderParam& p);
  bool UpdateBufferSize(uint32_t size);
  void UpdateMaxCodedSize(const NORVAN_VC_SVideoEncoderSettings& s);
  // The format attribute counts the implicit this as argument 1, so the format string is 3 and the
  // values start at 4.
  bool Fail(uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Note(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void* Block() { return m_block; }

  tElapsedTimer* m_clock;
  tLog* m_log;
  NORVAN_VC_HVideoEncoder m_handle = nullptr;
  bool m_open = false;
  uint32_t m_result = 0;
  const uint32_t m_kind;
  const tVideoCodecInfo* m_info = nullptr;
  tiVideoPacketSink* m_sink = nullptr;
  uint32_t m_maxCoded = 0;
  uint8_t* m_buffer = nullptr;
  uint32_t m_bufferSize = 0;
  bool m_forceKey = false;
  bool m_settingsValid = false;
  uint32_t m_keyIntervalMs = 0;
  uint32_t m_area = 0;
  // Both start at 1374, the same ceiling that tVEnc::SetParams puts on a requested payload size.
  uint32_t m_configuredPayload = 1374, m_payloadSize = 1374;
  uint32_t m_tuning = 15;
  uint32_t m_rcBuffer = 0;
  uint32_t m_frameCounter = 0;
  int32_t m_reference = -1;
  uint32_t m_lastKeyTime = 0;
  uint32_t m_lastKeyStamp = 0xFFFFFFFF;
  uint32_t m_sliceGroups = 1;
  uint32_t m_veqProfile = 3;
  uint32_t m_previousStamp = 0;
  uint32_t m_keyIntervalFrames = 0;
  uint32_t m_ammProfile = 0;
  uint32_t m_motionProfile = 0;
  // The rate is a fraction: 25000 / 1000 is 25 frames per second until other values are set.
  uint32_t m_rateNum = 25000, m_rateDen = 1000, m_bitRate = 300000;
  uint32_t m_stillCounter = 0, m_still = 0;
  uint8_t m_motionHint = 0;
  bool m_motionHintGiven = false;
  tPictureFormat m_source = {};
  uint32_t m_outstanding = 0, m_waited = 0;
  uint16_t m_keyFirstPacket = 0;
  uint8_t m_frameType = 0;
  bool m_sawKey = false;
  uint16_t m_packetNumber = 0;
  uint32_t m_sliceSizes[8] = {};
  // single NAL unit, RCS, AP, AIC, DF, MQ
  uint8_t m_modes[6] = {};
  // Raw storage that Block() hands out untyped; a structure placed here must fit 2048 bytes and
  // need no more than 16-byte alignment.
  alignas(16) uint8_t m_block[2048] = {};
};

bool NvVEnc_Create(tiVideoEncoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock, tLog* log,
                   uint32_t kind);
