// The bit writer, the ADTS header, the side-information counts and the
// access-unit writer (channel elements, fill and end elements).

#include <cstring>

#include "engine/codecs/mpegaudio/aacenc/aac_enc_state.h"

namespace {

// Limits a step difference to -60..59, so adding 60 gives a table index of 0..119.
int32_t Clamp60(int32_t d) { return d < -60 ? -60 : d > 59 ? 59 : d; }

void PutCode(AacBitWriter* w, const CodecHuffmanEntry& e) { AacEnc_PutBitsLong(w, e.code, e.length); }

// Section bits for a codebook run list; writes them when w is given.
int32_t AacEnc_WriteSectionData(const AacEncChannel* ch, AacBitWriter* w) {
    const int bands = ch->numBands;
    if (bands <= 0) return 0;
    const bool isShort = ch->windowSequence == kAacEncEightShort;
    const int bits = isShort ? 3 : 5, esc = isShort ? 7 : 31;
    const uint8_t* cb = ch->coding->codebook;
    int32_t total = 4;
    if (w) AacEnc_PutBits(w, cb[0], 4);
    int d = 1;
    auto end = [&](int run) {
        total += bits;
        if (w) AacEnc_PutBits(w, uint32_t(run), bits);
        // A run that ends exactly on the escape value needs a zero after it, or the decoder would
        // add the next codebook number's bits to this run.
        if (run == esc) {
            total += bits;
            if (w) AacEnc_PutBits(w, 0, bits);
        }
    };
    for (int b = 1; b < bands; ++b) {
        if (cb[b] == cb[b - 1]) {
            // The full run goes out only when one more equal band turns up; that band opens the
            // next count, hence d = 1 and not 0.
            if (d == esc) {
                total += bits;
                if (w) AacEnc_PutBits(w, uint32_t(esc), bits);
                d = 1;
            } else {
                ++d;
            }
        } else {
            end(d);
            total += 4;
            if (w) AacEnc_PutBits(w, cb[b], 4);
            d = 1;
        }
    }
    end(d);
    return total;
}

void WriteLtp(const AacEncState* s, const AacEncChannel* ch, AacBitWriter* w) {
    AacEnc_PutBits(w, ch->ltpDataPresent, 1);
    if (!ch->ltpDataPresent) return;
    uint32_t lag = uint32_t(ch->ltpLag);
    // For type 23 the top bit of the 11-bit field is a flag set to one, which leaves ten bits for
    // the lag itself.
    if (s->config.objectType == 23) lag |= 0x400;
    AacEnc_PutBits(w, lag, 11);
    AacEnc_PutBits(w, ch->ltpCoef, 3);
    // The used flags stop at 40 bands, the same limit that AacEnc_CountFrameSideBits applies.
    const int used = ch->numBands < 40 ? ch->numBands : 40;
    for (int b = 0; b < used; ++b) AacEnc_PutBits(w, ch->ltpLongUsed[b], 1);
}

void AacEnc_WriteIcsInfo(const AacEncState* s, const AacEncChannel* ch, AacBitWriter* w, bool pair) {
    const int type = s->config.objectType;
    AacEnc_PutBits(w, 0, 1);
    AacEnc_PutBits(w, ch->windowSequence, 2);
    AacEnc_PutBits(w, ch->windowShape, 1);
    if (ch->windowSequence == kAacEncEightShort) {
        AacEnc_PutBits(w, uint32_t(ch->numBands), 4);
        // Seven set grouping bits join all eight short windows into one group, so one set of
        // codebooks and steps serves the whole frame.
        AacEnc_PutBits(w, 0x7F, 7);
        return;
    }
    AacEnc_PutBits(w, uint32_t(ch->numBands), 6);
    if (type != 4 && type != 23) {
        AacEnc_PutBits(w, 0, 1);
        return;
    }
    // A pair relies on the two channels being adjacent in memory, because the second is reached as
    // ch + 1.
    const AacEncChannel* other = pair ? ch + 1 : nullptr;
    const uint32_t present = ch->ltpDataPresent | (other ? other->ltpDataPresent : 0);
    AacEnc_PutBits(w, present, 1);
    // For a type 23 pair only the shared flag goes here; AacEnc_WriteFrame then puts each
    // channel's prediction data directly before that channel's stream.
    if (!present || (type == 23 && pair)) return;
    WriteLtp(s, ch, w);
    if (other) WriteLtp(s, other, w);
}

// Each window carries the fields of at most one filter, so nFilt is expected to be 0 or 1. The
// field widths here are the source of the constants 16 and 11 in AacEnc_CountTnsBits, and must
// change together with them.
void AacEnc_WriteTnsData(const AacEncChannel* ch, AacBitWriter* w) {
    const bool isShort = ch->windowSequence == kAacEncEightShort;
    const int windows = isShort ? 8 : 1;
    for (int k = 0; k < windows; ++k) {
        const AacEncTnsRecord& t = ch->tns[k];
        AacEnc_PutBits(w, t.nFilt, isShort ? 1 : 2);
        if (!t.nFilt) continue;
        // One bit holds the resolution, so it must be 3 or 4.
        AacEnc_PutBits(w, uint32_t(t.resolution - 3), 1);
        AacEnc_PutBits(w, t.length, isShort ? 4 : 6);
        AacEnc_PutBits(w, t.order, isShort ? 3 : 5);
        if (!t.order) continue;
        AacEnc_PutBits(w, 0, 1);
        AacEnc_PutBits(w, t.compress, 1);
        const int bits = t.resolution - t.compress;
        // Coefficients go out in two's complement, cut to the field width. At resolution 4 with
        // compress 1 there are 3 bits, and index -3 becomes 5.
        for (int i = 0; i < t.order; ++i) AacEnc_PutBits(w, uint32_t(t.index[i]) & ((1u << bits) - 1), bits);
    }
}

void AacEnc_WriteScalefactorData(const AacEncState* s, const AacEncChannel* ch, AacBitWriter* w) {
    const AacEncCodingBlock* cb = ch->coding;
    // Three separate references run through the bands: ordinary steps, intensity positions and
    // noise levels. The decoder starts noise at the global gain less 90. As that gain is sent as
    // 100 - bandStep[0], the start value of bandStep[0] - 10 makes a noise step v decode to -v.
    int32_t ref = cb->bandStep[0], intensity = 0, noise = cb->bandStep[0] - 10;
    bool firstNoise = true;
    for (int b = 0; b < ch->numBands; ++b) {
        const int book = cb->codebook[b];
        const int32_t v = cb->bandStep[b];
        // Bands with codebook 0 send nothing and leave all three references as they were.
        if (book == 0) continue;
        if (book == 14 || book == 15) {
            PutCode(w, s->scaleFactorBook[Clamp60(intensity - v) + 60]);
            intensity = v;
        } else if (book == 13) {
            const int32_t d = noise - v;
            if (firstNoise) {
                // The first noise band is sent as a plain 9-bit number offset by 256, not as a
                // Huffman code. If v equals bandStep[0], d is -10 and 246 is written.
                AacEnc_PutBits(w, uint32_t(d + 256) & 0x1FF, 9);
                firstNoise = false;
            } else {
                PutCode(w, s->scaleFactorBook[Clamp60(d) + 60]);
            }
            noise = v;
        } else {
            PutCode(w, s->scaleFactorBook[Clamp60(ref - v) + 60]);
            ref = v;
        }
    }
}

void AacEnc_WriteChannelStream(AacEncState* s, AacEncChannel* ch, AacBitWriter* w, bool commonWindow) {
    const int type = s->config.objectType;
    // Start position is subtracted here and the end position added at the bottom, which leaves the
    // length of this stream alone.
    ch->writtenBits = -AacEnc_BitPosition(w);
    // The global gain is the start value for the step differences, so the first band that uses an
    // ordinary codebook is coded relative to bandStep[0].
    AacEnc_PutBits(w, uint32_t(100 - ch->coding->bandStep[0]) & 0xFF, 8);
    if (!commonWindow) AacEnc_WriteIcsInfo(s, ch, w, false);
    AacEnc_WriteSectionData(ch, w);
    AacEnc_WriteScalefactorData(s, ch, w);
    AacEnc_PutBits(w, 0, 1);
    AacEnc_PutBits(w, uint32_t(ch->tnsPresent), 1);
    // The filter data sits before the gain control bit for other types and after it for type 23;
    // the decoder reads by position, so the two tests can't be merged.
    if (type != 23 && ch->tnsPresent) AacEnc_WriteTnsData(ch, w);
    AacEnc_PutBits(w, 0, 1);
    if (type == 23 && ch->tnsPresent) AacEnc_WriteTnsData(ch, w);
    AacEnc_WriteSpectralData(s, ch->spectrumHalf, ch->coding->codebook, ch->coding->bandOffset, ch->numBands, w);
    ch->writtenBits += AacEnc_BitPosition(w);
}

}  // namespace

