#include "engine/media/rtp/time_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(TimeScaler, FrameSizesAndSpeeds) {
    tTimeScaler s;
    struct Rate {
        uint32_t rate, frame;
    } rates[] = {{8000, 160}, {16000, 320}, {44100, 882}, {48000, 960}, {96000, 960}};
    for (const auto& r : rates) {
        s.Init(1, r.rate);
        EXPECT_EQ(s.GetFrameSize(), r.frame) << r.rate;
        EXPECT_EQ(s.OutputFrameSize(), r.frame);
    }
    s.Init(1, 8000);
    struct Speed {
        uint32_t asked, speed, out;
    } speeds[] = {{49, 100, 160}, {201, 100, 160}, {0, 100, 160}, {50, 50, 320}, {150, 150, 106}, {120, 120, 132},
                  {200, 200, 80}};
    for (const auto& c : speeds) {
        s.SetSpeed(c.asked);
        EXPECT_EQ(s.Speed(), c.speed) << c.asked;
        EXPECT_EQ(s.OutputFrameSize(), c.out) << c.asked;
    }
}

TEST(TimeScaler, NormalSpeedPassesThroughOrDelaysByTheHeldSamples) {
    tTimeScaler s;
    s.Init(1, 8000);
    std::vector<int16_t> in(160), out(160);
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 160; ++i) in[i] = static_cast<int16_t>(f * 1000 + i);
        s.Process(in.data(), out.data());
        EXPECT_EQ(out, in);
        EXPECT_EQ(s.Held(), 0u);
    }
    // At 200 % the first frame keeps 80 samples back; at 100 % again they come first.
    s.SetSpeed(200);
    std::vector<int16_t> half(80);
    s.Process(in.data(), half.data());
    EXPECT_EQ(std::vector<int16_t>(in.begin(), in.begin() + 80), half);
    EXPECT_EQ(s.Held(), 80u);
    s.SetSpeed(100);
    std::vector<int16_t> next(160);
    for (int i = 0; i < 160; ++i) next[i] = static_cast<int16_t>(-i);
    s.Process(next.data(), out.data());
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 80), std::vector<int16_t>(in.begin() + 80, in.end()));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 80, out.end()), std::vector<int16_t>(next.begin(), next.begin() + 80));
    EXPECT_EQ(s.Held(), 80u);
}

TEST(TimeScaler, CrossfadeRunsFromOneSequenceToTheOther) {
    std::vector<int16_t> a(100, 1000), b(100, -1000), out(100);
    tTimeScaler::Crossfade(a.data(), b.data(), out.data(), 100);
    EXPECT_NEAR(out.front(), 1000, 15);
    EXPECT_NEAR(out.back(), -1000, 15);
    for (int i = 1; i < 100; ++i) EXPECT_LE(out[i], out[i - 1]);
    // In place, and rounding towards minus infinity.
    std::vector<int16_t> x = {0, 0}, y = {-1, -1};
    tTimeScaler::Crossfade(x.data(), y.data(), x.data(), 2);
    EXPECT_EQ(x[0], -1);  // 0 + floor(-1 x 8191 / 32768)
    EXPECT_EQ(x[1], -1);
}

// Frequency of a tone from its zero crossings, in Hz.
double ToneFrequency(const std::vector<int16_t>& v, uint32_t rate, size_t skip) {
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = skip + 1; i < v.size(); ++i)
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * double(rate) / double(last - first) : 0.0;
}

// A tone of 12000 at its peak, `frames` input frames of it through a scaler
// at `speed`: its output, and the scaler's input and output frame sizes.
struct ScaledTone {
    std::vector<int16_t> out;
    uint32_t N = 0, M = 0;
};
ScaledTone Scale(uint32_t rate, uint32_t speed, double freq, int frames, double phase) {
    tTimeScaler s;
    s.Init(1, rate);
    s.SetSpeed(speed);
    ScaledTone r;
    r.N = s.GetFrameSize();
    r.M = s.OutputFrameSize();
    std::vector<int16_t> in(r.N), frame(r.M);
    const double kPi = 3.14159265358979323846;
    for (int f = 0; f < frames; ++f) {
        for (uint32_t i = 0; i < r.N; ++i)
            in[i] = static_cast<int16_t>(12000 * std::sin(2 * kPi * freq * (f * r.N + i) / rate + phase));
        s.Process(in.data(), frame.data());
        r.out.insert(r.out.end(), frame.begin(), frame.end());
    }
    return r;
}

