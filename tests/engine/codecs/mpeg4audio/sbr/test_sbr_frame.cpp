// A channel's frame through the module: where an envelope border lands in
// the output, the rows carried from one frame to the next, and the domain-1
// hook seeing the matrix synthesis then plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/sbr_ps_test_writer.h"

namespace {

using namespace sbr_test;
using Cx = std::complex<double>;
constexpr int kRateIndex = 4;
constexpr int kLow = 24, kHigh = 36;  // envelope values, 1.5 dB steps

const CodecTableSet* Set() { return TestCodecTables("mpeg4-sbr-ps"); }

struct Rig {
    std::unique_ptr<Mpeg4SbrState> s{new Mpeg4SbrState};
    PayloadWriter w;
    PayloadSpec p;
    SbrFrequencyTables t{};
    std::mt19937 rng{5};

    bool Init() {
        return Mpeg4Sbr_Reset(s.get(), Set(), kRateIndex) == 0 && Mpeg4Sbr_DeriveTables(p.h, kRateIndex, &t) == 1;
    }
    // One frame: the grid with a level per envelope, then the core noise.
    std::vector<int16_t> Frame(const GridSpec& g, const std::vector<int>& levels, bool header,
                               const Mpeg4AudioHook* hook = nullptr, std::vector<int16_t>* coreOut = nullptr) {
        ChannelSpec& c = p.ch[0];
        c.grid = g;
        c.envelope.clear();
        for (size_t e = 0; e < levels.size(); ++e) {
            c.envelope.push_back(std::vector<int>(GridRes(g, static_cast<int>(e)) ? t.nHigh : t.nLow, levels[e]));
        }
        c.noise.assign(levels.size() > 1 ? 2 : 1, std::vector<int>(t.nNoise, 14));
        c.invf.assign(t.nNoise, 0);
        p.header = header;
        size_t bits;
        const std::vector<uint8_t> bytes = w.Write(*Set(), p, false, &bits);
        EXPECT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1);
        std::normal_distribution<double> n(0, 300);
        std::vector<int16_t> core(1024), out(2048);
        for (int16_t& v : core) v = static_cast<int16_t>(std::lround(n(rng)));
        Mpeg4Sbr_SynthesizeChannel(s.get(), 0, core.data(), out.data(), false, hook);
        if (coreOut) *coreOut = core;
        return out;
    }
};

GridSpec FixFix() { return GridSpec{}; }
// Two envelopes, the second from `border` (QMF slots) to 32 + 2 * varBord1,
// a multiple of 4 slots before that end.
GridSpec FixVar(int border, int varBord1) {
    GridSpec g;
    g.frameClass = kSbrFixVar;
    g.varBord1 = varBord1;
    g.rel1 = {(32 + 2 * varBord1 - border) / 4 - 1};
    g.freqRes = {1, 1};
    return g;
}
// One envelope from 2 * varBord0 to 32.
GridSpec VarFix(int varBord0) {
    GridSpec g;
    g.frameClass = kSbrVarFix;
    g.varBord0 = varBord0;
    g.freqRes = {1};
    return g;
}

// Energy of x's bands lo..hi-1 (QMF band widths) in 128-sample Hann
// windows centred every 8 samples; entry i is centred at sample 8 i + 64.
std::vector<double> BandEnergyTrack(const std::vector<double>& x, int lo, int hi) {
    std::vector<double> e;
    for (size_t start = 0; start + 128 <= x.size(); start += 8) {
        double sum = 0;
        for (int b = lo; b < hi; ++b) {
            Cx acc = 0;
            for (int i = 0; i < 128; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / 128);
                acc += w * x[start + i] * std::polar(1.0, -2 * M_PI * b * i / 128);
            }
            sum += std::norm(acc);
        }
        e.push_back(sum);
    }
    return e;
}

// Output sample of the synthesis bank's answer to QMF slot 0, measured as
// the peak of the same energy track.
int SynthesisDelay(const int16_t* window, int band) {
    std::vector<int32_t> re(kSbrSlots * 64, 0), im(kSbrSlots * 64, 0);
    re[64 * 8 + band] = 1 << 24;
    std::vector<int32_t> history(1280, 0);
    std::vector<int16_t> out(2048);
    Mpeg4Sbr_QmfSynthesis(window, history.data(), re.data(), im.data(), 64, out.data());
    const std::vector<double> e = BandEnergyTrack(std::vector<double>(out.begin(), out.end()), band - 2, band + 3);
    const int peak = static_cast<int>(std::max_element(e.begin(), e.end()) - e.begin());
    return 8 * peak + 64 - 64 * 8;
}

