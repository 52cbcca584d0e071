#pragma once

// What the layered codec tests share: a layered encoder run over test
// pictures with its packets kept, the layers' own payloads taken back out
// of the packets, and source pictures scaled to a layer's size.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/media/vcodec/colour/plane_resampler.h"
#include "engine/media/vcodec/layered/svc_payload.h"
#include "engine/media/video/layered/svc_enc.h"
#include "tests/engine/media/vcodec/codec_harness.h"
#include "tests/engine/media/video/decoder/decoder_fixture.h"

// A VP8 layer whose every other picture updates no reference, reported as
// frames nothing refers to, over the codec library's handle.
class tTemporalVp8Layer : public tiVideoEncoder {
 public:
  static tiVideoEncoder* Make(uint32_t, tElapsedTimer*, tLog*, void*) { return new tTemporalVp8Layer; }
  void Destroy() override { delete this; }
  void Reset() override { m_count = 0; }
  bool GetCodecInfo(tVideoCodecInfo*) override { return false; }
  bool GetParams(tVideoEncoderParams* p) override {
    if (p->mask & kVEP_Size) p->width = m_w, p->height = m_h;
    if (p->mask & kVEP_BitRate) p->bitRate = m_rate;
    return true;
  }
  bool SetParams(const tVideoEncoderParams* p) override {
    if (p->mask & kVEP_BitRate) m_rate = p->bitRate;
    if ((p->mask & kVEP_Size) && (p->width != m_w || p->height != m_h || !m_encoder)) {
      m_w = p->width, m_h = p->height;
      EncoderSetup s;
      s.width = int32_t(m_w), s.height = int32_t(m_h);
      s.bitRate = m_rate, s.frameRate = 15, s.gop = 1000, s.packets = true;
      m_encoder.reset(new TestEncoder(GetVideoEncoderDescriptor(kVideoKindVP8), s));
      m_count = 0;
    }
    return true;
  }
  bool EncodeRTP(const tPicture* pic, uint32_t timeMs, tiVideoPacketSink* sink, bool force) override {
    if (!m_encoder) return false;
    I420Frame f = FrameOf(*pic);
    const bool key = force || m_count == 0;
    const bool spare = !key && m_count % 2 == 1;
    m_encoder->cap.packets.clear();
    m_encoder->Encode(f, timeMs, key ? -1 : 0, spare ? -1 : 0);
    ++m_count;
    uint32_t ts = 0, isKey = 0, dropped = 0;
    NORVAN_VC_GetVideoEncoderFrameInfoEx(m_encoder->h, &ts, &isKey, &dropped);
    for (const auto& c : m_encoder->cap.packets) {
      RTP_PacketDesc d;
      memset(&d, 0, sizeof d);
      d.sequenceNumber = m_sequence++;
      d.rtpTimestamp = timeMs;
      d.marker = uint8_t(c.marker & 1);
      d.payload = const_cast<uint8_t*>(c.data.data());
      d.payloadSize = uint32_t(c.data.size());
      d.userData[kVideoPacketKeyFrame] = isKey ? 1 : 0;
      d.userData[kVideoPacketFrameType] = isKey ? 1 : dropped ? 6 : 2;
      sink->OnPacket(&d, 0);
    }
    return true;
  }
  bool GetStats(tVideoEncoderStats*) override { return false; }
  void SetMotionHint(uint8_t) override {}

 private:
  std::unique_ptr<TestEncoder> m_encoder;
  uint32_t m_w = 0, m_h = 0, m_rate = 300000, m_count = 0;
  uint16_t m_sequence = 0;
};

struct tLayeredRun {
  std::vector<I420Frame> sources;
  std::vector<tKeptPacket> packets;
  std::vector<uint32_t> stamps;  // of each source picture
};

inline tVideoEncoderParams LayeredParams(uint32_t w, uint32_t h, uint32_t bitRate) {
  tVideoEncoderParams p = {};
  p.mask = kVEP_Size | kVEP_BitRate | kVEP_FrameRate;
  p.width = w, p.height = h;
  p.bitRate = bitRate;
  p.frameRateNum = 15000, p.frameRateDen = 1000;
  return p;
}

// Frames at 15 fps through a layered encoder set to the size and rate.
inline tLayeredRun EncodeLayered(uint32_t kind, uint32_t w, uint32_t h, uint32_t bitRate, uint32_t frames,
                                 tLog* log = nullptr, tSvcLayerFactory factory = nullptr) {
  tLayeredRun out;
  tSVCEnc* e = new tSVCEnc(kind, nullptr, log, 4, factory);
  tVideoEncoderParams p = LayeredParams(w, h, bitRate);
  EXPECT_TRUE(e->SetParams(&p));
  tPacketList sink;
  for (uint32_t n = 0; n < frames; ++n) {
    out.sources.push_back(MakeTestFrame(w, h, int(n)));
    tPicture pic = PictureOf(out.sources.back());
    out.stamps.push_back(1000 + n * 66);
    EXPECT_TRUE(e->EncodeRTP(&pic, out.stamps.back(), &sink, false));
  }
  e->Destroy();
  out.packets = std::move(sink.packets);
  return out;
}

// Each layer's RTP payloads, joined from their pieces, as that layer's
// encoder made them.
inline std::map<uint32_t, std::vector<tKeptPacket>> LayerStreams(const std::vector<tKeptPacket>& packets) {
  std::map<uint32_t, std::vector<tKeptPacket>> out;
  for (const tKeptPacket& k : packets) {
    tSvcSubPacketReader r(k.payload.data(), k.payload.size());
    tSvcSubPacket s;
    while (r.Next(&s)) {
      if (s.head == kSvcPadding) continue;
      auto& layer = out[s.head & kSvcLayerBits];
      if (s.piece == 0) layer.push_back({s.sequence, k.timestamp, uint8_t(s.head >> 7), {}});
      layer.back().payload.insert(layer.back().payload.end(), s.data, s.data + s.pieceLength);
    }
  }
  return out;
}

inline I420Frame ScaledTo(const I420Frame& f, uint32_t w, uint32_t h) {
  if (f.w == w && f.h == h) return f;
  I420Frame o(w, h);
  ColorFormats_ScaleYUV420Planes(f.y.data(), o.y.data(), int(f.w), int(f.h), int(f.w), int(w), int(h), int(w));
  ColorFormats_ScaleYUV420Planes(f.u.data(), o.u.data(), int(f.w / 2), int(f.h / 2), int(f.w / 2), int(w / 2),
                                 int(h / 2), int(w / 2));
  ColorFormats_ScaleYUV420Planes(f.v.data(), o.v.data(), int(f.w / 2), int(f.h / 2), int(f.w / 2), int(w / 2),
                                 int(h / 2), int(w / 2));
  return o;
}
