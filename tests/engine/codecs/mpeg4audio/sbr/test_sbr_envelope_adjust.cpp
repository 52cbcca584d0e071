// High-band adjustment: the mantissa/exponent arithmetic, the whole
// adjustment against a double-precision model over two frames (smoothing,
// envelopes past the frame end, coupling), and what it must produce: the
// target energy of a flat envelope, the limiter's cap, a sinusoid at its
// band's centre and the noise floor's level.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/sbr/sbr_envelope_adjust.h"
#include "engine/codecs/mpeg4audio/sbr/sbr_hf.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/sbr_ps_test_writer.h"

namespace {

using Cx = std::complex<double>;
constexpr int kRateIndex = 4;
constexpr double kUnit = 1 << kSbrEnergyShift;  // matrix energy of 1 in the unscaled bank

double Db(double x) { return 10 * std::log10(x); }

// Takes positive x. frexp gives a fraction in [0.5, 1), kept here as a 40-bit integer: 3 is 0.75 *
// 2^2, so the mantissa is 0.75 * 2^40 and the exponent 2 - 40 = -38.
SbrMx FromDouble(double x) {
    int ex;
    const double f = std::frexp(x, &ex);
    return SbrMx_Make(static_cast<uint64_t>(std::ldexp(f, 40)), ex - 40);
}

TEST(SbrAdjust, MantissaArithmeticMatchesDouble) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-40, 40);
    double worst = 0;
    for (int i = 0; i < 2000; ++i) {
        const double x = std::exp2(u(rng)), y = std::exp2(u(rng));
        const SbrMx a = FromDouble(x), b = FromDouble(y);
        // The operands are read back before the expected results are computed, so the rounding of
        // the conversion isn't charged to the operations.
        const double ax = SbrMx_ToDouble(a), by = SbrMx_ToDouble(b);
        const double got[4] = {SbrMx_ToDouble(SbrMx_Mul(a, b)), SbrMx_ToDouble(SbrMx_Div(a, b)),
                               SbrMx_ToDouble(SbrMx_Add(a, b)), SbrMx_ToDouble(SbrMx_Sqrt(a))};
        const double want[4] = {ax * by, ax / by, ax + by, std::sqrt(ax)};
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(got[k] / want[k] - 1));
        EXPECT_EQ(SbrMx_Less(a, b), ax < by);
    }
    std::printf("mantissa arithmetic against double: worst relative error %.2e\n", worst);
    EXPECT_LT(worst, 1.0 / 16384);
    // Division by a zero mantissa has to give a huge value, not a trap or zero.
    EXPECT_EQ(SbrMx_ToDouble(SbrMx_Div(SbrMx_Make(3, 0), SbrMx{0, 0})) > 1e20, true);
    EXPECT_EQ(SbrMx_Apply(1000, SbrMx_Make(3, -1)), 1500);
    // -2^30 times 5 doesn't fit in 32 bits, so Apply has to saturate.
    EXPECT_EQ(SbrMx_Apply(INT32_MIN / 2, SbrMx_Make(5, 0)), INT32_MIN);
}

// What one frame of a channel carries.
struct FrameSpec {
    // The first numEnv + 1 borders are used, so at most three envelopes fit. transient is the
    // index of an envelope, -1 for none, and bit i of sinusoids puts a tone in high-resolution
    // band i.
    int numEnv;
    uint8_t borders[4];
    int8_t transient;
    int8_t env[3];      // envelope value, 1.5 dB steps, every band
    int8_t peakBand;    // high-resolution band raised by peak (-1: none)
    int8_t peak;
    int8_t noise;       // noise floor value
    uint64_t sinusoids;
};

struct Case {
    const char* name;
    // limiterBands 0 makes the whole range one limiter band. interpolFreq 1 measures energy per
    // QMF band instead of per envelope band, and smoothingMode 0 turns smoothing on.
    uint8_t limiterBands, limiterGains, interpolFreq, smoothingMode;
    bool coupled;
    FrameSpec frames[2];
};

// The adjustment in double precision, frame after frame, for one channel.
struct Model {
    std::vector<double> g, q, sn;   // last envelope's levels per band
    // These run on across frames as the codec's own state does. noiseIndex moves once per band and
    // row, sineIndex once per row, and carry counts the rows that the last frame wrote past its
    // end.
    int noiseIndex = 0, sineIndex = 0, carry = 0;
    std::vector<Cx> carried;        // high band of the rows past the last frame's end
    bool transientLast = false, started = false;
    // One bit per QMF band, not per envelope band: the tones that sounded in the last envelope of
    // the previous frame.
    uint64_t sineMap = 0;
    // Must be set before Run; Rig::Init points it at the table inside the state.
    const int16_t (*noiseTable)[2];

