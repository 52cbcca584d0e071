#pragma once
// Excitation generators of the CELP decoder: energies, the adaptive
// codebook, multi-pulse and regular-pulse codebooks, enhancement layers and
// comfort noise. Shared by the frame decoder and the test writer.

#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"

// RMS value of subframe i of n from index r and the previous value prev
// (the 8 kHz or the 16 kHz mu-law quantiser).
float CelpRmsValue(int sampleRateMode, float prev, int r, int i, int n);

// Adaptive vector of L samples for a lag index (none: false and zeros).
bool CelpAdaptiveVector(const CelpDecState* s, int lagIndex, int length, float* v);
// Lag of an index in whole samples and sixths; false for no lag.
bool CelpLagOfIndex(int sampleRateMode, int lagIndex, int* lag, int* sixths);
// Adaptive vector from a memory of kCelpAcbMemory samples at lag + sixths/6
// with a filter of taps each side.
void CelpLagVector(const float* memory, const CodecTableArray* h, int taps, int lag, int sixths, int length, float* v);

// Pulse vector of one layer: pulses at the candidates chosen by position and
// sign; taken marks positions of lower layers (enhancement layers avoid them).
void CelpMultiPulseExcitation(int length, int pulses, uint32_t position, uint32_t sign, bool enhancement,
                     const uint8_t* taken, float* v);
// Position of enhancement pulse j for its index (-1: every position taken).
int CelpEnhancementCandidate(int length, int pulses, const uint8_t* taken, int j, int index);
// Position bits of an enhancement layer's pulses in L samples.
int CelpEnhancementBits(int length, int pulses);

// One MPE subframe: excitation of the base layer and the enhancement
// layers from the frame's indices; updates the adaptive-codebook memory.
void CelpSpeechExcitation(CelpDecState* s, const float* lpc, const CelpFrameIndices* f, int subframe, float energy,
                       float* exc);
// One RPE subframe; updates the RPE memory.
void CelpRpeExcitation(CelpDecState* s, const CelpFrameIndices* f, int subframe, float* exc);
// RPE pulses of a pulse code: spacing s, L samples, ternary digits.
void CelpRpePulses(int length, int spacing, uint32_t code, float* v);
int CelpRpeSpacing(int rpeConfiguration);
// Vectors of bandwidth-scalable subframe j: the base excitation of its time
// (base, 40 samples at 8 kHz) upsampled by zeros, the adaptive vector (false
// when the base had no lag) and the pulse vector.
bool CelpBwsVectors(const CelpDecState* s, const CelpFrameIndices* f, int j, const float* base, float* up, float* a,
                    float* pulse);
// Gains of subframe j (base, adaptive, pulse) for a gain index.
void CelpBwsGains(const CelpDecState* s, int gainIndex, const float* up, const float* a, const float* pulse,
                  float* gains);
// Excitation of subframe j; updates the layer's adaptive memory.
void CelpBwsExcitation(CelpDecState* s, const CelpFrameIndices* f, int j, const float* base, float* exc);
// Comfort noise of one subframe with energy e (per sample).
void CelpComfortNoise(CelpDecState* s, const float* lpc, int subframe, float energy, float* exc);
