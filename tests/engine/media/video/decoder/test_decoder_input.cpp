// Input preparation in front of libavcodec: streams the ffmpeg program made,
// cut into arbitrary chunks, decode as ffmpeg decodes them whole; units that
// start no picture; delayed pictures on a flush; the bit utilities.

#include "engine/media/video/decoder/decoder_input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "tests/engine/media/vcodec/video_test_signal.h"
#include "tests/engine/media/video/decoder/peer_decode.h"

namespace {

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pitches come from linesize, as libavcodec's rows may be padded beyond the picture's width.
I420Frame FrameOf(const AVFrame* f) {
  NORVAN_VC_SPicture p = {};
  for (int i = 0; i < 3; ++i) p.Plane[i] = f->data[i], p.Pitch[i] = f->linesize[i];
  return I420Frame::From(p, uint32_t(f->width), uint32_t(f->height));
}

// Chunks of the given size, then flushes until no delayed picture is left.
std::vector<I420Frame> Prepare(tDecoderInput& in, const std::vector<uint8_t>& stream,
                               uint32_t chunk, int* errors) {
  std::vector<I420Frame> out;
  // Every chunk is offered until it is taken whole, with done counting the bytes taken so far. A
  // chunk of 1400 bytes of which 1000 are taken is offered again from byte 1000 with 400 left.
  for (size_t at = 0; at < stream.size();) {
    const uint32_t n = uint32_t(std::min<size_t>(chunk, stream.size() - at));
    uint32_t done = 0;
    // A unit may end right where the chunk starts: nothing taken, call again.
    for (int idle = 0; done < n && idle < 4;) {
      uint32_t taken = 0;
      tDecoderInput::tResult r = in.Prepare(stream.data() + at + done, n - done, 0, &taken);
      // A call hands out one picture at most, so it is copied out here before the next call to
      // Prepare.
      if (r == tDecoderInput::tResult::kPicture) out.push_back(FrameOf(in.Picture()));
      // An error is counted and the stream goes on, so the caller sees both the count and the
      // pictures that still came.
      if (r == tDecoderInput::tResult::kError) ++*errors;
      done += taken;
      // Any progress clears the counter. After four calls in a row that take nothing the rest of
      // the chunk is given up, so a stalled parser shows as a failed comparison and not as a hang.
      idle = taken ? 0 : idle + 1;
    }
    at += n;
  }
  // Each flush call gives one delayed picture. The bound of 64 ends the loop even if pictures
  // never stopped coming.
  for (int guard = 0; guard < 64; ++guard) {
    uint32_t taken = 0;
    if (in.Prepare(nullptr, 0, tDecoderInput::kNoData, &taken) != tDecoderInput::tResult::kPicture)
      break;
    out.push_back(FrameOf(in.Picture()));
  }
  return out;
}

TEST(DecoderInput, PeerStreamsInChunksDecodeAsThePeerDecodesThem) {
  struct {
    const char* name;
    tDecoderInputCodec codec;
    const char* encoder;  // ffmpeg options
    const char* file;
    const char* demuxer;
    uint32_t w, h;
  } cases[] = {
      {"H.264 with B-frames", tDecoderInputCodec::kH264,
       "-c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p", "s.h264", "h264", 320, 240},
      {"H.264 baseline", tDecoderInputCodec::kH264,
       "-c:v libx264 -profile:v baseline -g 30 -pix_fmt yuv420p", "s.h264", "h264", 320, 240},
      {"H.263", tDecoderInputCodec::kH263, "-c:v h263 -g 10 -q:v 4", "s.h263", "h263", 352, 288},
      {"MPEG-4 part 2", tDecoderInputCodec::kMpeg4, "-c:v mpeg4 -g 10 -bf 1 -q:v 3 -f m4v", "s.m4v",
       "m4v", 320, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, as two of them write the same file name.
    TempDir dir;
    const std::string stream = dir.File(c.file);
    const std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(c.w) + "x" +
        std::to_string(c.h) + ":rate=25 -frames:v 24 " + c.encoder + " '" + stream + "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::vector<I420Frame> oracle = PeerDecode(stream, c.demuxer, c.w, c.h, dir.path);
    // The generator was asked for 24 frames. Checking the reference first makes sure that the
    // comparisons below are not made against a short or empty list.
    ASSERT_EQ(oracle.size(), 24u);
    const std::vector<uint8_t> bytes = ReadAll(stream);
    // Chunks of one byte cut every start code and header apart, while 1 MiB can hold many units in
    // one call. The result must not depend on where the cuts fall.
    for (uint32_t chunk : {1u, 97u, 1400u, 1u << 20}) {
      SCOPED_TRACE(chunk);
      // A fresh object for each chunk size, so that no parser or reference state carries over.
      tDecoderInput in;
      ASSERT_TRUE(in.Open(c.codec));
      int errors = 0;
      std::vector<I420Frame> ours = Prepare(in, bytes, chunk, &errors);
      EXPECT_EQ(errors, 0);
      // An ASSERT, since the loop indexes both lists with the same i. The B-frame streams hold
      // pictures back for reordering, so the count is only right if the flush brought out the last
      // ones.
      ASSERT_EQ(ours.size(), oracle.size());
      for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_GE(Psnr(ours[i], oracle[i]), 40.0) << "picture " << i;
      // Nothing may be left inside after the flush.
      EXPECT_EQ(in.DelayedPictures(), 0u);
    }
  }
}

// A unit that opens no picture: "Z264" units are taken whole and quietly,
// others are errors unless non-reference frames are skipped.
TEST(DecoderInput, UnitsThatStartNoPicture) {
  // The tag has to be there in full: "Z264" alone is taken quietly, while "Z26", one byte short,
  // is an error like any other unknown bytes.
  struct {
    std::vector<uint8_t> unit;
    bool skip;
    tDecoderInput::tResult result;
  } cases[] = {
      {{'Z', '2', '6', '4', 1, 2, 3, 4, 5}, false, tDecoderInput::tResult::kTaken},
      {{'Z', '2', '6', '4'}, false, tDecoderInput::tResult::kTaken},
      {{'a', 'b', 'c'}, false, tDecoderInput::tResult::kError},
      {{'Z', '2', '6'}, false, tDecoderInput::tResult::kError},
      {{'a', 'b', 'c'}, true, tDecoderInput::tResult::kTaken},
      {{0, 0, 0, 1, 0x09, 0xF0},
       false,
       tDecoderInput::tResult::kError},  // an access unit delimiter alone
  };
  for (const auto& c : cases) {
    tDecoderInput in;
    ASSERT_TRUE(in.Open(tDecoderInputCodec::kH264));
    in.SetSkipNonReference(c.skip);
    uint32_t taken = 0;
    // The end-of-frame flag declares the unit complete, so one call is enough to get the verdict.
    EXPECT_EQ(
        in.Prepare(c.unit.data(), uint32_t(c.unit.size()), tDecoderInput::kEndOfFrame, &taken),
        c.result)
        << c.unit.size() << " " << c.skip;
    // The bytes are used up on an error as well, so a caller that moves on by taken gets past a
    // bad unit instead of meeting it again.
    EXPECT_EQ(taken, c.unit.size());
  }
}

TEST(DecoderInput, FlushWithNothingHeldGivesNothing) {
  tDecoderInput in;
  // Before Open even a flush is an error. The taken pointer may be null.
  EXPECT_EQ(in.Prepare(nullptr, 0, tDecoderInput::kNoData, nullptr),
            tDecoderInput::tResult::kError);
  ASSERT_TRUE(in.Open(tDecoderInputCodec::kH263));
  // A value Prepare would not produce here, so the 0 below proves that it was written.
  uint32_t taken = 7;
  EXPECT_EQ(in.Prepare(nullptr, 0, tDecoderInput::kNoData, &taken), tDecoderInput::tResult::kTaken);
  EXPECT_EQ(taken, 0u);
  // No data without the flag is harmless too: the call succeeds and takes nothing.
  EXPECT_EQ(in.Prepare(nullptr, 0, 0, &taken), tDecoderInput::tResult::kTaken);
}

TEST(DecoderInput, BitUtilities) {
  // Bits outside the copied range have to survive, which is why some destinations start out as
  // ones. Least significant bit first, four ones going to bit 6 fill bits 6 and 7 of the first
  // byte (0xC0) and bits 0 and 1 of the second (0x03). Clearing 14 bits from bit 3 reaches bit 16,
  // so three bytes of 0xFF become 0x07, 0x00, 0xFE.
  struct {
    bool msb;
    std::vector<uint8_t> dst, src;
    uint32_t dstBit, srcBit, count;
    std::vector<uint8_t> expected;
  } cases[] = {
      // 5 bits from source bit 3 (11011) into destination bits 6-7 and 0-2.
      {true, {0x00, 0x00}, {0x1B, 0x00}, 6, 3, 5, {0x03, 0x60}},
      {true, {0xFF, 0xFF}, {0x00, 0x00}, 6, 3, 5, {0xFC, 0x1F}},
      {true,
       {0xAA, 0xAA, 0xAA, 0xAA},
       {0x12, 0x34, 0x56, 0x78},
       4,
       4,
       24,
       {0xA2, 0x34, 0x56, 0x7A}},
      {true, {0x00}, {0xFF}, 0, 0, 0, {0x00}},
      {false, {0x00, 0x00}, {0x0F, 0x00}, 6, 0, 4, {0xC0, 0x03}},
      {false, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, 3, 3, 14, {0x07, 0x00, 0xFE}},
      // Whole bytes at the same offset within a byte, longer than 32 bytes.
      {true, std::vector<uint8_t>(40, 0), std::vector<uint8_t>(40, 0x5A), 8, 8, 36 * 8,
       [] {
         std::vector<uint8_t> v(40, 0);
         // Bit 8 is the start of byte 1, so 36 bytes land in 1 to 36; byte 0 and bytes 37 to 39
         // must stay zero.
         for (int i = 1; i <= 36; ++i) v[size_t(i)] = 0x5A;
         return v;
       }()},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> d = c.dst;
    (c.msb ? BitCopyMsbFirst : BitCopyLsbFirst)(d.data(), c.dstBit, c.src.data(), c.srcBit,
                                                c.count);
    EXPECT_EQ(d, c.expected) << c.msb << " " << c.dstBit << " " << c.srcBit << " " << c.count;
  }
  // Null buffers with a count that isn't zero: the call only has to return.
  BitCopyMsbFirst(nullptr, 0, nullptr, 0, 8);
  // The bits turn around within each byte while the bytes keep their places: 0x0F becomes 0xF0,
  // and 0xA5 reads the same both ways.
  const uint8_t in[] = {0x01, 0x0F, 0x80, 0xA5, 0x00};
  uint8_t out[5] = {};
  ReverseBitsInBytes(out, in, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5),
            (std::vector<uint8_t>{0x80, 0xF0, 0x01, 0xA5, 0x00}));
  ReverseBitsInBytes(out, in, 0);
  EXPECT_EQ(out[0], 0x80);
}

}  // namespace
