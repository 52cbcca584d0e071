// Clock drift in the synchroniser: the two line-fit estimators, the linear
// far-end resampler and drift detection as the capture calls drive them,
// and the whole canceller behind a loudspeaker whose clock runs fast.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/media/audio/voice_processing/echo/zeq.h"
#include "engine/media/audio/voice_processing/echo/zeq_controller.h"
#include "engine/media/audio/voice_processing/echo/zeq_sync.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq_test;

namespace {


struct Lines {
  std::vector<std::string> lines;
  static void Take(void* u, const char* t) { static_cast<Lines*>(u)->lines.push_back(t); }
  size_t Count(const char* text) const {
    size_t n = 0;
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }
};

// A synchroniser over a real controller.
struct Sync {
  CancellerSetup setup;
  zeq::ZeqCtl* ctl = nullptr;
  zeq::ZeqSync* sync = nullptr;
  Lines log;
  std::vector<int16_t> block = std::vector<int16_t>(160, 0);
  Sync() {
    ctl = zeq::ZeqCtl_Create(&setup.params);
    sync = zeq::ZeqSync_Create(ctl);
    zeq::ZeqSync_SetTrace(sync, {0, nullptr, nullptr, &log, &Lines::Take});
    zeq::ZeqSync_Reset(sync, 16000, 1);
  }
  ~Sync() {
    zeq::ZeqSync_Destroy(sync);
    zeq::ZeqCtl_Destroy(ctl);
  }
  int Call(int32_t skew) {
    ZeqSync_PushPlayback(sync, block.data(), 160, false);
    return ZeqSync_Process(sync, block.data(), 160, 40, skew);
  }
};

// The loudspeaker's clock `ppm` fast: it takes 160 samples whenever its
// clock has used them up and plays the far end that much faster; the caller
// reports the skew (when told to) in 48 kHz samples per 10 ms block, as whole
// samples that average to it. Returns the microphone before and after the
// canceller and the log lines.
struct DriftRun {
  std::vector<int16_t> in, out;
  std::vector<std::string> log;
};
DriftRun RunDrifting(const std::vector<float>& farF, const std::vector<float>& room, double ppm, bool reportSkew,
                     size_t n) {
  Lines log;
  CancellerSetup setup;
  ZEQ_tLogSink sink = {&log, &Lines::Take, 3};
  setup.params.logSink = &sink;
  ZEQ_tInstance* z = ZEQ_Create(&setup.params);
  EXPECT_NE(z, nullptr);
  DriftRun r;
  if (!z) return r;
  ZEQ_tModuleEnable agcOff = {ZEQ_MODULE_AGC, 0};
  ZEQ_SendMessage(z, ZEQ_MSG_MODULE_ENABLE_SET, &agcOff);
  const auto far = ToInt16(farF);
  const auto echo = Convolve(Drift(farF, ppm), room);
  r.in = ToInt16(std::vector<float>(echo.begin(), echo.begin() + long(n)));
  r.out = r.in;
  // The room's 120 ms of bulk delay.
  DriftingLoudspeaker speaker = {ppm, 120, reportSkew};
  for (size_t i = 0; i + 160 <= n; i += 160) {
    const auto report = speaker.Before(i, far.size(), [&](size_t at) { ZEQ_PushPlayback(z, far.data() + at, 160); });
    ZEQ_ProcessCapture(z, r.out.data() + i, 160, report.delayMs, report.skew);
  }
  ZEQ_Destroy(z);
  r.log = log.lines;
  return r;
}

}  // namespace

TEST(ZeqDrift, EstimatorFollowsTheMeanSkewAndRejectsOutliers) {
  struct {
    int32_t skew;
    double slope;
  } cases[] = {{0, 0.0}, {5, 5.0}, {-12, -12.0}};
  for (const auto& c : cases) {
    zeq::ZeqDriftEstimator e;
    memset(&e, 0, sizeof(e));
    // A skew alternating around its mean, as the device clock reports it.
    for (int i = 0; i < 2000; ++i) zeq::ZeqDrift_Add(&e, c.skew + (i % 2 ? 1 : -1));
    EXPECT_EQ(e.n, 2000) << c.skew;
    EXPECT_NEAR(e.slope, c.slope, 0.05) << c.skew;
    // One wild value is not taken.
    const zeq::ZeqDriftEstimator before = e;
    zeq::ZeqDrift_Add(&e, 100000);
    EXPECT_EQ(e.n, before.n) << c.skew;
    EXPECT_EQ(e.y, before.y) << c.skew;
    EXPECT_DOUBLE_EQ(e.slope, before.slope) << c.skew;
  }
  // The first 99 points always count.
  zeq::ZeqDriftEstimator young;
  memset(&young, 0, sizeof(young));
  for (int i = 0; i < 10; ++i) zeq::ZeqDrift_Add(&young, 1);
  zeq::ZeqDrift_Add(&young, 100000);
  EXPECT_EQ(young.n, 11);
}