void AacEnc_InitBits(AacBitWriter* w, int32_t capacity, uint8_t* buffer) {
    w->start = w->position = buffer;
    w->accumulator = 0;
    w->free = 16;
    w->capacity = capacity;
}

// Bits gather from the top of the 32-bit accumulator, and free counts what is left of its upper
// half. n may be at most 16, and value must have no bits above n, since it is ORed in unmasked.
// With free 4 and n 7, free drops to -3, two bytes leave, and 3 bits stay pending with free at 13.
void AacEnc_PutBits(AacBitWriter* w, uint32_t value, int n) {
    if (n == 0) return;  // an empty field (a short escape prefix)
    w->free -= n;
    w->accumulator |= value << (w->free + 16);
    if (w->free <= 0) {
        // Bytes past the capacity are dropped: the block ends there.
        if (w->position + 2 <= w->start + w->capacity) {
            w->position[0] = uint8_t(w->accumulator >> 24);
            w->position[1] = uint8_t(w->accumulator >> 16);
        }
        // The position advances even when the bytes were dropped, so AacEnc_BitPosition still
        // reports the full length wanted.
        w->position += 2;
        w->accumulator <<= 16;
        w->free += 16;
    }
}

void AacEnc_PutBitsLong(AacBitWriter* w, uint32_t value, int n) {
    if (n > 16) {
        AacEnc_PutBits(w, value >> 16, n - 16);
        AacEnc_PutBits(w, value & 0xFFFF, 16);
    } else {
        AacEnc_PutBits(w, value, n);
    }
}

