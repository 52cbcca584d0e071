// The speaker mutes of the audio parameter record on the virtual hardware,
// with the I/O mixer playing a microphone tone through its loopback: the
// mixer's mute ramps the thread's blocks to silence within one block, the
// device's mute silences the speaker from its next period, and both give
// the tone back when lifted.

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/audio/thread/audio_views.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"

namespace {

using audio_test::WaitFor;

constexpr uint32_t kBlock = 480;  // 10 ms at 48 kHz
constexpr double kHz = 1000, kAmp = 0.5;

// Counts its pulls: a setting made through the record lands after the
// pulls counted before it and before those counted after it.
class tMarkingMixer : public tExtendedIOImpl {
 public:
  explicit tMarkingMixer(tiMixerHost* host) : tExtendedIOImpl(nullptr, host) {}
  uint32_t PullRender(float* samples, uint32_t count) override {
    pulls.fetch_add(1);
    return tExtendedIOImpl::PullRender(samples, count);
  }
  bool SetMixerParams(const tsAudioParams* p) override {
    before = pulls.load();
    const bool done = tExtendedIOImpl::SetMixerParams(p);
    after = pulls.load();
    return done;
  }
  std::atomic<size_t> pulls{0};
  size_t before = 0, after = 0;
};

// The tone's amplitude over n samples from at, and the peak there.
void Measure(const std::vector<float>& x, size_t at, size_t n, double* amp, double* peak) {
  std::complex<double> acc = 0;
  *peak = 0;
  for (size_t i = 0; i < n; ++i) {
    acc += double(x[at + i]) * std::polar(1.0, -2 * M_PI * kHz * double(at + i) / 48000);
    *peak = std::max(*peak, double(fabs(x[at + i])));
  }
  *amp = 2 * std::abs(acc) / double(n);
}

struct tMuteCase {
  const char* name;
  int32_t mask;  // kParamMixerBits' SpkMute or the device's mute
};

class SpeakerMuteTest : public audio_test::tVirtualHardwareTest<::testing::TestWithParam<tMuteCase>> {};

TEST_P(SpeakerMuteTest, ToneGoesSilentAndComesBack) {
  const tMuteCase c = GetParam();
  const bool mixer = c.mask == 0x10;
  AudioDeviceID mic = audio_test::AddDevice(hw, "Built-in Microphone", true, 48000);
  AudioDeviceID spk = audio_test::AddDevice(hw, "Built-in Output", false, 48000);
  hw.SetSource(mic, tVirtualAudioHardware::Tone(kHz, kAmp, 48000));

  std::unique_ptr<tAudioThread> thread(new tAudioThread(&clock, &sink, nullptr));
  tsWexlanaParams off = {};
  off.mask = kWexEnabled | kWexGainControl | kWexNoiseSupp;  // the loopback is no echo
  ASSERT_TRUE(thread->SetWexlanaParams(&off));
  audio_test::tHookBlocks played;  // the render blocks handed to the speaker device
  thread->GetHookPoint(2)->Register(&audio_test::tHookBlocks::Take, &played, 0);
  tAudioThreadMixerHost host(thread.get(), nullptr);
  std::unique_ptr<tMarkingMixer> io(new tMarkingMixer(&host));
  thread->SetRenderMixer(io.get());
  tsExtIOParams loop = {kExtLoopback, false, 1, false, 1, true, 1};
  io->SetParams(&loop);
  ASSERT_EQ(thread->Start(), 0);
  tiAudioControl* control = thread->GetSpeechEnh()->GetControlInterface();

  // Both devices step together. The speaker's ring holds one block ahead
  // of its take (the device's period, no spare while no take has starved);
  // each step waits until the thread has rendered it, else the virtual
  // clock outruns the thread and the next take finds the ring empty.
  constexpr size_t kAhead = 1;
  ASSERT_TRUE(WaitFor([&] { return played.count.load() >= kAhead; })) << "the speaker's ring primed";
  size_t want = kAhead;
  auto run = [&](int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      hw.Advance(10);
      ++want;
      ASSERT_TRUE(WaitFor([&] { return played.count.load() >= want; })) << "render block " << want;
    }
  };
  // When each switch took effect: the blocks played before it (one of
  // them may have been mixed after it), the first block certainly mixed
  // after it, and the speaker's frames.
  struct tMark {
    size_t before, after, frame;
  };
  auto set = [&](bool mute) {
    tsAudioParams p = {};
    p.mask = c.mask;
    p.mixSpkMute = p.speakerMute = mute;
    EXPECT_EQ(control->SetAudioParams(&p), 0);
    EXPECT_EQ(p.mask, c.mask);
    tsAudioParams back = {};
    back.mask = c.mask;
    back.mixSpkMute = back.speakerMute = !mute;
    EXPECT_EQ(control->GetAudioParams(&back), 0);
    EXPECT_EQ(mixer ? back.mixSpkMute : back.speakerMute, mute) << "reads back as set";
    const size_t playedNow = played.count.load();
    return mixer ? tMark{io->before, io->after, hw.Recorded(spk).size()}
                 : tMark{playedNow, playedNow, hw.Recorded(spk).size()};
  };
  run(1500);
  const tMark muted = set(true);
  run(500);
  const tMark unmuted = set(false);
  run(500);
  EXPECT_TRUE(thread->Stop());
  thread->SetRenderMixer(nullptr);
  io.reset();
  thread.reset();

