// H.263 and H.263+ through libavcodec, in RFC 2190 and RFC 4629 payloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/media/vcodec/ffmpeg/ffmpeg_codecs.h"
#include "engine/media/vcodec/h263/h263_bitstream.h"
#include "tests/engine/media/vcodec/codec_harness.h"
#include "tests/engine/media/vcodec/h263/rfc2190_payloads.h"
#include "tests/support/shell_output.h"

namespace {

// A codec pair with the picture size, the bit rate in bits per second and the payload limit in
// bytes.
struct H263Case {
  const char* name;
  const NORVAN_VC_SCodecDescriptor* (*enc)();
  const NORVAN_VC_SCodecDescriptor* (*dec)();
  int32_t w, h;
  uint32_t rate;
  int32_t maxPacket;
};

// Each picture goes two ways: its payloads into our decoder at once, and its coded bytes into a
// file that FFmpeg decodes at the end. Both results are held to 35 dB against the source, so an
// encoder and decoder that share a mistake do not pass by agreeing with each other.
TEST(FfmpegH263, PayloadsDecodeWithOurDecoderAndTheStreamWithFfmpeg) {
  const H263Case cases[] = {
      {"rfc2190 cif", NORVAN_VC_GetH263Rfc2190EncoderDescriptor, NORVAN_VC_GetH263Rfc2190DecoderDescriptor, 352, 288,
       1500000, 1400},
      {"plus 720p", NORVAN_VC_GetH263PlusEncoderDescriptor, NORVAN_VC_GetH263PlusDecoderDescriptor, 1280, 720,
       8000000, 1200},
  };
  for (const H263Case& c : cases) {
    EncoderSetup s;
    s.width = c.w, s.height = c.h, s.bitRate = c.rate, s.packets = true, s.maxPacket = c.maxPacket;
    TestEncoder enc(c.enc(), s);
    TestDecoder dec(c.dec(), 0x2);
    TempDir dir;
    std::vector<uint8_t> stream;
    std::vector<I420Frame> sources;
    // Lowest PSNR so far. It starts at 99, the value the mode B test expects for matching
    // pictures, so a lossy result replaces it.
    double worst = 99;
    for (int i = 0; i < 12; ++i) {
      sources.push_back(MakeTestFrame(uint32_t(c.w), uint32_t(c.h), i));
      // The capture gathers packets across calls, so it is emptied first to hold this picture's
      // payloads alone.
      enc.cap.packets.clear();
      // Steps of 3000 are a thirtieth of a second on the 90 kHz RTP clock. The -1 asks for a key
      // frame at picture 6, so a second INTRA picture is tested in mid-stream.
      auto coded = enc.Encode(sources.back(), uint32_t(i * 3000), i == 6 ? -1 : 0);
      ASSERT_FALSE(coded.empty()) << c.name;
      EXPECT_EQ(enc.LastKey(), i == 0 || i == 6) << c.name << i;
      stream.insert(stream.end(), coded.begin(), coded.end());
      ASSERT_FALSE(enc.cap.packets.empty());
      uint32_t r = 0;
      for (auto& p : enc.cap.packets) {
        if (p.data.size() > uint32_t(c.maxPacket)) {
          // Only a single group of blocks too large for the maximum travels
          // alone in a larger payload: baseline H.263 cannot cut inside it.
          int starts = 0;
          // Counts byte-aligned start codes, sixteen zero bits followed by a one, beyond the
          // four-byte mode A header. Exactly one means the payload holds a single group of blocks.
          // The test for 1400 picks the RFC 2190 case, so the H.263+ case may not exceed its limit
          // at all.
          for (size_t k = 4; k + 2 < p.data.size(); ++k)
            starts += p.data[k] == 0 && p.data[k + 1] == 0 && (p.data[k + 2] & 0x80);
          EXPECT_TRUE(c.maxPacket == 1400 && starts == 1) << c.name << " " << p.data.size();
        }
        r = dec.Feed(p.data.data(), uint32_t(p.data.size()), p.marker, p.timestamp);
      }
      EXPECT_EQ(enc.cap.packets.back().marker, 1u);
      // r holds the answer to the last payload, the one that carries the marker and completes the
      // picture; answers to earlier payloads are not judged.
      ASSERT_EQ(r, NORVAN_VC_OK) << c.name << " frame " << i;
      worst = std::min(worst, Psnr(dec.Picture(), sources.back()));
    }
    EXPECT_GE(worst, 35.0) << c.name;
    WriteFile(dir.File("s.263"), stream);
    auto oracle = FfmpegDecode(dir.File("s.263"), "h263", uint32_t(c.w), uint32_t(c.h), dir.path);
    // The counts must agree before the loop below uses one index for both lists.
    ASSERT_EQ(oracle.size(), sources.size()) << c.name;
    for (size_t i = 0; i < oracle.size(); ++i) EXPECT_GE(Psnr(oracle[i], sources[i]), 35.0) << c.name << i;
  }
}

// With mode B allowed a group of blocks larger than the payload size is cut
// between macroblocks; the payloads rebuild the coded pictures bit for bit.
TEST(FfmpegH263, ModeBCutsLargeGroupsOfBlocksBetweenMacroblocks) {
  struct Case {
    const char* name;
    int32_t w, h;
    // In options, 0x2000000 allows mode B and 0x200 turns on advanced prediction; the checks below
    // derive their expectations from these bits.
    uint32_t rate, options;
    int32_t maxPacket;
  } cases[] = {
      {"cif", 352, 288, 1500000, 0x2000000, 400},
      {"cif advanced prediction", 352, 288, 1500000, 0x2000000 | 0x200, 300},
      {"4cif", 704, 576, 4000000, 0x2000000, 500},
      {"cif without mode B", 352, 288, 1500000, 0, 400},
  };
  // Room for the largest case: 704 x 576 has 44 x 36 = 1584 macroblocks, while CIF uses 22 x 18 =
  // 396.
  std::vector<H263MacroblockSpot> spots(44 * 36);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool modeB = c.options & 0x2000000;
    EncoderSetup s;
    s.width = c.w, s.height = c.h, s.bitRate = c.rate, s.packets = true, s.maxPacket = c.maxPacket;
    s.keepDefaultOptions = false, s.options = c.options;
    TestEncoder enc(NORVAN_VC_GetH263Rfc2190EncoderDescriptor(), s);
    // The same decoder twice, one fed with payloads and one with complete pictures. A difference
    // between them can then come from the splitting, not from decoding.
    TestDecoder split(NORVAN_VC_GetH263Rfc2190DecoderDescriptor(), 0x2);
    TestDecoder whole(NORVAN_VC_GetH263Rfc2190DecoderDescriptor());  // whole pictures, no payloads
    Depack dp(kH263Rfc2190DepacketizerOps);
    TempDir dir;
    std::vector<uint8_t> stream;
    std::vector<I420Frame> pictures;
    // Index 0 counts mode B payloads in key pictures, index 1 those in inter pictures.
    int modeBPayloads[2] = {0, 0}, oversized = 0;
    for (int i = 0; i < 10; ++i) {
      I420Frame src = MakeTestFrame(uint32_t(c.w), uint32_t(c.h), i);
      enc.cap.packets.clear();
      auto coded = enc.Encode(src, uint32_t(i * 3000), i == 5 ? -1 : 0);
      ASSERT_FALSE(coded.empty());
      const bool key = enc.LastKey();
      EXPECT_EQ(key, i == 0 || i == 5) << i;
      H263PictureInfo pic;
      ASSERT_TRUE(vcParseH263Picture(coded.data(), uint32_t(coded.size()), &pic, spots.data(), uint32_t(spots.size())));
      EXPECT_EQ(pic.ap, (c.options & 0x200) != 0);
      std::vector<uint8_t> rebuilt;
      uint32_t r = 0;
      for (const auto& p : enc.cap.packets) {
        SCOPED_TRACE(testing::Message() << "picture " << i << " payload at " << rebuilt.size());
        // Where this payload's data starts in the rebuilt picture, so it must be read before the
        // payload goes to the depacketizer.
        const size_t at = rebuilt.size();
        // Mode B headers are eight bytes long, so this must hold before ReadModeB looks at them.
        ASSERT_GT(p.data.size(), 8u);
        if (modeB) {
          EXPECT_LE(p.data.size(), size_t(c.maxPacket));
        }
        oversized += p.data.size() > size_t(c.maxPacket);
        // The top bit of the first byte tells the payload modes apart: clear for mode A, set here
        // for mode B.
        if (p.data[0] & 0x80) {
          ASSERT_TRUE(modeB);
          ++modeBPayloads[key ? 0 : 1];
          const ModeBFields f = ReadModeB(p.data.data());
          // The header gives a group number and a macroblock address within that group, which may
          // span several rows. With gobRows 2 and 44 macroblocks per row, group 3 and address 50
          // mean row 3 * 2 + 1 = 7 and column 6, so entry 314 of spots.
          const uint32_t row = f.gobn * pic.gobRows + f.mba / pic.mbWidth, col = f.mba % pic.mbWidth;
          ASSERT_LT(row, pic.mbHeight);
          const H263MacroblockSpot& m = spots[row * pic.mbWidth + col];
          // The cut may fall inside a byte: the macroblock starts sbit bits into the payload's
          // first byte. At byte 100 with sbit 3 that is bit 803 of the picture.
          EXPECT_EQ(m.start, at * 8 + f.sbit);
          EXPECT_EQ(f.quant, m.quant);
          // The header repeats the motion vector predictors of its first macroblock, because a
          // receiver that lost the payload before has no neighbours to predict from.
          for (int k = 0; k < 4; ++k) EXPECT_EQ(ModeBFields::Signed(f.mv[k]), m.pred[k]) << k;
          // Source format 3 is CIF and 4 is 4CIF; the comparison adds the one.
          EXPECT_EQ(f.src, 3u + (c.w == 704));
          EXPECT_EQ(f.inter, !key);
          EXPECT_EQ(f.ap, pic.ap);
          // A byte-aligned start code at the beginning of a row can open a mode A payload, so mode
          // B must not be spent there.
          EXPECT_FALSE(m.startCode && m.start % 8 == 0 && col == 0);
        } else {
          // Mode A payloads begin at a picture or GOB start code.
          EXPECT_EQ(p.data[0] >> 3 & 7, 0);
          ASSERT_GT(p.data.size(), 7u);
          // Bytes 4 to 6 follow the four-byte header and must hold the start code on a byte
          // boundary, which fits the zero start bit offset checked above.
          EXPECT_TRUE(p.data[4] == 0 && p.data[5] == 0 && (p.data[6] & 0x80));
        }
        dp.Feed(p.data, p.marker, &rebuilt);
        r = split.Feed(p.data.data(), uint32_t(p.data.size()), p.marker, p.timestamp);
      }
      EXPECT_EQ(enc.cap.packets.back().marker, 1u);
      EXPECT_EQ(rebuilt, coded);
      ASSERT_EQ(r, NORVAN_VC_OK) << i;
      ASSERT_EQ(whole.Feed(coded.data(), uint32_t(coded.size()), 1), NORVAN_VC_OK) << i;
      pictures.push_back(whole.Picture());
      EXPECT_EQ(Psnr(split.Picture(), pictures.back()), 99.0) << i;
      EXPECT_GE(Psnr(pictures.back(), src), 30.0) << i;
      stream.insert(stream.end(), rebuilt.begin(), rebuilt.end());
    }
    // Without these counts the mode B checks in the loop could pass by not having run. Both kinds
    // of picture must have been cut at least once.
    if (modeB) {
      EXPECT_GT(modeBPayloads[0], 0);
      EXPECT_GT(modeBPayloads[1], 0);
    } else {
      EXPECT_GT(oversized, 0);  // a group of blocks larger than the maximum travels alone
    }
    WriteFile(dir.File("s.263"), stream);
    auto oracle = FfmpegDecode(dir.File("s.263"), "h263", uint32_t(c.w), uint32_t(c.h), dir.path);
    ASSERT_EQ(oracle.size(), pictures.size());
    // FFmpeg must reach the same pictures as our decoder, not merely similar ones.
    for (size_t i = 0; i < oracle.size(); ++i) EXPECT_EQ(Psnr(oracle[i], pictures[i]), 99.0) << i;
  }
}

