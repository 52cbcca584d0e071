// The mpeg-layer3 schema: the layer III scalefactor-band offsets by band-table
// index (0-2 MPEG-2.5 11025, 12000, 8000 Hz; 3-5 MPEG-2 22050, 24000, 16000 Hz;
// 6-8 MPEG-1 44100, 48000, 32000 Hz), 22 long bands over 576 lines and 13
// short bands over 192; the lower rates' scalefactor partitions
// (nr_of_sfb_block, rows by scalefac_compress range and intensity, columns
// long, short, mixed); the linbits of tables 0-31; the big-value pair
// tables (x, y by symbol x * size + y, 15 an escape in tables 16 and 24,
// which 16-23 and 24-31 share) and the two count1 quadruple tables
// (symbol 8v + 4w + 2x + y).
#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"

namespace {

// Big-value tables with codes and the size of their value range.
struct PairTable {
    int number;
    int size;
};
constexpr PairTable kPairTables[] = {{1, 2},  {2, 3},  {3, 3},   {5, 4},   {6, 4},   {7, 6},   {8, 6},  {9, 6},
                                     {10, 8}, {11, 8}, {12, 8}, {13, 16}, {15, 16}, {16, 16}, {24, 16}};
constexpr int kLinbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

}  // namespace

CodecSchemaSet CodecSchema_MpegLayer3() {
    CodecSchemaSet s;
    s.name = "mpeg-layer3";
    for (int i = 0; i < 9; ++i) {
        s.arrays.push_back(CodecSchemaArray{"sfb_offset_long_" + std::to_string(i), CodecValueType::kInt16, 1, {23, 1, 1}, 576});
        s.arrays.push_back(CodecSchemaArray{"sfb_offset_short_" + std::to_string(i), CodecValueType::kInt16, 1, {14, 1, 1}, 192});
    }
    s.arrays.push_back(CodecSchemaArray{"nr_of_sfb_block", CodecValueType::kUInt8, 3, {6, 3, 4}, 0});
    s.arrays.push_back(CodecSchemaArray{"linbits", CodecValueType::kUInt8, 1, {32, 1, 1}, 0});
    // Longest codes are bounds (19 bits), completeness is not required.
    for (const PairTable& t : kPairTables) {
        const bool escape = t.number >= 16;
        s.huffmans.push_back(CodecSchemaHuffman{"hcod_l3_" + std::to_string(t.number), static_cast<uint32_t>(t.size * t.size), 19, 2,
                                                0, static_cast<uint8_t>(t.size - 1), static_cast<uint8_t>(escape), 0, 0});
    }
    s.huffmans.push_back(CodecSchemaHuffman{"hcod_l3_count1_a", 16, 6, 4, 0, 1, 0, 0, 0});
    s.huffmans.push_back(CodecSchemaHuffman{"hcod_l3_count1_b", 16, 4, 4, 0, 1, 0, 0, 0});
    for (int t = 0; t < 32; ++t)
        s.printed.push_back(CodecSchemaPrinted{"linbits", static_cast<uint32_t>(t), static_cast<double>(kLinbits[t]), 0.0,
                                               "layer III linbits"});
    return s;
}
