// Layer II encoder: table choice, levels and scale factors, greedy bit
// allocation, quantisation and the frame writer.
#include "engine/codecs/mpegaudio/layer2enc/mp2_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_analysis.h"

namespace {

// Turns 16-bit PCM into layer II frames, holding all state in one block that the caller supplies.
// Mp2Enc_Init picks the tables and frame size once. Mp2Enc_EncodeFrame then settles the padding
// slot, has the analysis fill the subbands and runs Mp2Enc_CodeFrame. There, levels and scale
// factors feed the bit allocation, and the allocation drives both the quantiser and the writer.
// The steps pass data only through Mp2EncState, and some overwrite what earlier ones read, so
// their order matters. The bit costs counted in the allocation must match what the writers put
// out.
struct Mp2QuantClass {
    uint16_t shiftBits;
    uint16_t codewordBits;
    uint16_t codewordsPerGranule;
    uint16_t snr;
    uint16_t frameBits;
};

// frameBits is twelve granules of codewords: class 0 gives 12 * 1 * 5 = 60, class 4 gives 12 * 3 *
// 4 = 144. With one codeword per granule, three samples share it. snr is subtracted from a band's
// level once it holds the class.
constexpr Mp2QuantClass kClasses[17] = {
    {1, 5, 1, 23, 60},     {2, 7, 1, 37, 84},     {3, 3, 3, 53, 108},    {3, 10, 1, 69, 120},
    {4, 4, 3, 84, 144},    {5, 5, 3, 106, 180},   {6, 6, 3, 126, 216},   {7, 7, 3, 146, 252},
    {8, 8, 3, 166, 288},   {9, 9, 3, 186, 324},   {10, 10, 3, 206, 360}, {11, 11, 3, 226, 396},
    {12, 12, 3, 246, 432}, {13, 13, 3, 266, 468}, {14, 14, 3, 286, 504}, {15, 15, 3, 306, 540},
    {16, 16, 3, 326, 576},
};

// 7 and 9 levels both have shiftBits 3 (8 - 1 and 8 + 1), so the small counts are named one by one
// and the search starts at class 4, where levels = 2^shiftBits - 1. A count that matches nothing
// gets the 16-bit class.
const Mp2QuantClass* ClassOfLevels(uint32_t levels) {
    switch (levels) {
        case 3: return &kClasses[0];
        case 5: return &kClasses[1];
        case 7: return &kClasses[2];
        case 9: return &kClasses[3];
        default:
            for (int c = 4; c < 17; ++c)
                if ((1u << kClasses[c].shiftBits) - 1 == levels) return &kClasses[c];
            return &kClasses[16];
    }
}

// Inverse of ClassOfLevels. Grouped classes have 2^n + 1 levels (3, 5, 9), the others 2^n - 1 (7,
// 15, ... 65535).
uint32_t Levels(const Mp2QuantClass* q) {
    return q->codewordsPerGranule == 1 ? (1u << q->shiftBits) + 1 : (1u << q->shiftBits) - 1;
}

// Starting level of each subband by index, in the units of Mp2QuantClass::snr; lower bands start
// higher and so get bits first. The entries not listed are zero, and no table choice codes more
// than 30 bands.
constexpr int16_t kOffsets48[32] = {100, 85, 85, 80, 80, 80, 80, 80, 75, 75, 70, 70, 65, 65, 50, 50,
                                    50,  45, 45, 45, 40, 40, 40, 35, 35, 35, 30, 30, 30, 25};
constexpr int16_t kOffsets32[32] = {100, 90, 80, 80, 80, 80, 80, 80, 75, 75, 75, 70, 70, 70, 65, 65,
                                    65,  65, 60, 60, 60, 55, 50, 50, 50, 45, 45, 40, 40, 40};
constexpr int16_t kOffsetsLsf[32] = {100, 100, 95, 95, 95, 95, 95, 90, 90, 90, 90, 90, 85, 85, 85, 85,
                                     75,  75,  75, 75, 75, 70, 70, 70, 70, 65, 65, 65, 65, 60, 60};

struct Mp2EncHeader {
    uint16_t id, layer, protection, bitrateIndex, samplingFrequency, padding, privateBit, mode,
        modeExtension, copyright, original, emphasis;
};

struct Mp2EncFrameParams {
    // From bound up, the two channels share one allocation field and one set of samples; from
    // stereoLimit up, their levels and subbands are merged. With joint stereo the two are equal.
    // Without it they are sblimit and codedBands, which leaves the loops over shared bands empty.
    int16_t channels, bound, sblimit, codedBands, stereoLimit;
    const int16_t* levelOffsets;
};

struct Mp2EncFrameSize {
    // rateTerm = slots * sampleRate + padRemainder. padAccumulator carries the fraction of a slot
    // from frame to frame and stays within 0..sampleRate - 1.
    int32_t slots, sampleRate, rateTerm, padAccumulator, padRemainder;
};

struct Mp2EncState {
    int16_t history[2][512];
    int32_t subbands[2][32][36];
    int16_t levels[2][32];
    uint8_t scaleFactors[2][32][3];
    uint8_t scfsi[2][32];
    uint16_t allocation[2][32];
    uint16_t quantised[2][32][36];
    // Null from sblimit up, so a row may be read only for sb < sblimit.
    const Mp2AllocTable* rows[32];
    // The longest frame, 384 kbit/s at 32 kHz, is 144000 * 384 / 32000 = 1728 bytes.
    alignas(4) uint8_t frame[1732];
    Mp2EncHeader header;
    Mp2EncFrameParams params;
    Mp2EncFrameSize size;
    const MpaWindows* windows;
};

// Aligning the state to 64 bytes moves it up by at most 63, so a slot at this offset from the
// unaligned block lies past the state wherever it lands.
constexpr size_t kPointerOffset = (sizeof(Mp2EncState) + 63 + 7) & ~size_t(7);

// Reads back the pointer that Mp2Enc_Init stored, by memcpy since the block may have any
// alignment. The pointer is absolute, so the block must stay at the same address between Init and
// the encode calls.
Mp2EncState* StateOf(void* block) {
    Mp2EncState* s;
    std::memcpy(&s, static_cast<uint8_t*>(block) + kPointerOffset, sizeof s);
    return s;
}

// Scale factors sent for each scfsi: 0 sends three, 1 and 3 send two, 2 sends one. Has to agree
// with the switch in Mp2Enc_WriteScaleFactors, or the allocation's bit count is off.
int Nscf(int scfsi) {
    static const int kCount[4] = {3, 2, 1, 2};
    return kCount[scfsi & 3];
}

// Table choice: sblimit, coded bands, level offsets; returns whether joint
// stereo is allowed.
bool Mp2Enc_SelectAllocTable(Mp2EncState* s, int kbps) {
    const Mp2EncHeader& h = s->header;
    Mp2EncFrameParams& p = s->params;
    // Rate per channel, which the cases below are written in; 128 kbit/s in two channels gives 64.
    // Mode 3 is the single channel.
    const int r = h.mode != 3 ? kbps >> 1 : kbps;
    MpaAllocTableId table = kMpaAllocLsf;
    bool joint = false;
    p.sblimit = 0;
    p.codedBands = 0;
    p.levelOffsets = nullptr;
    if (h.id == 1) {
        const int sf = h.samplingFrequency;  // 0 44.1, 1 48, 2 32 kHz
        int coded = 0;
        int sblimit = 27;
        table = kMpaAllocHigh;
        // The low table has so few bands that all of them are coded: 12 at 32 kHz, else 8.
        if (r == 32 || r == 48) {
            table = kMpaAllocLow;
            sblimit = sf == 2 ? 12 : 8;
            coded = sblimit;
            joint = true;
        } else if (sf == 1) {
            if (r == 56) coded = 15, joint = true;
            else if (r >= 57 && r <= 64) coded = 18, joint = true;
            else if (r >= 65 && r <= 80) coded = 20;
            else if (r >= 81 && r <= 96) coded = 23;
            else if (r >= 97) coded = 25;
        } else if (sf == 0) {
            if (r == 56) coded = 18, joint = true;
            else if (r >= 57 && r <= 64) coded = 20, joint = true;
            else if (r >= 65 && r <= 80) coded = 23;
            else if (r >= 96) coded = 25, sblimit = 30;
        } else {
            if (r == 56) coded = 23;
            else if (r >= 57 && r <= 80) coded = 27;
            else if (r >= 96) coded = 30, sblimit = 30;
        }
        // A rate outside the cases, such as 90 per channel at 44.1 kHz, leaves sblimit and
        // codedBands at 0 and the rows untouched.
        if (coded == 0) return false;
        p.sblimit = static_cast<int16_t>(sblimit);
        p.codedBands = static_cast<int16_t>(coded);
        p.levelOffsets = sf == 2 ? kOffsets32 : kOffsets48;
    } else {
        static const int16_t kCoded[7][3] = {{7, 5, 5},    {14, 10, 9},  {23, 16, 15}, {30, 23, 20},
                                             {30, 26, 24}, {30, 30, 24}, {30, 30, 30}};
        if (r < 8) return false;
        // Rows step by 8 kbit/s per channel and round down: 32 gives row 3, 20 gives row 1, and
        // from 56 up the last row serves. At 22.05 kHz, 32 per channel reads row 3, column 1, so
        // 23 bands are coded.
        const int row = r >= 56 ? 6 : r / 8 - 1;
        // Columns run 16, 22.05, 24 kHz; the lower the sampling frequency, the narrower the
        // subbands and the more of them are coded.
        const int column = h.samplingFrequency == 2 ? 0 : h.samplingFrequency == 0 ? 1 : 2;
        p.sblimit = 30;
        p.codedBands = kCoded[row][column];
        p.levelOffsets = kOffsetsLsf;
        joint = r < 24;
    }
    for (int sb = 0; sb < 32; ++sb) s->rows[sb] = sb < p.sblimit ? MpaTable_AllocRow(table, sb) : nullptr;
    return joint;
}

// Number of doublings that bring a peak to at least 2^30 (31 for 0).
int PeakShift(uint32_t peak) {
    if (peak == 0) return 31;
    int m = 0;
    while (peak < (1u << 30)) peak <<= 1, ++m;
    return m;
}

// Largest magnitude of n samples. INT32_MIN has no positive counterpart in int32, so it counts as
// 0x7FFFFFFF instead of being negated.
uint32_t Peak(const int32_t* x, int n) {
    uint32_t peak = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t a = x[i] == INT32_MIN ? 0x7FFFFFFFu : static_cast<uint32_t>(x[i] < 0 ? -x[i] : x[i]);
        if (a > peak) peak = a;
    }
    return peak;
}

