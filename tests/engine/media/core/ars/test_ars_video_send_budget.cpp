#include <gtest/gtest.h>

#include <algorithm>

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

// Closed loop: an encoder that runs over (or under) what it is asked and a
// stream that resends part of it. Whatever the smoothing, once settled what
// goes on the wire each second is the share the search decided, never more.
TEST(ArsVideoSendBudget, WhatGoesOnTheWireSettlesAtTheShare) {
  struct tCase {
    double overrun;     // delivered / asked payload
    double resent;      // share of the payload sent again
    uint32_t share;     // bit/s
    uint32_t payload;   // bytes a packet
  } cases[] = {
      {1.0, 0.0, 450000, 1000}, {1.1, 0.0, 450000, 1000}, {1.3, 0.05, 450000, 1000},
      {1.9, 0.0, 1500000, 1200}, {0.95, 0.1, 300000, 600}, {1.2, 0.0, 120000, 300},
  };
  for (const tCase& k : cases) {
    tArsVideoSendBudget b;
    tsArsVideoSendCounts c;
    c.rtpHeader = 12;
    c.wireHeader = 28;
    b.Update(0, c, k.share);
    double wire = 0;
    for (uint32_t second = 1; second <= 30; ++second) {
      const uint32_t asked = b.Payload(k.share, 0);
      const double bytes = asked * k.overrun / 8;
      const uint64_t packets = uint64_t(bytes / k.payload + 0.5);
      const double resentBytes = bytes * k.resent;
      const uint64_t resentPackets = uint64_t(resentBytes / k.payload + 0.5);
      c.mediaPackets += packets;
      c.mediaBytes += packets * k.payload;
      c.extraPackets += resentPackets;
      c.extraBytes += uint64_t(resentBytes) + resentPackets * c.rtpHeader;
      wire = (double(packets * k.payload) + resentBytes + double(packets + resentPackets) * 40) * 8;
      b.Update(second * 1000, c, asked);
    }
    // An encoder under its rate (a still picture) is left to it: less goes out.
    const double expected = std::min(1.0, k.overrun);
    EXPECT_NEAR(wire / k.share, expected, 0.03) << "overrun " << k.overrun << ", resent " << k.resent;
    EXPECT_LE(wire / k.share, 1.01) << "overrun " << k.overrun << ", resent " << k.resent;
  }
}

}  // namespace
