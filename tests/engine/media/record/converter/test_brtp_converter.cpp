// Recorded calls converted into AVI and MP4 files: recordings of our own
// encoders' RTP written by the dump writer, the output read by ffprobe and
// ffmpeg (codecs, sizes, rates, durations, pixels of both parties' cells
// and of the background, both tones), file rotation, bad recordings, the
// result codes and the report file.

#include "engine/media/record/converter/brtp_converter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/codecs/mpegaudio/classes/aac_classes.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/media/core/hx.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "tests/engine/media/record/converter/recording_maker.h"
#include "tests/engine/media/record/ffprobe_streams.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using record_test::Probe;
using record_test::StreamSeconds;
using record_test::CountFrames;
using record_test::ReportNumber;
using record_test::StartsWithKeyFrame;

using recmaker::kParties;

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

void PrintTo(const tConversion& c, std::ostream* os) { *os << c.name; }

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
  int status = -1;
  EXPECT_EQ(ShellOutput("ffprobe -v error -show_format -show_streams '" + f + "' 2>&1 >/dev/null", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Probe(f, "v:0", "codec_name"), c.ffVideo);
  EXPECT_EQ(Probe(f, "v:0", "width"), std::to_string(c.width));
  EXPECT_EQ(Probe(f, "v:0", "height"), std::to_string(c.height));
  EXPECT_EQ(Probe(f, "v:0", "r_frame_rate"), "25/1");
  EXPECT_EQ(Probe(f, "a:0", "codec_name"), c.ffAudio);
  EXPECT_EQ(Probe(f, "a:0", "sample_rate"), std::to_string(c.audioRate));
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
        tConversion{"Mp4H263AmrWb", 1, kVideoKindH263Plus, 40, "H.263", "AMR-WB", 640, 480, "h263", "amr_wb", 16000},
        tConversion{"AviRawPcm", 2, kVideoKindH263Plus, 40, "NONE", nullptr, 320, 240, "rawvideo", "pcm_s16le", 16000}),
    [](const ::testing::TestParamInfo<tConversion>& i) { return std::string(i.param.name); });

// A 4 s call: both parties' video and sound.
void CallRecordings(Job* job, uint32_t kind = kVideoKindH263Plus, uint8_t pt = 40, int frames = 100) {
  job->Audio(recmaker::AudioRecords(8, frames * 2));
  job->Video(recmaker::VideoRecords(kind, pt, 320, 240, frames));
}

struct tRotation {
  const char* name;
  const char* videoCodec;
  uint32_t width, height;
  uint32_t keyPeriod;
  uint64_t limit;  // 0: a third of the whole file
};

void PrintTo(const tRotation& c, std::ostream* os) { *os << c.name; }

class Rotation : public ::testing::TestWithParam<tRotation> {
 protected:
  void TearDown() override { BrtpConverter_SetFileSizeLimit(0); }
};

// Past the size limit the next key frame starts out.1.avi, then out.2.avi:
// every file complete for ffprobe and ffmpeg, each starting with a key
// frame, the frames adding up to all encoded.
TEST_P(Rotation, EveryFileCompleteAndStartingWithAKeyFrame) {
  const tRotation& c = GetParam();
  Job job;
  CallRecordings(&job);
  job.p.videoCodec = c.videoCodec;
  job.p.width = c.width;
  job.p.height = c.height;
  job.p.keyPeriod = c.keyPeriod;
  uint64_t limit = c.limit;
  if (!limit) {
    job.Output("whole.avi");
    ASSERT_EQ(job.Run(), 0) << job.Report();
    limit = ReadBytes(job.out).size() / 3;
  }
  BrtpConverter_SetFileSizeLimit(limit);
  job.Output("out.avi");
  ASSERT_EQ(job.Run(), 0) << job.Report();
  const long encoded = ReportNumber(job.Report(), "Encoded video frames");
  EXPECT_EQ(encoded, 100);
  std::vector<std::string> files = {job.out};
  for (int n = 1; n < 10; ++n) {
    const std::string next = job.dir.path() + "/out." + std::to_string(n) + ".avi";
    if (access(next.c_str(), F_OK) != 0) break;
    files.push_back(next);
  }
  ASSERT_GE(files.size(), 3u);
  int total = 0;
  for (const std::string& f : files) {
    int status = -1;
    EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -f null - 2>&1", &status), "") << f;
    EXPECT_EQ(status, 0) << f;
    EXPECT_TRUE(StartsWithKeyFrame(f)) << f;
    EXPECT_EQ(Probe(f, "v:0", "width"), std::to_string(c.width)) << f;
    const int frames = CountFrames(f);
    EXPECT_GT(frames, 0) << f;
    total += frames;
    // Each file but the last went just past the limit.
    if (f != files.back()) EXPECT_GT(ReadBytes(f).size(), limit) << f;
  }
  EXPECT_EQ(total, encoded);
}

INSTANTIATE_TEST_SUITE_P(Files, Rotation,
                         ::testing::Values(tRotation{"H263", "H.263", 640, 480, 400, 0},
                                           tRotation{"Uncompressed", "NONE", 160, 120, 0, 1000000}),
                         [](const ::testing::TestParamInfo<tRotation>& i) { return std::string(i.param.name); });

// Big-endian record header of the dump format.
std::vector<uint8_t> Record(uint32_t ticks, const std::vector<uint8_t>& packet, uint32_t length) {
  std::vector<uint8_t> r = {uint8_t(ticks >> 24), uint8_t(ticks >> 16), uint8_t(ticks >> 8), uint8_t(ticks),
                            uint8_t(length >> 8), uint8_t(length)};
  r.insert(r.end(), packet.begin(), packet.end());
  return r;
}

void Insert(std::vector<uint8_t>* file, size_t at, const std::vector<uint8_t>& bytes) {
  file->insert(file->begin() + long(at), bytes.begin(), bytes.end());
}

// Offset of the record that starts the n-th record of a dump.
size_t RecordOffset(const std::vector<uint8_t>& file, int n) {
  size_t at = 0;
  for (int i = 0; i < n && at + 6 <= file.size(); ++i) at += 6 + ((size_t(file[at + 4]) << 8) | file[at + 5]);
  return at;
}

