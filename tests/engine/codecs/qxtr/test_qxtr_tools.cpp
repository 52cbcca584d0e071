/*
 * Tests the codec's signal helpers against independent references: polynomial zeros, sine fits,
 * hand-worked values and one long run compared with split runs. Line spectral frequencies are
 * turned into 20 prediction coefficients, which then drive the synthesis and analysis filters, so
 * several tests begin with QxtrLsfToLpc. Filters that continue across calls take their memory from
 * the caller, and the tests check what is left in it. The coefficient arrays leave out the leading
 * 1, so a[0] belongs to a delay of one sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include "engine/codecs/qxtr/qxtr_tools.h"

namespace {

// Reflection coefficients by step-down; stable when all are inside (-1, 1).
bool StableLpc(const float* a) {
    // Works in double and puts back the implicit leading 1, so that c[k] is the coefficient for
    // delay k.
    double c[kQxtrLpcOrder + 1];
    c[0] = 1;
    for (int k = 0; k < kQxtrLpcOrder; ++k)
        c[k + 1] = a[k];
    // The last coefficient at order m is its reflection coefficient. Removing it gives the
    // polynomial of order m - 1, down to order 1. The early return also keeps the divisor 1 - k *
    // k above zero.
    for (int m = kQxtrLpcOrder; m >= 1; --m) {
        const double k = c[m];
        if (std::fabs(k) >= 1.0)
            return false;
        // A separate array is needed because c[i] and c[m - i] feed each other's new values;
        // updating in place would mix old and new ones.
        double next[kQxtrLpcOrder + 1];
        for (int i = 1; i < m; ++i)
            next[i] = (c[i] - k * c[m - i]) / (1 - k * k);
        for (int i = 1; i < m; ++i)
            c[i] = next[i];
    }
    return true;
}

std::complex<double> EvalA(const float* a, double w, int sign) {
    // A(z) + sign z^-21 A(1/z) at z = e^{jw}.
    std::complex<double> s = 0;
    // Coefficient k appears twice, at delay k and mirrored at delay 21 - k, which makes the sum
    // symmetric or antisymmetric according to sign.
    for (int k = 0; k <= kQxtrLpcOrder; ++k) {
        const double ak = k == 0 ? 1.0 : a[k - 1];
        s += ak * std::polar(1.0, -w * k);
        s += sign * ak * std::polar(1.0, -w * (21 - k));
    }
    return s;
}

}  // namespace

TEST(QxtrTools, LsfToLpcPutsLineSpectraOnTheirFrequencies) {
    alignas(16) float lsf[kQxtrLpcOrder];
    for (int k = 0; k < kQxtrLpcOrder; ++k)
        lsf[k] = static_cast<float>(k + 1) / 21.0f;
    // One evenly spaced set and the codec's own initial set. Values are fractions of pi, so 1.0
    // would be half the sampling rate.
    for (const float* v : {static_cast<const float*>(lsf), kQxtrInitialLsf}) {
        alignas(16) float a[kQxtrLpcOrder];
        QxtrLsfToLpc(v, a);
        EXPECT_TRUE(StableLpc(a));
        for (int k = 0; k < kQxtrLpcOrder; ++k) {
            // Even-indexed frequencies are zeros of the sum polynomial, odd ones of the difference.
            const double w = M_PI * v[k];
            EXPECT_LT(std::abs(EvalA(a, w, k % 2 == 0 ? 1 : -1)), 2e-4) << k;
        }
    }
    // Flat spectrum: evenly spaced lines give almost no prediction.
    alignas(16) float a[kQxtrLpcOrder];
    // With no prediction A(z) is 1, and 1 + z^-21 and 1 - z^-21 have their zeros at odd and even
    // multiples of pi / 21. That is exactly the spacing in lsf, so the coefficients should come
    // out near zero.
    QxtrLsfToLpc(lsf, a);
    for (float x : a)
        EXPECT_LT(std::fabs(x), 0.1f);
}

TEST(QxtrTools, SynthesisInvertsAnalysisAndKeepsMemoryWhenAsked) {
    alignas(16) float a[kQxtrLpcOrder];
    QxtrLsfToLpc(kQxtrInitialLsf, a);
    // The signal starts at index 20, with 20 zeros in front as its past.
    alignas(16) float x[20 + 80] = {};
    x[20] = 1.0f;
    alignas(16) float mem[20] = {};
    for (int i = 0; i < 20; ++i)
        mem[i] = 0.0f;
    alignas(16) float y[20 + 80] = {};
    // A last argument of 0 leaves the memory alone. The 44 outputs include non-zero samples, so an
    // unwanted update would be seen.
    QxtrSynthesisFilter(x + 20, y + 20, a, mem, 44, 0);
    for (float m : mem)
        EXPECT_EQ(m, 0.0f);
    // Impulse response: y[0] = 1, y[1] = -a1.
    EXPECT_FLOAT_EQ(y[20], 1.0f);
    EXPECT_FLOAT_EQ(y[21], -a[0]);
    // Full subframe, then the analysis filter gives back the input.
    QxtrSynthesisFilter(x + 20, y + 20, a, mem, 80, 1);
    // The memory keeps the last 20 outputs, oldest first: mem[0] is y[80] and mem[19] is y[99].
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(mem[i], y[20 + 60 + i]);
    alignas(16) float r[80];
    // No memory is passed here; the 20 zeros ahead of y + 20 serve as the filter's history.
    QxtrAnalysisFilter(y + 20, r, a);
    for (int i = 0; i < 80; ++i)
        EXPECT_NEAR(r[i], x[20 + i], 1e-4) << i;
    // In place with memory carried over gives the same as one long run.
    alignas(16) float in[160], whole[160], part[160];
    for (int i = 0; i < 160; ++i)
        in[i] = std::sin(0.3f * i) * 100.0f;
    // Separate memories, both starting at zero, keep the long run from influencing the split one.
    float m1[20] = {}, m2[20] = {};
    QxtrSynthesisFilter(in, whole, a, m1, 160, 1);
    std::memcpy(part, in, sizeof(in));
    // Input and output are the same buffer. This call leaves its last 20 outputs in m2, and the
    // next call must continue from them.
    QxtrSynthesisFilter(part, part, a, m2, 80, 1);
    QxtrSynthesisFilter(part + 80, part + 80, a, m2, 80, 1);
    for (int i = 0; i < 160; ++i)
        EXPECT_FLOAT_EQ(part[i], whole[i]);
}

TEST(QxtrTools, StabiliseLsfCases) {
    alignas(16) float v[kQxtrLpcOrder];
    // A vector that is already well spaced must come back bit for bit, with no rounding
    // introduced.
    std::memcpy(v, kQxtrInitialLsf, sizeof(v));
    EXPECT_TRUE(QxtrStabiliseLsf(v));
    EXPECT_EQ(std::memcmp(v, kQxtrInitialLsf, sizeof(v)), 0);

    for (int k = 0; k < kQxtrLpcOrder; ++k)
        v[k] = 0.04f * (k + 1);
    v[6] = v[5];  // equal neighbours, others 0.04 away
    // Saved first because the call overwrites v. Both neighbours start at 0.24 and are pushed
    // apart evenly to about 0.2353 and 0.2447, a gap of 0.009375.
    const float b = v[5];
    EXPECT_TRUE(QxtrStabiliseLsf(v));
    EXPECT_NEAR(v[5], b - 0.0046875f, 1e-6);
    EXPECT_NEAR(v[6], b + 0.0046875f, 1e-6);

    // Out of order but few passes: sorted and stable.
    std::memcpy(v, kQxtrInitialLsf, sizeof(v));
    // Exact equality afterwards shows that sorting moves the values without altering them.
    std::swap(v[3], v[4]);
    EXPECT_TRUE(QxtrStabiliseLsf(v));
    EXPECT_EQ(std::memcmp(v, kQxtrInitialLsf, sizeof(v)), 0);

    for (int k = 0; k < kQxtrLpcOrder; ++k)
        v[k] = kQxtrInitialLsf[kQxtrLpcOrder - 1 - k];
    EXPECT_FALSE(QxtrStabiliseLsf(v)) << "fully reversed needs more than ten passes";

    // A crowded cluster is spread until every gap holds.
    for (int k = 0; k < kQxtrLpcOrder; ++k)
        v[k] = 0.3f + 0.001f * k;
    // The starting gaps are 0.001, far below the 0.009375 reached in the equal-neighbour case, so
    // nearly the whole vector has to move.
    QxtrStabiliseLsf(v);
    for (int k = 0; k + 1 < kQxtrLpcOrder; ++k)
        EXPECT_GT(v[k + 1], v[k]);
}

TEST(QxtrTools, InterpolateLsfEndsNearCurrent) {
    alignas(16) float prev[kQxtrLpcOrder], cur[kQxtrLpcOrder];
    for (int k = 0; k < kQxtrLpcOrder; ++k) {
        prev[k] = kQxtrInitialLsf[k];
        cur[k] = static_cast<float>(k + 1) / 21.0f;
    }
    alignas(16) float a[4 * kQxtrLpcOrder], ref[kQxtrLpcOrder], mix[kQxtrLpcOrder];
    // Each row gives four weights, one per coefficient set, and the four sets of 20 lie one after
    // another in a.
    for (int row = 0; row < 4; ++row) {
        QxtrInterpolateLsf(prev, cur, row, a);
        for (int s = 0; s < 4; ++s) {
            const float f = kQxtrLsfInterpolation[row][s];
            // The weight f applies to the current vector and 1 - f to the previous one. The
            // results are compared exactly, so the order of arithmetic here matters.
            for (int k = 0; k < kQxtrLpcOrder; ++k)
                mix[k] = f * cur[k] + (1 - f) * prev[k];
            QxtrLsfToLpc(mix, ref);
            for (int k = 0; k < kQxtrLpcOrder; ++k)
                ASSERT_EQ(a[s * kQxtrLpcOrder + k], ref[k]);
        }
    }
}

TEST(QxtrTools, PitchInterpolationDelaysBySampleThirds) {
    // The past must exceed the longest lag, 286, with room for the interpolator to reach further
    // back.
    constexpr int kPast = 320;
    alignas(16) float buf[kPast + 81];
    const double w = 2 * M_PI * 150.0 / 16000.0;
    // The sine continues past e because a lag of 40 is shorter than the 81 outputs: output 80 lies
    // at kPast + 40.
    for (int i = 0; i < kPast + 81; ++i)
        buf[i] = static_cast<float>(std::sin(w * i));
    const float* e = buf + kPast;
    float out[81];
    for (int lag : {40, 80, 286}) {
        for (int f = -2; f <= 2; ++f) {
            QxtrInterpolatePitch(e, lag, f, out);
            // Fit the phase of the output against the delayed sine.
            double best = 1e9, bestDelay = 0;
            // Steps of 1/30 sample put every third exactly on the grid, so f = 2 is t = 20. The
            // search spans 1.33 samples either way, far less than half the period of about 107
            // samples, so only one phase can match.
            for (int t = -40; t <= 40; ++t) {
                const double d = lag + t / 30.0;
                double err = 0, g = 0, ee = 0;
                // Finds the least-squares gain for this delay, so that a difference in amplitude
                // does not count as a phase error.
                for (int n = 0; n <= 80; ++n) {
                    const double ref = std::sin(w * (kPast + n - d));
                    g += out[n] * ref;
                    ee += ref * ref;
                }
                g /= ee;
                for (int n = 0; n <= 80; ++n) {
                    const double diff = out[n] - g * std::sin(w * (kPast + n - d));
                    err += diff * diff;
                }
                if (err < best) {
                    best = err;
                    bestDelay = d;
                }
            }
            // A positive f lengthens the delay: lag 40 with f = 2 means 40.67 samples.
            EXPECT_NEAR(bestDelay, lag + f / 3.0, 0.05) << lag << " " << f;
        }
    }
}

TEST(QxtrTools, TiltFilterCarriesMemory) {
    alignas(16) float x[80];
    for (int i = 0; i < 80; ++i)
        x[i] = static_cast<float>(i + 1);
    float mem = 10.0f;
    // Each output is x[i] - 0.5 * x[i - 1] on unfiltered inputs, with mem standing for x[-1]. So
    // x[1] uses the original 1, not the new -4, and mem ends as the raw last input, 80.
    QxtrTiltFilter(x, &mem, 0.5f);
    EXPECT_FLOAT_EQ(x[0], 1.0f - 5.0f);
    EXPECT_FLOAT_EQ(x[1], 2.0f - 0.5f);
    EXPECT_FLOAT_EQ(mem, 80.0f);
}

TEST(QxtrTools, RandomSequence) {
    // The state advances through the pointer, so the order of the calls matters. The decoder's
    // noiseState starts from this same value.
    uint32_t s = 4660;
    EXPECT_EQ(QxtrRandom(&s), 15256);
    EXPECT_EQ(QxtrRandom(&s), 25789);
    EXPECT_EQ(QxtrRandom(&s), 4789);
}

TEST(QxtrTools, ToPcm16RoundsAndClamps) {
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Inputs such as 3e9
    // exceed a 32-bit integer, so they must saturate without wrapping. NaN maps to the lowest
    // sample.
    struct {
        float in;
        int16_t out;
    } cases[] = {
        {32767.5f, 32767}, {-32768.7f, -32768}, {2.5f, 2},      {3.5f, 4},
        {-2.5f, -2},       {0.49f, 0},          {1e12f, 32767}, {-1e12f, -32768},
        {3e9f, 32767},    {-3e9f, -32768},    {std::numeric_limits<float>::quiet_NaN(), -32768},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
    };
    // The conversion takes no length and handles a full frame, so the remaining samples are set to
    // zero.
    alignas(16) float x[kQxtrFrameSamples] = {};
    int16_t pcm[kQxtrFrameSamples];
    const int n = sizeof(cases) / sizeof(cases[0]);
    for (int i = 0; i < n; ++i)
        x[i] = cases[i].in;
    QxtrToPcm16(x, pcm);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(pcm[i], cases[i].out) << cases[i].in;
}

TEST(QxtrTools, VectorOperations) {
    alignas(16) float x[80], y[80], d[80];
    double ref = 0;
    for (int i = 0; i < 80; ++i) {
        x[i] = 0.25f * i;
        y[i] = 1.0f - 0.01f * i;
        ref += static_cast<double>(x[i]) * y[i];
    }
    EXPECT_NEAR(QxtrDot(x, y, 80), ref, 1e-3);
    // A length of 7 is not a multiple of four, which checks that leftover elements are summed too;
    // the result is 5.0225.
    EXPECT_NEAR(QxtrDot(x, y, 7), 0.25 * (0 * 1.0 + 1 * 0.99 + 2 * 0.98 + 3 * 0.97 + 4 * 0.96 + 5 * 0.95 + 6 * 0.94), 1e-5);
    // Doubling and then subtracting x returns x exactly, as multiples of 0.25 this small have no
    // rounding error.
    QxtrScaledCopy(d, x, 2.0f);
    QxtrSubtract(d, x);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(d[i], x[i]);
    QxtrAdd(d, x);
    QxtrScale(d, 0.5f);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(d[i], x[i]);
    QxtrZero(d, 20);
    EXPECT_EQ(d[19], 0.0f);
    EXPECT_EQ(d[20], x[20]);
    alignas(16) float w[160];
    float w1[20], w2[20], a[80];
    for (int k = 0; k < 20; ++k) {
        w1[k] = 0.5f;
        w2[k] = 2.0f;
    }
    for (int i = 0; i < 80; ++i)
        a[i] = static_cast<float>(i);
    // Each set of 20 coefficients yields two rows, first weighted by w1 and then by w2. Set 1
    // therefore starts at w[40], where w[41] is 0.5 * a[21] = 10.5.
    QxtrWeightLpc(w, a, w1, w2);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[20 + 3], 6.0f);
    EXPECT_EQ(w[40 + 1], 10.5f);
    EXPECT_EQ(w[6 * 20 + 19], 0.5f * 79.0f);
    EXPECT_EQ(w[7 * 20 + 19], 2.0f * 79.0f);
}
