// The audio thread's canceller on the virtual hardware: a far-end talker
// played through a speaker whose sound comes back into the microphone
// through a room, the echo measured before and after the canceller; and the
// canceller and voice-changer settings as the control view sets them.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/audio/convert/sample_kernels.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

namespace {


// Renders a fixed far-end signal at 16 kHz.
class tFarEndMixer : public tiAudioRenderMixer {
 public:
  explicit tFarEndMixer(std::vector<float> far) : m_far(std::move(far)) {}
  void SetRenderRate(uint32_t) override {}
  uint32_t GetRenderRate() override { return 4; }
  uint32_t PullRender(float* out, uint32_t count) override {
    // The signal is held at 16-bit scale, so it is divided down to the unit floats the render
    // takes. Past its end the mixer pads with zeros and still returns the whole count, so a run
    // longer than the signal renders silence and not a short block.
    for (uint32_t i = 0; i < count; ++i) out[i] = m_at < m_far.size() ? m_far[m_at++] / 32767.0f : 0.0f;
    return count;
  }

 private:
  std::vector<float> m_far;
  size_t m_at = 0;
};

// Keeps every block a hook point sees.
struct tCollect {
  // Guards samples only; blocks is atomic, so a waiting test can poll it without holding up the
  // audio thread.
  std::mutex lock;
  std::vector<int16_t> samples;
  std::atomic<int> blocks{0};
  static void Take(_HX_tAudioDataHookParams* p) {
    // userData is the collector's address as given to Register, so a collector has to outlive the
    // blocks the thread still delivers.
    tCollect* self = static_cast<tCollect*>(p->userData);
    {
      std::lock_guard<std::mutex> hold(self->lock);
      const int16_t* s = static_cast<const int16_t*>(p->samples);
      self->samples.insert(self->samples.end(), s, s + p->count);
    }
    // Counted after the samples are stored and the lock released: a test that sees n blocks here
    // finds the samples of all n in the vector.
    self->blocks.fetch_add(1);
  }
  std::vector<int16_t> Copy() {
    std::lock_guard<std::mutex> hold(lock);
    return samples;
  }
};

// Polls for about 5 s of sleeping (20000 times 250 us), then looks one last time, so a condition
// met during the final sleep still counts.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return done();
}

// Sum of squares over [from, to). The range is clipped to the end of x, so a short recording gives
// a smaller sum and no read past the end.
double Energy(const std::vector<int16_t>& x, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) e += double(x[i]) * x[i];
  return e;
}

// Drives devices and thread in lockstep, so the virtual clock cannot run ahead of the processing.
class AudioThreadEchoTest : public audio_test::tVirtualThreadTest {
 protected:
  // 10 ms of the devices at a time, each waited for at the last hook point.
  bool Step(int blocks, tCollect& last) {
    // The wait compares the collector's total with i + 1, not with a count taken on entry, so the
    // collector must be fresh: one that already held 50 blocks would satisfy the first 50 steps at
    // once.
    for (int i = 0; i < blocks; ++i) {
      hw.Advance(10);
      if (!WaitFor([&] { return last.blocks.load() >= i + 1; })) return false;
    }
    return true;
  }
};

}  // namespace

