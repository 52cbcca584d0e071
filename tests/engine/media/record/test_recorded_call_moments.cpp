// A short call between two engines on loopback, recorded at A: a white
// picture from A's application camera and a beep from A's microphone made
// at the same moment land within a frame of each other in the converted
// file; a conversion following the call while it records gives the file a
// conversion afterwards gives; with the size limit lowered the output goes
// on in out.1.avi and out.2.avi, each complete and opening with a key frame.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <climits>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/record/converter/brtp_converter.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/record/ffprobe_streams.h"
#include "tests/engine/media/record/recorded_call_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using record_test::CountFrames;
using record_test::Probe;
using record_test::ReadBytes;
using record_test::ReportNumber;
using record_test::StartsWithKeyFrame;
using record_test::StreamSeconds;
using record_test::tConversionCase;

constexpr int kCallMs = 6000;
constexpr double kBeepHz = 2000;
constexpr uint32_t kBeepFrames = 48000 / 5;  // 200 ms at the microphone's rate
// Camera and microphone moments after both sides started, in ms.
constexpr int kMomentsMs[] = {1500, 3000, 4500};

// A's camera and microphone: dark grey pictures and silence, except at a
// moment the test asks for: then the next picture is white and the beep
// starts at the sample captured when that picture was. Capture times are
// taken as the engine takes them, on the steady clock: a picture's from its
// time stamp (less the least lag seen between the two clocks), a sample's
// from its period's callback (which comes once its last sample is in; the
// least lag seen).
struct tMoments {
  std::vector<uint8_t> grey = std::vector<uint8_t>(352 * 288 * 3, 40);
  std::vector<uint8_t> white = std::vector<uint8_t>(352 * 288 * 3, 255);
  std::atomic<bool> flashAsked{false};
  std::atomic<int> flashes{0};
  std::atomic<int64_t> beepAtUs{0};  // the white picture's capture time, 0 for none
  // Camera thread.
  bool whiteNext = false;
  int64_t cameraLagUs = INT64_MAX;
  uint32_t lastMs = 0, stepMs = 0;
  // Microphone thread.
  int64_t micLagUs = INT64_MAX;
  uint64_t beepFrom = 0;
  bool beeping = false;

  static int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  static void Fill(void* context, _HX_tImage* image) {
    auto* m = static_cast<tMoments*>(context);
    m->cameraLagUs = std::min(m->cameraLagUs, NowUs() - int64_t(image->timeMs) * 1000);
    if (m->lastMs) m->stepMs = image->timeMs - m->lastMs;
    m->lastMs = image->timeMs;
    if (m->whiteNext) {
      m->whiteNext = false;
      image->planes[0] = m->white.data();
      ++m->flashes;
      return;
    }
    image->planes[0] = m->grey.data();
    // The next picture's time is known a picture ahead, before the
    // microphone makes its samples.
    if (m->stepMs && m->flashAsked.exchange(false)) {
      m->whiteNext = true;
      m->beepAtUs = (int64_t(image->timeMs) + m->stepMs) * 1000 + m->cameraLagUs;
    }
  }
  float Sample(uint64_t frame) {
    const int64_t at = int64_t(frame * 1000000 / 48000);
    micLagUs = std::min(micLagUs, NowUs() - at);
    const int64_t beepAt = beepAtUs.load();
    if (beepAt && at + micLagUs >= beepAt) beepFrom = frame, beeping = true, beepAtUs = 0;
    if (!beeping || frame >= beepFrom + kBeepFrames) return 0;
    return float(0.5 * sin(2 * M_PI * kBeepHz * double(frame - beepFrom) / 48000));
  }
};

// Each party's cell by SSRC: the rect it had in most pictures.
struct tCells {
  std::mutex lock;
  std::map<std::pair<uint32_t, std::vector<int32_t>>, int> seen;
  static void Keep(void* context, _HX_tBRTPConverterPicture*, uint32_t ssrc, const _HX_tBRTPConverterRect* r,
                   uint32_t) {
    auto* c = static_cast<tCells*>(context);
    std::lock_guard<std::mutex> hold(c->lock);
    ++c->seen[{ssrc, {r->left, r->top, r->right, r->bottom}}];
  }
  std::vector<_HX_tBRTPConverterRect> Rects() {
    std::lock_guard<std::mutex> hold(lock);
    std::map<uint32_t, std::pair<int, _HX_tBRTPConverterRect>> most;
    for (const auto& [key, count] : seen)
      if (count > most[key.first].first) {
        const std::vector<int32_t>& r = key.second;
        most[key.first] = {count, {r[0], r[1], r[2], r[3]}};
      }
    std::vector<_HX_tBRTPConverterRect> out;
    for (const auto& [ssrc, m] : most) out.push_back(m.second);
    return out;
  }
};

