// The back-end the engine gets by default: with PARLAVO_AUDIO=virtual a
// microphone that plays the asked tone in real time and a speaker whose
// output is written to the asked WAV file.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/audio_hardware.h"
#include "platform/coreaudio/default_audio_hardware.h"

namespace {

// The lock guards the samples, which the device's thread appends while the test may read.
struct tCapture {
  std::mutex lock;
  std::vector<float> first;
};

OSStatus CaptureProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                     AudioBufferList*, const AudioTimeStamp*, void* data) {
  tCapture* c = static_cast<tCapture*>(data);
  const AudioBuffer& b = in->mBuffers[0];
  const float* s = static_cast<const float*>(b.mData);
  std::lock_guard<std::mutex> hold(c->lock);
  // Steps by whole frames and keeps the first channel, so the number of samples kept equals the
  // number of frames and can be held against the clock.
  for (uint32_t i = 0; i < b.mDataByteSize / 4; i += b.mNumberChannels) c->first.push_back(s[i]);
  return 0;
}

// Writes a constant 0.25 to every sample of every channel.
OSStatus SilentRender(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                      AudioBufferList* out, const AudioTimeStamp*, void*) {
  AudioBuffer& b = out->mBuffers[0];
  float* s = static_cast<float*>(b.mData);
  for (uint32_t i = 0; i < b.mDataByteSize / 4; ++i) s[i] = 0.25f;
  return 0;
}

// Amplitude of one frequency in the samples, by the Goertzel recurrence. The factor 2 / size
// scales the result so that a sine of amplitude 0.5 gives about 0.5. An empty vector would divide
// zero by zero, so the caller checks the size first.
double Goertzel(const std::vector<float>& x, double hz, double rate) {
  const double w = 2 * M_PI * hz / rate, k = 2 * cos(w);
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) * 2 / double(x.size());
}

TEST(DefaultAudioHardware, VirtualDevicesRunInRealTimeWithTheAskedToneAndRecording) {
  // A writable array, since mkdtemp puts the folder's real name into it.
  char folder[] = "/tmp/lc-audio-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string record = std::string(folder) + "/speaker.wav";
  // Set before the install, so that the back-end finds them when it is made.
  setenv("PARLAVO_AUDIO", "virtual", 1);
  setenv("PARLAVO_AUDIO_TONE", "700", 1);
  setenv("PARLAVO_AUDIO_RECORD", record.c_str(), 1);
  ASSERT_TRUE(AudioHardware_InstallDefault());

  AudioDeviceID ids[8];
  uint32_t size = sizeof ids;
  ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDevices, &size, ids), 0);
  // Exactly two devices, one microphone and one speaker; the size comes back in bytes.
  ASSERT_EQ(size, 2 * sizeof(AudioDeviceID));
  AudioDeviceID mic = 0, speaker = 0;
  size = sizeof mic;
  ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDefaultInputDevice, &size, &mic), 0);
  size = sizeof speaker;
  ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &speaker), 0);
  ASSERT_NE(mic, speaker);

  tCapture capture;
  ASSERT_EQ(AudioDeviceAddIOProc(mic, CaptureProc, &capture), 0);
  ASSERT_EQ(AudioDeviceAddIOProc(speaker, SilentRender, nullptr), 0);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(AudioDeviceStart(mic, CaptureProc), 0);
  // Wall-clock time, unlike the steady clock above, because it is compared with the file's
  // modification time.
  const auto played = std::chrono::system_clock::now();
  ASSERT_EQ(AudioDeviceStart(speaker, SilentRender), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  // The speaker's output is on disk within a second or two, while it plays.
  std::string bytes;
  struct stat written {};
  // Waits up to about 3 s for more than the 44 bytes of a WAV header.
  for (int i = 0; i < 30 && bytes.size() <= 44; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    struct stat before {};
    if (stat(record.c_str(), &before) != 0) continue;
    std::ifstream in(record, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The file may be rewritten while it is read. Only if its time is the same before and after
    // the read do the bytes and the time belong together; otherwise they are dropped and the loop
    // tries again.
    if (stat(record.c_str(), &written) != 0 || written.st_mtim.tv_nsec != before.st_mtim.tv_nsec) bytes.clear();
  }
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
  // The file's time is its last sample's, however long writing it took:
  // the samples it holds span the time from the start to then.
  const double span = double(written.st_mtim.tv_sec) + written.st_mtim.tv_nsec * 1e-9 -
                      std::chrono::duration<double>(played.time_since_epoch()).count();
  // Two bytes a sample at 48 kHz: 144044 bytes hold (144044 - 44) / 2 / 48000 = 1.5 s of sound.
  EXPECT_NEAR(double(bytes.size() - 44) / 2 / 48000.0, span, 0.05);

  AudioDeviceStop(mic, CaptureProc);
  AudioDeviceStop(speaker, SilentRender);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::vector<float> got;
  {
    std::lock_guard<std::mutex> hold(capture.lock);
    got = capture.first;
  }
  // Its own clock follows the wall clock (48 kHz), within a tenth.
  ASSERT_GT(got.size(), 0u);
  EXPECT_NEAR(double(got.size()) / seconds, 48000.0, 4800.0);
  EXPECT_GT(Goertzel(got, 700, 48000), 0.2);
  // A second frequency must be nearly absent, which tells a tone from noise that is loud
  // everywhere.
  EXPECT_LT(Goertzel(got, 1100, 48000), 0.02);

  std::remove(record.c_str());
  rmdir(folder);
}

}  // namespace
