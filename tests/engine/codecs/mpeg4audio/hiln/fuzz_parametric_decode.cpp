// Parametric streams (object types 26 and 27) through the decode entry
// from arbitrary bytes; the format is in parametric_fuzz_input.h.
#include "tests/engine/codecs/mpeg4audio/hiln/parametric_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hiln_test::RunParametricInput(data, size);
    return 0;
}