// A video recording with garbage, back-hop and oversized records in it, cut
// in the middle of its last record, and an empty audio recording: the
// valid packets make the whole file, and the report names every skip.
TEST(Conversion, BadRecordsAreSkippedAndNamed) {
  Job job;
  CallRecordings(&job);
  std::vector<uint8_t> v = ReadBytes(job.video);
  const size_t mid = RecordOffset(v, 40);
  std::vector<uint8_t> junk(300);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11) & 0x3F;  // never version 2
  Insert(&v, mid, Record(8 * 1800, junk, uint32_t(junk.size())));               // not RTP
  Insert(&v, mid, Record(8 * 1800, std::vector<uint8_t>(9000, 0x80), 9000));     // oversized
  Insert(&v, mid, Record(8 * 1800, std::vector<uint8_t>(8, 0x80), 8));           // undersized
  Insert(&v, mid, Record(8 * 500, recmaker::Rtp(40, true, 1, 0, 0x1111, junk.data(), 20), 32));  // back hop
  v.resize(v.size() - 10);  // the last record cut short
  {
    std::ofstream out(job.video, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(v.data()), long(v.size()));
  }
  { std::ofstream empty(job.audio, std::ios::binary | std::ios::trunc); }
  job.Output("out.avi");
  ASSERT_EQ(job.Run(), 0) << job.Report();
  const std::string report = job.Report();
  for (const char* text : {"Skip packet at", "BTS back hop", "Not RTP/RTCP packet received!", "File is empty"})
    EXPECT_NE(report.find(text), std::string::npos) << text;
  EXPECT_EQ(std::regex_search(report, std::regex("Skip packet at [0-9]+: BTS=14400; SZ=9000")), true);
  EXPECT_EQ(std::regex_search(report, std::regex("Skip packet at [0-9]+: BTS=14400; SZ=8")), true);
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + job.out + "' -f null - 2>&1", &status), "");
  EXPECT_EQ(CountFrames(job.out), ReportNumber(report, "Encoded video frames"));
  EXPECT_NEAR(CountFrames(job.out), 100, 1);
  // The empty audio recording gives a silent track as long as the video.
  const std::string pcmPath = job.dir.path() + "/sound.pcm";
  ShellOutput("ffmpeg -nostdin -v error -i '" + job.out + "' -f s16le -ac 1 '" + pcmPath + "' 2>&1");
  const std::vector<uint8_t> raw = ReadBytes(pcmPath);
  EXPECT_NEAR(double(raw.size()) / 32000.0, 4.0, 0.041);
  int peak = 0;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(raw[i] | (raw[i + 1] << 8)))));
  EXPECT_EQ(peak, 0);
}

struct tRefusal {
  const char* name;
  int expected;
  std::function<void(Job*)> setup;
  const char* logged;  // in the report, or null
};

