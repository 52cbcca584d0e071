// The mpeg-layer3 test set: our own layer III tables with the standard's
// names, shapes and structure.
// - Band offsets, in pairs of lines, every band at least one pair, the rest
//   shared in proportion to a power of (b + 1), floors first, then one pair
//   more to the largest remainders (ties: the higher band). Long (22 bands,
//   576 lines): the first 8 bands (MPEG-1) or 6 (MPEG-2, 2.5) share the two
//   subbands a mixed block keeps long (four at MPEG-2.5 8 kHz) with power 1,
//   the rest with power 2. Short (13 bands, 192 lines): bands 0-2 share the
//   same lines divided by 3 with power 1, the rest with power 2.
// - nr_of_sfb_block, row r (0-5): long 5, 5, 5, 5 with one more in group
//   r mod 4 (21 bands); short 9, 9, 9, 9 with 3 moved from group r mod 4 to
//   group (r + 1) mod 4 (36 entries); mixed 6, 9, 9, 9 in even rows and
//   9, 9, 9, 6 in odd rows (33 entries).
// - linbits: the values tables 0-31 carry.
// - Pair tables: 40000 pairs counted per table from a model of quantised
//   spectra: a scale per pair, log-uniform over b/4 .. b with
//   b = (0.4 size)^(4/3) (escape tables: b = 24^(4/3)), two Laplacian lines
//   of that scale, each quantised as floor(|x|^(3/4) + 0.4054); tables
//   without escape drop pairs with a value of size or more, escape tables
//   clip values to 15. Count1 table A: 40000 quadruples, each value 1 with a
//   probability drawn per quadruple uniformly in 0.05 .. 0.5. Weights
//   count + 1, lengths by package-merge limited to the schema's longest code,
//   canonical codes. Count1 table B: every quadruple 4 bits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "tests/support/codec_table_generator.h"
#include "tests/support/seeded_random.h"

namespace {

// The shared set text plus Huffman codebooks.
struct Text : CodecTableGeneratorText {
    void Huffman(const std::string& name, const std::vector<int>& lengths, const std::vector<uint32_t>& codes) {
        Line("huffman " + name + " " + std::to_string(codes.size()));
        for (size_t s = 0; s < codes.size(); ++s) {
            std::string bits;
            for (int i = lengths[s] - 1; i >= 0; --i) bits += ((codes[s] >> i) & 1) ? '1' : '0';
            Line(std::to_string(s) + " " + std::to_string(lengths[s]) + " " + bits);
        }
        Line("end");
    }
};

// Units per band: one each, the rest by (b + 1)^power, largest remainders.
std::vector<int> Share(int units, int bands, int power) {
    std::vector<int> u(bands, 1);
    const int spare = units - bands;
    int64_t total = 0;
    std::vector<int64_t> w(bands);
    for (int b = 0; b < bands; ++b) {
        w[b] = power == 1 ? b + 1 : static_cast<int64_t>(b + 1) * (b + 1);
        total += w[b];
    }
    int given = 0;
    std::vector<std::pair<int64_t, int>> rest;
    for (int b = 0; b < bands; ++b) {
        const int64_t num = spare * w[b];
        u[b] += static_cast<int>(num / total);
        given += static_cast<int>(num / total);
        rest.push_back({num % total, b});
    }
    std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    for (size_t i = 0; given < spare; ++i, ++given) ++u[rest[i].second];
    return u;
}

std::vector<int> Offsets(const std::vector<int>& first, const std::vector<int>& rest) {
    std::vector<int> o(1, 0);
    for (int p : first) o.push_back(o.back() + 2 * p);
    for (int p : rest) o.push_back(o.back() + 2 * p);
    return o;
}

int Quantise(double x) { return static_cast<int>(std::floor(std::pow(std::fabs(x), 0.75) + 0.4054)); }

double Laplacian(SeededRandom& rng, double scale) {
    const double u = rng.Uniform() - 0.5;
    return -scale * (u < 0 ? -1 : 1) * std::log(1 - 2 * std::fabs(u) + 1e-300);
}

void Code(Text& t, const std::string& name, const std::vector<uint64_t>& counts, int maxLength, const char* how) {
    std::vector<uint64_t> weights(counts.size());
    uint64_t symbols = 0;
    for (size_t s = 0; s < counts.size(); ++s) weights[s] = counts[s] + 1, symbols += counts[s];
    const std::vector<int> lengths = CodecTableGenerator_LimitedLengths(weights, maxLength);
    const std::vector<uint32_t> codes = CodecTableGenerator_CanonicalCodes(lengths);
    uint64_t bits = 0;
    for (size_t s = 0; s < counts.size(); ++s) bits += counts[s] * static_cast<uint64_t>(lengths[s]);
    char line[200];
    std::snprintf(line, sizeof line, "# %s: %llu symbols counted, %s; these codes %.3f bits a symbol, longest %d", name.c_str(),
                  static_cast<unsigned long long>(symbols), how, symbols ? static_cast<double>(bits) / symbols : 0.0,
                  *std::max_element(lengths.begin(), lengths.end()));
    t.Line(line);
    t.Huffman(name, lengths, codes);
}

}  // namespace