// Index for 12 samples, three steps per halving, a smaller index standing for a larger factor. The
// peak is shifted into 2^30..2^31 and compared with about 1.587 and 1.260 times 2^30, the
// cube-root-of-two steps. A peak of 2^29 gives m = 1, l = 2^30, u = 2 and so index 5. Peaks below
// 1024, zero included, give 63; the others end at 3 * 20 + 2 = 62.
uint8_t ScaleIndex(const int32_t* x) {
    const uint32_t peak = Peak(x, 12);
    const int m = PeakShift(peak);
    if (m > 20) return 63;
    const uint32_t l = peak << m;
    const int u = l > 1704427520u ? 0 : l <= 1352826880u ? 2 : 1;
    return static_cast<uint8_t>(3 * m + u);
}

void Mp2Enc_SubbandLevels(Mp2EncState* s) {
    const Mp2EncFrameParams& p = s->params;
    for (int ch = 0; ch < p.channels; ++ch) {
        for (int sb = 0; sb < 32; ++sb) {
            // A level drops by 10 for each doubling the band's peak is short of 2^30. An offset of
            // 80 with a peak of 2^27 gives 80 - 30 = 50; a silent band gets its offset less 310.
            if (sb < p.codedBands)
                s->levels[ch][sb] = static_cast<int16_t>(p.levelOffsets[sb] - 10 * PeakShift(Peak(s->subbands[ch][sb], 36)));
            else
                s->levels[ch][sb] = -500;
        }
    }
    if (p.channels == 2)
        for (int sb = p.stereoLimit; sb < p.codedBands; ++sb) {
            // A merged band is judged by its louder channel. Channel 0 carries that level, and
            // -500 lies below the lowest level a coded band can have (25 - 310 = -285), so the
            // allocation reaches the band through channel 0 first.
            if (s->levels[1][sb] > s->levels[0][sb]) s->levels[0][sb] = s->levels[1][sb];
            s->levels[1][sb] = -500;
        }
}

