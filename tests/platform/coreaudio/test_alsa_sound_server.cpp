// The ALSA back-end with a PulseAudio server behind ALSA's pulse PCM, the
// server started here as a user daemon in a private runtime folder: the
// devices are the server's sinks and sources under the server's
// descriptions, the defaults are the server's (and follow it), a listed
// sink plays through ALSA into that sink, without the server ALSA's own
// list comes back, and with the server back the server's again; volume and
// mute are the server's devices'.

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
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/alsa_audio_hardware.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::Pactl;
using test_support::PactlOutput;

std::string Text(tAlsaAudioHardware& alsa, AudioDeviceID id, AudioPropertyID property) {
  char text[256] = {};
  uint32_t size = sizeof(text);
  return alsa.GetDeviceProperty(id, 0, false, property, &size, text) == 0 ? text : "";
}

AudioDeviceID Default(tAlsaAudioHardware& alsa, bool input) {
  AudioDeviceID id = 0;
  uint32_t size = sizeof(id);
  alsa.GetHardwareProperty(input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
                           &size, &id);
  return id;
}

// Name -> (uid, input, output) of every listed device.
struct tListed {
  std::string uid;
  bool input, output;
};
std::map<std::string, tListed> List(tAlsaAudioHardware& alsa) {
  AudioDeviceID ids[256];
  uint32_t size = sizeof(ids);
  std::map<std::string, tListed> out;
  if (alsa.GetHardwareProperty(kAudioHardwarePropertyDevices, &size, ids) != 0) return out;
  for (uint32_t i = 0; i < size / sizeof(AudioDeviceID); ++i) {
    tListed l;
    l.uid = Text(alsa, ids[i], kAudioDevicePropertyDeviceUID);
    uint32_t streams = 0;
    l.input = alsa.GetDevicePropertyInfo(ids[i], 0, true, kAudioDevicePropertyStreams, &streams, nullptr) == 0 &&
              streams != 0;
    streams = 0;
    l.output = alsa.GetDevicePropertyInfo(ids[i], 0, false, kAudioDevicePropertyStreams, &streams, nullptr) == 0 &&
               streams != 0;
    out[Text(alsa, ids[i], kAudioDevicePropertyDeviceName)] = l;
  }
  return out;
}

OSStatus Tone(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*, AudioBufferList* out,
              const AudioTimeStamp*, void* data) {
  if (!out) return 0;
  double* phase = static_cast<double*>(data);
  const AudioBuffer& b = out->mBuffers[0];
  float* s = static_cast<float*>(b.mData);
  const uint32_t channels = b.mNumberChannels ? b.mNumberChannels : 1;
  for (uint32_t f = 0; f < b.mDataByteSize / 4 / channels; ++f) {
    const float v = float(0.3 * sin(*phase));
    *phase += 2 * M_PI * 600 / 48000;
    for (uint32_t c = 0; c < channels; ++c) s[f * channels + c] = v;
  }
  return 0;
}

class AlsaSoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    ASSERT_TRUE(pulse.Prepare(tmp.path(), false));
    // This process and the server's pactl and parec calls reach this server only.
    pulse.Export();
    ASSERT_TRUE(StartServer());
  }
  void TearDown() override { StopServer(); }
  bool StartServer() {
    return pulse.Spawn({"module-null-sink sink_name=desk sink_properties='device.description=\"Desk Speakers\"'",
                        "module-null-sink sink_name=head sink_properties=device.description=Headset",
                        "module-null-source source_name=mic description=\"Desk Microphone\""}) &&
           pulse.WaitUp({"info", "set-default-sink head", "set-default-source mic"});
  }
  void StopServer() { pulse.Stop(); }
  // Polls for up to 10 s.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  // Amplitude of the test's tone in the last half second of a sink's
  // monitor (a new recording may take a second to start).
  double ToneAt(const std::string& sink) {
    const std::string file = tmp.Path(sink + ".raw");
    const std::string cmd = "timeout 2.5 parec --device=" + sink +
                            ".monitor --format=s16le --channels=1 --rate=8000 --raw --latency-msec=20 > '" + file +
                            "' 2>/dev/null";
    if (system(cmd.c_str()) == -1) return -1;
    std::ifstream in(file, std::ios::binary);
    std::vector<float> x;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) x.push_back(float(s) / 32768.0f);
    if (x.size() < 2000) return -1;
    const size_t n = x.size() < 4000 ? x.size() : 4000;
    return audio_test::GoertzelAmplitude(x.data() + x.size() - n, n, 600, 8000);
  }

  TempFolder tmp{"lc_alsa_server"};
  test_support::PulseDaemon pulse;
};

