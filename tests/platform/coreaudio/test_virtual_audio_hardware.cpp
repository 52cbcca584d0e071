// The virtual audio hardware through the public calls: properties, I/O
// procedures on its clock, skew and stalls, hot-plug and default changes
// reaching the listeners.

#include <gtest/gtest.h>
#include <math.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "platform/coreaudio/virtual_audio_hardware.h"

namespace {

// What CaptureProc has heard. The tests read it right after Advance returns and without a lock, so
// they rely on the procedure's calls being over by then.
struct tCapture {
  std::vector<float> first;  // first channel of every frame
  uint32_t calls = 0;
};

// Samples are interleaved, so stepping by the channel count picks channel one of each frame. A
// two-channel period of 512 frames is 4096 bytes, 1024 floats, and adds 512 values. It needs a
// tCapture as data and a buffer with at least one channel.
OSStatus CaptureProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                     AudioBufferList*, const AudioTimeStamp*, void* data) {
  tCapture* c = static_cast<tCapture*>(data);
  ++c->calls;
  const AudioBuffer& b = in->mBuffers[0];
  const float* s = static_cast<const float*>(b.mData);
  for (uint32_t i = 0; i < b.mDataByteSize / 4; i += b.mNumberChannels) c->first.push_back(s[i]);
  return 0;
}

// Plays a ramp that encodes the sample time: frame 48000 comes out as 0.048 on every channel. A
// recorded value therefore tells which frame it was played at, which the recording, mute and echo
// tests build on. It keeps no state, so it is registered with null data.
OSStatus RenderProc(AudioDeviceID, const AudioTimeStamp* now, const AudioBufferList*, const AudioTimeStamp*,
                    AudioBufferList* out, const AudioTimeStamp*, void*) {
  AudioBuffer& b = out->mBuffers[0];
  float* s = static_cast<float*>(b.mData);
  const uint32_t frames = b.mDataByteSize / 4 / b.mNumberChannels;
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < b.mNumberChannels; ++c) s[f * b.mNumberChannels + c] = float(now->mSampleTime + f) * 1e-6f;
  return 0;
}

// Notices in the order they arrive. Hardware notices carry no device id, so they have a list of
// their own; the order within each list is part of what is checked.
struct tEvents {
  std::vector<AudioPropertyID> hardware;
  std::vector<std::pair<AudioDeviceID, AudioPropertyID>> device;
};

OSStatus OnHardware(AudioPropertyID p, void* data) {
  static_cast<tEvents*>(data)->hardware.push_back(p);
  return 0;
}

// Channel and direction are dropped, so a test tells its device notices apart by device and
// property alone.
OSStatus OnDevice(AudioDeviceID d, uint32_t, bool, AudioPropertyID p, void* data) {
  static_cast<tEvents*>(data)->device.push_back({d, p});
  return 0;
}

// Puts hw behind the public AudioHardware and AudioDevice calls for the length of one test, with
// one input and one output device on it. Tests drive time by hand through hw.Advance.
class VirtualAudioHardwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend replaced is kept so that TearDown can put it back.
    previous = AudioHardware_SetBackend(&hw);
    tVirtualAudioHardware::tDeviceSpec mic;
    mic.name = "Desk Microphone";
    mic.channels = 2;
    micId = hw.AddDevice(mic);
    tVirtualAudioHardware::tDeviceSpec spk;
    spk.name = "Desk Speakers";
    spk.input = false;
    spk.channels = 2;
    // Each range begins and ends at the same rate, so exactly 44100 and 48000 are offered and
    // nothing between them.
    spk.ranges = {{44100, 44100}, {48000, 48000}};
    spkId = hw.AddDevice(spk);
  }
  // Runs before the fixture's members are destroyed, so the public calls no longer lead to hw when
  // it goes.
  void TearDown() override { AudioHardware_SetBackend(previous); }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  AudioDeviceID micId = 0, spkId = 0;
};

