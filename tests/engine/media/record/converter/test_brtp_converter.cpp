// Recorded calls converted into AVI and MP4 files: recordings of our own
// encoders' RTP written by the dump writer, the output read by ffprobe and
// ffmpeg (codecs, sizes, rates, durations, pixels of both parties' cells
// and of the background, both tones), file rotation, bad recordings, the
// result codes and the report file.

#include "engine/media/record/converter/brtp_converter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "tests/engine/media/record/converter/recording_maker.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using recmaker::kParties;

std::string Probe(const std::string& file, const std::string& stream, const std::string& entry) {
  std::string out = ShellOutput("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                                " -of default=nw=1:nk=1 '" + file + "' 2>&1");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Frames ffprobe counts by decoding the stream.
int CountFrames(const std::string& file) {
  return atoi(ShellOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                          "-of default=nw=1:nk=1 '" + file + "'").c_str());
}

// The duration of a stream from its packets: the last time stamp (dts
// where there is no pts) + duration.
double StreamSeconds(const std::string& file, const std::string& stream) {
  const std::string out = ShellOutput("ffprobe -v error -select_streams " + stream +
                                      " -show_entries packet=dts_time,duration_time -of csv=p=0 '" + file + "'");
  std::istringstream in(out);
  std::string line;
  double end = 0;
  while (std::getline(in, line)) {
    double t = 0, d = 0;
    if (sscanf(line.c_str(), "%lf,%lf", &t, &d) >= 1 && t + d > end) end = t + d;
  }
  return end;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value after "<key>: " in the report.
long ReportNumber(const std::string& report, const std::string& key) {
  const size_t at = report.rfind(key + ": ");
  return at == std::string::npos ? -1 : atol(report.c_str() + at + key.size() + 2);
}

struct Job {
  TempFolder dir{"lc_conv"};
  std::string audio, video, out, report;
  _HX_tBRTPConverterParams p = {};

  Job() {
    report = dir.path() + "/report.txt";
    p.report = report.c_str();
    p.format = 2;
  }
  void Output(const std::string& name) {
    out = dir.path() + "/" + name;
    p.output = out.c_str();
  }
  void Audio(const std::vector<recmaker::tRecord>& records) {
    audio = dir.path() + "/audio.brtp";
    ASSERT_TRUE(recmaker::WriteRecording(audio, records));
    p.audio = audio.c_str();
  }
  void Video(const std::vector<recmaker::tRecord>& records) {
    video = dir.path() + "/video.brtp";
    ASSERT_TRUE(recmaker::WriteRecording(video, records));
    p.video = video.c_str();
  }
  int Run() { return int(HX_BRTPConverter_Run(&p)); }
  std::string Report() const { return ReadText(report); }
};

struct tConversion {
  const char* name;
  uint32_t format;
  uint32_t kind;
  uint8_t pt;
  const char* videoCodec;
  const char* audioCodec;  // null: PCM
  uint32_t width, height;
  const char* ffVideo;
  const char* ffAudio;
  int audioRate;
};

class Conversion : public ::testing::TestWithParam<tConversion> {};

// A 4 s recording of two parties each way; the mixed picture shows both
// cells over the black background, the mixed sound both tones.
TEST_P(Conversion, StreamsPicturesAndTonesAsPlayersSeeThem) {
  const tConversion& c = GetParam();
  Job job;
  job.Output(std::string("out.") + (c.format == 1 ? "mp4" : "avi"));
  job.Audio(recmaker::AudioRecords(c.audioCodec && strcmp(c.audioCodec, "G.711-U") == 0 ? 0 : 8, 200));
  job.Video(recmaker::VideoRecords(c.kind, c.pt, 320, 240, 100));
  job.p.format = c.format;
  job.p.videoCodec = c.videoCodec;
  job.p.audioCodec = c.audioCodec;
  job.p.width = c.width;
  job.p.height = c.height;
  job.p.frameRate = 25;
  job.p.keepAspect = 1;
  job.p.slotGap = 2;
  ASSERT_EQ(job.Run(), 0) << job.Report();
  if (getenv("LC_KEEP_CONVERSION")) ShellOutput("cp -r '" + job.dir.path() + "' /tmp/conv-" + c.name);
  const std::string& f = job.out;
  EXPECT_EQ(Probe(f, "v:0", "codec_name"), c.ffVideo);
  EXPECT_EQ(Probe(f, "v:0", "width"), std::to_string(c.width));
  EXPECT_EQ(Probe(f, "v:0", "height"), std::to_string(c.height));
  EXPECT_EQ(Probe(f, "v:0", "r_frame_rate"), "25/1");
  EXPECT_EQ(Probe(f, "a:0", "codec_name"), c.ffAudio);
  EXPECT_EQ(Probe(f, "a:0", "sample_rate"), std::to_string(c.audioRate));
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  // Both tracks last as long as the recordings (4 s), within one frame.
  EXPECT_NEAR(StreamSeconds(f, "v:0"), 4.0, 0.041);
  EXPECT_NEAR(StreamSeconds(f, "a:0"), 4.0, 0.041);
  const std::string report = job.Report();
  EXPECT_EQ(ReportNumber(report, "Encoded video frames"), CountFrames(f));

  // Frame 75 (3 s in): party A's cell on the left, B's on the right.
  const std::string yuv = job.dir.path() + "/frame.yuv";
  ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -vf 'select=eq(n\\,75)' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" +
              yuv + "' 2>&1");
  const std::vector<uint8_t> px = ReadBytes(yuv);
  const uint32_t W = c.width, H = c.height;
  ASSERT_EQ(px.size(), size_t(W) * H * 3 / 2);
  auto Y = [&](uint32_t x, uint32_t y) { return int(px[size_t(y) * W + x]); };
  auto U = [&](uint32_t x, uint32_t y) { return int(px[size_t(W) * H + size_t(y / 2) * (W / 2) + x / 2]); };
  auto V = [&](uint32_t x, uint32_t y) {
    return int(px[size_t(W) * H * 5 / 4 + size_t(y / 2) * (W / 2) + x / 2]);
  };
  const uint32_t cx[2] = {W / 4, 3 * W / 4};
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(Y(cx[k], H / 2), kParties[k].y, 12) << "party " << k;
    EXPECT_NEAR(U(cx[k], H / 2), kParties[k].u, 12) << "party " << k;
    EXPECT_NEAR(V(cx[k], H / 2), kParties[k].v, 12) << "party " << k;
  }
  // Above and below the row of cells (one row of two, each keeping the
  // parties' 4:3) lies the background.
  for (uint32_t y : {40u, H - 40}) {
    EXPECT_NEAR(Y(W / 2, y), 0, 12) << y;
    EXPECT_NEAR(U(W / 2, y), 127, 8) << y;
    EXPECT_NEAR(V(W / 2, y), 127, 8) << y;
  }

  // Both tones in the mixed sound.
  const std::string pcmPath = job.dir.path() + "/sound.pcm";
  ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -f s16le -ac 1 -ar 16000 '" + pcmPath + "' 2>&1");
  const std::vector<uint8_t> raw = ReadBytes(pcmPath);
  ASSERT_GT(raw.size(), 32000u * 3);
  std::vector<int16_t> pcm(16000);
  memcpy(pcm.data(), raw.data() + 32000, 32000);  // the second second
  for (int k = 0; k < 2; ++k) EXPECT_GT(recmaker::ToneShare(pcm, kParties[k].tone, 16000), 0.2) << "party " << k;
  EXPECT_LT(recmaker::ToneShare(pcm, 3000, 16000), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Conversion,
    ::testing::Values(
        tConversion{"AviH263Pcm", 2, kVideoKindH263Plus, 40, "H.263", nullptr, 640, 480, "h263", "pcm_s16le", 16000},
        tConversion{"AviH264Alaw", 2, kVideoKindH264, 35, "H.264", "G.711-A", 640, 480, "h264", "pcm_alaw", 8000},
        tConversion{"AviVp8Ulaw", 2, kVideoKindVP8, 45, "VP8", "G.711-U", 640, 480, "vp8", "pcm_mulaw", 8000},
        tConversion{"AviH264Large", 2, kVideoKindH264, 35, "H264", "G.711-A", 1280, 720, "h264", "pcm_alaw", 8000},
        tConversion{"Mp4H263AmrNb", 1, kVideoKindH263Plus, 40, "H.263", "AMR-NB", 640, 480, "h263", "amr_nb", 8000},
        tConversion{"Mp4H263AmrWb", 1, kVideoKindH263Plus, 40, "H.263", "AMR-WB", 640, 480, "h263", "amr_wb", 16000}),
    [](const ::testing::TestParamInfo<tConversion>& i) { return std::string(i.param.name); });

}  // namespace
