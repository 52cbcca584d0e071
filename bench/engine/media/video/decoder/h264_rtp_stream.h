#pragma once

// A 720p H.264 stream of the camera pattern as our encoder object packs it
// for RTP, and the payloads unpacked to Annex B access units for a bare
// libavcodec decoder.

#include <stdint.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/encoder/nv_venc.h"
#include "platform/avfoundation/camera_pattern.h"

namespace h264bench {

constexpr uint32_t W = 1280, H = 720;
constexpr uint32_t kFrames = 30;

struct tPayload {
  uint16_t sequence;
  uint32_t timestamp;
  uint8_t marker;
  std::vector<uint8_t> bytes;
};

class tKeep : public tiVideoPacketSink {
 public:
  int OnPacket(RTP_PacketDesc* d, uintptr_t) override {
    if (!d) return 1;
    packets.push_back({d->sequenceNumber, uint32_t(d->rtpTimestamp), d->marker,
                       std::vector<uint8_t>(d->payload, d->payload + d->payloadSize)});
    return 0;
  }
  std::vector<tPayload> packets;
};

// One group of pictures, opening with a key frame.
inline const std::vector<tPayload>& Stream() {
  static const std::vector<tPayload> stream = [] {
    tiVideoEncoder* e = nullptr;
    NvVEnc_Create(&e, nullptr, nullptr, nullptr, kVideoKindH264);
    tVideoEncoderParams p = {};
    p.mask = kVEP_Size | kVEP_BitRate | kVEP_FrameRate | kVEP_KeyFrameInterval;
    p.width = W, p.height = H;
    p.bitRate = 2500000;
    p.frameRateNum = 30000, p.frameRateDen = 1000;
    p.keyFrameInterval = 100000;
    e->SetParams(&p);
    tKeep keep;
    for (uint32_t n = 0; n < kFrames; ++n) {
      tCameraPatternPicture c;
      CameraPattern_Draw(0, n * 7, W, H, &c);
      tPicture pic = {};
      pic.format = 0;
      pic.width = W, pic.height = H;
      pic.pitch[0] = W, pic.pitch[1] = pic.pitch[2] = W / 2;
      pic.plane[0] = c.y.data(), pic.plane[1] = c.u.data(), pic.plane[2] = c.v.data();
      e->EncodeRTP(&pic, 1000 + n * 33, &keep, n == 0);
    }
    e->Destroy();
    return keep.packets;
  }();
  return stream;
}

// A bare libavcodec H.264 decoder with the settings the codec library's
// decoder opens with: one thread, low delay, whole access units, planar
// 4:2:0.
inline AVCodecContext* OpenBareDecoder() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_AC_PRED;
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) != 0) avcodec_free_context(&ctx);
  return ctx;
}

// Single NAL units, STAP-A and FU-A to Annex B.
inline void Unpack(const uint8_t* b, uint32_t n, std::vector<uint8_t>* unit) {
  static const uint8_t kStart[] = {0, 0, 0, 1};
  if (n < 1) return;
  const uint8_t type = b[0] & 0x1f;
  if (type == 24) {
    for (uint32_t i = 1; i + 2 <= n;) {
      const uint32_t len = uint32_t(b[i]) << 8 | b[i + 1];
      i += 2;
      if (i + len > n) break;
      unit->insert(unit->end(), kStart, kStart + 4);
      unit->insert(unit->end(), b + i, b + i + len);
      i += len;
    }
  } else if (type == 28) {
    if (n < 2) return;
    if (b[1] & 0x80) {
      unit->insert(unit->end(), kStart, kStart + 4);
      unit->push_back(uint8_t((b[0] & 0xe0) | (b[1] & 0x1f)));
    }
    unit->insert(unit->end(), b + 2, b + n);
  } else {
    unit->insert(unit->end(), kStart, kStart + 4);
    unit->insert(unit->end(), b, b + n);
  }
}

}  // namespace h264bench
