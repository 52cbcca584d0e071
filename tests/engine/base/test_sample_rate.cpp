/*
 * Checks the conversions between rate indexes, ticks, samples and bytes against worked numbers.
 * Rates are in tenths of a hertz, except that SampleRate_ToIndex takes whole hertz. There are 8000
 * ticks in a second, so samples are tenths x ticks / 80000, and a sample counts as two bytes.
 */
#include "engine/base/sample_rate.h"

#include <gtest/gtest.h>

namespace {

TEST(SampleRate, IndexTableBothWays) {
  struct Row {
    uint32_t index;
    uint32_t tenths;
    uint32_t hz;
  } rows[] = {{1, 55125, 5512},    {2, 80000, 8000},     {3, 110250, 11025},   {4, 160000, 16000},
              {5, 220500, 22050},  {6, 240000, 24000},   {7, 320000, 32000},   {8, 441000, 44100},
              {9, 480000, 48000},  {10, 882000, 88200},  {11, 960000, 96000},  {12, 1764000, 176400},
              {13, 1920000, 192000}};
  for (const Row& row : rows) {
    EXPECT_EQ(SampleRate_FromIndex(row.index), row.tenths);
    EXPECT_EQ(SampleRate_ToIndex(row.hz), row.index);
  }
  for (uint32_t index : {0u, 14u, 0xFFFFFFFFu}) EXPECT_EQ(SampleRate_FromIndex(index), 0u);
  // Only exact rates match: 5513 is one off, and 80000 is 8000 Hz written in tenths.
  for (uint32_t hz : {0u, 44000u, 80000u, 5513u}) EXPECT_EQ(SampleRate_ToIndex(hz), 0u);
}

TEST(SampleRate, TicksSamplesAndBytes) {
  EXPECT_EQ(SampleRate_TicksToSamples(441000, 160), 882u);  // 20 ms at 44.1 kHz
  EXPECT_EQ(SampleRate_TicksToBytes(80000, 160), 320u);
  EXPECT_EQ(SampleRate_TicksToSamples(480000, 80), 480u);
  // 55125 x 1 / 80000 is about 0.69.
  EXPECT_EQ(SampleRate_TicksToSamples(55125, 1), 0u);  // truncated
  // Large products stay in 64 bits.
  EXPECT_EQ(SampleRate_TicksToBytes(1920000, 8000 * 60), 23040000u);

  // Starts at 99 so that the 0 expected below must have been written by the call.
  uint32_t remainder = 99;
  EXPECT_EQ(SampleRate_SamplesToTicks(441000, 882, &remainder), 160u);
  EXPECT_EQ(remainder, 0u);
  EXPECT_EQ(SampleRate_SamplesToTicks(441000, 883, &remainder), 160u);
  EXPECT_EQ(remainder, 80000u);  // 883 x 80000 - 160 x 441000
  EXPECT_EQ(SampleRate_BytesToTicks(80000, 320, &remainder), 160u);
  EXPECT_EQ(remainder, 0u);
  EXPECT_EQ(SampleRate_BytesToTicks(441000, 1765, &remainder), 160u);
  // 1765 x 80000 = 141200000, which is 320 x 441000 + 80000, so 80000 is left over.
  EXPECT_EQ(remainder, 1765u * 80000u % 441000u);
  EXPECT_EQ(SampleRate_SamplesToTicks(160000, 320, nullptr), 160u);
}

TEST(SampleRate, ZeroRateAnswersZero) {
  uint32_t remainder = 5;
  EXPECT_EQ(SampleRate_SamplesToTicks(0, 100, &remainder), 0u);
  EXPECT_EQ(remainder, 0u);
  EXPECT_EQ(SampleRate_BytesToTicks(0, 100, &remainder), 0u);
  EXPECT_EQ(SampleRate_TicksToSamples(0, 100), 0u);
}

}  // namespace