// Compares the capture stream at hook point 4, ahead of the canceller, with the one at point 5,
// behind it. The microphone hears only the speaker's echo and a faint noise, so the drop in energy
// between the two is the echo removed.
TEST_F(AudioThreadEchoTest, CancellerAttenuatesTheLoopedBackTalker) {
  const size_t kSeconds = zeq_test::kLongRunScale < 1 ? 6 : 10;
  const size_t n = kSeconds * zeq_test::kSecond;
  AudioDeviceID mic = Add("Built-in Microphone", true);
  AudioDeviceID spk = Add("Built-in Output", false);
  // The device's own 100 ms, then a 120 ms room at -12 dB.
  hw.SetEchoPair(mic, spk, 1600, zeq_test::RoomResponse(16000, 120, 0, 0.25, 7));
  // A repeatable noise floor: the frame number is hashed to -10..10 and scaled by 1e-5, at most
  // 0.0001 of full scale or about 3 steps of a 16-bit sample. That is far below the echo, so it
  // hardly weighs on the result.
  hw.SetSource(mic, [](uint64_t f, uint32_t) { return float(int((f * 2654435761u >> 16) % 21) - 10) * 1e-5f; });
  tFarEndMixer mixer(zeq_test::Talker(n, 16000, 4000, 3));
  Make();
  tCollect before, after;
  // Both collectors are registered before Start, so they see the same blocks from the first one on
  // and their samples line up by index.
  thread->GetHookPoint(4)->Register(&tCollect::Take, &before, 0);
  thread->GetHookPoint(5)->Register(&tCollect::Take, &after, 0);
  thread->SetRenderMixer(&mixer);
  ASSERT_EQ(thread->GetMode(), 1);  // full duplex
  ASSERT_EQ(thread->Start(), 0);
  // One block is 160 samples, 10 ms at 16 kHz: 10 s of signal make 1000 blocks.
  const int blocks = int(n / 160);
  ASSERT_TRUE(Step(blocks, after));
  EXPECT_TRUE(thread->Stop());
  const auto b = before.Copy(), a = after.Copy();
  ASSERT_EQ(b.size(), a.size());
  // The last half: converged.
  const size_t from = b.size() / 2, to = b.size();
  // The energy ratio in decibels; the 30 dB asked below means at most a thousandth of the echo's
  // energy is left. The tiny term keeps the division defined if the canceller's output is all
  // zeros.
  const double erle = 10 * log10(Energy(b, from, to) / (Energy(a, from, to) + 1e-9));
  printf("[ figures ] echo attenuation through the audio thread, last %zu s: %.1f dB; per second:",
         (to - from) / 16000, erle);
  // Printed per second to show how the canceller converges; only the last half is checked.
  for (size_t s = 0; s + 16000 <= b.size(); s += 16000)
    printf(" %.1f", 10 * log10(Energy(b, s, s + 16000) / (Energy(a, s, s + 16000) + 1e-9)));
  printf("\n");
  // Over the last 5 s of a 10 s run (80000 samples) this asks for a mean square above 12500, an
  // RMS of about 112 on the 16-bit scale.
  EXPECT_GT(Energy(b, from, to), 1e9);  // the echo is there to cancel
  EXPECT_GE(erle, 30.0);
  float speech = 0, noise = 0;
  EXPECT_FALSE(thread->GetPlaybackLevels(&speech, &noise));  // render stopped
}

TEST_F(AudioThreadEchoTest, BypassModePassesTheMicrophoneUnchanged) {
  AudioDeviceID mic = Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  hw.SetSource(mic, tVirtualAudioHardware::Tone(440, 0.25, 16000));
  tFarEndMixer mixer(std::vector<float>(16000, 0.0f));
  Make();
  // The mask names the fields to apply and the zeroed record supplies their values, so canceller,
  // gain control and noise suppression all go off. With the three off the mode reads 6, the
  // bypass.
  tsWexlanaParams off = {};
  off.mask = kWexEnabled | kWexGainControl | kWexNoiseSupp;
  ASSERT_TRUE(thread->SetWexlanaParams(&off));
  ASSERT_EQ(thread->GetMode(), 6);
  tCollect before, after;
  thread->GetHookPoint(4)->Register(&tCollect::Take, &before, 0);
  thread->GetHookPoint(5)->Register(&tCollect::Take, &after, 0);
  thread->SetRenderMixer(&mixer);
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(Step(50, after));
  thread->Stop();
  // The canceller's synchroniser holds one 32-sample block; nothing else changes.
  const auto b = before.Copy(), a = after.Copy();
  ASSERT_EQ(a.size(), b.size());
  // 50 blocks give 8000 samples, so the comparison starts at 4000: past the start-up, and far
  // enough in that i - 32 stays inside the buffer.
  const size_t from = a.size() / 2;
  for (size_t i = from; i < a.size(); ++i) ASSERT_EQ(a[i], b[i - 32]) << i;
}

