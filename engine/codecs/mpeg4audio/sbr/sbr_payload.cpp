// SBR extension payloads: header, grid, delta directions, inverse-filtering
// modes, envelopes, noise floors, sinusoids and extended data.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Book order in Mpeg4SbrState::books.
enum Book {
    // These values index both kBookNames and the books array, so the enum and the name list must
    // keep the same order. There is no frequency book for noise: ReadNoise borrows the 3.0 dB
    // envelope ones.
    kTEnv15, kFEnv15, kTEnvBal15, kFEnvBal15, kTEnv30, kFEnv30, kTNoise30, kTEnvBal30, kFEnvBal30, kTNoiseBal30,
};
const char* const kBookNames[10] = {
    "t_huffman_env_1_5dB",     "f_huffman_env_1_5dB",     "t_huffman_env_bal_1_5dB", "f_huffman_env_bal_1_5dB",
    "t_huffman_env_3_0dB",     "f_huffman_env_3_0dB",     "t_huffman_noise_3_0dB",   "t_huffman_env_bal_3_0dB",
    "f_huffman_env_bal_3_0dB", "t_huffman_noise_bal_3_0dB",
};
// Handed to Mpeg4Ps_Init by position, so the order matters as much as the names.
const char* const kPsBookNames[6] = {"f_huff_iid_def", "t_huff_iid_def", "f_huff_iid_fine",
                                     "t_huff_iid_fine", "f_huff_icc",     "t_huff_icc"};

// Longest payload taken: a fill element carries at most 269 bytes.
constexpr int32_t kMaxPayloadBytes = 512;

// The 16 bits of the fields that decide the tables, and bit 16 set so that
// 0 stays "no tables".
uint32_t HeaderKey(const SbrHeader& h) {
    // With start 5, stop 9, crossover 0 and the defaults 2, 1, 2 the key is 0x15916. ampRes,
    // limiter, interpolation and smoothing fields are left out, so a change in them alone does not
    // rebuild the tables.
    return 1u << 16 | (h.startFreq & 15u) << 12 | (h.stopFreq & 15u) << 8 | (h.xoverBand & 7u) << 5 |
           (h.freqScale & 3u) << 3 | (h.alterScale & 1u) << 2 | (h.noiseBands & 3u);
}

int8_t Sat8(int v) { return static_cast<int8_t>(std::clamp(v, -128, 127)); }

int Decode(const CodecHuffmanCodebook* cb, Mpeg4BitReader* r) {
    // Symbols are centred on the middle of the book: in a book of 121 entries symbol 60 means a
    // delta of 0. A failed decode also yields 0, so the value carries on unchanged and parsing
    // continues.
    const int32_t s = CodecHuffman_Decode(cb, r);
    if (s < 0) return 0;
    return s - static_cast<int>(cb->count / 2);
}

void ReadHeader(Mpeg4BitReader* r, SbrHeader* h) {
    h->ampRes = BitReader_GetBit(r);
    h->startFreq = BitReader_GetBits(r, 4);
    h->stopFreq = BitReader_GetBits(r, 4);
    h->xoverBand = BitReader_GetBits(r, 3);
    // These two bits are not used but must be consumed to keep the following fields aligned.
    BitReader_GetBits(r, 2);
    // Both flags come before either optional block, so they are read together.
    const int extra1 = BitReader_GetBit(r);
    const int extra2 = BitReader_GetBit(r);
    // A header without the optional block falls back to these defaults, not to the values of an
    // earlier header.
    h->freqScale = 2;
    h->alterScale = 1;
    h->noiseBands = 2;
    if (extra1) {
        h->freqScale = BitReader_GetBits(r, 2);
        h->alterScale = BitReader_GetBit(r);
        h->noiseBands = BitReader_GetBits(r, 2);
    }
    h->limiterBands = 2;
    h->limiterGains = 2;
    h->interpolFreq = 1;
    h->smoothingMode = 1;
    if (extra2) {
        h->limiterBands = BitReader_GetBits(r, 2);
        h->limiterGains = BitReader_GetBits(r, 2);
        h->interpolFreq = BitReader_GetBit(r);
        h->smoothingMode = BitReader_GetBit(r);
    }
}

