// SSR synthesis against double-precision models written from its formulas:
// the band transforms with their windows and overlap, gain control and the
// inverse polyphase filter; gain_control_data reading and the decode entry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_ssr.h"
#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_decode_input.h"
#include "tests/support/aac_ssr_writer.h"

namespace {

using namespace aac_test;

// ---- Double models -------------------------------------------------------

// The inverse polyphase filter with exact products.
class IpqfModel {
public:
    // Takes four bands of 256 samples stored one after another and gives 1024 output samples. The
    // products of the modulation matrix go into one interleaved line, e[92 + 4n + i], so band time
    // n = 1 fills entries 96 to 99. Each output is then a weighted sum over that line, and the 92
    // entries in front let a term with negative p reach into the previous call.
    std::vector<double> Run(const std::vector<double>& bands) {
        std::vector<double> e(m_history);
        e.resize(92 + 1024);
        const auto& mod = IpqfModulation();
        for (int n = 0; n < 256; ++n) {
            for (int i = 0; i < 4; ++i) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += mod[i][k] * bands[256 * k + n];
                e[92 + 4 * n + i] = sum;
            }
        }
        std::vector<double> out(1024, 0.0);
        for (int q = 0; q < 1024; ++q) ForEachIpqfTerm(q, [&](long p, double coef) { out[q] += coef * e[92 + p]; });
        // The last 92 entries become the ones at p = -92 to -1 of the next call. This is why one
        // model object has to see the frames of a stream in order, without gaps.
        m_history.assign(e.end() - 92, e.end());
        return out;
    }

private:
    std::vector<double> m_history = std::vector<double>(92, 0.0);
};

// Rising half of a window, half samples long. Callers get the falling half by mirroring the index,
// as in Rise(shape, 32, 63 - t) for t = 32 to 63. The third argument follows the length: 4.0 for
// the 256-sample slope and 6.0 for the 32-sample one.
double Rise(int shape, int half, int n) { return AacDec_WindowValue(shape, half, half >= 256 ? 4.0 : 6.0, n); }

// IMDCT of n coefficients without the standard's 2/(2n).
std::vector<double> Imdct(const double* x, int n) {
    std::vector<double> y(2 * n);
    // Phase term of the transform, 128.5 for n = 256 and 16.5 for n = 32. It places the aliasing
    // so that the windowed halves of neighbouring blocks cancel it in the overlap-add; with
    // another value the sum would no longer reconstruct the signal.
    const double n0 = (n + 1) / 2.0;
    for (int t = 0; t < 2 * n; ++t) {
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += x[k] * std::cos(M_PI / n * (t + n0) * (k + 0.5));
        y[t] = sum;
    }
    return y;
}

// The 2^(4 - a) gain curve of one record over its stretch; tolerance
// (when given) receives the relative error the Q11 running gain may have:
// one truncation of 2^-11 per transition step so far, relative to the gain
// it gave, and 1e-4 per step for the Q14 factor.
std::vector<double> GainCurve(const AacGainRecord& rec, int length, std::vector<double>* tolerance = nullptr) {
    // Walks the stretch once with pos, which only moves forward: each adjustment holds its gain up
    // to location * 8, then ramps over eight samples to the next level. For level 5 at location 8,
    // samples 0 to 63 get 0.5, samples 64 to 71 climb from 0.5 to 2^(-1/8) = 0.917, and the rest
    // stay at 1.
    std::vector<double> g(length, 1.0), tol(length, 0.0);
    int pos = 0;
    // Runs one pass more than there are adjustments. The closing pass holds level 4, which is gain
    // 1, to the end of the stretch, so an empty record gives a curve of ones.
    for (int i = 0; i <= rec.adjustNum; ++i) {
        const bool closing = i == rec.adjustNum;
        const int level = closing ? 4 : rec.level[i];
        const int at = closing ? length : rec.location[i] * 8;
        for (; pos < at && pos < length; ++pos) g[pos] = std::pow(2.0, 4 - level);
        if (closing) break;
        const int next = i + 1 < rec.adjustNum ? rec.level[i + 1] : 4;
        double sum = 0;
        for (int j = 0; j < 8 && pos < length; ++j, ++pos) {
            g[pos] = std::pow(2.0, 4 - level + j * (level - next) / 8.0);
            // The first sample of a ramp has no step behind it and adds nothing. The bound grows
            // quickly where the gain is tiny: going from level 15 to level 0, the sample at j = 1
            // has gain 2^-9.125, so its truncation alone allows 2^-1.875, about 27 %.
            if (j > 0) sum += 1.0 / (g[pos] * 2048);
            tol[pos] = sum + j * 1e-4;
        }
    }
    if (tolerance) *tolerance = tol;
    return g;
}

