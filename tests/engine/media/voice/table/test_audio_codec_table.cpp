// The built-in codec table: lookups, the type list, static payload types and
// the rows whose codecs this build cannot code.

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"

namespace {

// Stores each log call as one formatted string, so a test can count the lines and search their
// text. The integer argument is dropped, so a test cannot tell from the captured lines what was
// passed there.
class CaptureLog : public tLog {
 public:
  void VPrint(int, const char* format, va_list args) override {
    // vsnprintf writes at most 512 bytes with the terminator, so a longer message is cut to 511
    // characters.
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

TEST(AudioCodecTable, LookupsAndNames) {
  const tsAudioCodecEntry* table = AudioCodec_GetTable();
  int n = 0;
  // The table has no stored length: a row with codecType 0 ends it. When the loop stops, n is both
  // the number of real rows and the index of that end row.
  for (; table[n].codecType; ++n) {
    // These are ASSERTs because the lines below call through both class pointers.
    ASSERT_NE(table[n].decoderClass, nullptr);
    ASSERT_NE(table[n].encoderClass, nullptr);
    EXPECT_STREQ(table[n].decoderClass->GetName(), table[n].encoderClass->GetName());
    EXPECT_EQ(AudioCodec_GetEncoderClass(table[n].codecType), table[n].encoderClass);
    const tsMediaFormatDesc* f = MediaFormat_Find(table[n].codecType);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->codecInfo->name, table[n].decoderClass->GetName());
    // The frame limit is held by the format table and by the codec class, and the two must agree
    // for each row.
    EXPECT_EQ(table[n].decoderClass->GetMaxFramesPerPacket(), f->maxFrames);
  }
  EXPECT_EQ(n, 26);
  EXPECT_EQ(table[26].decoderClass, nullptr);
  EXPECT_STREQ(table[18].decoderClass->GetName(), "NORVAN QX-TR Ver2.5");
  EXPECT_STREQ(AudioCodec_GetDecoderClass(uint32_t(CT_G722_56))->GetName(), "G.722 56 kbps");
  // Type 0 belongs to the end row and must not be found as if it were a codec. The other three
  // types have no row, so both lookups answer null.
  for (uint32_t type : {0u, uint32_t(CT_DTMF), uint32_t(CT_CN), uint32_t(CT_GSM_FR)}) {
    EXPECT_EQ(AudioCodec_GetEncoderClass(type), nullptr);
    EXPECT_EQ(AudioCodec_GetDecoderClass(type), nullptr);
  }
}

TEST(AudioCodecTable, FindTypeByNameMatchesEncoderNamesInAnyCase) {
  struct {
    const char* name;
    bool found;
    uint32_t type;
  } const cases[] = {
      {"OPUS", true, uint32_t(CT_OPUS)},
      {"opus", true, uint32_t(CT_OPUS)},
      {"g.722 56 KBPS", true, uint32_t(CT_G722_56)},
      {"NORVAN QX-TR Ver2.5", true, uint32_t(CT_QXTR_V2_5)},
      {"OPUS ", false, 0},
      {"OPU", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // The odd start value shows whether the out parameter was written: a failed search must leave
    // it alone.
    uint32_t type = 0xDEADu;
    EXPECT_EQ(AudioCodec_FindTypeByName(c.name, &type), c.found) << c.name;
    EXPECT_EQ(type, c.found ? c.type : 0xDEADu) << c.name;
  }
  uint32_t type = 0xDEADu;
  EXPECT_FALSE(AudioCodec_FindTypeByName(nullptr, &type));
  EXPECT_EQ(type, 0xDEADu);
  // Every entry's own name finds its type: the first entry with the name.
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e->codecType; ++e) {
    // Rows may share a name, so the type found can differ from e->codecType. That is why the next
    // line compares names instead of types.
    ASSERT_TRUE(AudioCodec_FindTypeByName(e->encoderClass->GetName(), &type));
    EXPECT_EQ(AudioCodec_GetEncoderClass(type)->GetName(), e->encoderClass->GetName());
  }
}

TEST(AudioCodecTable, ListTypes) {
  EXPECT_EQ(AudioCodec_ListTypes(nullptr, 0, 0), 26u);
  EXPECT_EQ(AudioCodec_ListTypes(nullptr, 0, 0), 26u);
  uint32_t types[30] = {};
  // The third argument is the row to start from: 26 rows less 24 leaves 2, although there is room
  // for 5. A start at or past the end gives 0.
  EXPECT_EQ(AudioCodec_ListTypes(types, 5, 24), 2u);
  EXPECT_EQ(types[0], uint32_t(CT_MP3));
  EXPECT_EQ(types[1], uint32_t(CT_OPUS));
  EXPECT_EQ(AudioCodec_ListTypes(types, 5, 26), 0u);
  EXPECT_EQ(AudioCodec_ListTypes(types, 5, 40), 0u);
  EXPECT_EQ(AudioCodec_ListTypes(types, 30, 0), 26u);
  EXPECT_EQ(types[0], uint32_t(CT_G711_ALAW));
}

TEST(AudioCodecTable, StaticPayloadTypes) {
  uint8_t pts[4] = {};
  // Without a buffer the call still returns how many payload types there are.
  EXPECT_EQ(AudioCodec_GetPayloadTypes(uint32_t(CT_G711_ULAW), nullptr, 0), 1u);
  EXPECT_EQ(AudioCodec_GetPayloadTypes(uint32_t(CT_G711_ULAW), pts, 4), 1u);
  EXPECT_EQ(pts[0], 0);
  EXPECT_EQ(AudioCodec_GetPayloadTypes(uint32_t(CT_G722_1_24), nullptr, 0), 0u);
  EXPECT_EQ(AudioCodec_GetPayloadTypes(uint32_t(CT_AMR_WB_BE), pts, 4), 1u);
  EXPECT_EQ(pts[0], 114);
  EXPECT_EQ(AudioCodec_GetPayloadTypes(0, nullptr, 0), 0u);
}

TEST(AudioCodecTable, CodecsNotBuiltHereAnswerNullWithALogLine) {
  CaptureLog log;
  // The log is set for the whole voice code and points at a local object, so it has to be taken
  // off again before this test returns.
  VoiceCodec_SetLog(&log);
  struct Case {
    uint32_t type;
    const char* why;
  } cases[] = {
      {uint32_t(CT_ILBC), "not packaged"},      {uint32_t(CT_G722_1_24), "not packaged"},
      {uint32_t(CT_G722_1_32), "not packaged"}, {uint32_t(CT_G723_1), "not packaged"},
      {uint32_t(CT_G728), "not packaged"},      {uint32_t(CT_AAC), "not available"},
      {uint32_t(CT_MP3), "not available"},
  };
  for (const Case& c : cases) {
    log.lines.clear();
    // The decoder is created first, so lines[0] is its message and lines[1] is the encoder's.
    EXPECT_EQ(AudioCodec_GetDecoderClass(c.type)->Create(), nullptr);
    EXPECT_EQ(AudioCodec_GetEncoderClass(c.type)->Create(), nullptr);
    ASSERT_EQ(log.lines.size(), 2u) << CodecType_GetName(c.type);
    std::string name = AudioCodec_GetDecoderClass(c.type)->GetName();
    EXPECT_NE(log.lines[0].find(name), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find(c.why), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("encoder"), std::string::npos) << log.lines[1];
  }
  // Their classes still describe the codec.
  EXPECT_EQ(AudioCodec_GetEncoderClass(uint32_t(CT_G723_1))->GetBitrateCount(), 2u);
  EXPECT_TRUE(AudioCodec_GetDecoderClass(uint32_t(CT_G723_1))->HasLossConcealment());
  VoiceCodec_SetLog(nullptr);
}

TEST(AudioCodecTable, EveryBuiltCodecCreatesBothInstances) {
  for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e->codecType; ++e) {
    tiAudioDecoder* d = e->decoderClass->Create();
    tiAudioEncoder* c = e->encoderClass->Create();
    // A codec is built for both directions or for neither; a row with just one of the two fails
    // here.
    EXPECT_EQ(d != nullptr, c != nullptr) << e->decoderClass->GetName();
    if (d) {
      // An instance must point back to the very class object in the table, and it is given back
      // with Release.
      EXPECT_EQ(d->GetClass(), e->decoderClass);
      d->Release();
    }
    if (c) {
      EXPECT_EQ(c->GetClass(), e->encoderClass);
      c->Release();
    }
  }
}

}  // namespace
