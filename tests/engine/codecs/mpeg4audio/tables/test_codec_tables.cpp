// The codec table sets: the tree's mpeg4-aac test set loads with the
// schema's tables; Huffman decoding (whole codes, bit-serial steps, values);
// every check refuses a corrupt file with its one log line and no set; the
// runtime path refuses kind test; the search folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_test_writer.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/temp_folder.h"

namespace {

using mpeg4_test::BitWriter;

// Tests the codec table sets from the text file to the decoded symbol. Loading and decoding tests
// read the tree's test sets through TestCodecTables. The check tests alter a set's text, mostly
// with ReplaceIn, sign it again with Resign where the checksum has to hold, and expect ParseError
// to name the check that refuses it. The runtime tests write such texts into temporary folders and
// capture the log with Logged; some change environment variables, which the whole process shares.
// This helper reads raw bytes and gives an empty string when the file cannot be opened.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps the line ends, which the checksum covers. The stream is closed on return, so
// the file is complete when a loader opens it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

const std::string& TestSetText() {
    static const std::string text = ReadText(TestCodecTablesPath("mpeg4-aac"));
    return text;
}

// The text with its trailer made again over the (changed) content.
std::string Resign(const std::string& text) {
    // The last "sha256 " starts the trailer, and the new digest covers the bytes before it. The
    // old digest is thrown away, so a placeholder will do, but edits must leave the trailer line
    // itself in place.
    const size_t at = text.rfind("sha256 ");
    const std::string body = text.substr(0, at);
    return body + "sha256 " + CodecTables_Sha256Hex(body) + "\n";
}

// Replaces the first occurrence of from (which must exist) after the line
// that starts table `after`.
std::string ReplaceIn(const std::string& text, const std::string& after, const std::string& from,
                      const std::string& to) {
    // The search runs from the header to the end of the text, so `from` has to occur in that table
    // before any later one. Callers begin a row pattern with a line end, as in "\n0 4 8 ", to
    // match at the start of a line.
    const size_t start = text.find(after);
    EXPECT_NE(start, std::string::npos) << after;
    const size_t at = text.find(from, start);
    // The failure is only recorded here; with no match, the replace below throws std::out_of_range
    // and ends the test.
    EXPECT_NE(at, std::string::npos) << from;
    std::string out = text;
    out.replace(at, from.size(), to);
    return out;
}

// Expects the refusal itself as well as returning its error, so callers check only the fields. The
// name passed in, corrupt.txt, comes back in the error's file field.
CodecTableError ParseError(const std::string& text, uint32_t flags = kCodecTablesAllowTest) {
    CodecTableError error;
    auto set = CodecTables_Parse(text, "corrupt.txt", flags, &error);
    EXPECT_EQ(set, nullptr);
    return error;
}

// The lines logged while f runs.
template <typename F>
std::vector<std::string> Logged(F&& f) {
    // The sink lambda captures nothing and reaches the lines through this static pointer. Calls
    // must not be nested: the inner one would clear the pointer that the outer one still needs.
    static std::vector<std::string>* sink = nullptr;
    std::vector<std::string> lines;
    sink = &lines;
    CodecTables_SetLogSink([](const char* line, void*) { sink->push_back(line); }, nullptr);
    f();
    CodecTables_SetLogSink(nullptr, nullptr);
    sink = nullptr;
    return lines;
}

// ----------------------------------------------------------------------------
// Loading

TEST(CodecTables, TheTestSetLoadsWithTheSchemasTables) {
    const CodecTableSet* set = TestCodecTables("mpeg4-aac");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-aac");
    EXPECT_EQ(set->name(), "mpeg4-aac");
    EXPECT_EQ(set->kind(), CodecSetKind::kTest);
    EXPECT_NE(set->standard().find("14496-3"), std::string::npos);
    const CodecSchemaSet* schema = CodecSchema_Find("mpeg4-aac");
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(set->arrayCount(), schema->arrays.size());
    EXPECT_EQ(set->huffmanCount(), schema->huffmans.size());
    // Unknown names give null, and arrays and codebooks are looked up apart: a name of one kind is
    // not found as the other.
    EXPECT_EQ(set->array("no_such_table"), nullptr);
    EXPECT_EQ(set->huffman("swb_offset_1024_3"), nullptr);  // an array, not a codebook
    EXPECT_EQ(set->array("hcod_sf"), nullptr);
    for (const CodecSchemaHuffman& h : schema->huffmans) {
        const CodecHuffmanCodebook* cb = set->huffman(h.name);
        ASSERT_NE(cb, nullptr) << h.name;
        EXPECT_STREQ(cb->name, h.name.c_str());
        EXPECT_EQ(cb->count, h.count);
        EXPECT_EQ(cb->maxLength, h.maxLength) << h.name << ": the generator reaches the standard's longest code";
        // Entries are indexed by their symbol, which the tests below rely on when they take
        // entries[s] as the code of s.
        for (uint32_t s = 0; s < cb->count; ++s) EXPECT_EQ(cb->entries[s].symbol, static_cast<int32_t>(s));
    }
}

TEST(CodecTables, BandTablesHaveThePartsCountsAndEndAtTheWindowLength) {
    const CodecTableSet* set = TestCodecTables("mpeg4-aac");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-aac");
    // The standard's band counts.
    const int longBands[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
    // Indexed, like the long counts, by the number at the end of the table name. A table of n
    // bands stores n + 1 offsets, so 12 bands make 13 values.
    const int shortBands[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
    const int ld512[5] = {36, 36, 37, 31, 31};
    const int ld480[5] = {35, 35, 37, 30, 30};
    auto check = [&](const std::string& name, int bands, int length) {
        const CodecTableArray* a = set->array(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->type, CodecValueType::kInt16);
        EXPECT_EQ(a->rank, 1);
        ASSERT_EQ(a->count, static_cast<uint32_t>(bands + 1)) << name;
        EXPECT_EQ(a->Int(0), 0);
        EXPECT_EQ(a->Int(bands), length) << name;
        for (int b = 0; b < bands; ++b) {
            EXPECT_GT(a->Int(b + 1), a->Int(b)) << name << " band " << b;
            EXPECT_EQ(a->Int(b) % 4, 0) << name;
            EXPECT_EQ(a->Real(b), a->Int(b));
        }
    };
    for (int i = 0; i < 12; ++i) {
        check("swb_offset_1024_" + std::to_string(i), longBands[i], 1024);
        check("swb_offset_128_" + std::to_string(i), shortBands[i], 128);
    }
    // The 512 and 480 windows have tables for suffixes 3 to 7, so the expected counts are shifted
    // by 3.
    for (int i = 3; i <= 7; ++i) {
        check("swb_offset_512_" + std::to_string(i), ld512[i - 3], 512);
        check("swb_offset_480_" + std::to_string(i), ld480[i - 3], 480);
    }
    EXPECT_EQ(set->array("swb_offset_512_2"), nullptr);
    EXPECT_EQ(set->array("swb_offset_1024_12"), nullptr);
}

TEST(CodecTables, CodebooksHaveTheStandardsStructure) {
    const CodecTableSet* set = TestCodecTables("mpeg4-aac");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-aac");
    struct Expect {
        const char* name;
        uint32_t count;
        int dim, isSigned, lav, escape, complete, reversible;
    };
    // The count follows from the other columns: signed books hold (2 * lav + 1)^dim symbols, as
    // hcod_5 with 9^2 = 81, and unsigned ones (lav + 1)^dim, as hcod_11 with 17^2 = 289. hcod_sf
    // is the exception: its 121 symbols are 2 * 60 + 1 although it is marked unsigned, and
    // unpacking it gives the symbol itself.
    const Expect books[] = {
        {"hcod_sf", 121, 1, 0, 60, 0, 1, 0}, {"hcod_1", 81, 4, 1, 1, 0, 1, 0},  {"hcod_2", 81, 4, 1, 1, 0, 1, 0},
        {"hcod_3", 81, 4, 0, 2, 0, 1, 0},    {"hcod_4", 81, 4, 0, 2, 0, 1, 0},  {"hcod_5", 81, 2, 1, 4, 0, 1, 0},
        {"hcod_6", 81, 2, 1, 4, 0, 1, 0},    {"hcod_7", 64, 2, 0, 7, 0, 1, 0},  {"hcod_8", 64, 2, 0, 7, 0, 1, 0},
        {"hcod_9", 169, 2, 0, 12, 0, 1, 0},  {"hcod_10", 169, 2, 0, 12, 0, 1, 0}, {"hcod_11", 289, 2, 0, 16, 1, 1, 0},
        {"rvlc_cod_sf", 15, 1, 1, 7, 1, 0, 1}, {"rvlc_esc_sf", 54, 1, 0, 53, 0, 1, 0},
    };
    for (const Expect& e : books) {
        const CodecHuffmanCodebook* cb = set->huffman(e.name);
        ASSERT_NE(cb, nullptr) << e.name;
        EXPECT_EQ(cb->count, e.count) << e.name;
        EXPECT_EQ(cb->dimension, e.dim) << e.name;
        EXPECT_EQ(cb->isSigned, e.isSigned) << e.name;
        EXPECT_EQ(cb->lav, e.lav) << e.name;
        EXPECT_EQ(cb->hasEscape, e.escape) << e.name;
        EXPECT_EQ(cb->complete, e.complete) << e.name;
        EXPECT_EQ(cb->reversible, e.reversible) << e.name;
    }
    // Palindromes in the reversible book.
    const CodecHuffmanCodebook* rvlc = set->huffman("rvlc_cod_sf");
    // Each bit is compared with its mirror image, so a code reads the same from either end; a
    // decoder can then run backwards through the same book.
    for (uint32_t s = 0; s < rvlc->count; ++s) {
        const CodecHuffmanEntry& e = rvlc->entries[s];
        for (int i = 0; i < e.length; ++i) EXPECT_EQ((e.code >> i) & 1, (e.code >> (e.length - 1 - i)) & 1);
    }
}

TEST(CodecTables, TheSbrPsTestSetLoadsWithItsTables) {
    const CodecTableSet* set = TestCodecTables("mpeg4-sbr-ps");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-sbr-ps");
    EXPECT_EQ(set->kind(), CodecSetKind::kTest);
    struct Shape {
        const char* name;
        uint32_t n, m;
    };
    for (const Shape& a : {Shape{"qmf_window_c", 640, 1}, Shape{"sbr_noise_table", 512, 2}, Shape{"ps_iid_quant_default", 15, 1},
                           Shape{"ps_iid_quant_fine", 31, 1}, Shape{"ps_icc_quant", 8, 1}, Shape{"ps_hybrid_p8", 13, 1},
                           Shape{"ps_hybrid_p2", 13, 1}}) {
        const CodecTableArray* t = set->array(a.name);
        ASSERT_NE(t, nullptr) << a.name;
        EXPECT_EQ(t->type, CodecValueType::kFloat64);
        EXPECT_EQ(t->shape[0], a.n);
        EXPECT_EQ(t->shape[1], a.m);
        // A table of real numbers has no integer values: the pointer is null, and Int answers 0
        // even where the real value is not 0, as at the start of ps_icc_quant.
        EXPECT_EQ(t->ints, nullptr);
        EXPECT_EQ(t->Int(0), 0);
    }
    // The noise table: mean energy 1; the grids: rising IID, falling ICC.
    const CodecTableArray* v = set->array("sbr_noise_table");
    double energy = 0;
    // Each row is a complex number, so its energy is the sum of both squares; the mean over the
    // 512 rows should be 1.
    for (uint32_t i = 0; i < 512; ++i) energy += v->Real(i, 0) * v->Real(i, 0) + v->Real(i, 1) * v->Real(i, 1);
    EXPECT_NEAR(energy / 512, 1.0, 1e-6);
    const CodecTableArray* iid = set->array("ps_iid_quant_fine");
    for (uint32_t i = 1; i < 31; ++i) EXPECT_GT(iid->Real(i), iid->Real(i - 1));
    EXPECT_EQ(iid->Real(15), 0.0);
    EXPECT_EQ(set->array("ps_icc_quant")->Real(0), 1.0);
    EXPECT_EQ(set->array("ps_hybrid_p2")->Real(6), 0.5);
    struct Book {
        const char* name;
        uint32_t count;
        int lav;
    };
    // Each count is 2 * lav + 1, one symbol for each value from -lav to lav: 121 for 60, 25 for
    // 12.
    for (const Book& b : {Book{"t_huffman_env_1_5dB", 121, 60}, Book{"f_huffman_env_1_5dB", 121, 60},
                          Book{"t_huffman_env_bal_1_5dB", 49, 24}, Book{"f_huffman_env_bal_1_5dB", 49, 24},
                          Book{"t_huffman_env_3_0dB", 63, 31}, Book{"f_huffman_env_3_0dB", 63, 31},
                          Book{"t_huffman_env_bal_3_0dB", 25, 12}, Book{"f_huffman_env_bal_3_0dB", 25, 12},
                          Book{"t_huffman_noise_3_0dB", 63, 31}, Book{"t_huffman_noise_bal_3_0dB", 25, 12},
                          Book{"f_huff_iid_def", 29, 14}, Book{"t_huff_iid_def", 29, 14}, Book{"f_huff_iid_fine", 61, 30},
                          Book{"t_huff_iid_fine", 61, 30}, Book{"f_huff_icc", 15, 7}, Book{"t_huff_icc", 15, 7}}) {
        const CodecHuffmanCodebook* cb = set->huffman(b.name);
        ASSERT_NE(cb, nullptr) << b.name;
        EXPECT_EQ(cb->count, b.count) << b.name;
        EXPECT_EQ(cb->lav, b.lav) << b.name;
        EXPECT_EQ(cb->dimension, 1);
        EXPECT_EQ(cb->complete, 1);
        EXPECT_LE(cb->maxLength, 20);
    }
}

// ----------------------------------------------------------------------------
// Decoding

TEST(CodecTables, EveryCodeDecodesWholeAndBitByBit) {
    const CodecTableSet* set = TestCodecTables("mpeg4-aac");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-aac");
    for (size_t i = 0; i < set->huffmanCount(); ++i) {
        const CodecHuffmanCodebook& cb = set->huffmanAt(i);
        // Every symbol, in a scrambled order, three times, then padding.
        std::vector<int32_t> symbols;
        // Stepping by 37 visits each symbol once per round as long as the count is not a multiple
        // of 37, which holds for the books of this set. With 81 symbols round 0 runs 0, 37, 74, 30
        // and so on.
        for (int round = 0; round < 3; ++round)
            for (uint32_t s = 0; s < cb.count; ++s) symbols.push_back(static_cast<int32_t>((s * 37 + round * 11) % cb.count));
        BitWriter w;
        w.Put(0x5, 3);  // an odd start
        size_t total = 0;
        for (int32_t s : symbols) {
            w.Put(cb.entries[s].code, cb.entries[s].length);
            total += cb.entries[s].length;
        }
        Mpeg4BitReader r;
        BitReader_Init(&r, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
        BitReader_GetBits(&r, 3);
        const int32_t before = BitReader_BitsLeft(&r);
        for (int32_t s : symbols) ASSERT_EQ(CodecHuffman_Decode(&cb, &r), s) << cb.name;
        // The reader must have moved by exactly the sum of the code lengths, so a decoder that
        // looks ahead may not consume the bits it did not use.
        EXPECT_EQ(before - BitReader_BitsLeft(&r), static_cast<int32_t>(total)) << cb.name;
        // The same bits, one at a time.
        Mpeg4BitReader b;
        BitReader_Init(&b, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
        BitReader_GetBits(&b, 3);
        // Zero is the root of the code tree. Step walks down from node one bit at a time and sets
        // it back to 0 when it yields a symbol, so one variable serves the whole sequence without
        // a reset.
        int32_t node = 0;
        for (int32_t s : symbols) {
            int32_t got = kCodecHuffmanMore;
            int steps = 0;
            while (got == kCodecHuffmanMore) {
                got = CodecHuffman_Step(&cb, &node, BitReader_GetBit(&b));
                ++steps;
            }
            ASSERT_EQ(got, s) << cb.name;
            EXPECT_EQ(steps, cb.entries[s].length);
            EXPECT_EQ(node, 0);
        }
    }
}

TEST(CodecTables, ReadingPastTheEndStopsAtAZeroCode) {
    const CodecTableSet* set = TestCodecTables("mpeg4-aac");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-aac");
    const CodecHuffmanCodebook* sf = set->huffman("hcod_sf");
    // Past the buffer the reader gives zeros: decoding still ends each time.
    const uint8_t one[1] = {0xFF};
    Mpeg4BitReader r;
    BitReader_Init(&r, one, 1);
    // The book is complete, so any run of bits, the zeros past the end included, leads to a
    // symbol. Each decode takes at least one bit, so 100 of them overrun the 8 bits given and the
    // count of bits left turns negative.
    for (int i = 0; i < 100; ++i) {
        const int32_t s = CodecHuffman_Decode(sf, &r);
        EXPECT_GE(s, 0);
        EXPECT_LT(s, 121);
    }
    EXPECT_LT(BitReader_BitsLeft(&r), 0);
}

TEST(CodecTables, BitsOfNoCodewordInTheReversibleBook) {
    const CodecTableSet* set = TestCodecTables("mpeg4-aac");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-aac");
    const CodecHuffmanCodebook* rvlc = set->huffman("rvlc_cod_sf");
    // Find a 12-bit pattern that starts no codeword (the book is incomplete).
    int found = -1;
    // Feeds each 12-bit value from its highest bit down until the walk ends. A value that reaches
    // a symbol is passed over, and so is one still undecided after 12 bits; the first dead end is
    // kept.
    for (uint32_t v = 0; v < 4096 && found < 0; ++v) {
        int32_t node = 0, got = kCodecHuffmanMore;
        for (int i = 11; i >= 0 && got == kCodecHuffmanMore; --i) got = CodecHuffman_Step(rvlc, &node, (v >> i) & 1);
        if (got == kCodecHuffmanInvalid) found = static_cast<int>(v);
    }
    ASSERT_GE(found, 0);
    // Packs the 12 bits from the top of the first byte on, the order in which the reader takes
    // them: 0xABC becomes 0xAB, 0xC0.
    const uint8_t bytes[2] = {static_cast<uint8_t>(found >> 4), static_cast<uint8_t>((found & 15) << 4)};
    Mpeg4BitReader r;
    BitReader_Init(&r, bytes, 2);
    EXPECT_EQ(CodecHuffman_Decode(rvlc, &r), kCodecHuffmanInvalid);
    // A failed decode still consumes bits, between 1 and the longest code length, so a loop over
    // bad data moves forward.
    EXPECT_LE(16 - BitReader_BitsLeft(&r), rvlc->maxLength);
    EXPECT_GT(16 - BitReader_BitsLeft(&r), 0);
}

TEST(CodecTables, SpectrumSymbolsUnpackInTheStandardsOrder) {
    const CodecTableSet* set = TestCodecTables("mpeg4-aac");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-aac");
    int v[4];
    // A symbol is a number in base 2 * lav + 1 for signed books or lav + 1 for unsigned ones, with
    // the first value in the highest digit; signed books then subtract lav from each digit.
    CodecHuffman_Unpack(set->huffman("hcod_1"), 0, v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{-1, -1, -1, -1}));
    // Symbol 59 has the base-3 digits 2, 0, 1, 2; minus the lav of 1 they give 1, -1, 0, 1.
    CodecHuffman_Unpack(set->huffman("hcod_1"), 27 * 2 + 9 * 0 + 3 * 1 + 2, v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{1, -1, 0, 1}));
    CodecHuffman_Unpack(set->huffman("hcod_3"), 27 * 1 + 9 * 2 + 0 + 2, v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{1, 2, 0, 2}));
    CodecHuffman_Unpack(set->huffman("hcod_5"), 40, v);
    EXPECT_EQ(std::vector<int>(v, v + 2), (std::vector<int>{0, 0}));
    CodecHuffman_Unpack(set->huffman("hcod_6"), 9 * 8 + 0, v);
    EXPECT_EQ(std::vector<int>(v, v + 2), (std::vector<int>{4, -4}));
    CodecHuffman_Unpack(set->huffman("hcod_11"), 288, v);
    EXPECT_EQ(std::vector<int>(v, v + 2), (std::vector<int>{16, 16}));
    CodecHuffman_Unpack(set->huffman("hcod_9"), 13 * 12 + 5, v);
    EXPECT_EQ(std::vector<int>(v, v + 2), (std::vector<int>{12, 5}));
    CodecHuffman_Unpack(set->huffman("hcod_sf"), 73, v);
    EXPECT_EQ(v[0], 73);
    // Symbols run from 0 to 168 in this book. 169 and the invalid marker both give zeros, so v
    // holds defined values even after a failed decode.
    CodecHuffman_Unpack(set->huffman("hcod_9"), 169, v);  // outside
    EXPECT_EQ(std::vector<int>(v, v + 2), (std::vector<int>{0, 0}));
    CodecHuffman_Unpack(set->huffman("hcod_9"), kCodecHuffmanInvalid, v);
    EXPECT_EQ(std::vector<int>(v, v + 2), (std::vector<int>{0, 0}));
}

// ----------------------------------------------------------------------------
// Checks: each corrupt file fails its check in its table.

TEST(CodecTableChecks, AChangedValueFailsTheChecksum) {
    // 4 8 12 ... → 4 9 12 in the first band table, trailer left as it was.
    const std::string text = ReplaceIn(TestSetText(), "array swb_offset_1024_0 ", "\n0 4 8 ", "\n0 4 9 ");
    const CodecTableError e = ParseError(text);
    EXPECT_EQ(e.check, "checksum");
    EXPECT_EQ(e.table, "");
    EXPECT_EQ(e.file, "corrupt.txt");
    // And a flipped trailer digit.
    std::string t = TestSetText();
    // The last character is the line end, so size - 2 is the final digit of the digest. Either
    // branch yields a different digit: 0 becomes 1 and the rest become 0.
    t[t.size() - 2] = t[t.size() - 2] == '0' ? '1' : '0';
    EXPECT_EQ(ParseError(t).check, "checksum");
}

// The code of the first entry of a book and of the entry with the longest
// code that is not its sibling.
struct BookCodes {
    // Kept in file order. The code is text made of the digits 0 and 1, so its size is the length
    // in bits.
    std::vector<std::pair<int, std::string>> lines;  // symbol, code
};

BookCodes CodesOf(const std::string& text, const std::string& book) {
    BookCodes b;
    // The blank after the name keeps hcod_1 from matching hcod_10 and hcod_11. The rows run from
    // the header to the closing "end" line, and the book must be present in the text.
    const size_t start = text.find("huffman " + book + " ");
    size_t at = text.find('\n', start) + 1;
    while (text.compare(at, 4, "end\n") != 0) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // A row reads symbol, length, code. The first and the last blank cut off the outer two
        // fields; the length is not needed, as it equals the size of the code.
        const size_t s1 = line.find(' '), s2 = line.rfind(' ');
        b.lines.emplace_back(std::stoi(line.substr(0, s1)), line.substr(s2 + 1));
        at = end + 1;
    }
    return b;
}

std::string CodeLine(int symbol, const std::string& code) {
    // The length field is worked out from the code, so an altered code still agrees with it and
    // the row stays well-formed: symbol 3 with 0110 gives "3 4 0110". The line ends on both sides
    // make a match cover a whole row.
    return "\n" + std::to_string(symbol) + " " + std::to_string(code.size()) + " " + code + "\n";
}

TEST(CodecTableChecks, ACodeThatIsAPrefixOfAnotherFailsPrefix) {
    const std::string& text = TestSetText();
    const BookCodes b = CodesOf(text, "hcod_1");
    // Make the code of symbol x equal to the first bits of a longer code y,
    // dropping the code of x: one codeword now prefixes another. The Kraft
    // sum changes, but prefix is checked first.
    auto longest = std::max_element(b.lines.begin(), b.lines.end(),
                                    [](const auto& a, const auto& c) { return a.second.size() < c.second.size(); });
    // One bit shorter than the longest code, so it prefixes that code whichever other row receives
    // it.
    const std::string prefix = longest->second.substr(0, longest->second.size() - 1);
    // Takes the first row unless that is the longest code itself, which has to stay for the clash
    // to exist.
    const auto& victim = b.lines[longest == b.lines.begin() ? 1 : 0];
    std::string t = ReplaceIn(text, "huffman hcod_1 ", CodeLine(victim.first, victim.second),
                              CodeLine(victim.first, prefix));
    const CodecTableError e = ParseError(Resign(t));
    EXPECT_EQ(e.check, "prefix");
    EXPECT_EQ(e.table, "hcod_1");
    EXPECT_NE(e.detail.find("is a prefix of"), std::string::npos) << e.detail;
}

TEST(CodecTableChecks, AnAsymmetricCodeInTheReversibleBookFailsPrefix) {
    const std::string& text = TestSetText();
    const BookCodes b = CodesOf(text, "rvlc_cod_sf");
    // The longest palindrome with its last bit flipped stays prefix-free.
    auto longest = std::max_element(b.lines.begin(), b.lines.end(),
                                    [](const auto& a, const auto& c) { return a.second.size() < c.second.size(); });
    std::string flipped = longest->second;
    // A palindrome starts and ends with the same bit, so flipping the last one alone is enough to
    // break the symmetry.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    bool clash = false;
    for (const auto& l : b.lines) {
        const size_t n = std::min(l.second.size(), flipped.size());
        // Equal over the shorter of the two lengths means that one code prefixes the other, as 01
        // and 011 do over two bits.
        if (&l != &*longest && l.second.compare(0, n, flipped, 0, n) == 0) clash = true;
    }
    const std::string t = ReplaceIn(text, "huffman rvlc_cod_sf ", CodeLine(longest->first, longest->second),
                                    CodeLine(longest->first, flipped));
    const CodecTableError e = ParseError(Resign(t));
    EXPECT_EQ(e.check, "prefix");
    EXPECT_EQ(e.table, "rvlc_cod_sf");
    // The book is incomplete and its codes uneven, so the flipped code may run into another one;
    // the refusal then comes from the same check but may carry the other message. The wording is
    // therefore tested only without a clash.
    if (!clash) {
        EXPECT_NE(e.detail.find("backwards"), std::string::npos) << e.detail;
    }
}

TEST(CodecTableChecks, ALengthenedCodeInACompleteBookFailsKraft) {
    const std::string& text = TestSetText();
    const BookCodes b = CodesOf(text, "hcod_5");
    // The shortest code with a 0 appended: still prefix-free, sum below 1.
    auto shortest = std::min_element(b.lines.begin(), b.lines.end(),
                                     [](const auto& a, const auto& c) { return a.second.size() < c.second.size(); });
    const std::string t = ReplaceIn(text, "huffman hcod_5 ", CodeLine(shortest->first, shortest->second),
                                    CodeLine(shortest->first, shortest->second + "0"));
    // A 2-bit code made 3 bits long, for example, takes 1/8 of the code space instead of 1/4, so
    // the sum falls to 7/8 in a book that must fill it. Lengthening the longest code instead would
    // go past the book's length limit and fail the schema check.
    const CodecTableError e = ParseError(Resign(t));
    EXPECT_EQ(e.check, "kraft");
    EXPECT_EQ(e.table, "hcod_5");
    EXPECT_NE(e.detail.find("complete"), std::string::npos) << e.detail;
}

TEST(CodecTableChecks, BandTablesMustIncreaseToTheWindowLengthWithThePartsCount) {
    const std::string& text = TestSetText();
    // Not increasing.
    CodecTableError e = ParseError(Resign(ReplaceIn(text, "array swb_offset_128_7 ", "\n0 4 8 ", "\n0 8 4 ")));
    EXPECT_EQ(e.check, "bands");
    EXPECT_EQ(e.table, "swb_offset_128_7");
    // Not starting at 0.
    e = ParseError(Resign(ReplaceIn(text, "array swb_offset_480_3 ", "\n0 4 8 ", "\n2 4 8 ")));
    EXPECT_EQ(e.check, "bands");
    EXPECT_EQ(e.table, "swb_offset_480_3");
    // Not ending at the window length.
    e = ParseError(Resign(ReplaceIn(text, "array swb_offset_1024_5 ", " 1024\nend", " 1020\nend")));
    EXPECT_EQ(e.check, "bands");
    EXPECT_EQ(e.table, "swb_offset_1024_5");
    EXPECT_NE(e.detail.find("window length 1024"), std::string::npos) << e.detail;
    // One band too few (the shape follows).
    std::string t = ReplaceIn(text, "array swb_offset_512_5 ", "int16 38\n0 4 ", "int16 37\n0 ");
    // The header's count drops from 38 to 37 together with the value 4, so the file stays
    // consistent and only the band rule can object: 37 offsets are 36 bands where 37 are due.
    e = ParseError(Resign(t));
    EXPECT_EQ(e.check, "bands");
    EXPECT_EQ(e.table, "swb_offset_512_5");
    EXPECT_NE(e.detail.find("the standard gives 37"), std::string::npos) << e.detail;
}

TEST(CodecTableChecks, TheSchemaFixesTablesTypesAndCodes) {
    const std::string& text = TestSetText();
    // A missing table.
    {
        const size_t a = text.find("array swb_offset_128_11 ");
        // The 4 added is the length of "end\n", so the closing line goes too and the table is
        // removed without leaving a stray line.
        const size_t b = text.find("end\n", a) + 4;
        std::string t = text;
        t.erase(a, b - a);
        const CodecTableError e = ParseError(Resign(t));
        EXPECT_EQ(e.check, "schema");
        EXPECT_EQ(e.table, "swb_offset_128_11");
    }
    // A table the set does not have.
    {
        std::string t = text;
        // The insertion point is the start of a header line, so the new table stands as a
        // complete, well-formed block between two others.
        t.insert(t.find("huffman hcod_sf "), "array extra_table int8 2\n1 2\nend\n");
        const CodecTableError e = ParseError(Resign(t));
        EXPECT_EQ(e.check, "schema");
        EXPECT_EQ(e.table, "extra_table");
    }
    // The wrong type.
    {
        const CodecTableError e =
            ParseError(Resign(ReplaceIn(text, "array swb_offset_1024_9 ", "int16", "int32")));
        EXPECT_EQ(e.check, "schema");
        EXPECT_EQ(e.table, "swb_offset_1024_9");
    }
    // A code longer than the standard's longest (hcod_2: 9 bits).
    {
        const BookCodes b = CodesOf(text, "hcod_2");
        auto longest = std::max_element(b.lines.begin(), b.lines.end(),
                                        [](const auto& a, const auto& c) { return a.second.size() < c.second.size(); });
        const CodecTableError e = ParseError(Resign(ReplaceIn(text, "huffman hcod_2 ", CodeLine(longest->first, longest->second),
                                                              CodeLine(longest->first, longest->second + "0"))));
        // The added bit also lowers the Kraft sum, yet the expected answer is schema: the length
        // limit is tested first.
        EXPECT_EQ(e.check, "schema");
        EXPECT_EQ(e.table, "hcod_2");
    }
    // An unknown set.
    {
        const CodecTableError e = ParseError(Resign(ReplaceIn(text, "set ", "set mpeg4-aac", "set mpeg4-xyz")));
        EXPECT_EQ(e.check, "schema");
    }
    // The same table twice.
    {
        std::string t = text;
        t.insert(t.find("huffman hcod_sf "), "array swb_offset_128_0 int16 1\n0\nend\n");
        EXPECT_EQ(ParseError(Resign(t)).check, "schema");
    }
}

TEST(CodecTableChecks, MalformedFilesFailFormat) {
    const std::string& text = TestSetText();
    EXPECT_EQ(ParseError("").check, "format");
    EXPECT_EQ(ParseError("parlavo-codec-tables 1\n").check, "format");
    // This text and the next are not signed again: without a well-formed trailer the file is
    // refused as malformed, before there is a digest to compare.
    EXPECT_EQ(ParseError(text.substr(0, text.size() - 1)).check, "format");          // no final line end
    EXPECT_EQ(ParseError(text.substr(0, text.rfind("sha256 "))).check, "format");  // no trailer
    EXPECT_EQ(ParseError(Resign(ReplaceIn(text, "parlavo", "parlavo-codec-tables 1", "parlavo-codec-tables 2"))).check,
              "format");
    EXPECT_EQ(ParseError(Resign(ReplaceIn(text, "kind", "kind test", "kind other"))).check, "format");
    EXPECT_EQ(ParseError(Resign(ReplaceIn(text, "array swb_offset_1024_0 ", "\n0 4 8 ", "\n0 4 x "))).check, "format");
    EXPECT_EQ(ParseError(Resign(ReplaceIn(text, "array swb_offset_1024_0 ", "\n0 4 8 ", "\n0 4 8 70000 "))).check,
              "format");
    EXPECT_EQ(ParseError(Resign(ReplaceIn(text, "huffman hcod_sf ", "\n0 ", "\n0 3 012\n"))).check, "format");
    // One CR LF among LF lines is refused even though the digest is made over the changed bytes.
    std::string crlf = ReplaceIn(text, "set", "\n", "\r\n");
    EXPECT_EQ(ParseError(Resign(crlf)).check, "format");
}

TEST(CodecTableChecks, KindTestIsRefusedUnlessAllowed) {
    CodecTableError e;
    EXPECT_EQ(CodecTables_Parse(TestSetText(), "t.txt", kCodecTablesStandardOnly, &e), nullptr);
    EXPECT_EQ(e.check, "kind");
    EXPECT_NE(CodecTables_Parse(TestSetText(), "t.txt", kCodecTablesAllowTest, &e), nullptr);
    // The same tables marked standard load on the runtime path.
    const std::string standard = Resign(ReplaceIn(TestSetText(), "kind", "kind test", "kind standard"));
    auto set = CodecTables_Parse(standard, "s.txt", kCodecTablesStandardOnly, &e);
    ASSERT_NE(set, nullptr) << e.check << " " << e.detail;
    EXPECT_EQ(set->kind(), CodecSetKind::kStandard);
}

TEST(CodecTableChecks, AStandardSetMustHoldTheValuesThePartsPrint) {
    // Our hybrid two-band filter is not the standard's: marked standard, the
    // test set fails the values check (the filter has 0.01899 at tap 1).
    const std::string text = ReadText(TestCodecTablesPath("mpeg4-sbr-ps"));
    const std::string standard = Resign(ReplaceIn(text, "kind", "kind test", "kind standard"));
    CodecTableError e;
    EXPECT_EQ(CodecTables_Parse(standard, "s.txt", kCodecTablesStandardOnly, &e), nullptr);
    EXPECT_EQ(e.check, "values");
    EXPECT_EQ(e.table, "ps_hybrid_p2");
    EXPECT_NE(e.detail.find("0.01899"), std::string::npos) << e.detail;
    // With the printed taps (and our other values) the file passes.
    const size_t at = standard.find("array ps_hybrid_p2 float64 13\n") + 30;
    // The header line is 30 characters long with its line end, so at points to the first value.
    // All that stands between there and the closing line is replaced, whatever the row layout.
    const size_t end = standard.find("\nend\n", at);
    std::string fixed = standard.substr(0, at) + "0 0.01899 0 -0.07293 0 0.30596 0.5 0.30596 0 -0.07293 0 0.01899 0" +
                        standard.substr(end);
    auto set = CodecTables_Parse(Resign(fixed), "s.txt", kCodecTablesStandardOnly, &e);
    ASSERT_NE(set, nullptr) << e.check << ": " << e.detail;
    EXPECT_DOUBLE_EQ(set->array("ps_hybrid_p2")->Real(3), -0.07293);
    // The test set itself is never compared with printed values.
    EXPECT_NE(TestCodecTables("mpeg4-sbr-ps"), nullptr);
}

TEST(CodecTableChecks, TheLogLineNamesFileCheckAndTable) {
    // The error holds file, check, table and detail, in that order; the set's name is not part of
    // it and is passed alongside.
    CodecTableError e{"/x/mpeg4-aac.txt", "bands", "swb_offset_128_7", "offset 2 (4) not above offset 1 (8)"};
    EXPECT_EQ(CodecTables_ErrorLine(e, "mpeg4-aac"),
              "codec tables: /x/mpeg4-aac.txt: bands check failed in table swb_offset_128_7: offset 2 (4) not above "
              "offset 1 (8); set mpeg4-aac absent");
    e.table.clear();
    e.check = "checksum";
    e.detail = "d";
    EXPECT_EQ(CodecTables_ErrorLine(e, "mpeg4-aac"), "codec tables: /x/mpeg4-aac.txt: checksum check failed: d; set mpeg4-aac absent");
}

// ----------------------------------------------------------------------------
// The runtime path: folders, one log line per refused file, no set.

TEST(CodecTablesRuntimePath, ACorruptFileGivesOneLogLineAndNoSet) {
    // Marked standard, so that the altered cases reach their own checks on the runtime path, where
    // a test set is refused for its kind.
    const std::string standard = Resign(ReplaceIn(TestSetText(), "kind", "kind test", "kind standard"));
    struct Case {
        const char* check;
        const char* table;
        std::string text;
    };
    std::vector<Case> cases;
    // Left with the old digest on purpose; the prefix and bands cases below are signed again so
    // that they pass the checksum.
    cases.push_back({"checksum", "", ReplaceIn(standard, "array swb_offset_1024_0 ", "\n0 4 8 ", "\n0 4 9 ")});
    {
        const BookCodes b = CodesOf(standard, "hcod_7");
        auto longest = std::max_element(b.lines.begin(), b.lines.end(),
                                        [](const auto& a, const auto& c) { return a.second.size() < c.second.size(); });
        const auto& victim = b.lines[longest == b.lines.begin() ? 1 : 0];
        cases.push_back({"prefix", "hcod_7",
                         Resign(ReplaceIn(standard, "huffman hcod_7 ", CodeLine(victim.first, victim.second),
                                          CodeLine(victim.first, longest->second.substr(0, longest->second.size() - 1))))});
    }
    cases.push_back({"bands", "swb_offset_128_3", Resign(ReplaceIn(standard, "array swb_offset_128_3 ", "\n0 4 8 ", "\n0 8 4 "))});
    cases.push_back({"kind", "", TestSetText()});
    for (const Case& c : cases) {
        TempFolder folder("lc_codec_tables");
        WriteText(folder.Path("mpeg4-aac.txt"), c.text);
        CodecTableSetMap sets;
        int loaded = -1;
        const std::vector<std::string> lines = Logged([&] { loaded = CodecTables_LoadFrom({folder.path()}, &sets); });
        EXPECT_EQ(loaded, 0) << c.check;
        EXPECT_TRUE(sets.empty()) << c.check;
        ASSERT_EQ(lines.size(), 1u) << c.check;
        const std::string& line = lines[0];
        // rfind with position 0 is a test for a prefix: it can match only at the start of the
        // line.
        EXPECT_EQ(line.rfind("codec tables: " + folder.Path("mpeg4-aac.txt") + ": " + c.check + " check failed", 0), 0u) << line;
        if (*c.table) {
            EXPECT_NE(line.find(std::string("in table ") + c.table + ":"), std::string::npos) << line;
        }
        EXPECT_NE(line.find("; set mpeg4-aac absent"), std::string::npos) << line;
    }
}

TEST(CodecTablesRuntimePath, TheFirstFileFoundDecides) {
    const std::string standard = Resign(ReplaceIn(TestSetText(), "kind", "kind test", "kind standard"));
    TempFolder empty("lc_codec_tables"), good("lc_codec_tables"), bad("lc_codec_tables");
    WriteText(good.Path("mpeg4-aac.txt"), standard);
    // The first 100 characters end long before the trailer, so the file is malformed.
    WriteText(bad.Path("mpeg4-aac.txt"), standard.substr(0, 100));
    {
        CodecTableSetMap sets;
        // The good file stands in an earlier folder than the bad one, so it settles the set and
        // the bad one causes no log line. The empty folder in front is passed over silently too.
        std::vector<std::string> lines = Logged([&] { EXPECT_EQ(CodecTables_LoadFrom({empty.path(), good.path(), bad.path()}, &sets), 1); });
        EXPECT_TRUE(lines.empty());
        ASSERT_EQ(sets.count("mpeg4-aac"), 1u);
        EXPECT_EQ(sets["mpeg4-aac"]->fileName(), good.Path("mpeg4-aac.txt"));
        EXPECT_NE(sets["mpeg4-aac"]->huffman("hcod_11"), nullptr);
    }
    {
        CodecTableSetMap sets;
        // In the other order the bad file still decides: its refusal is logged once, and the good
        // file behind it is not used instead.
        std::vector<std::string> lines = Logged([&] { EXPECT_EQ(CodecTables_LoadFrom({bad.path(), good.path()}, &sets), 0); });
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_TRUE(sets.empty());
    }
    {
        // A test set's own name is never looked for.
        TempFolder tests("lc_codec_tables");
        WriteText(tests.Path("mpeg4-aac.test.txt"), TestSetText());
        CodecTableSetMap sets;
        std::vector<std::string> lines = Logged([&] { EXPECT_EQ(CodecTables_LoadFrom({tests.path()}, &sets), 0); });
        EXPECT_TRUE(lines.empty());
    }
}

TEST(CodecTablesRuntimePath, SearchFoldersInOrder) {
    const char* oldTables = std::getenv("PARLAVO_CODEC_TABLES");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointers getenv returned; the old pointers
    // serve later only to tell unset from empty.
    const std::string keepTables = oldTables ? oldTables : "", keepXdg = oldXdg ? oldXdg : "";
    // The empty entry between the two colons is skipped and not taken as a folder, so /b/two is
    // the second result.
    setenv("PARLAVO_CODEC_TABLES", "/a/one::/b/two", 1);
    setenv("XDG_DATA_HOME", "/data/home", 1);
    const std::vector<std::string> folders = CodecTables_SearchFolders();
    ASSERT_GE(folders.size(), 4u);
    EXPECT_EQ(folders[0], "/a/one");
    EXPECT_EQ(folders[1], "/b/two");
    EXPECT_EQ(folders[2], "/data/home/parlavo/codec-tables");
    for (size_t i = 3; i < folders.size(); ++i)
        EXPECT_NE(folders[i].find("/share/parlavo/codec-tables"), std::string::npos) << folders[i];
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
    const char* home = std::getenv("HOME");
    if (home) {
        // Index 2 again, since the variable's two folders still come first; the default under HOME
        // takes the place of the relative path.
        EXPECT_EQ(CodecTables_SearchFolders()[2], std::string(home) + "/.local/share/parlavo/codec-tables");
    }
    // A variable that was unset has to be unset again: an empty one is a different state for later
    // tests.
    if (oldTables) setenv("PARLAVO_CODEC_TABLES", keepTables.c_str(), 1); else unsetenv("PARLAVO_CODEC_TABLES");
    if (oldXdg) setenv("XDG_DATA_HOME", keepXdg.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

// The process-wide load: PARLAVO_CODEC_TABLES names a folder with the test
// set under the runtime's name; it is refused (kind test) and absent. The
// only test here that runs CodecTables_LoadInstalled.
TEST(CodecTablesRuntimePath, TheRuntimeNeverLoadsATestSet) {
    TempFolder folder("lc_codec_tables");
    WriteText(folder.Path("mpeg4-aac.txt"), TestSetText());
    // Must be set before the first call, because the process-wide load does its work only once.
    setenv("PARLAVO_CODEC_TABLES", folder.path().c_str(), 1);
    std::vector<std::string> lines = Logged([] { CodecTables_LoadInstalled(); });
    unsetenv("PARLAVO_CODEC_TABLES");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(folder.Path("mpeg4-aac.txt") + ": kind check failed"), std::string::npos) << lines[0];
    EXPECT_EQ(CodecTables_Find("mpeg4-aac"), nullptr);
    // Later calls do nothing.
    lines = Logged([] { CodecTables_LoadInstalled(); });
    EXPECT_TRUE(lines.empty());
}

}  // namespace

// ---------------------------------------------------------------------------
// The mpeg-layer3 set

TEST(CodecTablesLayer3, TheTestSetHoldsTheTablesLayerThreeReads) {
    const CodecTableSet* set = TestCodecTables("mpeg-layer3");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg-layer3");
    EXPECT_EQ(set->kind(), CodecSetKind::kTest);
    for (int i = 0; i < 9; ++i) {
        const CodecTableArray* l = set->array("sfb_offset_long_" + std::to_string(i));
        const CodecTableArray* s = set->array("sfb_offset_short_" + std::to_string(i));
        ASSERT_NE(l, nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(l->count, 23u);
        ASSERT_EQ(s->count, 14u);
        EXPECT_EQ(l->Int(22), 576);
        EXPECT_EQ(s->Int(13), 192);
        for (uint32_t b = 0; b < 22; ++b) EXPECT_EQ((l->Int(b + 1) - l->Int(b)) % 2, 0) << "widths in pairs";
        for (uint32_t b = 0; b < 13; ++b) EXPECT_EQ((s->Int(b + 1) - s->Int(b)) % 2, 0);
        // A mixed block's long bands end where its short part starts (band 3).
        const int longBands = i >= 6 ? 8 : 6;
        const int lines = i == 2 ? 72 : 36;
        EXPECT_EQ(l->Int(longBands), lines) << i;
        // Short offsets count the lines of one window, so three windows reach 3 * s->Int(3): with
        // 36 lines that offset is 12, with 72 it is 24.
        EXPECT_EQ(3 * s->Int(3), lines) << i;
    }
    const CodecTableArray* blocks = set->array("nr_of_sfb_block");
    ASSERT_NE(blocks, nullptr);
    const int totals[3] = {21, 36, 33};
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 3; ++c) {
            int sum = 0;
            for (uint32_t g = 0; g < 4; ++g) sum += blocks->Int(r, c, g);
            EXPECT_EQ(sum, totals[c]) << r << " " << c;
            if (c == 1) {
                // Short blocks count a band once per window, so each group is a multiple of 3; the
                // total of 36 is 12 bands times 3 windows.
                for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(blocks->Int(r, c, g) % 3, 0);
            }
        }
    const CodecTableArray* linbits = set->array("linbits");
    ASSERT_NE(linbits, nullptr);
    // The values rise from table 16 to 23 and start afresh at 24. The two groups use the codes of
    // tables 16 and 24 and differ in how many extra bits follow an escape.
    EXPECT_EQ(linbits->Int(16), 1);
    EXPECT_EQ(linbits->Int(23), 13);
    EXPECT_EQ(linbits->Int(24), 4);
    EXPECT_EQ(linbits->Int(31), 13);
    // Pair tables: size x size symbols, x = symbol / size, y = symbol % size.
    const int sizes[][2] = {{1, 2}, {2, 3}, {3, 3}, {5, 4}, {6, 4}, {7, 6}, {8, 6}, {9, 6},
                            {10, 8}, {11, 8}, {12, 8}, {13, 16}, {15, 16}, {16, 16}, {24, 16}};
    for (const auto& t : sizes) {
        const CodecHuffmanCodebook* cb = set->huffman("hcod_l3_" + std::to_string(t[0]));
        ASSERT_NE(cb, nullptr) << t[0];
        EXPECT_EQ(cb->count, static_cast<uint32_t>(t[1] * t[1]));
        EXPECT_EQ(cb->dimension, 2);
        // From table 16 on, the largest value, 15, announces extra bits; table 13 has the same 16
        // values without that.
        EXPECT_EQ(cb->hasEscape, t[0] >= 16 ? 1 : 0);
        int v[2];
        // The symbol size + 1 is the pair (1, 1) in any size: with 6 values it is 7 = 1 * 6 + 1.
        CodecHuffman_Unpack(cb, t[1] + 1, v);
        EXPECT_EQ(v[0], 1);
        EXPECT_EQ(v[1], 1);
    }
    for (int absent : {0, 4, 14, 17, 25})
        EXPECT_EQ(set->huffman("hcod_l3_" + std::to_string(absent)), nullptr) << "no codes of their own";
    const CodecHuffmanCodebook* a = set->huffman("hcod_l3_count1_a");
    ASSERT_NE(a, nullptr);
    int q[4];
    CodecHuffman_Unpack(a, 8 + 1, q);  // v w x y = 1 0 0 1
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[3], 1);
    EXPECT_NE(set->huffman("hcod_l3_count1_b"), nullptr);
}