TEST_F(VirtualAudioHardwareTest, DevicesDefaultsAndProperties) {
  AudioDeviceID ids[8];
  // Size goes in as the room in the buffer and comes back as the bytes written, which is why it is
  // set again before reading a property of another size.
  uint32_t size = sizeof(ids);
  ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDevices, &size, ids), 0);
  EXPECT_EQ(size, 2 * sizeof(AudioDeviceID));
  AudioDeviceID def = 0;
  size = sizeof(def);
  AudioHardwareGetProperty(kAudioHardwarePropertyDefaultInputDevice, &size, &def);
  EXPECT_EQ(def, micId);
  char name[64];
  size = sizeof(name);
  ASSERT_EQ(AudioDeviceGetProperty(spkId, 0, false, kAudioDevicePropertyDeviceName, &size, name), 0);
  EXPECT_STREQ(name, "Desk Speakers");
  AudioStreamBasicDescription f;
  size = sizeof(f);
  ASSERT_EQ(AudioDeviceGetProperty(spkId, 0, false, kAudioDevicePropertyStreamFormat, &size, &f), 0);
  EXPECT_EQ(f.mChannelsPerFrame, 2u);
  // Two interleaved channels of 4-byte floats: 2 * 4 = 8 bytes a frame.
  EXPECT_EQ(f.mBytesPerFrame, 8u);
  // The format just read is sent back with nothing but the rate changed, so the rate alone decides
  // whether it is taken.
  f.mSampleRate = 44100;
  EXPECT_EQ(AudioDeviceSetProperty(spkId, nullptr, 0, false, kAudioDevicePropertyStreamFormat, sizeof(f), &f), 0);
  f.mSampleRate = 16000;  // not offered
  EXPECT_NE(AudioDeviceSetProperty(spkId, nullptr, 0, false, kAudioDevicePropertyStreamFormat, sizeof(f), &f), 0);
  uint32_t mute = 0;
  size = sizeof(mute);
  EXPECT_NE(AudioDeviceGetProperty(micId, 0, true, kAudioDevicePropertyMute, &size, &mute), 0);
  EXPECT_EQ(AudioDeviceGetProperty(spkId, 0, false, kAudioDevicePropertyMute, &size, &mute), 0);
  // The same mute query succeeded just above, so its failure here comes from having no backend.
  AudioHardware_SetBackend(nullptr);
  EXPECT_NE(AudioDeviceGetProperty(spkId, 0, false, kAudioDevicePropertyMute, &size, &mute), 0);
  AudioHardware_SetBackend(&hw);
}

// A device's volume answers in its own direction only, and each device
// keeps its own.
TEST_F(VirtualAudioHardwareTest, VolumeBelongsToTheDeviceAndItsDirection) {
  struct tCase {
    AudioDeviceID* dev;
    bool isInput;
    float value;
    bool taken;
  } cases[] = {
      {&micId, true, 0.4f, true},
      {&spkId, false, 0.6f, true},
      {&micId, false, 0.9f, false},
      {&spkId, true, 0.9f, false},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << *c.dev << (c.isInput ? " input" : " output"));
    EXPECT_EQ(AudioDeviceSetProperty(*c.dev, nullptr, 0, c.isInput, kAudioDevicePropertyVolumeScalar, sizeof(c.value),
                                     &c.value) == 0,
              c.taken);
    float v = 0;
    uint32_t size = sizeof(v);
    EXPECT_EQ(AudioDeviceGetProperty(*c.dev, 0, c.isInput, kAudioDevicePropertyVolumeScalar, &size, &v) == 0, c.taken);
  }
  // Read again only after all four writes. A refused 0.9, or the other device's value, that had
  // leaked into a volume would show here in place of 0.4 or 0.6.
  for (const tCase& c : cases) {
    if (!c.taken) continue;
    float v = 0;
    uint32_t size = sizeof(v);
    ASSERT_EQ(AudioDeviceGetProperty(*c.dev, 0, c.isInput, kAudioDevicePropertyVolumeScalar, &size, &v), 0);
    EXPECT_FLOAT_EQ(v, c.value);
  }
}

