// A call between two engines on loopback, recorded at A on its audio and
// video channels and converted afterwards: ffprobe and ffmpeg read the file
// (codecs, size, rate, durations), a decoded frame shows both cameras in
// their cells over the background, the mixed sound both microphones' tones.
// During the same call A's channel sound goes into a "bin" file that plays
// back the remote tone; a sound played into A's channel is heard at B.
// One 30 s recording goes to every container and codec pair, the jobs side
// by side: each cell's frame code names its camera and runs at its rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/record/bin_audio_reader.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/record/sound_source.h"
#include "engine/media/vcodec/colour/picture_scalers.h"
#include "platform/avfoundation/camera_pattern.h"
#include "tests/engine/media/record/ffprobe_streams.h"
#include "tests/engine/media/record/recorded_call_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using record_test::Probe;
using record_test::StreamSeconds;

using record_test::kToneA;
using record_test::kToneB;
using record_test::ReadBytes;
using record_test::TenthsToneShare;
using record_test::tConversionCase;
using record_test::tSide;

// The call's length: long enough for steady streams, short enough for the
// unit stage.
constexpr int kCallMs = 9000;

const tConversionCase kCases[] = {
    {"H264Pcm", "NORVAN H.264", 96, nullptr, "h264", "pcm_s16le"},
    {"Vp8Ulaw", "VP8", 97, "G.711-U", "vp8", "pcm_mulaw"},
};

// A 16 kHz mono WAVE file of a tone.
void WriteToneWave(const std::string& path, double hz, int seconds) {
  const uint32_t n = 16000u * uint32_t(seconds), bytes = n * 2;
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4), u32(36 + bytes), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(16000), u32(32000),
      u16(2), u16(16), f.write("data", 4), u32(bytes);
  for (uint32_t i = 0; i < n; ++i) u16(uint16_t(int16_t(9000 * sin(2 * M_PI * hz * i / 16000))));
}

class RecordedCall : public record_test::tRecordedCallFixture,
                     public ::testing::WithParamInterface<tConversionCase> {};