    // Replaces the generated band in y with the adjusted one. level and balance are null for an
    // uncoupled channel; for a pair both are given and left picks the side. The frames must come
    // in order, since each one uses what the last one left.
    void Run(const SbrChannel& c, const SbrChannel* level, const SbrChannel* balance, bool left,
             std::vector<Cx>& y) {
        const SbrFrequencyTables& t = c.tables;
        const SbrGrid& gr = c.grid;
        const int kx = t.kx, M = t.m;
        const bool reset = !started;
        // The first frame has no earlier levels. reset stays set for all of its envelopes, so none
        // of them is smoothed.
        if (reset) {
            g.assign(M, 0);
            q.assign(M, 0);
            sn.assign(M, 0);
        }
        started = true;
        auto at = [&](int row, int k) -> Cx& { return y[64 * (kSbrHfAdj + row) + k]; };
        auto write = [&](int row, const std::vector<double>& G, const std::vector<double>& Q,
                         const std::vector<double>& S) {
            for (int m = 0; m < M; ++m) {
                const int k = kx + m;
                Cx v = at(row, k) * G[m];
                // The index moves before it is read, so a new model starts with entry 1. It also
                // moves for bands that carry a tone and use no noise; skipping those would shift
                // the noise of every band after them.
                noiseIndex = (noiseIndex + 1) & 511;
                if (S[m] != 0) {
                    const double sign = (k & 1) ? -1 : 1;
                    // The four phases of a tone, a quarter turn apart. Odd QMF bands turn the
                    // other way.
                    const Cx phi[4] = {Cx(1, 0), Cx(0, sign), Cx(-1, 0), Cx(0, -sign)};
                    v += S[m] * phi[sineIndex];
                } else {
                    v += Q[m] * Cx(noiseTable[noiseIndex][0], noiseTable[noiseIndex][1]) / 32768.0;
                }
                at(row, k) = v;
            }
            for (int k = kx + M; k < 64; ++k) at(row, k) = 0;
            sineIndex = (sineIndex + 1) & 3;
        };
        // Rows before the first border belong to the previous frame's last envelope and take its
        // carried samples; rows no envelope covers become zero. This comes before the envelopes
        // and leaves their rows alone, so the energies below are still measured on the generated
        // band.
        for (int row = 0; row < kSbrSlots; ++row) {
            if (row < gr.borders[0] && row < carry) {
                for (int k = kx; k < 64; ++k) at(row, k) = carried[64 * row + k];
            } else if (row < gr.borders[0] || row >= gr.borders[gr.numEnv]) {
                for (int k = kx; k < 64; ++k) at(row, k) = 0;
            }
        }
        const int lb = c.header.limiterBands;
        std::vector<int> lim;
        if (lb == 0) {
            lim = {kx, kx + M};
        } else {
            // nLimiter bands have nLimiter + 1 edges, hence the extra element.
            lim.assign(t.limiter[lb - 1], t.limiter[lb - 1] + t.nLimiter[lb - 1] + 1);
        }
        const double limGain[4] = {0.70795, 1.0, 1.41254, 1e10};
        // The last band that starts at or below k. Anything past the table stays in its last band.
        auto bandOf = [](const uint8_t* b, int n, int k) {
            int i = 0;
            while (i + 1 < n && k >= b[i + 1]) ++i;
            return i;
        };
        uint64_t map = 0;
        for (int l = 0; l < gr.numEnv; ++l) {
            const uint8_t* table = gr.freqRes[l] ? t.high : t.low;
            const int n = gr.freqRes[l] ? t.nHigh : t.nLow;
            // The second noise floor applies from the first envelope that starts at its border or
            // later.
            const int nq = (gr.numNoise == 2 && gr.borders[l] >= gr.noiseBorders[1]) ? 1 : 0;
            // False for the transient envelope, and for a first envelope that follows a frame
            // whose last envelope was the transient one. Such an envelope gets no noise and no
            // smoothing.
            const bool delta = !(l == gr.transientEnv || (l == 0 && transientLast));
            const int r0 = gr.borders[l], r1 = gr.borders[l + 1];
            map = 0;
            for (int i = 0; i < t.nHigh; ++i) {
                const int centre = (t.high[i] + t.high[i + 1]) / 2;
                // A new tone waits for the transient envelope; one that was already sounding at
                // the same centre goes on from the first. With transientEnv at -1 the test holds
                // for every envelope, so new tones start at once.
                if ((c.sinusoids >> i & 1) && (l >= gr.transientEnv || (sineMap >> centre & 1))) map |= 1ull << centre;
            }
            std::vector<double> eo(M), ec(M), qo(M), G2(M), QM2(M), SM2(M);
            std::vector<bool> inBand(M);
            for (int m = 0; m < M; ++m) {
                const int k = kx + m, b = bandOf(table, n, k), nb = bandOf(t.noise, t.nNoise, k);
                if (!balance) {
                    eo[m] = 64 * kUnit * std::exp2(c.envelope[l][b] / 2.0);
                    // The ratio of noise to signal energy: value 6 gives 1, value 12 gives 1/64.
                    qo[m] = std::exp2(6 - c.noise[nq][nb]);
                } else {
                    // 48 is the centre and the two sides add up to twice the level. The rig's
                    // balance of 54 gives pan -1.5, so the left gets 2 / (1 + 2^-1.5) = 1.48 times
                    // the level's energy and the right 0.52 times.
                    const double pan = (48 - balance->envelope[l][b]) / 4.0;
                    eo[m] = 64 * kUnit * std::exp2(level->envelope[l][b] / 2.0 + 1) / (1 + std::exp2(left ? pan : -pan));
                    // The same split for the noise, centred on 12. A balance of 10 gives npan 2: 2
                    // / 5 = 0.4 for the left and 1.6 for the right.
                    const double npan = 12 - balance->noise[nq][nb];
                    qo[m] = std::exp2(6 - level->noise[nq][nb] + 1) / (1 + std::exp2(left ? npan : -npan));
                }
                // Set for every QMF band of an envelope band that holds a tone, not just for the
                // tone's own band.
                for (int x = table[b]; x < table[b + 1]; ++x) inBand[m] = inBand[m] || (map >> x & 1);
                int lo = k, hi = k + 1;
                if (!c.header.interpolFreq) {
                    lo = table[b];
                    hi = table[b + 1];
                }
                double sum = 0;
                for (int row = r0; row < r1; ++row) {
                    for (int x = lo; x < hi; ++x) sum += std::norm(at(row, x));
                }
                ec[m] = r1 > r0 ? sum / ((r1 - r0) * (hi - lo)) : 0;
                // The added unit keeps the ratio finite when the generated band is silent.
                const double ratio = eo[m] / (ec[m] + kUnit);
                // The target splits into 1 / (1 + qo) and qo / (1 + qo). Without a tone the
                // generated band takes the first share and noise the second. With one, the tone
                // takes the first and the generated band is cut to the second. Where noise is off
                // and there is no tone, the generated band gets the whole target.
                G2[m] = inBand[m] ? ratio * qo[m] / (1 + qo[m]) : ratio / (1 + (delta ? qo[m] : 0));
                QM2[m] = eo[m] * qo[m] / (1 + qo[m]);
                SM2[m] = (map >> k & 1) ? eo[m] / (1 + qo[m]) : 0;
            }
            for (size_t j = 0; j + 1 < lim.size(); ++j) {
                const int lo = lim[j] - kx, hi = lim[j + 1] - kx;
                double so = 0, sc = 0;
                for (int m = lo; m < hi; ++m) {
                    so += eo[m];
                    sc += ec[m];
                }
                const double lg = limGain[c.header.limiterGains];
                // The largest power gain is the limiter band's mean gain, so / sc, times the
                // squared limiter gain. It ends at 1e10, also when the band is silent and the
                // ratio has no value.
                const double gmax2 = std::min(1e10, sc > 0 ? lg * lg * so / sc : 1e300);
                double den = 0;
                for (int m = lo; m < hi; ++m) {
                    if (G2[m] > gmax2) {
                        // The noise is cut by the same factor as the gain. It has to come first,
                        // because the next line overwrites the gain the factor is taken from.
                        QM2[m] *= gmax2 / G2[m];
                        G2[m] = gmax2;
                    }
                    // The energy the limited levels will really give; noise is counted just where
                    // it will be written.
                    den += ec[m] * G2[m] + SM2[m] + (SM2[m] == 0 && delta ? QM2[m] : 0);
                }
                // Makes up for the energy lost to limiting, by one factor for the whole limiter
                // band so its shape stays. The cap of 1.584893 squared is 2.51 in power, or 4 dB.
                const double boost2 = std::min(1.584893 * 1.584893, den > 0 ? so / den : 1e300);
                for (int m = lo; m < hi; ++m) {
                    G2[m] *= boost2;
                    QM2[m] *= boost2;
                    SM2[m] *= boost2;
                }
            }
            std::vector<double> G(M), Q(M), S(M);
            for (int m = 0; m < M; ++m) {
                G[m] = std::sqrt(G2[m]);
                S[m] = std::sqrt(SM2[m]);
                Q[m] = (SM2[m] > 0 || !delta) ? 0 : std::sqrt(QM2[m]);
            }
            const bool smooth = !reset && c.header.smoothingMode == 0 && delta;
            const double w[4] = {0.3333, 0.6348, 0.8530, 0.9682};
            for (int row = r0; row < r1; ++row) {
                const int j = row - r0;
                // The first four rows glide from the previous envelope's levels. From 1 to 2 the
                // gains are 1.33, 1.63, 1.85 and 1.97, then 2. Tones aren't smoothed.
                if (smooth && j < 4) {
                    std::vector<double> Gs(M), Qs(M);
                    for (int m = 0; m < M; ++m) {
                        Gs[m] = w[j] * G[m] + (1 - w[j]) * g[m];
                        // A band without noise now stays without it; the old noise level doesn't
                        // fade out into it.
                        Qs[m] = Q[m] != 0 ? w[j] * Q[m] + (1 - w[j]) * q[m] : 0;
                    }
                    write(row, Gs, Qs, S);
                } else {
                    write(row, G, Q, S);
                }
            }
            // The unsmoothed levels are kept, so the next envelope starts from this one's goal
            // even if it was shorter than four rows.
            g = G;
            q = Q;
            sn = S;
        }
        // Updated after all envelopes: inside the loop sineMap has to mean the previous frame.
        sineMap = map;
        // A last border 4 rows past kSbrSlots leaves 4 rows. They are already adjusted and open
        // the next frame unchanged. The buffer holds kSbrCarrySlots rows, so a border may not lie
        // farther out than that.
        carry = std::max(0, gr.borders[gr.numEnv] - kSbrSlots);
        carried.assign(64 * kSbrCarrySlots, 0);
        for (int row = 0; row < carry; ++row) {
            for (int k = 0; k < 64; ++k) carried[64 * row + k] = at(kSbrSlots + row, k);
        }
        transientLast = gr.transientEnv == gr.numEnv - 1;
    }
};