TEST_F(AlsaSoundServer, DevicesAndDefaultsAreTheServersAndPlayThroughALSA) {
  tAlsaAudioHardware alsa;
  std::map<std::string, tListed> list = List(alsa);
  ASSERT_TRUE(list.count("Desk Speakers")) << "the server's sinks are not listed by their descriptions";
  ASSERT_TRUE(list.count("Headset"));
  ASSERT_TRUE(list.count("Desk Microphone"));
  EXPECT_EQ(list["Desk Speakers"].uid, "pulse:DEVICE=\"desk\"");
  EXPECT_TRUE(list["Desk Speakers"].output);
  EXPECT_FALSE(list["Desk Speakers"].input);
  EXPECT_TRUE(list["Desk Microphone"].input);
  EXPECT_FALSE(list["Desk Microphone"].output);
  EXPECT_TRUE(list.count("Monitor of Desk Speakers"));  // as the server names its monitors
  for (const auto& e : list)  // the PCMs that only lead to the server give way to its devices
    EXPECT_TRUE(e.second.uid != "default" && e.second.uid != "pulse" && e.second.uid != "pipewire") << e.second.uid;
  EXPECT_TRUE(list.count("Discard all samples (playback) or generate zero samples (capture)") ||
              alsa.FindByPcmName("null") != 0);  // ALSA's own devices stay

  EXPECT_EQ(Text(alsa, Default(alsa, false), kAudioDevicePropertyDeviceName), "Headset");
  EXPECT_EQ(Text(alsa, Default(alsa, true), kAudioDevicePropertyDeviceName), "Desk Microphone");
  // The server's default moves: so does ours, and its listeners hear of it.
  static std::atomic<int> moved{0};
  auto listener = [](AudioPropertyID, void*) -> OSStatus {
    ++moved;
    return 0;
  };
  ASSERT_EQ(alsa.AddHardwareListener(kAudioHardwarePropertyDefaultOutputDevice, listener, nullptr), 0);
  ASSERT_TRUE(Pactl("set-default-sink desk"));
  alsa.Refresh();
  EXPECT_EQ(Text(alsa, Default(alsa, false), kAudioDevicePropertyDeviceName), "Desk Speakers");
  EXPECT_EQ(moved.load(), 1);

  // A listed sink plays into that sink through ALSA, and no other.
  const AudioDeviceID desk = alsa.FindByPcmName(list["Desk Speakers"].uid);
  ASSERT_NE(desk, 0u);
  double phase = 0;
  ASSERT_EQ(alsa.AddIOProc(desk, Tone, &phase), 0);
  ASSERT_EQ(alsa.Start(desk, Tone), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double atDesk = 0, atHead = 0;
  std::thread other([&] { atHead = ToneAt("head"); });
  atDesk = ToneAt("desk");
  other.join();
  alsa.Stop(desk, Tone);
  alsa.RemoveIOProc(desk, Tone);
  EXPECT_GT(atDesk, 0.1) << "no tone at the sink's monitor";
  EXPECT_GE(atHead, 0.0);
  EXPECT_LT(atHead, 0.01);

  // The server goes: ALSA's own list again, the server's devices gone.
  StopServer();
  alsa.Refresh();
  list = List(alsa);
  EXPECT_FALSE(list.count("Desk Speakers"));
  EXPECT_NE(alsa.FindByPcmName("pulse"), 0u);

  // It comes back: the kept connection is made again and the list follows
  // without being asked.
  EXPECT_EQ(alsa.GetServerConnections(), 1u);
  ASSERT_TRUE(StartServer());
  EXPECT_TRUE(WaitFor([&] { return List(alsa).count("Desk Speakers") == 1; })) << "the server's devices did not come back";
  EXPECT_EQ(alsa.GetServerConnections(), 2u);
}

// Volume and mute of a server's device are the server's, both ways, and a
// change made elsewhere reaches the listener from the server's event.
TEST_F(AlsaSoundServer, VolumeAndMuteAreTheServersDevices) {
  tAlsaAudioHardware alsa;
  const AudioDeviceID desk = alsa.FindByPcmName("pulse:DEVICE=\"desk\"");
  ASSERT_NE(desk, 0u);
  static std::atomic<int> moved{0};
  auto listener = [](AudioDeviceID, uint32_t, bool, AudioPropertyID, void*) -> OSStatus {
    ++moved;
    return 0;
  };
  ASSERT_EQ(alsa.AddDeviceListener(desk, 0, false, kAudioDevicePropertyVolumeScalar, listener, nullptr), 0);
  auto volume = [&] {
    float v = -1;
    uint32_t size = sizeof(v);
    return alsa.GetDeviceProperty(desk, 0, false, kAudioDevicePropertyVolumeScalar, &size, &v) == 0 ? v : -1.0f;
  };
  struct {
    const char* pactl;  // a change made elsewhere, or none
    float set;          // a change made here, or < 0
    const char* shown;  // what pactl then shows
    float seen;
  } const cases[] = {
      {"set-sink-volume desk 50%", -1, "50%", 0.5f},
      {nullptr, 0.25f, "25%", 0.25f},
      {"set-sink-volume desk 100%", -1, "100%", 1.0f},
  };
  for (const auto& c : cases) {
    const int before = moved.load();
    if (c.pactl) {
      ASSERT_TRUE(Pactl(c.pactl));
      EXPECT_TRUE(WaitFor([&] { return moved.load() > before; })) << c.pactl << ": no volume event";
    } else {
      ASSERT_EQ(alsa.SetDeviceProperty(desk, 0, false, kAudioDevicePropertyVolumeScalar, sizeof(c.set), &c.set), 0);
    }
    EXPECT_TRUE(WaitFor([&] { return fabs(volume() - c.seen) < 0.01; })) << c.shown << ": " << volume();
    EXPECT_TRUE(WaitFor([&] { return PactlOutput("get-sink-volume desk").find(c.shown) != std::string::npos; }))
        << PactlOutput("get-sink-volume desk");
  }
  const uint32_t mute = 1;
  ASSERT_EQ(alsa.SetDeviceProperty(desk, 0, false, kAudioDevicePropertyMute, sizeof(mute), &mute), 0);
  EXPECT_TRUE(WaitFor([&] { return PactlOutput("get-sink-mute desk").find("yes") != std::string::npos; }));
  uint32_t got = 0, size = sizeof(got);
  EXPECT_EQ(alsa.GetDeviceProperty(desk, 0, false, kAudioDevicePropertyMute, &size, &got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(alsa.GetServerConnections(), 1u);
}

}  // namespace
