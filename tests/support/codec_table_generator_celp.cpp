// The mpeg4-celp test set: our own tables with the standard's shapes.
// - Corpus: 30 s of the seeded speech-like signal of celp_test_signal.h at
//   8 kHz (order-10 LPC) and at 16 kHz (order 20), 20 ms frames.
// - LSP codebooks: seeded LBG (20 rounds, empty cells refilled from the
//   data) on the frames' LSPs: the first stage on each half, the direct
//   second stage on the first stage's error, the predictive one on the error
//   left by (first stage) / 2 + (previous frame) / 2; second stages are
//   signed (a row or its negative), scaled by 2^S and 2^T.
// - Interpolation filters: sinc times a Hann window of the filter's span,
//   sampled in sixths.
// - MPE gains: LBG on pairs (rho cos a, rho sin a), rho 0.5-1.2, the angle
//   drawn per signal mode m from [90 - 25 (m + 1), 90 - 25 m] degrees, at
//   least 0; enhancement gains: LBG on 0.05-0.8 drawn log-uniform.
// - Pulses per MPE_Configuration: per frame layout group, the first count
//   plus its step times the place in the group (16 kHz 7 and 23: 0).
// - RPE gains: LBG on adaptive gains U(0, 0.999), pulse gains log-uniform
//   8-8000 (and 0 last), ratios log-uniform 0.3-3; each magnitude stored
//   with the largest shift that keeps it in 16 bits.
// - Comfort-noise factors: sqrt(3 s / 8) for the pulse spacing s.
// - Bandwidth-scalable layer, on 30 s of the signal at 16 kHz and its
//   half-band decimation: per 20 ms frame the order-10 LSPs b (radians) of
//   the 8 kHz signal and the order-20 LSPs w of the 16 kHz one. Prediction:
//   per LSP k the least-squares c0 of w_k on pi b_k (on pi for k >= 10), then
//   c1, c2 of the AR(2) fit of e = w - c0 (pi b) (each within +-0.9); the
//   residual e - c1 e' - c2 e'' trains the first stage (LBG, 16 rows on the
//   lower ten, 128 on the upper) and the second stage on what it leaves
//   (parts of five: 16, 64, 128, 16 rows). Gains: base, adaptive and pulse
//   levels by LBG (8 of U(0.3, 1.6), 16 of U(0, 1.2), 16 log-uniform
//   0.05-3.5), index = base << 8 | adaptive << 4 | pulse. Pulses per
//   BWS_configuration: 4, 6, 8, 10.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "tests/support/celp_test_signal.h"
#include "tests/support/codec_table_generator.h"

