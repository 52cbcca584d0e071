// The audio thread on the virtual hardware: a tone from a microphone to a
// speaker, a vanishing microphone replaced by the null device, the null
// device's pace on the engine clock, and starting, stopping and muting.

#include "engine/media/audio/thread/audio_thread.h"

#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/sample_rate.h"
#include "engine/media/audio/device/fake_audio_notification_sink.h"
#include "engine/media/audio/convert/sample_kernels.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"
#include "tests/engine/media/audio/signal_analysis.h"

namespace {


// Plays back what the microphone took, once five blocks are waiting.
class tLoopMixer : public tiAudioRenderMixer {
 public:
  void SetRenderRate(uint32_t index) override {
    rate = index;
    up.SetRates(4, index);
  }
  uint32_t GetRenderRate() override { return rate; }
  uint32_t PullRender(float* out, uint32_t count) override {
    int16_t in[960];
    uint32_t got;
    while ((got = thread->ReadCapture(in, sizeof(in)) / 2) > 0) held.insert(held.end(), in, in + got);
    if (!flowing) flowing = held.size() >= 5 * 160;
    if (!flowing) return 0;
    got = held.size() < 160 ? uint32_t(held.size()) : 160;
    if (got < 160) ++starved;
    std::copy(held.begin(), held.begin() + got, in);
    held.erase(held.begin(), held.begin() + got);
    float f[160], wide[960];
    Samples_Int16ToFloat(in, f, got);
    uint32_t n = up.ProcessFloat(f, wide, got);
    if (n > count) n = count;
    memcpy(out, wide, n * sizeof(float));
    return n;
  }
  tAudioThread* thread = nullptr;
  uint32_t rate = 0;
  tRateConverter up;
  std::deque<int16_t> held;
  bool flowing = false;
  std::atomic<int> starved{0};
};

struct tHookLog {
  std::atomic<int> blocks{0};
  std::mutex lock;
  uint32_t rate = 0, count = 0;
  bool silent = true;
  static void Take(_HX_tAudioDataHookParams* p) {
    tHookLog* self = static_cast<tHookLog*>(p->userData);
    {
      std::lock_guard<std::mutex> hold(self->lock);
      self->rate = p->rate;
      self->count = p->count;
      const int16_t* s = static_cast<const int16_t*>(p->samples);
      self->silent = true;
      for (uint32_t i = 0; i < p->count; ++i) self->silent = self->silent && s[i] == 0;
    }
    self->blocks.fetch_add(1);
  }
};

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class AudioThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { previous = AudioHardware_SetBackend(&hw); }
  void TearDown() override {
    thread.reset();
    AudioHardware_SetBackend(previous);
  }
  AudioDeviceID Add(const char* name, bool input, double rate = 48000) {
    return audio_test::AddDevice(hw, name, input, rate);
  }
  void Make() {
    thread.reset(new tAudioThread(&clock, &sink, nullptr));
    for (int i = 0; i < 5; ++i) thread->GetHookPoint(i + 1)->Register(&tHookLog::Take, &hooks[i], 0);
  }
  // Moves the engine clock and waits for the capture block it makes.
  void TickNull(uint32_t ms) {
    const int before = hooks[0].blocks.load();
    clock.ms += ms;
    ASSERT_TRUE(WaitFor([&] { return hooks[0].blocks.load() > before; }));
  }

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tFakeElapsedTimer clock;
  tFakeAudioNotificationSink sink{tFakeAudioNotificationSink::kKeep};
  tHookLog hooks[5];
  std::unique_ptr<tAudioThread> thread;
};

// The whole path at each device rate; 44.1 kHz has a 441-sample block, which
// no kernel group divides.
class AudioThreadRateTest : public AudioThreadTest, public ::testing::WithParamInterface<int> {};

