// The voice changer object: its setters and their refusals, the timing of
// its stages and chains, the state kept across mode changes, and what each
// mode does to a 200 Hz tone and to a minute of loud speech.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/media/audio/voice_processing/changer/voice_changer.h"
#include "tests/engine/media/audio/voice_processing/speech/voice_signals.h"

namespace {

using namespace voice_test;

// Tests that drive one voice changer through its public calls, with synthetic voices as input.
// MakeChanger hands out an owned changer, RunChanger feeds it in blocks and collects what it
// delivers, and SnrDb or Fundamental turns the collected samples into a figure to check. Input
// buffered in a stage, its block counter and its settings live in the changer between calls, so
// the order of Push, Pull and the setters decides every expected count. The last test shares one
// changer between two threads.
struct tChangerDeleter {
  void operator()(tVoiceChanger* v) const { v->Release(); }
};
using tChangerPtr = std::unique_ptr<tVoiceChanger, tChangerDeleter>;

// The caller owns the result. The deleter calls Release when the pointer goes out of scope, also
// when a failed ASSERT leaves the test early.
tChangerPtr MakeChanger() { return tChangerPtr(tVoiceChanger::Create(true)); }

// Drives the changer as the audio thread does: 10 ms blocks in, processed
// samples queued, the remainder of a refused push pushed after the pull.
std::vector<int16_t> RunChanger(tVoiceChanger& v, const std::vector<int16_t>& x, size_t block, std::vector<size_t>* pulls = nullptr) {
  std::vector<int16_t> out;
  std::vector<int16_t> buf(4096);
  // Samples after the last whole block are not pushed, so callers count output from whole blocks
  // only.
  for (size_t at = 0; at + block <= x.size(); at += block) {
    const uint64_t taken = v.Push(x.data() + at, block);
    const uint64_t got = v.Pull(buf.data(), buf.size());
    out.insert(out.end(), buf.begin(), buf.begin() + long(got));
    if (pulls) pulls->push_back(size_t(got));
    if (taken < block) {
      // The pull must have made room for the whole remainder. A second refusal would lose samples
      // and shift everything the tests compare by position.
      EXPECT_EQ(v.Push(x.data() + at + taken, block - taken), block - taken);
    }
  }
  return out;
}

TEST(VoiceChangerTest, SettersRefuseOutOfRangeValuesAndKeepTheOldOnes) {
  tChangerPtr v = MakeChanger();
  EXPECT_EQ(v->GetMode(), 0);
  EXPECT_EQ(v->GetSamplingRate(), 16000);
  EXPECT_FALSE(v->IsActive());
  EXPECT_EQ(v->GetBlockSize(), 0);
  EXPECT_FALSE(v->SetMode(5));
  EXPECT_FALSE(v->SetMode(-1));
  EXPECT_TRUE(v->SetMode(0));
  EXPECT_FALSE(v->SetSamplingRate(48000));
  EXPECT_FALSE(v->SetSamplingRate(7999));
  EXPECT_EQ(v->GetSamplingRate(), 16000);
  EXPECT_FALSE(v->SetShifterParams(101, 0, 0, true));
  EXPECT_FALSE(v->SetShifterParams(0, -101, 0, true));
  EXPECT_FALSE(v->SetFolderParams(-1, 0));
  EXPECT_FALSE(v->SetFolderParams(0, 101));

  ASSERT_TRUE(v->SetShifterParams(-100, 100, 0, true));
  // Negative settings scale by 0.6 and positive ones by 0.99: -100 gives 1 - 100 * 0.6 / 100 =
  // 0.4, and 100 gives 1 + 100 * 0.99 / 100 = 1.99. Zero is the neutral ratio 1.0.
  EXPECT_DOUBLE_EQ(v->Shifter().pitchRatio, 0.4);
  EXPECT_DOUBLE_EQ(v->Shifter().formantRatio, 1.99);
  EXPECT_DOUBLE_EQ(v->Shifter().overallRatio, 1.0);
  // The start values differ from the expected answers, so a getter that leaves one of them
  // unwritten fails the checks below.
  int32_t p = 0, f = 0, o = 1;
  bool low = false;
  v->GetShifterParams(&p, &f, &o, &low);
  EXPECT_EQ(p, -100);
  EXPECT_EQ(f, 100);
  EXPECT_EQ(o, 0);
  EXPECT_TRUE(low);
  ASSERT_TRUE(v->SetFolderParams(100, 100));
  EXPECT_DOUBLE_EQ(v->Folder().foldFactor, 15000.0);
  EXPECT_DOUBLE_EQ(v->Folder().gainFactor, 3.0);
  ASSERT_TRUE(v->SetFolderParams(0, 0));
  EXPECT_EQ(v->Folder().foldFactor, 1.0);
  EXPECT_EQ(v->Folder().gainFactor, 1.0);

  ASSERT_TRUE(v->SetMode(1));
  EXPECT_TRUE(v->IsActive());
  ASSERT_TRUE(v->SetSamplingRate(32000));
  EXPECT_EQ(v->GetBlockSize(), 955);
  EXPECT_EQ(v->Shifter().Hop(), 238);
  // Mode 0 drops the shifter's engine as well as the active state. Push then takes nothing and
  // Pull gives nothing, rather than passing the input through.
  ASSERT_TRUE(v->SetMode(0));
  EXPECT_FALSE(v->IsActive());
  EXPECT_FALSE(v->Shifter().HasEngine());
  int16_t s[10] = {};
  EXPECT_EQ(v->Push(s, 10), 0u);
  EXPECT_EQ(v->Pull(s, 10), 0u);
}

TEST(VoiceChangerTest, StagesDeliverAfterTheirLookAheadAndChainsAfterTwoBlocks) {
  const std::vector<int16_t> x = ToInt16(Talker(16000, 16000, 150, 3000, 3));
  for (int mode : {1, 2, 3, 4}) {
    tChangerPtr v = MakeChanger();
    ASSERT_TRUE(v->SetMode(mode));
    EXPECT_EQ(v->GetBlockSize(), 440);
    std::vector<size_t> pulls;
    const std::vector<int16_t> out = RunChanger(*v, x, 160, &pulls);
    // 770 samples (N + 3A) before the first block; a chain's second stage
    // needs two blocks of the first, 440 more.
    const size_t firstAt = mode <= 2 ? 770 : 1210;
    size_t pushed = 0, blocks = 0;
    for (size_t got : pulls) {
      pushed += 160;
      // With firstAt 770, the fifth push brings 800 samples and (800 - 770) / 440 + 1 = 1 block;
      // the eighth brings 1280 and makes it 2. A push is shorter than a block, so the count rises
      // by one at most and each pull gives either 440 samples or none.
      const size_t expected = pushed < firstAt ? 0 : (pushed - firstAt) / 440 + 1;
      if (expected > blocks) {
        EXPECT_EQ(got, 440u) << "mode " << mode << " at " << pushed;
        blocks = expected;
      } else {
        EXPECT_EQ(got, 0u) << "mode " << mode << " at " << pushed;
      }
    }
    EXPECT_EQ(out.size(), blocks * 440) << mode;
  }
}

TEST(VoiceChangerTest, PushTakesWhatFitsAndModeChangesKeepRunningStages) {
  tChangerPtr v = MakeChanger();
  ASSERT_TRUE(v->SetMode(1));
  std::vector<int16_t> x = ToInt16(Talker(4000, 16000, 150, 3000, 4));
  // Capacity 3A + 2N = 1210; a block runs at 770 and drops 440.
  EXPECT_EQ(v->Push(x.data(), 2000), 1210u);
  // 1210 taken less the 440 dropped leaves 770. That is enough for another block, yet the counter
  // shows that only one ran in this call.
  EXPECT_EQ(v->Shifter().Fill(), 770u);
  EXPECT_EQ(v->Shifter().BlockCounter(), 1);
  std::vector<int16_t> out(1000);
  EXPECT_EQ(v->Pull(out.data(), 300), 300u);
  // The first pull left 440 - 300 = 140 samples of the block, so a short pull keeps the rest for
  // the next one.
  EXPECT_EQ(v->Pull(out.data(), 300), 140u);
  // The stage still holds 770 of 1210, so 440 fit. They let the second block run, which brings the
  // fill back to 770.
  EXPECT_EQ(v->Push(x.data() + 1210, 790), 440u);
  EXPECT_EQ(v->Shifter().BlockCounter(), 2);

  ASSERT_TRUE(v->SetShifterParams(30, 0, 0, true));  // kept running
  EXPECT_EQ(v->Shifter().BlockCounter(), 2);
  // Going from mode 1 to mode 3 keeps the shifter with its buffered input and its counter, while
  // the folder joins the chain empty.
  ASSERT_TRUE(v->SetMode(3));
  EXPECT_EQ(v->Shifter().BlockCounter(), 2);
  EXPECT_EQ(v->Shifter().Fill(), 770u);
  EXPECT_TRUE(v->Folder().HasEngine());
  EXPECT_EQ(v->Folder().Fill(), 0u);
  EXPECT_EQ(v->Folder().BlockCounter(), 0);
  // A rate change starts every stage in the chain afresh.
  ASSERT_TRUE(v->SetSamplingRate(8000));
  EXPECT_EQ(v->GetBlockSize(), 240);
  EXPECT_EQ(v->Shifter().BlockCounter(), 0);
  EXPECT_EQ(v->Shifter().Fill(), 0u);
  EXPECT_EQ(v->Folder().BlockLength(), 240);
}

// Ratio of the reference's energy to that of the difference, over n samples. Nothing is
// bounds-checked: both vectors must hold n samples from their offsets. The small constant keeps
// the result finite when the two match exactly.
double SnrDb(const std::vector<int16_t>& ref, size_t refFrom, const std::vector<int16_t>& out, size_t from, size_t n) {
  double s = 0, e = 0;
  for (size_t i = 0; i < n; ++i) {
    const double a = ref[refFrom + i], b = out[from + i];
    s += a * a;
    e += (a - b) * (a - b);
  }
  return 10 * log10(s / (e + 1e-9));
}

TEST(VoiceChangerTest, NeutralSettingsGiveBackTheVoice) {
  // Output block k is the input from k*N + 2A on, resynthesised.
  const std::vector<int16_t> x = ToInt16(Talker(16000 * 3, 16000, 140, 3000, 5));
  for (int mode : {1, 2}) {
    tChangerPtr v = MakeChanger();
    ASSERT_TRUE(v->SetMode(mode));
    const std::vector<int16_t> out = RunChanger(*v, x, 160);
    // The first four blocks are left out and the next 80 compared. The 220 is 2A with A = 110;
    // without that offset the two signals would be misaligned and the figure would say nothing
    // about the quality.
    const double snr = SnrDb(x, 220 + 440 * 4, out, 440 * 4, 440 * 80);
    printf("[ figures ] mode %d with neutral settings: output against input %.1f dB\n", mode, snr);
    EXPECT_GT(snr, 15.0) << mode;
  }
}

// Fundamental of a harmonic signal: the first autocorrelation peak within
// 90 % of the highest, over lags for 60..600 Hz, averaged over frames.
double Fundamental(const std::vector<int16_t>& x, size_t from, size_t n, double rate) {
  const int lo = int(rate / 600), hi = int(rate / 60), frame = 1024;
  double sum = 0;
  int frames = 0;
  // The strict bound on x.size() matters: the last sample read below is at + 1023 + (hi + 1),
  // which is exactly at + frame + hi.
  for (size_t at = from; at + frame + hi < from + n && at + frame + hi < x.size(); at += frame) {
    std::vector<double> r(hi + 2, 0.0);
    // One lag beyond each end of the range is computed, so that the peak test and the
    // interpolation below have both neighbours even at lo and hi.
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
      double s = 0, e0 = 0, e1 = 0;
      for (int i = 0; i < frame; ++i) {
        s += double(x[at + i]) * x[at + i + lag];
        e0 += double(x[at + i]) * x[at + i];
        e1 += double(x[at + i + lag]) * x[at + i + lag];
      }
      r[lag] = s / sqrt(e0 * e1 + 1e-9);
    }
    double top = 0;
    for (int lag = lo; lag <= hi; ++lag) top = std::max(top, r[lag]);
    for (int lag = lo; lag <= hi; ++lag) {
      // A periodic signal correlates about as well at multiples of its period: 200 Hz at 16 kHz
      // peaks at lags 80, 160 and 240. Taking the highest peak could report 100 Hz, so the first
      // one close to the top wins.
      if (r[lag] >= 0.9 * top && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
        // Vertex of the parabola through the peak and its neighbours, as a fraction of a lag.
        // Values 0.8, 1.0, 0.9 at lag 80 give d = 0.17 and 199.6 Hz instead of 200. Whole lags are
        // too coarse for the 2 % tolerance: near 500 Hz, one step from lag 32 to 33 is already 3
        // %.
        const double d = 0.5 * (r[lag - 1] - r[lag + 1]) / (r[lag - 1] - 2 * r[lag] + r[lag + 1]);
        sum += rate / (lag + d);
        ++frames;
        break;
      }
    }
  }
  // Without a single usable frame the answer is 0, which fails the caller's comparison.
  return frames ? sum / frames : 0;
}

