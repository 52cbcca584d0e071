// The mpeg4-hvxc test set: our own tables with the standard's shapes.
// - Corpus: 30 s of the seeded speech-like signal of celp_test_signal.h at
//   8 kHz, order-10 LPC over 40 ms windows every 20 ms.
// - LBG by splitting (each level doubles the book by a +-0.1 % perturbation,
//   eight rounds; an empty cell takes a random training vector).
// - LSP block: header 32, 0, 64, 16, 3, 3; the first stage on the frames'
//   LSPs; the direct second stage (signed: a row or its negative) on the
//   first stage's error, the predictive one on the error of
//   0.3 (first stage) + 0.7 (previous frame); both scaled by 2^3.
// - Excitation shapes: gain-shape LBG (centroids back to unit RMS) on LPC
//   residual segments of the corpus, 80 and 40 samples, stored Q12.
// - Envelope shapes: LBG on the frames' LPC envelopes |1/A| at 44 points
//   86.4 Hz apart, scaled to unit RMS; stage 2 on the stage-1 error; Q13.
// - Refinement books: LBG on seeded Gaussian errors (envelope: sd 40
//   amplitude units, Q6; LSP: sd 0.004, Q18).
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

// Selects the distance and centroid rules for Lbg. A default Trainer{} gives plain squared-error
// clustering around cell means; Trainer{true, false} trains the signed second stages and
// Trainer{false, true} the excitation shapes.
struct Trainer {
    bool isSigned = false;   // a vector may match a centroid's negative
    bool unitShape = false;  // centroids kept at unit RMS
};

// Squared error of x against c, or against -c when that is smaller and isSigned allows it. On a
// tie the sign stays +1, and unsigned books always report +1.
double Match(const Vec& x, const Vec& c, bool isSigned, double* sign) {
    double plus = 0, minus = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        plus += (x[k] - c[k]) * (x[k] - c[k]);
        minus += (x[k] + c[k]) * (x[k] + c[k]);
    }
    *sign = isSigned && minus < plus ? -1.0 : 1.0;
    return *sign < 0 ? minus : plus;
}

// Scales c to unit RMS, not unit length. A vector that is practically zero is left alone, which
// avoids dividing by zero.
void Normalise(Vec& c) {
    double e = 0;
    for (double v : c) e += v * v;
    e = std::sqrt(e / c.size());
    if (e > 1e-12)
        for (double& v : c) v /= e;
}

// Exhaustive search. The strict comparison makes the lowest index win ties, and *sign is written
// only when a row beats the best so far, so an empty book would leave it untouched.
int Nearest(const std::vector<Vec>& book, const Vec& x, bool isSigned, double* sign) {
    int best = 0;
    double bestD = 1e300;
    for (size_t i = 0; i < book.size(); ++i) {
        double s;
        const double d = Match(x, book[i], isSigned, &s);
        if (d < bestD) bestD = d, best = static_cast<int>(i), *sign = s;
    }
    return best;
}

// Grows the book 1, 2, 4, ... until it has at least size rows, so size must be a power of two for
// the row count to match the declared shape; 32 takes five splits. Data must not be empty. Every
// draw comes from the caller's rng, so changing the number or order of draws alters all later
// tables.
std::vector<Vec> Lbg(const std::vector<Vec>& data, size_t size, Trainer t, Random& rng) {
    const size_t dim = data[0].size();
    std::vector<Vec> book(1, Vec(dim, 0.0));
    for (const Vec& x : data)
        for (size_t k = 0; k < dim; ++k) book[0][k] += x[k] / data.size();
    // With sign matching, a mean can cancel towards zero and give no direction to start from, so
    // these books start from a real training vector.
    if (t.unitShape || t.isSigned) book[0] = data[rng.Next() % data.size()];
    if (t.unitShape) Normalise(book[0]);
    while (book.size() < size) {
        std::vector<Vec> next;
        for (const Vec& c : book) {
            Vec a = c, b = c;
            for (size_t k = 0; k < dim; ++k) {
                // The added 1e-3 keeps a zero component splitting too. For c[k] = 0.5 the step is
                // 0.000501, up in one copy and down in the other.
                const double d = 0.001 * (std::fabs(c[k]) + 1e-3) * (rng.Uniform() < 0.5 ? 1 : -1);
                a[k] += d;
                b[k] -= d;
            }
            next.push_back(a);
            next.push_back(b);
        }
        book.swap(next);
        for (int round = 0; round < 8; ++round) {
            std::vector<Vec> sum(book.size(), Vec(dim, 0.0));
            std::vector<int> count(book.size(), 0);
            for (const Vec& x : data) {
                double sign = 1;
                const int i = Nearest(book, x, t.isSigned, &sign);
                // A vector matched with a negative sign is flipped before summing, so (-1, -2)
                // matched to (1, 2) adds (1, 2) and reinforces the centroid instead of cancelling
                // it.
                for (size_t k = 0; k < dim; ++k) sum[i][k] += sign * x[k];
                ++count[i];
            }
            for (size_t i = 0; i < book.size(); ++i) {
                // An empty cell has no mean to take; dividing by its zero count would fill the row
                // with NaN.
                if (count[i] == 0) book[i] = data[rng.Next() % data.size()];
                else
                    for (size_t k = 0; k < dim; ++k) book[i][k] = sum[i][k] / count[i];
                // The average of unit-RMS vectors generally has a smaller RMS, and a reseeded row
                // may have any, so both are rescaled before the next round compares distances.
                if (t.unitShape) Normalise(book[i]);
            }
        }
    }
    return book;
}