TEST(ZeqDrift, ResamplerStretchesByTheSkew) {
  struct {
    double skew;
  } cases[] = {{0.0}, {0.01}, {-0.02}, {0.5}};
  for (const auto& c : cases) {
    zeq::ZeqLinearResampler r;
    memset(&r, 0, sizeof(r));
    std::vector<int16_t> out;
    int16_t piece[320];
    for (int b = 0; b < 100; ++b) {
      int16_t in[160];
      for (int i = 0; i < 160; ++i) in[i] = int16_t((b * 160 + i) / 2);  // a ramp
      const int n = zeq::ZeqResampler_Process(&r, c.skew, in, 160, piece);
      ASSERT_GE(n, 0);
      out.insert(out.end(), piece, piece + n);
    }
    const double step = 1.0 + c.skew;
    EXPECT_NEAR(double(out.size()), 16000.0 / step, 2.0) << c.skew;
    // Output k lies k x step input samples on, one sample behind.
    for (size_t k = 2; k < out.size(); ++k) {
      const double want = (k * step - 1.0) / 2.0;
      ASSERT_NEAR(out[k], want, 1.0) << c.skew << " at " << k;
    }
  }
  zeq::ZeqLinearResampler r;
  memset(&r, 0, sizeof(r));
  int16_t in[200] = {}, out[400];
  EXPECT_EQ(zeq::ZeqResampler_Process(&r, 0.0, in, 161, out), -1);
  // Clamped to the sample range.
  int16_t loud[160];
  for (int i = 0; i < 160; ++i) loud[i] = i % 2 ? 32767 : -32768;
  const int n = zeq::ZeqResampler_Process(&r, 0.3, loud, 160, out);
  for (int i = 0; i < n; ++i) ASSERT_TRUE(out[i] >= -32768 && out[i] <= 32767);
}

TEST(ZeqDrift, DetectionComesAndGoesWithTheSkew) {
  Sync s;
  ASSERT_NE(s.ctl, nullptr);
  EXPECT_TRUE(s.sync->DriftDetected());  // after a reset
  // No skew: the estimate stays in the band and detection ends.
  for (int i = 0; i < 300; ++i) s.Call(0);
  EXPECT_FALSE(s.sync->DriftDetected());
  EXPECT_EQ(s.log.Count("frequency drift not detected"), 1u);
  // A steady skew of 24 (5 % of 480) brings it back.
  int calls = 0;
  while (!s.sync->DriftDetected() && calls < 6000) {
    s.Call(24);
    ++calls;
  }
  EXPECT_TRUE(s.sync->DriftDetected()) << calls;
  EXPECT_EQ(s.log.Count("frequency drift detected"), 1u);
  for (int i = 0; i < 3000; ++i) s.Call(24);
  EXPECT_NEAR(s.sync->SkewEstimate(), 0.05, 0.005);
  // Every 1000 calls of the process the figures are logged.
  EXPECT_GE(s.log.Count("frequeny drift: mid="), 3u);
  EXPECT_GE(s.log.Count("positon diff: mid="), 3u);
  // A skew beyond 480 is clamped and the call answers -1; a wrong block
  // length changes nothing.
  EXPECT_EQ(s.Call(1000), -1);
  EXPECT_EQ(s.Call(0), 0);
  const double estimate = s.sync->SkewEstimate();
  EXPECT_EQ(ZeqSync_Process(s.sync, s.block.data(), 100, 40, 480), -1);
  EXPECT_DOUBLE_EQ(s.sync->SkewEstimate(), estimate);
  // A reset starts over: detected, no estimate.
  ZeqSync_Reset(s.sync, 16000, 0);
  EXPECT_TRUE(s.sync->DriftDetected());
  EXPECT_DOUBLE_EQ(s.sync->SkewEstimate(), 0.0);
}

// 200 ppm over a minute moves the echo by 192 samples against the far end
// as pushed. Told the skew, the synchroniser resamples the far end and never
// has to move its delay; not told, it moves the delay as its buffer runs
// off and restarts the canceller's adaptation each time. Either way the
// canceller stays converged.
TEST(ZeqDrift, CancellerStaysConvergedUnderA200PpmClock) {
  const double seconds = std::max(12.0, 60 * kLongRunScale);
  const size_t n = size_t(seconds * 16000);
  const auto farF = Talker(n + n / 100, 16000, 3000, 17);
  const auto room = RoomResponse(16000, 150, 1920, 0.25, 3);
  for (double ppm : {200.0, -200.0}) {
    for (bool report : {true, false}) {
      const DriftRun r = RunDrifting(farF, room, ppm, report, n);
      ASSERT_EQ(r.in.size(), n);
      const std::string name = std::to_string(int(ppm)) + " ppm, skew " + (report ? "reported" : "not reported");
      std::vector<double> erle;
      printf("ERLE per second at %s:", name.c_str());
      for (size_t s = 0; s < size_t(seconds); ++s) {
        erle.push_back(Db(Energy(r.in, s * 16000, (s + 1) * 16000) / Energy(r.out, s * 16000, (s + 1) * 16000)));
        printf(" %.1f", erle.back());
      }
      // Restarts after the one that follows start-up.
      size_t restarts = 0;
      for (const auto& l : r.log)
        if (l.find("ReInit by resync") != std::string::npos && atol(l.c_str()) > 16000) ++restarts;
      printf("\n  %zu restarts by resync after the first second\n", restarts);
      for (size_t s = 3; s < erle.size(); ++s) EXPECT_GE(erle[s], report ? 45.0 : 30.0) << name << ", second " << s;
      if (report) {
        EXPECT_EQ(restarts, 0u) << name;
      } else if (seconds >= 60) {
        EXPECT_GE(restarts, 2u) << name;
      }
    }
  }
}
