// Calls one after another on one audio thread over virtual devices with no
// echo path: each call's near talker (a tone at the microphone) leaves the
// capture path at the level a quiet far end gives it, however loud the far
// tone playing beside it, from the call's first second; and the far tone
// reaches the speaker whole. Between calls the speaker plays a signal on its
// own, as the engine's event sounds do.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <atomic>
#include <vector>

#include "engine/media/audio/thread/audio_thread.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"

namespace {

constexpr double kRate = 16000;
constexpr double kNearHz = 1100, kFarHz = 700;
constexpr size_t kWindow = 1600;  // 100 ms

// A tone at 16 kHz from the first pull on; amplitude 0 renders silence.
class tToneMixer : public tiAudioRenderMixer {
 public:
  tToneMixer(double hz, double amplitude) : m_hz(hz), m_amplitude(amplitude) {}
  void SetRenderRate(uint32_t) override {}
  uint32_t GetRenderRate() override { return 4; }
  uint32_t PullRender(float* out, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i, ++m_at)
      out[i] = float(m_amplitude * sin(2 * M_PI * m_hz * double(m_at) / kRate));
    return count;
  }

 private:
  double m_hz, m_amplitude;
  uint64_t m_at = 0;
};

// Amplitude of a tone in n samples from `from` (a Goertzel filter).
double ToneLevel(const std::vector<float>& x, size_t from, size_t n, double hz) {
  const double k = 2 * cos(2 * M_PI * hz / kRate);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + n && i < x.size(); ++i) {
    const double s = x[i] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return sqrt(fmax(0, s1 * s1 + s2 * s2 - k * s1 * s2)) * 2 / double(n);
}

// The tone's level in each 100 ms window.
std::vector<double> WindowLevels(const std::vector<float>& x, double hz) {
  std::vector<double> out;
  for (size_t at = 0; at + kWindow <= x.size(); at += kWindow) out.push_back(ToneLevel(x, at, kWindow, hz));
  return out;
}

class AudioThreadCallsTest : public audio_test::tVirtualThreadTest {
 protected:
  void SetUp() override {
    audio_test::tVirtualThreadTest::SetUp();
    mic = Add("Built-in Microphone", true);
    spk = Add("Built-in Output", false);
    hw.SetSource(mic, tVirtualAudioHardware::Tone(kNearHz, 0.3, kRate));
  }

  // Runs the devices for `blocks` periods of 10 ms, each waited for at the
  // hook point that counts it and, when given, at the render's too: the
  // speaker takes its next period at the next step, so the thread's render
  // of this one must be done by then, as a device's clock would allow.
  bool Run(int blocks, audio_test::tHookBlocks& counted, audio_test::tHookBlocks* rendered = nullptr) {
    const size_t had = counted.count.load(), hadRendered = rendered ? rendered->count.load() : 0;
    for (int i = 0; i < blocks; ++i) {
      hw.Advance(10);
      if (!audio_test::WaitFor([&] {
            return counted.count.load() >= had + size_t(i + 1) &&
                   (!rendered || rendered->count.load() >= hadRendered + size_t(i + 1));
          }))
        return false;
    }
    return true;
  }

  struct tCall {
    std::vector<double> nearOut;  // near tone after the canceller, per window
    std::vector<double> farPlayed;  // far tone at the speaker, per window
  };

  // One call of `seconds` with the far end playing a tone of `farAmplitude`.
  tCall Call(double farAmplitude, int seconds) {
    tCall c;
    tToneMixer far(kFarHz, farAmplitude);
    audio_test::tHookBlocks processed, rendered;
    EXPECT_TRUE(thread->GetHookPoint(5)->Register(&audio_test::tHookBlocks::Take, &processed, 0));
    EXPECT_TRUE(thread->GetHookPoint(2)->Register(&audio_test::tHookBlocks::Take, &rendered, 0));
    const size_t before = hw.Recorded(spk).size();
    thread->SetRenderMixer(&far);
    EXPECT_EQ(thread->Start(), 0);
    EXPECT_TRUE(Run(seconds * 100, processed, &rendered));
    EXPECT_TRUE(thread->Stop());
    thread->SetRenderMixer(nullptr);
    thread->GetHookPoint(2)->Unregister(&audio_test::tHookBlocks::Take, &rendered);
    thread->GetHookPoint(5)->Unregister(&audio_test::tHookBlocks::Take, &processed);
    c.nearOut = WindowLevels(processed.Samples(), kNearHz);
    const std::vector<float> recorded = hw.Recorded(spk);
    c.farPlayed = WindowLevels(std::vector<float>(recorded.begin() + long(before), recorded.end()), kFarHz);
    return c;
  }

  // The speaker alone for a second (an event sound), the microphone off.
  void SoundBetweenCalls() {
    tToneMixer sound(440, 0.3);
    audio_test::tHookBlocks played;
    ASSERT_TRUE(thread->GetHookPoint(2)->Register(&audio_test::tHookBlocks::Take, &played, 0));
    thread->SetRenderMixer(&sound);
    {
      tAutoLock audio(thread->GetAudioLock());
      ASSERT_EQ(thread->StartEx(true, false), 0);
    }
    EXPECT_TRUE(Run(100, played));
    {
      tAutoLock audio(thread->GetAudioLock());
      thread->StopEx(true, false);
    }
    thread->SetRenderMixer(nullptr);
    thread->GetHookPoint(2)->Unregister(&audio_test::tHookBlocks::Take, &played);
  }

  AudioDeviceID mic = 0, spk = 0;
};

void Print(const char* what, const std::vector<double>& levels) {
  printf("[ figures ] %s, per 100 ms:", what);
  for (double l : levels) printf(" %.3f", l);
  printf("\n");
}

}  // namespace

TEST_F(AudioThreadCallsTest, LaterCallsCarryBothTonesFromTheirFirstSecond) {
  constexpr int kSeconds = 4;
  // What the capture path makes of the near tone with the far end silent,
  // in a thread of its own.
  Make();
  const tCall quiet = Call(0.0, kSeconds);
  Print("near tone, quiet far end", quiet.nearOut);
  ASSERT_EQ(quiet.nearOut.size(), size_t(kSeconds * 10));

  struct tCase {
    const char* name;
    double farAmplitude;
  } cases[] = {{"far tone as a call plays it", 0.06}, {"loud far tone", 0.3}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    for (int call = 1; call <= 3; ++call) {
      SCOPED_TRACE(call);
      const tCall got = Call(c.farAmplitude, kSeconds);
      char what[96];
      snprintf(what, sizeof what, "%s, call %d: near tone", c.name, call);
      Print(what, got.nearOut);
      ASSERT_EQ(got.nearOut.size(), quiet.nearOut.size());
      // From the second window on (the first holds the devices' start):
      // within 3 dB of the quiet far end's level, window by window.
      for (size_t w = 1; w < got.nearOut.size(); ++w)
        EXPECT_GE(got.nearOut[w], quiet.nearOut[w] * 0.708) << "window " << w;
      ASSERT_GE(got.farPlayed.size(), size_t(kSeconds * 10 - 1));
      for (size_t w = 1; w < got.farPlayed.size(); ++w)
        EXPECT_NEAR(got.farPlayed[w], c.farAmplitude, c.farAmplitude * 0.05) << "window " << w;
      SoundBetweenCalls();
    }
  }
}
