// Capture times through the audio thread and the I/O mixer on the virtual
// hardware running in real time: a 48 kHz microphone makes tone bursts; a
// consumer reads the engine's samples with the capture time of each read's
// first sample. The burst's first sample, found in what the consumer got,
// must carry the time at which the virtual device made it, with the
// canceller on and off, straight from the microphone and through the mix.

#include <gtest/gtest.h>

#include <math.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/base/sample_rate.h"
#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/audio/timing/capture_clock.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"

namespace {

constexpr uint32_t kDeviceHz = 48000, kPeriod = 480;
constexpr double kBurstHz = 2000;
constexpr uint32_t kBurstFrames = kDeviceHz / 10;
// Burst starts, in device frames: not on a period's edge.
constexpr uint64_t kBursts[] = {kDeviceHz + 123, kDeviceHz * 3 / 2 + 301, kDeviceHz * 2 + 17};
constexpr int kRunMs = 2400;

// The microphone's signal, and the device's clock: each period is due when
// its last frame is, on a steady schedule (its delivery may come late); a
// sample's time is its period's less the frames after it.
struct tBurstSource {
  std::vector<uint64_t> madeUs = std::vector<uint64_t>(kRunMs / 10 + 100, 0);
  std::atomic<uint64_t> dueUs{0};
  float Sample(uint64_t f) {
    if (f % kPeriod == 0 && f / kPeriod < madeUs.size()) madeUs[f / kPeriod] = dueUs.load();
    for (uint64_t at : kBursts)
      if (f >= at && f < at + kBurstFrames) return float(0.5 * sin(2 * M_PI * kBurstHz * double(f - at) / kDeviceHz));
    return 0;
  }
  double DeviceUs(uint64_t f) const {
    const uint64_t p = f / kPeriod;
    return double(madeUs[p]) - double((p + 1) * kPeriod - f) * 1e6 / kDeviceHz;
  }
};

// A silent party in the consumer's mix group, which makes it mix.
class tSilence : public tiSampleSource {
 public:
  uint32_t GetSamples(int16_t* samples, uint32_t count, uint32_t*) override {
    for (uint32_t i = 0; i < count; ++i) samples[i] = 0;
    return count;
  }
  void Release() override { delete this; }
};

struct tCase {
  const char* label;
  bool canceller;
  bool mixed;
  uint32_t rateIndex;  // the consumer's
};

class MixerCaptureTimeTest : public audio_test::tVirtualHardwareTest<::testing::TestWithParam<tCase>> {};

TEST_P(MixerCaptureTimeTest, ABurstsFirstSampleCarriesTheTimeTheDeviceMadeIt) {
  const tCase c = GetParam();
  AudioDeviceID mic = audio_test::AddDevice(hw, "Built-in Microphone", true, kDeviceHz);
  audio_test::AddDevice(hw, "Built-in Output", false, kDeviceHz);
  tBurstSource source;
  hw.SetSource(mic, [&](uint64_t f, uint32_t) { return source.Sample(f); });

  std::unique_ptr<tAudioThread> thread(new tAudioThread(&clock, &sink, nullptr));
  // The gain control and noise suppression off: they reshape a burst's
  // onset, which the test finds by its level.
  tsWexlanaParams off = {};
  off.mask = kWexGainControl | kWexNoiseSupp | (c.canceller ? 0 : kWexEnabled);
  ASSERT_TRUE(thread->SetWexlanaParams(&off));
  ASSERT_EQ(thread->GetMode() != 6, c.canceller);
  tAudioThreadMixerHost host(thread.get(), nullptr);
  std::unique_ptr<tExtendedIOImpl> mixer(new tExtendedIOImpl(nullptr, &host));
  thread->SetRenderMixer(mixer.get());
  tsChannelParams p;
  ChannelParams_SetDefaults(&p);
  p.Rate = c.rateIndex;
  p.MixGroup = reinterpret_cast<void*>(1);
  p.MixTag = reinterpret_cast<void*>(2);
  tExtendedInput* consumer = mixer->RegisterInputChannel(0x10002, &p);
  ASSERT_NE(consumer, nullptr);
  tExtendedOutput* party = nullptr;
  if (c.mixed) {
    p.Rate = 4;
    p.MixTag = reinterpret_cast<void*>(3);
    party = mixer->RegisterOutputChannel(0x20000, &p, new tSilence);
    ASSERT_NE(party, nullptr);
  }
  ASSERT_EQ(thread->Start(), 0);

  // The devices' clock follows the monotonic clock, a period at a time,
  // and says so: the stamps' start is the device's, however late the pump.
  std::atomic<bool> running{true};
  std::thread pump([&] {
    // One reading of the clock for both: the steady clock is the monotonic one.
    const uint64_t fromUs = CaptureClock_NowUs();
    auto next = std::chrono::steady_clock::time_point(std::chrono::microseconds(fromUs));
    for (int ms = 10; ms <= kRunMs && running; ms += 10) {
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
      source.dueUs = fromUs + uint64_t(ms) * 1000;
      hw.Advance(10, source.dueUs);
    }
  });
  // The reader, as an encode thread: every few ms what waits, and its time.
  const uint32_t hz = SampleRate_FromIndex(c.rateIndex) / 10;
  std::vector<int16_t> got;
  std::vector<double> timeUs;  // of each sample got, from its read's time
  bool timed = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs + 100);
  while (std::chrono::steady_clock::now() < end) {
    int16_t block[960];
    uint64_t at = 0;
    const uint32_t n = consumer->GetSamplesInt16(block, 960, nullptr, &at);
    if (n && got.size() > hz / 2) timed = timed && at != 0;
    for (uint32_t i = 0; i < n; ++i) {
      got.push_back(block[i]);
      timeUs.push_back(at ? double(at) + double(i) * 1e6 / hz : 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  running = false;
  pump.join();
  EXPECT_TRUE(thread->Stop());
  if (party) party->Release();
  consumer->Release();
  thread->SetRenderMixer(nullptr);
  mixer.reset();
  thread.reset();
  EXPECT_TRUE(timed) << "every read after the first half second has a time";

  // Each burst's first sample: the first above half the bursts' level after
  // 50 ms without.
  int16_t loudest = 0;
  for (int16_t v : got) loudest = std::max<int16_t>(loudest, int16_t(std::abs(v)));
  ASSERT_GT(loudest, 4000);
  std::vector<size_t> onsets;
  size_t quiet = 0;
  bool armed = false;
  for (size_t i = 0; i < got.size(); ++i) {
    if (armed && std::abs(got[i]) >= loudest / 2) {
      onsets.push_back(i);
      armed = false;
    }
    quiet = std::abs(got[i]) < loudest / 8 ? quiet + 1 : 0;
    armed = armed || quiet >= hz / 20;
  }
  ASSERT_EQ(onsets.size(), std::size(kBursts));
  // A sine from phase 0 reaches half its level a twelfth of a period in.
  const double riseUs = 1e6 / kBurstHz / 12;
  // A capture that falls behind real time (as under a sanitizer) loses
  // device periods; the times after a loss run on from the loss's end, so
  // the stamps jump. A loss in the quiet before a burst or at its start
  // moves what is found as its first sample: then the stamp is no earlier
  // than the burst's time and no later than that by what was lost.
  const double step = 1e6 / hz;
  for (size_t k = 0; k < onsets.size(); ++k) {
    const double stamped = timeUs[onsets[k]], made = source.DeviceUs(kBursts[k]) + riseUs;
    ASSERT_NE(stamped, 0) << k;
    double lost = 0;
    const size_t before = hz * 6 / 100;  // the quiet that arms the search, and a block
    for (size_t i = onsets[k] > before ? onsets[k] - before : 1; i <= onsets[k]; ++i)
      if (timeUs[i] && timeUs[i - 1] && timeUs[i] - timeUs[i - 1] > step + 500) lost += timeUs[i] - timeUs[i - 1] - step;
    printf("[ figures ] %s burst %zu: stamped %+.0f us from the device's time, %.0f us lost before it\n", c.label, k,
           stamped - made, lost);
    if (lost == 0) {
      EXPECT_NEAR(stamped, made, 1000) << "burst " << k;
    } else {
      EXPECT_GE(stamped, made - 1000) << "burst " << k;
      EXPECT_LE(stamped, made + lost + 1000) << "burst " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, MixerCaptureTimeTest,
                         ::testing::Values(tCase{"CancellerOn", true, false, 4}, tCase{"CancellerOff", false, false, 4},
                                           tCase{"CancellerOnMixedAt8k", true, true, 2},
                                           tCase{"CancellerOffAt32k", false, false, 7}, tCase{"CancellerOffMixed", false, true, 4}),
                         [](const ::testing::TestParamInfo<tCase>& i) { return std::string(i.param.label); });

}  // namespace
