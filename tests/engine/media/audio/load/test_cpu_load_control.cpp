// CPU load control: record statistics, the adjustment steps on hand-made
// records, and whole cycles on a virtual clock and CPU figures, with the
// encoders' notifications, the channels' reports and the trace.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/system/fake_elapsed_timer.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/audio/load/cpu_load_control.h"

namespace {

// Keeps every notification in order, so tests can check both how many arrived and what each one
// said. A null record is stored as it comes; Stop sends one.
class tFakeEncoder : public tiLoadControlEncoder {
 public:
  void OnLoadLimits(uint32_t changed, tCPULoadEncoder* record) override { calls.push_back({changed, record}); }
  std::vector<std::pair<uint32_t, tCPULoadEncoder*>> calls;
};

// Counts reports and refreshes, but keeps only the latest report's contents.
class tFakeChannel : public tiLoadControlChannel {
 public:
  void OnLoadReport(void*, const std::vector<tLoadReportDecoder>& d, const std::vector<tLoadReportEncoder>& e) override {
    ++reports;
    decoders = d;
    encoders = e;
  }
  void RefreshEncoder() override { ++refreshes; }
  int reports = 0, refreshes = 0;
  std::vector<tLoadReportDecoder> decoders;
  std::vector<tLoadReportEncoder> encoders;
};

constexpr uint32_t kH264 = 0x40004;

// Fills a record with fps frames a second over the last 8 s, each costing
// cpuUs, as UpdateEncoderStats would see them at now.
void Fill(tCPULoadEncoder* r, uint32_t now, double fps, uint64_t cpuUs, int32_t profile = 3, uint64_t w = 640,
          uint64_t h = 480) {
  // Only the made-up samples count towards the new statistics. Limits and learned costs in the
  // record are not reset, so a test that fills a record again builds on what it set before.
  r->samples.clear();
  r->codecType = kH264;
  r->width = w;
  r->height = h;
  const int n = int(fps * 8);
  // Spreads the samples evenly from now - 7999, so that all lie inside the window. At 30 fps there
  // are 240, the last one 34 ms before now.
  for (int i = 0; i < n; ++i) r->samples.push_back({now - 7999 + uint32_t(i * 7999 / n), profile, kH264, w, h, cpuUs});
  r->UpdateEncoderStats(now);
}

TEST(CpuLoadRecords, SizeClassesCodecTableAndWeightedRate) {
  EXPECT_EQ(FrameSizeClass(640 * 480), 7);
  EXPECT_EQ(FrameSizeClass(1280 * 720), 12);
  EXPECT_EQ(FrameSizeClass(1920 * 1080), 15);
  EXPECT_EQ(FrameSizeClass(100), 0);
  // The expected values are floats widened to double, because double(0.47f) differs from 0.47 by
  // more than this comparison allows.
  EXPECT_DOUBLE_EQ(CodecLevelCostB(kH264, 2), double(0.47f));
  EXPECT_DOUBLE_EQ(CodecLevelCostA(0x40007, 2), double(0.75f));
  // An unknown codec code still gets a usable cost, while a level outside the table, such as 5
  // below, costs 0.
  EXPECT_DOUBLE_EQ(CodecLevelCostA(0x99999, 2), double(0.87f));
  EXPECT_EQ(CodecLevelCostA(kH264, 5), 0.0);
  EXPECT_TRUE(CodecSupportsScaling(0x40304));
  EXPECT_TRUE(CodecSupportsScaling(0x40007));
  EXPECT_FALSE(CodecSupportsScaling(0x40003));

  tCPULoadEncoder r;
  Fill(&r, 50000, 30, 1000);
  EXPECT_NEAR(r.weightedFrameRate, 30.0, 0.1);
  EXPECT_TRUE(r.sameSize);
  EXPECT_TRUE(r.IsMeasured());
  EXPECT_EQ(r.cpuSum, 240u * 1000);
  // Filling the record also teaches it a cost for profile 3 at size class 7, the class of 640 x
  // 480 checked above.
  EXPECT_GT(r.learnedCost[3][7], 0.0);
  // The newest sample is then 8035 ms old, so the window is empty and the rate must drop to 0
  // rather than keep its last value.
  r.UpdateEncoderStats(50000 + 8001);  // everything aged out
  EXPECT_TRUE(r.samples.empty());
  EXPECT_EQ(r.weightedFrameRate, 0.0);
}

class LoadStepsTest : public ::testing::Test {
 protected:
  tFakeElapsedTimer clock{100000};
  tVirtualCpuStatistics stats;
  tFakeChannel channel;  // before the controller: it calls them while stopping
  tFakeEncoder enc[3];
  // With false as the last argument the tests run the steps and cycles themselves; the thread test
  // at the end leaves it out.
  tCPULoadControl control{&clock, &stats, false};
  tCPULoadEncoder* rec[3] = {};
  void SetUp() override {
    ASSERT_TRUE(control.Start());
    ASSERT_NE(control.RegisterChannel(1, &channel), nullptr);
    // All three share channel 1. A test that fills only some of the records leaves the others
    // without samples, and the steps must cope with those.
    for (int i = 0; i < 3; ++i) rec[i] = control.RegisterEncoder(1, uint64_t(i), &enc[i])->record;
  }
};

TEST_F(LoadStepsTest, FrameRateFloorAndPartialLowering) {
  Fill(rec[0], clock.ms, 30, 5000);
  // 160 frames of 7500 us equal 240 of 5000 us, 1200000 us each. Lowering to 15 fps saves half of
  // the first and a quarter of the second, 900000 us together.
  Fill(rec[1], clock.ms, 20, 7500);  // equal CPU sums
  // Potential at floor 15: each sum x (W - 15) / W.
  const double sum = 240 * 5000.0, T = (sum * 15 / 30 + sum * 5 / 20) / kLoadWindowUs;
  // The first argument is the headroom, negative when load must go, and the return value is what
  // is still missing. A shortage of 1.0 is more than both can give, so both end at the floor.
  double left = control.LowerEncoderFrameRate(-1.0, 15);
  EXPECT_NEAR(left, -1.0 + T, 1e-9);
  EXPECT_DOUBLE_EQ(rec[0]->frameRateLimit, 15);
  EXPECT_DOUBLE_EQ(rec[1]->frameRateLimit, 15);

  // A limit of 0 means unlimited, which puts both encoders back at their start.
  rec[0]->frameRateLimit = rec[1]->frameRateLimit = 0;
  // This small shortage is covered by the 30 fps encoder alone, so it stops part of the way down
  // and the other one is not touched.
  left = control.LowerEncoderFrameRate(-0.01, 15);
  EXPECT_EQ(left, 0);
  EXPECT_GT(rec[0]->frameRateLimit, 20);
  EXPECT_LT(rec[0]->frameRateLimit, 30);
  EXPECT_EQ(rec[1]->frameRateLimit, 0);
}

TEST_F(LoadStepsTest, ProfileFallsBackToTheCodecTable) {
  Fill(rec[0], clock.ms, 30, 10000, 3, 640, 480);
  // No learned cost for profile 2: 1 - 0.47 / 1 of the samples' CPU.
  double left = control.LowerEncoderLevel(2, -1.0);
  // The saving is 2400000 us * 0.53 = 1272000 us of the window; the rest of the shortage is handed
  // back.
  EXPECT_NEAR(left, -1.0 + 240 * 10000.0 * (1 - double(0.47f)) / kLoadWindowUs, 1e-9);
  EXPECT_EQ(rec[0]->profileLimit, 2u);
}

TEST_F(LoadStepsTest, FrameRateRaisesOnlyEncodersRunningAtTheirLimit) {
  Fill(rec[0], clock.ms, 15, 5000);
  rec[0]->frameRateLimit = 16;
  Fill(rec[1], clock.ms, 15, 5000);
  rec[1]->frameRateLimit = 19;  // 4 fps below: untouched
  // The first encoder runs at 15 under a limit of 16, so its new limit is 15 + 3 = 18. Raising the
  // second would gain nothing, as its limit is not what holds it back.
  double used = control.RaiseEncoderFrameRate(1.0, 3);
  EXPECT_GT(used, 0);
  EXPECT_NEAR(rec[0]->frameRateLimit, 18.0, 0.05);  // min(L, W) + 3
  EXPECT_EQ(rec[1]->frameRateLimit, 19);
}

TEST_F(LoadStepsTest, FrameSizeLowersToTheSmallestAndRisesAfterTwentySeconds) {
  Fill(rec[0], clock.ms, 30, 20000, 3, 640, 480);
  double left = control.LowerEncoderFrameSize(clock.ms, -1.0);
  EXPECT_LT(left, -0.1);
  // The limit counts pixels: 19200 is 160 x 120.
  EXPECT_EQ(rec[0]->frameSizeLimit, 19200u);
  EXPECT_EQ(rec[0]->sizeChangeTime, clock.ms);
  rec[0]->frameRateLimit = 20;
  // One millisecond short of the wait, the headroom comes back unspent; at exactly 20000 ms the
  // raise is allowed.
  EXPECT_EQ(control.RaiseEncoderFrameSize(clock.ms + 19999, 0.5), 0.5);  // too early
  const uint32_t later = clock.ms + 20000;
  Fill(rec[0], later, 30, 300, 3, 160, 120);  // now encoding at the limit
  rec[0]->frameRateLimit = 20;
  control.RaiseEncoderFrameSize(later, 0.5);
  // 19200 * 1.3 is 24960 on paper; the exact compare expects one less, so a change in rounding
  // shows up here.
  EXPECT_EQ(rec[0]->frameSizeLimit, 24959u);  // 30 % more
}

TEST_F(LoadStepsTest, DecoderRequestsStayAtOrAboveTheirMinimum) {
  // The handles are bare numbers with no object behind them, so the control must not dereference
  // them.
  tCPULoadClient* a = control.AttachDecoder(1, 10, reinterpret_cast<void*>(0x10));
  tCPULoadClient* b = control.AttachDecoder(1, 11, reinterpret_cast<void*>(0x11));
  ASSERT_TRUE(a && b);
  // The same channel and decoder id cannot be attached twice, even with another handle.
  EXPECT_EQ(control.AttachDecoder(1, 10, reinterpret_cast<void*>(0x12)), nullptr);
  for (tCPULoadClient* c : {a, b}) {
    for (int i = 0; i < 240; ++i) {
      // 240 samples 33 ms apart end 7887 ms after the first, still inside the window. At 3000 us
      // each they make 720000 us, a load of 0.09 over 8 s.
      c->frameSamples.push_back({clock.ms - 7999 + uint32_t(i * 33), 0});
      c->decodeSamples.push_back({clock.ms - 7999 + uint32_t(i * 33), 3000});
    }
    c->lastSenderReport = clock.ms;
    c->requestMaximum = 0.5;
    c->UpdateClientStats(clock.ms);
  }
  // The minimums differ and the shortage below is far beyond what the decoders use, so each
  // request is pushed against its own lower bound.
  a->requestMinimum = 0.05;
  b->requestMinimum = 0.08;
  control.LowerDecoderRequests(-1.0, 10);
  EXPECT_GE(a->request, 0.05);
  EXPECT_GE(b->request, 0.08);
  EXPECT_GT(a->request, 0);
  EXPECT_TRUE(control.DetachDecoder(1, 10));
  EXPECT_FALSE(control.DetachDecoder(1, 10));
}

TEST_F(LoadStepsTest, EncoderFlagsRoundTrip) {
  EXPECT_TRUE(control.AdjustEncoderParams(rec[0], 0x1000, 0x1000));
  uint32_t out = 0;
  // The query mask covers more bits than were set, and only the set one comes back. An empty
  // change and a null record are refused.
  EXPECT_TRUE(control.GetEncoderRestrictions(rec[0], 0x1c00, &out));
  EXPECT_EQ(out, 0x1000u);
  EXPECT_FALSE(control.AdjustEncoderParams(rec[0], 0, 0));
  EXPECT_FALSE(control.GetEncoderRestrictions(nullptr, 0x400, &out));
}

class LoadCycleTest : public ::testing::Test {
 protected:
  tFakeElapsedTimer clock{100000};
  tVirtualCpuStatistics stats;
  tFakeChannel channel;  // before the controller: it calls them while stopping
  tFakeEncoder encoder;
  tCPULoadControl control{&clock, &stats, false};
  tCPULoadEncoderEntry* entry = nullptr;