TEST(SbrFrame, AnEnvelopeBorderLandsOnItsOutputSample) {
    struct Case {
        const char* name;
        int border;    // QMF slot of the step in the third frame
        int varBord1;  // the third frame ends at 32 + 2 * varBord1
    } cases[] = {
        {"early in the frame", 16, 0},
        {"late in the frame", 28, 0},
        {"at the frame end", 32, 2},
        {"past the frame end, played next frame", 34, 3},
    };
    for (const Case& cs : cases) {
        Rig rig;
        ASSERT_TRUE(rig.Init()) << cs.name;
        std::vector<double> y;
        auto play = [&](const std::vector<int16_t>& out) { y.insert(y.end(), out.begin(), out.end()); };
        play(rig.Frame(FixFix(), {kLow}, true));
        play(rig.Frame(FixFix(), {kLow}, false));
        play(rig.Frame(FixVar(cs.border, cs.varBord1), {kLow, kHigh}, false));
        play(rig.Frame(VarFix(cs.varBord1), {kHigh}, false));
        play(rig.Frame(FixFix(), {kHigh}, false));
        const int lo = rig.t.kx + 4, hi = rig.t.k2 - 2;
        const std::vector<double> e = BandEnergyTrack(y, lo, hi);
        // Plateaus: the second frame and the last.
        auto mean = [&](int from, int to) {
            double s = 0;
            for (int i = (from - 64) / 8; i < (to - 64) / 8; ++i) s += e[i];
            return s / ((to - from) / 8);
        };
        const double low = mean(2048 + 256, 4096 - 256), high = mean(4 * 2048 + 256, 5 * 2048 - 256);
        const double mid = (low + high) / 2;
        // The step: the first crossing of the midpoint, smoothed over 5 windows.
        int at = -1;
        for (int i = (2 * 2048 - 64) / 8 + 2; i + 2 < (4 * 2048 - 64) / 8; ++i) {
            const double v = (e[i - 2] + e[i - 1] + e[i] + e[i + 1] + e[i + 2]) / 5;
            const double u = (e[i - 3] + e[i - 2] + e[i - 1] + e[i] + e[i + 1]) / 5;
            if (u < mid && v >= mid) {
                at = 8 * i + 64;
                break;
            }
        }
        const int want = 2 * 2048 + 64 * cs.border + SynthesisDelay(rig.s->window, (lo + hi) / 2);
        std::printf("envelope step, %s: %.1f dB at output sample %d (row %d gives %d)\n", cs.name,
                    10 * std::log10(high / low), at, cs.border, want);
        EXPECT_NEAR(10 * std::log10(high / low), 18.0, 1.0) << cs.name;
        EXPECT_NEAR(at, want, 16) << cs.name;
    }
}

struct Capture {
    std::vector<std::vector<int32_t>> matrices;
    std::vector<int> channels;
    int calls = 0, badShape = 0;
    bool zeroHighBand = false;
    int kx = 64;
    static void Hook(void* data, int32_t domain, int32_t length, int32_t count, int32_t stride, int32_t channel,
                     void* user) {
        Capture* c = static_cast<Capture*>(user);
        ++c->calls;
        if (domain != 1 || length != 64 || count != kSbrSlots || stride != 64) ++c->badShape;
        int32_t* m = static_cast<int32_t*>(data);
        if (c->zeroHighBand) {
            for (int t = 0; t < count; ++t)
                std::memset(m + 2 * (64 * t + c->kx), 0, 2 * (64 - c->kx) * sizeof(int32_t));
        }
        c->matrices.emplace_back(m, m + 2 * 64 * kSbrSlots);
        c->channels.push_back(channel);
    }
};

