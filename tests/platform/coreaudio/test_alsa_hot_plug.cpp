// Devices coming and going in ALSA's list: an ALSA configuration of our own
// defines a plug-in PCM, which is taken out and put back while the back-end
// watches. Its own program: ALSA keeps its configuration per process.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/coreaudio/alsa_audio_hardware.h"

namespace {

std::atomic<int> g_gone{0}, g_listChanged{0};
std::atomic<AudioDeviceID> g_goneId{0};
std::atomic<int> g_periods{0};

OSStatus OnAlive(AudioDeviceID device, uint32_t, bool, AudioPropertyID id, void*) {
  if (id == kAudioDevicePropertyDeviceIsAlive) {
    g_goneId = device;
    ++g_gone;
  }
  return 0;
}

OSStatus OnList(AudioPropertyID, void*) {
  ++g_listChanged;
  return 0;
}

OSStatus Play(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*, AudioBufferList*,
              const AudioTimeStamp*, void*) {
  ++g_periods;
  return 0;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Writes the configuration with or without our PCM, its time stamp moved on
// so that ALSA reads it again.
void WriteConfig(const std::string& path, bool withPlug, int stamp) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "</usr/share/alsa/alsa.conf>\n");
  if (withPlug) fprintf(f, "pcm.lc_plug { type null hint { show on description \"Plugged\" } }\n");
  fclose(f);
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += stamp;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(AlsaHotPlug, UnpluggedDeviceStopsAndIsAnnounced) {
  char dir[] = "/tmp/lc_alsa_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string conf = std::string(dir) + "/asound.conf";
  WriteConfig(conf, true, 0);
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  {
    tAlsaAudioHardware alsa;
    const AudioDeviceID plug = alsa.FindByPcmName("lc_plug");
    ASSERT_NE(plug, 0u);
    ASSERT_EQ(alsa.AddHardwareListener(kAudioHardwarePropertyDevices, OnList, nullptr), 0);
    ASSERT_EQ(alsa.AddDeviceListener(plug, 0, false, kAudioDevicePropertyDeviceIsAlive, OnAlive, nullptr), 0);
    ASSERT_EQ(alsa.AddIOProc(plug, Play, nullptr), 0);
    ASSERT_EQ(alsa.Start(plug, Play), 0);
    ASSERT_TRUE(WaitFor([] { return g_periods.load() >= 5; }));

    WriteConfig(conf, false, 10);
    ASSERT_TRUE(WaitFor([] { return g_gone.load() > 0; }));
    EXPECT_EQ(g_gone.load(), 1);
    EXPECT_EQ(g_goneId.load(), plug);
    EXPECT_TRUE(WaitFor([] { return g_listChanged.load() > 0; }));
    EXPECT_EQ(alsa.FindByPcmName("lc_plug"), 0u);
    uint32_t alive = 0, size = sizeof(alive);
    EXPECT_EQ(alsa.GetDeviceProperty(plug, 0, false, kAudioDevicePropertyDeviceIsAlive, &size, &alive),
              kAudioHardwareBadDeviceError);
    // Its I/O thread has ended: the periods stop.
    int last = -1;
    ASSERT_TRUE(WaitFor([&] {
      const int now = g_periods.load();
      const bool still = now == last;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return still;
    }));
    EXPECT_EQ(alsa.RemoveIOProc(plug, Play), 0);

    // Plugged in again: the same id, announced.
    const int changes = g_listChanged.load();
    WriteConfig(conf, true, 20);
    ASSERT_TRUE(WaitFor([&] { return g_listChanged.load() > changes; }));
    EXPECT_EQ(alsa.FindByPcmName("lc_plug"), plug);
    EXPECT_EQ(g_gone.load(), 1);
  }
  unlink(conf.c_str());
  rmdir(dir);
}
