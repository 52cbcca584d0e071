// The mpeg4-twinvq test table set; the rules are in the header.
#include "tests/support/codec_table_generator_twinvq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "tests/support/seeded_random.h"

namespace {

using Vec = std::vector<double>;

using Rng = SeededRandom;

// Frames advance by 1024 samples but each reads 2048, so a signal needs one frame's length more
// than kFrames: frame 23 starts at sample 23552 and ends at 25600 = 25 * 1024.
constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 16000;
constexpr int kFrames = 24;
constexpr int kOrder = 20;
constexpr int kBarkLow[42] = {8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112, 124,
                              136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344,
                              368, 396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 1024};

// Each draw moves the generator that the codebook training later continues with, so adding,
// removing or reordering a draw here changes every trained table, not just one signal.
std::vector<Vec> Signals(Rng& rng) {
    const int length = (kFrames + 1) * 1024;
    std::vector<Vec> out;
    for (int s = 0; s < 4; ++s) {
        Vec x(length, 0.0);
        for (int p = 0; p < 3; ++p) {
            const double f = 60 + rng.Uniform() * 6000, a = 0.05 + rng.Uniform() * 0.3, ph = rng.Uniform() * 2 * kPi;
            for (int n = 0; n < length; ++n) x[n] += a * std::sin(2 * kPi * f * n / kRate + ph);
        }
        out.push_back(x);
    }
    for (int s = 0; s < 4; ++s) {
        const double f0 = 50 + rng.Uniform() * 3000, f1 = 50 + rng.Uniform() * 7400;
        const double duration = static_cast<double>(length) / kRate;
        Vec x(length);
        for (int n = 0; n < length; ++n) {
            const double t = static_cast<double>(n) / kRate;
            // The phase is the integral of a frequency that moves linearly from f0 to f1: its
            // derivative f0 + (f1 - f0) t / duration reaches f1 at the signal's end, 25600 / 16000
            // = 1.6 s.
            x[n] = 0.4 * std::sin(2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * duration)));
        }
        out.push_back(x);
    }
    for (int s = 0; s < 4; ++s) {
        const double radius = 0.7 + 0.29 * rng.Uniform(), centre = rng.Uniform() * kPi;
        // The poles lie at the given radius and angle; a radius below 1 keeps the recursion from
        // growing without bound.
        const double a1 = 2 * radius * std::cos(centre), a2 = -radius * radius;
        Vec x(length);
        double y1 = 0, y2 = 0;
        for (int n = 0; n < length; ++n) {
            double u = 0;
            // Twelve uniforms in 0..1 have mean 6 and variance 1, so the sum minus 6 is close to a
            // unit Gaussian.
            for (int k = 0; k < 12; ++k) u += rng.Uniform();
            const double y = (u - 6.0) * 0.05 + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            x[n] = y;
        }
        out.push_back(x);
    }
    for (int s = 0; s < 4; ++s) {
        Vec x(length, 0.0);
        const int period = 40 + rng.Below(200);
        const double a = 0.3 + rng.Uniform() * 0.6;
        for (int n = rng.Below(period); n < length; n += period) x[n] = a;
        out.push_back(x);
    }
    return out;
}

// Sine-windowed MDCT of 2n samples into n lines.
void Mdct(const double* x, int n, double* out) {
    // The MDCT angle is 2 pi (2i + 1 + n)(2k + 1) / (8n), so one period of 8n cosines covers every
    // product. The integer index m steps by 2(2k + 1) and wraps, which avoids a cosine call per
    // term. With n = 128 and k = 1, m starts at 387 and grows by 6 modulo 1024.
    const int64_t mod = 8 * static_cast<int64_t>(n);
    std::vector<double> wx(2 * n), cosine(mod);
    for (int64_t m = 0; m < mod; ++m) cosine[m] = std::cos(2 * kPi * m / static_cast<double>(mod));
    for (int i = 0; i < 2 * n; ++i) wx[i] = x[i] * std::sin(kPi * (i + 0.5) / (2.0 * n));
    for (int k = 0; k < n; ++k) {
        double sum = 0;
        const int64_t step = 2 * (2 * k + 1);
        int64_t m = (static_cast<int64_t>(1 + n) * (2 * k + 1)) % mod;
        for (int i = 0; i < 2 * n; ++i) {
            sum += wx[i] * cosine[m];
            m = (m + step) % mod;
        }
        // No scale factor is applied: the callers only use lines divided by an RMS, or ratios of
        // band RMS values, where a common factor cancels.
        out[k] = sum;
    }
}

