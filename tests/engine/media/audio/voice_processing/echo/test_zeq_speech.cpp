// The processor on recorded-style speech (two synthetic voices rendered by
// espeak-ng) through a room of measured shape: a direct path, early
// reflections and an exponential tail, with a path change mid-run, and the
// whole canceller behind its synchroniser, on one clock and with the
// loudspeaker's clock 200 ppm fast or slow. The echo left in the output is
// measured apart from the near-end speech passed through, during and after
// double talk.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <complex>
#include <string>

#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "engine/media/audio/voice_processing/echo/zeq_controller.h"
#include "engine/media/audio/voice_processing/echo/zeq_sync.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq;
using namespace zeq_test;

namespace {

// Repeats x (with a short pause between repeats) to n samples.
std::vector<float> Loop(const std::vector<float>& x, size_t n) {
  std::vector<float> out(n, 0.0f);
  const size_t period = x.size() + kSecond / 4;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = i % period;
    out[i] = k < x.size() ? x[k] : 0.0f;
  }
  return out;
}

// A room as measured: bulk delay of the sound path, direct path, discrete
// early reflections and a diffuse tail that decays by 60 dB in rt60Ms.
struct Reflection {
  double ms, gain;
};
struct Room {
  double bulkMs;
  double direct;
  Reflection early[8];
  double tailStartMs, tailLevel, rt60Ms, tailLengthMs;
  unsigned seed;
};

const Room kDesk = {40.0, 0.50,
                    {{1.9, -0.31}, {3.4, 0.24}, {5.2, -0.19}, {7.9, 0.15}, {11.3, -0.11}, {14.6, 0.08}, {19.8, -0.06},
                     {26.1, 0.05}},
                    8.0, 0.035, 160.0, 120.0, 3};
// The same room with the laptop turned: shorter sound path, other reflections.
const Room kTurned = {36.5, 0.42,
                      {{1.2, 0.35}, {2.8, -0.27}, {4.6, 0.2}, {6.7, -0.17}, {9.5, 0.12}, {13.1, -0.09}, {17.4, 0.07},
                       {24.0, -0.04}},
                      6.0, 0.04, 180.0, 120.0, 4};

std::vector<float> Response(const Room& r) {
  const size_t bulk = size_t(r.bulkMs * 16);
  const size_t len = bulk + size_t((r.tailStartMs + r.tailLengthMs) * 16) + 1;
  std::vector<float> h(len, 0.0f);
  h[bulk] = float(r.direct);
  for (const Reflection& e : r.early) h[bulk + size_t(e.ms * 16)] += float(e.gain);
  std::mt19937 gen(r.seed);
  std::normal_distribution<double> noise(0, 1);
  const size_t tail = bulk + size_t(r.tailStartMs * 16);
  for (size_t i = tail; i < len; ++i) {
    const double ms = double(i - tail) / 16.0;
    h[i] += float(r.tailLevel * noise(gen) * pow(10.0, -3.0 * ms / r.rt60Ms));
  }
  return h;
}

size_t Latency(const std::vector<int16_t>& out, const std::vector<float>& nearF, size_t from, size_t to) {
  size_t best = 0;
  double bestC = -1;
  for (size_t lag = 0; lag < 512; ++lag) {
    double c = 0;
    for (size_t i = from; i < to; ++i) c += double(out[i + lag]) * nearF[i];
    if (c > bestC) bestC = c, best = lag;
  }
  return best;
}

using cd = std::complex<double>;

constexpr size_t kFrame = 256, kHop = 128, kHalf = kFrame / 2 + 1;

// Frames of x (Hann window), each the kHalf bins of samples [t·kHop, t·kHop + kFrame).
std::vector<std::vector<cd>> Stft(const std::vector<float>& x) {
  std::vector<std::vector<cd>> frames;
  std::vector<cd> buf(kFrame);
  for (size_t t = 0; t * kHop + kFrame <= x.size(); ++t) {
    for (size_t i = 0; i < kFrame; ++i)
      buf[i] = x[t * kHop + i] * (0.5 - 0.5 * cos(2 * kPi * (double(i) + 0.5) / double(kFrame)));
    audio_test::Fft(buf);
    frames.emplace_back(buf.begin(), buf.begin() + kHalf);
  }
  return frames;
}