void PrintTo(const tRefusal& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<tRefusal> {};

// What a job refuses answers its code, logs why and leaves no output file.
TEST_P(Refusal, AnswersItsCodeAndMakesNoFile) {
  const tRefusal& c = GetParam();
  Job job;
  CallRecordings(&job, kVideoKindH263Plus, 40, 10);
  job.Output("out.avi");
  c.setup(&job);
  EXPECT_EQ(job.Run(), c.expected) << job.Report();
  if (job.p.output) EXPECT_NE(access(job.p.output, F_OK), 0) << "a file was left";
  if (c.logged) EXPECT_NE(job.Report().find(c.logged), std::string::npos) << job.Report();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Refusal,
    ::testing::Values(
        tRefusal{"Width642", 5, [](Job* j) { j->p.width = 642, j->p.height = 480; }, "Invalid output width: 642"},
        tRefusal{"Height482", 5, [](Job* j) { j->p.width = 640, j->p.height = 482; }, "Invalid output height: 482"},
        tRefusal{"Format3", 5, [](Job* j) { j->p.format = 3; }, "Unknown output format: 3"},
        tRefusal{"NoFolder", 11, [](Job* j) { j->Output("missing/out.avi"); }, "Can't create file:"},
        tRefusal{"NoOutput", 11, [](Job* j) { j->p.output = nullptr; }, "Can't create file:"},
        // Without their table sets there is no AAC or MP3 encoder.
        tRefusal{"Aac", 6, [](Job* j) { j->p.audioCodec = "AAC"; }, "Can't create audio encoder"},
        tRefusal{"Mp3", 6, [](Job* j) { j->p.audioCodec = "MP3"; }, "Can't create audio encoder"},
        tRefusal{"MpegInMp4", 1, [](Job* j) { j->Output("out.mp4"), j->p.format = 1, j->p.audioCodec = "MPEG"; },
                 "Failed to init media container"},
        tRefusal{"Wma", 7, [](Job* j) { j->p.audioCodec = "WMA"; }, "not implemented codec type"},
        tRefusal{"UnknownAudio", 5, [](Job* j) { j->p.audioCodec = "G.999"; }, "Undefined audio codec: 'G.999'"},
        tRefusal{"H264InMp4", 1, [](Job* j) { j->Output("out.mp4"), j->p.format = 1, j->p.videoCodec = "H.264"; },
                 "Can't find video encoder: H.264"},
        tRefusal{"RawInMp4", 1, [](Job* j) { j->Output("out.mp4"), j->p.format = 1, j->p.videoCodec = "NONE",
                                                j->p.audioCodec = "AMR-NB"; },
                 "Can't find video encoder: NONE"},
        tRefusal{"Vp8InMp4", 1, [](Job* j) { j->Output("out.mp4"), j->p.format = 1, j->p.videoCodec = "VP8",
                                                j->p.audioCodec = "AMR-NB"; },
                 "Failed to init media container"},
        // Sound no player decodes from the file is not offered.
        // G.728 and G.723.1 have no encoder here.
        tRefusal{"G728", 6, [](Job* j) { j->p.audioCodec = "G.728"; }, "Can't create audio encoder"},
        tRefusal{"G723", 6, [](Job* j) { j->p.audioCodec = "G.723"; }, "Can't create audio encoder"},
        tRefusal{"OpusInAvi", 1, [](Job* j) { j->p.audioCodec = "OPUS"; }, "Failed to init media container"},
        tRefusal{"PcmInMp4", 1, [](Job* j) { j->Output("out.mp4"), j->p.format = 1; }, "Failed to init media container"},
        tRefusal{"MissingRecording", 11, [](Job* j) { j->p.video = "/nonexistent/video.brtp"; }, "Can't open file:"},
        tRefusal{"NoReportFile", 11, [](Job* j) { j->p.report = "/nonexistent/report.txt"; }, nullptr}),
    [](const ::testing::TestParamInfo<tRefusal>& i) { return std::string(i.param.name); });

struct tSoundPair {
  const char* name;
  uint32_t format;
  const char* audioCodec;  // null: PCM
  const char* ffAudio;     // ffprobe's codec name
  const char* tables;      // the standard table set its encoder needs, or null
};

void PrintTo(const tSoundPair& c, std::ostream* os) { *os << c.name; }

class SoundPair : public ::testing::TestWithParam<tSoundPair> {};

// Every sound the converter offers in a container: ffprobe reads the file
// without a word, ffmpeg decodes it without a word, the sound lasts the 4 s
// of the recordings and holds both parties' tones. AAC and MP3 are offered
// only with the standard's tables installed (streams coded with the tree's
// test sets are not AAC or layer III to another decoder); without them the
// pair is refused with code 6 and leaves no file.
TEST_P(SoundPair, PlayersReadAndHearBothParties) {
  const tSoundPair& c = GetParam();
  Job job;
  CallRecordings(&job);
  job.Output(std::string("out.") + (c.format == 1 ? "mp4" : "avi"));
  job.p.format = c.format;
  job.p.audioCodec = c.audioCodec;
  job.p.width = 320;
  job.p.height = 240;
  job.p.frameRate = 25;
  if (c.tables && !CodecTables_Find(c.tables)) {
    EXPECT_EQ(job.Run(), 6) << job.Report();
    EXPECT_NE(job.Report().find("Can't create audio encoder"), std::string::npos) << job.Report();
    EXPECT_NE(access(job.out.c_str(), F_OK), 0) << "a file was left";
    std::printf("%s: not offered, no standard %s set installed\n", c.name, c.tables);
    return;
  }
  ASSERT_EQ(job.Run(), 0) << job.Report();
  if (getenv("LC_KEEP_CONVERSION")) ShellOutput("cp -r '" + job.dir.path() + "' /tmp/conv-" + c.name);
  const std::string& f = job.out;
  int status = -1;
  EXPECT_EQ(ShellOutput("ffprobe -v error -show_format -show_streams '" + f + "' 2>&1 >/dev/null", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Probe(f, "a:0", "codec_name"), c.ffAudio);
  EXPECT_EQ(Probe(f, "a:0", "channels"), "1");
  // The sound's end by its packets (ffprobe gives PCM in AVI no duration).
  EXPECT_NEAR(StreamSeconds(f, "a:0"), 4.0, 0.1);
  const std::string pcmPath = job.dir.path() + "/sound.pcm";
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -map 0:a -f s16le -ac 1 -ar 16000 '" + pcmPath +
                        "' 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  const std::vector<uint8_t> raw = ReadBytes(pcmPath);
  EXPECT_NEAR(double(raw.size()) / 32000.0, 4.0, 0.1);
  ASSERT_GT(raw.size(), 32000u * 3);
  std::vector<int16_t> pcm(16000);
  memcpy(pcm.data(), raw.data() + 32000, 32000);  // the second second
  for (int k = 0; k < 2; ++k) EXPECT_GT(recmaker::ToneShare(pcm, kParties[k].tone, 16000), 0.15) << "party " << k;
  EXPECT_LT(recmaker::ToneShare(pcm, 3000, 16000), 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Offered, SoundPair,
    ::testing::Values(tSoundPair{"AviPcm", 2, nullptr, "pcm_s16le"}, tSoundPair{"AviAlaw", 2, "G.711-A", "pcm_alaw"},
                      tSoundPair{"AviUlaw", 2, "G.711-U", "pcm_mulaw"}, tSoundPair{"AviG726", 2, "G.726", "adpcm_g726"},
                      tSoundPair{"AviMpeg", 2, "MPEG", "mp2"}, tSoundPair{"AviAmrNb", 2, "AMR-NB", "amr_nb"},
                      tSoundPair{"AviAmrWb", 2, "AMR-WB", "amr_wb"}, tSoundPair{"AviG722", 2, "G.722", "adpcm_g722"},
                      tSoundPair{"AviG729", 2, "G.729", "g729"}, tSoundPair{"AviSpeex", 2, "SPEEX", "speex"}, tSoundPair{"Mp4AmrNb", 1, "AMR-NB", "amr_nb"},
                      tSoundPair{"Mp4AmrWb", 1, "AMR-WB", "amr_wb"}, tSoundPair{"Mp4Aac", 1, "AAC", "aac", "mpeg4-aac"},
                      tSoundPair{"AviAac", 2, "AAC", "aac", "mpeg4-aac"}, tSoundPair{"AviMp3", 2, "MP3", "mp3", "mpeg-layer3"}),
    [](const ::testing::TestParamInfo<tSoundPair>& i) { return std::string(i.param.name); });

// A conversion that fails after its file was made (here at the process's
// file size limit, as on a full disk) removes what it wrote.
TEST(Conversion, AFailedConversionLeavesNoFile) {
  Job job;
  CallRecordings(&job);
  job.Output("out.avi");
  job.p.width = 320;
  job.p.height = 240;
  job.p.frameRate = 25;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*old)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 150000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = job.Run();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old);
  EXPECT_EQ(result, 11) << job.Report();
  EXPECT_NE(job.Report().find("error=27"), std::string::npos) << job.Report();  // EFBIG
  EXPECT_NE(access(job.out.c_str(), F_OK), 0) << "the partial file was left";
}

// A sound recording cut short anywhere (a crash, a copy cut short): the
// conversion succeeds and its sound is the whole recording's up to the
// last record before the cut, then silence. The dump writer's own prefix
// files say where each record ends.
TEST(Conversion, CutRecordingsConvertToTheirCut) {
  const std::vector<recmaker::tRecord> audio = recmaker::AudioRecords(8, 100);
  const std::vector<recmaker::tRecord> video = recmaker::VideoRecords(kVideoKindH263Plus, 40, 320, 240, 50);
  TempFolder dir("lc_cut");
  std::vector<uint64_t> ends;  // file size with the first n + 1 records
  for (size_t n = 1; n <= audio.size(); ++n) {
    const std::string path = dir.path() + "/prefix.brtp";
    ASSERT_TRUE(recmaker::WriteRecording(path, std::vector<recmaker::tRecord>(audio.begin(), audio.begin() + long(n))));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ends.push_back(uint64_t(st.st_size));
  }
  auto convert = [&](uint64_t cut, std::vector<int16_t>* pcm) {
    Job job;
    job.Audio(audio);
    job.Video(video);
    if (cut) ASSERT_EQ(truncate(job.audio.c_str(), off_t(cut)), 0);
    job.Output("out.avi");
    job.p.width = 320;
    job.p.height = 240;
    job.p.frameRate = 25;
    ASSERT_EQ(job.Run(), 0) << job.Report();
    const std::string pcmPath = job.dir.path() + "/sound.pcm";
    int status = -1;
    EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + job.out + "' -map 0:a -f s16le '" + pcmPath + "' 2>&1",
                          &status), "");
    const std::vector<uint8_t> raw = ReadBytes(pcmPath);
    pcm->assign(raw.size() / 2, 0);
    if (!raw.empty()) memcpy(pcm->data(), raw.data(), pcm->size() * 2);
  };
  std::vector<int16_t> whole;
  convert(0, &whole);
  ASSERT_GT(whole.size(), 16000u);
  for (int k = 0; k < 15; ++k) {
    // From inside the first records to the last one short by a byte.
    const size_t record = size_t(4 + (audio.size() - 5) * size_t(k) / 14);
    const uint64_t cut = k == 14 ? ends.back() - 1 : ends[record] - uint64_t(k % 3 == 0 ? 0 : k % 3 == 1 ? 1 : 7);
    size_t kept = 0;
    while (kept < ends.size() && ends[kept] <= cut) ++kept;
    SCOPED_TRACE("cut at " + std::to_string(cut) + ", records kept " + std::to_string(kept));
    std::vector<int16_t> pcm;
    convert(cut, &pcm);
    // Each party's packets are 20 ms; 100 ms before the last kept one the
    // sound is the whole file's.
    const size_t heard = kept / 2 * 320, same = heard > 1600 ? heard - 1600 : 0;
    ASSERT_GE(pcm.size(), same);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + long(same), whole.begin())) << "differs before the cut";
    double power = 0;
    size_t after = 0;
    for (size_t i = heard + 4800; i < pcm.size(); ++i, ++after) power += double(pcm[i]) * pcm[i];
    if (after) EXPECT_LT(power / double(after), 100.0) << "sound after the cut";
  }
}

