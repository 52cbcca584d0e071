// The generator of the codec test table sets; the rules are in
// codec_table_generator.h. Everything that decides a table is integer
// arithmetic on counts; the corpus's floating point only feeds quantisers
// whose decisions sit far from rounding edges.
#include "tests/support/codec_table_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <stdexcept>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "tests/support/seeded_random.h"

namespace {

using Rng = SeededRandom;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;
// Each signal is one block longer than its frame count, because a long transform reads 2048
// samples and advances by 1024. The tenth frame starts at sample 9216 and ends exactly at 11264,
// the signal's length. The same constant later turns a position in the frame list back into a
// signal and a frame within it.
constexpr int kFramesPerSignal = 10;

// ---------------------------------------------------------------------------
// Corpus

std::vector<std::vector<double>> MakeSignals(Rng& rng) {
    // The order and number of the random draws below are part of the result: one draw more or less
    // shifts every later draw from the same generator, and with them the tables for a given seed.
    const int length = (kFramesPerSignal + 1) * 1024;
    std::vector<std::vector<double>> signals;
    // Tones: three partials each, two signals.
    for (int s = 0; s < 2; ++s) {
        std::vector<double> x(length, 0.0);
        for (int p = 0; p < 3; ++p) {
            // The three draws stand in separate statements, so their order is fixed by the
            // language. Inside one call's argument list it would be left to the compiler.
            const double f = 100.0 + rng.Uniform() * 14000.0;
            const double a = 0.05 + rng.Uniform() * 0.3;
            const double phase = rng.Uniform() * 2 * kPi;
            for (int n = 0; n < length; ++n) x[n] += a * std::sin(2 * kPi * f * n / kRate + phase);
        }
        signals.push_back(std::move(x));
    }
    // A linear chirp, 40 Hz to 20 kHz, and one down from 16 kHz to 200 Hz.
    for (int s = 0; s < 2; ++s) {
        const double f0 = s == 0 ? 40.0 : 16000.0, f1 = s == 0 ? 20000.0 : 200.0;
        const double duration = static_cast<double>(length) / kRate;
        std::vector<double> x(length);
        for (int n = 0; n < length; ++n) {
            const double t = static_cast<double>(n) / kRate;
            // The phase is the integral of the instantaneous frequency f0 + (f1 - f0) t /
            // duration, hence the half on the squared term. Without it the sweep would reach f1 at
            // half the duration and run past it.
            x[n] = 0.5 * std::sin(2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * duration)));
        }
        signals.push_back(std::move(x));
    }
    // Noise: white, and a first-order low-passed one.
    for (int s = 0; s < 2; ++s) {
        std::vector<double> x(length);
        double state = 0;
        for (int n = 0; n < length; ++n) {
            double u = 0;
            // The sum of twelve uniform draws has mean 6 and variance 1, so subtracting 6 and
            // scaling by 0.1 gives nearly Gaussian samples with a deviation of about 0.1, without
            // a library distribution whose output may differ between platforms.
            for (int k = 0; k < 12; ++k) u += rng.Uniform();
            u = (u - 6.0) * 0.1;
            // The second noise signal keeps 0.9 of the previous sample, which lifts the low
            // frequencies and gives the bands a falling slope.
            state = s == 0 ? u : 0.9 * state + u;
            x[n] = state;
        }
        signals.push_back(std::move(x));
    }
    // Pulse trains: a period of 40 to 400 samples.
    for (int s = 0; s < 2; ++s) {
        std::vector<double> x(length, 0.0);
        const int period = 40 + rng.Below(361);
        const double a = 0.3 + rng.Uniform() * 0.6;
        // The first pulse lies within the first period, so n / period is the pulse's number. The
        // first train keeps one sign, the second flips it at every pulse: start 10 and period 50
        // give +a at 10, -a at 60, +a at 110.
        for (int n = rng.Below(period); n < length; n += period) x[n] = (s == 0 || (n / period) % 2 == 0) ? a : -a;
        signals.push_back(std::move(x));
    }
    // The signals come out in neighbouring pairs of one kind: tones, chirps, noise, pulses. The
    // stereo mixing in GenerateMpeg4SbrPs pairs signal s with s ^ 1 and so relies on an even count
    // and on this order.
    return signals;
}

// Sine-windowed MDCT of 2N samples into N lines, by the definition.
class Mdct {
public:
    // The transform's angle, pi / n * (i + 1/2 + n/2) * (k + 1/2), equals 2 pi / (8n) * (2i + 1 +
    // n) * (2k + 1). It is always a whole multiple of 2 pi / (8n), so a table of 8n cosines holds
    // every value the sum needs.
    explicit Mdct(int n) : n_(n), cos_(8 * n), window_(2 * n) {
        for (int m = 0; m < 8 * n; ++m) cos_[m] = std::cos(2 * kPi * m / (8.0 * n));
        for (int i = 0; i < 2 * n; ++i) window_[i] = std::sin(kPi * (i + 0.5) / (2.0 * n));
    }
    // Reads 2n samples from x and writes n lines to out; the caller provides both ranges. The work
    // grows with n squared, and the object is not changed, so one instance serves all frames.
    void Run(const double* x, double* out) const {
        const int n = n_;
        std::vector<double> wx(2 * n);
        for (int i = 0; i < 2 * n; ++i) wx[i] = x[i] * window_[i];
        const int64_t mod = 8 * static_cast<int64_t>(n);
        for (int k = 0; k < n; ++k) {
            double sum = 0;
            // Going from i to i + 1 moves the table index by 2 (2k + 1). For n = 1024 and k = 1
            // the index starts at 1025 * 3 = 3075 and advances by 6.
            const int64_t step = 2 * (2 * k + 1);
            int64_t m = (static_cast<int64_t>(1 + n) * (2 * k + 1)) % mod;
            for (int i = 0; i < 2 * n; ++i) {
                sum += wx[i] * cos_[m];
                m += step;
                // One subtraction is enough to wrap: the step is at most 4n - 2, less than the
                // table's 8n entries. Integer indices also keep rounding errors from building up
                // in the angle over the 2n terms.
                if (m >= mod) m -= mod;
            }
            out[k] = sum;
        }
    }

private:
    int n_;
    std::vector<double> cos_, window_;
};

struct Corpus {
    // Both lists run signal by signal with kFramesPerSignal entries each, and entry i of one
    // covers the same stretch of samples as entry i of the other.
    std::vector<std::vector<double>> longFrames;   // 1024 lines
    std::vector<std::vector<double>> shortFrames;  // 8 windows x 128 lines
};

// Takes its randomness from the caller's generator and leaves it advanced, so whatever the caller
// draws afterwards depends on the corpus having been made first.
Corpus MakeCorpus(Rng& rng) {
    Corpus c;
    const std::vector<std::vector<double>> signals = MakeSignals(rng);
    const Mdct mdctLong(1024), mdctShort(128);
    for (const std::vector<double>& x : signals) {
        for (int f = 0; f < kFramesPerSignal; ++f) {
            std::vector<double> spectrum(1024);
            mdctLong.Run(&x[static_cast<size_t>(f) * 1024], spectrum.data());
            c.longFrames.push_back(std::move(spectrum));
            // Eight short windows centred in the frame, as AAC places them.
            std::vector<double> shorts(1024);
            // Window w reads 256 samples from offset 448 + 128 w. The first starts at 448 and the
            // last ends at 1600, which puts the group's middle at 1024, the middle of the 2048
            // samples of the long frame. Its lines go to shorts[128 w] and up.
            for (int w = 0; w < 8; ++w) mdctShort.Run(&x[static_cast<size_t>(f) * 1024 + 448 + 128 * w], &shorts[128 * w]);
            c.shortFrames.push_back(std::move(shorts));
        }
    }
    return c;
}

// ---------------------------------------------------------------------------
// Bit streams with flat codes

class BitWriter {
public:
    // Appends the lowest bits of value, most significant first, one bit to each byte of the
    // vector. A width of 0 appends nothing.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((value >> i) & 1));
    }
    const std::vector<uint8_t>& bits() const { return bits_; }