// The output split, per frame, into the near-end speech it carries and the
// rest. The near end passes the canceller's time-varying gains per band:
// its part is the least-squares complex gain on the near-end spectrum fitted
// over 5 frames and 3 bins around each cell; what the fit leaves is echo
// (and noise). Energies are per frame, in the input's time.
struct Split {
  std::vector<double> nearIn, nearKept, residual, echo;
};

Split SplitOutput(const std::vector<float>& outAligned, const std::vector<float>& nearF,
                  const std::vector<float>& echoF) {
  const auto O = Stft(outAligned), N = Stft(nearF), E = Stft(echoF);
  const size_t frames = std::min(O.size(), N.size());
  Split s;
  s.nearIn.assign(frames, 0);
  s.nearKept.assign(frames, 0);
  s.residual.assign(frames, 0);
  s.echo.assign(frames, 0);
  for (size_t t = 0; t < frames; ++t) {
    for (size_t k = 0; k < kHalf; ++k) {
      cd on(0);
      double nn = 0;
      for (size_t u = t >= 1 ? t - 1 : 0; u <= t + 1 && u < frames; ++u)
        for (size_t q = k >= 2 ? k - 2 : 0; q <= k + 2 && q < kHalf; ++q) {
          on += O[u][q] * std::conj(N[u][q]);
          nn += std::norm(N[u][q]);
        }
      const cd g = nn > 0 ? on / nn : cd(0);
      s.nearIn[t] += std::norm(N[t][k]);
      s.nearKept[t] += std::norm(g * N[t][k]);
      s.residual[t] += std::norm(O[t][k] - g * N[t][k]);
      s.echo[t] += std::norm(E[t][k]);
    }
  }
  return s;
}

size_t Frame(double seconds) { return size_t(seconds * kRate) / kHop; }

double Sum(const std::vector<double>& v, size_t from, size_t to) {
  double e = 0;
  for (size_t t = from; t < to && t < v.size(); ++t) e += v[t];
  return e;
}

struct Scenario {
  const char* name;
  bool pathChange;
  // The loudspeaker's clock runs this fast.
  double ppm;
  // The far end goes through the synchroniser, which is told the skew.
  bool synchronised;
};

struct Track {
  std::vector<int> converged, doubleTalk, delay;
  void Note(const ZeqAec* aec) {
    ZeqAecStats s;
    ZeqAec_GetStats(aec, &s);
    converged.push_back(s.converged);
    doubleTalk.push_back((s.flags & kFlagDoubleTalk) != 0);
    delay.push_back(s.delayBlocks);
  }
};

void ProcessorOnly(const std::vector<int16_t>& far, std::vector<int16_t>* mic, Track* t) {
  ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, 0, 16000, 16000);
  ASSERT_NE(aec, nullptr);
  for (size_t i = 0; i + 160 <= mic->size(); i += 160) {
    ZeqAec_Process(aec, far.data() + i, mic->data() + i, 160);
    t->Note(aec);
  }
  ZeqAec_Destroy(aec);
}

// The loudspeaker plays far at 1 + ppm/1e6 of the nominal rate (the echo in
// *mic was made from it so).
void BehindTheSynchroniser(const std::vector<int16_t>& far, std::vector<int16_t>* mic, double ppm, double bulkMs,
                           Track* t) {
  CancellerSetup setup;
  ZeqCtl* ctl = ZeqCtl_Create(&setup.params);
  ASSERT_NE(ctl, nullptr);
  ZEQ_tModuleEnable agcOff = {ZEQ_MODULE_AGC, 0};
  ZeqCtl_Dispatch(ctl, ZEQ_MSG_MODULE_ENABLE_SET, &agcOff);
  ZeqSync* sync = ZeqSync_Create(ctl);
  DriftingLoudspeaker speaker = {ppm, bulkMs, true};
  for (size_t i = 0; i + 160 <= mic->size(); i += 160) {
    const auto report =
        speaker.Before(i, far.size(), [&](size_t at) { ZeqSync_PushPlayback(sync, far.data() + at, 160, false); });
    ZeqSync_Process(sync, mic->data() + i, 160, report.delayMs, report.skew);
    t->Note(ctl->Processor());
  }
  ZeqSync_Destroy(sync);
  ZeqCtl_Destroy(ctl);
}