// LSPs of the frame, or an empty vector when the roots are not all found.
Vec Lsp(const double* x, int n) {
    std::vector<double> w(n), r(kOrder + 1, 0.0);
    for (int i = 0; i < n; ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / n));
    for (int k = 0; k <= kOrder; ++k)
        for (int i = k; i < n; ++i) r[k] += w[i] * w[i - k];
    // A practically silent frame has no usable spectrum envelope, and err below would start near
    // zero as a divisor.
    if (r[0] <= 1e-9) return {};
    r[0] *= 1 + 1e-4;
    Vec a(kOrder + 1, 0.0), t(kOrder + 1);
    a[0] = 1;
    double err = r[0];
    // Levinson recursion: step i turns the predictor of order i - 1 into one of order i. The copy
    // t is needed because a[j] and a[i - j] update each other. The error shrinks by 1 - k^2 each
    // time; if it is no longer positive, |k| has reached 1 and the frame is given up.
    for (int i = 1; i <= kOrder; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        const double k = -acc / err;
        t = a;
        for (int j = 1; j < i; ++j) a[j] = t[j] + k * t[i - j];
        a[i] = k;
        err *= 1 - k * k;
        if (err <= 0) return {};
    }
    // Pulls the roots of the predictor towards the origin, which spreads LSPs that lie close
    // together so that the grid search can separate them. The last coefficient is scaled by about
    // 0.887.
    for (int k = 1; k <= kOrder; ++k) a[k] *= std::pow(0.994, k);
    const double m = (kOrder + 1) / 2.0;
    // On the unit circle, with the linear phase of m = 10.5 samples taken out, the sum polynomial
    // reduces to a real cosine series and the difference polynomial to a real sine series, up to
    // constant factors. Their roots are therefore plain sign changes.
    auto poly = [&](double omega, bool sum) {
        double v = 0;
        for (int k = 0; k <= kOrder; ++k) v += a[k] * (sum ? std::cos((k - m) * omega) : std::sin((k - m) * omega));
        return v;
    };
    Vec roots;
    for (int which = 0; which < 2; ++which) {
        const int grid = 2048;
        // The sine series is zero at 0 and the cosine series at pi for any predictor. Starting and
        // ending 1e-6 inside the interval keeps these fixed roots out of the count.
        double lo = 1e-6, flo = poly(lo, which == 0);
        for (int g = 1; g <= grid; ++g) {
            const double hi = kPi * g / grid - (g == grid ? 1e-6 : 0), fhi = poly(hi, which == 0);
            // Two roots of one polynomial in the same grid cell leave the sign unchanged and are
            // missed; the count after the loops catches that.
            if ((flo < 0) != (fhi < 0)) {
                double a0 = lo, b0 = hi, fa = flo;
                for (int it = 0; it < 40; ++it) {
                    const double mid = 0.5 * (a0 + b0), fm = poly(mid, which == 0);
                    if ((fa < 0) != (fm < 0)) {
                        b0 = mid;
                    } else {
                        a0 = mid;
                        fa = fm;
                    }
                }
                roots.push_back(0.5 * (a0 + b0));
            }
            lo = hi;
            flo = fhi;
        }
    }
    // A partial vector would break the training, which takes its dimension from the first vector
    // and expects it of the rest.
    if (roots.size() != kOrder) return {};
    // The list holds the roots of the sum polynomial first, then those of the difference
    // polynomial; sorting interleaves them into ascending frequency.
    std::sort(roots.begin(), roots.end());
    return roots;
}