// One frame as the model takes it. A long spectrum holds band k at 256 * k; a short one holds
// window w at 128 * w and band k at 32 * k inside that. The records are indexed by band minus one
// and then by gain window, since band 0 has none.
struct SsrFrame {
    int sequence, shape;
    std::vector<double> spectrum;  // 1024 values in the decoder's layout
    AacGainRecord records[3][8];
};

// The whole synthesis of one slot: per band a 512-sample (or 8 x 64) window
// of the standard form, overlap-add on the band's time line, gain control,
// then the inverse polyphase filter.
class SsrModel {
public:
    // Turns one frame into 1024 samples and carries the band tails, the window shape and the
    // filter history to the next call. Frames therefore have to come in stream order, and a new
    // stream needs a new model.
    std::vector<double> Run(const SsrFrame& f) {
        std::vector<double> bands(1024);
        for (int k = 0; k < 4; ++k) {
            std::vector<double>& acc = m_acc[k];
            const AacGainRecord* rec = k > 0 ? f.records[k - 1] : nullptr;
            // Exponent taken from the level of the first adjustment, zero when the record is
            // empty. Level 6 gives lead 2, so the first half of the block is scaled by 2^-2 =
            // 0.25. In a start sequence the second window's first level is added to it: levels 5
            // and 3 give 1 - 1 = 0.
            int lead = rec && rec[0].adjustNum ? rec[0].level[0] - 4 : 0;
            if (rec && f.sequence == kAacLongStart && rec[1].adjustNum) lead += rec[1].level[0] - 4;
            if (f.sequence != kAacEightShort) {
                std::vector<double> x(256);
                // Odd bands are stored with their frequency order reversed, because splitting and
                // decimating mirrors every second band. For k = 1, i = 0 reads entry 511 and i =
                // 255 reads entry 256.
                for (int i = 0; i < 256; ++i) x[i] = f.spectrum[256 * k + ((k & 1) ? 255 - i : i)];
                std::vector<double> y = Imdct(x.data(), 256);
                for (int t = 0; t < 256; ++t) y[t] *= std::pow(2.0, -lead);
                for (int t = 0; t < 512; ++t) acc[t] += LongWindow(f, t) * y[t];
            } else {
                for (int w = 0; w < 8; ++w) {
                    std::vector<double> x(32);
                    for (int i = 0; i < 32; ++i) x[i] = f.spectrum[128 * w + 32 * k + ((k & 1) ? 31 - i : i)];
                    std::vector<double> y = Imdct(x.data(), 32);
                    // Only the first short window overlaps the previous frame, so only its rising
                    // half takes the previous shape. The other windows overlap neighbours inside
                    // this frame and use the current shape on both sides.
                    const int left = w == 0 ? m_prevShape : f.shape;
                    for (int t = 0; t < 64; ++t) {
                        const double win = t < 32 ? Rise(left, 32, t) : Rise(f.shape, 32, 63 - t);
                        const double lv = w == 0 && t < 32 ? std::pow(2.0, -lead) : 1.0;
                        // The eight windows start 32 samples apart from offset 112, so they cover
                        // samples 112 to 399. That matches the 32-sample slopes of the long start
                        // and stop windows, which lie at 368 to 399 and 112 to 143.
                        acc[112 + 32 * w + t] += win * y[t] * lv;
                    }
                }
            }
            // The first 256 samples are complete once this frame has been added, as later blocks
            // start after them. They are copied out before the line moves on by 256 and is filled
            // up with zeros again; the remaining 512 samples hold the tail for the next frame.
            for (int t = 0; t < 256; ++t) bands[256 * k + t] = acc[t];
            acc.erase(acc.begin(), acc.begin() + 256);
            acc.resize(768, 0.0);
            if (k == 0) continue;
            // The curves are multiplied into the finished samples in bands and not into acc, so
            // the tail kept for the next frame carries none of this curve. Each gain window covers
            // its own part of the 256 samples, given by start and length.
            for (int w = 0; w < AacDec_GainWindows(f.sequence); ++w) {
                int start = 0;
                const int length = AacDec_GainStretch(f.sequence, w, &start);
                const std::vector<double> g = GainCurve(f.records[k - 1][w], length);
                for (int t = 0; t < length; ++t) bands[256 * k + start + t] *= g[t];
            }
        }
        // Stored only after the loop over the bands, because all four of them still need the
        // previous frame's shape for their rising slopes.
        m_prevShape = f.shape;
        return m_ipqf.Run(bands);
    }

private:
    // Window value at t of a 512-sample block, for the sequences other than eight short. The
    // rising half depends on the previous shape and the falling half on the current one. A stop
    // window is 0 up to 111, rises over 112 to 143 and is then flat; a start window is its mirror
    // image, flat up to 367, falling to 399 and 0 after that.
    double LongWindow(const SsrFrame& f, int t) const {
        if (t < 256) {
            if (f.sequence != kAacLongStop) return Rise(m_prevShape, 256, t);
            if (t < 112) return 0.0;
            return t < 144 ? Rise(m_prevShape, 32, t - 112) : 1.0;
        }
        if (f.sequence != kAacLongStart) return Rise(f.shape, 256, 511 - t);
        if (t < 368) return 1.0;
        return t < 400 ? Rise(f.shape, 32, 399 - t) : 0.0;
    }

