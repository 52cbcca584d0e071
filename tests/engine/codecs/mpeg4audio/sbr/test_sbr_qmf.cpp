// QMF analysis and synthesis against a double-precision model of the same
// banks (the set's window rounded to Q15), against the direct modulation
// sums they factor, and the reconstruction of the core signal through
// analysis and synthesis.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"
#include "tests/support/codec_test_tables.h"

namespace {

// Measures the fixed-point QMF banks against two references: Model, which works in double
// precision, and DirectBanks, which evaluates the modulation sums in integers. Both go slot by
// slot: 32 core samples become 32 complex bands, and the bands become 32 or 64 output samples.
// Histories carry over from slot to slot, so each bank under comparison needs its own buffers and
// must see the same slots in the same order. One test scores the errors as SNR, one takes the
// largest difference on random input, and the last looks for the delay and gain at which the core
// signal returns.
constexpr double kPi = 3.14159265358979323846;
using Cx = std::complex<double>;

struct Model {
    // c holds the window scaled back from Q15, x the last 320 input samples with the newest at
    // x[0], and v the synthesis history, of which 20 * bands values are used: 1280 for 64 bands,
    // 640 for 32. Since that layout depends on the band count, one instance must keep to one count
    // in Synthesis.
    std::vector<double> c, x = std::vector<double>(320, 0.0), v = std::vector<double>(1280, 0.0);
    explicit Model(const int16_t* w) : c(640) {
        for (int i = 0; i < 640; ++i) c[i] = w[i] / 32768.0;
    }
    void Analysis(const double* in, Cx* out) {
        for (int i = 319; i >= 32; --i) x[i] = x[i - 32];
        for (int n = 0; n < 32; ++n) x[31 - n] = in[n];
        double u[64];
        for (int n = 0; n < 64; ++n) {
            u[n] = 0;
            // The 640-tap window is read at every second tap: n = 3, j = 1 multiplies x[67] by
            // c[134].
            for (int j = 0; j < 5; ++j) u[n] += x[n + 64 * j] * c[2 * (n + 64 * j)];
        }
        for (int k = 0; k < 32; ++k) {
            Cx s = 0;
            for (int n = 0; n < 64; ++n) s += u[n] * 2.0 * std::exp(Cx(0, kPi * (k + 0.5) * (2 * n - 0.5) / 64));
            out[k] = s;
        }
    }
    // bands 64: 64 outputs; 32: the downsampled bank, 32 outputs. Both
    // scale by 1/64: with the analysis' factor 2 each has unity gain.
    void Synthesis(const Cx* in, int bands, double* out) {
        const int m = bands;
        for (int i = 20 * m - 1; i >= 2 * m; --i) v[i] = v[i - 2 * m];
        for (int n = 0; n < 2 * m; ++n) {
            double s = 0;
            for (int k = 0; k < m; ++k) {
                // The 32-band phases are the 64-band ones at every second n: putting 2n for n in
                // (2n - 255) / 128 gives (4n - 255) / 128, which is (2n - 127.5) / 64. The window
                // step of 2 below thins the taps in the same way.
                const double a = m == 64 ? kPi * (k + 0.5) * (2 * n - 255) / 128 : kPi * (k + 0.5) * (2 * n - 127.5) / 64;
                s += (in[k] * std::exp(Cx(0, a))).real() / 64;
            }
            v[n] = s;
        }
        const int step = m == 64 ? 1 : 2;
        for (int n = 0; n < m; ++n) {
            double acc = 0;
            for (int i = 0; i < 10; ++i) {
                // Even terms read the first quarter and odd terms the last quarter of successive 4
                // * m stretches of v. With m = 64, i = 3 starts at 256 + 192 = 448, and i = 9 ends
                // at 1279, the last value of v.
                const int vi = (i & 1) ? 4 * m * (i / 2) + 3 * m + n : 4 * m * (i / 2) + n;
                acc += v[vi] * c[step * (n + m * i)];
            }
            out[n] = acc;
        }
    }
};

std::vector<int16_t> Signal(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1500);
    std::vector<int16_t> s(1024 * frames);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i);
        // The chirp's frequency is 0.45 * t / size cycles per sample, so it sweeps from 0 to 90%
        // of the Nyquist limit and crosses about 29 of the 32 analysis bands.
        const double chirp = 9000 * std::sin(kPi * t * t / (2.0 * s.size()) * 0.9);
        const double tone = 5000 * std::sin(2 * kPi * 0.0371 * t);
        s[i] = static_cast<int16_t>(std::lround(std::clamp(chirp + tone + noise(rng), -32768.0, 32767.0)));
    }
    return s;
}