// "MPEG" sound: a layer II stream in AVI (tag 0x0050) at 16 kHz mono and
// 64 kbit/s that ffmpeg decodes silently into the whole 4 s with both
// parties' tones.
TEST(Conversion, MpegSoundIsALayerTwoStreamPlayersDecode) {
  Job job;
  CallRecordings(&job);
  job.Output("out.avi");
  job.p.audioCodec = "mpeg";
  job.p.width = 320;
  job.p.height = 240;
  job.p.frameRate = 25;
  ASSERT_EQ(job.Run(), 0) << job.Report();
  const std::string& f = job.out;
  EXPECT_EQ(Probe(f, "a:0", "codec_name"), "mp2");
  EXPECT_EQ(Probe(f, "a:0", "codec_tag"), "0x0050");
  EXPECT_EQ(Probe(f, "a:0", "sample_rate"), "16000");
  EXPECT_EQ(Probe(f, "a:0", "channels"), "1");
  EXPECT_EQ(Probe(f, "a:0", "bit_rate"), "64000");
  // The header's time: 55 frames of 1152 samples, not 55 sixteen-thousandths.
  EXPECT_NEAR(atof(Probe(f, "a:0", "duration").c_str()), 55 * 1152 / 16000.0, 0.073);
  const std::string report = job.Report();
  EXPECT_NE(report.find("Audio codec created: Name=MP2"), std::string::npos) << report;
  EXPECT_NE(report.find("Audio codec bitrate: 64000 (index=0)"), std::string::npos) << report;
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -map 0:a -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  const std::string pcmPath = job.dir.path() + "/sound.pcm";
  ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -map 0:a -f s16le '" + pcmPath + "' 2>&1");
  const std::vector<uint8_t> raw = ReadBytes(pcmPath);
  // Whole 1152-sample frames of the 4 s: 55 of them.
  EXPECT_NEAR(double(raw.size()) / 32000.0, 4.0, 0.073);
  ASSERT_GT(raw.size(), 32000u * 3);
  std::vector<int16_t> pcm(16000);
  memcpy(pcm.data(), raw.data() + 32000, 32000);
  for (int k = 0; k < 2; ++k) EXPECT_GT(recmaker::ToneShare(pcm, kParties[k].tone, 16000), 0.2) << "party " << k;
  EXPECT_LT(recmaker::ToneShare(pcm, 3000, 16000), 0.01);
}

// ffprobe's entry of the first sound stream; its error output dropped
// (ffmpeg cannot decode the test sets' codes, the entries are what count).
std::string ProbeQuietly(const std::string& f, const std::string& entry) {
  std::string out = ShellOutput("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry +
                                " -of default=nw=1:nk=1 '" + f + "' 2>/dev/null");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The call recordings converted with the codec's classes on the test sets
// (through their test hook); *decoder is the codec's decoder on them.
int RecordOnTestSets(Job* job, const char* file, uint32_t format, const char* codec, uint64_t type,
                     tiAudioDecoder** decoder) {
  const AacClassesTestHook hook{[](const char* name) { return TestCodecTables(name); }, nullptr};
  AacClasses_SetTestHook(&hook);
  CallRecordings(job);
  job->Output(file);
  job->p.format = format;
  job->p.audioCodec = codec;
  job->p.width = 320;
  job->p.height = 240;
  job->p.frameRate = 25;
  const int result = job->Run();
  *decoder = AudioCodec_GetDecoderClass(uint32_t(type))->Create();
  AacClasses_SetTestHook(nullptr);
  return result;
}

// The containers' part of a sound made on the test sets: ffmpeg demuxes
// every sound packet and copies it out without a word (its decoder cannot
// read the test sets' codes, so only the decode is left out).
void ExpectSoundDemuxesSilently(const std::string& f) {
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -map 0:a -c copy -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);
}

