/*
 * Reads a coupling channel element, turns its gain lists into tables per output slot, and later
 * mixes the coupling channel into the channels it names. The element decoder leaves the decoded
 * channel in the coupling slot and the targets with their gains in s->coupling. The two mixing
 * functions pick them up there: one adds spectra for dependent coupling, the other adds time
 * samples for independent coupling. Both walk the target list strictly in order through cc.next,
 * so a slot is mixed only when its turn has come.
 */
#include <cstring>

#include "engine/codecs/mpeg4audio/aac_band_walk.h"
#include "engine/codecs/mpeg4audio/aac_tools.h"

namespace {

constexpr int32_t kUp[8] = {65536, 71468, 77936, 84990, 92682, 101070, 110218, 120194};     // 2^(k/8), Q16
constexpr int32_t kDown[8] = {65536, 60097, 55109, 50535, 46341, 42495, 38968, 35734};     // 2^(-k/8), Q16
// An element with more list entries than this is still parsed to its end, but couples nothing.
constexpr int kMaxValidEntries = 5;
constexpr int kUnity = 65536;

int32_t Saturate32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v)); }

// One target in list order. slot is kAacCouplingSlot when no output slot holds the target. shared
// marks both entries of a pair that use one gain list, so such entries come in twos.
struct Entry {
    uint8_t slot;
    uint8_t shared;
};

// One gain list: a common gain, or a value per band of a nonzero codebook.
// values gets one value per group and band (count per group numSwb).
bool AacDec_CouplingGains(Mpeg4AudioDecState* s, const AacIcsRecord* ics, bool independent, bool sign, int scale,
                  int32_t* values, int32_t* single) {
    Mpeg4BitReader* r = &s->reader;
    const int numSwb = ics->bands->numSwb;
    const int groups = ics->bands->longWindow ? 1 : ics->numWindowGroups;
    // For an independent channel the short circuit skips the flag bit, which the stream does not
    // carry then.
    const bool common = independent || BitReader_GetBit(r);
    if (common) {
        const int symbol = AacHuffman_Decode(s->scaleFactorTree, r);
        if (symbol < 0) return false;
        // Symbol 60 means gain 1. Symbol 52 at scale 0 gives v = -8 and 131072, which is 2.0 in
        // Q16. *single is set on this path only; the caller uses it just for independent channels,
        // which always come here.
        const int32_t gain = AacDec_CouplingGain(symbol - 60, scale);
        *single = gain;
        for (int k = 0; k < groups * numSwb; ++k) values[k] = ics->codebooks[k] ? gain : 0;
        return true;
    }
    // The sum runs on across bands and groups. A band without data reads no symbol and leaves it
    // unchanged.
    int32_t running = 0;
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < numSwb; ++b) {
            const int k = g * numSwb + b;
            values[k] = 0;
            if (b >= ics->maxSfb || ics->codebooks[k] == kAacZeroCodebook) continue;
            const int symbol = AacHuffman_Decode(s->scaleFactorTree, r);
            if (symbol < 0) return false;
            running += symbol - 60;
            int32_t v = running;
            int negative = 0;
            // The sign is the lowest bit of the running sum, not of the difference: a sum of -3 is
            // negative with exponent -2, so at scale 0 the gain is -77936.
            if (sign) {
                negative = v & 1;
                v >>= 1;
            }
            const int32_t gain = AacDec_CouplingGain(v, scale);
            values[k] = negative ? -gain : gain;
        }
    }
    return BitReader_BitsLeft(r) >= 0;
}

// Spreads per-group values over the windows: table index w * numSwb + b.
void SpreadOverWindows(const AacIcsRecord* ics, const int32_t* values, int32_t* table) {
    const int numSwb = ics->bands->numSwb;
    if (ics->bands->longWindow) {
        std::memcpy(table, values, numSwb * sizeof(int32_t));
        return;
    }
    // With group lengths 3 and 5, windows 0 to 2 repeat the values of group 0 and windows 3 to 7
    // those of group 1.
    int w = 0;
    for (int g = 0; g < ics->numWindowGroups; ++g) {
        for (int i = 0; i < ics->groupLength[g] && w < 8; ++i, ++w) {
            for (int b = 0; b < numSwb && w * numSwb + b < 128; ++b) table[w * numSwb + b] = values[g * numSwb + b];
        }
    }
}

}  // namespace