// The floor on the error keeps an exact match finite: signal 1 with error 0 gives 300 dB. A silent
// signal gives minus infinity, which fails the lower bounds below.
double SnrDb(double signal, double error) { return 10 * std::log10(signal / std::max(error, 1e-30)); }

struct Fixture {
    std::unique_ptr<Mpeg4SbrState> s{new Mpeg4SbrState};
    // Google Test's ASSERT macros return from the function and cannot be used in a constructor, so
    // failures here are only recorded; each test checks the set pointer itself before going on.
    Fixture() {
        const CodecTableSet* set = TestCodecTables("mpeg4-sbr-ps");
        EXPECT_NE(set, nullptr) << TestCodecTablesError("mpeg4-sbr-ps");
        EXPECT_EQ(Mpeg4Sbr_Reset(s.get(), set, 4), 0);
    }
};

TEST(SbrQmf, AnalysisAndSynthesisMatchTheDoubleModel) {
    Fixture f;
    ASSERT_NE(f.s->set, nullptr);
    const std::vector<int16_t> pcm = Signal(4, 52);
    Model model(f.s->window);
    Model model64(f.s->window), model32(f.s->window);
    std::vector<int32_t> ah(320, 0), sh64(1280, 0), sh32(1280, 0);
    double aSig = 0, aErr = 0, s64Sig = 0, s64Err = 0, s32Sig = 0, s32Err = 0;
    for (int frame = 0; frame < 4; ++frame) {
        int32_t in[1024];
        for (int i = 0; i < 1024; ++i) in[i] = pcm[1024 * frame + i] * 8192;
        std::vector<int32_t> re(32 * 64), im(32 * 64);
        Mpeg4Sbr_QmfAnalysis(f.s->window, ah.data(), in, re.data(), im.data());
        int16_t out64[2048], out32[1024];
        Mpeg4Sbr_QmfSynthesis(f.s->window, sh64.data(), re.data(), im.data(), 64, out64);
        Mpeg4Sbr_QmfSynthesis(f.s->window, sh32.data(), re.data(), im.data(), 32, out32);
        for (int t = 0; t < 32; ++t) {
            double x[32];
            for (int n = 0; n < 32; ++n) x[n] = pcm[1024 * frame + 32 * t + n];
            Cx want[32];
            model.Analysis(x, want);
            Cx got[64] = {};
            for (int k = 0; k < 32; ++k) {
                got[k] = Cx(re[64 * t + k], im[64 * t + k]) / 1024.0;
                aSig += std::norm(want[k]);
                aErr += std::norm(got[k] - want[k]);
                // Rows are 64 wide for both bank sizes. The analysis fills the lower 32 bands and
                // must leave the upper half 0, since the 64-band synthesis reads it.
                ASSERT_EQ(re[64 * t + k + 32], 0);
            }
            // The synthesis model takes the fixed analysis' output: only the synthesis is compared.
            double y64[64], y32[32];
            model64.Synthesis(got, 64, y64);
            model32.Synthesis(got, 32, y32);
            for (int n = 0; n < 64; ++n) {
                s64Sig += y64[n] * y64[n];
                s64Err += (out64[64 * t + n] - y64[n]) * (out64[64 * t + n] - y64[n]);
            }
            for (int n = 0; n < 32; ++n) {
                s32Sig += y32[n] * y32[n];
                s32Err += (out32[32 * t + n] - y32[n]) * (out32[32 * t + n] - y32[n]);
            }
        }
    }
    const double a = SnrDb(aSig, aErr), s64 = SnrDb(s64Sig, s64Err), s32 = SnrDb(s32Sig, s32Err);
    std::printf("QMF against the double model: analysis %.1f dB, synthesis 64 bands %.1f dB, 32 bands %.1f dB\n", a, s64,
                s32);
    EXPECT_GT(a, 85.0);
    EXPECT_GT(s64, 75.0);  // bounded by the 16-bit output
    EXPECT_GT(s32, 75.0);
}

