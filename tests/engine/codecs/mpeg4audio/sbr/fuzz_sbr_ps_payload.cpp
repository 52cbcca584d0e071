// SBR and PS payloads on arbitrary input, with the tree's mpeg4-sbr-ps test
// set. Byte 0: output-rate index (mod 10); then records of
// [control, length high, length low, payload...]: control bit 0 picks
// extension type 14, bits 1-2 the element (single, pair, LFE), bits 3-5 the
// slot, bit 6 runs the channel's frame after the payload (bit 7: downsampled;
// twice an input at most; slot 6 is slot 0 played as stereo, parametric stereo
// included).
// The length is in bits and may run past the input (the parser sees zeros).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

const CodecTableSet* Set() {
    static std::shared_ptr<const CodecTableSet> set = [] {
        const char* root = std::getenv("LC_SOURCE_DIR");
        const std::string path = std::string(root ? root : LC_FUZZ_SOURCE_DIR) +
                                 "/engine/codecs/mpeg4audio/tables/test-sets/mpeg4-sbr-ps.test.txt";
        CodecTableError error;
        auto s = CodecTables_LoadFile(path, kCodecTablesAllowTest, &error);
        if (!s) {
            std::fprintf(stderr, "%s\n", CodecTables_ErrorLine(error, "mpeg4-sbr-ps").c_str());
            std::abort();
        }
        return s;
    }();
    return set.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static Mpeg4SbrState* state = new Mpeg4SbrState;
    Mpeg4Sbr_Reset(state, Set(), data[0] % 10);
    static int16_t core[1024], out[2048], right[2048];
    for (int i = 0; i < 1024; ++i) core[i] = static_cast<int16_t>((i * 2654435761u) >> 16);
    size_t pos = 1;
    int frames = 0;
    for (int record = 0; record < 16 && pos + 3 <= size; ++record) {
        const uint8_t control = data[pos];
        const int32_t bits = data[pos + 1] << 8 | data[pos + 2];
        pos += 3;
        const size_t avail = size - pos;
        Mpeg4BitReader r;
        BitReader_Init(&r, data + pos, static_cast<uint32_t>(avail));
        const int element = (control >> 1) & 3;
        const int slot = (control >> 3) & 7;
        const bool stereo = slot == 6;
        Mpeg4Sbr_ParsePayload(state, &r, (control & 1) ? 14 : 13, element == 2 ? 3 : element, stereo ? 0 : slot, bits);
        if ((control & 0x40) && frames++ < 2) {
            if (stereo) Mpeg4Sbr_SynthesizeStereo(state, core, out, right, control & 0x80);
            else Mpeg4Sbr_SynthesizeChannel(state, slot % 6, core, out, control & 0x80);
        }
        const size_t used = static_cast<size_t>(bits + 7) / 8;
        pos += used < avail ? used : avail;
    }
    return 0;
}
