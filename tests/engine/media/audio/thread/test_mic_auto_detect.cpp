// Microphone auto-detection on the virtual hardware: every microphone
// probed and its level measured, the loudest chosen and applied, the steps
// and progress of a run over one and three microphones, what it restores,
// and refusals.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/mic_auto_detect.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"

namespace {

class tProgress : public tiMicAutoDetectSink {
 public:
  void OnProgress(int32_t percent) override {
    std::lock_guard<std::mutex> hold(lock);
    values.push_back(percent);
  }
  void OnComplete() override {
    std::lock_guard<std::mutex> hold(lock);
    ++completed;
  }
  std::mutex lock;
  std::vector<int32_t> values;
  int completed = 0;
};

class MicAutoDetectTest : public audio_test::tVirtualThreadTest {
 protected:
  // The devices' clocks run in real time while a run measures levels.
  bool Run(tMicAutoDetect* detect, tProgress* progress) {
    if (!detect->Start(progress)) return false;
    std::atomic<bool> done{false};
    std::thread pump([&] {
      while (!done) {
        hw.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const bool ended = Event_Wait(detect->GetDoneEvent(), 60000) == 1;
    done = true;
    pump.join();
    return ended;
  }
  AudioDeviceID AddMic(const char* name, double amplitude) {
    AudioDeviceID id = Add(name, true);
    if (amplitude > 0) hw.SetSource(id, tVirtualAudioHardware::Tone(500, amplitude, 16000));
    return id;
  }
};

}  // namespace

TEST_F(MicAutoDetectTest, EveryMicrophoneIsMeasuredAndTheLoudestChosen) {
  // Levels are the loudest 16-bit sample: 0.05, 0.8 and 0.3 of full scale.
  struct {
    const char* name;
    double amplitude;
  } mics[] = {{"Built-in Microphone", 0.05}, {"USB Headset", 0.8}, {"Webcam", 0.3}};
  AudioDeviceID ids[3];
  for (int i = 0; i < 3; ++i) ids[i] = AddMic(mics[i].name, mics[i].amplitude);
  Add("Built-in Output", false);
  Make();
  tMicAutoDetect* detect = thread->GetMicAutoDetect();
  tProgress progress;
  ASSERT_TRUE(Run(detect, &progress));
  ASSERT_EQ(detect->GetDeviceCount(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(detect->GetDeviceName(i), mics[i].name);
    EXPECT_NEAR(detect->GetRow(i)->line1Level, mics[i].amplitude * 32767, 0.02 * 32767) << mics[i].name;
  }
  // The default (first) is too quiet; the headset is loud enough.
  EXPECT_EQ(detect->GetSelectedIndex(), 1);
  EXPECT_STREQ(detect->GetSelectedDeviceName(), "USB Headset");
  EXPECT_EQ(detect->GetSelectedLine(), 1);
  EXPECT_EQ(detect->GetChannelStates(nullptr, 0, 0), 0);  // no input switches
  EXPECT_EQ(progress.completed, 1);
  EXPECT_FALSE(thread->IsThreadRunning());  // the probe's capture is over
  EXPECT_EQ(thread->Capture().GetName(), nullptr);
  EXPECT_TRUE(detect->ApplyResult());
  EXPECT_STREQ(thread->Capture().GetName(), "USB Headset");

  // None loud enough: measured, no choice.
  hw.SetSource(ids[1], tVirtualAudioHardware::Tone(500, 0.1, 16000));
  ASSERT_TRUE(Run(detect, nullptr));
  EXPECT_NEAR(detect->GetRow(1)->line1Level, 0.1 * 32767, 0.02 * 32767);
  EXPECT_EQ(detect->GetSelectedIndex(), -1);
  EXPECT_FALSE(detect->ApplyResult());
}

TEST_F(MicAutoDetectTest, ThreeMicrophonesTakeSixStepsAndRestoreEverything) {
  Add("Built-in Microphone", true);
  Add("USB Headset", true);
  Add("Webcam", true);
  Add("Built-in Output", false);
  Make();
  ASSERT_TRUE(thread->SetMode(2));
  // A probed device's gain, set beforehand.
  ASSERT_TRUE(thread->SetCaptureDeviceName("USB Headset"));
  ASSERT_TRUE(thread->SetMicGain(30000));
  ASSERT_TRUE(thread->SetCaptureDeviceName(nullptr));
  tMicAutoDetect* detect = thread->GetMicAutoDetect();
  ASSERT_NE(detect, nullptr);
  EXPECT_FALSE(detect->IsRunning());
  tProgress progress;
  ASSERT_TRUE(Run(detect, &progress));
  EXPECT_FALSE(detect->IsRunning());
  EXPECT_EQ(detect->GetTotalSteps(), 6);
  // Two steps per device, every one probed, one sub-step each: no advanced
  // controls.
  const std::vector<int32_t> expected = {0, 16, 16, 32, 48, 48, 64, 80, 80, 100};
  EXPECT_EQ(progress.values, expected);
  EXPECT_EQ(progress.completed, 1);
  ASSERT_EQ(detect->GetDeviceCount(), 3u);
  EXPECT_STREQ(detect->GetDeviceName(1), "USB Headset");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(detect->GetRow(i)->channelCount, 0u);
    EXPECT_EQ(detect->GetRow(i)->line2Probed, 0);  // no recording lines
    EXPECT_EQ(detect->GetRow(i)->line1Level, 0u);  // silent microphones
  }
  // Nothing loud enough: no choice.
  EXPECT_EQ(detect->GetSelectedIndex(), -1);
  EXPECT_EQ(detect->GetSelectedDeviceName(), nullptr);
  EXPECT_FALSE(detect->ApplyResult());
  int32_t entries[4][2];
  EXPECT_EQ(detect->GetChannelStates(nullptr, 0, 0), 0);
  EXPECT_EQ(detect->GetChannelStates(entries, 4, 0), 0);
  EXPECT_EQ(detect->GetSelectedLine(), 1);
  // Mode, device choice and gain as before.
  EXPECT_EQ(thread->GetMode(), 2);
  EXPECT_EQ(thread->Capture().GetName(), nullptr);
  EXPECT_STREQ(thread->GetCaptureDeviceName(), "Built-in Microphone");
  // The probe ran it at full gain and put it back.
  ASSERT_TRUE(thread->SetCaptureDeviceName("USB Headset"));
  clock.ms += 3000;  // past the device's volume cache
  EXPECT_NEAR(thread->GetMicGain(), 30000, 2);
}

TEST_F(MicAutoDetectTest, OneMicrophoneIsProbedToo) {
  Add("Built-in Microphone", true);
  Make();
  tProgress progress;
  ASSERT_TRUE(Run(thread->GetMicAutoDetect(), &progress));
  EXPECT_EQ(thread->GetMicAutoDetect()->GetTotalSteps(), 2);
  EXPECT_EQ(progress.values, std::vector<int32_t>({0, 50, 50, 100}));
  EXPECT_EQ(progress.completed, 1);
  EXPECT_EQ(thread->GetMicAutoDetect()->GetSelectedIndex(), -1);
  // A second run replaces the results.
  ASSERT_TRUE(Run(thread->GetMicAutoDetect(), nullptr));
  EXPECT_EQ(thread->GetMicAutoDetect()->GetDeviceCount(), 1u);
}

TEST_F(MicAutoDetectTest, RefusedWhileRunningOrWithoutMicrophones) {
  Add("Built-in Output", false);
  Make();
  tMicAutoDetect* detect = thread->GetMicAutoDetect();
  EXPECT_FALSE(detect->Start(nullptr));
  EXPECT_EQ(thread->GetLastError(), -3);
  EXPECT_FALSE(detect->IsRunning());

  Add("Built-in Microphone", true);
  Add("USB Headset", true);
  thread->OnDeviceListChange();
  ASSERT_EQ(thread->Start(), 0);
  EXPECT_FALSE(detect->Start(nullptr));
  EXPECT_EQ(thread->GetLastError(), -9);
  EXPECT_FALSE(detect->IsRunning());
  thread->Stop();
}