// The banks as direct modulation sums (Q16 rotations, 64-bit accumulation),
// O(N^2) per slot: the reference the fast transforms must agree with.
struct DirectBanks {
    int32_t aCos[32][64], aSin[32][64];    // (k + 1/2)(2n - 1/2) pi / 64
    int32_t sCos[64][128], sSin[64][128];  // (k + 1/2)(2n - 255) pi / 128
    int32_t dCos[32][64], dSin[32][64];    // (k + 1/2)(2n - 127.5) pi / 64
    DirectBanks() {
        auto q16 = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
        for (int k = 0; k < 32; ++k) {
            for (int n = 0; n < 64; ++n) {
                aCos[k][n] = q16(std::cos(kPi * (k + 0.5) * (2 * n - 0.5) / 64));
                aSin[k][n] = q16(std::sin(kPi * (k + 0.5) * (2 * n - 0.5) / 64));
                dCos[k][n] = q16(std::cos(kPi * (k + 0.5) * (2 * n - 127.5) / 64));
                dSin[k][n] = q16(std::sin(kPi * (k + 0.5) * (2 * n - 127.5) / 64));
            }
        }
        for (int k = 0; k < 64; ++k) {
            for (int n = 0; n < 128; ++n) {
                sCos[k][n] = q16(std::cos(kPi * (k + 0.5) * (2 * n - 255) / 128));
                sSin[k][n] = q16(std::sin(kPi * (k + 0.5) * (2 * n - 255) / 128));
            }
        }
    }
    static int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
    void Analysis(const int16_t* c, int32_t* x, const int32_t* in, int32_t* outRe, int32_t* outIm) const {
        for (int slot = 0; slot < kSbrSlots; ++slot) {
            std::memmove(x + 32, x, 288 * sizeof(int32_t));
            for (int n = 0; n < 32; ++n) x[31 - n] = in[32 * slot + n];
            int64_t u[64];
            for (int n = 0; n < 64; ++n) {
                u[n] = 0;
                for (int j = 0; j < 5; ++j) u[n] += (static_cast<int64_t>(x[n + 64 * j]) * c[2 * (n + 64 * j)]) >> 16;
            }
            for (int k = 0; k < 64; ++k) {
                int64_t sr = 0, si = 0;
                // For bands 32 to 63 the loop condition is false from the start: the sums stay 0,
                // zeros are stored, and the 32-row tables are not read past their end.
                for (int n = 0; k < 32 && n < 64; ++n) {
                    sr += u[n] * aCos[k][n];
                    si += u[n] * aSin[k][n];
                }
                // Scale: the input is at 2^13, the Q15 window cut by 16 bits leaves 2^12, the Q16
                // rotation makes 2^28, and 17 bits off leave 2^11. As the model carries a factor 2
                // that this sum lacks, the result is 2^10 times the model's.
                outRe[64 * slot + k] = Sat(sr >> 17);
                outIm[64 * slot + k] = Sat(si >> 17);
            }
        }
    }
    void Synthesis(const int16_t* c, int32_t* v, const int32_t* re, const int32_t* im, int bands, int16_t* out) const {
        const bool full = bands == 64;
        const int m = bands, len = 20 * m;
        for (int slot = 0; slot < kSbrSlots; ++slot) {
            std::memmove(v + 2 * m, v, (len - 2 * m) * sizeof(int32_t));
            for (int n = 0; n < 2 * m; ++n) {
                int64_t sum = 0;
                for (int k = 0; k < m; ++k) {
                    const int64_t cr = full ? sCos[k][n] : dCos[k][n], ci = full ? sSin[k][n] : dSin[k][n];
                    sum += re[64 * slot + k] * cr - im[64 * slot + k] * ci;
                }
                // Bands at 2^10 times a Q16 rotation are at 2^26; 19 bits off leave 2^7, which is
                // 2^13 divided by the bank's factor 64. Saturation comes before the value enters
                // the history, so a clipped value is kept for ten slots.
                v[n] = Sat(sum >> 19);
            }
            for (int n = 0; n < m; ++n) {
                int64_t acc = 0;
                for (int i = 0; i < 10; ++i) {
                    const int vi = (i & 1) ? 4 * m * (i / 2) + 3 * m + n : 4 * m * (i / 2) + n;
                    acc += (static_cast<int64_t>(v[vi]) * c[(full ? 1 : 2) * (n + m * i)]) >> 15;
                }
                // Adding half of 2^13 before the shift rounds to nearest: 12288, which stands for
                // 1.5, gives 2. The clamp must come before the narrowing to int16, or loud output
                // would wrap.
                out[m * slot + n] = static_cast<int16_t>(std::clamp<int64_t>((acc + 4096) >> 13, -32768, 32767));
            }
        }
    }
};

