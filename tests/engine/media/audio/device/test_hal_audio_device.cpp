// HAL devices on the virtual hardware: binding, rate choice, the capture
// and render rings with their overflow and underrun handling, device loss,
// and a 30 s tone from a microphone to a speaker with and without skew.

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "engine/media/audio/device/hal_audio_device.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/device/fake_device_set.h"

namespace {

// Takes capture blocks into a queue and renders from it: a loop from
// microphone to speaker.
class tLoop : public tiAudioDeviceNotify {
 public:
  int OnCaptureData(const int16_t* s, uint32_t n, int32_t delay, int32_t, uint64_t captureUs) override {
    EXPECT_EQ(delay, 100);
    ++captured;
    blocks.push_back({samples, captureUs});
    samples += n;
    queue.insert(queue.end(), s, s + n);
    return 0;
  }
  int OnRenderData(int16_t* s, uint32_t n) override {
    ++rendered;
    if (queue.size() < n) {
      ++starved;
      for (uint32_t i = 0; i < n; ++i) s[i] = 0;
      return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
      s[i] = queue.front();
      queue.pop_front();
    }
    if (queue.size() > 48000 / 100 * 20) {  // keep the loop's own delay bounded
      queue.erase(queue.begin(), queue.begin() + n);
      ++dropped;
    }
    return 0;
  }
  void OnDefaultDeviceChange() override {}
  void OnDeviceListChange() override {}
  void OnDeviceGone(bool capture) override { (capture ? goneIn : goneOut)++; }
  void OnIOInterruption(bool) override {}
  void OnDeviceTurn() override { ++turns; }
  std::deque<int16_t> queue;
  struct tBlock {
    uint64_t first, captureUs;  // its first sample's number and capture time
  };
  std::vector<tBlock> blocks;
  uint64_t samples = 0;
  int captured = 0, rendered = 0, starved = 0, dropped = 0, goneIn = 0, goneOut = 0, turns = 0;
};

class HalAudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    tVirtualAudioHardware::tDeviceSpec mic;
    mic.name = "Built-in Microphone";
    mic.channels = 2;
    micId = hw.AddDevice(mic);
    tVirtualAudioHardware::tDeviceSpec spk;
    spk.name = "Built-in Output";
    spk.input = false;
    spk.channels = 2;
    spkId = hw.AddDevice(spk);
    hw.SetPeriodFrames(micId, 512);
    hw.SetPeriodFrames(spkId, 441);
  }
  void TearDown() override { AudioHardware_SetBackend(previous); }
  static tsAudioDeviceParams Params(uint32_t rate) {
    return tsAudioDeviceParams{rate, rate / 100 * 2, 16, 10};
  }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tFakeDeviceSet set;
  tLoop loop;
  AudioDeviceID micId = 0, spkId = 0;
};

TEST_F(HalAudioDeviceTest, BindsTheDefaultAndSelectsByName) {
  tHalAudioDevice in(&set, nullptr, &loop, true);
  EXPECT_EQ(in.GetDeviceId(), micId);
  EXPECT_STREQ(in.GetLabel(), ("HAL[I:" + std::to_string(micId) + "]").c_str());
  EXPECT_EQ(in.GetSelectedName(), nullptr);  // follows the default
  EXPECT_EQ(in.SetName(nullptr), 0);
  tVirtualAudioHardware::tDeviceSpec usb;
  usb.name = "USB Mic";
  usb.builtIn = false;
  AudioDeviceID usbId = hw.AddDevice(usb);
  EXPECT_EQ(in.SetName("USB Mic"), 0);
  EXPECT_EQ(in.GetDeviceId(), usbId);
  EXPECT_TRUE(in.IsExternal());
  EXPECT_STREQ(in.GetSelectedName(), "USB Mic");
  EXPECT_EQ(in.SetName("Nothing Like It"), kHalNoSuchDevice);
  hw.SetDefault(true, usbId);
  EXPECT_EQ(set.defaultChanges, 1);
}