    std::vector<double> m_acc[4] = {std::vector<double>(768), std::vector<double>(768), std::vector<double>(768),
                                    std::vector<double>(768)};
    int m_prevShape = 0;
    IpqfModel m_ipqf;
};

// Builds a record from pairs of level and location, in that order, the location counting steps of
// 8 samples. Nothing is checked or sorted here, so a test can also form records the bitstream
// reader would drop.
AacGainRecord Record(std::initializer_list<std::pair<int, int>> adjustments) {
    AacGainRecord r{};
    for (const auto& a : adjustments) {
        r.level[r.adjustNum] = static_cast<uint8_t>(a.first);
        r.location[r.adjustNum] = static_cast<uint8_t>(a.second);
        ++r.adjustNum;
    }
    return r;
}

double Peak(const std::vector<double>& v) {
    double p = 0;
    for (double x : v) p = std::max(p, std::fabs(x));
    return p;
}

// ---- Stages --------------------------------------------------------------

TEST(AacSsrStages, IpqfMatchesTheDoubleModel) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1 << 22);
    std::vector<int32_t> history(kAacSsrHistory, 0), work(2048), data(1024);
    IpqfModel model;
    double worst = 0, peak = 0;
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<double> in(1024);
        for (int i = 0; i < 1024; ++i) {
            // Rounded first and then copied into the model's input, so both sides filter the same
            // integers and rounding the noise does not count as filter error. The copy is also
            // needed because AacDec_Ipqf overwrites data with its output.
            data[i] = static_cast<int32_t>(std::lround(noise(rng)));
            in[i] = data[i];
        }
        AacDec_Ipqf(data.data(), history.data(), work.data());
        const std::vector<double> expected = model.Run(in);
        for (int i = 0; i < 1024; ++i) worst = std::max(worst, std::fabs(data[i] - expected[i]));
        peak = std::max(peak, Peak(expected));
    }
    std::printf("IPQF: worst error %.1f units at a peak of %.3g (bound 64)\n", worst, peak);
    // With 2^13 units to one 16-bit PCM step, 64 units are 1/128 of a step. Four frames are run so
    // that the history passed between calls is tested too.
    EXPECT_LT(worst, 64.0);
}

TEST(AacSsrStages, GainCurvesMatchTheirPowersOfTwo) {
    struct Case {
        const char* name;
        AacGainRecord record;
        int length;
    };
    const Case cases[] = {
        {"no adjustment", Record({}), 256},
        {"level 4 changes nothing", Record({{4, 10}}), 256},
        {"level 5 before location 8", Record({{5, 8}}), 256},
        {"rising and falling", Record({{2, 3}, {9, 10}, {4, 20}, {0, 30}}), 256},
        {"extremes in a short stretch", Record({{15, 0}, {0, 1}, {15, 3}}), 32},
        {"seven adjustments", Record({{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 12}}), 112},
    };
    for (const Case& c : cases) {
        // An input of 2^24 leaves room at both ends: level 0 multiplies by 16 and gives 2^28,
        // which fits in 32 bits, and level 15 divides by 2048 and still leaves 2^13. The
        // alternating signs test rounding on both sides of zero.
        std::vector<int32_t> x(c.length, 1 << 24);
        for (int i = 0; i < c.length; i += 2) x[i] = -x[i];
        const std::vector<int32_t> before = x;
        AacDec_GainApply(x.data(), c.length, c.record);
        std::vector<double> tol;
        const std::vector<double> g = GainCurve(c.record, c.length, &tol);
        double worst = 0, ratio = 0;
        for (int i = 0; i < c.length; ++i) {
            const double error = std::fabs(x[i] / (before[i] * g[i]) - 1);
            worst = std::max(worst, error);
            // Outside the ramps the tolerance is 0, so the 1e-6 is the whole allowance there and
            // also avoids a division by zero. At level 15 the held value is 2^13, where one unit
            // is an error of 1.2e-4, so it has to be exact.
            ratio = std::max(ratio, error / (tol[i] + 1e-6));
        }
        std::printf("%-28s worst relative gain error %.2e, %.2f of its bound\n", c.name, worst, ratio);
        EXPECT_LE(ratio, 1.0) << c.name;
        // A gain of 1 all through must leave the integers bit for bit as they were, which is
        // stricter than the relative bound above.
        if (c.record.adjustNum == 0 || (c.record.adjustNum == 1 && c.record.level[0] == 4)) EXPECT_EQ(x, before) << c.name;
    }
}