// Random frames through the banks and their direct sums, histories carried
// over four frames: the largest difference in units of full scale (the
// largest direct value for the analysis, 32768 for the PCM output, or the
// unclipped output's scale where the inputs overdrive it).
TEST(SbrQmf, FastBanksAgreeWithTheDirectSums) {
    Fixture f;
    ASSERT_NE(f.s->set, nullptr);
    static const DirectBanks direct;
    struct Case {
        const char* what;
        int32_t amplitude;  // of the random input: core samples, or QMF values
    };
    const Case cases[] = {{"quiet", 1 << 20}, {"loud", 1 << 27}, {"at the limits (outputs clip)", INT32_MAX}};
    std::mt19937 rng(2026);
    for (const Case& c : cases) {
        std::uniform_int_distribution<int32_t> value(-c.amplitude, c.amplitude);
        std::vector<int32_t> ahFast(320, 0), ahDirect(320, 0);
        std::vector<int32_t> shFast[2], shDirect[2];
        for (int b = 0; b < 2; ++b) shFast[b] = shDirect[b] = std::vector<int32_t>(1280, 0);
        double analysisPeak = 0, analysisErr = 0, synthesisErr[2] = {0, 0};
        for (int frame = 0; frame < 4; ++frame) {
            std::vector<int32_t> in(1024);
            // Core samples are PCM16 x 2^13: the loudest case is clamped to that range.
            for (int32_t& x : in) x = std::clamp<int32_t>(value(rng), -32768 * 8192, 32767 * 8192);
            std::vector<int32_t> reF(32 * 64), imF(32 * 64), reD(32 * 64), imD(32 * 64);
            Mpeg4Sbr_QmfAnalysis(f.s->window, ahFast.data(), in.data(), reF.data(), imF.data());
            direct.Analysis(f.s->window, ahDirect.data(), in.data(), reD.data(), imD.data());
            for (size_t i = 0; i < reF.size(); ++i) {
                analysisPeak = std::max({analysisPeak, std::fabs(double(reD[i])), std::fabs(double(imD[i]))});
                analysisErr =
                    std::max({analysisErr, std::fabs(double(reF[i]) - reD[i]), std::fabs(double(imF[i]) - imD[i])});
            }
            std::vector<int32_t> re(32 * 64), im(32 * 64);
            // The synthesis gets fresh random bands instead of the analysis output, so it can be
            // driven to the int32 limits and an analysis error cannot show up as a synthesis one.
            for (size_t i = 0; i < re.size(); ++i) re[i] = value(rng), im[i] = value(rng);
            for (int b = 0; b < 2; ++b) {
                const int bands = b ? 32 : 64;
                std::vector<int16_t> outF(32 * bands), outD(32 * bands);
                Mpeg4Sbr_QmfSynthesis(f.s->window, shFast[b].data(), re.data(), im.data(), bands, outF.data());
                direct.Synthesis(f.s->window, shDirect[b].data(), re.data(), im.data(), bands, outD.data());
                for (size_t i = 0; i < outF.size(); ++i) {
                    synthesisErr[b] = std::max(synthesisErr[b], std::fabs(double(outF[i]) - outD[i]));
                }
            }
        }
        // QMF values of 2^27 already give full-scale PCM; beyond that the sums
        // saturate and the scale is what the output would be unclipped.
        const double scale = 32768 * std::max(1.0, c.amplitude / double(1 << 27));
        // For the first two cases the scale is 32768, so the bound of 1e-4 allows a difference of
        // 3 LSB. INT32_MAX is about 16 times 2^27, which gives a scale near 524288 and allows 52
        // LSB.
        const double a = analysisErr / analysisPeak, s64 = synthesisErr[0] / scale, s32 = synthesisErr[1] / scale;
        std::printf(
            "fast against direct, %s: analysis %.2e, synthesis 64 bands %.2e (%.0f LSB), 32 bands %.2e "
            "(%.0f LSB) of full scale\n",
            c.what, a, s64, synthesisErr[0], s32, synthesisErr[1]);
        EXPECT_LE(a, 1e-4) << c.what;
        EXPECT_LE(s64, 1e-4) << c.what;
        EXPECT_LE(s32, 1e-4) << c.what;
    }
}

