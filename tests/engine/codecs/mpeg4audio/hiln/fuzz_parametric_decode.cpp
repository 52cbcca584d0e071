// Parametric streams (object types 9, 25, 26 and 27) through the decode
// entry from arbitrary bytes; the format is in parametric_fuzz_input.h.
#include <cstdlib>

#include "tests/engine/codecs/mpeg4audio/hiln/parametric_fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);  // where the test table set lies
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hiln_test::RunParametricInput(data, size);
    return 0;
}