int PointerBits(int numEnv) {
    // Smallest width that can hold numEnv + 1 values: 1 envelope takes 1 bit, 2 or 3 take 2, and 4
    // take 3. Wider codes than needed can occur, so ReadGrid still checks the pointer's range.
    int bits = 0;
    while ((1 << bits) < numEnv + 1) ++bits;
    return bits;
}

// Returns 0 for a refused grid.
int ReadGrid(Mpeg4BitReader* r, SbrChannel* c) {
    // The grid is built in a local and stored in the channel only at the end, so a refused one
    // leaves c->grid and c->prevGrid as they were.
    SbrGrid g{};
    g.frameClass = BitReader_GetBits(r, 2);
    // Borders are counted here in units of two slots, so a plain frame runs from 0 to 16.
    int absLead = 0, absTrail = 16, relLead[4] = {}, relTrail[4] = {}, nLead = 0, nTrail = 0;
    switch (g.frameClass) {
        case kSbrFixFix: {
            // Gives 1, 2, 4 or 8 envelopes. The resolutions are filled over the whole array
            // instead of up to numEnv, since the count is checked only after the switch.
            g.numEnv = static_cast<uint8_t>(1 << BitReader_GetBits(r, 2));
            const int res = BitReader_GetBit(r);
            for (int e = 0; e < kSbrMaxEnvelopes; ++e) g.freqRes[e] = static_cast<uint8_t>(res);
            break;
        }
        case kSbrFixVar: {
            absTrail = BitReader_GetBits(r, 2) + 16;
            nTrail = BitReader_GetBits(r, 2);
            g.numEnv = static_cast<uint8_t>(nTrail + 1);
            // Two bits encode a distance of 2, 4, 6 or 8 units between neighbouring borders.
            for (int i = 0; i < nTrail; ++i) relTrail[i] = 2 * BitReader_GetBits(r, 2) + 2;
            // The count must be checked before the loop below, which writes one freqRes entry per
            // envelope.
            if (g.numEnv > kSbrMaxEnvelopes) return 0;
            g.pointer = BitReader_GetBits(r, PointerBits(g.numEnv));
            // In this class the resolution flags arrive last envelope first; the other variable
            // classes send them in time order.
            for (int e = 0; e < g.numEnv; ++e) g.freqRes[g.numEnv - 1 - e] = BitReader_GetBit(r);
            break;
        }
        case kSbrVarFix: {
            absLead = BitReader_GetBits(r, 2);
            nLead = BitReader_GetBits(r, 2);
            g.numEnv = static_cast<uint8_t>(nLead + 1);
            for (int i = 0; i < nLead; ++i) relLead[i] = 2 * BitReader_GetBits(r, 2) + 2;
            if (g.numEnv > kSbrMaxEnvelopes) return 0;
            g.pointer = BitReader_GetBits(r, PointerBits(g.numEnv));
            for (int e = 0; e < g.numEnv; ++e) g.freqRes[e] = BitReader_GetBit(r);
            break;
        }
        default: {
            absLead = BitReader_GetBits(r, 2);
            absTrail = BitReader_GetBits(r, 2) + 16;
            nLead = BitReader_GetBits(r, 2);
            nTrail = BitReader_GetBits(r, 2);
            // Up to 3 + 3 + 1 = 7 envelopes can be coded. The leading and trailing distances
            // together number n - 1, which is just what the inner borders need.
            g.numEnv = static_cast<uint8_t>(nLead + nTrail + 1);
            for (int i = 0; i < nLead; ++i) relLead[i] = 2 * BitReader_GetBits(r, 2) + 2;
            for (int i = 0; i < nTrail; ++i) relTrail[i] = 2 * BitReader_GetBits(r, 2) + 2;
            if (g.numEnv > kSbrMaxEnvelopes) return 0;
            g.pointer = BitReader_GetBits(r, PointerBits(g.numEnv));
            for (int e = 0; e < g.numEnv; ++e) g.freqRes[e] = BitReader_GetBit(r);
            break;
        }
    }
    const int n = g.numEnv;
    if (n > kSbrMaxEnvelopes) return 0;
    int t[kSbrMaxEnvelopes + 1];
    t[0] = absLead;
    t[n] = absTrail;
    if (g.frameClass == kSbrFixFix) {
        // Spaces the borders evenly: four envelopes give 0, 4, 8, 12, 16.
        for (int l = 1; l < n; ++l) t[l] = l * 16 / n;
    } else {
        // Leading distances are added forwards from the first border, trailing ones subtracted
        // backwards from the last. A trailing border of 17 with distances 2 and 4 gives 0, 11, 15,
        // 17, or slots 0, 22, 30, 34.
        for (int l = 1; l <= nLead; ++l) t[l] = t[l - 1] + relLead[l - 1];
        for (int l = 1; l <= nTrail; ++l) t[n - l] = t[n - l + 1] - relTrail[l - 1];
    }
    for (int l = 0; l < n; ++l) {
        // Rejects empty and reversed envelopes. As the first border is at least 0 and the last at
        // most 19, the doubled values also fit the unsigned bytes below.
        if (t[l + 1] <= t[l]) return 0;
    }
    if (g.pointer > n + 1) return 0;
    for (int l = 0; l <= n; ++l) g.borders[l] = static_cast<uint8_t>(2 * t[l]);
    // Transient envelope and the middle noise border.
    int transient = -1, middle = n / 2;
    switch (g.frameClass) {
        case kSbrFixFix: break;
        case kSbrVarFix:
            // The pointer counts from the front here, with 0 meaning no transient: pointer 2 marks
            // envelope 1.
            transient = g.pointer == 0 ? -1 : g.pointer - 1;
            middle = g.pointer == 0 ? 1 : (g.pointer == 1 ? n - 1 : g.pointer - 1);
            break;
        default:
            // Here the pointer counts back from the end: with three envelopes, pointer 2 marks
            // envelope 2, while pointer 1 gives 3, the border after the last envelope.
            transient = g.pointer == 0 ? -1 : n + 1 - g.pointer;
            middle = g.pointer > 1 ? n + 1 - g.pointer : n - 1;
            break;
    }
    g.transientEnv = static_cast<int8_t>(transient);
    // A frame with one envelope has one noise floor over its whole span; longer grids split it in
    // two at the middle border.
    g.numNoise = n > 1 ? 2 : 1;
    g.noiseBorders[0] = g.borders[0];
    if (g.numNoise == 1) {
        g.noiseBorders[1] = g.borders[n];
    } else {
        // Keeps both noise spans non-empty. With the front-counted pointer at n + 1 the middle
        // would be n, the last border, and is pulled back to n - 1.
        middle = std::clamp(middle, 1, n - 1);
        g.noiseBorders[1] = g.borders[middle];
        g.noiseBorders[2] = g.borders[n];
    }
    // The previous grid moves on only once the new one has been accepted.
    c->prevGrid = c->grid;
    c->grid = g;
    return 1;
}