private:
    std::vector<uint8_t> bits_;
};

class BitSource {
public:
    // Keeps a reference, not a copy: the vector must outlive the source and must not grow while it
    // is being read. The callers here read from a named vector or from a writer that is still in
    // scope.
    explicit BitSource(const std::vector<uint8_t>& bits) : bits_(bits) {}
    // Reads in the order BitWriter::Put writes, so Get(n) undoes Put(v, n). Running past the end
    // throws, which reveals a reader and a writer that disagree on the layout.
    uint32_t Get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= bits_.size()) throw std::runtime_error("flat stream overrun");
            v = v << 1 | bits_[pos_++];
        }
        return v;
    }
    bool AtEnd() const { return pos_ == bits_.size(); }

private:
    const std::vector<uint8_t>& bits_;
    size_t pos_ = 0;
};

// The least width whose 2^b patterns cover count symbols: 121 symbols need 7 bits, since 64 < 121
// <= 128, and one symbol needs 0. Patterns from count upwards stay unassigned, so readers check
// what they get.
int FlatBits(uint32_t count) {
    int b = 0;
    while ((1u << b) < count) ++b;
    return b;
}

// One spectrum codebook's stream: a flat symbol code, then (unsigned books)
// a sign bit per nonzero value, then (codebook 11) an escape per magnitude
// 16: N ones, a zero, N + 4 bits of the magnitude minus 2^(N+4).
void WriteTuple(BitWriter& w, const CodecSchemaHuffman& book, const int* values) {
    // The tuple is read as one number with a digit per value, the first value being the most
    // significant. In a signed book with lav 1 the base is 3 and the digits are value + 1, so (1,
    // 0, -1, 0) has digits 2, 1, 0, 1 and index 64.
    const int mod = book.isSigned ? 2 * book.lav + 1 : book.lav + 1;
    const int off = book.isSigned ? book.lav : 0;
    uint32_t index = 0;
    for (int d = 0; d < book.dimension; ++d) {
        // Unsigned books index magnitudes cut off at lav; with lav 16, the pair (-20, 3) has
        // digits 16 and 3 and index 16 * 17 + 3 = 275. The lost sign and the excess follow as
        // separate bits. Signed books are not clamped, so their values must already lie within
        // -lav..lav.
        const int m = book.isSigned ? values[d] : std::min(std::abs(values[d]), static_cast<int>(book.lav));
        index = index * mod + static_cast<uint32_t>(m + off);
    }
    w.Put(index, FlatBits(book.count));
    if (!book.isSigned)
        for (int d = 0; d < book.dimension; ++d)
            if (values[d]) w.Put(values[d] < 0 ? 1 : 0, 1);
    // The escapes come after all of the tuple's sign bits, not interleaved with them.
    // CountSpectrumStream walks the bits in the same order, so the two must be changed together.
    if (book.hasEscape)
        for (int d = 0; d < book.dimension; ++d) {
            const int a = std::abs(values[d]);
            if (a < 16) continue;
            // Finds n with 2^(n+4) <= a < 2^(n+5). For a = 40 that is n = 1: the stream gets a
            // one, a zero, then 40 - 32 = 8 in 5 bits. For a = 16 it is n = 0: a zero, then 0 in 4
            // bits.
            int n = 0;
            while ((2 << (n + 4)) <= a) ++n;
            for (int i = 0; i < n; ++i) w.Put(1, 1);
            w.Put(0, 1);
            w.Put(static_cast<uint32_t>(a - (1 << (n + 4))), n + 4);
        }
}

// Counts how often each tuple index occurs in a stream made by WriteTuple. Signs and escapes are
// not counted, but they must still be consumed or the next index would be read from the wrong bit.
std::vector<uint64_t> CountSpectrumStream(const std::vector<uint8_t>& bits, const CodecSchemaHuffman& book) {
    std::vector<uint64_t> counts(book.count, 0);
    BitSource in(bits);
    const int mod = book.isSigned ? 2 * book.lav + 1 : book.lav + 1;
    const int off = book.isSigned ? book.lav : 0;
    while (!in.AtEnd()) {
        const uint32_t index = in.Get(FlatBits(book.count));
        if (index >= book.count) throw std::runtime_error("flat index out of range");
        ++counts[index];
        // Room for four values, so a book's dimension must not exceed 4.
        int values[4];
        uint32_t rest = index;
        // Division peels off the least significant digit first, which is the last value, so the
        // loop runs backwards to undo WriteTuple's packing.
        for (int d = book.dimension - 1; d >= 0; --d) {
            values[d] = static_cast<int>(rest % mod) - off;
            rest /= mod;
        }
        if (!book.isSigned)
            for (int d = 0; d < book.dimension; ++d)
                if (values[d]) in.Get(1);
        if (book.hasEscape)
            for (int d = 0; d < book.dimension; ++d) {
                // After the clamp in WriteTuple a digit of 16 stands for any magnitude of 16 or
                // more, and exactly those values carry an escape.
                if (values[d] != 16) continue;
                int n = 0;
                while (in.Get(1)) ++n;
                // The number of ones just read tells the width of the rest: n ones and the zero
                // are followed by n + 4 bits, whose value does not matter for the count.
                in.Get(n + 4);
            }
    }
    return counts;
}

// AAC's quantiser on a band: q = sign(x) floor((|x| / step)^(3/4) + 0.4054),
// the step chosen so that the band's largest magnitude becomes target.
void QuantiseBand(const double* x, int width, int target, int* q) {
    double peak = 0;
    for (int i = 0; i < width; ++i) peak = std::max(peak, std::fabs(x[i]));
    // A silent band has no usable peak, and the step below would be zero or next to it. Its zeros
    // are still coded by the caller, so silence counts towards the all-zero tuple.
    if (peak <= 1e-9) {
        std::fill(q, q + width, 0);
        return;
    }
    // Solves (peak / step)^(3/4) = target for the step. With target 8 the step is peak / 16, and a
    // line of half the peak gives 8^0.75 + 0.4054 = 5.16, so 5.
    const double step = peak / std::pow(static_cast<double>(target), 4.0 / 3.0);
    for (int i = 0; i < width; ++i) {
        const double a = std::pow(std::fabs(x[i]) / step, 0.75) + 0.4054;
        // The cast truncates, which equals the floor because a is never negative. The minimum
        // holds the result to target, so a book without escapes never receives a magnitude above
        // its lav.
        const int m = std::min(static_cast<int>(a), target);
        q[i] = x[i] < 0 ? -m : m;
    }
}

std::vector<uint8_t> SpectrumStream(const Corpus& corpus, const CodecSchemaHuffman& book, Rng& rng,
                                    const std::vector<int>& longBands, const std::vector<int>& shortBands) {
    BitWriter w;
    // A book without escapes must keep magnitudes within lav. With escapes the peaks go up to 48,
    // which produces both 4-bit and 5-bit escape remainders.
    const int maxTarget = book.hasEscape ? 48 : book.lav;
    // Scratch space shared by all calls of the lambda below; 1024 is enough for any band of a long
    // window.
    std::vector<int> q(1024);
    auto band = [&](const double* x, int width) {
        // The inner draw picks an upper limit and the outer one a value below it, so the target
        // lies in 1..maxTarget. For maxTarget 2 it is 1 in three cases of four. Each band costs
        // two draws, taken even when the band turns out silent.
        const int target = 1 + rng.Below(1 + rng.Below(maxTarget));  // small peaks more often
        QuantiseBand(x, width, target, q.data());
        // Lines that do not fill a whole tuple at the end of a band would be left out.
        // CodecTableGenerator_BandOffsets makes widths that are multiples of 4, so tuples of 2 or
        // 4 values leave nothing over.
        for (int i = 0; i + book.dimension <= width; i += book.dimension) WriteTuple(w, book, &q[i]);
    };
    for (const std::vector<double>& frame : corpus.longFrames)
        for (size_t b = 0; b + 1 < longBands.size(); ++b) band(&frame[longBands[b]], longBands[b + 1] - longBands[b]);
    for (const std::vector<double>& frame : corpus.shortFrames)
        for (int win = 0; win < 8; ++win)
            for (size_t b = 0; b + 1 < shortBands.size(); ++b)
                band(&frame[128 * win + shortBands[b]], shortBands[b + 1] - shortBands[b]);
    return w.bits();
}