constexpr uint32_t kW = 640, kH = 480;

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Seconds of each output frame that turns white in one cell (its mean
// luma, after a frame that was not).
std::vector<double> WhiteMoments(const std::string& file, const std::string& dir,
                                 const std::vector<_HX_tBRTPConverterRect>& cells) {
  const std::string path = dir + "/pictures.yuv";
  ShellOutput("ffmpeg -nostdin -y -v error -i '" + file + "' -f rawvideo -pix_fmt yuv420p '" + path + "' 2>&1");
  const std::vector<uint8_t> all = ReadBytes(path);
  unlink(path.c_str());
  const size_t frame = size_t(kW) * kH * 3 / 2;
  std::vector<double> out;
  std::vector<bool> was(cells.size(), false);
  for (size_t n = 0; (n + 1) * frame <= all.size(); ++n)
    for (size_t k = 0; k < cells.size(); ++k) {
      const _HX_tBRTPConverterRect& r = cells[k];
      uint64_t sum = 0, count = 0;
      for (int32_t y = r.top; y < r.bottom; y += 2)
        for (int32_t x = r.left; x < r.right; x += 2) sum += all[n * frame + size_t(y) * kW + size_t(x)], ++count;
      const bool white = count && sum / count > 200;
      if (white && !was[k]) out.push_back(double(n) / 25.0);
      was[k] = white;
    }
  return out;
}

// Seconds where the beep starts in the mixed sound: the first 5 ms window
// holding half the beep's level after windows without it.
std::vector<double> BeepMoments(const std::string& file, const std::string& dir) {
  const std::string path = dir + "/sound.pcm";
  ShellOutput("ffmpeg -nostdin -y -v error -i '" + file + "' -f s16le -ac 1 -ar 16000 '" + path + "' 2>&1");
  const std::vector<uint8_t> raw = ReadBytes(path);
  unlink(path.c_str());
  const int16_t* x = reinterpret_cast<const int16_t*>(raw.data());
  const size_t n = raw.size() / 2, window = 80;
  auto level = [&](size_t at) { return audio_test::GoertzelAmplitude(x + at, window, kBeepHz, 16000) / 32768.0; };
  double loudest = 0;
  for (size_t at = 0; at + window <= n; at += window) loudest = std::max(loudest, level(at));
  std::vector<double> out;
  if (loudest < 0.05) return out;
  // Armed by 50 ms without the beep.
  bool armed = false;
  size_t quiet = 0;
  for (size_t at = 0; at + window <= n; at += 16) {  // 1 ms steps
    const double l = level(at);
    if (armed && l >= loudest / 2) {
      armed = false;
      // The window's middle is where the beep began.
      out.push_back(double(at + window / 2) / 16000.0);
    }
    quiet = l < loudest / 8 ? quiet + 1 : 0;
    armed |= quiet >= 50;
  }
  return out;
}

_HX_tBRTPConverterParams Params(const std::string& audio, const std::string& video, const std::string& out,
                                const std::string& report) {
  _HX_tBRTPConverterParams p = {};
  p.format = 2;
  p.output = out.c_str();
  p.report = report.c_str();
  p.audio = audio.c_str();
  p.video = video.c_str();
  p.videoCodec = "H.264";
  p.width = kW;
  p.height = kH;
  p.frameRate = 25;
  p.keepAspect = 1;
  p.slotGap = 2;
  return p;
}

class RecordedCallMoments : public record_test::tRecordedCallFixture {
 protected:
  void SetUp() override {
    aMicSource = [this](uint64_t frame, uint32_t) { return moments.Sample(frame); };
    aCameraFill = &tMoments::Fill;
    aCameraContext = &moments;
    tRecordedCallFixture::SetUp();
  }
  void TearDown() override {
    tRecordedCallFixture::TearDown();
    BrtpConverter_SetFileSizeLimit(0);
  }
  tMoments moments;
};

// One call, several checks on its recording: lip sync of A's moments, a
// conversion in follow mode during the call against one afterwards, the
// report's frame count against ffprobe's, rotation.
TEST_F(RecordedCallMoments, PictureAndSoundOfAMomentAlignAndFollowingGivesTheSameFile) {
  const tConversionCase call = {"H264Pcm", "NORVAN H.264", 96, nullptr, "h264", "pcm_s16le"};
  TempFolder dir{"lc_moments"};
  const std::string audio = dir.path() + "/audio.brtp", video = dir.path() + "/video.brtp";
  tClock::time_point recordFrom, callFrom;
  ASSERT_NO_FATAL_FAILURE(StartRecordedCall(call, audio, video, &recordFrom, &callFrom));

  // Following the recording from the start of the call.
  const std::string followed = dir.path() + "/followed.avi", followReport = dir.path() + "/followed.txt";
  std::atomic<int32_t> followedMs{0};
  int followResult = -1;
  std::thread follower([&] {
    _HX_tBRTPConverterParams p = Params(audio, video, followed, followReport);
    p.follow = 1;
    p.timeout = 1500;
    p.context = &followedMs;
    p.progress = [](void* context, _HX_tBRTPConverterProgress* progress) {
      static_cast<std::atomic<int32_t>*>(context)->store(progress->sessionMs);
    };
    followResult = int(HX_BRTPConverter_Run(&p));
  });

  for (int ms : kMomentsMs) {
    std::this_thread::sleep_until(callFrom + std::chrono::milliseconds(ms));
    moments.flashAsked = true;
  }
  std::this_thread::sleep_until(callFrom + std::chrono::milliseconds(kCallMs));
  // The follower kept up with the call.
  EXPECT_GT(followedMs.load(), kCallMs - 1000);
  End(a);
  End(b);
  follower.join();
  EXPECT_EQ(int(std::size(kMomentsMs)), moments.flashes.load());

  // Afterwards.
  const std::string after = dir.path() + "/after.avi", afterReport = dir.path() + "/after.txt";
  tCells cells;
  {
    _HX_tBRTPConverterParams p = Params(audio, video, after, afterReport);
    p.context = &cells;
    p.perInput = &tCells::Keep;
    ASSERT_EQ(0, int(HX_BRTPConverter_Run(&p))) << ReadText(afterReport);
  }
  const int frames = CountFrames(after);
  EXPECT_EQ(ReportNumber(ReadText(afterReport), "Encoded video frames"), frames);
  int status = -1;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + after + "' -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);

  // Follow mode: the streams, frame counts and durations of the conversion
  // afterwards.
  ASSERT_EQ(0, followResult) << ReadText(followReport);
  for (const char* stream : {"v:0", "a:0"})
    for (const char* entry : {"codec_name", "width", "height", "r_frame_rate", "sample_rate", "channels"})
      EXPECT_EQ(Probe(followed, stream, entry), Probe(after, stream, entry)) << stream << " " << entry;
  EXPECT_EQ(CountFrames(followed), frames);
  for (const char* stream : {"v:0", "a:0"})
    EXPECT_NEAR(StreamSeconds(followed, stream), StreamSeconds(after, stream), 0.041) << stream;
  EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + followed + "' -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);

  // Rotation: past a third of the whole file's size the next key frame
  // opens out.1.avi, then out.2.avi.
  const uint64_t limit = ReadBytes(after).size() / 3;
  BrtpConverter_SetFileSizeLimit(limit);
  const std::string out = dir.path() + "/out.avi", outReport = dir.path() + "/out.txt";
  {
    _HX_tBRTPConverterParams p = Params(audio, video, out, outReport);
    p.keyPeriod = 1000;
    ASSERT_EQ(0, int(HX_BRTPConverter_Run(&p))) << ReadText(outReport);
  }
  const long encoded = ReportNumber(ReadText(outReport), "Encoded video frames");
  std::vector<std::string> files = {out};
  for (int n = 1; n < 10; ++n) {
    const std::string next = dir.path() + "/out." + std::to_string(n) + ".avi";
    if (access(next.c_str(), F_OK) != 0) break;
    files.push_back(next);
  }
  EXPECT_GE(files.size(), 3u);
  int total = 0;
  for (const std::string& f : files) {
    EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + f + "' -f null - 2>&1", &status), "") << f;
    EXPECT_EQ(status, 0) << f;
    EXPECT_TRUE(StartsWithKeyFrame(f)) << f;
    EXPECT_EQ(Probe(f, "v:0", "width"), "640") << f;
    const int n = CountFrames(f);
    EXPECT_GT(n, 0) << f;
    total += n;
  }
  EXPECT_EQ(total, encoded);
  EXPECT_EQ(total, frames);

  if (getenv("LC_KEEP_CONVERSION")) ShellOutput("rm -rf /tmp/call-moments; cp -r '" + dir.path() + "' /tmp/call-moments");

  // Lip sync: each moment's white picture and beep within a frame.
  const std::vector<_HX_tBRTPConverterRect> rects = cells.Rects();
  ASSERT_EQ(2u, rects.size());
  const std::vector<double> whites = WhiteMoments(after, dir.path(), rects);
  const std::vector<double> beeps = BeepMoments(after, dir.path());
  ASSERT_EQ(std::size(kMomentsMs), whites.size());
  ASSERT_EQ(std::size(kMomentsMs), beeps.size());
  for (size_t i = 0; i < whites.size(); ++i)
    printf("moment %zu: white %.3f s, beep %.3f s (%+.0f ms)\n", i, whites[i], beeps[i], 1000 * (beeps[i] - whites[i]));
  for (size_t i = 0; i < whites.size(); ++i)
    EXPECT_NEAR(whites[i], beeps[i], 0.040) << "moment " << i << ": white " << whites[i] << " s, beep " << beeps[i];
}

}  // namespace
