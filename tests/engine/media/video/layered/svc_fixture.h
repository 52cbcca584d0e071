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
#include "engine/media/video/layered/svc_dec.h"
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

// Frames at 15 fps through a layered encoder set to the size and rate; a
// payload size of 0 keeps the encoder's.
inline tLayeredRun EncodeLayered(uint32_t kind, uint32_t w, uint32_t h, uint32_t bitRate, uint32_t frames,
                                 tLog* log = nullptr, tSvcLayerFactory factory = nullptr, uint32_t payload = 0,
                                 const std::vector<uint32_t>& forced = {}) {
  tLayeredRun out;
  tSVCEnc* e = new tSVCEnc(kind, nullptr, log, 4, factory);
  tVideoEncoderParams p = LayeredParams(w, h, bitRate);
  if (payload) p.mask |= kVEP_PayloadSize, p.maxPayloadSize = payload;
  EXPECT_TRUE(e->SetParams(&p));
  tPacketList sink;
  for (uint32_t n = 0; n < frames; ++n) {
    out.sources.push_back(MakeTestFrame(w, h, int(n)));
    tPicture pic = PictureOf(out.sources.back());
    out.stamps.push_back(1000 + n * 66);
    bool force = false;
    for (uint32_t k : forced) force |= k == n;
    EXPECT_TRUE(e->EncodeRTP(&pic, out.stamps.back(), &sink, force));
  }
  e->Destroy();
  out.packets = std::move(sink.packets);
  return out;
}

// A relay that keeps only the layers in keep for the pictures with stamps
// from from up to before until: their sub-packets and mask bits go, packets left empty go (the
// marker moves to the picture's last packet kept), sequence numbers close up.
inline std::vector<tKeptPacket> StripLayers(const std::vector<tKeptPacket>& in, uint32_t keep, uint32_t from,
                                            uint32_t until = 0xFFFFFFFF) {
  std::vector<tKeptPacket> out;
  uint16_t sn = in.empty() ? 0 : in[0].sequence;
  for (const tKeptPacket& k : in) {
    if (k.timestamp < from || k.timestamp >= until) {
      out.push_back(k);
      out.back().sequence = sn++;
      continue;
    }
    tKeptPacket o = k;
    o.payload.assign(k.payload.begin(), k.payload.begin() + kSvcPacketHead);
    o.payload[1] = uint8_t(o.payload[1] & keep);
    tSvcSubPacketReader r(k.payload.data(), k.payload.size());
    tSvcSubPacket s;
    bool any = false;
    for (size_t at = kSvcPacketHead; r.Next(&s); at = r.Offset()) {
      if (s.head != kSvcPadding && !(keep & (1u << (s.head & kSvcLayerBits)))) continue;
      o.payload.insert(o.payload.end(), k.payload.begin() + at, k.payload.begin() + r.Offset());
      any |= s.head != kSvcPadding;
    }
    while (o.payload.size() % 4) o.payload.push_back(0);
    if (!any) {
      if (k.marker && !out.empty() && out.back().timestamp == k.timestamp) out.back().marker = 1;
      continue;
    }
    o.sequence = sn++;
    out.push_back(o);
  }
  return out;
}

struct tLayeredDecode {
  std::map<uint32_t, I420Frame> pictures;  // by RTP timestamp
  int keyRequests = 0, losses = 0;
};

// Feeds the packets in order as the participant's decoding does: a gap in
// sequence numbers is reported before the next packet.
inline tLayeredDecode DecodeLayered(tiVideoDecoder* d, const std::vector<tKeptPacket>& packets,
                                    const std::vector<size_t>& lost = {}) {
  tLayeredDecode out;
  int32_t last = -1;
  for (size_t i = 0; i < packets.size(); ++i) {
    bool skip = false;
    for (size_t l : lost) skip |= l == i;
    if (skip) continue;
    if (last >= 0 && uint16_t(last + 1) != packets[i].sequence) {
      ++out.losses;
      out.keyRequests += d->OnPacketLost();
    }
    last = packets[i].sequence;
    std::vector<uint8_t> payload = packets[i].payload;
    RTP_PacketDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.payload = payload.data();
    desc.payloadSize = uint32_t(payload.size());
    desc.sequenceNumber = packets[i].sequence;
    desc.rtpTimestamp = packets[i].timestamp;
    desc.marker = packets[i].marker;
    if (d->DecodeRTP(&desc)) {
      tVideoDecoderFrame f = {};
      bool key = false;
      while (d->RetrieveFrame(&f, &key)) out.pictures[f.rtpTimestamp] = FrameOf(f.picture);
    }
    out.keyRequests += d->NeedsKeyFrame();
  }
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
