// The canceller's start-up: before the synchroniser has paired the far end
// with the microphone, the microphone goes on through the controller, so the
// stream it sends carries the near end from the first blocks, through the
// end of start-up and through each resynchronisation a device start asks for.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "engine/media/audio/voice_processing/echo/zeq.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq_test;

namespace {

struct Case {
  int32_t rate;
  int32_t delayMs;     // the speaker path's delay the caller reports
  int32_t message;     // sent after 1.5 s; -1 for none
  bool noiseSupp;
};

// Near tone and far tone, no echo path: per 10 ms block the near tone's
// level at the output against its level at the input; `lag` is the
// canceller's lag in samples.
std::vector<double> RunCall(const Case& c, int32_t* lag) {
  CancellerSetup setup;
  setup.format.captureRate = setup.format.playbackRate = c.rate;
  ZEQ_tInstance* z = ZEQ_Create(&setup.params);
  EXPECT_NE(z, nullptr);
  if (!z) return {};
  ZEQ_tModuleEnable agc = {ZEQ_MODULE_AGC, 0};
  ZEQ_SendMessage(z, ZEQ_MSG_MODULE_ENABLE_SET, &agc);
  int32_t ns = c.noiseSupp ? 1 : 0;
  ZEQ_SendMessage(z, ZEQ_MSG_NS_SET, &ns);
  const size_t block = size_t(c.rate / 100), n = size_t(c.rate) * 3;
  const auto far = audio_test::SineInt16(700, c.rate, n, 0.3 * 32767);
  const auto near = audio_test::SineInt16(440, c.rate, n, 0.3 * 32767);
  std::vector<double> ratio;
  for (size_t i = 0; i + block <= n; i += block) {
    if (i == size_t(c.rate) * 3 / 2 && c.message >= 0) {
      int32_t align = 0;
      ZEQ_SendMessage(z, c.message, &align);
    }
    ZEQ_PushPlayback(z, far.data() + i, int32_t(block));
    std::vector<int16_t> b(near.begin() + long(i), near.begin() + long(i + block));
    ZEQ_ProcessCapture(z, b.data(), int32_t(block), c.delayMs, 0);
    std::vector<float> out(b.begin(), b.end()), in(near.begin() + long(i), near.begin() + long(i + block));
    ratio.push_back(audio_test::GoertzelAmplitude(out.data(), block, 440, c.rate) /
                    audio_test::GoertzelAmplitude(in.data(), block, 440, c.rate));
  }
  *lag = ZEQ_GetCaptureDelay(z);
  ZEQ_Destroy(z);
  return ratio;
}

}  // namespace

// After the canceller's lag (at most 20 ms), no block holds less than half the near tone's
// steady level at the output (that of the last half second), at either rate,
// for short and long speaker paths, with the noise suppressor on and off,
// alone and with a resynchronisation or a device start's delay message.
TEST(ZeqStartup, TheMicrophoneCarriesOnThroughStartUpAndResynchronisation) {
  const Case cases[] = {
      {16000, 20, -1, false},  {16000, 150, -1, false}, {16000, 400, -1, false}, {8000, 150, -1, false},
      {16000, 150, -1, true},  {16000, 150, ZEQ_MSG_RE_SYNCH, false}, {16000, 150, ZEQ_MSG_SETDELAY, false},
      {8000, 60, ZEQ_MSG_SETDELAY, false}, {16000, 60, ZEQ_MSG_SETDELAY, true},
  };
  for (const Case& c : cases) {
    int32_t lag = 0;
    const std::vector<double> r = RunCall(c, &lag);
    // The blocks the lag reaches into are the stream's first.
    const size_t first = size_t((lag + c.rate / 100 - 1) / (c.rate / 100));
    EXPECT_LE(lag, c.rate / 50) << "rate " << c.rate;
    ASSERT_EQ(r.size(), 300u);
    double steady = 0;
    for (size_t k = 250; k < 300; ++k) steady += r[k] / 50;
    ASSERT_GT(steady, 0.1) << "rate " << c.rate << " delay " << c.delayMs;
    std::string low;
    for (size_t k = first; k < r.size(); ++k)
      if (r[k] < steady / 2) low += " " + std::to_string(k * 10) + "ms";
    EXPECT_TRUE(low.empty()) << "rate " << c.rate << " delay " << c.delayMs << " message " << c.message << " ns "
                             << c.noiseSupp << ": near tone missing at" << low;
  }
}
