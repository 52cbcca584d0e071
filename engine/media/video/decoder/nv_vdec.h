#pragma once

// The decoder object for H.263, VP8 and H.264 over one decoder handle of the
// codec library: feeds it RTP payloads a packet at a time, follows frame
// boundaries from marker, timestamp and sequence number, resets the decoder
// after a break so that it waits for a key frame, and converts pictures to
// a fixed destination format when one is set.

#include <stdint.h>

#include "engine/media/vcodec/codec/video_codec.h"
#include "engine/media/vcodec/colour/image_converter.h"
#include "engine/media/video/decoder/video_decoder_object.h"

class tElapsedTimer;
class tLog;

class tDecoderOutputConverter {
 public:
  ~tDecoderOutputConverter() { delete m_converter; }
  // On: true when the set-up took the format; off: false when none was set.
  bool SetOutputFormat(bool on, const tPictureFormat* format);
  bool IsOn() const { return m_converter != nullptr; }
  // The converter's own picture, valid until the next call; null on failure.
  const tPicture* Convert(const tPicture* picture);
  const tPictureFormat* GetDestFormat() const { return &m_dest; }
  uint32_t GetPitch(int i) const { return m_pitch[i]; }

 private:
  tImageConverter* m_converter = nullptr;
  tPictureFormat m_dest = {};
  bool m_fixedSize = false;
  uint32_t m_pitch[3] = {};
};

class tNvVDec : public tiVideoDecoder {
 public:
  tNvVDec(uint32_t kind, tElapsedTimer* clock, tLog* log);

  void Destroy() override { delete this; }
  bool GetCodecInfo(tVideoCodecInfo* out) override;
  bool OnPacketLost() override { return true; }
  bool NeedsKeyFrame() override { return false; }
  bool IsKeyFrame(const RTP_PacketDesc* packet) override;
  void DropCurrentFrame() override {
    m_dropPending = true;
    m_framesToLog = 5;
  }
  void Reset() override;
  bool GetParams(tVideoDecoderParams* params) override;
  bool SetParams(const tVideoDecoderParams* params) override;
  bool DecodeRTP(RTP_PacketDesc* packet) override;
  bool RetrieveFrame(tVideoDecoderFrame* frame, bool* keyFrame) override;
  bool GetFrameState(tVideoDecoderFrameState* out) override;
  void SetCodecInfo(const tVideoCodecInfo* info) override { m_info = info; }
  tHeldPicture HoldPicture(const tPicture& picture) override;

  bool SetDecodePacket(bool on);

  // For tests and benchmarks.
  NORVAN_VC_HVideoDecoder Handle() const { return m_handle; }
  uint32_t LastResult() const { return m_result; }
  bool PacketMode() const { return m_packetMode; }
  bool NoFreeze() const { return m_noFreeze; }

 protected:
  ~tNvVDec() override;

 private:
  uint32_t Decode(const NORVAN_VC_SPicture** picture, uint32_t* outTime, uint32_t* flags,
                  const uint8_t* data, uint32_t size, uint32_t inTime, uint32_t* consumed,
                  uint16_t sequence);
  void Note(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  tElapsedTimer* m_clock;
  tLog* m_log;
  NORVAN_VC_HVideoDecoder m_handle = nullptr;
  // The codec's own first plane of the picture the last RetrieveFrame gave
  // unconverted; null once the handle was called again.
  const uint8_t* m_shownPlane = nullptr;
  uint32_t m_result = NORVAN_VC_ERR_HANDLE;
  const uint32_t m_kind;
  const tVideoCodecInfo* m_info = nullptr;
  bool m_packetMode = false;
  RTP_PacketDesc* m_packet = nullptr;
  uint32_t m_consumed = 0;
  uint64_t m_markerTs = 0;
  uint64_t m_lastTs = 0;
  uint16_t m_lastSn = 0;
  uint16_t m_framesToLog = 0;
  bool m_resync = true;
  bool m_dropPending = false;
  bool m_keyFrameReceived = false;
  bool m_noFreeze = false;
  uint32_t m_outFormat = 0, m_outWidth = 0, m_outHeight = 0;
  tDecoderOutputConverter m_converter;
};

bool NvVDec_Create(tiVideoDecoder** object, const tVideoCodecInfo* info, tElapsedTimer* clock,
                   tLog* log, uint32_t kind);
