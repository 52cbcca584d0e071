// Gain control on a simulated microphone whose device gain scales the
// talker (16384 = unity): a quiet talker is brought up, a clipping one down,
// in steps of the device gain; the band filter keeps its limit.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "engine/media/audio/voice_processing/gain/zeq_gain_control.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq;
using namespace zeq_test;

namespace {


struct Mic {
  uint16_t gain = 20000;
  std::vector<int32_t> changes;
  std::vector<uint16_t> before, after;
};
uint16_t Get(void* u) { return static_cast<Mic*>(u)->gain; }
uint16_t Set(void* u, uint16_t g) {
  Mic* m = static_cast<Mic*>(u);
  m->changes.push_back(int32_t(g) - int32_t(m->gain));
  m->before.push_back(m->gain);
  m->after.push_back(g);
  m->gain = g;
  return g;
}
int32_t Available(void*) { return 1; }

struct Result {
  uint16_t startGain, endGain, maxGain;
  double endPeak95;  // 95th percentile of chunk peaks in the last 5 s
  double endClipped;  // share of clipped chunks in the last 5 s
  std::vector<int32_t> changes;
  std::vector<bool> atEnd;  // the step started or stopped at a range end
};

// capDeviceGain: the current mode's microphone record gets that maximum
// device gain once the unit runs (0: the record stays).
Result RunTalker(double talkerRms, double seconds, uint16_t capDeviceGain = 0) {
  Mic mic;
  ZeqGainSetup setup = {&mic, Get, Set, Available};
  tZeqGainControl* g = ZeqAgc_Create(&kAlloc, 16000, 16000, 0, setup);
  EXPECT_NE(g, nullptr);
  ZeqAgc_Enable(g, true);
  if (capDeviceGain) {
    ZeqOutputRecord speaker;
    ZeqMicRecord rec;
    ZeqAgc_GetParams(g, 0, &speaker, &rec);
    rec.maxDeviceGain = capDeviceGain;
    EXPECT_TRUE(ZeqAgc_SetParams(g, speaker, rec, 0));
  }
  Result r;
  r.startGain = mic.gain;
  mic.changes.clear();
  mic.before.clear();
  mic.after.clear();
  const size_t n = size_t(seconds * 16000);
  const auto talker = Talker(n, 16000, talkerRms, 3);
  std::vector<int16_t> far(32, 0);
  std::vector<double> peaks;
  size_t clipped = 0, chunks = 0;
  for (size_t i = 0; i + 32 <= n; i += 32) {
    int16_t chunk[32];
    double peak = 0;
    for (int k = 0; k < 32; ++k) {
      double v = talker[i + k] * mic.gain / 16384.0;
      v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
      chunk[k] = int16_t(v);
      peak = std::max(peak, fabs(v));
    }
    ZeqAgc_ProcessCaptureIn(g, far.data(), chunk, 32);
    if (i >= n - 5 * 16000 && peak > 200) {
      peaks.push_back(peak);
      ++chunks;
      if (peak >= 32767) ++clipped;
    }
  }
  std::sort(peaks.begin(), peaks.end());
  r.endPeak95 = peaks.empty() ? 0 : peaks[peaks.size() * 95 / 100];
  r.endClipped = chunks ? double(clipped) / chunks : 0;
  r.endGain = mic.gain;
  r.maxGain = r.startGain;
  for (uint16_t a : mic.after) r.maxGain = std::max(r.maxGain, a);
  r.changes = mic.changes;
  for (size_t i = 0; i < mic.changes.size(); ++i)
    r.atEnd.push_back(mic.after[i] == 65535 || mic.after[i] == 6553 || mic.before[i] == 65535 || mic.before[i] == 6553);
  ZeqAgc_Destroy(g);
  EXPECT_EQ(mic.gain, 20000);  // the found gain comes back
  return r;
}

}  // namespace

TEST(ZeqGainControl, BringsAQuietTalkerUpAndAClippingOneDown) {
  struct Case {
    const char* name;
    double rms;
    bool up;
  } cases[] = {{"quiet talker", 800, true}, {"clipping talker", 9000, false}};
  for (const Case& c : cases) {
    const Result r = RunTalker(c.rms, 30);
    printf("%s: device gain %u -> %u in %zu steps, chunk peaks (95th percentile) %.0f, clipped chunks %.1f %%\n", c.name,
           r.startGain, r.endGain, r.changes.size(), r.endPeak95, 100 * r.endClipped);
    EXPECT_EQ(r.startGain, 54998);
    ASSERT_FALSE(r.changes.empty()) << c.name;
    // Whole request units of 124, except a step cut at the device's range.
    for (size_t i = 0; i < r.changes.size(); ++i) {
      if (r.atEnd[i]) continue;
      EXPECT_EQ(abs(r.changes[i]) % 124, 0) << c.name << " " << i;
    }
    EXPECT_EQ(r.changes.front() > 0, c.up) << c.name;
    if (c.up) {
      EXPECT_GT(r.endGain, r.startGain);
      EXPECT_GE(r.endPeak95, 10000.0);  // up to the reference level
    } else {
      EXPECT_LT(r.endGain, r.startGain);
      EXPECT_LT(r.endClipped, 0.05);
      EXPECT_LE(r.endPeak95, 27000.0);
      EXPECT_GE(r.endPeak95, 10000.0);
      EXPECT_LE(r.changes.front(), -8 * 124);  // clipping answers with a big step
    }
  }
}

