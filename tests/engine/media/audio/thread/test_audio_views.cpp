// The three views of the audio thread: each operation reaches the thread's
// own, the interface-type operations answer for the one type offered, and
// Delete ends the thread object.

#include <gtest/gtest.h>
#include <string.h>

#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/audio_views.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/audio/thread/audio_thread_fakes.h"

namespace {

// Installs a virtual audio backend holding two microphones, then drives one audio thread through
// the device and control views handed out by its root object. Changes made through a view are read
// back from the thread, and errors raised through the root show up as the thread's last error. The
// root's Delete ends the thread together with its views, so it comes last and no pointer taken
// from them may be used afterwards.
class AudioViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    // The order matters: the first device is later expected as the default, the second as
    // names[1].
    for (const char* name : {"Built-in Microphone", "USB Headset"}) audio_test::AddDevice(hw, name, true);
  }
  void TearDown() override { AudioHardware_SetBackend(previous); }

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tFakeElapsedTimer clock;
  tFakeAudioNotificationSink sink;
};

}  // namespace

TEST_F(AudioViewsTest, ViewsReachTheThread) {
  tAudioThread* thread = new tAudioThread(&clock, &sink, nullptr);
  tSpeechEnh* root = thread->GetSpeechEnh();
  ASSERT_NE(root, nullptr);
  tiAudioDevices* devices = root->GetDeviceInterface();
  tiAudioControl* control = root->GetControlInterface();
  ASSERT_NE(devices, nullptr);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(root->GetMicAutoDetect(), thread->GetMicAutoDetect());
  EXPECT_EQ(root->GetHookPoint(3), thread->GetHookPoint(3));
  // Index 6 yields null and leaves -2 as the last error, which the next check reads from the
  // thread.
  EXPECT_EQ(root->GetHookPoint(6), nullptr);
  EXPECT_EQ(thread->GetLastError(), -2);
  ASSERT_NE(root->GetVersion(), nullptr);
  EXPECT_GT(strlen(root->GetVersion()), 0u);

  char names[4][256];
  // The result counts the devices found, not the four rows of room.
  EXPECT_EQ(devices->EnumInputDeviceNames(4, names, 0), 2);
  EXPECT_STREQ(names[1], "USB Headset");
  ASSERT_TRUE(devices->SetCaptureDeviceName("USB Headset"));
  EXPECT_STREQ(thread->GetCaptureDeviceName(), "USB Headset");
  EXPECT_STREQ(devices->GetCaptureDeviceName(), "USB Headset");
  EXPECT_STREQ(devices->GetDefaultCaptureDeviceName(), "Built-in Microphone");
  // An unsupported type still gets a printable name rather than null.
  struct {
    int type;
    bool supported;
    const char* name;
  } types[] = {{7, true, "Core Audio (MacOS X)"}, {0, false, "Unknown interface"}, {3, false, "Unknown interface"}};
  for (const auto& t : types) {
    EXPECT_EQ(devices->IsAudioInterfaceTypeSupported(t.type), t.supported) << t.type;
    EXPECT_STREQ(devices->GetAudioInterfaceTypeName(t.type), t.name) << t.type;
  }
  int list[2] = {0, 0};
  // A null list still returns the count, so a caller can size its array first.
  EXPECT_EQ(devices->EnumAudioInterfaceTypes(nullptr), 1);
  EXPECT_EQ(devices->EnumAudioInterfaceTypes(list), 1);
  EXPECT_EQ(list[0], 7);
  EXPECT_EQ(devices->GetAdvControlCount(2), 0);

  tsWexlanaParams params = {};
  params.mask = kWexMode;
  ASSERT_TRUE(control->GetWexlanaParams(&params));
  EXPECT_EQ(params.mode, thread->GetMode());
  control->RunGainControl(false);
  EXPECT_FALSE(control->IsGainControlRunning());
  EXPECT_FALSE(thread->IsGainControlRunning());
  EXPECT_FALSE(control->IsThreadRunning());
  ASSERT_EQ(control->Start(), 0);
  EXPECT_TRUE(control->IsThreadRunning());
  EXPECT_TRUE(control->Stop());
  root->Delete();  // the thread and its views are gone
}