// Returns 2^(-v * 2^scale / 8) in Q16, with scale from 0 to 3. The whole octaves become a shift
// and the remaining eighths a table index: v = -5 at scale 1 is 10 eighths, so kUp[2] << 1 =
// 155872. Large gains saturate and very small ones become 0.
int32_t AacDec_CouplingGain(int v, int scale) {
    const int sh = 3 - scale;
    if (v <= 0) {
        const int64_t m = -static_cast<int64_t>(v);
        const int64_t shift = m >> sh;
        if (shift >= 31) return INT32_MAX;
        return Saturate32(static_cast<int64_t>(kUp[(m << scale) & 7]) << shift);
    }
    const int shift = v >> sh;
    if (shift >= 31) return 0;
    return kDown[(static_cast<int64_t>(v) << scale) & 7] >> shift;
}

int AacDec_CouplingChannelElement(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch) {
    Mpeg4BitReader* r = &s->reader;
    AacCoupling& cc = s->coupling;
    cc.active = 0;
    cc.next = 0;
    cc.numEntries = 0;
    const int header = static_cast<int>(BitReader_GetBits(r, 8));
    const bool independent = (header >> 3) & 1;
    const int coupled = (header & 7) + 1;
    Entry entries[2 * 8];
    int numEntries = 0;
    for (int c = 0; c < coupled; ++c) {
        const int field = static_cast<int>(BitReader_GetBits(r, 5));
        // Builds the key that AssignSlot stored: 0x20 with the tag for a single channel, 0x30 for
        // a pair. Both slots of a pair hold the same key, so the first match is its first channel.
        const uint8_t key = static_cast<uint8_t>(0x20 | field);
        int target = kAacCouplingSlot;
        for (int i = 0; i < kAacOutputSlots; ++i) {
            if (s->slots[i].key == key) {
                target = i;
                break;
            }
        }
        const auto second = static_cast<uint8_t>(target == kAacCouplingSlot || target + 1 >= kAacOutputSlots
                                                     ? kAacCouplingSlot
                                                     : target + 1);
        if (field & 0x10) {
            const int lr = static_cast<int>(BitReader_GetBits(r, 2));
            // 2 selects the first channel, 1 the second, and 3 both with a gain list each; 0
            // selects both with one list between them.
            if (lr == 2 || lr == 3) entries[numEntries++] = Entry{static_cast<uint8_t>(target), 0};
            if (lr == 1 || lr == 3) entries[numEntries++] = Entry{second, 0};
            if (lr == 0) {
                entries[numEntries++] = Entry{static_cast<uint8_t>(target), 1};
                entries[numEntries++] = Entry{second, 1};
            }
        } else {
            entries[numEntries++] = Entry{static_cast<uint8_t>(target), 0};
        }
    }
    const int fields = static_cast<int>(BitReader_GetBits(r, 4));
    const int domain = fields >> 3;
    const bool sign = (fields >> 2) & 1;
    const int scale = fields & 3;
    AacIcsRecord* ics = &scratch->ics[0];
    AacChannelSlot& ch = s->slots[kAacCouplingSlot];
    if (!AacDec_IndividualChannelStream(s, scratch, false, kAacCouplingSlot, ics, false)) {
        s->elementError = 1;
        return kAacCouplingSlot;
    }
    // The first target must exist, both halves if it is shared. Otherwise the gain lists below are
    // still read, to bring the reader to the end of the element, but nothing is stored.
    const bool valid = numEntries <= kMaxValidEntries && entries[0].slot != kAacCouplingSlot &&
                       !(entries[0].shared && entries[1].slot == kAacCouplingSlot);
    int32_t values[kAacMaxGroups * kAacMaxBands];
    int applied = 0;
    int e = entries[0].shared ? 2 : 1;
    if (valid) {
        // The first target has no gain list in the stream; its gain is 1 in each band that carries
        // data.
        for (int k = 0; k < 2 && k < e; ++k) {
            int32_t* table = cc.gains[entries[k].slot];
            if (independent) {
                table[0] = kUnity;
            } else {
                const int numSwb = ics->bands->numSwb;
                for (int i = 0; i < kAacMaxGroups * numSwb; ++i) values[i] = ics->codebooks[i] ? kUnity : 0;
                std::memset(table, 0, 128 * sizeof(int32_t));
                SpreadOverWindows(ics, values, table);
            }
        }
        applied = e;
    }
    bool applying = valid;
    // One gain list per turn, covering one entry or a shared two. After the first missing target
    // the lists are only parsed, so the applied entries are an unbroken run from the start.
    for (; e < numEntries; e += entries[e].shared ? 2 : 1) {
        if (applying && entries[e].slot == kAacCouplingSlot) applying = false;
        int32_t single = 0;
        if (!AacDec_CouplingGains(s, ics, independent, sign, scale, values, &single)) {
            s->elementError = 1;
            return kAacCouplingSlot;
        }
        if (!applying) continue;
        const int count = entries[e].shared ? 2 : 1;
        for (int k = 0; k < count && e + k < numEntries; ++k) {
            if (entries[e + k].slot == kAacCouplingSlot) {
                applying = false;
                break;
            }
            int32_t* table = cc.gains[entries[e + k].slot];
            if (independent) {
                table[0] = single;
            } else {
                std::memset(table, 0, 128 * sizeof(int32_t));
                SpreadOverWindows(ics, values, table);
            }
            applied = e + k + 1;
        }
    }
    if (!valid) return kAacCouplingSlot;
    cc.active = 1;
    cc.independent = independent;
    cc.domain = static_cast<uint8_t>(domain);
    cc.numEntries = static_cast<uint8_t>(applied);
    for (int i = 0; i < applied; ++i) cc.target[i] = entries[i].slot;
    if (AacIsMain(s)) AacDec_ChannelTools(s, scratch, kAacCouplingSlot, ics);
    ch.maxSfb = ics->maxSfb;
    ch.shortBands = ics->bands->longWindow ? 0 : 1;
    if (ch.extra.tnsPresent) {
        AacDec_TnsApply(s->config.objectType, s->samplingIndex, ics->bands, ch.spectrum, ch.tns, ch.maxSfb,
                        AacDec_TnsSynthesisFilter);
    }
    // Independent coupling adds time samples, so the spectrum is transformed here, after
    // prediction and TNS.
    if (independent) AacDec_Filterbank(&s->config, ch.spectrum, ch.overlap, scratch->work, &ch.window, nullptr, 6);
    return kAacCouplingSlot;
}

