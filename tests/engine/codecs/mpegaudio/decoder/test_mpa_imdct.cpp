// The fast float transforms of the decoder against their cosine sums, in
// double, over random input on the subband scale and over single lines; the
// many-subband long blocks against one subband at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "engine/codecs/mpegaudio/common/mpa_dct32.h"
#include "engine/codecs/mpegaudio/decoder/mpa_imdct.h"

namespace {

struct Transform {
    const char* name;
    int inputs, outputs;
    std::function<void(const float*, float*)> fast;
    // The coefficient of input m in output i.
    std::function<double(int i, int m)> cosine;
};

const Transform kTransforms[] = {
    {"DCT-IV 18", 18, 18, MpaImdct_Dct4x18,
     [](int k, int m) { return std::cos(M_PI / 72 * (2 * k + 1) * (2 * m + 1)); }},
    {"DCT-IV 6", 6, 6, MpaImdct_Dct4x6, [](int k, int m) { return std::cos(M_PI / 24 * (2 * k + 1) * (2 * m + 1)); }},
    {"IMDCT 36", 18, 36, MpaImdct_Long, [](int i, int m) { return std::cos(M_PI / 72 * (2 * i + 19) * (2 * m + 1)); }},
    {"IMDCT 12", 6, 12, MpaImdct_Short, [](int i, int m) { return std::cos(M_PI / 24 * (2 * i + 7) * (2 * m + 1)); }},
    {"DCT-II 32", 32, 32, MpaDct32_IIFloat, [](int i, int m) { return std::cos(M_PI / 64 * i * (2 * m + 1)); }},
};

// Largest error of the fast form over the input's absolute sum.
double RelativeError(const Transform& t, const std::vector<float>& in) {
    std::vector<float> out(t.outputs, NAN);
    t.fast(in.data(), out.data());
    double scale = 0.0, worst = 0.0;
    for (float x : in) scale += std::fabs(x);
    for (int i = 0; i < t.outputs; ++i) {
        double exact = 0.0;
        for (int m = 0; m < t.inputs; ++m) exact += t.cosine(i, m) * in[m];
        worst = std::max(worst, std::isfinite(out[i]) ? std::fabs(out[i] - exact) : INFINITY);
    }
    return scale > 0 ? worst / scale : worst;
}

TEST(MpaFastTransforms, MatchTheirCosineSumsWithinFloatRounding) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> line(-33554432.0f, 33554432.0f);
    for (const Transform& t : kTransforms) {
        SCOPED_TRACE(t.name);
        double worst = 0.0;
        for (int round = 0; round < 200; ++round) {
            std::vector<float> in(t.inputs);
            for (float& x : in) x = line(random);
            worst = std::max(worst, RelativeError(t, in));
        }
        // Each single line alone: every input's path through the factors.
        for (int m = 0; m < t.inputs; ++m) {
            std::vector<float> in(t.inputs, 0.0f);
            in[m] = 1.0f;
            worst = std::max(worst, RelativeError(t, in));
        }
        EXPECT_LT(worst, 4e-6) << "largest error over the input's absolute sum";
    }
}

TEST(MpaFastTransforms, ZerosGiveZeros) {
    for (const Transform& t : kTransforms) {
        std::vector<float> in(t.inputs, 0.0f), out(t.outputs, 1.0f);
        t.fast(in.data(), out.data());
        for (int i = 0; i < t.outputs; ++i) EXPECT_EQ(out[i], 0.0f) << t.name << " output " << i;
    }
}

// One subband as the decoder's single-subband path does it: the 36-point
// transform windowed, the first half overlap-added and the second kept,
// rounded to nearest and saturated, odd samples negated when invert; all
// zero lines give the overlap unchanged.
int32_t RoundedSaturated(float v) {
    const float limit = 2147483520.0f;
    return static_cast<int32_t>(std::nearbyint(std::max(std::min(v, limit), -limit)));
}

void OneSubband(const float* in, const float* window, int32_t* overlap, bool invert, int32_t* out) {
    const bool silent = std::all_of(in, in + 18, [](float x) { return x == 0.0f; });
    float y[36];
    MpaImdct_Long(in, y);
    for (int i = 0; i < 18; ++i) {
        const bool negate = invert && (i & 1);
        if (silent) {
            out[i] = negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(overlap[i])) : overlap[i];
            overlap[i] = 0;
            continue;
        }
        const float sum = y[i] * window[i] + static_cast<float>(overlap[i]);
        out[i] = RoundedSaturated(negate ? -sum : sum);
        overlap[i] = RoundedSaturated(y[18 + i] * window[18 + i]);
    }
}

// The lanes against the single-subband path, bit for bit: silent subbands
// among sounding ones at even and odd places, overlaps that float cannot
// hold exactly, and lines loud enough to saturate.
TEST(MpaFastTransforms, LongBandsMatchOneSubbandAtATime) {
    struct Case {
        const char* name;
        int subbands;
        float lineScale;
        uint32_t silentMask;  // subbands whose lines are zero
    };
    const Case cases[] = {
        {"one group", 8, 33554432.0f, 0},
        {"silent lanes", 16, 33554432.0f, 0x0000A521u},
        {"all but one silent", 32, 33554432.0f, 0xFFFFFFFFu & ~(1u << 13)},
        {"all silent", 24, 33554432.0f, 0xFFFFFFFFu},
        {"saturating", 32, 3.0e9f, 0x00010002u},
    };
    float window[36];
    for (int i = 0; i < 36; ++i) window[i] = static_cast<float>(std::sin(M_PI / 36 * (i + 0.5)));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int32_t> anyOverlap(INT32_MIN, INT32_MAX);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> lines(576, 0.0f);
        for (int sb = 0; sb < 32; ++sb)
            if (!((c.silentMask >> sb) & 1))
                for (int m = 0; m < 18; ++m) lines[18 * sb + m] = unit(random) * c.lineScale;
        int32_t overlap[32][18], expectedOverlap[32][18];
        for (auto& row : overlap)
            for (int32_t& v : row) v = anyOverlap(random) >> (random() % 8);
        overlap[1][3] = INT32_MIN;  // its negation wraps
        std::copy(&overlap[0][0], &overlap[0][0] + 32 * 18, &expectedOverlap[0][0]);
        int32_t out[32][36] = {}, expected[32][36] = {};
        MpaImdct_LongBands(lines.data(), window, overlap, out, c.subbands);
        for (int sb = 0; sb < c.subbands; ++sb) OneSubband(&lines[18 * sb], window, expectedOverlap[sb], sb & 1, expected[sb]);
        for (int sb = 0; sb < 32; ++sb)
            for (int i = 0; i < 18; ++i) {
                ASSERT_EQ(out[sb][i], expected[sb][i]) << "subband " << sb << " sample " << i;
                ASSERT_EQ(overlap[sb][i], expectedOverlap[sb][i]) << "subband " << sb << " overlap " << i;
            }
    }
}

}  // namespace
