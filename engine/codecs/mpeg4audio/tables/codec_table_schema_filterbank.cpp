// The mpeg-filterbank schema: the 512-tap windows of the layer I and II
// polyphase filterbanks, the analysis window C and the synthesis window D,
// as the standard's tables list them (C[0] = D[0] = 0, D 32 times C up to
// sign). Standard files are checked at the zero first taps and at the
// centre tap, D[256] = 75038 / 65536 in Q16 and C[256] = D[256] / 32.
#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"

CodecSchemaSet CodecSchema_MpegFilterbank() {
    CodecSchemaSet s;
    s.name = "mpeg-filterbank";
    s.arrays.push_back(CodecSchemaArray{"analysis_window", CodecValueType::kFloat64, 1, {512, 1, 1}, 0});
    s.arrays.push_back(CodecSchemaArray{"synthesis_window", CodecValueType::kFloat64, 1, {512, 1, 1}, 0});
    constexpr double kCentre = 75038.0 / 65536.0;
    constexpr double kHalfStep = 0.5 / 65536.0;
    s.printed.push_back(CodecSchemaPrinted{"analysis_window", 0, 0.0, 0.0, "the analysis window"});
    s.printed.push_back(CodecSchemaPrinted{"analysis_window", 256, kCentre / 32, kHalfStep / 32, "the analysis window (D / 32)"});
    s.printed.push_back(CodecSchemaPrinted{"synthesis_window", 0, 0.0, 0.0, "the synthesis window"});
    s.printed.push_back(CodecSchemaPrinted{"synthesis_window", 256, kCentre, kHalfStep, "the synthesis window"});
    return s;
}
