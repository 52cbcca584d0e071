/*
 * Decodes single channel, channel pair and scalable base layer elements from the bit reader into
 * the spectra of the output slots. An element finds its slot by key, then
 * AacDec_IndividualChannelStream reads sections, scale factors, side data and spectral values in
 * stream order and dequantises them; noise, stereo and channel tools work on the result. The
 * scratch holds ICS records and quantised values just for the current element, while window, extra
 * and spectrum live in the slot. An element without a slot is still parsed, into kAacDiscardSlot,
 * so that the reader reaches the next element. Malformed data set elementError.
 */
#include <cstring>

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"
#include "engine/codecs/mpeg4audio/aac_inverse_quant.h"
#include "engine/codecs/mpeg4audio/aac_joint_stereo.h"
#include "engine/codecs/mpeg4audio/aac_pulse.h"
#include "engine/codecs/mpeg4audio/aac_section.h"
#include "engine/codecs/mpeg4audio/aac_tools.h"

namespace {

// Highest number of bands with a prediction flag, indexed by samplingIndex, which must be below
// 12. The largest entry, 41, fits the 48 flags of predictionUsed.
constexpr uint8_t kPredSfbMax[12] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};
// Equals the 40 flags that the five bytes of ltpUsed can hold.
constexpr int kMaxLtpBands = 40;
constexpr int kEscapeCodebook = 11;
constexpr int kEscapeMagnitude = 16;
// Eight ones give at most 4096 + 4095 = 8191, which still fits the int16_t output.
constexpr int kMaxEscapeOnes = 8;

int16_t ClampToInt16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }



// Flags run from the most significant bit: i = 10 sets 0x20 in byte 1. Bits are only ever set, so
// the caller clears the array first.
void SetFlag(uint8_t* flags, int i) { flags[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7)); }

// Slot of an element key: the one holding it in a fixed map, else the next
// free ones while the map is learned; kAacDiscardSlot when there is none.
int AssignSlot(Mpeg4AudioDecState* s, uint8_t key, int channels) {
    if (s->mapFixed) {
        for (int i = 0; i < kAacOutputSlots; ++i) {
            // A pair also needs the slot after the match, so a match in the last slot is refused
            // for two channels.
            if (s->slots[i].key == key && (channels == 1 || i + 1 < kAacOutputSlots)) {
                s->channelsDecoded = static_cast<uint8_t>(s->channelsDecoded + channels);
                return i;
            }
        }
        return kAacDiscardSlot;
    }
    // While the map is learned, channelsDecoded is also the next free slot. With five channels
    // taken a pair no longer fits and is discarded, but a later single channel can still have slot
    // 5.
    const int slot = s->channelsDecoded;
    if (slot + channels > kAacOutputSlots) return kAacDiscardSlot;
    // Both slots of a pair get the same key; a lookup by key then finds the first channel.
    for (int c = 0; c < channels; ++c) s->slots[slot + c].key = key;
    s->channelsDecoded = static_cast<uint8_t>(slot + channels);
    return slot;
}

void AacDec_LtpData(Mpeg4AudioDecState* s, const AacIcsRecord* ics, AacIcsExtra* extra, AacWindowRecord* window) {
    Mpeg4BitReader* r = &s->reader;
    std::memset(extra->ltpUsed, 0, sizeof extra->ltpUsed);
    if (!BitReader_GetBit(r)) {
        extra->ltpCoef = 255;
        return;
    }
    if (AacIsLowDelay(s)) {
        // Low delay streams send the lag only when it changes. Without the update bit the lag of
        // an earlier frame stays in window->ltpLag, so the window record must survive between
        // frames.
        if (BitReader_GetBit(r)) window->ltpLag = static_cast<int16_t>(BitReader_GetBits(r, 10));
    } else {
        window->ltpLag = static_cast<int16_t>(BitReader_GetBits(r, 11));
    }
    extra->ltpCoef = static_cast<uint8_t>(BitReader_GetBits(r, 3));
    if (ics->windowSequence == kAacEightShort) {
        for (int w = 0; w < 8; ++w) {
            // The second bit exists only if the first is set, and the 4 bits only if both are, so
            // the order of the && matters. The values are passed over; no LTP flags are kept for
            // short windows.
            if (BitReader_GetBit(r) && BitReader_GetBit(r)) BitReader_SkipBits(r, 4);
        }
        return;
    }
    const int bands = ics->maxSfb < kMaxLtpBands ? ics->maxSfb : kMaxLtpBands;
    for (int b = 0; b < bands; ++b) {
        if (BitReader_GetBit(r)) SetFlag(extra->ltpUsed, b);
    }
}

