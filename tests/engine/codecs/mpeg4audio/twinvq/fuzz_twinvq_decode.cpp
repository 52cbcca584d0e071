// TwinVQ access units on the tree's test sets: configuration and units from
// the input (fuzz_twinvq_format.h). Lines past the coded band stay zero.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/codecs/mpeg4audio/mpeg4audio.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpeg4audio/twinvq/twinvq_decoder.h"
#include "tests/engine/codecs/mpeg4audio/twinvq/fuzz_twinvq_format.h"

namespace {

// Decodes a run of arbitrary access units with one decoder state and aborts if Init refuses the
// configuration or a line past the coded band is nonzero. The two table sets are loaded once and
// shared between inputs, while state and output are made anew for each input, so what the decoder
// carries from unit to unit ends with that input.
std::shared_ptr<const CodecTableSet> Load(const char* set) {
    CodecTableError error;
    auto s = CodecTables_LoadFile(std::string(LC_FUZZ_SOURCE_DIR) + "/engine/codecs/mpeg4audio/tables/test-sets/" + set +
                                      ".test.txt",
                                  kCodecTablesAllowTest, &error);
    if (!s) abort();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto aac = Load("mpeg4-aac");
    static const auto twinvq = Load("mpeg4-twinvq");
    if (size < 1) return 0;
    const uint8_t channels = (data[0] & 1) ? 2 : 1;
    // The shift leaves seven bits, so the modulo keeps the index inside the rate table: byte 25
    // gives stereo and 12 % 12 = 0, which is 96000 Hz.
    const uint8_t rateIndex = static_cast<uint8_t>((data[0] >> 1) % 12);
    auto state = std::make_unique<TwinVqState>();
    if (TwinVqDec_Init(state.get(), TwinVqConfig{kTwinVqFuzzRates[rateIndex], rateIndex, channels}, aac.get(),
                       twinvq.get()) != kMpeg4Ok)
        abort();
    auto out = std::make_unique<TwinVqOutput>();
    size_t at = 1;
    for (int n = 0; n < 16 && at + 2 <= size; ++n) {
        size_t length = ((data[at] << 8) | data[at + 1]) & 0x7ff;
        at += 2;
        // A length past the end is cut to what remains, so the last unit may be short or empty.
        if (length > size - at) length = size - at;
        // A copy of its own, so reads past the unit are seen by the sanitizer.
        std::unique_ptr<uint8_t[]> unit(new uint8_t[length ? length : 1]);
        for (size_t i = 0; i < length; ++i) unit[i] = data[at + i];
        at += length;
        TwinVqDec_DecodeFrame(state.get(), unit.get(), static_cast<uint32_t>(length), out.get());
        const bool shortFrame = out->windowSequence == 2;
        const int l = shortFrame ? 128 : 1024;
        // Read after decoding, since the first unit sets the bandwidth. For short frames k % l
        // below is the position inside a block of 128.
        const int coded = TwinVqDec_CodedCount(state->bandwidth, l);
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < 1024; ++k)
                if (k % l >= coded && out->spectrum[ch][k] != 0) abort();
    }
    return 0;
}