TEST_P(AudioThreadRateTest, ToneFromMicrophoneReachesSpeaker) {
  const int hz = GetParam();
  const size_t block = size_t(hz / 100);
  AudioDeviceID mic = Add("Built-in Microphone", true, hz);
  AudioDeviceID spk = Add("Built-in Output", false, hz);
  hw.SetSource(mic, tVirtualAudioHardware::Tone(1000, 0.5, hz));
  tLoopMixer mixer;
  Make();
  // The speaker plays the microphone back: to the canceller that is echo,
  // so it is set aside (bypass, no gain control) for this device path.
  tsWexlanaParams off = {};
  off.mask = kWexEnabled | kWexGainControl | kWexNoiseSupp;
  ASSERT_TRUE(thread->SetWexlanaParams(&off));
  ASSERT_EQ(thread->GetMode(), 6);
  mixer.thread = thread.get();
  thread->SetRenderMixer(&mixer);
  ASSERT_EQ(thread->Start(), 0);
  EXPECT_TRUE(thread->IsThreadRunning());
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kRunning);
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kRunning);
  EXPECT_EQ(sink.Count({24, kNotifyDeviceState, 0, 0, 1, 1}), 1);
  EXPECT_EQ(sink.Count({24, kNotifyDeviceState, 0, 0, 2, 1}), 1);

  // 1.2 s: the canceller's synchroniser, bypassed or not, starts its lead of
  // one block once it holds enough reference, which a slowed thread
  // (sanitizer builds) reaches late; the last 200 ms checked below follow it.
  // Each step also waits for the speaker block that refills what the step
  // played, so a render that fell behind cannot catch up in a burst.
  for (int i = 0; i < 120; ++i) {
    const int rendered = hooks[1].blocks.load();
    hw.Advance(10);
    ASSERT_TRUE(WaitFor([&] { return hooks[0].blocks.load() >= i + 1; })) << i;
    ASSERT_TRUE(WaitFor([&] { return hooks[1].blocks.load() > rendered; })) << i;
  }
  {
    std::lock_guard<std::mutex> hold(hooks[0].lock);
    EXPECT_EQ(hooks[0].rate, SampleRate_ToIndex(hz));
    EXPECT_EQ(hooks[0].count, block);
  }
  {
    std::lock_guard<std::mutex> hold(hooks[3].lock);
    EXPECT_EQ(hooks[3].rate, 4u);  // engine rate
    EXPECT_EQ(hooks[3].count, 160u);
  }
  EXPECT_TRUE(thread->Stop());
  EXPECT_FALSE(thread->IsThreadRunning());

  std::vector<float> rec = hw.Recorded(spk);
  ASSERT_GE(rec.size(), block * 50);
  // Every 10 ms block of the last 400 ms is the clean tone, but for those the
  // stand-in mixer left empty: it plays only what capture already handed
  // over, and on a slowed thread (sanitizer builds) a run of render polls can
  // come before their capture blocks. Block by block, since the
  // synchroniser's one-off shift of the stream is only a phase jump.
  int bad = 0;
  for (size_t k = rec.size() - 40 * block; k < rec.size(); k += block) {
    const float* at = rec.data() + k;
    const double amp = audio_test::GoertzelAmplitude(at, block, 1000, hz);
    const double rms = audio_test::Rms(at, block);
    bad += !(fabs(amp - 0.5) < 0.05 && rms * rms - amp * amp / 2 < 0.01 * amp * amp / 2);  // nothing but the tone
  }
  // A block left empty spoils at most itself and the next (the up-sampler's delay).
  EXPECT_LE(bad, 2 * mixer.starved.load());
  EXPECT_LE(mixer.starved.load(), 6);
}

INSTANTIATE_TEST_SUITE_P(DeviceRates, AudioThreadRateTest, ::testing::Values(48000, 44100),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Hz"; });

TEST_F(AudioThreadTest, VanishingMicrophoneFallsBackToNullDevice) {
  AudioDeviceID mic = Add("USB Headset", true);
  Add("Built-in Output", false);
  Make();
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kRunning);
  hw.Advance(10);
  ASSERT_TRUE(WaitFor([&] { return hooks[0].blocks.load() >= 1; }));

  hw.RemoveDevice(mic);
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kNullDevice);
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kRunning);
  EXPECT_EQ(sink.Count({24, kNotifyDeviceState, 0, 0, 2, 2}), 1);
  for (int i = 0; i < 5; ++i) TickNull(10);
  std::lock_guard<std::mutex> hold(hooks[0].lock);
  EXPECT_EQ(hooks[0].rate, 4u);
  EXPECT_EQ(hooks[0].count, 160u);
  EXPECT_TRUE(hooks[0].silent);
}