// scale_factor_data: scale factors, intensity positions and noise energies
// as running values; stored values are held to 16 bits (the tools zero a
// band whose value is out of their range).
bool ScaleFactorValues(const Mpeg4AudioDecState* s, AacIcsRecord* ics, int globalGain, AacBitWindow* w) {
    // Three sums run side by side, and the codebook of a band picks the one its difference goes
    // to. The arrays are indexed with a stride of numSwb, not maxSfb, so bands above maxSfb leave
    // gaps between groups.
    const int numSwb = ics->bands->numSwb;
    const int groups = ics->bands->longWindow ? 1 : ics->numWindowGroups;
    int32_t scale = globalGain;
    int32_t position = 0;
    int32_t noise = globalGain - 90;
    bool firstNoise = true;
    ics->noiseUsed = 0;
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < ics->maxSfb; ++b) {
            const int k = g * numSwb + b;
            const int codebook = ics->codebooks[k];
            // A band without data takes no bits and leaves the three sums as they are.
            if (codebook == kAacZeroCodebook) {
                ics->scaleFactors[k] = 0;
                continue;
            }
            const uint64_t bits = AacBitWindow_Peek(*w);
            // The first noise band carries a plain 9-bit value instead of a codeword. With a
            // global gain of 150 the sum starts at 60, and a field of 260 makes it 64. Later noise
            // bands use ordinary differences.
            if (codebook == kAacNoiseCodebook && firstNoise) {
                firstNoise = false;
                noise += static_cast<int32_t>(bits >> (64 - 9)) - 256;
                w->pos += 9;
            } else {
                int length;
                const int symbol = AacHuffman_LookupBits(s->scaleFactorTree, s->scaleFactorLookup, bits, &length);
                // The position moves before the symbol is checked, so a bad codeword counts as
                // consumed too.
                w->pos += static_cast<uintptr_t>(length);
                if (symbol < 0) return false;
                const int32_t diff = symbol - 60;
                if (codebook == kAacNoiseCodebook) noise += diff;
                else if (codebook == kAacIntensityOutOfPhase || codebook == kAacIntensityInPhase) position += diff;
                else scale += diff;
            }
            int32_t value = scale;
            if (codebook == kAacNoiseCodebook) {
                value = noise;
                ics->noiseUsed = 1;
            } else if (codebook == kAacIntensityOutOfPhase || codebook == kAacIntensityInPhase) {
                value = position;
            }
            ics->scaleFactors[k] = ClampToInt16(value);
        }
        // Running past the end of the data is noticed once per group, not per band.
        if (AacBitWindow_BitsLeft(*w) < 0) return false;
    }
    return true;
}

// Runs the parsing on a local bit window for speed of access. The position must go back to the
// reader through Finish on failure as well, so the result is held until then.
bool ScaleFactorData(Mpeg4AudioDecState* s, AacIcsRecord* ics, int globalGain) {
    AacBitWindow w = AacBitWindow_Start(&s->reader);
    const uintptr_t start = w.pos;
    const bool ok = ScaleFactorValues(s, ics, globalGain, &w);
    AacBitWindow_Finish(w, start, &s->reader);
    return ok;
}

// RVLC side information read before the pulse and TNS data.
struct RvlcSide {
    int32_t length;  // bits of the scale-factor data
    int32_t escapeLength;
    int32_t noise;  // dpcm_noise_nrg
    bool noisePresent;
};

// Needs the codebooks, so the section data must have been read: the noise fields are in the stream
// only if some band uses the noise codebook.
RvlcSide RvlcSideInfo(Mpeg4BitReader* r, const AacIcsRecord* ics) {
    RvlcSide side{};
    const int numSwb = ics->bands->numSwb;
    const int groups = ics->bands->longWindow ? 1 : ics->numWindowGroups;
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < ics->maxSfb; ++b) side.noisePresent |= ics->codebooks[g * numSwb + b] == kAacNoiseCodebook;
    }
    BitReader_SkipBits(r, 1 + 8);  // sf_concealment, rev_global_gain
    side.length = static_cast<int32_t>(BitReader_GetBits(r, ics->bands->longWindow ? 9 : 11));
    if (side.noisePresent) {
        side.noise = static_cast<int32_t>(BitReader_GetBits(r, 9));
        // The transmitted length includes the 9 bits of the noise value just read; what stays is
        // the length of the codewords alone. A field smaller than 9 would go negative and is
        // raised to 0 below.
        side.length -= 9;
    }
    if (BitReader_GetBit(r)) side.escapeLength = static_cast<int32_t>(BitReader_GetBits(r, 8));
    if (side.noisePresent) BitReader_SkipBits(r, 9);  // dpcm_noise_last_position
    if (side.length < 0) side.length = 0;
    return side;
}

