// The generator of the codec test table sets: deterministic, equal byte for
// byte to the tree's files (the program, run as CI runs it, too); its band
// rule, package-merge and canonical codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/support/codec_table_generator.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

// Checks the generator of the test table sets at two levels. Whole sets are generated in-process
// and by the built program, and both results are compared byte for byte with the files in the
// tree, which this helper reads in binary; a file that cannot be opened reads as an empty string.
// The building blocks, namely band offsets, length-limited code lengths and canonical codes, are
// then checked on inputs made up in the tests.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CodecTableGenerator, TheSameSeedGivesTheSameBytesAndTheTreesFile) {
    for (const std::string& set : CodecTableGenerator_Sets()) {
        const uint64_t seed = CodecTableGenerator_DefaultSeed(set);
        const std::string a = CodecTableGenerator_Generate(set, seed);
        const std::string b = CodecTableGenerator_Generate(set, seed);
        // Without this, two empty results would pass the next comparison.
        ASSERT_FALSE(a.empty()) << set;
        EXPECT_EQ(a, b) << set;
        EXPECT_EQ(a, ReadText(TestCodecTablesPath(set)))
            << set << ": the tree's test set differs from the generator's output; rebuild the target "
            << "regenerate_codec_test_tables and commit " << TestCodecTablesPath(set);
        // Another seed gives other tables that pass every check.
        const std::string other = CodecTableGenerator_Generate(set, seed + 1);
        EXPECT_NE(other, a);
        CodecTableError error;
        EXPECT_NE(CodecTables_Parse(other, "other", kCodecTablesAllowTest, &error), nullptr)
            << CodecTables_ErrorLine(error, set);
    }
}

TEST(CodecTableGenerator, TheProgramWritesTheTreesFiles) {
    const char* bin = std::getenv("LC_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string program = std::string(bin) + "/tests/bin/codec_table_generator";
    TempFolder out("lc_codec_gen");
    int status = -1;
    const std::string printed = ShellOutput("'" + program + "' '" + out.path() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << printed;
    for (const std::string& set : CodecTableGenerator_Sets()) {
        const std::string written = ReadText(out.Path(set + ".test.txt"));
        ASSERT_FALSE(written.empty()) << set << ": " << printed;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole files.
        EXPECT_TRUE(written == ReadText(TestCodecTablesPath(set))) << set << ": bytes differ from the tree's file";
    }
}

TEST(CodecTableGenerator, BandRuleSharesTheWindowByBandIndexSquared) {
    for (int length : {1024, 128, 512, 480}) {
        for (int bands : {12, 14, 15, 30, 31, 35, 36, 37, 40, 41, 43, 47, 49, 51}) {
            // Each band takes at least one unit of 4 lines, so 35 bands need 140 and do not fit a
            // window of 128, while 31 need 124 and do.
            if (bands * 4 > length) continue;
            const std::vector<int> o = CodecTableGenerator_BandOffsets(length, bands);
            ASSERT_EQ(o.size(), static_cast<size_t>(bands + 1));
            EXPECT_EQ(o.front(), 0);
            EXPECT_EQ(o.back(), length);
            for (int b = 0; b < bands; ++b) {
                EXPECT_GE(o[b + 1] - o[b], 4);
                EXPECT_EQ((o[b + 1] - o[b]) % 4, 0);
            }
            EXPECT_EQ(o[1], 4);  // the lowest band is one unit
        }
    }
    // 14 bands of 128 lines: 18 spare units over weights 1, 4, ..., 196.
    EXPECT_EQ(CodecTableGenerator_BandOffsets(128, 14),
              (std::vector<int>{0, 4, 8, 12, 16, 20, 28, 36, 44, 52, 64, 76, 92, 108, 128}));
}

// Counts the code space in units of a code of unitBits bits: a complete code sums to 2^unitBits.
// {3, 3, 3, 3, 1} at 3 bits gives 4 * 1 + 4 = 8. No length may exceed unitBits, or the shift count
// turns negative.
uint64_t KraftUnits(const std::vector<int>& lengths, int unitBits) {
    uint64_t sum = 0;
    for (int l : lengths) sum += uint64_t{1} << (unitBits - l);
    return sum;
}

TEST(CodecTableGenerator, PackageMergeLimitsLengthsOptimally) {
    // Unlimited, {1, 1, 2, 4, 8} is a Huffman chain of lengths 4 4 3 2 1.
    const std::vector<uint64_t> counts = {1, 1, 2, 4, 8};
    EXPECT_EQ(CodecTableGenerator_LimitedLengths(counts, 8), (std::vector<int>{4, 4, 3, 2, 1}));
    // Limited to 3: 3 3 3 3 1 costs 32, 3 3 2 2 2 costs 34.
    const std::vector<int> l3 = CodecTableGenerator_LimitedLengths(counts, 3);
    EXPECT_EQ(l3, (std::vector<int>{3, 3, 3, 3, 1}));
    EXPECT_EQ(KraftUnits(l3, 3), 8u);
    // Limited to 2 with 4 symbols: all 2.
    EXPECT_EQ(CodecTableGenerator_LimitedLengths({1, 1, 2, 100}, 2), (std::vector<int>{2, 2, 2, 2}));
    // A steep distribution of 40 symbols limited to 9: complete, at most 9.
    std::vector<uint64_t> steep(40);
    // Each count is above the sum of those before it, so without a limit the code would be a chain
    // with codes of up to 39 bits; the limit of 9 has to bind.
    for (size_t i = 0; i < steep.size(); ++i) steep[i] = uint64_t{1} << (i % 40);
    const std::vector<int> l9 = CodecTableGenerator_LimitedLengths(steep, 9);
    EXPECT_EQ(KraftUnits(l9, 9), 512u);
    for (int l : l9) EXPECT_LE(l, 9);
    EXPECT_EQ(*std::max_element(l9.begin(), l9.end()), 9);
}

// Codes are handed out by rising length and, within a length, by symbol order. Symbol 4 with
// length 1 takes 0; the next code, 1, is widened by two zeros to 100 and counts up to 111 for
// symbols 0 to 3.
TEST(CodecTableGenerator, CanonicalCodesCountUpByLength) {
    const std::vector<int> lengths = {3, 3, 3, 3, 1};
    const std::vector<uint32_t> codes = CodecTableGenerator_CanonicalCodes(lengths);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0b100, 0b101, 0b110, 0b111, 0b0}));
    EXPECT_EQ(CodecTableGenerator_CanonicalCodes({2, 1, 3, 3}), (std::vector<uint32_t>{0b10, 0b0, 0b110, 0b111}));
}

TEST(CodecTableGenerator, TheGeneratedSetIsMarkedTest) {
    const std::string text = ReadText(TestCodecTablesPath("mpeg4-aac"));
    EXPECT_NE(text.find("\nkind test\n"), std::string::npos);
    EXPECT_NE(text.find("# A TEST SET"), std::string::npos);
}

}  // namespace