TEST_P(RecordedCall, ConvertsToAFilePlayersShowAndARecordedSoundPlaysBack) {
  const tConversionCase& c = GetParam();
  TempFolder dir{"lc_call"};
  const std::string audio = dir.path() + "/audio.brtp", video = dir.path() + "/video.brtp";
  const std::string bin = dir.path() + "/remote.bin";
  tClock::time_point recordFrom, callFrom;
  ASSERT_NO_FATAL_FAILURE(StartRecordedCall(c, audio, video, &recordFrom, &callFrom));
  // A's channel (what it hears of B) into a "bin" file for part of the call.
  void* recorder = nullptr;
  {
    hx::tContextScope scope(&a.context);
    tsRecordSoundParams p = {};
    p.flags = 0x1 | 0x4 | 0x8 | 0x10 | 0x20;
    p.sinkType = record::kSoundBinFile;
    p.rateCode = 4;
    p.path = bin.c_str();
    p.mic = 0;
    p.from = 2;
    p.target = uint64_t(uintptr_t(a.voice));
    ASSERT_EQ(HX_OK, HXRecordSound_StartEx(&recorder, &p));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kCallMs / 2));
  {
    hx::tContextScope scope(&a.context);
    EXPECT_EQ(HX_OK, HXRecordSound_Stop(recorder));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kCallMs / 2));
  const tClock::time_point callTo = tClock::now();
  End(a);
  const tClock::time_point recordTo = tClock::now();
  End(b);
  auto seconds = [](tClock::duration d) { return std::chrono::duration<double>(d).count(); };

  // The "bin" file decodes to B's tone, not A's own.
  {
    tsPlaySoundParams play = {};
    play.flags = 0x40 | 0x80 | 0x8;
    play.sourceType = record::kSoundBinFile;
    play.path = bin.c_str();
    int error = -1;
    record::tSoundSource* source = record::tSoundSource::Create(&play, &error);
    ASSERT_NE(nullptr, source) << error;
    std::unique_ptr<tBinAudioReader> reader(tBinAudioReader::Create(source));
    ASSERT_TRUE(reader);
    EXPECT_EQ(4u, reader->GetRateCode());
    std::vector<int16_t> pcm(16000 * 8);
    const uint32_t got = reader->Read(pcm.data(), uint32_t(pcm.size() * 2)) / 2;
    reader.reset();
    record::tSoundSource::Release(source, false);
    ASSERT_GT(got, 16000u * 3) << "samples in the bin file";
    const int16_t* last = pcm.data() + got - 16000;
    EXPECT_GT(TenthsToneShare(last, 16000, kToneB, 16000), 0.5);
    EXPECT_LT(TenthsToneShare(last, 16000, kToneA, 16000), 0.02);
  }

  // Converted afterwards: the recording carries the static payload types.
  const std::string out = dir.path() + "/call.avi", report = dir.path() + "/report.txt";
  _HX_tBRTPConverterParams p = {};
  p.format = 2;
  p.output = out.c_str();
  p.report = report.c_str();
  p.audio = audio.c_str();
  p.audioCodec = c.audioCodec;
  p.video = video.c_str();
  p.videoCodec = c.videoCodec;
  p.width = 640;
  p.height = 480;
  p.frameRate = 25;
  p.keepAspect = 1;
  p.slotGap = 2;
  const std::string text = [&] {
    const int rc = int(HX_BRTPConverter_Run(&p));
    const std::vector<uint8_t> r = ReadBytes(report);
    EXPECT_EQ(rc, 0) << std::string(r.begin(), r.end());
    return std::string(r.begin(), r.end());
  }();
  if (getenv("LC_KEEP_CONVERSION")) ShellOutput("cp -r '" + dir.path() + "' /tmp/call-" + c.label);
  EXPECT_EQ(Probe(out, "v:0", "codec_name"), c.ffVideo);
  EXPECT_EQ(Probe(out, "v:0", "width"), "640");
  EXPECT_EQ(Probe(out, "v:0", "height"), "480");
  EXPECT_EQ(Probe(out, "v:0", "r_frame_rate"), "25/1");
  EXPECT_EQ(Probe(out, "a:0", "codec_name"), c.ffAudio);
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  // Both tracks as long as the call was recorded, within one frame of each
  // other and of the time both ways ran to the time the recording ran.
  const double videoEnd = StreamSeconds(out, "v:0"), audioEnd = StreamSeconds(out, "a:0");
  EXPECT_NEAR(videoEnd, audioEnd, 0.041);
  for (double end : {videoEnd, audioEnd}) {
    EXPECT_GE(end, seconds(callTo - callFrom) - 0.041);
    EXPECT_LE(end, seconds(recordTo - recordFrom) + 0.041);
  }

  // A frame in the middle: each cell's band has one camera's colour, the
  // two cells different cameras; above and below them the background.
  const std::string yuv = dir.path() + "/frame.yuv";
  const int middle = int(videoEnd * 25 / 2);
  ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -vf 'select=eq(n\\," + std::to_string(middle) +
              ")' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" + yuv + "' 2>&1");
  const std::vector<uint8_t> px = ReadBytes(yuv);
  const uint32_t W = 640, H = 480;
  ASSERT_EQ(px.size(), size_t(W) * H * 3 / 2);
  auto Y = [&](uint32_t x, uint32_t y) { return int(px[size_t(y) * W + x]); };
  auto U = [&](uint32_t x, uint32_t y) { return int(px[size_t(W) * H + size_t(y / 2) * (W / 2) + x / 2]); };
  auto V = [&](uint32_t x, uint32_t y) { return int(px[size_t(W) * H * 5 / 4 + size_t(y / 2) * (W / 2) + x / 2]); };
  // The virtual cameras' band colours (camera 0 and 1).
  const int band[2][3] = {{82, 90, 240}, {145, 54, 34}};
  int cellCamera[2] = {-1, -1};
  for (int k = 0; k < 2; ++k) {
    const uint32_t x = k ? 3 * W / 4 : W / 4;
    int rows[2] = {};
    for (uint32_t y = 0; y < H; y += 2)
      for (int cam = 0; cam < 2; ++cam)
        rows[cam] += abs(Y(x, y) - band[cam][0]) < 14 && abs(U(x, y) - band[cam][1]) < 14 &&
                     abs(V(x, y) - band[cam][2]) < 14;
    if (rows[0] >= 5 && rows[1] == 0) cellCamera[k] = 0;
    if (rows[1] >= 5 && rows[0] == 0) cellCamera[k] = 1;
    EXPECT_NE(-1, cellCamera[k]) << "cell " << k << ": band rows " << rows[0] << " / " << rows[1];
  }
  EXPECT_NE(cellCamera[0], cellCamera[1]);
  for (uint32_t y : {30u, H - 30})
    for (uint32_t x : {W / 4, W / 2, 3 * W / 4}) {
      EXPECT_NEAR(Y(x, y), 0, 8) << x << "," << y;
      EXPECT_NEAR(U(x, y), 127, 6) << x << "," << y;
      EXPECT_NEAR(V(x, y), 127, 6) << x << "," << y;
    }

  // A second later each cell's moving block has moved: both pictures run.
  const std::string later = dir.path() + "/later.yuv";
  ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -vf 'select=eq(n\\," + std::to_string(middle + 25) +
              ")' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" + later + "' 2>&1");
  const std::vector<uint8_t> next = ReadBytes(later);
  ASSERT_EQ(next.size(), px.size());
  for (int k = 0; k < 2; ++k) {
    int moved = 0;
    for (uint32_t y = 2 * H / 3; y < 3 * H / 4; ++y)
      for (uint32_t x = k * W / 2; x < (k + 1) * W / 2; ++x)
        moved += abs(int(next[size_t(y) * W + x]) - Y(x, y)) > 40;
    EXPECT_GT(moved, 500) << "cell " << k << " did not move";
  }

  // Both microphones' tones in the mixed sound, in the call's middle second.
  const std::string pcmPath = dir.path() + "/sound.pcm";
  ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f s16le -ac 1 -ar 16000 '" + pcmPath + "' 2>&1");
  const std::vector<uint8_t> raw = ReadBytes(pcmPath);
  ASSERT_GT(raw.size(), size_t(32000) * 6);
  std::vector<int16_t> pcm(16000);
  memcpy(pcm.data(), raw.data() + 32000 * 4, 32000);
  EXPECT_GT(TenthsToneShare(pcm.data(), pcm.size(), kToneA, 16000), 0.2);
  EXPECT_GT(TenthsToneShare(pcm.data(), pcm.size(), kToneB, 16000), 0.2);
  EXPECT_LT(TenthsToneShare(pcm.data(), pcm.size(), 3000, 16000), 0.01);
}

