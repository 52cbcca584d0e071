// The audio thread on ALSA's default devices, routed through ALSA's pulse
// plug-in to a PulseAudio user daemon the test starts in a private runtime
// folder, as on a desktop; the speaker plays a tone into a null sink whose
// monitor parec records. Sinks that come and go leave both streams running
// and the tone without a gap; a new default sink moves the speaker alone; a
// stalled server is counted as xruns and a running one is not; a minute of
// running makes no new connection to the server.

#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/sample_rate.h"
#include "engine/base/system/fake_elapsed_timer.h"
#include "engine/media/audio/device/core_audio_device_set.h"
#include "engine/media/audio/device/fake_audio_notification_sink.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "platform/coreaudio/alsa_audio_hardware.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::Pactl;
using test_support::PactlOutput;

using Clock = std::chrono::steady_clock;
constexpr double kToneHz = 600, kToneLevel = 0.3;

// A tone at the render rate; what the microphone gives is taken and dropped.
class tToneMixer : public tiAudioRenderMixer {
 public:
  void SetRenderRate(uint32_t index) override { rate = index; }
  uint32_t GetRenderRate() override { return rate; }
  uint32_t PullRender(float* out, uint32_t count) override {
    int16_t in[960];
    while (thread && thread->ReadCapture(in, sizeof(in)) > 0) {
    }
    const double hz = double(SampleRateHz());
    for (uint32_t i = 0; i < count; ++i) {
      out[i] = float(kToneLevel * sin(phase));
      phase += 2 * M_PI * kToneHz / hz;
      if (phase > 2 * M_PI) phase -= 2 * M_PI;
    }
    return count;
  }
  uint32_t SampleRateHz() const {
    const uint32_t tenths = SampleRate_FromIndex(rate);
    return tenths ? tenths / 10 : 48000;
  }
  tAudioThread* thread = nullptr;
  std::atomic<uint32_t> rate{0};
  double phase = 0;
};

class AudioThreadSoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    ASSERT_TRUE(pulse.Prepare(tmp.path(), true));
    pulse.Export();
    ASSERT_TRUE(StartServer()) << "pulseaudio did not start";
  }
  void TearDown() override {
    StopThread();
    pulse.Stop();
  }
  bool StartServer() {
    return pulse.Spawn({"module-null-sink sink_name=desk", "module-null-sink sink_name=mic",
                        "module-sine sink=mic frequency=440"}) &&
           pulse.WaitUp({"info", "set-default-sink desk", "set-default-source mic.monitor"});
  }
  // The highest client index the server has given: that of the pactl
  // that asks.
  static long LastClientIndex() {
    std::istringstream in(PactlOutput("list short clients"));
    long last = -1;
    for (std::string line; std::getline(in, line);) last = std::max(last, atol(line.c_str()));
    return last;
  }

  void StartThread() {
    alsa.reset(new tAlsaAudioHardware);
    AudioHardware_SetBackend(alsa.get());
    thread.reset(new tAudioThread(&clock, &sink, nullptr));
    // The tone goes straight to the speaker.
    tsWexlanaParams off = {};
    off.mask = kWexEnabled | kWexGainControl | kWexNoiseSupp;
    ASSERT_TRUE(thread->SetWexlanaParams(&off));
    mixer.thread = thread.get();
    thread->SetRenderMixer(&mixer);
    ASSERT_EQ(thread->Start(), 0);
    ASSERT_EQ(thread->Render().GetState(), tAudioThreadDevice::kRunning);
    ASSERT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kRunning);
  }
  void StopThread() {
    if (thread) thread->Stop();
    thread.reset();
    AudioHardware_SetBackend(nullptr);
    alsa.reset();
  }

  // `seconds` of a sink's monitor, mono 8 kHz.
  std::vector<float> Record(const std::string& sink, double seconds) {
    const std::string file = tmp.Path(sink + ".raw");
    const std::string cmd = "timeout " + std::to_string(seconds) + " parec --device=" + sink +
                            ".monitor --format=s16le --channels=1 --rate=8000 --raw --latency-msec=10 > '" + file +
                            "' 2>/dev/null";
    if (system(cmd.c_str()) == -1) return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<float> x;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) x.push_back(float(s) / 32768.0f);
    return x;
  }
  // 20 ms windows below half the tone's level, after the first `skip` seconds.
  static int QuietWindows(const std::vector<float>& x, double skip, double level) {
    int quiet = 0;
    for (size_t k = size_t(skip * 8000); k + 160 <= x.size(); k += 160)
      quiet += audio_test::GoertzelAmplitude(x.data() + k, 160, kToneHz, 8000) < level / 2;
    return quiet;
  }
  // The tone's level at a sink's monitor, once it carries it (up to 10 s).
  double WaitForTone(const std::string& sink) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    double a = 0;
    while (Clock::now() < end) {
      std::vector<float> x = Record(sink, 1.0);
      if (x.size() >= 4000) a = audio_test::GoertzelAmplitude(x.data() + x.size() - 2000, 2000, kToneHz, 8000);
      if (a > 0.05) return a;
    }
    return a;
  }

  TempFolder tmp{"lc_thread_server"};
  test_support::PulseDaemon pulse;
  tFakeElapsedTimer clock;
  tFakeAudioNotificationSink sink{tFakeAudioNotificationSink::kKeep};
  tToneMixer mixer;
  std::unique_ptr<tAlsaAudioHardware> alsa;
  std::unique_ptr<tAudioThread> thread;
};