int DiffClass(int d) { return d <= -3 ? 0 : d < 0 ? 1 : d == 0 ? 2 : d <= 2 ? 3 : 4; }

// Finds three indices per band, one for each 12 samples, then levels out small differences so that
// fewer are sent. A replaced index is never larger than the one found, so the factor still covers
// that part's peak. The result goes into e itself, which the quantiser and the writer both use, so
// both see the same factors.
void Mp2Enc_ScaleFactors(Mp2EncState* s) {
    // Transmission patterns by (class of d1, class of d2).
    static const int16_t kPattern[5][5] = {{123, 122, 122, 133, 123},
                                           {113, 111, 111, 444, 113},
                                           {111, 111, 111, 333, 113},
                                           {222, 222, 222, 333, 123},
                                           {123, 122, 122, 133, 123}};
    const Mp2EncFrameParams& p = s->params;
    for (int ch = 0; ch < p.channels; ++ch) {
        for (int sb = 0; sb < p.codedBands; ++sb) {
            uint8_t* e = s->scaleFactors[ch][sb];
            for (int part = 0; part < 3; ++part) e[part] = ScaleIndex(s->subbands[ch][sb] + 12 * part);
            // Merged bands send all three factors for each channel, and scfsi 0 also makes the
            // allocation charge for three.
            if (sb >= p.stereoLimit) {
                s->scfsi[ch][sb] = 0;
                continue;
            }
            // With indices 10, 11, 11, d1 = -1 is class 1 and d2 = 0 is class 2, so the pattern is
            // 111: all three become 10, scfsi is 2, and 12 bits are saved.
            const int d1 = static_cast<int8_t>(e[0] - e[1]), d2 = static_cast<int8_t>(e[1] - e[2]);
            switch (kPattern[DiffClass(d1)][DiffClass(d2)]) {
                case 123: s->scfsi[ch][sb] = 0; break;
                case 113: e[1] = e[0]; s->scfsi[ch][sb] = 1; break;
                case 122: e[2] = e[1]; s->scfsi[ch][sb] = 3; break;
                case 133: e[1] = e[2]; s->scfsi[ch][sb] = 3; break;
                case 111: e[1] = e[2] = e[0]; s->scfsi[ch][sb] = 2; break;
                case 222: e[0] = e[2] = e[1]; s->scfsi[ch][sb] = 2; break;
                case 333: e[0] = e[1] = e[2]; s->scfsi[ch][sb] = 2; break;
                default: {  // 444
                    // Here the middle part is the quietest, so the smaller of the outer indices
                    // covers all three.
                    const uint8_t m = e[0] < e[2] ? e[0] : e[2];
                    e[0] = e[1] = e[2] = m;
                    s->scfsi[ch][sb] = 2;
                }
            }
        }
    }
}