// A sound played into A's one channel reaches B, and only through that
// channel: A's own speaker stays without it.
TEST_F(RecordedCall, ASoundPlayedIntoOneChannelIsHeardAtItsPeer) {
  ASSERT_NO_FATAL_FAILURE(Prepare(a, kCases[0]));
  ASSERT_NO_FATAL_FAILURE(Prepare(b, kCases[0]));
  for (tSide* s : {&a, &b}) {
    hx::tContextScope scope(&s->context);
    ASSERT_EQ(HX_OK, HXVoice_AudioDataHook_Register(nullptr, 2, &tSide::Take,
                                                    static_cast<channel_test::tSpeakerRecord*>(s), 0));
  }
  ASSERT_NO_FATAL_FAILURE(Start(a, b));
  ASSERT_NO_FATAL_FAILURE(Start(b, a));
  TempFolder dir{"lc_call"};
  const std::string wave = dir.path() + "/tone.wav";
  WriteToneWave(wave, 1500, 2);
  void* sound = nullptr;
  {
    hx::tContextScope scope(&a.context);
    tsPlaySoundParams p = {};
    p.flags = 0x8 | 0x10 | 0x40 | 0x80 | 0x100;
    p.speak = 0;
    p.to = 2;
    p.target = uint64_t(uintptr_t(a.voice));
    p.sourceType = record::kSoundWaveFile;
    p.path = wave.c_str();
    p.loop = 1;
    ASSERT_EQ(HX_OK, HXPlaySound_StartEx(&sound, &p));
  }
  EXPECT_TRUE(channel_test::WaitFor([&] { return b.Level(1500) > 0.03; }, 8000))
      << "at B " << b.Level(1500) << " / " << b.Level(kToneA);
  EXPECT_LT(a.Level(1500), 0.005);
  {
    hx::tContextScope scope(&a.context);
    EXPECT_EQ(HX_OK, HXPlaySound_Stop(sound));
  }
  End(a);
  End(b);
}

// One conversion of the 30 s call: the output's codecs and size, and what
// ffprobe must name.
struct tJobSpec {
  const char* label;
  uint32_t format;  // 1 MP4, 2 AVI
  const char* videoCodec;
  const char* audioCodec;  // null: PCM
  uint32_t width, height;
  const char* ffVideo;
  const char* ffAudio;
};

// Filled by the conversion: each party's cell by SSRC, and the result.
struct tJob : tJobSpec {
  explicit tJob(const tJobSpec& s) : tJobSpec(s) {}
  std::mutex lock;
  // How many frames showed each party in each rect.
  std::map<std::pair<uint32_t, std::vector<int32_t>>, int> seen;
  int result = -1;
  std::string report;
};