// Whole bytes already passed plus the pending bits, which number 16 - free.
int32_t AacEnc_BitPosition(const AacBitWriter* w) { return int32_t(w->position - w->start) * 8 + 16 - w->free; }

// Rounds up to a whole byte: 5 pending bits give one byte and 9 give two, with zeros in the unused
// low bits.
void AacEnc_FlushBits(AacBitWriter* w) {
    const int pending = 16 - w->free;
    for (int i = 0; i < (pending + 7) / 8; ++i) {
        if (w->position < w->start + w->capacity) *w->position = uint8_t(w->accumulator >> (24 - 8 * i));
        ++w->position;
    }
    w->accumulator = 0;
    w->free = 16;
}

void AacEnc_FlushAndRewind(AacBitWriter* w) {
    AacEnc_FlushBits(w);
    w->position = w->start;
}

// The fields add up to 56 bits, or 7 bytes, which AacEnc_CountFrameSideBits also assumes for
// transport 1.
void AacEnc_WriteAdtsHeader(const AacEncState* s, int32_t frameBytes, AacBitWriter* w) {
    const AacEncConfig& c = s->config;
    AacEnc_PutBits(w, 0xFFF, 12);
    // The bit is 1 for MPEG-2 and 0 for MPEG-4; prediction and noise substitution exist only in
    // MPEG-4.
    AacEnc_PutBits(w, (c.ltpEnabled == 0 && c.pnsEnabled == 0) ? 1 : 0, 1);
    AacEnc_PutBits(w, 0, 2);
    AacEnc_PutBits(w, 1, 1);
    // Adding 3 modulo 4 is subtracting 1, so object type 2 is sent as profile 1.
    AacEnc_PutBits(w, uint32_t(c.objectType + 3) & 3, 2);
    AacEnc_PutBits(w, s->samplingFrequencyIndex, 4);
    AacEnc_PutBits(w, 0, 1);
    AacEnc_PutBits(w, c.channels, 3);
    AacEnc_PutBits(w, 0, 4);
    AacEnc_PutBits(w, uint32_t(frameBytes) & 0x1FFF, 13);
    AacEnc_PutBits(w, 0x7FF, 11);
    AacEnc_PutBits(w, 0, 2);
}