// Replaces channel 0's subbands by the mean of both channels and its scale factors by those of the
// mean. Each sample is halved before the addition so that the sum stays in 32 bits. Channel 0's
// own factors are gone afterwards, so they must have been written already.
void Mp2Enc_IntensityCombine(Mp2EncState* s) {
    const Mp2EncFrameParams& p = s->params;
    for (int sb = p.stereoLimit; sb < p.codedBands; ++sb) {
        int32_t* x0 = s->subbands[0][sb];
        const int32_t* x1 = s->subbands[1][sb];
        for (int i = 0; i < 36; ++i) x0[i] = (x0[i] >> 1) + (x1[i] >> 1);
        for (int part = 0; part < 3; ++part) s->scaleFactors[0][sb][part] = ScaleIndex(x0 + 12 * part);
    }
}

// alloc counts from 1, since 0 means that the band sends nothing; sb must be below sblimit.
const Mp2QuantClass* ClassAt(const Mp2EncState* s, int sb, int alloc) {
    return ClassOfLevels(s->rows[sb]->levels[alloc - 1]);
}

// Greedy allocation within the budget; returns the bits left.
// Per-frame work of the allocation: each band's priority and whether it
// may take another step.
struct Mp2AllocWork {
    int16_t priority[2][32];
    bool active[2][32];
};

// No band allocated, every coded band active at its level; returns the
// bits of the allocation section.
int Mp2Enc_AllocSetup(Mp2EncState* s, Mp2AllocWork* work) {
    const Mp2EncFrameParams& p = s->params;
    int sectionBits = 0;
    // All bands up to sblimit are counted, coded or not, because Mp2Enc_WriteAllocation writes a
    // field for each; from the bound up there is one field for both channels.
    for (int sb = 0; sb < p.sblimit; ++sb) sectionBits += (sb < p.bound ? p.channels : 1) * s->rows[sb]->nbal;
    std::memset(s->allocation, 0, sizeof s->allocation);
    for (int ch = 0; ch < p.channels; ++ch)
        for (int sb = 0; sb < p.codedBands; ++sb) {
            work->priority[ch][sb] = s->levels[ch][sb];
            work->active[ch][sb] = true;
        }
    return sectionBits;
}

