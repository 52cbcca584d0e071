// The ALSA back-end on this machine: its PCM list holds ALSA's null
// plug-in, which plays and captures in real time through our I/O
// procedures, both directions at once; and the conversions between the
// sample layouts a device offers and the float frames of the procedures.

#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/coreaudio/alsa_audio_hardware.h"

namespace {

// The I/O thread adds to these while the test's thread reads them, hence the atomics.
struct tCount {
  std::atomic<int> calls{0};
  std::atomic<int> nonZero{0};
  std::atomic<uint32_t> frames{0};
};

// One procedure serves both directions: a non-null input list means capture, and otherwise the
// output list is filled with a constant. The client data is the tCount that belongs to this use,
// so two uses of a device count apart.
OSStatus Proc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
              AudioBufferList* out, const AudioTimeStamp*, void* data) {
  tCount* c = static_cast<tCount*>(data);
  ++c->calls;
  const AudioBufferList* list = in ? in : out;
  const AudioBuffer& b = list->mBuffers[0];
  float* s = static_cast<float*>(b.mData);
  // Samples are 4-byte floats, interleaved: a stereo buffer of 1280 bytes is 1280 / 4 / 2 = 160
  // frames. The loop below runs over samples, not frames, and so touches each channel.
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
  // The size goes in as the buffer's room and is handed over by pointer, so it is set afresh
  // before each later read.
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
  // Only the rate changes; the rest of the format goes back as the device gave it. At 16 kHz a
  // period of 160 frames lasts 10 ms, which the counts below rest on.
  f.mSampleRate = 16000;
  ASSERT_EQ(alsa.SetDeviceProperty(null, 0, false, kAudioDevicePropertyStreamFormat, sizeof(f), &f), 0);

  tCount play;
  // Watched as an output, as the device layer does: the procedure plays.
  auto alive = [](AudioDeviceID, uint32_t, bool, AudioPropertyID, void*) -> OSStatus { return 0; };
  ASSERT_EQ(alsa.AddDeviceListener(null, 0, false, kAudioDevicePropertyDeviceIsAlive, alive, &play), 0);
  ASSERT_EQ(alsa.AddIOProc(null, Proc, &play), 0);
  ASSERT_EQ(alsa.Start(null, Proc), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The counters live on this stack frame, so the procedure has to be gone before the test
  // returns. The checks also read calls and frames separately and would disagree if a period came
  // in between.
  ASSERT_EQ(alsa.RemoveIOProc(null, Proc), 0);
  // Paced to real time: about 30 periods of 160 frames in 300 ms.
  EXPECT_GE(play.calls.load(), 15);
  // The bounds are wide around the expected 30 to allow for a loaded machine, but a device that
  // did not wait for real time would run far past 40.
  EXPECT_LE(play.calls.load(), 40);
  EXPECT_EQ(play.frames.load(), uint32_t(play.calls.load()) * 160);

  AudioDeviceID def = 0;
  size = sizeof(def);
  ASSERT_EQ(alsa.GetHardwareProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &def), 0);
  EXPECT_NE(def, 0u);
  AudioDeviceID ids[256];
  // In bytes, both ways: room for 256 ids goes in, the bytes used come back.
  size = sizeof(ids);
  ASSERT_EQ(alsa.GetHardwareProperty(kAudioHardwarePropertyDevices, &size, ids), 0);
  EXPECT_GE(size / sizeof(AudioDeviceID), 1u);
  EXPECT_FALSE(alsa.Refresh());  // nothing plugged in meanwhile
}

// A second function address for the same work. Start and RemoveIOProc name a procedure by device
// and function, so capture and playback on one device need two different ones.
OSStatus Proc2(AudioDeviceID d, const AudioTimeStamp* t, const AudioBufferList* in, const AudioTimeStamp* ti,
               AudioBufferList* out, const AudioTimeStamp* to, void* data) {
  return Proc(d, t, in, ti, out, to, data);
}

