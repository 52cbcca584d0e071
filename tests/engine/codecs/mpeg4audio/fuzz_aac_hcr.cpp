// Reordered spectral data on arbitrary input: window kind, max_sfb,
// grouping, the two lengths and the codebook of every band from the first
// bytes, the data from the rest (an exact-size buffer). Decoding must end
// inside the data, and a failed channel must be silent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_hcr.h"
#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"

namespace {

constexpr size_t kHeader = 6;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);  // where the test table set lies
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace aac_test;
    if (size < kHeader) return 0;
    // byte 0: bits 0-1 long, short, LD 512, LD 480
    static TestDecoder* decoders[4] = {};
    const int kind = data[0] & 3;
    if (!decoders[kind]) {
        decoders[kind] = new TestDecoder();
        Mpeg4AudioConfig config = RawConfig(kind >= 2 ? 23 : 17, kind >= 2 ? 48000 : 44100, 1);
        config.frameLengthFlag = kind == 3;
        if (decoders[kind]->Init(config) != 0) abort();
    }
    const Mpeg4AudioDecState* state = decoders[kind]->state();
    AacIcsRecord ics{};
    const bool shortWindows = kind == 1;
    ics.bands = shortWindows ? &state->shortBands : &state->longBands;
    ics.maxSfb = static_cast<uint8_t>(data[1] % (ics.bands->numSwb + 1));
    const int grouping = data[2] & 0x7F;
    ics.numWindowGroups = 1;
    ics.groupLength[0] = 1;
    for (int w = 1; w < 8 && shortWindows; ++w) {
        if ((grouping >> (7 - w)) & 1) ++ics.groupLength[ics.numWindowGroups - 1];
        else ics.groupLength[ics.numWindowGroups++] = 1;
    }
    const int length = (data[3] << 8 | data[4]) & 0x3FFF;
    const int longest = data[5] & 0x3F;
    size_t pos = kHeader;
    const int groups = shortWindows ? ics.numWindowGroups : 1;
    for (int k = 0; k < groups * ics.bands->numSwb; ++k) ics.codebooks[k] = pos < size ? data[pos++] % 32 : 0;
    const std::vector<uint8_t> bytes(data + pos, data + size);
    Mpeg4BitReader reader;
    BitReader_Init(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()));
    static AacHcrScratch scratch;
    std::vector<int16_t> out(1024, 7);
    const int32_t before = BitReader_BitsLeft(&reader);
    const int result = AacDec_ReorderedSpectralData(state->spectrumTree, &ics, length, longest, &reader, out.data(),
                                                    &scratch);
    const int32_t read = before - BitReader_BitsLeft(&reader);
    if (read < 0 || read > before) abort();
    if (result != kAacHcrOk) {
        for (int16_t v : out) {
            if (v != 0) abort();
        }
    }
    return 0;
}