TEST_F(AudioThreadEchoTest, ModesAndSwitchesReachTheCanceller) {
  Make();
  // The rows depend on their order: a refused mode must leave the one before it in force, so the
  // last three still read the 16 set by the row ahead of them.
  struct Case {
    int mode;
    bool accepted;
    int reads;
  } cases[] = {{1, true, 1}, {2, true, 2}, {3, true, 3}, {4, true, 4}, {5, true, 5},
               {6, true, 6}, {16, true, 16}, {7, false, 16}, {0, false, 16}, {-1, false, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(thread->SetMode(c.mode), c.accepted) << c.mode;
    EXPECT_EQ(thread->GetMode(), c.reads) << c.mode;
    if (!c.accepted) {
      EXPECT_EQ(thread->GetLastError(), -2) << c.mode;
    }
  }
  ASSERT_TRUE(thread->SetMode(1));
  EXPECT_EQ(thread->GetEchoPath(), 128);
  EXPECT_FALSE(thread->SetEchoPath(200));
  EXPECT_TRUE(thread->SetEchoPath(256));
  EXPECT_EQ(thread->GetEchoPath(), 256);
  EXPECT_TRUE(thread->SetAecFreq(2));  // a rate change keeps the echo path
  EXPECT_EQ(thread->GetEchoPath(), 256);
  EXPECT_TRUE(thread->SetAecFreq(4));

  // Off first and then on, so at least one of the two passes really changes each switch, whatever
  // it was at the start, and all three end switched on.
  for (bool on : {false, true}) {
    EXPECT_TRUE(thread->SetNoiseSupp(on));
    EXPECT_EQ(thread->GetNoiseSupp(), on);
    EXPECT_TRUE(thread->SetNLP(on));
    EXPECT_EQ(thread->GetNLP(), on);
    EXPECT_TRUE(thread->SetAutoMode(on));
    EXPECT_EQ(thread->GetAutoMode(), on);
  }
  EXPECT_EQ(thread->GetEchoReturnLevel(), -INFINITY);  // nothing measured yet
}

TEST_F(AudioThreadEchoTest, WexlanaRecordSetsAndReadsEveryField) {
  Make();
  // With enabled off, the asked mode 1 is overridden: 6 when noise suppression and gain control
  // are both off, 5 when either is on. The first three rows share one mask without the bits of
  // those two fields, so their values count here even when the mask does not name them.
  struct Case {
    int32_t mask;
    bool enabled, ns, agc;
    int mode, wantMode;
  } cases[] = {
      {kWexEnabled | kWexMode, false, false, false, 1, 6},
      {kWexEnabled | kWexMode, false, true, false, 1, 5},
      {kWexEnabled | kWexMode, false, false, true, 1, 5},
      {kWexMode, true, true, true, 3, 3},
      {kWexEnabled | kWexMode, true, true, true, 16, 16},
  };
  for (const Case& c : cases) {
    // Back to a known mode before each row; otherwise the third row, which wants 5, could pass on
    // the 5 left by the second.
    ASSERT_TRUE(thread->SetMode(1));
    tsWexlanaParams p = {};
    p.mask = c.mask;
    p.enabled = c.enabled;
    p.mode = c.mode;
    p.noiseSuppression = c.ns;
    p.gainControl = c.agc;
    EXPECT_TRUE(thread->SetWexlanaParams(&p));
    EXPECT_EQ(thread->GetMode(), c.wantMode) << c.mask << " " << c.enabled << c.ns << c.agc;
  }

  tsWexlanaParams set = {};
  set.mask = kWexMode | kWexEchoPath | kWexAutoMode | kWexAecFreq | kWexNlp | kWexNoiseSupp | kWexComfortNoise |
             kWexGainControl;
  set.mode = 4;
  set.echoPath = 256;
  set.autoMode = 0;
  set.aecFreq = 2;
  set.nlp = 0;
  set.noiseSuppression = 1;
  set.comfortNoise = 0;
  set.gainControl = 1;
  EXPECT_TRUE(thread->SetWexlanaParams(&set));
  tsWexlanaParams got = {};
  // Asks for two fields more than were set. The mask has to come back whole, and enabled reads 1
  // although this record never set it, since mode 4 is in force.
  got.mask = set.mask | kWexEnabled | kWexNeVadThr;
  EXPECT_TRUE(thread->GetWexlanaParams(&got));
  EXPECT_EQ(got.mask, set.mask | kWexEnabled | kWexNeVadThr);
  EXPECT_EQ(got.enabled, 1);
  EXPECT_EQ(got.mode, 4);
  EXPECT_EQ(got.echoPath, 256);
  EXPECT_EQ(got.autoMode, 0);
  EXPECT_EQ(got.aecFreq, 2);
  EXPECT_EQ(got.nlp, 0);
  EXPECT_EQ(got.noiseSuppression, 1);
  EXPECT_EQ(got.comfortNoise, 0);
  EXPECT_EQ(got.gainControl, 1);
  EXPECT_EQ(got.neVadThreshold, 0);
}

TEST_F(AudioThreadEchoTest, GainControlLiftsAMicrophoneGainBelowItsFloor) {
  Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  Make();
  // The gain control already runs once the thread is made, before any Start.
  ASSERT_TRUE(thread->IsGainControlRunning());
  EXPECT_TRUE(thread->SetMicGain(1000));
  // The 1000 asked is raised to the floor, about a tenth of the 16-bit range; with the control
  // stopped, the same request further down stays at 1000.
  EXPECT_GE(thread->GetMicGain(), 6553 - 2);  // the device keeps a float volume
  thread->RunGainControl(false);
  EXPECT_FALSE(thread->IsGainControlRunning());
  EXPECT_TRUE(thread->SetMicGain(1000));
  EXPECT_LE(thread->GetMicGain(), 1002);
}

// Stopping the gain control leaves the microphone at the volume asked last,
// or, with none asked, at the one the control found.
TEST_F(AudioThreadEchoTest, StoppedGainControlKeepsTheMicrophoneVolumeAsked) {
  AudioDeviceID mic = Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  // Half volume reads as 32767 on the 16-bit gain scale, which is what the row with nothing asked
  // expects back.
  float found = 0.5f;
  ASSERT_EQ(hw.SetDeviceProperty(mic, 0, true, kAudioDevicePropertyVolumeScalar, sizeof found, &found), 0);
  struct tCase {
    const char* name;
    int32_t askedBefore, askedWhileRunning;  // -1: none
    int32_t after;
  } cases[] = {
      {"asked while it runs", -1, 26214, 26214},
      {"asked before it ran", 20000, -1, 20000},
      {"asked before and while", 20000, 40000, 40000},
      {"none asked", -1, -1, 32767},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The device outlives each row's thread and keeps the volume that row left. Without this, the
    // last row would find the 40000 of the row before it instead of 32767.
    ASSERT_EQ(hw.SetDeviceProperty(mic, 0, true, kAudioDevicePropertyVolumeScalar, sizeof found, &found), 0);
    Make();
    ASSERT_TRUE(thread->IsGainControlRunning());
    if (c.askedBefore >= 0) {
      // A new thread starts with the control running, so asking before it runs means stopping it,
      // setting the gain and starting it again.
      thread->RunGainControl(false);
      EXPECT_TRUE(thread->SetMicGain(uint16_t(c.askedBefore)));
      thread->RunGainControl(true);
      ASSERT_TRUE(thread->IsGainControlRunning());
    }
    if (c.askedWhileRunning >= 0) {
      EXPECT_TRUE(thread->SetMicGain(uint16_t(c.askedWhileRunning)));
      EXPECT_NEAR(thread->GetMicGain(), c.askedWhileRunning, 2);
    }
    thread->RunGainControl(false);
    EXPECT_FALSE(thread->IsGainControlRunning());
    EXPECT_NEAR(thread->GetMicGain(), c.after, 2);  // the device keeps a float volume
    // Destroyed here and not by the next Make, which builds the new thread before it releases the
    // old one: two gain controls would then share the microphone, and the old one would still be
    // there when the volume is put back.
    thread.reset();
  }
}

TEST_F(AudioThreadEchoTest, VoiceChangerShiftsTheMicrophoneInTheCapturePath) {
  AudioDeviceID mic = Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  hw.SetSource(mic, tVirtualAudioHardware::Tone(200, 0.3, 16000));
  tFarEndMixer mixer(std::vector<float>(16000, 0.0f));
  Make();
  // Bypass again, so the voice changer is left as the stage that alters the tone between the two
  // hook points.
  tsWexlanaParams off = {};
  off.mask = kWexEnabled | kWexGainControl | kWexNoiseSupp;
  ASSERT_TRUE(thread->SetWexlanaParams(&off));
  EXPECT_FALSE(thread->SetVoiceChangerParams(99, 0, 0, 0, 0, 0));
  ASSERT_TRUE(thread->SetVoiceChangerParams(1, 50, 0, 0, 0, 0));
  int32_t mode = 0, pitch = 0, formant = 0, overall = 0, fold = 0, gain = 0;
  thread->GetVoiceChangerParams(&mode, &pitch, &formant, &overall, &fold, &gain);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(pitch, 50);
  tCollect before, after;
  thread->GetHookPoint(4)->Register(&tCollect::Take, &before, 0);
  thread->GetHookPoint(5)->Register(&tCollect::Take, &after, 0);
  thread->SetRenderMixer(&mixer);
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(Step(100, after));
  thread->Stop();
  const auto b = before.Copy(), a = after.Copy();
  ASSERT_EQ(a.size(), b.size());
  // Zero crossings of the last half second count the pitch.
  auto crossings = [](const std::vector<int16_t>& x) {
    // Counts sign changes, zero taken as positive. A tone crosses twice per cycle, so over half a
    // second the count equals its frequency in hertz: 200 for the 200 Hz source. The input must
    // hold at least 8000 samples or the start index would wrap; the 100 blocks run here give
    // 16000.
    int c = 0;
    for (size_t i = x.size() - 8000; i + 1 < x.size(); ++i) c += (x[i] < 0) != (x[i + 1] < 0);
    return c;
  };
  // Pitch +50 % lowers it (the changer's own tests measure how far); the
  // block count stays one out per one in.
  EXPECT_NEAR(crossings(b), 200, 4);
  EXPECT_LT(crossings(a), 190);
  EXPECT_GT(crossings(a), 100);
}

TEST_F(AudioThreadEchoTest, MicrophoneBoostWishesTravelInTheAudioParams) {
  Add("Built-in Microphone", true);
  Add("Built-in Output", false);
  Make();
  // On and off wished at once contradict each other and are refused; the record's single value has
  // only on (1), off (2) and neither (0).
  EXPECT_FALSE(thread->SetMicBoost(true, true));
  struct Case {
    int32_t value;
    bool on, off;
  } cases[] = {{1, true, false}, {2, false, true}, {0, false, false}};
  for (const Case& c : cases) {
    tsAudioParams p = {};
    p.mask = kParamMicBoost;
    p.micBoost = c.value;
    EXPECT_EQ(thread->SetAudioParams(&p), 0) << c.value;
    EXPECT_EQ(p.mask, kParamMicBoost);
    // Seeded with the opposite of what is expected, so a GetMicBoost that left either output
    // untouched would fail the row.
    bool on = !c.on, off = !c.off;
    thread->GetMicBoost(&on, &off);
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(off, c.off);
    tsAudioParams got = {};
    got.mask = kParamMicBoost;
    EXPECT_EQ(thread->GetAudioParams(&got), 0);
    EXPECT_EQ(got.micBoost, c.value);
  }
  // This device set has no boost control: starting capture changes nothing.
  ASSERT_TRUE(thread->SetMicBoost(false, true));
  ASSERT_EQ(thread->Start(), 0);
  EXPECT_TRUE(thread->Stop());
}
