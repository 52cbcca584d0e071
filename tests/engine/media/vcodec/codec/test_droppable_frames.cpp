// Droppable frames: a picture coded with the reference request -1 is one no
// later picture refers to, so a stream without it decodes the rest exactly
// as the whole stream does (ffmpeg and our decoder as the judges).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/media/vcodec/codec_harness.h"

namespace {

struct tDropCase {
  const char* label;
  const NORVAN_VC_SCodecDescriptor* (*encoder)();
  const NORVAN_VC_SCodecDescriptor* (*decoder)();
  uint32_t options;  // 0: the codec's own
  int32_t threads;
  const char* demuxer;
  // Request values (key, other, droppable) as the engine passes them.
  int32_t key[2], other[2], spare[2];
  bool payloadHead;  // our VP8 decoder takes a payload descriptor
};

void PrintTo(const tDropCase& c, std::ostream* os) { *os << c.label; }

std::vector<uint8_t> Container(const tDropCase& c, const std::vector<std::vector<uint8_t>>& frames, uint16_t w,
                               uint16_t h) {
  if (std::string(c.demuxer) == "ivf") return Ivf(frames, w, h);
  std::vector<uint8_t> s;
  for (const auto& f : frames) s.insert(s.end(), f.begin(), f.end());
  return s;
}

class DroppableFrames : public ::testing::TestWithParam<tDropCase> {};

// A key frame, then every other picture droppable from the third on, as the
// layered encoder's layers ask; every frame reported droppable is dropped.
TEST_P(DroppableFrames, LosingEachDroppableFrameLeavesTheOthersIntact) {
  const tDropCase& c = GetParam();
  const uint32_t w = 640, h = 360;
  const int count = 48;  // past the H.264 frame_num wrap at 16 twice
  EncoderSetup s;
  s.width = int32_t(w), s.height = int32_t(h), s.bitRate = 800000, s.gop = 0, s.threads = c.threads;
  if (c.options) s.keepDefaultOptions = false, s.options = c.options;
  TestEncoder enc(c.encoder(), s);
  std::vector<I420Frame> sources;
  std::vector<std::vector<uint8_t>> all, kept;
  std::vector<bool> droppable;
  size_t asked = 0;
  for (int i = 0; i < count; ++i) {
    sources.push_back(MakeTestFrame(w, h, i));
    const bool spare = i > 0 && i % 2 == 0;
    const int32_t* rq = i == 0 ? c.key : spare ? c.spare : c.other;
    const auto coded = enc.Encode(sources.back(), uint32_t(1000 + i * 66), rq[0], rq[1]);
    ASSERT_FALSE(coded.empty()) << i;
    uint32_t ts = 0, key = 0, dropped = 0;
    ASSERT_EQ(NORVAN_VC_GetVideoEncoderFrameInfoEx(enc.h, &ts, &key, &dropped), NORVAN_VC_OK);
    EXPECT_EQ(key != 0, i == 0) << i;
    EXPECT_TRUE(spare || !dropped) << "frame " << i << " droppable unasked";
    asked += spare;
    droppable.push_back(dropped != 0);
    all.push_back(coded);
    if (!dropped) kept.push_back(coded);
  }
  // H.264 keeps the frame at the frame_num wrap as a reference (1 in 8).
  EXPECT_GE(all.size() - kept.size(), asked * 3 / 4) << "of " << asked << " asked droppable";
  TempDir dir;
  WriteFile(dir.File("all"), Container(c, all, uint16_t(w), uint16_t(h)));
  WriteFile(dir.File("kept"), Container(c, kept, uint16_t(w), uint16_t(h)));
  const auto whole = FfmpegDecode(dir.File("all"), c.demuxer, w, h, dir.path);
  const auto rest = FfmpegDecode(dir.File("kept"), c.demuxer, w, h, dir.path);
  ASSERT_EQ(whole.size(), all.size());
  ASSERT_EQ(rest.size(), kept.size());
  // Ours: the kept frames one by one through the library's decoder.
  TestDecoder ours(c.decoder());
  double worstOracle = 99, worstOurs = 99, worstSource = 99;
  for (size_t i = 0, k = 0; i < all.size(); ++i) {
    if (droppable[i]) continue;
    std::vector<uint8_t> in;
    if (c.payloadHead) in.push_back(0x10);
    in.insert(in.end(), kept[k].begin(), kept[k].end());
    ASSERT_EQ(ours.Feed(in.data(), uint32_t(in.size()), 1), NORVAN_VC_OK) << i;
    worstOurs = std::min(worstOurs, Psnr(ours.Picture(), whole[i]));
    worstOracle = std::min(worstOracle, Psnr(rest[k], whole[i]));
    worstSource = std::min(worstSource, Psnr(rest[k], sources[i]));
    ++k;
  }
  EXPECT_GE(worstOracle, 60.0) << "ffmpeg: the kept frames against the whole stream's";
  EXPECT_GE(worstOurs, 60.0) << "our decoder: the kept frames against the whole stream's";
  EXPECT_GE(worstSource, 32.0) << "the kept frames against their sources";
  RecordProperty("worst_psnr_vs_whole", std::to_string(worstOracle));
  RecordProperty("worst_psnr_vs_source", std::to_string(worstSource));
}

const tDropCase kCases[] = {
    // The layered encoder's H.264 layers: one reference frame, sliced threads.
    {"H264Layer", NORVAN_VC_GetH264EncoderDescriptor, NORVAN_VC_GetH264DecoderDescriptor, 0x37E00, 4, "h264",
     {-1, 1}, {1, 1}, {1, -1}, false},
    {"H264OwnOptions", NORVAN_VC_GetH264EncoderDescriptor, NORVAN_VC_GetH264DecoderDescriptor, 0, 1, "h264",
     {-1, 1}, {1, 1}, {1, -1}, false},
    {"VP8", NORVAN_VC_GetVP8EncoderDescriptor, NORVAN_VC_GetVP8DecoderDescriptor, 0, 2, "ivf", {-1, 0}, {0, 0},
     {0, -1}, true},
};

INSTANTIATE_TEST_SUITE_P(Codecs, DroppableFrames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tDropCase>& i) { return std::string(i.param.label); });

}  // namespace