void ReadDtdf(Mpeg4BitReader* r, SbrChannel* c) {
    // 0 selects deltas along frequency, 1 deltas against the previous values in time. The number
    // of flags comes from the grid, so the grid must be read first.
    for (int e = 0; e < c->grid.numEnv; ++e) c->dfEnv[e] = BitReader_GetBit(r);
    for (int q = 0; q < c->grid.numNoise; ++q) c->dfNoise[q] = BitReader_GetBit(r);
}

uint32_t ChirpTarget(int prevMode, int mode) {
    // Fractions of 2^32, indexed by the inverse-filtering mode.
    static const uint32_t kTargets[4] = {0u, 3221225472u, 3865470566u, 4209067950u};  // 0, .75, .9, .98
    // A step between modes 0 and 1 aims at 0.6 in both directions, so switching off from mode 1
    // passes through an intermediate value instead of aiming straight at 0.
    if ((prevMode == 0 && mode == 1) || (prevMode == 1 && mode == 0)) return 2576980378u;  // 0.6
    return kTargets[mode & 3];
}

void UpdateChirps(SbrChannel* c) {
    for (int q = 0; q < c->tables.nNoise; ++q) {
        const uint64_t target = ChirpTarget(c->prevInvfMode[q], c->invfMode[q]);
        const uint64_t prev = c->chirp[q];
        // Rising factors take 29/32 of the target, falling ones 3/4. Going from mode 0 to 1 with a
        // chirp of 0 gives 0.6 * 29/32 = 0.544; staying in mode 1 then aims at 0.75 and reaches
        // about 0.731.
        uint64_t v = target > prev ? (29 * target + 3 * prev) >> 5 : (3 * target + prev) >> 2;
        // Ends the geometric decay, so that the high band can skip the predictor once the factor
        // is negligible.
        if (v < (1ull << 26)) v = 0;  // below 1/64
        c->chirp[q] = static_cast<uint32_t>(std::min<uint64_t>(v, 0xffffffffu));
    }
}