// Reversible scale factors, forward only: the same running values as
// scale_factor_data, escapes from the data after the scale factors. An
// invalid codeword ends the decoding (the bands after it keep 0); the
// reader ends up after the payload however far decoding got.
void RvlcScaleFactors(Mpeg4AudioDecState* s, AacIcsRecord* ics, int globalGain, const RvlcSide& side) {
    Mpeg4BitReader* r = &s->reader;
    const int32_t start = BitReader_BitsLeft(r);
    // Two cursors are used: r walks the codewords, and this copy starts right behind them at the
    // escapes. The caller has checked that both parts lie within the remaining data.
    Mpeg4BitReader escapes = *r;
    BitReader_SkipBits(&escapes, side.length);
    const int numSwb = ics->bands->numSwb;
    const int groups = ics->bands->longWindow ? 1 : ics->numWindowGroups;
    std::memset(ics->scaleFactors, 0, sizeof ics->scaleFactors);
    int32_t scale = globalGain, position = 0, noise = globalGain - 90;
    bool firstNoise = true;
    ics->noiseUsed = side.noisePresent;
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < ics->maxSfb; ++b) {
            const int k = g * numSwb + b;
            const int codebook = ics->codebooks[k];
            if (codebook == kAacZeroCodebook) continue;
            int32_t* running = codebook == kAacNoiseCodebook ? &noise
                               : (codebook == kAacIntensityOutOfPhase || codebook == kAacIntensityInPhase) ? &position
                                                                                                         : &scale;
            if (codebook == kAacNoiseCodebook && firstNoise) {
                firstNoise = false;
                noise += side.noise - 256;
            } else {
                // Bits consumed so far are the drop in BitsLeft since the start. Once they reach
                // the coded length, the remaining bands keep the 0 from the memset.
                if (start - BitReader_BitsLeft(r) >= side.length) goto done;
                const int symbol = AacHuffman_Decode(s->rvlcTree, r);
                if (symbol < 0) goto done;
                int32_t diff = symbol - 7;
                // Symbols 0 and 14 are the ends of the range and take an extra amount from the
                // escape data: symbol 14 with escape 3 gives +10, symbol 0 with escape 3 gives
                // -10.
                if (diff == 7 || diff == -7) {
                    const int escape = AacHuffman_Decode(s->rvlcEscapeTree, &escapes);
                    if (escape < 0) goto done;
                    diff += diff > 0 ? escape : -escape;
                }
                *running += diff;
            }
            ics->scaleFactors[k] = ClampToInt16(*running);
        }
    }
done:
    // Set from the lengths and not from what was decoded, so pulse-free parsing goes on at the
    // right bit even after an early stop.
    BitReader_SetBitsLeft(r, start - side.length - side.escapeLength);
}

// A spectrum codebook symbol split into its values, first value in bits
// 0-5 (6 bits each, two's complement).
struct SymbolValues {
    // 289 is 17 * 17, the pairs of values 0 to 16 in the escape codebook, the largest one.
    uint32_t packed[289];
};

// Treats the symbol as a number in base modulo whose leading digit is the first value, hence the
// loop from the last value down. For four signed values with modulo 3, symbol 40 is 1111 in base 3
// and stands for four zeros; symbol 41 ends in digit 2 and makes the last value 1.
constexpr SymbolValues MakeSymbolValues(int codebook) {
    SymbolValues t{};
    const AacCodebookShape shape = kAacCodebookShapes[codebook];
    const int offset = shape.isSigned ? shape.modulo / 2 : 0;
    int symbols = 1;
    for (int d = 0; d < shape.dimension; ++d) symbols *= shape.modulo;
    for (int symbol = 0; symbol < symbols; ++symbol) {
        uint32_t packed = 0;
        int rest = symbol;
        for (int d = shape.dimension - 1; d >= 0; --d) {
            const int v = rest % shape.modulo - offset;
            rest /= shape.modulo;
            packed |= (static_cast<uint32_t>(v) & 63u) << (6 * d);
        }
        t.packed[symbol] = packed;
    }
    return t;
}

// Holds one table per codebook, computed at compile time, so decoding a symbol needs no division.
template <int kCodebook>
struct SymbolValuesOf {
    static constexpr SymbolValues kTable = MakeSymbolValues(kCodebook);
};

// Moves field d to the top six bits and shifts it back down arithmetically, which restores the
// sign: 63 comes out as -1, while 16 stays 16.
inline int ValueAt(uint32_t packed, int d) { return static_cast<int32_t>(packed << (26 - 6 * d)) >> 26; }

// The magnitude behind an escape at the window: N one-bits, a zero, N + 4
// bits. More than eight ones are refused (-1).
int ReadEscape(AacBitWindow* w) {
    const uint64_t bits = AacBitWindow_Peek(*w);
    // The count of leading zeros is undefined for 0, so a window of all ones is handled apart.
    const int ones = ~bits == 0 ? 64 : __builtin_clzll(~bits);
    if (ones > kMaxEscapeOnes) {
        w->pos += kMaxEscapeOnes + 1;
        return -1;
    }
    // The length is ones + 1 for the prefix and ones + 4 for the value. The bits 10 00011 have one
    // leading one, take 7 bits and give 32 + 3 = 35.
    w->pos += static_cast<uintptr_t>(2 * ones + 5);
    return (1 << (ones + 4)) + static_cast<int>((bits << (ones + 1)) >> (64 - (ones + 4)));
}