// Timeline (s): far end throughout; near end talks 12-18 and 40-46; the
// path changes at 28 when asked.
constexpr double kTalk[2][2] = {{12, 18}, {40, 46}};
constexpr double kChangeAt = 28;
constexpr double kLength = 60;

class ZeqAecSpeech : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zeq_speech_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    far_ = Speak(dir_, "far", "en-us",
                 "The quarterly figures arrived late on Thursday, so the meeting moved to the small room on the third "
                 "floor. Nobody had checked the projector, and the cable for the laptop was missing again. We waited "
                 "for ten minutes while someone fetched an adapter from the desk near the window. When the slides "
                 "finally appeared, the numbers for the northern region looked much better than anyone expected.",
                 3000);
    near_ = Speak(dir_, "near", "en-gb+f3",
                  "Could you say that again? I think the line dropped for a second. Yes, I have the report open in "
                  "front of me now, and the second table does not match the summary on page four.",
                  2500);
    std::string rm = "rm -rf " + dir_;
    if (system(rm.c_str()) != 0) perror("rm");
  }
  static std::string dir_;
  static std::vector<float> far_, near_;
};
std::string ZeqAecSpeech::dir_;
std::vector<float> ZeqAecSpeech::far_, ZeqAecSpeech::near_;

size_t At(double s) { return size_t(s * kRate); }

}  // namespace

