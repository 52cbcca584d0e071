// The engine as installed, with no table set: its codec list offers MP2
// (16 kHz, 72 ms frames) and neither AAC nor MP3; AAC and MP3 join the list
// once their classes have a set (here the test sets through their test hook).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/codecs/mpegaudio/classes/aac_classes.h"
#include "engine/media/core/hx.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/temp_folder.h"

namespace {

// A started engine on virtual audio and its codec list, by name.
class EngineList : public testing::Test {
 protected:
  void SetUp() override {
    m_previous = AudioHardware_SetBackend(&m_hw);
    ASSERT_EQ(HX_OK, HX_SetLogPath(m_logs.path().c_str()));
    ASSERT_EQ(HX_OK, HX_Init());
    m_started = true;
  }
  void TearDown() override {
    if (m_started) EXPECT_EQ(HX_OK, HX_Exit());
    AudioHardware_SetBackend(m_previous);
  }
  void List() {
    uint32_t count = 0;
    ASSERT_EQ(HX_OK, HXVoice_GetCodecsCount(&count));
    for (uint32_t i = 0; i < count; ++i) {
      _HXVoice_tCodecParams p = {};
      if (HXVoice_GetCodecParams(i, &p) == HX_OK && p.name) listed[p.name] = p, indexOf[p.name] = i;
    }
  }
  std::map<std::string, _HXVoice_tCodecParams> listed;
  std::map<std::string, uint32_t> indexOf;

 private:
  tVirtualAudioHardware m_hw;
  tiAudioHardware* m_previous = nullptr;
  TempFolder m_logs;
  bool m_started = false;
};

using MpegAudioEngine = EngineList;

TEST_F(MpegAudioEngine, CodecListHasMp2WithoutAacAndMp3) {
  List();
  EXPECT_GT(listed.size(), 5u);
  ASSERT_EQ(listed.count("MP2"), 1u);
  const _HXVoice_tCodecParams& mp2 = listed["MP2"];
  EXPECT_EQ(576u, mp2.duration);  // 1152 samples at 16 kHz in 1/8000 s
  EXPECT_EQ(listed["G.722 64 kbps"].rateCode, mp2.rateCode);  // G.722 runs at 16 kHz too
  EXPECT_NE(0u, mp2.rateCode);
  EXPECT_EQ(listed.count("AAC"), 0u);
  EXPECT_EQ(listed.count("MP3"), 0u);
  uint32_t rates[8] = {}, n = 8;
  ASSERT_EQ(HX_OK, HXVoice_EnumCodecBitrates(indexOf["MP2"], &n, rates, 0));
  ASSERT_EQ(1u, n);
  EXPECT_EQ(64000u, rates[0]);
}

TEST_F(MpegAudioEngine, AacAndMp3AreListedOnceTheirClassesHaveASet) {
  const AacClassesTestHook hook{[](const char* name) { return TestCodecTables(name); }, nullptr};
  AacClasses_SetTestHook(&hook);
  List();
  AacClasses_SetTestHook(nullptr);
  ASSERT_EQ(listed.count("AAC"), 1u);
  EXPECT_EQ(371u, listed["AAC"].duration);  // 1024 samples at 22050 Hz in 1/8000 s
  EXPECT_NE(listed["AAC"].rateCode, listed["MP2"].rateCode);
  ASSERT_EQ(listed.count("MP3"), 1u);
  EXPECT_EQ(208u, listed["MP3"].duration);  // 576 samples at 22050 Hz in 1/8000 s, cut down
  EXPECT_EQ(listed["MP3"].rateCode, listed["AAC"].rateCode);
}

}  // namespace