// count values of one codebook into out; the codebook's shape is fixed at
// compile time, its symbols split by a table.
template <int kCodebook>
bool DecodeValuesOf(const Mpeg4AudioDecState* s, AacBitWindow* w, int16_t* out, int count) {
    const AacHuffmanTree& tree = s->spectrumTree[kCodebook - 1];
    const AacHuffmanLookup& lookup = s->spectrumLookup[kCodebook - 1];
    constexpr int kDimension = kAacCodebookShapes[kCodebook].dimension;
    constexpr bool kSigned = kAacCodebookShapes[kCodebook].isSigned != 0;
    constexpr bool kEscape = kCodebook == kEscapeCodebook;
    const uint32_t* values = SymbolValuesOf<kCodebook>::kTable.packed;
    // bits holds the window from w->pos, its first `held` bits real; a
    // codeword with its signs takes at most kMaxBits.
    constexpr int kMaxBits = kAacHuffmanMaxLength + 4;
    uint64_t bits = AacBitWindow_Peek(*w);
    // A fresh window starts inside a byte, so up to 7 of its 64 bits are not real. held counts
    // down with each codeword, and a new peek is made only when the longest codeword with signs
    // might not fit.
    int held = 64 - static_cast<int>(w->pos & 7);
    for (int i = 0; i + kDimension <= count; i += kDimension) {
        if (held < kMaxBits) {
            bits = AacBitWindow_Peek(*w);
            held = 64 - static_cast<int>(w->pos & 7);
        }
        // The entry packs the codeword length in bits 0 to 5, the symbol in bits 6 to 16 and the
        // number of nonzero values from bit 17.
        const uint32_t entry = AacHuffman_LookupEntry(tree, lookup, bits);
        int length = static_cast<int>(entry & 63);
        const int symbol = static_cast<int>((entry >> 6) & 2047);
        if (symbol == kAacLookupNoSymbol) {
            w->pos += static_cast<uintptr_t>(length);
            return false;
        }
        const uint32_t packed = values[symbol];
        int v[kDimension];
        for (int d = 0; d < kDimension; ++d) v[d] = ValueAt(packed, d);
        if constexpr (!kSigned) {
            // The sign bits follow, first value first: the last nonzero
            // value takes the lowest. The entry counts them.
            const int nonZero = static_cast<int>((entry >> 17) & 15);
            // Takes the four bits after the codeword and keeps the first nonZero of them. For
            // values 1, 0, 2, 0 and sign bits 1, 0 the loop goes backwards: 2 takes the 0 and
            // stays, then 1 takes the 1 and becomes -1. Zeros use up no sign bit.
            uint32_t signs = static_cast<uint32_t>((bits << length) >> 60) >> (4 - nonZero);
            for (int d = kDimension - 1; d >= 0; --d) {
                const int taken = v[d] != 0;
                const int negate = -static_cast<int>(signs & static_cast<uint32_t>(taken));
                v[d] = (v[d] ^ negate) - negate;
                signs >>= taken;
            }
            length += nonZero;
        }
        // w->pos has to be past the signs before the escapes are read, since ReadEscape peeks at
        // w->pos and not at the local bits.
        w->pos += static_cast<uintptr_t>(length);
        bits <<= length;
        held -= length;
        if constexpr (kEscape) {
            // Tests the unsigned values of the table, before signs. A magnitude of 16 is only a
            // marker here: the escape replaces it and the sign already found is kept.
            if (((packed & 63u) == kEscapeMagnitude) | (((packed >> 6) & 63u) == kEscapeMagnitude)) {
                for (int d = 0; d < 2; ++d) {
                    if (v[d] != kEscapeMagnitude && v[d] != -kEscapeMagnitude) continue;
                    const int magnitude = ReadEscape(w);
                    if (magnitude < 0) return false;
                    v[d] = v[d] < 0 ? -magnitude : magnitude;
                }
                // ReadEscape moved w->pos behind the back of the local window, which must
                // therefore be loaded again.
                bits = AacBitWindow_Peek(*w);
                held = 64 - static_cast<int>(w->pos & 7);
            }
        }
        for (int d = 0; d < kDimension; ++d) out[i + d] = static_cast<int16_t>(v[d]);
    }
    // The end of the data is checked once per call; an overrun inside the band makes the whole
    // call fail.
    return AacBitWindow_BitsLeft(*w) >= 0;
}