// Scale factors of a spectrum in 1.5 dB steps: 2 log2 of the band's mean
// energy, floored at -100.
std::vector<int> ScaleFactors(const double* x, const std::vector<int>& bands) {
    // Yields one value for each pair of neighbouring offsets, so bands must hold one entry more
    // than there are bands.
    std::vector<int> sf;
    for (size_t b = 0; b + 1 < bands.size(); ++b) {
        double e = 0;
        for (int i = bands[b]; i < bands[b + 1]; ++i) e += x[i] * x[i];
        e /= bands[b + 1] - bands[b];
        // A mean energy of 8 gives 2 * 3 = 6. The threshold keeps log2 away from zero, and the
        // floor keeps a silent band from producing an enormous jump against its neighbours.
        sf.push_back(e > 1e-30 ? std::max(-100, static_cast<int>(std::lround(2.0 * std::log2(e)))) : -100);
    }
    return sf;
}

// Differences between neighbouring bands' scale factors over the corpus.
std::vector<int> ScaleFactorDifferences(const Corpus& corpus, const std::vector<int>& longBands,
                                        const std::vector<int>& shortBands) {
    std::vector<int> d;
    auto add = [&](const std::vector<int>& sf) {
        // Starts at the second band, so n bands give n - 1 differences and none of them spans two
        // frames or two short windows.
        for (size_t b = 1; b < sf.size(); ++b) d.push_back(sf[b] - sf[b - 1]);
    };
    for (const std::vector<double>& frame : corpus.longFrames) add(ScaleFactors(frame.data(), longBands));
    for (const std::vector<double>& frame : corpus.shortFrames)
        for (int win = 0; win < 8; ++win) add(ScaleFactors(&frame[128 * win], shortBands));
    return d;
}

// ---------------------------------------------------------------------------
// Codes

struct Item {
    // The sum of the weights of all leaves packed into this item, by which the lists in
    // CodecTableGenerator_LimitedLengths are ordered.
    uint64_t weight;
    std::vector<uint8_t> uses;  // per symbol
};

}  // namespace

std::vector<int> CodecTableGenerator_BandOffsets(int windowLength, int bands) {
    // Shares are counted in units of 4 lines. Every band first gets one unit, so bands must not
    // exceed windowLength / 4. For a window of 32 and 3 bands there are 8 units and 5 spare.
    const int units = windowLength / 4;
    const int64_t spare = units - bands;
    int64_t weightSum = 0;
    for (int b = 0; b < bands; ++b) weightSum += static_cast<int64_t>(b + 1) * (b + 1);
    std::vector<int64_t> share(bands), remainder(bands);
    int64_t given = 0;
    for (int b = 0; b < bands; ++b) {
        // Integer largest-remainder sharing. In that example the weights 1, 4, 9 sum to 14, the
        // products 5, 20, 45 give shares 0, 1, 3 with remainders 5, 6, 3, and one unit is left
        // over.
        const int64_t num = spare * (b + 1) * (b + 1);
        share[b] = num / weightSum;
        remainder[b] = num % weightSum;
        given += share[b];
    }
    std::vector<int> order(bands);
    std::iota(order.begin(), order.end(), 0);
    // Equal remainders go to the higher band. This makes the order total, so std::sort gives the
    // same result with every library although it is not stable.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (remainder[a] != remainder[b]) return remainder[a] > remainder[b];
        return a > b;
    });
    // The rounded-down shares fall short by fewer units than there are bands, so no band gets a
    // second extra. In the example band 1 gets the unit: the widths are 4, 12, 16 and the offsets
    // 0, 4, 16, 32.
    for (int64_t i = 0; i < spare - given; ++i) ++share[order[i]];
    std::vector<int> offsets(1, 0);
    for (int b = 0; b < bands; ++b) offsets.push_back(offsets.back() + 4 * static_cast<int>(1 + share[b]));
    return offsets;
}

// Package-merge: finds code lengths of least total cost among prefix codes no longer than
// maxLength. For more than one symbol it needs counts.size() <= 2^maxLength, otherwise no such
// code exists. Counts 1, 1, 2, 4 give 3, 3, 2, 1 with limit 3, and 2, 2, 2, 2 with limit 2.
std::vector<int> CodecTableGenerator_LimitedLengths(const std::vector<uint64_t>& counts, int maxLength) {
    const size_t n = counts.size();
    std::vector<int> lengths(n, 0);
    // A lone symbol would get length 0 from the selection below, which takes 2n - 2 = 0 items; a
    // code needs at least one bit.
    if (n == 1) {
        lengths[0] = 1;
        return lengths;
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps equal counts in symbol order, so ties are settled the same way
    // everywhere and the generated tables are repeatable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counts[a] < counts[b]; });
    std::vector<Item> leaves;
    for (size_t s : order) {
        Item it{counts[s], std::vector<uint8_t>(n, 0)};
        it.uses[s] = 1;
        leaves.push_back(std::move(it));
    }
    std::vector<Item> list = leaves;
    // Each pass stands for one more permitted bit of length: the list is paired into packages, and
    // these are merged with a fresh copy of the leaves. The leaves alone are the first level,
    // hence maxLength - 1 passes.
    for (int level = 1; level < maxLength; ++level) {
        std::vector<Item> packages;
        // Neighbours are paired from the cheapest up. With an odd count the last and dearest item
        // has no partner and is dropped.
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            Item p{list[i].weight + list[i + 1].weight, list[i].uses};
            // The use counts add up, as a symbol can be in both halves. Over a whole list a symbol
            // occurs at most once per level, so a byte suffices for limits up to 255.
            for (size_t s = 0; s < n; ++s) p.uses[s] = static_cast<uint8_t>(p.uses[s] + list[i + 1].uses[s]);
            packages.push_back(std::move(p));
        }
        std::vector<Item> merged;
        size_t a = 0, b = 0;
        while (a < leaves.size() || b < packages.size()) {
            // On equal weights the leaf goes first, a fixed rule that keeps the result repeatable.
            // The leaves are copied because later levels need them again, while the packages are
            // moved because they are not read after this merge.
            if (b == packages.size() || (a < leaves.size() && leaves[a].weight <= packages[b].weight))
                merged.push_back(leaves[a++]);
            else
                merged.push_back(std::move(packages[b++]));
        }
        list = std::move(merged);
    }
    // The 2n - 2 cheapest items make up the optimal code, and a symbol's length is the number of
    // times it occurs in them. With counts 1, 1, 2, 4 and limit 3, the first symbol occurs alone
    // and in two packages, so its length is 3.
    for (size_t i = 0; i < 2 * n - 2 && i < list.size(); ++i)
        for (size_t s = 0; s < n; ++s) lengths[s] += list[i].uses[s];
    return lengths;
}

// Assigns codes in order of length, and by symbol number within one length, so the lengths alone
// determine them. Lengths 1, 3, 2, 3 become 0, 110, 10, 111. The list must not be empty, since the
// first length is read before the loop.
std::vector<uint32_t> CodecTableGenerator_CanonicalCodes(const std::vector<int>& lengths) {
    std::vector<size_t> order(lengths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lengths[a] < lengths[b]; });
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    int previous = lengths[order[0]];
    bool first = true;
    for (size_t s : order) {
        if (!first) {
            ++code;
            // After the increment the code is extended with zeros to the new length. The shift is
            // never negative because the lengths come sorted, and it is 0 between codes of equal
            // length.
            code <<= (lengths[s] - previous);
        }
        first = false;
        previous = lengths[s];
        codes[s] = code;
    }
    return codes;
}

