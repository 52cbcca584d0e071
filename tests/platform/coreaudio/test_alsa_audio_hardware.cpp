// The ALSA back-end on this machine: its PCM list holds ALSA's null
// plug-in, which plays in real time through our I/O procedure.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/coreaudio/alsa_audio_hardware.h"

namespace {

struct tCount {
  std::atomic<int> calls{0};
  std::atomic<int> nonZero{0};
  std::atomic<uint32_t> frames{0};
};

OSStatus Proc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
              AudioBufferList* out, const AudioTimeStamp*, void* data) {
  tCount* c = static_cast<tCount*>(data);
  ++c->calls;
  const AudioBufferList* list = in ? in : out;
  const AudioBuffer& b = list->mBuffers[0];
  float* s = static_cast<float*>(b.mData);
  c->frames += b.mDataByteSize / 4 / b.mNumberChannels;
  for (uint32_t i = 0; i < b.mDataByteSize / 4; ++i) {
    if (in && s[i] != 0) ++c->nonZero;
    if (out) s[i] = 0.25f;
  }
  return 0;
}

TEST(AlsaAudioHardware, ListsTheNullPlugInAndPlaysThroughIt) {
  tAlsaAudioHardware alsa;
  AudioDeviceID null = alsa.FindByPcmName("null");
  ASSERT_NE(null, 0u) << "ALSA lists no null PCM";
  char name[256];
  uint32_t size = sizeof(name);
  ASSERT_EQ(alsa.GetDeviceProperty(null, 0, false, kAudioDevicePropertyDeviceUID, &size, name), 0);
  EXPECT_STREQ(name, "null");
  for (bool input : {false, true}) {
    uint32_t streams = 0;
    EXPECT_EQ(alsa.GetDevicePropertyInfo(null, 0, input, kAudioDevicePropertyStreams, &streams, nullptr), 0);
    EXPECT_NE(streams, 0u);
  }
  AudioStreamBasicDescription f;
  size = sizeof(f);
  ASSERT_EQ(alsa.GetDeviceProperty(null, 0, false, kAudioDevicePropertyStreamFormat, &size, &f), 0);
  f.mSampleRate = 16000;
  ASSERT_EQ(alsa.SetDeviceProperty(null, 0, false, kAudioDevicePropertyStreamFormat, sizeof(f), &f), 0);

  tCount play;
  ASSERT_EQ(alsa.AddIOProc(null, Proc, &play), 0);
  ASSERT_EQ(alsa.Start(null, Proc), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(alsa.RemoveIOProc(null, Proc), 0);
  // Paced to real time: about 30 periods of 160 frames in 300 ms.
  EXPECT_GE(play.calls.load(), 15);
  EXPECT_LE(play.calls.load(), 40);
  EXPECT_EQ(play.frames.load(), uint32_t(play.calls.load()) * 160);

  AudioDeviceID def = 0;
  size = sizeof(def);
  ASSERT_EQ(alsa.GetHardwareProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &def), 0);
  EXPECT_NE(def, 0u);
  AudioDeviceID ids[256];
  size = sizeof(ids);
  ASSERT_EQ(alsa.GetHardwareProperty(kAudioHardwarePropertyDevices, &size, ids), 0);
  EXPECT_GE(size / sizeof(AudioDeviceID), 1u);
  EXPECT_FALSE(alsa.Refresh());  // nothing plugged in meanwhile
}

TEST(AlsaAudioHardware, VolumeComesFromTheCardsMixer) {
  struct {
    const char* pcm;
    const char* mixer;
  } names[] = {{"hw:CARD=PCH,DEV=0", "hw:CARD=PCH"}, {"plughw:CARD=USB,DEV=1", "hw:CARD=USB"},
               {"sysdefault:CARD=PCH", "hw:CARD=PCH"}, {"front:CARD=PCH,DEV=0", "hw:CARD=PCH"},
               {"hw:1,0", "hw:1"},                   {"plughw:2", "hw:2"},
               {"default", "default"},               {"pulse", "default"},
               {"pipewire", "default"},              {"null", ""},
               {"hw:x,0", ""},                       {"", ""}};
  for (const auto& n : names) EXPECT_EQ(AlsaMixerOf(n.pcm), n.mixer) << n.pcm;
  // The null plug-in has no card: no volume, no mute, no volume listener.
  tAlsaAudioHardware alsa;
  AudioDeviceID null = alsa.FindByPcmName("null");
  ASSERT_NE(null, 0u);
  float v = 0.5f;
  uint32_t size = sizeof(v);
  EXPECT_EQ(alsa.GetDeviceProperty(null, 0, false, kAudioDevicePropertyVolumeScalar, &size, &v),
            kAudioHardwareUnknownPropertyError);
  EXPECT_EQ(alsa.SetDeviceProperty(null, 0, false, kAudioDevicePropertyVolumeScalar, sizeof(v), &v),
            kAudioHardwareUnknownPropertyError);
  uint32_t mute = 1;
  size = sizeof(mute);
  EXPECT_EQ(alsa.GetDeviceProperty(null, 0, false, kAudioDevicePropertyMute, &size, &mute),
            kAudioHardwareUnknownPropertyError);
  auto listener = [](AudioDeviceID, uint32_t, bool, AudioPropertyID, void*) -> OSStatus { return 0; };
  EXPECT_EQ(alsa.AddDeviceListener(null, 0, false, kAudioDevicePropertyVolumeScalar, listener, nullptr),
            kAudioHardwareUnknownPropertyError);
}

}  // namespace