void AacDec_CoupleSpectrum(Mpeg4AudioDecState* s, int slot, int domain) {
    AacCoupling& cc = s->coupling;
    // Only the entry at cc.next can match. A call for another slot or domain changes nothing and
    // leaves the entry waiting.
    if (!cc.active || cc.independent || cc.domain != domain || cc.next >= cc.numEntries || cc.target[cc.next] != slot)
        return;
    ++cc.next;
    AacChannelSlot& target = s->slots[slot];
    const int32_t* source = s->slots[kAacCouplingSlot].spectrum;
    const AacBandTable* bands = target.shortBands ? &s->shortBands : &s->longBands;
    const int numSwb = bands->numSwb;
    const int windows = target.shortBands ? 8 : 1;
    const int32_t* gains = cc.gains[slot];
    for (int w = 0; w < windows; ++w) {
        for (int b = 0; b < numSwb && w * numSwb + b < 128; ++b) {
            // Unity, 65536, becomes 512. The limit of 32767 holds the gain just under 64.
            int64_t f = (static_cast<int64_t>(gains[w * numSwb + b]) + 64) >> 7;  // Q9, held to 16 bits
            if (f > 32767) f = 32767;
            if (f < -32768) f = -32768;
            if (f == 0) continue;
            // offsets[b] is the end of band b, so band 0 has to start at 0 explicitly.
            const int start = w * bands->windowLength + (b == 0 ? 0 : bands->offsets[b - 1]);
            const int end = w * bands->windowLength + bands->offsets[b];
            for (int k = start; k < end && k < kAacMaxFrame; ++k) {
                // The low five bits of the product are cleared: at unity gain a source value of
                // 1000 adds 992.
                const int32_t add = static_cast<int32_t>((static_cast<int64_t>(f) * source[k]) >> 9) & ~31;
                target.spectrum[k] = Saturate32(static_cast<int64_t>(target.spectrum[k]) + add);
            }
        }
    }
}

void AacDec_CoupleTime(Mpeg4AudioDecState* s, int slot) {
    AacCoupling& cc = s->coupling;
    if (!cc.active || !cc.independent || cc.next >= cc.numEntries || cc.target[cc.next] != slot) return;
    ++cc.next;
    // Only the first table entry is used, as independent coupling has one gain per target. Unity,
    // 65536, becomes 16384.
    const int64_t g = (static_cast<int64_t>(cc.gains[slot][0]) * 16384 + 32768) >> 16;  // Q14
    const int32_t* source = s->slots[kAacCouplingSlot].spectrum;
    int32_t* out = s->slots[slot].spectrum;
    for (int n = 0; n < s->frameLength; ++n) out[n] = Saturate32(out[n] + ((g * source[n]) >> 14));
}
