// The mpeg4-bsac schema: the arithmetic coder's models. Cumulative
// frequency tables are 14-bit (ascending, 0 up to 16384, one row per model);
// binary probabilities are in 1/64 (0..64).
#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"

namespace {

CodecSchemaArray Table(const char* name, uint32_t rows, uint32_t columns, CodecValueType type) {
    if (rows == 1) return CodecSchemaArray{name, type, 1, {columns, 1, 1}, 0};
    return CodecSchemaArray{name, type, 2, {rows, columns, 1}, 0};
}

}  // namespace

CodecSchemaSet CodecSchema_Mpeg4Bsac() {
    CodecSchemaSet s;
    s.name = "mpeg4-bsac";
    const CodecValueType u16 = CodecValueType::kUInt16;
    const CodecValueType u8 = CodecValueType::kUInt8;
    s.arrays.push_back(Table("bsac_cband_si_cf", 32, 24, u16));  // by cband_si_type, symbols 0..22
    s.arrays.push_back(Table("bsac_scf_cf", 8, 129, u16));       // by scf model, 128 symbols
    s.arrays.push_back(Table("bsac_ms_cf", 1, 3, u16));
    s.arrays.push_back(Table("bsac_stereo_cf", 1, 5, u16));
    s.arrays.push_back(Table("bsac_is_cf", 1, 65, u16));
    s.arrays.push_back(Table("bsac_noise_cf", 1, 65, u16));
    s.arrays.push_back(Table("bsac_sig_prob", 16, 8, u8));  // by bit plane and significance history
    s.arrays.push_back(Table("bsac_mag_prob", 16, 16, u8)); // by bit plane and magnitude 1..16
    return s;
}