void KeepCell(void* context, _HX_tBRTPConverterPicture*, uint32_t ssrc,
              const _HX_tBRTPConverterRect* rect, uint32_t) {
  auto* job = static_cast<tJob*>(context);
  std::lock_guard<std::mutex> hold(job->lock);
  ++job->seen[{ssrc, {rect->left, rect->top, rect->right, rect->bottom}}];
}

// The luma PSNR of a cell against the camera's picture of that frame drawn
// at the camera's size and scaled into the cell as the mixer scales it.
double CellPsnr(const uint8_t* frame, uint32_t W, uint32_t H, const _HX_tBRTPConverterRect& r,
                uint32_t camera, uint32_t number) {
  tCameraPatternPicture p;
  CameraPattern_Draw(camera, number, 352, 288, &p);
  const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  std::vector<uint8_t> want(size_t(w) * h * 3 / 2);
  tPicture src = {}, dst = {};
  src.format = dst.format = 0;
  src.width = 352, src.height = 288, src.pitch[0] = 352, src.pitch[1] = src.pitch[2] = 176;
  src.plane[0] = p.y.data(), src.plane[1] = p.u.data(), src.plane[2] = p.v.data();
  dst.width = w, dst.height = h, dst.pitch[0] = w, dst.pitch[1] = dst.pitch[2] = w / 2;
  dst.plane[0] = want.data(), dst.plane[1] = want.data() + size_t(w) * h,
  dst.plane[2] = dst.plane[1] + size_t(w / 2) * (h / 2);
  ColorFormats_ScaleI420(&src, &dst, nullptr);
  (void)H;
  double se = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double d = double(frame[size_t(r.top + y) * W + r.left + x]) - want[size_t(y) * w + x];
      se += d * d;
    }
  const double mse = se / (double(w) * h);
  return mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99;
}

