#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"

#include <openssl/sha.h>

#include <cstdio>

namespace {

// The standard's band counts: 41 bands at 96000 and 88200 Hz, 47 at
// 64000, 49 at 48000 and 44100, 51 at 32000, 47 at 24000 and 22050, 43 at
// 16000, 12000 and 11025, 40 at 8000; short windows 12, 12, 12, 14, 14, 14,
// 15, ...; LD 512: 36 at indices 3 and 4, 37 at 5, 31 at 6 and 7; LD 480:
// 35, 35, 37, 30, 30.
constexpr int kLongBands[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
constexpr int kShortBands[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
constexpr int kLd512Bands[5] = {36, 36, 37, 31, 31};
constexpr int kLd480Bands[5] = {35, 35, 37, 30, 30};

CodecSchemaArray BandTable(const std::string& name, int bands, uint32_t windowLength) {
    CodecSchemaArray a{name, CodecValueType::kInt16, 1, {static_cast<uint32_t>(bands + 1), 1, 1}, windowLength};
    return a;
}

CodecSchemaHuffman Book(const std::string& name, uint32_t count, uint8_t maxLength, uint8_t dimension,
                        uint8_t isSigned, uint8_t lav, uint8_t hasEscape, uint8_t complete,
                        uint8_t reversible) {
    return CodecSchemaHuffman{name, count, maxLength, dimension, isSigned, lav, hasEscape, complete, reversible};
}

CodecSchemaSet Mpeg4Aac() {
    CodecSchemaSet s;
    s.name = "mpeg4-aac";
    for (int i = 0; i < 12; ++i) {
        s.arrays.push_back(BandTable("swb_offset_1024_" + std::to_string(i), kLongBands[i], 1024));
        s.arrays.push_back(BandTable("swb_offset_128_" + std::to_string(i), kShortBands[i], 128));
    }
    for (int i = 3; i <= 7; ++i) {
        s.arrays.push_back(BandTable("swb_offset_512_" + std::to_string(i), kLd512Bands[i - 3], 512));
        s.arrays.push_back(BandTable("swb_offset_480_" + std::to_string(i), kLd480Bands[i - 3], 480));
    }
    // Scale-factor codebook: 121 indexes (difference + 60), longest code 19.
    s.huffmans.push_back(Book("hcod_sf", 121, 19, 1, 0, 60, 0, 1, 0));
    // Spectrum codebooks 1-11 ( 1-4 quadruples, 5-11
    // pairs; 1, 2, 5, 6 signed; 11 escapes at 16).
    struct Spec {
        uint8_t dim, isSigned, lav, maxLength;
    };
    const Spec spec[11] = {{4, 1, 1, 11}, {4, 1, 1, 9},  {4, 0, 2, 16}, {4, 0, 2, 12},
                           {2, 1, 4, 13}, {2, 1, 4, 11}, {2, 0, 7, 12}, {2, 0, 7, 10},
                           {2, 0, 12, 15}, {2, 0, 12, 12}, {2, 0, 16, 12}};
    for (int c = 0; c < 11; ++c) {
        const Spec& p = spec[c];
        const uint32_t mod = p.isSigned ? 2u * p.lav + 1 : p.lav + 1u;
        uint32_t count = 1;
        for (int d = 0; d < p.dim; ++d) count *= mod;
        s.huffmans.push_back(Book("hcod_" + std::to_string(c + 1), count, p.maxLength, p.dim, p.isSigned,
                                  p.lav, c == 10, 1, 0));
    }
    // RVLC: 15 reversible codes for differences -7..7 (+-7 announce an
    // escape), the escape codebook of 54 magnitudes.
    s.huffmans.push_back(Book("rvlc_cod_sf", 15, 9, 1, 1, 7, 1, 0, 1));
    s.huffmans.push_back(Book("rvlc_esc_sf", 54, 20, 1, 0, 53, 0, 1, 0));
    return s;
}

CodecSchemaArray Real(const std::string& name, uint32_t n, uint32_t m = 0) {
    CodecSchemaArray a{name, CodecValueType::kFloat64, static_cast<uint8_t>(m ? 2 : 1), {n, m ? m : 1, 1}, 0};
    return a;
}

// SBR and parametric stereo.
CodecSchemaSet Mpeg4SbrPs() {
    CodecSchemaSet s;
    s.name = "mpeg4-sbr-ps";
    // The 640-coefficient QMF prototype window c[]; the noise table V (512
    // complex values, real then imaginary); the PS quantisation grids (IID
    // default 15 and fine 31 values in dB, ICC 8 values); the hybrid filter
    // prototypes (13 taps: eight-band complex and two-band real).
    s.arrays.push_back(Real("qmf_window_c", 640));
    s.arrays.push_back(Real("sbr_noise_table", 512, 2));
    s.arrays.push_back(Real("ps_iid_quant_default", 15));
    s.arrays.push_back(Real("ps_iid_quant_fine", 31));
    s.arrays.push_back(Real("ps_icc_quant", 8));
    s.arrays.push_back(Real("ps_hybrid_p8", 13));
    s.arrays.push_back(Real("ps_hybrid_p2", 13));
    // SBR Huffman tables: index = value + lav. The longest codes are bounds
    // (20 bits), not the standard's exact longest codes.
    struct Sbr {
        const char* name;
        uint8_t lav;
    };
    const Sbr sbr[] = {{"t_huffman_env_1_5dB", 60},    {"f_huffman_env_1_5dB", 60},    {"t_huffman_env_bal_1_5dB", 24},
                       {"f_huffman_env_bal_1_5dB", 24}, {"t_huffman_env_3_0dB", 31},    {"f_huffman_env_3_0dB", 31},
                       {"t_huffman_env_bal_3_0dB", 12}, {"f_huffman_env_bal_3_0dB", 12}, {"t_huffman_noise_3_0dB", 31},
                       {"t_huffman_noise_bal_3_0dB", 12}};
    for (const Sbr& b : sbr) s.huffmans.push_back(Book(b.name, 2u * b.lav + 1, 20, 1, 1, b.lav, 0, 1, 0));
    // PS Huffman tables for IID (default and fine) and ICC, frequency and
    // time direction: index = difference + lav. IPD/OPD are not decoded.
    const Sbr ps[] = {{"f_huff_iid_def", 14}, {"t_huff_iid_def", 14}, {"f_huff_iid_fine", 30},
                      {"t_huff_iid_fine", 30}, {"f_huff_icc", 7},      {"t_huff_icc", 7}};
    for (const Sbr& b : ps) s.huffmans.push_back(Book(b.name, 2u * b.lav + 1, 20, 1, 1, b.lav, 0, 1, 0));
    // Given with the parametric stereo synthesis: the two-band filter,
    // a half-band filter centred on tap 6.
    const double p2[][2] = {{1, 0.01899}, {3, -0.07293}, {5, 0.30596}, {6, 0.5}, {7, 0.30596}, {9, -0.07293}, {11, 0.01899}};
    for (const auto& v : p2)
        s.printed.push_back(CodecSchemaPrinted{"ps_hybrid_p2", static_cast<uint32_t>(v[0]), v[1], 0.000005, "parametric stereo hybrid filter"});
    return s;
}

}  // namespace

CodecSchemaSet CodecSchema_Mpeg4TwinVq();  // codec_table_schema_twinvq.cpp
CodecSchemaSet CodecSchema_Mpeg4Bsac();    // codec_table_schema_bsac.cpp
CodecSchemaSet CodecSchema_Mpeg4Hvxc();    // codec_table_schema_hvxc.cpp
CodecSchemaSet CodecSchema_MpegLayer3();   // codec_table_schema_layer3.cpp
CodecSchemaSet CodecSchema_MpegFilterbank();  // codec_table_schema_filterbank.cpp

namespace {

std::vector<CodecSchemaSet> BuildSets() {
    std::vector<CodecSchemaSet> sets;
    sets.push_back(Mpeg4Aac());
    sets.push_back(Mpeg4SbrPs());
    sets.push_back(CodecSchema_Mpeg4TwinVq());
    sets.push_back(CodecSchema_Mpeg4Celp());
    sets.push_back(CodecSchema_Mpeg4Bsac());
    sets.push_back(CodecSchema_Mpeg4Hvxc());
    sets.push_back(CodecSchema_MpegLayer3());
    sets.push_back(CodecSchema_MpegFilterbank());
    return sets;
}

}  // namespace

const std::vector<CodecSchemaSet>& CodecSchema_Sets() {
    static const std::vector<CodecSchemaSet> sets = BuildSets();
    return sets;
}

const CodecSchemaSet* CodecSchema_Find(std::string_view setName) {
    for (const CodecSchemaSet& s : CodecSchema_Sets())
        if (s.name == setName) return &s;
    return nullptr;
}

const std::vector<std::string>& CodecTables_KnownSets() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const CodecSchemaSet& s : CodecSchema_Sets()) n.push_back(s.name);
        return n;
    }();
    return names;
}