void ReadInvf(Mpeg4BitReader* r, SbrChannel* c) {
    // The old modes must be saved before the new ones overwrite them, since the chirp target
    // depends on the pair.
    std::memcpy(c->prevInvfMode, c->invfMode, sizeof c->invfMode);
    for (int q = 0; q < c->tables.nNoise; ++q) c->invfMode[q] = BitReader_GetBits(r, 2);
    UpdateChirps(c);
}

// Value of band k at resolution res in the previous envelope kept at high
// resolution.
int PrevAt(const SbrChannel* c, int res, int k) {
    const SbrFrequencyTables& t = c->tables;
    if (res) return c->prevEnvelope[k];
    // The low-resolution band k starts at low[k]: find that border in high.
    for (int i = 0; i < t.nHigh; ++i) {
        // With high borders 10, 11, 12, 13 and low borders 10, 12, low band 1 starts at 12 and
        // takes the value of high band 2. A border that is not found reads as 0.
        if (t.high[i] == t.low[k]) return c->prevEnvelope[i];
    }
    return 0;
}

void StorePrev(SbrChannel* c, int env) {
    const SbrFrequencyTables& t = c->tables;
    // Time deltas may refer to an envelope of the other resolution, so the reference is kept in
    // one form, one byte per high-resolution band.
    if (c->grid.freqRes[env]) {
        std::memcpy(c->prevEnvelope, c->envelope[env], t.nHigh);
        return;
    }
    // Spread low-resolution values over the high-resolution bands they hold.
    for (int i = 0, k = 0; i < t.nHigh; ++i) {
        while (k + 1 < t.nLow && t.high[i] >= t.low[k + 1]) ++k;
        // With high borders 10, 11, 12, 13 and low borders 10, 12, the four entries take low bands
        // 0, 0, 1, 1.
        c->prevEnvelope[i] = c->envelope[env][k];
    }
}

