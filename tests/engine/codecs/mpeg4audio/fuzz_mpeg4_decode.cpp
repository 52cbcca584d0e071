// The decoder on arbitrary streams: object type, transport, channels,
// output options, rate and layer count from the first bytes, then access
// units with their lengths (see mpeg4_decode_input.h). Decoding must end,
// stay inside its buffers and never report more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/engine/codecs/mpeg4audio/mpeg4_decode_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);  // where the test table set lies
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    aac_test::RunDecodeInput(data, size);
    return 0;
}