std::string CodecTableGenerator_GenerateMpegLayer3(uint64_t seed) {
    SeededRandom rng(seed);
    Text t;
    t.Line("parlavo-codec-tables 1");
    t.Line("set mpeg-layer3");
    t.Line("standard ISO/IEC 11172-3:1993 and ISO/IEC 13818-3:1998 (names, shapes and structure only)");
    t.Line("data-version test-1 seed " + std::to_string(seed));
    t.Line("kind test");
    t.Line("# A TEST SET: generated by tests/support/codec_table_generator_layer3.cpp, not the standard's tables.");
    t.Line("# Streams decoded with it are not layer III as the standard defines it. The rules are at the top of");
    t.Line("# that file; the format in engine/codecs/mpeg4audio/tables/README.md.");
    t.Line("#");
    t.Line("# Band offsets: one pair of lines a band, the rest shared by (b + 1) (the mixed blocks' long part)");
    t.Line("# and (b + 1)^2, largest remainders first; 22 long and 13 short bands.");
    for (int i = 0; i < 9; ++i) {
        const int firstLong = i >= 6 ? 8 : 6;
        const int longPairs = i == 2 ? 36 : 18;
        const std::vector<int> longOffsets =
            Offsets(Share(longPairs, firstLong, 1), Share(288 - longPairs, 22 - firstLong, 2));
        const int shortPairs = longPairs / 3;
        const std::vector<int> shortOffsets = Offsets(Share(shortPairs, 3, 1), Share(96 - shortPairs, 10, 2));
        t.Ints("sfb_offset_long_" + std::to_string(i), "int16", "23", longOffsets);
        t.Ints("sfb_offset_short_" + std::to_string(i), "int16", "14", shortOffsets);
    }
    t.Line("# Scalefactor partitions by row: long 21, short 36, mixed 33 entries.");
    std::vector<int> blocks;
    for (int r = 0; r < 6; ++r) {
        int longGroups[4] = {5, 5, 5, 5};
        ++longGroups[r % 4];
        int shortGroups[4] = {9, 9, 9, 9};
        shortGroups[r % 4] -= 3;
        shortGroups[(r + 1) % 4] += 3;
        const int even[4] = {6, 9, 9, 9}, odd[4] = {9, 9, 9, 6};
        for (int g : longGroups) blocks.push_back(g);
        for (int g : shortGroups) blocks.push_back(g);
        for (int g = 0; g < 4; ++g) blocks.push_back(r % 2 ? odd[g] : even[g]);
    }
    t.Ints("nr_of_sfb_block", "uint8", "6x3x4", blocks);
    t.Ints("linbits", "uint8", "32", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13});
    const CodecSchemaSet* schema = CodecSchema_Find("mpeg-layer3");
    for (const CodecSchemaHuffman& book : schema->huffmans) {
        std::vector<uint64_t> counts(book.count, 0);
        if (book.dimension == 2) {
            const int size = book.lav + 1;
            const double b = std::pow(book.hasEscape ? 24.0 : 0.4 * size, 4.0 / 3.0);
            for (int n = 0; n < 40000;) {
                const double scale = b / 4 * std::pow(4.0, rng.Uniform());
                int x = Quantise(Laplacian(rng, scale)), y = Quantise(Laplacian(rng, scale));
                if (book.hasEscape) {
                    x = std::min(x, 15), y = std::min(y, 15);
                } else if (x >= size || y >= size) {
                    continue;
                }
                ++counts[static_cast<size_t>(x * size + y)];
                ++n;
            }
            Code(t, book.name, counts, book.maxLength, "weights count + 1");
        } else if (book.maxLength == 6) {
            for (int n = 0; n < 40000; ++n) {
                const double p = 0.05 + 0.45 * rng.Uniform();
                int s = 0;
                for (int k = 0; k < 4; ++k) s = s * 2 + (rng.Uniform() < p ? 1 : 0);
                ++counts[static_cast<size_t>(s)];
            }
            Code(t, book.name, counts, book.maxLength, "weights count + 1");
        } else {
            Code(t, book.name, counts, book.maxLength, "all weights 1");
        }
    }
    return t.text + "sha256 " + CodecTables_Sha256Hex(t.text) + "\n";
}
