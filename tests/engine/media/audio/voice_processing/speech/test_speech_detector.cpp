// The speech detector: its interface rules, its features on telling
// inputs, the onset timing of its state machine, and its verdicts on a
// labelled mix of synthetic speech, silence and noise.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <memory>
#include <vector>

#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/audio/voice_processing/speech/speech_detector.h"
#include "tests/engine/media/audio/voice_processing/speech/voice_signals.h"

namespace {

using namespace voice_test;

constexpr double kRate = 8000;
constexpr int kBlock = 160;

struct tDetectorDeleter {
  void operator()(tSpeechDetector* d) const { tSpeechDetector::Release(d); }
};
using tDetectorPtr = std::unique_ptr<tSpeechDetectorEngine, tDetectorDeleter>;

tDetectorPtr MakeDetector() { return tDetectorPtr(tSpeechDetectorEngine::Make({400, 200})); }

std::vector<int32_t> Codes(tSpeechDetectorEngine& d, const std::vector<int16_t>& x, std::vector<int32_t>* states = nullptr) {
  std::vector<int32_t> codes;
  for (size_t i = 0; i + kBlock <= x.size(); i += kBlock) {
    codes.push_back(d.Process(x.data() + i, kBlock));
    if (states) states->push_back(d.State());
  }
  return codes;
}

std::vector<double> Concat(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SpeechDetectorTest, InterfaceRulesAndPiecesOfAnyLength) {
  tDetectorPtr d = MakeDetector();
  ASSERT_TRUE(d);
  tsSpeechDetectorParams p = {0, 0};
  d->GetParams(&p);
  EXPECT_EQ(p.OnsetMs, 400);
  EXPECT_EQ(p.HangoverMs, 200);
  tsSpeechDetectorParams other = {300, 100};
  d->SetParams(&other);
  d->SetParams(nullptr);
  d->GetParams(&p);
  EXPECT_EQ(p.OnsetMs, 300);
  d->SetParams(&(other = {400, 200}));

  EXPECT_EQ(d->Process(nullptr, 160), -1);
  int16_t one = 0;
  EXPECT_EQ(d->Process(&one, 0), 0);

  // Speech in noise, fed in 80-sample halves and in whole blocks, then in
  // odd pieces: the same codes block for block.
  const std::vector<int16_t> x = ToInt16(Concat({Noise(8000, teNoise::White, 100, 1),
                                                 Talker(16000, kRate, 140, 3000, 2), Noise(8000, teNoise::White, 100, 3)}));
  const std::vector<int32_t> whole = Codes(*d, x);
  bool anySpeech = false;
  for (int32_t c : whole) anySpeech |= c > 0;
  EXPECT_TRUE(anySpeech);
  for (size_t piece : {80u, 37u, 333u}) {
    d->Reset();
    std::vector<int32_t> pieces;
    size_t done = 0, blocksSeen = 0;
    while (done < x.size()) {
      const size_t n = std::min(piece, x.size() - done);
      const int32_t code = d->Process(x.data() + done, uint32_t(n));
      done += n;
      while ((blocksSeen + 1) * kBlock <= done) {
        ++blocksSeen;
        if (blocksSeen * kBlock + kBlock > done) pieces.push_back(code);  // last block of this piece
        else pieces.push_back(-2);                                        // completed inside the piece, not seen
      }
    }
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
      if (pieces[i] != -2) {
        EXPECT_EQ(pieces[i], whole[i]) << "piece " << piece << " block " << i;
      }
  }
  // A piece that completes no block answers the last code.
  d->Reset();
  d->Process(x.data(), 160);
  EXPECT_EQ(d->Process(x.data(), 10), d->Process(x.data(), 0));
}

TEST(SpeechDetectorTest, DigitalSilenceLeavesTheTrackersAlone) {
  tDetectorPtr d = MakeDetector();
  std::vector<int16_t> zeros(kBlock * 150, 0);
  const std::vector<int32_t> codes = Codes(*d, zeros);
  // The noise estimate starts from nothing; once it has settled on the
  // dither, silence is silence.
  for (size_t b = 100; b < codes.size(); ++b) EXPECT_EQ(codes[b], 0) << b;
  EXPECT_EQ(d->WarmUp(), 0);
  EXPECT_TRUE(d->BlockTracker().first);
  EXPECT_FLOAT_EQ(d->LastLevel(), 1e-12f);
  // After a reset the first block never carries the speech flag.
  std::vector<int16_t> loud = ToInt16(Talker(kBlock, kRate, 150, 8000, 9));
  d->Reset();
  d->Process(loud.data(), kBlock);
  EXPECT_FALSE(d->LastSpeechFlag());
}

TEST(SpeechFeaturesTest, LikelihoodWarmsUpAndZeroWindowsDecay) {
  tSpectralLikelihood s;
  std::vector<double> n = Noise(160 * 8, teNoise::White, 3000, 4);
  std::vector<float> w(160);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 160; ++i) w[i] = float(n[k * 160 + i]);
    EXPECT_EQ(s.Likelihood(w.data()), 0.0f);
  }
  std::vector<float> zero(160, 0.0f);
  s.Analyse(zero.data());
  EXPECT_FLOAT_EQ(s.Analyse(zero.data()), 0.0f);  // F is 0 from the second zero window on
  s.Reset();
  EXPECT_EQ(s.Likelihood(zero.data()), 0.0f);
}

