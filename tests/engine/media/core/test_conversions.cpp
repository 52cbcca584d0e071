// The C interface's conversions, case by case.

#include <gtest/gtest.h>

#include "engine/media/core/conversions.h"

namespace {

TEST(Conversions, EnumerationsBothWays) {
  struct {
    // All the conversions share this signature, so one loop can run them; out is compared only for
    // the cases that succeed.
    bool (*fn)(uint32_t, uint32_t*);
    uint32_t in;
    bool ok;
    uint32_t out;
  } cases[] = {
      {AudioInterfaceType_FromApi, 6, true, 7},  {AudioInterfaceType_FromApi, 3, false, 0},
      {AudioInterfaceType_ToApi, 7, true, 6},    {AudioInterfaceType_ToApi, 2, false, 0},
      {AecMode_FromApi, 16, true, 16},           {AecMode_FromApi, 4, false, 0},
      {AecMode_FromApi, 0, true, 4},             {AecMode_ToApi, 1, true, 3},
      {EchoPath_FromApi, 1, true, 256},          {EchoPath_ToApi, 192, false, 0},
      {ControlDirection_Check, 2, true, 2},      {ControlDirection_Check, 0, false, 0},
      {ThreeState_Check, 2, true, 2},            {ThreeState_Check, 3, false, 0},
      {SampleRateCode_Check, 13, true, 13},
  };
  for (auto& c : cases) {
    uint32_t out = 0;
    EXPECT_EQ(c.ok, c.fn(c.in, &out)) << c.in;
    if (c.ok) EXPECT_EQ(c.out, out) << c.in;
  }
  // 0 and 14 are refused, and 14 lies just past the accepted 13. Here a failure does write: the 99
  // must become 0.
  for (uint32_t bad : {0u, 14u}) {
    uint32_t out = 99;
    EXPECT_FALSE(SampleRateCode_Check(bad, &out));
    EXPECT_EQ(0u, out);
  }
}

TEST(Conversions, FecOptionsAndAlarms) {
  _HX_tFECParams out;
  // 15 and 8 are the largest values accepted for the first two fields; each refused record exceeds
  // just one of them.
  _HX_tFECParams ok = {15, 8, 0}, tooMany = {16, 0, 0}, tooManyFec = {3, 9, 0};
  EXPECT_TRUE(FECParams_Convert(&ok, &out));
  EXPECT_FALSE(FECParams_Convert(&tooMany, &out));
  EXPECT_FALSE(FECParams_Convert(&tooManyFec, &out));
  char text[32];
  _HX_tFECParams interleaved = {3, 2, 1}, none = {3, 0, 0};
  EXPECT_STREQ("3+2,i", FECParams_ToString(&interleaved, text, sizeof text));
  EXPECT_STREQ("none", FECParams_ToString(&none, text, sizeof text));
  // The three results agree with bits 0 and 1 changing places, bit 2 staying and higher bits being
  // dropped: 101 becomes 110, and 11100 becomes 100.
  EXPECT_EQ(0b110u, CodecOptionBits_Convert(0b101));
  EXPECT_EQ(0b011u, CodecOptionBits_Convert(0b011));
  EXPECT_EQ(0b100u, CodecOptionBits_Convert(0b11100));

  // Mask 5 is bits 0 and 2, so the middle limit of 7 is not taken: it becomes -1 inside and reads
  // back as 0.
  _HX_tAlarmParams in = {5, 3000, 7, 11};
  tsAlarmParams internal;
  ASSERT_TRUE(AlarmParams_FromApi(&in, &internal));
  EXPECT_EQ(3000, internal.values[0]);
  EXPECT_EQ(-1, internal.values[1]);
  EXPECT_EQ(11, internal.values[2]);
  _HX_tAlarmParams back = {};
  ASSERT_TRUE(AlarmParams_ToApi(&internal, &back));
  EXPECT_EQ(5u, back.mask);
  EXPECT_EQ(0u, back.limit2);
}

TEST(Conversions, VideoEncoderParameters) {
  _HXVideo_tEncoderParams api = {};
  // The rate becomes a fraction over 1000: 29.97 gives 29970/1000.
  api.frameRate = 29.97f;
  api.width = 640;
  api.height = 0;
  tsVideoEncoderParams internal = {};
  internal.mask = 0x2 | 0x10;
  ASSERT_TRUE(VideoEncoderParams_FromApi(&api, &internal));
  EXPECT_EQ(29970u, internal.rateNum);
  EXPECT_EQ(1000u, internal.rateDen);
  EXPECT_EQ(0x2u, internal.mask);  // 640x0 loses its bit
  _HXVideo_tEncoderParams out = {};
  ASSERT_TRUE(VideoEncoderParams_ToApi(&internal, &out));
  EXPECT_FLOAT_EQ(29.97f, out.frameRate);
  tsVideoEncoderParams empty = {};
  EXPECT_FALSE(VideoEncoderParams_ToApi(&empty, &out));

  // Option bits fold into VEQProfile when the request keeps the old one.
  tsVideoEncoderParams p = {};
  p.mask = 0x1 | 0x20000;
  p.VEQProfile = 3;
  api.VEQProfile = 3;
  api.optionFlags = 0x01;
  api.optionMask = 0x01;
  // Profile 3 comes out as 2 because option bit 0 is both set and covered by optionMask; the same
  // bits must not remain in flagMask.
  ASSERT_TRUE(VideoEncoderParams_FromApi(&api, &p));
  EXPECT_EQ(2, p.VEQProfile);
  EXPECT_EQ(0u, p.flagMask & 0x21);
}

TEST(Conversions, RenderPeriodsAndPitches) {
  // 25 frames a second give 1000/25 = 40 ms. The period is held between 20 and 500: 100 would give
  // 10 and 0.5 would give 2000.
  EXPECT_EQ(40u, RenderPeriodMs(25));
  EXPECT_EQ(20u, RenderPeriodMs(100));
  EXPECT_EQ(500u, RenderPeriodMs(0.5f));
  // 33 pixels of 3 bytes are 99, rounded up to a multiple of 4.
  EXPECT_EQ(100u, ImageRowPitch(3, 33));
}

}  // namespace