int32_t AacEnc_WriteSpectralData(const AacEncState* s, const int16_t* q, const uint8_t* codebooks,
                            const uint16_t* bandOffset, int count, AacBitWriter* w) {
    const int32_t start = AacEnc_BitPosition(w);
    for (int b = 0; b < count; ++b) {
        const int cb = codebooks[b];
        // Codebook 0 and the noise and intensity books 13 to 15 have no spectral lines to send.
        if (cb < 1 || cb > 11) continue;
        const CodecHuffmanEntry* book = s->spectrumBook[cb - 1];
        const int from = bandOffset[b], to = bandOffset[b + 1];
        if (cb <= 4) {
            for (int k = from; k < to; k += 4) {
                if (cb <= 2) {
                    // Books 1 and 2 hold signed values -1..1 as base-3 digits; 40 is 27 + 9 + 3 +
                    // 1, so four times -1 gives index 0.
                    PutCode(w, book[27 * q[k] + 9 * q[k + 1] + 3 * q[k + 2] + q[k + 3] + 40]);
                    continue;
                }
                int sym = 0;
                for (int j = 0; j < 4; ++j) sym = sym * 3 + (q[k + j] < 0 ? -q[k + j] : q[k + j]);
                PutCode(w, book[sym]);
                for (int j = 0; j < 4; ++j)
                    if (q[k + j]) AacEnc_PutBits(w, q[k + j] < 0, 1);
            }
            continue;
        }
        // The modulus is one more than the largest magnitude in the book, 7, 12 or 16 for the
        // unsigned pair books. Books 5 and 6 are signed, -4..4, and use the offset 40 instead.
        const int mod = cb <= 6 ? 9 : cb <= 8 ? 8 : cb <= 10 ? 13 : 17;
        for (int k = from; k < to; k += 2) {
            if (cb <= 6) {
                PutCode(w, book[9 * q[k] + q[k + 1] + 40]);
                continue;
            }
            const int m0 = q[k] < 0 ? -q[k] : q[k], m1 = q[k + 1] < 0 ? -q[k + 1] : q[k + 1];
            const int e0 = cb == 11 && m0 >= 16 ? 16 : m0, e1 = cb == 11 && m1 >= 16 ? 16 : m1;
            PutCode(w, book[mod * e0 + e1]);
            if (m0) AacEnc_PutBits(w, q[k] < 0, 1);
            if (m1) AacEnc_PutBits(w, q[k + 1] < 0, 1);
            // Escapes follow both sign bits, in line order. For magnitude 100, l is 6: two ones, a
            // zero, then 100 - 64 = 36 in six bits. Magnitude 16 has an empty prefix, which
            // AacEnc_PutBits skips.
            for (int m : {e0 == 16 ? m0 : 0, e1 == 16 ? m1 : 0}) {
                if (!m) continue;
                const int l = 31 - __builtin_clz(uint32_t(m));
                AacEnc_PutBits(w, (1u << (l - 4)) - 1, l - 4);
                AacEnc_PutBits(w, 0, 1);
                AacEnc_PutBits(w, uint32_t(m) & ((1u << l) - 1), l);
            }
        }
    }
    return AacEnc_BitPosition(w) - start;
}

int32_t AacEnc_CountTnsBits(const AacEncChannel* ch) {
    if (ch->windowSequence != kAacEncEightShort) {
        const AacEncTnsRecord& t = ch->tns[0];
        // The 16 is the fixed part of a long window's filter: 2 + 1 + 6 + 5 + 1 + 1. Order 12 with
        // 4-bit coefficients costs 64 bits.
        return (t.resolution - t.compress) * t.order + 16;
    }
    int32_t bits = 0;
    for (int k = 0; k < 8; ++k) {
        const AacEncTnsRecord& t = ch->tns[k];
        // A short window has 1 + 1 + 4 + 3 + 1 + 1 = 11 fixed bits, or the single zero bit without
        // a filter.
        bits += t.nFilt ? (t.resolution - t.compress) * t.order + 11 : 1;
    }
    return bits;
}