// The 30 s recording converted once per job; ffprobe, ffmpeg and the
// decoded pictures and sound checked. callS: the time both ways ran;
// recordS: the time the recording ran; feedRate: B's camera frames a second.
void CheckJob(tJob* job, const std::string& dir, const std::string& audio, const std::string& video,
              double callS, double recordS, double feedRate) {
  const std::string out = dir + "/" + job->label + (job->format == 1 ? ".mp4" : ".avi");
  const std::string report = dir + "/" + job->label + ".txt";
  _HX_tBRTPConverterParams p = {};
  p.format = job->format;
  p.output = out.c_str();
  p.report = report.c_str();
  p.audio = audio.c_str();
  p.audioCodec = job->audioCodec;
  p.video = video.c_str();
  p.videoCodec = job->videoCodec;
  p.width = job->width;
  p.height = job->height;
  p.frameRate = 25;
  p.keepAspect = 1;
  p.slotGap = 2;
  p.context = job;
  p.perInput = &KeepCell;
  job->result = int(HX_BRTPConverter_Run(&p));
  const std::vector<uint8_t> text = ReadBytes(report);
  job->report.assign(text.begin(), text.end());
  ASSERT_EQ(0, job->result) << job->report;
  SCOPED_TRACE(job->label);
  EXPECT_EQ(Probe(out, "v:0", "codec_name"), job->ffVideo);
  EXPECT_EQ(Probe(out, "v:0", "width"), std::to_string(job->width));
  EXPECT_EQ(Probe(out, "v:0", "height"), std::to_string(job->height));
  EXPECT_EQ(Probe(out, "v:0", "r_frame_rate"), "25/1");
  EXPECT_EQ(Probe(out, "a:0", "codec_name"), job->ffAudio);
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  // Both tracks as long as the call: from the time both ways ran to the
  // time the recording ran, within a frame.
  const double videoEnd = StreamSeconds(out, "v:0"), audioEnd = StreamSeconds(out, "a:0");
  for (double end : {videoEnd, audioEnd}) {
    EXPECT_GE(end, callS - 0.04);
    EXPECT_LE(end, recordS + 0.04);
  }
  EXPECT_NEAR(videoEnd, audioEnd, 0.04);

  // Each party's cell: the rect it had in most frames (when one leaves at
  // the end the other moves).
  std::map<uint32_t, _HX_tBRTPConverterRect> cells;
  {
    std::lock_guard<std::mutex> hold(job->lock);
    std::map<uint32_t, int> most;
    for (const auto& [key, count] : job->seen)
      if (count > most[key.first]) {
        most[key.first] = count;
        const std::vector<int32_t>& r = key.second;
        cells[key.first] = {r[0], r[1], r[2], r[3]};
      }
  }
  ASSERT_EQ(2u, cells.size()) << "parties in the picture";
  // A picture every second: each cell carries one camera's code, its frame
  // number running at the camera's rate, the picture close to that frame
  // of the pattern; outside the cells the background (Y 0, U and V 127).
  const uint32_t W = job->width, H = job->height;
  const size_t size = size_t(W) * H * 3 / 2;
  const std::string yuv = dir + "/" + job->label + ".yuv";
  ShellOutput("ffmpeg -nostdin -v error -i '" + out +
              "' -vf 'select=not(mod(n\\,25))' -fps_mode passthrough " +
              "-f rawvideo -pix_fmt yuv420p '" + yuv + "' 2>&1");
  const std::vector<uint8_t> px = ReadBytes(yuv);
  unlink(yuv.c_str());
  ASSERT_GE(px.size(), size * 29);
  std::map<uint32_t, std::vector<std::pair<int, uint32_t>>> numbers;  // by camera: (second, frame)
  std::map<uint32_t, uint32_t> cameraOf;                              // by SSRC
  double worst = 99;
  int unreadable = 0;
  for (size_t s = 1; (s + 1) * size <= px.size() && s < 30; ++s) {
    const uint8_t* f = px.data() + s * size;
    for (const auto& [ssrc, r] : cells) {
      uint32_t camera = 0, number = 0;
      if (!CameraPattern_ReadCode(f + size_t(r.top) * W + r.left, W, uint32_t(r.right - r.left),
                                  uint32_t(r.bottom - r.top), &camera, &number)) {
        ++unreadable;
        continue;
      }
      if (!cameraOf.count(ssrc)) cameraOf[ssrc] = camera;
      EXPECT_EQ(cameraOf[ssrc], camera) << "second " << s;
      numbers[camera].push_back({int(s), number});
      worst = std::min(worst, CellPsnr(f, W, H, r, camera, number));
    }
    const uint8_t* u = f + size_t(W) * H;
    const uint8_t* v = u + size_t(W / 2) * (H / 2);
    int off = 0;
    for (uint32_t y = 4; y < H; y += 16)
      for (uint32_t x = 4; x < W; x += 16) {
        bool inside = false;
        for (const auto& [ssrc, r] : cells)
          inside |= int(x) + 4 > r.left && int(x) < r.right + 4 && int(y) + 4 > r.top &&
                    int(y) < r.bottom + 4;
        if (inside) continue;
        const size_t c = size_t(y / 2) * (W / 2) + x / 2;
        off += abs(int(f[size_t(y) * W + x])) > 8 || abs(int(u[c]) - 127) > 6 ||
               abs(int(v[c]) - 127) > 6;
      }
    EXPECT_EQ(0, off) << "background points off at second " << s;
  }
  EXPECT_LE(unreadable, 2);
  EXPECT_GE(worst, 28.0) << "the cells against the pattern";
  ASSERT_EQ(2u, numbers.size()) << "cameras 0 and 1, one a cell";
  EXPECT_TRUE(numbers.count(0) && numbers.count(1));
  for (const auto& [camera, seen] : numbers) {
    ASSERT_GE(seen.size(), 20u);
    for (size_t i = 1; i < seen.size(); ++i)
      EXPECT_GT(seen[i].second, seen[i - 1].second) << "camera " << camera;
    // The frame numbers advance as the camera ran: the first half's rate
    // equals the second half's; B's equals its camera's.
    const auto& a = seen.front();
    const auto& m = seen[seen.size() / 2];
    const auto& z = seen.back();
    const double first = double(m.second - a.second) / (m.first - a.first),
                 second = double(z.second - m.second) / (z.first - m.first);
    EXPECT_NEAR(first, second, 0.1 * second) << "camera " << camera;
    if (getenv("LC_KEEP_CONVERSION"))
      printf("%s: camera %u %.2f / %.2f frames a second (B fed %.2f)\n", job->label, camera, first,
             second, feedRate);
    if (camera == 1) {
      EXPECT_NEAR(double(z.second - a.second) / (z.first - a.first), feedRate, 0.1 * feedRate);
    }
  }
  if (getenv("LC_KEEP_CONVERSION"))
    printf("%s: video %.3f s, audio %.3f s (call %.3f, recording %.3f), worst cell %.1f dB\n",
           job->label, videoEnd, audioEnd, callS, recordS, worst);

  // Both microphones' tones in the mixed sound, near the start, in the
  // middle and near the end.
  const std::string pcmPath = dir + "/" + job->label + ".pcm";
  ShellOutput("ffmpeg -nostdin -v error -i '" + out + "' -f s16le -ac 1 -ar 16000 '" + pcmPath +
              "' 2>&1");
  const std::vector<uint8_t> raw = ReadBytes(pcmPath);
  unlink(pcmPath.c_str());
  ASSERT_GT(raw.size(), size_t(32000) * 28);
  for (int second : {2, 15, 27}) {
    const int16_t* x = reinterpret_cast<const int16_t*>(raw.data() + 32000 * second);
    EXPECT_GT(TenthsToneShare(x, 16000, kToneA, 16000), 0.2) << "second " << second;
    EXPECT_GT(TenthsToneShare(x, 16000, kToneB, 16000), 0.2) << "second " << second;
    EXPECT_LT(TenthsToneShare(x, 16000, 3000, 16000), 0.01) << "second " << second;
  }
}