// "AAC" sound (here on the test sets through the classes' test hook), 1024
// samples a unit at 22050 Hz: in MP4 an "mp4a" track with the encoder's
// AudioSpecificConfig and raw access units, from which alone ffmpeg rebuilds
// ADTS frames; in AVI (tag 0x00FF) the ADTS frames themselves. Our decoder
// class hears both parties' tones in what ffmpeg copies out.
TEST(Conversion, AacSoundIsMp4aWithTheEncodersConfigOrAdtsInAvi) {
  struct Case {
    const char* file;
    uint32_t format;
    const char* tag;
    const char* config;  // the extradata's hex, or none
    const char* muxer;   // ffmpeg's copy out: ADTS frames either way
  };
  const Case cases[] = {{"out.mp4", 1, "mp4a", "1388", "adts"}, {"out.avi", 2, "[255][0][0][0]", nullptr, "data"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Job job;
    tiAudioDecoder* decoder = nullptr;
    const int result = RecordOnTestSets(&job, c.file, c.format, "aac", CT_AAC, &decoder);
    ASSERT_EQ(result, 0) << job.Report();
    ASSERT_NE(decoder, nullptr);
    const std::string& f = job.out;
    // ffprobe's look into the first units complains of the test set's codes
    // on its error output; the entries are what counts.
    auto probe = [&f](const std::string& entry) { return ProbeQuietly(f, entry); };
    EXPECT_EQ(probe("codec_name"), "aac");
    EXPECT_EQ(probe("codec_tag_string"), c.tag);
    EXPECT_EQ(probe("profile"), "LC");
    EXPECT_EQ(probe("sample_rate"), "22050");
    EXPECT_EQ(probe("channels"), "1");
    if (c.config)
      EXPECT_EQ(ShellOutput("ffprobe -v error -select_streams a:0 -show_entries stream=extradata -show_data -of "
                            "default=nw=1 '" + f + "' 2>/dev/null | grep -c '" + c.config + "'"), "1\n")
          << "LC, 22050 Hz (index 7), one channel";
    // The 4 s in whole 1024-sample units.
    const std::string frames = probe("nb_frames");
    EXPECT_NEAR(atof(frames.c_str()) * 1024 / 22050, 4.0, 0.073);
    EXPECT_NEAR(atof(probe("duration").c_str()), atof(frames.c_str()) * 1024 / 22050, 0.001);
    ExpectSoundDemuxesSilently(f);
    const std::string report = job.Report();
    EXPECT_NE(report.find("Audio codec created: Name=AAC"), std::string::npos) << report;
    EXPECT_NE(report.find("Audio codec bitrate: 64000 (index=0)"), std::string::npos) << report;

    const std::string adts = job.dir.path() + "/sound.aac";
    int status = -1;
    ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -map 0:a -c copy -f " + c.muxer + " '" + adts + "' 2>/dev/null",
                &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> stream = ReadBytes(adts);
    std::vector<int16_t> pcm, piece(4096);
    size_t units = 0;
    for (size_t at = 0; at + 7 <= stream.size();) {
      const uint8_t* h = stream.data() + at;
      const uint32_t length = (h[3] & 3u) << 11 | h[4] << 3 | h[5] >> 5;
      ASSERT_EQ(h[0], 0xFF) << "unit " << units;
      ASSERT_GE(length, 7u);
      ASSERT_LE(at + length, stream.size());
      const uint32_t bytes = decoder->Decode(piece.data(), uint32_t(piece.size() * 2), h, length, false);
      ASSERT_EQ(bytes, 2048u) << "unit " << units;
      pcm.insert(pcm.end(), piece.begin(), piece.begin() + bytes / 2);
      at += length;
      ++units;
    }
    decoder->Release();
    EXPECT_EQ(std::to_string(units), frames);
    ASSERT_GT(pcm.size(), 22050u * 3);
    const std::vector<int16_t> second(pcm.begin() + 22050, pcm.begin() + 2 * 22050);
    for (int k = 0; k < 2; ++k) EXPECT_GT(recmaker::ToneShare(second, kParties[k].tone, 22050), 0.2) << "party " << k;
    EXPECT_LT(recmaker::ToneShare(second, 3000, 22050), 0.01);
  }
}

// "MP3" has an encoder here (the test sets through the hook), but the MP4
// writer takes no layer III track: the container refuses it, code 1, and no
// file is left.
TEST(Conversion, Mp3SoundIntoMp4IsRefusedByTheContainer) {
  Job job;
  tiAudioDecoder* decoder = nullptr;
  EXPECT_EQ(RecordOnTestSets(&job, "out.mp4", 1, "mp3", CT_MP3, &decoder), 1) << job.Report();
  if (decoder) decoder->Release();
  const std::string report = job.Report();
  EXPECT_NE(report.find("Audio codec created: Name=MP3"), std::string::npos) << report;
  EXPECT_NE(report.find("Failed to init media container"), std::string::npos) << report;
  EXPECT_NE(access(job.out.c_str(), F_OK), 0) << "a file was left";
}

// "MP3" sound (the test sets through the classes' test hook) in AVI, tag
// 0x0055: one 576-sample layer III frame a chunk at 22050 Hz, so the
// header's time is the frames'; our decoder class hears both parties'
// tones in what ffmpeg copies out.
TEST(Conversion, Mp3SoundIsALayerThreeStreamOfWholeFramesInAvi) {
  Job job;
  tiAudioDecoder* decoder = nullptr;
  const int result = RecordOnTestSets(&job, "out.avi", 2, "mp3", CT_MP3, &decoder);
  ASSERT_EQ(result, 0) << job.Report();
  ASSERT_NE(decoder, nullptr);
  const std::string& f = job.out;
  // ffmpeg cannot decode the test set's codes; the stream's entries count.
  auto probe = [&f](const std::string& entry) { return ProbeQuietly(f, entry); };
  EXPECT_EQ(probe("codec_name"), "mp3");
  EXPECT_EQ(probe("codec_tag"), "0x0055");
  EXPECT_EQ(probe("sample_rate"), "22050");
  EXPECT_EQ(probe("channels"), "1");
  const double frames = atof(probe("nb_frames").c_str());
  const double duration = atof(probe("duration").c_str());
  std::printf("MP3 recording: %.0f frames, %.4f s\n", frames, duration);
  ExpectSoundDemuxesSilently(f);
  EXPECT_NEAR(duration, frames * 576 / 22050, 0.001);
  // A chunk is a frame: each sound chunk's header and index entry, and each
  // chunk starts on a frame header.
  const std::vector<uint8_t> avi = ReadBytes(f);
  size_t chunks = 0, onHeader = 0;
  for (size_t i = 0; i + 12 <= avi.size(); ++i)
    if (memcmp(avi.data() + i, "01wb", 4) == 0) {
      ++chunks;
      onHeader += avi[i + 8] == 0xFF && (avi[i + 9] & 0xFE) == 0xF2;
    }
  EXPECT_EQ(double(chunks), 2 * frames);
  EXPECT_EQ(double(onHeader), frames);
  // Every frame the converter encoded, the held ones too: whole frames of
  // the 3.99 s of sound.
  const std::string report = job.Report();
  std::smatch fed;
  ASSERT_TRUE(std::regex_search(report, fed, std::regex("Encoded audio samples: (\\d+)"))) << report;
  EXPECT_EQ(frames * 576, atof(fed[1].str().c_str()));
  EXPECT_NEAR(duration, 3.99, 576 / 22050.0);
  EXPECT_NE(report.find("Audio codec created: Name=MP3"), std::string::npos) << report;
  EXPECT_NE(report.find("Audio codec bitrate: 64000 (index=0)"), std::string::npos) << report;

  const std::string copy = job.dir.path() + "/sound.mp3";
  int status = -1;
  ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -map 0:a -c copy -f data '" + copy + "' 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> stream = ReadBytes(copy);
  ASSERT_GT(stream.size(), 4u);
  EXPECT_EQ(stream[0], 0xFF);
  EXPECT_EQ(stream[1] & 0xFE, 0xF2) << "MPEG-2 layer III";
  std::vector<int16_t> pcm, piece(8192);
  for (size_t at = 0; at < stream.size(); at += 200) {
    const uint32_t n = uint32_t(std::min<size_t>(200, stream.size() - at));
    const uint32_t bytes = decoder->Decode(piece.data(), uint32_t(piece.size() * 2), stream.data() + at, n, false);
    pcm.insert(pcm.end(), piece.begin(), piece.begin() + bytes / 2);
  }
  decoder->Release();
  ASSERT_GT(pcm.size(), 22050u * 3);
  const std::vector<int16_t> second(pcm.begin() + 22050, pcm.begin() + 2 * 22050);
  for (int k = 0; k < 2; ++k) EXPECT_GT(recmaker::ToneShare(second, kParties[k].tone, 22050), 0.2) << "party " << k;
  EXPECT_LT(recmaker::ToneShare(second, 3000, 22050), 0.01);
}

TEST(Conversion, NullParametersAreABadArgument) { EXPECT_EQ(int(HX_BRTPConverter_Run(nullptr)), 3); }

// The stop flag on the first progress call: 25, and the file is finished.
TEST(Conversion, StopOnTheFirstCallbackFinishesTheFile) {
  Job job;
  CallRecordings(&job);
  job.Output("out.avi");
  int calls = 0;
  job.p.context = &calls;
  job.p.progress = [](void* context, _HX_tBRTPConverterProgress* p) {
    ++*static_cast<int*>(context);
    p->stop = 1;
  };
  EXPECT_EQ(job.Run(), 25);
  EXPECT_EQ(calls, 1);
  int status = -1;
  EXPECT_EQ(ShellOutput("ffprobe -v error -show_streams '" + job.out + "' >/dev/null 2>&1; echo $?", &status), "0\n");
  EXPECT_EQ(Probe(job.out, "v:0", "codec_name"), "h263");
  EXPECT_EQ(Probe(job.out, "a:0", "codec_name"), "pcm_s16le");
}

// The output replaces an older, longer file whole, is the user's alone,
// and a link planted in its place is not followed.
TEST(Conversion, OutputIsTruncatedPrivateAndNoPlantedLinkIsFollowed) {
  Job job;
  CallRecordings(&job, kVideoKindH263Plus, 40, 25);
  job.Output("out.avi");
  {
    std::ofstream old(job.out, std::ios::binary);
    old << std::string(8 << 20, 'x');
  }
  ASSERT_EQ(job.Run(), 0) << job.Report();
  const size_t size = ReadBytes(job.out).size();
  EXPECT_LT(size, size_t(4 << 20));
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + job.out + "' -f null - 2>&1", &status), "");
  struct stat st;
  ASSERT_EQ(stat(job.out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string victim = job.dir.path() + "/victim.txt";
  { std::ofstream v(victim); v << "keep me"; }
  job.Output("link.avi");
  ASSERT_EQ(symlink(victim.c_str(), job.out.c_str()), 0);
  EXPECT_EQ(job.Run(), 0);
  EXPECT_EQ(ReadText(victim), "keep me");
  // The link itself gave way to a file of ours.
  ASSERT_EQ(lstat(job.out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Probe(job.out, "v:0", "codec_name"), "h263");
}

// Report lines in the file's format; the session's Open, Run and Close
// scopes and every scope inside them balance.
TEST(Conversion, ReportLinesAndScopes) {
  Job job;
  CallRecordings(&job, kVideoKindH263Plus, 40, 25);
  job.Output("out.avi");
  ASSERT_EQ(job.Run(), 0);
  std::istringstream in(job.Report());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                                                "\\[[0-9]{4,}\\] \\(GMT\\) Logging started\\. Version: "
                                                "\"6\\.1\\.4\\.249\", File: \".*report\\.txt\"")))
      << line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, std::string(70, '-'));
  const std::regex format("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} - [0-9]{5}\\.[0-9]{3} \\[[0-9]{8,}\\] [IEWF ]: "
                          "(\\.*)([{} ]) (.*)");
  int depth = 0, lines = 0;
  std::vector<std::string> top;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, format)) << "[" << line << "]";
    ++lines;
    const int dots = int(m[1].length());
    if (m[2] == "{") {
      EXPECT_EQ(dots, depth) << line;
      if (depth == 0) top.push_back(m[3]);
      ++depth;
    } else if (m[2] == "}") {
      --depth;
      EXPECT_EQ(dots, depth) << line;
      ASSERT_GE(depth, 0) << line;
    } else {
      EXPECT_EQ(dots, depth) << line;
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_GT(lines, 20);
  EXPECT_EQ(top, (std::vector<std::string>{" Open()", " Run()", " Close()"}));
  const std::string report = job.Report();
  for (const char* text : {"{ Source.V.Open()", "Source.V File opened:", "Encoder Video codec created:",
                           "V.Mixer Slots min:", "Source.V Added SSRC=00004369", "Encoder Encoded video frames: "})
    EXPECT_NE(report.find(text), std::string::npos) << text;
  // A peer's sink writes under its reader and its peer.
  EXPECT_TRUE(std::regex_search(report, std::regex("Source\\.V\\.Part\\[0x[0-9a-f]+\\]\\.JB Change video codec")));
}