int32_t AacEnc_ScalefactorCodeLength(const AacEncState* s, int32_t difference) {
    return s->scaleFactorBook[Clamp60(difference) + 60].length;
}

// Option 0x10 adds the section bits and 0x20 the step codes. One running reference serves all
// coded bands here.
int32_t AacEnc_CountSectionScalefactorBits(const AacEncState* s, const AacEncChannel* ch, int options) {
    int32_t bits = 0;
    if (options & 0x10) bits += AacEnc_WriteSectionData(ch, nullptr);
    if (options & 0x20) {
        const AacEncCodingBlock* cb = ch->coding;
        int32_t ref = cb->bandStep[0];
        bool firstNoise = true;
        for (int b = 0; b < ch->numBands; ++b) {
            if (cb->codebook[b] == 0) continue;
            if (cb->codebook[b] == 13 && firstNoise) {
                bits += 9;
                firstNoise = false;
            } else {
                // Limited as the writer limits it.
                bits += AacEnc_ScalefactorCodeLength(s, ref - cb->bandStep[b]);
            }
            ref = cb->bandStep[b];
        }
    }
    return bits;
}

int32_t AacEnc_CountFrameSideBits(const AacEncState* s, int options) {
    const AacEncConfig& c = s->config;
    int32_t bits = c.transport == 1 ? 56 : c.transport == 3 ? 72 : 0;
    // Type 23 has no 3-bit element identifier, only the 4-bit tag.
    bits += c.objectType == 23 ? 4 : 7;
    const AacEncChannel* ch = s->channel;
    // Four bits of flags and shape, then 4 + 7 for short windows or 6 for a long one. The
    // prediction flag of long windows is added separately below.
    auto ics = [](const AacEncChannel* x) { return 8 + (x->windowSequence == kAacEncEightShort ? 7 : 2); };
    auto ltpBits = [](const AacEncChannel* x) { return 14 + (x->numBands < 40 ? x->numBands : 40); };
    const bool ltp = options & 0x02;
    bits += ics(&ch[0]);
    const int channels = int(c.channels);
    if (channels == 2) {
        bits += 1;
        if (s->commonWindow) {
            if (ch[0].windowSequence != kAacEncEightShort) {
                bits += 1;
                if (ltp && (ch[0].ltpDataPresent || ch[1].ltpDataPresent)) bits += 2;
            }
            for (int i = 0; i < 2; ++i)
                if (ltp && ch[i].ltpDataPresent) bits += ltpBits(&ch[i]);
            bits += 2;
            if ((options & 0x08) && s->msMaskPresent == 1) bits += ch[0].numBands;
        } else {
            bits += ics(&ch[1]);
        }
    }
    if (channels == 1 || !s->commonWindow) {
        for (int i = 0; i < channels; ++i) {
            if (ch[i].windowSequence != kAacEncEightShort) bits += 1;
            if (ltp && ch[i].ltpDataPresent) bits += 1 + ltpBits(&ch[i]);
        }
    }
    // Eight bits of global gain and the three flags for pulse, filter and gain control.
    bits += 11 * channels;
    if (options & 0x01)
        for (int i = 0; i < channels; ++i)
            if (ch[i].tnsPresent) bits += AacEnc_CountTnsBits(&ch[i]);
    return bits;
}

// The tools add up: 2 includes the cost of 1, and 8 that of both. Side information may take an
// eighth of the budget and must leave 33 bits per channel. The second limit matters for small
// budgets: with 72 bits and two channels the first allows 9 but the second only 6.
int AacEnc_SideInfoFits(const AacEncState* s, int tool) {
    const int options = tool == 1 ? 0x01 : tool == 2 ? 0x03 : tool == 8 ? 0x0B : 0;
    const int32_t n = AacEnc_CountFrameSideBits(s, options);
    return n <= (s->availableBits >> 3) && s->availableBits - n >= 33 * int32_t(s->config.channels);
}