// Repeatedly gives one step to the active band with the highest priority, which is its level less
// the snr of the class it already has. A band drops out when its next step costs too much or its
// row is exhausted, and the loop ends when none is active. Each pass raises an allocation or
// retires a band, so it terminates.
int Mp2Enc_AllocateBits(Mp2EncState* s, int bits) {
    const Mp2EncFrameParams& p = s->params;
    const int channels = p.channels;
    Mp2AllocWork work;
    int16_t (&priority)[2][32] = work.priority;
    bool (&active)[2][32] = work.active;
    const int sectionBits = Mp2Enc_AllocSetup(s, &work);
    // The 32 bits are the frame header.
    int left = bits - 32 - sectionBits;
    int lastCh = -1, lastSb = -1;
    for (;;) {
        int bestCh = -1, bestSb = -1, best = -32768;
        // The band served last goes first and the comparison below is strict, so it wins ties.
        // Otherwise the lowest band wins, then channel 0.
        if (lastCh >= 0 && active[lastCh][lastSb]) bestCh = lastCh, bestSb = lastSb, best = priority[lastCh][lastSb];
        for (int sb = 0; sb < p.codedBands; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (active[ch][sb] && priority[ch][sb] > best) bestCh = ch, bestSb = sb, best = priority[ch][sb];
        if (bestCh < 0) break;
        const int ch = bestCh, sb = bestSb, other = 1 - ch;
        const bool shared = channels == 2 && sb >= p.bound;
        const int alloc = s->allocation[ch][sb];
        const Mp2QuantClass* next = ClassAt(s, sb, alloc + 1);
        int cost;
        if (alloc > 0) {
            // A further step pays only for the longer codewords: from 3 to 5 levels, 84 - 60 = 24
            // bits.
            cost = next->frameBits - ClassAt(s, sb, alloc)->frameBits;
        } else {
            // The first step also pays for the scfsi and the scale factors: 60 + 2 + 18 = 80 bits
            // for three levels with three factors. A shared band sends one set of samples but side
            // information for both channels, making 100 if the other also has three.
            cost = next->frameBits + 2 + 6 * Nscf(s->scfsi[ch][sb]);
            if (shared) cost += 2 + 6 * Nscf(s->scfsi[other][sb]);
        }
        // The bits left never grow in this loop, so a step that does not fit now never will and
        // the band can be retired for good. Cheaper steps of other bands may still fit.
        if (left < cost) {
            active[ch][sb] = false;
            priority[ch][sb] = -32768;
            lastCh = -1;
            continue;
        }
        left -= cost;
        s->allocation[ch][sb] = static_cast<uint16_t>(alloc + 1);
        if (alloc + 1 < s->rows[sb]->maxAlloc) {
            priority[ch][sb] = static_cast<int16_t>(s->levels[ch][sb] - next->snr);
            if (shared) {
                // Both channels of a shared band must hold the same allocation, because only
                // channel 0's field is written while the scale factors are written for each.
                s->allocation[other][sb] = s->allocation[ch][sb];
                active[other][sb] = active[ch][sb];
                priority[other][sb] = static_cast<int16_t>(s->levels[other][sb] - next->snr);
            }
            lastCh = ch;
            lastSb = sb;
        } else {
            active[ch][sb] = false;
            priority[ch][sb] = -32768;
            if (shared) {
                s->allocation[other][sb] = s->allocation[ch][sb];
                active[other][sb] = false;
                priority[other][sb] = -32768;
            }
            lastCh = -1;
        }
    }
    return left;
}

// Moves single steps from the top of the spectrum into holes below.
int Mp2Enc_FillAllocHoles(Mp2EncState* s, int left) {
    const Mp2EncFrameParams& p = s->params;
    if (p.codedBands < 3) return left;
    for (int ch = 0; ch < p.channels; ++ch) {
        const int other = 1 - ch;
        for (;;) {
            int top = -1;
            for (int sb = p.codedBands - 1; sb >= 2; --sb)
                if (s->allocation[ch][sb] != 0) {
                    top = sb;
                    break;
                }
            if (top < 0 || s->allocation[ch][top] != 1) break;
            int hole = -1;
            for (int u = top - 1; u >= 2; --u) {
                // Only an unbroken run of single steps is passed over; a band with two or more
                // steps ends the search without a hole.
                if (s->allocation[ch][u] == 1) continue;
                if (s->allocation[ch][u] == 0) hole = u;
                break;
            }
            if (hole < 0) break;
            const bool sharedTop = p.channels == 2 && top >= p.bound;
            s->allocation[ch][top] = 0;
            // 62 is the 60 sample bits of the three-level class plus 2 for the scfsi, so this
            // counts on the first step of a row being three levels.
            left += 62 + 6 * Nscf(s->scfsi[ch][top]);
            if (sharedTop) {
                s->allocation[other][top] = 0;
                left += 2 + 6 * Nscf(s->scfsi[other][top]);
            }
            const bool sharedHole = p.channels == 2 && hole >= p.bound;
            const int cost = sharedHole ? 64 + 6 * Nscf(s->scfsi[ch][hole]) + 6 * Nscf(s->scfsi[other][hole])
                                        : 62 + 6 * Nscf(s->scfsi[ch][hole]);
            // The hole may need more scale factors than the top did. If the bits fall short, the
            // top stays cleared and its bits remain for the next pass.
            if (left >= cost) {
                s->allocation[ch][hole] = 1;
                if (sharedHole) s->allocation[other][hole] = 1;
                left -= cost;
            }
        }
    }
    return left;
}

// Bits gather in a word, left-aligned, and go out a word at a time.
struct Mp2BitWriter {
    uint8_t* out;
    int capacity;  // bytes
    int next;      // byte where the next word goes
    uint32_t bitBuffer;
    int freeBits;  // 1..32
};

// The buffer is cleared; bits past its end are dropped.
void Mp2Bits_Init(Mp2BitWriter* w, uint8_t* buffer, int byteCount) {
    std::memset(buffer, 0, static_cast<size_t>(byteCount));
    *w = Mp2BitWriter{buffer, byteCount, 0, 0, 32};
}

// Stores big-endian by OR, so the buffer must hold zeros beforehand. next advances even past the
// end, where the bytes are dropped.
void Mp2Bits_StoreWord(Mp2BitWriter* w, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        if (w->next + i < w->capacity) w->out[w->next + i] |= static_cast<uint8_t>(word >> (24 - 8 * i));
    w->next += 4;
}

// The low count bits of value, most significant first.
void Mp2Bits_Put(Mp2BitWriter* w, uint32_t value, int count) {
    if (count < 32) value &= (1u << count) - 1;
    if (count < w->freeBits) {
        w->freeBits -= count;
        w->bitBuffer |= value << w->freeBits;
        return;
    }
    // With 5 bits free and 7 to write, over is 2: the upper 5 bits complete the word, the lower 2
    // open the next one, and 30 stay free. When over is 0 the shift would be by 32, hence the
    // test.
    const int over = count - w->freeBits;  // bits for the next word
    Mp2Bits_StoreWord(w, w->bitBuffer | (value >> over));
    w->bitBuffer = over ? value << (32 - over) : 0;
    w->freeBits = 32 - over;
}

// The bits still in the word; the buffer was cleared, so zero bytes need
// not be stored.
void Mp2Bits_Flush(Mp2BitWriter* w) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = static_cast<uint8_t>(w->bitBuffer >> (24 - 8 * i));
        if (b && w->next + i < w->capacity) w->out[w->next + i] |= b;
    }
}