std::vector<uint8_t> ReceiverReport(uint32_t ssrc) {
  return {0x80, 201, 0, 1, uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
}

// A sender report and the source's CNAME, one compound packet.
std::vector<uint8_t> SenderReportWithName(uint32_t ssrc, const std::string& cname, uint32_t rtpTs) {
  std::vector<uint8_t> p = {0x80, 200, 0, 6};
  auto be32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) p.push_back(uint8_t(v >> (24 - 8 * i)));
  };
  be32(ssrc), be32(0xE0000000u), be32(0), be32(rtpTs), be32(10), be32(1000);
  std::vector<uint8_t> sdes = {0x81, 202, 0, 0};
  for (int i = 0; i < 4; ++i) sdes.push_back(uint8_t(ssrc >> (24 - 8 * i)));
  sdes.push_back(1);
  sdes.push_back(uint8_t(cname.size()));
  sdes.insert(sdes.end(), cname.begin(), cname.end());
  sdes.push_back(0);
  while (sdes.size() % 4) sdes.push_back(0);
  sdes[3] = uint8_t(sdes.size() / 4 - 1);
  p.insert(p.end(), sdes.begin(), sdes.end());
  return p;
}

// Sources that say BYE leave at once and come back as new peers; one that
// goes silent for 10 s is removed; both parties' names arrive by SDES.
TEST(Conversion, PeersComeAndGoByByeAndSilence) {
  Job job;
  std::vector<recmaker::tRecord> v = recmaker::VideoRecords(kVideoKindH263Plus, 40, 320, 240, 50);
  v.insert(v.begin(), {1000, SenderReportWithName(kParties[0].ssrc, "alice@call", 0)});
  std::vector<uint8_t> bye = ReceiverReport(kParties[1].ssrc);
  const std::vector<uint8_t> byeOnly = recmaker::Bye(kParties[1].ssrc);
  bye.insert(bye.end(), byeOnly.begin(), byeOnly.end());
  // B says BYE after 1 s, then sends again; A's last packet is at 3 s, and
  // a late packet of A 12 s later finds it gone.
  size_t at = 0;
  while (at < v.size() && v[at].ms < 2000) ++at;
  v.insert(v.begin() + long(at), {2000, bye});
  recmaker::tRecord late = v.back();
  late.ms += 12000;
  v.push_back(late);
  job.Video(v);
  job.Output("out.avi");
  ASSERT_EQ(job.Run(), 0) << job.Report();
  const std::string report = job.Report();
  EXPECT_NE(report.find("RTCP BYE received; BTS="), std::string::npos);
  EXPECT_NE(report.find("Remove(SSRC=8738) by RTCP BYE"), std::string::npos);
  EXPECT_NE(report.find(" by timeout"), std::string::npos);
  size_t added = 0;
  for (size_t p = report.find("Added SSRC=00008738"); p != std::string::npos;
       p = report.find("Added SSRC=00008738", p + 1))
    ++added;
  EXPECT_EQ(added, 2u);
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + job.out + "' -f null - 2>&1", &status), "");
}

// When the picture first turns bright (dark 40 to white 235), when the
// sound first passes a tenth of the beep's level.
double FirstWhiteSeconds(const std::string& file, const std::string& dir, uint32_t w, uint32_t h) {
  const std::string path = dir + "/all.yuv";
  ShellOutput("ffmpeg -nostdin -y -v error -i '" + file + "' -f rawvideo -pix_fmt yuv420p '" + path + "' 2>&1");
  const std::vector<uint8_t> all = ReadBytes(path);
  const size_t frame = size_t(w) * h * 3 / 2;
  for (size_t n = 0; (n + 1) * frame <= all.size(); ++n)
    if (all[n * frame + size_t(h / 2) * w + w / 4] > 100) return double(n) / 25.0;
  return -1;
}