TEST(AlsaAudioHardware, OneDeviceCapturesAndPlaysAtOnce) {
  tAlsaAudioHardware alsa;
  AudioDeviceID null = alsa.FindByPcmName("null");
  ASSERT_NE(null, 0u);
  tCount mic, speaker;
  auto alive = [](AudioDeviceID, uint32_t, bool, AudioPropertyID, void*) -> OSStatus { return 0; };
  // AddIOProc and Start take no direction. The one place where this test states it is the
  // listener, which is registered with the same data pointer as the procedure it goes with.
  ASSERT_EQ(alsa.AddDeviceListener(null, 0, true, kAudioDevicePropertyDeviceIsAlive, alive, &mic), 0);
  ASSERT_EQ(alsa.AddDeviceListener(null, 0, false, kAudioDevicePropertyDeviceIsAlive, alive, &speaker), 0);
  ASSERT_EQ(alsa.AddIOProc(null, Proc, &mic), 0);
  ASSERT_EQ(alsa.AddIOProc(null, Proc2, &speaker), 0);
  ASSERT_EQ(alsa.Start(null, Proc), 0);
  ASSERT_EQ(alsa.Start(null, Proc2), 0);
  tAlsaSampleFormat format;
  uint32_t channels = 0;
  // The layout is there only while that direction runs, which makes it a probe for the state of
  // each direction; the format and channel count themselves are not checked.
  EXPECT_TRUE(alsa.GetDeviceLayout(null, true, &format, &channels));
  EXPECT_TRUE(alsa.GetDeviceLayout(null, false, &format, &channels));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Stopping one direction leaves the other running.
  ASSERT_EQ(alsa.RemoveIOProc(null, Proc), 0);
  EXPECT_FALSE(alsa.GetDeviceLayout(null, true, &format, &channels));
  EXPECT_TRUE(alsa.GetDeviceLayout(null, false, &format, &channels));
  // Taken after the removal, so a single late capture call during the next 100 ms would show as a
  // difference below.
  const int micCalls = mic.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(alsa.RemoveIOProc(null, Proc2), 0);
  EXPECT_EQ(mic.calls.load(), micCalls);
  for (tCount* c : {&mic, &speaker}) {
    EXPECT_GE(c->calls.load(), 15);
    // One range for both: capture runs about 300 ms (30 periods of 10 ms), playback about 400 ms
    // (40 periods).
    EXPECT_LE(c->calls.load(), 50);
  }
  EXPECT_GT(speaker.calls.load(), micCalls);
  EXPECT_EQ(mic.frames.load(), uint32_t(mic.calls.load()) * 480);  // 48 kHz until set
}

