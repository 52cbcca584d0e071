// CELP set-up and frames from arbitrary bytes on the tree's test set: the
// first bytes choose object type, excitation, rate, configuration, fine
// rate control, silence compression, enhancement layers, the
// bandwidth-scalable layer's configuration and epConfig; the
// rest is access units, each a length byte, its offsets and its bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// The static local loads the table file once per process, and later inputs reuse it. LC_SOURCE_DIR
// overrides the compiled-in root. A failed load aborts, because a null set would make set-up
// refuse every input and the run would exercise no decoding.
const CodecTableSet* Set() {
    static std::shared_ptr<const CodecTableSet> set = [] {
        const char* root = std::getenv("LC_SOURCE_DIR");
        const std::string path = std::string(root ? root : LC_FUZZ_SOURCE_DIR) +
                                 "/engine/codecs/mpeg4audio/tables/test-sets/mpeg4-celp.test.txt";
        return CodecTables_LoadFile(path, kCodecTablesAllowTest, nullptr);
    }();
    if (!set) abort();
    return set.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three header bytes plus at least one more, so the unit loop runs at least once after a
    // successful set-up.
    if (size < 4) return 0;
    Mpeg4AudioConfig base;
    std::memset(&base, 0, sizeof base);
    // For example, data[0] = 0x23 has bits 0, 1 and 5 set: object type 24, excitation mode 1 and
    // epConfig 1. With bit 0 clear, bit 5 is ignored and epConfig stays 0.
    base.objectType = data[0] & 1 ? 24 : 8;
    base.channelConfig = 1;
    base.maxOutputChannels = 1;
    base.isBaseLayer = 1;
    base.celp.excitationMode = (data[0] >> 1) & 1;
    base.celp.sampleRateMode = (data[0] >> 2) & 1;
    base.celp.fineRateControl = (data[0] >> 3) & 1;
    base.celp.silenceCompression = (data[0] >> 4) & 1;
    base.epConfig = base.objectType == 24 ? (data[0] >> 5) & 1 : 0;
    base.celp.rpeConfiguration = data[1] & 7;
    // The upper five bits give 0 to 31, which includes values that set-up refuses.
    base.celp.mpeConfiguration = data[1] >> 3;
    base.celp.numEnhLayers = data[2] & 3;
    base.celp.bandwidthScalabilityMode = (data[2] >> 2) & 1;
    // One to eight records, all copies of base except that the last one gets its own
    // bwsConfiguration of 0 to 3.
    const int records = 1 + ((data[2] >> 3) & 7);
    std::vector<Mpeg4AudioConfig> configs(static_cast<size_t>(records), base);
    configs.back().celp.bwsConfiguration = static_cast<uint8_t>(data[2] >> 6);
    auto state = std::make_unique<CelpDecState>();
    if (CelpDec_Setup(state.get(), configs.data(), records, Set()) != 0) return 0;
    size_t at = 3;
    int32_t out[kCelpMaxOutput];
    // Each pass consumes at least the length byte, so the loop ends. The decoder state carries
    // over from unit to unit.
    while (at < size) {
        const size_t length = data[at++];
        const size_t count = at < size ? data[at++] % 9 : 0;
        std::vector<int32_t> offsets;
        // The signed cast gives -128 to 127, so offsets can point before the unit as well as past
        // its end.
        for (size_t i = 0; i < count && at < size; ++i) offsets.push_back(static_cast<int8_t>(data[at++]));
        // Cut to what is left: a length byte of 200 with 10 bytes remaining takes 10. at never
        // exceeds size, so the subtraction cannot wrap.
        const size_t n = length < size - at ? length : size - at;
        // A copy of exactly n bytes, so a read past the unit also leaves the heap block, where a
        // sanitizer can notice it.
        std::vector<uint8_t> unit(data + at, data + at + n);
        at += n;
        // data() of an empty vector may be null; one zero byte gives the reader a real address.
        if (unit.empty()) unit.push_back(0);
        Mpeg4BitReader r;
        BitReader_Init(&r, unit.data(), static_cast<uint32_t>(unit.size()));
        Mpeg4AudioHook hook{static_cast<int32_t>(offsets.size()), offsets.data(), 0, 0, nullptr, nullptr};
        const int samples = CelpDecodeFrame(state.get(), &r, base.epConfig, &hook, out);
        // Whatever the bits say, a state that was set up must deliver a full frame that fits the
        // buffer.
        if (samples != state->p.outputLength || samples > kCelpMaxOutput) abort();
    }
    return 0;
}
