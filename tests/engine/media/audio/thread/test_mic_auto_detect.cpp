// Microphone auto-detection on the virtual hardware: the steps and progress
// of a run over one and three microphones, what it restores, and refusals.

#include <gtest/gtest.h>

#include <mutex>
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
  bool Run(tMicAutoDetect* detect, tProgress* progress) {
    if (!detect->Start(progress)) return false;
    return Event_Wait(detect->GetDoneEvent(), 20000) == 1;
  }
};

}  // namespace

TEST_F(MicAutoDetectTest, ThreeMicrophonesTakeFourStepsAndRestoreEverything) {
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
  EXPECT_EQ(detect->GetTotalSteps(), 4);
  // Two steps per probed device (the first one is not probed), one
  // sub-step each: no advanced controls.
  const std::vector<int32_t> expected = {0, 25, 25, 50, 75, 75, 100};
  EXPECT_EQ(progress.values, expected);
  EXPECT_EQ(progress.completed, 1);
  ASSERT_EQ(detect->GetDeviceCount(), 3u);
  EXPECT_STREQ(detect->GetDeviceName(1), "USB Headset");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(detect->GetRow(i)->channelCount, 0u);
    EXPECT_EQ(detect->GetRow(i)->line2Probed, 0);  // no recording lines
  }
  // Nothing measured a level: no choice.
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

TEST_F(MicAutoDetectTest, OneMicrophoneEndsAtOnce) {
  Add("Built-in Microphone", true);
  Make();
  tProgress progress;
  ASSERT_TRUE(Run(thread->GetMicAutoDetect(), &progress));
  EXPECT_EQ(thread->GetMicAutoDetect()->GetTotalSteps(), 0);
  EXPECT_EQ(progress.values, std::vector<int32_t>({0}));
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
