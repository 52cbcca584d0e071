// Codec description text, compact descriptors and the compact payload map.

#include <gtest/gtest.h>

#include <string>

#include "engine/media/voice/format/codec_desc.h"

namespace {

// Frame counts left at zero ask for the format's own defaults, as the texts expected by the build
// test show. The type comes in as 64 bits and is narrowed to the 32 bits an entry stores.
tsCodecEntry Entry(uint64_t type, uint32_t frames = 0, uint32_t maxFrames = 0, uint32_t flags = 0,
                   uint32_t bitrate = 0, uint32_t optMask = 0, uint32_t optValues = 0) {
  tsCodecEntry e = {};
  e.codecType = uint32_t(type);
  e.frames = frames;
  e.maxFrames = maxFrames;
  e.params = {20, flags, bitrate, optMask, optValues};
  return e;
}

// A length of 0 means there is no text, so out is not read then. The marker string lets refusals
// stand in the same table as texts.
std::string Build(const tsCodecEntry& e, bool video = false) {
  char out[256];
  uint32_t n = CodecText_Build(out, sizeof(out), &e, video);
  return n ? std::string(out) : std::string("<none>");
}

TEST(CodecText, BuildWritesEachFormatsParameters) {
  const uint32_t B = PARAM_BITRATE, O = PARAM_OPTIONS;
  // ptime and maxptime are frame counts times the frame length: AMR with 2 and 12 frames of 20 ms
  // gives 40 and 240, G722 with 4 frames of 10 ms gives 40. A bit rate is written only if its flag
  // is set. An option needs its mask bit too: G729 says annexb=no for a masked zero and nothing at
  // all without the mask.
  struct Case {
    tsCodecEntry entry;
    // Most types belong to one media kind: VP8 has no text as audio and PCMU none as video, while
    // NRV_FEC takes its prefix from this flag.
    bool video;
    const char* text;
  } cases[] = {
      {Entry(CT_AMR_NB, 2, 12, B, 7), false, "audio/AMR; octet-align=1; bitrate=12.2; ptime=40; maxptime=240"},
      {Entry(CT_AMR_WB_BE, 0, 0, O, 0, OPT_DTX, OPT_DTX), false,
       "audio/AMR-WB; octet-align=0; ptime=40; maxptime=240; usedtx=1"},
      {Entry(CT_G711_ULAW), false, "audio/PCMU; rate=8000; channels=1; ptime=20; maxptime=160"},
      {Entry(CT_G722_64, 4), false, "audio/G722; ptime=40; maxptime=120"},
      {Entry(CT_G729, 0, 0, O, 0, OPT_ANNEX, 0), false, "audio/G729; ptime=20; maxptime=240; annexb=no"},
      {Entry(CT_G729), false, "audio/G729; ptime=20; maxptime=240"},
      {Entry(CT_G723_1, 0, 0, B | O, 1, OPT_ANNEX, OPT_ANNEX), false,
       "audio/G723; bitrate=6.3; ptime=30; maxptime=240; annexa=yes"},
      {Entry(CT_G722_1_32), false, "audio/G7221; bitrate=32000; ptime=20; maxptime=240"},
      {Entry(CT_SPEEX_WB, 0, 0, B, 10), false, "audio/speex; rate=16000; bitrate=42.2; ptime=40; maxptime=240"},
      {Entry(CT_OPUS, 0, 0, B, 0), false, "audio/opus; bitrate=8; ptime=20; maxptime=120"},
      {Entry(CT_CN), false, "audio/CN; rate=8000"},
      {Entry(CT_DTMF), false, "audio/telephone-event; rate=8000"},
      {Entry(NRV_FEC), true, "video/norvan-fec"},
      {Entry(NRV_FEC), false, "audio/norvan-fec"},
      {Entry(NRV_STAT), false, "application/norvan-ars"},
      {Entry(CT_VIDEO_VP8), true, "video/VP8"},
      {Entry(CT_VIDEO_VP8), false, "<none>"},
      {Entry(CT_G711_ULAW), true, "<none>"},
      {Entry(CT_GSM_FR), false, "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(c.entry, c.video), c.text) << CodecType_GetName(c.entry.codecType);
}

TEST(CodecText, BuildTruncatesToTheCapacityAndCountsTheZero) {
  tsCodecEntry e = Entry(CT_CN);
  char out[64];
  EXPECT_EQ(CodecText_Build(out, sizeof(out), &e, false), strlen("audio/CN; rate=8000") + 1);
  // Seven characters and the closing zero fill the 8 bytes. The result counts what was written,
  // not the 20 bytes the full text needs.
  EXPECT_EQ(CodecText_Build(out, 8, &e, false), 8u);
  EXPECT_STREQ(out, "audio/C");
  EXPECT_EQ(CodecText_Build(out, 0, &e, false), 0u);
}

// The expected outcome of one parse. The type and the frame counts are compared only when ok is
// true, so refused rows leave them zero.
struct ParseCase {
  const char* text;
  bool ok;
  uint64_t type;
  uint32_t frames, maxFrames;
};

// Some names need a parameter before they say enough: speex and opus are refused without a rate
// and G7221 without a bitrate, whereas AMR without octet-align simply means the _BE type. For H264
// it is prof and snalu together that choose the type.
TEST(CodecText, ParseNamesTheFormatAndRefusesWhatItDoesNotUnderstand) {
  // Times become whole frames. PCMU has 10 ms frames, so ptime=30 is 3 and ptime=5 is raised to 1,
  // while maxptime=5, less than one frame, falls back to the format's 16. One unknown key or
  // unreadable value refuses the whole text.
  const ParseCase cases[] = {
      {"audio/AMR; octet-align=1; bitrate=12.2; ptime=40; maxptime=240", true, CT_AMR_NB, 2, 12},
      {"audio/AMR", true, CT_AMR_NB_BE, 2, 12},
      {"audio/AMR-WB; octet-align=0", true, CT_AMR_WB_BE, 2, 12},
      {"audio/AMR; octet-align=2", false, 0, 0, 0},
      {"  AUDIO/pcma; rate=8000; channels=1", true, CT_G711_ALAW, 2, 16},
      {"audio/PCMA; rate=16000", false, 0, 0, 0},
      {"audio/PCMU; channels=2", false, 0, 0, 0},
      {"audio/PCMU; ptime=30; maxptime=5", true, CT_G711_ULAW, 3, 16},
      {"audio/PCMU; ptime=5", true, CT_G711_ULAW, 1, 16},
      {"audio/PCMU; foo=1", false, 0, 0, 0},
      {"audio/PCMU; rate=eight", false, 0, 0, 0},
      {"audio/speex; rate=16000", true, CT_SPEEX_WB, 2, 12},
      {"audio/speex; rate=8000", true, CT_SPEEX_NB, 2, 12},
      {"audio/speex", false, 0, 0, 0},
      {"audio/G7221; bitrate=24000", true, CT_G722_1_24, 1, 12},
      {"audio/G7221; rate=16000; bitrate=32000", true, CT_G722_1_32, 1, 12},
      {"audio/G7221", false, 0, 0, 0},
      {"audio/G7221; bitrate=48000", false, 0, 0, 0},
      {"audio/opus; rate=48000", true, CT_OPUS, 1, 6},
      {"audio/OPUS", false, 0, 0, 0},
      {"audio/G722; rate=16000", true, CT_G722_64, 2, 12},
      {"audio/G722; rate=8000", false, 0, 0, 0},
      {"audio/G729; annexb=maybe", false, 0, 0, 0},
      {"audio/telephone-event; rate=8000", true, CT_DTMF, 0, 0},
      {"audio/parityfec", true, NRV_FEC, 0, 0},
      {"video/norvan-fec", true, NRV_FEC, 0, 0},
      {"audio/VP8", false, 0, 0, 0},
      {"video/PCMU", false, 0, 0, 0},
      {"video/H264; prof=3; snalu=on", true, CT_VIDEO_H264_1, 0, 0},
      {"video/H264; prof=3; snalu=off", true, CT_VIDEO_H264_2, 0, 0},
      {"video/H264; prof=4; snalu=1", true, CT_VIDEO_H264_3, 0, 0},
      {"video/H264; prof=4", true, CT_VIDEO_H264_4, 0, 0},
      {"video/h264", true, CT_VIDEO_N264, 0, 0},
      {"video/H263-1998; profile=10; level=100", true, CT_VIDEO_N263, 0, 0},
      {"video/H263-1998; profile=11", false, 0, 0, 0},
      {"application/norvan-ars", true, NRV_STAT, 0, 0},
      {"application/PCMU", false, 0, 0, 0},
      {"text/plain", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"audio", false, 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    // No row expects 77, so it shows both that a refusal left the frames alone and that a success
    // replaced the two counts.
    tsCodecEntry e = Entry(CT_CN, 77, 77);
    EXPECT_EQ(CodecText_Parse(c.text, &e), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(e.frames, 77u) << "a refused text leaves the entry: " << c.text;
      continue;
    }
    EXPECT_EQ(e.codecType, uint32_t(c.type)) << c.text;
    EXPECT_EQ(e.frames, c.frames) << c.text;
    EXPECT_EQ(e.maxFrames, c.maxFrames) << c.text;
  }
}

TEST(CodecText, ParseReadsBitRatesAsTheUpperEndOfWhatWasWritten) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t index;
  } cases[] = {
      {"audio/AMR; bitrate=7.4", true, 4},    {"audio/AMR; bitrate=7.39", true, 3},
      {"audio/AMR; bitrate=7.400", true, 4},  {"audio/AMR; bitrate=7.3999", true, 3},
      {"audio/AMR; bitrate=12", true, 7},     {"audio/AMR; bitrate=7950", true, 5},
      {"audio/AMR; bitrate=4", true, 0},      {"audio/AMR; bitrate=1", true, 0},
      {"audio/AMR; bitrate=x", false, 0},     {"audio/AMR; bitrate=7.", false, 0},
      {"audio/G723; bitrate=5.3", true, 0},   {"audio/G723; bitrate=6.3", true, 1},
      {"audio/opus; rate=48000; bitrate=28", true, 9},
  };
  for (const auto& c : cases) {
    tsCodecEntry e;
    ASSERT_EQ(CodecText_Parse(c.text, &e), c.ok) << c.text;
    // A refused text leaves the entry as it was, and e was never initialised, so its fields must
    // not be read.
    if (!c.ok) continue;
    EXPECT_TRUE(e.params.flags & PARAM_BITRATE) << c.text;
    EXPECT_EQ(e.params.bitrateIndex, c.index) << c.text;
  }
}

TEST(CodecText, ParseRecordsOptions) {
  tsCodecEntry e;
  ASSERT_TRUE(CodecText_Parse("audio/G729; annexb=yes", &e));
  // DTX is marked as meant, with the value off, although the text has no usedtx.
  EXPECT_EQ(e.params.optionMask, uint32_t(OPT_ANNEX | OPT_DTX));
  EXPECT_EQ(e.params.optionValues, uint32_t(OPT_ANNEX));
  // e still holds the annex bit from the G729 text, so the zero expected below also shows that a
  // parse replaces the options and does not add to them.
  ASSERT_TRUE(CodecText_Parse("audio/G723", &e));
  EXPECT_EQ(e.params.optionMask & OPT_ANNEX, uint32_t(OPT_ANNEX)) << "absent annexa is a meant no";
  EXPECT_EQ(e.params.optionValues, 0u);
  ASSERT_TRUE(CodecText_Parse("audio/AMR; usedtx=1", &e));
  EXPECT_EQ(e.params.optionValues, uint32_t(OPT_DTX));
  ASSERT_TRUE(CodecText_Parse("application/norvan-ars; ssstat=1", &e));
  EXPECT_EQ(e.params.flags, uint32_t(PARAM_OPTIONS));
  EXPECT_EQ(e.params.optionValues, uint32_t(OPT_STAT));
}

TEST(CodecText, BuiltTextParsesBackToTheSameEntry) {
  const uint32_t B = PARAM_BITRATE, O = PARAM_OPTIONS;
  // Each entry spells out what a parse would fill in by itself, namely non-zero frame counts and
  // OPT_DTX in the mask; otherwise the comparison would fail on defaults. CT_G722_1_24 has no bit
  // rate flag, because in its text the bitrate parameter selects the type.
  const tsCodecEntry entries[] = {
      Entry(CT_AMR_NB, 3, 10, B | O, 4, OPT_DTX, OPT_DTX), Entry(CT_AMR_WB_BE, 1, 12, B | O, 8, OPT_DTX, 0),
      Entry(CT_G711_ALAW, 4, 16, O, 0, OPT_DTX, 0),        Entry(CT_G729, 2, 24, O, 0, OPT_ANNEX | OPT_DTX, 1),
      Entry(CT_G723_1, 1, 8, B | O, 0, OPT_ANNEX | OPT_DTX, 0), Entry(CT_SPEEX_NB, 2, 12, B | O, 5, OPT_DTX, 2),
      Entry(CT_ILBC, 2, 12, B | O, 1, OPT_DTX, 0),          Entry(CT_QXTR_V2_5, 1, 4, B | O, 3, OPT_DTX, 0),
      Entry(CT_G722_1_24, 1, 12, O, 0, OPT_DTX, 0),
  };
  for (const tsCodecEntry& in : entries) {
    const std::string text = Build(in);
    tsCodecEntry out;
    ASSERT_TRUE(CodecText_Parse(text.c_str(), &out)) << text;
    EXPECT_EQ(out.codecType, in.codecType) << text;
    EXPECT_EQ(out.frames, in.frames) << text;
    EXPECT_EQ(out.maxFrames, in.maxFrames) << text;
    EXPECT_EQ(out.params.flags, in.params.flags) << text;
    EXPECT_EQ(out.params.bitrateIndex, in.params.bitrateIndex) << text;
    EXPECT_EQ(out.params.optionMask, in.params.optionMask) << text;
    EXPECT_EQ(out.params.optionValues, in.params.optionValues) << text;
  }
}

TEST(CodecText, SplitAndFormat) {
  char text[] = "  audio/AMR ; octet-align = 1;ptime;; maxptime=240 ";
  // This call must leave the text intact, since the same buffer is split for real below. It counts
  // 2 because ptime has no sign, yet the split finds 3 pairs, so this number may be too small as a
  // capacity.
  EXPECT_EQ(CodecText_Split(text, nullptr), 2u) << "no record: the number of '=' signs";
  tsCodecTextPair pairs[4];
  tsCodecTextRecord r = {nullptr, nullptr, 4, 0, pairs};
  // Spaces around keys and values are dropped, and the empty piece between two semicolons makes no
  // pair.
  EXPECT_EQ(CodecText_Split(text, &r), 3u);
  EXPECT_STREQ(r.type, "audio");
  EXPECT_STREQ(r.subtype, "AMR");
  ASSERT_EQ(r.count, 3u);
  EXPECT_STREQ(pairs[0].key, "octet-align");
  EXPECT_STREQ(pairs[0].value, "1");
  EXPECT_STREQ(pairs[1].key, "ptime");
  EXPECT_EQ(pairs[1].value, nullptr);
  EXPECT_STREQ(pairs[2].value, "240");
  char out[64];
  // The null value of ptime is accepted and written as an empty one, so a bare key gains a sign on
  // the way back.
  const uint32_t n = CodecText_Format(out, sizeof(out), &r);
  EXPECT_EQ(n, strlen(out) + 1);
  EXPECT_STREQ(out, "audio/AMR; octet-align=1; ptime=; maxptime=240");
  // A record smaller than the text keeps what fits and counts all.
  char again[] = "audio/x; a=1; b=2; c=3";
  tsCodecTextRecord small = {nullptr, nullptr, 1, 0, pairs};
  EXPECT_EQ(CodecText_Split(again, &small), 3u);
  EXPECT_EQ(small.count, 1u);
}

TEST(CodecDesc, PackLaysOutFieldsFromBitZero) {
  tsCodecDesc d;
  // AMR NB: maximum 10, frames 3, bit rate 5, DTX on: 6+6 frame bits, 6 bits
  // of bit rate, the DTX bit, the terminator.
  tsCodecEntry e = Entry(CT_AMR_NB, 3, 10, PARAM_BITRATE | PARAM_OPTIONS, 5, OPT_DTX, OPT_DTX);
  // The same d serves all the cases below, so each Pack has to set value and mask completely.
  ASSERT_TRUE(CodecDesc_Pack(&e, &d));
  EXPECT_EQ(d.codecType, uint32_t(CT_AMR_NB));
  // The maximum sits in bits 0 to 5, the frames in 6 to 11, the rate index in 12 to 17 and DTX in
  // 18: 10 + 192 + 20480 + 262144 = 282826.
  EXPECT_EQ(d.value, 10u | 3u << 6 | 5u << 12 | 1u << 18);
  // Bits 6 to 11 are absent here: the frame count is stored but not marked as meant. The
  // terminator, bit 19, is set in the mask alone.
  EXPECT_EQ(d.mask, 0x3Fu | 0x3Fu << 12 | 1u << 18 | 1u << 19);
  // Defaults: the frames field says 63, no bit rate, options unmeant.
  e = Entry(CT_AMR_NB, 2, 0);
  ASSERT_TRUE(CodecDesc_Pack(&e, &d));
  // The zero maximum becomes AMR's own 12. A bit rate that is not meant is stored as 63 and left
  // out of the mask, and without options there is no terminator either.
  EXPECT_EQ(d.value, 12u | 63u << 6 | 63u << 12);
  EXPECT_EQ(d.mask, 0x3Fu);
  // A maximum above the format's becomes it; G.711 has no bit rates and
  // no settable options.
  e = Entry(CT_G711_ULAW, 99, 40);
  ASSERT_TRUE(CodecDesc_Pack(&e, &d));
  // 99 frames lie above the maximum of 16, so the field gets 63, the mark for unset.
  EXPECT_EQ(d.value, 16u | 63u << 6);
  EXPECT_EQ(d.mask, 0x3Fu);
  // G.729: option bit 0 only.
  e = Entry(CT_G729, 1, 24, PARAM_OPTIONS, 0, OPT_ANNEX, OPT_ANNEX);
  ASSERT_TRUE(CodecDesc_Pack(&e, &d));
  // G.729 has no bit rate field, so its option starts at bit 12 and the terminator follows at bit
  // 13.
  EXPECT_EQ(d.value, 24u | 1u << 6 | 1u << 12);
  EXPECT_EQ(d.mask, 0x3Fu | 1u << 12 | 1u << 13);
  // The statistics option of NRV_STAT, read where the text puts it.
  tsCodecEntry stat;
  ASSERT_TRUE(CodecText_Parse("application/norvan-ars; ssstat=1", &stat));
  ASSERT_TRUE(CodecDesc_Pack(&stat, &d));
  // Bit 12 is the annex option for G.729 and the statistics option here, so the bits of a
  // descriptor can be read only together with its codecType.
  EXPECT_EQ(d.value & (1u << 12), 1u << 12);
  tsCodecEntry back;
  ASSERT_TRUE(CodecDesc_Unpack(&d, &back));
  EXPECT_EQ(back.params.optionValues, uint32_t(OPT_STAT));
  e = Entry(CT_GSM_FR);
  // This type has a number but neither a text, as the build table shows, nor a compact form.
  EXPECT_FALSE(CodecDesc_Pack(&e, &d));
}

TEST(CodecDesc, UnpackRestoresWhatPackKept) {
  const uint32_t B = PARAM_BITRATE, O = PARAM_OPTIONS;
  const tsCodecEntry entries[] = {
      Entry(CT_AMR_NB, 3, 10, B | O, 5, OPT_DTX, OPT_DTX), Entry(CT_SPEEX_WB, 4, 12, B | O, 9, 3, 1),
      Entry(CT_G729, 5, 20, O, 0, OPT_ANNEX, 0),            Entry(CT_OPUS, 2, 6, B, 14),
      Entry(CT_G711_ALAW, 8, 16),                           Entry(CT_QXTR_V2_5, 3, 4, B | O, 2, OPT_DTX, 2),
  };
  for (const tsCodecEntry& in : entries) {
    tsCodecDesc d;
    tsCodecEntry out;
    ASSERT_TRUE(CodecDesc_Pack(&in, &d));
    ASSERT_TRUE(CodecDesc_Unpack(&d, &out));
    const char* name = CodecType_GetName(in.codecType);
    EXPECT_EQ(out.codecType, in.codecType) << name;
    EXPECT_EQ(out.frames, in.frames) << name;
    EXPECT_EQ(out.maxFrames, in.maxFrames) << name;
    EXPECT_EQ(out.params.flags, in.params.flags) << name;
    EXPECT_EQ(out.params.bitrateIndex, in.params.bitrateIndex) << name;
    EXPECT_EQ(out.params.optionMask & 3, in.params.optionMask & 3) << name;
    // Values are compared only under their masks, because the value of an option that is not meant
    // need not survive packing.
    EXPECT_EQ(out.params.optionValues & out.params.optionMask, in.params.optionValues & in.params.optionMask)
        << name;
  }
  // The unset frames field unpacks to the format's default.
  tsCodecDesc d = CodecDesc_DefaultForType(CT_AMR_NB);
  tsCodecEntry out;
  ASSERT_TRUE(CodecDesc_Unpack(&d, &out));
  EXPECT_EQ(out.frames, 2u);
  EXPECT_EQ(out.maxFrames, 12u);
  // Text and compact forms meet.
  tsCodecDesc c;
  ASSERT_TRUE(CodecText_ToCompact("audio/AMR; octet-align=1; bitrate=12.2; ptime=40; maxptime=240", &c));
  char text[128];
  ASSERT_GT(CodecText_FromCompact(&c, text, sizeof(text), false), 0u);
  // The parsed text means "usedtx" off; the compact form keeps that.
  EXPECT_STREQ(text, "audio/AMR; octet-align=1; bitrate=12.2; ptime=40; maxptime=240; usedtx=0");
}

TEST(CodecDesc, DefaultsCompareAndEqual) {
  struct Case {
    uint64_t type;
    // In all four rows the low six bits, the maximum field, are 63 and masked, whereas Pack writes
    // the format's real maximum there, such as 16 for G.711.
    uint32_t value, mask;
  } cases[] = {
      {CT_QXTR_V2_5, 0xFFF, 0x3F}, {CT_G729, 0x7F, 0x3F}, {CT_G723_1, 0xFF, 0xBF}, {CT_G711_ULAW, 0x3F, 0x3F},
  };
  for (const Case& c : cases) {
    tsCodecDesc d = CodecDesc_DefaultForType(uint32_t(c.type));
    EXPECT_EQ(d.codecType, uint32_t(c.type));
    EXPECT_EQ(d.value, c.value) << CodecType_GetName(uint32_t(c.type));
    EXPECT_EQ(d.mask, c.mask) << CodecType_GetName(uint32_t(c.type));
  }
  EXPECT_EQ(CodecDesc_DefaultForPayloadType(0).codecType, uint32_t(CT_G711_ULAW));
  EXPECT_EQ(CodecDesc_DefaultForPayloadType(18).codecType, uint32_t(CT_G729));
  // A codecType of 0 is the answer for a payload type that has no default codec.
  EXPECT_EQ(CodecDesc_DefaultForPayloadType(127).codecType, 0u);

  // a and b differ only in the rate index, 7 against 3, c is a plain copy of a, and none has other
  // frame counts and no bit rate. The pairs below thus reach each of the three results.
  tsCodecDesc a, b, c, none;
  tsCodecEntry e = Entry(CT_AMR_NB, 2, 12, PARAM_BITRATE, 7);
  CodecDesc_Pack(&e, &a);
  e.params.bitrateIndex = 3;
  CodecDesc_Pack(&e, &b);
  e = Entry(CT_AMR_NB, 4, 6);
  CodecDesc_Pack(&e, &none);
  c = a;
  EXPECT_TRUE(CodecDesc_Equal(&a, &c));
  EXPECT_FALSE(CodecDesc_Equal(&a, &b));
  EXPECT_EQ(CodecDesc_Compare(&a, &c), CODEC_DESC_IDENTICAL);
  EXPECT_EQ(CodecDesc_Compare(&a, &b), CODEC_DESC_NO_MATCH) << "bit rates both meant and different";
  EXPECT_EQ(CodecDesc_Compare(&a, &none), CODEC_DESC_USABLE) << "other frame counts, no bit rate on one side";
  tsCodecDesc pcmu = CodecDesc_DefaultForType(CT_G711_ULAW);
  EXPECT_EQ(CodecDesc_Compare(&a, &pcmu), CODEC_DESC_NO_MATCH);
}

TEST(MediaFormatLookups, ByNameAndClockAndByPayloadType) {
  // CT_G722_1_24 and CT_G722_1_32 share this name and clock, and a lookup without further
  // parameters can return only one of them.
  EXPECT_EQ(MediaFormat_FindTypeByNameAndClock("G7221", 16000), uint32_t(CT_G722_1_24));
  EXPECT_EQ(MediaFormat_FindTypeByNameAndClock("AMR", 8000), uint32_t(CT_AMR_NB));
  EXPECT_EQ(MediaFormat_FindTypeByNameAndClock("norvan-fec", 90000), uint32_t(NRV_FEC));
  // Case matters in this lookup, whereas the text parser accepts AUDIO/pcma.
  EXPECT_EQ(MediaFormat_FindTypeByNameAndClock("amr", 8000), 0u);
  EXPECT_EQ(MediaFormat_FindTypeByNameAndClock("AMR", 16000), 0u);
  EXPECT_EQ(MediaFormat_FindTypeByNameAndClock(nullptr, 8000), 0u);
  uint32_t rtp = 0, media = 0, flags = 0;
  EXPECT_TRUE(MediaFormat_GetClockParamsForPayloadType(99, &rtp, &media, &flags));
  // The two clocks are separate answers: RTP time for this payload type counts at 48000 while its
  // media clock is 8000.
  EXPECT_EQ(rtp, 48000u);
  EXPECT_EQ(media, 8000u);
  EXPECT_TRUE(MediaFormat_GetClockParamsForPayloadType(125, &rtp, &media, &flags));
  EXPECT_EQ(rtp, 8000u);
  EXPECT_EQ(flags, uint32_t(MF_FLAG_NO_FRAMES | MF_FLAG_FEC));
  EXPECT_FALSE(MediaFormat_GetClockParamsForPayloadType(200, &rtp, &media, &flags));
}

TEST(CompactMap, DefaultsByMediaKind) {
  tsCompactMap m;
  CompactMap_SetDefaults(&m, true);
  EXPECT_TRUE(CompactMap_Has(&m, 0));
  EXPECT_TRUE(CompactMap_Has(&m, 124));
  EXPECT_TRUE(CompactMap_Has(&m, 125));
  EXPECT_FALSE(CompactMap_Has(&m, 45)) << "no video in an audio map";
  EXPECT_EQ(CompactMap_Get(&m, 0)->codecType, uint32_t(CT_G711_ULAW));
  // Setting defaults replaces what the map held, so payload type 0 from the audio defaults has to
  // be gone.
  CompactMap_SetDefaults(&m, false);
  EXPECT_TRUE(CompactMap_Has(&m, 45));
  EXPECT_FALSE(CompactMap_Has(&m, 0));
  // 200 lies outside the seven-bit range of RTP payload types. Get answers null for it, so its
  // result needs a test before it is read.
  EXPECT_FALSE(CompactMap_Has(&m, 200));
  EXPECT_EQ(CompactMap_Get(&m, 200), nullptr);
}

TEST(CompactMap, FindPrefersIdenticalThenMostSpecific) {
  tsCompactMap m;
  CompactMap_Init(&m);
  tsCodecDesc plain, rated, dtx, query;
  tsCodecEntry e = Entry(CT_AMR_NB);
  CodecDesc_Pack(&e, &plain);
  e = Entry(CT_AMR_NB, 0, 0, PARAM_BITRATE, 7);
  CodecDesc_Pack(&e, &rated);
  e = Entry(CT_AMR_NB, 0, 0, PARAM_BITRATE | PARAM_OPTIONS, 7, OPT_DTX, OPT_DTX);
  CodecDesc_Pack(&e, &dtx);
  CompactMap_Set(&m, 96, &plain);
  CompactMap_Set(&m, 97, &rated);
  CompactMap_Set(&m, 98, &dtx);
  // 97 is usable as well, since plain means no bit rate and so conflicts with none, but it is not
  // identical.
  EXPECT_EQ(CompactMap_Find(&m, &plain), 96) << "identical wins";
  EXPECT_EQ(CompactMap_Find(&m, &dtx), 98);
  e = Entry(CT_AMR_NB, 3, 0, PARAM_BITRATE | PARAM_OPTIONS, 7, OPT_DTX, OPT_DTX);
  CodecDesc_Pack(&e, &query);
  // Three frames make the query identical to no entry. All three are usable, and 98 agrees with it
  // on both the bit rate and DTX.
  EXPECT_EQ(CompactMap_Find(&m, &query), 98) << "the most specific usable entry";
  e = Entry(CT_AMR_NB, 0, 0, PARAM_BITRATE, 2);
  CodecDesc_Pack(&e, &query);
  // Index 2 conflicts with the index 7 that 97 and 98 both mean.
  EXPECT_EQ(CompactMap_Find(&m, &query), 96) << "only the entry without a bit rate fits";
  tsCodecDesc g729 = CodecDesc_DefaultForType(CT_G729);
  EXPECT_EQ(CompactMap_Find(&m, &g729), 255);
  tsCompactMap second;
  CompactMap_SetDefaults(&second, true);
  // The first map has no G729, so the answer is the second map's default. The number alone does
  // not tell which map it came from.
  EXPECT_EQ(CompactMap_Find2(&m, &second, &g729), 18);
  EXPECT_EQ(CompactMap_Find2(&m, &second, &plain), 96);
}

TEST(CompactMap, CacheFollowsChangesToTheMap) {
  tsCompactMap m;
  CompactMap_Init(&m);
  tsCodecDesc amr = CodecDesc_DefaultForType(CT_AMR_NB);
  tsCodecDesc pcmu = CodecDesc_DefaultForType(CT_G711_ULAW);
  CompactMap_Set(&m, 96, &amr);
  // Two entries now hold the same descriptor, and the lower payload type is the answer as long as
  // both are there.
  CompactMap_Set(&m, 97, &amr);
  EXPECT_EQ(CompactMap_Find(&m, &amr), 96);
  EXPECT_EQ(m.cachedPt[m.head], 96);
  // The cached answer goes when its entry changes.
  CompactMap_Set(&m, 96, &pcmu);
  // If the remembered 96 outlived the change, this query would be answered with an entry that is
  // PCMU by now.
  EXPECT_EQ(CompactMap_Find(&m, &amr), 97);
  CompactMap_Clear(&m, 97);
  EXPECT_EQ(CompactMap_Find(&m, &amr), 255);
  // More queries than slots: the least recently used drops out, the chain
  // stays whole.
  const uint64_t types[] = {CT_G729, CT_G722_64, CT_OPUS, CT_SPEEX_NB, CT_ILBC};
  for (int i = 0; i < 5; ++i) {
    tsCodecDesc d = CodecDesc_DefaultForType(uint32_t(types[i]));
    CompactMap_Set(&m, 100 + i, &d);
    // Each answer moves to the front of the cache, so after the fifth round 104 is at the head and
    // 100, the oldest, has dropped out.
    EXPECT_EQ(CompactMap_Find(&m, &d), 100 + i);
  }
  int chain = 0;
  // The bound of 10 ends the walk if the links ever form a ring, so a damaged chain shows up as a
  // wrong count and not as a hang.
  for (uint8_t s = m.head; s != COMPACT_MAP_NONE && chain < 10; s = m.next[s]) ++chain;
  EXPECT_EQ(chain, COMPACT_MAP_CACHE);
  EXPECT_EQ(m.cachedPt[m.head], 104);
  tsCompactMap copy;
  CompactMap_Copy(&copy, &m);
  tsCodecDesc g729 = CodecDesc_DefaultForType(CT_G729);
  // 100 is no longer in the cache, so this answer has to come from the entries the copy took over.
  EXPECT_EQ(CompactMap_Find(&copy, &g729), 100);
  // This drops only the remembered answers; the entries stay, as the last check shows.
  CompactMap_ClearCache(&copy);
  EXPECT_EQ(copy.head, COMPACT_MAP_NONE);
  EXPECT_TRUE(CompactMap_Has(&copy, 100));
}

}  // namespace
