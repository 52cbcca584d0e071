// Both sides of a call leave hold: each speaker plays the other's tone
// again within 100 ms. Alone in its program so that it runs by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/engine/media/core/channel/call_fixture.h"

using namespace channel_test;

namespace {

// Both sides hold, then leave hold one after the other: once both have
// left, each speaker plays the other's tone again within 100 ms. Calls of
// different lengths before the hold break the receivers' playout at
// different points of their speed control.
TEST_F(ChannelCall, SoundReturnsWithin100MsOfBothSidesLeavingHold) {
#if defined(__SANITIZE_THREAD__)
  // A bound of 100 ms on the sound means nothing under ThreadSanitizer's
  // slowdown, where the call's own sound comes in gaps; the plain and
  // AddressSanitizer builds check it.
  GTEST_SKIP() << "timing bound, not checked under ThreadSanitizer";
#endif
  Connect(Named(CT_G711_ULAW), true);
  StartBoth(MC_SECURE_SRTP);
  ASSERT_TRUE(WaitFor([&] { return BothHear(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The far tone is back at the end of the first 10 ms block after the
  // release that holds it at a quarter of its level in the call.
  struct tListener {
    tTestEngine* engine;
    double hz, level;
    uint64_t from;
    double backMs;
    bool Heard() {
      if (backMs >= 0) return true;
      const std::vector<float> x = engine->Since(from);
      for (size_t at = 0; at + 480 <= x.size(); at += 480)
        if (audio_test::GoertzelAmplitude(x.data() + at, 480, hz, 48000) >= level) {
          backMs = double(at + 480) / 48;
          return true;
        }
      return false;
    }
  };
  tListener atA{engineA_.get(), kToneB, engineA_->Level(kToneB, 500) / 4, 0, -1};
  tListener atB{engineB_.get(), kToneA, engineB_->Level(kToneA, 500) / 4, 0, -1};
  ASSERT_GT(atA.level, 0.002);
  ASSERT_GT(atB.level, 0.002);
  for (int talkMs : {330, 610, 890, 1170}) {
    SCOPED_TRACE(talkMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(talkMs));
    ASSERT_EQ(a_->channel->SetHold(true, 0), MC_OK);
    ASSERT_EQ(b_->channel->SetHold(true, 0), MC_OK);
    EXPECT_TRUE(WaitFor([&] { return engineB_->Silent(kToneA) && engineA_->Silent(kToneB); }));
    ASSERT_EQ(a_->channel->SetHold(false, 0), MC_OK);
    atA.from = engineA_->RenderedSamples();
    atB.from = engineB_->RenderedSamples();
    atA.backMs = atB.backMs = -1;
    ASSERT_EQ(b_->channel->SetHold(false, 0), MC_OK);
    EXPECT_TRUE(WaitFor([&] { return atA.Heard() & atB.Heard(); }));
    std::printf("sound back after leaving hold: %.1f ms at A, %.1f ms at B\n", atA.backMs, atB.backMs);
    EXPECT_GE(atA.backMs, 0);
    EXPECT_GE(atB.backMs, 0);
    EXPECT_LE(atA.backMs, 100.0);
    EXPECT_LE(atB.backMs, 100.0);
    EXPECT_TRUE(WaitFor([&] { return BothHear(); }));
  }
}

}  // namespace