TEST_P(ZeqAecSpeech, EchoStaysDownDuringAndAfterDoubleTalk) {
  const Scenario c = GetParam();
  ASSERT_FALSE(far_.empty()) << "espeak-ng and sox must render the far-end voice";
  ASSERT_FALSE(near_.empty()) << "espeak-ng and sox must render the near-end voice";
  const size_t n = At(kLength);
  const auto farF = Loop(far_, n);
  std::vector<float> nearF(n, 0.0f);
  const auto nearLoop = Loop(near_, n);
  for (const auto& t : kTalk)
    for (size_t i = At(t[0]); i < At(t[1]); ++i) nearF[i] = nearLoop[i - At(t[0])];

  const auto played = Drift(farF, c.ppm);
  std::vector<float> echo = Convolve(played, Response(kDesk));
  if (c.pathChange) {
    const auto echo2 = Convolve(played, Response(kTurned));
    for (size_t i = At(kChangeAt); i < n; ++i) echo[i] = echo2[i];
  }
  const auto noise = WhiteNoise(n, 2, 17);
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = echo[i] + nearF[i] + noise[i];

  const auto far = ToInt16(farF);
  auto out = ToInt16(micF);
  Track track;
  if (!c.synchronised)
    ProcessorOnly(far, &out, &track);
  else
    BehindTheSynchroniser(far, &out, c.ppm, kDesk.bulkMs, &track);
  const std::vector<int>&converged = track.converged, &doubleTalk = track.doubleTalk, &delay = track.delay;
  ASSERT_EQ(converged.size(), n / 160);

  const size_t latency = Latency(out, nearF, At(kTalk[0][0]), At(kTalk[0][0] + 2));
  // The output in the input's time, and what the echo would have been had
  // the canceller passed it untouched.
  std::vector<float> outAligned(n, 0.0f), echoIn(n);
  for (size_t i = 0; i + latency < n; ++i) outAligned[i] = out[i + latency];
  for (size_t i = 0; i < n; ++i) echoIn[i] = echo[i] + noise[i];
  const Split split = SplitOutput(outAligned, nearF, echoIn);
  auto erle = [&](double from, double to) {
    return Db(Sum(split.echo, Frame(from), Frame(to)) / Sum(split.residual, Frame(from), Frame(to)));
  };

  printf("%s: latency %zu samples\nERLE per second:", c.name, latency);
  for (size_t s = 0; s + 1 < size_t(kLength); ++s) printf(" %.1f", erle(double(s), double(s + 1)));
  printf("\ndelay per second (blocks):");
  for (size_t s = 0; s < size_t(kLength); ++s) printf(" %d", delay[s * 100]);
  size_t firstConverged = 0;
  while (firstConverged < converged.size() && !converged[firstConverged]) ++firstConverged;
  printf("\ndouble talk per second (blocks):");
  for (size_t s = 0; s < size_t(kLength); ++s) {
    int flagged = 0;
    for (size_t b = s * 100; b < s * 100 + 100; ++b) flagged += doubleTalk[b];
    printf(" %d", flagged);
  }
  printf("\nconverged after %zu ms; per second:", firstConverged * 10);
  for (size_t s = 0; s < size_t(kLength); ++s) printf(" %d", converged[s * 100]);
  printf("\n");

  for (const auto& t : kTalk) {
    // Near-end speech kept, over the frames where it talks.
    double inE = 0, keptE = 0;
    for (size_t f = Frame(t[0]); f < Frame(t[1]); ++f) {
      if (split.nearIn[f] < 0.1 * Sum(split.nearIn, Frame(t[0]), Frame(t[1])) / double(Frame(t[1]) - Frame(t[0])))
        continue;
      inE += split.nearIn[f];
      keptE += split.nearKept[f];
    }
    const double kept = Db(keptE / inE);
    const double during = erle(t[0], t[1]);
    int flagged = 0;
    for (size_t b = At(t[0]) / 160; b < At(t[1]) / 160; ++b) flagged += doubleTalk[b];
    printf("double talk %.0f-%.0f s (flagged in %.0f %% of it): near end %+.2f dB, echo down %.1f dB during; after it:",
           t[0], t[1], 100.0 * flagged / double((At(t[1]) - At(t[0])) / 160), kept, during);
    double worstAfter = 1e9;
    for (double s = t[1] + 2; s + 1 <= t[1] + 6; s += 1) {
      const double e = erle(s, s + 1);
      printf(" %.1f", e);
      if (e < worstAfter) worstAfter = e;
    }
    printf("\n");
    EXPECT_NEAR(kept, 0.0, 3.0) << c.name << ", talk from " << t[0] << " s";
    EXPECT_GE(during, 15.0) << c.name << ", talk from " << t[0] << " s";
    EXPECT_GE(worstAfter, 30.0) << c.name << ", from 2 s after the talk that ended at " << t[1] << " s";
  }
  // Far end alone from 3 s on: the synchroniser costs the canceller no more
  // than its own start does.
  for (double s = 3; s < kTalk[0][0]; s += 1) EXPECT_GE(erle(s, s + 1), 48.0) << c.name << ", second " << s;
  // A new echo path is learnt within 2 s, behind the synchroniser too: no
  // double talk is taken for it.
  if (c.pathChange)
    for (double s = kChangeAt + 2; s < kTalk[1][0]; s += 1)
      EXPECT_GE(erle(s, s + 1), 30.0) << c.name << ", second " << s << " after the path changed at " << kChangeAt;
  // Converged before each double talk, and again within 2 s after it.
  for (const auto& t : kTalk) {
    EXPECT_TRUE(converged[At(t[0]) / 160 - 1]) << c.name << " before " << t[0] << " s";
    EXPECT_TRUE(converged[At(t[1] + 2) / 160]) << c.name << " 2 s after " << t[1] << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Rooms, ZeqAecSpeech,
                         ::testing::Values(Scenario{"Still", false, 0, false}, Scenario{"PathChange", true, 0, false},
                                           Scenario{"Synchronised", true, 0, true},
                                           Scenario{"LoudspeakerFast", false, 200, true},
                                           Scenario{"LoudspeakerSlow", false, -200, true},
                                           Scenario{"LoudspeakerSlowPathChange", true, -200, true}),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });
