// Media format records, their lookups and the default payload maps.

#include <gtest/gtest.h>

#include <set>

#include "engine/codecs/mpegaudio/classes/aac_classes.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "tests/support/codec_test_tables.h"

namespace {

// Checks the media format records from several sides: the null-terminated list itself, the lookups
// by codec type, encoding name and packet time, and the payload maps filled with defaults. The
// expected numbers are written out in the tests, so a changed payload type, clock rate or set of
// default entries shows up as a failure. One test creates real encoders and decoders and compares
// their frame size with the records. The tests share no data apart from the table hook that this
// one sets and clears.
TEST(MediaFormat, ListHoldsEveryRecordInOrderAndEndsWithNull) {
  const tsMediaFormatDesc* const* list = MediaFormat_List();
  int n = 0;
  while (list[n]) ++n;
  EXPECT_EQ(n, MEDIA_FORMAT_COUNT);
  EXPECT_EQ(list[0]->codecType, uint32_t(CT_G711_ALAW));
  EXPECT_EQ(list[16]->codecType, uint32_t(CT_OPUS));
  EXPECT_EQ(list[41]->codecType, uint32_t(NRV_STAT));
  // Audio codec records point to their description; others to none.
  for (int i = 0; i < n; ++i) {
    // A record with flags set counts among the others here whatever its kind, so it must have no
    // codecInfo.
    bool codec = CodecType_Kind(list[i]->codecType) == CT_KIND_AUDIO && list[i]->flags == 0;
    EXPECT_EQ(list[i]->codecInfo != nullptr, codec) << list[i]->encodingName;
    if (codec) EXPECT_EQ(list[i]->codecInfo->maxFrames, list[i]->maxFrames) << list[i]->encodingName;
  }
}

TEST(MediaFormat, EveryPayloadTypeBelongsToOneFormatExceptTheTwoFecRecords) {
  std::set<uint32_t> seen;
  for (const tsMediaFormatDesc* const* f = MediaFormat_List(); *f; ++f) {
    EXPECT_LT((*f)->payloadType, 128u);
    // Skips a FEC record only when its payload type is already in the set. The first one is
    // inserted, so a later record of another type on the same number still fails.
    if ((*f)->codecType == NRV_FEC && seen.count((*f)->payloadType)) continue;
    EXPECT_TRUE(seen.insert((*f)->payloadType).second) << "payload type " << (*f)->payloadType << " twice";
  }
}

TEST(MediaFormat, LookupsByType) {
  struct Case {
    uint32_t type;
    uint8_t pt;
    uint32_t rtp, media, flags;
  } cases[] = {
      {uint32_t(CT_G711_ULAW), 0, 8000, 8000, 0},  {uint32_t(CT_G722_64), 9, 8000, 8000, 0},
      {uint32_t(CT_AMR_WB), 110, 16000, 8000, 0}, {uint32_t(CT_OPUS), 99, 48000, 8000, 0},
      {uint32_t(NRV_FEC), 125, 8000, 8000, 6},    {uint32_t(NRV_STAT), 124, 1000, 1000, 2},
      {uint32_t(CT_CN), 13, 8000, 8000, 2},       {uint32_t(CT_VIDEO_VP8), 45, 90000, 90000, 0},
  };
  for (const Case& c : cases) {
    // flags starts at 99 because 0 is a real answer for plain codecs; starting at 0 would hide a
    // lookup that never wrote it.
    uint32_t rtp = 0, media = 0, flags = 99;
    EXPECT_TRUE(MediaFormat_GetClockParams(c.type, &rtp, &media, &flags)) << CodecType_GetName(c.type);
    EXPECT_EQ(rtp, c.rtp);
    EXPECT_EQ(media, c.media);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(MediaFormat_GetDefaultPayloadType(c.type), c.pt);
  }
  // One variable stands for all three outputs: a failed lookup must write none of them, so the 7
  // has to survive.
  uint32_t keep = 7;
  EXPECT_FALSE(MediaFormat_GetClockParams(uint32_t(CT_GSM_FR), &keep, &keep, &keep));
  EXPECT_EQ(keep, 7u);
  // 255 lies outside the 7-bit payload types, so it cannot be mistaken for type 0, which G.711
  // u-law really has.
  EXPECT_EQ(MediaFormat_GetDefaultPayloadType(uint32_t(CT_GSM_FR)), 255);
  EXPECT_EQ(MediaFormat_Find(0), nullptr);
  EXPECT_STREQ(CodecType_GetName(uint32_t(CT_G722_1_32)), "CT_G722_1_32");
  EXPECT_STREQ(CodecType_GetName(0x30099), "CT_INVALID");
}

TEST(MediaFormat, EncodingNamesMatchExactlyAndWithCase) {
  struct Case {
    const char* name;
    bool found;
    uint32_t type;
  } cases[] = {
      {"speex", true, uint32_t(CT_SPEEX_NB)}, {"AMR", true, uint32_t(CT_AMR_NB)},
      {"AMR-WB", true, uint32_t(CT_AMR_WB)},  {"G7221", true, uint32_t(CT_G722_1_24)},
      {"G722", true, uint32_t(CT_G722_64)},   {"norvan-ars", true, uint32_t(NRV_STAT)},
      {"OPUS", false, 0},                     {"pcma", false, 0},
      {"", false, 0},                         {"G72", false, 0},
  };
  for (const Case& c : cases) {
    // The 1234 must still be there after a miss. "G72" is a miss although "G722" begins with it,
    // and "pcma" fails on case.
    uint32_t type = 1234;
    EXPECT_EQ(MediaFormat_FindTypeByEncodingName(c.name, &type), c.found) << c.name;
    EXPECT_EQ(type, c.found ? c.type : 1234u) << c.name;
  }
  EXPECT_FALSE(MediaFormat_FindTypeByEncodingName(nullptr, nullptr));
}

TEST(MediaFormat, PacketTimes) {
  // The result scales with the format's own frame: two G.711 frames of 10 ms make 20, three Opus
  // frames of 20 ms make 60.
  EXPECT_EQ(MediaFormat_FramesToMs(uint32_t(CT_G711_ALAW), 2), 20u);
  EXPECT_EQ(MediaFormat_FramesToMs(uint32_t(CT_OPUS), 3), 60u);
  EXPECT_EQ(MediaFormat_FramesToMs(uint32_t(CT_MP2), 1), 72u);
  EXPECT_EQ(MediaFormat_FramesToMs(uint32_t(CT_AAC), 1), 46u);  // 1024 samples at 22050 Hz
  EXPECT_EQ(MediaFormat_MsToFrames(uint32_t(CT_AMR_NB), 40), 2u);
  // Formats without a fixed frame length answer 0, here from milliseconds and below from frames.
  EXPECT_EQ(MediaFormat_MsToFrames(uint32_t(CT_VIDEO_VP8), 40), 0u);
  EXPECT_EQ(MediaFormat_FramesToMs(uint32_t(CT_DTMF), 4), 0u);
}

// A record's frame is the PCM one frame of its classes takes and gives.
TEST(MediaFormat, MpegAudioFramesAreThePcmOfTheirClasses) {
  // The AAC classes code only on a standard set; the test sets through the hook.
  ASSERT_NE(TestCodecTables("mpeg4-aac"), nullptr) << TestCodecTablesError("mpeg4-aac");
  const AacClassesTestHook hook{[](const char* name) { return TestCodecTables(name); }, nullptr};
  // Has to come before the Create calls below, as the AAC classes need the table set to code.
  AacClasses_SetTestHook(&hook);
  for (uint32_t type : {uint32_t(CT_AAC), uint32_t(CT_MP2)}) {
    const tsMediaFormatDesc* f = MediaFormat_Find(type);
    ASSERT_NE(f, nullptr);
    tiAudioEncoder* encoder = AudioCodec_GetEncoderClass(type)->Create();
    tiAudioDecoder* decoder = AudioCodec_GetDecoderClass(type)->Create();
    ASSERT_NE(encoder, nullptr) << CodecType_GetName(type);
    ASSERT_NE(decoder, nullptr) << CodecType_GetName(type);
    // frameBytes counts PCM bytes, not samples or coded bytes, and both directions must agree on
    // it.
    EXPECT_EQ(encoder->GetPcmSize(1), f->frameBytes) << CodecType_GetName(type);
    EXPECT_EQ(decoder->GetPcmSize(1), f->frameBytes) << CodecType_GetName(type);
    encoder->Release();
    decoder->Release();
  }
  // Takes the hook away again so that later tests in this process do not run on the test's tables.
  AacClasses_SetTestHook(nullptr);
}

int UsedEntries(const tsRtpMapEntry* map) {
  int n = 0;
  // The unused bit alone decides. The statistics and FEC entries carry other flags (2 and 6) and
  // still count as used.
  for (int i = 0; i < RTP_MAP_SIZE; ++i) n += (map[i].flags & MF_FLAG_UNUSED) ? 0 : 1;
  return n;
}

TEST(RtpMap, DefaultsByStreamKind) {
  // Left uninitialised on purpose of the check: UsedEntries reads each slot, so RTPMap_SetDefaults
  // has to write them all, unused ones included.
  tsRtpMapEntry map[RTP_MAP_SIZE];
  RTPMap_SetDefaults(map, false, false);
  EXPECT_EQ(UsedEntries(map), 2);
  EXPECT_EQ(map[124].codecType, uint64_t(NRV_STAT));
  EXPECT_EQ(map[124].rtpClockRate, 1000u);
  EXPECT_EQ(map[124].flags, 2u);
  EXPECT_EQ(map[125].codecType, uint64_t(NRV_FEC));
  // The lookup by type gives 8000 for NRV_FEC, yet the map holds 90000 in audio and video maps
  // alike.
  EXPECT_EQ(map[125].rtpClockRate, 90000u);
  EXPECT_EQ(map[125].flags, 6u);
  EXPECT_EQ(map[0].flags, 1u);
  EXPECT_EQ(map[0].codecType, 0u);

  RTPMap_SetDefaults(map, true, false);
  EXPECT_EQ(map[0].codecType, uint64_t(CT_G711_ULAW));
  EXPECT_EQ(map[0].mediaClockRate, 8000u);
  EXPECT_EQ(map[9].codecType, uint64_t(CT_G722_64));
  EXPECT_EQ(map[9].rtpClockRate, 8000u);
  EXPECT_EQ(map[110].rtpClockRate, 16000u);
  EXPECT_EQ(map[99].rtpClockRate, 48000u);
  EXPECT_EQ(map[34].flags, 1u);
  EXPECT_EQ(map[125].rtpClockRate, 90000u);
  EXPECT_EQ(UsedEntries(map), 29 + 2);

  // The same map is filled again without clearing. Slot 0 held G.711 u-law a moment ago and must
  // now be unused, so old entries may not survive.
  RTPMap_SetDefaults(map, false, true);
  EXPECT_EQ(map[34].codecType, uint64_t(CT_VIDEO_N263_RFC2190));
  EXPECT_EQ(map[0].flags, 1u);
  EXPECT_EQ(UsedEntries(map), 10 + 2);

  RTPMap_SetDefaults(map, true, true);
  // The sum only works out, at 41, if no audio default shares a slot with a video one.
  EXPECT_EQ(UsedEntries(map), 29 + 10 + 2);
  EXPECT_EQ(RTPMap_FindPayloadType(map, uint32_t(CT_AMR_NB_BE)), 113);
  EXPECT_EQ(RTPMap_FindPayloadType(map, uint32_t(CT_GSM_FR)), 255);
  RTPMap_ClearEntry(map, 113);
  RTPMap_ClearEntry(map, 128);  // ignored
  EXPECT_EQ(RTPMap_FindPayloadType(map, uint32_t(CT_AMR_NB_BE)), 255);
  // Clears the statistics and FEC entries too, which RTPMap_SetDefaults keeps even with both kinds
  // off.
  RTPMap_Clear(map);
  EXPECT_EQ(UsedEntries(map), 0);
}

}  // namespace