// A steady 200 Hz voice: pulses through fixed formants.
std::vector<int16_t> SteadyVoice(size_t n, double rate) {
  tResonator f[3];
  const double freqs[3] = {700, 1200, 2500};
  for (int k = 0; k < 3; ++k) f[k].Set(freqs[k], 100, rate);
  std::vector<double> out(n);
  // Whole samples per pulse: exactly 80 at 16 kHz. A rate that is not a multiple of 200 would put
  // the pitch slightly above 200 Hz.
  const int period = int(rate / 200);
  for (size_t i = 0; i < n; ++i) {
    double v = i % size_t(period) == 0 ? 1.0 : 0.0;
    for (int k = 0; k < 3; ++k) v = f[k].Run(v);
    out[i] = v;
  }
  double e = 0;
  for (double v : out) e += v * v;
  // Scales the whole signal to an RMS of 3000, whatever gain the three resonators in series have.
  const double scale = 3000 / sqrt(e / double(n));
  for (double& v : out) v *= scale;
  return ToInt16(out);
}

// The tone is a 200 Hz voice (pulses through formants): a bare sine leaves
// the prediction residual below one step, so the synthesis would ring at
// the analysed pole instead of following the input.
TEST(VoiceChangerTest, EveryModeMovesA200HzToneWhereItAsks) {
  struct tCase {
    const char* name;
    int mode;
    int pitch, formant, overall, fold, gain;
    double ratio;   // asked: output pitch = 200 / ratio
  };
  // A ratio below 1 raises the pitch: -50 gives 0.7 and 285.7 Hz, +50 gives 1.495 and 133.8 Hz.
  // Formant and gain settings must leave the pitch alone, hence their ratio of 1.0.
  const tCase cases[] = {
      {"mode 1 overall +50", 1, 0, 0, 50, 0, 0, 1 + 50 * 0.99 / 100},
      {"mode 1 overall -50", 1, 0, 0, -50, 0, 0, 1 - 50 * 0.6 / 100},
      {"mode 1 overall -100", 1, 0, 0, -100, 0, 0, 0.4},
      {"mode 1 pitch -50", 1, -50, 0, 0, 0, 0, 1 - 50 * 0.6 / 100},
      {"mode 1 pitch +40", 1, 40, 0, 0, 0, 0, 1 + 40 * 0.99 / 100},
      {"mode 1 formant +50", 1, 0, 50, 0, 0, 0, 1.0},
      {"mode 2 gain 50", 2, 0, 0, 0, 0, 50, 1.0},
      {"mode 3 overall -30 gain 20", 3, 0, 0, -30, 0, 20, 1 - 30 * 0.6 / 100},
      {"mode 4 pitch +30 gain 20", 4, 30, 0, 0, 0, 20, 1 + 30 * 0.99 / 100},
      {"mode 4 overall +60 gain 20", 4, 0, 0, 60, 0, 20, 1 + 60 * 0.99 / 100},
  };
  const double rate = 16000;
  const std::vector<int16_t> voice = SteadyVoice(size_t(rate * 4), rate);
  for (const tCase& c : cases) {
    tChangerPtr v = MakeChanger();
    // The settings go in while the changer is still in mode 0, so they must be kept until the mode
    // starts the stages.
    ASSERT_TRUE(v->SetShifterParams(c.pitch, c.formant, c.overall, true));
    ASSERT_TRUE(v->SetFolderParams(c.fold, c.gain));
    ASSERT_TRUE(v->SetMode(c.mode));
    const std::vector<int16_t> out = RunChanger(*v, voice, 160);
    ASSERT_GT(out.size(), size_t(rate * 3)) << c.name;
    EXPECT_EQ(out.size() % 440, 0u) << c.name;
    // Measures from 0.5 s to 3 s, past the start-up. The size assertion above guarantees that the
    // output reaches that far.
    const double f = Fundamental(out, size_t(rate * 0.5), size_t(rate * 2.5), rate);
    const double want = 200 / c.ratio;
    printf("[ figures ] %-28s 200 Hz -> %7.2f Hz (asked %7.2f)\n", c.name, f, want);
    EXPECT_NEAR(f, want, want * 0.02) << c.name;
  }
}