void Mp2Bits_PutHeaderWord(Mp2BitWriter* w, uint32_t word) { Mp2Bits_Put(w, word, 32); }

// Divides each sample by its scale factor and maps the range -1..1 onto the codes 0..levels - 1.
// Needs the final scale factors and allocation, and for shared bands the result of
// Mp2Enc_IntensityCombine.
void Mp2Enc_Quantize(Mp2EncState* s) {
    // 1, 2^(1/3) and 2^(2/3), each halved, with 15 fraction bits.
    static const int32_t kM[3] = {16384, 20643, 26008};
    const Mp2EncFrameParams& p = s->params;
    for (int ch = 0; ch < p.channels; ++ch) {
        // Channel 1 has no samples of its own in the merged bands; the writer takes channel 0's.
        const int top = ch == 0 ? p.codedBands : p.stereoLimit;
        for (int sb = 0; sb < top; ++sb) {
            const int alloc = s->allocation[ch][sb];
            if (!alloc) continue;
            const uint32_t levels = Levels(ClassAt(s, sb, alloc));
            for (int part = 0; part < 3; ++part) {
                const int e = s->scaleFactors[ch][sb][part];
                // e / 3 for the indices 0..63.
                const int f = (43 * e) >> 7;
                const int32_t m = kM[e - 3 * f];
                for (int i = 0; i < 12; ++i) {
                    const int32_t x = s->subbands[ch][sb][12 * part + i];
                    // x * m / 2^15 with rounding, taken in two halves of x. The shift by f + 1
                    // below makes z = x * 2^(e / 3), with 2^31 as full scale. For x = 2^29 and e =
                    // 5, m is 26008, y is 426115072 and z is four times that, about 0.794 of full
                    // scale.
                    const int64_t y = 2 * static_cast<int64_t>(x >> 16) * m +
                                      (((static_cast<int64_t>(x & 0xFFFF) * m) + 0x4000) >> 15);
                    int64_t z = y * (int64_t(1) << (f + 1));
                    if (z > INT32_MAX) z = INT32_MAX;
                    if (z < INT32_MIN) z = INT32_MIN;
                    // The upper 16 bits, moved from signed to 0..65535. The example above gives
                    // 26008 + 32768 = 58776, and 15 * 58776 >> 16 = 13. A zero sample gives the
                    // middle code, 7 of 0..14. Even 65535 levels fit the 32-bit product.
                    const uint32_t w = (static_cast<uint32_t>(static_cast<int32_t>(z)) >> 16) ^ 0x8000u;
                    s->quantised[ch][sb][12 * part + i] = static_cast<uint16_t>((levels * w) >> 16);
                }
            }
        }
    }
}

// Twelve sync bits and twenty bits of fields make exactly 32. The fields are not masked, so each
// value must fit its width or it spills into its neighbour. The third bit field is inverted: it is
// 1 when protection is off.
void Mp2Enc_WriteHeader(const Mp2EncHeader& h, Mp2BitWriter* w) {
    uint32_t word = 0xFFF;
    const uint16_t fields[12][2] = {{h.id, 1},           {h.layer, 2},          {uint16_t(h.protection ? 0 : 1), 1},
                                    {h.bitrateIndex, 4}, {h.samplingFrequency, 2}, {h.padding, 1},
                                    {h.privateBit, 1},   {h.mode, 2},           {h.modeExtension, 2},
                                    {h.copyright, 1},    {h.original, 1},       {h.emphasis, 2}};
    for (const auto& f : fields) word = (word << f[1]) | f[0];
    Mp2Bits_PutHeaderWord(w, word);
}

// Bands from codedBands to sblimit are written too, as zeros.
void Mp2Enc_WriteAllocation(const Mp2EncState* s, Mp2BitWriter* w) {
    const Mp2EncFrameParams& p = s->params;
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < (sb < p.bound ? p.channels : 1); ++ch)
            Mp2Bits_Put(w, s->allocation[ch][sb], s->rows[sb]->nbal);
}