class TimeScalerTone : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t, double>> {};

TEST_P(TimeScalerTone, KeepsOutputLengthAndPitch) {
    const auto [rate, speed, freq] = GetParam();
    const int frames = 100;
    const ScaledTone tone = Scale(rate, speed, freq, frames, 0.0);
    const std::vector<int16_t>& out = tone.out;
    const uint32_t N = tone.N, M = tone.M;
    ASSERT_EQ(out.size(), size_t(frames) * M);
    // Every frame comes out at N x 100 / speed, rounded down to an even count.
    EXPECT_NEAR(double(M), double(N) * 100.0 / speed, 2.0);
    EXPECT_NEAR(ToneFrequency(out, rate, M * 2), freq, freq * 0.01) << "speed " << speed;
}

INSTANTIATE_TEST_SUITE_P(Speeds, TimeScalerTone,
                         ::testing::Values(std::make_tuple(8000u, 50u, 440.0), std::make_tuple(8000u, 70u, 440.0),
                                           std::make_tuple(8000u, 90u, 300.0), std::make_tuple(8000u, 120u, 440.0),
                                           std::make_tuple(8000u, 150u, 440.0), std::make_tuple(8000u, 200u, 500.0),
                                           std::make_tuple(16000u, 60u, 700.0), std::make_tuple(48000u, 80u, 440.0),
                                           std::make_tuple(48000u, 175u, 1000.0)));

// A speed-up of a few percent drops a few samples a frame: the cut it makes
// once they add up to a frame must still join the tone in phase, so no 20 ms
// of the output falls below 0.9 of the tone's level.
class TimeScalerSmallSpeedUp : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t, double>> {};

TEST_P(TimeScalerSmallSpeedUp, KeepsTheToneLevelThroughEveryCut) {
    const auto [rate, speed, freq] = GetParam();
    const ScaledTone tone = Scale(rate, speed, freq, 300, 0.3);  // several cuts at every speed here
    const std::vector<int16_t>& out = tone.out;
    const uint32_t M = tone.M;
    const double kLevel = 12000;
    const size_t window = rate / 50;
    double lowest = 1e9;
    size_t at = 0;
    for (size_t w = window; w + window <= out.size(); w += window) {
        double e = 0;
        for (size_t i = w; i < w + window; ++i) e += double(out[i]) * out[i];
        const double level = std::sqrt(e / window) * std::sqrt(2.0) / kLevel;
        if (level < lowest) lowest = level, at = w;
    }
    EXPECT_GE(lowest, 0.9) << "speed " << speed << ", window at sample " << at;
    EXPECT_NEAR(ToneFrequency(out, rate, M * 2), freq, freq * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TimeScalerSmallSpeedUp,
                         ::testing::Values(std::make_tuple(8000u, 102u, 440.0), std::make_tuple(8000u, 101u, 300.0),
                                           std::make_tuple(8000u, 104u, 523.0), std::make_tuple(16000u, 103u, 440.0),
                                           std::make_tuple(16000u, 102u, 700.0), std::make_tuple(48000u, 102u, 440.0)));

TEST(TimeScaler, SilenceTakesTheLastLagScored) {
    // Constant zero input: every lag scores 0 and the later lag wins each tie.
    tTimeScaler s;
    s.Init(1, 8000);
    s.SetSpeed(200);
    std::vector<int16_t> zero(160, 0), out(80);
    s.Process(zero.data(), out.data());
    s.Process(zero.data(), out.data());
    // Coarse lags 0, 3, ..., 78 give 78; the refinement over 69..79 scores up to
    // 78, so P = 78 and 160 - 78 - 80 = 2 samples are held.
    EXPECT_EQ(s.Held(), 2u);
}

}  // namespace