TEST_F(VirtualAudioHardwareTest, InputToneAndRecordedOutputFollowTheClock) {
  hw.SetSource(micId, tVirtualAudioHardware::Tone(1000, 0.5, 48000));
  tCapture cap;
  ASSERT_EQ(AudioDeviceAddIOProc(micId, CaptureProc, &cap), 0);
  ASSERT_EQ(AudioDeviceStart(micId, CaptureProc), 0);
  ASSERT_EQ(AudioDeviceAddIOProc(spkId, RenderProc, nullptr), 0);
  ASSERT_EQ(AudioDeviceStart(spkId, RenderProc), 0);
  // One second in steps of 480 frames, each shorter than a 512-frame period: the remainder has to
  // carry over from step to step for any period to run.
  for (int i = 0; i < 100; ++i) hw.Advance(10);
  // 48000 frames due; whole periods of 512 are run.
  EXPECT_EQ(cap.first.size(), 48000u / 512 * 512);
  double peak = 0;
  for (float v : cap.first) peak = std::max(peak, double(fabs(v)));
  EXPECT_NEAR(peak, 0.5, 1e-3);
  // A 1000 Hz tone at 48000 Hz has 48 frames to a cycle. Frame 12 is a quarter of the way through,
  // where the sine is 1 and the sample 0.5.
  EXPECT_NEAR(cap.first[12], 0.5 * sin(2 * M_PI * 1000 * 12 / 48000), 1e-6);
  std::vector<float> rec = hw.Recorded(spkId);
  ASSERT_EQ(rec.size(), cap.first.size());
  // 997 has no factor in common with 512, so the frames checked fall at varying places within a
  // period.
  for (size_t i = 0; i < rec.size(); i += 997) ASSERT_FLOAT_EQ(rec[i], float(i) * 1e-6f);
  AudioDeviceStop(micId, CaptureProc);
  uint32_t calls = cap.calls;
  hw.Advance(100);
  EXPECT_EQ(cap.calls, calls);
  EXPECT_EQ(AudioDeviceRemoveIOProc(micId, CaptureProc), 0);
  // The first removal took the procedure off, so a second one finds nothing and must report an
  // error.
  EXPECT_NE(AudioDeviceRemoveIOProc(micId, CaptureProc), 0);
}

// A muted speaker plays silence from its next period and is heard again
// once unmuted; its mute reads back as set.
TEST_F(VirtualAudioHardwareTest, MutedSpeakerPlaysSilence) {
  ASSERT_EQ(AudioDeviceAddIOProc(spkId, RenderProc, nullptr), 0);
  ASSERT_EQ(AudioDeviceStart(spkId, RenderProc), 0);
  const std::vector<uint32_t> steps = {0, 1, 0};
  std::vector<size_t> from;
  for (uint32_t m : steps) {
    ASSERT_EQ(AudioDeviceSetProperty(spkId, nullptr, 0, false, kAudioDevicePropertyMute, sizeof(m), &m), 0);
    // Starts at a value that is no mute state, so a read that succeeds without writing is noticed.
    uint32_t back = 7, size = sizeof(back);
    ASSERT_EQ(AudioDeviceGetProperty(spkId, 0, false, kAudioDevicePropertyMute, &size, &back), 0);
    EXPECT_EQ(back, m);
    // The recording's length as each step begins marks where the step's frames start.
    from.push_back(hw.Recorded(spkId).size());
    hw.Advance(50);
  }
  const std::vector<float> rec = hw.Recorded(spkId);
  // The end closes the last step, so step k covers from[k] up to from[k + 1]. With periods of 512,
  // 50 ms is 2400 frames and the marks are 0, 2048, 4608 and 7168.
  from.push_back(rec.size());
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_GT(from[k + 1], from[k]) << "periods ran";
    // The index doubles as the sample time, because silence is recorded too and the clock runs on
    // through it. After unmuting, the ramp resumes at i and not where it broke off.
    for (size_t i = from[k]; i < from[k + 1]; ++i)
      ASSERT_FLOAT_EQ(rec[i], steps[k] ? 0.0f : float(i) * 1e-6f) << "frame " << i;
  }
  AudioDeviceStop(spkId, RenderProc);
  AudioDeviceRemoveIOProc(spkId, RenderProc);
}