TEST_F(HalAudioDeviceTest, NominalRateChoice) {
  struct Case {
    double nominal;
    std::vector<AudioValueRange> ranges;
    uint32_t expect;
  };
  const Case cases[] = {
      {44100, {}, 44100},
      {96000, {{8000, 8000}, {44100, 96000}}, 48000},
      {96000, {{88200, 96000}}, 0},
      {96000, {{96000, 96000}, {16000, 16000}, {22050, 32000}}, 22050},
  };
  for (const Case& c : cases) {
    tVirtualAudioHardware::tDeviceSpec spec;
    spec.name = "Rate Test";
    spec.nominalRate = c.nominal;
    spec.ranges = c.ranges;
    AudioDeviceID id = hw.AddDevice(spec);
    tHalAudioDevice in(&set, nullptr, &loop, true);
    ASSERT_EQ(in.SetName("Rate Test"), 0);
    uint32_t rate = 1;
    EXPECT_EQ(in.GetNominalRate(&rate), 0);
    EXPECT_EQ(rate, c.expect) << c.nominal;
    hw.RemoveDevice(id);
  }
}

TEST_F(HalAudioDeviceTest, CaptureRingKeepsTheOldestWhenNotPumped) {
  hw.SetSource(micId, [](uint64_t f, uint32_t ch) { return ch == 0 ? float(f % 1000) / 1000.0f : 9.0f; });
  tHalAudioDevice in(&set, nullptr, &loop, true);
  bool more = false;
  tsAudioDeviceParams p = Params(48000);
  ASSERT_EQ(in.Open(&p), 0);
  EXPECT_EQ(in.Pump(&more), kHalNotStarted);
  ASSERT_EQ(in.Start(), 0);
  EXPECT_EQ(in.Pump(&more), 0);  // nothing yet
  EXPECT_EQ(loop.captured, 0);
  hw.Advance(200);  // 100 ms of ring, 200 ms of sound
  EXPECT_GT(in.GetOverflows(), 0u);
  EXPECT_GT(hw.GetGlitches(micId), 0u);  // a dropout to the device
  EXPECT_EQ(loop.turns, int(hw.FramesRun(micId) / 512));  // each period (512 frames) wakes the audio thread
  for (int i = 0; i < 20; ++i) in.Pump(&more);
  EXPECT_EQ(loop.captured, 10);
  ASSERT_GE(loop.queue.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(loop.queue[i], int16_t(float(i % 1000) / 1000.0f * 32767.0f)) << i;
  int32_t ms = 0;
  in.GetBufferedMs(&ms);
  EXPECT_GT(ms, 50);
  bool mute = true;
  EXPECT_EQ(in.GetMute(&mute), 0);
  EXPECT_FALSE(mute);
  EXPECT_EQ(in.SetMute(true), kHalNotOffered);
}

TEST_F(HalAudioDeviceTest, RenderPlaysSilenceForMissingSamples) {
  tHalAudioDevice out(&set, nullptr, &loop, false);
  tsAudioDeviceParams p = Params(48000);
  ASSERT_EQ(out.Open(&p), 0);
  ASSERT_EQ(out.Start(), 0);
  hw.Advance(20);  // nothing pumped: the ring is empty
  EXPECT_GT(out.GetEmptyReads(), 0u);
  EXPECT_EQ(hw.GetGlitches(spkId), 0u);  // silence before the first block is the start
  EXPECT_EQ(loop.turns, 2);  // each period wakes the audio thread to refill
  for (float v : hw.Recorded(spkId)) ASSERT_EQ(v, 0.0f);
  for (int i = 0; i < 3; ++i) loop.queue.insert(loop.queue.end(), 480, int16_t(16384));
  bool more = false;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(out.Pump(&more), 0);
  const size_t before = hw.Recorded(spkId).size();
  hw.Advance(40);
  EXPECT_GT(out.GetUnderruns(), 0u);
  EXPECT_GT(hw.GetGlitches(spkId), 0u);  // starved once playing: a dropout
  std::vector<float> rec = hw.Recorded(spkId);
  size_t loud = 0;
  for (size_t i = before; i < rec.size(); ++i) loud += rec[i] > 0.49f;
  EXPECT_EQ(loud, 480u);  // the second and third pumps find the ring at its target of one block
  EXPECT_EQ(out.SetMute(true), 0);
  bool mute = false;
  EXPECT_EQ(out.GetMute(&mute), 0);
  EXPECT_TRUE(mute);
}

// The speaker ring is kept at what the render pull needs (the device's
// period), not filled to its 100 ms; each starved callback adds a block, up
// to the whole ring, and calm running gives them back but one.
TEST_F(HalAudioDeviceTest, RenderRingHoldsWhatThePullNeedsAndGrowsWhenStarved) {
  tHalAudioDevice out(&set, nullptr, &loop, false);
  tsAudioDeviceParams p = Params(48000);
  ASSERT_EQ(out.Open(&p), 0);
  ASSERT_EQ(out.Start(), 0);
  auto fill = [&] {  // one turn of the audio thread: blocks rendered
    const int before = loop.rendered;
    bool more = true;
    for (int k = 0; k < 20 && more; ++k) {
      more = false;
      EXPECT_EQ(out.Pump(&more), 0);
    }
    return loop.rendered - before;
  };
  EXPECT_EQ(fill(), 1);  // 441-frame periods: within a block
  EXPECT_EQ(fill(), 0);
  for (int i = 0; i < 300; ++i) {
    hw.Advance(10);
    fill();
  }
  EXPECT_EQ(out.GetUnderruns() + out.GetEmptyReads(), 0u);
  int32_t ms = 0;
  out.GetBufferedMs(&ms);
  EXPECT_LE(ms, 35);
  EXPECT_GE(ms, 10);
  hw.Advance(60);  // a late audio thread: the device plays the ring dry
  EXPECT_GT(out.GetUnderruns() + out.GetEmptyReads(), 0u);
  EXPECT_GT(fill(), 2);  // the empty ring takes more than the block of before
  for (int i = 0; i < 10; ++i) {
    hw.Advance(120);
    fill();
  }
  hw.Advance(120);
  EXPECT_EQ(fill(), 10);  // starved again and again: the whole ring, no more
  // Calm again: the blocks added are given back, one each 10 s.
  const uint32_t troubles = out.GetUnderruns() + out.GetEmptyReads();
  for (int i = 0; i < 12000; ++i) {
    hw.Advance(10);
    fill();
  }
  EXPECT_EQ(out.GetUnderruns() + out.GetEmptyReads(), troubles);
  out.GetBufferedMs(&ms);
  EXPECT_LE(ms, 35);
}

TEST_F(HalAudioDeviceTest, VolumeReadsBackWhatWasSetAndFollowsOutsideChanges) {
  tHalAudioDevice out(&set, nullptr, &loop, false);
  uint16_t v = 0;
  ASSERT_EQ(out.GetVolume(&v), 0);
  EXPECT_EQ(v, uint16_t(0.75f * 65535.0f));  // the first call reads the hardware
  ASSERT_EQ(out.SetVolume(30000), 0);
  EXPECT_EQ(set.volumeChanges, 1);
  set.clock += 1;
  out.GetVolume(&v);
  EXPECT_EQ(v, 30000);  // not 29999 from the float round trip
  set.clock += 5000;
  out.GetVolume(&v);
  EXPECT_EQ(v, 30000);  // the hardware kept its value
  float half = 0.5f;
  AudioDeviceSetProperty(spkId, nullptr, 0, false, kAudioDevicePropertyVolumeScalar, sizeof(half), &half);
  EXPECT_EQ(set.volumeChanges, 2);
  set.clock += 1;  // the notification makes the next read go to the hardware
  out.GetVolume(&v);
  EXPECT_EQ(v, 32767);  // A second change within the millisecond of that read is read too.
  float quarter = 0.25f;
  AudioDeviceSetProperty(spkId, nullptr, 0, false, kAudioDevicePropertyVolumeScalar, sizeof(quarter), &quarter);
  out.GetVolume(&v);
  EXPECT_EQ(v, 16383);
}

TEST_F(HalAudioDeviceTest, VanishingDeviceIsReported) {
  tHalAudioDevice in(&set, nullptr, &loop, true);
  tsAudioDeviceParams p = Params(48000);
  ASSERT_EQ(in.Open(&p), 0);
  ASSERT_EQ(in.Start(), 0);
  hw.RemoveDevice(micId);
  EXPECT_EQ(loop.goneIn, 1);
  in.Close();  // calls on the lost device fail quietly
  EXPECT_FALSE(in.IsOpen());
}

// A 1 kHz tone from the microphone through the loop to the speaker for 30 s
// of the virtual clock: the played stream is the tone with one fixed delay,
// so no block was lost or repeated; with 200 ppm skew the rings absorb it.
TEST_F(HalAudioDeviceTest, ThirtySecondsOfToneStayContinuous) {
  for (double skew : {0.0, 200.0}) {
    tVirtualAudioHardware hw2;
    AudioHardware_SetBackend(&hw2);
    tVirtualAudioHardware::tDeviceSpec mic, spk;
    mic.name = "Mic";
    spk.name = "Speaker";
    spk.input = false;
    AudioDeviceID m = hw2.AddDevice(mic), s = hw2.AddDevice(spk);
    hw2.SetPeriodFrames(m, 480);
    hw2.SetPeriodFrames(s, 480);
    hw2.SetSkewPpm(m, skew);
    hw2.SetSource(m, tVirtualAudioHardware::Tone(1000, 0.5, 48000));
    tLoop loop2;
    tHalAudioDevice in(&set, nullptr, &loop2, true), out(&set, nullptr, &loop2, false);
    tsAudioDeviceParams p = Params(48000);
    ASSERT_EQ(in.Open(&p), 0);
    ASSERT_EQ(out.Open(&p), 0);
    ASSERT_EQ(in.Start(), 0);
    // The speaker starts with 30 ms of silence in its ring; then each 10 ms
    // the audio thread's turn takes what was captured and renders one block.
    ASSERT_EQ(out.Start(), 0);
    loop2.queue.insert(loop2.queue.end(), 1440, int16_t(0));
    bool more = false;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(out.Pump(&more), 0);
    for (int tick = 0; tick < 3000; ++tick) {
      hw2.Advance(10);
      more = true;
      for (int k = 0; k < 4 && more; ++k) in.Pump(&more);
      out.Pump(&more);
    }
    std::vector<float> rec = hw2.Recorded(s);
    ASSERT_GT(rec.size(), 48000u * 29);
    // Find the lag from the first loud sample, then check phase continuity.
    size_t first = 0;
    while (first < rec.size() && fabs(rec[first]) < 0.01f) ++first;
    ASSERT_LT(first, 48000u);
    const size_t end = rec.size();
    double worst = 0;
    for (size_t i = first + 48; i < end; ++i)  // 1 kHz at 48 kHz: 48 samples a period
      worst = std::max(worst, double(fabs(rec[i] - rec[i - 48])));
    EXPECT_LT(worst, 0.002) << "skew " << skew;
    EXPECT_LE(in.GetOverflows() + out.GetUnderruns() + out.GetEmptyReads(), 3u) << "skew " << skew;
    EXPECT_LE(loop2.starved + loop2.dropped, 3) << "skew " << skew;
    in.Close();
    out.Close();
    AudioHardware_SetBackend(&hw);
  }
}

}  // namespace

