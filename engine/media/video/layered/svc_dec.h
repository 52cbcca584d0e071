#pragma once

// The layered decoder: reassembles each layer's RTP payloads from the
// sub-packets, feeds them to one decoder object per layer, shows the
// pictures of one layer at a time and rides out the loss of a picture that
// nothing refers to without asking for a key frame.

#include <stdint.h>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/vcodec/layered/svc_payload.h"
#include "engine/media/video/decoder/video_decoder_object.h"

class tElapsedTimer;
class tLog;

class tSVCDec : public tiVideoDecoder {
 public:
  tSVCDec(uint32_t kind, tElapsedTimer* clock, tLog* log);

  void Destroy() override { delete this; }
  bool GetCodecInfo(tVideoCodecInfo* out) override;
  bool OnPacketLost() override;
  bool NeedsKeyFrame() override;
  bool IsKeyFrame(const RTP_PacketDesc* packet) override;
  void DropCurrentFrame() override {}
  void Reset() override;
  bool GetParams(tVideoDecoderParams* params) override;
  bool SetParams(const tVideoDecoderParams* params) override;
  bool DecodeRTP(RTP_PacketDesc* packet) override;
  bool RetrieveFrame(tVideoDecoderFrame* frame, bool* keyFrame) override;
  bool GetFrameState(tVideoDecoderFrameState* out) override;

  // For tests.
  uint32_t ActiveLayer() const { return m_active; }
  bool HasLayer(uint32_t i) const { return m_layers[i].decoder != nullptr; }

  enum : uint32_t { kAssembly = 8201 };

 protected:
  ~tSVCDec() override;

 private:
  struct tLayer {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint8_t expectedPiece = 0;
    uint16_t expectedSequence = 0;
    uint8_t state = 0;  // 0x1 discard pieces until the next frame, 0x2 out of step
    tiVideoDecoder* decoder = nullptr;
    bool frameKey = false, keyReceived = false, tolerate = false, needsKey = false;
    RTP_PacketDesc desc = {};
  };
  void ClearLayer(tLayer* l);
  bool MakeLayer(uint32_t i);
  void NeedKeyOnEveryLayer();
  void Resume(uint16_t sn);
  void Drain(tiVideoDecoder* d);
  void Note(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  tElapsedTimer* m_clock;
  tLog* m_log;
  uint32_t m_layerCount = 1, m_layerMask = 1;
  const uint32_t m_kind;
  const uint8_t m_codec;
  tLayer m_layers[kSvcMaxLayers];
  tVideoDecoderParams m_params = {};
  RTP_PacketDesc* m_packet = nullptr;
  uint32_t m_offset = 0;
  uint8_t m_active = 0;
  bool m_discontinuity = false, m_inDroppable = false;
  uint32_t m_droppableStamp = 0;
  int32_t m_lastCounter = -1, m_lastSn = -1;
  bool m_dropping = false, m_resumed = false, m_endsDropped = false, m_keyNeeded = false, m_lastEnded = false,
       m_lost = false;
};

bool SVCDec_Create(tiVideoDecoder** object, uint32_t kind, tElapsedTimer* clock, tLog* log);