// Frames through AacDec_SsrSynthesis and the model: every window sequence,
// both shapes, gain records on bands 1 to 3.
TEST(AacSsrStages, SynthesisMatchesTheDoubleModel) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 1 << 14);
    std::vector<SsrFrame> frames;
    const int plan[][2] = {{kAacOnlyLong, 0}, {kAacOnlyLong, 1}, {kAacLongStart, 1}, {kAacEightShort, 0},
                           {kAacEightShort, 1}, {kAacLongStop, 0}, {kAacLongStart, 0}, {kAacLongStop, 1},
                           {kAacOnlyLong, 1}};
    for (const auto& p : plan) {
        SsrFrame f{p[0], p[1], std::vector<double>(1024), {}};
        for (double& v : f.spectrum) v = std::round(noise(rng));
        f.records[0][0] = Record({{6, 4}, {3, 20}});
        f.records[1][0] = Record({{2, 1}});
        if (p[0] == kAacEightShort) {
            f.records[2][3] = Record({{7, 1}, {2, 3}});
            f.records[0][7] = Record({{5, 0}});
        } else if (p[0] != kAacOnlyLong) {
            f.records[2][0] = Record({{5, 2}, {6, 12}});
            f.records[2][1] = Record({{3, 1}});
            // The second adjustment moves from location 20 to 10 because the first stretch of a
            // start or stop frame has only 112 samples. A ramp at 10 * 8 = 80 ends at 87 and fits,
            // while one at 160 would lie outside.
            f.records[0][0] = Record({{6, 4}, {3, 10}});
        } else {
            f.records[2][0] = Record({{8, 30}});
        }
        frames.push_back(f);
    }
    // The overlap buffer, the window record and the slot live across all frames, as they would in
    // a stream. They start at zero, which agrees with the model's zero tails and its initial shape
    // 0.
    std::vector<int32_t> data(1024), overlap(512, 0), work(2048);
    AacWindowRecord window{};
    AacSsrSlot ssr{};
    SsrModel model;
    double worst = 0, peak = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        const SsrFrame& f = frames[n];
        for (int i = 0; i < 1024; ++i) data[i] = static_cast<int32_t>(f.spectrum[i]);
        std::memcpy(ssr.records, f.records, sizeof ssr.records);
        window.sequence = static_cast<uint8_t>(f.sequence);
        window.shape = static_cast<uint8_t>(f.shape);
        AacDec_SsrSynthesis(data.data(), overlap.data(), work.data(), &window, &ssr);
        const std::vector<double> expected = model.Run(f);
        double frameWorst = 0;
        for (int i = 0; i < 1024; ++i) frameWorst = std::max(frameWorst, std::fabs(data[i] - expected[i]));
        std::printf("frame %zu sequence %d shape %d: worst error %.1f at a peak of %.3g\n", n, f.sequence, f.shape,
                    frameWorst, Peak(expected));
        worst = std::max(worst, frameWorst / Peak(expected));
        peak = std::max(peak, Peak(expected));
        // The synthesis itself has to record the sequence it has just handled, since the next
        // frame's overlap depends on it; the test never sets this field.
        EXPECT_EQ(window.prevSequence, f.sequence);
    }
    // Without gain records the error stays near 2.5e-4 of the peak; the
    // Q11 transitions of the records add up to 1.6 % in a few samples.
    std::printf("SSR synthesis: worst error %.2e of the frame's peak (bound 3e-3)\n", worst);
    EXPECT_LT(worst, 3e-3);
    // Guards the bound above against silence. If the expected output were all zero, the ratio
    // would be 0/0, std::max would keep the old value and worst could stay at 0.
    EXPECT_GT(peak, 1e6);
}