struct Rig {
    std::unique_ptr<Mpeg4SbrState> s{new Mpeg4SbrState};
    int channels = 1;
    Model model[2];
    std::mt19937 rng{17};

    bool Init(const Case& cs) {
        const CodecTableSet* set = TestCodecTables("mpeg4-sbr-ps");
        // A missing table set or a failed reset returns false, so the caller's check fails and the
        // state is not used.
        if (!set || Mpeg4Sbr_Reset(s.get(), set, kRateIndex) != 0) return false;
        channels = cs.coupled ? 2 : 1;
        for (int ch = 0; ch < channels; ++ch) {
            SbrChannel& c = s->ch[ch];
            c.header = SbrHeader{0, 5, 9, 0, 2, 1, 2, cs.limiterBands, cs.limiterGains, cs.interpolFreq,
                                 cs.smoothingMode};
            if (Mpeg4Sbr_DeriveTables(c.header, kRateIndex, &c.tables) != 1) return false;
            c.headerKey = 0x10000 | 77;
            // 1 marks the level channel, 2 the balance channel and 0 a channel on its own.
            c.coupled = cs.coupled ? static_cast<uint8_t>(ch + 1) : 0;
            // Points into the state the rig owns, after Reset has run on it.
            model[ch].noiseTable = s->noiseTable;
        }
        return true;
    }
    void SetFrame(const FrameSpec& f) {
        for (int ch = 0; ch < channels; ++ch) {
            SbrChannel& c = s->ch[ch];
            SbrGrid& g = c.grid;
            g = SbrGrid{};
            g.frameClass = kSbrFixVar;
            g.numEnv = static_cast<uint8_t>(f.numEnv);
            std::copy(f.borders, f.borders + f.numEnv + 1, g.borders);
            g.transientEnv = f.transient;
            // With several envelopes the first noise floor covers the first envelope and the
            // second floor all the others.
            g.numNoise = f.numEnv > 1 ? 2 : 1;
            g.noiseBorders[0] = g.borders[0];
            g.noiseBorders[1] = g.borders[g.numNoise == 2 ? 1 : f.numEnv];
            g.noiseBorders[2] = g.borders[f.numEnv];
            for (int l = 0; l < f.numEnv; ++l) {
                // Envelopes alternate between the high- and the low-resolution table, so a case
                // with two of them runs both. A peak is added in the high-resolution ones alone,
                // as its band number refers to that table.
                g.freqRes[l] = static_cast<uint8_t>(l & 1 ? 0 : 1);
                const int n = g.freqRes[l] ? c.tables.nHigh : c.tables.nLow;
                for (int b = 0; b < n; ++b) {
                    // The balance channel: a pan of 6 steps off the centre.
                    int v = ch == 1 ? 54 : f.env[l];
                    if (ch == 0 && g.freqRes[l] && b == f.peakBand) v += f.peak;
                    c.envelope[l][b] = static_cast<int8_t>(v);
                }
            }
            for (int q = 0; q < 2; ++q) {
                for (int b = 0; b < c.tables.nNoise; ++b) c.noise[q][b] = static_cast<int8_t>(ch == 1 ? 10 : f.noise);
            }
            c.sinusoids = ch == 0 ? f.sinusoids : 0;
        }
    }
    // A generated high band with a tilted spectrum, or silence.
    void Fill(std::vector<int32_t>& re, std::vector<int32_t>& im, bool silent) {
        std::normal_distribution<double> n(0, 1);
        re.assign(64 * kSbrRows, 0);
        im.assign(64 * kSbrRows, 0);
        for (int row = 0; row < kSbrRows; ++row) {
            for (int k = 0; k < 64; ++k) {
                // Silence starts at kx; the bands below keep their noise. The random numbers are
                // drawn in either case.
                const double a = silent && k >= s->ch[0].tables.kx ? 0 : 3e5 * std::exp(-0.05 * k);
                re[64 * row + k] = static_cast<int32_t>(std::lround(a * n(rng)));
                im[64 * row + k] = static_cast<int32_t>(std::lround(a * n(rng)));
            }
        }
    }
};