TEST(CodecTablesLayer3, TheTestSetIsRefusedAsStandardAndOnItsLinbits) {
    const std::string text = ReadText(TestCodecTablesPath("mpeg-layer3"));
    CodecTableError e;
    EXPECT_EQ(CodecTables_Parse(text, "mpeg-layer3.txt", kCodecTablesStandardOnly, &e), nullptr);
    EXPECT_EQ(e.check, "kind");
    // Marked standard it passes (the linbits are the standard's), and a
    // changed linbits value fails the values check.
    const std::string standard = Resign(ReplaceIn(text, "kind", "kind test", "kind standard"));
    EXPECT_NE(CodecTables_Parse(standard, "s.txt", kCodecTablesStandardOnly, &e), nullptr) << e.check << " " << e.detail;
    // Only the last number of the first group changes, entry 23 from 13 to 12, and the text is
    // signed again so that the values check is the one to object.
    const std::string wrong = Resign(ReplaceIn(standard, "array linbits", "1 2 3 4 6 8 10 13", "1 2 3 4 6 8 10 12"));
    EXPECT_EQ(CodecTables_Parse(wrong, "s.txt", kCodecTablesStandardOnly, &e), nullptr);
    EXPECT_EQ(e.check, "values");
    EXPECT_EQ(e.table, "linbits");
}

