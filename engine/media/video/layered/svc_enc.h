#pragma once

// The layered encoder: up to four spatial layers, each its own encoder
// object of one kind at its own size and rate, whose RTP payloads for a
// picture are packed together into packets of the layered payload.

#include <stdint.h>

#include <vector>

#include "engine/media/vcodec/layered/svc_payload.h"
#include "engine/media/video/codec/video_encoder_object.h"

class tElapsedTimer;
class tLog;

// Makes a layer's encoder object; the default makes the library's.
typedef tiVideoEncoder* (*tSvcLayerFactory)(uint32_t kind, tElapsedTimer* clock, tLog* log, void* context);

class tSVCEnc : public tiVideoPacketSink, public tiVideoEncoder, private tiSvcPacketOutput {
 public:
  // kind 5 (VP8) or 6 (H.264); maxLayers 0 is read as 1, at most 4.
  tSVCEnc(uint32_t kind, tElapsedTimer* clock, tLog* log, uint32_t maxLayers, tSvcLayerFactory factory = nullptr,
          void* factoryContext = nullptr);

  void Destroy() override { delete this; }
  void Reset() override;
  bool GetCodecInfo(tVideoCodecInfo* out) override;
  bool GetParams(tVideoEncoderParams* params) override;
  bool SetParams(const tVideoEncoderParams* params) override;
  bool EncodeRTP(const tPicture* picture, uint32_t timeMs, tiVideoPacketSink* sink, bool forceKeyFrame) override;
  bool GetStats(tVideoEncoderStats* out) override;
  void SetMotionHint(uint8_t motion) override;
  void SetLayerContext(void* context) override;

  int OnPacket(RTP_PacketDesc* packet, uintptr_t extra) override { return OnLayerPacket(packet, extra); }
  // Queues a layer encoder's payload; -1 for a null packet or no memory.
  int OnLayerPacket(RTP_PacketDesc* packet, uintptr_t extra);

  // For tests.
  uint32_t ActiveLayers() const { return m_active; }
  uint32_t SizeLayers() const { return m_sizeLayers; }
  void LayerSize(uint32_t i, uint32_t* w, uint32_t* h) const {
    *w = m_width[i];
    *h = m_height[i];
  }
  tiVideoEncoder* Layer(uint32_t i) const { return m_layers[i]; }
  uint32_t PayloadSize() const { return m_params.maxPayloadSize; }

 protected:
  ~tSVCEnc() override;

 private:
  void OnSvcPacket(const uint8_t* data, uint32_t length, bool last) override;
  void DestroyLayer(uint32_t i);
  void Note(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  tElapsedTimer* m_clock;
  tLog* m_log;
  tSvcLayerFactory m_factory;
  void* m_factoryContext;
  tiVideoEncoder* m_layers[kSvcMaxLayers] = {};
  uint32_t m_width[kSvcMaxLayers] = {}, m_height[kSvcMaxLayers] = {};
  uint32_t m_max, m_sizeLayers, m_active;
  const uint32_t m_kind;
  const uint8_t m_codec;
  tVideoEncoderParams m_params = {};
  bool m_keyNext = true;
  uint16_t m_packetNumber = 0;
  uint32_t m_lastForced = 0;
  uint16_t m_frameCounter = 0;
  bool m_previousDroppable = false;
  uint32_t m_baseBitRate = 0;
  uint32_t m_requestedWidth = 0, m_requestedHeight = 0;
  uint32_t m_current = 0;
  uint8_t m_frameType[kSvcMaxLayers] = {};  // of each layer's last packet
  std::vector<tSvcLayerPacket> m_queue;
  // while packing
  tiVideoPacketSink* m_sink = nullptr;
  uint32_t m_stamp = 0;
};

// The codec manager's factories: four layers at most.
bool SVCEnc_Create(tiVideoEncoder** object, uint32_t kind, tElapsedTimer* clock, tLog* log);
