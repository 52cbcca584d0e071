#pragma once
// ER BSAC (object type 22): the arithmetic decoder, the bit-sliced
// spectral data of a frame's layers and the hand-over to the AAC tools.
//
// Frame layout as decoded here: the header fields, byte-aligned, then the
// layers. With sba_mode 0 the layers form one arithmetic segment up to
// frame_length and every slice is decoded in full. With sba_mode 1 each
// layer is a segment of its own: the base layer ends at the configuration's
// layer_length (bytes from the unit's start; the frame's end when 0), each
// enhancement layer adds 1 kbit/s per channel; a layer opens its side
// information and then spends its bits on bit planes of the frame's slices,
// highest plane first (the earlier slice among equal planes).

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

class CodecTableSet;
struct Mpeg4AudioDecState;

// The set's models, checked: each cumulative row ascends from 0 to 16384,
// probabilities are 0..64.
struct BsacTables {
    const int32_t* cbandCf;   // 32 x 24
    const int32_t* scfCf;     // 8 x 129
    const int32_t* msCf;      // 3
    const int32_t* stereoCf;  // 5
    const int32_t* isCf;      // 65
    const int32_t* noiseCf;   // 65
    const int32_t* sigProb;   // 16 x 8
    const int32_t* magProb;   // 16 x 16
};

// False when the set lacks a table or a table breaks the rules above.
bool BsacTables_FromSet(const CodecTableSet* set, BsacTables* tables);

enum : int {
    kBsacMaxChannels = 2,
    kBsacMaxSlices = 512,
    kBsacCbandLines = 32,
};

// The arithmetic decoder over one segment.
struct BsacArith {
    Mpeg4BitReader reader;  // private copy, at the segment's next unread bit
    int32_t segmentBits;
    int32_t unread;   // segment bits not yet read
    int32_t shifts;   // renormalisation shifts so far (pending included)
    int32_t pending;  // shifts not yet filled from the segment
    uint32_t value;   // 30 bits
    uint32_t range;   // 2^15 .. 2^16
};

// Starts a segment of bits at the main reader and moves the main reader
// past it.
void BsacArith_Start(BsacArith* a, Mpeg4BitReader* main, int32_t segmentBits);
// Bit of probability p/64 for 0.
int BsacDecodeBinary(BsacArith* a, int p);
// The same with the segment-end rule: near the end the probability is
// bent so that no decision costs more bits than remain.
int BsacDecodeBinaryEnd(BsacArith* a, int p);
// Symbol of a cumulative row of count + 1 entries.
int BsacArith_Symbol(BsacArith* a, const int32_t* cf, int count);
// Segment bits not yet spent (one is kept for the coder's end).
inline int32_t BsacArith_BitsLeft(const BsacArith* a) { return a->segmentBits - 1 - a->shifts; }

// Decodes one access unit at the state's reader into channel slots 0 and
// 1 (spectra ready for the channel stage). maxLayers 0 means every layer.
// Returns the bits consumed, 0 for frame_length 0 (silence), -1 for a
// frame refused (max_sfb beyond the band table, a layer structure beyond
// its records).
int32_t BsacDecodeFrame(Mpeg4AudioDecState* s, void* work, int32_t maxLayers, int channels,
                        const BsacTables& tables);

// Bytes of the work area BsacDecodeFrame uses.
uint32_t BsacDecodeFrame_WorkSize();
