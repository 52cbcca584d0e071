// A layered 1280x720 call recorded at the receiving channel and converted:
// players read the file at the top layer's size, and its pictures are the
// sender's camera at full detail (the top layer decoded, not a lower one
// scaled up).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/record/ffprobe_streams.h"
#include "tests/support/shell_output.h"
#include "tests/support/udp_ports.h"

namespace {

using record_test::CountFrames;
using record_test::Probe;

// Binary mode keeps the bytes of raw pictures unchanged. A file that can't be opened gives an
// empty string rather than an error; for the pictures the size check then fails.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RecordedLayeredCall : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    env.width = 1280, env.height = 720;
    ASSERT_NO_FATAL_FAILURE(env.Start());
  }
  void TearDown() override { env.Stop(); }
  tVideoEngineEnv env;
};

TEST_P(RecordedLayeredCall, ConvertsAtTheTopLayersSize) {
  const std::string video = env.logs.path() + "/video.brtp";
  void* ch[2] = {};
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
    _HXVideo_tEncoderParams e = EncoderParams(GetParam(), 100);
    e.bitrate = 1300000;
    e.width = 1280, e.height = 720;
    e.mask |= 0x10;
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
  }
  ASSERT_EQ(HX_OK, HXVideo_SetBRTPRecording(ch[1], video.c_str()));
  for (int i = 0; i < 2; ++i) {
    // Own port first, the peer's second, so the two channels are crossed: channel 0 sends to
    // ports[1] and channel 1 to ports[0].
    _HXVideo_tStartParams s = StartTo(ports[i], ports[1 - i]);
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
  ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[1], 1));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (int i = 0; i < 2; ++i) {
    // Both channels are gone before the converter opens the recording, so the call no longer
    // writes to it.
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch[i]));
  }

  // The parameters below hold bare pointers into these strings, so the strings must live until the
  // converter returns.
  const std::string out = env.logs.path() + "/call.avi", report = env.logs.path() + "/report.txt";
  _HX_tBRTPConverterParams p = {};
  p.format = 2;
  p.output = out.c_str();
  p.report = report.c_str();
  p.video = video.c_str();
  // The output codec is the same for both call codecs, which is why the h264 check below also
  // holds for a VP8 call.
  p.videoCodec = "NORVAN H.264";
  p.videoBitRate = 4000000;
  p.width = 1280;
  p.height = 720;
  p.frameRate = 25;
  // The recording carries the layered codecs' static payload types.
  const HX_RESULT rc = HX_BRTPConverter_Run(&p);
  const std::string text = ReadText(report);
  ASSERT_EQ(HX_OK, rc) << text;
  EXPECT_EQ(std::string::npos, text.find("Can't create video decoder")) << text;
  EXPECT_EQ(Probe(out, "v:0", "codec_name"), "h264");
  EXPECT_EQ(Probe(out, "v:0", "width"), "1280");
  EXPECT_EQ(Probe(out, "v:0", "height"), "720");
  // Starts at a failing value, so a status that was never set can't pass. At this log level ffmpeg
  // prints errors only, so empty output means the whole file decoded without one.
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  const int frames = CountFrames(out);
  ASSERT_GE(frames, 40);

  // A second of pictures from the middle: camera 0's pattern, sharp enough
  // for its frame code to read and close to the pattern drawn at 1280x720.
  const std::string yuv = env.logs.path() + "/frames.yuv";
  // Both ends of the range are included: of 75 frames it selects 37 to 61, 25 pictures; of the
  // minimum 40 only 20 to 39, just the 20 that must be readable.
  ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -vf 'select=between(n\\," +
              std::to_string(frames / 2) + "\\," + std::to_string(frames / 2 + 24) +
              ")' -f rawvideo -pix_fmt yuv420p '" + yuv + "' 2>&1");
  const std::string px = ReadText(yuv);
  const size_t size = size_t(1280) * 720 * 3 / 2;
  ASSERT_GE(px.size(), size * 10);
  size_t readable = 0, sharp = 0;
  // Steps by whole pictures of 1382400 bytes; a partial one at the end is left out.
  for (size_t at = 0; at + size <= px.size(); at += size) {
    _HX_tImage im = {};
    im.format = 0;
    im.size.width = 1280, im.size.height = 720;
    for (int k = 0; k < 3; ++k) im.pitches[k] = k ? 640 : 1280;
    im.planes[0] = reinterpret_cast<uint8_t*>(const_cast<char*>(px.data() + at));
    // The planes lie back to back without padding: U starts at byte 921600 and V at 1152000 of
    // each picture.
    im.planes[1] = im.planes[0] + 1280 * 720;
    im.planes[2] = im.planes[1] + 640 * 360;
    uint32_t frame = 0;
    double psnr = 0;
    if (!PatternPsnr(im, &frame, &psnr)) continue;
    ++readable;
    sharp += psnr >= 30;
  }
  // Checked along with the next line, which alone would pass with 0 of 0 pictures.
  EXPECT_GE(readable, 20u);
  EXPECT_EQ(sharp, readable);
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordedLayeredCall,
                         ::testing::Values("NORVAN H.264 SVC", "NORVAN VP8 SVC"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           // Index 7 is the first letter after "NORVAN ". The parameter itself
                           // can't be the name, as gtest takes no spaces or dots there.
                           return std::string(i.param[7] == 'V' ? "VP8" : "H264");
                         });

}  // namespace