namespace {

// The code occupies the lowest length bits of bits, its first transmitted bit being the highest of
// them, so leading zeros exist only through length.
struct Code {
    int length;
    uint32_t bits;
};

// Tells whether c can join the set without breaking the prefix rule. Both codes are cut to the
// shorter length and must differ there: 101 against 10 compares 10 with 10 and is refused, and
// equal codes are refused too.
bool Compatible(const std::vector<Code>& set, const Code& c) {
    for (const Code& o : set) {
        const int l = std::min(o.length, c.length);
        if ((o.bits >> (o.length - l)) == (c.bits >> (c.length - l))) return false;
    }
    return true;
}

// The reversible code of the header's rule: counts gives the symbols'
// weights; returns per symbol (length, code).
std::vector<Code> ReversibleCode(const std::vector<uint64_t>& counts, int maxLength) {
    // Palindromes read the same from both ends, so a set in which no code is a prefix of another
    // also has none that is a suffix of another. The prefix test alone is therefore enough to make
    // the code decodable in both directions.
    std::vector<Code> palindromes;
    for (int l = 1; l <= maxLength; ++l) {
        // The half includes the middle bit of an odd length. For l = 5, h = 110 is followed by the
        // mirror of its first two bits and becomes 11011; for l = 4, h = 10 becomes 1001.
        const int half = (l + 1) / 2;
        for (uint32_t h = 0; h < (1u << half); ++h) {
            uint32_t bits = h;  // the first half, then its mirror
            for (int i = l / 2 - 1; i >= 0; --i) bits = bits << 1 | ((h >> (half - 1 - i)) & 1);
            palindromes.push_back(Code{l, bits});
        }
    }
    std::vector<size_t> bySymbol(counts.size());
    std::iota(bySymbol.begin(), bySymbol.end(), 0);
    std::stable_sort(bySymbol.begin(), bySymbol.end(), [&](size_t a, size_t b) { return counts[a] > counts[b]; });
    // With a limit of at least 3 there are 2 + 2 + 4 = 8 palindromes of up to three bits, so all
    // 256 subsets can be tried. Longer codes are too many for that and are added greedily.
    std::vector<Code> shortOnes;
    for (const Code& p : palindromes)
        if (p.length <= 3) shortOnes.push_back(p);
    std::vector<Code> best;
    uint64_t bestCost = ~uint64_t{0};
    for (uint32_t mask = 0; mask < (1u << shortOnes.size()); ++mask) {
        std::vector<Code> set;
        bool ok = true;
        for (size_t i = 0; i < shortOnes.size() && ok; ++i)
            if (mask >> i & 1) {
                // The code is pushed even when it clashes, which does no harm: ok ends the loop
                // and the whole set is dropped.
                if (!Compatible(set, shortOnes[i])) ok = false;
                set.push_back(shortOnes[i]);
            }
        if (!ok) continue;
        for (const Code& p : palindromes)
            if (p.length > 3 && Compatible(set, p)) set.push_back(p);
        // Too many short codes use up the prefixes that the remaining symbols would need, so such
        // a choice may not reach one code per symbol.
        if (set.size() < counts.size()) continue;
        std::stable_sort(set.begin(), set.end(), [](const Code& a, const Code& b) { return a.length < b.length; });
        // The shortest codes but one, and the set's last (longest) code.
        if (set.back().length != maxLength) continue;
        // Copied before the resize, which may cut it off. Dropping codes from a prefix-free set
        // leaves it prefix-free, so the spare ones in between can go, while the longest stays so
        // that the table reaches maxLength.
        const Code longest = set.back();
        set.resize(counts.size() - 1);
        set.push_back(longest);
        uint64_t cost = 0;
        // The codes ascend in length and the symbols descend in weight, so pairing them by
        // position gives the least cost for this set.
        for (size_t i = 0; i < bySymbol.size(); ++i) cost += counts[bySymbol[i]] * static_cast<uint64_t>(set[i].length);
        // The strict comparison keeps the first of equally cheap sets, so the order of the masks
        // settles ties and the result is repeatable.
        if (cost < bestCost) {
            bestCost = cost;
            best = set;
        }
    }
    if (best.empty()) throw std::runtime_error("no reversible code fits");
    std::vector<Code> code(counts.size());
    for (size_t i = 0; i < bySymbol.size(); ++i) code[bySymbol[i]] = best[i];
    return code;
}

// ---------------------------------------------------------------------------
// Writing

class FileText {
public:
    // Everything but the checksum line passes through here, so the text in memory is exactly what
    // Finish hashes.
    void Line(const std::string& s) { text_ += s + "\n"; }
    void Array(const std::string& name, const char* type, const std::vector<int>& values) {
        Line("array " + name + " " + type + " " + std::to_string(values.size()));
        std::string row;
        for (size_t i = 0; i < values.size(); ++i) {
            row += (row.empty() ? "" : " ") + std::to_string(values[i]);
            // A row ends after 16 values or at the last one, so a short final row is still written
            // and no empty row follows a full one.
            if (i % 16 == 15 || i + 1 == values.size()) {
                Line(row);
                row.clear();
            }
        }
        Line("end");
    }
    void Reals(const std::string& name, const std::string& shape, const std::vector<double>& values) {
        Line("array " + name + " float64 " + shape);
        std::string row;
        char one[40];
        for (size_t i = 0; i < values.size(); ++i) {
            // A negative zero compares equal to 0 and is replaced, so the text never holds "-0",
            // whose sign could depend on how a platform rounds.
            std::snprintf(one, sizeof one, "%.9g", values[i] == 0 ? 0.0 : values[i]);
            row += (row.empty() ? "" : " ") + std::string(one);
            if (i % 8 == 7 || i + 1 == values.size()) {
                Line(row);
                row.clear();
            }
        }
        Line("end");
    }
    void Huffman(const std::string& name, const std::vector<Code>& codes) {
        Line("huffman " + name + " " + std::to_string(codes.size()));
        for (size_t s = 0; s < codes.size(); ++s) {
            std::string bits;
            // Written from the highest bit down to keep the leading zeros: length 3 with bits 1 is
            // printed as 001.
            for (int i = codes[s].length - 1; i >= 0; --i) bits += ((codes[s].bits >> i) & 1) ? '1' : '0';
            Line(std::to_string(s) + " " + std::to_string(codes[s].length) + " " + bits);
        }
        Line("end");
    }
    // The digest covers all text before its own line, including the final newline. The method
    // changes nothing, so lines added after a call would need a new call to be covered.
    std::string Finish() const { return text_ + "sha256 " + CodecTables_Sha256Hex(text_) + "\n"; }

private:
    std::string text_;
};

// counts: the corpus's; shift: the power of the weights.
std::string Stats(const std::string& name, const std::vector<uint64_t>& counts, const std::vector<Code>& codes, int flatBits,
                  int shift) {
    // The average length is taken over the corpus's real counts, not over the weights that shaped
    // the code, so it shows what these codes cost on the corpus compared with flat coding.
    uint64_t symbols = 0, bits = 0;
    int longest = 0;
    for (size_t s = 0; s < counts.size(); ++s) {
        symbols += counts[s];
        bits += counts[s] * static_cast<uint64_t>(codes[s].length);
        longest = std::max(longest, codes[s].length);
    }
    char line[240];
    char weights[40] = "weights count + 1";
    if (shift > 1) std::snprintf(weights, sizeof weights, "weights (count + 1)^%d", shift);
    std::snprintf(line, sizeof line, "# %s: %llu symbols counted, %s; flat %d bits, these codes %.3f bits a symbol, longest %d",
                  name.c_str(), static_cast<unsigned long long>(symbols), weights, flatBits,
                  symbols ? static_cast<double>(bits) / static_cast<double>(symbols) : 0.0, longest);
    return line;
}

// Weights (count + 1)^p for the least p in 1..3 whose length-limited code
// reaches the longest code (else p = 1): the corpus is small, the standard's
// codes are deeper than its counts alone would make them.
std::vector<uint64_t> Weights(const std::vector<uint64_t>& corpusCounts, int maxLength, int* power) {
    std::vector<uint64_t> w(corpusCounts.size());
    // The fourth pass is the fallback: it repeats power 1 and is accepted whatever its longest
    // code. Some pass therefore always sets *power, and w holds the weights for that power.
    for (int p = 1; p <= 4; ++p) {
        const int q = p == 4 ? 1 : p;  // none reaches: the counts + 1
        for (size_t s = 0; s < w.size(); ++s) {
            w[s] = 1;
            // The added 1 gives symbols the corpus never produced a weight too, and higher powers
            // widen the gap between rare and frequent ones, which deepens the code. A count of 9
            // weighs 10, 100 or 1000. The cube fits 64 bits for counts up to about 2.6 million.
            for (int i = 0; i < q; ++i) w[s] *= corpusCounts[s] + 1;
        }
        const std::vector<int> lengths = CodecTableGenerator_LimitedLengths(w, maxLength);
        if (p == 4 || *std::max_element(lengths.begin(), lengths.end()) == maxLength) {
            *power = q;
            break;
        }
    }
    return w;
}

// Takes weights that have already been adjusted, from Weights or as counts plus one, and pairs the
// limited lengths with their canonical codes, indexed by symbol.
std::vector<Code> HuffmanCode(const std::vector<uint64_t>& counts, int maxLength) {
    const std::vector<int> lengths = CodecTableGenerator_LimitedLengths(counts, maxLength);
    const std::vector<uint32_t> codes = CodecTableGenerator_CanonicalCodes(lengths);
    std::vector<Code> out(counts.size());
    for (size_t s = 0; s < counts.size(); ++s) out[s] = Code{lengths[s], codes[s]};
    return out;
}

// The generator runs in a fixed order: corpus first, then the spectrum books 1 to 11, each drawing
// its targets from where the previous one stopped. Reordering the books or adding a draw changes
// all later spectrum tables for the same seed.
std::string GenerateMpeg4Aac(uint64_t seed) {
    const CodecSchemaSet& schema = *CodecSchema_Find("mpeg4-aac");
    Rng rng(seed);
    FileText f;
    f.Line("parlavo-codec-tables 1");
    f.Line("set mpeg4-aac");
    f.Line("standard ISO/IEC 14496-3:2019 (names, shapes and structure only)");
    f.Line("data-version test-1 seed " + std::to_string(seed));
    f.Line("kind test");
    f.Line("# A TEST SET: generated by tests/support/codec_table_generator.cpp, not the standard's tables.");
    f.Line("# Streams decoded with it are not AAC as the standard defines it. The rules are in");
    f.Line("# tests/support/codec_table_generator.h; the format in engine/codecs/mpeg4audio/tables/README.md.");
    f.Line("#");
    f.Line("# Band tables: every band one unit of 4 lines, the rest of the window shared in proportion");
    f.Line("# to (b + 1)^2, largest remainders first; the standard's band counts.");
    // An offset array holds one entry more than there are bands, the last being the window's end,
    // hence the shape less one.
    for (const CodecSchemaArray& a : schema.arrays)
        f.Array(a.name, CodecSchema_TypeName(a.type), CodecTableGenerator_BandOffsets(static_cast<int>(a.windowLength),
                                                                                      static_cast<int>(a.shape[0]) - 1));

    const Corpus corpus = MakeCorpus(rng);
    // These offsets must belong to the same rate index as the 48 kHz corpus and the array names
    // quoted in the text below, as they decide how the spectra are cut into bands.
    const std::vector<int> longBands = CodecTableGenerator_BandOffsets(1024, CodecSchema_LongBands(3));
    const std::vector<int> shortBands = CodecTableGenerator_BandOffsets(128, CodecSchema_ShortBands(3));
    f.Line("#");
    f.Line("# Huffman codebooks: counts of flat-coded streams from the corpus (tones, chirps, noise, pulse");
    f.Line("# trains; 48 kHz; the bands of swb_offset_1024_3 and swb_offset_128_3), package-merge lengths");
    f.Line("# limited to the standard's longest code, canonical codes.");

    // Scale-factor differences, flat coded in 7 bits.
    const std::vector<int> diffs = ScaleFactorDifferences(corpus, longBands, shortBands);
    // Returns a reference into the schema, which stays in place while the tables are written. A
    // missing name throws, so a mismatch between schema and generator cannot pass as an empty
    // book.
    auto findBook = [&](const std::string& name) -> const CodecSchemaHuffman& {
        for (const CodecSchemaHuffman& h : schema.huffmans)
            if (h.name == name) return h;
        throw std::runtime_error("no book " + name);
    };
    auto countFlat = [](const std::vector<uint8_t>& bits, uint32_t count) {
        std::vector<uint64_t> counts(count, 0);
        BitSource in(bits);
        while (!in.AtEnd()) {
            const uint32_t s = in.Get(FlatBits(count));
            if (s >= count) throw std::runtime_error("flat symbol out of range");
            ++counts[s];
        }
        return counts;
    };
    // Takes the counts by value, so the caller's own counts stay as they are for Stats.
    auto plusOne = [](std::vector<uint64_t> counts) {
        for (uint64_t& c : counts) ++c;
        return counts;
    };
    {
        const CodecSchemaHuffman& book = findBook("hcod_sf");
        BitWriter w;
        // The clamp and the offset map a difference to 0..120: -3 becomes 57, and anything beyond
        // 60 either way lands on an end symbol.
        for (int d : diffs) w.Put(static_cast<uint32_t>(std::clamp(d, -60, 60) + 60), FlatBits(book.count));
        const std::vector<uint64_t> counts = countFlat(w.bits(), book.count);
        int shift;
        const std::vector<Code> codes = HuffmanCode(Weights(counts, book.maxLength, &shift), book.maxLength);
        f.Line(Stats(book.name, counts, codes, FlatBits(book.count), shift));
        f.Huffman(book.name, codes);
    }
    for (int c = 1; c <= 11; ++c) {
        const CodecSchemaHuffman& book = findBook("hcod_" + std::to_string(c));
        // The stream is written out in full and then read back for its counts, so the statistics
        // come from real flat-coded bits and a mismatch in the layout throws.
        const std::vector<uint8_t> bits = SpectrumStream(corpus, book, rng, longBands, shortBands);
        const std::vector<uint64_t> counts = CountSpectrumStream(bits, book);
        int shift;
        const std::vector<Code> codes = HuffmanCode(Weights(counts, book.maxLength, &shift), book.maxLength);
        f.Line(Stats(book.name, counts, codes, FlatBits(book.count), shift));
        f.Huffman(book.name, codes);
    }
    // RVLC: the differences in -7..7 (+-7 announce an escape), the escape
    // magnitudes |d| - 7 (at most 53) in their own stream.
    {
        const CodecSchemaHuffman& book = findBook("rvlc_cod_sf");
        const CodecSchemaHuffman& esc = findBook("rvlc_esc_sf");
        BitWriter w, we;
        for (int d : diffs) {
            const int v = std::clamp(d, -7, 7);
            w.Put(static_cast<uint32_t>(v + 7), FlatBits(book.count));
            // The main symbol keeps the sign and the escape carries only the excess. A difference
            // of -12 gives symbol 0 and escape 5, while exactly 7 gives symbol 14 and escape 0, so
            // every end symbol has its escape.
            if (v == 7 || v == -7) we.Put(static_cast<uint32_t>(std::min(std::abs(d) - 7, 53)), FlatBits(esc.count));
        }
        const std::vector<uint64_t> counts = countFlat(w.bits(), book.count);
        // The reversible code needs no tilted weights, because ReversibleCode itself insists on a
        // code of the full maxLength. The power passed to Stats is therefore 1.
        const std::vector<Code> codes = ReversibleCode(plusOne(counts), book.maxLength);
        f.Line("# rvlc_cod_sf: reversible (palindromes), the cheapest set of the rule for these counts.");
        f.Line(Stats(book.name, counts, codes, FlatBits(book.count), 1));
        f.Huffman(book.name, codes);
        const std::vector<uint64_t> escCounts = countFlat(we.bits(), esc.count);
        int shift;
        const std::vector<Code> escCodes = HuffmanCode(Weights(escCounts, esc.maxLength, &shift), esc.maxLength);
        f.Line(Stats(esc.name, escCounts, escCodes, FlatBits(esc.count), shift));
        f.Huffman(esc.name, escCodes);
    }
    return f.Finish();
}

// ---------------------------------------------------------------------------
// mpeg4-sbr-ps

double Sinc(double x) { return x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// A windowed-sinc low-pass of n taps centred at (n - 1) / 2 with cutoff
// 1 / (2 * bands) cycles a sample, Hann window w[i] = 0.5 - 0.5 cos(2 pi (i + 1) / (n + 1)).
std::vector<double> WindowedSinc(int n, double bands) {
    std::vector<double> h(n);
    // For 13 taps the centre is tap 6, where the window is exactly 1 and the tap equals 1 / bands:
    // 1/8 for eight bands and 1/2 for two.
    const double centre = (n - 1) / 2.0;
    for (int i = 0; i < n; ++i)
        h[i] = Sinc((i - centre) / bands) / bands * (0.5 - 0.5 * std::cos(2 * kPi * (i + 1) / (n + 1)));
    return h;
}

// The power series of the modified Bessel function I0, the sum of ((x/2)^k / k!)^2; each term is
// the previous one times (x / 2k)^2. For arguments up to the 9.75 used here the terms vanish long
// before the sixtieth.
double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Solves a x = b in place (Gaussian elimination, partial pivoting).
void SolveDense(std::vector<std::vector<double>> a, std::vector<double>& b) {
    // The matrix arrives by value and is used up as working space, while b comes in as the right
    // side and goes out as the solution. The system must not be singular, as the pivots are
    // divided by.
    const size_t n = b.size();
    for (size_t c = 0; c < n; ++c) {
        // The exchange of rows is essential here: the system from QmfPrototype has a block of
        // zeros on the diagonal in its last rows, so elimination cannot count on the diagonal
        // entry as it stands.
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            if (f == 0) continue;
            for (size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    // Back substitution from the last row up. The test happens before the decrement, so c takes
    // the values n - 1 down to 0 without the unsigned counter wrapping in the body.
    for (size_t c = n; c-- > 0;) {
        for (size_t k = c + 1; k < n; ++k) b[c] -= a[c][k] * b[k];
        b[c] /= a[c][c];
    }
}

// The QMF prototype p of the 64-band bank: 640 taps, p[0] = 0, symmetric
// about 320 (a[t] = p[320 + t] = p[320 - t]). Start: Kaiser-windowed sinc
// (beta 9.75, cutoff 1.2 / 256 cycle a sample). Then Newton steps of the
// least-squares problem: least energy above 1.1 pi / 64 (the stopband),
// sum of taps kept, autocorrelation zero at lags 128, 256, 384, 512 (the
// bands' power sum flat). Scaled to sum p^2 = 64: unity gain through the
// 32-band analysis (factor 2) and the 64-band synthesis (factor 1/64).
std::vector<double> QmfPrototype() {
    // The symmetric taps 320 - t and 320 + t for t up to 319 cover 1..639, so tap 0 has no partner
    // and stays 0. The design therefore has 320 unknowns instead of 640.
    constexpr int kTaps = 640, kHalf = 320;
    std::vector<double> p(kTaps, 0.0);
    const double beta = 9.75, cutoff = 1.2 / 256;
    for (int i = 1; i < kTaps; ++i) {
        const double t = i - kHalf, r = t / kHalf;
        // At the centre the quotient would be 0 / 0, so its limit, twice the cutoff, is used.
        const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * t) / (kPi * t);
        p[i] = sinc * BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(beta);
    }
    const double stop = 1.1 * kPi / 64;
    // s[u][v] = integral over the stopband of (c_u cos u w)(c_v cos v w), c_0 = 1, else 2.
    auto integral = [&](int n) { return n == 0 ? kPi - stop : -std::sin(n * stop) / n; };
    // The response of the symmetric filter is a[0] + 2 sum a[t] cos(t w), so its stopband energy
    // is the quadratic form a' S a. The product of two cosines is half the sum of those of u - v
    // and u + v, whose integrals up to pi have the closed form above.
    std::vector<std::vector<double>> s(kHalf, std::vector<double>(kHalf));
    for (int u = 0; u < kHalf; ++u)
        for (int v = 0; v < kHalf; ++v)
            s[u][v] = (u ? 2 : 1) * (v ? 2 : 1) * 0.5 * (integral(std::abs(u - v)) + integral(u + v));
    // From here on a holds the unknowns, the centre tap and the right half; p is only rebuilt from
    // it.
    std::vector<double> a(p.begin() + kHalf, p.end());
    constexpr int kConstraints = 5;
    // The autocorrelation constraints are quadratic in the taps, so one linear solve does not meet
    // them. Each pass linearises them at the current taps and corrects what is left.
    for (int iteration = 0; iteration < 6; ++iteration) {
        for (int t = 1; t < kHalf; ++t) p[kHalf - t] = p[kHalf + t] = a[t];
        p[kHalf] = a[0];
        // Rows 0-3: the lags' autocorrelation and its gradient in a; row 4: the sum.
        std::vector<std::vector<double>> grad(kConstraints, std::vector<double>(kHalf, 0.0));
        std::vector<double> value(kConstraints, 0.0);
        for (int m = 1; m <= 4; ++m) {
            const int lag = 128 * m;
            for (int i = 0; i + lag < kTaps; ++i) value[m - 1] += p[i] * p[i + lag];
            // The derivative of the sum of p[i] p[i + lag] by one tap is the sum of its neighbours
            // at distance lag on both sides. Taps 320 - t and 320 + t are the same unknown, so
            // both add to entry t.
            for (int i = 1; i < kTaps; ++i) {
                double d = 0;
                if (i + lag < kTaps) d += p[i + lag];
                if (i - lag >= 0) d += p[i - lag];
                grad[m - 1][std::abs(i - kHalf)] += d;
            }
        }
        // value[4] stays 0, so this row demands a step that leaves the sum of the taps unchanged:
        // it keeps the starting sum and does not set a target.
        for (int t = 0; t < kHalf; ++t) grad[4][t] = t ? 2 : 1;
        // KKT system of: least (a + d)' S (a + d) with grad d = -value.
        const int n = kHalf + kConstraints;
        std::vector<std::vector<double>> k(n, std::vector<double>(n, 0.0));
        std::vector<double> rhs(n, 0.0);
        for (int u = 0; u < kHalf; ++u) {
            double sa = 0;
            for (int v = 0; v < kHalf; ++v) {
                k[u][v] = 2 * s[u][v];
                sa += s[u][v] * a[v];
            }
            // The linear part of the expanded energy (a + d)' S (a + d), moved to the right side.
            // The factor 2 matches the one in the matrix.
            rhs[u] = -2 * sa;
        }
        for (int c = 0; c < kConstraints; ++c) {
            for (int t = 0; t < kHalf; ++t) k[kHalf + c][t] = k[t][kHalf + c] = grad[c][t];
            rhs[kHalf + c] = -value[c];
        }
        SolveDense(std::move(k), rhs);
        // The solution holds the step in its first 320 entries; the last five are the multipliers
        // of the constraints and are not used.
        for (int t = 0; t < kHalf; ++t) a[t] += rhs[t];
    }
    // The loop mirrors a into p only at the start of a pass, so the last step has to be carried
    // over once more.
    for (int t = 1; t < kHalf; ++t) p[kHalf - t] = p[kHalf + t] = a[t];
    p[kHalf] = a[0];
    double energy = 0;
    for (double v : p) energy += v * v;
    // Scaling all taps by one factor keeps the zero autocorrelations at zero, so the gain can be
    // set after the design without disturbing it.
    for (double& v : p) v *= std::sqrt(64.0 / energy);
    return p;
}

// Energy per band of lines [bands[b], bands[b + 1]) of one spectrum.
std::vector<double> BandEnergies(const std::vector<double>& x, const std::vector<int>& bands) {
    std::vector<double> e;
    for (size_t b = 0; b + 1 < bands.size(); ++b) {
        // The small start value keeps silent bands above zero, so that the logarithms and the
        // left/right quotients taken later stay finite.
        double sum = 1e-12;
        for (int i = bands[b]; i < bands[b + 1]; ++i) sum += x[i] * x[i];
        e.push_back(sum);
    }
    return e;
}

// Returns the index of the closest entry, the lower one on a tie. The grid must not be empty, but
// it need not ascend: the ICC grid descends.
int Nearest(const std::vector<double>& grid, double v) {
    int best = 0;
    for (size_t i = 1; i < grid.size(); ++i)
        if (std::fabs(grid[i] - v) < std::fabs(grid[best] - v)) best = static_cast<int>(i);
    return best;
}

// The random draws follow one order: the noise table, then the corpus, then the mixing weights
// frame by frame. The corpus thus starts from a later generator state than in GenerateMpeg4Aac and
// would differ even with the same seed.
std::string GenerateMpeg4SbrPs(uint64_t seed) {
    const CodecSchemaSet& schema = *CodecSchema_Find("mpeg4-sbr-ps");
    Rng rng(seed);
    FileText f;
    f.Line("parlavo-codec-tables 1");
    f.Line("set mpeg4-sbr-ps");
    f.Line("standard ISO/IEC 14496-3:2019 (names, shapes and structure only)");
    f.Line("data-version test-1 seed " + std::to_string(seed));
    f.Line("kind test");
    f.Line("# A TEST SET: generated by tests/support/codec_table_generator.cpp, not the standard's tables.");
    f.Line("# Streams decoded with it are not SBR or PS as the standard defines them. The rules are in");
    f.Line("# tests/support/codec_table_generator.h; the format in engine/codecs/mpeg4audio/tables/README.md.");
    f.Line("#");
    f.Line("# qmf_window_c: c[i] = p[i], negated in the odd blocks of 128 (i / 128 odd), as the banks fold it.");
    f.Line("# p: 640-tap low-pass, p[0] = 0, symmetric about 320; least stopband energy above 1.1 pi / 64 from a");
    f.Line("# Kaiser-windowed sinc (beta 9.75), autocorrelation 0 at lags 128, 256, 384, 512 (flat power sum of");
    f.Line("# the bands), sum p^2 = 64 (gain 1 through the 32-band analysis and the 64-band synthesis).");
    {
        std::vector<double> c = QmfPrototype();
        // Blocks 1 and 3 change sign, that is taps 128 to 255 and 384 to 511.
        for (int i = 0; i < 640; ++i)
            if ((i / 128) % 2 == 1) c[i] = -c[i];
        f.Reals("qmf_window_c", "640", c);
    }
    f.Line("# sbr_noise_table: 512 complex values (real, imaginary), seeded uniform in -1..1, mean energy 1.");
    {
        std::vector<double> v(1024);
        double energy = 0;
        for (double& x : v) {
            x = 2 * rng.Uniform() - 1;
            energy += x * x;
        }
        // 512 complex values with mean energy 1 have a total energy of 512 over all 1024 real and
        // imaginary parts.
        const double scale = std::sqrt(512.0 / energy);
        for (double& x : v) x *= scale;
        f.Reals("sbr_noise_table", "512x2", v);
    }
    f.Line("# PS grids: IID k = -7..7: 25 sign(k) (|k| / 7)^1.5 dB; fine k = -15..15: 50 sign(k) (|k| / 15)^1.5 dB;");
    f.Line("# ICC k = 0..7: cos(pi k / 7).");
    std::vector<double> iidDefault, iidFine, icc;
    // The power is taken of |k| and the sign put on afterwards, since a negative base with
    // exponent 1.5 gives no real result. The ends are -25 and 25 dB, and k = 0 gives 0.
    for (int k = -7; k <= 7; ++k) iidDefault.push_back((k < 0 ? -25.0 : 25.0) * std::pow(std::abs(k) / 7.0, 1.5));
    for (int k = -15; k <= 15; ++k) iidFine.push_back((k < 0 ? -50.0 : 50.0) * std::pow(std::abs(k) / 15.0, 1.5));
    for (int k = 0; k <= 7; ++k) icc.push_back(std::cos(kPi * k / 7));
    f.Reals("ps_iid_quant_default", "15", iidDefault);
    f.Reals("ps_iid_quant_fine", "31", iidFine);
    f.Reals("ps_icc_quant", "8", icc);
    f.Line("# Hybrid filters, 13 taps, Hann window (i + 1) / 14: p8 windowed sinc, cutoff 1/16 cycle a sample,");
    f.Line("# centre 1/8 (the eight bands sum to the input delayed by 6); p2 half-band windowed sinc (centre 0.5,");
    f.Line("# zeros two taps apart: the two bands sum to the input delayed by 6).");
    {
        const std::vector<double> p8 = WindowedSinc(13, 8);
        // Taps an even distance from the centre should vanish, but the sine of a rounded multiple
        // of pi leaves a tiny residue, so the loop below sets them to zero. The centre tap keeps
        // its value of one half.
        std::vector<double> p2 = WindowedSinc(13, 2);
        for (int i = 0; i < 13; ++i)
            if (i != 6 && (i - 6) % 2 == 0) p2[i] = 0;  // exact zeros of the half band
        f.Reals("ps_hybrid_p8", "13", p8);
        f.Reals("ps_hybrid_p2", "13", p2);
    }

    // Parameters from the corpus: stereo pairs (signal 2k and 2k + 1 mixed
    // as L = a + w b, R = g (a - w b), w and g seeded per frame).
    const Corpus corpus = MakeCorpus(rng);
    const std::vector<int> bands = CodecTableGenerator_BandOffsets(1024, CodecSchema_LongBands(3));
    std::vector<std::vector<double>> left, right, mono;
    for (size_t fr = 0; fr < corpus.longFrames.size(); ++fr) {
        const size_t signal = fr / kFramesPerSignal, frame = fr % kFramesPerSignal;
        // The partner is the same frame of the neighbouring signal: entry 13 is frame 3 of signal
        // 1, so it is mixed with entry 3, frame 3 of signal 0. Each pair is thus used twice, with
        // the roles exchanged and fresh weights.
        const size_t other = ((signal ^ 1) * kFramesPerSignal) + frame;
        const double w = 2 * rng.Uniform(), g = 0.1 + 0.9 * rng.Uniform();
        std::vector<double> l(1024), r(1024);
        for (int i = 0; i < 1024; ++i) {
            // The transform is linear, so mixing the spectra gives the same as mixing the samples,
            // and the corpus need not be transformed again.
            l[i] = corpus.longFrames[fr][i] + w * corpus.longFrames[other][i];
            r[i] = g * (corpus.longFrames[fr][i] - w * corpus.longFrames[other][i]);
        }
        left.push_back(std::move(l));
        right.push_back(std::move(r));
        mono.push_back(corpus.longFrames[fr]);
    }
    f.Line("#");
    f.Line("# Huffman codebooks: counts of flat-coded difference streams from the corpus (tones, chirps, noise,");
    f.Line("# pulse trains; stereo pairs mixed with seeded weights), package-merge lengths limited to 20 bits");
    f.Line("# (the schema's bound), canonical codes. SBR: envelopes of the bands of swb_offset_1024_3 from band");
    f.Line("# 20 up (2 log2 or log2 of the energy), balance the left/right difference, noise floors of 5 groups");
    f.Line("# (log2 of arithmetic over geometric mean energy, 0..30); PS: IID and ICC of 20 bands, nearest grid index.");

    // Difference streams: per book, the values index = difference + lav.
    std::map<std::string, std::vector<int>> diffs;
    // Collects differences along frequency under fBook and along time under tBook; an empty name
    // switches that direction off, as for the noise books. Rows must come in corpus order, one per
    // frame.
    auto addRow = [&](const std::string& fBook, const std::string& tBook, const std::vector<std::vector<int>>& rows) {
        for (size_t fr = 0; fr < rows.size(); ++fr) {
            for (size_t b = 0; b < rows[fr].size(); ++b) {
                if (!fBook.empty() && b > 0) diffs[fBook].push_back(rows[fr][b] - rows[fr][b - 1]);
                // The first frame of a signal has no predecessor of its own, since the row before
                // it belongs to another signal, so it gives no time differences.
                if (!tBook.empty() && fr % kFramesPerSignal != 0) diffs[tBook].push_back(rows[fr][b] - rows[fr - 1][b]);
            }
        }
    };
    std::vector<std::vector<int>> env15, env30, bal15, bal30, noise, noiseBal, iidDef, iidFi, iccIdx;
    for (size_t fr = 0; fr < mono.size(); ++fr) {
        const std::vector<double> e = BandEnergies(mono[fr], bands), el = BandEnergies(left[fr], bands),
                                  er = BandEnergies(right[fr], bands);
        std::vector<int> r15, r30, b15, b30;
        for (size_t b = 20; b < e.size(); ++b) {
            // An energy of 8 becomes 6 here and 3 in the coarser row below.
            r15.push_back(static_cast<int>(std::lround(2 * std::log2(e[b]))));
            r30.push_back(static_cast<int>(std::lround(std::log2(e[b]))));
            // The logarithm of the quotient is positive when the left side is louder: twice the
            // energy gives 2 here and 1 in the coarser row.
            b15.push_back(std::clamp(static_cast<int>(std::lround(2 * std::log2(el[b] / er[b]))), -24, 24));
            b30.push_back(std::clamp(static_cast<int>(std::lround(std::log2(el[b] / er[b]))), -12, 12));
        }
        env15.push_back(r15);
        env30.push_back(r30);
        bal15.push_back(b15);
        bal30.push_back(b30);
        // Noise floors: 5 groups of the high bands' lines.
        std::vector<int> nf, nb;
        // The integer division makes five groups of equal width; the up to four lines left over at
        // the top are not used.
        const int lo = bands[20], hi = 1024, width = (hi - lo) / 5;
        for (int grp = 0; grp < 5; ++grp) {
            double arith[2] = {0, 0}, logSum[2] = {0, 0};
            for (int i = lo + grp * width; i < lo + (grp + 1) * width; ++i) {
                const double p[2] = {left[fr][i] * left[fr][i] + 1e-12, right[fr][i] * right[fr][i] + 1e-12};
                for (int c = 0; c < 2; ++c) {
                    arith[c] += p[c];
                    logSum[c] += std::log2(p[c]);
                }
            }
            int v[2];
            // The log of the arithmetic mean less the mean of the logs measures how uneven the
            // lines are: 0 for a flat group, large for a few strong lines. The mean inequality
            // keeps it from being negative apart from rounding.
            for (int c = 0; c < 2; ++c)
                v[c] = std::clamp(static_cast<int>(std::lround(std::log2(arith[c] / width) - logSum[c] / width)), 0, 30);
            nf.push_back(v[0]);
            nb.push_back(std::clamp(v[0] - v[1], -12, 12));
        }
        noise.push_back(nf);
        noiseBal.push_back(nb);
        // PS: 20 parameter bands of two bands each (bands 0..39).
        std::vector<int> id, ifi, ic;
        for (int pb = 0; pb < 20; ++pb) {
            double sl = 0, sr = 0, slr = 0;
            // Each parameter band joins two scale-factor bands, so the last one reads up to
            // bands[40] and the offset table must reach that far.
            for (int i = bands[2 * pb]; i < bands[2 * pb + 2]; ++i) {
                sl += left[fr][i] * left[fr][i];
                sr += right[fr][i] * right[fr][i];
                slr += left[fr][i] * right[fr][i];
            }
            // The added constants keep silence from giving log10 of zero or a division by zero:
            // two silent sides come out as 0 dB.
            const double iid = 10 * std::log10((sl + 1e-12) / (sr + 1e-12));
            // Subtracting 7 turns the grid position into the signed index k, so equal levels give
            // 0. The fine grid does the same with 15, while the ICC index stays at 0..7, with 0
            // for full correlation.
            id.push_back(Nearest(iidDefault, iid) - 7);
            ifi.push_back(Nearest(iidFine, iid) - 15);
            ic.push_back(Nearest(icc, slr / std::sqrt((sl + 1e-12) * (sr + 1e-12))));
        }
        iidDef.push_back(id);
        iidFi.push_back(ifi);
        iccIdx.push_back(ic);
    }
    addRow("f_huffman_env_1_5dB", "t_huffman_env_1_5dB", env15);
    addRow("f_huffman_env_3_0dB", "t_huffman_env_3_0dB", env30);
    addRow("f_huffman_env_bal_1_5dB", "t_huffman_env_bal_1_5dB", bal15);
    addRow("f_huffman_env_bal_3_0dB", "t_huffman_env_bal_3_0dB", bal30);
    addRow("", "t_huffman_noise_3_0dB", noise);
    addRow("", "t_huffman_noise_bal_3_0dB", noiseBal);
    addRow("f_huff_iid_def", "t_huff_iid_def", iidDef);
    addRow("f_huff_iid_fine", "t_huff_iid_fine", iidFi);
    addRow("f_huff_icc", "t_huff_icc", iccIdx);
    // The books are written in the schema's order, not in the order their differences were
    // gathered. A book without differences gets an empty list here, so all its weights are 1 and
    // it still receives a complete code.
    for (const CodecSchemaHuffman& book : schema.huffmans) {
        BitWriter w;
        // Differences beyond lav are clamped to it, and adding lav moves the range to 0..2 lav:
        // with lav 12, a difference of -15 becomes symbol 0.
        for (int d : diffs[book.name])
            w.Put(static_cast<uint32_t>(std::clamp(d, -static_cast<int>(book.lav), static_cast<int>(book.lav)) + book.lav),
                  FlatBits(book.count));
        std::vector<uint64_t> counts(book.count, 0);
        BitSource in(w.bits());
        while (!in.AtEnd()) ++counts.at(in.Get(FlatBits(book.count)));
        // 20 bits is a bound, not the standard's longest code: no tilt.
        std::vector<uint64_t> weights = counts;
        // Gives symbols that never occurred a weight as well, while counts stays unchanged for the
        // statistics.
        for (uint64_t& c : weights) ++c;
        const std::vector<Code> codes = HuffmanCode(weights, book.maxLength);
        f.Line(Stats(book.name, counts, codes, FlatBits(book.count), 1));
        f.Huffman(book.name, codes);
    }
    return f.Finish();
}

}  // namespace

// The seed only selects the random draws; the set name selects the rules. An unknown name gets a
// general seed and no error, so this call does not tell whether a set exists.
uint64_t CodecTableGenerator_DefaultSeed(const std::string& setName) {
    if (setName == "mpeg4-aac") return 52001;
    if (setName == "mpeg4-sbr-ps") return 52002;
    if (setName == "mpeg4-celp") return 52008;
    if (setName == "mpeg4-bsac") return 52022;
    if (setName == "mpeg4-hvxc") return 52009;
    if (setName == "mpeg-layer3") return 54003;
    if (setName == "mpeg-filterbank") return 54004;
    return 52000;
}

// The names must match the cases in CodecTableGenerator_Generate, since a name listed here without
// a case there would give an empty text.
std::vector<std::string> CodecTableGenerator_Sets() { return {"mpeg4-aac", "mpeg4-sbr-ps", "mpeg4-celp", "mpeg4-bsac", "mpeg4-hvxc", "mpeg-layer3", "mpeg-filterbank"}; }

// Returns the complete text of a set, or an empty string for an unknown name; it does not throw
// for that. The first two sets are generated above and end with the checksum line from
// FileText::Finish.
std::string CodecTableGenerator_Generate(const std::string& setName, uint64_t seed) {
    if (setName == "mpeg4-aac") return GenerateMpeg4Aac(seed);
    if (setName == "mpeg4-sbr-ps") return GenerateMpeg4SbrPs(seed);
    if (setName == "mpeg4-celp") return CodecTableGenerator_GenerateMpeg4Celp(seed);
    if (setName == "mpeg4-bsac") return CodecTableGenerator_GenerateMpeg4Bsac(seed);
    if (setName == "mpeg4-hvxc") return CodecTableGenerator_GenerateMpeg4Hvxc(seed);
    if (setName == "mpeg-layer3") return CodecTableGenerator_GenerateMpegLayer3(seed);
    if (setName == "mpeg-filterbank") return CodecTableGenerator_GenerateMpegFilterbank(seed);
    return "";
}
