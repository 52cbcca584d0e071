// The device set on the virtual hardware: stable display names, look-ups,
// counts and capabilities, and hot-plug, default and volume changes reaching
// the audio thread and the notification sink.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/media/audio/device/core_audio_device_set.h"
#include "platform/coreaudio/virtual_audio_hardware.h"

namespace {

// Records what the device set announces on both of its outward interfaces, so a test can compare
// counts and the latest entry right after changing the hardware.
class tEvents : public tiAudioDeviceNotify, public tiAudioNotificationSink {
 public:
  int OnCaptureData(const int16_t*, uint32_t, int32_t, int32_t, uint64_t) override { return 0; }
  int OnRenderData(int16_t*, uint32_t) override { return 0; }
  void OnDefaultDeviceChange() override { ++defaults; }
  void OnDeviceListChange() override { ++lists; }
  void OnDeviceGone(bool capture) override { gone.push_back(capture); }
  void OnIOInterruption(bool) override {}
  // The record is read as 32-bit words: the first is its size in bytes, the second its code. Words
  // 4 and 5 exist only from 24 bytes on (six words), so a shorter record gets -1 for device and
  // gain instead of a read past its end.
  int Post(const void* record) override {
    const int32_t* r = static_cast<const int32_t*>(record);
    posted.push_back({r[1], r[0] >= 24 ? r[4] : -1, r[0] >= 24 ? r[5] : -1});
    return 1;
  }
  int defaults = 0, lists = 0;
  std::vector<bool> gone;
  struct tPost {
    int32_t code, device, gain;
  };
  std::vector<tPost> posted;
};

class DeviceSetTest : public ::testing::Test {
 protected:
  void SetUp() override { previous = AudioHardware_SetBackend(&hw); }
  // The set is destroyed first, while the virtual hardware it was built on is still installed;
  // only then does the earlier back-end return.
  void TearDown() override {
    set.reset();
    AudioHardware_SetBackend(previous);
  }
  AudioDeviceID Add(const char* name, bool input, const char* uid = "") {
    tVirtualAudioHardware::tDeviceSpec s;
    s.name = name;
    s.input = input;
    s.uid = uid;
    return hw.AddDevice(s);
  }
  // Devices added before this call are there when the set is built; later ones reach it as
  // hot-plug changes. The one events object is passed twice, as audio thread notify and as
  // notification sink.
  void Make() { set.reset(new tCoreAudioDeviceWrapper(&events, &clock, nullptr, &events)); }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tElapsedTimer clock;
  tEvents events;
  std::unique_ptr<tCoreAudioDeviceWrapper> set;
};

TEST_F(DeviceSetTest, EqualNamesGetSuffixesThatStay) {
  AudioDeviceID a = Add("USB Audio", true, "usb-1");
  Add("USB Audio", true, "usb-2");
  Add("Speakers", false);
  Make();
  char names[4][256];
  ASSERT_EQ(set->EnumDeviceNames(true, 4, names, 0), 2);
  EXPECT_STREQ(names[0], "USB Audio");
  EXPECT_STREQ(names[1], "USB Audio (2)");
  // Removing the unsuffixed device must not rename the other: it moves to index 0 but is still
  // "USB Audio (2)".
  hw.RemoveDevice(a);
  ASSERT_EQ(set->EnumDeviceNames(true, 4, names, 0), 1);
  EXPECT_STREQ(names[0], "USB Audio (2)");
  // With no room and a null buffer the call only counts, here the one output.
  EXPECT_EQ(set->EnumDeviceNames(false, 0, nullptr, 0), 1);
}

TEST_F(DeviceSetTest, ReplacedDeviceKeepsItsNameAndPlace) {
  Add("Mic", true, "mic-uid");
  AudioDeviceID b = Add("Headset", true, "hs-uid");
  Add("Other", true, "o-uid");
  Make();
  ASSERT_EQ(set->GetCount(), 3u);
  // The uid is what the old and the new headset share, since the id changes; the name must come
  // back without a " (2)".
  hw.RemoveDevice(b);
  // The same headset comes back under a new id (at the end of the system list).
  AudioDeviceID b2 = Add("Headset", true, "hs-uid");
  set->NotificationDeviceListChanged();
  bool found = false;
  for (uint32_t i = 0; i < set->GetCount(); ++i)
    if (set->GetRecord(i).id == b2) {
      EXPECT_STREQ(set->GetRecord(i).displayName, "Headset");
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(DeviceSetTest, LookUpsCountsAndCapabilities) {
  Make();
  // Starts at a value that is not expected, so the 0 below proves the call wrote it.
  uint32_t caps = 99;
  set->GetDeviceCapabilities(&caps);
  EXPECT_EQ(caps, 0u);
  AudioDeviceID m1 = Add("Mic One", true), m2 = Add("Mic Two", true);
  Add("Mic Three", true);
  set->GetDeviceCapabilities(&caps);
  // Three inputs still give 0x1: the value tells that a direction is present, not how many devices
  // it has. An output adds 0x100, making 0x101.
  EXPECT_EQ(caps, 0x1u);
  AudioDeviceID spk = Add("Speakers", false);
  set->GetDeviceCapabilities(&caps);
  EXPECT_EQ(caps, 0x101u);
  uint32_t id = 0;
  char name[256];
  ASSERT_TRUE(set->FindDevice(true, nullptr, 0, &id, name));
  EXPECT_EQ(id, m1);  // the system default
  hw.SetDefault(true, m2);
  ASSERT_TRUE(set->FindDevice(true, nullptr, 0, &id, name));
  EXPECT_EQ(id, m2);
  ASSERT_TRUE(set->FindDevice(true, "Mic Three", 0, &id, name));
  EXPECT_STREQ(name, "Mic Three");
  EXPECT_FALSE(set->FindDevice(true, "Speakers", 0, &id, name));  // wrong direction
  EXPECT_TRUE(set->FindDevice(false, nullptr, spk, &id, name));
  char names[2][256];
  // The last argument is the index to start from: 1 skips "Mic One", and the two slots take the
  // rest.
  ASSERT_EQ(set->EnumDeviceNames(true, 2, names, 1), 2);
  EXPECT_STREQ(names[0], "Mic Two");
  EXPECT_STREQ(names[1], "Mic Three");
  EXPECT_EQ(set->EnumDeviceNames(true, 0, nullptr, 0), 3);
  EXPECT_STREQ(AudioInterface_GetName(7), "Core Audio (MacOS X)");
  EXPECT_FALSE(AudioInterface_IsSupported(3));
}

TEST_F(DeviceSetTest, HotPlugDefaultAndVolumeChangesAreAnnounced) {
  AudioDeviceID mic = Add("Mic", true);
  AudioDeviceID spk = Add("Speakers", false);
  Make();
  EXPECT_EQ(set->GetInputDevice()->GetDeviceId(), mic);
  EXPECT_EQ(set->GetOutputDevice()->GetDeviceId(), spk);
  AudioDeviceID usb = Add("USB Mic", true);
  // The change is announced before AddDevice returns, so nothing has to be waited for or pumped.
  EXPECT_EQ(events.lists, 1);
  ASSERT_FALSE(events.posted.empty());
  EXPECT_EQ(events.posted.back().code, 1);
  hw.SetDefault(true, usb);
  EXPECT_EQ(events.defaults, 1);
  EXPECT_EQ(events.posted.back().code, 2);
  float v = 0.5f;
  AudioDeviceSetProperty(spk, nullptr, 0, false, kAudioDevicePropertyVolumeScalar, sizeof(v), &v);
  EXPECT_EQ(events.posted.back().code, 10);
  EXPECT_EQ(events.posted.back().device, 3);
  // 0.5 * 65535 is 32767.5, cut to 32767.
  EXPECT_EQ(events.posted.back().gain, 32767);
  // The default has already moved to the USB microphone, yet the input is expected to be still on
  // this one, so its loss is reported, with true for capture.
  hw.RemoveDevice(mic);  // the bound input vanishes
  ASSERT_FALSE(events.gone.empty());
  EXPECT_TRUE(events.gone.back());
}

}  // namespace