// A 48 kHz microphone of 10 ms periods on a steady clock, opened and
// started; each step waits for its period, delivers it and, when asked,
// reads what waits, as the audio thread does.
struct tSteadyMic {
  tSteadyMic(tVirtualAudioHardware& hw, AudioDeviceID mic, tFakeDeviceSet* set, tLoop* loop)
      : hw(hw), in(set, nullptr, loop, true) {
    hw.SetPeriodFrames(mic, 480);
    tsAudioDeviceParams p = {48000, 960, 16, 10};
    opened = in.Open(&p) == 0 && in.Start() == 0;
  }
  void Read() {
    bool more = false;
    while (in.Pump(&more) == 0 && more) {}
    in.Pump(&more);
  }
  void Run(int periods, int each = 1, bool read = true) {
    for (int i = 0; i < periods; i += each) {
      next += std::chrono::milliseconds(10 * each);
      std::this_thread::sleep_until(next);
      hw.Advance(10 * each);
      lateUs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - next).count());
      if (read) Read();
    }
  }
  // One period with its call late by late; timed, the step says when the
  // period ended.
  void Step(std::chrono::milliseconds late, bool timed = false) {
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next + late);
    hw.Advance(10, timed ? Us(next) : 0);
    lateUs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - next).count());
    Read();
  }
  static uint64_t Us(std::chrono::steady_clock::time_point t) {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
  }
  std::vector<double> lateUs;  // each step's lateness, at most (measured after it)
  tVirtualAudioHardware& hw;
  tHalAudioDevice in;
  bool opened = false;
  std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
  const std::chrono::steady_clock::time_point origin = next;  // when frame 0 was made
};