double FirstSoundSeconds(const std::string& file, const std::string& dir) {
  const std::string path = dir + "/all.pcm";
  ShellOutput("ffmpeg -nostdin -y -v error -i '" + file + "' -f s16le -ac 1 -ar 8000 '" + path + "' 2>&1");
  const std::vector<uint8_t> raw = ReadBytes(path);
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    if (std::abs(int(int16_t(raw[i] | (raw[i + 1] << 8)))) > 600) return double(i / 2) / 8000.0;
  return -1;
}

// A party whose pictures were captured half a second before the sound of
// the same moment (their sender reports say so): the white picture and the
// beep of one instant land within one frame of each other; without lip sync
// they lie apart by what the two jitter buffers leave of the half second.
TEST(Conversion, LipSyncAlignsPictureAndSoundOfOneMoment) {
  Job job;
  const uint32_t ssrcV = kParties[0].ssrc, ssrcA = kParties[0].ssrc + 1;
  std::vector<recmaker::tRecord> v = recmaker::VideoRecords(kVideoKindH263Plus, 40, 320, 240, 200, 500, 150);
  std::vector<recmaker::tRecord> a = recmaker::AudioRecords(8, 400, 1000, 300);
  // Reports every second: RTP time 0 of both streams is the same NTP time.
  for (int s = 0; s < 8; ++s) {
    auto report = [&](uint32_t ssrc, uint32_t ts, uint32_t ms) {
      std::vector<uint8_t> p = SenderReportWithName(ssrc, "alice@call", ts);
      const uint64_t ntp = (uint64_t(0xE0000000u) << 32) + (uint64_t(s) << 32);
      for (int i = 0; i < 8; ++i) p[8 + i] = uint8_t(ntp >> (56 - 8 * i));
      return recmaker::tRecord{ms, p};
    };
    v.push_back(report(ssrcV, uint32_t(s) * 90000, 500 + uint32_t(s) * 1000));
    a.push_back(report(ssrcA, uint32_t(s) * 8000, 1000 + uint32_t(s) * 1000));
  }
  auto byTime = [](const recmaker::tRecord& x, const recmaker::tRecord& y) { return x.ms < y.ms; };
  std::stable_sort(v.begin(), v.end(), byTime);
  std::stable_sort(a.begin(), a.end(), byTime);
  job.Video(v);
  job.Audio(a);
  job.p.audioCodec = "G.711-A";
  job.p.width = 320;
  job.p.height = 240;
  job.p.frameRate = 25;
  for (int synced = 1; synced >= 0; --synced) {
    job.Output(synced ? "synced.avi" : "plain.avi");
    job.p.noLipSync = synced ? 0 : 1;
    ASSERT_EQ(job.Run(), 0) << job.Report();
    const double white = FirstWhiteSeconds(job.out, job.dir.path(), 320, 240);
    const double sound = FirstSoundSeconds(job.out, job.dir.path());
    ASSERT_GT(white, 0);
    ASSERT_GT(sound, 0);
    if (synced) EXPECT_NEAR(white, sound, 0.041) << "white " << white << " sound " << sound;
    else EXPECT_GT(sound - white, 0.15) << "white " << white << " sound " << sound;
  }
}

// A stream that turns from H.263 to H.264 half way: the decoder is replaced
// at the first H.264 picture, once, and both halves show.
TEST(Conversion, CodecChangeMidStreamSwitchesTheDecoderOnce) {
  Job job;
  std::vector<recmaker::tRecord> v = recmaker::VideoRecords(kVideoKindH263Plus, 40, 320, 240, 50, 1000);
  const std::vector<recmaker::tRecord> second =
      recmaker::VideoRecords(kVideoKindH264, 35, 320, 240, 50, 3000, -1, 4000, 90 * 2000);
  v.insert(v.end(), second.begin(), second.end());
  job.Video(v);
  job.Output("out.avi");
  job.p.width = 320;
  job.p.height = 240;
  ASSERT_EQ(job.Run(), 0) << job.Report();
  const std::string report = job.Report();
  size_t changes = 0;
  for (size_t p = report.find("Change video codec"); p != std::string::npos; p = report.find("Change video codec", p + 1))
    ++changes;
  EXPECT_EQ(changes, 4u);  // each party: none to H.263, H.263 to H.264
  EXPECT_NE(report.find("Change video codec 262148 (old 262147) PT=35"), std::string::npos);
  // Pictures of both halves: party A's colour at 1 s and at 3.5 s.
  const std::string yuv = job.dir.path() + "/all.yuv";
  ShellOutput("ffmpeg -nostdin -y -v error -i '" + job.out + "' -f rawvideo -pix_fmt yuv420p '" + yuv + "' 2>&1");
  const std::vector<uint8_t> all = ReadBytes(yuv);
  const size_t frame = 320 * 240 * 3 / 2;
  for (int n : {25, 88}) {
    ASSERT_GE(all.size(), (size_t(n) + 1) * frame);
    EXPECT_NEAR(all[size_t(n) * frame + 120 * 320 + 80], kParties[0].y, 12) << n;
    EXPECT_NEAR(all[size_t(n) * frame + 120 * 320 + 240], kParties[1].y, 12) << n;
  }
}

// Follow mode over recordings that no longer grow: the same streams as a
// conversion afterwards once the wait times out.
TEST(Conversion, FollowModeGivesWhatAConversionAfterwardsGives) {
  Job job;
  CallRecordings(&job, kVideoKindH263Plus, 40, 50);
  job.Output("after.avi");
  ASSERT_EQ(job.Run(), 0);
  const std::string after = job.out;
  const long frames = ReportNumber(job.Report(), "Encoded video frames");
  job.Output("follow.avi");
  job.p.follow = 1;
  job.p.timeout = 200;
  ASSERT_EQ(job.Run(), 0) << job.Report();
  EXPECT_EQ(ReportNumber(job.Report(), "Encoded video frames"), frames);
  EXPECT_EQ(CountFrames(job.out), CountFrames(after));
  EXPECT_NEAR(StreamSeconds(job.out, "a:0"), StreamSeconds(after, "a:0"), 0.041);
}