namespace {

using celp_test::Random;
using Vec = std::vector<double>;

double Distance(const Vec& a, const double* b, double sign) {
    double d = 0;
    for (size_t k = 0; k < a.size(); ++k) d += (a[k] - sign * b[k]) * (a[k] - sign * b[k]);
    return d;
}

// LBG of k centroids; signed: each vector may match a centroid's negative.
std::vector<Vec> Lbg(const std::vector<Vec>& data, int k, bool isSigned, Random& rng) {
    const size_t dim = data[0].size();
    std::vector<Vec> c(k);
    for (int i = 0; i < k; ++i) c[i] = data[rng.Next() % data.size()];
    for (int round = 0; round < 20; ++round) {
        std::vector<Vec> sum(k, Vec(dim, 0.0));
        std::vector<int> count(k, 0);
        for (const Vec& x : data) {
            int best = 0;
            double bestSign = 1, bestD = 1e300;
            for (int i = 0; i < k; ++i)
                for (double sign : {1.0, -1.0}) {
                    if (sign < 0 && !isSigned) continue;
                    const double d = Distance(x, c[i].data(), sign);
                    if (d < bestD) bestD = d, best = i, bestSign = sign;
                }
            for (size_t j = 0; j < dim; ++j) sum[best][j] += bestSign * x[j];
            ++count[best];
        }
        for (int i = 0; i < k; ++i) {
            if (count[i] == 0) {
                c[i] = data[rng.Next() % data.size()];
                continue;
            }
            for (size_t j = 0; j < dim; ++j) c[i][j] = sum[i][j] / count[i];
        }
    }
    return c;
}

int Nearest(const std::vector<Vec>& c, const Vec& x) {
    int best = 0;
    double bestD = 1e300;
    for (size_t i = 0; i < c.size(); ++i) {
        const double d = Distance(x, c[i].data(), 1.0);
        if (d < bestD) bestD = d, best = static_cast<int>(i);
    }
    return best;
}

int Clamp16(double v) { return static_cast<int>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

class Text {
public:
    void Line(const std::string& s) { text_ += s + "\n"; }
    void Values(const std::string& name, const char* type, const std::string& shape, const std::vector<std::string>& v) {
        Line("array " + name + " " + type + " " + shape);
        std::string row;
        for (size_t i = 0; i < v.size(); ++i) {
            row += (row.empty() ? "" : " ") + v[i];
            if (i % 10 == 9 || i + 1 == v.size()) {
                Line(row);
                row.clear();
            }
        }
        Line("end");
    }
    void Ints(const std::string& name, const char* type, const std::string& shape, const std::vector<int>& v) {
        std::vector<std::string> s;
        for (int x : v) s.push_back(std::to_string(x));
        Values(name, type, shape, s);
    }
    void Rows(const std::string& name, const std::vector<Vec>& rows, double scale) {
        std::vector<int> v;
        for (const Vec& r : rows)
            for (double x : r) v.push_back(Clamp16(x * scale));
        Ints(name, "int16", std::to_string(rows.size()) + "x" + std::to_string(rows[0].size()), v);
    }
    std::string Finish() const { return text_ + "sha256 " + CodecTables_Sha256Hex(text_) + "\n"; }

private:
    std::string text_;
};

// LSP vectors of the corpus: per frame, the ten values of one quantiser.
std::vector<Vec> CorpusLsps(uint64_t seed, int rate, int order, int first) {
    const int frame = rate / 50, seconds = 30;
    const std::vector<float> x = celp_test::SpeechLike(seed, rate, rate * seconds);
    std::vector<Vec> out;
    std::vector<float> c(order), lsp(order);
    for (int f = 0; f + 2 * frame <= static_cast<int>(x.size()); f += frame) {
        celp_test::LpcAnalysis(&x[f], 2 * frame, order, c.data());
        if (!celp_test::LpcToLsp(c.data(), order, lsp.data())) continue;
        out.emplace_back(lsp.begin() + first, lsp.begin() + first + 10);
    }
    return out;
}

void LspBook(Text& t, const std::string& name, const std::vector<Vec>& lsps, int f, int g, int l, int u, int shiftD,
             int shiftP, Random& rng) {
    auto half = [](const Vec& v, int from) { return Vec(v.begin() + from, v.begin() + from + 5); };
    std::vector<Vec> lo, hi;
    for (const Vec& v : lsps) lo.push_back(half(v, 0)), hi.push_back(half(v, 5));
    const std::vector<Vec> s1lo = Lbg(lo, f, false, rng), s1hi = Lbg(hi, g, false, rng);
    std::vector<Vec> dlo, dhi, plo, phi;
    for (size_t i = 0; i < lsps.size(); ++i) {
        const Vec& a = s1lo[Nearest(s1lo, lo[i])];
        const Vec& b = s1hi[Nearest(s1hi, hi[i])];
        const Vec& prevLo = i ? lo[i - 1] : lo[i];
        const Vec& prevHi = i ? hi[i - 1] : hi[i];
        Vec d1(5), d2(5), p1(5), p2(5);
        for (int k = 0; k < 5; ++k) {
            d1[k] = lo[i][k] - a[k];
            d2[k] = hi[i][k] - b[k];
            p1[k] = lo[i][k] - 0.5 * a[k] - 0.5 * prevLo[k];
            p2[k] = hi[i][k] - 0.5 * b[k] - 0.5 * prevHi[k];
        }
        dlo.push_back(d1), dhi.push_back(d2), plo.push_back(p1), phi.push_back(p2);
    }
    t.Rows(name + "_stage1_lo", s1lo, 32768.0);
    t.Rows(name + "_stage1_hi", s1hi, 32768.0);
    t.Rows(name + "_direct_lo", Lbg(dlo, l, true, rng), 32768.0 * (1 << shiftD));
    t.Rows(name + "_direct_hi", Lbg(dhi, u, true, rng), 32768.0 * (1 << shiftD));
    t.Rows(name + "_pred_lo", Lbg(plo, l, true, rng), 32768.0 * (1 << shiftP));
    t.Rows(name + "_pred_hi", Lbg(phi, u, true, rng), 32768.0 * (1 << shiftP));
}

std::vector<double> Scalar(Random& rng, int k, int samples, double lo, double hi, bool logUniform) {
    std::vector<Vec> data;
    for (int i = 0; i < samples; ++i) {
        const double u = rng.Uniform();
        data.push_back(Vec{logUniform ? lo * std::pow(hi / lo, u) : lo + (hi - lo) * u});
    }
    std::vector<double> out;
    for (const Vec& c : Lbg(data, k, false, rng)) out.push_back(c[0]);
    std::sort(out.begin(), out.end());
    return out;
}

// Magnitude m as value / 2^shift with value < 2^15 (scale: the value's unit).
void Shifted(double m, double scale, int* value, int* shift) {
    int s = 0;
    while (s < 15 && m * scale * (1 << (s + 1)) < 32767.0) ++s;
    *shift = s;
    *value = Clamp16(m * scale * (1 << s));
}

void WideBandTables(Text& t, uint64_t seed, Random& rng) {
    const int frame8 = 160, frames = 1500;
    std::vector<float> x16(16, 0.0f);
    const std::vector<float> speech = celp_test::SpeechLike(seed * 3 + 3, 16000, 2 * frame8 * (frames + 1));
    x16.insert(x16.end(), speech.begin(), speech.end());
    const std::vector<float> x8 = celp_test::Decimate2(x16.data(), frame8 * (frames + 1) - 8);
    std::vector<Vec> base, wide;
    float c[20], lsp[20];
    for (int f = 0; f + 1 < frames; ++f) {
        Vec b(10), w(20);
        celp_test::LpcAnalysis(&x8[static_cast<size_t>(f) * frame8], 2 * frame8, 10, c);
        if (!celp_test::LpcToLsp(c, 10, lsp)) continue;
        for (int k = 0; k < 10; ++k) b[k] = celp_test::kPi * lsp[k];
        celp_test::LpcAnalysis(&speech[static_cast<size_t>(f) * 2 * frame8], 4 * frame8, 20, c);
        if (!celp_test::LpcToLsp(c, 20, lsp)) continue;
        for (int k = 0; k < 20; ++k) w[k] = celp_test::kPi * lsp[k];
        base.push_back(b);
        wide.push_back(w);
    }
    const size_t n = wide.size();
    std::vector<int> pred;
    std::vector<Vec> residual(n, Vec(20));
    for (int k = 0; k < 20; ++k) {
        auto b = [&](size_t i) { return k < 10 ? base[i][k] : celp_test::kPi; };
        double wb = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) wb += wide[i][k] * b(i), bb += b(i) * b(i);
        const double c0 = std::clamp(wb / bb, -0.99, 0.99);
        Vec e(n);
        for (size_t i = 0; i < n; ++i) e[i] = wide[i][k] - c0 * b(i);
        double r0 = 0, r1 = 0, r2 = 0;
        for (size_t i = 2; i < n; ++i) r0 += e[i - 1] * e[i - 1], r1 += e[i] * e[i - 1], r2 += e[i] * e[i - 2];
        double r11 = 0;
        for (size_t i = 2; i < n; ++i) r11 += e[i - 1] * e[i - 2];
        const double det = r0 * r0 - r11 * r11;
        double c1 = det > 0 ? (r1 * r0 - r2 * r11) / det : 0.0, c2 = det > 0 ? (r2 * r0 - r1 * r11) / det : 0.0;
        c1 = std::clamp(c1, -0.9, 0.9);
        c2 = std::clamp(c2, -0.9, 0.9);
        for (double v : {c0, c1, c2}) pred.push_back(Clamp16(v * 32768.0));
        for (size_t i = 0; i < n; ++i)
            residual[i][k] = e[i] - (i > 0 ? c1 * e[i - 1] : 0.0) - (i > 1 ? c2 * e[i - 2] : 0.0);
    }
    std::vector<Vec> lo, hi;
    for (const Vec& r : residual) lo.emplace_back(r.begin(), r.begin() + 10), hi.emplace_back(r.begin() + 10, r.end());
    const std::vector<Vec> s1lo = Lbg(lo, 16, false, rng), s1hi = Lbg(hi, 128, false, rng);
    std::vector<std::vector<Vec>> parts(4);
    for (size_t i = 0; i < n; ++i) {
        const Vec& a = s1lo[Nearest(s1lo, lo[i])];
        const Vec& b = s1hi[Nearest(s1hi, hi[i])];
        for (int part = 0; part < 4; ++part) {
            Vec d(5);
            for (int k = 0; k < 5; ++k) {
                const int at = 5 * part + k;
                d[k] = residual[i][at] - (at < 10 ? a[at] : b[at - 10]);
            }
            parts[part].push_back(d);
        }
    }
    t.Line("# Bandwidth-scalable tables: " + std::to_string(n) + " frames at 8 and 16 kHz.");
    t.Rows("bws_lsp_stage1_lo", s1lo, 32768.0);
    t.Rows("bws_lsp_stage1_hi", s1hi, 32768.0);
    const int rows[4] = {16, 64, 128, 16};
    for (int part = 0; part < 4; ++part)
        t.Rows("bws_lsp_stage2_" + std::to_string(part), Lbg(parts[part], rows[part], false, rng), 32768.0);
    t.Ints("bws_lsp_pred", "int16", "20x3", pred);
    const std::vector<double> gb = Scalar(rng, 8, 2000, 0.3, 1.6, false);
    const std::vector<double> ga = Scalar(rng, 16, 2000, 0.0, 1.2, false);
    const std::vector<double> gp = Scalar(rng, 16, 2000, 0.05, 3.5, true);
    std::vector<int> gains;
    for (int i = 0; i < 2048; ++i)
        for (double g : {gb[i >> 8], ga[(i >> 4) & 15], gp[i & 15]})
            gains.push_back(std::clamp(static_cast<int>(std::lround(g * 16384.0)), 0, 65535));
    t.Ints("bws_gain", "uint16", "2048x3", gains);
    t.Ints("bws_pulses", "uint8", "4", {4, 6, 8, 10});
}

}  // namespace