// A tone split into bands, transformed and quantised by the test writer
// returns through the decoder at the SNR the quantiser's error predicts:
// the band splitting and the lapped transforms keep the error's energy.
TEST(AacSsrDecoder, ToneReturnsAtThePredictedSnr) {
    const int frames = 12;
    std::vector<double> x(frames * 1024);
    for (size_t n = 0; n < x.size(); ++n) x[n] = 10000 * std::sin(2 * M_PI * 1000.5 * n / 44100);
    const std::vector<std::vector<double>> spectra = SsrAnalyse(x, frames);
    // The double synthesis of the unquantised spectra gives the delay and
    // gain of the round trip.
    std::vector<double> y;
    {
        SsrModel model;
        for (const auto& spectrum : spectra) {
            const std::vector<double> out = model.Run(SsrFrame{kAacOnlyLong, 0, spectrum, {}});
            y.insert(y.end(), out.begin(), out.end());
        }
    }
    int delay = 0;
    double best = 0;
    // Finds the delay by correlating over samples 4096 to 8191, which leaves out the first four
    // frames, where the overlap and history are still filling. As d stays below 3072, the index n
    // - d is at least 1025 and never negative.
    for (int d = 0; d < 3072; ++d) {
        double dot = 0;
        for (size_t n = 4096; n < 8192; ++n) dot += y[n] * x[n - d];
        if (dot > best) best = dot, delay = d;
    }
    double xy = 0, xx = 0, err = 0;
    for (size_t n = 4096; n < y.size(); ++n) {
        xy += y[n] * x[n - delay];
        xx += x[n - delay] * x[n - delay];
    }
    // Least-squares gain, the factor that brings the delayed input closest to the output. What is
    // left after removing it is the error of the filter bank alone, and the floor of 60 dB keeps
    // that from being taken for quantiser noise below.
    const double gain = xy / xx;
    for (size_t n = 4096; n < y.size(); ++n) err += std::pow(y[n] - gain * x[n - delay], 2);
    const double floor = 10 * std::log10(gain * gain * xx / err);
    std::printf("round trip: delay %d, gain %.4g, reconstruction %.1f dB\n", delay, gain, floor);
    ASSERT_GT(floor, 60.0);

    struct Case {
        const char* name;
        int base;
    };
    for (const Case& c : {Case{"fine step", 124}, Case{"coarse step", 144}}) {
        RawBlockWriter writer(AacSetView(), kIndex44);
        std::vector<std::vector<uint8_t>> units;
        double signal = 0, noise = 0;
        for (int t = 0; t < frames; ++t) {
            // The decoder holds 2^5 times the standard's long-window value,
            // in units of 2^-13 of a PCM step.
            std::vector<double> standard(1024);
            // The factor follows from those two scales: 2^13 / 2^5 = 256. Dividing by the round
            // trip's gain makes the decoded tone come back at the amplitude of x, so the
            // comparison below needs the delay but no gain.
            for (int k = 0; k < 1024; ++k) standard[k] = spectra[t][k] * 256 / gain;
            std::vector<double> rec;
            writer.Sce(0, QuantiseLong(writer, standard, c.base, false, &rec));
            units.push_back(writer.End());
            // The first four units are written, since the decoder needs them to build up its
            // overlap, but they stay out of the prediction. The measurement in time likewise
            // starts at sample 4096.
            if (t < 4) continue;
            for (int k = 0; k < 1024; ++k) {
                signal += standard[k] * standard[k];
                noise += (standard[k] - rec[k]) * (standard[k] - rec[k]);
            }
        }
        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(RawConfig(3, 44100, 1)), 0);
        std::vector<double> decoded;
        for (const auto& unit : units) {
            std::vector<int16_t> pcm;
            ASSERT_EQ(decoder.Decode(unit, &pcm), 0);
            decoded.insert(decoded.end(), pcm.begin(), pcm.end());
        }
        double s = 0, e = 0;
        for (size_t n = 4096; n < decoded.size(); ++n) {
            s += x[n - delay] * x[n - delay];
            e += (decoded[n] - x[n - delay]) * (decoded[n] - x[n - delay]);
        }
        const double predicted = 10 * std::log10(signal / noise), snr = 10 * std::log10(s / e);
        std::printf("%-12s predicted %6.2f dB, decoded %6.2f dB\n", c.name, predicted, snr);
        EXPECT_NEAR(snr, predicted, 1.0) << c.name;
    }
}

// ---- gain_control_data ---------------------------------------------------

// max_band 3 of a short frame: only band 3's window 7 adjusts, twice.
std::vector<int> ShortFields() {
    // After max_band come 23 zero counts: eight windows each for bands 1 and 2, and windows 0 to 6
    // of band 3. The last count is 2, followed by level 4 at location 0 and level 5 at location 3.
    std::vector<int> fields(1 + 23, 0);
    fields[0] = 3;
    fields.insert(fields.end(), {2, 4, 0, 5, 3});
    return fields;
}