// Follow mode over recordings still being written: empty when the job
// opens them, then growing in pieces that split records. The job waits for
// each record's end and gives the conversion afterwards (before, the empty
// recordings ended at once and the job ran on without end; a record cut by
// the writer ended its recording).
TEST(Conversion, FollowModeWaitsForRecordsStillBeingWritten) {
  Job job;
  CallRecordings(&job, kVideoKindH263Plus, 40, 50);
  job.Output("after.avi");
  ASSERT_EQ(job.Run(), 0);
  const std::string after = job.out;
  const std::vector<uint8_t> audio = ReadBytes(job.audio), video = ReadBytes(job.video);
  const std::string liveAudio = job.dir.path() + "/live-audio.brtp", liveVideo = job.dir.path() + "/live-video.brtp";
  for (const std::string& path : {liveAudio, liveVideo}) fclose(fopen(path.c_str(), "wb"));
  job.p.audio = liveAudio.c_str();
  job.p.video = liveVideo.c_str();
  job.Output("follow.avi");
  job.p.follow = 1;
  job.p.timeout = 300;
  // A job that never ends stops itself.
  job.p.progress = [](void*, _HX_tBRTPConverterProgress* p) { p->stop = p->wallMs > 20000; };
  int result = -1;
  std::thread follower([&] { result = job.Run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (size_t at = 0; at < std::max(audio.size(), video.size()); at += 777) {
    for (auto [path, bytes] : {std::make_pair(&liveAudio, &audio), std::make_pair(&liveVideo, &video)}) {
      if (at >= bytes->size()) continue;
      FILE* f = fopen(path->c_str(), "ab");
      fwrite(bytes->data() + at, 1, std::min<size_t>(777, bytes->size() - at), f);
      fclose(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  follower.join();
  ASSERT_EQ(result, 0) << job.Report();
  EXPECT_EQ(job.Report().find("Skip packet"), std::string::npos) << job.Report();
  EXPECT_EQ(CountFrames(job.out), CountFrames(after));
  for (const char* stream : {"v:0", "a:0"})
    EXPECT_NEAR(StreamSeconds(job.out, stream), StreamSeconds(after, stream), 0.041) << stream;
}

}  // namespace

// One tone fitted over count 16-bit samples of raw PCM from sample start, a
// whole number of its periods: its amplitude and the largest departure from
// the fit, and where it lies.
struct tToneFit {
  double amplitude, worst;
  size_t at;
};

tToneFit FitTone(const std::vector<uint8_t>& raw, size_t start, size_t count, double hz, double rate) {
  std::vector<int16_t> x(count);
  memcpy(x.data(), raw.data() + 2 * start, 2 * count);
  const double w = 2 * M_PI * hz / rate;
  double s = 0, c = 0, dc = 0;
  for (size_t i = 0; i < count; ++i) {
    s += x[i] * sin(w * double(start + i));
    c += x[i] * cos(w * double(start + i));
    dc += x[i];
  }
  s *= 2.0 / count, c *= 2.0 / count, dc /= count;
  tToneFit fit = {std::hypot(s, c), 0, 0};
  for (size_t i = 0; i < count; ++i) {
    const double r = std::fabs(x[i] - (s * sin(w * double(start + i)) + c * cos(w * double(start + i)) + dc));
    if (r > fit.worst) fit.worst = r, fit.at = start + i;
  }
  return fit;
}

// One party's 500 Hz tone in 20 ms packets, converted to 16 kHz PCM: the
// sound is the tone throughout, with no step where a packet or a 10 ms mix
// step ends (a packet of half its length, or interpolation restarted at
// every step, left one there). Measured on the residual after fitting the
// tone over 2 s, a whole number of its periods.
TEST(Conversion, AToneComesOutWholeWithNoStepAtPacketOrMixBoundaries) {
  Job job;
  job.Audio(recmaker::AudioRecords(8, 200, 1000, 0));
  job.Video(recmaker::VideoRecords(kVideoKindH263Plus, 40, 320, 240, 100));
  job.Output("out.avi");
  job.p.videoCodec = "H.263";
  job.p.width = 320;
  job.p.height = 240;
  job.p.frameRate = 25;
  ASSERT_EQ(job.Run(), 0) << job.Report();
  const std::string pcmPath = job.dir.path() + "/sound.pcm";
  ShellOutput("ffmpeg -nostdin -v error -i '" + job.out + "' -map 0:a -f s16le '" + pcmPath + "' 2>&1");
  const std::vector<uint8_t> raw = ReadBytes(pcmPath);
  ASSERT_GE(raw.size(), 32000u * 3);
  const size_t start = 16000;
  const tToneFit fit = FitTone(raw, start, 32000, kParties[0].tone, 16000);
  const double amplitude = fit.amplitude, worst = fit.worst;
  const size_t at = fit.at;
  EXPECT_NEAR(amplitude, 6000, 300);
  // A-law's own error at this level stays under 2 %; a step is 5 % and more.
  EXPECT_LT(worst, 0.03 * amplitude) << "at sample " << at << " (" << at % 160 << " into its 10 ms)";
}

// One party's tone in 20 ms packets with an FEC packet for every four, two
// packets (of two groups) lost on the way: both are rebuilt from their
// groups ("Recover: ..." in the report) and the tone plays on without a
// gap. The same recording without its FEC packets shows the gap.
TEST(Conversion, LostSoundPacketsAreRecoveredFromTheirFecPackets) {
  const std::vector<recmaker::tRecord> tone = recmaker::AudioRecords(8, 100, 1000, 0);
  const std::vector<uint16_t> lost = {52, 65};  // packets 45 and 58, at 0.9 s and 1.16 s
  for (bool fec : {true, false}) {
    Job job;
    std::vector<recmaker::tRecord> records = recmaker::WithFec(tone, lost);
    if (!fec)
      records.erase(std::remove_if(records.begin(), records.end(),
                                   [](const recmaker::tRecord& r) { return (r.packet[1] & 0x7F) == 125; }),
                    records.end());
    ASSERT_EQ(records.size(), fec ? 98u + 25u : 98u);
    job.Audio(records);
    job.Video(recmaker::VideoRecords(kVideoKindH263Plus, 40, 160, 120, 50));
    job.p.videoCodec = "H.263";
    job.p.width = 176;
    job.p.height = 144;
    job.Output(fec ? "fec.avi" : "plain.avi");
    ASSERT_EQ(job.Run(), 0) << job.Report();
    const std::string report = job.Report();
    const std::string pcmPath = job.dir.path() + "/sound.pcm";
    ShellOutput("ffmpeg -nostdin -v error -i '" + job.out + "' -map 0:a -f s16le '" + pcmPath + "' 2>&1");
    const std::vector<uint8_t> raw = ReadBytes(pcmPath);
    ASSERT_GE(raw.size(), 32000u * 2 - 640);
    // 0.5 to 1.5 s: both losses, with the 50 ms the jitter buffer holds.
    const tToneFit fit = FitTone(raw, 8000, 16000, kParties[0].tone, 16000);
    EXPECT_NEAR(fit.amplitude, 6000, 600) << (fec ? "fec" : "plain");
    if (fec) {
      EXPECT_NE(report.find("Recover: PT=8; SN=52; TS=7200; SZ=160"), std::string::npos) << report;
      EXPECT_NE(report.find("Recover: PT=8; SN=65; TS=9280; SZ=160"), std::string::npos) << report;
      EXPECT_LT(fit.worst, 0.03 * fit.amplitude) << "at sample " << fit.at;
    } else {
      EXPECT_EQ(report.find("Recover: "), std::string::npos);
      EXPECT_GT(fit.worst, 0.1 * fit.amplitude);
    }
  }
}
