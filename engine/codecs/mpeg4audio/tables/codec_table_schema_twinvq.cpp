// The mpeg4-twinvq schema: the TwinVQ codebooks (shape, LSP, Bark, PPC) and
// the LSP prediction rows. The Bark band tables are fixed and compiled into
// the decoder. Documented in mpeg4-twinvq.md beside this file.
#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"

namespace {

CodecSchemaArray Table(const char* name, CodecValueType type, uint32_t rows, uint32_t columns) {
    return CodecSchemaArray{name, type, 2, {rows, columns, 1}, 0};
}

}  // namespace

CodecSchemaSet CodecSchema_Mpeg4TwinVq() {
    CodecSchemaSet s;
    s.name = "mpeg4-twinvq";
    const CodecValueType f32 = CodecValueType::kFloat32;
    s.arrays.push_back(Table("twinvq_shape_long_0", f32, 32, 20));
    s.arrays.push_back(Table("twinvq_shape_long_1", f32, 32, 20));
    s.arrays.push_back(Table("twinvq_shape_short_0", f32, 32, 17));
    s.arrays.push_back(Table("twinvq_shape_short_1", f32, 32, 17));
    s.arrays.push_back(Table("twinvq_lsp_stage1", f32, 64, 20));
    s.arrays.push_back(Table("twinvq_lsp_stage2", f32, 16, 20));
    s.arrays.push_back(Table("twinvq_lsp_predict", CodecValueType::kFloat64, 2, 20));
    s.arrays.push_back(Table("twinvq_bark", f32, 64, 6));
    s.arrays.push_back(Table("twinvq_ppc_0", f32, 64, 10));
    s.arrays.push_back(Table("twinvq_ppc_1", f32, 64, 10));
    // First values of three tables, as the decoder's description gives them.
    struct Printed {
        const char* table;
        double values[3];
        const char* where;
    };
    const Printed printed[] = {
        {"twinvq_lsp_predict", {0.4987, 0.4924, 0.4713}, "the TwinVQ LSP prediction row 0"},
        {"twinvq_lsp_stage1", {0.1174, 0.2629, 0.4047}, "the TwinVQ LSP first stage row 0"},
        {"twinvq_lsp_stage2", {0.0561, 0.0312, 0.0155}, "the TwinVQ LSP second stage row 0"},
    };
    for (const Printed& p : printed)
        for (uint32_t i = 0; i < 3; ++i) s.printed.push_back(CodecSchemaPrinted{p.table, i, p.values[i], 0.00005, p.where});
    return s;
}