// Each block's capture time against the first's and the samples between;
// how many blocks had a time.
size_t ExpectTimesFollowTheSamples(const tLoop& loop, double boundUs) {
  const tLoop::tBlock* first = nullptr;
  size_t known = 0;
  for (const tLoop::tBlock& b : loop.blocks) {
    if (!b.captureUs) continue;
    if (!first) first = &b;
    ++known;
    const double wantUs = double(first->captureUs) + double(b.first - first->first) * 1e6 / 48000;
    EXPECT_NEAR(double(b.captureUs), wantUs, boundUs) << "sample " << b.first;
  }
  return known;
}

// The device runs on a steady clock; the machine stalls for 80 ms, and its
// periods are then delivered late, one call after another. The blocks' capture times go on
// as their samples do: a run of late calls is not taken for lost frames.
TEST_F(HalAudioDeviceTest, LateDeliveriesKeepTheDevicesCaptureTimes) {
  tSteadyMic mic(hw, micId, &set, &loop);
  ASSERT_TRUE(mic.opened);
  mic.Run(30);
  // 80 ms without a call, then its periods in calls one after the other,
  // each read before the next, as the audio thread reads (the ring holds
  // 100 ms, so nothing is lost).
  mic.next += std::chrono::milliseconds(80);
  std::this_thread::sleep_until(mic.next);
  for (int i = 0; i < 8; ++i) {
    hw.Advance(10);
    mic.Read();
  }
  mic.Run(30);
  EXPECT_EQ(mic.in.GetOverflows(), 0u);
  ASSERT_GE(loop.blocks.size(), 60u);
  EXPECT_GE(ExpectTimesFollowTheSamples(loop, 15000), 50u);
}