TEST(SpeechFeaturesTest, PeriodicityOfQuietNoiseAndRepeatingBlocks) {
  struct tCase {
    const char* name;
    int period;   // 0: noise
    double rms;
    float lo, hi;
  };
  const tCase cases[] = {
      {"quiet block", 57, 1.5, 0.0f, 0.0f},     // energy at most 640
      {"period 40", 40, 2000, 0.95f, 1.0f},
      {"period 97", 97, 2000, 0.95f, 1.0f},
      {"white noise", 0, 2000, 0.0f, 0.35f},
  };
  for (const tCase& c : cases) {
    tPeriodicityMeter m;
    std::vector<double> cycle = Noise(c.period ? c.period : 1, teNoise::White, c.rms, 5);
    std::vector<double> noise = Noise(160 * 6, teNoise::White, c.rms, 6);
    float v = 0;
    for (int b = 0; b < 6; ++b) {
      std::vector<float> block(160);
      for (int i = 0; i < 160; ++i)
        block[i] = float(c.period ? cycle[(b * 160 + i) % c.period] : noise[b * 160 + i]);
      v = m.Measure(block.data());
    }
    EXPECT_GE(v, c.lo) << c.name;
    EXPECT_LE(v, c.hi) << c.name;
  }
}

TEST(SpeechDetectorTest, VoicedSpurtIsConfirmedAtFourHundredAndEstablishedAtEightHundredEighty) {
  tDetectorPtr d = MakeDetector();
  const std::vector<int16_t> x = ToInt16(Concat({Noise(16000, teNoise::White, 60, 7), Talker(16000, kRate, 120, 4000, 8),
                                                 Noise(8000, teNoise::White, 60, 9)}));
  std::vector<int32_t> states;
  Codes(*d, x, &states);
  size_t onset = 0;
  for (size_t i = 100; i < states.size(); ++i)
    if (states[i] == 2 || states[i] == 3) {
      onset = i;
      break;
    }
  ASSERT_GT(onset, 0u);
  for (size_t i = onset; i < onset + 20; ++i) ASSERT_TRUE(states[i] == 2 || states[i] == 3) << i - onset;
  EXPECT_EQ(states[onset + 20], 7);
  for (size_t i = onset + 20; i < onset + 44; ++i) EXPECT_EQ(states[i], 7) << i - onset;
  EXPECT_EQ(states[onset + 44], 4);

  // The hangover after the spurt keeps its code, 200 ms at the most.
  std::vector<int32_t> codes;
  tDetectorPtr again = MakeDetector();
  codes = Codes(*again, x);
  const size_t end = (16000 + 16000) / kBlock;
  size_t zeroAt = 0;
  for (size_t i = end; i < codes.size(); ++i)
    if (codes[i] == 0) {
      zeroAt = i;
      break;
    }
  ASSERT_GT(zeroAt, 0u);
  EXPECT_LE(zeroAt, end + 12);  // the older window reaches 80 samples back
  for (size_t i = end - 5; i < zeroAt; ++i) EXPECT_EQ(codes[i], 4) << i - end;
}

// Speech segments over a noise bed, with labels per 20 ms block.
struct tMix {
  std::vector<int16_t> samples;
  std::vector<char> label;  // 's' speech, 'n' noise only, '-' not counted
};

