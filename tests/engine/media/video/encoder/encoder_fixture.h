#pragma once

// What the encoder tests share: a clock the test moves, pictures of the
// camera pattern from the engine's pool, and a packet output that keeps a
// copy of every packet.

#include <gtest/gtest.h>

#include <string.h>

#include <mutex>
#include <vector>

#include "engine/base/system/elapsed_timer.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/encoder/venc.h"
#include "platform/avfoundation/camera_pattern.h"

class tTestClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return now; }
  uint32_t now = 1000;
};

struct tSentPacket {
  uint64_t codecType;
  uint16_t sequence;
  uint64_t timestamp;
  uint8_t marker, key;
  uint64_t ntp;  // 0 without an NTP time
  std::vector<uint8_t> payload;
};

class tPacketKeeper : public tiVideoPacketOutput, public tiVideoFecPreparation {
 public:
  int QueuePacket(RTP_PacketDesc* d) override {
    std::lock_guard<std::mutex> hold(lock);
    tSentPacket p;
    p.codecType = d->codecType;
    p.sequence = d->sequenceNumber;
    p.timestamp = d->rtpTimestamp;
    p.marker = d->marker;
    p.key = d->userData[kVideoPacketKeyFrame];
    p.ntp = d->hasNtpTime ? d->ntpTime : 0;
    p.payload.assign(d->payload, d->payload + d->payloadSize);
    packets.push_back(p);
    return refuse;
  }
  bool PrepareBeforeFec(RTP_PacketDesc* d) override {
    d->payloadType = 96;
    d->ssrc = 0x1234;
    return true;
  }
  // Timestamps of the frames whose packets carry the key-frame flag.
  std::vector<uint64_t> KeyFrames() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<uint64_t> out;
    for (const auto& p : packets)
      if (p.key && p.codecType != NRV_FEC && (out.empty() || out.back() != p.timestamp)) out.push_back(p.timestamp);
    return out;
  }
  size_t Count(uint64_t codecType) {
    std::lock_guard<std::mutex> hold(lock);
    size_t n = 0;
    for (const auto& p : packets) n += p.codecType == codecType;
    return n;
  }
  std::mutex lock;
  std::vector<tSentPacket> packets;
  int refuse = 0;
};

class tOwnerNotes : public tiVideoEncoderOwner {
 public:
  void OnEncoderParamsChanged(uint32_t mask) override { changes.push_back(mask); }
  void PostNotification(const void* record, uint32_t size) override {
    std::vector<uint8_t> r(size);
    memcpy(r.data(), record, size);
    notes.push_back(r);
  }
  std::vector<uint32_t> changes;
  std::vector<std::vector<uint8_t>> notes;
};

// A camera-pattern picture of frame n at the clock's time.
inline tFrameRef PatternPicture(tPictureQueue& pool, uint32_t w, uint32_t h, uint32_t n, uint32_t ms) {
  tFrameRef f;
  EXPECT_TRUE(pool.Obtain(0, w, h, ms, ms * 90, &f));
  tCameraPatternPicture pic;
  CameraPattern_Draw(0, n, w, h, &pic);
  tPicture* p = f->GetPicture();
  for (uint32_t r = 0; r < h; ++r) memcpy(p->plane[0] + size_t(r) * p->pitch[0], &pic.y[size_t(r) * w], w);
  for (uint32_t r = 0; r < h / 2; ++r) {
    memcpy(p->plane[1] + size_t(r) * p->pitch[1], &pic.u[size_t(r) * (w / 2)], w / 2);
    memcpy(p->plane[2] + size_t(r) * p->pitch[2], &pic.v[size_t(r) * (w / 2)], w / 2);
  }
  return f;
}

// A stage made as the channel makes it, holding its first reference.
struct tStage {
  explicit tStage(tLog* log = nullptr) : pool(&clock) {
    venc = CreateVideoEncoder(&clock, log, &out, nullptr, &owner, &pool);
    venc->AddRef();
    tVEncParams p = {};
    p.mask = kVEnc_InputPin;
    p.output = &out;
    venc->SetParams(&p);
  }
  ~tStage() { venc->Release(); }
  uint32_t SetCodec(uint32_t type) {
    tVEncParams p = {};
    p.mask = kVEnc_CodecType;
    p.codecType = type;
    return venc->SetParams(&p);
  }
  uint32_t SetEncoder(const tVideoEncoderParams& e) {
    tVEncParams p = {};
    p.mask = kVEnc_EncoderParams;
    p.encoder = e;
    return venc->SetParams(&p);
  }
  // Picture n at 1000/rate ms steps from the start time; the clock follows.
  void Feed(uint32_t n, uint32_t w = 352, uint32_t h = 288, uint32_t rate = 30) {
    clock.now = start + uint32_t(uint64_t(n) * 1000 / rate);
    tFrameRef f = PatternPicture(pool, w, h, n, clock.now);
    venc->OnFrame(&f);
    venc->Encode();
  }
  tTestClock clock;
  tPictureQueue pool;
  tPacketKeeper out;
  tOwnerNotes owner;
  tVEnc* venc = nullptr;
  uint32_t start = 1000;
};
