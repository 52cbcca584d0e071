#pragma once

// A jitter buffer over a test clock and the receive path's pool, with the
// events it raises and helpers that push, pop and collect NACK entries.

#include <memory>
#include <vector>

#include "engine/base/containers/memory_pool.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/video/receive/video_jitter_buffer.h"
#include "tests/engine/media/rtp/fec_test_util.h"
#include "tests/engine/media/video/log_lines.h"

class tVjbClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return now; }
  uint32_t now = 1000;
};

struct tVjbEvent {
  uint32_t event, playout, lost;
};

struct VjbFixture {
  explicit VjbFixture(tVJBKeyFrameCallback key = nullptr, tiVideoFecPostProcessor* post = nullptr,
                      tStatMeter* meter = nullptr)
      : post(post), jb(new tVJB(&clock, &log, &pool, OnEvent, this, post, meter, key)) {}

  static void OnEvent(uint32_t e, void* c, uint32_t playout, uint32_t lost, uint32_t, uint32_t) {
    static_cast<VjbFixture*>(c)->events.push_back({e, playout, lost});
  }
  // Key-frame checks that count the questions.
  static void KeyFrameYes(void* c, const RTP_PacketDesc*, uint32_t* result, uint16_t) {
    ++static_cast<VjbFixture*>(c)->keyAsked;
    *result = 1;
  }
  static void KeyFrameNo(void* c, const RTP_PacketDesc*, uint32_t*, uint16_t) {
    ++static_cast<VjbFixture*>(c)->keyAsked;
  }
  uint32_t Count(uint32_t event) const {
    uint32_t n = 0;
    for (const auto& e : events) n += e.event == event;
    return n;
  }

  // A media packet of tsMs media time (90 kHz) and the given payload size.
  bool Push(uint16_t sn, uint32_t tsMs, bool marker = true, uint32_t size = 100) {
    fectest::OwnedPacket p = fectest::Media(sn, size, 96, marker, 1 + tsMs * 90u);
    p.d.ssrc = 0x1234;
    return jb->Push(&p.d);
  }

  struct Popped {
    uint16_t sn;
    uint64_t ts;
    uint32_t playout;
    uint8_t marker;
    std::vector<uint8_t> payload;
  };
  // Pops until the buffer gives nothing; every packet goes back kept.
  std::vector<Popped> PopAll() {
    std::vector<Popped> out;
    uint32_t playout = 0;
    for (;;) {
      RTP_PacketDesc* d = jb->Pop(&playout);
      if (!d) {
        // Rebuilt packets the post processor checks outside the buffer.
        std::vector<tVJB::tRebuilt> rebuilt = jb->TakeRebuilt();
        if (rebuilt.empty()) break;
        for (tVJB::tRebuilt& r : rebuilt) jb->StoreRebuilt(r, post->ProcessAfterFEC(&r.desc));
        continue;
      }
      out.push_back({d->sequenceNumber, d->rtpTimestamp, playout, d->marker,
                     std::vector<uint8_t>(d->payload, d->payload + d->payloadSize)});
      jb->ReleaseFrame(d, true);
    }
    return out;
  }
  static std::vector<uint16_t> Sns(const std::vector<Popped>& p) {
    std::vector<uint16_t> s;
    for (const auto& x : p) s.push_back(x.sn);
    return s;
  }

  std::vector<RTCP_NackEntry> Nacks() {
    std::vector<RTCP_NackEntry> out;
    RTCP_PacketRecord* r = nullptr;
    while ((r = jb->PopFeedbackRequest(r)) != nullptr) {
      if (r->type != RTCP_RTPFB || r->u.fb.fmt != RTCP_FB_NACK) continue;
      for (uint16_t i = 0; i < r->u.fb.u.nack.count; ++i) out.push_back(r->u.fb.u.nack.entries[i]);
    }
    return out;
  }

  tVjbClock clock;
  tLogLines log;
  tBlockPool pool{nullptr, nullptr, 8593, 16};
  std::vector<tVjbEvent> events;
  int keyAsked = 0;
  tiVideoFecPostProcessor* post;
  std::unique_ptr<tVJB> jb;
};