int32_t AacEnc_WriteFrame(AacEncState* s, AacBitWriter* w) {
    const AacEncConfig& c = s->config;
    const int type = c.objectType;
    // The frame length isn't known yet, so this header just reserves its 7 bytes with the previous
    // length and is overwritten at the end.
    if (c.transport == 1) AacEnc_WriteAdtsHeader(s, s->lastFrameBytes, w);
    AacEncChannel* ch = s->channel;
    if (c.channels == 1) {
        if (type != 23) AacEnc_PutBits(w, 0, 3);
        AacEnc_PutBits(w, 0, 4);
        AacEnc_WriteChannelStream(s, &ch[0], w, false);
    } else {
        const bool ltpAny = ch[0].ltpDataPresent || ch[1].ltpDataPresent;
        if (type != 23) AacEnc_PutBits(w, 1, 3);
        AacEnc_PutBits(w, 0, 4);
        AacEnc_PutBits(w, s->commonWindow, 1);
        if (s->commonWindow) {
            AacEnc_WriteIcsInfo(s, &ch[0], w, true);
            AacEnc_PutBits(w, s->msMaskPresent, 2);
            if (s->msMaskPresent == 1)
                for (int b = 0; b < ch[0].numBands; ++b) AacEnc_PutBits(w, s->msUsed[b], 1);
        }
        if (type == 23 && ltpAny && s->commonWindow) {
            WriteLtp(s, &ch[0], w);
            AacEnc_WriteChannelStream(s, &ch[0], w, true);
            WriteLtp(s, &ch[1], w);
            AacEnc_WriteChannelStream(s, &ch[1], w, true);
        } else {
            AacEnc_WriteChannelStream(s, &ch[0], w, s->commonWindow);
            AacEnc_WriteChannelStream(s, &ch[1], w, s->commonWindow);
        }
    }
    // Three bits are held back for the end element. Of the rest, whole bytes up to the reservoir
    // limit are carried over, and what remains goes into fill elements.
    int32_t spare = s->availableBits - AacEnc_BitPosition(w) - 3;
    int32_t carried = spare < 0 ? 0 : (spare < s->reservoirLimit ? spare : s->reservoirLimit) & ~7;
    s->carriedBits = carried;
    spare -= carried;
    while (spare >= 7) {
        AacEnc_PutBits(w, 6, 3);
        spare -= 7;
        int n = spare >> 3;
        if (n <= 14) {
            AacEnc_PutBits(w, uint32_t(n), 4);
            for (int i = 0; i < n; ++i) AacEnc_PutBits(w, 0, 8);
        } else {
            if (n > 270) n = 270;
            AacEnc_PutBits(w, 15, 4);
            // The extra count byte is itself one of the n bytes, so n - 1 zero bytes follow. With
            // 207 spare bits, 7 go to the element head and n is 25: count 15, extra count 10, then
            // 24 bytes. The cap of 270 keeps n - 15 within 255.
            AacEnc_PutBits(w, uint32_t(n - 15), 8);
            for (int i = 0; i < n - 1; ++i) AacEnc_PutBits(w, 0, 8);
        }
        spare -= 8 * n;
    }
    AacEnc_PutBits(w, 7, 3);
    const int32_t pad = (8 - (AacEnc_BitPosition(w) & 7)) & 7;
    if (pad) AacEnc_PutBits(w, 0, pad);
    AacEnc_FlushBits(w);
    const int32_t bits = AacEnc_BitPosition(w);
    s->lastFrameBytes = bits / 8;
    if (c.transport == 1) {
        // The end is saved because rewinding moves the position. The header's last odd byte is
        // flushed alone, so the payload after byte 7 stays untouched.
        uint8_t* end = w->position;
        AacEnc_FlushAndRewind(w);
        AacEnc_WriteAdtsHeader(s, s->lastFrameBytes, w);
        AacEnc_FlushBits(w);
        w->position = end;
    }
    return bits;
}