TEST(VoiceChangerTest, AMinuteOfLoudSpeechInEveryModeStaysInRange) {
  struct tCase {
    int mode;
    int pitch, formant, overall, fold, gain;
  };
  const tCase cases[] = {
      {1, 100, -100, 100, 0, 0}, {1, -100, 100, -100, 0, 0}, {2, 0, 0, 0, 100, 100},
      {3, -60, 40, 20, 50, 100}, {4, 70, -30, -40, 30, 100},
  };
  const double rate = 16000;
  // Talk at full scale, loud noise, a pause of digital silence: a minute.
  std::vector<double> x;
  // A round lasts 5 + 2 + 2 = 9 s, so seven rounds make 63 s and the resize below cuts the last
  // one short.
  for (int round = 0; x.size() < size_t(rate * 60); ++round) {
    std::vector<double> talk = Talker(size_t(rate * 5), rate, 90 + 30 * (round % 5), 12000, 40 + round);
    std::vector<double> noise = Noise(size_t(rate * 2), teNoise::White, 8000, 60 + round);
    x.insert(x.end(), talk.begin(), talk.end());
    x.insert(x.end(), noise.begin(), noise.end());
    x.insert(x.end(), size_t(rate * 2), 0.0);
  }
  x.resize(size_t(rate * 60));
  const std::vector<int16_t> in = ToInt16(x);
  for (const tCase& c : cases) {
    tChangerPtr v = MakeChanger();
    ASSERT_TRUE(v->SetShifterParams(c.pitch, c.formant, c.overall, true));
    ASSERT_TRUE(v->SetFolderParams(c.fold, c.gain));
    ASSERT_TRUE(v->SetMode(c.mode));
    const std::vector<int16_t> out = RunChanger(*v, in, 160);
    // The allowance covers input still waiting in the stages. Of 960000 samples, one stage
    // delivers 2181 blocks or 959640, and a chain 2180 blocks or 959200.
    EXPECT_GE(out.size(), in.size() - 2000) << c.mode;
    int lowest = 0, highest = 0;
    double energy = 0;
    for (int16_t s : out) {
      lowest = std::min<int>(lowest, s);
      highest = std::max<int>(highest, s);
      energy += double(s) * s;
    }
    printf("[ figures ] mode %d (%d %d %d %d %d): 60 s, peak %d / %d, rms %.0f\n", c.mode, c.pitch, c.formant,
           c.overall, c.fold, c.gain, lowest, highest, sqrt(energy / double(out.size())));
    // The sample type alone would allow -32768, so this demands a range symmetric about zero.
    EXPECT_GE(lowest, -32767) << c.mode;
    EXPECT_LE(highest, 32767) << c.mode;
    EXPECT_GT(energy, 0) << c.mode;
  }
}