// Black cells turning white (and back) between inter pictures, on a dark
// ground that a fine quantiser codes: where levels stop at 127 the change
// must still come out whole.
I420Frame MakeCellFrame(int index) {
  I420Frame f(352, 288);
  std::fill(f.y.begin(), f.y.end(), uint8_t(16));
  std::fill(f.u.begin(), f.u.end(), uint8_t(128));
  std::fill(f.v.begin(), f.v.end(), uint8_t(128));
  // Each of the 32 bits decides one cell, and the multiplication wraps at 32 bits to scatter them.
  // Index 0 leaves the whole strip black; index 1 has B1 as its low byte, so cells 0, 4, 5 and 7
  // of the first eight are white.
  const uint32_t code = uint32_t(index) * 0x9E3779B1u;
  for (uint32_t cell = 0; cell < 32; ++cell) {
    if (!(code >> cell & 1)) continue;
    // 32 cells of 11 samples fill the width of 352 exactly. As 11 is no multiple of 8, cell edges
    // also fall inside transform blocks.
    for (uint32_t r = 0; r < 16; ++r)
      for (uint32_t c = cell * 11; c < cell * 11 + 11; ++c) f.y[r * 352 + c] = 235;
  }
  // A bright block stepping right over the ground.
  const uint32_t x = uint32_t(index) * 8 % 280;
  // x is at most 272, so the block of 72 ends at 344 at the latest and stays within the row.
  for (uint32_t r = 216; r < 288; ++r)
    for (uint32_t c = x; c < x + 72; ++c) f.y[r * 352 + c] = 200;
  return f;
}

TEST(FfmpegH263, LargeChangesInInterPicturesComeOutWhole) {
  struct Case {
    const char* name;
    const NORVAN_VC_SCodecDescriptor* (*enc)();
    const NORVAN_VC_SCodecDescriptor* (*dec)();
    uint32_t options;
  } cases[] = {
      {"rfc2190 as the engine opens it", NORVAN_VC_GetH263Rfc2190EncoderDescriptor,
       NORVAN_VC_GetH263Rfc2190DecoderDescriptor, 0x7000000},
      {"rfc2190 without mode B", NORVAN_VC_GetH263Rfc2190EncoderDescriptor, NORVAN_VC_GetH263Rfc2190DecoderDescriptor, 0},
      {"rfc2190 with advanced prediction", NORVAN_VC_GetH263Rfc2190EncoderDescriptor,
       NORVAN_VC_GetH263Rfc2190DecoderDescriptor, 0x2000200},
      {"plus without advanced intra coding", NORVAN_VC_GetH263PlusEncoderDescriptor,
       NORVAN_VC_GetH263PlusDecoderDescriptor, 0x80000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderSetup s;
    // Width and height are left at the defaults of EncoderSetup, which have to be the 352 x 288
    // that MakeCellFrame draws and FfmpegDecode is told.
    s.bitRate = 2000000, s.packets = true, s.maxPacket = 300;
    // With the defaults off, the codec gets exactly the option bits of the case, so 0 really means
    // none.
    s.keepDefaultOptions = false, s.options = c.options;
    TestEncoder enc(c.enc(), s);
    TestDecoder dec(c.dec(), 0x2);
    TempDir dir;
    std::vector<uint8_t> stream;
    std::vector<I420Frame> sources;
    for (int i = 0; i < 12; ++i) {
      sources.push_back(MakeCellFrame(i));
      enc.cap.packets.clear();
      auto coded = enc.Encode(sources.back(), uint32_t(i * 3000));
      ASSERT_FALSE(coded.empty()) << i;
      stream.insert(stream.end(), coded.begin(), coded.end());
      uint32_t r = 0;
      for (auto& p : enc.cap.packets) r = dec.Feed(p.data.data(), uint32_t(p.data.size()), p.marker, p.timestamp);
      ASSERT_EQ(r, NORVAN_VC_OK) << i;
      // Checked picture by picture: a change cut short would show in the picture where it happens,
      // and an average over the run could hide it.
      EXPECT_GE(Psnr(dec.Picture(), sources.back()), 35.0) << "picture " << i;
    }
    WriteFile(dir.File("s.263"), stream);
    auto oracle = FfmpegDecode(dir.File("s.263"), "h263", 352, 288, dir.path);
    ASSERT_EQ(oracle.size(), sources.size());
    for (size_t i = 0; i < oracle.size(); ++i) EXPECT_GE(Psnr(oracle[i], sources[i]), 35.0) << "picture " << i;
  }
}

TEST(FfmpegH263, HoldsItsBitRateOverTenSeconds) {
  struct Case {
    const NORVAN_VC_SCodecDescriptor* (*enc)();
    int32_t w, h;
    uint32_t rate;
  } cases[] = {{NORVAN_VC_GetH263Rfc2190EncoderDescriptor, 176, 144, 200000},
               {NORVAN_VC_GetH263PlusEncoderDescriptor, 320, 240, 400000}};
  for (const Case& c : cases) {
    EncoderSetup s;
    s.width = c.w, s.height = c.h, s.bitRate = c.rate, s.gop = 90;
    TestEncoder enc(c.enc(), s);
    uint64_t bytes = 0;
    for (int i = 0; i < 300; ++i) {
      I420Frame f = MakeTestFrame(uint32_t(c.w), uint32_t(c.h), i);
      bytes += enc.Encode(f, uint32_t(i * 3000)).size();
    }
    // 300 pictures at 30 a second last ten seconds. For 200000 bits per second the 10 percent
    // margin allows 225000 to 275000 bytes in total, key frames included.
    EXPECT_NEAR(double(bytes) * 8 / 10.0, double(c.rate), 0.1 * c.rate) << c.w;
  }
}

TEST(FfmpegH263, StreamStartingWithInterFramesWaitsForAKeyFrame) {
  EncoderSetup s;
  s.bitRate = 1000000;
  TestEncoder enc(NORVAN_VC_GetH263Rfc2190EncoderDescriptor(), s);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 6; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    frames.push_back(enc.Encode(f, uint32_t(i), i == 3 ? -1 : 0));
  }
  TestDecoder dec(NORVAN_VC_GetH263Rfc2190DecoderDescriptor());
  // Feeding starts at picture 1, after the first key frame. Pictures 1 and 2 have nothing to refer
  // to and are turned down; picture 3 was forced as a key frame, and decoding runs from there.
  for (int i = 1; i < 6; ++i)
    EXPECT_EQ(dec.Feed(frames[size_t(i)].data(), uint32_t(frames[size_t(i)].size()), 1),
              i < 3 ? NORVAN_VC_ERR_NEED_DATA : NORVAN_VC_OK) << i;
  // A reset forgets the reference picture, so picture 4, decoded without trouble a moment ago, has
  // to wait for a key frame again.
  EXPECT_EQ(NORVAN_VC_ResetVideoDecoder(dec.h), 0u);
  EXPECT_EQ(dec.Feed(frames[4].data(), uint32_t(frames[4].size()), 1), NORVAN_VC_ERR_NEED_DATA);
}

// INTRA pictures come at the key interval set, each reported as a key frame
// and none other; ffprobe reads the same picture types from the stream.
TEST(FfmpegH263, KeyFramesAtTheKeyIntervalAndReported) {
  struct Case {
    const char* name;
    const NORVAN_VC_SCodecDescriptor* (*enc)();
    uint32_t gop;
    int forced;  // a picture asked for as a key frame, or -1
  } cases[] = {
      {"interval 1", NORVAN_VC_GetH263Rfc2190EncoderDescriptor, 1, -1},
      {"interval 10", NORVAN_VC_GetH263Rfc2190EncoderDescriptor, 10, -1},
      {"interval 30", NORVAN_VC_GetH263Rfc2190EncoderDescriptor, 30, -1},
      {"interval 10, key asked at 14", NORVAN_VC_GetH263Rfc2190EncoderDescriptor, 10, 14},
      {"plus, interval 7", NORVAN_VC_GetH263PlusEncoderDescriptor, 7, -1},
      {"interval 0: the first only", NORVAN_VC_GetH263Rfc2190EncoderDescriptor, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderSetup s;
    s.width = 176, s.height = 144, s.bitRate = 200000, s.frameRate = 10, s.gop = c.gop;
    TestEncoder enc(c.enc(), s);
    TempDir dir;
    std::vector<uint8_t> stream;
    std::string expected, reported;
    int sinceKey = 0;
    for (int i = 0; i < 40; ++i) {
      I420Frame f = MakeTestFrame(176, 144, i);
      auto coded = enc.Encode(f, uint32_t(i * 9000), i == c.forced ? -1 : 0);
      ASSERT_FALSE(coded.empty()) << i;
      // A forced key frame restarts the count: interval 10 with a request at 14 gives keys at 0,
      // 10, 14, 24 and 34. With interval 0 the last condition is off, leaving the first picture
      // and a forced one.
      const bool key = i == 0 || i == c.forced || (c.gop && sinceKey + 1 >= int(c.gop));
      sinceKey = key ? 0 : sinceKey + 1;
      expected += key ? 'I' : 'P';
      reported += enc.LastKey() ? 'I' : 'P';
      stream.insert(stream.end(), coded.begin(), coded.end());
    }
    EXPECT_EQ(expected, reported);
    WriteFile(dir.File("s.263"), stream);
    // ffprobe has to be on the search path. It prints one picture type per line, and the line ends
    // are taken out below to get the same form as expected.
    std::string types = ShellOutput("ffprobe -v error -f h263 -show_entries frame=pict_type -of csv=p=0 '" +
                                    dir.File("s.263") + "'");
    types.erase(std::remove(types.begin(), types.end(), '\n'), types.end());
    EXPECT_EQ(expected, types);
  }
}

TEST(FfmpegH263, RateMappingAndSlices) {
  NORVAN_VC_SVideoEncoderParam p = {};
  p.BitRate = 300000;
  p.eRC_BufferSizeInBits = 128000;
  // The limits follow the bit rate: 300000 gives a maximum of 1.4 times, a minimum of 0.7 times
  // and a buffer of twice that rate. The 128000 bits asked for do not bring the buffer down.
  vcH263Rate r = vcH263RateFor(p);
  EXPECT_EQ(r.maxRate, 420000);
  EXPECT_EQ(r.minRate, 210000);
  EXPECT_EQ(r.bufferSize, 600000);
  EXPECT_EQ(r.tolerance, 300000);
  EXPECT_EQ(r.initialOccupancy, 300000);

  NORVAN_VC_SMpegVideoEncoderParams b = {};
  NORVAN_VC_SMpegSlice ordered[64];
  // Slice corners are macroblock positions, both ends inclusive. On a grid of 22 x 18, columns 0
  // to 21 with rows 0 to 8 and 9 to 17 cover the picture exactly once.
  b.RectangularSlices = 1;
  b.SliceCount = 2;
  b.Slices[0] = {0, 0, 21, 8};
  b.Slices[1] = {0, 9, 21, 17};
  EXPECT_TRUE(vcCheckSlices(b, 22, 18, ordered));
  // Row 8 now belongs to both slices, and an overlap is refused.
  b.Slices[1].Y0 = 8;
  EXPECT_FALSE(vcCheckSlices(b, 22, 18, ordered));
  b.SliceCount = 1;
  // One slice ending at row 16 leaves row 17 uncovered, which is refused too.
  b.Slices[0] = {0, 0, 21, 16};
  EXPECT_FALSE(vcCheckSlices(b, 22, 18, ordered));
  // Raster runs, given out of order, are coded by their first macroblock.
  b.RectangularSlices = 0;
  b.SliceCount = 2;
  b.Slices[0] = {0, 9, 21, 17};
  b.Slices[1] = {0, 0, 21, 8};
  ASSERT_TRUE(vcCheckSlices(b, 22, 18, ordered));
  EXPECT_EQ(ordered[0].Y0, 0u);
  // Columns end at 21, so 22 lies outside the grid.
  b.Slices[0].X1 = 22;
  EXPECT_FALSE(vcCheckSlices(b, 22, 18, ordered));
  // 3 is the H.263 code for CIF. 1280 x 720 is none of the standard sizes and gives 7, which in
  // H.263 announces the extended picture header.
  EXPECT_EQ(vcH263SourceFormat(352, 288), 3u);
  EXPECT_EQ(vcH263SourceFormat(1280, 720), 7u);
}

}  // namespace