// Turns the codebook number into a template argument. The caller lets through only 1 to 11, so the
// default case is codebook 11.
bool DecodeValues(const Mpeg4AudioDecState* s, AacBitWindow* w, int codebook, int16_t* out, int count) {
    switch (codebook) {
        case 1: return DecodeValuesOf<1>(s, w, out, count);
        case 2: return DecodeValuesOf<2>(s, w, out, count);
        case 3: return DecodeValuesOf<3>(s, w, out, count);
        case 4: return DecodeValuesOf<4>(s, w, out, count);
        case 5: return DecodeValuesOf<5>(s, w, out, count);
        case 6: return DecodeValuesOf<6>(s, w, out, count);
        case 7: return DecodeValuesOf<7>(s, w, out, count);
        case 8: return DecodeValuesOf<8>(s, w, out, count);
        case 9: return DecodeValuesOf<9>(s, w, out, count);
        case 10: return DecodeValuesOf<10>(s, w, out, count);
        default: return DecodeValuesOf<11>(s, w, out, count);
    }
}

bool SpectralSections(const Mpeg4AudioDecState* s, const AacIcsRecord* ics, AacBitWindow* w, int16_t* out,
                      int frameLength) {
    const AacBandTable* bands = ics->bands;
    const int numSwb = bands->numSwb;
    const bool longWindow = bands->longWindow != 0;
    const int groups = longWindow ? 1 : ics->numWindowGroups;
    int first = 0;
    for (int g = 0; g < groups; ++g) {
        const int length = longWindow ? 1 : ics->groupLength[g];
        // Each group starts at its first window's place, whatever maxSfb left out before it: after
        // a group of 3 windows the next begins at 384.
        int16_t* pos = out + (longWindow ? 0 : 128 * first);
        for (int b = 0; b < ics->maxSfb; ++b) {
            int codebook = ics->codebooks[g * numSwb + b];
            // Codebook numbers from 16 up, used by resilient section data, are read with the
            // escape codebook.
            if (codebook >= 16) codebook = kEscapeCodebook;
            const int count = bands->widths[b] * length;
            if (pos + count > out + frameLength) return false;
            // Codebook 0 and the noise and intensity codebooks have no values in the stream. Their
            // bands are stepped over and keep their zeros.
            if (codebook >= 1 && codebook <= kEscapeCodebook && !DecodeValues(s, w, codebook, pos, count)) return false;
            pos += count;
        }
        first += length;
    }
    return true;
}

// spectral_data into out in the grouped, interleaved order (window order
// for long windows).
bool SpectralData(Mpeg4AudioDecState* s, const AacIcsRecord* ics, int16_t* out, int frameLength) {
    // Clears all 1024 values even for a shorter frame, since bands without data and those above
    // maxSfb are not written afterwards.
    std::memset(out, 0, kAacMaxFrame * sizeof(int16_t));
    AacBitWindow w = AacBitWindow_Start(&s->reader);
    const uintptr_t start = w.pos;
    const bool ok = SpectralSections(s, ics, &w, out, frameLength);
    AacBitWindow_Finish(w, start, &s->reader);
    return ok;
}

}  // namespace

int AacDec_IcsInfo(Mpeg4AudioDecState* s, AacIcsRecord* ics, AacIcsExtra* extra, bool commonWindow,
                   AacWindowRecord* window, bool scaleFlag) {
    Mpeg4BitReader* r = &s->reader;
    const int fields = static_cast<int>(BitReader_GetBits(r, 4));
    int sequence = (fields >> 1) & 3;
    const int shape = fields & 1;
    // Low delay allows long windows only. Another sequence marks the element as bad, but parsing
    // goes on as long so that the records stay consistent.
    if (AacIsLowDelay(s) && sequence != kAacOnlyLong) {
        s->elementError = 1;
        sequence = kAacOnlyLong;
    }
    window->sequence = static_cast<uint8_t>(sequence);
    window->shape = static_cast<uint8_t>(shape);
    ics->windowSequence = static_cast<uint8_t>(sequence);
    ics->windowShape = static_cast<uint8_t>(shape);
    std::memset(ics->groupLength, 0, sizeof ics->groupLength);
    extra[0].predictorDataPresent = 0;
    extra[0].predictorResetGroup = 0;
    extra[0].ltpCoef = 255;
    // With a common window, extra and window must point to two records each; otherwise only the
    // first of each is touched.
    if (commonWindow) extra[1].ltpCoef = 255;
    if (sequence == kAacEightShort) {
        ics->bands = &s->shortBands;
        const int maxSfb = static_cast<int>(BitReader_GetBits(r, 4));
        // Held to the band count of the table, because later loops index rows of numSwb entries
        // with it.
        ics->maxSfb = static_cast<uint8_t>(maxSfb < ics->bands->numSwb ? maxSfb : ics->bands->numSwb);
        const int grouping = static_cast<int>(BitReader_GetBits(r, 7));
        ics->grouping = static_cast<uint8_t>(grouping << 1 | 1);
        ics->numWindowGroups = 1;
        ics->groupLength[0] = 1;
        // Bit 6 belongs to window 1 and bit 0 to window 7; a set bit joins the window to the group
        // before it. Grouping bits 1101111 give groups of 3 and 5 windows.
        for (int w = 1; w < 8; ++w) {
            if ((grouping >> (7 - w)) & 1) {
                ++ics->groupLength[ics->numWindowGroups - 1];
            } else {
                ics->groupLength[ics->numWindowGroups++] = 1;
            }
        }
        return 0;
    }
    ics->bands = &s->longBands;
    const int maxSfb = static_cast<int>(BitReader_GetBits(r, 6));
    ics->maxSfb = static_cast<uint8_t>(maxSfb < ics->bands->numSwb ? maxSfb : ics->bands->numSwb);
    ics->grouping = 128;
    ics->numWindowGroups = 1;
    ics->groupLength[0] = 1;
    if (scaleFlag) return 0;
    const bool present = BitReader_GetBit(r) != 0;
    if (AacIsMain(s)) {
        extra[0].predictorDataPresent = present;
        std::memset(extra[0].predictionUsed, 0, sizeof extra[0].predictionUsed);
        if (present) {
            if (BitReader_GetBit(r)) extra[0].predictorResetGroup = static_cast<uint8_t>(BitReader_GetBits(r, 5));
            const int limit = kPredSfbMax[s->samplingIndex];
            const int bands = ics->maxSfb < limit ? ics->maxSfb : limit;
            for (int b = 0; b < bands; ++b) {
                if (BitReader_GetBit(r)) SetFlag(extra[0].predictionUsed, b);
            }
        }
    } else if (AacIsLtpGroup(s) && present) {
        // In an ER pair the LTP data come later, so nothing is read here; the caller reads them
        // around the two channel streams.
        if (commonWindow && AacIsErGroup(s)) return 1;
        AacDec_LtpData(s, ics, &extra[0], window);
        if (commonWindow) AacDec_LtpData(s, ics, &extra[1], window + 1);
    }
    return 0;
}