void ReadEnvelope(Mpeg4BitReader* r, const Mpeg4SbrState* s, SbrChannel* c, bool balance) {
    // Uses the resolution in force and not the header's, because ParseInner overrides it for some
    // grids.
    const int res3 = c->ampResInForce;  // 1: 3.0 dB
    const CodecHuffmanCodebook* tBook;
    const CodecHuffmanCodebook* fBook;
    if (balance) {
        tBook = s->books[res3 ? kTEnvBal30 : kTEnvBal15];
        fBook = s->books[res3 ? kFEnvBal30 : kFEnvBal15];
    } else {
        tBook = s->books[res3 ? kTEnv30 : kTEnv15];
        fBook = s->books[res3 ? kFEnv30 : kFEnv15];
    }
    // Values are kept in 1.5 dB steps; balance steps count double again.
    const int scale = (res3 ? 2 : 1) * (balance ? 2 : 1);
    const SbrFrequencyTables& t = c->tables;
    for (int e = 0; e < c->grid.numEnv; ++e) {
        const int res = c->grid.freqRes[e];
        const int bands = res ? t.nHigh : t.nLow;
        int8_t* v = c->envelope[e];
        if (c->dfEnv[e] == 0) {
            // The start value takes 6 bits at 3.0 dB and 7 at 1.5 dB, where the same range needs
            // twice the steps; balance takes one bit less.
            const int startBits = (balance ? 5 : 6) + (res3 ? 0 : 1);
            int acc = static_cast<int>(BitReader_GetBits(r, startBits));
            v[0] = Sat8(acc * scale);
            for (int k = 1; k < bands; ++k) {
                // The sum runs in coded steps and is scaled and saturated only when stored, so a
                // clipped band does not shift those after it. At scale 2 a sum of 50 is stored as
                // 100, and 70 as 127.
                acc += Decode(fBook, r);
                v[k] = Sat8(acc * scale);
            }
        } else {
            // The previous value is already in the stored scale, so only the delta is multiplied.
            for (int k = 0; k < bands; ++k) v[k] = Sat8(PrevAt(c, res, k) + Decode(tBook, r) * scale);
        }
        // Must follow each envelope, as the next one may be coded against it, including the first
        // of the next frame.
        StorePrev(c, e);
    }
}

void ReadNoise(Mpeg4BitReader* r, const Mpeg4SbrState* s, SbrChannel* c, bool balance) {
    const CodecHuffmanCodebook* tBook = s->books[balance ? kTNoiseBal30 : kTNoise30];
    // Noise deltas along frequency are coded with the 3.0 dB envelope books.
    const CodecHuffmanCodebook* fBook = s->books[balance ? kFEnvBal30 : kFEnv30];
    const int nq = c->tables.nNoise;
    for (int q = 0; q < c->grid.numNoise; ++q) {
        int8_t* v = c->noise[q];
        if (c->dfNoise[q] == 0) {
            // Noise start values take 5 bits for both level and balance, and no scale is applied
            // to what is stored.
            int acc = static_cast<int>(BitReader_GetBits(r, 5));
            v[0] = Sat8(acc);
            for (int k = 1; k < nq; ++k) {
                acc += Decode(fBook, r);
                v[k] = Sat8(acc);
            }
        } else {
            for (int k = 0; k < nq; ++k) v[k] = Sat8(c->prevNoise[k] + Decode(tBook, r));
        }
        // The noise bands have a single resolution, so the reference is a plain copy; it serves
        // the second floor and then the next frame.
        std::memcpy(c->prevNoise, v, nq);
    }
}

void ReadSinusoids(Mpeg4BitReader* r, SbrChannel* c) {
    // Cleared first, so that a frame without the flag has no sinusoids instead of keeping the last
    // ones.
    c->sinusoids = 0;
    if (!BitReader_GetBit(r)) return;
    const int n = c->tables.nHigh;
    for (int k = 0; k < n; k += 16) {
        // Twenty bands are read as 16 bits and then 4.
        const int chunk = std::min(16, n - k);
        const uint64_t bits = BitReader_GetBits(r, chunk);
        // First band read first: band k is the chunk's top bit.
        for (int i = 0; i < chunk; ++i) {
            if (bits >> (chunk - 1 - i) & 1) c->sinusoids |= 1ull << (k + i);
        }
    }
}