// A microphone record set for the running mode bounds the very next steps.
TEST(ZeqGainControl, NewRecordOfTheCurrentModeTakesEffectAtOnce) {
  const Result free = RunTalker(800, 30);
  const Result capped = RunTalker(800, 30, 56000);
  printf("quiet talker: device gain up to %u free, up to %u capped at 56000\n", free.maxGain, capped.maxGain);
  ASSERT_GT(free.maxGain, 56000);
  EXPECT_EQ(capped.maxGain, 56000);
}

TEST(ZeqBandLevel, KeepsTheLimitAndStartsOnTheSecondLoudBlock) {
  ZeqBandLevel u;
  ZeqBandLevel_Init(&u, 160000);
  std::vector<int16_t> loud = ToInt16(Talker(32 * 100, 16000, 12000, 4));
  int16_t out[32];
  int16_t silence[32] = {0};
  ZeqBandLevel_Process16(&u, silence, out, 32);
  EXPECT_DOUBLE_EQ(u.gain, 1.0);
  int16_t full[32];
  for (int i = 0; i < 32; ++i) full[i] = i % 2 ? 32767 : -32768;
  ZeqBandLevel_Process16(&u, full, out, 32);
  EXPECT_DOUBLE_EQ(u.gain, 1.0);  // the first loud block only measures
  for (int i = 0; i < 32; ++i) EXPECT_LE(abs(out[i]), 28800);
  ZeqBandLevel_Process16(&u, full, out, 32);
  EXPECT_NE(u.gain, 1.0);
  for (size_t b = 0; b + 32 <= loud.size(); b += 32) {
    ZeqBandLevel_Process16(&u, loud.data() + b, out, 32);
    for (int i = 0; i < 32; ++i) ASSERT_LE(abs(out[i]), 28800);
  }
}

// The float form measures as the 16-bit one does; it only skips the
// truncation of the scaled samples.
TEST(ZeqBandLevel, FloatFormFollowsTheSixteenBitOne) {
  ZeqBandLevel a, b;
  ZeqBandLevel_Init(&a, 80000);
  ZeqBandLevel_Init(&b, 80000);
  std::vector<int16_t> talk = ToInt16(Talker(32 * 200, 8000, 9000, 5));
  for (size_t i = 0; i < 32; ++i) talk[i] = 0;  // a quiet first block keeps the gain
  for (size_t at = 0; at + 32 <= talk.size(); at += 32) {
    int16_t out16[32];
    float in[32], outF[32];
    for (int i = 0; i < 32; ++i) in[i] = talk[at + i];
    ZeqBandLevel_Process16(&a, talk.data() + at, out16, 32);
    ZeqBandLevel_ProcessFloat(&b, in, outF, 32);
    ASSERT_DOUBLE_EQ(a.gain, b.gain) << at;
    for (int i = 0; i < 32; ++i) {
      ASSERT_LE(fabsf(outF[i]), 28800.0f);
      ASSERT_LE(fabsf(outF[i] - float(out16[i])), 1.0f) << at + i;
      ASSERT_LE(fabsf(float(out16[i])), fabsf(outF[i]));  // toward zero
    }
  }
  EXPECT_NE(b.gain, 1.0);
  // In place, and a block over 256 samples is left alone.
  float big[300];
  for (int i = 0; i < 300; ++i) big[i] = 30000.0f;
  ZeqBandLevel_ProcessFloat(&b, big, big, 300);
  EXPECT_EQ(big[0], 30000.0f);
  ZeqBandLevel_ProcessFloat(&b, big, big, 32);
  EXPECT_FLOAT_EQ(big[0], float(std::min(28800.0, 30000.0 * b.gain)));
}

// The status after a loud talker: the device gain as the callback reads it,
// near-end activity and clipping of the last window, unit gains elsewhere.
TEST(ZeqGainControl, StatusReportsTheMicrophoneAndTheStages) {
  Mic mic;
  ZeqGainSetup setup = {&mic, Get, Set, Available};
  tZeqGainControl* g = ZeqAgc_Create(&kAlloc, 16000, 16000, 0, setup);
  ASSERT_NE(g, nullptr);
  ZeqAgcStatus s = {};
  ZeqAgc_GetStatus(g, &s);
  EXPECT_EQ(s.mic.deviceGain, 20000);
  EXPECT_EQ(s.mic.nearActive, 0);
  EXPECT_EQ(s.mic.clipped, 0);
  EXPECT_DOUBLE_EQ(s.preGain, 1.0);
  EXPECT_DOUBLE_EQ(s.speakerGain, 1.0);
  ZeqAgc_Enable(g, true);
  std::vector<int16_t> far(32, 0);
  bool sawClip = false, sawActive = false;
  for (int i = 0; i < 1000; ++i) {  // 2 s
    int16_t chunk[32];
    for (int k = 0; k < 32; ++k) chunk[k] = k % 2 ? 32767 : -32768;  // clipping throughout
    ZeqAgc_ProcessCaptureIn(g, far.data(), chunk, ZeqAgc_GetCaptureChunk());
    ZeqAgc_GetStatus(g, &s);
    ASSERT_EQ(s.mic.deviceGain, mic.gain);
    sawActive = sawActive || s.mic.nearActive;
    if (s.mic.clipped) {
      sawClip = true;
      EXPECT_GT(s.mic.clipFraction, 0.0);
    }
  }
  EXPECT_TRUE(sawActive);
  EXPECT_TRUE(sawClip);
  EXPECT_LT(mic.gain, 54998);  // clipping took the device gain down from where Enable put it
  ZeqAgc_Destroy(g);
}