// A prototype the banks reconstruct with: Hann-windowed sinc, crossover
// power-complementary (cutoff 1.17/256), the taps' sign turned in every odd
// block of 128 as the banks' folding expects, sum of magnitudes 64; Q15.
void ReconstructingWindow(int16_t* w) {
    double p[640], sum = 0;
    for (int i = 0; i < 640; ++i) {
        const double t = i - 320.0;
        const double a = kPi * t * 1.17 / 128;
        // The centre tap, i = 320, has t = 0 and a = 0, so the sinc's limit of 1 replaces 0 / 0.
        // At i = 0 the Hann factor is 0.5 + 0.5 * cos(-pi) = 0.
        p[i] = (t == 0 ? 1 : std::sin(a) / a) * (0.5 + 0.5 * std::cos(kPi * t / 320));
        sum += p[i];
    }
    for (int i = 0; i < 640; ++i) {
        // Blocks 1 and 3 are negated; the centre tap lies in block 2 and stays positive. Dividing
        // by sum makes the scale independent of the cutoff, and the largest tap comes to roughly
        // 0.58, which fits Q15.
        w[i] = static_cast<int16_t>(std::lround(((i / 128) & 1 ? -64 : 64) * p[i] / sum * 32768));
    }
}

constexpr int kOutputDelaySlots = kSbrKeptSlots - kSbrHfAdj;

struct Fit {
    int delay;
    double snr, gain;
};

// Best delay, gain and SNR of y (every step-th sample) against x.
Fit Reconstruction(const std::vector<double>& x, const std::vector<double>& y, int step) {
    Fit best{0, -1e9, 0};
    for (int d = 0; d < 1400; ++d) {
        double xy = 0, yy = 0, xx = 0;
        size_t end = 0;
        // Starts at input sample 2048 to leave out the filters' start-up. With step 2 (64 bands,
        // twice the output rate) input sample i is compared with y[2 * i + d].
        for (size_t i = 2048; step * i + d < y.size() && i < x.size(); ++i) {
            const double v = y[step * i + d];
            xy += x[i] * v;
            yy += v * v;
            xx += x[i] * x[i];
            end = i;
        }
        // No overlap at this delay, or only silence: skipped, which also avoids dividing by 0.
        if (end == 0 || yy == 0) continue;
        // The g that minimises the squared error of x - g * y. For y = 0.5 * x it is 2, and the
        // gain reported is its inverse, 0.5.
        const double g = xy / yy;
        double err = 0;
        for (size_t i = 2048; i <= end; ++i) err += (x[i] - g * y[step * i + d]) * (x[i] - g * y[step * i + d]);
        const double snr = SnrDb(xx, err);
        if (snr > best.snr) best = {d, snr, 1 / g};
    }
    return best;
}