TEST(AacSsrGainControlData, ReadsEveryLayoutAndDropsRecordsOutOfRange) {
    struct Case {
        const char* name;
        int sequence;
        std::vector<int> fields;  // as the writer takes them
        int bits;                 // read in all
        int band, window;         // the record looked at
        int adjustNum;            // kept adjustments (0: dropped)
    };
    // The bit counts are 2 for max_band, 3 for each adjustment count, and then level and location
    // together: 9 bits in a long window, 8 in the first window of a start sequence and 6 in a
    // short one. A location fits if its eight-sample ramp ends inside the stretch: 31 * 8 + 8 =
    // 256 just fits a long window, 14 * 8 = 112 is already outside a stretch of 112.
    const Case cases[] = {
        {"long, two increasing", kAacOnlyLong, {1, 2, 5, 3, 9, 20}, 2 + 3 + 2 * 9, 0, 0, 2},
        {"long, last location fits", kAacOnlyLong, {1, 1, 5, 31}, 2 + 3 + 9, 0, 0, 1},
        {"long, decreasing", kAacOnlyLong, {1, 2, 5, 20, 9, 3}, 2 + 3 + 2 * 9, 0, 0, 0},
        {"long, equal locations", kAacOnlyLong, {1, 2, 5, 7, 9, 7}, 2 + 3 + 2 * 9, 0, 0, 0},
        {"start, second window", kAacLongStart, {1, 1, 6, 13, 1, 7, 3}, 2 + 3 + 8 + 3 + 6, 0, 1, 1},
        {"start, first leaves its 112", kAacLongStart, {1, 1, 6, 14, 0}, 2 + 3 + 8 + 3, 0, 0, 0},
        {"stop, second leaves its 32", kAacLongStop, {1, 0, 1, 6, 4}, 2 + 3 + 3 + 9, 0, 1, 0},
        {"stop, second fits", kAacLongStop, {1, 0, 1, 6, 3}, 2 + 3 + 3 + 9, 0, 1, 1},
        {"short, band 3 window 7", kAacEightShort, ShortFields(), 2 + 24 * 3 + 2 * 6, 2, 7, 2},
        {"max_band 0", kAacOnlyLong, {0}, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        IcsContent content;
        content.windowSequence = c.sequence;
        content.gainControl = c.fields;
        RawBlockWriter writer(AacSetView(), kIndex44);
        writer.GainControlData(content);
        writer.sink().Put(0x5A, 8);  // a marker after the data
        const std::vector<uint8_t> bytes = writer.Finish();
        // Without a slot the data still has to be read to the last bit, or whatever follows would
        // be parsed from the wrong place. Both passes therefore check the bit count and the
        // marker, and only the first looks at the records.
        for (bool kept : {true, false}) {
            Mpeg4BitReader r;
            BitReader_Init(&r, bytes.data(), static_cast<uint32_t>(bytes.size()));
            AacSsrSlot slot{};
            slot.records[1][1].adjustNum = 3;  // cleared by the read
            AacDec_GainControlData(&r, kept ? &slot : nullptr, c.sequence);
            EXPECT_EQ(static_cast<int>(8 * bytes.size()) - BitReader_BitsLeft(&r), c.bits) << c.name;
            EXPECT_EQ(BitReader_GetBits(&r, 8), 0x5Au) << c.name;
            if (!kept) continue;
            EXPECT_EQ(slot.maxBand, c.fields[0]) << c.name;
            EXPECT_EQ(slot.records[c.band][c.window].adjustNum, c.adjustNum) << c.name;
            if (!(c.band == 1 && c.window == 1)) EXPECT_EQ(slot.records[1][1].adjustNum, 0) << c.name;
        }
    }
}

// ---- Through the decode entry --------------------------------------------

IcsContent SsrContent(int sequence, int seed) {
    // Builds a frame with a fixed pattern that varies with the seed. The side arrays have numSwb
    // entries per group although only maxSfb of them are filled; with grouping 0 each short window
    // is its own group, so group and window indices are the same.
    IcsContent c;
    c.windowSequence = sequence;
    RawBlockWriter writer(AacSetView(), kIndex44);
    const int numSwb = writer.NumSwb(c);
    const bool shortWindows = sequence == kEightShort;
    c.maxSfb = shortWindows ? 12 : 40;
    const int groups = shortWindows ? 8 : 1;
    c.grouping = 0;
    c.codebooks.assign(groups * numSwb, 0);
    c.scaleFactors.assign(groups * numSwb, 0);
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < c.maxSfb; ++b) {
            c.codebooks[g * numSwb + b] = 5;
            c.scaleFactors[g * numSwb + b] = 146;
        }
    }
    c.globalGain = 146;
    const AacBandOffsets& bands = writer.Bands(c);
    for (int w = 0; w < groups; ++w) {
        // The remainder modulo 9 minus 4 keeps the values within -4 to 4, the range codebook 5 can
        // code. For seed 0 and window 0 the pattern begins -4, 1, -3.
        for (int k = 0; k < bands.offsets[c.maxSfb]; ++k) c.q[(shortWindows ? 128 * w : 0) + k] = (k * 5 + seed * 3 + w) % 9 - 4;
    }
    return c;
}

