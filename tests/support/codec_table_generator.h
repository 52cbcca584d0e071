#pragma once
// The generator of the codec test table sets (kind test): our own tables
// with the standard's names, shapes and structure, never its values. The
// output is a complete set file (trailer included), a function of the set
// name and the seed only; tests compare it byte for byte with the checked-in
// engine/codecs/mpeg4audio/tables/test-sets/<set>.test.txt.
//
// How the tables are made (also written into the files' comments):
// - Corpus: 48 kHz signals made from the seed: tones (three partials),
//   a linear chirp, noise (sum of uniforms), pulse trains; sine-windowed
//   MDCT spectra, 1024 lines (long) and 8 x 128 (short) per frame.
// - Band tables (swb_offset_*): N lines in units of 4, B bands (the standard's
//   count): every band gets one unit, the other N/4 - B units are shared in
//   proportion to (b + 1)^2 (b = 0..B-1), floors first, then one more unit
//   to the largest remainders (ties: the higher band); offsets are the
//   running sums times 4.
// - Huffman codebooks: symbol streams from the corpus (quantised band
//   values, scale-factor differences) are first written with flat codes
//   (ceil(log2 count) bits, sign bits and escapes as the syntax has them),
//   read back and counted; weights count + 1 (mpeg4-aac: (count + 1)^p
//   with the least p in 1..3 whose code reaches the standard's longest code);
//   lengths by package-merge limited to the schema's longest code (for
//   mpeg4-sbr-ps a bound of 20 bits); canonical codes (by length, then
//   symbol).
// - mpeg4-sbr-ps parameters: stereo pairs of the corpus mixed with seeded
//   weights; SBR envelopes (2 log2 and log2 of band energies), balances,
//   noise floors; PS IID and ICC indexes on our grids; their differences in
//   frequency and time. The QMF prototype, noise table, PS grids and hybrid
//   filters are our own designs, written in the file's comments: the QMF
//   prototype a least-squares near-perfect-reconstruction low-pass (flat
//   power sum of the bands, least stopband energy), the hybrid prototypes
//   windowed sincs whose bands sum back to the input.
// - The reversible RVLC codebook: palindromes only; of the prefix-free sets
//   made by taking any subset of the palindromes of 1-3 bits and then every
//   longer palindrome (up to the longest code, in order of length and value)
//   that keeps the set prefix-free: of the sets whose last code has the
//   schema's longest length, the cheapest for the counts when symbols by
//   falling count take the set's shortest codes by rising length and the
//   rarest symbol its last code.

#include <cstdint>
#include <string>
#include <vector>

// The seed each set's checked-in file is made with.
uint64_t CodecTableGenerator_DefaultSeed(const std::string& setName);

// The sets the generator makes ("mpeg4-aac", ...).
std::vector<std::string> CodecTableGenerator_Sets();

// The file text of a test set; "" for a set the generator does not make.
std::string CodecTableGenerator_Generate(const std::string& setName, uint64_t seed);

// The mpeg4-celp set (codec_table_generator_celp.cpp, its rules at its top).
std::string CodecTableGenerator_GenerateMpeg4Celp(uint64_t seed);
// The mpeg4-bsac set (codec_table_generator_bsac.cpp, its rules at its top).
std::string CodecTableGenerator_GenerateMpeg4Bsac(uint64_t seed);
// The mpeg4-hvxc set (codec_table_generator_hvxc.cpp, its rules at its top).
std::string CodecTableGenerator_GenerateMpeg4Hvxc(uint64_t seed);
// The mpeg-layer3 set (codec_table_generator_layer3.cpp, its rules at its top).
std::string CodecTableGenerator_GenerateMpegLayer3(uint64_t seed);
// The mpeg-filterbank set (codec_table_generator_filterbank.cpp): our prototype.
std::string CodecTableGenerator_GenerateMpegFilterbank(uint64_t seed);

// Building blocks, exposed for the tests.
// Band offsets (bands + 1 values, 0 .. windowLength) by the rule above.
std::vector<int> CodecTableGenerator_BandOffsets(int windowLength, int bands);
// Code lengths of an optimal prefix code with lengths at most maxLength
// (package-merge); counts must be positive and their number at most
// 2^maxLength.
std::vector<int> CodecTableGenerator_LimitedLengths(const std::vector<uint64_t>& counts, int maxLength);
// Canonical codes for the lengths (shorter first, then by symbol).
std::vector<uint32_t> CodecTableGenerator_CanonicalCodes(const std::vector<int>& lengths);

// Set-file text as the generators write it: lines, and int arrays 16 values
// to a row between their "array" and "end" lines.
struct CodecTableGeneratorText {
    void Line(const std::string& s) { text += s + "\n"; }
    void Ints(const std::string& name, const char* type, const std::string& shape, const std::vector<int>& v) {
        Line("array " + name + " " + type + " " + shape);
        std::string row;
        for (size_t i = 0; i < v.size(); ++i) {
            row += (row.empty() ? "" : " ") + std::to_string(v[i]);
            if (i % 16 == 15 || i + 1 == v.size()) {
                Line(row);
                row.clear();
            }
        }
        Line("end");
    }
    std::string text;
};
