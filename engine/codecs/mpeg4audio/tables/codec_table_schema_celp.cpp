// The mpeg4-celp schema: LSP codebooks of the three CELP LSP quantisers,
// the adaptive-codebook interpolation filters, the multi-pulse gain tables
// per signal mode, the pulse counts of the multi-pulse configurations, the
// regular-pulse gain tables, the comfort-noise factors of RPE and the tables
// of the bandwidth-scalable layer.
#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"

namespace {

CodecSchemaArray Table(const std::string& name, CodecValueType type, uint32_t a, uint32_t b = 1, uint32_t c = 1) {
    const uint8_t rank = c > 1 ? 3 : (b > 1 ? 2 : 1);
    return CodecSchemaArray{name, type, rank, {a, b, c}, 0};
}

}  // namespace

CodecSchemaSet CodecSchema_Mpeg4Celp() {
    CodecSchemaSet s;
    s.name = "mpeg4-celp";
    // Two-stage split LSP quantisers: first stage halves of 5 values, the
    // direct and the predictive second stage, lower and upper five each.
    struct Book {
        const char* name;
        uint32_t first, firstUpper, lower, upper;
    };
    const Book books[3] = {{"lsp_nb", 16, 16, 64, 32}, {"lsp_wbl", 32, 32, 64, 64}, {"lsp_wbu", 16, 16, 64, 16}};
    for (const Book& b : books) {
        const std::string n = b.name;
        s.arrays.push_back(Table(n + "_stage1_lo", CodecValueType::kInt16, b.first, 5));
        s.arrays.push_back(Table(n + "_stage1_hi", CodecValueType::kInt16, b.firstUpper, 5));
        s.arrays.push_back(Table(n + "_direct_lo", CodecValueType::kInt16, b.lower, 5));
        s.arrays.push_back(Table(n + "_direct_hi", CodecValueType::kInt16, b.upper, 5));
        s.arrays.push_back(Table(n + "_pred_lo", CodecValueType::kInt16, b.lower, 5));
        s.arrays.push_back(Table(n + "_pred_hi", CodecValueType::kInt16, b.upper, 5));
    }
    // Fractional-lag interpolation on a grid of sixths: 5 taps each side at
    // 8 kHz, 10 at 16 kHz; entry 6 * taps is the centre (Q15).
    s.arrays.push_back(Table("acb_interp_8k", CodecValueType::kInt16, 61));
    s.arrays.push_back(Table("acb_interp_16k", CodecValueType::kInt16, 121));
    // Gain pairs (adaptive, pulse) per signal mode, Q14.
    s.arrays.push_back(Table("mpe_gain_8k", CodecValueType::kUInt16, 4, 64, 2));
    s.arrays.push_back(Table("mpe_gain_16k", CodecValueType::kUInt16, 4, 128, 2));
    s.arrays.push_back(Table("mpe_enh_gain", CodecValueType::kUInt16, 16));
    // Pulses of each MPE_Configuration (the sign index width).
    s.arrays.push_back(Table("mpe_pulses_8k", CodecValueType::kUInt8, 28));
    s.arrays.push_back(Table("mpe_pulses_16k", CodecValueType::kUInt8, 32));
    // Regular-pulse gains: magnitudes (Q15) with their shifts, the pulse
    // gain ratios of later subframes (Q13).
    s.arrays.push_back(Table("rpe_acb_gain", CodecValueType::kInt16, 32));
    s.arrays.push_back(Table("rpe_acb_gain_shift", CodecValueType::kUInt8, 32));
    s.arrays.push_back(Table("rpe_fcb_gain", CodecValueType::kInt16, 32));
    s.arrays.push_back(Table("rpe_fcb_gain_shift", CodecValueType::kUInt8, 32));
    s.arrays.push_back(Table("rpe_fcb_gain_ratio", CodecValueType::kInt16, 8));
    s.arrays.push_back(Table("cng_rpe_factor", CodecValueType::kFloat32, 4));
    // Bandwidth-scalable layer: the wideband LSP residual's first stage
    // (lower and upper ten) and its second stage in four parts of five, all
    // Q15 radians; per wideband LSP three prediction coefficients (base
    // layer, residuals one and two frames back, Q15); gain triples (base,
    // adaptive, pulse, Q14) of the 11-bit index; pulses per BWS_configuration.
    s.arrays.push_back(Table("bws_lsp_stage1_lo", CodecValueType::kInt16, 16, 10));
    s.arrays.push_back(Table("bws_lsp_stage1_hi", CodecValueType::kInt16, 128, 10));
    const uint32_t parts[4] = {16, 64, 128, 16};
    for (int k = 0; k < 4; ++k)
        s.arrays.push_back(Table("bws_lsp_stage2_" + std::to_string(k), CodecValueType::kInt16, parts[k], 5));
    s.arrays.push_back(Table("bws_lsp_pred", CodecValueType::kInt16, 20, 3));
    s.arrays.push_back(Table("bws_gain", CodecValueType::kUInt16, 2048, 3));
    s.arrays.push_back(Table("bws_pulses", CodecValueType::kUInt8, 4));
    return s;
}