// Units of a mono SSR stream with gain control on every sequence.
std::vector<std::vector<uint8_t>> SsrUnits(std::vector<IcsContent>* contents) {
    // Long, start, eight short, stop, long: each sequence may follow the one before it, so the
    // slopes of neighbouring windows match and all the overlap types occur in one short stream.
    const int plan[] = {kAacOnlyLong, 1, kEightShort, 3, kAacOnlyLong};
    std::vector<std::vector<uint8_t>> units;
    RawBlockWriter writer(AacSetView(), kIndex44);
    for (int f = 0; f < 5; ++f) {
        IcsContent c = SsrContent(plan[f], f);
        c.windowShape = f & 1;
        // The fields are max_band, then a count for each gain window and its level and location
        // pairs. Here band 1 has level 6 at 10, and band 2 has level 3 at 4 and level 9 at 20. The
        // locations in one record must increase, or the reader drops it.
        if (plan[f] == kAacOnlyLong) c.gainControl = {2, 1, 6, 10, 2, 3, 4, 9, 20};
        else if (plan[f] == kEightShort) c.gainControl = {1, 1, 5, 1, 0, 0, 0, 0, 0, 0, 1, 2, 2};
        else c.gainControl = {1, 1, 6, 5, 1, 3, 1};
        writer.Sce(0, c);
        units.push_back(writer.End());
        if (contents) contents->push_back(c);
    }
    return units;
}

TEST(AacSsrDecoder, StreamMatchesTheDoubleModel) {
    std::vector<IcsContent> contents;
    const std::vector<std::vector<uint8_t>> units = SsrUnits(&contents);
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(3, 44100, 1)), 0);
    SsrModel model;
    RawBlockWriter writer(AacSetView(), kIndex44);
    double signal = 0, error = 0;
    for (size_t f = 0; f < units.size(); ++f) {
        std::vector<int16_t> pcm;
        ASSERT_EQ(decoder.Decode(units[f], &pcm), 0) << f;
        ASSERT_EQ(pcm.size(), 1024u);
        // The decoder's spectrum: the standard's value times 2^5 (long) or
        // 2^8 (short), in 2^13 units of 16-bit PCM.
        const IcsContent& c = contents[f];
        SsrFrame frame{c.windowSequence, c.windowShape, std::vector<double>(1024, 0.0), {}};
        const AacBandOffsets& bands = writer.Bands(c);
        const bool shortWindows = c.windowSequence == kEightShort;
        for (int w = 0; w < (shortWindows ? 8 : 1); ++w) {
            for (int b = 0; b < c.maxSfb; ++b) {
                // Four scale factor steps are a factor of 2, so -4 halves the value and +8
                // multiplies it by 4. With the 64 below this gives 32 = 2^5 for long windows and
                // 256 = 2^8 for short ones.
                const int sf = c.scaleFactors[w * bands.count + b] + (shortWindows ? 8 : -4);
                for (int k = bands.offsets[b]; k < bands.offsets[b + 1]; ++k) {
                    const int at = (shortWindows ? 128 * w : 0) + k;
                    frame.spectrum[at] = Dequantise(c.q[at], sf) * 64;
                }
            }
        }
        Mpeg4BitReader r;
        BitSink bits;
        {
            RawBlockWriter gw(AacSetView(), kIndex44);
            gw.GainControlData(c);
            const std::vector<uint8_t> bytes = gw.Finish();
            BitReader_Init(&r, bytes.data(), static_cast<uint32_t>(bytes.size()));
            AacSsrSlot slot{};
            // The model gets its records from the decoder's own reader, so this test compares the
            // synthesis for given records. Whether the fields are read correctly is checked by the
            // gain_control_data test.
            AacDec_GainControlData(&r, &slot, c.windowSequence);
            std::memcpy(frame.records, slot.records, sizeof frame.records);
        }
        const std::vector<double> expected = model.Run(frame);
        double fs = 0, fe = 0;
        for (int i = 0; i < 1024; ++i) {
            const double e = expected[i] / 8192.0;
            fs += e * e;
            fe += (pcm[i] - e) * (pcm[i] - e);
        }
        std::printf("frame %zu: %.2f dB\n", f, 10 * std::log10(fs / fe));
        for (int i = 0; i < 1024; ++i) {
            const double e = expected[i] / 8192.0;
            signal += e * e;
            error += (pcm[i] - e) * (pcm[i] - e);
        }
    }
    const double snr = 10 * std::log10(signal / error);
    std::printf("SSR stream: decoded against the double model %.2f dB (bound 60 dB, 16-bit rounding)\n", snr);
    // Taken over the whole stream, so a quiet frame with a lower ratio of its own does not decide
    // the result; the ratios printed for each frame are for information only.
    EXPECT_GT(snr, 60.0);
}