std::vector<Cx> ToCx(const std::vector<int32_t>& re, const std::vector<int32_t>& im) {
    std::vector<Cx> y(re.size());
    for (size_t i = 0; i < re.size(); ++i) y[i] = Cx(re[i], im[i]);
    return y;
}

// Two frames through the adjustment and the model; SNR of the high band.
double AgainstModel(const Case& cs) {
    Rig rig;
    // The negative results for a failed setup here and for a missing signal below fall under the
    // test's threshold, so neither can pass as a match.
    if (!rig.Init(cs)) return -1;
    double sig = 0, err = 0;
    for (const FrameSpec& f : cs.frames) {
        // Sets both channels before either is adjusted: each side of a coupled pair needs the
        // level and the balance of the same frame.
        rig.SetFrame(f);
        for (int ch = 0; ch < rig.channels; ++ch) {
            std::vector<int32_t> re, im;
            rig.Fill(re, im, false);
            // Copied before the adjustment, which overwrites re and im; the model has to start
            // from the same input.
            std::vector<Cx> want = ToCx(re, im);
            SbrChannel& c = rig.s->ch[ch];
            Mpeg4Sbr_AdjustHighBand(rig.s.get(), &c, re.data(), im.data());
            const SbrChannel* level = cs.coupled ? &rig.s->ch[0] : nullptr;
            const SbrChannel* balance = cs.coupled ? &rig.s->ch[1] : nullptr;
            rig.model[ch].Run(c, level, balance, ch == 0, want);
            // Runs on past the frame's own rows, so what an envelope writes beyond the frame end
            // is compared too, as are the bands above the range.
            for (int row = kSbrHfAdj; row < kSbrRows; ++row) {
                for (int k = c.tables.kx; k < 64; ++k) {
                    const Cx got(re[64 * row + k], im[64 * row + k]);
                    sig += std::norm(want[64 * row + k]);
                    err += std::norm(got - want[64 * row + k]);
                }
            }
        }
    }
    return sig > 0 ? Db(sig / std::max(err, 1e-30)) : -2;
}

