#include "engine/codecs/mpeg4audio/celp/celp_entry.h"

#include <cstring>

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"

int Mpeg4AudioDec_InitCelp(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                           int32_t layerCount, const CodecTableSet* celpSet) {
    const int common = Mpeg4AudioDec_InitWithTables(state, config, configSize, layerCount, nullptr);
    if (common != kMpeg4Ok) return common;
    // The state's record sits in its block as the entry points place it.
    Mpeg4AudioDecState* s = reinterpret_cast<Mpeg4AudioDecState*>((reinterpret_cast<uintptr_t>(state) + 4) & ~uintptr_t{7});
    const int result = CelpDec_Setup(&s->celp, config, layerCount, celpSet);
    if (result != 0) {
        std::memset(s, 0, sizeof *s);
        return result;
    }
    // The bandwidth-scalable layer doubles the core's frame, and the state's
    // record carries the output's rate.
    s->frameLength = s->celp.p.outputLength;
    if (s->celp.p.bws) s->config.sampleRate *= 2;
    return kMpeg4Ok;
}

bool Mpeg4AudioDec_CelpFrame(Mpeg4AudioDecState* s, const Mpeg4AudioHook* hook) {
    const int samples = CelpDecodeFrame(&s->celp, &s->reader, s->config.epConfig, hook, s->slots[0].spectrum);
    BitReader_SkipBits(&s->reader, BitReader_BitsLeft(&s->reader));
    if (samples <= 0) return false;
    s->slots[0].present = 1;
    s->channelsDecoded = 1;
    return true;
}