TEST(AlsaAudioHardware, DeviceLayoutsConvertBothWays) {
  // Two frames of each layout: the device's samples and the float frames.
  const int16_t s16Stereo[] = {16384, -16384, 32767, -32768};
  // Full scale is 2^31, so 1073741824 reads as 0.5. The lowest value is written as a difference
  // because 2147483648 does not fit an int.
  const int32_t s32Mono[] = {1073741824, -2147483647 - 1};
  const float fStereo[] = {0.25f, -0.75f, 1.0f, 0.0f};
  struct tCase {
    tAlsaSampleFormat format;
    const void* device;
    uint32_t deviceChannels, outChannels;
    std::vector<float> expect;
  } cases[] = {
      {kAlsaS16, s16Stereo, 2, 1, {0.5f, 32767 / 32768.0f}},            // capture: stereo to mono, first channel
      {kAlsaS16, s16Stereo, 2, 2, {0.5f, -0.5f, 32767 / 32768.0f, -1.0f}},
      {kAlsaS32, s32Mono, 1, 2, {0.5f, 0.5f, -1.0f, -1.0f}},            // mono spread over two
      {kAlsaFloat, fStereo, 2, 1, {0.25f, 1.0f}},
  };
  for (const tCase& c : cases) {
    // Filled with 9 and longer than needed: the sample after the last expected one must still be
    // 9, or the conversion wrote more than two frames.
    std::vector<float> out(c.expect.size() + 2, 9.0f);
    AlsaDeviceToFloat(c.device, c.format, c.deviceChannels, out.data(), c.outChannels, 2);
    for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expect[i]) << c.format << " " << i;
    EXPECT_EQ(out[c.expect.size()], 9.0f);
  }
  // Playback: stereo float frames to each layout, limited, first channel
  // where the device is mono.
  const float play[] = {0.5f, -0.5f, 2.0f, -2.0f};
  int16_t s16[4] = {};
  AlsaFloatToDevice(play, 2, s16, kAlsaS16, 2, 2);
  EXPECT_EQ(std::vector<int16_t>(s16, s16 + 4), (std::vector<int16_t>{16384, -16384, 32767, -32767}));
  // The 77 is a guard behind the two mono frames. They take the first channel of each stereo
  // frame: 0.5 becomes 1073741824, and 2.0 is limited to 2147483647.
  int32_t s32[3] = {0, 0, 77};
  AlsaFloatToDevice(play, 2, s32, kAlsaS32, 1, 2);
  EXPECT_EQ(s32[0], 1073741824);
  EXPECT_EQ(s32[1], 2147483647);
  EXPECT_EQ(s32[2], 77);
  float f[2] = {};
  // One mono frame, not a number, spread over two device channels: both must be silent. The 0.1
  // lies outside that frame and would show in f[1] if the converter read a second source channel.
  const float nan[] = {NAN, 0.1f};
  AlsaFloatToDevice(nan, 1, f, kAlsaFloat, 2, 1);
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 0.0f);
}

TEST(AlsaAudioHardware, TheDefaultIsTheSoundServersThenACardsNeverAConverter) {
  // Names as ALSA lists them, each fitter than the next.
  const std::vector<std::vector<std::string>> ranks = {
      {"default"},
      {"pulse", "pipewire"},
      {"sysdefault:CARD=PCH"},
      {"front:CARD=PCH,DEV=0", "hw:CARD=PCH,DEV=0", "plughw:CARD=USB,DEV=0", "dmix:CARD=PCH,DEV=0"},
      {"null"},
      {"lavrate", "samplerate", "speexrate", "upmix", "jack", "oss", "lc_plug"},
  };
  for (size_t r = 0; r < ranks.size(); ++r)
    for (const std::string& name : ranks[r]) EXPECT_EQ(AlsaDefaultRank(name), int(r)) << name;
}

TEST(AlsaAudioHardware, VolumeComesFromTheCardsMixer) {
  // The device number and the plug-in prefix drop out and the card stays, by name or by index:
  // "hw:1,0" gives "hw:1". A card that is neither, as in "hw:x,0", gives an empty name, which
  // stands for no mixer.
  struct {
    const char* pcm;
    const char* mixer;
  } names[] = {{"hw:CARD=PCH,DEV=0", "hw:CARD=PCH"}, {"plughw:CARD=USB,DEV=1", "hw:CARD=USB"},
               {"sysdefault:CARD=PCH", "hw:CARD=PCH"}, {"front:CARD=PCH,DEV=0", "hw:CARD=PCH"},
               {"hw:1,0", "hw:1"},                   {"plughw:2", "hw:2"},
               {"default", "default"},               {"pulse", "default"},
               {"pipewire", "default"},              {"null", ""},
               {"pulse:DEVICE=\"desk\"", "pulse:DEVICE=\"desk\""},
               {"hw:x,0", ""},                       {"", ""}};
  for (const auto& n : names) EXPECT_EQ(AlsaMixerOf(n.pcm), n.mixer) << n.pcm;
  // The null plug-in has no card: no volume, no mute, no volume listener.
  tAlsaAudioHardware alsa;
  AudioDeviceID null = alsa.FindByPcmName("null");
  ASSERT_NE(null, 0u);
  // A valid volume, so the refused write below is due to the missing control and not to the value.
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
