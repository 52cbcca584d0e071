// The mpeg4-hvxc schema: the HVXC LSP quantiser as one 16-bit block (six
// header words, then the first stage, the direct and the predictive second
// stage), the excitation shapes of the base and the 4 kbit/s layer, both
// stages of the harmonic envelope shapes, the four envelope-refinement
// books and the 4 kbit/s LSP refinement. Gains are compiled into the
// decoder.
#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"

namespace {

CodecSchemaArray Table(const char* name, uint32_t rows, uint32_t columns) {
    if (columns == 1) return CodecSchemaArray{name, CodecValueType::kInt16, 1, {rows, 1, 1}, 0};
    return CodecSchemaArray{name, CodecValueType::kInt16, 2, {rows, columns, 1}, 0};
}

}  // namespace

CodecSchemaSet CodecSchema_Mpeg4Hvxc() {
    CodecSchemaSet s;
    s.name = "mpeg4-hvxc";
    s.arrays.push_back(Table("hvxc_lsp", 1126, 1));
    s.arrays.push_back(Table("hvxc_vxc_shape", 64, 80));
    s.arrays.push_back(Table("hvxc_vxc_enh_shape", 32, 40));
    s.arrays.push_back(Table("hvxc_env_shape1", 16, 44));
    s.arrays.push_back(Table("hvxc_env_shape2", 16, 44));
    s.arrays.push_back(Table("hvxc_env_enh1", 128, 2));
    s.arrays.push_back(Table("hvxc_env_enh2", 1024, 4));
    s.arrays.push_back(Table("hvxc_env_enh3", 512, 4));
    s.arrays.push_back(Table("hvxc_env_enh4", 64, 4));
    s.arrays.push_back(Table("hvxc_lsp_enh", 256, 10));
    // The header and the first row of each part of the LSP block.
    struct Row {
        uint32_t at;
        int values[10];
        int count;
        const char* where;
    };
    const Row rows[] = {
        {0, {32, 0, 64, 16, 3, 3}, 6, "the HVXC LSP header"},
        {6, {3375, 4912, 6549, 9040, 10942, 13276, 18798, 21307, 25336, 28572}, 10, "first stage row 0"},
        {326, {-223, 1541, 5665, 3589, 4611}, 5, "direct lower row 0"},
        {646, {9875, -2490, 3812, 946, -2427}, 5, "direct upper row 0"},
        {726, {2981, 1974, 3673, 2079, 3154}, 5, "predictive lower row 0"},
        {1046, {9524, 346, -2981, 267, -336}, 5, "predictive upper row 0"},
    };
    for (const Row& r : rows)
        for (int k = 0; k < r.count; ++k)
            s.printed.push_back(CodecSchemaPrinted{"hvxc_lsp", r.at + k, static_cast<double>(r.values[k]), 0.0, r.where});
    return s;
}