// 30 s of call recorded once and converted to every container and codec
// pair, the jobs side by side.
TEST_F(RecordedCall, ThirtySecondsConvertToEveryCodecPair) {
  constexpr int kLongCallMs = 30000;
  TempFolder dir{"lc_call30"};
  const std::string audio = dir.path() + "/audio.brtp", video = dir.path() + "/video.brtp";
  tClock::time_point recordFrom, callFrom;
  ASSERT_NO_FATAL_FAILURE(StartRecordedCall(kCases[0], audio, video, &recordFrom, &callFrom));
  const uint32_t fedFrom = feed.frame;
  std::this_thread::sleep_for(std::chrono::milliseconds(kLongCallMs));
  const uint32_t fedTo = feed.frame;
  const tClock::time_point callTo = tClock::now();
  End(a);
  const tClock::time_point recordTo = tClock::now();
  End(b);
  auto seconds = [](tClock::duration d) { return std::chrono::duration<double>(d).count(); };
  const double callS = seconds(callTo - callFrom), recordS = seconds(recordTo - recordFrom);
  const double feedRate = (fedTo - fedFrom) / callS;

  const tJobSpec specs[] = {
      {"AviH264Pcm", 2, "H.264", nullptr, 640, 480, "h264", "pcm_s16le"},
      {"AviH264Alaw", 2, "H.264", "G.711-A", 640, 480, "h264", "pcm_alaw"},
      {"AviH264Ulaw", 2, "H.264", "G.711-U", 640, 480, "h264", "pcm_mulaw"},
      {"AviH263Pcm", 2, "H.263", nullptr, 640, 480, "h263", "pcm_s16le"},
      {"AviH263Alaw", 2, "H.263", "G.711-A", 640, 480, "h263", "pcm_alaw"},
      {"AviH263Ulaw", 2, "H.263", "G.711-U", 640, 480, "h263", "pcm_mulaw"},
      {"AviVp8Pcm", 2, "VP8", nullptr, 640, 480, "vp8", "pcm_s16le"},
      {"AviVp8Alaw", 2, "VP8", "G.711-A", 640, 480, "vp8", "pcm_alaw"},
      {"AviVp8Ulaw", 2, "VP8", "G.711-U", 640, 480, "vp8", "pcm_mulaw"},
      {"AviH264Large", 2, "H.264", "G.711-A", 1280, 720, "h264", "pcm_alaw"},
      {"Mp4H263AmrNb", 1, "H.263", "AMR-NB", 640, 480, "h263", "amr_nb"},
      {"Mp4H263AmrWb", 1, "H.263", "AMR-WB", 640, 480, "h263", "amr_wb"},
  };
  std::vector<std::unique_ptr<tJob>> jobs;
  for (const tJobSpec& spec : specs) jobs.emplace_back(new tJob(spec));
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  const size_t n = std::max(2u, std::thread::hardware_concurrency());
  for (size_t w = 0; w < n; ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < jobs.size();)
        CheckJob(jobs[i].get(), dir.path(), audio, video, callS, recordS, feedRate);
    });
  for (std::thread& t : workers) t.join();
  if (getenv("LC_KEEP_CONVERSION")) ShellOutput("cp -r '" + dir.path() + "' /tmp/call30");
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordedCall, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<tConversionCase>& i) { return std::string(i.param.label); });

}  // namespace