  void SetUp() override {
    stats.cpus = 1;
    ASSERT_TRUE(control.Start());
    control.RegisterChannel(7, &channel);
    entry = control.RegisterEncoder(7, 1, &encoder);
  }
  // One second: 30 frames of the encoder (at the profile published to it),
  // process and host figures, a cycle.
  void Second(double processLoad, double systemLoad, uint64_t frameCpuUs = 20000) {
    // Closes the loop: the encoder obeys the profile published in the last cycle, and uses 3 while
    // none has been published.
    int32_t profile = entry->record->publishedProfile ? int32_t(entry->record->publishedProfile) : 3;
    for (int f = 0; f < 30; ++f) {
      // 30 frames of 33 ms plus the 10 ms below make exactly 1000 ms.
      clock.ms += 33;
      // Takes seconds, so 20000 us is passed as 0.02; 30 such frames are a load of 0.6.
      control.ReportEncodeTime(entry->record, kH264, 1280, 720, profile, frameCpuUs / 1e6);
    }
    clock.ms += 10;
    // These counters only grow, so the load is what each second adds: 0.95 adds 950000 us. For the
    // host, a load of 0.3 adds 700 idle ticks out of 1000.
    stats.processUs += uint64_t(processLoad * 1e6);
    stats.total += 1000;
    stats.idle += uint64_t((1 - systemLoad) * 1000);
    control.Evaluate();
    control.Publish(nullptr);
  }
};

TEST_F(LoadCycleTest, NoDecisionInTheFirstSecondsButReportsEverySecond) {
  // Four seconds of heavy load bring reports but no limits; the fifth cycle is the first that
  // decides.
  for (int i = 0; i < 4; ++i) Second(0.99, 0.99);
  EXPECT_EQ(channel.reports, 4);
  EXPECT_TRUE(encoder.calls.empty());
  EXPECT_EQ(entry->record->frameRateLimit, 0);
  Second(0.99, 0.99);
  EXPECT_FALSE(encoder.calls.empty());
}

TEST_F(LoadCycleTest, LimitsAndLoadsAsTheCycleSeesThem) {
  // A limit above 1 is refused, and the loads read back below are percentages: 0.6 gives 60.
  EXPECT_FALSE(control.SetLimits(1.1f, 0.5f));
  EXPECT_TRUE(control.SetLimits(0.5f, 0.9f));
  for (int i = 0; i < 6; ++i) Second(0.6, 0.3);
  bool running;
  float p, s;
  control.GetState(&running, &p, &s);
  EXPECT_TRUE(running);
  EXPECT_NEAR(p, 60.0, 0.5);
  EXPECT_NEAR(s, 30.0, 0.5);
}

TEST_F(LoadCycleTest, OverloadLowersAndHeadroomRaisesAgain) {
  for (int i = 0; i < 10; ++i) Second(0.95, 0.5);
  tCPULoadEncoder* r = entry->record;
  const uint32_t loweredProfile = r->profileLimit;
  EXPECT_EQ(loweredProfile, 2u);  // the cheapest first step
  EXPECT_GT(encoder.calls.size(), 0u);
  EXPECT_EQ(r->publishedProfile, 2u);
  // Little load now: after three cycles of headroom the steps raise again.
  for (int i = 0; i < 14; ++i) Second(0.2, 0.2, 2000);
  EXPECT_GT(r->profileLimit, loweredProfile);
}

TEST_F(LoadCycleTest, ShortOverloadAndSmallDipsChangeNothing) {
  // The process limit is 85 percent, as the P row in the trace test shows. A shortage this small
  // is ignored, even when it lasts eight seconds.
  for (int i = 0; i < 8; ++i) Second(0.855, 0.5);  // H = -0.005
  EXPECT_EQ(entry->record->profileLimit, 0u);
  EXPECT_EQ(entry->record->frameRateLimit, 0);
}

TEST_F(LoadCycleTest, RemoteCapIsPublishedAtLeastFivePerSecond) {
  for (int i = 0; i < 5; ++i) Second(0.3, 0.3);
  tCPULoadChannel* ch = entry->record->channel;
  // 0.03 / 0.01 = 3 fps would be too slow to use, so 5 is published, and the reported minimum
  // follows the published rate: 5 * 0.01 = 0.05.
  control.SetChannelLoadRequest(ch, entry, 0.01f, 0.03f);  // 3 fps allowed
  Second(0.3, 0.3);
  EXPECT_DOUBLE_EQ(entry->record->publishedFrameRateLimit, 5.0);
  ASSERT_FALSE(channel.encoders.empty());
  EXPECT_NEAR(channel.encoders[0].publishedMinimum, 5 * 0.01, 1e-6);
}

TEST_F(LoadCycleTest, StopLiftsEveryLimitAndRefreshesChannels) {
  for (int i = 0; i < 8; ++i) Second(0.95, 0.5);
  // Drops the notices from the overload, so that the one expected below can only come from Stop.
  encoder.calls.clear();
  control.Stop();
  ASSERT_EQ(encoder.calls.size(), 1u);
  // Stopping sends a single notice with all three change bits and no record. The record itself
  // stays valid and its limits are back to 0.
  EXPECT_EQ(encoder.calls[0].first, 7u);
  EXPECT_EQ(encoder.calls[0].second, nullptr);
  EXPECT_EQ(channel.refreshes, 1);
  EXPECT_FALSE(control.IsStarted());
  EXPECT_EQ(entry->record->profileLimit, 0u);
  EXPECT_TRUE(control.UnregisterChannel(7));
  EXPECT_FALSE(control.UnregisterChannel(7));
}

TEST_F(LoadCycleTest, TraceHoldsHeaderAndOneRowSetPerCycle) {
  char dir[] = "/tmp/cpulc_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/cpulc_tracing.csv";
  {
    tTraceFileManager manager(true);
    control.SetTracing(true, &manager, path.c_str());
    for (int i = 0; i < 7; ++i) Second(0.5, 0.4);
    // Tracing is switched off while the manager still exists, because the control was given a
    // pointer to it. The file is read only after the manager has stopped.
    control.SetTracing(false, nullptr, nullptr);
    manager.Stop();
  }
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  EXPECT_EQ(text.rfind("CPUCout=1\r\ntime;channel.id;type;id;load;limit\r\n", 0), 0u) << text.substr(0, 80);
  size_t rows = 0;
  // Counts rows by a field pattern expected once per deciding cycle; the first four of the seven
  // cycles decide nothing.
  for (size_t at = text.find(";-;F;-;"); at != std::string::npos; at = text.find(";-;F;-;", at + 1)) ++rows;
  EXPECT_EQ(rows, 3u);  // cycles 5, 6 and 7 decide
  EXPECT_NE(text.find(";-;P;-;50.0;85.0\r\n"), std::string::npos);
  EXPECT_NE(text.find(";7;E;0;"), std::string::npos);
  unlink(path.c_str());
  rmdir(dir);
}

TEST(CpuStatisticsSystem, ReadsThisMachine) {
  tiCpuStatistics* s = CpuStatistics_System();
  EXPECT_GE(s->GetCpuCount(), 1u);
  uint64_t i1, t1, i2, t2;
  ASSERT_TRUE(s->GetHostTicks(&i1, &t1));
  uint64_t th = s->GetThreadTimeUs();
  // Volatile keeps the compiler from removing the loop, which must use CPU time for the next check
  // to hold.
  volatile double x = 0;
  for (int k = 0; k < 20000000; ++k) x = x + 1e-9 * k;
  EXPECT_GT(s->GetThreadTimeUs(), th);
  EXPECT_GT(s->GetProcessTimeUs(), 0u);
  ASSERT_TRUE(s->GetHostTicks(&i2, &t2));
  EXPECT_GE(t2, t1);
  EXPECT_GE(t1, i1);
}

}  // namespace

namespace {

TEST(CpuLoadThread, StartsAndStopsPromptly) {
  tFakeElapsedTimer clock{100000};
  tVirtualCpuStatistics stats;
  tFakeChannel channel;
  // The default last argument is used here, unlike in the fixtures above. The channel is declared
  // first so that it outlives the control that calls it.
  tCPULoadControl control(&clock, &stats);
  control.RegisterChannel(1, &channel);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(control.Start());
    // Starting twice is accepted and one Stop ends it, so three rounds give three refreshes. The
    // channel stays registered through the restarts.
    EXPECT_TRUE(control.Start());
    EXPECT_TRUE(control.IsStarted());
    control.Stop();
    EXPECT_FALSE(control.IsStarted());
  }
  EXPECT_EQ(channel.refreshes, 3);
}

}  // namespace