// A loaded machine calls every period 25 to 60 ms late for two seconds, and
// never on time: however long it lasts, that is lateness, not lost frames,
// and the capture times stay the device's.
TEST_F(HalAudioDeviceTest, CallsLateForSecondsKeepTheDevicesCaptureTimes) {
  tSteadyMic mic(hw, micId, &set, &loop);
  ASSERT_TRUE(mic.opened);
  mic.Run(30);
  for (int i = 0; i < 200; ++i) mic.Step(std::chrono::milliseconds(25 + i * 7 % 36));
  mic.Run(30);
  EXPECT_EQ(mic.in.GetOverflows(), 0u);
  ASSERT_GE(loop.blocks.size(), 250u);
  // Against when each frame was made: never early, and late by no more than
  // the least lateness of the calls so far (the first 30 on time).
  const double originUs = double(tSteadyMic::Us(mic.origin));
  size_t known = 0;
  for (const tLoop::tBlock& b : loop.blocks) {
    if (!b.captureUs) continue;
    ++known;
    const size_t step = size_t(b.first / 480);
    ASSERT_LT(step, mic.lateUs.size());
    const double lateness = *std::min_element(mic.lateUs.begin(), mic.lateUs.begin() + step + 1);
    const double wantUs = originUs + double(b.first) * 1e6 / 48000;
    EXPECT_GE(double(b.captureUs), wantUs - 1000) << "sample " << b.first;
    EXPECT_LE(double(b.captureUs), wantUs + 3000 + lateness) << "sample " << b.first;
  }
  EXPECT_GE(known, loop.blocks.size() * 9 / 10);
}