TEST(SbrFrame, TheOutputRowsAreTheCoreSixSlotsBackWithTheCarriedHighBand) {
    Rig rig;
    ASSERT_TRUE(rig.Init());
    Capture cap;
    const Mpeg4AudioHook hook{0, nullptr, 0, 0, &Capture::Hook, &cap};
    // The core's own analysis, slot after slot.
    std::vector<int32_t> history(320, 0), aRe, aIm;
    auto analyse = [&](const std::vector<int16_t>& core) {
        std::vector<int32_t> in(1024), re(kSbrSlots * 64), im(kSbrSlots * 64);
        for (int i = 0; i < 1024; ++i) in[i] = core[i] * 8192;
        Mpeg4Sbr_QmfAnalysis(rig.s->window, history.data(), in.data(), re.data(), im.data());
        aRe.insert(aRe.end(), re.begin(), re.end());
        aIm.insert(aIm.end(), im.begin(), im.end());
    };
    std::vector<int16_t> core;
    rig.Frame(FixFix(), {kLow}, true, &hook, &core);
    analyse(core);
    rig.Frame(FixVar(24, 3), {kLow, kHigh}, false, &hook, &core);  // ends at slot 38
    analyse(core);
    rig.Frame(VarFix(3), {kLow}, false, &hook, &core);  // starts at slot 6
    analyse(core);
    ASSERT_EQ(cap.matrices.size(), 3u);
    const int kx = rig.t.kx;
    // Low band: output row l of frame f is the core's slot 32 f + l - 6.
    int lowDiff = 0;
    for (int f = 0; f < 3; ++f) {
        for (int l = 0; l < kSbrSlots; ++l) {
            const int slot = 32 * f + l - 6;
            for (int k = 0; k < kx; ++k) {
                const int32_t r = slot < 0 ? 0 : aRe[64 * slot + k], i = slot < 0 ? 0 : aIm[64 * slot + k];
                const int32_t* m = &cap.matrices[f][2 * (64 * l + k)];
                lowDiff += m[0] != r || m[1] != i;
            }
        }
    }
    EXPECT_EQ(lowDiff, 0);
    // High band per row of the third frame: rows 0-5 carry the second
    // frame's last envelope (18 dB above the third's), rows 6.. the third's.
    auto rowEnergy = [&](int f, int l) {
        double e = 0;
        for (int k = kx; k < 64; ++k) {
            const int32_t* m = &cap.matrices[f][2 * (64 * l + k)];
            e += std::norm(Cx(m[0], m[1]));
        }
        return e;
    };
    double carried = 0, own = 0, before = 0;
    for (int l = 0; l < 6; ++l) carried += rowEnergy(2, l) / 6;
    for (int l = 6; l < 32; ++l) own += rowEnergy(2, l) / 26;
    for (int l = 24; l < 32; ++l) before += rowEnergy(1, l) / 8;
    const double step = 10 * std::log10(carried / own), same = 10 * std::log10(carried / before);
    std::printf("carried rows: %.2f dB over the next envelope, %.2f dB against their own envelope's rows\n", step,
                same);
    EXPECT_NEAR(step, 18.0, 1.5);
    EXPECT_NEAR(same, 0.0, 1.5);
}

TEST(SbrFrame, TheHookSeesTheMatrixSynthesisPlays) {
    for (bool zero : {false, true}) {
        Rig rig;
        ASSERT_TRUE(rig.Init());
        Capture cap;
        cap.zeroHighBand = zero;
        cap.kx = rig.t.kx;
        const Mpeg4AudioHook hook{0, nullptr, 0, 0, &Capture::Hook, &cap};
        std::vector<int32_t> history(1280, 0);
        const GridSpec grids[3] = {FixFix(), FixVar(20, 2), VarFix(2)};
        for (int f = 0; f < 3; ++f) {
            const std::vector<int16_t> out =
                rig.Frame(grids[f], f == 1 ? std::vector<int>{kLow, kHigh} : std::vector<int>{kHigh}, f == 0, &hook);
            ASSERT_EQ(cap.matrices.size(), static_cast<size_t>(f + 1));
            // The captured matrix (after the hook's change) through our own synthesis.
            std::vector<int32_t> re(kSbrSlots * 64), im(kSbrSlots * 64);
            for (int i = 0; i < kSbrSlots * 64; ++i) {
                re[i] = cap.matrices[f][2 * i];
                im[i] = cap.matrices[f][2 * i + 1];
            }
            std::vector<int16_t> want(2048);
            Mpeg4Sbr_QmfSynthesis(rig.s->window, history.data(), re.data(), im.data(), 64, want.data());
            EXPECT_EQ(out, want) << (zero ? "zeroed high band, frame " : "frame ") << f;
            double high = 0;
            for (int i = 0; i < kSbrSlots * 64; ++i) {
                if (i % 64 >= rig.t.kx) high += std::norm(Cx(re[i], im[i]));
            }
            EXPECT_EQ(high == 0, zero) << f;
        }
        EXPECT_EQ(cap.calls, 3);
        EXPECT_EQ(cap.badShape, 0);
        EXPECT_EQ(cap.channels, (std::vector<int>{0, 0, 0}));
    }
}

}  // namespace