// A speaker told not to record keeps nothing of what it plays, however
// long it runs, and records again from where it is told to.
TEST_F(VirtualAudioHardwareTest, ASpeakerNotRecordingKeepsNothing) {
  ASSERT_EQ(AudioDeviceAddIOProc(spkId, RenderProc, nullptr), 0);
  ASSERT_EQ(AudioDeviceStart(spkId, RenderProc), 0);
  hw.Advance(100);
  ASSERT_GT(hw.Recorded(spkId).size(), 0u);
  hw.SetRecording(spkId, false);
  EXPECT_TRUE(hw.Recorded(spkId).empty()) << "what was kept is let go";
  // Six seconds, 288000 frames. The 100 ms played before more than make up for the period left
  // unfinished, so the count below reaches 48000 * 6.
  for (int i = 0; i < 600; ++i) hw.Advance(10);
  EXPECT_TRUE(hw.Recorded(spkId).empty());
  const uint64_t ran = hw.FramesRun(spkId);
  EXPECT_GE(ran, 48000u * 6) << "the speaker played on";
  hw.SetRecording(spkId, true);
  hw.Advance(100);
  const std::vector<float> rec = hw.Recorded(spkId);
  ASSERT_FALSE(rec.empty());
  // Index 0 is no longer frame 0 here. The ramp shows the frame's true time, which must be the
  // count of frames run when recording was switched on.
  EXPECT_FLOAT_EQ(rec[0], float(ran) * 1e-6f) << "recorded from the frame it was told";
  AudioDeviceStop(spkId, RenderProc);
  AudioDeviceRemoveIOProc(spkId, RenderProc);
}

// Shared by the test, the clock thread and the stopping thread, hence atomic. The procedure sets
// inside and finished; the test sets release to let it go.
struct tSlowProc {
  std::atomic<bool> inside{false}, release{false}, finished{false};
};

OSStatus SlowProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                  AudioBufferList*, const AudioTimeStamp*, void* data) {
  tSlowProc* p = static_cast<tSlowProc*>(data);
  p->inside = true;
  while (!p->release) std::this_thread::yield();
  p->finished = true;
  return 0;
}

// Stop and RemoveIOProc return only once a call in flight has finished: the
// owner may free what its procedure uses as soon as they return.
TEST_F(VirtualAudioHardwareTest, StopWaitsForTheCallInFlight) {
  // The second pass removes a procedure that is still started, so RemoveIOProc has to wait by
  // itself, without a Stop before it.
  for (bool remove : {false, true}) {
    tSlowProc slow;
    ASSERT_EQ(AudioDeviceAddIOProc(spkId, SlowProc, &slow), 0);
    ASSERT_EQ(AudioDeviceStart(spkId, SlowProc), 0);
    // Advance does not return while the procedure is held, so it needs a thread of its own.
    // Release stays true once set, so calls for later periods pass straight through.
    std::thread clock([&] { hw.Advance(50); });
    while (!slow.inside) std::this_thread::yield();
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
      if (remove) EXPECT_EQ(AudioDeviceRemoveIOProc(spkId, SlowProc), 0);
      else EXPECT_EQ(AudioDeviceStop(spkId, SlowProc), 0);
      // Checked on the stopping thread straight after the call returns, the earliest moment an
      // owner could free the data.
      EXPECT_TRUE(slow.finished.load());
      returned = true;
    });
    // Gives a call that does not wait the time to return. A stopping thread that is slow to start
    // cannot make the check below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    // Must come before the joins: until then the procedure spins and neither thread can end.
    slow.release = true;
    stopper.join();
    clock.join();
    EXPECT_TRUE(returned.load());
    // Stop leaves the procedure registered with a pointer to slow, so it is removed before slow
    // goes out of scope and the next pass adds it again.
    if (!remove) EXPECT_EQ(AudioDeviceRemoveIOProc(spkId, SlowProc), 0);
  }
}