tMix MakeMix(teNoise kind, double noiseRms, bool digitalSilence, uint32_t seed) {
  const double speechRms = 3000;
  const size_t total = size_t(kRate * 40);
  std::vector<double> bed = digitalSilence ? std::vector<double>(total, 0.0) : Noise(total, kind, noiseRms, seed);
  tMix mix;
  mix.label.assign(total / kBlock, 'n');
  // 4 s of bed to settle, then spurts of 1-2.5 s and pauses of 1-3 s.
  for (size_t b = 0; b < 4 * 50; ++b) mix.label[b] = '-';
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> spurt(50, 125), pause(50, 150);
  size_t at = 4 * 50;
  int talker = 0;
  while (true) {
    const size_t len = size_t(spurt(rng));
    if (at + len + 20 >= mix.label.size()) break;
    const double f0 = talker % 2 ? 210 : 115;
    std::vector<double> voice = Talker(len * kBlock, kRate, f0, speechRms, seed + 100 + talker++);
    for (size_t i = 0; i < voice.size(); ++i) bed[at * kBlock + i] += voice[i];
    for (size_t b = at; b < at + len; ++b) mix.label[b] = 's';
    // The hangover that follows a spurt is meant: 200 ms and the window lag.
    for (size_t b = at + len; b < at + len + 12 && b < mix.label.size(); ++b) mix.label[b] = '-';
    at += len + size_t(pause(rng));
  }
  mix.samples = ToInt16(bed);
  return mix;
}

TEST(SpeechDetectorTest, LabelledMixOfSpeechSilenceAndNoise) {
  struct tCase {
    const char* name;
    teNoise kind;
    double noiseRms;  // speech at 3000
    bool silence;
  };
  const tCase cases[] = {
      {"digital silence", teNoise::White, 0, true},
      {"white noise 30 dB below", teNoise::White, 95, false},
      {"white noise 20 dB below", teNoise::White, 300, false},
      {"pink noise 20 dB below", teNoise::Pink, 300, false},
      {"brown noise 15 dB below", teNoise::Brown, 530, false},
      {"white noise 10 dB below", teNoise::White, 950, false},
  };
  uint32_t seed = 20;
  for (const tCase& c : cases) {
    const tMix mix = MakeMix(c.kind, c.noiseRms, c.silence, seed++);
    tDetectorPtr d = MakeDetector();
    const std::vector<int32_t> codes = Codes(*d, mix.samples);
    int speech = 0, speechHit = 0, noise = 0, noiseHit = 0;
    for (size_t b = 0; b < codes.size(); ++b) {
      if (mix.label[b] == 's') {
        ++speech;
        speechHit += codes[b] > 0;
      } else if (mix.label[b] == 'n') {
        ++noise;
        noiseHit += codes[b] > 0;
      }
    }
    const double recognised = 100.0 * speechHit / speech, falseRate = 100.0 * noiseHit / noise;
    printf("[ figures ] %-26s speech blocks %4d recognised %5.1f %%, noise-only blocks %4d marked speech %4.1f %%\n",
           c.name, speech, recognised, noise, falseRate);
    EXPECT_GE(recognised, 95.0) << c.name;
    EXPECT_LE(falseRate, 5.0) << c.name;
  }
}

TEST(SpeechDetectorTest, HookPointsGetTheRealDetector) {
  // Installed when the code is loaded, and again on request.
  tSpeechDetector* first = tSpeechDetector::Create(400, 200);
  EXPECT_NE(first, nullptr);
  tSpeechDetector::Release(first);
  tSpeechDetector::SetFactory(nullptr);
  EXPECT_EQ(tSpeechDetector::Create(400, 200), nullptr);
  InstallSpeechDetector();
  tSpeechDetector* made = tSpeechDetector::Create(400, 200);
  ASSERT_NE(made, nullptr);
  tsSpeechDetectorParams p = {0, 0};
  made->GetParams(&p);
  EXPECT_EQ(p.OnsetMs, 400);
  EXPECT_EQ(p.HangoverMs, 200);
  tSpeechDetector::Release(made);

  // A hook point at 16 kHz asking for detection: speech sets the result.
  tAudioHookPoint point(nullptr, 4);
  uint32_t seen = 0;
  auto watch = [](_HX_tAudioDataHookParams* r) { *static_cast<uint32_t*>(r->userData) |= r->result; };
  ASSERT_TRUE(point.Register(watch, &seen, kHookWantsSpeech));
  std::vector<int16_t> x = ToInt16(Concat({Noise(32000, teNoise::White, 50, 10), Talker(48000, 16000, 140, 4000, 11)}));
  for (size_t i = 0; i + 160 <= x.size(); i += 160) {
    _HX_tAudioDataHookParams r = {};
    r.flags = 2;
    r.rate = 4;
    r.count = 160;
    r.samples = x.data() + i;
    point.Process(&r);
  }
  EXPECT_NE(seen, 0u);
  EXPECT_TRUE(point.HasDetector());
}

}  // namespace