void ExtendedData(Mpeg4BitReader* r, Mpeg4SbrState* s, bool single) {
    if (!BitReader_GetBit(r)) return;
    int32_t count = BitReader_GetBits(r, 4);
    // 15 is an escape: a second field is added, so the size can reach 15 + 255 = 270 bytes.
    if (count == 15) count += BitReader_GetBits(r, 8);
    const int32_t bits = 8 * count;
    if (bits < 2 || BitReader_BitsLeft(r) < bits) return;
    // Parsing uses a copy, while the main reader skips the declared size, so it ends at the same
    // place however much the stereo parser consumes.
    Mpeg4BitReader sub = *r;
    // Parametric stereo is taken for single channels only and not once mode 1 has marked the
    // stream as having a pair or more channels. An identifier other than 2 is skipped.
    if (single && s->mode != 1 && BitReader_GetBits(&sub, 2) == 2) {
        // Set up at the first stereo payload, so streams without one do not pay for it. If the
        // synthesis setup fails, psSynthesisReady stays 0 and the frame code copies the mono
        // matrix to both sides.
        if (!s->psInitialised) {
            const CodecHuffmanCodebook* books[6];
            for (int i = 0; i < 6; ++i) books[i] = s->set->huffman(kPsBookNames[i]);
            Mpeg4Ps_Init(&s->ps, books);
            s->psSynthesisReady = static_cast<uint8_t>(Mpeg4Ps_SynthesisInit(&s->psSynthesis, s->set));
            s->psInitialised = 1;
            s->mode = 2;
        }
        Mpeg4Ps_Parse(&s->ps, &sub);
    }
    BitReader_SkipBits(r, bits);
}