  const std::vector<float> blocks = played.Samples();
  const std::vector<float> speaker = hw.Recorded(spk);
  ASSERT_GE(blocks.size(), (unmuted.after + 30) * kBlock);
  ASSERT_GE(speaker.size(), unmuted.frame + 300 * 48u);
  double amp = 0, peak = 0;
  // (samples, from, to, silent) spans to check; 10 ms windows.
  struct tSpan {
    const std::vector<float>* x;
    size_t from, to;
    bool silent;
    const char* what;
  };
  std::vector<tSpan> spans = {
      // The speaker: tone before, silence from 100 ms after muting, tone again 100 ms after unmuting.
      {&speaker, muted.frame - 300 * 48, muted.frame, false, "speaker before the mute"},
      {&speaker, muted.frame + 100 * 48, unmuted.frame, true, "speaker while muted"},
      {&speaker, unmuted.frame + 100 * 48, unmuted.frame + 300 * 48, false, "speaker after the unmute"}};
  if (mixer) {
    // What the thread plays: one of the two blocks mixed first after the
    // mute ramps down, silence follows; likewise up after the unmute.
    spans.push_back({&blocks, (muted.before - 30) * kBlock, (muted.before - 1) * kBlock, false, "played before"});
    spans.push_back({&blocks, (muted.after + 2) * kBlock, (unmuted.before - 1) * kBlock, true, "played muted"});
    spans.push_back({&blocks, (unmuted.after + 2) * kBlock, (unmuted.after + 30) * kBlock, false, "played after"});
  } else {
    // The device's mute holds from its next period.
    spans.push_back({&speaker, muted.frame, unmuted.frame, true, "speaker from the next period"});
    spans.push_back({&blocks, (muted.after + 2) * kBlock, (unmuted.before - 1) * kBlock, false,
                     "the thread still plays"});
  }
  for (const tSpan& s : spans) {
    SCOPED_TRACE(s.what);
    ASSERT_LT(s.from, s.to);
    int bad = 0;
    for (size_t at = s.from; at + kBlock <= s.to && bad < 3; at += kBlock) {
      Measure(*s.x, at, kBlock, &amp, &peak);
      const bool ok = s.silent ? peak < 1e-3 : fabs(amp - kAmp) < 0.05;
      if (!ok) {
        ++bad;
        ADD_FAILURE() << "at " << at << ": amplitude " << amp << ", peak " << peak;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mutes, SpeakerMuteTest,
                         ::testing::Values(tMuteCase{"Mixer", 0x10}, tMuteCase{"Device", 0x1}),
                         [](const ::testing::TestParamInfo<tMuteCase>& i) { return std::string(i.param.name); });

}  // namespace
