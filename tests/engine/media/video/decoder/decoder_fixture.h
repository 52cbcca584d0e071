/*
 * Runs synthetic frames through an encoder, keeps the RTP packets in memory and plays them into a
 * decoder, leaving out chosen ones. The RTP timestamp ties both halves together: EncodeWith
 * records which source frame each one carries, and DecodeWith files its pictures under the same
 * value, so a test can compare a picture with its source even when others are missing. The kept
 * packets own their bytes, so a test can edit them or decode them several times.
 */
#pragma once

// What the decoder tests share: payloads of our encoder objects kept as
// packets, and a decoder object fed one packet at a time with every
// picture it gives kept by RTP timestamp.

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/decoder/nv_vdec.h"
#include "engine/media/video/encoder/nv_venc.h"
#include "tests/engine/media/vcodec/video_test_signal.h"

struct tKeptPacket {
  uint16_t sequence;
  uint64_t timestamp;
  uint8_t marker;
  std::vector<uint8_t> payload;
};

class tPacketList : public tiVideoPacketSink {
 public:
  // The bytes are copied, so the list doesn't depend on the encoder's buffer once the call is
  // over.
  int OnPacket(RTP_PacketDesc* d, uintptr_t) override {
    if (!d) return 1;
    packets.push_back({d->sequenceNumber, d->rtpTimestamp, d->marker,
                       std::vector<uint8_t>(d->payload, d->payload + d->payloadSize)});
    return 0;
  }
  std::vector<tKeptPacket> packets;
};

// The picture borrows the frame's planes: it is valid while f lives and its vectors keep their
// storage. For a width of 320 the pitches are 320, 160 and 160.
inline tPicture PictureOf(I420Frame& f) {
  tPicture p = {};
  p.format = 0;
  p.width = f.w, p.height = f.h;
  p.pitch[0] = f.w, p.pitch[1] = p.pitch[2] = f.w / 2;
  p.plane[0] = f.y.data(), p.plane[1] = f.u.data(), p.plane[2] = f.v.data();
  return p;
}

// Reads three I420 planes without looking at p.format, so it doesn't suit pictures converted to
// RGB.
inline I420Frame FrameOf(const tPicture& p) {
  NORVAN_VC_SPicture s = {};
  for (int i = 0; i < 3; ++i) s.Plane[i] = p.plane[i], s.Pitch[i] = int32_t(p.pitch[i]);
  return I420Frame::From(s, p.width, p.height);
}

struct tEncoded {
  std::vector<I420Frame> sources;
  std::vector<tKeptPacket> packets;
  std::map<uint32_t, uint32_t> frameOf;      // RTP timestamp -> source frame
  std::map<uint32_t, size_t> firstPacketOf;  // source frame -> its first packet
};

inline tEncoded EncodeWith(uint32_t kind, uint32_t w, uint32_t h, uint32_t frames, uint32_t bitRate,
                           const std::vector<uint32_t>& forced = {}) {
  tEncoded out;
  tiVideoEncoder* e = nullptr;
  EXPECT_TRUE(NvVEnc_Create(&e, nullptr, nullptr, nullptr, kind));
  if (!e) return out;
  tVideoEncoderParams p = {};
  p.mask = kVEP_Size | kVEP_BitRate | kVEP_FrameRate | kVEP_KeyFrameInterval;
  p.width = w, p.height = h;
  p.bitRate = bitRate;
  p.frameRateNum = 30000, p.frameRateDen = 1000;
  // Far longer than the runs here, so that after the first frame key frames come where forced asks
  // for them.
  p.keyFrameInterval = 100000;
  EXPECT_TRUE(e->SetParams(&p));
  tPacketList sink;
  for (uint32_t n = 0; n < frames; ++n) {
    out.sources.push_back(MakeTestFrame(w, h, int(n)));
    tPicture pic = PictureOf(out.sources.back());
    bool force = false;
    for (uint32_t k : forced) force |= k == n;
    const size_t before = sink.packets.size();
    EXPECT_TRUE(e->EncodeRTP(&pic, 1000 + n * 33, &sink, force));
    // A frame that produced no packet gets no entry, so the size of frameOf tells how many frames
    // were really sent. The sink's size before the call is the index of the frame's first packet.
    if (sink.packets.size() > before) {
      out.frameOf[uint32_t(sink.packets[before].timestamp)] = n;
      out.firstPacketOf[n] = before;
    }
  }
  e->Destroy();
  out.packets = std::move(sink.packets);
  return out;
}

// The packet's descriptor over `payload`, the caller's copy of its bytes.
inline RTP_PacketDesc DescOf(const tKeptPacket& p, std::vector<uint8_t>& payload) {
  RTP_PacketDesc desc;
  memset(&desc, 0, sizeof desc);
  // The descriptor only points into payload, which must outlive it and must not be resized
  // meanwhile.
  desc.payload = payload.data();
  desc.payloadSize = uint32_t(payload.size());
  desc.sequenceNumber = p.sequence;
  desc.rtpTimestamp = p.timestamp;
  desc.marker = p.marker;
  return desc;
}

struct tDecoded {
  std::map<uint32_t, I420Frame> pictures;  // by RTP timestamp
  std::map<uint32_t, bool> keys;
};

// Feeds the packets in order, skipping those whose index is in lost.
inline tDecoded DecodeWith(tiVideoDecoder* d, const std::vector<tKeptPacket>& packets,
                           const std::vector<size_t>& lost = {}) {
  tDecoded out;
  for (size_t i = 0; i < packets.size(); ++i) {
    bool skip = false;
    // The entries of lost are positions in the packet list and not RTP sequence numbers; the
    // decoder sees the loss as a gap in the latter.
    for (size_t l : lost) skip |= l == i;
    if (skip) continue;
    std::vector<uint8_t> payload = packets[i].payload;
    RTP_PacketDesc desc = DescOf(packets[i], payload);
    if (!d->DecodeRTP(&desc)) continue;
    tVideoDecoderFrame f = {};
    bool key = false;
    // Drained before the next packet goes in, since one packet can release more than one picture.
    // A second picture with the same timestamp would replace the first.
    while (d->RetrieveFrame(&f, &key)) {
      out.pictures[f.rtpTimestamp] = FrameOf(f.picture);
      out.keys[f.rtpTimestamp] = key;
    }
  }
  return out;
}