struct RoundTrip {
    Fit fixed, model;
    double fixedAgainstModel;
};

// The core through analysis and synthesis (bands 64 or 32), fixed and model.
RoundTrip CoreRoundTrip(Mpeg4SbrState* s, int bands) {
    constexpr int kFrames = 6;
    const std::vector<int16_t> pcm = Signal(kFrames, 7);
    std::vector<double> x(pcm.begin(), pcm.end()), fixedOut, modelOut;
    Model model(s->window);
    const int per = bands == 64 ? 2048 : 1024;
    // The module plays each slot six slots late (the rows the high band needs).
    modelOut.assign(static_cast<size_t>(kOutputDelaySlots * bands), 0.0);
    for (int frame = 0; frame < kFrames; ++frame) {
        std::vector<int16_t> out(per);
        Mpeg4Sbr_SynthesizeChannel(s, 0, &pcm[1024 * frame], out.data(), bands == 32);
        fixedOut.insert(fixedOut.end(), out.begin(), out.end());
        for (int t = 0; t < 32; ++t) {
            Cx X[64] = {};
            model.Analysis(&x[1024 * frame + 32 * t], X);
            double y[64];
            model.Synthesis(X, bands, y);
            modelOut.insert(modelOut.end(), y, y + bands);
        }
    }
    // The leading zeros put the model in step with the module: six slots are 384 samples at 64
    // bands and 192 at 32. This drops the same number from the end, so the two outputs can be
    // compared index by index.
    modelOut.resize(fixedOut.size());
    RoundTrip r{};
    r.fixed = Reconstruction(x, fixedOut, bands / 32);
    r.model = Reconstruction(x, modelOut, bands / 32);
    double sig = 0, err = 0;
    for (size_t i = 0; i < fixedOut.size(); ++i) {
        sig += modelOut[i] * modelOut[i];
        err += (fixedOut[i] - modelOut[i]) * (fixedOut[i] - modelOut[i]);
    }
    r.fixedAgainstModel = SnrDb(sig, err);
    return r;
}

TEST(SbrQmf, CoreThroughAnalysisAndSynthesisComesBack) {
    for (int own = 0; own < 2; ++own) {
        for (int bands : {32, 64}) {
            Fixture f;
            ASSERT_NE(f.s->set, nullptr);
            // Must come after Fixture has reset the state and before CoreRoundTrip, whose Model
            // copies the window. A new Fixture per pass starts again from the set's own window.
            if (own) ReconstructingWindow(f.s->window);
            const RoundTrip r = CoreRoundTrip(f.s.get(), bands);
            std::printf("QMF reconstruction, %d bands, %s: delay %d, %.1f dB, gain %.3f; double model delay %d, "
                        "%.1f dB, gain %.3f; fixed against model %.1f dB\n",
                        bands, own ? "reconstructing window" : "the set's window", r.fixed.delay, r.fixed.snr,
                        r.fixed.gain, r.model.delay, r.model.snr, r.model.gain, r.fixedAgainstModel);
            EXPECT_EQ(r.fixed.delay, r.model.delay);
            EXPECT_NEAR(r.fixed.snr, r.model.snr, 1.0);
            EXPECT_GT(r.fixedAgainstModel, 75.0);
            if (own) {
                EXPECT_GT(r.model.snr, 35.0);
                EXPECT_EQ(r.model.delay, (bands == 64 ? 578 : 289) + kOutputDelaySlots * bands);
            } else {
                // The set's prototype: near-perfect reconstruction at unity gain.
                EXPECT_GT(r.model.snr, 71.0);
                EXPECT_GT(r.fixed.snr, 70.0);
                EXPECT_NEAR(r.fixed.gain, 1.0, 1e-3);
                EXPECT_EQ(r.fixed.delay, (bands == 64 ? 578 : 289) + kOutputDelaySlots * bands);
            }
        }
    }
}

}  // namespace