bool AacDec_IndividualChannelStream(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, bool commonWindow, int slot,
                                    AacIcsRecord* ics, bool scaleFlag) {
    Mpeg4BitReader* r = &s->reader;
    AacChannelSlot& ch = s->slots[slot];
    const int globalGain = static_cast<int>(BitReader_GetBits(r, 8));
    // With a common window the caller has already filled ics and the slot's extra and window.
    if (!commonWindow) AacDec_IcsInfo(s, ics, &ch.extra, false, &ch.window, scaleFlag);
    // Must come before the scale factors and spectral data, which both depend on the codebook of
    // each band.
    if (AacDec_SectionData(ics, r, s->config.sectionDataResilience != 0) != kAacSectionsOk) return false;
    const bool rvlc = s->config.scaleFactorDataResilience != 0;
    RvlcSide side{};
    if (rvlc) side = RvlcSideInfo(r, ics);
    else if (!ScaleFactorData(s, ics, globalGain + ics->bands->gainOffset)) return false;
    ch.extra.tnsPresent = 0;
    ch.extra.pulsePresent = 0;
    ics->numPulses = 0;
    // Empties the TNS record, so that filters of an earlier frame cannot remain when this one has
    // none.
    ch.tns[0] = 0;
    if (!scaleFlag) {
        if (BitReader_GetBit(r)) {
            ch.extra.pulsePresent = 1;
            AacDec_PulseData(ics, r);
        }
        ch.extra.tnsPresent = static_cast<uint8_t>(BitReader_GetBit(r));
        // The flag is here for all streams, but ER streams carry the TNS data further on, behind
        // the reversible scale factors.
        if (ch.extra.tnsPresent && !AacIsErGroup(s)) AacDec_TnsData(ics->bands, ch.tns, r);
        // The ssr record shares its memory with the LTP history and the predictors, so it is
        // handed out for object type 3 only. Without gain data its records are cleared, or those
        // of the last frame would be used.
        AacSsrSlot* gain = AacIsSsr(s) && slot != kAacDiscardSlot ? &ch.ssr : nullptr;
        if (BitReader_GetBit(r)) AacDec_GainControlData(r, gain, ics->windowSequence);
        else if (gain) std::memset(gain->records, 0, sizeof gain->records);
    }
    const bool reordered = s->config.spectralDataResilience != 0;
    int reorderedLength = 0, longestCodeword = 0;
    if (reordered) {
        reorderedLength = static_cast<int>(BitReader_GetBits(r, 14));
        longestCodeword = static_cast<int>(BitReader_GetBits(r, 6));
    }
    if (rvlc) {
        // Checked before decoding, because RvlcScaleFactors jumps ahead by both lengths.
        if (BitReader_BitsLeft(r) < side.length + side.escapeLength) return false;
        RvlcScaleFactors(s, ics, globalGain + ics->bands->gainOffset, side);
    }
    if (ch.extra.tnsPresent && AacIsErGroup(s)) AacDec_TnsData(ics->bands, ch.tns, r);
    const bool longWindow = ics->bands->longWindow != 0;
    if (reordered) {
        // Failures leave the channel silent and are not reported.
        AacDec_ReorderedSpectralData(s->spectrumTree, ics, reorderedLength, longestCodeword, r, scratch->quantised,
                                     &scratch->hcr);
        if (BitReader_BitsLeft(r) < 0) return false;
    } else {
        // Long windows are decoded straight into place. Short ones arrive interleaved by group and
        // go through grouped first.
        int16_t* values = longWindow ? scratch->quantised : scratch->grouped;
        if (!SpectralData(s, ics, values, longWindow ? int{s->frameLength} : int{kAacMaxFrame})) return false;
    }
    // All bits of the stream are read by now, so a channel without a slot can stop before the
    // dequantisation.
    if (slot == kAacDiscardSlot) return true;
    if (!longWindow) {
        // Reordered data are in window order already.
        if (!reordered) {
            // One entry more than the groups, left at 0, so a zero follows the list even when
            // every group is in use.
            uint8_t groups[kAacMaxGroups + 1] = {};
            std::memcpy(groups, ics->groupLength, kAacMaxGroups);
            AacDec_ReorderShortWindows(groups, ics->bands->widths, scratch->grouped, scratch->quantised);
        }
    } else if (ch.extra.pulsePresent) {
        // Pulses change quantised values, so they must be added before the inverse quantisation.
        AacDec_ApplyPulses(ics, scratch->quantised, s->frameLength);
    }
    std::memset(ch.spectrum, 0, sizeof ch.spectrum);
    AacDec_InverseQuantise(ics->grouping, ics->bands->widths, ics->codebooks, ics->scaleFactors, scratch->quantised,
                           ch.spectrum);
    return true;
}

