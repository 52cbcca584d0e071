#pragma once
// High-band generation and envelope adjustment of one SBR channel's frame.

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"

// re/im: 38 rows of 64 bands (the six kept slots, then the frame's 32);
// writes bands kx.. of the frame's rows (cleared where nothing is generated).
void Mpeg4Sbr_HighBand(Mpeg4SbrState* s, SbrChannel* c, int32_t* re, int32_t* im);