TEST_F(VirtualAudioHardwareTest, SkewAndStallsChangeTheFramesDelivered) {
  tCapture a;
  AudioDeviceAddIOProc(micId, CaptureProc, &a);
  AudioDeviceStart(micId, CaptureProc);
  AudioDeviceAddIOProc(spkId, RenderProc, nullptr);
  AudioDeviceStart(spkId, RenderProc);
  // At 48000 Hz, 480 frames are 10 ms, so one unskewed step is one period.
  hw.SetPeriodFrames(micId, 480);
  hw.SetPeriodFrames(spkId, 480);
  hw.SetSkewPpm(micId, 200);
  for (int i = 0; i < 1000; ++i) hw.Advance(10);  // 10 s
  // 200 ppm of 480000 is 96 frames, so 480096 are expected. Frames run in whole periods, hence the
  // tolerance of one period.
  EXPECT_NEAR(double(hw.FramesRun(micId)), 480000 * 1.0002, 480);
  EXPECT_NEAR(double(hw.FramesRun(spkId)), 480000, 480);
  const uint64_t before = hw.FramesRun(spkId);
  hw.Stall(spkId, 50);
  for (int i = 0; i < 10; ++i) hw.Advance(10);
  // 100 ms are 4800 frames, of which the 50 ms stall takes 2400. They are lost, not caught up
  // afterwards.
  EXPECT_NEAR(double(hw.FramesRun(spkId) - before), 4800 - 2400, 480);
}

TEST_F(VirtualAudioHardwareTest, HotPlugAndDefaultChangesReachListeners) {
  tEvents ev;
  AudioHardwareAddPropertyListener(kAudioHardwarePropertyDevices, OnHardware, &ev);
  AudioHardwareAddPropertyListener(kAudioHardwarePropertyDefaultInputDevice, OnHardware, &ev);
  AudioDeviceAddPropertyListener(micId, 0, true, kAudioDevicePropertyDeviceIsAlive, OnDevice, &ev);
  // Listens on channel 1, the channel whose volume is set below.
  AudioDeviceAddPropertyListener(micId, 1, true, kAudioDevicePropertyVolumeScalar, OnDevice, &ev);

  tVirtualAudioHardware::tDeviceSpec usb;
  usb.name = "USB Headset";
  usb.builtIn = false;
  AudioDeviceID usbId = hw.AddDevice(usb);
  // Compares the whole list: plugging in sends one notice and leaves the default input alone.
  ASSERT_EQ(ev.hardware, std::vector<AudioPropertyID>{kAudioHardwarePropertyDevices});
  uint32_t transport = 0, size = sizeof(transport);
  AudioDeviceGetProperty(usbId, 0, true, kAudioDevicePropertyTransportType, &size, &transport);
  EXPECT_NE(transport, uint32_t(kAudioDeviceTransportTypeBuiltIn));

  hw.SetDefault(true, usbId);
  EXPECT_EQ(ev.hardware.back(), kAudioHardwarePropertyDefaultInputDevice);

  float v = 0.25f;
  AudioDeviceSetProperty(micId, nullptr, 1, true, kAudioDevicePropertyVolumeScalar, sizeof(v), &v);
  ASSERT_EQ(ev.device.size(), 1u);
  EXPECT_EQ(ev.device[0].second, kAudioDevicePropertyVolumeScalar);

  // Cleared so that the comparison below sees the notices of the removal alone, the device list
  // first and then the default.
  ev.hardware.clear();
  hw.RemoveDevice(usbId);  // the default vanishes: another input takes over
  EXPECT_EQ(ev.hardware, (std::vector<AudioPropertyID>{kAudioHardwarePropertyDevices,
                                                       kAudioHardwarePropertyDefaultInputDevice}));
  AudioDeviceID def = 0;
  size = sizeof(def);
  AudioHardwareGetProperty(kAudioHardwarePropertyDefaultInputDevice, &size, &def);
  EXPECT_EQ(def, micId);

  hw.RemoveDevice(micId);
  // The notice reaches its listener even though the device is being taken away; from then on its
  // id answers with a bad-device error.
  EXPECT_EQ(ev.device.back(), std::make_pair(micId, AudioPropertyID(kAudioDevicePropertyDeviceIsAlive)));
  char name[32];
  size = sizeof(name);
  EXPECT_EQ(AudioDeviceGetProperty(micId, 0, true, kAudioDevicePropertyDeviceName, &size, name),
            kAudioHardwareBadDeviceError);
  size = sizeof(def);
  AudioHardwareGetProperty(kAudioHardwarePropertyDefaultInputDevice, &size, &def);
  EXPECT_EQ(def, 0u);  // no input left
  // A listener can still be taken off after its device has gone.
  EXPECT_EQ(AudioDeviceRemovePropertyListener(micId, 0, true, kAudioDevicePropertyDeviceIsAlive, OnDevice), 0);
}

}  // namespace

