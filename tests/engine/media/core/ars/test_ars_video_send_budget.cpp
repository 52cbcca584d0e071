#include <gtest/gtest.h>

#include "engine/media/core/ars/ars_video_send_budget.h"

namespace {

// A stream's send counts: `packets` a second of `payload` bytes and `extra`
// resent bytes a second in 1000-byte packets, for `seconds`.
struct tStream {
  tsArsVideoSendCounts c;
  tStream() {
    c.rtpHeader = 12;
    c.wireHeader = 28;
  }
  void Send(uint32_t packets, uint32_t payload, uint32_t extra, uint32_t seconds) {
    c.mediaPackets += uint64_t(packets) * seconds;
    c.mediaBytes += uint64_t(packets) * payload * seconds;
    c.extraPackets += uint64_t(extra / 1000) * seconds;
    c.extraBytes += uint64_t(extra) * seconds;
  }
};

TEST(ArsVideoSendBudget, TheShareHoldsHeadersResendsAndTheEncodersOverrun) {
  struct tCase {
    const char* what;
    uint32_t asked, packets, payload, extra;  // bit/s asked; per second sent
    uint32_t share, queueExtra;
    uint32_t left;
  } cases[] = {
      // 50 packets of 1000 bytes: 400000 as asked, 50 x 40 bytes of header.
      {"headers only", 400000, 50, 1000, 0, 450000, 0, 434000},
      // 5 kB/s resent: 40000 and their 5 x 28 bytes of UDP and IP.
      {"resends", 400000, 50, 1000, 5000, 450000, 0, 392880},
      // The queue saw more resends than the counts: the larger one.
      {"the queue's resends", 400000, 50, 1000, 5000, 450000, 60000, 374000},
      // 10 % over what it was asked: the encoder is asked 1/1.1 of the rest.
      {"overrun", 400000, 55, 1000, 0, 450000, 0, 393090},
      // Three times over: no lower than half the rest.
      {"overrun held", 400000, 150, 1000, 0, 450000, 0, 201000},
      // Under what it was asked (a still picture): the rest as it is.
      {"underrun", 400000, 25, 1000, 0, 450000, 0, 442000},
      {"nothing left", 400000, 50, 1000, 0, 30000, 20000, 0},
  };
  for (const tCase& k : cases) {
    tArsVideoSendBudget b;
    tStream s;
    b.Update(0, s.c, k.asked);
    s.Send(k.packets, k.payload, k.extra, 2);
    b.Update(2000, s.c, k.asked);
    EXPECT_NEAR(double(b.Payload(k.share, k.queueExtra)), k.left, 2.0) << k.what;
  }
}

TEST(ArsVideoSendBudget, WindowsSmoothAndStartOver) {
  tArsVideoSendBudget b;
  tStream s;
  b.Update(0, s.c, 400000);
  // Under a second: nothing measured yet.
  s.Send(50, 1000, 0, 1);
  b.Update(500, s.c, 400000);
  EXPECT_EQ(b.HeaderRate(), 0u);
  EXPECT_EQ(b.Correction(), 1.0);
  b.Update(1000, s.c, 400000);
  EXPECT_EQ(b.HeaderRate(), 16000u);
  // 20 % over from now: half the way each window; less again, a quarter.
  s.Send(60, 1000, 0, 1);
  b.Update(2000, s.c, 400000);
  EXPECT_NEAR(b.Correction(), 1 / 1.1, 1e-6);
  s.Send(60, 1000, 0, 1);
  b.Update(3000, s.c, 400000);
  EXPECT_NEAR(b.Correction(), 1 / 1.15, 1e-6);
  EXPECT_EQ(b.HeaderRate(), 18400u);
  // A gap of more than 10 s measures nothing; the next window does.
  s.Send(50, 1000, 0, 20);
  b.Update(23000, s.c, 400000);
  EXPECT_NEAR(b.Correction(), 1 / 1.15, 1e-6);
  // Counts that go back (a new session) start over.
  tStream fresh;
  b.Update(24000, fresh.c, 400000);
  EXPECT_EQ(b.HeaderRate(), 18400u);
  fresh.Send(50, 1000, 0, 1);
  b.Update(25000, fresh.c, 400000);
  EXPECT_EQ(b.HeaderRate(), 17800u);
  EXPECT_NEAR(b.Correction(), 1 / (1.15 - 0.15 / 4), 1e-6);
}

}  // namespace
