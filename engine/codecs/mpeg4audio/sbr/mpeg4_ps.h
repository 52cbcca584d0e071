#pragma once
// Parametric stereo data carried in the SBR extended data (extension id 2):
// IID and ICC parameters over 20 parameter bands.

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

struct CodecHuffmanCodebook;

constexpr int kPsBands = 20;
constexpr int kPsMaxEnvelopes = 5;  // 4 read, one appended up to slot 32

struct Mpeg4PsState {
    const CodecHuffmanCodebook* books[6];  // f/t IID default, f/t IID fine, f/t ICC
    uint8_t headerSeen;
    uint8_t enableIid, iidMode, enableIcc, iccMode;
    uint8_t numEnv;                       // this frame's envelopes (0: none parsed)
    uint8_t borders[kPsMaxEnvelopes];     // end slot of each envelope, last 32
    int8_t iid[kPsMaxEnvelopes][kPsBands];
    int8_t icc[kPsMaxEnvelopes][kPsBands];
    // Last envelope as received (up to 34 values) for time-direction decoding.
    int8_t prevIid[34], prevIcc[34];
    uint8_t prevIidCount, prevIccCount;
    // Mapped parameters of the previous frame's last envelope.
    int8_t lastIid[kPsBands], lastIcc[kPsBands];
};

// Set-up on the first PS data: clears the state, takes the six codebooks.
void Mpeg4Ps_Init(Mpeg4PsState* ps, const CodecHuffmanCodebook* const books[6]);

// Parses ps_data from r (positioned after the extension id). Returns 1, or
// 0 when the header carried a mode above 5 (the frame then keeps the
// previous parameters over one envelope).
int Mpeg4Ps_Parse(Mpeg4PsState* ps, Mpeg4BitReader* r);

// The 34-band to 20-band mapping of parameter indices.
void Mpeg4Ps_Map34To20(const int8_t* in, int8_t* out);