namespace {

// ms_mask_present and ms_used: 3 counts as 0, 2 sets every bit.
void ReadMsMask(Mpeg4BitReader* r, const AacIcsRecord* ics, AacMsMask* mask) {
    std::memset(mask, 0, sizeof *mask);
    mask->present = static_cast<uint8_t>(BitReader_GetBits(r, 2));
    if (mask->present == 1) {
        const int groups = ics->bands->longWindow ? 1 : ics->numWindowGroups;
        // Each group starts on a new 16-bit word. With maxSfb 20 a group takes two words, and band
        // 17 of group 1 is bit 0x4000 of word 3.
        const int words = (ics->maxSfb + 15) / 16;
        for (int g = 0; g < groups; ++g) {
            for (int b = 0; b < ics->maxSfb; ++b) {
                const int word = g * words + b / 16;
                // The bit is read before the range check, so the reader advances even for flags
                // that have no room in the mask.
                if (BitReader_GetBit(r) && word < 8) mask->words[word] |= static_cast<uint16_t>(0x8000 >> (b % 16));
            }
        }
    } else if (mask->present == 2) {
        for (uint16_t& w : mask->words) w = 0xFFFF;
    }
}

// What the per-channel stage needs of a decoded channel.
void FinishChannel(Mpeg4AudioDecState* s, int slot, const AacIcsRecord* ics) {
    AacChannelSlot& ch = s->slots[slot];
    ch.present = 1;
    ch.maxSfb = ics->maxSfb;
    ch.shortBands = ics->bands->longWindow ? 0 : 1;
    if (!ch.extra.tnsPresent) ch.tns[0] = 0;
}

// Draws from the generator state shared by the whole decoder, so the order of the calls decides
// which noise each channel gets.
void NoiseOfChannel(Mpeg4AudioDecState* s, int slot, const AacIcsRecord* ics) {
    if (!ics->noiseUsed) return;
    AacDec_NoiseSubstitution(ics->grouping, ics->bands->widths, ics->codebooks, ics->scaleFactors,
                             s->slots[slot].spectrum, &s->random);
}

}  // namespace

int AacDec_SingleChannelElement(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int id) {
    const int tag = static_cast<int>(BitReader_GetBits(&s->reader, 4));
    // The LFE prefix differs from the single channel one, so equal tags do not collide.
    const uint8_t key = static_cast<uint8_t>((id == kAacIdLfe ? 0x60 : 0x20) | tag);
    const int slot = AssignSlot(s, key, 1);
    AacIcsRecord* ics = &scratch->ics[0];
    if (!AacDec_IndividualChannelStream(s, scratch, false, slot, ics, false)) {
        s->elementError = 1;
        return kAacCouplingSlot;
    }
    if (slot == kAacDiscardSlot) return kAacCouplingSlot;
    NoiseOfChannel(s, slot, ics);
    AacDec_ChannelTools(s, scratch, slot, ics);
    FinishChannel(s, slot, ics);
    return slot;
}