// The scfsi of every coded band, then its scale factors.
void Mp2Enc_WriteScaleFactors(const Mp2EncState* s, Mp2BitWriter* w) {
    const Mp2EncFrameParams& p = s->params;
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < p.channels; ++ch)
            if (s->allocation[ch][sb]) Mp2Bits_Put(w, s->scfsi[ch][sb], 2);
    for (int sb = 0; sb < p.sblimit; ++sb)
        for (int ch = 0; ch < p.channels; ++ch) {
            if (!s->allocation[ch][sb]) continue;
            const uint8_t* e = s->scaleFactors[ch][sb];
            switch (s->scfsi[ch][sb]) {
                case 0: Mp2Bits_Put(w, e[0], 6), Mp2Bits_Put(w, e[1], 6), Mp2Bits_Put(w, e[2], 6); break;
                case 2: Mp2Bits_Put(w, e[0], 6); break;
                default: Mp2Bits_Put(w, e[0], 6), Mp2Bits_Put(w, e[2], 6); break;
            }
        }
}

// Twelve granules of three successive samples per band. Above the bound, channel 0's codes stand
// for both channels.
void Mp2Enc_WriteSamples(const Mp2EncState* s, Mp2BitWriter* w) {
    const Mp2EncFrameParams& p = s->params;
    for (int g = 0; g < 12; ++g)
        for (int sb = 0; sb < p.codedBands; ++sb)
            for (int ch = 0; ch < (sb < p.bound ? p.channels : 1); ++ch) {
                const int alloc = s->allocation[ch][sb];
                if (!alloc) continue;
                const Mp2QuantClass* q = ClassAt(s, sb, alloc);
                const uint16_t* v = s->quantised[ch][sb] + 3 * g;
                if (q->codewordsPerGranule == 1) {
                    const uint32_t l = Levels(q);
                    // The first sample is the lowest digit in base l. Codes 2, 1, 0 with three
                    // levels give 2 + 3 + 0 = 5; the largest value, 26, fits the 5 bits, as 728
                    // fits 10 bits with nine levels.
                    Mp2Bits_Put(w, v[0] + v[1] * l + v[2] * l * l, q->codewordBits);
                } else {
                    for (int i = 0; i < 3; ++i) Mp2Bits_Put(w, v[i], q->codewordBits);
                }
            }
}

// Levels, scale factors, allocation, then the frame of length bytes.
void Mp2Enc_CodeFrame(Mp2EncState* s, int length) {
    Mp2Enc_SubbandLevels(s);
    Mp2Enc_ScaleFactors(s);
    const int left = Mp2Enc_AllocateBits(s, 8 * length);
    // The remaining bits need no count here: what is not written stays zero at the end of the
    // frame.
    Mp2Enc_FillAllocHoles(s, left);
    Mp2BitWriter w;
    Mp2Bits_Init(&w, s->frame, length);
    // Also clears the bytes past length, and must come before the first write because the writer
    // ORs into the buffer.
    std::memset(s->frame, 0, sizeof s->frame);
    Mp2Enc_WriteHeader(s->header, &w);
    Mp2Enc_WriteAllocation(s, &w);
    // Has to come before Mp2Enc_IntensityCombine: the stream carries each channel's own factors,
    // and that call overwrites channel 0's.
    Mp2Enc_WriteScaleFactors(s, &w);
    // Joint stereo: the shared samples above the bound, normalised by their mean's scale factors.
    Mp2Enc_IntensityCombine(s);
    Mp2Enc_Quantize(s);
    Mp2Enc_WriteSamples(s, &w);
    Mp2Bits_Flush(&w);
}

// Frame length and padding terms, the allocation table, the coded bands
// and the stereo bound.
void Mp2Enc_SetupFrameParams(Mp2EncState* s, int sampleRate, int kbps, int channels) {
    Mp2EncHeader& h = s->header;
    Mp2EncFrameSize& size = s->size;
    size.sampleRate = sampleRate;
    // 1152 samples are 144 bytes per bit of each sample, times 1000 for kbit/s. At 128 kbit/s and
    // 44.1 kHz, 18432000 / 44100 gives 417 slots and a remainder of 42300.
    size.rateTerm = 144000 * kbps;
    size.slots = size.rateTerm / sampleRate;
    size.padRemainder = size.rateTerm - sampleRate * size.slots;
    size.padAccumulator = size.padRemainder;
    Mp2EncFrameParams& p = s->params;
    const bool joint = Mp2Enc_SelectAllocTable(s, kbps);
    p.channels = static_cast<int16_t>(channels);
    if (h.mode == 3 || !joint) {
        if (h.mode == 1) h.mode = 0, h.modeExtension = 0;
        p.bound = p.sblimit;
        p.stereoLimit = p.codedBands;
    } else {
        int k = 0;
        // The last multiple of four, up to 16, that lies below the coded bands: 15 bands give k =
        // 2, the bound 12.
        for (int e = 0; e < 4; ++e)
            if (4 * e + 4 < p.codedBands) k = e;
        int extension;
        // Merging frees bits, so four more bands are coded if they stay below sblimit: 15 become
        // 19 with the bound at 12. If there is no room, the bound drops by one step of four where
        // it can: 12 of 12 bands give k = 1 and a bound of 4.
        if (p.codedBands + 4 < p.sblimit) {
            p.codedBands = static_cast<int16_t>(p.codedBands + 4);
            extension = k;
        } else {
            extension = k > 0 ? k - 1 : 0;
        }
        h.modeExtension = static_cast<uint16_t>(extension);
        p.bound = p.stereoLimit = static_cast<int16_t>(4 * extension + 4);
    }
}

}  // namespace

