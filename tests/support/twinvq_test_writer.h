#pragma once
// Test-only TwinVQ writer and encoder. The writer puts a TwinVqFrame into an
// access unit of a given size, in the order the decoder reads it (TNS data
// is not written: tns_data_present 0). The encoder picks the indices for a
// target spectrum (the decoder's spectral values before the fixed-point
// conversion) by searching the decoder's own envelopes and codebooks; it
// keeps a copy of the decoder's prediction memories.

#include <cstdint>
#include <vector>

#include "engine/codecs/mpeg4audio/twinvq/twinvq_decoder.h"

// Header bits before the TwinVQ side information.
int TwinVqWriter_HeaderBits(const TwinVqState& s, const TwinVqFrame& f);
// Sets f->vqBits and f->vectors for a unit of unitBytes bytes.
void TwinVqWriter_Layout(const TwinVqState& s, TwinVqFrame* f, uint32_t unitBytes);
// The unit: f's fields after TwinVqWriter_Layout, zero bits after them.
std::vector<uint8_t> TwinVqWriter_Write(const TwinVqState& s, const TwinVqFrame& f, uint32_t unitBytes);

class TwinVqTestEncoder {
public:
    // state: Init'ed, configured like the decoder's; unitBytes per frame.
    TwinVqTestEncoder(const TwinVqState& initialised, uint32_t unitBytes);
    // target: channels x 1024 values; window sequence 0 (long) or 2 (short);
    // ltp: the ltp_data written per channel (nullptr: none).
    std::vector<uint8_t> Encode(const double* target, int windowSequence, const TwinVqLtp* ltp = nullptr);
    const TwinVqState& state() const { return *s_; }

private:
    void EncodeChannel(int ch, const double* target, TwinVqFrame* f);
    std::vector<TwinVqState> storage_;
    TwinVqState* s_;
    uint32_t unitBytes_;
    std::vector<double> targets_, factors_;  // channel-major blocks, as the flat spectrum
};