// Squared distance, enough for comparisons; b must hold at least a.size() values.
double Distance(const Vec& a, const double* b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

// The book must not be empty. The strict comparison gives ties to the lowest index, which keeps
// the result repeatable.
int Nearest(const std::vector<Vec>& book, const Vec& x) {
    int best = 0;
    double bestD = Distance(x, book[0].data());
    for (size_t c = 1; c < book.size(); ++c) {
        const double d = Distance(x, book[c].data());
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(c);
        }
    }
    return best;
}

// Data must hold at least one vector. The book doubles from 1 until it reaches size, so size
// should be a power of two: 32 takes five splits, while 48 would return 64 codewords.
std::vector<Vec> Lbg(const std::vector<Vec>& data, size_t size, Rng& rng) {
    const size_t dim = data[0].size();
    Vec centroid(dim, 0.0);
    for (const Vec& v : data)
        for (size_t i = 0; i < dim; ++i) centroid[i] += v[i] / data.size();
    std::vector<Vec> book{centroid};
    while (book.size() < size) {
        std::vector<Vec> next;
        for (const Vec& c : book) {
            Vec up = c, down = c;
            for (size_t i = 0; i < dim; ++i) {
                const double e = 0.01 * (2 * rng.Uniform() - 1);
                up[i] += e;
                down[i] -= e;
            }
            next.push_back(up);
            next.push_back(down);
        }
        book = next;
        for (int it = 0; it < 12; ++it) {
            std::vector<Vec> sums(book.size(), Vec(dim, 0.0));
            std::vector<size_t> counts(book.size(), 0);
            std::vector<int> cell(data.size());
            for (size_t n = 0; n < data.size(); ++n) {
                cell[n] = Nearest(book, data[n]);
                ++counts[cell[n]];
                for (size_t i = 0; i < dim; ++i) sums[cell[n]][i] += data[n][i];
            }
            for (size_t c = 0; c < book.size(); ++c) {
                if (counts[c]) {
                    for (size_t i = 0; i < dim; ++i) book[c][i] = sums[c][i] / counts[c];
                    continue;
                }
                // Starting at -1 makes the search pick a vector even when all distances are 0.
                // Moving the chosen vector to cell c makes its distance 0, so the next empty cell
                // in this pass prefers another one.
                size_t far = 0;
                double farD = -1;
                for (size_t n = 0; n < data.size(); ++n) {
                    const double d = Distance(data[n], book[cell[n]].data());
                    if (d > farD) {
                        farD = d;
                        far = n;
                    }
                }
                book[c] = data[far];
                cell[far] = static_cast<int>(c);
            }
        }
    }
    return book;
}

// Codebook 1 of a conjugate pair: trained on 2 x - c0(x).
std::vector<Vec> Conjugate(const std::vector<Vec>& data, const std::vector<Vec>& c0, size_t size, Rng& rng) {
    std::vector<Vec> rest;
    for (const Vec& x : data) {
        const Vec& c = c0[Nearest(c0, x)];
        Vec r(x.size());
        // With x = 1.0 and c0 = 0.8 the target is 1.2, and the mean of 0.8 and 1.2 gives 1.0 back.
        for (size_t i = 0; i < x.size(); ++i) r[i] = 2 * x[i] - c[i];
        rest.push_back(r);
    }
    return Lbg(rest, size, rng);
}

// Works in place; the last entry of ends must equal n. The 1e-12 start value avoids a division by
// zero, so a silent band stays at zero. The second pass matters for such frames: with half the
// lines silent, the others are scaled up by about 1.41.
void Flatten(double* x, int n, const int* ends, int bands) {
    int start = 0;
    for (int b = 0; b < bands; ++b) {
        double e = 1e-12;
        for (int k = start; k < ends[b]; ++k) e += x[k] * x[k];
        const double rms = std::sqrt(e / (ends[b] - start));
        for (int k = start; k < ends[b]; ++k) x[k] /= rms;
        start = ends[b];
    }
    double e = 1e-12;
    for (int k = 0; k < n; ++k) e += x[k] * x[k];
    const double rms = std::sqrt(e / n);
    for (int k = 0; k < n; ++k) x[k] /= rms;
}