uint32_t Mp2Enc_GetStateSize() { return static_cast<uint32_t>(kPointerOffset + sizeof(void*)); }

int32_t Mp2Enc_Init(void* block, uint16_t sampleRate, uint16_t kbps, uint16_t channels,
                    const CodecTableSet* filterbank) {
    auto address = reinterpret_cast<uintptr_t>(block);
    // Value-initialisation zeroes the whole state, so the first frame follows silence. This
    // happens before the arguments are checked, so a failing call also discards an encoder already
    // in the block.
    Mp2EncState* s = new (reinterpret_cast<void*>((address + 63) & ~uintptr_t(63))) Mp2EncState();
    std::memcpy(static_cast<uint8_t*>(block) + kPointerOffset, &s, sizeof s);
    if (channels != 1 && channels != 2) return -1;
    int id, sf;
    switch (sampleRate) {
        case 44100: id = 1, sf = 0; break;
        case 48000: id = 1, sf = 1; break;
        case 32000: id = 1, sf = 2; break;
        case 22050: id = 0, sf = 0; break;
        case 24000: id = 0, sf = 1; break;
        case 16000: id = 0, sf = 2; break;
        default: return -2;
    }
    int index = -1;
    if (id == 1) {
        // Two channels need an even rate whose half is a layer II rate in 32..192: 320 passes with
        // 160, 32 fails with 16. One channel stops at 192, even though 224 has an index.
        const int perChannel = channels == 2 ? (kbps & 1 ? -1 : kbps / 2) : kbps;
        index = MpaTable_BitrateIndex(1, 2, kbps);
        if (perChannel < 32 || perChannel > 192 || perChannel == 40 || MpaTable_BitrateIndex(1, 2, perChannel) < 0)
            index = -1;
    } else {
        index = MpaTable_BitrateIndex(0, 2, kbps);
        // Two channels at 8 kbit/s leave 4 per channel, which no table covers.
        if (channels == 2 && kbps == 8) index = -1;
    }
    if (index < 0) return -3;
    Mp2EncHeader& h = s->header;
    h = Mp2EncHeader{};
    h.id = static_cast<uint16_t>(id);
    h.layer = 2;
    h.bitrateIndex = static_cast<uint16_t>(index);
    h.samplingFrequency = static_cast<uint16_t>(sf);
    // Two channels start as joint stereo; Mp2Enc_SetupFrameParams turns that into plain stereo
    // when the rate does not call for it.
    h.mode = channels == 1 ? 3 : 1;
    Mp2Enc_SetupFrameParams(s, sampleRate, kbps, channels);
    s->windows = MpaWindows_Get(filterbank);
    return s->size.slots + 1 + (s->size.padRemainder != 0 ? 1 : 0);
}

// Must follow a successful Mp2Enc_Init on the same block, and the frames of a stream must be
// passed in order, since the history and the padding carry over. The returned pointer leads into
// the block itself.
const uint8_t* Mp2Enc_EncodeFrame(void* block, const int16_t* pcmA, const int16_t* pcmB, uint16_t stride,
                                  int32_t* length) {
    Mp2EncState* s = StateOf(block);
    Mp2EncFrameSize& size = s->size;
    if (size.padRemainder != 0) {
        // Adds the remainder to the accumulator modulo the sampling rate and pads on each wrap, so
        // the mean length meets the bit rate. At 128 kbit/s and 44.1 kHz, 42300 is not below 1800:
        // the first frame is padded to 418 bytes and the accumulator becomes 40500.
        if (size.padAccumulator < size.sampleRate - size.padRemainder) {
            s->header.padding = 0;
            size.padAccumulator += size.padRemainder;
        } else {
            s->header.padding = 1;
            size.padAccumulator += size.padRemainder - size.sampleRate;
        }
    }
    const int frameLength = size.slots + s->header.padding;
    Mp2Enc_Analyse(s->windows, s->history[0], pcmA, stride, s->subbands[0]);
    if (s->params.channels == 2) Mp2Enc_Analyse(s->windows, s->history[1], pcmB, stride, s->subbands[1]);
    Mp2Enc_CodeFrame(s, frameLength);
    *length = frameLength;
    return s->frame;
}
