// The video channel's encoder rules: the codec variant by name and quality
// profile, the bit rate inside the remote side's requests and the FEC
// share, the base-layer rate of layered codecs.
#include <gtest/gtest.h>

#include <string>

#include "engine/media/core/channel/channel_video_rules.h"

namespace {

// Checks the encoder rules as plain functions of their arguments, with no channel or engine built.
// Each test walks a table of inputs and wanted answers, and SCOPED_TRACE names the row that fails.
// The remote limit takes the FEC total as an argument, so the rate test works that out first from
// the same rate, k and m.
TEST(ChannelVideoRules, CodecVariantByNameAndQualityProfile) {
  struct tCase {
    const char* name;
    int32_t veq;
    // The mask says which option bits are given and flags holds their values. With the bit given,
    // set picks #1 or #3 and clear picks #2 or #4; with mask 0 the set flag counts for nothing.
    uint32_t flags, mask;
    const char* variant;  // null: the name is kept
    uint32_t ars;
  } cases[] = {
      {"NORVAN H.264", 3, 0x100, 0x100, "NORVAN H.264#1", 7},
      {"NORVAN H.264", 3, 0, 0x100, "NORVAN H.264#2", 8},
      {"NORVAN H.264", 4, 0x100, 0x100, "NORVAN H.264#3", 9},
      {"NORVAN H.264", 4, 0, 0x100, "NORVAN H.264#4", 10},
      {"norvan h.264", 4, 0, 0x100, "NORVAN H.264#4", 10},
      {"NORVAN H.264", 5, 0, 0x100, nullptr, 0},
      {"NORVAN H.264", 2, 0x100, 0x100, nullptr, 0},
      {"NORVAN H.264", 4, 0x100, 0, nullptr, 0},  // option bit not given
      {"NORVAN VP8", 4, 0, 0x100, nullptr, 0},
      {"NORVAN H.264#4", 4, 0, 0x100, nullptr, 0},
      {nullptr, 4, 0, 0x100, nullptr, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " profile " + std::to_string(c.veq));
    tsVideoCodecVariant v{nullptr, 0};
    ASSERT_EQ(c.variant != nullptr, VideoCodecVariant(c.name, c.veq, c.flags, c.mask, &v));
    if (!c.variant) continue;
    EXPECT_STREQ(c.variant, v.name);
    EXPECT_EQ(c.ars, v.arsProfile);
  }
}

// A request for the total is scaled back to the media share. FEC 4+2 turns 600000 into 900000 on
// the wire; 56250 bytes are 450000 bits, half of that total, so the media rate is halved to
// 300000.
TEST(ChannelVideoRules, BitRateKeptInsideRemoteRequestsAndFecShare) {
  struct tCase {
    const char* what;
    uint32_t rate;
    uint8_t k, m;
    // Requests are in bytes per second, while rate, channelLimit and want are in bits per second.
    uint32_t mask, request, payload;  // bytes per second
    bool layered;
    uint32_t channelLimit;
    uint32_t want;
  } cases[] = {
      {"FEC 4+2, request 450000 of a 900000 total", 600000, 4, 2, kVideoRemoteRate, 56250, 0, false, 0, 300000},
      {"no FEC, request below", 600000, 0, 0, kVideoRemoteRate, 56250, 0, false, 0, 450000},
      {"FEC 4+0 counts as none", 600000, 4, 0, kVideoRemoteRate, 56250, 0, false, 0, 450000},
      {"request above the total", 600000, 4, 2, kVideoRemoteRate, 200000, 0, false, 0, 600000},
      {"request present in the record only", 600000, 4, 2, 0, 56250, 0, false, 0, 600000},
      {"channel limit below the request", 600000, 0, 0, kVideoRemoteRate, 56250, 0, false, 300000, 300000},
      {"channel limit alone", 600000, 4, 2, 0, 0, 0, false, 450000, 300000},
      {"payload request 400000 with FEC 4+2 share", 600000, 4, 2, kVideoRemotePayloadRate, 0, 50000, false, 0,
       400000},
      {"payload request and a lower total request", 600000, 4, 2, kVideoRemotePayloadRate | kVideoRemoteRate, 37500,
       50000, false, 0, 200000},
      {"payload request above the rate", 600000, 0, 0, kVideoRemotePayloadRate, 0, 100000, false, 0, 600000},
      {"payload request ignored for layered codecs", 600000, 0, 0, kVideoRemotePayloadRate, 0, 50000, true, 0,
       600000},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    tsVideoRemoteRequest remote;
    // The mask decides which request counts: 56250 with mask 0 leaves the rate at 600000.
    remote.mask = c.mask, remote.requestBitrate = c.request, remote.requestPayloadBitrate = c.payload;
    const uint32_t total = VideoFecTotal(c.rate, c.k, c.m);
    EXPECT_EQ(c.want, VideoRemoteLimit(c.rate, total, remote, c.layered, c.channelLimit));
  }
  EXPECT_EQ(900000u, VideoFecTotal(600000, 4, 2));
  // Nine times the largest value does not fit 32 bits, so the total stays at the maximum instead
  // of wrapping to a small one.
  EXPECT_EQ(UINT32_MAX, VideoFecTotal(UINT32_MAX, 1, 8));
}

// The divisor is 1 + 3 + 9 and so on, one term per layer: four layers give 40, ten give 29524. The
// floor of 20000 lifts a small quotient such as 27, but a quotient of 0 stays 0.
TEST(ChannelVideoRules, BaseLayerRate) {
  struct tCase {
    uint32_t layers, payloadBytes, want;
  } cases[] = {
      {4, 100000, 20000},   // 800000 / 40
      {10, 100000, 20000},  // 800000 / 29524, the floor
      {10, 1000, 0},        // 8000 below 29524 parts
      {1, 100000, 800000},
      {0, 100000, 800000},
      {2, 100000, 200000},  // 800000 / 4
      {0, 0, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.layers) + " layers, " + std::to_string(c.payloadBytes) + " bytes/s");
    EXPECT_EQ(c.want, VideoBaseLayerBitrate(c.layers, c.payloadBytes));
  }
  EXPECT_TRUE(VideoCodecIsLayered(0x4000A));
  EXPECT_TRUE(VideoCodecIsLayered(0x4000B));
  EXPECT_FALSE(VideoCodecIsLayered(0x40004));
}

}  // namespace
