/*
 * Builds the AAC decoder's table view by looking arrays and codebooks up by name in a loaded set,
 * then starts the decoder with it. CELP object types branch off before the set is searched for AAC
 * tables. A null set, or one that fails the lookup, leads to the same start call with a null view
 * instead of a half-filled one.
 */
#include <string>

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"
#include "engine/codecs/mpeg4audio/celp/celp_entry.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"

namespace {

AacBandOffsets Offsets(const CodecTableSet* set, const std::string& name) {
    const CodecTableArray* a = set->array(name);
    // An array of n + 1 offsets describes n bands, so 50 entries give a count of 49 and a single
    // entry gives no band.
    if (!a || !a->ints || a->count < 2 || a->count > 255) return AacBandOffsets{nullptr, 0};
    return AacBandOffsets{a->ints, static_cast<uint8_t>(a->count - 1)};
}

bool Huffman(const CodecTableSet* set, const std::string& name, AacHuffmanTable* table) {
    const CodecHuffmanCodebook* cb = set->huffman(name);
    if (!cb) return false;
    *table = AacHuffmanTable{cb->entries, cb->count};
    return true;
}

}  // namespace

bool AacTables_FromSet(const CodecTableSet* set, AacTableView* view) {
    if (!set || !view) return false;
    *view = AacTableView{};
    for (int i = 0; i < kAacSamplingIndices; ++i) {
        const std::string index = std::to_string(i);
        view->longBands[i] = Offsets(set, "swb_offset_1024_" + index);
        view->shortBands[i] = Offsets(set, "swb_offset_128_" + index);
        if (i >= 3 && i <= 7) {
            view->lowDelay512[i] = Offsets(set, "swb_offset_512_" + index);
            view->lowDelay480[i] = Offsets(set, "swb_offset_480_" + index);
        }
    }
    // Only the codebooks decide the result; a missing offset array just leaves count 0 in its
    // place. The first missing codebook ends the search, so the view is complete only on true.
    bool ok = Huffman(set, "hcod_sf", &view->scaleFactor);
    for (int cb = 0; cb < kAacSpectrumCodebooks; ++cb) {
        ok = ok && Huffman(set, "hcod_" + std::to_string(cb + 1), &view->spectrum[cb]);
    }
    return ok && Huffman(set, "rvlc_cod_sf", &view->rvlcScaleFactor) && Huffman(set, "rvlc_esc_sf", &view->rvlcEscape);
}

int Mpeg4AudioDec_Init(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                       int32_t layerCount, const CodecTableSet* aacSet) {
    if (config && Mpeg4Audio_IsCelp(config->objectType)) return Mpeg4AudioDec_InitCelp(state, config, configSize, layerCount, aacSet);
    AacTableView view;
    const bool usable = aacSet && AacTables_FromSet(aacSet, &view);
    return Mpeg4AudioDec_InitWithTables(state, config, configSize, layerCount, usable ? &view : nullptr);
}
