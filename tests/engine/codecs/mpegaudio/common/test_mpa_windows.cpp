// Our filterbank prototype in the window form the codecs use: zero first
// tap, mirror symmetry by 64-tap group, 16-bit taps at 2^20 with the large
// ones at 2^19, the synthesis window 32 times the analysis one; and the
// log line that says which windows are in use; the mpeg-filterbank test
// set gives the same windows and is named a test set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "tests/support/codec_test_tables.h"

namespace {

// First in the program: the line is written once per process.
TEST(MpaWindowsTest, TheLogSaysOnceWhichWindowsAreInUse) {
  std::vector<std::string> lines;
  MpaWindows_SetLogSink([](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                        &lines);
  MpaWindows_Get(nullptr);
  MpaWindows_Get(nullptr);
  MpaWindows_SetLogSink(nullptr, nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("our 512-tap prototype"), std::string::npos) << lines[0];
}

TEST(MpaWindowsTest, TheFilterbankTestSetGivesOurWindowsNamedAsATestSet) {
  const CodecTableSet* set = TestCodecTables("mpeg-filterbank");
  ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg-filterbank");
  std::vector<std::string> lines;
  MpaWindows_SetLogSink([](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                        &lines);
  const MpaWindows* fromSet = MpaWindows_Get(set);
  MpaWindows_Get(set);
  MpaWindows_SetLogSink(nullptr, nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("test set (not the standard's)"), std::string::npos) << lines[0];
  const MpaWindows* ours = MpaWindows_Get(nullptr);
  ASSERT_NE(fromSet, ours);
  EXPECT_FALSE(fromSet->standard);
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(fromSet->analysis[i], ours->analysis[i]) << i;
    ASSERT_EQ(fromSet->analysisLarge[i], ours->analysisLarge[i]) << i;
    ASSERT_EQ(fromSet->synthesis[i], ours->synthesis[i]) << i;
    ASSERT_EQ(fromSet->analysisReversed[i], ours->analysisReversed[i]) << i;
    ASSERT_EQ(fromSet->synthesisSum[i], ours->synthesisSum[i]) << i;
    ASSERT_EQ(fromSet->analysisReal[i], ours->analysisReal[i]) << i;
  }
}

TEST(MpaWindowsTest, OurPrototypeHasTheStandardForm) {
  const MpaWindows* w = MpaWindows_Get(nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->standard);
  EXPECT_EQ(w->analysisReal[0], 0.0);
  double sum = 0;
  for (int i = 1; i < 512; ++i) {
    const double sign = (i % 64 == 0) ? 1.0 : -1.0;
    EXPECT_NEAR(w->analysisReal[512 - i], sign * w->analysisReal[i], 1e-15) << i;
    sum += w->analysisReal[i] * ((i / 64) % 2 ? -1 : 1);
  }
  EXPECT_NEAR(sum, 2.0, 1e-9);  // unit gain at a band's centre
  int large = 0;
  for (int i = 0; i < 512; ++i) {
    const double scale = w->analysisLarge[i] ? 524288.0 : 1048576.0;
    EXPECT_NEAR(w->analysis[i], w->analysisReal[i] * scale, 0.5) << i;
    EXPECT_NEAR(w->synthesis[i], w->analysisReal[i] * 32 * 65536, 0.5) << i;
    if (w->analysisLarge[i]) {
      ++large;
      EXPECT_LT(std::abs(i - 256), 32) << "large tap away from the centre: " << i;
    }
  }
  EXPECT_GT(large, 0);
  // Every 32nd tap from the centre, in units of 2^-21: the shape the
  // prototype was fitted to, within 3 % of the centre tap.
  const int shape[8] = {75038, 37489, 6574, 5153, 2037, 459, 213, 29};
  for (int j = 0; j < 8; ++j)
    EXPECT_NEAR(std::fabs(w->analysisReal[256 - 32 * j]) * 2097152.0, shape[j], 0.03 * shape[0]) << j;
}

TEST(MpaWindowsTest, TheStandardSynthesisTapsTakeOurSigns) {
  // The standard's D[32 j] in Q16, as it is printed: turned into our form,
  // each has the sign and about the size of our own D there.
  const double printed[16] = {0, 29, 213, 459, 2037, 5153, 6574, 37489, 75038, -37489, 6574, -5153, 2037, -459, 213, -29};
  const MpaWindows* w = MpaWindows_Get(nullptr);
  for (int j = 0; j < 16; ++j) {
    const int32_t tap = MpaWindows_SynthesisTap(printed[j] / 65536.0, 32 * j);
    EXPECT_NEAR(tap, w->synthesis[32 * j], 0.03 * 75038) << j;
    if (std::abs(w->synthesis[32 * j]) > 100) EXPECT_EQ(tap > 0, w->synthesis[32 * j] > 0) << j;
  }
}

}  // namespace
