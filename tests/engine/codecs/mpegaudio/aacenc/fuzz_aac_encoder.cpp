// The AAC encoder on arbitrary settings and PCM (see aac_encoder_fuzz_input.h):
// its access units stay within the output block and decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/engine/codecs/mpegaudio/aacenc/aac_encoder_fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);  // where the test table set lies
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    aacenc_test::RunEncoderInput(data, size);
    return 0;
}
