// The video codec manager: the built-in rows in type order, lookups by name
// and type, registrations, codec creation failures, the codec library's
// descriptors per kind, and the codec-type names.

#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/video/codec/video_encoder_object.h"
#include "engine/media/video/decoder/video_decoder_object.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

// Owns one manager for the length of a test. Destroy sits in the destructor, so a failed ASSERT
// that returns early still releases it. A copy would hold the same pointer and destroy it twice.
struct tManager {
  tManager() : m(CreateVideoCodecManager()) {}
  ~tManager() { m->Destroy(); }
  tiVideoCodecManager* m;
};

TEST(VideoCodecManager, TenRowsInTypeOrder) {
  tManager manager;
  EXPECT_EQ(manager.m->GetCount(), 10u);
  // The order is numeric over the whole type value: the variants 0x40104 to 0x40404 come after
  // 0x4000b and not next to 0x40004.
  const uint32_t order[] = {0x40002, 0x40003, 0x40004, 0x40007, 0x4000a,
                            0x4000b, 0x40104, 0x40204, 0x40304, 0x40404};
  for (uint32_t i = 0; i < 10; ++i) {
    tVideoCodecInfo info = {};
    EXPECT_EQ(manager.m->GetByIndex(i, &info), order[i]);
    EXPECT_EQ(info.codecType, order[i]);
  }
  // Index 10 is one past the last row; it answers type 0, and a null info is accepted there.
  EXPECT_EQ(manager.m->GetByIndex(10, nullptr), 0u);
  // The same ten types in the order they are registered, which is not the sorted one: 0x40003
  // stands before 0x40002 here.
  struct {
    uint32_t type, payload;
    const char* name;
  } rows[] = {{0x40003, 40, "NORVAN H.263+"},    {0x40002, 34, "NORVAN H.263"},
              {0x40004, 35, "NORVAN H.264"},     {0x40104, 60, "NORVAN H.264#1"},
              {0x40204, 61, "NORVAN H.264#2"},   {0x40304, 62, "NORVAN H.264#3"},
              {0x40404, 63, "NORVAN H.264#4"},   {0x40007, 45, "VP8"},
              {0x4000a, 43, "NORVAN H.264 SVC"}, {0x4000b, 46, "NORVAN VP8 SVC"}};
  uint32_t count = 0;
  const tVideoCodecInfo* builtIn = VideoCodec_BuiltInRows(&count);
  // An ASSERT, because the loop below indexes builtIn up to 9.
  ASSERT_EQ(count, 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(builtIn[i].codecType, rows[i].type);  // registration order
    tVideoCodecInfo info = {};
    ASSERT_TRUE(manager.m->GetByType(rows[i].type, &info));
    EXPECT_EQ(info.payloadType, rows[i].payload);
    EXPECT_STREQ(info.name, rows[i].name);
  }
}

TEST(VideoCodecManager, LookupsAndRegistrations) {
  tManager manager;
  tVideoCodecInfo info = {};
  // Names match without regard to case but only in full: "H.264" is part of several names and
  // still finds nothing. A name that isn't found, or a null one, answers type 0.
  EXPECT_EQ(manager.m->FindByName("norvan h.264", &info), 0x40004u);
  EXPECT_EQ(info.payloadType, 35u);
  EXPECT_EQ(manager.m->FindByName("vp8", nullptr), 0x40007u);
  EXPECT_EQ(manager.m->FindByName("H.264", nullptr), 0u);
  EXPECT_EQ(manager.m->FindByName(nullptr, nullptr), 0u);
  // Type 0 counts as found and gives a row whose type is 0, while an unknown type such as 0x40005
  // is refused. The info still held the 0x40004 row from the lookup by name, so reading 0 proves
  // it was written.
  EXPECT_TRUE(manager.m->GetByType(0, &info));
  EXPECT_EQ(info.codecType, 0u);
  EXPECT_FALSE(manager.m->GetByType(0x40005, nullptr));

  // The array serves twice, as the row's name and, through its address, as a unique application
  // pointer to recognize the row by later.
  static const char kName[] = "Application H.264";
  const tVideoCodecInfo mine = {0x40004, 96, kName, nullptr, nullptr, &kName};
  // A type already in the table is refused and not replaced, so an application has to unregister
  // the built-in row before it can bring its own.
  EXPECT_FALSE(manager.m->Register(&mine));  // the built-in row is there
  EXPECT_FALSE(manager.m->Register(nullptr));
  manager.m->Unregister(0x40004);
  EXPECT_EQ(manager.m->GetCount(), 9u);
  ASSERT_TRUE(manager.m->Register(&mine));
  ASSERT_TRUE(manager.m->GetByType(0x40004, &info));
  EXPECT_EQ(info.payloadType, 96u);
  EXPECT_EQ(info.application, &kName);
  EXPECT_EQ(manager.m->FindByName("application h.264", nullptr), 0x40004u);
  manager.m->Unregister(0x40004);
  // Removing a type that is no longer there changes nothing: the count goes 10, 9 after the first
  // removal, 10 with the new row, 9 again, and stays at 9.
  manager.m->Unregister(0x40004);
  EXPECT_EQ(manager.m->GetCount(), 9u);
  // Another manager keeps its own table.
  tManager other;
  // The first manager is down to nine rows at this point, so ten here shows that neither the
  // removal nor the registration reached shared data.
  EXPECT_EQ(other.m->GetCount(), 10u);
}

