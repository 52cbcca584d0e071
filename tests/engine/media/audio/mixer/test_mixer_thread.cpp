// The I/O mixer as the audio thread's render mixer on the virtual hardware:
// a 1 kHz microphone tone played back through the loopback for 30 s of the
// devices' clocks, with and without 200 ppm between the two devices.

#include <gtest/gtest.h>

#include <math.h>

#include <atomic>
#include <chrono>
#include <complex>
#include <functional>
#include <mutex>
#include <vector>
#include <thread>

#include "engine/media/audio/mixer/extended_io.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"

namespace {

using audio_test::WaitFor;

// Counts the capture blocks that reached the capture ring.
class tCountingMixer : public tExtendedIOImpl {
 public:
  using tExtendedIOImpl::tExtendedIOImpl;
  void WakeConsumers(uint32_t held) override {
    written.fetch_add(1);
    tExtendedIOImpl::WakeConsumers(held);
  }
  std::atomic<int> written{0};
};

struct tCounts {
  uint64_t underruns, overruns, shortPulls;
};

class MixerThreadTest : public audio_test::tVirtualHardwareTest<::testing::TestWithParam<double>> {
 protected:
  AudioDeviceID Add(const char* name, bool input) { return audio_test::AddDevice(hw, name, input, 48000); }
  tCounts Counts(tAudioThread* thread, tExtendedIOImpl* mixer) {
    tAutoLock hold(thread->CaptureReadLock());
    return {mixer->Microphone().GetUnderruns(), mixer->Microphone().GetOverruns(), mixer->GetShortPulls()};
  }
};

TEST_P(MixerThreadTest, MicrophoneToneReachesTheSpeakerForThirtySeconds) {
  const double skew = GetParam();
  AudioDeviceID mic = Add("Built-in Microphone", true);
  AudioDeviceID spk = Add("Built-in Output", false);
  hw.SetSource(mic, tVirtualAudioHardware::Tone(1000, 0.5, 48000));
  if (skew != 0) hw.SetSkewPpm(mic, skew);

  std::unique_ptr<tAudioThread> thread(new tAudioThread(&clock, &sink, nullptr));
  // The loopback plays the microphone back: to the canceller that is echo,
  // so it is set aside (bypass, no gain control) for this mixer path.
  tsWexlanaParams off = {};
  off.mask = kWexEnabled | kWexGainControl | kWexNoiseSupp;
  ASSERT_TRUE(thread->SetWexlanaParams(&off));
  audio_test::tHookBlocks render;  // the render blocks handed to the speaker device
  thread->GetHookPoint(2)->Register(&audio_test::tHookBlocks::Take, &render, 0);
  tAudioThreadMixerHost host(thread.get(), nullptr);
  std::unique_ptr<tCountingMixer> mixer(new tCountingMixer(nullptr, &host));
  thread->SetRenderMixer(mixer.get());
  tsExtIOParams loop = {kExtLoopback, false, 1, false, 1, true, 1};
  mixer->SetParams(&loop);
  ASSERT_EQ(thread->Start(), 0);
  EXPECT_EQ(mixer->GetRenderRate(), 9u);

  // One block per step and both processed before the next: the thread never
  // sees one device run ahead of the other, however slow it is.
  // The first 3 s let the queue settle while both devices start.
  const int kStepMs = 10, kSteps = 30000 / kStepMs, kWarmSteps = 3000 / kStepMs;
  tCounts warm = {};
  for (int i = 0; i < kSteps; ++i) {
    hw.Advance(kStepMs);
    const int want = (i + 1) * kStepMs / 10;
    const int periods = int(hw.FramesRun(mic) / 480);  // whole blocks the microphone made
    ASSERT_TRUE(WaitFor([&] { return render.count.load() >= want && mixer->written.load() >= periods; })) << i;
    if (i + 1 == kWarmSteps) warm = Counts(thread.get(), mixer.get());
  }
  const tCounts end = Counts(thread.get(), mixer.get());
  tHalAudioDevice* in = thread->GetDeviceSet()->GetInputDevice();
  tHalAudioDevice* out = thread->GetDeviceSet()->GetOutputDevice();
  const std::string devices = "capture overflows " + std::to_string(in->GetOverflows()) + ", empty reads " +
                              std::to_string(in->GetEmptyReads()) + "; render underruns " +
                              std::to_string(out->GetUnderruns());
  EXPECT_TRUE(thread->Stop());
  thread->SetRenderMixer(nullptr);
  mixer.reset();
  thread.reset();

  // What the mixer delivered to the speaker device (the device recording
  // would add the test's own stepping races on the device ring).
  std::vector<float> rec = render.Samples();
  EXPECT_GE(hw.Recorded(spk).size(), 30u * 48000u);
  ASSERT_GE(rec.size(), 30u * 48000u);
  // Every 10 ms block after the first 3 s: the tone at full amplitude,
  // in phase with the block before (a gap, a repeat shorter than a whole
  // block or a concealed block moves the phase or the level).
  int bad = 0;
  double lastPhase = 0;
  for (size_t b = 3 * 48000 / 480; (b + 1) * 480 <= 30u * 48000u; ++b) {
    std::complex<double> acc = 0;
    double energy = 0;
    for (size_t n = 0; n < 480; ++n) {
      const double x = rec[b * 480 + n];
      acc += x * std::polar(1.0, -2 * M_PI * 1000 * double(n) / 48000);
      energy += x * x;
    }
    const double amp = 2 * std::abs(acc) / 480;
    const double residual = energy / 480 - amp * amp / 2;
    const double phase = std::arg(acc);
    double step = phase - lastPhase;
    step = std::remainder(step, 2 * M_PI);
    if (b > 3 * 48000 / 480 && (fabs(amp - 0.5) > 0.05 || fabs(step) > 0.1 || residual > 1e-3)) {
      if (++bad <= 5) ADD_FAILURE() << "block " << b << " amp " << amp << " step " << step << " residual " << residual;
    }
    lastPhase = phase;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(end.shortPulls, 0u);
  const uint64_t under = end.underruns - warm.underruns, over = end.overruns - warm.overruns;
  if (skew == 0) {
    EXPECT_EQ(under, 0u) << devices;
    EXPECT_EQ(over, 0u);
  } else {
    EXPECT_LE(under, 3u) << devices;  // at most one per 10 s
    EXPECT_LE(over, 3u);
  }
  RecordProperty("underruns", int(under));
  RecordProperty("overruns", int(over));
}

// A slower microphone drains the queue; a faster one fills it 6 ms in 30 s.
INSTANTIATE_TEST_SUITE_P(Skew, MixerThreadTest, ::testing::Values(0.0, -200.0));

}  // namespace