// One envelope over 32 rows at value 20, noise value 12 (1/64 of the signal energy), no transient,
// peak or tone.
const FrameSpec kPlain = {1, {0, 32}, -1, {20}, -1, 0, 12, 0};

TEST(SbrAdjust, MatchesTheDoubleModelOverTwoFrames) {
    // The second frame of each case shows what the first left behind: levels to smooth from, rows
    // past the end, running tones. In the transient case the first frame ends at 36 and the next
    // starts at 4, and its transient is the last envelope, so it also affects the next frame's
    // first.
    const Case cases[] = {
        {"flat, one envelope, no smoothing", 2, 2, 1, 1, false, {kPlain, {1, {0, 32}, -1, {26}, -1, 0, 12, 0}}},
        {"smoothed step up, band energies", 2, 2, 0, 0, false, {kPlain, {2, {0, 16, 32}, -1, {30, 14}, -1, 0, 6, 0}}},
        {"limited peak, one limiter band", 0, 0, 1, 0, false, {{1, {0, 32}, -1, {10}, 3, 40, 10, 0}, kPlain}},
        {"peak, 3 bands per octave", 3, 1, 1, 0, false, {{2, {0, 12, 32}, -1, {10, 16}, 2, 30, 4, 0}, kPlain}},
        {"past the frame end, transient", 1, 2, 1, 0, false,
         {{2, {0, 20, 36}, 1, {20, 28}, -1, 0, 8, 0x12}, {2, {4, 18, 32}, 0, {22, 18}, -1, 0, 8, 0x12}}},
        {"sinusoids, smoothed", 2, 3, 1, 0, false, {{1, {0, 32}, -1, {24}, -1, 0, 14, 0x5}, {1, {0, 32}, -1, {18}, -1, 0, 14, 0x7}}},
        {"coupled pair", 2, 2, 1, 0, true, {kPlain, {2, {0, 16, 32}, -1, {24, 20}, -1, 0, 9, 0}}},
    };
    for (const Case& cs : cases) {
        const double snr = AgainstModel(cs);
        std::printf("adjustment against the double model, %s: %.1f dB\n", cs.name, snr);
        EXPECT_GT(snr, 60.0) << cs.name;
    }
}