int AacDec_ChannelPairElement(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch) {
    Mpeg4BitReader* r = &s->reader;
    const int fields = static_cast<int>(BitReader_GetBits(r, 5));
    const bool common = fields & 1;
    const int slot = AssignSlot(s, static_cast<uint8_t>(0x30 | fields >> 1), 2);
    const int first = slot, second = slot == kAacDiscardSlot ? kAacDiscardSlot : slot + 1;
    AacIcsRecord* ics = scratch->ics;
    AacMsMask* mask = &scratch->mask;
    std::memset(mask, 0, sizeof *mask);
    bool ok = true;
    if (common) {
        // The slots do not lie next to each other as extra and window pairs, so AacDec_IcsInfo
        // works on copies. They start from the slot contents to keep what it leaves alone, such as
        // each channel's own LTP lag.
        AacIcsExtra extras[2] = {s->slots[first].extra, s->slots[second].extra};
        AacWindowRecord windows[2] = {s->slots[first].window, s->slots[second].window};
        const int erLtp = AacDec_IcsInfo(s, &ics[0], extras, true, windows, false);
        windows[1].sequence = windows[0].sequence;
        windows[1].shape = windows[0].shape;
        s->slots[first].window = windows[0];
        s->slots[second].window = windows[1];
        s->slots[first].extra = extras[0];
        s->slots[second].extra = extras[1];
        ReadMsMask(r, &ics[0], mask);
        // Copied before the channel streams, which then write their own codebooks and scale
        // factors into their own record.
        ics[1] = ics[0];
        if (erLtp) AacDec_LtpData(s, &ics[0], &s->slots[first].extra, &s->slots[first].window);
        ok = AacDec_IndividualChannelStream(s, scratch, true, first, &ics[0], false);
        // The second channel's LTP data stand between the two streams, so they can be read only
        // after the first one succeeded.
        if (ok && erLtp) AacDec_LtpData(s, &ics[1], &s->slots[second].extra, &s->slots[second].window);
        ok = ok && AacDec_IndividualChannelStream(s, scratch, true, second, &ics[1], false);
    } else {
        ok = AacDec_IndividualChannelStream(s, scratch, false, first, &ics[0], false);
        if (ok && first != kAacDiscardSlot) NoiseOfChannel(s, first, &ics[0]);
        ok = ok && AacDec_IndividualChannelStream(s, scratch, false, second, &ics[1], false);
        if (ok && second != kAacDiscardSlot) NoiseOfChannel(s, second, &ics[1]);
    }
    if (!ok) {
        s->elementError = 1;
        return kAacCouplingSlot;
    }
    if (slot == kAacDiscardSlot) return kAacCouplingSlot;
    // With a common window no noise was added above; the joint stereo step gets the generator
    // state instead.
    if (common) AacDec_JointStereo(ics, mask, s->slots[first].spectrum, s->slots[second].spectrum, &s->random);
    AacDec_PairTools(s, scratch, first, ics, common, mask);
    FinishChannel(s, first, &ics[0]);
    FinishChannel(s, second, &ics[1]);
    return slot;
}

int AacDec_ScalableMainElement(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch) {
    const int channels = s->config.channelConfig;
    if (channels > 2) return 0;
    Mpeg4BitReader* r = &s->reader;
    // There is no element tag in this syntax, so the key is the bare prefix for a pair or a single
    // channel.
    const int slot = AssignSlot(s, channels == 2 ? 0x30 : 0x20, channels);
    const int first = slot, second = slot == kAacDiscardSlot || channels == 1 ? slot : slot + 1;
    AacIcsRecord* ics = scratch->ics;
    AacMsMask* mask = &scratch->mask;
    std::memset(mask, 0, sizeof *mask);
    AacDec_IcsInfo(s, &ics[0], &s->slots[first].extra, false, &s->slots[first].window, true);
    if (channels == 2) {
        s->slots[second].window.sequence = s->slots[first].window.sequence;
        s->slots[second].window.shape = s->slots[first].window.shape;
        ReadMsMask(r, &ics[0], mask);
        ics[1] = ics[0];
    }
    // Per channel: the TNS flag and a flag no data of which is read here.
    // Data behind a set flag cannot be passed over: no samples.
    for (int c = 0; c < channels; ++c) {
        if (BitReader_GetBits(r, 2) != 0) s->elementError = 1;
    }
    for (int c = 0; c < channels && !s->elementError; ++c) {
        AacChannelSlot& ch = s->slots[c == 0 ? first : second];
        // commonWindow is true even for one channel, because ics_info was read above. The scale
        // flag makes the stream reader skip the pulse, TNS and gain control flags.
        if (!AacDec_IndividualChannelStream(s, scratch, true, c == 0 ? first : second, &ics[c], true)) {
            s->elementError = 1;
        }
        ch.extra.tnsPresent = 0;
    }
    // The slot is returned after an error too, so elementError has to be checked as well.
    if (s->elementError || slot == kAacDiscardSlot) return slot;
    if (channels == 2) {
        AacDec_JointStereo(ics, mask, s->slots[first].spectrum, s->slots[second].spectrum, &s->random);
        FinishChannel(s, second, &ics[1]);
    } else {
        NoiseOfChannel(s, first, &ics[0]);
    }
    FinishChannel(s, first, &ics[0]);
    return slot;
}