// Clamps before rounding, so a scaled value of 32768 is stored as 32767 and does not wrap.
int Clamp16(double v) { return static_cast<int>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

class Text {
public:
    void Line(const std::string& s) { text_ += s + "\n"; }
    // Writes ten values to a line, with a shorter last line if needed. The shape is written as
    // given, so the caller must make it agree with v.size().
    void Ints(const std::string& name, const std::string& shape, const std::vector<int>& v) {
        Line("array " + name + " int16 " + shape);
        std::string row;
        for (size_t i = 0; i < v.size(); ++i) {
            row += (row.empty() ? "" : " ") + std::to_string(v[i]);
            if (i % 10 == 9 || i + 1 == v.size()) {
                Line(row);
                row.clear();
            }
        }
        Line("end");
    }
    void Rows(const std::string& name, const std::vector<Vec>& rows, double scale) {
        Ints(name, std::to_string(rows.size()) + "x" + std::to_string(rows[0].size()), Flat(rows, scale));
    }
    // Row-major order: all of row 0, then row 1.
    static std::vector<int> Flat(const std::vector<Vec>& rows, double scale) {
        std::vector<int> v;
        for (const Vec& r : rows)
            for (double x : r) v.push_back(Clamp16(x * scale));
        return v;
    }
    // The digest covers every byte before the sha256 line, so call this after the last table has
    // been added.
    std::string Finish() const { return text_ + "sha256 " + CodecTables_Sha256Hex(text_) + "\n"; }

private:
    std::string text_;
};

// The lists do not share an index. Each kept frame adds one envelope, two residual80 and four
// residual40 entries, but an LSP row only when the conversion succeeds.
struct Corpus {
    std::vector<Vec> lsps, envelopes, residual80, residual40;
};

Corpus Analyse(uint64_t seed) {
    const int rate = 8000, frame = 160;
    const std::vector<float> x = celp_test::SpeechLike(seed, rate, rate * 30);
    Corpus out;
    float c[10], lsp[10];
    for (int f = 0; f + 2 * frame <= static_cast<int>(x.size()); f += frame) {
        celp_test::LpcAnalysis(&x[f], 2 * frame, 10, c);
        double energy = 0;
        for (int n = 0; n < 2 * frame; ++n) energy += static_cast<double>(x[f + n]) * x[f + n];
        // Skips the whole frame before anything is stored, so near-silence does not reach any of
        // the training sets.
        if (energy < 1e3) continue;  // pauses
        if (celp_test::LpcToLsp(c, 10, lsp)) out.lsps.emplace_back(lsp, lsp + 10);
        Vec env(44);
        for (int i = 0; i < 44; ++i) {
            // The points run from 86.4 Hz to 3801.6 Hz, below the 4 kHz Nyquist limit.
            const double w = 2 * celp_test::kPi * 86.4 * (i + 1) / rate;
            double re = 1, im = 0;
            // Evaluates A = 1 - sum of c[k] z^-(k+1) on the unit circle; the minus sign matches
            // the predictor used for the residual below.
            for (int k = 0; k < 10; ++k) re -= c[k] * std::cos(w * (k + 1)), im += c[k] * std::sin(w * (k + 1));
            env[i] = 1.0 / std::sqrt(re * re + im * im);
        }
        Normalise(env);
        out.envelopes.push_back(env);
        // LPC residual of the frame's second half.
        Vec r(frame);
        for (int n = 0; n < frame; ++n) {
            double e = x[f + frame + n];
            // The earliest sample read is x[f + 150], ten before the second half, so the filter
            // history always lies inside the analysed window, even at f = 0.
            for (int k = 0; k < 10; ++k) e -= c[k] * x[f + frame + n - k - 1];
            r[n] = e;
        }
        for (int h = 0; h < 2; ++h) {
            Vec a(r.begin() + 80 * h, r.begin() + 80 * h + 80);
            Normalise(a);
            out.residual80.push_back(a);
        }
        // Cuts the same residual again, each quarter normalised by its own level rather than that
        // of its 80-sample half.
        for (int q = 0; q < 4; ++q) {
            Vec a(r.begin() + 40 * q, r.begin() + 40 * q + 40);
            Normalise(a);
            out.residual40.push_back(a);
        }
    }
    return out;
}

std::vector<Vec> Gaussian(Random& rng, int count, int dim, double sd) {
    std::vector<Vec> v(count, Vec(dim));
    for (Vec& x : v)
        for (double& e : x) e = sd * rng.Gaussian();
    return v;
}

}  // namespace

