#pragma once
// The decode entry's CELP path (object types 8 and 24): set-up at Init
// from its records and the mpeg4-celp set, and one access unit into
// channel slot 0 of the decoder state.

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4audio.h"

class CodecTableSet;
struct Mpeg4AudioDecState;

inline bool Mpeg4Audio_IsCelp(int objectType) { return objectType == 8 || objectType == 24; }

// Init for a CELP configuration: the common checks and clearing, then the
// CELP set-up (6: configuration refused, 9: set absent or incomplete).
int Mpeg4AudioDec_InitCelp(Mpeg4AudioDecState* state, const Mpeg4AudioConfig* config, uint32_t configSize,
                           int32_t layerCount, const CodecTableSet* celpSet);

// Decodes the access unit at the state's reader into slot 0, which becomes
// present with one channel; the whole unit counts as consumed. false when
// no samples came.
bool Mpeg4AudioDec_CelpFrame(Mpeg4AudioDecState* s, const Mpeg4AudioHook* hook);