// Energy per band over the envelope's rows (whole rows of the frame).
std::vector<double> BandEnergies(const std::vector<int32_t>& re, const std::vector<int32_t>& im, int r0, int r1) {
    std::vector<double> e(64, 0);
    for (int row = r0; row < r1; ++row) {
        for (int k = 0; k < 64; ++k) {
            const int i = 64 * (kSbrHfAdj + row) + k;
            e[k] += std::norm(Cx(re[i], im[i]));
        }
    }
    // A mean over the rows, so the result compares directly with Target. r1 must be above r0.
    for (double& v : e) v /= (r1 - r0);
    return e;
}

// The model's uncoupled envelope energy: value 20 gives 64 * 2^10 = 65536 units, and one step is a
// factor of 2^0.5, about 1.5 dB.
double Target(int env) { return 64 * kUnit * std::exp2(env / 2.0); }

TEST(SbrAdjust, FlatEnvelopeGivesTheTargetEnergyPerBand) {
    for (int interpol = 0; interpol < 2; ++interpol) {
        Rig rig;
        // Limiter gain index 3 is practically no limit and smoothing is off, so nothing but the
        // envelope sets the level.
        ASSERT_TRUE(rig.Init({"", 2, 3, static_cast<uint8_t>(interpol), 1, false, {}}));
        FrameSpec f = kPlain;
        f.noise = 30;  // a floor 144 dB down
        rig.SetFrame(f);
        std::vector<int32_t> re, im;
        rig.Fill(re, im, false);
        Mpeg4Sbr_AdjustHighBand(rig.s.get(), &rig.s->ch[0], re.data(), im.data());
        const SbrFrequencyTables& t = rig.s->ch[0].tables;
        const std::vector<double> e = BandEnergies(re, im, 0, 32);
        double worst = 0;
        // Per QMF band, or per band of the envelope's table.
        for (int b = 0; b < t.nHigh; ++b) {
            const int lo = t.high[b], hi = t.high[b + 1];
            for (int k = lo; k < hi; ++k) {
                double band = 0;
                // With interpolation every QMF band meets the target by itself. Without it the
                // bands of an envelope band share one gain and keep the input's tilt, so their
                // mean is what has to match.
                const int from = interpol ? k : lo, to = interpol ? k + 1 : hi;
                for (int x = from; x < to; ++x) band += e[x];
                worst = std::max(worst, std::abs(Db(band / (to - from) / Target(f.env[0]))));
            }
        }
        std::printf("flat envelope, %s: worst band off the target by %.3f dB\n",
                    interpol ? "per QMF band" : "per envelope band", worst);
        EXPECT_LT(worst, 0.05);
        // Bands above the generated range are cleared, not just quiet, so the comparison is exact.
        for (int k = t.kx + t.m; k < 64; ++k) EXPECT_EQ(e[k], 0.0) << k;
    }
}