int ParseInner(Mpeg4SbrState* s, Mpeg4BitReader* r, int extType, int elementId, int slot) {
    const bool pair = elementId == kSbrElementPair;
    // Once parametric stereo is active, pairs and slots above 1 are refused; mode stays 2 until a
    // reset.
    if (s->mode == 2 && (pair || slot > 1)) return 0;
    if (pair && slot + 1 < 6) s->ch[slot + 1].dataValid = 0;
    SbrChannel* c = &s->ch[slot];
    SbrChannel* c2 = pair && slot + 1 < 6 ? &s->ch[slot + 1] : nullptr;
    if (pair && !c2) return 0;
    // Validity is cleared before parsing and restored only at the end, so a refused payload leaves
    // the channel on its core alone. The old flag is kept to decide whether the payload may rely
    // on an earlier header.
    const bool hadValid = c->dataValid;
    c->dataValid = 0;
    // Type 14 carries a 10-bit checksum over the whole rest of the payload; 11 bits are the least
    // that leave something to check.
    if (extType == 14) {
        if (BitReader_BitsLeft(r) < 11) return 0;
        const uint32_t crc = BitReader_GetBits(r, 10);
        if (crc != Mpeg4Sbr_Crc(r, BitReader_BitsLeft(r))) return 0;
    }
    if (BitReader_GetBit(r)) {
        SbrHeader h{};
        ReadHeader(r, &h);
        const uint32_t key = HeaderKey(h);
        // A matching key keeps the tables and takes over only the other header fields. After a
        // refused payload they are derived again even if the key is unchanged.
        if (hadValid && key == c->headerKey) {
            c->header = h;
            if (c2) c2->header = h;
        } else {
            // Marks the stream as more than mono, which shuts out parametric stereo from here on.
            if (slot > 1 || pair) s->mode = std::max<uint8_t>(s->mode, 1);
            if (!Mpeg4Sbr_DeriveTables(h, s->outputRateIndex, &c->tables)) {
                // A zero key stops later payloads, and the frame code, from using tables whose
                // derivation failed.
                c->headerKey = 0;
                return 0;
            }
            c->header = h;
            c->headerKey = key;
            if (c2) {
                c2->header = h;
                c2->headerKey = key;
                // Both channels of a pair work on the same band layout, so the second gets a copy
                // instead of a derivation of its own.
                c2->tables = c->tables;
            }
        }
    } else if (!hadValid) {
        // Without a valid previous frame the data cannot be read until a header arrives. This
        // counts as success, but dataValid stays 0 and the core plays alone.
        return 1;
    }
    if (c->headerKey == 0) return 0;
    // Optional reserved bits, four per channel, skipped without being used.
    if (BitReader_GetBit(r)) BitReader_SkipBits(r, pair ? 8 : 4);
    c->ampResInForce = c->header.ampRes;
    if (!pair) {
        c->coupled = 0;
        if (!ReadGrid(r, c)) return 0;
        // A single envelope over a fixed frame is coded in 1.5 dB steps whatever the header says,
        // so this must be settled before ReadEnvelope picks its books and start width.
        if (c->grid.frameClass == kSbrFixFix && c->grid.numEnv == 1) c->ampResInForce = 0;
        ReadDtdf(r, c);
        ReadInvf(r, c);
        ReadEnvelope(r, s, c, false);
        ReadNoise(r, s, c, false);
        ReadSinusoids(r, c);
        // Set before the extended data, so trouble there does not discard an envelope set already
        // read in full.
        c->dataValid = 1;
        ExtendedData(r, s, true);
        return 1;
    }
    const bool coupling = BitReader_GetBit(r);
    // 0 marks independent channels, 1 the coupled channel with the levels, 2 the one with the
    // balance.
    c->coupled = coupling ? 1 : 0;
    c2->coupled = coupling ? 2 : 0;
    if (!ReadGrid(r, c)) return 0;
    if (coupling) {
        // A coupled pair sends one grid, so the second channel shifts its history and takes the
        // first one's.
        c2->prevGrid = c2->grid;
        c2->grid = c->grid;
    } else if (!ReadGrid(r, c2)) {
        return 0;
    }
    for (SbrChannel* x : {c, c2}) {
        x->ampResInForce = c->header.ampRes;
        if (x->grid.frameClass == kSbrFixFix && x->grid.numEnv == 1) x->ampResInForce = 0;
    }
    ReadDtdf(r, c);
    ReadDtdf(r, c2);
    ReadInvf(r, c);
    if (coupling) {
        // The modes are shared too, but the second channel still runs its own update because its
        // chirps carry their own history.
        std::memcpy(c2->prevInvfMode, c2->invfMode, sizeof c2->invfMode);
        std::memcpy(c2->invfMode, c->invfMode, sizeof c->invfMode);
        UpdateChirps(c2);
        // Reading order differs by case: coupled data sends envelope and noise of one channel,
        // then of the other; independent channels send both envelopes before both noise floors.
        ReadEnvelope(r, s, c, false);
        ReadNoise(r, s, c, false);
        ReadEnvelope(r, s, c2, true);
        ReadNoise(r, s, c2, true);
    } else {
        ReadInvf(r, c2);
        ReadEnvelope(r, s, c, false);
        ReadEnvelope(r, s, c2, false);
        ReadNoise(r, s, c, false);
        ReadNoise(r, s, c2, false);
    }
    ReadSinusoids(r, c);
    ReadSinusoids(r, c2);
    c->dataValid = 1;
    c2->dataValid = 1;
    // For a pair the extended data is measured and skipped, and its contents are not parsed.
    ExtendedData(r, s, false);
    return 1;
}

}  // namespace

uint32_t Mpeg4Sbr_Crc(const Mpeg4BitReader* r, int32_t bits) {
    // Works on a copy, so the caller's reader still stands at the first checked bit afterwards.
    Mpeg4BitReader copy = *r;
    uint32_t crc = 0;
    for (int32_t i = 0; i < bits; ++i) {
        // Shifts in one bit at a time, first bit first, with polynomial 0x233 and a start value of
        // 0. The bits 1, 0 take the register to 0x233 and then to 0x255.
        const uint32_t flag = ((crc >> 9) & 1) ^ BitReader_GetBit(&copy);
        crc = (crc << 1) & 0x3ff;
        if (flag) crc ^= 0x233;
    }
    return crc;
}

