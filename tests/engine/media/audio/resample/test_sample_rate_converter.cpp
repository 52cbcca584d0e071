// Polyphase converter: quality measured by FFT on the converted output, and
// the counting, sharing and state rules callers rely on.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/media/audio/resample/sample_rate_converter.h"
#include "tests/engine/media/audio/signal_analysis.h"

using namespace audio_test;

namespace {

// Both values are relative to the same tone but have opposite signs: a clean conversion has a
// large positive snrDb and a strongly negative worstDb.
struct tMeasure {
  double snrDb;    // tone against every other bin up to the output's Nyquist
  double worstDb;  // strongest single stray bin group against the tone
};

// Runs a tone through a fresh converter in 10 ms pieces and analyses n
// output samples after the start-up transient.
tMeasure Measure(uint32_t inRate, uint32_t outRate, double freq, double amplitude, bool viaInt16) {
  std::unique_ptr<tSampleRateConverter> c(CreateSampleRateConverter(inRate, outRate));
  // n has to be a power of two because Fft halves its way down by radix 2.
  const size_t n = 16384, skip = 4096;
  // The spare 1024 outputs cover the last partial piece, which the loop drops. For 48000 to 16000
  // this gives 64512 inputs, of which 134 whole pieces yield about 21440 outputs, above the 20480
  // needed.
  const size_t inTotal = size_t(double(n + skip + 1024) * inRate / outRate);
  std::vector<float> in = Sine(freq, inRate, inTotal, amplitude);
  std::vector<float> out;
  const size_t piece = inRate / 100;
  std::vector<float> buf(piece * outRate / inRate + 8);
  std::vector<int16_t> in16(piece), out16(buf.size());
  for (size_t at = 0; at + piece <= inTotal; at += piece) {
    uint32_t got;
    if (viaInt16) {
      for (size_t i = 0; i < piece; ++i) in16[i] = int16_t(lrint(in[at + i] * 32767));
      got = c->ProcessInt16(in16.data(), out16.data(), uint32_t(piece));
      for (uint32_t i = 0; i < got; ++i) buf[i] = out16[i] / 32767.0f;
    } else {
      got = c->ProcessFloat(in.data() + at, buf.data(), uint32_t(piece));
    }
    // The bound is the exact output share rounded up. For 10 ms pieces at the rates used here it
    // divides evenly: 441 * 48000 / 44100 = 480.
    EXPECT_LE(got, (piece * outRate + inRate - 1) / inRate);
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
  EXPECT_GE(out.size(), n + skip);
  std::vector<double> p = PowerSpectrum(out.data() + skip, n);
  // Nearest bin to the tone: 1000 Hz at 16000 falls on bin 1024 exactly, at 48000 on 341.33. The
  // 10 bins either side take in that offset and the window's main lobe. k must stay above 10, or
  // the unsigned k - 10 below wraps.
  size_t k = size_t(lrint(freq * double(n) / outRate));
  tMeasure m;
  m.snrDb = ToneToRestDb(p, k, 10, 1, p.size());
  double tone = 0;
  for (size_t i = k - 10; i <= k + 10; ++i) tone += p[i];
  double worst = 0;
  // Groups are 21 bins wide like the tone's own window, so stray power is compared over an equal
  // width. Bin 0 is left out, as in snrDb.
  for (size_t i = 1; i + 21 < p.size(); i += 21) {
    // Skips each group that touches the tone's window. With k = 1024 the window is 1014 to 1034,
    // so the groups starting at 1009 and 1030 are passed over and those at 988 and 1051 count.
    if (i + 21 > k - 10 && i <= k + 10) continue;
    double g = 0;
    for (size_t j = i; j < i + 21; ++j) g += p[j];
    if (g > worst) worst = g;
  }
  m.worstDb = 10 * log10((worst > 1e-300 ? worst : 1e-300) / tone);
  return m;
}

const uint32_t kRates[] = {8000, 16000, 32000, 44100, 48000};

TEST(SampleRateConverterQuality, PassBandTonesStayCleanForEveryRatePair) {
  for (uint32_t a : kRates) {
    for (uint32_t b : kRates) {
      if (a == b) continue;
      // The highest test tone is 0.4 of the lower rate, or 80 % of its Nyquist frequency, which
      // leaves the filter room to roll off. The lowest is 0.02 of that rate, 160 Hz for 8000.
      const double top = 0.4 * (a < b ? a : b);
      for (double f : {0.02 * top / 0.4, top * 0.25, top * 0.5, top * 0.75, top}) {
        tMeasure m = Measure(a, b, f, 0.5, false);
        EXPECT_GE(m.snrDb, 80.0) << a << " -> " << b << " at " << f << " Hz";
        EXPECT_LE(m.worstDb, -80.0) << a << " -> " << b << " at " << f << " Hz";
      }
    }
  }
}

TEST(SampleRateConverterQuality, SixteenBitPathKeepsEightyDecibels) {
  // Rounding a 0.7 tone to 16 bits alone limits the ratio to about 95 dB, so the 80 dB floor
  // leaves room for the filter and the output rounding.
  for (auto pair : {std::pair<uint32_t, uint32_t>{48000, 16000}, {8000, 48000}, {44100, 48000}, {16000, 8000}}) {
    tMeasure m = Measure(pair.first, pair.second, 1000.0, 0.7, true);
    EXPECT_GE(m.snrDb, 80.0) << pair.first << " -> " << pair.second;
  }
}

// A tone above the output's Nyquist rate must not fold back into the band.
TEST(SampleRateConverterQuality, DownConversionRejectsToneAboveOutputNyquist) {
  for (auto pair : {std::pair<uint32_t, uint32_t>{48000, 16000}, {48000, 8000}, {16000, 8000}, {44100, 32000},
                    {48000, 44100}, {32000, 16000}}) {
    const double f = 0.6 * pair.second;  // folds to 0.4 of the output rate
    // The input must be able to carry the tone: 48000 to 44100 would need 26460 Hz, beyond 24000,
    // so that pair is passed over.
    if (f >= pair.first / 2.0) continue;
    std::unique_ptr<tSampleRateConverter> c(CreateSampleRateConverter(pair.first, pair.second));
    std::vector<float> in = Sine(f, pair.first, pair.first, 0.5);
    std::vector<float> out(pair.second + 16);
    uint32_t got = c->ProcessFloat(in.data(), out.data(), uint32_t(in.size()));
    ASSERT_GT(got, 4096u);
    double rms = Rms(out.data() + 1024, got - 1024);
    // Nothing of the tone belongs in the output, so the whole RMS counts as leakage against the
    // input's 0.5 / sqrt(2). The 1e-30 keeps the logarithm finite for pure silence.
    EXPECT_LE(20 * log10(rms / (0.5 / sqrt(2.0)) + 1e-30), -80.0) << pair.first << " -> " << pair.second;
  }
}

TEST(SampleRateConverter, EqualRatesCopyWithoutTable) {
  const int before = SampleRateConverter_CacheEntries();
  std::unique_ptr<tSampleRateConverter> c(CreateSampleRateConverter(16000, 16000));
  EXPECT_EQ(SampleRateConverter_CacheEntries(), before);
  int16_t in[5] = {1, -2, 3, -32768, 32767}, out[5] = {};
  EXPECT_EQ(c->ProcessInt16(in, out, 5), 5u);
  EXPECT_EQ(0, memcmp(in, out, sizeof(in)));
}

TEST(SampleRateConverter, OutputCountsFollowTheReducedRates) {
  struct Case {
    uint32_t in, out;
    uint32_t inputs;
    std::vector<uint32_t> outputsAfterEach;  // cumulative outputs after each single input
  };
  const Case cases[] = {
      {8000, 48000, 3, {6, 12, 18}},
      {48000, 16000, 7, {0, 0, 1, 1, 1, 2, 2}},
      {80000, 480000, 2, {6, 12}},  // tenths of hertz work the same
  };
  for (const Case& tc : cases) {
    std::unique_ptr<tSampleRateConverter> c(CreateSampleRateConverter(tc.in, tc.out));
    uint32_t total = 0;
    // Single-sample calls show that the position between outputs is carried over from call to
    // call. At 3:1 the first output comes with the third input and the second with the sixth.
    for (uint32_t i = 0; i < tc.inputs; ++i) {
      int16_t x = 1000, y[8];
      total += c->ProcessInt16(&x, y, 1);
      EXPECT_EQ(total, tc.outputsAfterEach[i]) << tc.in << " -> " << tc.out << " input " << i;
    }
  }
}

// Both 44100:48000 and 88200:96000 reduce to 147:160 and share a table, while the reverse
// direction, 160:147, needs its own. Tables go once their converters are destroyed, hence the
// inner scope.
TEST(SampleRateConverter, RatePairsWithOneReductionShareOneTable) {
  const int before = SampleRateConverter_CacheEntries();
  {
    std::unique_ptr<tSampleRateConverter> a(CreateSampleRateConverter(44100, 48000));
    std::unique_ptr<tSampleRateConverter> b(CreateSampleRateConverter(88200, 96000));
    EXPECT_EQ(SampleRateConverter_CacheEntries(), before + 1);
    std::unique_ptr<tSampleRateConverter> c(CreateSampleRateConverter(48000, 44100));
    EXPECT_EQ(SampleRateConverter_CacheEntries(), before + 2);
  }
  EXPECT_EQ(SampleRateConverter_CacheEntries(), before);
}

TEST(SampleRateConverter, OutputsStayInsideFullScale) {
  for (auto pair : {std::pair<uint32_t, uint32_t>{8000, 48000}, {48000, 8000}, {44100, 16000}}) {
    std::unique_ptr<tSampleRateConverter> c(CreateSampleRateConverter(pair.first, pair.second));
    // A full-scale square wave overshoots through any band limit.
    std::vector<int16_t> in(4800);
    std::vector<float> inF(4800);
    for (size_t i = 0; i < in.size(); ++i) {
      in[i] = (i / 7) % 2 ? -32768 : 32767;
      inF[i] = (i / 7) % 2 ? -1.0f : 1.0f;
    }
    std::vector<int16_t> out(in.size() * 6 + 8);
    uint32_t got = c->ProcessInt16(in.data(), out.data(), uint32_t(in.size()));
    // The upper limit needs no check, as int16_t cannot exceed 32767. The lower one is symmetric,
    // so -32768 must not appear even though the input contains it.
    for (uint32_t i = 0; i < got; ++i) ASSERT_GE(out[i], -32767);
    // Clears the 16-bit run's history so that the float run starts from silence.
    c->Reset();
    std::vector<float> outF(out.size());
    got = c->ProcessFloat(inF.data(), outF.data(), uint32_t(inF.size()));
    for (uint32_t i = 0; i < got; ++i) {
      ASSERT_LE(outF[i], 1.0f);
      ASSERT_GE(outF[i], -1.0f);
    }
  }
}

TEST(SampleRateConverter, CopyStateContinuesAnotherStreamAndResetsWithoutSource) {
  std::unique_ptr<tSampleRateConverter> a(CreateSampleRateConverter(48000, 16000));
  std::unique_ptr<tSampleRateConverter> b(CreateSampleRateConverter(48000, 16000));
  std::vector<int16_t> x = SineInt16(700, 48000, 960, 12000);
  std::vector<int16_t> ya(400), yb(400);
  a->ProcessInt16(x.data(), ya.data(), 480);
  // b has not seen the first 480 samples, so matching a on the second half proves that the history
  // was copied.
  b->CopyState(a.get());
  uint32_t na = a->ProcessInt16(x.data() + 480, ya.data(), 480);
  uint32_t nb = b->ProcessInt16(x.data() + 480, yb.data(), 480);
  ASSERT_EQ(na, nb);
  EXPECT_EQ(0, memcmp(ya.data(), yb.data(), na * 2));

  b->CopyState(b.get());  // itself: nothing changes
  std::unique_ptr<tSampleRateConverter> plain(CreateSampleRateConverter(16000, 16000));
  b->CopyState(plain.get());  // no resampler there: b starts afresh
  std::unique_ptr<tSampleRateConverter> fresh(CreateSampleRateConverter(48000, 16000));
  // Replays the stream from its start: any history left in b would make it differ from the new
  // converter.
  nb = b->ProcessInt16(x.data(), yb.data(), 480);
  uint32_t nf = fresh->ProcessInt16(x.data(), ya.data(), 480);
  ASSERT_EQ(nb, nf);
  EXPECT_EQ(0, memcmp(ya.data(), yb.data(), nb * 2));
}

TEST(SampleRateConverterDesign, BesselSeriesAndPrototypeSymmetry) {
  EXPECT_NEAR(Resampler_BesselI0(0), 1.0, 1e-12);
  EXPECT_NEAR(Resampler_BesselI0(2.5 * kPi), 373.0206317, 1e-4);
  // Up by 6: every phase of the first half sums with its mirror to about 1.
  std::vector<float> table(24 * 6);
  Resampler_DesignKaiserLowpass(table.data(), 48, 6, 1);
  for (int phase = 0; phase < 6; ++phase) {
    double sum = 0;
    // The table holds half of a 48-tap filter for each of 6 phases. The other half of phase p is
    // row 5 - p read backwards, so phase 0 pairs table[0] with table[143]. The 48 taps together
    // are the phase's gain for a constant signal, which should be 1.
    for (int i = 0; i < 24; ++i) sum += table[phase * 24 + i] + table[(6 - phase) * 24 - 1 - i];
    EXPECT_NEAR(sum, 1.0, 2e-3) << phase;
  }
}

}  // namespace