TEST(SbrAdjust, LimiterCapsABoostedBand) {
    const double limGain[4] = {0.70795, 1.0, 1.41254, 0};
    for (int gains = 0; gains < 4; ++gains) {
        Rig rig;
        ASSERT_TRUE(rig.Init({"", 2, static_cast<uint8_t>(gains), 1, 1, false, {}}));
        FrameSpec f = kPlain;
        f.env[0] = 10;
        // Band 4 gets 10 + 30 = 40 while its neighbours stay at 10. The mean gain of the limiter
        // band is then far below what band 4 asks for, and the limiter has to act.
        f.peakBand = 4;
        f.peak = 30;  // 45 dB above the rest
        f.noise = 30;
        rig.SetFrame(f);
        std::vector<int32_t> re, im;
        rig.Fill(re, im, false);
        // The expected cap is worked out from the input energies, which the adjustment overwrites.
        const std::vector<int32_t> inRe = re, inIm = im;
        Mpeg4Sbr_AdjustHighBand(rig.s.get(), &rig.s->ch[0], re.data(), im.data());
        const SbrFrequencyTables& t = rig.s->ch[0].tables;
        const std::vector<double> in = BandEnergies(inRe, inIm, 0, 32), out = BandEnergies(re, im, 0, 32);
        // Edges of the limiter table for limiterBands 2. The search below finds the limiter band
        // that holds QMF band k, the first one of the raised band.
        const uint8_t* lim = t.limiter[1];
        const int k = t.high[4];
        int j = 0;
        while (lim[j + 1] <= k) ++j;
        double so = 0, sc = 0;
        for (int x = lim[j]; x < lim[j + 1]; ++x) {
            const int b = [&] {
                int i = 0;
                while (i + 1 < t.nHigh && x >= t.high[i + 1]) ++i;
                return i;
            }();
            so += Target(b == 4 ? 40 : 10);
            sc += in[x];
        }
        const double got = Db(out[k] / Target(40));
        std::printf("limiter gains %d: boosted band at %.2f dB of its target\n", gains, got);
        // Index 3 doesn't hold the band back, so it has to reach its own target.
        if (gains == 3) {
            EXPECT_NEAR(got, 0.0, 0.05);
        } else {
            // The limiter's gain over the limiter band's mean, times the
            // boost's cap: short of the band's own target.
            const double cap = limGain[gains] * limGain[gains] * so / sc * in[k] * 1.584893 * 1.584893;
            EXPECT_NEAR(Db(out[k] / cap), 0.0, 0.05);
            EXPECT_LT(got, -0.5);
        }
    }
}

TEST(SbrAdjust, SinusoidIsAToneAtItsBandCentre) {
    Rig rig;
    ASSERT_TRUE(rig.Init({"", 0, 3, 1, 1, false, {}}));
    FrameSpec f = kPlain;
    f.noise = 30;
    const SbrFrequencyTables& t = rig.s->ch[0].tables;
    // A band of at least two QMF bands, so its centre is one of several.
    int band = 0;
    while (band < t.nHigh && t.high[band + 1] - t.high[band] < 2) ++band;
    // Has to come before band is used as a shift count and a table index: a search without a match
    // ends at nHigh.
    ASSERT_LT(band, t.nHigh);
    f.sinusoids = 1ull << band;
    rig.SetFrame(f);
    std::vector<int32_t> re, im;
    rig.Fill(re, im, false);
    Mpeg4Sbr_AdjustHighBand(rig.s.get(), &rig.s->ch[0], re.data(), im.data());
    const int centre = (t.high[band] + t.high[band + 1]) / 2;
    const std::vector<double> e = BandEnergies(re, im, 0, 32);
    double worstTurn = 0;
    for (int row = 1; row < 32; ++row) {
        auto y = [&](int r) {
            return Cx(re[64 * (kSbrHfAdj + r) + centre], im[64 * (kSbrHfAdj + r) + centre]);
        };
        // A quarter turn a row, its direction set by the band's parity.
        const Cx turn = y(row) / y(row - 1);
        const Cx want = (centre & 1) ? Cx(0, -1) : Cx(0, 1);
        worstTurn = std::max(worstTurn, std::abs(turn - want));
    }
    const double level = Db(e[centre] / Target(f.env[0]));
    std::printf("sinusoid at band %d: %.2f dB of the band's target; worst turn error %.2e\n", centre, level, worstTurn);
    EXPECT_LT(worstTurn, 1e-3);
    EXPECT_GE(level, -0.05);
    // The other QMF bands of the tone's band give up nearly all their energy. The boost makes up
    // for that and may lift the tone above its own target, by 4 dB at most.
    EXPECT_LE(level, Db(1.584893 * 1.584893) + 0.05);
    for (int k = t.high[band]; k < t.high[band + 1]; ++k) {
        if (k != centre) {
            EXPECT_LT(Db(e[k] / e[centre]), -60.0) << k;
        }
    }
}

