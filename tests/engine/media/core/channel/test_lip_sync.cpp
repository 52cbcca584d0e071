// The lip-sync arithmetic: RTP positions to NTP time through a sender
// report, the gap between the streams and the video's new playout delay.
#include <gtest/gtest.h>

#include "engine/media/core/channel/lip_sync.h"

namespace {

uint64_t Ntp(uint32_t sec, uint32_t ms) {
  return uint64_t(sec) << 32 | uint32_t((uint64_t(ms) << 32) / 1000);
}

TEST(LipSync, PositionsMapThroughTheReport) {
  const tsLipSyncReport r{3900000000u, 0, 100000};
  struct {
    uint32_t timestamp, rate;
    double ms;  // from the report's time
  } cases[] = {
      {100000 + 48000, 48000, 1000},
      {100000 - 4800, 48000, -100},
      {100000 + 90 * 40, 90000, 40},
      {100000 - 8000 * 3, 8000, -3000},
      // Further back than 1,000,000 ticks reads as after the report.
      {100000u - 1000001u, 8000, double(uint32_t(0u - 1000001u)) / 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timestamp);
    const int64_t got = int64_t(LipSync_ToNtp(c.timestamp, c.rate, r) - Ntp(r.ntpSec, 0));
    EXPECT_NEAR(double(got) * 1000 / 4294967296.0, c.ms, 0.01);
  }
  // The RTP clock wraps past the report.
  const tsLipSyncReport w{3900000000u, 0, 0xFFFFF000u};
  EXPECT_EQ(LipSync_ToNtp(0xFFFFF000u + 9000, 90000, w), Ntp(w.ntpSec, 100));
}

TEST(LipSync, DelayFollowsTheGap) {
  struct {
    int32_t audioMs;  // audio position against the video's, ms
    uint32_t current, want;
  } cases[] = {
      {-1500, 100, 1600},  // audio behind: the video waits
      {-2500, 400, 0},     // too far behind: given up
      {300, 200, 0},       // audio ahead by more than the delay: never below 0
      {120, 200, 80},     {0, 70, 70}, {-40, 0, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.audioMs);
    const uint64_t video = Ntp(3900000010u, 0);
    const uint64_t audio =
        c.audioMs < 0
            ? video - (Ntp(0, uint32_t(-c.audioMs) % 1000) + (uint64_t(-c.audioMs / 1000) << 32))
            : video + Ntp(0, uint32_t(c.audioMs));
    EXPECT_NEAR(double(LipSync_Delay(audio, video, c.current)), double(c.want), 1);
  }
  EXPECT_EQ(2000u, LipSync_GapMs(Ntp(10, 0), Ntp(13, 500)));
  EXPECT_NEAR(double(LipSync_GapMs(Ntp(10, 0), Ntp(12, 500))), 2500, 1);
}

}  // namespace
