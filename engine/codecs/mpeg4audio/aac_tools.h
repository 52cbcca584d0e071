#pragma once
// The spectral tools an element decoder runs on its channels after inverse
// quantisation and the stereo tools (main-profile prediction, long-term
// prediction), and the coupling channel applied in the per-channel stage.

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"

// Prediction (Main) or long-term prediction (LTP group) of one channel.
void AacDec_ChannelTools(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int slot, const AacIcsRecord* ics);

// The same for a pair; ics holds both channels' records.
void AacDec_PairTools(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int first, const AacIcsRecord* ics,
                      bool commonWindow, const AacMsMask* mask);

// Coupling gain of a decoded element value v: 2^(-v 2^scale / 8) in Q16,
// saturated to 32 bits.
int32_t AacDec_CouplingGain(int v, int scale);

// Adds the coupling channel's spectrum to slot when it is the next
// target and the channel's domain is domain (0 before TNS, 1 after).
void AacDec_CoupleSpectrum(Mpeg4AudioDecState* s, int slot, int domain);

// Adds an independently switched coupling channel's time signal to slot
// when it is the next target.
void AacDec_CoupleTime(Mpeg4AudioDecState* s, int slot);