// One rng runs through all the trainings in sequence, so reordering the tables changes their
// contents; the corpus has its own derived seed.
std::string CodecTableGenerator_GenerateMpeg4Hvxc(uint64_t seed) {
    Random rng(seed);
    Text t;
    t.Line("parlavo-codec-tables 1");
    t.Line("set mpeg4-hvxc");
    t.Line("standard ISO/IEC 14496-3:2019 (names, shapes and structure only)");
    t.Line("data-version test-1 seed " + std::to_string(seed));
    t.Line("kind test");
    t.Line("# A TEST SET: generated by tests/support/codec_table_generator_hvxc.cpp, not the standard's tables.");
    t.Line("# Streams decoded with it are not HVXC as the standard defines it. The rules are at the top of");
    t.Line("# that file; the format in engine/codecs/mpeg4audio/tables/README.md.");
    const Corpus corpus = Analyse(seed * 5 + 3);
    t.Line("# LBG on " + std::to_string(corpus.lsps.size()) + " frames.");
    {
        const std::vector<Vec>& lsps = corpus.lsps;
        const std::vector<Vec> first = Lbg(lsps, 32, Trainer{}, rng);
        std::vector<Vec> dlo, dhi, plo, phi;
        for (size_t i = 0; i < lsps.size(); ++i) {
            double sign;
            const Vec& s1 = first[Nearest(first, lsps[i], false, &sign)];
            // The previous kept row, which may lie further back than 20 ms where frames were
            // skipped. The first row serves as its own predecessor.
            const Vec& prev = i ? lsps[i - 1] : lsps[i];
            Vec d(10), p(10);
            for (int k = 0; k < 10; ++k) {
                d[k] = lsps[i][k] - s1[k];
                // With an LSP of 0.30, s1 0.28 and prev 0.31, p is 0.30 - 0.084 - 0.217 = -0.001,
                // while the direct error d is 0.02.
                p[k] = lsps[i][k] - 0.3 * s1[k] - 0.7 * prev[k];
            }
            dlo.emplace_back(d.begin(), d.begin() + 5), dhi.emplace_back(d.begin() + 5, d.end());
            plo.emplace_back(p.begin(), p.begin() + 5), phi.emplace_back(p.begin() + 5, p.end());
        }
        const Trainer signedBook{true, false};
        std::vector<int> block = {32, 0, 64, 16, 3, 3};
        // The braced list is evaluated left to right, which fixes the order of the rng draws as
        // well as the layout. The scale of 32768 * 8 holds errors within about +-0.125 before
        // Clamp16 saturates.
        for (const std::vector<int>& part :
             {Text::Flat(first, 32768.0), Text::Flat(Lbg(dlo, 64, signedBook, rng), 32768.0 * 8),
              Text::Flat(Lbg(dhi, 16, signedBook, rng), 32768.0 * 8), Text::Flat(Lbg(plo, 64, signedBook, rng), 32768.0 * 8),
              Text::Flat(Lbg(phi, 16, signedBook, rng), 32768.0 * 8)})
            block.insert(block.end(), part.begin(), part.end());
        // 6 header values + 320 + 320 + 80 + 320 + 80 = 1126.
        t.Ints("hvxc_lsp", "1126", block);
    }
    const Trainer shape{false, true};
    // At a scale of 4096 a unit-RMS shape can hold peaks just under 8; larger ones saturate.
    t.Rows("hvxc_vxc_shape", Lbg(corpus.residual80, 64, shape, rng), 4096.0);
    t.Rows("hvxc_vxc_enh_shape", Lbg(corpus.residual40, 32, shape, rng), 4096.0);
    {
        const std::vector<Vec> s1 = Lbg(corpus.envelopes, 16, Trainer{}, rng);
        std::vector<Vec> err;
        for (const Vec& e : corpus.envelopes) {
            double sign;
            // The error is taken against the unrounded stage-1 row, not its stored integer.
            const Vec& c = s1[Nearest(s1, e, false, &sign)];
            Vec d(44);
            for (int k = 0; k < 44; ++k) d[k] = e[k] - c[k];
            err.push_back(d);
        }
        t.Rows("hvxc_env_shape1", s1, 8192.0);
        t.Rows("hvxc_env_shape2", Lbg(err, 16, Trainer{}, rng), 8192.0);
    }
    const struct {
        const char* name;
        int size, dim;
    } enh[] = {{"hvxc_env_enh1", 128, 2}, {"hvxc_env_enh2", 1024, 4}, {"hvxc_env_enh3", 512, 4}, {"hvxc_env_enh4", 64, 4}};
    // Three training vectors per row, so 3072 for the 1024-row book. One standard deviation is
    // stored as 40 * 64 = 2560, far from the 16-bit limit.
    for (const auto& e : enh) t.Rows(e.name, Lbg(Gaussian(rng, 3 * e.size, e.dim, 40.0), e.size, Trainer{}, rng), 64.0);
    // Four training vectors per row; one standard deviation is stored as about 1049.
    t.Rows("hvxc_lsp_enh", Lbg(Gaussian(rng, 1024, 10, 0.004), 256, Trainer{}, rng), 262144.0);
    return t.Finish();
}