std::string CodecTableGenerator_GenerateMpeg4Celp(uint64_t seed) {
    Random rng(seed);
    Text t;
    t.Line("parlavo-codec-tables 1");
    t.Line("set mpeg4-celp");
    t.Line("standard ISO/IEC 14496-3:2019 (names, shapes and structure only)");
    t.Line("data-version test-1 seed " + std::to_string(seed));
    t.Line("kind test");
    t.Line("# A TEST SET: generated by tests/support/codec_table_generator_celp.cpp, not the standard's tables.");
    t.Line("# Streams decoded with it are not CELP as the standard defines it. The rules are at the top of");
    t.Line("# that file; the format in engine/codecs/mpeg4audio/tables/README.md.");
    const std::vector<Vec> narrow = CorpusLsps(seed * 3 + 1, 8000, 10, 0);
    const std::vector<Vec> wideLo = CorpusLsps(seed * 3 + 2, 16000, 20, 0);
    const std::vector<Vec> wideHi = CorpusLsps(seed * 3 + 2, 16000, 20, 10);
    t.Line("# LSP codebooks: LBG on " + std::to_string(narrow.size()) + " frames at 8 kHz and " +
           std::to_string(wideLo.size()) + " at 16 kHz.");
    LspBook(t, "lsp_nb", narrow, 16, 16, 64, 32, 3, 4, rng);
    LspBook(t, "lsp_wbl", wideLo, 32, 32, 64, 64, 4, 5, rng);
    LspBook(t, "lsp_wbu", wideHi, 16, 16, 64, 16, 4, 5, rng);
    for (int taps : {5, 10}) {
        std::vector<int> h;
        for (int m = -6 * taps; m <= 6 * taps; ++m) {
            const double x = m / 6.0;
            const double sinc = m == 0 ? 1.0 : std::sin(celp_test::kPi * x) / (celp_test::kPi * x);
            const double window = 0.5 + 0.5 * std::cos(celp_test::kPi * x / (taps + 1));
            h.push_back(Clamp16(32767.0 * sinc * window));
        }
        t.Ints(taps == 5 ? "acb_interp_8k" : "acb_interp_16k", "int16", std::to_string(h.size()), h);
    }
    for (int entries : {64, 128}) {
        std::vector<int> v;
        for (int mode = 0; mode < 4; ++mode) {
            std::vector<Vec> pairs;
            for (int i = 0; i < 16 * entries; ++i) {
                const double hiDeg = 90.0 - 25.0 * mode, loDeg = std::max(0.0, hiDeg - 25.0);
                const double a = (loDeg + (hiDeg - loDeg) * rng.Uniform()) * celp_test::kPi / 180.0;
                const double rho = 0.5 + 0.7 * rng.Uniform();
                pairs.push_back(Vec{rho * std::cos(a), rho * std::sin(a)});
            }
            for (const Vec& c : Lbg(pairs, entries, false, rng))
                for (double g : c) v.push_back(std::clamp(static_cast<int>(std::lround(g * 16384.0)), 0, 65535));
        }
        t.Ints(entries == 64 ? "mpe_gain_8k" : "mpe_gain_16k", "uint16", "4x" + std::to_string(entries) + "x2", v);
    }
    {
        std::vector<int> v;
        for (double g : Scalar(rng, 16, 2000, 0.05, 0.8, true)) v.push_back(static_cast<int>(std::lround(g * 16384.0)));
        t.Ints("mpe_enh_gain", "uint16", "16", v);
    }
    {
        // (first, last configuration, first count, step)
        struct Group {
            int from, to, first, step;
        };
        const Group narrowGroups[] = {{0, 2, 4, 2}, {3, 5, 4, 2}, {6, 12, 4, 1}, {13, 21, 2, 1}, {22, 26, 2, 2}, {27, 27, 6, 0}};
        const Group wideGroups[] = {{0, 6, 4, 1}, {7, 15, 1, 1}, {16, 22, 4, 1}, {23, 31, 2, 1}};
        std::vector<int> n(28), w(32);
        for (const Group& g : narrowGroups)
            for (int c = g.from; c <= g.to; ++c) n[c] = g.first + g.step * (c - g.from);
        for (const Group& g : wideGroups)
            for (int c = g.from; c <= g.to; ++c) w[c] = g.first + g.step * (c - g.from);
        w[7] = 0;
        w[23] = 0;
        t.Ints("mpe_pulses_8k", "uint8", "28", n);
        t.Ints("mpe_pulses_16k", "uint8", "32", w);
    }
    {
        std::vector<int> value(32), shift(32);
        const std::vector<double> acb = Scalar(rng, 32, 3000, 0.0, 0.999, false);
        for (int i = 0; i < 32; ++i) Shifted(std::max(acb[i], 1e-4), 32768.0, &value[i], &shift[i]);
        t.Ints("rpe_acb_gain", "int16", "32", value);
        t.Ints("rpe_acb_gain_shift", "uint8", "32", shift);
        const std::vector<double> fcb = Scalar(rng, 31, 3000, 8.0, 8000.0, true);
        for (int i = 0; i < 31; ++i) Shifted(fcb[i], 1.0, &value[i], &shift[i]);
        value[31] = 0;
        shift[31] = 0;
        t.Ints("rpe_fcb_gain", "int16", "32", value);
        t.Ints("rpe_fcb_gain_shift", "uint8", "32", shift);
        std::vector<int> ratio;
        for (double r : Scalar(rng, 8, 2000, 0.3, 3.0, true)) ratio.push_back(Clamp16(r * 8192.0));
        t.Ints("rpe_fcb_gain_ratio", "int16", "8", ratio);
    }
    {
        std::vector<std::string> f;
        for (int s : {8, 8, 5, 4}) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.7f", std::sqrt(3.0 * s / 8.0));
            f.push_back(buf);
        }
        t.Values("cng_rpe_factor", "float32", "4", f);
    }
    WideBandTables(t, seed, rng);
    return t.Finish();
}