TEST_F(AudioThreadTest, MicrophoneAtAnUnknownRateRunsTheNullDevice) {
  Add("Odd Microphone", true, 12345);
  Add("Built-in Output", false);
  Make();
  ASSERT_EQ(thread->Start(), 0);
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kNullDevice);
  EXPECT_EQ(thread->Capture().GetRateIndex(), 4u);
  EXPECT_EQ(thread->Capture().GetBlockSize(), 160u);
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kRunning);
  TickNull(10);
  std::lock_guard<std::mutex> hold(hooks[0].lock);
  EXPECT_EQ(hooks[0].count, 160u);
}

TEST_F(AudioThreadTest, NullDevicesKeepTheEngineClockAndSkipStalls) {
  Make();  // no hardware at all
  ASSERT_EQ(thread->Start(), 0);
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kNullDevice);
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kNullDevice);
  for (int i = 0; i < 100; ++i) TickNull(10);
  EXPECT_EQ(hooks[0].blocks.load(), 100);
  ASSERT_TRUE(WaitFor([&] { return hooks[1].blocks.load() == 100; }));
  EXPECT_TRUE(hooks[0].silent);

  TickNull(5000);  // a stall counts as one block, not 500
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(hooks[0].blocks.load(), 101);
  EXPECT_EQ(hooks[1].blocks.load(), 101);
}

TEST_F(AudioThreadTest, StartStopMuteAndCleanup) {
  Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  Make();
  EXPECT_EQ(thread->StartEx(false, false), tAudioThread::kNothingAsked);
  EXPECT_FALSE(thread->IsThreadRunning());

  ASSERT_EQ(thread->Start(), 0);
  ASSERT_EQ(thread->Start(), 0);
  EXPECT_EQ(thread->Render().GetRefCount(), 1u);

  // Muting stops the microphone only; the thread and the speaker go on.
  EXPECT_TRUE(thread->SetMicMute(true));
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kStopped);
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kRunning);
  EXPECT_TRUE(thread->IsThreadRunning());
  EXPECT_TRUE(thread->SetMicMute(false));
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kRunning);

  // A name no device has: the old device comes back, the answer is false.
  EXPECT_FALSE(thread->Capture().SetName("No Such Microphone"));
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kRunning);
  EXPECT_EQ(thread->Capture().GetName(), nullptr);  // still follows the default
  EXPECT_TRUE(thread->Capture().SetName("Built-in Microphone"));
  EXPECT_STREQ(thread->Capture().GetName(), "Built-in Microphone");
  EXPECT_FALSE(thread->Capture().SetName("No Such Microphone"));
  EXPECT_STREQ(thread->Capture().GetName(), "Built-in Microphone");
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kRunning);

  EXPECT_TRUE(thread->Stop());
  EXPECT_FALSE(thread->Stop());
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kStopped);
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kStopped);
  EXPECT_FALSE(thread->IsThreadRunning());

  // Unmuting without capture users only clears the flag.
  EXPECT_TRUE(thread->SetMicMute(true));
  EXPECT_TRUE(thread->SetMicMute(false));
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kStopped);

  EXPECT_FALSE(thread->SetAecFreq(3));
  EXPECT_EQ(thread->GetLastError(), -2);
  EXPECT_EQ(thread->GetAecFreq(), 4u);
  EXPECT_TRUE(thread->SetAecFreq(2));
  EXPECT_EQ(thread->GetLastError(), 0);

  ASSERT_EQ(thread->Start(), 0);
  thread->Cleanup();
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kStopped);
  EXPECT_FALSE(thread->IsThreadRunning());
  EXPECT_EQ(thread->StartEx(true, true), tAudioThread::kCleanedUp);
}