TEST_F(VirtualAudioHardwareTest, EchoPairPlaysTheSpeakerBackThroughItsPath) {
  // The speaker ramps up by 1e-6 a frame; the microphone hears half of it,
  // 601 frames later (more than a period), over its own constant source.
  hw.SetSource(micId, [](uint64_t, uint32_t) { return 0.01f; });
  // Tap 1 of the path holds the 0.5, so the echo comes 600 + 1 frames late. Frame 1000 hears
  // speaker frame 399: 0.01 + 0.5 * 0.000399 = 0.0101995.
  hw.SetEchoPair(micId, spkId, 600, {0.0f, 0.5f});
  tCapture cap;
  ASSERT_EQ(AudioDeviceAddIOProc(spkId, RenderProc, nullptr), 0);
  ASSERT_EQ(AudioDeviceAddIOProc(micId, CaptureProc, &cap), 0);
  ASSERT_EQ(AudioDeviceStart(spkId, RenderProc), 0);
  ASSERT_EQ(AudioDeviceStart(micId, CaptureProc), 0);
  hw.Advance(100);
  // 100 ms are 4800 frames, nine whole periods or 4608, enough to reach frame 4500 below.
  ASSERT_GE(cap.first.size(), 4600u);
  EXPECT_FLOAT_EQ(cap.first[500], 0.01f);  // before the echo arrives
  for (size_t f : {size_t(1000), size_t(3000), size_t(4500)})
    EXPECT_NEAR(cap.first[f], 0.01f + 0.5f * float(f - 601) * 1e-6f, 1e-6f) << f;
}