TEST(SbrAdjust, NoiseFloorLevelOnASilentHighBand) {
    struct Floor {
        int noise;
        int8_t transient;
    };
    // The last entry makes the single envelope the transient one, where noise is left out. A
    // silent band then has to stay exactly zero.
    const Floor floors[] = {{6, -1}, {8, -1}, {12, -1}, {6, 0}};
    for (const Floor& fl : floors) {
        Rig rig;
        ASSERT_TRUE(rig.Init({"", 0, 3, 1, 1, false, {}}));
        FrameSpec f = kPlain;
        f.noise = static_cast<int8_t>(fl.noise);
        f.transient = fl.transient;
        rig.SetFrame(f);
        std::vector<int32_t> re, im;
        rig.Fill(re, im, true);
        Mpeg4Sbr_AdjustHighBand(rig.s.get(), &rig.s->ch[0], re.data(), im.data());
        const SbrFrequencyTables& t = rig.s->ch[0].tables;
        double out = 0, table = 0;
        int index = 0;
        for (int row = 0; row < 32; ++row) {
            for (int k = t.kx; k < t.kx + t.m; ++k) {
                // Follows the adjuster's walk through the noise table, stepping before each read
                // and once per band and row, so table sums the very entries that were used.
                index = (index + 1) & 511;
                out += std::norm(Cx(re[64 * (kSbrHfAdj + row) + k], im[64 * (kSbrHfAdj + row) + k]));
                table += std::norm(Cx(rig.s->noiseTable[index][0], rig.s->noiseTable[index][1]) / 32768.0);
            }
        }
        const double qo = std::exp2(6 - fl.noise);
        // The boost lifts the floor to the envelope, up to its cap.
        const double want = std::min(1.0, 1.584893 * 1.584893 * qo / (1 + qo)) * Target(f.env[0]) * table;
        if (fl.transient == 0) {
            std::printf("noise floor %d in the transient envelope: energy %.3g\n", fl.noise, out);
            EXPECT_EQ(out, 0.0);
            continue;
        }
        const double got = Db(out / want);
        std::printf("noise floor %d: %.3f dB off the expected level\n", fl.noise, got);
        EXPECT_NEAR(got, 0.0, 0.05);
    }
}

// Through the payload and the channel's frame: the output's energy above
// the crossover follows the envelope (6 steps of 1.5 dB: 9 dB).
double HighBandEnergy(int envelope) {
    using namespace sbr_test;
    std::unique_ptr<Mpeg4SbrState> s(new Mpeg4SbrState);
    EXPECT_EQ(Mpeg4Sbr_Reset(s.get(), TestCodecTables("mpeg4-sbr-ps"), kRateIndex), 0);
    PayloadWriter w;
    PayloadSpec p;
    SbrFrequencyTables t;
    EXPECT_EQ(Mpeg4Sbr_DeriveTables(p.h, kRateIndex, &t), 1);
    p.ch[0].grid.fixLog = 0;
    p.ch[0].grid.fixRes = 1;
    p.ch[0].envelope = {std::vector<int>(t.nHigh, envelope)};
    p.ch[0].noise = {std::vector<int>(t.nNoise, 14)};
    p.ch[0].invf.assign(t.nNoise, 0);
    std::mt19937 rng(21);
    std::normal_distribution<double> n(0, 300);
    double energy = 0;
    for (int f = 0; f < 4; ++f) {
        // The header goes with the first payload; the later frames rely on the state having kept
        // it.
        p.header = f == 0;
        size_t bits;
        const std::vector<uint8_t> bytes = w.Write(*TestCodecTables("mpeg4-sbr-ps"), p, false, &bits);
        EXPECT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1);
        std::vector<int16_t> core(1024), out(2048);
        for (int16_t& v : core) v = static_cast<int16_t>(std::lround(n(rng)));
        Mpeg4Sbr_SynthesizeChannel(s.get(), 0, core.data(), out.data(), false);
        // The first two frames are left out, so the start of the filter banks and of the levels
        // doesn't count.
        if (f < 2) continue;
        // DFT bins of the upper half of the generated range.
        const int lo = 16 * (t.kx + t.m / 2), hi = 16 * (t.kx + t.m);
        for (int b = lo; b < hi; ++b) {
            Cx acc = 0;
            for (int i = 0; i < 2048; ++i) acc += double(out[i]) * std::polar(1.0, -M_PI * b * i / 1024.0);
            energy += std::norm(acc);
        }
    }
    return energy;
}

TEST(SbrAdjust, OutputHighBandFollowsTheEnvelope) {
    const double low = HighBandEnergy(30), high = HighBandEnergy(36);
    ASSERT_GT(low, 0.0);
    const double step = Db(high / low);
    std::printf("output above the crossover: envelope 30 to 36 gives %.2f dB (9.03 expected)\n", step);
    // Six steps multiply the energy by 2^(6 / 2) = 8, which is 9.03 dB. Both runs use the same
    // random seed, so the core is identical and the envelope is the one difference.
    EXPECT_NEAR(step, 9.03, 0.5);
}

}  // namespace