TEST(AacSsrDecoder, CutAndStuckUnitsEndWithAnError) {
    std::vector<IcsContent> contents;
    const std::vector<std::vector<uint8_t>> units = SsrUnits(&contents);
    struct Case {
        const char* name;
        std::vector<uint8_t> unit;
    };
    {
        TestDecoder fresh;
        ASSERT_EQ(fresh.Init(RawConfig(3, 44100, 1)), 0);
        // Shows first that the uncut units decode in order, so that a failure below comes from the
        // damage and not from the stream itself.
        for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(fresh.Decode(units[i], nullptr), 0) << "alone " << i;
    }
    std::vector<uint8_t> cut(units[0].begin(), units[0].begin() + 6);
    const Case cases[] = {
        {"cut inside the spectral data", cut},
        {"all ones after an SCE id", [] {
             std::vector<uint8_t> unit(64, 0xFF);
             unit[0] = 0x01;
             return unit;
         }()},
    };
    for (const Case& c : cases) {
        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(RawConfig(3, 44100, 1)), 0);
        std::vector<int16_t> pcm;
        EXPECT_NE(decoder.Decode(c.unit, &pcm), 0) << c.name;
        // The stream goes on with the next good unit.
        EXPECT_EQ(decoder.Decode(units[1], &pcm), 0) << c.name;
    }
}

// Records whose locations leave their stretch or do not increase are
// dropped: the unit decodes as without gain control.
TEST(AacSsrDecoder, RecordsOutOfRangeAreDropped) {
    // A stop frame has two gain windows per band, so both kinds of bad record, a location past the
    // stretch and locations that fall, fit into each of the three bands. The spectrum is the same
    // in both units; equal output thus also shows that the dropped records were read to their end.
    IcsContent c = SsrContent(kAacLongStop, 1);
    RawBlockWriter writer(AacSetView(), kIndex44);
    writer.Sce(0, c);
    const std::vector<uint8_t> plain = writer.End();
    c.gainControl = {3};
    for (int band = 0; band < 3; ++band) {
        c.gainControl.insert(c.gainControl.end(), {2, 1, 14, 2, 15});       // 112 and 120 of 112
        c.gainControl.insert(c.gainControl.end(), {3, 1, 2, 2, 1, 5, 4});  // 16, then 8
    }
    writer.Sce(0, c);
    const std::vector<uint8_t> dropped = writer.End();
    TestDecoder a, b;
    ASSERT_EQ(a.Init(RawConfig(3, 44100, 1)), 0);
    ASSERT_EQ(b.Init(RawConfig(3, 44100, 1)), 0);
    std::vector<int16_t> pa, pb;
    ASSERT_EQ(a.Decode(plain, &pa), 0);
    ASSERT_EQ(b.Decode(dropped, &pb), 0);
    EXPECT_EQ(pa, pb);
    double energy = 0;
    for (int16_t v : pa) energy += double{v} * v;
    // Two silent outputs would be equal as well, so the decoded frame must contain some signal.
    EXPECT_GT(energy, 0.0);
}

// Object type 3 needs the mpeg4-aac set and nothing more; its frames are
// 1024 samples whatever frameLengthFlag says.
TEST(AacSsrDecoder, InitNeedsTheAacSetAndIgnoresFrameLengthFlag) {
    TestDecoder decoder;
    Mpeg4AudioConfig config = RawConfig(3, 44100, 1);
    // The direct call passes null as its last argument and has to be refused with 9. The same
    // decoder object is then initialised through the fixture, so a refused call must not keep it
    // from being used.
    EXPECT_EQ(Mpeg4AudioDec_Init(decoder.state(), &config, sizeof config, 1, nullptr), 9);
    config.frameLengthFlag = 1;
    ASSERT_EQ(decoder.Init(config), 0);
    std::vector<int16_t> pcm;
    ASSERT_EQ(decoder.Decode(SsrUnits(nullptr)[0], &pcm), 0);
    EXPECT_EQ(decoder.info.samplesPerChannel, 1024);
}

// The SSR stream as a seed of fuzz_mpeg4_decode (with LC_WRITE_FUZZ_SEEDS
// set to a folder it is written there).
TEST(AacSsrDecoder, FuzzSeedDecodes) {
    const std::vector<uint8_t> input = DecodeInput(10, 1 << 2, kIndex44, SsrUnits(nullptr));
    // The result expected is 5, one for each unit SsrUnits makes; a change to the plan there has
    // to be matched here.
    EXPECT_EQ(RunDecodeInput(input.data(), input.size()), 5);
    if (const char* folder = std::getenv("LC_WRITE_FUZZ_SEEDS")) {
        FILE* f = std::fopen((std::string(folder) + "/ssr_mono").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
}

}  // namespace