class Text {
public:
    void Line(const std::string& s) { text_ += s + "\n"; }
    // Rows must not be empty, and the first one sets the width in the header. Values of a float32
    // table are rounded to float before printing; 9 digits then restore a float exactly and 17 a
    // double. The test for zero turns -0 into 0, so the text has one spelling for it.
    void Table(const std::string& name, const char* type, const std::vector<Vec>& rows) {
        const bool single = std::string(type) == "float32";
        Line("array " + name + " " + type + " " + std::to_string(rows.size()) + "x" + std::to_string(rows[0].size()));
        for (const Vec& row : rows) {
            std::string line;
            char one[40];
            for (double v : row) {
                const double w = single ? static_cast<double>(static_cast<float>(v)) : v;
                std::snprintf(one, sizeof one, single ? "%.9g" : "%.17g", w == 0 ? 0.0 : w);
                line += (line.empty() ? "" : " ") + std::string(one);
            }
            Line(line);
        }
        Line("end");
    }
    // The hash covers everything up to and including the newline before its own line, so call this
    // after the last Line or Table.
    std::string Finish() const { return text_ + "sha256 " + CodecTables_Sha256Hex(text_) + "\n"; }

private:
    std::string text_;
};

}  // namespace

uint64_t TwinVqTableGenerator_DefaultSeed() { return 52007; }