// Two factories that fail in different ways: this one reports false and leaves the object pointer
// alone, the next reports true but delivers null.
bool MakeNothing(tiVideoEncoder**, const tVideoCodecInfo*, tElapsedTimer*, tLog*) { return false; }
bool MakeNull(tiVideoEncoder** object, const tVideoCodecInfo*, tElapsedTimer*, tLog*) {
  if (object) *object = nullptr;
  return true;
}

TEST(VideoCodecManager, CreationFailuresAreLogged) {
  tManager manager;
  tLogLines log;
  tiVideoEncoder* encoder = nullptr;
  EXPECT_FALSE(manager.m->CreateEncoder(0x40005, nullptr, &log, &encoder));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "1 tVideoCodecManagerImpl::Create: codec not found");
  // The layered rows make the layered objects, which report their row.
  for (uint32_t type : {0x4000au, 0x4000bu}) {
    tiVideoEncoder* layered = nullptr;
    tiVideoDecoder* decoder = nullptr;
    // Neither the timer nor the log is required; both are null here.
    ASSERT_TRUE(manager.m->CreateEncoder(type, nullptr, nullptr, &layered));
    ASSERT_TRUE(manager.m->CreateDecoder(type, nullptr, nullptr, &decoder));
    tVideoCodecInfo a = {}, b = {};
    EXPECT_TRUE(layered->GetCodecInfo(&a));
    EXPECT_TRUE(decoder->GetCodecInfo(&b));
    EXPECT_EQ(a.codecType, type);
    EXPECT_EQ(b.codecType, type);
    layered->Destroy();
    decoder->Destroy();
  }
  // These rows carry an encoder factory only; the slot after it stays null. Their types are not
  // among the built-in ones, so Register accepts them.
  const tVideoCodecInfo failing = {0x50001, 100, "failing", MakeNothing, nullptr, nullptr};
  const tVideoCodecInfo working = {0x50002, 101, "working", MakeNull, nullptr, nullptr};
  ASSERT_TRUE(manager.m->Register(&failing));
  ASSERT_TRUE(manager.m->Register(&working));
  EXPECT_FALSE(manager.m->CreateEncoder(0x50001, nullptr, &log, &encoder));
  // The result follows what the factory returned and not the pointer, so a null object with a true
  // return still counts as created. Of the two calls one adds a line, which makes two with the
  // "codec not found" line above.
  EXPECT_TRUE(manager.m->CreateEncoder(0x50002, nullptr, &log, &encoder));
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(VideoCodecManager, DescriptorsDefaultsAndNames) {
  // Kinds 0x2004 and 0x2005 have no library descriptors and yet a default row; kind 4 has neither.
  // The descriptors are compared by address, so the lookup has to return the library's own object
  // and not a copy.
  struct {
    uint32_t kind;
    const NORVAN_VC_SCodecDescriptor* encoder;
    const NORVAN_VC_SCodecDescriptor* decoder;
    uint32_t defaultType;
  } kinds[] = {
      {1, NORVAN_VC_GetH263PlusEncoderDescriptor(), NORVAN_VC_GetH263PlusDecoderDescriptor(),
       0x40003},
      {0x2001, NORVAN_VC_GetH263Rfc2190EncoderDescriptor(),
       NORVAN_VC_GetH263Rfc2190DecoderDescriptor(), 0x40002},
      {5, NORVAN_VC_GetVP8EncoderDescriptor(), NORVAN_VC_GetVP8DecoderDescriptor(), 0x40007},
      {6, NORVAN_VC_GetH264EncoderDescriptor(), NORVAN_VC_GetH264DecoderDescriptor(), 0x40004},
      {0x2004, nullptr, nullptr, 0x4000a},
      {0x2005, nullptr, nullptr, 0x4000b},
      {4, nullptr, nullptr, 0},
  };
  for (const auto& k : kinds) {
    EXPECT_EQ(GetVideoEncoderDescriptor(k.kind), k.encoder) << k.kind;
    EXPECT_EQ(GetVideoDecoderDescriptor(k.kind), k.decoder) << k.kind;
    const tVideoCodecInfo* row = GetDefaultVideoCodecInfo(k.kind);
    // A kind without a default row gives a null pointer, which is mapped to 0 to fit the table.
    EXPECT_EQ(row ? row->codecType : 0u, k.defaultType) << k.kind;
  }
  // Name lookup doesn't depend on a manager's table: 0x30024 and 0x10001 have names without being
  // video rows. Unknown types get the text "CT_INVALID" and not a null pointer, so the result can
  // be printed as it is.
  struct {
    uint32_t type;
    const char* name;
  } names[] = {{0x40004, "CT_VIDEO_N264"}, {0x40404, "CT_VIDEO_H264_4"},
               {0x30024, "CT_OPUS"},       {0x10001, "NRV_STAT"},
               {0x30014, "CT_INVALID"},    {0x40001, "CT_INVALID"},
               {0x30021, "CT_INVALID"},    {0, "CT_INVALID"}};
  for (const auto& n : names) EXPECT_STREQ(VideoCodec_TypeName(n.type), n.name) << n.type;
}

}  // namespace