// A device that says when its frames were made is taken at its word, from
// its first call: every call 25 to 60 ms late, the first too, moves nothing.
TEST_F(HalAudioDeviceTest, ADeviceThatGivesHostTimesIsFollowedFromItsFirstCall) {
  tSteadyMic mic(hw, micId, &set, &loop);
  ASSERT_TRUE(mic.opened);
  const uint64_t originUs = tSteadyMic::Us(mic.origin);
  for (int i = 0; i < 100; ++i) mic.Step(std::chrono::milliseconds(25 + i * 7 % 36), true);
  ASSERT_GE(loop.blocks.size(), 90u);
  for (const tLoop::tBlock& b : loop.blocks)
    EXPECT_NEAR(double(b.captureUs), double(originUs) + double(b.first) * 1e6 / 48000, 50) << "sample " << b.first;
}

// The device itself loses 200 ms (an overrun ahead of the I/O procedure).
// Counted in its sample time or not (its count starts again), the blocks
// after carry their own times, 200 ms on from the samples before: never
// early, and late by at most the least lateness of the calls the clock was
// taken from (all of them, or, not counted, those after the loss).
TEST_F(HalAudioDeviceTest, FramesTheDeviceLostKeepTheLaterBlocksCaptureTimes) {
  for (bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "counted" : "count started again");
    tLoop got;
    tSteadyMic mic(hw, micId, &set, &got);
    ASSERT_TRUE(mic.opened);
    mic.Run(30);
    hw.Lose(micId, 200, counted);
    mic.Run(70);
    ASSERT_GE(got.blocks.size(), 40u);
    const double originUs = double(tSteadyMic::Us(mic.origin));
    for (const tLoop::tBlock& b : got.blocks) {
      if (!b.captureUs) continue;
      const bool after = b.first >= 30 * 480;
      const double wantUs = originUs + double(b.first) * 1e6 / 48000 + (after ? 200000 : 0);
      // Steps 50 on deliver again; the block's own step is the latest.
      const size_t step = after ? 50 + size_t(b.first - 30 * 480) / 480 : size_t(b.first / 480);
      ASSERT_LT(step, mic.lateUs.size());
      const size_t from = after && !counted ? 50 : 0;
      const double lateness = *std::min_element(mic.lateUs.begin() + from, mic.lateUs.begin() + step + 1);
      EXPECT_GE(double(b.captureUs), wantUs - 1000) << "sample " << b.first;
      EXPECT_LE(double(b.captureUs), wantUs + 2000 + lateness) << "sample " << b.first;
    }
    EXPECT_NEAR(double(got.samples), 80 * 480, 960);
    mic.in.Close();
  }
}

// The audio thread stops reading for 200 ms while the device goes on: the
// ring keeps its oldest 100 ms and loses the rest. Every block, those held
// and those after the loss, carries the time its first frame was made.
TEST_F(HalAudioDeviceTest, FramesLostToAFullRingKeepEveryBlocksCaptureTime) {
  constexpr uint32_t kWrap = 20000;  // the source counts frames modulo this
  hw.SetSource(micId, [](uint64_t f, uint32_t) { return float(f % kWrap) / kWrap; });
  tSteadyMic mic(hw, micId, &set, &loop);
  ASSERT_TRUE(mic.opened);
  mic.Run(30);
  mic.Run(20, 1, false);
  mic.Run(30);
  EXPECT_GT(mic.in.GetOverflows(), 0u);
  ASSERT_GE(loop.blocks.size(), 50u);
  // Each block's first frame number, from its first sample.
  uint64_t frame = 0, firstFrame = 0;
  const tLoop::tBlock* first = nullptr;
  size_t known = 0;
  for (const tLoop::tBlock& b : loop.blocks) {
    const uint64_t mod = uint64_t((double(loop.queue[b.first]) + 1) * kWrap / 32767);
    frame += (mod + kWrap - frame % kWrap) % kWrap;
    if (!b.captureUs) continue;
    if (!first) {
      first = &b;
      firstFrame = frame;
    }
    ++known;
    const double wantUs = double(first->captureUs) + double(frame - firstFrame) * 1e6 / 48000;
    EXPECT_NEAR(double(b.captureUs), wantUs, 5000) << "frame " << frame;
  }
  EXPECT_GE(known, 50u);
  EXPECT_GT(frame, loop.samples) << "frames were lost";
}