TEST_F(AudioThreadTest, EightKilohertzEngineRateReachesTheHooks) {
  Make();
  ASSERT_TRUE(thread->SetAecFreq(2));
  ASSERT_EQ(thread->Start(), 0);
  for (int i = 0; i < 3; ++i) TickNull(10);
  std::lock_guard<std::mutex> hold(hooks[4].lock);
  EXPECT_EQ(hooks[4].rate, 2u);
  EXPECT_EQ(hooks[4].count, 80u);
}

TEST_F(AudioThreadTest, InterruptionMovesBothHoldersToNullAndBack) {
  Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  Make();
  ASSERT_EQ(thread->Start(), 0);
  thread->OnIOInterruption(true);
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kNullDevice);
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kNullDevice);
  TickNull(10);  // the null device carries on
  thread->OnIOInterruption(false);
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kRunning);
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kRunning);
  EXPECT_EQ(sink.Count({24, kNotifyDeviceState, 0, 0, 1, 2}), 1);
  EXPECT_EQ(sink.Count({24, kNotifyDeviceState, 0, 0, 1, 1}), 2);
}

TEST_F(AudioThreadTest, DeviceViewAnswersFromTheDevices) {
  Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  Make();
  uint32_t caps = 0;
  EXPECT_EQ(thread->GetDeviceCapabilities(&caps), 0);
  EXPECT_EQ(caps, 0x101u);
  char names[4][256];
  EXPECT_EQ(thread->EnumInputDeviceNames(4, names, 0), 1);
  EXPECT_STREQ(names[0], "Built-in Microphone");
  EXPECT_STREQ(thread->GetCaptureDeviceName(), "Built-in Microphone");  // the default
  EXPECT_STREQ(thread->GetRenderDeviceName(), "Built-in Output");
  EXPECT_EQ(thread->GetHookPoint(6), nullptr);
  EXPECT_EQ(thread->GetLastError(), -2);

  ASSERT_EQ(thread->Start(), 0);
  EXPECT_TRUE(thread->SetMicGain(30000));
  EXPECT_EQ(thread->GetMicGain(), 30000);
  EXPECT_TRUE(thread->SetSpeakerGain(12345));
  EXPECT_EQ(thread->GetSpeakerGain(), 12345);
  tsAudioState state = {0x3, -1, -1};
  EXPECT_EQ(thread->GetAudioState(&state), 0);
  EXPECT_EQ(state.render, 1);
  EXPECT_EQ(state.capture, 1);
}

TEST_F(AudioThreadTest, AudioParamRecordsReportTheFieldsDone) {
  Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  Make();
  ASSERT_EQ(thread->Start(), 0);
  struct tCase {
    int32_t mask;
    int result;
    int32_t done;
  } cases[] = {
      {kParamMicMute | kParamReserved, 25, kParamMicMute},  // the reserved value is refused
      {kParamMicMute | kParamRecordingLine, 0, kParamMicMute | kParamRecordingLine},
      {kParamRenderDisabled, 0, kParamRenderDisabled},
      {0x20, 25, 0},  // no render mixer to take it
  };
  for (const tCase& c : cases) {
    tsAudioParams p = {};
    p.mask = c.mask;
    p.micMute = 1;
    p.renderDisabled = 1;
    EXPECT_EQ(thread->SetAudioParams(&p), c.result) << std::hex << c.mask;
    EXPECT_EQ(p.mask, c.done) << std::hex << c.mask;
  }
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kStopped);  // muted
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kNullDevice);
  tsAudioParams p = {};
  p.mask = kParamMicMute | kParamRenderDisabled | kParamRecordingLine;
  EXPECT_EQ(thread->GetAudioParams(&p), 0);
  EXPECT_EQ(p.micMute, 1);
  EXPECT_EQ(p.renderDisabled, 1);
  EXPECT_EQ(p.recordingLine, 0);
}

}  // namespace