TEST_F(AudioThreadSoundServer, SinksComingAndGoingLeaveBothStreamsRunning) {
  StartThread();
  const double level = WaitForTone("desk");
  ASSERT_GT(level, 0.05) << "no tone at the speaker's sink";
  const uint32_t starts = alsa->GetStreamStarts(), xruns = alsa->GetXrunCount();
  const int lists = sink.Count({16, kNotifyDeviceList, 0, 0});

  // A sink loaded and unloaded twice while the monitor is recorded.
  std::vector<float> rec;
  std::thread recorder([&] { rec = Record("desk", 7.0); });
  for (int k = 0; k < 2; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string index = PactlOutput("load-module module-null-sink sink_name=extra");
    ASSERT_FALSE(index.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(Pactl("unload-module " + std::to_string(atol(index.c_str()))));
  }
  recorder.join();
  ASSERT_GE(rec.size(), size_t(8000 * 6));
  // The engine saw each change of the list...
  EXPECT_GE(sink.Count({16, kNotifyDeviceList, 0, 0}) - lists, 4);
  // ... and neither stream stopped: no start in the layer, no gap, no dropout.
  EXPECT_EQ(alsa->GetStreamStarts(), starts);
  EXPECT_EQ(QuietWindows(rec, 0.5, level), 0) << "20 ms windows without the tone";
  EXPECT_EQ(alsa->GetXrunCount(), xruns);

  // A new default sink moves the speaker alone.
  const std::string index = PactlOutput("load-module module-null-sink sink_name=other");
  ASSERT_FALSE(index.empty());
  ASSERT_TRUE(Pactl("set-default-sink other"));
  EXPECT_GT(WaitForTone("other"), 0.05) << "the speaker did not follow the default sink";
  EXPECT_EQ(alsa->GetStreamStarts(), starts + 1) << "more than the speaker's stream started again";
  EXPECT_EQ(thread->Capture().GetState(), tAudioThreadDevice::kRunning);
}

TEST_F(AudioThreadSoundServer, StalledServerIsCountedAsXruns) {
  StartThread();
  const double level = WaitForTone("desk");
  ASSERT_GT(level, 0.05) << "no tone at the speaker's sink";
  const uint32_t before = alsa->GetXrunCount();
  std::vector<float> calm = Record("desk", 3.0);
  EXPECT_EQ(alsa->GetXrunCount(), before) << "dropouts without a stall";
  EXPECT_EQ(QuietWindows(calm, 0.5, level), 0);

  // Stalled for half a second while the monitor is recorded: the engine
  // counts it, and so do the 20 ms windows.
  std::vector<float> stalled;
  std::thread recorder([&] { stalled = Record("desk", 4.0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pulse.pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pulse.pid, SIGCONT);
  recorder.join();
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (alsa->GetXrunCount() == before && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(alsa->GetXrunCount(), before) << "a 0.5 s stall of the server counted no xrun";
  EXPECT_GT(QuietWindows(stalled, 0.5, level), 0) << "the stall left no quiet 20 ms window";
}

TEST_F(AudioThreadSoundServer, AMinuteOfRunningMakesNoNewConnection) {
  StartThread();
  ASSERT_GT(WaitForTone("desk"), 0.05) << "no tone at the speaker's sink";
  const long first = LastClientIndex();
  ASSERT_GE(first, 0);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  const long last = LastClientIndex();
  // Every connection takes the next index; the second pactl is one of them.
  const long made = last - first - 1;
  printf("connections to the server in 60 s: %ld (the list and volume watch made %u in all)\n", made,
         alsa->GetServerConnections());
  EXPECT_LE(made, 2);
  EXPECT_EQ(alsa->GetServerConnections(), 1u);
  EXPECT_EQ(thread->Render().GetState(), tAudioThreadDevice::kRunning);
}

}  // namespace