TEST_F(VirtualAudioHardwareTest, WavSinkAndSourceRoundTripAndBadFilesAreRefused) {
  ASSERT_EQ(AudioDeviceAddIOProc(spkId, RenderProc, nullptr), 0);
  ASSERT_EQ(AudioDeviceStart(spkId, RenderProc), 0);
  hw.Advance(20);
  const std::vector<float> played = hw.Recorded(spkId);
  ASSERT_FALSE(played.empty());
  const std::string path = ::testing::TempDir() + "virtual_speaker.wav";
  ASSERT_TRUE(hw.WriteRecorded(spkId, path));
  EXPECT_FALSE(hw.WriteRecorded(micId, path + ".mic"));  // not an output
  tVirtualAudioHardware::tSource source = tVirtualAudioHardware::WavFile(path);
  ASSERT_TRUE(source);
  // One step of a 16-bit sample is the most that the trip through the file may change.
  for (size_t f = 0; f < played.size(); f += 97) EXPECT_NEAR(source(f, 0), played[f], 1.0 / 32767) << f;
  EXPECT_NEAR(source(played.size() + 5, 0), played[5], 1.0 / 32767);  // repeats

  // Written again after more playing (appended), and again after the file
  // went or was cut (written whole): each time the whole of what was played.
  for (int round = 0; round < 4; ++round) {
    hw.Advance(30);
    if (round == 2) ::remove(path.c_str());
    if (round == 3) {
      // 100 bytes keep the 44-byte header and 28 samples, so the file still looks like a recording
      // but is far too short to append to.
      ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    }
    ASSERT_TRUE(hw.WriteRecorded(spkId, path)) << round;
    const std::vector<float> now = hw.Recorded(spkId);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A 44-byte header, then one 16-bit sample per frame: 2048 frames make 4140 bytes.
    EXPECT_EQ(size_t(st.st_size), 44 + 2 * now.size()) << round;
    tVirtualAudioHardware::tSource again = tVirtualAudioHardware::WavFile(path);
    ASSERT_TRUE(again) << round;
    for (size_t f = 0; f < now.size(); f += 31) ASSERT_NEAR(again(f, 0), now[f], 1.0 / 32767) << round << " " << f;
    // The frame after the last wraps round to the first. Stale samples left at the end of the file
    // would be heard here instead.
    EXPECT_NEAR(again(now.size(), 0), now[0], 1.0 / 32767) << round;  // no more frames than played
  }

  EXPECT_FALSE(tVirtualAudioHardware::WavFile(path + ".missing"));
  const std::string bad = ::testing::TempDir() + "virtual_bad.wav";
  // The lengths are given because the bodies hold zero bytes, at which a plain literal would be
  // cut. They are a header with nothing after it, plain text, and a data chunk that claims far
  // more than the file holds.
  for (const std::string& body : {std::string("RIFF\x10\0\0\0WAVE", 12), std::string("not a wave file at all"),
                                  std::string("RIFF\0\0\0\0WAVEdata\xff\xff\xff\x7f", 20)}) {
    FILE* f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
    EXPECT_FALSE(tVirtualAudioHardware::WavFile(bad));
  }
}

TEST_F(VirtualAudioHardwareTest, JitterDelaysPeriodsButLosesNoFrames) {
  tCapture jittered;
  // A period as long as the step would bring exactly one call each time without jitter, so any
  // other count below comes from the delay.
  hw.SetPeriodFrames(micId, 480);
  hw.SetJitter(micId, 25, 7);
  ASSERT_EQ(AudioDeviceAddIOProc(micId, CaptureProc, &jittered), 0);
  ASSERT_EQ(AudioDeviceStart(micId, CaptureProc), 0);
  std::vector<uint32_t> perStep;
  for (int i = 0; i < 200; ++i) {
    const uint32_t before = jittered.calls;
    hw.Advance(10);
    perStep.push_back(jittered.calls - before);
  }
  // Some steps bring nothing, some more than one period; 2 s of frames less
  // at most the 25 ms still held back.
  EXPECT_NE(std::count(perStep.begin(), perStep.end(), 0u), 0);
  EXPECT_NE(std::count_if(perStep.begin(), perStep.end(), [](uint32_t n) { return n > 1; }), 0);
  // 96000 frames are due; 25 ms held back are 1200 and one unfinished period 480, which leaves at
  // least 94320.
  EXPECT_GE(jittered.first.size(), 2u * 48000 - 25 * 48 - 480);
  EXPECT_LE(jittered.first.size(), 2u * 48000);
}