// ---------------------------------------------------------------------------
// The mpeg-filterbank set

namespace {

// A set file of the two windows, 4 values a line, signed.
std::string FilterbankText(const std::vector<double>& c, const std::vector<double>& d, const char* kind) {
    std::string text = std::string("parlavo-codec-tables 1\nset mpeg-filterbank\nstandard s\ndata-version 1\nkind ") + kind + "\n";
    const std::pair<const char*, const std::vector<double>*> arrays[] = {{"analysis_window", &c}, {"synthesis_window", &d}};
    for (const auto& a : arrays) {
        // The declared size follows the vector, so 511 values give a well-formed file of the wrong
        // shape, which the schema check refuses and not the format check.
        text += std::string("array ") + a.first + " float64 " + std::to_string(a.second->size()) + "\n";
        char one[40];
        for (size_t i = 0; i < a.second->size(); ++i) {
            // 17 significant digits bring back exactly the same double when the text is parsed, so
            // exact relations between the windows survive.
            std::snprintf(one, sizeof one, "%.17g", (*a.second)[i]);
            text += one;
            // Ends the line after every fourth value and after the last one, so a size that is not
            // a multiple of 4, such as 511, still closes its row.
            text += (i % 4 == 3 || i + 1 == a.second->size()) ? "\n" : " ";
        }
        text += "end\n";
    }
    // The dummy trailer gives Resign a line to find and replace with the real digest.
    return Resign(text + "sha256 x\n");
}

TEST(CodecTablesFilterbank, TheTestSetIsOurPrototypeInTheStandardsLayout) {
    const CodecTableSet* set = TestCodecTables("mpeg-filterbank");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg-filterbank");
    EXPECT_EQ(set->kind(), CodecSetKind::kTest);
    const CodecTableArray* c = set->array("analysis_window");
    const CodecTableArray* d = set->array("synthesis_window");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(c->count, 512u);
    ASSERT_EQ(d->count, 512u);
    EXPECT_EQ(c->reals[0], 0.0);
    // Tap 0 has no mirror, which would be index 512, so it is checked apart. Exact comparison
    // works because a factor of 32 only changes a double's exponent.
    for (uint32_t i = 1; i < 512; ++i) {
        // C mirrors about tap 256 with the sign of its 64-tap group; D is
        // 32 C, negated in every odd 32-tap block.
        EXPECT_EQ(c->reals[512 - i], (i % 64 ? -1 : 1) * c->reals[i]) << i;
        EXPECT_EQ(d->reals[i], ((i / 32) % 2 ? -32 : 32) * c->reals[i]) << i;
    }
    EXPECT_NEAR(d->reals[256], 75038.0 / 65536, 0.01) << "about the standard's centre tap";
}

TEST(CodecTablesFilterbank, StandardFilesAreCheckedAtTheirPrintedTapsAndMalformedOnesFail) {
    // The test set's windows, then the standard's printed taps put in.
    const CodecTableSet* set = TestCodecTables("mpeg-filterbank");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg-filterbank");
    const std::vector<double> c0(set->array("analysis_window")->reals, set->array("analysis_window")->reals + 512);
    const std::vector<double> d0(set->array("synthesis_window")->reals, set->array("synthesis_window")->reals + 512);
    std::vector<double> c = c0, d = d0;
    d[256] = 75038.0 / 65536;
    // Both centre taps move together, because the values check also compares C with D / 32.
    c[256] = d[256] / 32;
    CodecTableError e;
    EXPECT_NE(CodecTables_Parse(FilterbankText(c, d, "standard"), "s.txt", kCodecTablesStandardOnly, &e), nullptr)
        << e.check << " " << e.detail;

    struct Case {
        const char* what;
        std::string text;
        uint32_t flags;
        const char* check;
        const char* table;
    };
    std::vector<double> shortC(c.begin(), c.end() - 1), nonZero = c, offCentre = d, offAnalysis = c;
    nonZero[0] = 1e-6;
    // This is 102 / 65536, about 0.0016, below the printed tap: a small error, but outside what
    // the check accepts.
    offCentre[256] = 74936.0 / 65536;
    offAnalysis[256] = c[256] * 1.01;
    std::string badValue = FilterbankText(c, d, "standard");
    // The first value of the window is written as 0; nan takes its place and the text is signed
    // again, so the refusal comes from reading the number and not from the checksum.
    badValue = Resign(ReplaceIn(badValue, "array synthesis_window", "\n0 ", "\nnan "));
    const Case cases[] = {
        {"the tree's test set as standard", FilterbankText(c0, d0, "standard"), kCodecTablesStandardOnly, "values", "analysis_window"},
        {"the tree's test set not allowed", ReadText(TestCodecTablesPath("mpeg-filterbank")), kCodecTablesStandardOnly, "kind", ""},
        {"511 taps", FilterbankText(shortC, d, "standard"), kCodecTablesStandardOnly, "schema", "analysis_window"},
        {"first tap not 0", FilterbankText(nonZero, d, "standard"), kCodecTablesStandardOnly, "values", "analysis_window"},
        {"centre tap off", FilterbankText(c, offCentre, "standard"), kCodecTablesStandardOnly, "values", "synthesis_window"},
        {"C centre not D / 32", FilterbankText(offAnalysis, d, "standard"), kCodecTablesStandardOnly, "values", "analysis_window"},
        {"a value that is no number", badValue, kCodecTablesStandardOnly, "format", "synthesis_window"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const CodecTableError error = ParseError(k.text, k.flags);
        EXPECT_EQ(error.check, k.check) << error.detail;
        EXPECT_EQ(error.table, k.table) << error.detail;
    }
}

}  // namespace