// Collects all training vectors from 16 signals of 24 frames first, then trains and prints the
// tables in file order. One generator runs through both parts, so the order of the training calls
// is part of the result.
std::string TwinVqTableGenerator_Generate(uint64_t seed) {
    Rng rng(seed);
    std::vector<Vec> shapeLong, shapeShort, lsps, bark, ppc;
    int shortEnds[16];
    for (int b = 0; b < 16; ++b) shortEnds[b] = 8 * (b + 1);
    for (const Vec& x : Signals(rng)) {
        for (int f = 0; f < kFrames; ++f) {
            const double* seg = &x[static_cast<size_t>(f) * 1024];
            Vec lsp = Lsp(seg, 2048);
            if (!lsp.empty()) lsps.push_back(lsp);
            Vec spec(1024);
            Mdct(seg, 1024, spec.data());
            // Flatten overwrites spec, but the Bark vectors need the band levels that it removes.
            Vec raw = spec;
            Flatten(spec.data(), 1024, kBarkLow, 42);
            for (int i = 0; i < 48; ++i) {
                Vec v(20);
                for (int k = 0; k < 20; ++k) v[k] = spec[i + 48 * k];
                shapeLong.push_back(v);
            }
            Vec shorts(1024);
            for (int w = 0; w < 8; ++w) {
                // The eight 256-sample windows span samples 448 to 1600, centred in the
                // 2048-sample segment.
                Mdct(seg + 448 + 128 * w, 128, &shorts[128 * w]);
                Flatten(&shorts[128 * w], 128, shortEnds, 16);
            }
            for (int i = 0; i < 56; ++i) {
                Vec v(17);
                for (int k = 0; k < 17; ++k) {
                    const int q = i + 56 * k;
                    v[k] = shorts[(q % 8) * 128 + q / 8];
                }
                shapeShort.push_back(v);
            }
            // Bark: band RMS over the geometric mean of five neighbours.
            Vec rms(42);
            int start = 0;
            for (int b = 0; b < 42; ++b) {
                double e = 1e-12;
                for (int k = start; k < kBarkLow[b]; ++k) e += raw[k] * raw[k];
                rms[b] = std::sqrt(e / (kBarkLow[b] - start));
                start = kBarkLow[b];
            }
            Vec rel(42);
            for (int b = 0; b < 42; ++b) {
                double lg = 0;
                int n = 0;
                // At the edges fewer neighbours exist, so n counts them: band 0 averages bands
                // 0..2. A level spectrum gives 0 after the subtraction.
                for (int j = std::max(0, b - 2); j <= std::min(41, b + 2); ++j, ++n) lg += std::log(rms[j]);
                rel[b] = std::clamp(rms[b] / std::exp(lg / n) - 1.0, -0.9, 3.0);
            }
            for (int g = 0; g < 7; ++g) bark.push_back(Vec(rel.begin() + 6 * g, rel.begin() + 6 * g + 6));
            // PPC: the 20 largest of the first 480 flattened lines.
            std::vector<int> order(480);
            for (int k = 0; k < 480; ++k) order[k] = k;
            // Equal magnitudes are ordered by line number, so the chosen 20 do not depend on the
            // library's sorting method.
            std::partial_sort(order.begin(), order.begin() + 20, order.end(),
                              [&](int a, int b) { return std::fabs(spec[a]) > std::fabs(spec[b]) || (std::fabs(spec[a]) == std::fabs(spec[b]) && a < b); });
            std::sort(order.begin(), order.begin() + 20);
            for (int v = 0; v < 2; ++v) {
                Vec p(10);
                for (int k = 0; k < 10; ++k) p[k] = spec[order[v + 2 * k]];
                ppc.push_back(p);
            }
        }
    }
    Text t;
    t.Line("parlavo-codec-tables 1");
    t.Line("set mpeg4-twinvq");
    t.Line("standard ISO/IEC 14496-3:2019 (names, shapes and structure only)");
    t.Line("data-version test-1 seed " + std::to_string(seed));
    t.Line("kind test");
    t.Line("# A TEST SET: generated by tests/support/codec_table_generator_twinvq.cpp, not the standard's tables.");
    t.Line("# Streams decoded with it are not TwinVQ as the standard defines it. The rules are in");
    t.Line("# tests/support/codec_table_generator_twinvq.h; the format in engine/codecs/mpeg4audio/tables/README.md.");
    // The LSP count can be below 384, since frames without a full set of roots add none.
    t.Line("# Corpus: " + std::to_string(lsps.size()) + " LSP vectors, " + std::to_string(shapeLong.size()) + " long and " +
           std::to_string(shapeShort.size()) + " short shape vectors, " + std::to_string(bark.size()) + " Bark and " +
           std::to_string(ppc.size()) + " PPC vectors.");
    const std::vector<Vec> long0 = Lbg(shapeLong, 32, rng), long1 = Conjugate(shapeLong, long0, 32, rng);
    t.Table("twinvq_shape_long_0", "float32", long0);
    t.Table("twinvq_shape_long_1", "float32", long1);
    const std::vector<Vec> short0 = Lbg(shapeShort, 32, rng), short1 = Conjugate(shapeShort, short0, 32, rng);
    t.Table("twinvq_shape_short_0", "float32", short0);
    t.Table("twinvq_shape_short_1", "float32", short1);
    const std::vector<Vec> stage1 = Lbg(lsps, 64, rng);
    std::vector<Vec> residual;
    // Stage 2 is trained on what the nearest stage 1 codeword leaves over, so the sum of one
    // codeword from each approximates the LSP vector.
    for (const Vec& x : lsps) {
        const Vec& c = stage1[Nearest(stage1, x)];
        Vec r(kOrder);
        for (int j = 0; j < kOrder; ++j) r[j] = x[j] - c[j];
        residual.push_back(r);
    }
    t.Table("twinvq_lsp_stage1", "float32", stage1);
    t.Table("twinvq_lsp_stage2", "float32", Lbg(residual, 16, rng));
    std::vector<Vec> predict(2, Vec(kOrder));
    for (int j = 0; j < kOrder; ++j) {
        // Row 0 falls from 0.5 at j = 0 to 0.2625 at j = 19; no random draw is involved.
        predict[0][j] = 0.5 * (1 - j / 40.0);
        predict[1][j] = 0.25 * (1 - j / 40.0);
    }
    t.Table("twinvq_lsp_predict", "float64", predict);
    t.Table("twinvq_bark", "float32", Lbg(bark, 64, rng));
    const std::vector<Vec> ppc0 = Lbg(ppc, 64, rng);
    t.Table("twinvq_ppc_0", "float32", ppc0);
    t.Table("twinvq_ppc_1", "float32", Conjugate(ppc, ppc0, 64, rng));
    return t.Finish();
}