// The audio thread pushes and pulls while the control thread changes
// modes, rates and settings: every answer stays consistent.
TEST(VoiceChangerTest, SettersFromAnotherThreadWhileBlocksRun) {
  tChangerPtr v = MakeChanger();
  ASSERT_TRUE(v->SetMode(1));
  const std::vector<int16_t> x = ToInt16(Talker(16000 * 4, 16000, 150, 3000, 12));
  std::atomic<bool> done{false};
  std::thread control([&] {
    const int modes[] = {3, 0, 2, 4, 1};
    for (int round = 0; !done.load() && round < 200; ++round) {
      v->SetShifterParams(round % 40 - 20, 10, -10, true);
      v->SetFolderParams(round % 10, 20);
      v->SetMode(modes[round % 5]);
      // Rates change in rounds 25, 75, 125 and 175, to 8000 and back to 16000 in turn. These are
      // all multiples of five, so the change follows a request for mode 3, a chain of two stages.
      if (round % 50 == 25) v->SetSamplingRate(round % 100 == 25 ? 8000 : 16000);
      int32_t p = 0, f = 0, o = 0;
      bool low = false;
      v->GetShifterParams(&p, &f, &o, &low);
      // This thread alone sets the pitch, and round % 40 - 20 runs from -20 to 19, so a value
      // outside that is not one it wrote.
      EXPECT_GE(p, -20);
      EXPECT_LE(p, 19);
      std::this_thread::yield();
    }
  });
  std::vector<int16_t> out(4096);
  auto pass = [&] {
    uint64_t total = 0;
    for (size_t at = 0; at + 160 <= x.size(); at += 160) {
      if (!v->IsActive()) continue;
      const uint64_t taken = v->Push(x.data() + at, 160);
      const int64_t block = v->GetBlockSize();
      const uint64_t got = v->Pull(out.data(), out.size());
      EXPECT_LE(got, uint64_t(block > 0 ? block : 1080)) << at;
      total += got;
      // Unlike in RunChanger the count is not checked, because a mode change may come between the
      // two pushes.
      if (taken < 160) v->Push(x.data() + at + taken, 160 - taken);
    }
    return total;
  };
  for (int i = 0; i < 3; ++i) pass();
  done = true;
  // Only EXPECT is used between the thread's start and this join: an ASSERT would return early and
  // destroy a joinable std::thread, which terminates the program.
  control.join();
  // However the changes fell, the changer still delivers once they stop.
  ASSERT_TRUE(v->SetMode(1));
  EXPECT_GT(pass(), 0u);
}

}  // namespace