namespace {
struct TypeName {
    CodecValueType type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {CodecValueType::kInt8, "int8"},       {CodecValueType::kUInt8, "uint8"},
    {CodecValueType::kInt16, "int16"},     {CodecValueType::kUInt16, "uint16"},
    {CodecValueType::kInt32, "int32"},     {CodecValueType::kFloat32, "float32"},
    {CodecValueType::kFloat64, "float64"},
};
}  // namespace

const char* CodecSchema_TypeName(CodecValueType type) {
    for (const TypeName& t : kTypeNames)
        if (t.type == type) return t.name;
    return "?";
}

bool CodecSchema_TypeFromName(std::string_view name, CodecValueType* type) {
    for (const TypeName& t : kTypeNames)
        if (name == t.name) {
            *type = t.type;
            return true;
        }
    return false;
}

int CodecSchema_LongBands(int rateIndex) { return rateIndex >= 0 && rateIndex < 12 ? kLongBands[rateIndex] : 0; }
int CodecSchema_ShortBands(int rateIndex) { return rateIndex >= 0 && rateIndex < 12 ? kShortBands[rateIndex] : 0; }
int CodecSchema_Ld512Bands(int rateIndex) { return rateIndex >= 3 && rateIndex <= 7 ? kLd512Bands[rateIndex - 3] : 0; }
int CodecSchema_Ld480Bands(int rateIndex) { return rateIndex >= 3 && rateIndex <= 7 ? kLd480Bands[rateIndex - 3] : 0; }

std::string CodecTables_Sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}