namespace {

int16_t Q15(double v) {
    // Rounds halves away from zero and clamps, as 1.0 has no Q15 value: it becomes 32767, while
    // 0.5 becomes 16384.
    return static_cast<int16_t>(std::clamp(v * 32768.0 + (v < 0 ? -0.5 : 0.5), -32768.0, 32767.0));
}

}  // namespace

int Mpeg4Sbr_Reset(Mpeg4SbrState* s, const CodecTableSet* set, int outputRateIndex) {
    std::memset(s, 0, sizeof *s);
    s->outputRateIndex = static_cast<uint8_t>(outputRateIndex);
    // No set is not an error: s->set stays null, payloads are ignored and the synthesis passes the
    // core on.
    if (!set) return 0;
    for (int i = 0; i < 10; ++i) {
        s->books[i] = set->huffman(kBookNames[i]);
        if (!s->books[i]) return 9;
    }
    for (const char* name : kPsBookNames) {
        // The stereo books are only checked here; ExtendedData looks them up again when it first
        // needs them and does not test the result.
        if (!set->huffman(name)) return 9;
    }
    const CodecTableArray* v = set->array("sbr_noise_table");
    if (!v || v->count != 1024) return 9;
    // The 1024 values are 512 pairs: entries 6 and 7 become the two parts of pair 3.
    for (int i = 0; i < 1024; ++i) s->noiseTable[i / 2][i % 2] = Q15(v->reals[i]);
    const CodecTableArray* w = set->array("qmf_window_c");
    if (!w || w->count != 640) return 9;
    for (int i = 0; i < 640; ++i) s->window[i] = Q15(w->reals[i]);
    // Assigned last, so a reset that returns 9 leaves the set null and the state behaves as if no
    // tables were given.
    s->set = set;
    return 0;
}

int Mpeg4Sbr_ParsePayload(Mpeg4SbrState* s, const Mpeg4BitReader* r, int extType, int elementId, int slot,
                          int32_t payloadBits) {
    if (!s->set) {
        if (!s->loggedNoSet) {
            std::fprintf(stderr, "mpeg4 audio: no mpeg4-sbr-ps table set; SBR payloads ignored, the core plays alone\n");
            s->loggedNoSet = 1;
        }
        return 0;
    }
    // Refused payloads leave the channel state as it was, so a dataValid from an earlier frame
    // stays.
    if ((extType != 13 && extType != 14) || slot < 0 || slot > 5 || elementId == kSbrElementLfe) return 0;
    // The payload is copied so that every read past it gives zero bits.
    Mpeg4BitReader src = *r;
    // The declared size is held to what the reader still has, then to the local buffer of 4096
    // bits. The caller's reader is not moved, so it has to skip the payload itself.
    payloadBits = std::clamp<int32_t>(payloadBits, 0, std::max<int32_t>(BitReader_BitsLeft(&src), 0));
    payloadBits = std::min(payloadBits, 8 * kMaxPayloadBytes);
    // Placed to end with the buffer, so the reader's bits left are the payload's.
    uint8_t bytes[kMaxPayloadBytes] = {};
    const int32_t length = (payloadBits + 7) / 8;
    // Thirteen bits take 2 bytes with a pad of 3, so they fill bit positions 3 to 15 and the last
    // payload bit is the last bit of the buffer.
    const int32_t pad = 8 * length - payloadBits;
    for (int32_t i = pad; i < pad + payloadBits; ++i) {
        if (BitReader_GetBit(&src)) bytes[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
    }
    Mpeg4BitReader p;
    BitReader_Init(&p, bytes, static_cast<uint32_t>(length));
    // Setting the bits left to the payload size moves the reader past the padding; the checksum
    // range and the size test in ExtendedData both rely on this count being exact.
    BitReader_SetBitsLeft(&p, payloadBits);
    return ParseInner(s, &p, extType, elementId, slot);
}
