// The fast float transforms of the decoder against their cosine sums, in
// double, over random input on the subband scale and over single lines.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
