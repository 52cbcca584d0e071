// The frame-rate meter: rates while the ring fills and after it wraps, and
// the limits of each phase.

#include "engine/media/video/source/frame_rate_meter.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameRateMeter, RatesAndLimitsOfBothPhases) {
  struct {
    const char* what;
    uint32_t frames, stepMs, askAfterLastMs;
    bool accepted;
    float rate;
  } cases[] = {
      {"one frame", 1, 100, 0, false, 0},
      {"two frames 100 ms apart", 2, 100, 0, true, 20},  // 2 × 1000 ÷ 100
      {"filling, 30/s", 30, 33, 0, true, 30000.f / (29 * 33)},
      {"filling, above 60", 10, 10, 0, false, 0},  // 10000 ÷ 90
      {"filling, below 1", 2, 3000, 0, false, 0},  // 2000 ÷ 3000
      {"filling, asked at the first frame's time", 3, 0, 0, false, 0},
      {"wrapped, about 100/s", 120, 10, 0, true, 60000.f / 590},  // oldest: frame 60
      {"wrapped, above 200", 120, 4, 0, false, 0},                // 60000 ÷ 240 = 250
      {"wrapped, 0.2/s is kept", 60, 5000, 5000, true, 60000.f / 300000},
      {"wrapped, below 0.1", 60, 10, 700000, false, 0},
  };
  for (const auto& c : cases) {
    tFrameRateMeter meter;
    uint32_t t = 1000000;
    for (uint32_t i = 0; i < c.frames; ++i, t += c.stepMs) meter.AddFrame(t);
    const uint32_t last = t - c.stepMs;
    float rate = -1;
    EXPECT_EQ(meter.GetFrameRate(last + c.askAfterLastMs, &rate), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_NEAR(rate, c.rate, 0.01f) << c.what;
    } else {
      EXPECT_EQ(rate, -1) << c.what;  // left alone
    }
  }
}

TEST(FrameRateMeter, SixtiethFrameWrapsAndResetRefills) {
  tFrameRateMeter meter;
  for (uint32_t i = 0; i < 59; ++i) meter.AddFrame(i * 10);
  float rate = 0;
  // Still filling: 59 × 1000 ÷ (now − 0); 59000 ÷ 590 = 100 is over 60.
  EXPECT_FALSE(meter.GetFrameRate(590, &rate));
  meter.AddFrame(590);  // the 60th: wrapped, the oldest is slot 0 (time 0)
  ASSERT_TRUE(meter.GetFrameRate(600, &rate));
  EXPECT_FLOAT_EQ(rate, 100);
  meter.AddFrame(600);  // overwrites slot 0; the oldest is now time 10
  ASSERT_TRUE(meter.GetFrameRate(610, &rate));
  EXPECT_FLOAT_EQ(rate, 100);
  meter.Reset();
  EXPECT_FALSE(meter.GetFrameRate(700, &rate));
  // The clock wraps: differences are taken modulo 2^32.
  meter.AddFrame(0xFFFFFFF0u);
  meter.AddFrame(0x00000050u);
  ASSERT_TRUE(meter.GetFrameRate(0x00000050u, &rate));
  EXPECT_FLOAT_EQ(rate, 2000.f / 96);
}

}  // namespace
